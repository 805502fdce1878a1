#pragma once
// The Basic tabs of the encoder dialogs: the form IBasicPage with a tool box of sections
// (titles in the context "BasicPage") in the plug-in's look, their lists filled.

#include <memory>

#include <QCoreApplication>

#include "kxdlg/containerpage.h"
#include "kxdlg/ibasicpage.h"

// Video encoders: "Video Format" and "Bitrate", the plug-in's pages built from their
// tables.
template <class VideoFormat, class Bitrate, const KxSectionLook& Look>
class KxBasicVideoPage : public KxContainerPage {
public:
    explicit KxBasicVideoPage(QWidget* parent = nullptr)
        : KxContainerPage(parent), ui(std::make_unique<Ui::IBasicPage>())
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

// Audio encoders: "Audio Format", the plug-in's one page.
template <class Page, const KxSectionLook& Look>
class KxAudioBasicPage : public KxContainerPage {
public:
    explicit KxAudioBasicPage(QWidget* parent = nullptr)
        : KxContainerPage(parent), ui(std::make_unique<Ui::IBasicPage>())
    {
        ui->setupUi(this);
        auto* page = new Page(this);
        page->fillLists();
        addSections(ui->collectionFrame, Look, "BasicPage", {{page, QT_TRANSLATE_NOOP("BasicPage", "Audio Format")}});
    }

    Page* audioPage() const { return section<Page>(); }

private:
    std::unique_ptr<Ui::IBasicPage> ui;
};
