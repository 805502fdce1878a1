/*
 * Sets up the advanced tab's three collapsible sections and the icon pair that the basic tab
 * shares.
 */
#include "mp4vpages.h"

const KxSectionLook kMp4vSections{":/res_mp4/icons/down.png", ":/res_mp4/icons/right.png"};

AdvancedPage::AdvancedPage(QWidget* parent)
    : KxAdvancedPage(parent, 160)
{
    // QT_TRANSLATE_NOOP only marks the titles for translation, so its context must equal the
    // "AdvancedPage" passed here.
    addSections(collectionFrame(), kMp4vSections, "AdvancedPage",
                {{new GOPStructurePage(this), QT_TRANSLATE_NOOP("AdvancedPage", "GOP Structure")},
                 {new PictureCodingPage(this), QT_TRANSLATE_NOOP("AdvancedPage", "Picture Coding Style")},
                 {new MotionEstimationPage(this), QT_TRANSLATE_NOOP("AdvancedPage", "Motion Estimation")}});
}
