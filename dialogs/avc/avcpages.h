#pragma once
// The two tabs of the AVC dialog: BasicPage ("Video Format", "Bitrate") and AdvancedPage
// (profile and level above "GOP Structure", "Motion Estimation", "Rate Distortion",
// "Miscellaneous").

#include "advancedsections.h"
#include "bitratepage.h"
#include "kxdlg/advancedpage.h"
#include "kxdlg/basicpages.h"
#include "videoformatpage.h"

// The plug-in's pictures of an expanded and a collapsed section.
extern const KxSectionLook kAvcSections;

using BasicPage = KxBasicVideoPage<VideoFormatPage, BitratePage, kAvcSections>;

class AdvancedPage : public KxAdvancedPage {
public:
    explicit AdvancedPage(QWidget* parent = nullptr);

    GOPStructurePage* gopStructurePage() const { return section<GOPStructurePage>(); }
    MotionEstimationPage* motionEstimationPage() const { return section<MotionEstimationPage>(); }
    RateDistortionPage* rateDistortionPage() const { return section<RateDistortionPage>(); }
    MiscPage* miscPage() const { return section<MiscPage>(); }
};
