#pragma once
// The deinterlace panel of the video filter chain: switches the engine "deinterlace"
// filter on and chooses its method ("deinterlace": "top", "bottom", "reverse", "bob").
// The method list is enabled exactly while the filter is on.

#include <memory>

#include "filterwidget/enginefilterwidget.h"

namespace Ui {
class DeinterlacerClass;
}

class Deinterlacer : public EngineFilterWidget {
    Q_OBJECT

public:
    explicit Deinterlacer(QWidget* parent = nullptr);
    ~Deinterlacer() override;

    QString displayName() override { return QStringLiteral("Deinterlacing"); }
    // The filter's own restore; the method it holds is selected (an unknown one as "Keep
    // top field") and written back, then filterChanged.
    void restore(const AnyDict& state) override;

    const Ui::DeinterlacerClass& form() const { return *ui; }

public slots:
    // "_on" = 1 or 0, the method list enabled with it, then filterChanged (also when
    // nothing changed).
    void setFilterOn(bool on) override;
    // The selected method into the filter, then filterChanged.
    void onChange();

private:
    std::unique_ptr<Ui::DeinterlacerClass> ui;
    bool _updating = false;
};
