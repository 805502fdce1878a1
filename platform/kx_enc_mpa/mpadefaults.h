#pragma once
// The MPEG audio encoder library's default settings per audio type and its settings
// check, shared by the stand-in library kx_enc_mpa and the engine's "mpegaenc".
//
// Audio types are the output-format codes of the settings dialogs' "Audio Type" list
// (0 MPEG-1, 1 VideoCD, 2 MPEG-2, 3 SuperVCD, 4 DVD, 13/14/15 the other DVD formats,
// 8 DVB, 9 MICROMV, 10 DVHS, 11/12 ATSC, 18/19 HDV, 23 D10, 24 CableLabs, 25 HD DVD,
// 27 Blu-ray, 44 AVC HD). The encoder writes MPEG-1 and MPEG-2 (lower sampling
// frequencies) Layer II.

#include "kxblocks/mpeg_a_settings.h"

namespace kxmpa {

// The sample rate a type is meant for: 44100 for VideoCD and SuperVCD, else 48000.
int typeSampleRate(int audioType);

// Zeroes the whole block, then fills the type's defaults (an unknown type gets those of
// MPEG-1): Layer II, stereo, psychoacoustic model 2, the original bit, and a bitrate
// that the check accepts at typeSampleRate(type).
void typeDefaults(mpeg_a_settings* settings, int audioType);

// The resource callback a check asks for its message functions.
using GetRcFn = void* (*)(const char* name);

// Checks the block for the type and sample rate. Errors go through the "err_printf"
// function getRc hands out (a null callback or function is skipped). 0 valid, else the
// number of errors. Nothing is changed.
int checkSettings(GetRcFn getRc, const mpeg_a_settings* settings, int audioType, int sampleRate);

// kbit/s of a Layer II bitrate index (1..14) at a sample rate (MPEG-1 table at 32, 44.1
// and 48 kHz, the lower-sampling-frequency table otherwise); 0 outside 1..14.
int layer2Kbps(int index, int sampleRate);

} // namespace kxmpa
