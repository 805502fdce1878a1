/*
 * Implements the application object that owns the settings store, project, signal hub, user
 * presets and sound player, plus the free accessors that reach them. The hub is built with the
 * object; the others are created when first asked for and then reused, without any locking. File
 * paths come from three places: the per-user folder, the program's folder, and settings keys that
 * receive a default when empty. Preset start-up runs through initPresets, which loads extended
 * presets before user presets because the user presets are checked against the extended names.
 */
#include "halvexapp.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include "appsettings.h"
#include "eventmapper.h"
#include "helpers.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxplugcore/presets.h"
#include "project/project.h"
#include "kxprompt.h"
#include "soundplayer.h"

KxHalvexApp* app()
{
    // The cast is unchecked: the running application object must be a KxHalvexApp. Without an
    // application object the result is null, and appSettings would then call through that null
    // pointer, so it needs the object to exist.
    return static_cast<KxHalvexApp*>(QCoreApplication::instance());
}

QWidget* kxMainWindowWidget()
{
    // Checked at run time, unlike in app(), so a process with a plain QApplication gets null here
    // instead of a wrongly typed pointer.
    auto* a = dynamic_cast<KxHalvexApp*>(QCoreApplication::instance());
    return a ? a->mainWindow.widget() : nullptr;
}

AppSettings* appSettings()
{
    return app()->settings();
}

KxHalvexApp::KxHalvexApp(int& argc, char** argv)
    : QApplication(argc, argv)
{
    m_eventMapper = new EventMapper();
}

KxHalvexApp::~KxHalvexApp()
{
    // The project goes first, while the settings, hub and presets still exist for anything its
    // destructor may call. Once the settings block has run, a call to settings() would create a
    // fresh store that nothing deletes, so later steps must not ask for it.
    if (m_project) {
        delete m_project;
        m_project = nullptr;
        kx_dbg()->write(KX_DBG_VERBOSE, "HalvexApp: project deleted");
    }
    if (m_settings) {
        delete m_settings;
        m_settings = nullptr;
        kx_dbg()->write(KX_DBG_VERBOSE, "HalvexApp: settings store deleted");
    }
    if (m_eventMapper) {
        delete m_eventMapper;
        m_eventMapper = nullptr;
        kx_dbg()->write(KX_DBG_VERBOSE, "HalvexApp: signal hub deleted");
    }
    if (m_userPresets) {
        delete m_userPresets;
        m_userPresets = nullptr;
        kx_dbg()->write(KX_DBG_VERBOSE, "HalvexApp: user presets deleted");
    }
    delete m_soundPlayer;
    m_soundPlayer = nullptr;
}

bool KxHalvexApp::notify(QObject* receiver, QEvent* event)
{
    // Only KxException is turned into a message; other exception types pass through to the caller.
    // Returning true reports the event as handled, although its handler was cut short at the
    // throw.
    try {
        return QApplication::notify(receiver, event);
    } catch (const KxException& e) {
        KxPrompt::warning(nullptr, QCoreApplication::translate("KxHalvexApp", "Exception in engine"),
                          QCoreApplication::translate("KxHalvexApp", "Engine exception caught: %1")
                              .arg(QString::fromUtf8(e.message().c_str())),
                          QMessageBox::Ok);
        return true;
    }
}

AppSettings* KxHalvexApp::settings()
{
    // No synchronisation here: Qt writes a change on the next turn of the event loop, and
    // the store writes what is left when it goes with the application object.
    if (!m_settings)
        m_settings = new AppSettings();
    return m_settings;
}

void KxHalvexApp::createProject()
{
    // An existing project is kept, so pointers handed out earlier stay valid. The member is still
    // null while the Project constructor runs, so that constructor must not call project(), which
    // would start another one.
    if (!m_project)
        m_project = new Project();
}

Project* project()
{
    KxHalvexApp* a = dynamic_cast<KxHalvexApp*>(QCoreApplication::instance());
    if (!a)
        return nullptr;
    // Creates the project on demand, so null comes back only when the application object is
    // missing or of another class. Use projectObject() to look without creating.
    if (!a->projectObject())
        a->createProject();
    return a->projectObject();
}

KxUserPresets* KxHalvexApp::userPresets()
{
    if (!m_userPresets)
        m_userPresets = new KxUserPresets();
    return m_userPresets;
}

QString KxHalvexApp::userSettingsDir()
{
    QDir dir = QDir::home();
    const QString name = QString::fromLatin1(kxUserFolderName);
    // QDir::cd fails when the folder does not exist, and only then is it created. If creating or
    // entering it fails, the home folder itself is used, so callers get a usable path and their
    // files land directly in the home folder.
    if (!dir.cd(name)) {
        if (!dir.mkdir(name) || !dir.cd(name))
            return QDir::home().absolutePath();
    }
    return dir.absolutePath();
}

QString KxHalvexApp::defaultUserPresetFile()
{
    return userSettingsDir() + QStringLiteral("/userprofiles.kps");
}

QString KxHalvexApp::moduleSettingsFile()
{
    return userSettingsDir() + QStringLiteral("/modulesettings.kms");
}

QString KxHalvexApp::rawImportSettingsFile()
{
    return userSettingsDir() + QStringLiteral("/rawimportsettings.krs");
}

namespace {

// The value of a settings key; when it is empty, `fallback` is written to it first.
QString fileKeyOrDefault(AppSettings* s, const char* key, const QString& fallback)
{
    // The default is stored and not just returned, so from then on the key holds a fixed path even
    // if the computed default changes. Callers build the fallback before this check, so
    // userSettingsDir() runs, and may create the folder, even when the key is already set.
    const QString k = QString::fromLatin1(key);
    if (s->value(k).toString().isEmpty())
        s->setValue(k, fallback);
    return s->value(k).toString();
}

} // namespace

QString KxHalvexApp::userPresetFile()
{
    return fileKeyOrDefault(settings(), kxUserPresetFileKey, defaultUserPresetFile());
}

void KxHalvexApp::setUserPresetFile(const QString& path)
{
    // Written on the store directly, without synchronising it first.
    if (!m_settings)
        m_settings = new AppSettings();
    // Only the key changes: presets already in memory stay as they are until loadUserPresets is
    // called. An empty path makes the next userPresetFile() call write the default back.
    m_settings->setValue(QLatin1String(kxUserPresetFileKey), path);
}

QString KxHalvexApp::videoFiltersPresetFile()
{
    return fileKeyOrDefault(settings(), "files/videoFiltersPresetFile",
                            userSettingsDir() + QStringLiteral("/uservideofilters.kfs"));
}

QString KxHalvexApp::audioFiltersPresetFile()
{
    return fileKeyOrDefault(settings(), "files/audioFiltersPresetFile",
                            userSettingsDir() + QStringLiteral("/useraudiofilters.kfs"));
}

QString KxHalvexApp::extendedPresetsUserDir()
{
    QDir dir(userSettingsDir());
    const QString name = QStringLiteral("ExtendedPresets");
    // Creates the folder when it is missing. An empty result means that failed, and initPresets
    // skips empty folder names.
    if (!dir.exists(name) && !dir.mkdir(name)) {
        kx_log()->warning("Failed to create %s", dir.absoluteFilePath(name).toLocal8Bit().constData());
        return QString();
    }
    return QFileInfo(dir.absoluteFilePath(name)).absoluteFilePath();
}

QString KxHalvexApp::extendedPresetsAppDir()
{
    const QFileInfo fi(QDir(QCoreApplication::applicationDirPath()), QStringLiteral("ExtendedPresets"));
    // Unlike the per-user folder, this one is never created here; a missing folder gives an empty
    // string.
    return fi.isDir() ? fi.absoluteFilePath() : QString();
}

QString KxHalvexApp::pluginsDir()
{
    return QFileInfo(QDir(QCoreApplication::applicationDirPath()), QStringLiteral("plugins"))
        .absoluteFilePath();
}

QString KxHalvexApp::userManualPath()
{
    const QFileInfo fi(QDir(QCoreApplication::applicationDirPath()), QStringLiteral("CorvantaHalvex.pdf"));
    return fi.exists() ? fi.absoluteFilePath() : QString();
}

QString KxHalvexApp::commonProgramFilesDir()
{
    QString dir = qEnvironmentVariable("COMMONPROGRAMFILES");
    // No such folder on Linux: the shared data folder stands in for it.
    if (dir.isEmpty())
        dir = QStringLiteral("/usr/share");
    dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return dir;
}

QString KxHalvexApp::tempMetadataFile()
{
    QString id = QUuid::createUuid().toString();
    // QUuid's text is wrapped in braces: 38 characters become the 36 between them. Each call makes
    // a new name and creates no file, so the caller must keep the result to find its file again.
    id = id.mid(1, id.size() - 2);
    // Native separators of the platform.
    return QDir::toNativeSeparators(QDir::tempPath() + QStringLiteral("/KXStratel_metadata") + id);
}

void KxHalvexApp::playSound(const char* fileName)
{
    if (!settings()->finishSound())
        return;
    // The player is created for the first sound and stays until the destructor, since destroying
    // it would cut off a sound still playing.
    if (!m_soundPlayer)
        m_soundPlayer = new SoundPlayer();
    m_soundPlayer->play(
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QString::fromLocal8Bit(fileName)), true);
}

int KxHalvexApp::initPresets(bool loadExtended)
{
    if (loadExtended) {
        // The program's folder is read before the user's, and its files come first in
        // extendedPresetFiles. That list is appended to and not cleared here. The return value
        // covers the user presets alone, so it is -1 when their file is absent even if extended
        // presets were loaded.
        const QString dirs[2] = {extendedPresetsAppDir(), extendedPresetsUserDir()};
        for (const QString& d : dirs) {
            if (!d.isEmpty())
                loadExtendedPresetFolder(d, &extendedPresetFiles);
        }
    }
    return loadUserPresets();
}

int KxHalvexApp::loadUserPresets()
{
    const QString path = userPresetFile();
    const QByteArray pathUtf8 = path.toUtf8();
    if (!QFileInfo::exists(path)) {
        kx_dbg()->info("Skipping profiles file %s - not found", pathUtf8.constData());
        return -1;
    }
    // Loading goes into a temporary container first, so a file that is refused leaves the live
    // presets untouched. A missing file returns -1, a refused one the loader's own code, and a
    // readable file 0 even if it holds no presets or all of them are skipped.
    KxUserPresets loaded;
    const int rc = loaded.load(qStringToAny(path), 0, nullptr);
    if (rc != 0) {
        kx_log()->warning("Skipping preset file %s - invalid format", path.toLocal8Bit().constData());
        return rc;
    }
    const AnyVector names = kxPresetMgr()->extendedPresets().getNames();
    KxUserPresets* live = userPresets();
    for (int i = 0; i < loaded.count(); ++i) {
        const KxPreset& p = loaded.at(i);
        // A preset whose name is already taken by an extended preset is dropped with a warning.
        // The rest are added to what the live container already holds; it is not emptied first,
        // and the count logged below includes the earlier entries.
        if (!names.contains(Any(p.name())))
            live->append(p);
        else
            kx_log()->warning("User preset %s skipped, name conflict with builtin/extended preset",
                              p.name().c_str());
    }
    if (live->count() > 0)
        kx_dbg()->info("Loaded %d preset(s) from %s", live->count(), pathUtf8.constData());
    else
        kx_dbg()->info("Skipping preset file %s - no profiles found", pathUtf8.constData());
    return 0;
}

int KxHalvexApp::saveUserPresets()
{
    // Saves the live container, which is created empty if nothing was loaded yet. Presets skipped
    // during loading for a name conflict are not in it.
    return userPresets()->save(qStringToAny(userPresetFile()));
}
