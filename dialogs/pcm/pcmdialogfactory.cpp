#include "pcmdialogfactory.h"

#include <QtGlobal>

#include "kxplugcore/log.h"

QDialog* makePcmDialog(void*, unsigned, QWidget*)
{
    kx_dbg()->log(KX_DBG_WARNING, "PCM Encoder Dialog: no settings window in this build");
    return nullptr;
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
