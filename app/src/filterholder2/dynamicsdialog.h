#pragma once
// The modal dialog of the dynamics panel: the four stages of the dynamics processor
// (limiter, compressor, noise gate, expander), each with its on switch and whole-number
// spin boxes. It only shows and reads a DynamicsSettings record; the panel decides what
// reaches the engine filter. GUI thread only.

#include <QDialog>

#include <memory>

#include "dynamicssettings.h"

namespace Ui {
class DynamicsDialog;
}

class DynamicsDialog : public QDialog {
    Q_OBJECT

public:
    explicit DynamicsDialog(QWidget* parent = nullptr);
    ~DynamicsDialog() override;

    // Shows the record: a stage's box is checked exactly when it is active; each value
    // is truncated toward zero and kept within its spin box's range (a value that is no
    // number shows the minimum).
    void setSettings(const DynamicsSettings& settings);
    // Copies the dialog into the record: the switches and each spin box's whole number.
    void getSettings(DynamicsSettings& settings) const;

    const Ui::DynamicsDialog& form() const { return *ui; }

private:
    std::unique_ptr<Ui::DynamicsDialog> ui;
};
