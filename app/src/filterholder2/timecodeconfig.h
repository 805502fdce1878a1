#pragma once
// The timecode panel of the video filter chain: the engine "timecode" filter burns the
// timecode ("mode" "Timecode") or the frame number ("Frame Number") into each picture.
// Its state goes among the custom filters of a FiltersState.

#include "filterwidget/filterwidget.h"
#include "filterwidget/panelfilter.h"
#include "ui_timecodeconfig.h"

class TimecodeConfig : public FilterWidget {
    Q_OBJECT

public:
    explicit TimecodeConfig(QWidget* parent = nullptr);
    ~TimecodeConfig() override;

    QString displayName() override { return QStringLiteral("Timecode"); }
    bool isFilterOn() override { return _codec.isOn(); }
    void store(AnyDict& state) override { _codec.store(state); }
    // The filter's own restore, the refresh, then filterChanged.
    void restore(const AnyDict& state) override;
    KxCodec* codec() override { return _codec.get(); }
    const char* filterName() override { return _codec.name(); }
    bool isBuiltin() override { return false; }

    const Ui::TimecodeConfigClass& form() const { return ui; }

public slots:
    // "_on" = 1 or 0, then filterChanged.
    void setFilterOn(bool on) override;
    // The checked button's mode, written (with filterChanged) only when it differs from
    // the filter's: a switch between the buttons writes once.
    void onChange();

private:
    void readParams();

    PanelFilter _codec;
    bool _updating = false;
    Ui::TimecodeConfigClass ui;
};
