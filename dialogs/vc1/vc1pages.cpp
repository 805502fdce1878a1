/*
 * Builds the advanced tab from its three sections and passes each state on to the profile and
 * level lists and then to the sections.
 */
#include "vc1pages.h"

const KxSectionLook kVc1Sections{":/res_vc1/icons/down.png", ":/res_vc1/icons/right.png"};

AdvancedPage::AdvancedPage(QWidget* parent)
    : KxAdvancedPage(parent, 120)
{
    // Each section gets this page as its parent, so Qt deletes it with the page.
    addSections(collectionFrame(), kVc1Sections, "AdvancedPage",
                {{new PictureCodingPage(this), QT_TRANSLATE_NOOP("AdvancedPage", "Picture Coding Style")},
                 {new GOPStructurePage(this), QT_TRANSLATE_NOOP("AdvancedPage", "GOP Structure")},
                 {new MotionEstimationPage(this), QT_TRANSLATE_NOOP("AdvancedPage", "Motion Estimation")}});
}

void AdvancedPage::applyState(const ConfigState& state)
{
    applyComboState(profileList(), state);
    applyComboState(levelList(), state);
    gopStructurePage()->applyState(state);
    pictureCodingPage()->applyState(state);
    motionEstimationPage()->applyState(state);
}
