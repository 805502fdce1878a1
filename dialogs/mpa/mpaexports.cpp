// The exports of kxmpa_dlg; everything else of the plug-in is hidden.

#include "kxdlg/exports.h"
#include "mpaplugin.h"

KX_DIALOG_EXPORTS(MPASettings, kMpaDescriptor.codecNames)
KX_DIALOG_CONFIG_API_EXPORT(MpaConfigApi, getApiFunc)
