#pragma once
// The parameter set of kxmp4v_dlg: what travels between edit, the show function, the
// dialog and the settings files. The codec's block stands at its start; the rest is
// reserved and zero in every set the plug-in builds.

#include <cstddef>
#include <cstdint>

#include "kxblocks/m4_v_settings.h"

struct mp4v_param_set {
    m4_v_settings settings;
    uint8_t reserved[4096];
};
static_assert(sizeof(mp4v_param_set) == 6868, "mp4v_param_set size");
static_assert(offsetof(mp4v_param_set, settings) == 0, "settings first");
static_assert(offsetof(mp4v_param_set, reserved) == 2772, "reserved tail after the block");
