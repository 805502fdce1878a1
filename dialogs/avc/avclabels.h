#pragma once
// The AVC dialog's lists of item texts: each list fills its page's combo (translated in
// the page's context) and gives the state mapping the texts of the settings' values.

#include "kxdlg/statemapping.h"

extern const KxRateChoice kAvcFrameRates[14];
extern const KxChoice kAvcInterlace[3];
extern const KxChoice kAvcFieldOrder[2];
extern const KxChoice kAvcPulldown[8];
extern const KxChoice kAvcChroma[4]; // the last (4) has the empty text, no combo item
extern const KxChoice kAvcBitDepth[2];
extern const KxChoice kAvcBitrateModes[4]; // in the combo's order
extern const KxChoice kAvcMacroblockSearch[2];
extern const KxChoice kAvcSubpixelSearch[3];
extern const KxChoice kAvcEntropy[2];
