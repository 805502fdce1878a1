#pragma once
// Settings block of the AAC encoder ("aacaenc"): 256 bytes.

#include "kxblocks/kxblock_common.h"

// Codings of aac_type.
enum kxb_aac_type { AAC_TYPE_LC = 0,
                    AAC_TYPE_HE = 1,
                    AAC_TYPE_HE_V2 = 2 };

// Codings of bitrate_mode: a constant bit rate (bitrate_index), or a variable one at the
// quality each of the other modes names.
enum kxb_aac_rate_mode {
    AAC_RATE_CONSTANT = 0,
    AAC_RATE_TAPE = 1,
    AAC_RATE_RADIO = 2,
    AAC_RATE_INTERNET = 3,
    AAC_RATE_STREAMING = 4,
    AAC_RATE_NORMAL = 5,
    AAC_RATE_CD = 6,
    AAC_RATE_EXTREME = 7,
    AAC_RATE_AUDIOPHILE = 8,
    AAC_RATE_TRANSCODING = 9,
};
KXB_CHECK_CODE(AAC_RATE_CONSTANT, 0);
KXB_CHECK_CODE(AAC_RATE_TAPE, 1);
KXB_CHECK_CODE(AAC_RATE_RADIO, 2);
KXB_CHECK_CODE(AAC_RATE_INTERNET, 3);
KXB_CHECK_CODE(AAC_RATE_STREAMING, 4);
KXB_CHECK_CODE(AAC_RATE_NORMAL, 5);
KXB_CHECK_CODE(AAC_RATE_CD, 6);
KXB_CHECK_CODE(AAC_RATE_EXTREME, 7);
KXB_CHECK_CODE(AAC_RATE_AUDIOPHILE, 8);
KXB_CHECK_CODE(AAC_RATE_TRANSCODING, 9);

KXB_PACKED_BEGIN
typedef struct __attribute__((packed)) aac_a_settings {
    uint8_t reserved_0[4];
    int32_t mpeg_version; // 6 MPEG 2, 7 MPEG 4
    uint8_t reserved_8[4];
    int32_t bitrate_index; // 1..31 (kxb_aac_kbps)
    int32_t header;        // 0 none, 1 ADTS, 2 LATM
    int32_t cutoff;        // 0 default, 1 none, else Hz
    int32_t bitrate_mode;  // kxb_aac_rate_mode
    int32_t aac_type;      // 0 LC, 1 HE v1, 2 HE v2
    uint8_t reserved_32[4];
    int32_t crc;
    uint8_t reserved_40[216];
} aac_a_settings;
KXB_PACKED_END

#define AAC_A_SETTINGS_SIZE 256
KXB_CHECK_SIZE(aac_a_settings, 256);
KXB_CHECK_OFFSET(aac_a_settings, mpeg_version, 4);
KXB_CHECK_OFFSET(aac_a_settings, bitrate_index, 12);
KXB_CHECK_OFFSET(aac_a_settings, aac_type, 28);
KXB_CHECK_OFFSET(aac_a_settings, crc, 36);

// kbit/s of the bitrate indexes 1..31 (entry 0 unused).
static const int kxb_aac_kbps[32] = {0, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56, 64,
                                     80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512,
                                     640, 768, 896, 1024};
