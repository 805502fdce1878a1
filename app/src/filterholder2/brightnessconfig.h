#pragma once
// The brightness panel of the video filter chain: "brightness", "contrast" and "gamma" of
// the engine "brightness" filter (doubles, -1 .. +1, 0 neutral) on three sliders 0..100
// (value = position x 0.02 - 1). Slider moves are written at once and announced with
// filterParamsChanged, so that a preview follows them. Its state goes among the custom
// filters of a FiltersState. The sliders stay enabled whether the filter is on or off.

#include "filterwidget/filterwidget.h"
#include "filterwidget/panelfilter.h"
#include "ui_brightnessconfig.h"

class BrightnessConfig : public FilterWidget {
    Q_OBJECT

public:
    explicit BrightnessConfig(QWidget* parent = nullptr);
    ~BrightnessConfig() override;

    QString displayName() override { return QStringLiteral("Brightness/Contrast/Gamma"); }
    bool isFilterOn() override { return _codec.isOn(); }
    void store(AnyDict& state) override { _codec.store(state); }
    // The filter's own restore, the refresh, then filterChanged.
    void restore(const AnyDict& state) override;
    KxCodec* codec() override { return _codec.get(); }
    const char* filterName() override { return _codec.name(); }
    bool isBuiltin() override { return false; }

    const Ui::BrightnessConfigClass& form() const { return ui; }

public slots:
    // "_on" = 1 or 0, then filterChanged.
    void setFilterOn(bool on) override;
    // All three parameters from the sliders, the value texts, then filterParamsChanged.
    void onChange();
    // All three parameters 0.0, the refresh, then filterChanged.
    void onReset();

private:
    void readParams();
    void showValues();

    PanelFilter _codec;
    bool _updating = false;
    Ui::BrightnessConfigClass ui;
};
