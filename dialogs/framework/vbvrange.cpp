/*
 * Works out the limit and step of VBV spin boxes for the chosen unit, then applies to the boxes
 * just the parts marked as set.
 */
#include "kxdlg/vbvrange.h"

#include <climits>
#include <cmath>

#include <QSpinBox>

KxVbvRange kxVbvRange(int units, int bitrateBuffer, int maxBitrate)
{
    KxVbvRange r;
    switch (units) {
    case 0:
        r.setMaximum = r.setStep = true;
        r.maximum = 100;
        r.step = 1;
        break;
    case 1:
        r.setMaximum = r.setStep = true;
        r.maximum = bitrateBuffer;
        r.step = r.maximum / 100;
        break;
    case 2: {
        // Avoids a division by zero; the range goes back as constructed.
        if (maxBitrate == 0)
            break;
        // Buffer fill time in 90 kHz ticks: 4,000,000 over 8,000,000 gives 45,000 and a step of
        // 450.
        const double ticks = std::trunc(double(bitrateBuffer) / double(maxBitrate) * 90000.0);
        r.setMaximum = r.setStep = true;
        // Clamped before the cast, since converting a double outside the int range is undefined.
        r.maximum = ticks <= 0.0 ? 0 : (ticks >= double(INT_MAX) ? INT_MAX : int(ticks));
        r.step = r.maximum / 100;
        break;
    }
    default:
        r.setStep = true;
        r.step = 1;
        break;
    }
    return r;
}

void kxApplyVbvRange(const KxVbvRange& range, std::initializer_list<QSpinBox*> spins)
{
    for (QSpinBox* spin : spins) {
        // Lowering the maximum also pulls a larger current value down to it.
        if (range.setMaximum)
            spin->setMaximum(range.maximum);
        if (range.setStep)
            spin->setSingleStep(range.step);
    }
}
