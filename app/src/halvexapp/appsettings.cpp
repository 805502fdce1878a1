/*
 * Maps each setting to a fixed text key in the QSettings store, with the fallback value written
 * into the getter. Getters read the store at each call and keep no copy of their own. A getter and
 * its setter must spell the key alike: a mismatch would raise no error but leave the getter at its
 * fallback. Reading does not write the fallback back, so a key counts as absent until something
 * stores it.
 */
#include "appsettings.h"

#include <QDir>

#include "kxplugcore/formatmatch.h"

AppSettings::AppSettings() = default;

AppSettings::~AppSettings() = default;

// def applies just when the key is absent. A stored text that is no number gives 0, because that
// is what QVariant::toInt returns on a failed conversion.
int AppSettings::intValue(const char* key, int def) const
{
    return value(QLatin1String(key), def).toInt();
}

// Where the store hands values back as text, as INI files do, QVariant reads an empty text, \"0\"
// and \"false\" as false and other text as true.
bool AppSettings::boolValue(const char* key, bool def) const
{
    return value(QLatin1String(key), def).toBool();
}

QString AppSettings::stringValue(const char* key, const QString& def) const
{
    return value(QLatin1String(key), def).toString();
}

bool AppSettings::finishSound() const { return boolValue("action/finishSound", false); }
bool AppSettings::writeLogfile() const { return boolValue("action/writeLogfile", false); }

int AppSettings::warnCloseUsedFile() const { return intValue("action/warnCloseUsedFile", 0); }
void AppSettings::setWarnCloseUsedFile(int v) { setValue("action/warnCloseUsedFile", v); }
int AppSettings::warnOpenIFO() const { return intValue("action/warnOpenIFO", 0); }
void AppSettings::setWarnOpenIFO(int v) { setValue("action/warnOpenIFO", v); }
int AppSettings::warnOpenP2() const { return intValue("action/warnOpenP2", 0); }
void AppSettings::setWarnOpenP2(int v) { setValue("action/warnOpenP2", v); }
// Unlike the three warn settings above, this one is 1 while nothing is stored.
int AppSettings::warnRenameP2() const { return intValue("action/warnRenameP2", 1); }
void AppSettings::setWarnRenameP2(int v) { setValue("action/warnRenameP2", v); }

QStringList AppSettings::recentProjects() const
{
    return value("files/recentProjects").toStringList();
}
void AppSettings::setRecentProjects(const QStringList& v) { setValue("files/recentProjects", v); }
// Getter and setter share one key constant, so the two cannot drift apart.
QString AppSettings::userPresetFile() const { return stringValue(kxUserPresetFileKey, QString()); }
void AppSettings::setUserPresetFile(const QString& v) { setValue(QLatin1String(kxUserPresetFileKey), v); }
QString AppSettings::videoFiltersPresetFile() const
{
    return stringValue("files/videoFiltersPresetFile", QString());
}
void AppSettings::setVideoFiltersPresetFile(const QString& v)
{
    setValue("files/videoFiltersPresetFile", v);
}
QString AppSettings::audioFiltersPresetFile() const
{
    return stringValue("files/audioFiltersPresetFile", QString());
}
void AppSettings::setAudioFiltersPresetFile(const QString& v)
{
    setValue("files/audioFiltersPresetFile", v);
}
QString AppSettings::animatedLogoFile() const { return stringValue("files/animatedLogoFile", QString()); }
void AppSettings::setAnimatedLogoFile(const QString& v) { setValue("files/animatedLogoFile", v); }

// A missing key and a stored 1 both return 1, so a caller that must tell them apart passes exists;
// null is fine for the others.
int AppSettings::mode(bool* exists) const
{
    if (exists)
        *exists = contains("misc/mode");
    return intValue("misc/mode", 1);
}
void AppSettings::setMode(int v) { setValue("misc/mode", v); }
int AppSettings::automatch() const { return intValue("misc/automatch", 0); }
void AppSettings::setAutomatch(int v) { setValue("misc/automatch", v); }
int AppSettings::disableTSAdjust() const { return intValue("misc/disableTSAdjust", 0); }
void AppSettings::setDisableTSAdjust(int v) { setValue("misc/disableTSAdjust", v); }
// The value is a set of KxFormatMatcher flags joined by bitwise or. A stored 0 means no flag set
// and does not bring the default back.
int AppSettings::matchAudio() const
{
    return intValue("misc/matchAudio", KxFormatMatcher::Channels | KxFormatMatcher::Samplerate);
}
void AppSettings::setMatchAudio(int v) { setValue("misc/matchAudio", v); }
int AppSettings::matchVideo() const
{
    return intValue("misc/matchVideo", KxFormatMatcher::Pal | KxFormatMatcher::Dimensions |
                                           KxFormatMatcher::Framerate | KxFormatMatcher::Aspect);
}
void AppSettings::setMatchVideo(int v) { setValue("misc/matchVideo", v); }

// An absent key and a stored empty list both come back as an empty list; exists separates the two.
QStringList AppSettings::presetShortcuts(bool* exists) const
{
    if (exists)
        *exists = contains("misc/presetShortcuts");
    return value("misc/presetShortcuts").toStringList();
}
void AppSettings::setPresetShortcuts(const QStringList& v) { setValue("misc/presetShortcuts", v); }

// Read without a helper, since those cover int, bool and text but not double.
double AppSettings::lastJ2kFramerate() const
{
    return value("misc/lastJ2kFramerate", 25.0).toDouble();
}
void AppSettings::setLastJ2kFramerate(double v) { setValue("misc/lastJ2kFramerate", v); }
// KxHalvexApp::calibrateQuickTimeGamma skips its work while this is true; storing false lets it
// run again at the next start.
bool AppSettings::qtGammaCalibrated() const { return boolValue("misc/QtGammaCalibrated", false); }
void AppSettings::setQtGammaCalibrated(bool v) { setValue("misc/QtGammaCalibrated", v); }
int AppSettings::outFolder() const { return intValue("misc/outFolder", 0); }
void AppSettings::setOutFolder(int v) { setValue("misc/outFolder", v); }
// Keep the capital letters of the key: QSettings keys are case-sensitive on some platforms, and
// there another spelling would lose the stored value.
bool AppSettings::checkUpdateOnStart() const { return boolValue("misc/CheckUpdateOnStart", true); }
void AppSettings::setCheckUpdateOnStart(bool v) { setValue("misc/CheckUpdateOnStart", v); }

QString AppSettings::destination() const { return stringValue("path/destination", QString()); }
// The home folder is looked up at the time of the call and not stored.
QString AppSettings::presetImportDir() const
{
    return stringValue("path/presetImportDir", QDir::home().absolutePath());
}
void AppSettings::setPresetImportDir(const QString& v) { setValue("path/presetImportDir", v); }
QString AppSettings::presetExportDir() const
{
    return stringValue("path/presetExportDir", QDir::home().absolutePath());
}
