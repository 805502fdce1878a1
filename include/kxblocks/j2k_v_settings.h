#pragma once
// Settings block of the Motion JPEG 2000 encoder ("mj2kvenc"): 4,096 bytes. Bytes not named
// here belong to the encoder and are carried unchanged.

#include "kxblocks/kxblock_common.h"

// Bits of j2k_v_settings.flags.
enum {
    J2K_FLAG_JP2 = 0x1, // wrap in the JP2 file format
    J2K_FLAG_JPC = 0x2, // bare codestream
    J2K_FLAG_LRCP = 0x4,
    J2K_FLAG_CPRL = 0x8,
    J2K_FLAG_WAVELET_53 = 0x10, // reversible
    J2K_FLAG_WAVELET_97 = 0x20, // irreversible
    J2K_FLAG_ABSOLUTE_RATES = 0x40,
    J2K_FLAG_DCI_2K = 0x80,
    J2K_FLAG_DCI_4K = 0x100,
    J2K_FLAG_LOSSLESS = 0x1000,
    J2K_FLAG_CBR = 0x2000,
    J2K_FLAG_XYZ = 0x8000,
};

KXB_PACKED_BEGIN
typedef struct __attribute__((packed)) j2k_v_settings {
    int32_t codeblock_width_exp;
    int32_t codeblock_height_exp;
    int32_t precinct_width_exp;
    int32_t precinct_height_exp;
    int32_t num_layers;       // 1..6
    int32_t max_bit_depth;    // 4..16
    int32_t dwt_levels;       // 1..6
    int32_t cprl_subsampling; // 0..4
    uint32_t flags;           // J2K_FLAG_*
    uint8_t reserved_36[16];
    int32_t acceleration;  // 0 none .. 3 strong
    double layer_rates[6]; // relative: percent x 100; absolute: bytes; unused: -1.0
    uint8_t reserved_104[3992];
} j2k_v_settings;
KXB_PACKED_END

#define J2K_V_SETTINGS_SIZE 4096
KXB_CHECK_SIZE(j2k_v_settings, 4096);
KXB_CHECK_OFFSET(j2k_v_settings, precinct_width_exp, 0x08);
KXB_CHECK_OFFSET(j2k_v_settings, num_layers, 0x10);
KXB_CHECK_OFFSET(j2k_v_settings, dwt_levels, 0x18);
KXB_CHECK_OFFSET(j2k_v_settings, flags, 0x20);
KXB_CHECK_OFFSET(j2k_v_settings, acceleration, 0x34);
KXB_CHECK_OFFSET(j2k_v_settings, layer_rates, 0x38);

#ifdef __cplusplus
// The encoder's preset profiles: the code of its "type" and the name the user sees, in the
// output page's profile list and in the settings dialog alike.
struct J2kProfile {
    int32_t code;
    const char* name;
};
inline constexpr J2kProfile kJ2kProfiles[] = {
    {0, "JPEG 2000"},
    {0x7000, "JPEG 2000 Lossless"},
    {0x7001, "JPEG 2000 Lossy"},
    {0x7100, "D-Cinema 2K"},
    {0x7101, "D-Cinema 4K"},
};
#endif
