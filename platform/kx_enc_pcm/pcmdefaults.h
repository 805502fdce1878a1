#pragma once
// The PCM encoder library's default settings per audio type and its settings check,
// shared by the stand-in library kx_enc_pcm and the engine's "mpegpcmenc".
//
// Audio types are the output-format codes of the settings dialogs' "Audio Type" list
// (see kx_enc_mpa). Each type family allows its stream formats (audio_layer): the DVD
// types (4, 13, 14, 15, 25) DVD LPCM (4), Blu-ray and AVC HD (27, 44) HDMV LPCM (13),
// the transport and tape types (8 to 12, 18, 19, 23, 24) the AES3 formats 302M, 331M
// and 382M (10, 11, 12); MPEG-1, VideoCD, MPEG-2 and SuperVCD (0 to 3) any of them.

#include "kxblocks/pcm_a_settings.h"

namespace kxpcm {

enum Format {
    FORMAT_DVD_LPCM = 4,
    FORMAT_AES3_302M = 10,
    FORMAT_AES3_331M = 11,
    FORMAT_AES3_382M = 12,
    FORMAT_HDMV_LPCM = 13,
};

// The sample rate a type is meant for: 44100 for VideoCD and SuperVCD, else 48000.
int typeSampleRate(int audioType);

// Zeroes the whole block, then fills the type's defaults (an unknown type gets those of
// MPEG-1): two channels, 16 bit, the type's first allowed format, no emphasis, no mute,
// dynamic range control 128 (no gain change); the check accepts them at
// typeSampleRate(type).
void typeDefaults(pcm_a_settings* settings, int audioType);

using GetRcFn = void* (*)(const char* name);

// Checks the block for the type and sample rate: a known format that the type allows,
// channels 1 to 8, word length 16/20/24 bit, and the format's own limits (DVD LPCM: 48 or
// 96 kHz on DVD types, also 32 and 44.1 kHz elsewhere, at most 6.144 Mbit/s; HDMV: 48, 96
// or 192 kHz; AES3: 48 kHz with 2, 4, 6 or 8 channels). Errors go through "err_printf".
// 0 valid, else the number of errors. Nothing is changed.
int checkSettings(GetRcFn getRc, const pcm_a_settings* settings, int audioType, int sampleRate);

// Bits per sample of a pcm_quantization code (0 16, 1 20, 2 24); 0 for another code.
int quantizationBits(int code);

} // namespace kxpcm
