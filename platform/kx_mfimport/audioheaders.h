#pragma once
// The audio headers the import library reports besides FFmpeg's stream parameters: the
// first MPEG audio frame header of a stream, and the DVD LPCM private header of a
// program stream (FFmpeg's demuxer consumes the latter). Bounded readers: they never
// read past data + size.

#include <cstddef>
#include <cstdint>

// The fields of an MPEG audio frame header (ISO/IEC 11172-3 2.4.1.3).
struct MpegAudioHeader {
    bool found = false;
    int id = 1;            // 1 MPEG-1, 0 the lower sampling frequencies
    int layer = 0;         // 1, 2 or 3
    int protectionBit = 1; // 0: a CRC follows the header
    int bitrateIndex = 0;
    int samplingFrequency = 0; // the header's two-bit code
    int padding = 0;
    int privateBit = 0;
    int mode = 0; // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    int modeExtension = 0;
    int copyright = 0;
    int original = 0;
    int emphasis = 0;
};

// The first valid frame header in data (a sync word whose layer, bitrate and sampling
// frequency codes are all allowed).
MpegAudioHeader findMpegAudioHeader(const uint8_t* data, size_t size);

// The three header bytes of a DVD LPCM packet (after substream id, frame count and
// first-unit pointer).
struct LpcmHeader {
    bool found = false;
    int emphasis = 0;
    int mute = 0;
    int quantization = 0; // 0 16 bit, 1 20 bit, 2 24 bit
    int frequency = 0;    // 0 48 kHz, 1 96 kHz (2 44.1 kHz, 3 32 kHz by FFmpeg's muxer)
    int channelsMinusOne = 0;
    int dynamicRange = 0;
};

// The header of the first DVD LPCM packet (private stream 1, substream 0xA0..0xA7) in an
// MPEG-2 program stream prefix.
LpcmHeader findLpcmHeader(const uint8_t* data, size_t size);
