#pragma once
// The MPEG-4 part 2 / H.263 encoder library's default settings per preset id and its
// settings check: one source shared by the stand-in library kx_enc_mp4v and by the engine
// plug-in, whose MPEG-4 blocks come from the same rows.
//
// Preset ids (video_type): 0-3 Simple profile levels 0-3, 4-9 Advanced Simple levels 0-5,
// 10 QCIF, 11 CIF, 12 half D1, 13 D1, 14 720p, 15 iPod, 16 PSP, 17 iPod 640x480,
// 18 1080p, 19 Simple level 0b, 20 Simple level 4a, 21 Simple level 5, 30 short header,
// 33-40 H.263 profile 3 levels 10, 20, 30, 40, 45, 50, 60, 70, 100 a general Advanced
// Simple block.
//
// Profiles (profile_id): 0 Simple, 1 Advanced Simple. Levels (level_id): 0, 10 (0b), 1-5
// as MPEG-4 Visual Annex N numbers them, 6 the Simple profile's 1280x720 level, and 7 the
// library's own level for pictures above 720x576 in Advanced Simple. An H.263 block holds
// its Annex X level in h263_mode (10, 20, 30, 40, 45, 50, 60, 70); 0 there is MPEG-4.

#include "kxblocks/m4_v_settings.h"

namespace kxmp4v {

// Zeroes the whole block, then fills it from the row of `videoType` (an unknown id gives
// preset 0) for the frame-rate family of `pal` (1: 25/50, 0: 30000/1001 and 60000/1001
// with NTSC heights; a format of one rate keeps it). video_type is the preset id the row
// stands for.
void presetDefaults(m4_v_settings* settings, int videoType, int pal);

// Whether id names a preset (0-21, 30, 33-40, 100).
bool isPresetId(int videoType);

// The resource callback a check asks for its message functions.
using GetRcFn = void* (*)(const char* name);

// Checks the block against the profile tools, the level limits (MPEG-4 Visual Annex N,
// H.263 Annex X) and the ranges of its enumerations and quantizers; corrects what has one
// obvious correction (with a warning). Messages go through the printf-style functions
// getRc hands out ("err_printf", "wrn_printf"); a null callback or function is skipped.
// 0 when no error was found, else the number of errors.
int checkSettings(GetRcFn getRc, m4_v_settings* settings);

// The largest bit rate (bit/s) the block's profile and level allow (Annex N, or Annex X for
// an H.263 block); 0 when the level or the picture size is none the tables know.
long levelBitrateLimit(const m4_v_settings& settings);

} // namespace kxmp4v
