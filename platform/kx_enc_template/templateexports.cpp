// The two entry points of the template encoder library. Nothing else leaves it.

#include "kxblocks/template_v_settings.h"

namespace {

constexpr int kLowestKbps = 100;
constexpr int kHighestKbps = 50000;

using PrintfFn = void (*)(const char* format, ...);

} // namespace

extern "C" {

// Fills the whole block with the defaults of a preset id; the pal argument is not used.
__attribute__((visibility("default"))) int templateOutVideoDefaults(template_v_settings* settings, int videoType, int)
{
    if (!settings)
        return 1;
    template_v_defaults(settings, videoType);
    return 0;
}

// 0 when the block is valid; otherwise each fault is reported through the check's
// "err_printf" and the result is 1. The two trailing integers are not used.
__attribute__((visibility("default"))) int templateOutVideoChkSettings(void* (*getRc)(const char*),
                                                                       template_v_settings* settings, int, int)
{
    if (!settings)
        return 1;
    if (settings->bit_rate >= kLowestKbps && settings->bit_rate <= kHighestKbps)
        return 0;
    if (auto err = reinterpret_cast<PrintfFn>(getRc ? getRc("err_printf") : nullptr))
        err("Bitrate %d kbit/s is outside %d to %d kbit/s", settings->bit_rate, kLowestKbps, kHighestKbps);
    return 1;
}

} // extern "C"
