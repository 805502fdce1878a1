/*
 * Holds the value and text pairs behind the dialog's combos. The same lists serve the form tables
 * and the field table, so a text edited here changes on both sides at once. Row order is display
 * order and need not follow the values.
 */
#include "mp4vlabels.h"

#include "kxblocks/m4_v_settings.h"

// The rates are matched exactly: a rate off the list has no text.
const KxRateChoice kMp4vFrameRates[14] = {
    {7.6, "7.60", false},
    {9.1, "9.10", false},
    {10.0, "10.00", false},
    {12.5, "12.50", false},
    {12.8, "12.80", false},
    {15.0, "15.00", false},
    {24000.0 / 1001.0, "23.98", false},
    {24.0, "24.00", false},
    {25.0, "25.00", false},
    {30000.0 / 1001.0, "29.97", false},
    {30.0, "30.00", false},
    {50.0, "50.00", false},
    {60000.0 / 1001.0, "59.94", false},
    {60.0, "60.00", false},
};
const KxChoice kMp4vPixelAspects[6] = {{1, "Square"}, {2, "4:3 PAL"}, {3, "4:3 NTSC"}, {4, "16:9 PAL"}, {5, "16:9 NTSC"}, {15, "Custom"}};
const KxChoice kMp4vPictureStructures[2] = {{0, "Progressive Frame"}, {1, "Interlaced Frame"}};
// Value 1 comes first, so row 0 stores 1 and row 1 stores 0.
const KxChoice kMp4vFieldOrders[2] = {{1, "Top Field First"}, {0, "Bottom Field First"}};
const KxChoice kMp4vBitrateModes[4] = {{MP4V_RATE_CONSTANT, "Constant Bitrate"},
                                       {MP4V_RATE_VARIABLE, "Variable Bitrate"},
                                       {MP4V_RATE_CONST_QUALITY, "Constant Quality"},
                                       {MP4V_RATE_CONST_QUANTIZER, "Constant Quantizer"}};
const KxChoice kMp4vQuantTypes[2] = {{0, "H.263"}, {1, "MPEG"}};
const KxChoice kMp4vSubPelModes[3] = {{0, "Full-pixel"}, {1, "Half-pixel"}, {2, "Quarter-pixel"}};
// A value n from 1 to 7 spans 2^(n+4) to each side: 1 gives 32 and 7 gives 2048. Value 0 is "Auto"
// and has no range.
const KxChoice kMp4vSearchRanges[8] = {
    {1, "[  -32,   31]"}, {2, "[  -64,   63]"}, {3, "[ -128,  127]"}, {4, "[ -256,  255]"}, {5, "[ -512,  511]"}, {6, "[-1024, 1023]"}, {7, "[-2048, 2047]"}, {0, "Auto"}};
const KxChoice kMp4vRoundings[2] = {{0, "Zero"}, {1, "Varying"}};
const KxChoice kMp4vPredictors[3] = {{0, "Easy"}, {1, "Standard"}, {2, "Check additional"}};
