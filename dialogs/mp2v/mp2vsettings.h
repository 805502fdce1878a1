#pragma once
// The settings block of the MPEG-1/2 video encoder ("mpegvenc") and the plug-in's
// parameter set.
//
// The block is read by offset by the engine and by the outside encoder library, so its
// layout is fixed: 877 bytes, packed, little-endian. Fields from offset 813 on are not
// aligned; the struct is packed (alignment 1), so access them by member name or with
// memcpy, never through a pointer to the member.

#include <cstddef>
#include <cstdint>

struct __attribute__((packed)) motion_data_entry {
    int32_t forw_hor_f_code;
    int32_t forw_vert_f_code;
    int32_t sxf;   // forward horizontal search range
    int32_t syf;   // forward vertical search range
    int32_t back_hor_f_code;
    int32_t back_vert_f_code;
    int32_t sxb;
    int32_t syb;
};

struct __attribute__((packed)) mpeg_v_settings {
    int32_t video_type;
    int32_t video_pulldown_flag;
    int32_t constrparms;
    int32_t N;
    int32_t M;
    int32_t drop_frame_tc;
    int32_t tc0;
    int32_t ClosedGOP_Interval;
    int32_t deinterlacing_mode;
    int32_t ignore_frame_interval;
    uint32_t features_flags;
    int32_t fieldpic;
    int32_t aspectratio;
    int32_t frame_rate_code;
    double frame_rate;
    double bit_rate;
    double max_bit_rate;
    int32_t mquant_limit;
    int32_t vbv_buffer_size;
    int32_t constant_bitrate;
    uint32_t mquant_value;
    int32_t write_sh;
    int32_t write_sec;
    int32_t profile;
    int32_t level;
    int32_t prog_seq;
    int32_t chroma_format;
    int32_t min_N;
    motion_data_entry motion_data[8];
    uint8_t adaptive_quant_mode;
    int8_t adaptive_quant_strength[3];
    uint8_t reserved_384[8];
    int32_t video_format;
    int32_t color_primaries;
    int32_t transfer_characteristics;
    int32_t matrix_coefficients;
    int32_t display_horizontal_size;
    int32_t display_vertical_size;
    int32_t write_sde;
    int32_t prefiltering;
    int32_t target_size_restriction;
    int32_t user_iquant;
    int32_t user_niquant;
    int32_t dc_prec;
    int32_t topfirst;
    int32_t frame_pred_dct_tab[3];
    int32_t conceal_tab[3];
    int32_t qscale_tab[3];
    int32_t intravlc_tab[3];
    int32_t altscan_tab[3];
    int32_t repeatfirst;
    int32_t prog_frame;
    int32_t reserved_512[8];
    int32_t fixed_vbv_delay;
    int32_t min_frame_percent;
    int32_t pad_frame_percent;
    uint8_t intra_q[64];
    uint8_t inter_q[64];
    uint8_t chroma_intra_q[64];
    uint8_t chroma_inter_q[64];
    uint8_t motion_search_type;
    int32_t frame_alignement_power_two;
    int32_t embed_SVCD_user_blocks;
    double avg_bit_rate;
    double min_bit_rate;
    int32_t calc_quality;
    uint8_t reserved_841[4];
    int32_t rate_control_mode;
    int32_t qt_noise_sensitivity;
    uint8_t reserved_853[4];
    int32_t write_pde;
    int32_t frame_centre_horizontal_offset;
    int32_t frame_centre_vertical_offset;
    int32_t def_horizontal_size;
    int32_t def_vertical_size;
};

static_assert(sizeof(motion_data_entry) == 32);
static_assert(sizeof(mpeg_v_settings) == 877, "the encoder reads the block by offset");
static_assert(offsetof(mpeg_v_settings, motion_search_type) == 812);
static_assert(offsetof(mpeg_v_settings, def_vertical_size) == 873);

// The unit the plug-in's load, save and show functions pass around: the block at its
// start, then reserved bytes that every producer zero-fills.
struct mp2v_param_set {
    mpeg_v_settings settings;
    uint8_t reserved[4099];
};
static_assert(sizeof(mp2v_param_set) == 4976);

// Bits of features_flags the dialog and the defaults use.
enum Mp2vFeatureFlags : uint32_t {
    MP2V_FEATURE_SCD_FAST = 0x10,
    MP2V_FEATURE_SCD_REFINED = 0x20,
    MP2V_FEATURE_LEADING_B_1 = 0x40,
    MP2V_FEATURE_LEADING_B_2 = 0x80,
    MP2V_FEATURE_INVERT_RANGE = 0x200,
    MP2V_FEATURE_SCD_REGULAR = 0x800,
    MP2V_FEATURE_INPUT_TFF = 0x100000,
    MP2V_FEATURE_INPUT_BFF = 0x200000,
    MP2V_FEATURE_SMPTE_328M = 0x2000000,
};

// Whether the dialog treats a video type as MPEG-2: every code except the MPEG-1 types
// 0, 1, 13, 15 and 17.
inline bool isMpeg2DialogType(int videoType)
{
    return videoType != 0 && videoType != 1 && videoType != 13 && videoType != 15 &&
           videoType != 17;
}
