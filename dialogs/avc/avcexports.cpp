// The exports of kxavc_dlg; everything else of the plug-in is hidden.

#include "avcplugin.h"
#include "kxdlg/exports.h"

KX_DIALOG_EXPORTS(AVCSettings, kAvcDescriptor.codecNames)
KX_DIALOG_CONFIG_API_EXPORT(AvcConfigApi, getApiFunc)
