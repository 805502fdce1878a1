// The exports of kxmp4_dlg; everything else of the plug-in is hidden. A small plug-in:
// no configuration API.

#include "kxdlg/exports.h"
#include "mp4settings.h"

namespace {
const char* const kModules[] = {"mp4mux", "stdmp4mux", nullptr};
}

KX_DIALOG_EXPORTS(Mp4Settings, kModules)
