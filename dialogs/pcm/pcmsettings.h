#pragma once
// The parameter set of kxpcm_dlg: the codec's settings block, then the audio type and
// the sample rate the dialog checks it for. Whoever builds one zero-fills all of it
// first.

#include <cstddef>
#include <cstdint>

#include "kxblocks/pcm_a_settings.h"

struct pcm_param_set {
    pcm_a_settings settings;
    int32_t audio_type;  // a code of the "Audio Type" list
    int32_t sample_rate; // Hz
    uint8_t reserved[4088];
};
static_assert(sizeof(pcm_param_set) == 8192, "pcm_param_set size");
static_assert(offsetof(pcm_param_set, audio_type) == 4096, "type after the settings block");
static_assert(offsetof(pcm_param_set, sample_rate) == 4100, "sample rate after the type");
