#pragma once
// The parameter set of kxtemplate_dlg, which carries the codec's settings block
// (kxblocks/template_v_settings.h) at its start: what travels between edit, the show
// function, the dialog and the settings files. Whoever builds a set zero-fills all of it.

#include <cstddef>
#include <cstdint>

#include "kxblocks/template_v_settings.h"

struct template_param_set {
    template_v_settings settings;
    uint8_t reserved[56];
};
static_assert(sizeof(template_param_set) == 64, "template_param_set size");
static_assert(offsetof(template_param_set, settings) == 0, "settings first");
static_assert(offsetof(template_param_set, reserved) == 8, "reserved after the block");
