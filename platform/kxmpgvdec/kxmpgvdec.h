#pragma once
// The MPEG-1/2 video decoder library. kxmpgvdec_create makes a decoder object: a table of
// functions called with the object as first argument.
//
//   copybytes(obj, data, length) -> bytes taken. The decoder takes elementary-stream bytes
//     until something needs the caller: a picture is ready, or a sequence header with new
//     parameters lies ahead (it then takes nothing more until asked again). The bytes it
//     did not take are offered again. A call without a data pointer is the end of the data
//     and drains: the picture being collected and those the decoder holds back come out one
//     per call. A call with a pointer and length 0 means no data yet, more will follow: only
//     a picture that is already complete comes out, nothing is cut short or flushed.
//   request(obj, value, code, pointer, size) -> result (codes below).
//   done(obj, flag): ends decoding; free(obj): destroys the object.
//
// Modes: after reset the decoder decodes (skipping bytes up to the first sequence header
// when it has seen none); KXV_SEQ_ONLY makes it look for a sequence header only and stop
// after it; KXV_BEGIN starts decoding with that header. A sequence header with new
// parameters met while decoding is reported (KXV_PS_SEQUENCE); KXV_BEGIN then starts with
// it, and the caller offers the bytes of the reporting call again (those before the header
// that the decoder had taken are passed over). Pictures come in display order when
// the option word has KXV_OPT_DISPLAY_ORDER: each ready picture is copied with KXV_COPY.
// Without it they come in coded order, and each picture is written into the output
// description handed with KXV_OUTPUT before its bytes were given (a reference picture as
// soon as it is decoded in full, i.e. at the latest when the next one is).
// One object is used by one thread at a time.

#include <cstdint>

#define KXMPGV_API __attribute__((visibility("default")))

enum : uint32_t {
    KXV_RESET = 0x10000,
    KXV_OUTPUT = 0x10001,  // value: skip level; pointer: KxVideoOutput
    KXV_OPTIONS = 0x10002, // value: option word
    KXV_PARSE_STATE = 0x10003,
    KXV_SEQ_INFO = 0x10004,       // pointer: KxSequenceInfo; result 0 when known
    KXV_PIC_INFO_SHORT = 0x10006, // pointer: 32 bytes
    KXV_COPY = 0x10007,           // value: half-size word; pointer: KxVideoOutput
    KXV_TIME = 0x10008,           // pointer: int64 (100 ns) for the data that follows
    KXV_PIC_TIME = 0x10009,       // pointer: int64; result 0 when the picture has a time
    KXV_PIC_INFO = 0x1000F,       // pointer: 160 bytes; result 1 when not available
    KXV_PARSE_STATE2 = 0x10010,
    KXV_SEQ_ONLY = 0x101B3,
    KXV_BEGIN = 0x10202,
};

enum : uint32_t {
    KXV_PS_PICTURE = 0x1,
    KXV_PS_SEQUENCE = 0x100,
    KXV_PS_COMPLETE = 0x200000,
    KXV_PS_AVAILABLE = 0x400000,
    KXV_PS_PENDING = 0x800000,
    KXV_PS_END = 0x1000000,
    KXV_PS_ERRORS = 0x2000000,
};

constexpr uint32_t KXV_OPT_DISPLAY_ORDER = 0x10;
constexpr uint32_t KXV_HALF = 0x1, KXV_TOP_FIELD = 0x10, KXV_BOTTOM_FIELD = 0x20;

struct KxSequenceInfo {
    int32_t width, height, aspectCode, frameRateCode, bitRate, vbvBufferSize;
};

// Where a picture goes: up to three planes with their pitches (negative for bottom-up).
struct KxVideoOutput {
    int32_t width;
    int32_t height;
    uint32_t fourcc;
    int32_t reserved0;
    uint8_t* plane[3];
    void* reserved1;
    int32_t pitch[3];
    int32_t reserved2;
};
static_assert(sizeof(KxVideoOutput) == 64, "output description is 64 bytes");

// Picture information (160 bytes): number (temporal reference) and coding type first.
constexpr int KXV_PICINFO_SIZE = 160;
constexpr int KXV_PICINFO_SHORT_SIZE = 32;
constexpr int KXV_PICINFO_TFF = 56, KXV_PICINFO_RFF = 80, KXV_PICINFO_PROGRESSIVE = 88;

struct KxMpgVDecoder;
struct KxMpgVDecoderFunctions {
    int (*copybytes)(KxMpgVDecoder* obj, const uint8_t* data, int length);
    intptr_t (*request)(KxMpgVDecoder* obj, intptr_t value, uint32_t code, void* pointer, int size);
    void (*done)(KxMpgVDecoder* obj, int flag);
    void (*release)(KxMpgVDecoder* obj);
};
struct KxMpgVDecoder {
    const KxMpgVDecoderFunctions* fn;
};

using KxMpgVCreateFn = KxMpgVDecoder* (*)();
extern "C" KXMPGV_API KxMpgVDecoder* kxmpgvdec_create();
