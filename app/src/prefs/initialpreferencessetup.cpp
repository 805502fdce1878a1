#include "initialpreferencessetup.h"

#include "appsettings.h"
#include "halvexapp.h"

InitialPreferencesSetup::InitialPreferencesSetup(QWidget* parent)
    : QDialog(parent)
{
    setupUi(this);
    modePal->setChecked(true);
}

InitialPreferencesSetup::~InitialPreferencesSetup() = default;

void InitialPreferencesSetup::apply()
{
    appSettings()->setMode(modePal->isChecked() ? 1 : 0);
}

#include "moc_initialpreferencessetup.cpp"
