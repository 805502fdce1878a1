/*
 * Translates the MPEG audio parameter set into the texts and switches the dialog shows, and back.
 * mpaStateOf sends the whole set, while mpaApplyState changes only what a partial state contains.
 * Choices travel as translated texts, so both directions must use the same text tables under the
 * same language. Stored values without a text of their own fall back to a neighbour, so a value
 * can change once its shown text is sent back.
 */
#include "mpastate.h"

#include <cstddef>

#include "kxdlg/dlgapi.h"
#include "kxdlg/statemapping.h"
#include "mpatexts.h"

namespace {

const QString kLayer = QStringLiteral("Layer");
const QString kMode = QStringLiteral("Mode");
const QString kFrequency = QStringLiteral("Audio Frequency");
const QString kBitrate = QStringLiteral("Bitrate");
const QString kPsych = QStringLiteral("Psych Model");
const QString kEmphasis = QStringLiteral("Emphasis");

// Ties a state field to an integer in the settings block, so that sending and receiving share one
// list.
struct HeaderBit {
    const char* field;
    size_t offset; // in mpeg_a_settings
};
const HeaderBit kHeaderBits[] = {
    {"Private", offsetof(mpeg_a_settings, extension)},
    {"Error Protection", offsetof(mpeg_a_settings, error_protection)},
    {"Copyright", offsetof(mpeg_a_settings, copyright)},
    {"Original", offsetof(mpeg_a_settings, original)},
};

// The range test guards the table access: a mode outside 1 to 3 shows the first text, "Stereo".
QString modeText(int mode)
{
    return mpaText(kMpaModeTexts[mode >= 1 && mode <= 3 ? mode : 0]);
}

// The inverse of modeText. Unknown text ends as 0, the same fallback.
int modeOf(const QString& text)
{
    for (int mode = 3; mode >= 1; --mode) {
        if (text == mpaText(kMpaModeTexts[mode]))
            return mode;
    }
    return 0;
}

// 0 and 2 show "Off", 1 the 50/15 µs text, everything else CCITT J.17.
QString emphasisText(int emphasis)
{
    if (emphasis == 0 || emphasis == 2)
        return mpaText(kMpaEmphasisTexts[0]);
    return mpaText(kMpaEmphasisTexts[emphasis == 1 ? 1 : 2]);
}

// Not an exact inverse: a stored 2 shows "Off" and comes back as 0, and a text that is neither of
// the first two becomes 3.
int emphasisOf(const QString& text)
{
    if (text == mpaText(kMpaEmphasisTexts[0]))
        return 0;
    return text == mpaText(kMpaEmphasisTexts[1]) ? 1 : 3;
}

} // namespace

// The set is not const because sending the audio type may replace a type code that has no name.
ConfigState mpaStateOf(mpa_param_set& set, const QMap<QString, int>& types, unsigned flags)
{
    const mpeg_a_settings& s = set.settings;
    // Any layer value except 1 is treated as Layer II, for the text as well as for the choice of
    // bitrate list.
    const bool layer1 = s.audio_layer == 1;
    ConfigState state;
    kxSendAudioType(set.audio_type, types, flags, state);
    state.insert(kLayer, mpaText(kMpaLayerTexts[layer1 ? 0 : 1]), true);
    state.insert(kMode, modeText(s.audio_mode), true);
    state.insert(kFrequency, int(set.sample_rate), true);
    const QStringList bitrates = mpaBitrateTexts(set.sample_rate, layer1);
    const int index = s.audio_bitrate;
    // Index 1 is the list's first entry, hence the minus one: at 44100 Hz, Layer II, index 8 reads
    // entry 7, "128". An index outside 1 to 14, such as 0 or 15, sends an empty text instead of
    // reading past the list.
    state.insert(kBitrate, index >= 1 && index <= 14 ? bitrates.at(index - 1) : QString(), true);
    state.insert(kPsych, mpaText(kMpaPsychTexts[s.psych_model == 1 ? 0 : 1]), true);
    state.insert(kEmphasis, emphasisText(s.emphasis), true);
    for (const HeaderBit& bit : kHeaderBits)
        state.insert(QString::fromLatin1(bit.field), kxBlockInt(&s, bit.offset), true);
    // The engine's encoder (FFmpeg's) writes no CRC and has a psychoacoustic model of its
    // own: those choices are shown only.
    kxDisableUnwrittenFields(state, "mpa");
    return state;
}

void mpaApplyState(mpa_param_set& set, const ConfigState& state, const QMap<QString, int>& types,
                   MpaDefaultsFn defaults)
{
    mpeg_a_settings& s = set.settings;
    // After a preset request the defaults have just filled the block. Returning here keeps other
    // fields of the same state from overwriting them.
    if (kxReceiveAudioType(set.audio_type, types, state)) {
        defaults(&s, set.audio_type);
        return;
    }
    if (state.contains(kLayer))
        s.audio_layer = mpaIsLayer1(state.fieldValue(kLayer).toString()) ? 1 : 2;
    if (state.contains(kMode))
        s.audio_mode = modeOf(state.fieldValue(kMode).toString());
    if (state.contains(kFrequency)) {
        // A value that is no integer leaves the sample rate unchanged.
        bool ok = false;
        const int rate = state.fieldValue(kFrequency).toInt(&ok);
        if (ok)
            set.sample_rate = rate;
    }
    if (state.contains(kBitrate)) {
        // The same text has different indices in different lists: "128" in Layer II is index 8 at
        // 48000 Hz but 12 at 24000 Hz. So the lookup needs the layer and rate stored just above.
        // If the state brings no bitrate, the old index stays and takes its meaning from the new
        // list.
        const int at = mpaBitrateTexts(set.sample_rate, s.audio_layer == 1).indexOf(state.fieldValue(kBitrate).toString());
        if (at >= 0)
            s.audio_bitrate = at + 1;
    }
    // Any text other than "Model 1" selects model 2, matching how mpaStateOf shows unknown values.
    if (state.contains(kPsych))
        s.psych_model = state.fieldValue(kPsych).toString() == mpaText(kMpaPsychTexts[0]) ? 1 : 2;
    if (state.contains(kEmphasis))
        s.emphasis = emphasisOf(state.fieldValue(kEmphasis).toString());
    for (const HeaderBit& bit : kHeaderBits) {
        const QString field = QString::fromLatin1(bit.field);
        // The current bit serves as the fallback value, and whatever arrives is stored as 0 or 1.
        if (state.contains(field))
            kxSetBlockInt(&s, bit.offset, state.value(field, kxBlockInt(&s, bit.offset) != 0).toBool() ? 1 : 0);
    }
}
