#pragma once
// The two tabs of the MPEG-4 dialog: BasicPage ("Video Format", "Bitrate") and
// AdvancedPage (profile and level, 160 pixels wide, above "GOP Structure", "Picture
// Coding Style", "Motion Estimation"; applied in that order).

#include <memory>

#include "kxdlg/advancedpage.h"
#include "kxdlg/containerpage.h"

class BitratePage;
class GOPStructurePage;
class MotionEstimationPage;
class PictureCodingPage;
class VideoFormatPage;

namespace Ui {
class IBasicPage;
}

class BasicPage : public KxContainerPage {
    Q_OBJECT
public:
    explicit BasicPage(QWidget* parent = nullptr);
    ~BasicPage() override;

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
    PictureCodingPage* pictureCodingPage() const { return m_pictureCoding; }
    MotionEstimationPage* motionEstimationPage() const { return m_motion; }

private:
    GOPStructurePage* m_gop = nullptr;
    PictureCodingPage* m_pictureCoding = nullptr;
    MotionEstimationPage* m_motion = nullptr;
};
