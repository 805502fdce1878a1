#include "mp2mdialogfactory.h"

#include "kxplugcore/log.h"

QDialog* makeMp2mDialog(void*, unsigned, QWidget*)
{
    // The multiplexer window is not part of this build: say so instead of running an
    // empty dialog.
    kx_dbg()->log(KX_DBG_WARNING, "MPEG-1/2 Multiplexer Dialog: no settings window in this build");
    return nullptr;
}
