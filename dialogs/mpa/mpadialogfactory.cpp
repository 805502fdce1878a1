#include "mpadialogfactory.h"

#include <QtGlobal>

#include "kxplugcore/log.h"

QDialog* makeMpaDialog(void*, unsigned, QWidget*)
{
    kx_dbg()->log(KX_DBG_WARNING, "MPEG-1/2 Audio Encoder Dialog: no settings window in this build");
    return nullptr;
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
