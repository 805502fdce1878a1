#pragma once
// The two tabs of the VC-1 dialog: BasicPage ("Video Format", "Bitrate") and AdvancedPage
// (profile and level above "Picture Coding Style", "GOP Structure", "Motion
// Estimation"). The advanced page shows its sections in that order but applies a state
// to the GOP structure section before the picture coding and motion estimation ones.

#include "bitratepage.h"
#include "kxdlg/advancedpage.h"
#include "kxdlg/basicpages.h"
#include "vc1sections.h"
#include "videoformatpage.h"

extern const KxSectionLook kVc1Sections;

using BasicPage = KxBasicVideoPage<VideoFormatPage, BitratePage, kVc1Sections>;

class AdvancedPage : public KxAdvancedPage {
public:
    explicit AdvancedPage(QWidget* parent = nullptr);

    // Profile, level, then the GOP structure, picture coding and motion estimation
    // sections.
    void applyState(const ConfigState& state) override;

    GOPStructurePage* gopStructurePage() const { return section<GOPStructurePage>(); }
    MotionEstimationPage* motionEstimationPage() const { return section<MotionEstimationPage>(); }
    PictureCodingPage* pictureCodingPage() const { return section<PictureCodingPage>(); }
};
