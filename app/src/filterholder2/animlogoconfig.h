#pragma once
// The animated logo panel of the video filter chain: a movie laid over the frames by the
// engine "animatedlogo" filter, with a loop switch ("loop"), an opacity ("alpha", 0..1 on
// a slider 0..100), a scale ("scale", percent, 25..100) and offsets ("xpos", "ypos",
// 0..4096). The movie and the loop switch are announced with filterChanged; opacity,
// scale and offsets, on every step, with filterParamsChanged. The last chosen movie is
// kept under "files/animatedLogoFile". Its state goes among the custom filters of a
// FiltersState. The widgets stay enabled whether the filter is on or off.

#include <QIntValidator>

#include "filterwidget/filterwidget.h"
#include "filterwidget/panelfilter.h"
#include "ui_animlogoconfig.h"

class AnimLogoConfig : public FilterWidget {
    Q_OBJECT

public:
    explicit AnimLogoConfig(QWidget* parent = nullptr);
    ~AnimLogoConfig() override;

    QString displayName() override { return QStringLiteral("Animated Logo"); }
    bool isFilterOn() override { return _codec.isOn(); }
    void store(AnyDict& state) override { _codec.store(state); }
    // The filter's own restore, the refresh, then filterChanged.
    void restore(const AnyDict& state) override;
    KxCodec* codec() override { return _codec.get(); }
    const char* filterName() override { return _codec.name(); }
    bool isBuiltin() override { return false; }

    const Ui::AnimatedlogoConfigClass& form() const { return ui; }

public slots:
    // "_on" = 1 or 0, then filterChanged.
    void setFilterOn(bool on) override;
    // "filename" (the label's movie, empty without one) and "loop", then filterChanged.
    void onChangeFilter();
    // "scale", "alpha", "xpos", "ypos", the value texts, then filterParamsChanged.
    void onChangeParam();
    // Chooses the movie; only an existing file changes anything.
    void onBrowse();

private:
    void readParams();
    void showValues();
    QString noMovieText() const;

    PanelFilter _codec;
    bool _updating = false;
    Ui::AnimatedlogoConfigClass ui;
    QIntValidator _offsetValidator;
};
