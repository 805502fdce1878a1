#include "ddppsettings.h"

#include <cstring>

#include "ddppencdlg.h"
#include "dolbyentry.h"

int ddppCodecSupported(const char* name)
{
    static const char kModule[] = "ddplusproaenc";
    if (!name)
        return -1;
    // Compared up to and including the terminating zero, so neither a prefix nor a
    // longer name matches.
    return std::strncmp(name, kModule, sizeof kModule) == 0 ? 0 : -1;
}

int DdppEncSettings::edit(KxCodec* codec, QWidget* parent)
{
    return kxdolby::editSettingsBlock<DdppEncDlg>(codec, parent, DDPLUS_A_SETTINGS_SIZE,
                                                  kxdolby::BlockSize::AtLeast);
}
