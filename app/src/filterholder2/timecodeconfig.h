#pragma once
// The timecode panel of the video filter chain: the engine "timecode" filter burns the
// timecode ("mode" "Timecode") or the frame number ("Frame Number") into each picture.
// Its state goes among the custom filters of a FiltersState.

#include <memory>

#include "filterwidget/enginefilterwidget.h"

namespace Ui {
class TimecodeConfigClass;
}

class TimecodeConfig : public EngineFilterWidget {
    Q_OBJECT

public:
    explicit TimecodeConfig(QWidget* parent = nullptr);
    ~TimecodeConfig() override;

    QString displayName() override { return QStringLiteral("Timecode"); }
    bool isBuiltin() override { return false; }

    const Ui::TimecodeConfigClass& form() const { return *ui; }

public slots:
    // The checked button's mode, written (with filterChanged) only when it differs from
    // the filter's: a switch between the buttons writes once.
    void onChange();

private:
    void readParams() override;

    bool _updating = false;
    std::unique_ptr<Ui::TimecodeConfigClass> ui;
};
