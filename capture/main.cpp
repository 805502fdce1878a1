// kxhvxcapture: records from capture devices through the capture library and encodes with
// a preset. Started by kxhalvex ("-hwnd" and standard streams on the null device) it shows
// the library's capture dialog and hands the result back to the window named by "-hwnd";
// any other start (a console, or a script whose output goes to the null device) lists
// presets or devices, or captures from its options.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QSettings>

#include <cstdio>
#include <cstdlib>

#include "captureoptions.h"
#include "hvxcapture.h"
#include "kxplugcore/log.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"
#include "kxsettingsnames.h"

namespace {

// A console run: standard output is a terminal, a pipe or a file (not closed, not the
// null device).
bool consoleAttached()
{
    struct stat out {
    }, null{};
    if (::fstat(STDOUT_FILENO, &out) != 0)
        return false;
    if (S_ISCHR(out.st_mode) && ::stat("/dev/null", &null) == 0 && out.st_rdev == null.st_rdev)
        return false;
    return true;
}

// The per-user folder of the suite's logs.
QString userFolder()
{
    const QString path = QDir::home().absoluteFilePath(QString::fromLatin1(kxUserFolderName));
    ::mkdir(QFile::encodeName(path).constData(), 0700);
    return path;
}

// The built-in presets as one list, in the manager's order.
KxPresetList builtinPresets()
{
    KxPresetList list;
    KxPresetMgr* mgr = kxPresetMgr();
    for (int i = 0; i < mgr->nrBuiltinPresets(); ++i)
        list.append(mgr->builtinPreset(i));
    return list;
}

// Qt's own messages belong to the debug log, not to the console the user reads.
void toDebugLog(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    const int level = type == QtWarningMsg                            ? KX_DBG_WARNING
                      : (type == QtCriticalMsg || type == QtFatalMsg) ? KX_DBG_ERROR
                                                                      : KX_DBG_VERBOSE;
    kx_dbg()->write(level, text.toStdString());
    if (type == QtFatalMsg)
        std::abort();
}

int refuse(const char* line)
{
    std::fputs(line, stdout);
    kxhvx::printCaptureUsage(stdout);
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    const bool console = consoleAttached();
    // Without a display the dialog still works, on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));

    qInstallMessageHandler(toDebugLog);

    // 1. The application object and the plug-in folder beside the program.
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QString::fromLatin1(kxOrganisationName));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(kxOrganisationDomain));
    QCoreApplication::setApplicationName(QString::fromLatin1(kxApplicationName));
    QString pluginDir = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("plugins"));
    if (const QByteArray seam = qgetenv("KXHVXCAPTURE_PLUGINDIR"); !seam.isEmpty())
        pluginDir = QString::fromLocal8Bit(seam);
    const QString folder = userFolder();

    // 2. The engine, with the program's own plug-in folder.
    AnyDict engineDict;
    kxhvx::parseOptions(argc, argv, engineDict);
    // The dialog is the GUI's road only: a run without "-hwnd" works from its options even
    // with its output thrown away (a cron line ending in ">/dev/null 2>&1"), where the dialog
    // would wait for ever for a user nobody sees.
    const bool dialog = !console && engineDict.isSet("hwnd");
    engineDict.set("plugindir", Any(pluginDir.toStdString()));
    if (kxhvx::startEngine(engineDict, folder + QStringLiteral("/capturelog.log")) != 0) {
        if (!dialog) {
            std::fputs("Startup failed\nFailed to initialize Halvex engine\n", stderr);
        } else {
            KxPrompt::critical(nullptr, QStringLiteral("Startup failed"),
                               QStringLiteral("Failed to initialize Halvex engine"));
        }
        cleanup_wrapper();
        return -1;
    }

    // 3. The debug log of this run.
    kx_dbg()->setFile((folder + QStringLiteral("/log.txt")).toStdString());
    kx_dbg()->write("hvxcapturer: Halvex engine initialized");

    // 4. The capture object.
    auto capture = std::make_unique<HvxCapture>();
    kxcap::CaptureSession& session = capture->session();

    // 5. The banner on a console.
    if (!dialog)
        std::fputs("------------------------------------------------\n"
                   "- Halvex App Capture - Command Line Version -\n"
                   "------------------------------------------------\n",
                   stdout);

    // 6. The options.
    AnyDict opts;
    kxhvx::parseOptions(argc, argv, opts);
    session.setParentWindow(kxhvx::optionNumber(opts, "hwnd", 123456));

    // 7. The preset menu: built-in presets, then the user's.
    kxhvx::buildPresetMenu(builtinPresets(), kxPresetMgr()->builtinGroups(), session);
    kxhvx::addUserPresets(QSettings().value(QLatin1String(kxUserPresetFileKey)).toString(), session);

    // 8. What every preset allows.
    kx_dbg()->write("hvxcapturer: Presets loaded");
    kx_dbg()->write("hvxcapturer: Querying preset capabilities");
    session.queryAllPresets();
    kx_dbg()->write("hvxcapturer: Finished querying preset capabilities");

    int rc = 0;
    if (dialog) {
        // 9. The library's own dialog.
        capture->runCapture(nullptr);
    } else if (opts.isSet("help")) {
        // 10. The console modes.
        kxhvx::printCaptureUsage(stdout);
    } else if (opts.isSet("list-pres")) {
        kxhvx::listPresets(session, stdout);
    } else if (opts.isSet("list-dev")) {
        kxhvx::listDevices(session, stdout);
    } else {
        const KxCaptureSelection sel = kxhvx::readSelection(opts);
        if (sel.preset < 0)
            rc = refuse("\n*****Error: -preset is required parameter*****\n");
        else if (sel.output[0] == 0)
            rc = refuse("\n*****Error: -output is required parameter*****\n");
        else if (sel.videoDevice < 0 && sel.audioDevice < 0)
            rc = refuse("*\n****Error: either -dev-video or -dev-audio must be specified*****\n");
        else
            rc = capture->runCapture(&sel) == 0 ? 0 : -1;
    }
    std::fflush(stdout);

    // 11. Shut down.
    capture.reset();
    cleanup_wrapper();
    return rc;
}
