#pragma once
// Built-in settings check of the MPEG-1/2 video settings, used when the encoder library
// is not there. Same calling shape as the library's mpegOutVideoChkSettings.

#include <cstdint>

#include "kxdlg/messages.h"
#include "mp2vsettings.h"

// The check asks getRc once, for "err_printf".
using Mp2vCheckFn = int (*)(KxGetRcFn getRc, const mpeg_v_settings* settings,
                            unsigned options, void* reserved);

// Options of the check.
enum Mp2vCheckOptions : unsigned {
    MP2V_CHECK_NO_TYPE_RULES = 1, // skip the rules of the target format (video_type)
    MP2V_CHECK_ALL_RULES = 2,     // report every failing rule, not only the first
};

// Checks the block against the MPEG-1/2 limits and the rules of its video type. Every
// failing rule prints one message ("V027:" ... "V821:") through the printer that getRc
// gives for "err_printf", or through debugPrintf without one. Returns 0 when every rule
// passes, else the code of the first failing rule; 2 for a null block.
int builtinVideoChkSettings(KxGetRcFn getRc, const mpeg_v_settings* settings,
                            unsigned options, void* reserved);

// Frame rates compared in hundredths of a frame per second, truncated toward zero.
bool sameFrameRate(double a, double b);

// Whether the check treats a block as MPEG-2: video_type 2 and above except 13 and 15.
bool isMpeg2CheckType(int videoType);

// One row of the MPEG-2 profile and level limits.
struct Mp2vProfileLevel {
    bool defined; // a combination the standard defines
    int maxHorFcode;
    int maxVertFcodeFrame;
    int maxVertFcodeField;
    int maxWidth;
    int maxHeight25; // at 25 and 50 fps
    int maxHeightOther;
    int64_t maxSamples420; // luma samples per second
    int64_t maxSamples422;
    int maxMbits; // bit rate, Mbit/s
    int maxVbv;   // units of 16384 bits
};

// The row of a profile and level (index profile * 4 + (level - 4) / 2, rows 4 to 31);
// any index outside the table gives an undefined row with all limits 0.
const Mp2vProfileLevel& profileLevelLimits(int profile, int level);

// The rule texts and codes, for callers that show or test them.
struct Mp2vRuleText {
    const char* id;   // "V027", "V810", ...
    const char* text; // printf format, beginning with the rule number
    uint32_t code;
};
const Mp2vRuleText* mp2vCheckRules(int* count);
