// The exports of kxmp2v_dlg; everything else of the plug-in is hidden.

#include "kxdlg/exports.h"
#include "mp2vplugin.h"

KX_DIALOG_EXPORTS(MP2VSettings, kMp2vDescriptor.codecNames)
KX_DIALOG_CONFIG_API_EXPORT(Mp2vConfigApi, getApiFunc)
