// The exports of kxmj2k_dlg; everything else of the plug-in is hidden. A small plug-in:
// no configuration API.

#include "kxdlg/exports.h"
#include "mj2kplugin.h"

namespace {
const char* const kModules[] = {"mj2kvenc", nullptr};
}

KX_DIALOG_EXPORTS(Mj2kSettings, kModules)
