#pragma once
// The files the suite's programs read for themselves: the settings store, the per-user
// folder's files (user presets, module settings, raw-import descriptions, filter presets,
// extended presets), the preset files the settings name and the decoder filters' settings.
// Every program hands them to the engine when it starts it (KxEngineStartOptions), so that
// no run of any program writes one, whatever name its output is given. Qt Core only, so
// that the console transcoder can use it without the window system.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <string>
#include <vector>

#include "kxsettingsnames.h"

// As byte strings for the engine. Names that do not exist yet are listed too: a run must not
// make them either.
inline std::vector<std::string> kxOwnFiles()
{
    QStringList names;
    const QSettings store(QString::fromLatin1(kxOrganisationName), QString::fromLatin1(kxApplicationName));
    names << store.fileName();
    // The decoder filters' per-user registry lies beside the store.
    names << QFileInfo(store.fileName()).absolutePath() + QStringLiteral("/registry.ini");
    for (const char* key : {kxUserPresetFileKey, "files/videoFiltersPresetFile", "files/audioFiltersPresetFile"})
        names << store.value(QLatin1String(key)).toString();
    const QDir user(QDir::home().absoluteFilePath(QString::fromLatin1(kxUserFolderName)));
    for (const char* name : {"userprofiles.kps", "modulesettings.kms", "rawimportsettings.krs", "uservideofilters.kfs",
                             "useraudiofilters.kfs"})
        names << user.absoluteFilePath(QString::fromLatin1(name));
    const QDir extended(user.absoluteFilePath(QStringLiteral("ExtendedPresets")));
    for (const QString& name : extended.entryList(QDir::Files))
        names << extended.absoluteFilePath(name);
    std::vector<std::string> files;
    for (const QString& n : names)
        if (!n.isEmpty())
            files.push_back(QFile::encodeName(n).toStdString());
    return files;
}
