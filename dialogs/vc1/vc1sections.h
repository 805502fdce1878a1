#pragma once
// The sections of the VC-1 advanced tab: GOP structure, motion estimation and picture
// coding. Each reports one field per change and shows a state through the page
// mechanism; the GOP structure page then enables its scene-change controls by the check
// box and writes the slider's value, the picture coding page writes its sliders' value
// labels. fillLists fills the combos (nothing on a page without lists).

#include "kxdlg/formpage.h"
#include "ui_gopstructurepage.h"
#include "ui_motionestimationpage.h"
#include "ui_picturecodingpage.h"

KX_FORM_PAGE(GOPStructurePage, Ui::IGOPStructurePage);
KX_FORM_PAGE(MotionEstimationPage, Ui::IMotionEstimationPage);
KX_FORM_PAGE(PictureCodingPage, Ui::IPictureCodingPage);
