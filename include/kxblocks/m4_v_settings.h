/*
 * Fixes the byte image of the MPEG-4 part 2 and H.263 encoder's settings at compile time, in one
 * struct that serves both formats. rc_mode decides which of the bitrate, quality and quantizer
 * fields apply, and video_type holds the preset that the C++ table at the end pairs with an engine
 * type. The assertions guard the stored mode codes, the offsets and the size; the range of a value
 * is not checked here.
 */
#pragma once
// Settings block of the MPEG-4 part 2 / H.263 encoder ("mpeg4venc"): 2,772 bytes, 4-byte packing (the double at 332 is not 8-aligned).

#include "kxblocks/kxblock_common.h"

// Codings of rc_mode, the rate control ("Bitrate Mode").
enum kxb_mp4v_rate_mode {
    MP4V_RATE_CONSTANT = 0,        // constant bit rate: target_bitrate
    MP4V_RATE_VARIABLE = 1,        // variable bit rate: target_bitrate on average, max_bitrate at peak
    MP4V_RATE_CONST_QUALITY = 2,   // constant quality: quality
    MP4V_RATE_CONST_QUANTIZER = 3, // constant quantizer: quant_i/p/b
};
// These numbers differ from the AVC block's: variable bit rate is 1 here and 2 there, so a mode
// must be translated by meaning, never copied as a number.
KXB_CHECK_CODE(MP4V_RATE_CONSTANT, 0);
KXB_CHECK_CODE(MP4V_RATE_VARIABLE, 1);
KXB_CHECK_CODE(MP4V_RATE_CONST_QUALITY, 2);
KXB_CHECK_CODE(MP4V_RATE_CONST_QUANTIZER, 3);

// The macro packs to 1 byte. The layout equals that of 4-byte packing because the fields and gaps
// are multiples of 4 long. Without packing, an 8-aligned double would move from 332 to 336 and
// push everything after it along.
KXB_PACKED_BEGIN
typedef struct __attribute__((packed)) m4_v_settings {
    int32_t profile_id;
    int32_t level_id;
    int32_t width;
    int32_t height;
    // The library preset: 100 for "MPEG-4" and 40 for "H.263", whose engine type numbers are 0 and
    // 1.
    int32_t video_type;
    int32_t deinterlacing_enable;
    int32_t field_order;
    int32_t alternative_scan;
    int32_t quant_type;
    // The three quantizers of MP4V_RATE_CONST_QUANTIZER are not neighbours: this one is at 36, the
    // P and B ones at 56 and 60. They cannot be walked as an array.
    int32_t quant_i;
    int32_t quality;
    int32_t max_quantizer;
    int32_t min_quantizer;
    int32_t adapt_quant;
    int32_t quant_p;
    int32_t quant_b;
    uint8_t reserved_64[60];
    int32_t interlace_mode;
    int32_t video_pulldown_flag;
    uint8_t reserved_132[48];
    int32_t no_limit_bitrate_by_level;
    int32_t target_bitrate;
    int32_t rc_mode; // kxb_mp4v_rate_mode
    int32_t bvop_auto;
    int32_t bvop_count;
    int32_t scene_change;
    int32_t max_key_interval;
    int32_t max_bitrate;
    int32_t vbv_buffer;
    int32_t write_vbv_params;
    uint8_t reserved_220[112];
    // In a raw buffer, use kxb_get<double>() and kxb_set() with a double, since offset 332 is not
    // a multiple of 8. Passing the int 25 to kxb_set() would write only 4 of the 8 bytes.
    double frame_rate;
    int32_t out_fps;
    uint8_t reserved_344[8];
    int32_t h263_mode;
    int32_t data_partitioned;
    int32_t resync_marker;
    int32_t slice_count;
    int32_t closed_gov;
    int32_t vol_every_i_vop;
    int32_t user_data_low_delay;
    int32_t pixel_aspect_ratio;
    int32_t pixel_ar_width;
    int32_t pixel_ar_height;
    uint8_t reserved_392[4];
    int32_t gov_every_i_vop;
    int32_t h263_unrestricted_mv;
    int32_t h263_advanced_intra_coding;
    int32_t h263_deblocking_filter;
    int32_t h263_slice_structured;
    int32_t h263_modified_quantization;
    uint8_t reserved_420[88];
    int32_t me_4mv;
    int32_t me_subpel;
    int32_t me_f_code;
    int32_t rounding_control;
    int32_t me_fast;
    int32_t me_extended_predictors;
    uint8_t reserved_532[112];
    int32_t ac_prediction;
    uint8_t reserved_648[64];
    int32_t send_b_vop_mode;
    uint8_t reserved_716[8];
    int32_t calc_quality;
    int32_t num_threads;
    // Carries the block to its full length, 732 + 2040 = 2772.
    uint8_t reserved_732[2040];
} m4_v_settings;
KXB_PACKED_END

#define M4_V_SETTINGS_SIZE 2772
KXB_CHECK_SIZE(m4_v_settings, 2772);
// These catch what the size check cannot, such as two 32-bit fields trading places.
KXB_CHECK_OFFSET(m4_v_settings, profile_id, 0);
KXB_CHECK_OFFSET(m4_v_settings, level_id, 4);
KXB_CHECK_OFFSET(m4_v_settings, width, 8);
KXB_CHECK_OFFSET(m4_v_settings, height, 12);
KXB_CHECK_OFFSET(m4_v_settings, video_type, 16);
KXB_CHECK_OFFSET(m4_v_settings, deinterlacing_enable, 20);
KXB_CHECK_OFFSET(m4_v_settings, field_order, 24);
KXB_CHECK_OFFSET(m4_v_settings, alternative_scan, 28);
KXB_CHECK_OFFSET(m4_v_settings, quant_type, 32);
KXB_CHECK_OFFSET(m4_v_settings, quant_i, 36);
KXB_CHECK_OFFSET(m4_v_settings, quality, 40);
KXB_CHECK_OFFSET(m4_v_settings, max_quantizer, 44);
KXB_CHECK_OFFSET(m4_v_settings, min_quantizer, 48);
KXB_CHECK_OFFSET(m4_v_settings, adapt_quant, 52);
KXB_CHECK_OFFSET(m4_v_settings, quant_p, 56);
KXB_CHECK_OFFSET(m4_v_settings, quant_b, 60);
KXB_CHECK_OFFSET(m4_v_settings, interlace_mode, 124);
KXB_CHECK_OFFSET(m4_v_settings, video_pulldown_flag, 128);
KXB_CHECK_OFFSET(m4_v_settings, no_limit_bitrate_by_level, 180);
KXB_CHECK_OFFSET(m4_v_settings, target_bitrate, 184);
KXB_CHECK_OFFSET(m4_v_settings, rc_mode, 188);
KXB_CHECK_OFFSET(m4_v_settings, bvop_auto, 192);
KXB_CHECK_OFFSET(m4_v_settings, bvop_count, 196);
KXB_CHECK_OFFSET(m4_v_settings, scene_change, 200);
KXB_CHECK_OFFSET(m4_v_settings, max_key_interval, 204);
KXB_CHECK_OFFSET(m4_v_settings, max_bitrate, 208);
KXB_CHECK_OFFSET(m4_v_settings, vbv_buffer, 212);
KXB_CHECK_OFFSET(m4_v_settings, write_vbv_params, 216);
// Follows a gap: 220 + 112 = 332. It fails if packing is lost where doubles are 8-aligned.
KXB_CHECK_OFFSET(m4_v_settings, frame_rate, 332);
KXB_CHECK_OFFSET(m4_v_settings, out_fps, 340);
KXB_CHECK_OFFSET(m4_v_settings, h263_mode, 352);
KXB_CHECK_OFFSET(m4_v_settings, data_partitioned, 356);
KXB_CHECK_OFFSET(m4_v_settings, resync_marker, 360);
KXB_CHECK_OFFSET(m4_v_settings, slice_count, 364);
KXB_CHECK_OFFSET(m4_v_settings, closed_gov, 368);
KXB_CHECK_OFFSET(m4_v_settings, vol_every_i_vop, 372);
KXB_CHECK_OFFSET(m4_v_settings, user_data_low_delay, 376);
KXB_CHECK_OFFSET(m4_v_settings, pixel_aspect_ratio, 380);
KXB_CHECK_OFFSET(m4_v_settings, pixel_ar_width, 384);
KXB_CHECK_OFFSET(m4_v_settings, pixel_ar_height, 388);
KXB_CHECK_OFFSET(m4_v_settings, gov_every_i_vop, 396);
KXB_CHECK_OFFSET(m4_v_settings, h263_unrestricted_mv, 400);
KXB_CHECK_OFFSET(m4_v_settings, h263_advanced_intra_coding, 404);
KXB_CHECK_OFFSET(m4_v_settings, h263_deblocking_filter, 408);
KXB_CHECK_OFFSET(m4_v_settings, h263_slice_structured, 412);
KXB_CHECK_OFFSET(m4_v_settings, h263_modified_quantization, 416);
// Proves the length of the gap after the H.263 options: 420 + 88 = 508.
KXB_CHECK_OFFSET(m4_v_settings, me_4mv, 508);
KXB_CHECK_OFFSET(m4_v_settings, me_subpel, 512);
KXB_CHECK_OFFSET(m4_v_settings, me_f_code, 516);
KXB_CHECK_OFFSET(m4_v_settings, rounding_control, 520);
KXB_CHECK_OFFSET(m4_v_settings, me_fast, 524);
KXB_CHECK_OFFSET(m4_v_settings, me_extended_predictors, 528);
KXB_CHECK_OFFSET(m4_v_settings, ac_prediction, 644);
KXB_CHECK_OFFSET(m4_v_settings, send_b_vop_mode, 712);
KXB_CHECK_OFFSET(m4_v_settings, calc_quality, 724);
KXB_CHECK_OFFSET(m4_v_settings, num_threads, 728);

#ifdef __cplusplus
// The engine's MPEG-4 types and the encoder library's presets they stand for.
inline constexpr KxbEngineType kKxbMpeg4EngineTypes[] = {
    {0, 100, "MPEG-4"},
    {1, 40, "H.263"},
};
#endif
