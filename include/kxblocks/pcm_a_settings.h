#pragma once
// Settings block of the PCM audio encoder ("mpegpcmenc"): 4,096 bytes.

#include "kxblocks/kxblock_common.h"

KXB_PACKED_BEGIN
typedef struct __attribute__((packed)) pcm_a_settings {
    int32_t pcm_channels; // channels - 1
    int32_t audio_layer;  // 4 DVD LPCM, 13 HDMV LPCM, 10/11/12 AES3
    int32_t pcm_emphasis;
    int32_t pcm_mute_flag;
    int32_t pcm_quantization;          // 0 16 bit, 1 20 bit, 2 24 bit
    int32_t pcm_dynamic_range_control; // 128 = no gain change
    uint8_t reserved_24[4072];
} pcm_a_settings;
KXB_PACKED_END

#define PCM_A_SETTINGS_SIZE 4096
KXB_CHECK_SIZE(pcm_a_settings, 4096);
KXB_CHECK_OFFSET(pcm_a_settings, pcm_quantization, 16);
KXB_CHECK_OFFSET(pcm_a_settings, pcm_dynamic_range_control, 20);
