#pragma once
// Settings block of the MP4 multiplexers ("mp4mux", "stdmp4mux"): 4,096 bytes.

#include "kxblocks/kxblock_common.h"

KXB_PACKED_BEGIN
typedef struct __attribute__((packed)) mp4mux_set_struct {
    uint8_t reserved_0[4];
    int32_t compatibility; // 0 Standard, 1 Sony PSP, 2 Apple iPod, 3 ISMA, 4 QT, 5 XDCAM
    int32_t av_interleave; // 1..10
    uint8_t reserved_12[48];
    int32_t atom_order; // 1 MOOV before MDAT, else MDAT before MOOV
    uint8_t reserved_64[4032];
} mp4mux_set_struct;
KXB_PACKED_END

#define MP4MUX_SET_STRUCT_SIZE 4096
KXB_CHECK_SIZE(mp4mux_set_struct, 4096);
KXB_CHECK_OFFSET(mp4mux_set_struct, compatibility, 4);
KXB_CHECK_OFFSET(mp4mux_set_struct, av_interleave, 8);
KXB_CHECK_OFFSET(mp4mux_set_struct, atom_order, 60);
