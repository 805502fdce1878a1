// The exports of kxddpp_dlg; everything else of the plug-in is hidden.

#include <new>

#include "ddppsettings.h"
#include "kxplugcore/kxdefs.h"

KX_EXPORT int codec_supported(const char* moduleName)
{
    return ddppCodecSupported(moduleName);
}

KX_EXPORT SettingsDlg* create_dlg(QWidget* /*parent: not read*/)
{
    return new (std::nothrow) DdppEncSettings();
}
