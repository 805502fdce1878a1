#pragma once
// "Motion Estimation" section: automatic adjustment, sub-pixel mode, search mode, search
// range and noise sensitivity. "Auto Adjust" is the user's alone: applying a state never
// touches it, and the dialog's state carries no field for it.

#include <memory>

#include "kxdlg/configpage.h"

namespace Ui {
class IMotionEstimationPage;
}

class MotionEstimationPage : public KxConfigPage {
    Q_OBJECT
public:
    explicit MotionEstimationPage(QWidget* parent = nullptr);
    ~MotionEstimationPage() override;

    void fillLists();
    Ui::IMotionEstimationPage* form() const { return ui.get(); }

public slots:
    void slotToggleAutoAdjust(bool on);
    void slotChangeSubPelMode(const QString& text);
    void slotChangeSearchMode(const QString& text);
    void slotChangeSearchRange(int range);
    void slotChangeNoiseSensitivity(int value);

private:
    std::unique_ptr<Ui::IMotionEstimationPage> ui;
};
