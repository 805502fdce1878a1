#pragma once
// The settings block of the MPEG-1/2 video encoder ("mpegvenc") and the plug-in's
// parameter set.
//
// The block is read by offset by the engine and by the outside encoder library, so its
// layout is fixed: 877 bytes, packed, little-endian. Fields from offset 813 on are not
// aligned; the struct is packed (alignment 1), so access them by member name or with
// memcpy, never through a pointer to the member.

#include <cstddef>
#include <cstdint>

#include "kxblocks/mpeg_v_settings.h"

// The unit the plug-in's load, save and show functions pass around: the block at its
// start, then reserved bytes that every producer zero-fills.
struct mp2v_param_set {
    mpeg_v_settings settings;
    uint8_t reserved[4099];
};
static_assert(sizeof(mp2v_param_set) == 4976);

// Bits of features_flags the dialog and the defaults use.
enum Mp2vFeatureFlags : uint32_t {
    MP2V_FEATURE_SCD_FAST = 0x10,
    MP2V_FEATURE_SCD_REFINED = 0x20,
    MP2V_FEATURE_LEADING_B_1 = 0x40,
    MP2V_FEATURE_LEADING_B_2 = 0x80,
    MP2V_FEATURE_INVERT_RANGE = 0x200,
    MP2V_FEATURE_SCD_REGULAR = 0x800,
    MP2V_FEATURE_INPUT_TFF = 0x100000,
    MP2V_FEATURE_INPUT_BFF = 0x200000,
    MP2V_FEATURE_SMPTE_328M = 0x2000000,
};

// Whether the dialog treats a video type as MPEG-2: every code except the MPEG-1 types
// 0, 1, 13, 15 and 17.
inline bool isMpeg2DialogType(int videoType)
{
    return videoType != 0 && videoType != 1 && videoType != 13 && videoType != 15 &&
           videoType != 17;
}
