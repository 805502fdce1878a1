/*
 * Builds the advanced tab by handing its four sections, with their titles and the expand and
 * collapse pictures, to the shared page base.
 */
#include "avcpages.h"

const KxSectionLook kAvcSections{":/res_avc/icons/down.png", ":/res_avc/icons/right.png"};

AdvancedPage::AdvancedPage(QWidget* parent)
    : KxAdvancedPage(parent, 120)
{
    // The titles are only marked for translation here; "AdvancedPage" is the context they are
    // looked up in.
    addSections(collectionFrame(), kAvcSections, "AdvancedPage",
                {{new GOPStructurePage(this), QT_TRANSLATE_NOOP("AdvancedPage", "GOP Structure")},
                 {new MotionEstimationPage(this), QT_TRANSLATE_NOOP("AdvancedPage", "Motion Estimation")},
                 {new RateDistortionPage(this), QT_TRANSLATE_NOOP("AdvancedPage", "Rate Distortion")},
                 {new MiscPage(this), QT_TRANSLATE_NOOP("AdvancedPage", "Miscellaneous")}});
}
