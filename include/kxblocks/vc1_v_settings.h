/*
 * Fixes the byte layout of a VC-1 encoder's settings and the codes of its rate control, which
 * decides whether the quantizers or the bit rates in the block matter. The fields form two groups,
 * one from the start up to offset 356 and a short one at 1784, with reserved bytes filling the
 * gaps and the tail. The checks after the struct tie each named field to a literal offset. For C++
 * only, a one-row table at the end links the engine's VC-1 type to an encoder preset, so C code
 * can still use the struct and the codes.
 */
#pragma once
// Settings block of the VC-1 encoders ("vc1venc", "stdvc1venc"): 8,288 bytes.

#include "kxblocks/kxblock_common.h"

// Codings of bit_rate_mode, the rate control ("Bitrate Mode").
enum kxb_vc1_rate_mode {
    // Stored in the block as plain numbers, so they must stay as they are. Zero means constant
    // quantizer, so a zero-filled block selects quant_i/p/b and not a bit rate; in the MPEG-1/2
    // block zero means variable rate.
    VC1_RATE_CONST_QUANTIZER = 0, // the quantizers quant_i/p/b, no bit rate
    VC1_RATE_VARIABLE = 1,        // variable bit rate: bit_rate on average, max_bit_rate at peak
    VC1_RATE_CONSTANT = 2,        // constant bit rate: bit_rate
};
KXB_CHECK_CODE(VC1_RATE_CONST_QUANTIZER, 0);
KXB_CHECK_CODE(VC1_RATE_VARIABLE, 1);
KXB_CHECK_CODE(VC1_RATE_CONSTANT, 2);

KXB_PACKED_BEGIN
typedef struct __attribute__((packed)) vc1_v_settings {
    // The block opens with the profile, not with a type as the MPEG-1/2 block does. Code that
    // reads the first four bytes of a block as its video_type would get this field instead.
    int32_t profile_id;
    int32_t level_id;
    int32_t key_frame_interval;
    int32_t b_frame_distance;
    int32_t closed_entry;
    int32_t interlace_mode;
    int32_t field_order;
    int32_t def_horizontal_size;
    int32_t def_vertical_size;
    // Nine int32_t fields precede this double, so it sits at 36, which is not a multiple of 8.
    // Where double is aligned to 8 bytes, an unpacked struct would move it to 40 and push
    // bit_rate_mode from 44 to 48.
    double frame_rate;
    int32_t bit_rate_mode;        // kxb_vc1_rate_mode
    int32_t bit_rate_buffer_size; // bits, whatever vbv_buffer_units says
    // The rates are int32_t here but double in the MPEG-1/2 block. A double above 2,147,483,647
    // does not fit, and converting it is undefined behaviour, so limit the value before the
    // conversion.
    int32_t bit_rate;
    int32_t max_bit_rate;
    // Initial and target fullness of the buffer: per cent of it when vbv_buffer_units is 0,
    // bits when 1, ticks of a 90 kHz clock when 2.
    int32_t vbv_buffer_fullness;
    int32_t vbv_buffer_fullness_trg;
    // Changing the unit means converting both fullness values. For a 4,000,000-bit buffer, half
    // full is 50 with unit 0 and 2,000,000 with unit 1; with unit 2 it is 22,500 ticks at
    // 8,000,000 bit/s, since 22,500 / 90,000 = 0.25 s.
    int32_t vbv_buffer_units;
    int32_t quant_i;
    int32_t quant_p;
    int32_t quant_b;
    int32_t sar_width;
    int32_t sar_height;
    int32_t pic_ar_x;
    int32_t pic_ar_y;
    int32_t write_asp_ratio_info;
    int32_t write_frame_rate_info;
    int32_t write_hrd_params;
    int32_t video_format;
    int32_t video_full_range;
    int32_t color_format_flag;
    int32_t color_primaries;
    int32_t transfer_characteristics;
    int32_t matrix_coefficients;
    int32_t max_qp;
    int32_t precise_time;
    // Spans 144 to 243, so calc_quality lands at 144 + 100 = 244. Shortening it moves the fields
    // that follow.
    uint8_t reserved_144[100];
    int32_t calc_quality;
    int32_t vcsd_mode;
    int32_t vcsd_sensibility;
    int32_t min_key_frame_interval;
    int32_t use_deblocking_filter;
    int32_t me_mode;
    int32_t me_subpel;
    int32_t me_search_range;
    int32_t me_use_4mv;
    int32_t me_use_intensity_comp;
    int32_t write_seq_end_code;
    int32_t use_vs_trans;
    int32_t slice_arg;
    uint8_t reserved_296[4];
    int32_t input_queue_length;
    int32_t disable_startcodes;
    int32_t enable_asf_binding;
    int32_t black_norm_level;
    int32_t cpu_opt;
    int32_t num_threads;
    // Eight int32_t values, against three int8_t in the MPEG-1/2 block, so the strengths have to
    // be converted one by one and not copied as bytes. They end at 324 + 32 = 356.
    int32_t adaptive_quant_strength[8];
    uint8_t reserved_356[1428];
    // The second group starts here because 356 + 1,428 = 1784.
    int32_t video_type;
    int32_t video_pulldown_flag;
    int32_t timestamp_offset;
    // Pads the block to its full size: 1796 + 6,492 = 8,288. A field added after timestamp_offset
    // has to take its bytes from this array.
    uint8_t reserved_1796[6492];
} vc1_v_settings;
KXB_PACKED_END

#define VC1_V_SETTINGS_SIZE 8288
KXB_CHECK_SIZE(vc1_v_settings, 8288);
// Each field that is not reserved has its own line here, so moving one means changing its literal
// as well. The reserved runs are held indirectly, by the offsets of the fields on either side.
KXB_CHECK_OFFSET(vc1_v_settings, profile_id, 0);
KXB_CHECK_OFFSET(vc1_v_settings, level_id, 4);
KXB_CHECK_OFFSET(vc1_v_settings, key_frame_interval, 8);
KXB_CHECK_OFFSET(vc1_v_settings, b_frame_distance, 12);
KXB_CHECK_OFFSET(vc1_v_settings, closed_entry, 16);
KXB_CHECK_OFFSET(vc1_v_settings, interlace_mode, 20);
KXB_CHECK_OFFSET(vc1_v_settings, field_order, 24);
KXB_CHECK_OFFSET(vc1_v_settings, def_horizontal_size, 28);
KXB_CHECK_OFFSET(vc1_v_settings, def_vertical_size, 32);
KXB_CHECK_OFFSET(vc1_v_settings, frame_rate, 36);
KXB_CHECK_OFFSET(vc1_v_settings, bit_rate_mode, 44);
KXB_CHECK_OFFSET(vc1_v_settings, bit_rate_buffer_size, 48);
KXB_CHECK_OFFSET(vc1_v_settings, bit_rate, 52);
KXB_CHECK_OFFSET(vc1_v_settings, max_bit_rate, 56);
KXB_CHECK_OFFSET(vc1_v_settings, vbv_buffer_fullness, 60);
KXB_CHECK_OFFSET(vc1_v_settings, vbv_buffer_fullness_trg, 64);
KXB_CHECK_OFFSET(vc1_v_settings, vbv_buffer_units, 68);
KXB_CHECK_OFFSET(vc1_v_settings, quant_i, 72);
KXB_CHECK_OFFSET(vc1_v_settings, quant_p, 76);
KXB_CHECK_OFFSET(vc1_v_settings, quant_b, 80);
KXB_CHECK_OFFSET(vc1_v_settings, sar_width, 84);
KXB_CHECK_OFFSET(vc1_v_settings, sar_height, 88);
KXB_CHECK_OFFSET(vc1_v_settings, pic_ar_x, 92);
KXB_CHECK_OFFSET(vc1_v_settings, pic_ar_y, 96);
KXB_CHECK_OFFSET(vc1_v_settings, write_asp_ratio_info, 100);
KXB_CHECK_OFFSET(vc1_v_settings, write_frame_rate_info, 104);
KXB_CHECK_OFFSET(vc1_v_settings, write_hrd_params, 108);
KXB_CHECK_OFFSET(vc1_v_settings, video_format, 112);
KXB_CHECK_OFFSET(vc1_v_settings, video_full_range, 116);
KXB_CHECK_OFFSET(vc1_v_settings, color_format_flag, 120);
KXB_CHECK_OFFSET(vc1_v_settings, color_primaries, 124);
KXB_CHECK_OFFSET(vc1_v_settings, transfer_characteristics, 128);
KXB_CHECK_OFFSET(vc1_v_settings, matrix_coefficients, 132);
KXB_CHECK_OFFSET(vc1_v_settings, max_qp, 136);
KXB_CHECK_OFFSET(vc1_v_settings, precise_time, 140);
KXB_CHECK_OFFSET(vc1_v_settings, calc_quality, 244);
KXB_CHECK_OFFSET(vc1_v_settings, vcsd_mode, 248);
KXB_CHECK_OFFSET(vc1_v_settings, vcsd_sensibility, 252);
KXB_CHECK_OFFSET(vc1_v_settings, min_key_frame_interval, 256);
KXB_CHECK_OFFSET(vc1_v_settings, use_deblocking_filter, 260);
KXB_CHECK_OFFSET(vc1_v_settings, me_mode, 264);
KXB_CHECK_OFFSET(vc1_v_settings, me_subpel, 268);
KXB_CHECK_OFFSET(vc1_v_settings, me_search_range, 272);
KXB_CHECK_OFFSET(vc1_v_settings, me_use_4mv, 276);
KXB_CHECK_OFFSET(vc1_v_settings, me_use_intensity_comp, 280);
KXB_CHECK_OFFSET(vc1_v_settings, write_seq_end_code, 284);
KXB_CHECK_OFFSET(vc1_v_settings, use_vs_trans, 288);
KXB_CHECK_OFFSET(vc1_v_settings, slice_arg, 292);
KXB_CHECK_OFFSET(vc1_v_settings, input_queue_length, 300);
KXB_CHECK_OFFSET(vc1_v_settings, disable_startcodes, 304);
KXB_CHECK_OFFSET(vc1_v_settings, enable_asf_binding, 308);
KXB_CHECK_OFFSET(vc1_v_settings, black_norm_level, 312);
KXB_CHECK_OFFSET(vc1_v_settings, cpu_opt, 316);
KXB_CHECK_OFFSET(vc1_v_settings, num_threads, 320);
KXB_CHECK_OFFSET(vc1_v_settings, adaptive_quant_strength, 324);
KXB_CHECK_OFFSET(vc1_v_settings, video_type, 1784);
KXB_CHECK_OFFSET(vc1_v_settings, video_pulldown_flag, 1788);
KXB_CHECK_OFFSET(vc1_v_settings, timestamp_offset, 1792);

#ifdef __cplusplus
// The engine's VC-1 types and the encoder library's presets they stand for.
inline constexpr KxbEngineType kKxbVc1EngineTypes[] = {
    {0, 10, "VC-1"},
};
#endif
