/*
 * Shared behaviour of panels that hold one engine filter by module name: restoring and switching
 * both end in filterChanged.
 */
#include "enginefilterwidget.h"

EngineFilterWidget::EngineFilterWidget(const char* module, QWidget* parent)
    : FilterWidget(parent), _codec(module, this)
{
}

EngineFilterWidget::~EngineFilterWidget() = default;

void EngineFilterWidget::restore(const AnyDict& state)
{
    _codec.restore(state);
    // The controls are brought up to date before receivers hear of the change.
    readParams();
    emit filterChanged(this);
}

// Text that is no whole decimal number, such as "" or "1.5", gives 0.
int EngineFilterWidget::numberOf(const QString& text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

void EngineFilterWidget::setFilterOn(bool on)
{
    _codec.setOn(on);
    emit filterChanged(this);
}

#include "moc_enginefilterwidget.cpp"
