// The exports of kxddp_dlg; everything else of the plug-in is hidden.

#include "ddpsettings.h"
#include "kxdlg/exports.h"

KX_DIALOG_EXPORTS(DdpEncSettings, kDdpCodecNames)
