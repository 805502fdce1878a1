#include "flip.h"

Flip::Flip(QWidget* parent)
    : EngineFilterWidget("flipper", parent)
{
    ui.setupUi(this);
}

Flip::~Flip() = default;

#include "moc_flip.cpp"
