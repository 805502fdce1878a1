/*
 * Offers the choice of output mode with PAL checked at first; closing the dialog stores nothing by
 * itself, so the caller has to call apply().
 */
#include "initialpreferencessetup.h"

#include "appsettings.h"
#include "halvexapp.h"
#include "ui_initialsetup.h"

InitialPreferencesSetup::InitialPreferencesSetup(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::InitialSetup>())
{
    ui->setupUi(this);
    ui->modePal->setChecked(true);
}

InitialPreferencesSetup::~InitialPreferencesSetup() = default;

void InitialPreferencesSetup::apply()
{
    appSettings()->setMode(ui->modePal->isChecked() ? 1 : 0);
}

#include "moc_initialpreferencessetup.cpp"
