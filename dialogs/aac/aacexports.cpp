// The exports of kxaac_dlg; everything else of the plug-in is hidden.

#include <cstring>
#include <new>

#include "aacsettings.h"
#include "kxplugcore/kxdefs.h"

KX_EXPORT int codec_supported(const char* moduleName)
{
    return moduleName && std::strcmp(moduleName, "aacaenc") == 0 ? 0 : -1;
}

KX_EXPORT SettingsDlg* create_dlg(QWidget* /*parent: not read*/)
{
    return new (std::nothrow) AacEncSettings();
}
