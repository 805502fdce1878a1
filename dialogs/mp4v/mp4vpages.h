#pragma once
// The two tabs of the MPEG-4 dialog: BasicPage ("Video Format", "Bitrate") and
// AdvancedPage (profile and level, 160 pixels wide, above "GOP Structure", "Picture
// Coding Style", "Motion Estimation"; applied in that order).

#include "advancedsections.h"
#include "bitratepage.h"
#include "kxdlg/advancedpage.h"
#include "kxdlg/basicpages.h"
#include "videoformatpage.h"

extern const KxSectionLook kMp4vSections;

using BasicPage = KxBasicVideoPage<VideoFormatPage, BitratePage, kMp4vSections>;

class AdvancedPage : public KxAdvancedPage {
public:
    explicit AdvancedPage(QWidget* parent = nullptr);

    GOPStructurePage* gopStructurePage() const { return section<GOPStructurePage>(); }
    PictureCodingPage* pictureCodingPage() const { return section<PictureCodingPage>(); }
    MotionEstimationPage* motionEstimationPage() const { return section<MotionEstimationPage>(); }
};
