/*
 * Lays out the settings of an MPEG-1/2 video encoder as one flat run of bytes, so whoever shares
 * the block must agree on the position of a field as well as on its meaning. The rate-control
 * codes come first, then the motion-search record, which the block embeds eight times, then the
 * block itself. It holds no pointers, so a plain byte copy carries the whole configuration. The
 * checks at the end repeat the size and many offsets as literal numbers, so a layout change has to
 * be made in both places.
 */
#pragma once
// Settings block of the MPEG-1/2 video encoder ("mpegvenc"): 877 bytes, packed, no padding.
// Fields from offset 813 on are unaligned.

#include "kxblocks/kxblock_common.h"

// Codings of constant_bitrate, the rate control ("Bitrate Mode").
enum kxb_mp2v_rate_mode {
    // These numbers are what the block stores, so renumbering them changes the meaning of blocks
    // already written. The VC-1 block orders its modes differently: 1 is constant here but
    // variable there, so a mode has to be translated between the two, not copied.
    MP2V_RATE_VARIABLE = 0,               // variable bit rate: avg_bit_rate, max_bit_rate at peak
    MP2V_RATE_CONSTANT = 1,               // constant bit rate: bit_rate
    MP2V_RATE_CONST_QUANTIZER = 2,        // constant quantiser: mquant_value
    MP2V_RATE_CONST_QUANTIZER_STRICT = 3, // constant quantiser, strictly held
};
KXB_CHECK_CODE(MP2V_RATE_VARIABLE, 0);
KXB_CHECK_CODE(MP2V_RATE_CONSTANT, 1);
KXB_CHECK_CODE(MP2V_RATE_CONST_QUANTIZER, 2);
KXB_CHECK_CODE(MP2V_RATE_CONST_QUANTIZER_STRICT, 3);

KXB_PACKED_BEGIN
// One motion-search record: record 0 describes P pictures, record i (1 .. M-1) the B
// picture i pictures after the preceding I or P picture.
typedef struct __attribute__((packed)) motion_data_entry {
    // The block has records 0 to 7, which leaves room for M up to 8. With M = 3, record 0 serves
    // the P pictures and records 1 and 2 the two B pictures in between. At 32 bytes each, record 2
    // starts at 124 + 2 * 32 = 188.
    int32_t forw_hor_f_code;
    int32_t forw_vert_f_code;
    int32_t sxf;
    int32_t syf;
    int32_t back_hor_f_code;
    int32_t back_vert_f_code;
    int32_t sxb;
    int32_t syb;
} motion_data_entry;

typedef struct __attribute__((packed)) mpeg_v_settings {
    int32_t video_type; // 0 MPEG-1, 2 MPEG-2, 4 MPEG-2 DVD, ...
    int32_t video_pulldown_flag;
    int32_t constrparms;
    int32_t N; // GOP length
    int32_t M; // I/P distance (M - 1 B pictures)
    int32_t drop_frame_tc;
    int32_t tc0;
    int32_t ClosedGOP_Interval;
    int32_t deinterlacing_mode;
    int32_t ignore_frame_interval;
    uint32_t features_flags;
    int32_t fieldpic;
    int32_t aspectratio;     // MPEG-2 aspect_ratio_information / MPEG-1 pel aspect code
    int32_t frame_rate_code; // 1..8
    double frame_rate;
    double bit_rate;     // bit/s, constant-bitrate target
    double max_bit_rate; // bit/s, variable-bitrate peak
    int32_t mquant_limit;
    // A value of 112 means 112 * 16,384 = 1,835,008 bits. The VC-1 block keeps its buffer size in
    // plain bits.
    int32_t vbv_buffer_size;  // units of 16,384 bits
    // Not a flag in spite of its name: 0 is variable rate, while 2 and 3 are nonzero without being
    // constant rate. Compare it with the enum's codes instead of testing for nonzero.
    int32_t constant_bitrate; // kxb_mp2v_rate_mode
    uint32_t mquant_value;
    int32_t write_sh;
    int32_t write_sec;
    int32_t profile; // 1 High, 4 Main, 5 Simple, 7 4:2:2
    // The codes run downwards: 4 (High) is a higher level than 10 (Low), so a "greater than" test
    // on them reads backwards.
    int32_t level;   // 4 High, 6 High 1440, 8 Main, 10 Low
    int32_t prog_seq;
    int32_t chroma_format; // 1 4:2:0, 2 4:2:2
    int32_t min_N;
    motion_data_entry motion_data[8];
    uint8_t adaptive_quant_mode;
    int8_t adaptive_quant_strength[3];
    // A reserved run has its offset in its name, here 381 + 3 = 384, and keeps the fields after it
    // in place. A new field has to be carved out of such a run, not inserted beside it.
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
    // The two bits combine, so 3 selects both intra and chroma intra.
    int32_t user_iquant;  // bit 0 intra, bit 1 chroma intra
    int32_t user_niquant; // bit 0 inter, bit 1 chroma inter
    int32_t dc_prec;      // 0 8 bit, 1 9 bit, 2 10 bit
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
    // This single byte at 812 puts the fields after it at odd offsets. Without packing, a compiler
    // that aligns int32_t to 4 bytes would move the next field from 813 to 816 and shift the rest.
    // Access those fields through the struct or with memcpy, because a plain int32_t or double
    // pointer to them would be misaligned.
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
} mpeg_v_settings;
KXB_PACKED_END

#define MPEG_V_SETTINGS_SIZE 877
KXB_CHECK_SIZE(motion_data_entry, 32);
KXB_CHECK_SIZE(mpeg_v_settings, 877);
// Some fields are held only by their neighbours: write_sh and write_sec fill the 8 bytes between
// mquant_value (92 to 95) and profile (104). Their order there is part of the layout too, although
// no line below names them.
KXB_CHECK_OFFSET(mpeg_v_settings, video_type, 0);
KXB_CHECK_OFFSET(mpeg_v_settings, N, 12);
KXB_CHECK_OFFSET(mpeg_v_settings, M, 16);
KXB_CHECK_OFFSET(mpeg_v_settings, ClosedGOP_Interval, 28);
KXB_CHECK_OFFSET(mpeg_v_settings, features_flags, 40);
KXB_CHECK_OFFSET(mpeg_v_settings, aspectratio, 48);
KXB_CHECK_OFFSET(mpeg_v_settings, frame_rate_code, 52);
KXB_CHECK_OFFSET(mpeg_v_settings, frame_rate, 56);
KXB_CHECK_OFFSET(mpeg_v_settings, bit_rate, 64);
KXB_CHECK_OFFSET(mpeg_v_settings, max_bit_rate, 72);
KXB_CHECK_OFFSET(mpeg_v_settings, vbv_buffer_size, 84);
KXB_CHECK_OFFSET(mpeg_v_settings, constant_bitrate, 88);
KXB_CHECK_OFFSET(mpeg_v_settings, mquant_value, 92);
KXB_CHECK_OFFSET(mpeg_v_settings, profile, 104);
KXB_CHECK_OFFSET(mpeg_v_settings, level, 108);
KXB_CHECK_OFFSET(mpeg_v_settings, min_N, 120);
KXB_CHECK_OFFSET(mpeg_v_settings, motion_data, 124);
KXB_CHECK_OFFSET(mpeg_v_settings, adaptive_quant_mode, 380);
KXB_CHECK_OFFSET(mpeg_v_settings, adaptive_quant_strength, 381);
KXB_CHECK_OFFSET(mpeg_v_settings, video_format, 392);
KXB_CHECK_OFFSET(mpeg_v_settings, write_sde, 416);
KXB_CHECK_OFFSET(mpeg_v_settings, user_iquant, 428);
KXB_CHECK_OFFSET(mpeg_v_settings, topfirst, 440);
KXB_CHECK_OFFSET(mpeg_v_settings, frame_pred_dct_tab, 444);
KXB_CHECK_OFFSET(mpeg_v_settings, altscan_tab, 492);
KXB_CHECK_OFFSET(mpeg_v_settings, repeatfirst, 504);
KXB_CHECK_OFFSET(mpeg_v_settings, reserved_512, 512);
KXB_CHECK_OFFSET(mpeg_v_settings, fixed_vbv_delay, 544);
KXB_CHECK_OFFSET(mpeg_v_settings, intra_q, 556);
KXB_CHECK_OFFSET(mpeg_v_settings, inter_q, 620);
KXB_CHECK_OFFSET(mpeg_v_settings, chroma_intra_q, 684);
KXB_CHECK_OFFSET(mpeg_v_settings, chroma_inter_q, 748);
KXB_CHECK_OFFSET(mpeg_v_settings, motion_search_type, 812);
KXB_CHECK_OFFSET(mpeg_v_settings, frame_alignement_power_two, 813);
KXB_CHECK_OFFSET(mpeg_v_settings, embed_SVCD_user_blocks, 817);
KXB_CHECK_OFFSET(mpeg_v_settings, avg_bit_rate, 821);
KXB_CHECK_OFFSET(mpeg_v_settings, min_bit_rate, 829);
KXB_CHECK_OFFSET(mpeg_v_settings, calc_quality, 837);
KXB_CHECK_OFFSET(mpeg_v_settings, rate_control_mode, 845);
KXB_CHECK_OFFSET(mpeg_v_settings, qt_noise_sensitivity, 849);
KXB_CHECK_OFFSET(mpeg_v_settings, write_pde, 857);
KXB_CHECK_OFFSET(mpeg_v_settings, frame_centre_horizontal_offset, 861);
KXB_CHECK_OFFSET(mpeg_v_settings, frame_centre_vertical_offset, 865);
KXB_CHECK_OFFSET(mpeg_v_settings, def_horizontal_size, 869);
KXB_CHECK_OFFSET(mpeg_v_settings, def_vertical_size, 873);
