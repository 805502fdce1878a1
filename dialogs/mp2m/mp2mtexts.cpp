/*
 * Holds the timestamp and telecine texts, both as untranslated, null-terminated name tables and as
 * translated strings.
 */
#include "mp2mtexts.h"

#include <QObject>

extern const char* const timestampModeNames[] = {
    QT_TRANSLATE_NOOP("QObject", "All frames"),
    QT_TRANSLATE_NOOP("QObject", "Only I and P"),
    QT_TRANSLATE_NOOP("QObject", "Only I"),
    nullptr,
};

extern const char* const telecineModeNames[] = {
    QT_TRANSLATE_NOOP("QObject", "Off"),
    QT_TRANSLATE_NOOP("QObject", "2:3"),
    QT_TRANSLATE_NOOP("QObject", "3:2"),
    QT_TRANSLATE_NOOP("QObject", "2:2"),
    nullptr,
};

// Translated once, during static initialisation, so a translator installed later does not change
// these three strings.
extern const QString allFramesText = QObject::tr("All frames");
extern const QString onlyIAndPText = QObject::tr("Only I and P");
extern const QString onlyIText = QObject::tr("Only I");
