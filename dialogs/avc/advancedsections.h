#pragma once
// The sections of the AVC advanced tab: GOP structure, motion estimation, rate
// distortion and miscellaneous. Each reports one field per change and shows a state
// through the page mechanism; the rate-distortion page also writes its sliders' value
// labels when a state is applied.

#include "kxdlg/formpage.h"
#include "ui_gopstructurepage.h"
#include "ui_miscpage.h"
#include "ui_motionestimationpage.h"
#include "ui_ratedistortionpage.h"

KX_FORM_PAGE(GOPStructurePage, Ui::IGOPStructurePage);
KX_FORM_PAGE(MotionEstimationPage, Ui::IMotionEstimationPage);
KX_FORM_PAGE(RateDistortionPage, Ui::IRateDistortionPage);
KX_FORM_PAGE(MiscPage, Ui::IMiscPage);
