// The exports of kxddpp_dlg; everything else of the plug-in is hidden.

#include "ddppsettings.h"
#include "kxdlg/exports.h"

KX_DIALOG_EXPORTS(DdppEncSettings, kDdppCodecNames)
