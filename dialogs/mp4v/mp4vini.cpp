/*
 * Lists the keys of the encoder's settings section and moves them between a file and a parameter
 * set. Each row ties a key to a type and an offset in m4_v_settings. mp4vIniTable passes the work
 * to kxDescriptorIniTable with kMp4vDescriptor, which itself points back to these rows and names
 * the section.
 */
#include "mp4vini.h"

#include "kxdlg/pluginentry.h"
#include "mp4vplugin.h"

// The member's name becomes the key, so MP4V_KEY(width) gives "width" with the offset of width.
// Renaming a struct member therefore changes the file format. The type is fixed to int, which is
// why frame_rate, a "dbl", has its row written out.
#define MP4V_KEY(field) \
    { \
#field, "int", offsetof(m4_v_settings, field), 0 \
    }

extern const ConfigTableEntry mp4vIniTableRows[] = {
    MP4V_KEY(profile_id),
    MP4V_KEY(level_id),
    MP4V_KEY(width),
    MP4V_KEY(height),
    MP4V_KEY(video_type),
    MP4V_KEY(deinterlacing_enable),
    MP4V_KEY(field_order),
    MP4V_KEY(alternative_scan),
    MP4V_KEY(quant_type),
    MP4V_KEY(quant_i),
    MP4V_KEY(quality),
    MP4V_KEY(max_quantizer),
    MP4V_KEY(min_quantizer),
    MP4V_KEY(adapt_quant),
    MP4V_KEY(quant_p),
    MP4V_KEY(quant_b),
    MP4V_KEY(interlace_mode),
    MP4V_KEY(video_pulldown_flag),
    MP4V_KEY(no_limit_bitrate_by_level),
    MP4V_KEY(target_bitrate),
    MP4V_KEY(rc_mode),
    MP4V_KEY(bvop_auto),
    MP4V_KEY(bvop_count),
    MP4V_KEY(scene_change),
    MP4V_KEY(max_key_interval),
    MP4V_KEY(max_bitrate),
    MP4V_KEY(vbv_buffer),
    MP4V_KEY(write_vbv_params),
    {"frame_rate", "dbl", offsetof(m4_v_settings, frame_rate), 0},
    MP4V_KEY(out_fps),
    MP4V_KEY(h263_mode),
    MP4V_KEY(data_partitioned),
    MP4V_KEY(resync_marker),
    MP4V_KEY(slice_count),
    MP4V_KEY(closed_gov),
    MP4V_KEY(vol_every_i_vop),
    MP4V_KEY(user_data_low_delay),
    MP4V_KEY(pixel_aspect_ratio),
    MP4V_KEY(pixel_ar_width),
    MP4V_KEY(pixel_ar_height),
    MP4V_KEY(gov_every_i_vop),
    MP4V_KEY(h263_unrestricted_mv),
    MP4V_KEY(h263_advanced_intra_coding),
    MP4V_KEY(h263_deblocking_filter),
    MP4V_KEY(h263_slice_structured),
    MP4V_KEY(h263_modified_quantization),
    MP4V_KEY(me_4mv),
    MP4V_KEY(me_subpel),
    MP4V_KEY(me_f_code),
    MP4V_KEY(rounding_control),
    MP4V_KEY(me_fast),
    MP4V_KEY(me_extended_predictors),
    MP4V_KEY(ac_prediction),
    MP4V_KEY(send_b_vop_mode),
    MP4V_KEY(calc_quality),
    MP4V_KEY(num_threads),
};

#undef MP4V_KEY

// The value is a compile-time constant, so it is ready before any start-up code in another source
// file, such as the descriptor's initializer, reads it.
extern const size_t mp4vIniTableRowCount = sizeof(mp4vIniTableRows) / sizeof(mp4vIniTableRows[0]);
// Adding or dropping a key stops the build until this count is changed too.
static_assert(sizeof(mp4vIniTableRows) / sizeof(mp4vIniTableRows[0]) == 56, "the section's 56 keys");

int mp4vIniTable(const char* direction, const char* path, mp4v_param_set* set)
{
    return kxDescriptorIniTable(kMp4vDescriptor, direction, path, set);
}
