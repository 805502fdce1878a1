// The exports of kxaac_dlg; everything else of the plug-in is hidden. A small plug-in:
// no configuration API.

#include "aacsettings.h"
#include "kxdlg/exports.h"

namespace {
const char* const kModules[] = {"aacaenc", nullptr};
}

KX_DIALOG_EXPORTS(AacEncSettings, kModules)
