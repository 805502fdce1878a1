#pragma once
// The parameter set of kxavc_dlg: what travels between edit, the show function, the
// dialog and the settings files. The codec's block stands at its start; the name of the
// encoder library to bind follows it (8-bit text without extension, zero-filled; empty:
// the default names are tried), the rest is reserved and zero.

#include <cstddef>
#include <cstdint>

#include "kxblocks/h264_v_settings.h"

struct avc_param_set {
    h264_v_settings settings;
    char library_name[64];
    uint8_t reserved[3840];
};
static_assert(sizeof(avc_param_set) == 12220, "avc_param_set size");
static_assert(offsetof(avc_param_set, settings) == 0, "settings first");
static_assert(offsetof(avc_param_set, library_name) == 8316, "library name after the block");
static_assert(offsetof(avc_param_set, reserved) == 8380, "reserved tail");
