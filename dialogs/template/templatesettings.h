#pragma once
// The settings block of the engine module "templatevenc" and the parameter set of
// kxtemplate_dlg, which carries the block at its start: what travels between edit, the show
// function, the dialog and the settings files. Whoever builds a set zero-fills all of it.
//
// A codec's block is shared with its encoder in the engine and its encoder library, so in a
// copy it goes to include/kxblocks/<x>_settings.h; the set stays here.

#include <cstddef>
#include <cstdint>

struct template_v_settings {
    int32_t video_type; // a preset id of the "Video Type" list
    int32_t bit_rate;   // kbit/s
};
static_assert(sizeof(template_v_settings) == 8, "template_v_settings size");
static_assert(offsetof(template_v_settings, bit_rate) == 4, "bit rate after the type");

struct template_param_set {
    template_v_settings settings;
    uint8_t reserved[56];
};
static_assert(sizeof(template_param_set) == 64, "template_param_set size");
static_assert(offsetof(template_param_set, settings) == 0, "settings first");
static_assert(offsetof(template_param_set, reserved) == 8, "reserved after the block");
