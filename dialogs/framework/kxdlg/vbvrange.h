#pragma once
// The range of the VBV fullness spin boxes of a bitrate section, by the unit the
// section's units buttons choose: 0 per cent (0-100, step 1); 1 bits (up to the bitrate
// buffer, step a hundredth of it); 2 ticks of a 90 kHz clock (the buffer's duration at
// the maximum bit rate, step a hundredth). A duration is held within 0..INT_MAX before it
// becomes an int, and without a maximum bit rate it has no value: maximum and step stay.
// Any other unit leaves the maximum and makes the step 1.

#include <initializer_list>

class QSpinBox;

struct KxVbvRange {
    bool setMaximum = false;
    bool setStep = false;
    int maximum = 0;
    int step = 0;
};

KxVbvRange kxVbvRange(int units, int bitrateBuffer, int maxBitrate);

// Applies the range to the spin boxes with their signals live: a value cut by a new
// maximum is reported as a change.
void kxApplyVbvRange(const KxVbvRange& range, std::initializer_list<QSpinBox*> spins);
