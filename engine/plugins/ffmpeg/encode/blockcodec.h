#pragma once
// Video encoders made from one row each (the table of blockcodecs.cpp): a codec whose
// settings block (kxblocks/<x>_v_settings.h, shared with its settings dialog and encoder
// library) begins with the two fields the engine reads, the preset id video_type and the
// average bit rate bit_rate in kbit/s, over an FFmpeg encoder. The encoder's "type" is one
// of the row's engine types (the output page's profiles), each standing for a preset of
// the block; picture size, rate and aspect are the output page's. Every other field of the
// block is its dialog's and encoder library's alone.
//
// The module carries the attributes "elementaryFormat" (libavformat's muxer of the bare
// stream) and "extension" (its file's), by which the elementary-stream multiplexer
// "rawmux" carries it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "kxblocks/kxblock_common.h"

class KxPlugin;

namespace kxff {

struct BlockCodecRow {
    const char* module;      // the engine module ("<x>venc"); null ends a table
    const char* description; // the module's description
    const char* displayName; // as the output page lists it
    const char* avCodec;     // FFmpeg's encoder
    const char* format;      // libavformat's muxer of the elementary stream
    const char* extension;   // of the elementary stream's file
    size_t blockSize;
    size_t typeOffset;    // int32_t video_type
    size_t bitRateOffset; // int32_t bit_rate, kbit/s
    const KxbEngineType* types;
    size_t typeCount;
    void (*defaults)(void* block, int32_t preset); // the whole block for a preset id
};

// The row of a codec from its block type S (with the fields video_type and bit_rate), its
// engine types (an array of KxbEngineType), the function filling an S with the defaults
// of a preset id (void f(S*, int32_t)), and the texts and names above in their order.
#define KX_BLOCK_CODEC(S, engineTypes, defaultsOf, module, description, displayName, avCodec, format, extension) \
    ::kxff::BlockCodecRow \
    { \
        module, description, displayName, avCodec, format, extension, sizeof(S), offsetof(S, video_type), \
            offsetof(S, bit_rate), engineTypes, std::size(engineTypes), [](void* block, int32_t preset) { \
                S s{}; \
                defaultsOf(&s, preset); \
                std::memcpy(block, &s, sizeof s); \
            } \
    }

// Adds a video encoder module for each row of `rows`, up to the row without a module.
void addBlockCodecs(KxPlugin& plugin, const BlockCodecRow* rows);

} // namespace kxff

// The FFmpeg plug-in's codecs of the table (blockcodecs.cpp), after its other encoders.
void kxffRegisterBlockCodecs(KxPlugin& plugin);
