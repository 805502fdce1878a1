/*
 * Runs the dynamics dialog on a kept record and writes that record into the engine filter
 * afterwards.
 */
#include "dynamicswidget.h"

#include "dynamicsdialog.h"
#include "kxprompt.h"
#include "ui_dynamicswidget.h"

DynamicsWidget::DynamicsWidget(QWidget* parent)
    : EngineFilterWidget("dynamics", parent), ui(std::make_unique<Ui::DynamicsWidget>())
{
    ui->setupUi(this);
    connect(ui->buttonAdvanced, &QPushButton::clicked, this, &DynamicsWidget::onbuttonAdvanced);
}

DynamicsWidget::~DynamicsWidget() = default;

void DynamicsWidget::restore(const AnyDict& state)
{
    // Set before the base class restores, so a dialog opened in answer to its signals already
    // reads the filter.
    _followsFilter = true;
    EngineFilterWidget::restore(state);
}

void DynamicsWidget::onbuttonAdvanced(bool)
{
    if (_followsFilter) {
        AnyDict current;
        _codec.store(current);
        _settings.load(current);
    }
    // _settings changes only on Ok, so after Cancel the writes below repeat the values the dialog
    // opened with.
    DynamicsDialog dialog;
    dialog.setSettings(_settings);
    if (KxPrompt::execDialog(&dialog, dialog.windowTitle()) == QDialog::Accepted)
        dialog.getSettings(_settings);
    const AnyDict params = _settings.toParams();
    for (const auto& [name, value] : params)
        _codec.set(name.c_str(), value);
    emit filterChanged(this);
}

#include "moc_dynamicswidget.cpp"
