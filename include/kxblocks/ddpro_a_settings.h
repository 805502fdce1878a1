/*
 * Fixes the 75-byte image of the AC-3 encoder's settings at compile time and supplies the table
 * that turns its stored bit-rate index into kbit/s. Fields are single bytes or byte arrays, so
 * byte order plays no part, and the assertions stop the build if a checked field moves.
 */
#pragma once
// Settings block of the Dolby Digital Professional (AC-3) encoder ("ddproaenc"): 75 bytes.

#include "kxblocks/kxblock_common.h"

KXB_PACKED_BEGIN
typedef struct __attribute__((packed)) ddpro_a_settings {
    uint8_t acmod;        // 1..7
    // An index, not a rate: 14 selects kxb_ac3_kbps[14], 384 kbit/s. The DD+ block stores the rate
    // itself in 16 bits, so the two cannot be copied across.
    uint8_t bitrateIndex; // 0..18 into kxb_ac3_kbps
    uint8_t lfeon;
    uint8_t lfeLowpass;
    uint8_t inputChannels;
    uint8_t routing;
    uint8_t channelMap[6];
    uint8_t reserved_12;
    uint8_t dialnorm;
    uint8_t dcFilter;
    uint8_t lineModeProfile;
    uint8_t rfModeProfile;
    uint8_t reserved_17[2];
    uint8_t deemphasis;
    uint8_t fscod;
    uint8_t bandwidthFilter;
    uint8_t phaseShift90;
    uint8_t surroundAttenuation;
    uint8_t extendedBsi;
    uint8_t dmixmod;
    uint8_t ltrtcmixlev;
    // kxb_surround_mix_code() keeps codes 3..7 for surround levels and turns others, such as 2,
    // into 6.
    uint8_t ltrtsurmixlev;
    uint8_t lorocmixlev;
    uint8_t lorosurmixlev;
    uint8_t dsurexmod;
    uint8_t dheadphonmod;
    uint8_t adconvtyp;
    uint8_t copyrightb;
    uint8_t origbs;
    uint8_t bsmod;
    uint8_t audprodie;
    uint8_t mixlevel;
    uint8_t roomtyp;
    uint8_t reserved_39[2];
    uint8_t dsurmod;
    uint8_t reserved_42[33];
} ddpro_a_settings;
KXB_PACKED_END

#define DDPRO_A_SETTINGS_SIZE 75
KXB_CHECK_SIZE(ddpro_a_settings, 75);
KXB_CHECK_OFFSET(ddpro_a_settings, channelMap, 6);
KXB_CHECK_OFFSET(ddpro_a_settings, dialnorm, 13);
KXB_CHECK_OFFSET(ddpro_a_settings, fscod, 20);
KXB_CHECK_OFFSET(ddpro_a_settings, extendedBsi, 24);
KXB_CHECK_OFFSET(ddpro_a_settings, mixlevel, 37);
KXB_CHECK_OFFSET(ddpro_a_settings, dsurmod, 41);

// kbit/s of the AC-3 bit-rate indexes 0..18.
static const int kxb_ac3_kbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256,
                                     320, 384, 448, 512, 576, 640};
