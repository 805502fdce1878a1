#pragma once
// The brightness panel of the video filter chain: "brightness", "contrast" and "gamma" of
// the engine "brightness" filter (doubles, -1 .. +1, 0 neutral) on three sliders 0..100
// (value = position x 0.02 - 1). Slider moves are written at once and announced with
// filterParamsChanged, so that a preview follows them. Its state goes among the custom
// filters of a FiltersState. The sliders stay enabled whether the filter is on or off.

#include <memory>

#include "filterwidget/enginefilterwidget.h"

namespace Ui {
class BrightnessConfigClass;
}

class BrightnessConfig : public EngineFilterWidget {
    Q_OBJECT

public:
    explicit BrightnessConfig(QWidget* parent = nullptr);
    ~BrightnessConfig() override;

    QString displayName() override { return QStringLiteral("Brightness/Contrast/Gamma"); }
    bool isBuiltin() override { return false; }

    const Ui::BrightnessConfigClass& form() const { return *ui; }

public slots:
    // All three parameters from the sliders, the value texts, then filterParamsChanged.
    void onChange();
    // All three parameters 0.0, the refresh, then filterChanged.
    void onReset();

private:
    void readParams() override;
    void showValues();

    bool _updating = false;
    std::unique_ptr<Ui::BrightnessConfigClass> ui;
};
