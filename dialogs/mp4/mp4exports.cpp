// The exports of kxmp4_dlg; everything else of the plug-in is hidden.

#include <cstring>
#include <new>

#include "kxplugcore/kxdefs.h"
#include "mp4settings.h"

KX_EXPORT int codec_supported(const char* moduleName)
{
    if (!moduleName)
        return -1;
    return std::strcmp(moduleName, "mp4mux") == 0 || std::strcmp(moduleName, "stdmp4mux") == 0 ? 0 : -1;
}

KX_EXPORT SettingsDlg* create_dlg(QWidget* /*parent: not read*/)
{
    return new (std::nothrow) Mp4Settings();
}
