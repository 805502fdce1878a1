#pragma once
// The Basic tab of the video encoder dialogs: the form IBasicPage with a tool box of two
// sections, "Video Format" and "Bitrate" (titles in the context "BasicPage"), in the
// plug-in's look. The sections are the plug-in's pages built from their tables.

#include <memory>

#include <QCoreApplication>

#include "kxdlg/containerpage.h"
#include "kxdlg/ibasicpage.h"

template <class VideoFormat, class Bitrate, const KxSectionLook& Look>
class KxBasicVideoPage : public KxContainerPage {
public:
    explicit KxBasicVideoPage(QWidget* parent = nullptr)
        : KxContainerPage(parent)
        , ui(std::make_unique<Ui::IBasicPage>())
    {
        ui->setupUi(this);
        addSections(ui->collectionFrame, Look, "BasicPage",
                    {{new VideoFormat(this), QT_TRANSLATE_NOOP("BasicPage", "Video Format")},
                     {new Bitrate(this), QT_TRANSLATE_NOOP("BasicPage", "Bitrate")}});
    }

    VideoFormat* videoFormatPage() const { return section<VideoFormat>(); }
    Bitrate* bitratePage() const { return section<Bitrate>(); }

private:
    std::unique_ptr<Ui::IBasicPage> ui;
};
