#pragma once
// The PCM dialog's mapping between its parameter set and the named fields of the preset
// row and the page: "Audio Type" (the type's name), "Layer" (stream format), "Mode"
// (channels), "Quantization", "Emphasis", "Mute", "Dynamic Range X" and "Dynamic
// Range Y" (the two parts of the dynamic-range-control byte) and the display-only
// "Gain DB"; a state holding "Restore Preset" (a type name) asks for that type's
// defaults.

#include <QMap>
#include <QString>

#include "kxdlg/configstate.h"
#include "pcmplugin.h"

// The gain text of a dynamic-range-control byte: "No" for 128 (no gain change), else
// 24.082 - 6.0206 X - 0.2007 Y in the general format with six significant digits.
QString pcmGainText(int dynamicRangeControl);

// The whole state of the set: every field enabled except "Audio Type" under the type
// lock (KX_DLG_LOCK_TYPE) and, edited for the engine (KX_DLG_HOST_APPLICATION), the
// emphasis, mute and dynamic range fields of a layer other than DVD LPCM. A type code
// without a name is first replaced by the type it stands for (kxShownAudioType).
ConfigState pcmStateOf(pcm_param_set& set, const QMap<QString, int>& types, unsigned flags);

// Applies a (partial) state: "Restore Preset" sets the type of its name (0 when unknown)
// and fills the block with its defaults, nothing else is read; otherwise each field
// present replaces its value (unknown texts give the first code of their list: DVD
// LPCM, one channel, 16 bit, off). "Gain DB" is never read back.
void pcmApplyState(pcm_param_set& set, const ConfigState& state, const QMap<QString, int>& types,
                   PcmDefaultsFn defaults);
