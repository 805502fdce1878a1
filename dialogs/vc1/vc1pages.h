#pragma once
// The two tabs of the VC-1 dialog: BasicPage ("Video Format", "Bitrate") and AdvancedPage
// (profile and level above "Picture Coding Style", "GOP Structure", "Motion
// Estimation"). The advanced page shows its sections in that order but applies a state
// to the GOP structure section before the picture coding and motion estimation ones.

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

    // Profile, level, then the GOP structure, picture coding and motion estimation
    // sections.
    void applyState(const ConfigState& state) override;

    GOPStructurePage* gopStructurePage() const { return m_gop; }
    MotionEstimationPage* motionEstimationPage() const { return m_motion; }
    PictureCodingPage* pictureCodingPage() const { return m_picture; }

private:
    GOPStructurePage* m_gop = nullptr;
    MotionEstimationPage* m_motion = nullptr;
    PictureCodingPage* m_picture = nullptr;
};
