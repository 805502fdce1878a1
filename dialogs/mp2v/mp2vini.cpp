/*
 * Describes how the MPEG settings block maps to keys of a settings file and passes the file work
 * to the shared kxDescriptor functions. The table ties each key to a type name, a byte offset and
 * an element count, so the shared code can read and write fields without knowing the structure.
 * The functions at the end add only kMp2vDescriptor to their arguments.
 */
#include "mp2vini.h"

#include <cstring>

#include "kxdlg/pluginentry.h"
#include "mp2vplugin.h"

// The key is the field's own name turned into text, so renaming a field in mpeg_v_settings also
// renames its key and files written earlier no longer match it. The count 0 marks a single value.
#define MP2V_KEY(field, type) \
    { \
#field, type, offsetof(mpeg_v_settings, field), 0 \
    }
// Same as MP2V_KEY but with n, the number of elements stored one after another from the offset. It
// must not exceed what the field holds.
#define MP2V_ARRAY(field, type, n) \
    { \
#field, type, offsetof(mpeg_v_settings, field), n \
    }

// The type text has to agree with the field's real width, as nothing here lets the compiler check
// it. motion_data is an array of records but is listed as 64 plain ints, so its file form depends
// on the member order of motion_data_entry. A new setting needs a row here to be saved and loaded.
extern const ConfigTableEntry kMp2vIniRows[] = {
    MP2V_KEY(video_type, "int"),
    MP2V_KEY(video_pulldown_flag, "int"),
    MP2V_KEY(constrparms, "int"),
    MP2V_KEY(N, "int"),
    MP2V_KEY(M, "int"),
    MP2V_KEY(drop_frame_tc, "int"),
    MP2V_KEY(tc0, "int"),
    MP2V_KEY(ClosedGOP_Interval, "int"),
    MP2V_KEY(deinterlacing_mode, "int"),
    MP2V_KEY(ignore_frame_interval, "int"),
    MP2V_KEY(features_flags, "int"),
    MP2V_KEY(fieldpic, "int"),
    MP2V_KEY(aspectratio, "int"),
    MP2V_KEY(frame_rate_code, "int"),
    MP2V_KEY(frame_rate, "dbl"),
    MP2V_KEY(bit_rate, "dbl"),
    MP2V_KEY(max_bit_rate, "dbl"),
    MP2V_KEY(mquant_limit, "int"),
    MP2V_KEY(vbv_buffer_size, "int"),
    MP2V_KEY(constant_bitrate, "int"),
    MP2V_KEY(mquant_value, "int"),
    MP2V_KEY(write_sh, "int"),
    MP2V_KEY(write_sec, "int"),
    MP2V_KEY(profile, "int"),
    MP2V_KEY(level, "int"),
    MP2V_KEY(prog_seq, "int"),
    MP2V_KEY(chroma_format, "int"),
    MP2V_KEY(min_N, "int"),
    MP2V_ARRAY(motion_data, "int", 64),
    MP2V_KEY(adaptive_quant_mode, "uint8"),
    MP2V_ARRAY(adaptive_quant_strength, "int8", 3),
    MP2V_KEY(video_format, "int"),
    MP2V_KEY(color_primaries, "int"),
    MP2V_KEY(transfer_characteristics, "int"),
    MP2V_KEY(matrix_coefficients, "int"),
    MP2V_KEY(display_horizontal_size, "int"),
    MP2V_KEY(display_vertical_size, "int"),
    MP2V_KEY(write_sde, "int"),
    MP2V_KEY(prefiltering, "int"),
    MP2V_KEY(target_size_restriction, "int"),
    MP2V_KEY(user_iquant, "int"),
    MP2V_KEY(user_niquant, "int"),
    MP2V_KEY(dc_prec, "int"),
    MP2V_KEY(topfirst, "int"),
    MP2V_ARRAY(frame_pred_dct_tab, "int", 3),
    MP2V_ARRAY(conceal_tab, "int", 3),
    MP2V_ARRAY(qscale_tab, "int", 3),
    MP2V_ARRAY(intravlc_tab, "int", 3),
    MP2V_ARRAY(altscan_tab, "int", 3),
    MP2V_KEY(repeatfirst, "int"),
    MP2V_KEY(prog_frame, "int"),
    MP2V_KEY(fixed_vbv_delay, "int"),
    MP2V_KEY(min_frame_percent, "int"),
    MP2V_KEY(pad_frame_percent, "int"),
    MP2V_ARRAY(intra_q, "byte", 64),
    MP2V_ARRAY(inter_q, "byte", 64),
    MP2V_ARRAY(chroma_intra_q, "byte", 64),
    MP2V_ARRAY(chroma_inter_q, "byte", 64),
    MP2V_KEY(motion_search_type, "uint8"),
    MP2V_KEY(frame_alignement_power_two, "int"),
    MP2V_KEY(embed_SVCD_user_blocks, "int"),
    MP2V_KEY(avg_bit_rate, "dbl"),
    MP2V_KEY(min_bit_rate, "dbl"),
    MP2V_KEY(calc_quality, "int"),
    MP2V_KEY(rate_control_mode, "int"),
    MP2V_KEY(qt_noise_sensitivity, "int"),
    MP2V_KEY(write_pde, "int"),
    MP2V_KEY(frame_centre_horizontal_offset, "int"),
    MP2V_KEY(frame_centre_vertical_offset, "int"),
    MP2V_KEY(def_horizontal_size, "int"),
    MP2V_KEY(def_vertical_size, "int"),
};

#undef MP2V_KEY
#undef MP2V_ARRAY

// Computed from the array, so it follows when rows are added or removed.
extern const size_t kMp2vIniRowCount = sizeof(kMp2vIniRows) / sizeof(kMp2vIniRows[0]);

// count may be null when only the rows are wanted. The rows are static and must not be freed.
const ConfigTableEntry* mp2vIniEntries(size_t* count)
{
    if (count)
        *count = kMp2vIniRowCount;
    return kMp2vIniRows;
}

// Works on the bare settings block, whereas the two functions below take the whole parameter set.
int mp2vIniTable(const char* operation, const char* path, mpeg_v_settings* settings)
{
    return kxDescriptorIniTable(kMp2vDescriptor, operation, path, settings);
}

int saveConfigFile(mp2v_param_set* set, const char* path)
{
    return kxDescriptorSaveConfigFile(kMp2vDescriptor, set, path);
}

// loadParamSet also comes here for names ending in .cfg or .ini, without the copy it makes for
// streams.
int loadConfigFile(mp2v_param_set* set, const char* path)
{
    return kxDescriptorLoadConfigFile(kMp2vDescriptor, set, path);
}
