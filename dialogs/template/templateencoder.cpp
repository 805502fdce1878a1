// The encoder library of "templatevenc" as the plug-in binds it by name: the defaults of a
// preset and the check of a block. A codec's real library is a stand-in of its own under
// platform/kx_enc_<x>/, whose defaults the engine's encoder links too. Nothing else leaves it.

#include "kxdlg/messages.h"
#include "templatesettings.h"

namespace {

constexpr int kLowestKbps = 100;
constexpr int kHighestKbps = 50000;

} // namespace

extern "C" {

// Fills the whole block with the defaults of a preset id; the pal argument is not used.
__attribute__((visibility("default"))) int templateOutVideoDefaults(template_v_settings* settings, int videoType,
                                                                    int)
{
    if (!settings)
        return 1;
    settings->video_type = videoType;
    settings->bit_rate = videoType == 1 ? 8000 : 4000;
    return 0;
}

// 0 when the block is valid; otherwise each fault is reported through the check's
// "err_printf" and the result is 1. The two trailing integers are not used.
__attribute__((visibility("default"))) int templateOutVideoChkSettings(KxGetRcFn getRc,
                                                                       template_v_settings* settings, int, int)
{
    if (!settings)
        return 1;
    if (settings->bit_rate >= kLowestKbps && settings->bit_rate <= kHighestKbps)
        return 0;
    if (auto err = reinterpret_cast<KxPrintfFn>(getRc ? getRc("err_printf") : nullptr))
        err("Bitrate %d kbit/s is outside %d to %d kbit/s", settings->bit_rate, kLowestKbps, kHighestKbps);
    return 1;
}

} // extern "C"
