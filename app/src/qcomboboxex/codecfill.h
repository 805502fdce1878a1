#pragma once
// The first step of refilling a combo box bound to an encoder, shared by the codec-bound
// combos: updating on, items cleared, the encoder kept. Without an encoder the combo is
// disabled, updating goes off again, and the answer is false (nothing more to fill).

#include <QComboBox>

class KxCodec;

inline bool beginCodecFill(QComboBox* combo, KxCodec*& bound, KxCodec* encoder, bool& updating)
{
    updating = true;
    combo->clear();
    bound = encoder;
    if (bound)
        return true;
    updating = false;
    combo->setEnabled(false);
    return false;
}
