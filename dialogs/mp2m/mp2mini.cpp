/*
 * Ties keys of the settings file to fields of the settings block by byte offset and walks that
 * table in one loop for both loading and saving. The operation string picks the direction, so a
 * row added to the table takes part in both.
 */
#include "mp2mini.h"

#include "kxblocks/mp2muxer_settings.h"

// The key is the field's own name turned into a string, so renaming a struct member would also
// change the key in the files.
#define MP2M_INT(field) \
    { \
#field, "int", offsetof(mp2muxer_set_struct, field), 0 \
    }
#define MP2M_INT64(field) \
    { \
#field, "int64", offsetof(mp2muxer_set_struct, field), 0 \
    }

extern const ConfigTableEntry kMp2mIniRows[] = {
    MP2M_INT(mplex_type),
    MP2M_INT64(sectors_delay),
    MP2M_INT64(video_delay_ms),
    MP2M_INT64(audio_delay_ms),
    MP2M_INT(sector_size),
    MP2M_INT(packets_per_pack),
    MP2M_INT(extra_padding_packs),
    MP2M_INT(user_mux_rate_bps),
    MP2M_INT(vcd_audio_pad),
    MP2M_INT(align_sequence_headers),
    MP2M_INT(put_private2),
    MP2M_INT(frame_timestamps),
    MP2M_INT(VBR_multiplex),
    MP2M_INT(mux_SVCD_scan_offsets),
    MP2M_INT(max_file_size),
    MP2M_INT(feature_flags),
    MP2M_INT(reset_clocks),
    MP2M_INT(write_pec),
    MP2M_INT(write_end_codes),
    MP2M_INT(set_broken_link),
};

#undef MP2M_INT
#undef MP2M_INT64

extern const size_t kMp2mIniRowCount = sizeof(kMp2mIniRows) / sizeof(kMp2mIniRows[0]);

int mp2mIniTable(ConfigNode* list, const char* operation, void* settings)
{
    int result = 0;
    auto* block = static_cast<unsigned char*>(settings);
    for (size_t i = 0; i < kMp2mIniRowCount; ++i) {
        const ConfigTableEntry& row = kMp2mIniRows[i];
        // ORing keeps the failure of one row while the remaining rows are still moved.
        result |= transferConfigValue(list, operation, "MP2M Settings", row.key, row.type,
                                      block + row.offset, nullptr);
    }
    return result;
}
