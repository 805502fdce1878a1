/*
 * Sets up the form of the "flipper" panel; restoring and switching come from EngineFilterWidget.
 */
#include "flip.h"
#include "ui_flip.h"

Flip::Flip(QWidget* parent)
    : EngineFilterWidget("flipper", parent), ui(std::make_unique<Ui::Flip>())
{
    ui->setupUi(this);
}

Flip::~Flip() = default;

#include "moc_flip.cpp"
