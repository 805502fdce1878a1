#pragma once
// The AVC encoder library's default settings per preset id and its settings check: one
// source shared by the two stand-in libraries (kx_enc_avc, and kx_bc_enc_avc, the
// broadcast build with the profile High 4:2:2), and by the engine plug-in, whose AVC
// blocks come from the same rows.
//
// Preset ids (video_type): 0 Baseline, 1 Video CD, 2 Main, 3 Super VCD, 4 D1, 5 High,
// 6 DVD, 7 HD DVD, 8 Blu-ray SD, 9 Blu-ray HD, 10 PSP 320x240, 11 HDTV 720p,
// 12 HDTV 1080i, 13 iPOD 320X240, 14 AVC HD, 15 iPOD 640x480, 16 1 SEG,
// 17 Intra High 10, 18 P2 AVC-Intra Class 50, 19 P2 AVC-Intra Class 100,
// 20 PSP 480x270, 21 PSP 640x480, 23 Flash 320x240, 24 Flash 640x480, 25 3GP,
// 26 Silverlight; 22 is not used.

#include "kxblocks/h264_v_settings.h"

namespace kxavc {

// Which build of the library: the broadcast one also knows profile 5 (High 4:2:2) and
// 4:2:2 chroma.
enum class Build { Standard,
                   Broadcast };

// Zeroes the whole block, then fills it from the row of `videoType` (an unknown id gives
// preset 0) for the frame-rate family of `pal` (1: 25/50, 0: 30000/1001 and 60000/1001;
// a format of one rate keeps it). video_type is the preset id the row stands for.
void presetDefaults(h264_v_settings* settings, int videoType, int pal, Build build);

// Whether id names a preset (0-21, 23-26).
bool isPresetId(int videoType);

// The resource callback a check asks for its message functions.
using GetRcFn = void* (*)(const char* name);

// Checks the block against H.264 Annex A and the profile constraints; corrects what has
// one obvious correction (with a warning). Messages go through the printf-style
// functions getRc hands out ("err_printf", "wrn_printf"); a null callback or function is
// skipped. 0 when no error was found, else the number of errors.
int checkSettings(GetRcFn getRc, h264_v_settings* settings, Build build);

} // namespace kxavc
