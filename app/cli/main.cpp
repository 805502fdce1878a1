// kxhalvex_cli, the program proper: transcodes a batch list, a project's target or one file
// with a user preset, without a window.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "climodes.h"
#include "clirun.h"
#include "clioptions.h"
#include "clistdout.h"
#include "clitext.h"
#include "enginestart.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "modulelist.h"

namespace {

// Qt's own messages belong to the debug log, not to the console the user reads.
void toDebugLog(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    int level = KX_DBG_VERBOSE;
    if (type == QtWarningMsg)
        level = KX_DBG_WARNING;
    else if (type == QtCriticalMsg || type == QtFatalMsg)
        level = KX_DBG_ERROR;
    kx_dbg()->write(level, text.toStdString());
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        std::abort();
    }
}

} // namespace

// The program proper, which the launcher (launcher.cpp) runs once it has taken the stop
// signals and loaded this module with its libraries.
extern "C" __attribute__((visibility("default"))) int kxCliMain(int argc, char** argv)
{
    // Before any other thread exists: Ctrl-C, SIGTERM and a hang-up stop a run properly.
    KxCli::blockStopSignals();
    qInstallMessageHandler(toDebugLog);

    QFile stdOut;
    stdOut.open(stdout, QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered);
    QTextStream out(&stdOut);
    QFile stdErr;
    stdErr.open(stderr, QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered);
    QTextStream err(&stdErr);

    // The arguments as the bytes given, before anything may edit argv: file names whose
    // bytes are not UTF-8 must name the same files whatever the locale.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << KxCli::argumentText(argv[i]);

    // No window, no window system: everything is said on the console.
    QCoreApplication app(argc, argv);

    try {
        const QDir home(QCoreApplication::applicationDirPath());
        if (const int rc = KxCli::startEngine(home.absoluteFilePath(QStringLiteral("plugins")), err); rc != 0) {
            err << "App initialization failed";
            err.flush();
            return rc;
        }

        const AnyDict opts = KxCli::parseArguments(args, err);
        // A batch list is read and checked once, before anything is said: its outputs
        // decide where the console's text goes, and then its tasks run.
        std::optional<KxCli::BatchRun> batch;
        if (const Any* path = opts.find("batch"))
            batch.emplace(*path);
        // A run that writes to standard output says everything on standard error.
        if (batch ? batch->writesStandardOutput() : KxCli::writesStandardOutput(opts))
            out.setDevice(&stdErr);
        const QString argument0 = args.isEmpty() ? QStringLiteral("kxhalvex_cli") : args.first();
        int rc = -1;
        if (opts.isSet("help")) {
            out << KxCli::usageText(argument0);
            rc = 0;
        } else if (opts.isSet("modules")) {
            KxCli::listModules(out);
            rc = 0;
        } else if (const Any* v = opts.find("listUser")) {
            rc = KxCli::listUserPresets(*v, out);
        } else if (const Any* v = opts.find("user")) {
            rc = KxCli::runUserPreset(v->asDict(), out);
        } else if (const Any* v = opts.find("project")) {
            rc = KxCli::runProject(*v, out);
        } else if (batch) {
            rc = batch->run(out);
        } else {
            out << KxCli::usageText(argument0);
            rc = -1;
        }
        out.flush();
        return rc;
    } catch (const KxException& e) {
        out.flush();
        err << "Halvex engine exception: " << KxCli::messageText(e.what()) << "\n";
        err.flush();
        return -1;
    } catch (const std::exception& e) {
        out.flush();
        err << "Error: " << KxCli::messageText(e.what()) << "\n";
        err.flush();
        return -1;
    }
}
