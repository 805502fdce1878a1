#pragma once
// The animated logo panel of the video filter chain: a movie laid over the frames by the
// engine "animatedlogo" filter, with a loop switch ("loop"), an opacity ("alpha", 0..1 on
// a slider 0..100), a scale ("scale", percent, 25..100) and offsets ("xpos", "ypos",
// 0..4096). The movie and the loop switch are announced with filterChanged; opacity,
// scale and offsets, on every step, with filterParamsChanged. The last chosen movie is
// kept under "files/animatedLogoFile". Its state goes among the custom filters of a
// FiltersState. The widgets stay enabled whether the filter is on or off.

#include <QIntValidator>

#include <memory>

#include "filterwidget/enginefilterwidget.h"

namespace Ui {
class AnimatedlogoConfigClass;
}

class AnimLogoConfig : public EngineFilterWidget {
    Q_OBJECT

public:
    explicit AnimLogoConfig(QWidget* parent = nullptr);
    ~AnimLogoConfig() override;

    QString displayName() override { return QStringLiteral("Animated Logo"); }
    bool isBuiltin() override { return false; }

    const Ui::AnimatedlogoConfigClass& form() const { return *ui; }

public slots:
    // "filename" (the label's movie, empty without one) and "loop", then filterChanged.
    void onChangeFilter();
    // "scale", "alpha", "xpos", "ypos", the value texts, then filterParamsChanged.
    void onChangeParam();
    // Chooses the movie; only an existing file changes anything.
    void onBrowse();

private:
    void readParams() override;
    void showValues();
    QString noMovieText() const;

    bool _updating = false;
    std::unique_ptr<Ui::AnimatedlogoConfigClass> ui;
    QIntValidator _offsetValidator;
};
