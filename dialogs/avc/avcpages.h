#pragma once
// The two tabs of the AVC dialog: BasicPage ("Video Format", "Bitrate") and AdvancedPage
// (profile and level above "GOP Structure", "Motion Estimation", "Rate Distortion",
// "Miscellaneous").

#include <memory>

#include "kxdlg/advancedpage.h"
#include "kxdlg/containerpage.h"

class BitratePage;
class GOPStructurePage;
class MiscPage;
class MotionEstimationPage;
class RateDistortionPage;
class VideoFormatPage;

namespace Ui {
class IBasicPage;
}

// The plug-in's pictures of an expanded and a collapsed section.
extern const char* const kAvcSectionOpenIcon;
extern const char* const kAvcSectionClosedIcon;

class BasicPage : public KxContainerPage {
    Q_OBJECT
public:
    explicit BasicPage(QWidget* parent = nullptr);
    ~BasicPage() override;

    // The video format section's extra frame-rate item (the first text only).
    void addFrameRateItem(const QString& text);

    VideoFormatPage* videoFormatPage() const { return m_videoFormat; }
    BitratePage* bitratePage() const { return m_bitrate; }

private:
    std::unique_ptr<Ui::IBasicPage> ui;
    VideoFormatPage* m_videoFormat = nullptr;
    BitratePage* m_bitrate = nullptr;
};

class AdvancedPage : public KxAdvancedPage {
    Q_OBJECT
public:
    explicit AdvancedPage(QWidget* parent = nullptr);
    ~AdvancedPage() override;

    GOPStructurePage* gopStructurePage() const { return m_gop; }
    MotionEstimationPage* motionEstimationPage() const { return m_motion; }
    RateDistortionPage* rateDistortionPage() const { return m_rd; }
    MiscPage* miscPage() const { return m_misc; }

private:
    GOPStructurePage* m_gop = nullptr;
    MotionEstimationPage* m_motion = nullptr;
    RateDistortionPage* m_rd = nullptr;
    MiscPage* m_misc = nullptr;
};
