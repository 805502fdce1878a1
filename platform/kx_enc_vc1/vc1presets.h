#pragma once
// The VC-1 encoder library's default settings per preset id and its settings check: one
// source shared by the stand-in library kx_enc_vc1 and by the engine plug-in, whose VC-1
// blocks come from the same rows.
//
// Preset ids (video_type): 0 VC1_BASELINE, 1 VC1_CIF, 2 VC1_MAIN, 3 VC1_SVCD, 4 VC1_D1,
// 5 VC1_HIGH, 6 VC1_DVD, 7 VC1_HD_DVD, 8 VC1_BD, 9 VC1_BD_HDMV, 10 VC1_SILVERLIGHT,
// 11 VC1_LAST_VC1_TYPE (VC1_MAIN's values under its own id).
//
// Profiles (profile_id): 0 Simple, 1 Main, 3 Advanced. Levels (level_id): Simple 0 Low,
// 1 Medium; Main 0 Low, 1 Medium, 2 High; Advanced 0 to 4, and 100 "Auto" (the encoder
// picks the level).

#include "kxblocks/vc1_v_settings.h"
#include "kxstandin/rulecheck.h"

namespace kxvc1 {

constexpr int kPresetCount = 12;

// Zeroes the whole block, then fills it from the row of `videoType` (an unknown id gives
// preset 0) for the frame-rate family of `pal` (1: 25 or 50 frames per second; 0:
// 30000/1001 or 60000/1001 with the NTSC picture height). video_type is the id asked for.
void presetDefaults(vc1_v_settings* settings, int videoType, int pal);

// Checks the block against the profiles and levels of SMPTE 421M; corrects what has one
// obvious correction (with a warning). 0 when no error was found, else the number of
// errors.
int checkSettings(kxstandin::GetRcFn getRc, vc1_v_settings* settings);

} // namespace kxvc1
