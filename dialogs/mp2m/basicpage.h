#pragma once
// The "Basic Settings" tab of the multiplexer dialog: a tool box of the five option
// sections ("General Options", "Delay Options", "Pack Options", "Video Options",
// "Miscellaneous Options"), all expanded at start. Every section's stateChanged leaves
// as the page's own; applyState hands the dialog's whole state to the sections in that
// order.

#include <memory>

#include "kxdlg/containerpage.h"
#include "optionpages.h"

namespace Ui {
class IBasicPage;
}

// The plug-in's pictures of an expanded and a collapsed section.
extern const KxSectionLook kMp2mSections;

class BasicPage : public KxContainerPage {
    Q_OBJECT
public:
    explicit BasicPage(QWidget* parent = nullptr);
    ~BasicPage() override;

    GeneralOptionPage* generalPage() const { return section<GeneralOptionPage>(); }
    DelayOptionPage* delayPage() const { return section<DelayOptionPage>(); }
    PackOptionPage* packPage() const { return section<PackOptionPage>(); }
    VideoOptionPage* videoPage() const { return section<VideoOptionPage>(); }
    MiscPage* miscPage() const { return section<MiscPage>(); }

private:
    std::unique_ptr<Ui::IBasicPage> ui;
};
