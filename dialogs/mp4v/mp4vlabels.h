#pragma once
// The MPEG-4 dialog's lists of item texts: each list fills its page's combo (translated
// in the page's context) and gives the state mapping the texts of the settings' values.

#include "kxdlg/statemapping.h"

extern const KxRateChoice kMp4vFrameRates[14];
extern const KxChoice kMp4vPixelAspects[6];
extern const KxChoice kMp4vPictureStructures[2];
extern const KxChoice kMp4vFieldOrders[2];
extern const KxChoice kMp4vBitrateModes[4];
extern const KxChoice kMp4vQuantTypes[2];
extern const KxChoice kMp4vSubPelModes[3];
extern const KxChoice kMp4vSearchRanges[8]; // in the combo's order: "Auto" (0) last
extern const KxChoice kMp4vRoundings[2];
extern const KxChoice kMp4vPredictors[3];
