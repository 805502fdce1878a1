#pragma once
// The logo panel of the video filter chain: a still PNG picture laid over the frames by
// the engine "logo" filter, at "xpos"/"ypos" counted from the left or right ("right") and
// the top or bottom ("bottom") edge. The last logo folder is kept under "path/logopng".
// Its state goes among the custom filters of a FiltersState.

#include <memory>

#include "filterwidget/enginefilterwidget.h"

namespace Ui {
class FilterLogo;
}

class FilterLogo : public EngineFilterWidget {
    Q_OBJECT

public:
    explicit FilterLogo(QWidget* parent = nullptr);
    ~FilterLogo() override;

    QString displayName() override { return QStringLiteral("Logo"); }
    bool isBuiltin() override { return false; }

    const Ui::FilterLogo& form() const { return *ui; }

public slots:
    // Writes "_on" only when it changes; always emits filterOn(this, on).
    void setFilterOn(bool on) override;
    void onChange() { emit filterChanged(this); }
    // The position from X, Y and the two edge lists, then filterChanged.
    void onGuiChanged();
    // Chooses the PNG file; a file the filter refuses sends nothing more.
    void onBrowse();
    // "reset" = 0 (the filter's own position defaults), the refresh, filterChanged.
    void onReset();

private:
    void readParams() override;
    // The path followed by the picture size the filter reports, "<path>(<w>x<h>)".
    QString sizedToolTip(const QString& path);

    std::unique_ptr<Ui::FilterLogo> ui;
    bool _updating = false;
};
