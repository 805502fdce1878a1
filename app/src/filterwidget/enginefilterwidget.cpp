#include "enginefilterwidget.h"

EngineFilterWidget::EngineFilterWidget(const char* module, QWidget* parent)
    : FilterWidget(parent)
    , _codec(module, this)
{
}

EngineFilterWidget::~EngineFilterWidget() = default;

void EngineFilterWidget::restore(const AnyDict& state)
{
    _codec.restore(state);
    readParams();
    emit filterChanged(this);
}

void EngineFilterWidget::setFilterOn(bool on)
{
    _codec.setOn(on);
    emit filterChanged(this);
}
