#pragma once
// The PCM option texts, which the page shows and the dialog produces and compares:
// source texts translated in the "PCMAudioPage" context, with the codes they stand for
// in pcm_a_settings.

#include <QString>
#include <QStringList>

extern const char* const kPcmTextContext; // "PCMAudioPage"

// Stream formats in list order ("DVD  (LPCM)" with two blanks first) and their
// audio_layer codes 4, 13, 10, 11, 12.
struct PcmFormatText {
    const char* text;
    int code;
};
extern const PcmFormatText kPcmFormats[5];

// Source texts in list order (null-terminated).
extern const char* const kPcmModeTexts[];  // "1 channel" .. "8 channels"
extern const char* const kPcmQuantTexts[]; // "16 bit", "20 bit", "24 bit"
extern const char* const kPcmOffOnTexts[]; // "Off", "On"
extern const char* const kPcmNoYesTexts[]; // "No", "Yes"

QString pcmText(const char* source);
QStringList pcmTexts(const char* const* sources);
QStringList pcmFormatTexts();
