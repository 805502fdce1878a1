#pragma once
// The VC-1 dialog's lists of item texts: each list fills its page's combo (translated in
// the page's context) and gives the state mapping the texts of the settings' values.

#include <QStringList>

#include "kxdlg/statemapping.h"

// Frame rates: matched exactly (a rate off the list sends nothing).
extern const KxRateChoice kVc1FrameRates[14];
extern const KxChoice kVc1PictureStructures[2];
extern const KxChoice kVc1FieldOrders[2];
extern const KxChoice kVc1Pulldowns[5];
extern const KxChoice kVc1BitrateModes[3]; // in the combo's order
extern const KxChoice kVc1MeModes[3];
extern const KxChoice kVc1SubPixelModes[3];

// A pixel aspect ratio of the list: the sample aspect pair and its text.
struct Vc1PixelAspect {
    int x;
    int y;
    const char* text;
};
extern const Vc1PixelAspect kVc1PixelAspects[13];
// The text of a pair that is not in the list (also the list's last item).
extern const char* const kVc1CustomAspect;

QStringList vc1PixelAspectTexts();
