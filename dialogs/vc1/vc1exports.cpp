// The exports of kxvc1_dlg; everything else of the plug-in is hidden.

#include "kxdlg/exports.h"
#include "vc1plugin.h"

KX_DIALOG_EXPORTS(VC1Settings, kVc1Descriptor.codecNames)
KX_DIALOG_CONFIG_API_EXPORT(Vc1ConfigApi, getApiFunc)
