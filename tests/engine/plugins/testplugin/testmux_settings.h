/*
 * Lays named parameters over a packed settings block by byte offset, so that the codec which owns
 * the bytes and the tests that check the mapping work from one layout.
 */
#pragma once
// Field table of the multiplexer settings block (220 bytes; bytes 95..219 are reserved),
// shared by the test plug-in and the tests that check the settings mapper.

#include "kxplugcore/codec.h"

inline constexpr int kTestMuxSettingsSize = 220;
// Follows from the last field: deny_missing_streams is one byte at 94, so 94 + 1 = 95. A field
// added at the end moves this.
inline constexpr int kTestMuxReservedStart = 95;

// Offsets are packed, not aligned: sectors_delay takes bytes 4..11 and video_delay_ms follows at
// 12. The row with a null name closes the table.
inline constexpr ParamSpec kTestMuxSettingsTable[] = {
    {"mplex_type", KX_PS_INT32, 0, 0, 0},
    {"sectors_delay", KX_PS_INT64, 4, 0, 0},
    {"video_delay_ms", KX_PS_INT64, 12, 0, 0},
    {"audio_delay_ms", KX_PS_INT64, 20, 0, 0},
    {"sector_size", KX_PS_INT32, 28, 0, 0},
    {"packets_per_pack", KX_PS_INT32, 32, 0, 0},
    {"extra_padding_packs", KX_PS_INT32, 36, 0, 0},
    {"user_mux_rate_bps", KX_PS_INT32, 40, 0, 0},
    {"vcd_audio_pad", KX_PS_INT32, 44, 0, 0},
    {"align_sequence_headers", KX_PS_INT32, 48, 0, 0},
    {"put_private2", KX_PS_INT32, 52, 0, 0},
    {"frame_timestamps", KX_PS_INT32, 56, 0, 0},
    {"VBR_multiplex", KX_PS_INT32, 60, 0, 0},
    {"mux_SVCD_scan_offsets", KX_PS_INT32, 64, 0, 0},
    {"max_file_size", KX_PS_INT32, 68, 0, 0},
    {"feature_flags", KX_PS_INT32, 72, 0, 0},
    {"reset_clocks", KX_PS_INT32, 76, 0, 0},
    {"write_pec", KX_PS_INT32, 80, 0, 0},
    {"write_end_codes", KX_PS_INT32, 84, 0, 0},
    {"set_broken_link", KX_PS_INT32, 88, 0, 0},
    {"ts_write_PSI_only_once", KX_PS_U8, 92, 0, 0},
    {"ts_set_disc_indicator", KX_PS_U8, 93, 0, 0},
    {"deny_missing_streams", KX_PS_U8, 94, 0, 0},
    {nullptr, 0, 0, 0, 0},
};
