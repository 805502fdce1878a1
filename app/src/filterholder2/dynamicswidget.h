#pragma once
// The dynamics panel of the audio filter chain: the engine "dynamics" filter with four
// stages (limiter, compressor, expander, noise gate). The panel shows a "Settings"
// button only; the stages are edited in DynamicsDialog. Its state goes among the custom
// filters of a FiltersState.
//
// The panel keeps the dialog's record (DynamicsSettings). A new panel offers the record's
// defaults and leaves the filter at the engine's own values; once the filter has been
// restored (a preset, another stream's chain, the project's default chain), the record is
// taken from the filter's parameters each time the dialog opens, so a restored chain
// survives opening and closing the dialog. Whenever the dialog closes (Ok or Cancel) the
// eighteen parameters are written from the record and filterChanged follows.
// GUI thread only.

#include <memory>

#include "dynamicssettings.h"
#include "filterwidget/enginefilterwidget.h"

namespace Ui {
class DynamicsWidget;
}

class DynamicsWidget : public EngineFilterWidget {
    Q_OBJECT

public:
    explicit DynamicsWidget(QWidget* parent = nullptr);
    ~DynamicsWidget() override;

    QString displayName() override { return QStringLiteral("Dynamics Processing"); }
    bool isBuiltin() override { return false; }
    // Applies the state to the filter and emits filterChanged; the dialog then opens on
    // the filter's values.
    void restore(const AnyDict& state) override;
    // Runs the settings dialog, as the button does.
    void configure() override { onbuttonAdvanced(false); }

    const Ui::DynamicsWidget& form() const { return *ui; }
    const DynamicsSettings& settings() const { return _settings; }

public slots:
    // Runs the dialog modally on the record; Ok takes the dialog's values into it. Then
    // the filter gets the record's eighteen parameters and filterChanged follows.
    void onbuttonAdvanced(bool checked);
    void onChange() { emit filterChanged(this); }

private:
    DynamicsSettings _settings;
    // Set once the filter has been restored: the record follows the filter from then on.
    bool _followsFilter = false;
    std::unique_ptr<Ui::DynamicsWidget> ui;
};
