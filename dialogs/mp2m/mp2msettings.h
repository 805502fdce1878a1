#pragma once
// The parameter set of kxmp2m_dlg: what travels between edit, the show function, the
// dialog and the settings files. The codec's settings block stands at its start, its
// transport-stream extension at byte 220; the rest is reserved and zero. Whoever builds
// one zero-fills all of it first.

#include <cstddef>
#include <cstdint>

#include "kxblocks/mp2muxer_settings.h"

struct mp2m_param_set {
    mp2muxer_set_struct settings;
    mp2muxer_ext_struct ext;
    uint8_t reserved[4016];
};
static_assert(sizeof(mp2m_param_set) == 4316, "mp2m_param_set size");
static_assert(offsetof(mp2m_param_set, ext) == 220, "extension after the settings block");
