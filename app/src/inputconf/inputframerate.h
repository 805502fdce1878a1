#pragma once
// The frame-rate override widget of the input format corrector: a list of common rates
// (plus "Custom" with its own field and "Reset to original"), the field order and the
// drop-frame flag for 29.97 material.

#include <QWidget>
#include <memory>

#include "kxplugcore/any.h"
#include "kxplugcore/kxtypes.h"

namespace Ui {
class InputFramerateClass;
}

class InputFramerate : public QWidget {
    Q_OBJECT
public:
    explicit InputFramerate(QWidget* parent = nullptr);
    ~InputFramerate() override;

    // Fills the lists and presets them from `rate` (call once).
    void setFramerate(const KxFramerate& rate);
    // The corrected rate as a KxFramerate Any; invalid = back to the decoder's own rate
    // ("Reset to original", or a custom rate that is not a positive number).
    Any framerate() const;

    // Tolerance of all rate comparisons (the single-precision value of 0.0001).
    static constexpr double RateTolerance = static_cast<double>(0.0001f);

public slots:
    // The user picked an entry of the rate list.
    void onFps();

private:
    std::unique_ptr<Ui::InputFramerateClass> ui;
};
