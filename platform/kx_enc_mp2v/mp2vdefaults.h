#pragma once
// Built-in defaults of the MPEG-1/2 video settings, used when the encoder library is
// not there. Same calling shape as the library's mpegOutVideoDefaults.

#include "kxblocks/mpeg_v_settings.h"

using Mp2vDefaultsFn = const char* (*)(mpeg_v_settings* settings, int type, int pal);

// Fills the whole block with the defaults of a video type (0 to 49) or of a preset
// identifier (0x1000 ...); pal != 0 gives 25/50 Hz defaults, else 29.97/59.94 Hz.
// Returns a static description ("MPEG-2 DVD-Video PAL video"), or null for a type
// without defaults of its own (which still gets generic MPEG-2 values).
const char* builtinVideoDefaults(mpeg_v_settings* settings, int type, int pal);

// The video type a preset identifier selects; any other value is the type itself.
int mp2vPresetVideoType(int presetOrType);

// Whether the defaults treat a type as MPEG-2: all but types below 2, 13, 15 and 17.
bool isMpeg2DefaultsType(int videoType);

// Standard frame rate of a frame_rate_code (1 to 8); 0 for any other code.
double mp2vStandardFrameRate(int frameRateCode);

// The two built-in quantiser matrices in row order.
extern const uint8_t kMp2vDefaultIntraMatrix[64];
extern const uint8_t kMp2vDefaultInterMatrix[64];

// The f_code rules of the defaults' motion set-up (not the dialog's).
int defaultsHorFcodeForRange(int range, bool constrained, int level, bool mpeg1);
int defaultsVertFcodeForRange(int range, bool constrained, int level);

// Fills motion_data entries 0 .. M-1 from per-frame search ranges sx, sy; entries from
// M on are left alone, and nothing is written when M is below 1.
void fillMotionData(motion_data_entry* entries, int M, int videoType, int level,
                    bool constrained, int sx, int sy);
