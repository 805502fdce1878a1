#pragma once
// Settings blocks of the MPEG-1/2 program-stream and transport-stream multiplexers
// ("mpegpsmux", "mpegtsmux", "mptsmux"): the 220-byte settings and the 80-byte
// transport-stream extension.

#include "kxblocks/kxblock_common.h"

// Multiplex type codes (mplex_type). The MPEG video encoder's video_type uses the same
// codes for the same formats; which kind of stream each one is, mplexTypeKind() says.
enum kxb_mplex_type {
    MPEG_MPEG1 = 0,
    MPEG_VCD = 1,
    MPEG_MPEG2 = 2,
    MPEG_SVCD = 3,
    MPEG_DVD = 4,
    MPEG_TS = 5,
    MPEG_NONE = 7,
    MPEG_DVB = 8,
    MPEG_MICROMV = 9,
    MPEG_DVHS = 10,
    MPEG_ATSC = 11,
    MPEG_ATSC_HIGH = 12,
    MPEG_MPEG1_DVD = 13,
    MPEG_DVD_VR = 14,
    MPEG_MPEG1_DVD_VR = 15,
    MPEG_HDV_HD1 = 18,
    MPEG_HDV_HD2 = 19,
    MPEG_CABLELABS = 24,
    MPEG_HD_DVD = 25,
    MPEG_BLURAY = 26,
    MPEG_BLURAY_HDMV = 27,
    MPEG_AVCHD = 44
};

// The kinds of MPEG system stream a multiplex type stands for.
enum kxb_mplex_kind {
    MPEG_KIND_NONE = 0,      // MPEG_NONE, and every code without a name above
    MPEG_KIND_PROGRAM = 1,   // a program stream
    MPEG_KIND_TRANSPORT = 2, // a transport stream
};

// The kind of stream a multiplex type code stands for. The one rule the multiplexers, the
// multiplexer library and its defaults go by; a multiplexer of one kind handed a type of
// another maps it to a type of its own kind or refuses it.
static inline enum kxb_mplex_kind mplexTypeKind(int type)
{
    switch (type) {
    case MPEG_MPEG1:
    case MPEG_VCD:
    case MPEG_MPEG2:
    case MPEG_SVCD:
    case MPEG_DVD:
    case MPEG_MPEG1_DVD:
    case MPEG_DVD_VR:
    case MPEG_MPEG1_DVD_VR: return MPEG_KIND_PROGRAM;
    case MPEG_TS:
    case MPEG_DVB:
    case MPEG_MICROMV:
    case MPEG_DVHS:
    case MPEG_ATSC:
    case MPEG_ATSC_HIGH:
    case MPEG_HDV_HD1:
    case MPEG_HDV_HD2:
    case MPEG_CABLELABS:
    case MPEG_HD_DVD:
    case MPEG_BLURAY:
    case MPEG_BLURAY_HDMV:
    case MPEG_AVCHD: return MPEG_KIND_TRANSPORT;
    default: return MPEG_KIND_NONE;
    }
}

KXB_PACKED_BEGIN
typedef struct __attribute__((packed)) mp2muxer_set_struct {
    int32_t mplex_type;
    int64_t sectors_delay;
    int64_t video_delay_ms;
    int64_t audio_delay_ms;
    int32_t sector_size;
    int32_t packets_per_pack;
    int32_t extra_padding_packs;
    int32_t user_mux_rate_bps;
    int32_t vcd_audio_pad;
    int32_t align_sequence_headers;
    int32_t put_private2;
    int32_t frame_timestamps;
    int32_t VBR_multiplex;
    int32_t mux_SVCD_scan_offsets;
    int32_t max_file_size;
    int32_t feature_flags;
    int32_t reset_clocks;
    int32_t write_pec;
    int32_t write_end_codes;
    int32_t set_broken_link;
    uint8_t ts_write_PSI_only_once;
    uint8_t ts_set_disc_indicator;
    uint8_t deny_missing_streams;
    uint8_t reserved_95[125];
} mp2muxer_set_struct;

typedef struct __attribute__((packed)) mp2muxer_ext_struct {
    int32_t flags;
    int32_t NIT_PID;
    int32_t SDT_PID;
    int32_t EIT_PID;
    int32_t TDT_PID;
    int32_t PSI_LIMIT;
    int32_t PCR_LIMIT;
    int32_t network_id;
    int32_t transport_id;
    uint8_t reserved_36[44];
} mp2muxer_ext_struct;
KXB_PACKED_END

#define MP2MUXER_SET_STRUCT_SIZE 220
#define MP2MUXER_EXT_STRUCT_SIZE 80
KXB_CHECK_SIZE(mp2muxer_set_struct, 220);
KXB_CHECK_SIZE(mp2muxer_ext_struct, 80);
KXB_CHECK_OFFSET(mp2muxer_set_struct, sectors_delay, 4);
KXB_CHECK_OFFSET(mp2muxer_set_struct, audio_delay_ms, 20);
KXB_CHECK_OFFSET(mp2muxer_set_struct, sector_size, 28);
KXB_CHECK_OFFSET(mp2muxer_set_struct, user_mux_rate_bps, 40);
KXB_CHECK_OFFSET(mp2muxer_set_struct, VBR_multiplex, 60);
KXB_CHECK_OFFSET(mp2muxer_set_struct, set_broken_link, 88);
KXB_CHECK_OFFSET(mp2muxer_set_struct, ts_write_PSI_only_once, 92);
KXB_CHECK_OFFSET(mp2muxer_set_struct, deny_missing_streams, 94);
KXB_CHECK_OFFSET(mp2muxer_ext_struct, PSI_LIMIT, 20);
KXB_CHECK_OFFSET(mp2muxer_ext_struct, transport_id, 32);
