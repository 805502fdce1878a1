#pragma once
// The "Basic Settings" tab of the multiplexer dialog: a tool box of the five option
// sections ("General Options", "Delay Options", "Pack Options", "Video Options",
// "Miscellaneous Options"), all expanded at start. Every section's stateChanged leaves
// as the page's own; applyState hands the dialog's whole state to the sections in that
// order.

#include <memory>

#include "kxdlg/containerpage.h"

class DelayOptionPage;
class GeneralOptionPage;
class MiscPage;
class PackOptionPage;
class VideoOptionPage;

namespace Ui {
class IBasicPage;
}

// The plug-in's pictures of an expanded and a collapsed section.
extern const char* const kMp2mSectionOpenIcon;
extern const char* const kMp2mSectionClosedIcon;

class BasicPage : public KxContainerPage {
    Q_OBJECT
public:
    explicit BasicPage(QWidget* parent = nullptr);
    ~BasicPage() override;

    GeneralOptionPage* generalPage() const { return m_general; }
    DelayOptionPage* delayPage() const { return m_delay; }
    PackOptionPage* packPage() const { return m_pack; }
    VideoOptionPage* videoPage() const { return m_video; }
    MiscPage* miscPage() const { return m_misc; }

private:
    std::unique_ptr<Ui::IBasicPage> ui;
    GeneralOptionPage* m_general = nullptr;
    DelayOptionPage* m_delay = nullptr;
    PackOptionPage* m_pack = nullptr;
    VideoOptionPage* m_video = nullptr;
    MiscPage* m_misc = nullptr;
};
