/*
 * Turns an untyped parameter set into the MPEG audio dialog and wraps the resource macros in plain
 * functions.
 */
#include "mpadialogfactory.h"

#include <QtGlobal>

#include "mpaencoderdlg.h"

QDialog* makeMpaDialog(void* paramSet, unsigned flags, QWidget* parent)
{
    // The cast is unchecked: paramSet must point to an mpa_param_set. Without a parent the caller
    // has to delete the dialog.
    return new MPAEncoderDlg(static_cast<mpa_param_set*>(paramSet), flags, parent);
}

// Q_INIT_RESOURCE must be used outside any namespace.
void mpaInitResources()
{
    Q_INIT_RESOURCE(mpa);
}

void mpaCleanupResources()
{
    Q_CLEANUP_RESOURCE(mpa);
}
