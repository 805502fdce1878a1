#pragma once
// The parameter set of kxvc1_dlg: what travels between edit, the show function, the
// dialog and the settings files. The codec's block stands at its start; the rest is
// zeroed and never read.

#include <cstddef>
#include <cstdint>

#include "kxblocks/vc1_v_settings.h"

struct vc1_param_set {
    vc1_v_settings settings;
    uint8_t reserved[4096];
};
static_assert(sizeof(vc1_param_set) == 12384, "vc1_param_set size");
static_assert(offsetof(vc1_param_set, settings) == 0, "settings first");
