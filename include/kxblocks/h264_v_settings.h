/*
 * Fixes the byte image of the AVC encoders' settings at compile time; nothing here checks the
 * values put into it. Code fills h264_v_settings or overlays it on a raw buffer; bit_rate_mode
 * then decides which rate fields apply, and vbv_buffer_units how the buffer fields are to be read.
 * The assertions stop the build when a stored code, a named field's offset or the total size
 * changes. For C++ code, a table pairs the engine's type numbers with the presets kept in
 * video_type.
 */
#pragma once
// Settings block of the AVC encoders ("h264venc", "stdh264venc", "bch264venc"): 8,316 bytes.

#include "kxblocks/kxblock_common.h"

// Codings of bit_rate_mode, the rate control ("Bitrate Mode").
enum kxb_avc_rate_mode {
    AVC_RATE_CONSTANT = 0,          // constant bit rate: bit_rate
    AVC_RATE_CONST_QUANTIZER = 1,   // constant quality: the quantizers quant_pI/P/B
    AVC_RATE_VARIABLE = 2,          // variable bit rate: bit_rate on average, max_bit_rate at peak
    AVC_RATE_AVERAGE_QUANTIZER = 3, // constant quality: an average quantizer
};
// The mode is stored as a bare number, so a code must not be renumbered. Swapping the values of
// the two quantizer modes, 1 and 3, would otherwise compile and make existing settings select the
// other one.
KXB_CHECK_CODE(AVC_RATE_CONSTANT, 0);
KXB_CHECK_CODE(AVC_RATE_CONST_QUANTIZER, 1);
KXB_CHECK_CODE(AVC_RATE_VARIABLE, 2);
KXB_CHECK_CODE(AVC_RATE_AVERAGE_QUANTIZER, 3);

// Packing matters here for the tail: 8316 is not a multiple of 8, so where a double is 8-aligned
// the compiler would round the struct up to 8320 bytes. It also gives the struct alignment 1,
// which lets it overlay a buffer at an arbitrary address.
KXB_PACKED_BEGIN
typedef struct __attribute__((packed)) h264_v_settings {
    int32_t profile_id;
    int32_t level_id;
    int32_t idr_interval;
    int32_t reordering_delay;
    int32_t use_b_slices;
    int32_t interlace_mode;
    int32_t def_horizontal_size;
    int32_t def_vertical_size;
    // The only 8-byte number in the block. Eight 32-bit fields precede it, which puts it at 8 * 4
    // = 32.
    double frame_rate;
    int32_t num_reference_frames;
    int32_t search_range;
    int32_t rd_optimization;
    int32_t max_l0_active;
    int32_t max_l1_active;
    int32_t quant_pI;
    int32_t quant_pP;
    int32_t quant_pB;
    // Declared int32_t rather than as the enum because the size of an enum is up to the compiler,
    // while the block needs exactly 4 bytes. The field can therefore hold numbers outside 0..3,
    // which the type does not catch.
    int32_t bit_rate_mode;        // kxb_avc_rate_mode
    // The unit follows a field stored further down. A buffer of 1,000,000 bytes is stored as
    // 1000000 with vbv_buffer_units 0, but as 8000000 with units 1 or 2, so change both together.
    int32_t bit_rate_buffer_size; // bytes when vbv_buffer_units is 0, else bits
    // When writing through kxb_set(), pass an int32_t: the number of bytes written comes from the
    // argument's type. An int64_t written at offset 80 would run on over max_bit_rate at 84.
    int32_t bit_rate;
    int32_t max_bit_rate;
    int32_t inter_search_shape;
    int32_t entropy_coding_mode;
    int32_t use_hadamard_transform;
    int32_t sar_width;
    int32_t sar_height;
    int32_t video_format;
    int32_t video_full_range;
    int32_t num_units_in_tick;
    int32_t time_scale;
    // Initial and target fullness of the buffer: per cent of it when vbv_buffer_units is 0,
    // bits when 1, ticks of a 90 kHz clock (the time it takes to fill so far) when 2.
    int32_t vbv_buffer_fullness;
    int32_t vbv_buffer_fullness_trg;
    // Governs the two fullness fields above and the unit of bit_rate_buffer_size. Half of an
    // 8,000,000-bit buffer is 50 with units 0 and 4000000 with units 1; with units 2 and a fill
    // rate of 4,000,000 bit/s it takes one second, so it is 90000. Changing this field alone gives
    // the stored numbers a different meaning.
    int32_t vbv_buffer_units;
    int32_t cpb_removal_delay;
    // The number in a reserved name is its byte offset, and its length reaches to the next named
    // field: 140 + 12 = 152. A new field has to be carved out of such a gap; a 4-byte one at its
    // start leaves reserved_144[8] and keeps bit_rate_scale in place.
    uint8_t reserved_140[12];
    int32_t bit_rate_scale;
    int32_t cpb_size_scale;
    int32_t max_frame_size[4];
    int32_t hrd_maintain;
    uint8_t reserved_180[76];
    int32_t use_deblocking_filter;
    int32_t deblocking_alphaC0_offset;
    int32_t deblocking_beta_offset;
    int32_t adaptive_deblocking;
    uint8_t reserved_272[1532];
    // Holds the library preset, not the engine's type number. "AVC High" is engine type 3 but is
    // stored here as 5, and a 0 here means "AVC Baseline" although engine type 0 is plain "AVC".
    // kxb_engine_type_name() looks names up by this preset value.
    int32_t video_type;
    int32_t video_pulldown_flag;
    uint8_t reserved_1812[400];
    int32_t stream_type;
    int32_t frame_mbs_mode;
    uint8_t reserved_2220[24];
    int32_t bit_depth_luma;
    int32_t bit_depth_chroma;
    int32_t chroma_format;
    uint8_t reserved_2256[56];
    int32_t vui_presentation;
    int32_t write_au_delimiters;
    int32_t write_seq_end_code;
    int32_t write_timestamps;
    int32_t timestamp_offset;
    int32_t drop_frame_timecode;
    int32_t write_single_sei_per_nalu;
    int32_t write_seq_par_set;
    int32_t write_pic_par_set;
    int32_t log2_max_poc;
    int32_t log2_max_frame_num;
    int32_t pic_order_cnt_type;
    int32_t pic_order_present_flag;
    int32_t fixed_frame_rate;
    int32_t frame_based_timing;
    uint8_t reserved_2372[464];
    int32_t vcsd_mode;
    int32_t vcsd_sensibility;
    int32_t slice_mode;
    int32_t slice_arg;
    int32_t b_slice_reference;
    int32_t b_slice_pyramid;
    int32_t cb_offset;
    int32_t cr_offset;
    int32_t me_subpel_mode;
    int32_t me_weighted_p_mode;
    int32_t me_weighted_b_mode;
    int32_t enable_fast_intra_decisions;
    int32_t enable_fast_inter_decisions;
    int32_t pic_ar_x;
    int32_t pic_ar_y;
    int32_t calc_quality;
    int32_t cpu_opt;
    int32_t num_threads;
    int32_t live_mode;
    int32_t buffering;
    int32_t min_quant;
    int32_t max_quant;
    int32_t max_slice_size;
    uint8_t reserved_2928[12];
    int32_t encoding_buffering;
    int32_t low_delay;
    int32_t air_mode;
    int32_t detach_thread;
    int32_t constrained_intra_pred;
    uint8_t reserved_2960[1140];
    // Separate storage from idr_interval at byte 8 and idr_frequency below; setting one of the
    // three leaves the others as they were.
    int32_t min_idr_interval;
    int32_t adaptive_b_frames;
    int32_t idr_frequency;
    int32_t field_order;
    int32_t fixed_i_position;
    int32_t isolated_gops;
    uint8_t reserved_4124[192];
    int32_t fast_multi_ref_me;
    int32_t fast_sub_block_me;
    int32_t allow_out_of_pic_mvs;
    int32_t constrained_ref_list;
    uint8_t reserved_4332[384];
    int32_t enable_intra_big;
    int32_t enable_intra_8x8;
    int32_t enable_intra_4x4;
    int32_t enable_intra_pcm;
    int32_t enable_inter_big;
    int32_t enable_inter_8x8;
    int32_t enable_inter_4x4;
    int32_t enable_inter_pcm;
    uint8_t reserved_4748[368];
    int32_t fast_rd_optimization;
    int32_t quant_mode;
    int32_t grain_mode;
    int32_t grain_opt_strength;
    uint8_t reserved_5132[360];
    int32_t adaptive_quant_strength[8];
    int32_t denoise_strength_y;
    int32_t denoise_strength_c;
    int32_t black_norm_level;
    uint8_t reserved_5536[512];
    int32_t aux_format_idc;
    int32_t bit_depth_aux;
    int32_t alpha_incr_flag;
    int32_t alpha_opaque_value;
    int32_t alpha_transparent_value;
    uint8_t reserved_6068[400];
    int32_t seq_scaling_matrix_present_flag;
    // One 32-bit flag for each of the eight lists below, six 4x4 and two 8x8, in the order in
    // which H.264 numbers its scaling lists. Index 0 is intra Y 4x4, index 6 intra Y 8x8 and index
    // 7 inter Y 8x8.
    int32_t seq_scaling_list_present_flag[8];
    // Unlike the flags, the list entries are single bytes. The lists lie back to back without gaps
    // and take 6 * 16 + 2 * 64 = 224 bytes, from 6504 up to 6728.
    uint8_t intra_y_4x4_scaling_list[16];
    uint8_t intra_cb_4x4_scaling_list[16];
    uint8_t intra_cr_4x4_scaling_list[16];
    uint8_t inter_y_4x4_scaling_list[16];
    uint8_t inter_cb_4x4_scaling_list[16];
    uint8_t inter_cr_4x4_scaling_list[16];
    uint8_t intra_y_8x8_scaling_list[64];
    uint8_t inter_y_8x8_scaling_list[64];
    // Fills the block to its full length: 6728 + 1588 = 8316. A field added at the end must come
    // out of these bytes.
    uint8_t reserved_6728[1588];
} h264_v_settings;
KXB_PACKED_END

#define H264_V_SETTINGS_SIZE 8316
KXB_CHECK_SIZE(h264_v_settings, 8316);
// The size check alone would miss a reordering: swapping profile_id and level_id still gives 8316
// bytes. Every named field is therefore checked by offset. The gaps need no checks of their own,
// since a wrong length shifts the next named field or the total.
KXB_CHECK_OFFSET(h264_v_settings, profile_id, 0);
KXB_CHECK_OFFSET(h264_v_settings, level_id, 4);
KXB_CHECK_OFFSET(h264_v_settings, idr_interval, 8);
KXB_CHECK_OFFSET(h264_v_settings, reordering_delay, 12);
KXB_CHECK_OFFSET(h264_v_settings, use_b_slices, 16);
KXB_CHECK_OFFSET(h264_v_settings, interlace_mode, 20);
KXB_CHECK_OFFSET(h264_v_settings, def_horizontal_size, 24);
KXB_CHECK_OFFSET(h264_v_settings, def_vertical_size, 28);
KXB_CHECK_OFFSET(h264_v_settings, frame_rate, 32);
KXB_CHECK_OFFSET(h264_v_settings, num_reference_frames, 40);
KXB_CHECK_OFFSET(h264_v_settings, search_range, 44);
KXB_CHECK_OFFSET(h264_v_settings, rd_optimization, 48);
KXB_CHECK_OFFSET(h264_v_settings, max_l0_active, 52);
KXB_CHECK_OFFSET(h264_v_settings, max_l1_active, 56);
KXB_CHECK_OFFSET(h264_v_settings, quant_pI, 60);
KXB_CHECK_OFFSET(h264_v_settings, quant_pP, 64);
KXB_CHECK_OFFSET(h264_v_settings, quant_pB, 68);
KXB_CHECK_OFFSET(h264_v_settings, bit_rate_mode, 72);
KXB_CHECK_OFFSET(h264_v_settings, bit_rate_buffer_size, 76);
KXB_CHECK_OFFSET(h264_v_settings, bit_rate, 80);
KXB_CHECK_OFFSET(h264_v_settings, max_bit_rate, 84);
KXB_CHECK_OFFSET(h264_v_settings, inter_search_shape, 88);
KXB_CHECK_OFFSET(h264_v_settings, entropy_coding_mode, 92);
KXB_CHECK_OFFSET(h264_v_settings, use_hadamard_transform, 96);
KXB_CHECK_OFFSET(h264_v_settings, sar_width, 100);
KXB_CHECK_OFFSET(h264_v_settings, sar_height, 104);
KXB_CHECK_OFFSET(h264_v_settings, video_format, 108);
KXB_CHECK_OFFSET(h264_v_settings, video_full_range, 112);
KXB_CHECK_OFFSET(h264_v_settings, num_units_in_tick, 116);
KXB_CHECK_OFFSET(h264_v_settings, time_scale, 120);
KXB_CHECK_OFFSET(h264_v_settings, vbv_buffer_fullness, 124);
KXB_CHECK_OFFSET(h264_v_settings, vbv_buffer_fullness_trg, 128);
KXB_CHECK_OFFSET(h264_v_settings, vbv_buffer_units, 132);
KXB_CHECK_OFFSET(h264_v_settings, cpb_removal_delay, 136);
// First field after a gap, so this also proves the length of reserved_140.
KXB_CHECK_OFFSET(h264_v_settings, bit_rate_scale, 152);
KXB_CHECK_OFFSET(h264_v_settings, cpb_size_scale, 156);
KXB_CHECK_OFFSET(h264_v_settings, max_frame_size, 160);
KXB_CHECK_OFFSET(h264_v_settings, hrd_maintain, 176);
KXB_CHECK_OFFSET(h264_v_settings, use_deblocking_filter, 256);
KXB_CHECK_OFFSET(h264_v_settings, deblocking_alphaC0_offset, 260);
KXB_CHECK_OFFSET(h264_v_settings, deblocking_beta_offset, 264);
KXB_CHECK_OFFSET(h264_v_settings, adaptive_deblocking, 268);
KXB_CHECK_OFFSET(h264_v_settings, video_type, 1804);
KXB_CHECK_OFFSET(h264_v_settings, video_pulldown_flag, 1808);
KXB_CHECK_OFFSET(h264_v_settings, stream_type, 2212);
KXB_CHECK_OFFSET(h264_v_settings, frame_mbs_mode, 2216);
KXB_CHECK_OFFSET(h264_v_settings, bit_depth_luma, 2244);
KXB_CHECK_OFFSET(h264_v_settings, bit_depth_chroma, 2248);
KXB_CHECK_OFFSET(h264_v_settings, chroma_format, 2252);
KXB_CHECK_OFFSET(h264_v_settings, vui_presentation, 2312);
KXB_CHECK_OFFSET(h264_v_settings, write_au_delimiters, 2316);
KXB_CHECK_OFFSET(h264_v_settings, write_seq_end_code, 2320);
KXB_CHECK_OFFSET(h264_v_settings, write_timestamps, 2324);
KXB_CHECK_OFFSET(h264_v_settings, timestamp_offset, 2328);
KXB_CHECK_OFFSET(h264_v_settings, drop_frame_timecode, 2332);
KXB_CHECK_OFFSET(h264_v_settings, write_single_sei_per_nalu, 2336);
KXB_CHECK_OFFSET(h264_v_settings, write_seq_par_set, 2340);
KXB_CHECK_OFFSET(h264_v_settings, write_pic_par_set, 2344);
KXB_CHECK_OFFSET(h264_v_settings, log2_max_poc, 2348);
KXB_CHECK_OFFSET(h264_v_settings, log2_max_frame_num, 2352);
KXB_CHECK_OFFSET(h264_v_settings, pic_order_cnt_type, 2356);
KXB_CHECK_OFFSET(h264_v_settings, pic_order_present_flag, 2360);
KXB_CHECK_OFFSET(h264_v_settings, fixed_frame_rate, 2364);
KXB_CHECK_OFFSET(h264_v_settings, frame_based_timing, 2368);
KXB_CHECK_OFFSET(h264_v_settings, vcsd_mode, 2836);
KXB_CHECK_OFFSET(h264_v_settings, vcsd_sensibility, 2840);
KXB_CHECK_OFFSET(h264_v_settings, slice_mode, 2844);
KXB_CHECK_OFFSET(h264_v_settings, slice_arg, 2848);
KXB_CHECK_OFFSET(h264_v_settings, b_slice_reference, 2852);
KXB_CHECK_OFFSET(h264_v_settings, b_slice_pyramid, 2856);
KXB_CHECK_OFFSET(h264_v_settings, cb_offset, 2860);
KXB_CHECK_OFFSET(h264_v_settings, cr_offset, 2864);
KXB_CHECK_OFFSET(h264_v_settings, me_subpel_mode, 2868);
KXB_CHECK_OFFSET(h264_v_settings, me_weighted_p_mode, 2872);
KXB_CHECK_OFFSET(h264_v_settings, me_weighted_b_mode, 2876);
KXB_CHECK_OFFSET(h264_v_settings, enable_fast_intra_decisions, 2880);
KXB_CHECK_OFFSET(h264_v_settings, enable_fast_inter_decisions, 2884);
KXB_CHECK_OFFSET(h264_v_settings, pic_ar_x, 2888);
KXB_CHECK_OFFSET(h264_v_settings, pic_ar_y, 2892);
KXB_CHECK_OFFSET(h264_v_settings, calc_quality, 2896);
KXB_CHECK_OFFSET(h264_v_settings, cpu_opt, 2900);
KXB_CHECK_OFFSET(h264_v_settings, num_threads, 2904);
KXB_CHECK_OFFSET(h264_v_settings, live_mode, 2908);
KXB_CHECK_OFFSET(h264_v_settings, buffering, 2912);
KXB_CHECK_OFFSET(h264_v_settings, min_quant, 2916);
KXB_CHECK_OFFSET(h264_v_settings, max_quant, 2920);
KXB_CHECK_OFFSET(h264_v_settings, max_slice_size, 2924);
KXB_CHECK_OFFSET(h264_v_settings, encoding_buffering, 2940);
KXB_CHECK_OFFSET(h264_v_settings, low_delay, 2944);
KXB_CHECK_OFFSET(h264_v_settings, air_mode, 2948);
KXB_CHECK_OFFSET(h264_v_settings, detach_thread, 2952);
KXB_CHECK_OFFSET(h264_v_settings, constrained_intra_pred, 2956);
KXB_CHECK_OFFSET(h264_v_settings, min_idr_interval, 4100);
KXB_CHECK_OFFSET(h264_v_settings, adaptive_b_frames, 4104);
KXB_CHECK_OFFSET(h264_v_settings, idr_frequency, 4108);
KXB_CHECK_OFFSET(h264_v_settings, field_order, 4112);
KXB_CHECK_OFFSET(h264_v_settings, fixed_i_position, 4116);
KXB_CHECK_OFFSET(h264_v_settings, isolated_gops, 4120);
KXB_CHECK_OFFSET(h264_v_settings, fast_multi_ref_me, 4316);
KXB_CHECK_OFFSET(h264_v_settings, fast_sub_block_me, 4320);
KXB_CHECK_OFFSET(h264_v_settings, allow_out_of_pic_mvs, 4324);
KXB_CHECK_OFFSET(h264_v_settings, constrained_ref_list, 4328);
KXB_CHECK_OFFSET(h264_v_settings, enable_intra_big, 4716);
KXB_CHECK_OFFSET(h264_v_settings, enable_intra_8x8, 4720);
KXB_CHECK_OFFSET(h264_v_settings, enable_intra_4x4, 4724);
KXB_CHECK_OFFSET(h264_v_settings, enable_intra_pcm, 4728);
KXB_CHECK_OFFSET(h264_v_settings, enable_inter_big, 4732);
KXB_CHECK_OFFSET(h264_v_settings, enable_inter_8x8, 4736);
KXB_CHECK_OFFSET(h264_v_settings, enable_inter_4x4, 4740);
KXB_CHECK_OFFSET(h264_v_settings, enable_inter_pcm, 4744);
KXB_CHECK_OFFSET(h264_v_settings, fast_rd_optimization, 5116);
KXB_CHECK_OFFSET(h264_v_settings, quant_mode, 5120);
KXB_CHECK_OFFSET(h264_v_settings, grain_mode, 5124);
KXB_CHECK_OFFSET(h264_v_settings, grain_opt_strength, 5128);
KXB_CHECK_OFFSET(h264_v_settings, adaptive_quant_strength, 5492);
KXB_CHECK_OFFSET(h264_v_settings, denoise_strength_y, 5524);
KXB_CHECK_OFFSET(h264_v_settings, denoise_strength_c, 5528);
KXB_CHECK_OFFSET(h264_v_settings, black_norm_level, 5532);
KXB_CHECK_OFFSET(h264_v_settings, aux_format_idc, 6048);
KXB_CHECK_OFFSET(h264_v_settings, bit_depth_aux, 6052);
KXB_CHECK_OFFSET(h264_v_settings, alpha_incr_flag, 6056);
KXB_CHECK_OFFSET(h264_v_settings, alpha_opaque_value, 6060);
KXB_CHECK_OFFSET(h264_v_settings, alpha_transparent_value, 6064);
KXB_CHECK_OFFSET(h264_v_settings, seq_scaling_matrix_present_flag, 6468);
KXB_CHECK_OFFSET(h264_v_settings, seq_scaling_list_present_flag, 6472);
// Follows the eight 4-byte flags: 6472 + 32 = 6504. Narrowing the flags to bytes would pull the
// lists forward and fail here.
KXB_CHECK_OFFSET(h264_v_settings, intra_y_4x4_scaling_list, 6504);
KXB_CHECK_OFFSET(h264_v_settings, intra_cb_4x4_scaling_list, 6520);
KXB_CHECK_OFFSET(h264_v_settings, intra_cr_4x4_scaling_list, 6536);
KXB_CHECK_OFFSET(h264_v_settings, inter_y_4x4_scaling_list, 6552);
KXB_CHECK_OFFSET(h264_v_settings, inter_cb_4x4_scaling_list, 6568);
KXB_CHECK_OFFSET(h264_v_settings, inter_cr_4x4_scaling_list, 6584);
KXB_CHECK_OFFSET(h264_v_settings, intra_y_8x8_scaling_list, 6600);
KXB_CHECK_OFFSET(h264_v_settings, inter_y_8x8_scaling_list, 6664);

#ifdef __cplusplus
// The engine's AVC types and the encoder library's presets they stand for.
inline constexpr KxbEngineType kKxbAvcEngineTypes[] = {
    {0, 26, "AVC"},
    {1, 0, "AVC Baseline"},
    {2, 2, "AVC Main"},
    {3, 5, "AVC High"},
    {4, 9, "AVC Blu-ray"},
    {5, 14, "AVCHD"},
    {6, 4, "AVC SD interlaced"},
    {7, 12, "AVC HD interlaced"},
};
#endif
