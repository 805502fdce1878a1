/*
 * Holds the choice texts and bitrate tables of the MPEG audio page. The texts are stored in
 * English, only marked for translation, and looked up on each call, so results follow the language
 * installed at that moment. Callers index the text tables directly, which makes the order of
 * entries part of the mapping to stored values.
 */
#include "mpatexts.h"

#include <QCoreApplication>

#include "kxdlg/audioplugin.h"

// Must stay equal to the context written in the macros below; otherwise lookups find no
// translation and return the English source.
const char* const kMpaTextContext = "MPEGAudioPage";

const char* const kMpaLayerTexts[] = {
    QT_TRANSLATE_NOOP("MPEGAudioPage", "Layer 1"),
    QT_TRANSLATE_NOOP("MPEGAudioPage", "Layer 2"),
    nullptr,
};
// The position is the stored audio_mode, 0 to 3.
const char* const kMpaModeTexts[] = {
    QT_TRANSLATE_NOOP("MPEGAudioPage", "Stereo"),
    QT_TRANSLATE_NOOP("MPEGAudioPage", "Joint Stereo"),
    QT_TRANSLATE_NOOP("MPEGAudioPage", "Dual Channel"),
    QT_TRANSLATE_NOOP("MPEGAudioPage", "Mono"),
    nullptr,
};
const char* const kMpaPsychTexts[] = {
    QT_TRANSLATE_NOOP("MPEGAudioPage", "Model 1"),
    QT_TRANSLATE_NOOP("MPEGAudioPage", "Model 2"),
    nullptr,
};
// Here the position is not the stored value: the third text stands for emphasis 3.
const char* const kMpaEmphasisTexts[] = {
    QT_TRANSLATE_NOOP("MPEGAudioPage", "Off"),
    QT_TRANSLATE_NOOP("MPEGAudioPage", "50/15 µs"),
    QT_TRANSLATE_NOOP("MPEGAudioPage", "CCITT J.17"),
    nullptr,
};

namespace {

// kbit/s by bitrate index 1..14: ISO/IEC 11172-3 Layers I and II, ISO/IEC 13818-3 (lower
// sampling frequencies) Layer I and Layers II/III.
const int kMpeg1Layer1[14] = {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
const int kMpeg1Layer2[14] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
const int kMpeg2Layer1[14] = {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};
const int kMpeg2Layer2[14] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

} // namespace

QString mpaText(const char* source)
{
    return QCoreApplication::translate(kMpaTextContext, source);
}

// The list must end with a null entry, as no length is passed.
QStringList mpaTexts(const char* const* sources)
{
    return kxTranslatedTexts(kMpaTextContext, sources);
}

bool mpaIsLayer1(const QString& layer)
{
    return layer == mpaText(kMpaLayerTexts[0]);
}

QStringList mpaBitrateTexts(int sampleRate, bool layer1)
{
    // Only these exact rates select the lower-rate tables: 24000 Hz in Layer II starts at 8
    // kbit/s, while 32000 Hz, like any unlisted rate, starts at 32.
    const bool mpeg2 = sampleRate == 16000 || sampleRate == 22050 || sampleRate == 24000;
    const int* kbps = mpeg2 ? (layer1 ? kMpeg2Layer1 : kMpeg2Layer2) : (layer1 ? kMpeg1Layer1 : kMpeg1Layer2);
    QStringList out;
    // Entry i belongs to bitrate index i + 1, since index 0 has no entry.
    for (int i = 0; i < 14; ++i)
        out << QString::number(kbps[i]);
    return out;
}
