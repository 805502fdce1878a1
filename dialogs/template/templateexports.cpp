// The exports of kxtemplate_dlg; everything else of the plug-in is hidden.

#include "kxdlg/exports.h"
#include "templateplugin.h"

KX_DIALOG_EXPORTS(TemplateSettings, kTemplateDescriptor.codecNames)
KX_DIALOG_CONFIG_API_EXPORT(TemplateConfigApi, getApiFunc)
