#pragma once
// The program's persistent settings: one typed getter (with its default) and one setter
// per key. The store is the Qt settings of the organisation and application named at
// start-up (kxOrganisationName / kxApplicationName); the capture program opens the same
// store.

#include <QSettings>
#include <QString>
#include <QStringList>

#include "kxsettingsnames.h"

class AppSettings : public QSettings {
public:
    // Opens the store of the application's organisation and application names.
    AppSettings();
    ~AppSettings() override;

    // "action/..."
    bool finishSound() const;
    bool writeLogfile() const;
    int warnCloseUsedFile() const;
    void setWarnCloseUsedFile(int v);
    int warnOpenIFO() const;
    void setWarnOpenIFO(int v);
    int warnOpenP2() const;
    void setWarnOpenP2(int v);
    int warnRenameP2() const;
    void setWarnRenameP2(int v);

    // "files/..."
    QStringList recentProjects() const;
    void setRecentProjects(const QStringList& v);
    QString userPresetFile() const;
    void setUserPresetFile(const QString& v);
    QString videoFiltersPresetFile() const;
    void setVideoFiltersPresetFile(const QString& v);
    QString audioFiltersPresetFile() const;
    void setAudioFiltersPresetFile(const QString& v);
    QString animatedLogoFile() const;
    void setAnimatedLogoFile(const QString& v);

    // "misc/..."
    // Preferred output mode (1 PAL, 0 NTSC); *exists tells whether the key is stored.
    int mode(bool* exists = nullptr) const;
    void setMode(int v);
    int automatch() const;
    void setAutomatch(int v);
    int disableTSAdjust() const;
    void setDisableTSAdjust(int v);
    int matchAudio() const;
    void setMatchAudio(int v);
    int matchVideo() const;
    void setMatchVideo(int v);
    QStringList presetShortcuts(bool* exists = nullptr) const;
    void setPresetShortcuts(const QStringList& v);
    double lastJ2kFramerate() const;
    void setLastJ2kFramerate(double v);
    bool qtGammaCalibrated() const;
    void setQtGammaCalibrated(bool v);
    int outFolder() const;
    void setOutFolder(int v);
    bool checkUpdateOnStart() const;
    void setCheckUpdateOnStart(bool v);

    // "path/..."
    QString destination() const;
    QString presetImportDir() const;
    void setPresetImportDir(const QString& v);
    QString presetExportDir() const;

private:
    int intValue(const char* key, int def) const;
    bool boolValue(const char* key, bool def) const;
    QString stringValue(const char* key, const QString& def) const;
};
