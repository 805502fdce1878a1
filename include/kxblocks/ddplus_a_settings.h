#pragma once
// Settings block of the Dolby Digital Plus encoder ("ddplusproaenc"): 127 bytes, packed.

#include "kxblocks/kxblock_common.h"

KXB_PACKED_BEGIN
typedef struct __attribute__((packed)) ddplus_a_settings {
    uint8_t outputType; // 0 DD+, 1 DD, 2 DD+ HD DVD, 3 DD Blu-ray
    uint8_t acmod;      // 1..7
    uint16_t bitrate;   // kbit/s
    uint8_t lfeon;
    uint8_t lfeLowpass;
    uint8_t inputChannels;
    uint8_t routing;
    uint8_t channelMap[6]; // L, C, R, Ls, Rs, LFE
    uint8_t reserved_14;
    uint8_t dialnorm;
    uint8_t dcFilter;
    uint8_t lineModeProfile;
    uint8_t rfModeProfile;
    uint8_t lineModeProfile2;
    uint8_t rfModeProfile2;
    uint8_t deemphasis;
    uint8_t fscod; // 0 48 kHz, 1 44.1 kHz, 2 32 kHz
    uint8_t doubleSampleRate;
    uint8_t bandwidthFilter;
    uint8_t phaseShift90;
    uint8_t surroundAttenuation;
    uint8_t dmixmod;
    uint8_t ltrtcmixlev;
    uint8_t ltrtsurmixlev;
    uint8_t lorocmixlev;
    uint8_t lorosurmixlev;
    uint8_t dsurexmod;
    uint8_t dheadphonmod;
    uint8_t adconvtyp;
    uint8_t copyrightb;
    uint8_t origbs;
    uint8_t bsmod;
    uint8_t mixlevel;
    uint8_t roomtyp;
    uint8_t dsurmod;
    uint8_t reserved_41[86];
} ddplus_a_settings;
KXB_PACKED_END

#define DDPLUS_A_SETTINGS_SIZE 127
KXB_CHECK_SIZE(ddplus_a_settings, 127);
KXB_CHECK_OFFSET(ddplus_a_settings, bitrate, 2);
KXB_CHECK_OFFSET(ddplus_a_settings, channelMap, 8);
KXB_CHECK_OFFSET(ddplus_a_settings, dialnorm, 15);
KXB_CHECK_OFFSET(ddplus_a_settings, fscod, 22);
KXB_CHECK_OFFSET(ddplus_a_settings, dsurmod, 40);
