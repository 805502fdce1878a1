/*
 * Builds the PCM dialog behind an untyped pointer, which must address a pcm_param_set, and wraps
 * registering its Qt resources.
 */
#include "pcmdialogfactory.h"

#include <QtGlobal>

#include "pcmencoderdlg.h"

QDialog* makePcmDialog(void* paramSet, unsigned flags, QWidget* parent)
{
    return new PCMEncoderDlg(static_cast<pcm_param_set*>(paramSet), flags, parent);
}

// Q_INIT_RESOURCE must be used outside any namespace.
void pcmInitResources()
{
    Q_INIT_RESOURCE(pcm);
}

void pcmCleanupResources()
{
    Q_CLEANUP_RESOURCE(pcm);
}
