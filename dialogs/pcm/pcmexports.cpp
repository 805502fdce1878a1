// The exports of kxpcm_dlg; everything else of the plug-in is hidden.

#include "kxdlg/exports.h"
#include "pcmplugin.h"

KX_DIALOG_EXPORTS(PCMSettings, kPcmDescriptor.codecNames)
KX_DIALOG_CONFIG_API_EXPORT(PcmConfigApi, getApiFunc)
