// The exports of kxmp2m_dlg; everything else of the plug-in is hidden.

#include "kxdlg/exports.h"
#include "mp2mplugin.h"

KX_DIALOG_EXPORTS(MP2MSettings, kMp2mDescriptor.codecNames)
KX_DIALOG_CONFIG_API_EXPORT(Mp2mConfigApi, getApiFunc)
