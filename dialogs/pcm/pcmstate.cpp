#include "pcmstate.h"

#include "kxdlg/dlgapi.h"
#include "pcmtexts.h"

namespace {

const QString kLayer = QStringLiteral("Layer");
const QString kMode = QStringLiteral("Mode");
const QString kQuantization = QStringLiteral("Quantization");
const QString kEmphasis = QStringLiteral("Emphasis");
const QString kMute = QStringLiteral("Mute");
const QString kRangeX = QStringLiteral("Dynamic Range X");
const QString kRangeY = QStringLiteral("Dynamic Range Y");
const QString kGain = QStringLiteral("Gain DB");

constexpr int kNoGainChange = 128;

int rangeX(int drc) { return (drc >> 5) & 7; }
int rangeY(int drc) { return drc & 31; }

// The code of a text in a list (its position); 0 for a text in no place.
int positionOf(const char* const* list, const QString& text)
{
    for (int i = 0; list[i]; ++i) {
        if (text == pcmText(list[i]))
            return i;
    }
    return 0;
}

// The text of a code in a list; the first text for a code out of its range.
QString textAt(const char* const* list, int code)
{
    int count = 0;
    while (list[count])
        ++count;
    return pcmText(list[code >= 0 && code < count ? code : 0]);
}

QString formatText(int code)
{
    for (const PcmFormatText& f : kPcmFormats) {
        if (f.code == code)
            return pcmText(f.text);
    }
    return pcmText(kPcmFormats[0].text);
}

int formatOf(const QString& text)
{
    for (const PcmFormatText& f : kPcmFormats) {
        if (text == pcmText(f.text))
            return f.code;
    }
    return kPcmFormats[0].code;
}

} // namespace

QString pcmGainText(int drc)
{
    if (drc == kNoGainChange)
        return pcmText(kPcmNoYesTexts[0]);
    return QString::number(24.082 - 6.0206 * rangeX(drc) - 0.2007 * rangeY(drc), 'g', 6);
}

ConfigState pcmStateOf(pcm_param_set& set, const QMap<QString, int>& types, unsigned flags)
{
    const pcm_a_settings& s = set.settings;
    ConfigState state;
    kxSendAudioType(set.audio_type, types, flags, state);
    state.insert(kLayer, formatText(s.audio_layer), true);
    state.insert(kMode, textAt(kPcmModeTexts, s.pcm_channels), true);
    state.insert(kQuantization, textAt(kPcmQuantTexts, s.pcm_quantization), true);
    // Only the audio frame header of DVD LPCM has a place for the emphasis, the mute flag
    // and the dynamic range control: edited for the engine, the other layers show them
    // disabled (their rows of kxdlg/unwritten.h give the reason).
    const bool header = !(flags & KX_DLG_HOST_APPLICATION) || formatText(s.audio_layer) == pcmText(kPcmFormats[0].text);
    state.insert(kEmphasis, textAt(kPcmOffOnTexts, s.pcm_emphasis), header);
    state.insert(kMute, textAt(kPcmOffOnTexts, s.pcm_mute_flag), header);
    state.insert(kRangeX, rangeX(s.pcm_dynamic_range_control), header);
    state.insert(kRangeY, rangeY(s.pcm_dynamic_range_control), header);
    state.insert(kGain, pcmGainText(s.pcm_dynamic_range_control), header);
    return state;
}

void pcmApplyState(pcm_param_set& set, const ConfigState& state, const QMap<QString, int>& types,
                   PcmDefaultsFn defaults)
{
    pcm_a_settings& s = set.settings;
    if (kxReceiveAudioType(set.audio_type, types, state)) {
        defaults(&s, set.audio_type);
        return;
    }
    if (state.contains(kLayer))
        s.audio_layer = formatOf(state.fieldValue(kLayer).toString());
    if (state.contains(kMode))
        s.pcm_channels = positionOf(kPcmModeTexts, state.fieldValue(kMode).toString());
    if (state.contains(kQuantization))
        s.pcm_quantization = positionOf(kPcmQuantTexts, state.fieldValue(kQuantization).toString());
    if (state.contains(kEmphasis))
        s.pcm_emphasis = positionOf(kPcmOffOnTexts, state.fieldValue(kEmphasis).toString());
    if (state.contains(kMute))
        s.pcm_mute_flag = positionOf(kPcmOffOnTexts, state.fieldValue(kMute).toString());
    if (state.contains(kRangeX))
        s.pcm_dynamic_range_control = state.fieldValue(kRangeX).toInt() * 32 + rangeY(s.pcm_dynamic_range_control);
    if (state.contains(kRangeY))
        s.pcm_dynamic_range_control = rangeX(s.pcm_dynamic_range_control) * 32 + state.fieldValue(kRangeY).toInt();
}
