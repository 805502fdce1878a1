#pragma once
// The audio decoder libraries: kxmpgadec_create (MPEG audio layers I and II) and
// open_DDin_Audio_stream (AC-3 / E-AC-3, in libkxdddec) make a decoder object with the
// function table below, called with the object as first argument.
//
// Protocol: KXA_PROBE, then copybytes with the first data: the parse state has
// KXA_PS_FRAME once a frame header was found and KXA_INFO describes the stream; the probe
// keeps nothing. KXA_BEGIN starts decoding. Each KXA_OUTPUT hands a buffer {address, size};
// copybytes first writes decoded sound still waiting from earlier calls, then takes input
// only while a whole decoded frame still fits the buffer, and writes interleaved 16-bit PCM
// (stereo, or mono for a single-channel stream) in whole sample frames. KXA_WRITTEN tells
// how many bytes it wrote into the buffer and KXA_FORMAT their format. The format follows
// the stream: frames with another channel count or sampling rate start a new buffer (a
// buffer never holds two formats), and what did not fit waits for the next buffer, shown
// by KXA_PS_MORE in the parse state (copybytes with a length of 0 writes it). KXA_RESET
// drops buffered input and waiting sound. One object is used by one thread at a time.

#include <cstdint>

#define KXAUDIO_API __attribute__((visibility("default")))

enum : uint32_t {
    KXA_RESET = 0x10000,
    KXA_OUTPUT = 0x10001, // pointer: KxAudioBuffer
    KXA_PARSE_STATE = 0x10003,
    KXA_INFO = 0x10006,    // pointer: KxAudioInfo
    KXA_WRITTEN = 0x10011, // result: bytes written into the last buffer
    KXA_FORMAT = 0x10012,  // pointer: KxAudioFormat of those bytes; result 1 when none yet
    KXA_PROBE = 0x10FFF,
    KXA_BEGIN = 0x10202,
};
constexpr uint32_t KXA_PS_FRAME = 0x1;
constexpr uint32_t KXA_PS_MORE = 0x2; // decoded sound waits for the next buffer

// The format of the PCM written into a buffer.
struct KxAudioFormat {
    int32_t channels;   // 1 or 2
    int32_t sampleRate; // Hz
};

struct KxAudioBuffer {
    uint8_t* data;
    intptr_t size;
};

// Stream information: layer at byte 8 (1 = layer I), mode at byte 32 (3 = single channel),
// sampling rate at byte 52.
struct KxAudioInfo {
    int32_t reserved0[2];
    int32_t layer; // 8
    int32_t reserved1[5];
    int32_t mode;     // 32
    int32_t channels; // 36: channels in the stream
    int32_t reserved2[3];
    int32_t sampleRate; // 52
    int32_t reserved3[2];
};
static_assert(sizeof(KxAudioInfo) == 64);

struct KxAudioDecoder;
struct KxAudioDecoderFunctions {
    int (*copybytes)(KxAudioDecoder* obj, const uint8_t* data, int length);
    intptr_t (*request)(KxAudioDecoder* obj, intptr_t value, uint32_t code, void* pointer, int size);
    void (*done)(KxAudioDecoder* obj, int flag);
    void (*release)(KxAudioDecoder* obj);
};
struct KxAudioDecoder {
    const KxAudioDecoderFunctions* fn;
};

using KxAudioCreateFn = KxAudioDecoder* (*)();
using KxDDOpenFn = KxAudioDecoder* (*)(int, int, int);
extern "C" {
KXAUDIO_API KxAudioDecoder* kxmpgadec_create();
KXAUDIO_API KxAudioDecoder* open_DDin_Audio_stream(int a, int b, int c);
}
