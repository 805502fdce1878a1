/*
 * Maps the members of the VC-1 settings block to keys of the settings file and hands loading and
 * saving to the framework. The rows are reached through kVc1Descriptor, which also carries the
 * section name, so the function at the end passes no table itself.
 */
#include "vc1ini.h"

#include "kxdlg/pluginentry.h"
#include "vc1plugin.h"

// The key in the file is the member's own name, so renaming a member also renames its key, and
// files saved earlier then lack it. It suits single int members only; the double frame_rate and
// the array of 8 strengths are written out by hand.
#define VC1_KEY(field) \
    { \
#field, "int", offsetof(vc1_v_settings, field), 0 \
    }

extern const ConfigTableEntry kVc1IniRows[] = {
    VC1_KEY(video_type),
    VC1_KEY(profile_id),
    VC1_KEY(level_id),
    VC1_KEY(key_frame_interval),
    VC1_KEY(b_frame_distance),
    VC1_KEY(closed_entry),
    VC1_KEY(interlace_mode),
    VC1_KEY(field_order),
    VC1_KEY(def_horizontal_size),
    VC1_KEY(def_vertical_size),
    {"frame_rate", "dbl", offsetof(vc1_v_settings, frame_rate), 0},
    VC1_KEY(bit_rate_mode),
    VC1_KEY(bit_rate_buffer_size),
    VC1_KEY(bit_rate),
    VC1_KEY(max_bit_rate),
    VC1_KEY(vbv_buffer_fullness),
    VC1_KEY(vbv_buffer_fullness_trg),
    VC1_KEY(vbv_buffer_units),
    VC1_KEY(quant_i),
    VC1_KEY(quant_p),
    VC1_KEY(quant_b),
    VC1_KEY(sar_width),
    VC1_KEY(sar_height),
    VC1_KEY(pic_ar_x),
    VC1_KEY(pic_ar_y),
    VC1_KEY(write_asp_ratio_info),
    VC1_KEY(write_frame_rate_info),
    VC1_KEY(write_hrd_params),
    VC1_KEY(video_format),
    VC1_KEY(video_full_range),
    VC1_KEY(color_format_flag),
    VC1_KEY(color_primaries),
    VC1_KEY(transfer_characteristics),
    VC1_KEY(matrix_coefficients),
    VC1_KEY(max_qp),
    VC1_KEY(precise_time),
    VC1_KEY(calc_quality),
    VC1_KEY(vcsd_mode),
    VC1_KEY(vcsd_sensibility),
    VC1_KEY(min_key_frame_interval),
    VC1_KEY(use_deblocking_filter),
    VC1_KEY(me_mode),
    VC1_KEY(me_subpel),
    VC1_KEY(me_search_range),
    VC1_KEY(me_use_4mv),
    VC1_KEY(me_use_intensity_comp),
    VC1_KEY(write_seq_end_code),
    VC1_KEY(use_vs_trans),
    VC1_KEY(slice_arg),
    VC1_KEY(input_queue_length),
    VC1_KEY(disable_startcodes),
    VC1_KEY(enable_asf_binding),
    VC1_KEY(black_norm_level),
    VC1_KEY(cpu_opt),
    VC1_KEY(num_threads),
    {"adaptive_quant_strength", "int", offsetof(vc1_v_settings, adaptive_quant_strength), 8},
    VC1_KEY(video_pulldown_flag),
    VC1_KEY(timestamp_offset),
};

#undef VC1_KEY

// The header declares the array without a size, so other sources cannot work out the count and
// need this constant.
extern const size_t kVc1IniRowCount = sizeof(kVc1IniRows) / sizeof(kVc1IniRows[0]);
// Adding or dropping a row stops the build until this number is changed too.
static_assert(sizeof(kVc1IniRows) / sizeof(kVc1IniRows[0]) == 58, "58 keys");

int vc1IniTable(const char* operation, const char* path, vc1_param_set* set)
{
    return kxDescriptorIniTable(kVc1Descriptor, operation, path, set);
}
