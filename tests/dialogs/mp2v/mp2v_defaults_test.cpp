// Built-in defaults of the MPEG-1/2 video settings, compared field by field with a
// transcription of the per-type table, plus the values derived from it.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "mp2vdefaults.h"
#include "mp2vini.h"
#include "mp2vsettings.h"

namespace {

// A value that may differ between the two standards. Calling it with the pal flag picks one, so
// `{15, 12}` gives 15 for NTSC and 12 for PAL.
struct ByStd {
    int ntsc;
    int pal;
    int operator()(bool p) const { return p ? pal : ntsc; }
};

// A field outside the fixed columns of Row, named by its key in the settings table. expectedFor()
// writes these after the columns.
struct Extra {
    const char* field;
    long long value;
};

// One expected type. The rows are positional initialisers, so a member added or moved here shifts
// the meaning of the numbers in every row of kRows.
struct Row {
    int type;
    // Null in both names means that the defaults function must return no name, as for type 17.
    const char* nameNtsc;
    const char* namePal;
    int width;
    ByStd height, displayWidth, displayHeight, aspect, frameRateCode;
    int profile, level;
    int progSeq, progFrame, topfirst, chroma, dcPrec;
    // One value for each table; expectedFor() copies it into all three slots of that table.
    int pic[4]; // frame_pred_dct_tab, qscale_tab, intravlc_tab, altscan_tab
    ByStd N;
    // `cbr` goes unchanged into constant_bitrate, and derived() then compares it with
    // MP2V_RATE_CONSTANT to choose the dependent fields.
    int M, closedGop, cbr;
    // The maximum and average are 0 for types 24, 48 and 49. These are constant-rate rows, so
    // derived() does not divide by that maximum.
    double bitRate, maxBitRate, avgBitRate;
    ByStd vbv;
    int mquant;
    ByStd videoFormat, primaries, transfer, matrix;
    std::vector<Extra> extras;
};

// The two parts of the per-type table, one row per type.
const std::vector<Row> kRows = {
    {0, "MPEG-1 NTSC video", "MPEG-1 PAL video", 352, {240, 288}, {352, 352}, {240, 288}, {12, 8}, {4, 3}, 4, 8, 1, 1, 0, 1, 0, {1, 0, 0, 0}, {15, 15}, 3, 0, 1, 1700000, 1856000, 1700000, {0, 0}, 6, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {}},
    {1, "MPEG-1 VideoCD NTSC video", "MPEG-1 VideoCD PAL video", 352, {240, 288}, {352, 352}, {240, 288}, {12, 8}, {4, 3}, 4, 8, 1, 1, 0, 1, 0, {1, 0, 0, 0}, {18, 15}, 3, 0, 1, 1150000, 1151929, 1140000, {20, 20}, 8, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {{"constrparms", 1}, {"user_iquant", 1}, {"user_niquant", 1}}},
    {13, "MPEG-1 DVD NTSC video", "MPEG-1 DVD PAL video", 352, {240, 288}, {352, 352}, {240, 288}, {12, 8}, {4, 3}, 4, 8, 1, 1, 0, 1, 0, {1, 0, 0, 0}, {15, 15}, 3, 0, 0, 1856000, 1856000, 1700000, {20, 20}, 6, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {}},
    {15, "MPEG-1 DVD-VR NTSC video", "MPEG-1 DVD-VR PAL video", 352, {240, 288}, {352, 352}, {240, 288}, {12, 8}, {4, 3}, 4, 8, 1, 1, 0, 1, 0, {1, 0, 0, 0}, {15, 15}, 3, 0, 0, 1856000, 1856000, 1700000, {20, 20}, 6, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {}},
    {2, "MPEG-2 NTSC video", "MPEG-2 PAL video", 720, {480, 576}, {720, 720}, {480, 576}, {2, 2}, {4, 3}, 4, 8, 0, 0, 0, 1, 1, {0, 1, 1, 1}, {15, 12}, 3, 0, 0, 6000000, 8000000, 4200000, {0, 0}, 10, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {}},
    {3, "MPEG-2 SuperVCD NTSC video", "MPEG-2 SuperVCD PAL video", 480, {480, 576}, {720, 720}, {480, 576}, {2, 2}, {4, 3}, 4, 8, 0, 0, 0, 1, 0, {0, 1, 1, 1}, {15, 15}, 3, 0, 0, 2375000, 2420000, 2376000, {112, 112}, 12, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {{"embed_SVCD_user_blocks", 1}, {"user_iquant", 1}, {"user_niquant", 1}}},
    {4, "MPEG-2 DVD-Video NTSC video", "MPEG-2 DVD-Video PAL video", 720, {480, 576}, {720, 720}, {480, 576}, {2, 2}, {4, 3}, 4, 8, 0, 0, 0, 1, 1, {0, 1, 1, 1}, {15, 12}, 3, 0, 0, 6000000, 9500000, 6000000, {112, 112}, 10, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {}},
    {14, "MPEG-2 DVD-VR NTSC video", "MPEG-2 DVD-VR PAL video", 720, {480, 576}, {720, 720}, {480, 576}, {2, 2}, {4, 3}, 4, 8, 0, 0, 0, 1, 1, {0, 1, 1, 1}, {15, 12}, 3, 0, 0, 6000000, 9500000, 6000000, {112, 112}, 10, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {}},
    {8, "MPEG-2 DVB NTSC video", "MPEG-2 DVB PAL video", 720, {480, 576}, {720, 720}, {480, 576}, {2, 2}, {4, 3}, 4, 8, 0, 0, 0, 1, 1, {0, 1, 1, 1}, {15, 12}, 3, 0, 0, 6000000, 8000000, 6000000, {112, 112}, 10, {2, 1}, {6, 5}, {6, 5}, {6, 5}, {}},
    {9, "MPEG-2 MicroMV NTSC video", "MPEG-2 MicroMV PAL video", 720, {480, 576}, {720, 720}, {480, 576}, {2, 2}, {4, 3}, 4, 8, 0, 0, 0, 1, 1, {0, 1, 1, 1}, {15, 12}, 3, 0, 1, 12000000, 12000000, 8000000, {112, 82}, 10, {2, 1}, {6, 5}, {6, 5}, {6, 5}, {}},
    {10, "MPEG-2 DVHS NTSC video", "MPEG-2 DVHS PAL video", 1280, {720, 720}, {1280, 1280}, {720, 720}, {3, 3}, {7, 6}, 4, 4, 1, 1, 0, 1, 1, {1, 1, 1, 0}, {15, 12}, 3, 0, 0, 10400000, 12000000, 10400000, {224, 224}, 10, {2, 1}, {1, 1}, {1, 1}, {1, 1}, {}},
    {11, "MPEG-2 ATSC NTSC video", "MPEG-2 ATSC PAL video", 1920, {1080, 1080}, {1920, 1920}, {1080, 1080}, {3, 3}, {4, 3}, 4, 4, 0, 0, 0, 1, 1, {0, 1, 1, 1}, {15, 12}, 3, 0, 0, 18000000, 19400000, 18000000, {488, 488}, 10, {2, 1}, {1, 1}, {1, 1}, {1, 1}, {}},
    {12, "MPEG-2 ATSC HDR NTSC video", "MPEG-2 ATSC HDR PAL video", 1920, {1080, 1080}, {1920, 1920}, {1080, 1080}, {3, 3}, {4, 3}, 4, 4, 0, 0, 0, 1, 1, {0, 1, 1, 1}, {15, 12}, 3, 0, 0, 18000000, 19400000, 18000000, {488, 488}, 10, {2, 1}, {1, 1}, {1, 1}, {1, 1}, {}},
    {18, "MPEG-2 HDV HD1 NTSC video", "MPEG-2 HDV HD1 PAL video", 1280, {720, 720}, {1280, 1280}, {720, 720}, {3, 3}, {4, 3}, 4, 6, 1, 1, 0, 1, 1, {1, 1, 1, 0}, {6, 6}, 3, 1, 1, 18300000, 18300000, 15300000, {301, 361}, 10, {2, 1}, {1, 1}, {1, 1}, {1, 1}, {}},
    {19, "MPEG-2 HDV HD2 NTSC video", "MPEG-2 HDV HD2 PAL video", 1440, {1080, 1080}, {1440, 1440}, {1080, 1080}, {3, 3}, {4, 3}, 4, 6, 0, 0, 1, 1, 1, {0, 1, 1, 1}, {15, 12}, 3, 0, 1, 25000000, 25000000, 22000000, {448, 448}, 10, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {{"write_sde", 1}, {"write_sec", 0}, {"features_flags", 0x880}}},
    {20, "MPEG-2 D10 NTSC video", "MPEG-2 D10 PAL video", 720, {512, 608}, {720, 720}, {512, 608}, {2, 2}, {4, 3}, 7, 8, 0, 0, 1, 2, 2, {0, 1, 1, 0}, {1, 1}, 1, 0, 1, 25000000, 25000000, 25000000, {0, 0}, 10, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {{"write_sde", 1}, {"features_flags", 0x3000800}}},
    {21, "MPEG-2 D10 NTSC video", "MPEG-2 D10 PAL video", 720, {512, 608}, {720, 720}, {512, 608}, {2, 2}, {4, 3}, 7, 8, 0, 0, 1, 2, 2, {0, 1, 1, 0}, {1, 1}, 1, 0, 1, 30000000, 30000000, 30000000, {0, 0}, 10, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {{"write_sde", 1}, {"features_flags", 0x3000800}}},
    {22, "MPEG-2 D10 NTSC video", "MPEG-2 D10 PAL video", 720, {512, 608}, {720, 720}, {512, 608}, {2, 2}, {4, 3}, 7, 8, 0, 0, 1, 2, 2, {0, 1, 1, 0}, {1, 1}, 1, 0, 1, 40000000, 40000000, 40000000, {0, 0}, 10, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {{"write_sde", 1}, {"features_flags", 0x3000800}}},
    {23, "MPEG-2 D10 NTSC video", "MPEG-2 D10 PAL video", 720, {512, 608}, {720, 720}, {512, 608}, {2, 2}, {4, 3}, 7, 8, 0, 0, 1, 2, 2, {0, 1, 1, 0}, {1, 1}, 1, 0, 1, 50000000, 50000000, 50000000, {0, 0}, 10, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {{"write_sde", 1}, {"features_flags", 0x3000800}}},
    {28, "MPEG-2 D10 NTSC video", "MPEG-2 D10 PAL video", 720, {512, 608}, {720, 720}, {512, 608}, {2, 2}, {4, 3}, 7, 8, 0, 0, 1, 2, 2, {0, 1, 1, 0}, {1, 1}, 1, 0, 1, 25000000, 25000000, 25000000, {0, 0}, 10, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {{"write_sde", 1}, {"features_flags", 0x3000800}}},
    {29, "MPEG-2 D10 NTSC video", "MPEG-2 D10 PAL video", 720, {512, 608}, {720, 720}, {512, 608}, {2, 2}, {4, 3}, 7, 8, 0, 0, 1, 2, 2, {0, 1, 1, 0}, {1, 1}, 1, 0, 1, 30000000, 30000000, 30000000, {0, 0}, 10, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {{"write_sde", 1}, {"features_flags", 0x3000800}}},
    {30, "MPEG-2 D10 NTSC video", "MPEG-2 D10 PAL video", 720, {512, 608}, {720, 720}, {512, 608}, {2, 2}, {4, 3}, 7, 8, 0, 0, 1, 2, 2, {0, 1, 1, 0}, {1, 1}, 1, 0, 1, 40000000, 40000000, 40000000, {0, 0}, 10, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {{"write_sde", 1}, {"features_flags", 0x3000800}}},
    {31, "MPEG-2 D10 NTSC video", "MPEG-2 D10 PAL video", 720, {512, 608}, {720, 720}, {512, 608}, {2, 2}, {4, 3}, 7, 8, 0, 0, 1, 2, 2, {0, 1, 1, 0}, {1, 1}, 1, 0, 1, 50000000, 50000000, 50000000, {0, 0}, 10, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {{"write_sde", 1}, {"features_flags", 0x3000800}}},
    {24, "MPEG-2 CableLabs NTSC video", "MPEG-2 CableLabs PAL video", 528, {480, 576}, {528, 528}, {480, 576}, {2, 2}, {4, 3}, 4, 8, 0, 0, 0, 1, 1, {0, 1, 1, 1}, {15, 12}, 3, 0, 1, 3180000, 0, 0, {112, 112}, 10, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {}},
    {48, "MPEG-2 CableLabs NTSC video", "MPEG-2 CableLabs PAL video", 1280, {720, 720}, {1280, 1280}, {720, 720}, {3, 3}, {7, 6}, 4, 4, 1, 1, 0, 1, 1, {1, 1, 1, 1}, {15, 12}, 3, 0, 1, 15000000, 0, 0, {0, 0}, 10, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {{"motion_search_type", 23}, {"qt_noise_sensitivity", 0}}},
    {49, "MPEG-2 CableLabs NTSC video", "MPEG-2 CableLabs PAL video", 1920, {1080, 1080}, {1920, 1920}, {1080, 1080}, {3, 3}, {4, 3}, 4, 4, 0, 0, 0, 1, 1, {0, 1, 1, 1}, {15, 12}, 3, 0, 1, 15000000, 0, 0, {0, 0}, 10, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {{"motion_search_type", 23}, {"qt_noise_sensitivity", 0}}},
    {25, "MPEG-2 HD-DVD NTSC video", "MPEG-2 HD-DVD PAL video", 1920, {1080, 1080}, {1920, 1920}, {1080, 1080}, {3, 3}, {4, 3}, 4, 4, 0, 0, 0, 1, 1, {0, 1, 1, 1}, {15, 12}, 3, 0, 0, 20000000, 24000000, 20000000, {112, 112}, 10, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {}},
    {26, "MPEG-2 Blu-ray NTSC video", "MPEG-2 Blu-ray PAL video", 720, {480, 576}, {720, 720}, {480, 576}, {2, 2}, {4, 3}, 4, 8, 0, 0, 0, 1, 1, {0, 1, 1, 1}, {15, 12}, 2, 0, 1, 8000000, 10000000, 8000000, {112, 112}, 10, {2, 1}, {6, 5}, {6, 5}, {6, 5}, {}},
    {27, "MPEG-2 Blu-ray HDMV NTSC video", "MPEG-2 Blu-ray HDMV PAL video", 1920, {1080, 1080}, {1920, 1920}, {1080, 1080}, {3, 3}, {4, 3}, 4, 4, 0, 0, 0, 1, 1, {0, 1, 1, 1}, {15, 12}, 2, 0, 0, 30000000, 34000000, 30000000, {597, 597}, 10, {2, 1}, {1, 1}, {1, 1}, {1, 1}, {}},
    {32, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, {1080, 1080}, {1440, 1440}, {1080, 1080}, {3, 3}, {4, 3}, 4, 6, 0, 0, 1, 1, 1, {0, 1, 1, 1}, {15, 15}, 3, 0, 1, 25000000, 25000000, 25000000, {448, 448}, 10, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {{"write_sde", 1}, {"features_flags", 0x2000880}}},
    {33, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, {1080, 1080}, {1440, 1440}, {1080, 1080}, {3, 3}, {4, 3}, 4, 4, 0, 0, 1, 1, 1, {0, 1, 1, 1}, {15, 15}, 3, 0, 0, 13125000, 17500000, 13125000, {597, 597}, 10, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {{"write_sde", 1}, {"features_flags", 0x2000880}}},
    {34, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, {1080, 1080}, {1440, 1440}, {1080, 1080}, {3, 3}, {4, 3}, 4, 4, 0, 0, 1, 1, 1, {0, 1, 1, 1}, {15, 15}, 3, 0, 0, 26250000, 35000000, 26250000, {597, 597}, 10, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {{"write_sde", 1}, {"features_flags", 0x2000880}}},
    {35, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, {540, 540}, {1440, 1440}, {540, 540}, {3, 3}, {4, 3}, 4, 6, 1, 1, 0, 1, 1, {1, 1, 1, 1}, {15, 15}, 3, 0, 1, 12500000, 12500000, 12500000, {448, 448}, 10, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {{"write_sde", 1}, {"features_flags", 0x2000880}}},
    {36, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, {540, 540}, {1440, 1440}, {540, 540}, {3, 3}, {4, 3}, 4, 4, 1, 1, 0, 1, 1, {1, 1, 1, 1}, {15, 15}, 3, 0, 0, 6562500, 8750000, 6562500, {597, 597}, 10, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {{"write_sde", 1}, {"features_flags", 0x2000880}}},
    {37, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, {540, 540}, {1440, 1440}, {540, 540}, {3, 3}, {4, 3}, 4, 4, 1, 1, 0, 1, 1, {1, 1, 1, 1}, {15, 15}, 3, 0, 0, 13125000, 17500000, 13125000, {597, 597}, 10, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {{"write_sde", 1}, {"features_flags", 0x2000880}}},
    {38, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1280, {720, 720}, {1280, 1280}, {720, 720}, {3, 3}, {7, 6}, 4, 4, 1, 1, 0, 1, 1, {1, 1, 1, 1}, {12, 12}, 3, 0, 0, 26250000, 35000000, 26250000, {597, 597}, 10, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {{"write_sde", 1}, {"features_flags", 0x2000880}}},
    {39, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1920, {1080, 1080}, {1920, 1920}, {1080, 1080}, {3, 3}, {4, 3}, 7, 4, 0, 0, 1, 2, 1, {0, 1, 1, 1}, {15, 15}, 3, 0, 1, 50000000, 50000000, 50000000, {1088, 1088}, 10, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {{"write_sde", 1}, {"features_flags", 0x2000880}}},
    {40, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1280, {720, 720}, {1280, 1280}, {720, 720}, {3, 3}, {7, 6}, 7, 4, 1, 1, 0, 2, 1, {1, 1, 1, 1}, {12, 12}, 3, 0, 1, 50000000, 50000000, 50000000, {1088, 1088}, 10, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {{"write_sde", 1}, {"features_flags", 0x2000880}}},
    {41, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1920, {1080, 1080}, {1920, 1920}, {1080, 1080}, {3, 3}, {4, 3}, 4, 4, 0, 0, 1, 1, 1, {0, 1, 1, 1}, {15, 12}, 3, 0, 0, 26250000, 35000000, 26250000, {597, 597}, 10, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {{"write_sde", 1}, {"features_flags", 0x2000880}}},
    {42, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1440, {1080, 1080}, {1440, 1440}, {1080, 1080}, {3, 3}, {4, 3}, 4, 6, 0, 0, 1, 1, 1, {0, 1, 1, 1}, {15, 12}, 3, 0, 1, 25000000, 25000000, 25000000, {448, 448}, 10, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {{"write_sde", 1}, {"features_flags", 0x2000880}}},
    {43, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1280, {720, 720}, {1280, 1280}, {720, 720}, {3, 3}, {7, 6}, 4, 4, 1, 1, 0, 1, 1, {1, 1, 1, 1}, {12, 12}, 3, 0, 0, 26250000, 35000000, 26250000, {597, 597}, 10, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {{"write_sde", 1}, {"features_flags", 0x2000880}}},
    {46, "MPEG-2 XDCAM video", "MPEG-2 XDCAM video", 1920, {540, 540}, {1920, 1920}, {540, 540}, {3, 3}, {4, 3}, 7, 4, 1, 1, 0, 2, 1, {1, 1, 1, 1}, {15, 15}, 3, 0, 1, 25000000, 25000000, 25000000, {1088, 1088}, 10, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {{"write_sde", 1}, {"features_flags", 0x2000880}}},
    {17, nullptr, nullptr, 720, {480, 576}, {720, 720}, {480, 576}, {2, 2}, {4, 3}, 4, 8, 1, 1, 0, 1, 0, {1, 0, 0, 0}, {15, 12}, 3, 0, 0, 6000000, 6000000, 4200000, {112, 112}, 10, {2, 1}, {4, 5}, {4, 5}, {5, 5}, {}},
};

// Expected in both intra_q and chroma_intra_q. The bytes are compared position by position, so
// their order matters as much as their values.
const uint8_t kIntra[64] = {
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
// Expected in both inter_q and chroma_inter_q, compared in the same bytewise manner.
const uint8_t kInter[64] = {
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

double standardRate(int code)
{
    // Slot 0 is a filler that lets the code index the array directly: 3 gives 25 and 4 gives
    // 30000/1001, about 29.97. The quotients are kept as double divisions because the result is
    // later compared bit for bit, which a rounded 29.97 would fail. Codes outside 1 to 8 give 0.
    const double rates[] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
    return code >= 1 && code <= 8 ? rates[code] : 0.0;
}

// Writes a field by its key, through the section's table (whose offsets the layout test
// checks).
void setField(mpeg_v_settings& s, const char* key, long long v)
{
    // The key is looked up in the same table that expectSameBlock() walks, and the first match is
    // written.
    size_t n = 0;
    const ConfigTableEntry* e = mp2vIniEntries(&n);
    for (size_t i = 0; i < n; ++i) {
        if (std::strcmp(e[i].key, key) != 0)
            continue;
        auto* p = reinterpret_cast<unsigned char*>(&s) + e[i].offset;
        // Only two widths are handled: one byte for "uint8" and four bytes for every other type. A
        // field stored as a double therefore cannot go into the extras of a row.
        if (std::strcmp(e[i].type, "uint8") == 0) {
            *p = static_cast<uint8_t>(v);
        } else {
            const int32_t x = static_cast<int32_t>(v);
            // memcpy writes the value without assuming that the byte offset is aligned for an
            // int32_t.
            std::memcpy(p, &x, 4);
        }
        return;
    }
    // A mistyped key in a row marks the test as failed but does not stop it, so the remaining rows
    // are still compared.
    ADD_FAILURE() << "no field " << key;
}

// Expected horizontal code for a motion range. Up to code 9, code k covers ranges below 2^(k+2):
// 63 gives 4 and 64 gives 5. The additional conditions cap the result at 4 when constrained, at 7
// for level 10 or MPEG-1, and at 8 for level 8. The order of the tests matters, since the first
// hit wins: 5000 gives 8 at level 8, but falls through to 1 at level 4 when nothing caps it.
int horFcode(int r, bool constrained, int level, bool mpeg1)
{
    if (r < 8) return 1;
    if (r < 16) return 2;
    if (r < 32) return 3;
    if (r < 64 || constrained) return 4;
    if (r < 128) return 5;
    if (r < 256) return 6;
    if (r < 512 || level == 10 || mpeg1) return 7;
    if (r < 1024 || level == 8) return 8;
    if (r < 2048) return 9;
    return 1;
}

// The vertical code follows the same steps but stops at 5, or at 4 when constrained or at level
// 10. A range of 64 thus gives 5 at level 8 and 4 at level 10, and larger ranges do not raise it
// further.
int vertFcode(int r, bool constrained, int level)
{
    if (r < 8) return 1;
    if (r < 16) return 2;
    if (r < 32) return 3;
    if (r < 64 || level == 10) return 4;
    return constrained ? 4 : 5;
}

// The comparison `type < 2` also takes in negative types. Type 17 counts as MPEG-1 here although
// its neighbours 16 and 18 do not.
bool mpeg1ForDefaults(int type)
{
    return type < 2 || type == 13 || type == 15 || type == 17;
}

// Computes the expected motion table from fields already in the block: picture size, M, level and
// constrparms. It must therefore run after all of these have their final values.
void expectMotion(mpeg_v_settings& s, int type)
{
    const bool mpeg1 = mpeg1ForDefaults(type);
    // Largest range stored in an entry: 127 for MPEG-2, but 63 for MPEG-1 and for level 10.
    const int cap = (!mpeg1 && s.level != 10) ? 127 : 63;
    // Range per picture of distance, in integer arithmetic that rounds down. A width of 720 gives
    // (12240 + 1055) / 512 = 25, and a height of 576 gives 10847 / 512 = 21.
    int sx = (s.def_horizontal_size * 17 + 1055) / 512;
    int sy = (s.def_vertical_size * 17 + 1055) / 512;
    // These two types use a fixed 7 in both directions whatever their picture size, so with M = 3
    // entry 0 gets 21.
    if (type == 48 || type == 49)
        sx = sy = 7;
    const int M = s.M;
    const bool c = s.constrparms != 0;
    const int level = s.level;
    auto lim = [cap](int v) { return v < cap ? v : cap; };
    // Entry 0 spans the full distance M and has forward values only; its backward fields stay 0
    // from the initialiser. For type 2 in PAL, 3 * 25 = 75 stays below the cap of 127, while type
    // 17 is cut to 63.
    motion_data_entry e0{};
    e0.sxf = lim(M * sx);
    e0.syf = lim(M * sy);
    e0.forw_hor_f_code = horFcode(e0.sxf, c, level, mpeg1);
    e0.forw_vert_f_code = vertFcode(e0.syf, c, level);
    s.motion_data[0] = e0;
    // Entry i lies i pictures after one reference and M - i before the next, so the forward and
    // backward ranges mirror each other: with M = 3 and sx = 25, entry 1 has 25 and 50, entry 2
    // has 50 and 25. With M = 1, as in the D10 rows, the loop does not run. Entries from M on keep
    // the zeros set by base().
    for (int i = 1; i < M; ++i) {
        motion_data_entry e{};
        e.sxf = lim(i * sx);
        e.syf = lim(i * sy);
        e.sxb = lim((M - i) * sx);
        e.syb = lim((M - i) * sy);
        e.forw_hor_f_code = horFcode(e.sxf, c, level, mpeg1);
        e.forw_vert_f_code = vertFcode(e.syf, c, level);
        e.back_hor_f_code = horFcode(e.sxb, c, level, mpeg1);
        e.back_vert_f_code = vertFcode(e.syb, c, level);
        s.motion_data[i] = e;
    }
}

// Common starting values for both kinds of expectation. expectedFor() overwrites many of them from
// its row, while expectedForOther() keeps most.
void base(mpeg_v_settings& s, int type, bool pal)
{
    // Clearing the whole block also gives the reserved bytes, and every field not named below, an
    // expected value of 0.
    std::memset(&s, 0, sizeof(s));
    s.video_type = type;
    // Rows that need other flags replace this whole word, which is why their values, such as
    // 0x3000800, contain 0x800 again.
    s.features_flags = 0x800;
    s.N = 15;
    s.M = 3;
    s.write_sh = 1;
    s.write_sec = 1;
    s.profile = 4;
    s.level = 8;
    s.chroma_format = 1;
    s.matrix_coefficients = 5;
    // Row has no column for this field or for rate_control_mode, and no extra names them, so these
    // values are expected for every type.
    s.min_frame_percent = 25;
    s.rate_control_mode = 1;
    // This value survives for types without a row. expectedFor() changes it to 17, and the extras
    // of types 48 and 49 bring it back to 23.
    s.motion_search_type = 23;
    std::memcpy(s.intra_q, kIntra, 64);
    std::memcpy(s.chroma_intra_q, kIntra, 64);
    std::memcpy(s.inter_q, kInter, 64);
    std::memcpy(s.chroma_inter_q, kInter, 64);
    // PAL starts from code 3 (25 pictures per second) and NTSC from code 4 (30000/1001).
    s.frame_rate_code = pal ? 3 : 4;
    s.color_primaries = pal ? 5 : 4;
    s.transfer_characteristics = pal ? 5 : 4;
    s.video_format = pal ? 1 : 2;
    // The flavour decides the picture coding fields that follow. Table rows overwrite all of them,
    // so these choices count only for types without a row.
    const bool mpeg1 = mpeg1ForDefaults(type);
    s.dc_prec = mpeg1 ? 0 : 1;
    s.prog_seq = mpeg1 ? 1 : 0;
    s.prog_frame = mpeg1 ? 1 : 0;
    for (int i = 0; i < 3; ++i) {
        s.frame_pred_dct_tab[i] = mpeg1 ? 1 : 0;
        s.qscale_tab[i] = mpeg1 ? 0 : 1;
        s.intravlc_tab[i] = mpeg1 ? 0 : 1;
        s.altscan_tab[i] = mpeg1 ? 0 : 1;
    }
}

// Fills the fields that depend on others. Call it last: it reads the frame rate code, the bit
// rates, M and the closed GOP interval, and passes on the inputs of expectMotion().
void derived(mpeg_v_settings& s, int type)
{
    s.frame_rate = standardRate(s.frame_rate_code);
    expectMotion(s, type);
    const bool cbr = s.constant_bitrate == MP2V_RATE_CONSTANT;
    s.fixed_vbv_delay = cbr ? 0 : 1;
    // Only variable rates get a minimum, 0.85 * avg * avg / max. For type 2 that is 0.85 * 4200000
    // * 4200000 / 8000000 = 1874250. For constant rates the field keeps the 0 from base().
    // Reordering the factors could change the last bit of the double and break the bytewise
    // comparison.
    if (!cbr)
        s.min_bit_rate = s.avg_bit_rate * 0.85 * s.avg_bit_rate / s.max_bit_rate;
    // A closed GOP interval adds one picture to the minimum: type 18 has M = 3 and interval 1,
    // giving 4, while the D10 types with M = 1 and no interval give 1.
    s.min_N = s.M + (s.ClosedGOP_Interval ? 1 : 0);
}

// Builds the expected block in layers: base values, then the columns of the row, then its extras,
// then the derived fields. Later layers win, so the order must stay.
mpeg_v_settings expectedFor(const Row& r, bool pal)
{
    mpeg_v_settings s;
    base(s, r.type, pal);
    s.def_horizontal_size = r.width;
    s.def_vertical_size = r.height(pal);
    s.display_horizontal_size = r.displayWidth(pal);
    s.display_vertical_size = r.displayHeight(pal);
    s.aspectratio = r.aspect(pal);
    // Replaces the code set by base(), because some rows use another pair: types 10, 38, 40, 43
    // and 48 have 7 for NTSC and 6 for PAL.
    s.frame_rate_code = r.frameRateCode(pal);
    s.profile = r.profile;
    s.level = r.level;
    s.prog_seq = r.progSeq;
    s.prog_frame = r.progFrame;
    s.topfirst = r.topfirst;
    s.chroma_format = r.chroma;
    s.dc_prec = r.dcPrec;
    for (int i = 0; i < 3; ++i) {
        s.frame_pred_dct_tab[i] = r.pic[0];
        s.qscale_tab[i] = r.pic[1];
        s.intravlc_tab[i] = r.pic[2];
        s.altscan_tab[i] = r.pic[3];
    }
    s.N = r.N(pal);
    s.M = r.M;
    s.ClosedGOP_Interval = r.closedGop;
    s.constant_bitrate = r.cbr;
    s.bit_rate = r.bitRate;
    s.max_bit_rate = r.maxBitRate;
    s.avg_bit_rate = r.avgBitRate;
    s.vbv_buffer_size = r.vbv(pal);
    s.mquant_value = static_cast<uint32_t>(r.mquant);
    s.video_format = r.videoFormat(pal);
    s.color_primaries = r.primaries(pal);
    s.transfer_characteristics = r.transfer(pal);
    s.matrix_coefficients = r.matrix(pal);
    // Both values are shared by the table types and must be set before the extras, since types 48
    // and 49 replace them with 23 and 0.
    s.motion_search_type = 17;
    s.qt_noise_sensitivity = 5;
    for (const Extra& e : r.extras) {
        // The flags are assigned to the member directly, without a key lookup, and replace the
        // value from base() instead of being combined with it.
        if (std::strcmp(e.field, "features_flags") == 0)
            s.features_flags = static_cast<uint32_t>(e.value);
        else
            setField(s, e.field, e.value);
    }
    // Has to follow the extras as well as the columns, because constrparms, which affects the
    // motion codes, is set only through an extra.
    derived(s, r.type);
    return s;
}

// Expectation for types that have no row. The display sizes and qt_noise_sensitivity are not set
// here, so they are expected to be 0, unlike in most table types.
mpeg_v_settings expectedForOther(int type, bool pal)
{
    mpeg_v_settings s;
    base(s, type, pal);
    s.def_horizontal_size = 720;
    s.def_vertical_size = pal ? 576 : 480;
    s.aspectratio = 2;
    // A variable rate makes derived() compute a minimum: 0.85 * 4200000 * 4200000 / 6000000 =
    // 2499000.
    s.constant_bitrate = MP2V_RATE_VARIABLE;
    s.bit_rate = 6000000;
    s.max_bit_rate = 6000000;
    s.avg_bit_rate = 4200000;
    s.vbv_buffer_size = 112;
    s.N = pal ? 12 : 15;
    s.M = 3;
    s.mquant_value = 10;
    derived(s, type);
    return s;
}

// Field-by-field comparison, naming the first field that differs.
void expectSameBlock(const mpeg_v_settings& got, const mpeg_v_settings& want, const std::string& what)
{
    size_t n = 0;
    const ConfigTableEntry* e = mp2vIniEntries(&n);
    const auto* g = reinterpret_cast<const unsigned char*>(&got);
    const auto* w = reinterpret_cast<const unsigned char*>(&want);
    for (size_t i = 0; i < n; ++i) {
        // A field is taken to reach up to the offset of the next table entry, and the last one to
        // the end of the struct. This needs the entries in ascending order of offset, otherwise
        // the unsigned subtraction would wrap round.
        const size_t end = i + 1 < n ? e[i + 1].offset : sizeof(mpeg_v_settings);
        size_t width = end - e[i].offset;
        // The reserved stretches that follow some fields are checked below.
        if (e[i].offset == 381) width = 3;
        // The shortened widths end exactly where the reserved stretches begin: 508 + 4 = 512, 837
        // + 4 = 841, 849 + 4 = 853, and likewise 381 + 3 = 384 for the entry above.
        if (e[i].offset == 508) width = 4;
        if (e[i].offset == 837) width = 4;
        if (e[i].offset == 849) width = 4;
        // Doubles are compared by their bytes too, without tolerance. The loop goes on after a
        // mismatch, so a failing type can report several fields.
        EXPECT_EQ(std::memcmp(g + e[i].offset, w + e[i].offset, width), 0)
            << what << ": field " << e[i].key;
    }
    for (size_t off : {384u, 512u, 841u, 853u}) {
        // The stretch at 384 is 8 bytes long, the one at 512 is 32 and the other two are 4 each.
        // Only `got` is examined, and the 0xCD filling from defaultsOf() makes a stretch that was
        // not cleared stand out.
        const size_t len = off == 512 ? 32 : (off == 384 ? 8 : 4);
        EXPECT_EQ(std::vector<unsigned char>(g + off, g + off + len), std::vector<unsigned char>(len, 0))
            << what << ": reserved bytes at " << off;
    }
}

// Runs the function under test on a prefilled block and returns the block by value. The first
// argument may be a video type or a preset identifier, and the returned name is handed out only if
// the caller asks for it.
mpeg_v_settings defaultsOf(int typeOrPreset, int pal, const char** name = nullptr)
{
    mpeg_v_settings s;
    std::memset(&s, 0xCD, sizeof(s)); // every byte must be written
    const char* n = builtinVideoDefaults(&s, typeOrPreset, pal);
    if (name)
        *name = n;
    return s;
}

// Returns null for a type without a row, so callers must check before using the result.
const Row* rowOf(int type)
{
    for (const Row& r : kRows) {
        if (r.type == type)
            return &r;
    }
    return nullptr;
}

} // namespace

TEST(Mp2vDefaults, EveryTableTypeMatchesForNtscAndPal)
{
    // Guards against a row being dropped by accident, which would otherwise only reduce what the
    // loop covers. Update the number when a row is added.
    ASSERT_EQ(kRows.size(), 43u);
    for (const Row& r : kRows) {
        for (int pal : {0, 1}) {
            const std::string what = "type " + std::to_string(r.type) + (pal ? " PAL" : " NTSC");
            const char* name = nullptr;
            const mpeg_v_settings got = defaultsOf(r.type, pal, &name);
            const char* wantName = pal ? r.namePal : r.nameNtsc;
            // A null expected name is checked as a pointer, separately from the string comparison.
            if (wantName)
                EXPECT_STREQ(name, wantName) << what;
            else
                EXPECT_EQ(name, nullptr) << what;
            expectSameBlock(got, expectedFor(r, pal != 0), what);
        }
    }
}

TEST(Mp2vDefaults, OtherTypesGetGenericMpeg2Values)
{
    // None of these types has a row in kRows. Type 16 is among them even though preset 0x1014
    // leads to it, and 99 stands well beyond the highest type in the table.
    for (int type : {5, 6, 7, 16, 44, 45, 47, 50, 51, 99}) {
        for (int pal : {0, 1}) {
            const std::string what = "type " + std::to_string(type) + (pal ? " PAL" : " NTSC");
            // Starts as a non-null string, so the null checked below must have been stored by the
            // call.
            const char* name = "x";
            const mpeg_v_settings got = defaultsOf(type, pal, &name);
            EXPECT_EQ(name, nullptr) << what;
            expectSameBlock(got, expectedForOther(type, pal != 0), what);
        }
    }
}

TEST(Mp2vDefaults, PresetIdentifiersGiveTheirTypesDefaults)
{
    // Several identifiers may share a type: 0x10100 and 0x10113 both give 32. Identifier 0x10117
    // is left out because it changes the rates of its type, and has its own test below.
    const struct {
        int id;
        int type;
    } presets[] = {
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
        {0x10118, 46},
    };
    for (const auto& p : presets) {
        for (int pal : {0, 1}) {
            // std::to_string prints decimal, so a failure for 0x1000 is reported as preset 4096.
            const std::string what = "preset " + std::to_string(p.id);
            const char* presetName = nullptr;
            const char* typeName = nullptr;
            const mpeg_v_settings byPreset = defaultsOf(p.id, pal, &presetName);
            const mpeg_v_settings byType = defaultsOf(p.type, pal, &typeName);
            EXPECT_EQ(mp2vPresetVideoType(p.id), p.type);
            EXPECT_EQ(byPreset.video_type, p.type) << what;
            // The whole struct can be compared at once because both blocks start from the same
            // 0xCD filling, so bytes that neither call writes are equal as well.
            EXPECT_EQ(std::memcmp(&byPreset, &byType, sizeof(byType)), 0) << what;
            // This compares the pointers, not the text: both calls must return the same string
            // object, or null for types 16 and 17.
            EXPECT_EQ(presetName, typeName) << what;
        }
    }
}

TEST(Mp2vDefaults, Xdcam720ConstantRatePreset)
{
    for (int pal : {0, 1}) {
        // Starts from type 38, a variable-rate type with 26250000 average and 35000000 maximum,
        // and turns it into a constant 25000000. Everything else, such as the buffer size of 597,
        // must stay as it is.
        mpeg_v_settings want = defaultsOf(38, pal);
        want.bit_rate = want.max_bit_rate = want.avg_bit_rate = 25000000;
        want.constant_bitrate = MP2V_RATE_CONSTANT;
        // These two depend on the rate mode and derived() is not run again here, so they are set
        // by hand to what a constant rate requires.
        want.fixed_vbv_delay = 0;
        want.min_bit_rate = 0;
        const mpeg_v_settings got = defaultsOf(0x10117, pal);
        EXPECT_EQ(got.video_type, 38);
        expectSameBlock(got, want, "preset 0x10117");
    }
}

TEST(Mp2vDefaults, WorkedExamples)
{
    const char* name = nullptr;
    mpeg_v_settings vcd = defaultsOf(1, 0, &name);
    EXPECT_STREQ(name, "MPEG-1 VideoCD NTSC video");
    EXPECT_EQ(vcd.def_horizontal_size, 352);
    EXPECT_EQ(vcd.def_vertical_size, 240);
    // The NTSC variant is the one with 18; the PAL variant of this type has 15.
    EXPECT_EQ(vcd.N, 18);
    EXPECT_EQ(vcd.aspectratio, 12);
    EXPECT_EQ(vcd.constant_bitrate, MP2V_RATE_CONSTANT);
    EXPECT_EQ(vcd.bit_rate, 1150000.0);
    EXPECT_EQ(vcd.vbv_buffer_size, 20);
    EXPECT_EQ(vcd.constrparms, 1);
    EXPECT_EQ(vcd.user_iquant, 1);
    EXPECT_EQ(vcd.user_niquant, 1);

    // The same block is reused for both calls; only the returned names matter here.
    EXPECT_STREQ(builtinVideoDefaults(&vcd, 14, 0), "MPEG-2 DVD-VR NTSC video");
    EXPECT_STREQ(builtinVideoDefaults(&vcd, 14, 1), "MPEG-2 DVD-VR PAL video");
    mpeg_v_settings dvdVr = defaultsOf(14, 1);
    mpeg_v_settings dvd = defaultsOf(4, 1);
    // Types 14 and 4 share all their defaults, so once the type number is made equal the blocks
    // must match byte for byte.
    dvdVr.video_type = 4;
    EXPECT_EQ(std::memcmp(&dvdVr, &dvd, sizeof(dvd)), 0);

    EXPECT_EQ(defaultsOf(18, 0).min_N, 4);
    EXPECT_EQ(defaultsOf(21, 1).min_N, 1);
    EXPECT_DOUBLE_EQ(defaultsOf(2, 1).min_bit_rate, 1874250.0);

    for (int type : {48, 49}) {
        const mpeg_v_settings s = defaultsOf(type, 0);
        EXPECT_EQ(s.motion_search_type, 23);
        EXPECT_EQ(s.qt_noise_sensitivity, 0);
        // 3 * 7 = 21, which lies between 16 and 31 and so gives code 3. A range derived from the
        // width of 1280 would be 44 per picture and would hit the cap of 127.
        EXPECT_EQ(s.motion_data[0].sxf, 21);
        EXPECT_EQ(s.motion_data[0].syf, 21);
        EXPECT_EQ(s.motion_data[0].forw_hor_f_code, 3);
        EXPECT_EQ(s.motion_data[0].forw_vert_f_code, 3);
    }

    const mpeg_v_settings t17 = defaultsOf(17, 0, &name);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(t17.def_horizontal_size, 720);
    // Three pictures at 25 each would make 75.
    EXPECT_EQ(t17.motion_data[0].sxf, 63); // MPEG-1 cap
    EXPECT_EQ(t17.prog_seq, 1);
    EXPECT_EQ(t17.qscale_tab[0], 0);
    // Looks at the last of the three slots, so filling only the first one would be noticed.
    EXPECT_EQ(t17.frame_pred_dct_tab[2], 1);
    // A null destination must be tolerated and gives a null name, even for a type that has one.
    EXPECT_EQ(builtinVideoDefaults(nullptr, 4, 0), nullptr);
}

TEST(Mp2vDefaults, MotionDataOfA720x576Picture)
{
    mpeg_v_settings s{};
    // M is 3 here, and 25 and 21 are the ranges per picture that expectMotion() derives for 720
    // and 576.
    fillMotionData(s.motion_data, 3, 2, 8, false, 25, 21);
    // The columns are forward codes, forward ranges, backward codes and backward ranges, each
    // horizontal before vertical. In entry 0 the range 75 needs code 5 while 63 still fits code 4;
    // in entry 1 the 25 and 21 give 3, and the 50 and 42 give 4.
    const int want[3][8] = {{5, 4, 75, 63, 0, 0, 0, 0}, {3, 3, 25, 21, 4, 4, 50, 42}, {4, 4, 50, 42, 3, 3, 25, 21}};
    for (int i = 0; i < 3; ++i) {
        const motion_data_entry e = s.motion_data[i];
        const int got[8] = {e.forw_hor_f_code, e.forw_vert_f_code, e.sxf, e.syf,
                            e.back_hor_f_code, e.back_vert_f_code, e.sxb, e.syb};
        EXPECT_EQ(std::vector<int>(got, got + 8), std::vector<int>(want[i], want[i] + 8)) << i;
    }
    // The array started zeroed, so this shows that nothing is written past entry M - 1.
    EXPECT_EQ(s.motion_data[3].sxf, 0);

    mpeg_v_settings untouched;
    std::memset(&untouched, 0x11, sizeof(untouched));
    mpeg_v_settings copy = untouched;
    // With M = 0 not even entry 0 may be written, which the bytewise comparison with the untouched
    // block confirms.
    fillMotionData(copy.motion_data, 0, 2, 8, false, 25, 21);
    EXPECT_EQ(std::memcmp(&copy, &untouched, sizeof(copy)), 0);
    fillMotionData(copy.motion_data, 1, 2, 8, false, 25, 21);
    EXPECT_EQ(copy.motion_data[0].sxf, 25);
    EXPECT_EQ(copy.motion_data[1].sxf, 0x11111111); // entries from M on are left alone
}

TEST(Mp2vDefaults, FcodeRules)
{
    // The expected codes are written out as literals instead of being taken from horFcode() and
    // vertFcode(), so this test does not depend on those helpers. Most cases sit on either side of
    // a limit, for example 63 and 64, and the others show a cap taking effect, such as 512 giving
    // 8 normally but 7 at level 10 or for MPEG-1.
    struct {
        int range;
        bool constrained;
        int level;
        bool mpeg1;
        int hor;
        int vert;
    } cases[] = {
        {0, false, 8, false, 1, 1},
        {7, false, 8, false, 1, 1},
        {8, false, 8, false, 2, 2},
        {15, false, 8, false, 2, 2},
        {16, false, 8, false, 3, 3},
        {31, false, 8, false, 3, 3},
        {32, false, 8, false, 4, 4},
        {63, false, 8, false, 4, 4},
        {64, false, 8, false, 5, 5},
        {64, true, 8, false, 4, 4},
        {64, false, 10, false, 5, 4},
        {127, false, 4, false, 5, 5},
        {128, false, 4, false, 6, 5},
        {255, false, 4, false, 6, 5},
        {256, false, 4, false, 7, 5},
        {511, false, 4, false, 7, 5},
        {512, false, 4, false, 8, 5},
        {512, false, 10, false, 7, 4},
        {512, false, 4, true, 7, 5},
        {1023, false, 4, false, 8, 5},
        {1024, false, 4, false, 9, 5},
        {1024, false, 8, false, 8, 5},
        {2047, false, 4, false, 9, 5},
        {2048, false, 4, false, 1, 5},
        {5000, false, 8, false, 8, 5},
        {5000, true, 4, false, 4, 4},
    };
    for (const auto& c : cases) {
        // Only the horizontal rule takes the MPEG-1 flag; the vertical one is decided by range,
        // constraint and level alone.
        EXPECT_EQ(defaultsHorFcodeForRange(c.range, c.constrained, c.level, c.mpeg1), c.hor) << c.range;
        EXPECT_EQ(defaultsVertFcodeForRange(c.range, c.constrained, c.level), c.vert) << c.range;
    }
}

TEST(Mp2vDefaults, FlavourRulesDifferOnPurpose)
{
    // The defaults count type 17 as MPEG-1, the dialog too; negative types are MPEG-1 for
    // the defaults only.
    EXPECT_FALSE(isMpeg2DefaultsType(17));
    EXPECT_FALSE(isMpeg2DialogType(17));
    EXPECT_FALSE(isMpeg2DefaultsType(-1));
    EXPECT_TRUE(isMpeg2DialogType(-1));
    for (int t : {0, 1, 13, 15}) {
        EXPECT_FALSE(isMpeg2DefaultsType(t));
        EXPECT_FALSE(isMpeg2DialogType(t));
    }
    // Type 16 has no row in the table, yet both rules must still count it as MPEG-2.
    for (int t : {2, 3, 14, 16, 18, 49}) {
        EXPECT_TRUE(isMpeg2DefaultsType(t));
        EXPECT_TRUE(isMpeg2DialogType(t));
    }
    // Type 17 must keep its row, since its MPEG-1 flavour combined with a 720-wide picture is
    // checked through the table as well.
    ASSERT_NE(rowOf(17), nullptr);
}
