#pragma once
// The program's application object and service point: settings store, signal hub,
// project, user presets, per-user files, sounds and the start of the engine.

#include <QApplication>
#include <QString>
#include <QStringList>

#include <cstddef>

#include "kxplugcore/any.h"

class AppSettings;
class EventMapper;
class Project;
class TranscoderMain;
class KxUserPresets;
class SoundPlayer;

class QWidget;

// Where the program keeps its main window: as its own class for the code that knows that
// class, and as a plain widget for the code that only places windows over it (and so
// needs no header of the main window). Set where the window's class is known.
class KxMainWindowSlot {
public:
    KxMainWindowSlot& operator=(std::nullptr_t)
    {
        m_window = nullptr;
        m_widget = nullptr;
        return *this;
    }
    template <class Window>
    KxMainWindowSlot& operator=(Window* w)
    {
        m_window = w;
        m_widget = w;
        return *this;
    }
    operator TranscoderMain*() const { return m_window; }
    TranscoderMain* operator->() const { return m_window; }
    QWidget* widget() const { return m_widget; }

private:
    TranscoderMain* m_window = nullptr;
    QWidget* m_widget = nullptr;
};

class KxHalvexApp : public QApplication {
public:
    KxHalvexApp(int& argc, char** argv);
    ~KxHalvexApp() override;

    // Dispatches the event; an engine exception thrown while it is handled is shown in a
    // warning box and the event loop goes on.
    bool notify(QObject* receiver, QEvent* event) override;

    // The settings store, created on the first call. Reading touches no file; a change
    // reaches the disk on the next turn of the event loop, and at the latest when the
    // application object goes.
    AppSettings* settings();
    EventMapper* eventMapper() const { return m_eventMapper; }
    Project* projectObject() const { return m_project; }
    void createProject();
    // The live container of the user's presets, created empty on the first call.
    KxUserPresets* userPresets();

    // The per-user folder ".KXHalvex2" and its files.
    static QString userSettingsDir();
    static QString defaultUserPresetFile();
    static QString moduleSettingsFile();
    static QString rawImportSettingsFile();
    QString userPresetFile();
    void setUserPresetFile(const QString& path);
    QString videoFiltersPresetFile();
    QString audioFiltersPresetFile();
    static QString extendedPresetsUserDir();

    // Files beside the program.
    static QString extendedPresetsAppDir();
    static QString pluginsDir();
    static QString userManualPath();

    static QString commonProgramFilesDir();
    static QString tempMetadataFile();

    // Plays a sound file of the program's folder when "action/finishSound" is on.
    void playSound(const char* fileName);

    // Presets: extended preset folders (when loadExtended) and then the user presets.
    int initPresets(bool loadExtended);
    int loadUserPresets();
    int saveUserPresets();

    // Start of the engine core: 0 = ready, -1 = no engine plug-in could be loaded.
    // A null pluginsDir scans pluginsDir().
    int init(const QString* pluginsDir);

    // Module overrides file "modulesettings.kms" (root "ModuleSettings").
    static int loadModuleSettings(AnyDict& overrides);
    static int storeModuleSettings(const AnyDict& overrides);

    // Folders and settings of the hardware-acceleration kit.
    static QString accelResourceDir();
    static QString accelUserDir();
    static QString accelSettingsDir();
    static AnyDict accelSettings();

    // Debug options of "kxhvxint.ini" in the engine's home folder, and how they reach the
    // engine registry.
    static void readDebugOptions(AnyDict& options);
    static void applyDebugOptions(const AnyDict& options);

    // Gamma of the QuickTime import module, once per user.
    static void calibrateQuickTimeGamma();

    // The main window, stored by main once it is built; not owned.
    KxMainWindowSlot mainWindow;

private:
    AppSettings* m_settings = nullptr;
    Project* m_project = nullptr;
    EventMapper* m_eventMapper = nullptr;
    KxUserPresets* m_userPresets = nullptr;

public:
    // Absolute paths of the extended preset files loaded by initPresets, in load order.
    QStringList extendedPresetFiles;

private:
    // The sounds played so far, kept alive until the end: an effect stops when destroyed.
    SoundPlayer* m_soundPlayer = nullptr;
};

// The application instance.
KxHalvexApp* app();
// The program's main window as a plain widget; null without the program's application
// object or before the main window is built.
QWidget* kxMainWindowWidget();
// The settings store of the application instance.
AppSettings* appSettings();
