/*
 * Checks a binary settings block against a table of its fields and describes the first value that
 * does not belong there. Each table row gives a field's offset, kind, element count and either a
 * range or a list of allowed codes; the checker reads every element into a double and tests it.
 * Two tables describe the multiplexer's main and extension structures, and muxBlockFault() picks
 * between them by the block's name. An empty string means that no fault was found.
 */
#include "kxplugcore/blockfields.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kxblocks/mp2muxer_settings.h"

namespace kxblocks {

std::string blockFieldFault(const void* block, size_t size, const std::vector<BlockField>& fields)
{
    // Element sizes in bytes, indexed by the field's kind, so the order has to follow the kind
    // values. A new kind needs an entry here and a case in the switch below.
    static const size_t kWidth[] = {8, 4, 2, 1, 4, 8};
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (const BlockField& f : fields) {
        const size_t width = kWidth[f.kind];
        for (int i = 0; i < f.count; ++i) {
            // Array elements lie one after the other: element 2 of a 2-byte field at offset 10 is
            // read at 14.
            const size_t at = f.offset + width * static_cast<size_t>(i);
            // A null block, or an element reaching past the end, ends the whole check without a
            // fault; the rows after it are not looked at either.
            if (!bytes || at + width > size)
                return {};
            double v = 0;
            switch (f.kind) {
            // Copied and not read through a cast pointer, as the block need not be aligned for the
            // type.
            case BlockField::F64: std::memcpy(&v, bytes + at, 8); break;
            case BlockField::I32: {
                int32_t x;
                std::memcpy(&x, bytes + at, 4);
                v = x;
                break;
            }
            case BlockField::U16: {
                uint16_t x;
                std::memcpy(&x, bytes + at, 2);
                v = x;
                break;
            }
            case BlockField::U8: v = bytes[at]; break;
            case BlockField::U32: {
                uint32_t x;
                std::memcpy(&x, bytes + at, 4);
                v = x;
                break;
            }
            case BlockField::I64: {
                int64_t x;
                std::memcpy(&x, bytes + at, 8);
                // Exact up to 2^53; larger values are rounded to the nearest double before they
                // are compared.
                v = static_cast<double>(x);
                break;
            }
            }
            // A list of codes takes the place of the range. Without one both limits are inclusive,
            // and NaN and infinities are refused.
            const bool fits = f.codes.empty()
                                  ? std::isfinite(v) && v >= f.min && v <= f.max
                                  : std::find(f.codes.begin(), f.codes.end(), v) != f.codes.end();
            if (fits)
                continue;
            char text[256];
            // An array element is named with its index, as in "name[2]"; a single field by its
            // name alone.
            const std::string item = f.count > 1 ? std::string(f.name) + "[" + std::to_string(i) + "]" : f.name;
            if (f.codes.empty()) {
                // Ten significant digits show a limit such as 2147483647 in full.
                std::snprintf(text, sizeof text, "'%s' is %.10g, not within %.10g .. %.10g", item.c_str(), v,
                              f.min, f.max);
                return text;
            }
            std::string codes;
            for (int c : f.codes)
                codes += (codes.empty() ? "" : ", ") + std::to_string(c);
            std::snprintf(text, sizeof text, "'%s' is %.10g, not one of %s", item.c_str(), v, codes.c_str());
            return text;
        }
    }
    return {};
}

// The table is built on the first call and kept, so the reference stays valid for the rest of the
// program. The rows take offsets from the structure's own members, so they follow a changed
// layout, but a new member needs a row of its own.
const std::vector<BlockField>& muxSettingsFields()
{
    using S = mp2muxer_set_struct;
    static const std::vector<BlockField> fields = {
        KX_BLOCK_CODES(S, mplex_type, 0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 18, 19, 24, 25, 26, 27, 44),
        KX_BLOCK_FIELD(S, sectors_delay, 0, 2000000000), KX_BLOCK_FIELD(S, video_delay_ms, 0, 2000000000),
        KX_BLOCK_FIELD(S, audio_delay_ms, 0, 2000000000), KX_BLOCK_FIELD(S, sector_size, 0, 65536),
        KX_BLOCK_FIELD(S, packets_per_pack, 0, 1000), KX_BLOCK_FIELD(S, extra_padding_packs, 0, 9999),
        KX_BLOCK_FIELD(S, user_mux_rate_bps, 0, 999999000), KX_BLOCK_FIELD(S, vcd_audio_pad, 0, 1),
        KX_BLOCK_FIELD(S, align_sequence_headers, 0, 1), KX_BLOCK_FIELD(S, put_private2, 0, 1),
        KX_BLOCK_FIELD(S, frame_timestamps, 0, 2), KX_BLOCK_FIELD(S, VBR_multiplex, 0, 1),
        KX_BLOCK_FIELD(S, mux_SVCD_scan_offsets, 0, 1), KX_BLOCK_FIELD(S, max_file_size, 0, 2147483647),
        KX_BLOCK_FIELD(S, reset_clocks, 0, 1), KX_BLOCK_FIELD(S, write_pec, 0, 1),
        KX_BLOCK_FIELD(S, write_end_codes, 0, 1), KX_BLOCK_FIELD(S, set_broken_link, 0, 1),
        KX_BLOCK_FIELD(S, ts_write_PSI_only_once, 0, 1), KX_BLOCK_FIELD(S, ts_set_disc_indicator, 0, 1),
        KX_BLOCK_FIELD(S, deny_missing_streams, 0, 1)};
    return fields;
}

// The tables' PIDs (13 bits, not the null packets' 8191), their repeat limits and the
// network and transport identifiers (16 bits).
const std::vector<BlockField>& muxExtensionFields()
{
    using S = mp2muxer_ext_struct;
    static const std::vector<BlockField> fields = {
        KX_BLOCK_FIELD(S, NIT_PID, 0, 8190), KX_BLOCK_FIELD(S, SDT_PID, 0, 8190),
        KX_BLOCK_FIELD(S, EIT_PID, 0, 8190), KX_BLOCK_FIELD(S, TDT_PID, 0, 8190),
        KX_BLOCK_FIELD(S, PSI_LIMIT, 0, 1000), KX_BLOCK_FIELD(S, PCR_LIMIT, 0, 1000),
        KX_BLOCK_FIELD(S, network_id, 0, 65535), KX_BLOCK_FIELD(S, transport_id, 0, 65535)};
    return fields;
}

std::string muxBlockFault(const char* name, const void* block, size_t size)
{
    // Only "settingsExt" selects the extension table; any other name, null included, is checked as
    // the main settings block.
    const bool ext = name && std::strcmp(name, "settingsExt") == 0;
    return blockFieldFault(block, size, ext ? muxExtensionFields() : muxSettingsFields());
}

} // namespace kxblocks
