/*
 * Holds the value and text lists that the VC-1 combos show and that the field table uses to turn
 * stored values into texts and back.
 */
#include "vc1labels.h"

#include "kxblocks/vc1_v_settings.h"

// The 1001 rates are kept as fractions because rates are matched exactly: 24000/1001 is 23.976...,
// so a stored 23.98 would not match the entry that shows that text.
const KxRateChoice kVc1FrameRates[14] = {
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
const KxChoice kVc1PictureStructures[2] = {{0, "Progressive"}, {2, "Interlaced (MBAFF)"}};
const KxChoice kVc1FieldOrders[2] = {{0, "Top Field First"}, {1, "Bot Field First"}};
// The first number is the value stored in the block, not the position in the combo: the fourth
// item stores 4, and 3 is not used.
const KxChoice kVc1Pulldowns[5] = {{0, "Not used"}, {1, "2:3"}, {2, "3:2"}, {4, "2:3 P"}, {5, "3:2 P"}};
const KxChoice kVc1BitrateModes[3] = {{VC1_RATE_CONSTANT, "Constant Bitrate"},
                                      {VC1_RATE_VARIABLE, "Variable Bitrate"},
                                      {VC1_RATE_CONST_QUANTIZER, "Constant Quantizer"}};
const KxChoice kVc1MeModes[3] = {{0, "Zero"}, {1, "Fast"}, {2, "Full"}};
const KxChoice kVc1SubPixelModes[3] = {{0, "Full-pixel"}, {1, "Half-pixel"}, {2, "Quarter-pixel"}};

const Vc1PixelAspect kVc1PixelAspects[13] = {
    {1, 1, "1:1"},
    {12, 11, "12:11"},
    {10, 11, "10:11"},
    {16, 11, "16:11"},
    {40, 33, "40:33"},
    {24, 11, "24:11"},
    {20, 11, "20:11"},
    {32, 11, "32:11"},
    {80, 33, "80:33"},
    {18, 11, "18:11"},
    {15, 11, "15:11"},
    {64, 33, "64:33"},
    {160, 99, "160:99"},
};
const char* const kVc1CustomAspect = "Custom";

// Gives 14 texts, the 13 ratios at their array positions 0 to 12 and "Custom" at 13.
QStringList vc1PixelAspectTexts()
{
    QStringList texts;
    for (const Vc1PixelAspect& a : kVc1PixelAspects)
        texts << QString::fromLatin1(a.text);
    texts << QString::fromLatin1(kVc1CustomAspect);
    return texts;
}
