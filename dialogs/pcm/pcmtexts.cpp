/*
 * Holds the PCM option texts and translates them in one shared context. The page fills its lists
 * from these tables and pcmstate.cpp turns texts into codes by comparing with them, so both sides
 * must translate the same way.
 */
#include "pcmtexts.h"

#include <QCoreApplication>

#include "kxdlg/audioplugin.h"

const char* const kPcmTextContext = "PCMAudioPage";

// Codes are looked up here, not taken from the position. The first entry is also the fallback for
// unknown codes and texts.
const PcmFormatText kPcmFormats[5] = {
    {QT_TRANSLATE_NOOP("PCMAudioPage", "DVD  (LPCM)"), 4},
    {QT_TRANSLATE_NOOP("PCMAudioPage", "HDMV (LPCM)"), 13},
    {QT_TRANSLATE_NOOP("PCMAudioPage", "AES3 (302M)"), 10},
    {QT_TRANSLATE_NOOP("PCMAudioPage", "AES3 (331M)"), 11},
    {QT_TRANSLATE_NOOP("PCMAudioPage", "AES3 (382M)"), 12},
};

// The position is the stored code, so "3 channels" is 2; reordering would change what saved
// settings mean. The closing null ends the search loops.
const char* const kPcmModeTexts[] = {
    QT_TRANSLATE_NOOP("PCMAudioPage", "1 channel"),
    QT_TRANSLATE_NOOP("PCMAudioPage", "2 channels"),
    QT_TRANSLATE_NOOP("PCMAudioPage", "3 channels"),
    QT_TRANSLATE_NOOP("PCMAudioPage", "4 channels"),
    QT_TRANSLATE_NOOP("PCMAudioPage", "5 channels"),
    QT_TRANSLATE_NOOP("PCMAudioPage", "6 channels"),
    QT_TRANSLATE_NOOP("PCMAudioPage", "7 channels"),
    QT_TRANSLATE_NOOP("PCMAudioPage", "8 channels"),
    nullptr,
};
const char* const kPcmQuantTexts[] = {
    QT_TRANSLATE_NOOP("PCMAudioPage", "16 bit"),
    QT_TRANSLATE_NOOP("PCMAudioPage", "20 bit"),
    QT_TRANSLATE_NOOP("PCMAudioPage", "24 bit"),
    nullptr,
};
const char* const kPcmOffOnTexts[] = {
    QT_TRANSLATE_NOOP("PCMAudioPage", "Off"),
    QT_TRANSLATE_NOOP("PCMAudioPage", "On"),
    nullptr,
};
const char* const kPcmNoYesTexts[] = {
    QT_TRANSLATE_NOOP("PCMAudioPage", "No"),
    QT_TRANSLATE_NOOP("PCMAudioPage", "Yes"),
    nullptr,
};

QString pcmText(const char* source)
{
    return QCoreApplication::translate(kPcmTextContext, source);
}

QStringList pcmTexts(const char* const* sources)
{
    return kxTranslatedTexts(kPcmTextContext, sources);
}

QStringList pcmFormatTexts()
{
    QStringList out;
    for (const PcmFormatText& f : kPcmFormats)
        out << pcmText(f.text);
    return out;
}
