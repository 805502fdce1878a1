#pragma once
// The MPEG audio dialog's mapping between its parameter set and the named fields of the
// preset row and the page: the whole state the dialog shows, and how a state the page or
// the preset row sends changes the set.
//
// Fields: "Audio Type" (the type's name), "Layer", "Mode", "Audio Frequency" (Hz),
// "Bitrate" (kbit/s text of the index for the rate and layer), "Psych Model",
// "Emphasis", and the header bits "Private", "Error Protection", "Copyright",
// "Original"; a state holding "Restore Preset" (a type name) asks for that type's
// defaults.

#include <QMap>
#include <QString>

#include "kxdlg/configstate.h"
#include "mpaplugin.h"

// The whole state of the set: every field enabled except "Audio Type" under the type
// lock (KX_DLG_LOCK_TYPE). A type code without a name is first replaced by the type it
// stands for (kxShownAudioType); a code still without one shows an empty name.
ConfigState mpaStateOf(mpa_param_set& set, const QMap<QString, int>& types, unsigned flags);

// Applies a (partial) state to the set: "Restore Preset" sets the type of its name (0
// when unknown) and fills the block with that type's defaults, and nothing else is read;
// otherwise each field present replaces its value (layer and rate first, so the bitrate
// text is looked up in the list of the new ones; a text in no list leaves the index).
void mpaApplyState(mpa_param_set& set, const ConfigState& state, const QMap<QString, int>& types,
                   MpaDefaultsFn defaults);
