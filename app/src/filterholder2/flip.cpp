#include "flip.h"

Flip::Flip(QWidget* parent)
    : FilterWidget(parent)
    , _codec("flipper", this)
{
    ui.setupUi(this);
}

Flip::~Flip() = default;

void Flip::restore(const AnyDict& state)
{
    _codec.restore(state);
    emit filterChanged(this);
}

void Flip::setFilterOn(bool on)
{
    _codec.setOn(on);
    emit filterChanged(this);
}
