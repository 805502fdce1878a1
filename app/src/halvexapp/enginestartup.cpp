// Start of the engine core: settings names, acceleration-kit folders, debug options,
// plug-in scan, module overrides and the QuickTime gamma calibration.

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "accelsettings.h"
#include "appsettings.h"
#include "halvexapp.h"
#include "helpers.h"
#include "kxownfiles.h"
#include "kxplugcore/debugoptions.h"
#include "kxplugcore/enginestart.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/process.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"

namespace {

// The acceleration folders, computed once per process (again while empty).
QString& keptResourceDir()
{
    // Returned by reference, so that the accessor's assignment to kept fills the static itself.
    static QString s;
    return s;
}
QString& keptUserDir()
{
    static QString s;
    return s;
}
QString& keptSettingsDir()
{
    static QString s;
    return s;
}

const char* const kModuleSettingsRoot = "ModuleSettings";
const char* const kQuickTimeImport = "QuickTime Import";

} // namespace

int KxHalvexApp::init(const QString* pluginsDirArg)
{
    // The names come first because a default-constructed QSettings opens the store of the names
    // current at that moment, and the acceleration folders below are read from it.
    QCoreApplication::setOrganizationName(QString::fromLatin1(kxOrganisationName));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(kxOrganisationDomain));
    QCoreApplication::setApplicationName(QString::fromLatin1(kxApplicationName));

    const QString folder = pluginsDirArg ? *pluginsDirArg : pluginsDir();

    KxEngineStartOptions options;
    // Working this out has effects of its own: it can store acceleration folders in the settings
    // and create the user folder, and these remain even when the engine start then fails.
    options.settings.set("accelSettings", accelSettings());
    options.settings.set("userSettingsDir", Any(kxUserFolderName));
    options.debugOptions = true;
    options.pluginsFolder = qStringToAny(folder);
    // Passed as a function, so the path is worked out when it is called and not here.
    options.moduleSettingsFile = [] { return qStringToAny(moduleSettingsFile()); };
    options.programFiles = kxOwnFiles;
    if (kxStartEngine(options) != 0) {
        KxPrompt::critical(nullptr, QStringLiteral("No encoder plugins found."),
                           QStringLiteral("Can not load plugins from %1").arg(folder), QMessageBox::Ok);
        return -1;
    }

    // Runs after the engine start because it looks its module up in the registry; a failed start
    // returns before reaching it.
    calibrateQuickTimeGamma();
    return 0;
}

void KxHalvexApp::readDebugOptions(AnyDict& options)
{
    options = kxReadDebugOptions();
}

void KxHalvexApp::applyDebugOptions(const AnyDict& options)
{
    kxApplyDebugOptions(kx_registry(), options);
}

int KxHalvexApp::loadModuleSettings(AnyDict& overrides)
{
    return kxReadModuleOverrides(qStringToAny(moduleSettingsFile()), overrides);
}

// Writes to the path that loadModuleSettings reads and that init hands to the engine, so all three
// must keep using moduleSettingsFile().
int KxHalvexApp::storeModuleSettings(const AnyDict& overrides)
{
    const QString path = moduleSettingsFile();
    if (storeXmlDict(path, overrides, kModuleSettingsRoot) == 0)
        return 0;
    kx_dbg()->log(KX_DBG_ERROR, "Failed to store module settings to '%s'", path.toUtf8().constData());
    return -1;
}

// Takes the first source that answers: stored setting, SPEEDDECK_HOME, then a folder below the
// common program files. A stored text wins even when it is empty; kept then stays empty too, and
// the next call goes through the sources again.
QString KxHalvexApp::accelResourceDir()
{
    QString& kept = keptResourceDir();
    if (!kept.isEmpty())
        return kept;
    AppSettings* s = appSettings();
    QString value;
    const QVariant stored = s->value(QStringLiteral("acceleration/resourceDir"));
    if (stored.isValid() && stored.canConvert<QString>()) {
        value = stored.toString();
        if (!value.isEmpty())
            qDebug() << "Using accelerator resource home from settings:" << value;
    } else if (qEnvironmentVariableIsSet("SPEEDDECK_HOME")) {
        value = QString::fromLocal8Bit(qgetenv("SPEEDDECK_HOME"));
    } else {
        value = commonProgramFilesDir() + QStringLiteral("/SpeedDeck");
        qDebug() << "*** Accelerator resource dir (SPEEDDECK_HOME) is not set";
        qDebug() << "*** Using" << value;
    }
    // The result is stored whichever source gave it, so the environment variable counts just as
    // long as no setting exists; later starts take the stored folder.
    s->setValue(QStringLiteral("acceleration/resourceDir"), value);
    // A missing folder is only logged; the path is still kept and returned.
    if (!QDir(value).exists())
        qDebug() << "*** Accelerator resource dir" << value << "does not exist";
    kept = value;
    return value;
}

// Unlike accelResourceDir, an empty stored text is passed over here in favour of the default
// folder. The folder is also created when missing, with the home folder as the last resort.
QString KxHalvexApp::accelUserDir()
{
    QString& kept = keptUserDir();
    if (!kept.isEmpty())
        return kept;
    AppSettings* s = appSettings();
    QString value;
    const QVariant stored = s->value(QStringLiteral("acceleration/userDir"));
    if (stored.isValid() && stored.canConvert<QString>() && !stored.toString().isEmpty())
        value = stored.toString();
    else
        value = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                    .absoluteFilePath(QStringLiteral("SpeedDeck"));

    QDir dir(value);
    if (!dir.exists()) {
        if (QDir().mkpath(value)) {
            qDebug() << "Created directory:" << value;
            dir = QDir(value);
        } else {
            qDebug() << "*** Failed to find or create " << value;
            dir = QDir::home();
            qDebug() << "*** Using " << dir.absolutePath();
        }
    }
    // Taken from dir and not from the setting, so that the home fallback is picked up and a
    // relative path becomes absolute before it is stored.
    value = dir.absolutePath();

    // A failure to create the sub-folder is logged and changes nothing else; the user folder is
    // still returned.
    if (!dir.exists(QStringLiteral("logs"))) {
        if (dir.mkdir(QStringLiteral("logs"))) {
            qDebug() << "Created sub-directory: " << dir.absoluteFilePath(QStringLiteral("logs"));
        } else {
            qDebug() << "*** Failed to find or create 'logs' sudirectory";
            qDebug() << "*** Using " << value;
        }
    }

    s->setValue(QStringLiteral("acceleration/userDir"), value);
    qDebug() << "Using" << value << "for accelerator user home";
    kept = value;
    return value;
}

QString KxHalvexApp::accelSettingsDir()
{
    QString& kept = keptSettingsDir();
    if (!kept.isEmpty())
        return kept;
    AppSettings* s = appSettings();
    const QVariant stored = s->value(QStringLiteral("acceleration/settingsDir"));
    // A stored folder is returned as it stands, with no look at the disk and no write back.
    if (stored.isValid() && stored.canConvert<QString>()) {
        kept = stored.toString();
        return kept;
    }
    // Derived from the resource folder: /opt/SpeedDeck gives /opt/SpeedDeck/settings. Once stored,
    // it no longer follows a change of the resource folder.
    const QString value = QDir(accelResourceDir()).absoluteFilePath(QStringLiteral("settings"));
    s->setValue(QStringLiteral("acceleration/settingsDir"), value);
    kept = value;
    return value;
}

AnyDict KxHalvexApp::accelSettings()
{
    AnyDict d;
    loadAccelerationSettings(accelSettingsDir(), d);
    // The folders are set after the load because loadAccelerationSettings clears the dictionary
    // first and would drop them. They share the top level with the codec names, so a codec entry
    // under one of these three keys would be replaced.
    d.set("accelSettingsDir", qStringToAny(accelSettingsDir()));
    d.set("accelResourceDir", qStringToAny(accelResourceDir()));
    d.set("accelUserDir", qStringToAny(accelUserDir()));
    return d;
}

void KxHalvexApp::calibrateQuickTimeGamma()
{
    KxModule* m = kx_registry()->module(kQuickTimeImport);
    // Without the module the flag stays unset, so the calibration still takes place at a later
    // start that finds it.
    if (!m || appSettings()->qtGammaCalibrated())
        return;
    // Set before the measurement, so qtGammaCalibrated() already answers true while that runs.
    appSettings()->setQtGammaCalibrated(true);
    const double g = KxProcessUtil::getGammaCorrection(kQuickTimeImport, KxProcessUtil::PreviewColourPath);
    // The measured factor goes into the module's attribute; AppSettings records just that a
    // calibration took place.
    m->setAttr("gammaCorrection", Any(g));
    kx_log()->info("QuickTime gamma correction calibrated to %f", g);
}
