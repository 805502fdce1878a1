// The exports of kxmp4v_dlg; everything else of the plug-in is hidden.

#include "kxdlg/exports.h"
#include "mp4vplugin.h"

KX_DIALOG_EXPORTS(MP4VSettings, kMp4vDescriptor.codecNames)
KX_DIALOG_CONFIG_API_EXPORT(Mp4vConfigApi, getApiFunc)
