/*
 * Fills an mpeg_v_settings block with the MPEG-1 or MPEG-2 defaults of a video type, in an NTSC or
 * a PAL variant. builtinVideoDefaults resolves a preset id to a type, zeroes the block, writes
 * base values and lays the type's row from kTypes over them, or a standard-definition fallback
 * when there is no row. Values that depend on the result come last: frame rate, motion ranges with
 * their f_codes, minimum bit rate and smallest GOP length. The tables are constant and no state is
 * kept between calls, but the steps must keep their order, because later ones read fields that
 * earlier ones wrote.
 */
#include "mp2vdefaults.h"

#include <algorithm>
#include <cstring>

namespace {

// A value that differs between 525-line (NTSC) and 625-line (PAL) video.
struct ByStd {
    int ntsc;
    int pal;
    // Being implicit, this lets a table row write a bare number such as 15 where both standards
    // agree, and a pair such as {15, 12} where they differ, NTSC first.
    constexpr ByStd(int both) : ntsc(both), pal(both) {}
    constexpr ByStd(int n, int p) : ntsc(n), pal(p) {}
    int operator()(bool isPal) const { return isPal ? pal : ntsc; }
};

enum Profile { High = 1,
               Main = 4,
               Simple = 5,
               P422 = 7 };
// The codes fall as the level rises. LMain and LLow also appear as the literals 8 and 10 in the
// f_code functions and fillMotionData, so a change here has to be made there too.
enum Level { LHigh = 4,
             LHigh1440 = 6,
             LMain = 8,
             LLow = 10 };
// The rate-control modes of the rows.
constexpr kxb_mp2v_rate_mode VBR = MP2V_RATE_VARIABLE;
constexpr kxb_mp2v_rate_mode CBR = MP2V_RATE_CONSTANT;

// The member defaults describe a type with nothing special, which kNoExtras takes over unchanged.
// The other constants below list all seven members by position, so inserting or moving a member
// means editing each list.
struct Extras {
    int constrparms = 0;
    int userMatrices = 0; // user_iquant and user_niquant
    int embedSvcd = 0;
    int writeSde = 0;
    int writeSec = 1;
    uint32_t features = 0x800;
    bool keepSearch = false; // keeps motion_search_type 23 and qt_noise_sensitivity 0
};

// Picture flags: frame_pred_dct_tab, qscale_tab, intravlc_tab, altscan_tab.
struct Pic {
    int fpdct, qscale, intravlc, altscan;
};
// The digits of each name are its four flags in member order, so P0111 has fpdct 0 and the other
// three 1.
constexpr Pic P1000{1, 0, 0, 0};
constexpr Pic P0111{0, 1, 1, 1};
constexpr Pic P1110{1, 1, 1, 0};
constexpr Pic P0110{0, 1, 1, 0};
constexpr Pic P1111{1, 1, 1, 1};

struct Colour {
    ByStd format, primaries, transfer, matrix;
};
constexpr Colour kStdColour{{2, 1}, {4, 5}, {4, 5}, 5};
constexpr Colour kDvbColour{{2, 1}, {6, 5}, {6, 5}, {6, 5}};
constexpr Colour kHdColour{{2, 1}, 1, 1, 1};
constexpr Colour kProColour{0, 1, 1, 1};

constexpr Extras kNoExtras{};
constexpr Extras kVcd{1, 1, 0, 0, 1, 0x800, false};
constexpr Extras kSvcd{0, 1, 1, 0, 1, 0x800, false};
constexpr Extras kHdv2{0, 0, 0, 1, 0, 0x880, false};
constexpr Extras kD10{0, 0, 0, 1, 1, 0x3000800, false};
constexpr Extras kXdcam{0, 0, 0, 1, 1, 0x2000880, false};
constexpr Extras kCableHd{0, 0, 0, 0, 1, 0x800, true};

// One row per video type, initialised by position, so a member added or moved here means editing
// the rows in the same way. A row overrides the base values of builtinVideoDefaults even where it
// holds 0.
struct TypeDefaults {
    int type;
    const char* nameNtsc;
    const char* namePal;
    int width;
    ByStd height;
    int displayWidth;    // 0: the picture size
    ByStd displayHeight; // 0: the picture size
    ByStd aspect;
    ByStd frameRateCode;
    int profile, level;
    int progSeq, progFrame, topfirst;
    int chroma, dcPrec;
    Pic pic;
    ByStd N;
    int M;
    int closedGop;
    kxb_mp2v_rate_mode mode;
    double bitRate, maxBitRate, avgBitRate;
    ByStd vbv;
    uint32_t mquant;
    Colour colour;
    Extras extras;
};

// clang-format off
const TypeDefaults kTypes[] = {
    // type, names, width, height, display width/height, aspect, frame rate code, profile, level,
    // prog_seq, prog_frame, topfirst, chroma, dc_prec, picture flags,
    // N, M, closed GOP, mode, bit rate, max, average, VBV, mquant, colour, extras
    {0, "MPEG-1 NTSC video", "MPEG-1 PAL video", 352, {240, 288}, 0, 0, {12, 8}, {4, 3}, Main, LMain,
     1, 1, 0, 1, 0, P1000, 15, 3, 0, CBR, 1700000, 1856000, 1700000, 0, 6, kStdColour, kNoExtras},
    {1, "MPEG-1 VideoCD NTSC video", "MPEG-1 VideoCD PAL video", 352, {240, 288}, 0, 0, {12, 8}, {4, 3}, Main, LMain,
     1, 1, 0, 1, 0, P1000, {18, 15}, 3, 0, CBR, 1150000, 1151929, 1140000, 20, 8, kStdColour, kVcd},
    {13, "MPEG-1 DVD NTSC video", "MPEG-1 DVD PAL video", 352, {240, 288}, 0, 0, {12, 8}, {4, 3}, Main, LMain,
     1, 1, 0, 1, 0, P1000, 15, 3, 0, VBR, 1856000, 1856000, 1700000, 20, 6, kStdColour, kNoExtras},
    {15, "MPEG-1 DVD-VR NTSC video", "MPEG-1 DVD-VR PAL video", 352, {240, 288}, 0, 0, {12, 8}, {4, 3}, Main, LMain,
     1, 1, 0, 1, 0, P1000, 15, 3, 0, VBR, 1856000, 1856000, 1700000, 20, 6, kStdColour, kNoExtras},
    {2, "MPEG-2 NTSC video", "MPEG-2 PAL video", 720, {480, 576}, 0, 0, 2, {4, 3}, Main, LMain,
     0, 0, 0, 1, 1, P0111, {15, 12}, 3, 0, VBR, 6000000, 8000000, 4200000, 0, 10, kStdColour, kNoExtras},
    {3, "MPEG-2 SuperVCD NTSC video", "MPEG-2 SuperVCD PAL video", 480, {480, 576}, 720, {480, 576}, 2, {4, 3}, Main, LMain,
     0, 0, 0, 1, 0, P0111, 15, 3, 0, VBR, 2375000, 2420000, 2376000, 112, 12, kStdColour, kSvcd},
    {4, "MPEG-2 DVD-Video NTSC video", "MPEG-2 DVD-Video PAL video", 720, {480, 576}, 0, 0, 2, {4, 3}, Main, LMain,
     0, 0, 0, 1, 1, P0111, {15, 12}, 3, 0, VBR, 6000000, 9500000, 6000000, 112, 10, kStdColour, kNoExtras},
    {14, "MPEG-2 DVD-VR NTSC video", "MPEG-2 DVD-VR PAL video", 720, {480, 576}, 0, 0, 2, {4, 3}, Main, LMain,
     0, 0, 0, 1, 1, P0111, {15, 12}, 3, 0, VBR, 6000000, 9500000, 6000000, 112, 10, kStdColour, kNoExtras},
    {8, "MPEG-2 DVB NTSC video", "MPEG-2 DVB PAL video", 720, {480, 576}, 0, 0, 2, {4, 3}, Main, LMain,
     0, 0, 0, 1, 1, P0111, {15, 12}, 3, 0, VBR, 6000000, 8000000, 6000000, 112, 10, kDvbColour, kNoExtras},
    {9, "MPEG-2 MicroMV NTSC video", "MPEG-2 MicroMV PAL video", 720, {480, 576}, 0, 0, 2, {4, 3}, Main, LMain,
     0, 0, 0, 1, 1, P0111, {15, 12}, 3, 0, CBR, 12000000, 12000000, 8000000, {112, 82}, 10, kDvbColour, kNoExtras},
    {10, "MPEG-2 DVHS NTSC video", "MPEG-2 DVHS PAL video", 1280, 720, 0, 0, 3, {7, 6}, Main, LHigh,
     1, 1, 0, 1, 1, P1110, {15, 12}, 3, 0, VBR, 10400000, 12000000, 10400000, 224, 10, kHdColour, kNoExtras},
    {11, "MPEG-2 ATSC NTSC video", "MPEG-2 ATSC PAL video", 1920, 1080, 0, 0, 3, {4, 3}, Main, LHigh,
     0, 0, 0, 1, 1, P0111, {15, 12}, 3, 0, VBR, 18000000, 19400000, 18000000, 488, 10, kHdColour, kNoExtras},
    {12, "MPEG-2 ATSC HDR NTSC video", "MPEG-2 ATSC HDR PAL video", 1920, 1080, 0, 0, 3, {4, 3}, Main, LHigh,
     0, 0, 0, 1, 1, P0111, {15, 12}, 3, 0, VBR, 18000000, 19400000, 18000000, 488, 10, kHdColour, kNoExtras},
    {18, "MPEG-2 HDV HD1 NTSC video", "MPEG-2 HDV HD1 PAL video", 1280, 720, 0, 0, 3, {4, 3}, Main, LHigh1440,
     1, 1, 0, 1, 1, P1110, 6, 3, 1, CBR, 18300000, 18300000, 15300000, {301, 361}, 10, kHdColour, kNoExtras},
    {19, "MPEG-2 HDV HD2 NTSC video", "MPEG-2 HDV HD2 PAL video", 1440, 1080, 0, 0, 3, {4, 3}, Main, LHigh1440,
     0, 0, 1, 1, 1, P0111, {15, 12}, 3, 0, CBR, 25000000, 25000000, 22000000, 448, 10, kProColour, kHdv2},
    {20, "MPEG-2 D10 NTSC video", "MPEG-2 D10 PAL video", 720, {512, 608}, 0, 0, 2, {4, 3}, P422, LMain,
     0, 0, 1, 2, 2, P0110, 1, 1, 0, CBR, 25000000, 25000000, 25000000, 0, 10, kStdColour, kD10},
    {21, "MPEG-2 D10 NTSC video", "MPEG-2 D10 PAL video", 720, {512, 608}, 0, 0, 2, {4, 3}, P422, LMain,
     0, 0, 1, 2, 2, P0110, 1, 1, 0, CBR, 30000000, 30000000, 30000000, 0, 10, kStdColour, kD10},
    {22, "MPEG-2 D10 NTSC video", "MPEG-2 D10 PAL video", 720, {512, 608}, 0, 0, 2, {4, 3}, P422, LMain,
     0, 0, 1, 2, 2, P0110, 1, 1, 0, CBR, 40000000, 40000000, 40000000, 0, 10, kStdColour, kD10},
    {23, "MPEG-2 D10 NTSC video", "MPEG-2 D10 PAL video", 720, {512, 608}, 0, 0, 2, {4, 3}, P422, LMain,
     0, 0, 1, 2, 2, P0110, 1, 1, 0, CBR, 50000000, 50000000, 50000000, 0, 10, kStdColour, kD10},
    {28, "MPEG-2 D10 NTSC video", "MPEG-2 D10 PAL video", 720, {512, 608}, 0, 0, 2, {4, 3}, P422, LMain,
     0, 0, 1, 2, 2, P0110, 1, 1, 0, CBR, 25000000, 25000000, 25000000, 0, 10, kStdColour, kD10},
    {29, "MPEG-2 D10 NTSC video", "MPEG-2 D10 PAL video", 720, {512, 608}, 0, 0, 2, {4, 3}, P422, LMain,
     0, 0, 1, 2, 2, P0110, 1, 1, 0, CBR, 30000000, 30000000, 30000000, 0, 10, kStdColour, kD10},
    {30, "MPEG-2 D10 NTSC video", "MPEG-2 D10 PAL video", 720, {512, 608}, 0, 0, 2, {4, 3}, P422, LMain,
     0, 0, 1, 2, 2, P0110, 1, 1, 0, CBR, 40000000, 40000000, 40000000, 0, 10, kStdColour, kD10},
    {31, "MPEG-2 D10 NTSC video", "MPEG-2 D10 PAL video", 720, {512, 608}, 0, 0, 2, {4, 3}, P422, LMain,
     0, 0, 1, 2, 2, P0110, 1, 1, 0, CBR, 50000000, 50000000, 50000000, 0, 10, kStdColour, kD10},
    {24, "MPEG-2 CableLabs NTSC video", "MPEG-2 CableLabs PAL video", 528, {480, 576}, 0, 0, 2, {4, 3}, Main, LMain,
     0, 0, 0, 1, 1, P0111, {15, 12}, 3, 0, CBR, 3180000, 0, 0, 112, 10, kStdColour, kNoExtras},
    {48, "MPEG-2 CableLabs NTSC video", "MPEG-2 CableLabs PAL video", 1280, 720, 0, 0, 3, {7, 6}, Main, LHigh,
     1, 1, 0, 1, 1, P1111, {15, 12}, 3, 0, CBR, 15000000, 0, 0, 0, 10, kStdColour, kCableHd},
    {49, "MPEG-2 CableLabs NTSC video", "MPEG-2 CableLabs PAL video", 1920, 1080, 0, 0, 3, {4, 3}, Main, LHigh,
     0, 0, 0, 1, 1, P0111, {15, 12}, 3, 0, CBR, 15000000, 0, 0, 0, 10, kStdColour, kCableHd},
    {25, "MPEG-2 HD-DVD NTSC video", "MPEG-2 HD-DVD PAL video", 1920, 1080, 0, 0, 3, {4, 3}, Main, LHigh,
     0, 0, 0, 1, 1, P0111, {15, 12}, 3, 0, VBR, 20000000, 24000000, 20000000, 112, 10, kStdColour, kNoExtras},
    {26, "MPEG-2 Blu-ray NTSC video", "MPEG-2 Blu-ray PAL video", 720, {480, 576}, 0, 0, 2, {4, 3}, Main, LMain,
     0, 0, 0, 1, 1, P0111, {15, 12}, 2, 0, CBR, 8000000, 10000000, 8000000, 112, 10, kDvbColour, kNoExtras},
    {27, "MPEG-2 Blu-ray HDMV NTSC video", "MPEG-2 Blu-ray HDMV PAL video", 1920, 1080, 0, 0, 3, {4, 3}, Main, LHigh,
     0, 0, 0, 1, 1, P0111, {15, 12}, 2, 0, VBR, 30000000, 34000000, 30000000, 597, 10, kHdColour, kNoExtras},
    {32, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, 1080, 0, 0, 3, {4, 3}, Main, LHigh1440,
     0, 0, 1, 1, 1, P0111, 15, 3, 0, CBR, 25000000, 25000000, 25000000, 448, 10, kProColour, kXdcam},
    {33, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, 1080, 0, 0, 3, {4, 3}, Main, LHigh,
     0, 0, 1, 1, 1, P0111, 15, 3, 0, VBR, 13125000, 17500000, 13125000, 597, 10, kProColour, kXdcam},
    {34, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, 1080, 0, 0, 3, {4, 3}, Main, LHigh,
     0, 0, 1, 1, 1, P0111, 15, 3, 0, VBR, 26250000, 35000000, 26250000, 597, 10, kProColour, kXdcam},
    {35, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, 540, 0, 0, 3, {4, 3}, Main, LHigh1440,
     1, 1, 0, 1, 1, P1111, 15, 3, 0, CBR, 12500000, 12500000, 12500000, 448, 10, kProColour, kXdcam},
    {36, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, 540, 0, 0, 3, {4, 3}, Main, LHigh,
     1, 1, 0, 1, 1, P1111, 15, 3, 0, VBR, 6562500, 8750000, 6562500, 597, 10, kProColour, kXdcam},
    {37, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, 540, 0, 0, 3, {4, 3}, Main, LHigh,
     1, 1, 0, 1, 1, P1111, 15, 3, 0, VBR, 13125000, 17500000, 13125000, 597, 10, kProColour, kXdcam},
    {38, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1280, 720, 0, 0, 3, {7, 6}, Main, LHigh,
     1, 1, 0, 1, 1, P1111, 12, 3, 0, VBR, 26250000, 35000000, 26250000, 597, 10, kProColour, kXdcam},
    {39, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1920, 1080, 0, 0, 3, {4, 3}, P422, LHigh,
     0, 0, 1, 2, 1, P0111, 15, 3, 0, CBR, 50000000, 50000000, 50000000, 1088, 10, kProColour, kXdcam},
    {40, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1280, 720, 0, 0, 3, {7, 6}, P422, LHigh,
     1, 1, 0, 2, 1, P1111, 12, 3, 0, CBR, 50000000, 50000000, 50000000, 1088, 10, kProColour, kXdcam},
    {41, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1920, 1080, 0, 0, 3, {4, 3}, Main, LHigh,
     0, 0, 1, 1, 1, P0111, {15, 12}, 3, 0, VBR, 26250000, 35000000, 26250000, 597, 10, kProColour, kXdcam},
    {42, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, 1080, 0, 0, 3, {4, 3}, Main, LHigh1440,
     0, 0, 1, 1, 1, P0111, {15, 12}, 3, 0, CBR, 25000000, 25000000, 25000000, 448, 10, kProColour, kXdcam},
    {43, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1280, 720, 0, 0, 3, {7, 6}, Main, LHigh,
     1, 1, 0, 1, 1, P1111, 12, 3, 0, VBR, 26250000, 35000000, 26250000, 597, 10, kProColour, kXdcam},
    {46, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1920, 540, 0, 0, 3, {4, 3}, P422, LHigh,
     1, 1, 0, 2, 1, P1111, 15, 3, 0, CBR, 25000000, 25000000, 25000000, 1088, 10, kProColour, kXdcam},
    {17, nullptr, nullptr, 720, {480, 576}, 0, 0, 2, {4, 3}, Main, LMain,
     1, 1, 0, 1, 0, P1000, {15, 12}, 3, 0, VBR, 6000000, 6000000, 4200000, 112, 10, kStdColour, kNoExtras},
};
// clang-format on

struct PresetType {
    int id;
    // Need not have a row in kTypes: 0x1014 gives 16, which has none and so ends in the fallback
    // of builtinVideoDefaults.
    int type;
};

// The ids start at 0x1000, far above the types in kTypes, so one int can carry either. Ids may
// share a type, as 0x10114 and 0x10117 share 38, so a type does not lead back to its preset.
const PresetType kPresets[] = {
    {0x1000, 1},
    {0x1001, 3},
    {0x1010, 4},
    {0x1011, 13},
    {0x1012, 14},
    {0x1013, 15},
    {0x1014, 16},
    {0x1015, 17},
    {0x1020, 8},
    {0x1021, 9},
    {0x1022, 10},
    {0x1023, 11},
    {0x1024, 12},
    {0x1025, 24},
    {0x1030, 18},
    {0x1031, 19},
    {0x1040, 20},
    {0x1041, 21},
    {0x1042, 22},
    {0x1043, 23},
    {0x2000, 25},
    {0x3000, 26},
    {0x3001, 27},
    {0x10000, 28},
    {0x10001, 29},
    {0x10002, 30},
    {0x10003, 31},
    {0x10100, 32},
    {0x10101, 33},
    {0x10102, 34},
    {0x10103, 35},
    {0x10104, 36},
    {0x10105, 37},
    {0x10110, 41},
    {0x10111, 42},
    {0x10112, 43},
    {0x10113, 32},
    {0x10114, 38},
    {0x10115, 39},
    {0x10116, 40},
    {0x10117, 38},
    {0x10118, 46},
};

// Type 38 as a 25 Mbit/s constant-rate preset.
constexpr int kPresetXdcam720Cbr = 0x10117;

// The first match wins, so the rows may stand in any order as long as their types are unique. Null
// means the type has no row, which the caller treats as a normal case.
const TypeDefaults* findType(int type)
{
    for (const TypeDefaults& t : kTypes) {
        if (t.type == type)
            return &t;
    }
    return nullptr;
}

// The three entries (I, P, B pictures) of a per-picture-type field.
#define SET_TAB(block, field, v) \
    ((block)->field[0] = (block)->field[1] = (block)->field[2] = (v))

} // namespace

// The default intra matrix of MPEG-2 video, row by row.
const uint8_t kMp2vDefaultIntraMatrix[64] = {
    8,
    16,
    19,
    22,
    26,
    27,
    29,
    34,
    16,
    16,
    22,
    24,
    27,
    29,
    34,
    37,
    19,
    22,
    26,
    27,
    29,
    34,
    34,
    38,
    22,
    22,
    26,
    27,
    29,
    34,
    37,
    40,
    22,
    26,
    27,
    29,
    32,
    35,
    40,
    48,
    26,
    27,
    29,
    32,
    35,
    40,
    48,
    58,
    26,
    27,
    29,
    34,
    38,
    46,
    56,
    69,
    27,
    29,
    35,
    38,
    46,
    56,
    69,
    83,
};

// Laid out row by row like the intra matrix. builtinVideoDefaults copies all 64 bytes to both the
// luma and the chroma inter matrix.
const uint8_t kMp2vDefaultInterMatrix[64] = {
    16,
    16,
    17,
    19,
    20,
    21,
    22,
    23,
    16,
    16,
    18,
    20,
    21,
    22,
    23,
    24,
    17,
    18,
    19,
    21,
    22,
    23,
    24,
    25,
    19,
    20,
    21,
    22,
    23,
    24,
    25,
    27,
    20,
    21,
    22,
    23,
    24,
    25,
    27,
    29,
    21,
    22,
    23,
    24,
    25,
    27,
    29,
    31,
    22,
    23,
    24,
    25,
    27,
    29,
    31,
    33,
    23,
    24,
    25,
    27,
    29,
    31,
    33,
    35,
};

// A number that is no preset id comes back unchanged, so callers may pass a type directly: 0x1010
// and 4 both give 4. The result is not checked against kTypes.
int mp2vPresetVideoType(int presetOrType)
{
    for (const PresetType& p : kPresets) {
        if (p.id == presetOrType)
            return p.type;
    }
    return presetOrType;
}

// False for negative types, 0, 1, 13, 15 and 17, and true for the rest, including types without a
// row such as 16. fillMotionData uses the same answer to choose the MPEG-1 limits.
bool isMpeg2DefaultsType(int videoType)
{
    return !(videoType < 2 || videoType == 13 || videoType == 15 || videoType == 17);
}

double mp2vStandardFrameRate(int frameRateCode)
{
    switch (frameRateCode) {
    case 1: return 24000.0 / 1001.0;
    case 2: return 24.0;
    case 3: return 25.0;
    case 4: return 30000.0 / 1001.0;
    case 5: return 30.0;
    case 6: return 50.0;
    case 7: return 60000.0 / 1001.0;
    case 8: return 60.0;
    default: return 0.0;
    }
}

// Tests the range in rising order, each f_code reaching twice as far as the one before: code 1
// below 8, code 2 below 16, so 25 gives 3 and 75 gives 5. The extra conditions stop the climb
// early for constrained streams, MPEG-1 and the lower levels; a constrained range of 75 gives 4.
int defaultsHorFcodeForRange(int range, bool constrained, int level, bool mpeg1)
{
    if (range < 8)
        return 1;
    if (range < 16)
        return 2;
    if (range < 32)
        return 3;
    if (range < 64 || constrained)
        return 4;
    if (range < 128)
        return 5;
    if (range < 256)
        return 6;
    // MPEG-1 and level 10 go no further than 7 here, and level 8 no further than 8 in the next
    // test. fillMotionData caps its ranges at 127, so its codes end at 5 or below.
    if (range < 512 || level == 10 || mpeg1)
        return 7;
    if (range < 1024 || level == 8)
        return 8;
    if (range < 2048)
        return 9;
    return 1;
}

// Same doubling as the horizontal codes but with a lower ceiling: 4 at level 10 or when
// constrained, otherwise 5. A range of 100 gives 5 at level 8 and 4 at level 10.
int defaultsVertFcodeForRange(int range, bool constrained, int level)
{
    if (range < 8)
        return 1;
    if (range < 16)
        return 2;
    if (range < 32)
        return 3;
    if (range < 64 || level == 10)
        return 4;
    return constrained ? 4 : 5;
}

// Entry 0 describes the P picture, entry i the i-th B picture after a reference. sx and sy are the
// reach for one frame of distance; each range is that reach times the number of frames to the
// reference, then capped, and the f_codes are taken from the capped ranges.
void fillMotionData(motion_data_entry* entries, int M, int videoType, int level,
                    bool constrained, int sx, int sy)
{
    if (!entries || M < 1)
        return;
    const bool mpeg1 = !isMpeg2DefaultsType(videoType);
    // 127 leads to f_code 5 and 63 to f_code 4, so MPEG-1 types and level 10 get no code above 4
    // in either direction.
    const int cap = (!mpeg1 && level != 10) ? 127 : 63;
    const int last = std::min(M, 8);
    auto range = [cap](int steps, int r) {
        // The product is formed in 64 bits, so it cannot overflow before the cap is applied.
        const long long v = static_cast<long long>(steps) * r;
        return static_cast<int>(std::min<long long>(v, cap));
    };
    auto hor = [&](int r) { return defaultsHorFcodeForRange(r, constrained, level, mpeg1); };
    auto vert = [&](int r) { return defaultsVertFcodeForRange(r, constrained, level); };

    // A P picture lies M frames after its reference. Only the forward fields are written; the
    // backward ones keep the zero that builtinVideoDefaults put there.
    motion_data_entry& p = entries[0];
    p.sxf = range(M, sx);
    p.syf = range(M, sy);
    p.forw_hor_f_code = hor(p.sxf);
    p.forw_vert_f_code = vert(p.syf);
    // The forward distance is i and the backward distance M - i. For MPEG-2 at main level with M 3
    // and sx 25, entry 1 gets sxf 25 and sxb 50 with horizontal codes 3 and 4, entry 2 the
    // reverse, and the P entry 75 with code 5. With M 1 the loop does not run.
    for (int i = 1; i < last; ++i) {
        motion_data_entry& b = entries[i];
        b.sxf = range(i, sx);
        b.syf = range(i, sy);
        b.sxb = range(M - i, sx);
        b.syb = range(M - i, sy);
        b.forw_hor_f_code = hor(b.sxf);
        b.forw_vert_f_code = vert(b.syf);
        b.back_hor_f_code = hor(b.sxb);
        b.back_vert_f_code = vert(b.syb);
    }
}

// Returns the type's name for the chosen standard, a string literal the caller must not free. Null
// comes back for a null block, but also for type 17 and for types without a row, where the block
// has been filled, so null alone does not mean failure. Any nonzero palFlag selects PAL.
const char* builtinVideoDefaults(mpeg_v_settings* s, int typeOrPreset, int palFlag)
{
    if (!s)
        return nullptr;
    const bool pal = palFlag != 0;
    const int type = mp2vPresetVideoType(typeOrPreset);

    // Fields not named below rely on this zero, among them min_bit_rate at constant rate and the
    // backward motion fields of entry 0.
    std::memset(static_cast<void*>(s), 0, sizeof(*s));
    s->video_type = type;

    // Base values of every type.
    s->features_flags = 0x800;
    s->N = 15;
    s->M = 3;
    s->write_sh = 1;
    s->write_sec = 1;
    s->profile = Main;
    s->level = LMain;
    s->chroma_format = 1;
    s->matrix_coefficients = 5;
    // Neither a table row nor the fallback touches this field, rate_control_mode, write_sh or the
    // four matrices, so the values set here are final.
    s->min_frame_percent = 25;
    s->rate_control_mode = 1;
    s->motion_search_type = 23;
    std::memcpy(s->intra_q, kMp2vDefaultIntraMatrix, 64);
    std::memcpy(s->chroma_intra_q, kMp2vDefaultIntraMatrix, 64);
    std::memcpy(s->inter_q, kMp2vDefaultInterMatrix, 64);
    std::memcpy(s->chroma_inter_q, kMp2vDefaultInterMatrix, 64);
    s->frame_rate_code = pal ? 3 : 4;
    s->color_primaries = pal ? 5 : 4;
    s->transfer_characteristics = pal ? 5 : 4;
    s->video_format = pal ? 1 : 2;
    // A row replaces everything set in this branch, so the choice shows only in types without one:
    // 16 keeps the MPEG-2 values.
    if (isMpeg2DefaultsType(type)) {
        s->dc_prec = 1;
        s->prog_seq = 0;
        s->prog_frame = 0;
        SET_TAB(s, frame_pred_dct_tab, 0);
        SET_TAB(s, qscale_tab, 1);
        SET_TAB(s, intravlc_tab, 1);
        SET_TAB(s, altscan_tab, 1);
    } else {
        s->dc_prec = 0;
        s->prog_seq = 1;
        s->prog_frame = 1;
        SET_TAB(s, frame_pred_dct_tab, 1);
        SET_TAB(s, qscale_tab, 0);
        SET_TAB(s, intravlc_tab, 0);
        SET_TAB(s, altscan_tab, 0);
    }

    const char* name = nullptr;
    bool keepSearch = true;
    if (const TypeDefaults* t = findType(type)) {
        name = pal ? t->namePal : t->nameNtsc;
        keepSearch = t->extras.keepSearch;
        s->def_horizontal_size = t->width;
        s->def_vertical_size = t->height(pal);
        // 0 in the row means the picture width. Type 3 codes 480 samples but is displayed at 720.
        s->display_horizontal_size = t->displayWidth ? t->displayWidth : t->width;
        s->display_vertical_size = t->displayHeight(pal) ? t->displayHeight(pal) : t->height(pal);
        s->aspectratio = t->aspect(pal);
        s->frame_rate_code = t->frameRateCode(pal);
        s->profile = t->profile;
        s->level = t->level;
        s->prog_seq = t->progSeq;
        s->prog_frame = t->progFrame;
        s->topfirst = t->topfirst;
        s->chroma_format = t->chroma;
        s->dc_prec = t->dcPrec;
        SET_TAB(s, frame_pred_dct_tab, t->pic.fpdct);
        SET_TAB(s, qscale_tab, t->pic.qscale);
        SET_TAB(s, intravlc_tab, t->pic.intravlc);
        SET_TAB(s, altscan_tab, t->pic.altscan);
        s->N = t->N(pal);
        s->M = t->M;
        s->ClosedGOP_Interval = t->closedGop;
        // Despite its name the field takes a rate mode, so it is compared with MP2V_RATE_CONSTANT
        // below and not tested as a flag.
        s->constant_bitrate = t->mode;
        s->bit_rate = t->bitRate;
        s->max_bit_rate = t->maxBitRate;
        s->avg_bit_rate = t->avgBitRate;
        s->vbv_buffer_size = t->vbv(pal);
        s->mquant_value = t->mquant;
        s->video_format = t->colour.format(pal);
        s->color_primaries = t->colour.primaries(pal);
        s->transfer_characteristics = t->colour.transfer(pal);
        s->matrix_coefficients = t->colour.matrix(pal);
        s->constrparms = t->extras.constrparms;
        s->user_iquant = t->extras.userMatrices;
        s->user_niquant = t->extras.userMatrices;
        s->embed_SVCD_user_blocks = t->extras.embedSvcd;
        s->write_sde = t->extras.writeSde;
        s->write_sec = t->extras.writeSec;
        s->features_flags = t->extras.features;
        if (!keepSearch) {
            s->motion_search_type = 17;
            s->qt_noise_sensitivity = 5;
        }
    } else {
        // A type without defaults of its own: standard-definition MPEG-2 at variable rate.
        s->def_horizontal_size = 720;
        s->def_vertical_size = pal ? 576 : 480;
        s->aspectratio = 2;
        s->constant_bitrate = MP2V_RATE_VARIABLE;
        s->bit_rate = 6000000;
        s->max_bit_rate = 6000000;
        s->avg_bit_rate = 4200000;
        s->vbv_buffer_size = 112;
        s->N = pal ? 12 : 15;
        s->M = 3;
        s->mquant_value = 10;
    }
    // Has to follow the row, which may replace the frame rate code: type 10 has 7 for NTSC and 6
    // for PAL, giving 60000/1001 and 50.
    s->frame_rate = mp2vStandardFrameRate(s->frame_rate_code);

    // Motion search ranges per frame distance.
    int sx = (s->def_horizontal_size * 17 + 1055) / 512;
    // Reach per frame of distance, growing with the picture size, in integer division: 720 wide
    // gives 13295 / 512 = 25, and 576 high gives 10847 / 512 = 21.
    int sy = (s->def_vertical_size * 17 + 1055) / 512;
    // These two types search a fixed 7 per frame whatever their size, so with their M of 3 the P
    // entry gets 21 and f_code 3.
    if (type == 48 || type == 49)
        sx = sy = 7;
    // Reads M, level and constrparms from the block, so it must come after the row has been
    // applied.
    fillMotionData(s->motion_data, s->M, type, s->level, s->constrparms != 0, sx, sy);

    // Tests the caller's number and not the type, because 0x10114 shares type 38 and keeps its
    // variable rate. It has to come before cbr is read, since the fields below depend on the
    // changed mode.
    if (typeOrPreset == kPresetXdcam720Cbr) {
        s->bit_rate = 25000000;
        s->max_bit_rate = 25000000;
        s->avg_bit_rate = 25000000;
        s->constant_bitrate = MP2V_RATE_CONSTANT;
    }
    const bool cbr = s->constant_bitrate == MP2V_RATE_CONSTANT;
    s->fixed_vbv_delay = cbr ? 0 : 1;
    // The floor is 85 per cent of the average, scaled down by average over maximum: type 4 gives
    // 6000000 * 0.85 * 6000000 / 9500000, about 3221053. Testing the maximum avoids a division by
    // zero, and at constant rate the field stays 0.
    if (!cbr && s->max_bit_rate > 0)
        s->min_bit_rate = s->avg_bit_rate * 0.85 * s->avg_bit_rate / s->max_bit_rate;
    // At least M pictures, plus one when closed GOPs are asked for: type 18 with M 3 gets 4, the
    // other rows with M 3 get 3.
    s->min_N = s->M + (s->ClosedGOP_Interval != 0 ? 1 : 0);
    return name;
}
