#pragma once
// The multiplexer dialog's mapping between its two blocks and the named fields of its
// pages: the muxer type names, the whole state the pages show (values and which controls
// are enabled), and how a state the pages send changes the blocks.

#include <QMap>
#include <QString>
#include <QStringList>

#include "kxdlg/configstate.h"
#include "mp2mplugin.h"

// The twenty muxer type names (translated in the "MPEG2MuxerDlg" context) and their
// codes, ordered by name.
QMap<QString, int> mp2mMuxerTypes();
// The first name (in name order) of a code; empty when none.
QString mp2mMuxerTypeName(const QMap<QString, int>& types, int code);

// The dialog's family rule: 0..4 and 13..15 are program streams, 7 none, every other
// code a transport stream.
bool mp2mIsProgramStream(int mplexType);

// What the dialog does with a block it opens: a type without a name becomes the type its
// code stands for (mplexTypeFromPresetId); MPEG_NONE first takes the MPEG-2 defaults.
void mp2mOpenBlock(mp2muxer_set_struct& settings, const QMap<QString, int>& types, Mp2mDefaultsFn defaults);

// The whole state of the blocks ("Muxer Type" first, then the 17 fields): bools as
// on/off (1 is on), the delays as 64-bit integers, "Mux Rate" in kbit/s (truncated),
// "Timestamp Mode" as its text. A type without a name is first normalised as above
// (without defaults). Controls are enabled by the type's family; "Muxer Type" unless
// the flags lock the type.
// `unapplied`: block field names ("packets_per_pack", "PCR_LIMIT", ...) that the
// multiplexer being edited does not write; their controls are disabled.
ConfigState mp2mStateOf(mp2muxer_set_struct& settings, const mp2muxer_ext_struct& ext,
                        const QMap<QString, int>& types, unsigned flags,
                        const QStringList& unapplied = QStringList());

// Applies a (partial) state to the blocks: "Restore Preset" takes the defaults of its
// type name (0 when unknown) and nothing else; otherwise "Muxer Type" sets the type (0
// when unknown) and every field present replaces its block field ("Mux Rate" x 1000,
// bools as 1/0, "Timestamp Mode" by its text, anything else 0).
void mp2mApplyState(mp2muxer_set_struct& settings, mp2muxer_ext_struct& ext, const ConfigState& state,
                    const QMap<QString, int>& types, Mp2mDefaultsFn defaults);
