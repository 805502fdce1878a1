#pragma once
// The sections of the MPEG-4 advanced tab: "GOP Structure" (I-frame interval, B-VOP
// count, adaptive B-VOPs, scene-change detection), "Picture Coding Style" (quantization
// type, adaptive quantization) and "Motion Estimation" (four vectors, sub-pixel mode,
// motion-vector range, rounding, predictors, speed optimization). No control is ever
// disabled by a section itself.

#include "kxdlg/formpage.h"
#include "ui_gopstructurepage.h"
#include "ui_motionestimationpage.h"
#include "ui_picturecodingpage.h"

KX_FORM_PAGE(GOPStructurePage, Ui::IGOPStructurePage);
KX_FORM_PAGE(PictureCodingPage, Ui::IPictureCodingPage);
KX_FORM_PAGE(MotionEstimationPage, Ui::IMotionEstimationPage);
