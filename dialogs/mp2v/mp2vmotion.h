#pragma once
// The dialog's derived settings: motion-search records from a search range, f_codes,
// display sizes and the translation of host video-type ids. Plain functions on the block.

#include "mp2vsettings.h"

// Horizontal f_code of a search range (1 to 5; 4 at most with constrained parameters).
int fcodeForRange(const mpeg_v_settings* s, int range);
// Fills records 1 .. M-1 (forward i x range, backward (M - i) x range) and the forward
// half of record 0 (M x range), each range capped (63 for MPEG-1 and Low level, else
// 127). Returns the vertical f_code of record 0.
int setMotionData(mpeg_v_settings* s, int horizontal, int vertical);
// Per-picture ranges from one value: the larger frame dimension gets about r.
void motionDataForRange(mpeg_v_settings* s, int r);
// Automatic motion set-up: with r > 0 the search type follows r; else r follows the
// search type. Also sets rate_control_mode 1 and noise sensitivity 0.
void autoMotionData(mpeg_v_settings* s, int r);
// Display size from the frame size, with the widths some formats display differently.
void setDisplaySize(mpeg_v_settings* s);
// A host's video-type id as a video type code; unknown ids give 2 (MPEG-2).
int videoTypeFromHostId(int id);
