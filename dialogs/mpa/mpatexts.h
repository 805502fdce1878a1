#pragma once
// The value lists of the MPEG audio page, which the page shows and the dialog compares:
// source texts translated in the "MPEGAudioPage" context, except the bitrates, which are
// numbers and travel untranslated.

#include <QString>
#include <QStringList>

extern const char* const kMpaTextContext; // "MPEGAudioPage"

// Source texts in list order (null-terminated).
extern const char* const kMpaLayerTexts[];    // "Layer 1", "Layer 2"
extern const char* const kMpaModeTexts[];     // "Stereo", "Joint Stereo", "Dual Channel", "Mono"
extern const char* const kMpaPsychTexts[];    // "Model 1", "Model 2"
extern const char* const kMpaEmphasisTexts[]; // "Off", "50/15 µs", "CCITT J.17"

// A source text translated, and a whole list.
QString mpaText(const char* source);
QStringList mpaTexts(const char* const* sources);

// Whether a "Layer" value names Layer I (the translated "Layer 1"); any other counts as
// Layer II.
bool mpaIsLayer1(const QString& layer);

// The fourteen kbit/s texts of bitrate indices 1..14 for a sample rate and layer: the
// MPEG-2 lists at exactly 16000, 22050 and 24000 Hz, the MPEG-1 lists otherwise.
QStringList mpaBitrateTexts(int sampleRate, bool layer1);
