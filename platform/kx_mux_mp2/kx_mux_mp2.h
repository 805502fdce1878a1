#pragma once
// kx_mux_mp2: the MPEG-1/2 multiplexer library (transport-stream writer).
//
// Plain C interface. The entry numbers in the comments are the numbers by which the
// multiplexer plug-in binds the functions; on Linux every entry is exported by name.
//
// One live run:   ChkSettings, New, InitTS, AddStream per stream and AddProgram per
//                 program, Pump while the encoders deliver, Done, Free.
// File run:       New, InitFile, AddFile per elementary file, Files, Free.
//
// Inputs are read through KxInHandle (engine buffer streams) with packet times in the
// 90 kHz system clock; the transport stream is written through KxOutHandle.

#include <stdint.h>

#include "kxblocks/mp2muxer_settings.h"
#include "kxio/iohandles.h"

#if defined(__GNUC__)
#define KXMP2_API __attribute__((visibility("default")))
#else
#define KXMP2_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Resource callback of the host (KxCodec::get_rc): "malloc", "free", "err_printf", ...
typedef void* (*kxmp2_get_rc)(const char* name);

typedef struct kxmp2_mux kxmp2_mux; // a muxer handle

// Stream kinds (stream record offset 76).
#define KXMP2_KIND_VIDEO 0x10000
#define KXMP2_KIND_AUDIO 0x20000
#define KXMP2_KIND_SUBPIC 0x40000

// PCM description, 52 bytes.
typedef struct kxmp2_pcm_desc {
    uint16_t zero;
    uint16_t channels;
    int32_t sample_rate;
    int32_t bytes_per_sec;
    int32_t bits_per_sample;
    uint8_t emphasis;
    uint8_t mute_flag;
    uint16_t dynamic_range_control;
    uint8_t reserved[32];
} kxmp2_pcm_desc;

// Stream record, 160 bytes. The PCM description address is 64-bit here.
typedef struct kxmp2_stream_rec {
    int32_t zero;               //   0
    int32_t media_type;         //   4: encoder media type (0: learn from the data)
    const kxmp2_pcm_desc* pcm;  //   8: PCM audio only
    uint8_t reserved16[40];     //  16
    int32_t stream_rate_bps;    //  56: video only (0: unknown)
    int32_t delay_ms;           //  60
    int32_t value1;             //  64: file multiplexing
    int32_t reserved68;         //  68
    int32_t parent_program_pid; //  72: 0 = the first (or default) program
    int32_t kind;               //  76: KXMP2_KIND_*
    int32_t reserved80;         //  80
    int32_t pid;                //  84: 0 = library default
    int32_t reserved88;         //  88
    int32_t value2;             //  92: file multiplexing
    uint8_t reserved96[64];     //  96
} kxmp2_stream_rec;

// Program record, 84 bytes.
typedef struct kxmp2_program_rec {
    uint8_t reserved0[12];
    int32_t number; //  12: 0 = library default
    int32_t pid;    //  16: PMT PID, 0 = library default
    uint8_t reserved20[64];
} kxmp2_program_rec;

#ifdef __cplusplus
static_assert(sizeof(kxmp2_pcm_desc) == 52, "pcm description size");
static_assert(sizeof(kxmp2_stream_rec) == 160, "stream record size");
static_assert(sizeof(kxmp2_program_rec) == 84, "program record size");
static_assert(offsetof(kxmp2_stream_rec, stream_rate_bps) == 56, "stream record layout");
static_assert(offsetof(kxmp2_stream_rec, pid) == 84, "stream record layout");
static_assert(offsetof(kxmp2_stream_rec, value2) == 92, "stream record layout");
static_assert(offsetof(kxmp2_program_rec, pid) == 16, "program record layout");
#endif

// Result codes (0 = success).
enum {
    KXMP2_OK = 0,
    KXMP2_ERR_ARG = 1,       // null or malformed argument
    KXMP2_ERR_TYPE = 2,      // multiplex type not supported
    KXMP2_ERR_SECTOR = 3,    // sector size / packets per pack
    KXMP2_ERR_RATE = 4,      // mux rate
    KXMP2_ERR_DELAY = 5,     // delays
    KXMP2_ERR_FLAG = 6,      // a 0/1 field out of range
    KXMP2_ERR_PID_RANGE = 7, // PID outside 16..8190
    KXMP2_ERR_PID_USED = 8,  // PID already in use
    KXMP2_ERR_PROGRAM = 9,   // unknown parent program / duplicate program number
    KXMP2_ERR_STATE = 10,    // call out of order (after writing started, no output)
    KXMP2_ERR_IO = 11,       // output write failed
    KXMP2_ERR_INPUT = 12,    // input read failed / unreadable elementary file
    KXMP2_ERR_MEMORY = 13,
    KXMP2_ERR_TIMESTAMPS = 14, // frame timestamp mode
    KXMP2_ERR_AUDIO = 16,      // this audio cannot be carried by the multiplex type
};

// 1: settings defaults for a multiplex type; null for a type the library does not know
// (the block is then zeroed with mplex_type 7).
KXMP2_API mp2muxer_set_struct* mpegOutMP2MuxDefaults(mp2muxer_set_struct* set, int mplex_type);
// 16: transport-stream extension defaults for a multiplex type (0 ok).
KXMP2_API int mpegOutMP2MuxExtDefaults(mp2muxer_ext_struct* ext, int mplex_type);
// 6: settings check; 0 = valid. `options` / `reserved` are 0 or 2 / 0.
KXMP2_API int mpegOutMP2MuxChkSettings(kxmp2_get_rc get_rc, const mp2muxer_set_struct* set,
                                       int options, int reserved);
// 2: a new muxer for the settings (copied), or null.
KXMP2_API kxmp2_mux* mpegOutMP2MuxNew(kxmp2_get_rc get_rc, const mp2muxer_set_struct* set);
// 11: transport-stream set-up and output (the handle is copied).
KXMP2_API int mpegOutMP2MuxInitTS(kxmp2_mux* mux, const mp2muxer_ext_struct* ext, const KxOutHandle* out);
// 7: can the multiplex type carry this audio? 0 yes, KXMP2_ERR_AUDIO no. Linear PCM
// (16-bit, 48/96/192 kHz, 1..8 channels, read as big-endian samples) goes only into the
// Blu-ray types 26, 27 and 44.
KXMP2_API int mpegOutMP2MuxChkAudio(kxmp2_get_rc get_rc, const kxmp2_stream_rec* rec, int mplex_type,
                                    int reserved);
// 8: adds a live stream read through `in` (the handle is copied; its opaque must stay
// valid until Done).
KXMP2_API int mpegOutMP2MuxAddStream(kxmp2_mux* mux, const kxmp2_stream_rec* rec, const KxInHandle* in);
// 14: adds a program.
KXMP2_API int mpegOutMP2MuxAddProgram(kxmp2_mux* mux, const kxmp2_program_rec* rec);
// Reads what the inputs hold and writes as far as the interleaving allows: 0 more input
// expected, 1 every input ended and was written, < 0 the negated error code.
KXMP2_API int mpegOutMP2MuxPump(kxmp2_mux* mux);
// 4: finishes the stream (abort != 0: stops without writing more). 0 ok.
KXMP2_API int mpegOutMP2MuxDone(kxmp2_mux* mux, int abort);
// 5: releases the handle.
KXMP2_API void mpegOutMP2MuxFree(kxmp2_mux* mux);
// 13: output for file multiplexing.
KXMP2_API int mpegOutMP2MuxInitFile(kxmp2_mux* mux, int reserved, const KxOutHandle* out);
// 9: registers an elementary-stream file (MPEG-1/2 video, MPEG audio, ADTS AAC).
KXMP2_API int mpegOutMP2MuxAddFile(kxmp2_mux* mux, const kxmp2_stream_rec* rec, const char* filename,
                                   int extra);
// 3: multiplexes the registered files into the output. 0 ok.
KXMP2_API int mpegOutMP2MuxFiles(kxmp2_mux* mux);

// The last error text of a handle ("" when none).
KXMP2_API const char* mpegOutMP2MuxError(const kxmp2_mux* mux);

#ifdef __cplusplus
}
#endif
