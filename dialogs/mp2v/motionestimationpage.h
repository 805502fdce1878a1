#pragma once
// "Motion Estimation" section: automatic adjustment, sub-pixel mode, search mode, search
// range and noise sensitivity. "Auto Adjust" is the user's alone: applying a state never
// touches it, and the dialog's state carries no field for it.

#include "kxdlg/formpage.h"
#include "ui_motionestimationpage.h"

KX_FORM_TABLE(Ui::IMotionEstimationPage);

class MotionEstimationPage : public KxFormPageOf<Ui::IMotionEstimationPage> {
public:
    explicit MotionEstimationPage(QWidget* parent = nullptr);
};
