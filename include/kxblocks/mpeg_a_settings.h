#pragma once
// Settings block of the MPEG-1/2 audio encoder ("mpegaenc"): 4,096 bytes.

#include "kxblocks/kxblock_common.h"

KXB_PACKED_BEGIN
typedef struct __attribute__((packed)) mpeg_a_settings {
    int32_t audio_mode;       // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    int32_t audio_layer;      // 1 Layer I, otherwise Layer II
    int32_t psych_model;      // 1 model 1, otherwise model 2
    int32_t audio_bitrate;    // bitrate index 1..14 of the layer's table
    int32_t emphasis;         // 0 none, 1 50/15 us, 3 CCITT J.17
    int32_t extension;        // private bit
    int32_t error_protection; // 1 = CRC
    int32_t copyright;
    int32_t original;
    uint8_t reserved_36[4060];
} mpeg_a_settings;
KXB_PACKED_END

#define MPEG_A_SETTINGS_SIZE 4096
KXB_CHECK_SIZE(mpeg_a_settings, 4096);
KXB_CHECK_OFFSET(mpeg_a_settings, audio_bitrate, 12);
KXB_CHECK_OFFSET(mpeg_a_settings, original, 32);
