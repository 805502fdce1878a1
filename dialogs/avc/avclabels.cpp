/*
 * Pairs the stored values of the AVC settings with the texts shown for them. The pages and
 * avcfields.cpp use the same lists, and a value is the pair's first member, not its position.
 */
#include "avclabels.h"

#include "kxblocks/h264_v_settings.h"

// The three entries marked true are fractions over 1001; their texts are rounded, so 23.98 stands
// for 23.976 and cannot be turned back into the rate.
const KxRateChoice kAvcFrameRates[14] = {
    {7.6, "7.60", false},
    {9.1, "9.10", false},
    {10.0, "10.00", false},
    {12.5, "12.50", false},
    {12.8, "12.80", false},
    {15.0, "15.00", false},
    {24000.0 / 1001.0, "23.98", true},
    {24.0, "24.00", false},
    {25.0, "25.00", false},
    {30000.0 / 1001.0, "29.97", true},
    {30.0, "30.00", false},
    {50.0, "50.00", false},
    {60000.0 / 1001.0, "59.94", true},
    {60.0, "60.00", false},
};
const KxChoice kAvcInterlace[3] = {{0, "Progressive"}, {1, "Interlaced"}, {2, "MBAFF"}};
const KxChoice kAvcFieldOrder[2] = {{0, "Top Field First"}, {1, "Bot Field First"}};
// There is no value 3: the item at position 3 holds 4. avcAcceptBlock() refuses 6 and 8.
const KxChoice kAvcPulldown[8] = {{0, "Off"}, {1, "2:3"}, {2, "3:2"}, {4, "2:3 P"}, {5, "3:2 P"}, {6, "Auto"}, {7, "2:2"}, {8, "3:3"}};
const KxChoice kAvcChroma[4] = {{1, "4:0:0"}, {2, "4:2:0"}, {3, "4:2:2"}, {4, ""}};
const KxChoice kAvcBitDepth[2] = {{8, "8 bits"}, {10, "10 bits"}};
const KxChoice kAvcBitrateModes[4] = {{AVC_RATE_CONSTANT, "Constant Bitrate"},
                                      {AVC_RATE_VARIABLE, "Variable Bitrate"},
                                      {AVC_RATE_CONST_QUANTIZER, "Const. Quality - Constant Quantizer"},
                                      {AVC_RATE_AVERAGE_QUANTIZER, "Const. Quality - Average Quantizer"}};
const KxChoice kAvcMacroblockSearch[2] = {{0, "16 x 16"}, {1, "8 x 8"}};
const KxChoice kAvcSubpixelSearch[3] = {{0, "Full"}, {1, "Half"}, {2, "Quarter"}};
const KxChoice kAvcEntropy[2] = {{0, "CAVLC"}, {1, "CABAC"}};
