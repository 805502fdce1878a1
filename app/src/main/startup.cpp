// Start-up and teardown of kxhalvex.
//
// Every step of the start-up and of the teardown leaves a trace line ("kxhalvex: ...",
// level 32) in the engine's debug log, which goes to the "logfile" of the debug INI file
// when one is named there.
//
// Test hook: with the environment variable KXHALVEX_TEST_CLOSE_AFTER_SHOW set to 1 the
// main window is closed as soon as the event loop runs, so the program ends through its
// normal "last window closed" path. Nothing else reads it.

#include "startup.h"

#include <QBitmap>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QSplashScreen>
#include <QTextDocumentFragment>
#include <QTextStream>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "appsettings.h"
#include "commandline.h"
#include "filterconfig/customfilterconfig.h"
#include "halvexapp.h"
#include "helpers.h"
#include "initialpreferencessetup.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"
#include "kxstyle.h"
#include "kxprompt.h"
#include "transcodermain.h"

namespace {

void trace(const char* fmt, const QString& arg = QString())
{
    kx_dbg()->log(KX_DBG_VERBOSE, fmt, arg.toUtf8().constData());
}

void showSplashMessage(QSplashScreen* splash, const QString& text)
{
    splash->showMessage(text, Qt::AlignHCenter | Qt::AlignVCenter | Qt::AlignBottom, Qt::black);
    trace("kxhalvex: splash message '%s'", text);
}

// The splash screen goes when the main window comes. QSplashScreen::finish waits (up to a
// second) for its window to be exposed on the screen, which a window not shown yet never
// is: the splash is then simply closed, and the main window shown next replaces it.
void finishSplash(QSplashScreen* splash, QWidget* mainWindow)
{
    if (mainWindow && mainWindow->isVisible())
        splash->finish(mainWindow);
    else
        splash->close();
}

QSplashScreen* makeSplash()
{
    const QPixmap pixmap(QStringLiteral(":/splash/images/splash_screen_final.png"));
    auto* splash = new QSplashScreen(pixmap, Qt::WindowStaysOnTopHint);
    splash->setMask(pixmap.mask());
    return splash;
}

QString joinLines(QIODevice& device)
{
    QTextStream in(&device);
    QStringList lines;
    QString line;
    while (in.readLineInto(&line))
        lines << line;
    return lines.join(QLatin1Char(' '));
}

// Only `owner` may change it: owned by owner and writable by nobody else.
bool ownedAndClosed(const struct stat& st, uid_t owner)
{
    return st.st_uid == owner && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

QString readStyleSheet(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return joinLines(file);
}

QString readTrustedStyleSheet(const QString& path, uid_t owner)
{
    const QByteArray native = QFile::encodeName(path);
    const int slash = native.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? native.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    struct stat dirSt;
    if (::stat(folder.constData(), &dirSt) != 0 || !S_ISDIR(dirSt.st_mode) || !ownedAndClosed(dirSt, owner))
        return QString();

    // The checks are made on the open file itself, so the file cannot be swapped between
    // the check and the read.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return QString();
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ownedAndClosed(st, owner)) {
        kx_dbg()->log(KX_DBG_WARNING, "kxhalvex: style sheet %s ignored: not a file that only its owner can change",
                      native.constData());
        ::close(fd);
        return QString();
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QString();
    }
    return joinLines(file);
}

QString startupStyleSheetPath()
{
    return QStringLiteral(KX_STARTUP_STYLESHEET);
}

QString unattendedReport(const KxPrompt::Request& r, const KxPrompt::Answer& a)
{
    using Kind = KxPrompt::Kind;
    const QString kind = QString::fromLatin1(KxPrompt::kindName(r.kind));
    switch (r.kind) {
    case Kind::Information:
    case Kind::Warning:
    case Kind::Critical:
    case Kind::Question: {
        // The update report and a few others are written in rich text.
        const QString text = Qt::mightBeRichText(r.text) ? QTextDocumentFragment::fromHtml(r.text).toPlainText() : r.text;
        return QStringLiteral("kxhalvex: %1 \"%2\": %3 (not shown, unattended run; answered %4)")
            .arg(kind, r.title, text, KxPrompt::answerText(r, a));
    }
    case Kind::Dialog:
        return QStringLiteral("kxhalvex: dialog \"%1\" not shown, unattended run: its choices as they stand are "
                              "taken (result %2)")
            .arg(r.title, KxPrompt::answerText(r, a));
    case Kind::OpenFile:
    case Kind::OpenFiles:
    case Kind::SaveFile:
    case Kind::Directory:
        break;
    }
    return QStringLiteral("kxhalvex: %1 \"%2\" not shown, unattended run: %3")
        .arg(kind, r.title, KxPrompt::answerText(r, a));
}

void reportUnattended(const KxPrompt::Request& r, const KxPrompt::Answer& a)
{
    const QByteArray line = unattendedReport(r, a).toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
    switch (r.kind) {
    case KxPrompt::Kind::Critical:
        kx_log()->error("%s", line.constData());
        kx_dbg()->log(KX_DBG_ERROR, "%s", line.constData());
        break;
    case KxPrompt::Kind::Warning:
    case KxPrompt::Kind::Question:
        kx_log()->warning("%s", line.constData());
        kx_dbg()->log(KX_DBG_WARNING, "%s", line.constData());
        break;
    default:
        kx_log()->info("%s", line.constData());
        kx_dbg()->log(KX_DBG_WARNING, "%s", line.constData());
        break;
    }
}

void beginUnattendedRun()
{
    KxPrompt::setUnattended(&reportUnattended);
    trace("kxhalvex: unattended run: no box or dialog is shown");
}

int halvexMain(int argc, char** argv)
{
    // Neither the application object nor a main window already built is deleted when the
    // start-up fails; they stay reachable from here until the process ends.
    static KxHalvexApp* application = nullptr;
    static TranscoderMain* mainWindow = nullptr;

    application = new KxHalvexApp(argc, argv);
    // A job that ends the program has nobody to answer a box, from the first one on.
    if (parseCommandLine(QCoreApplication::arguments().mid(1), QDir::currentPath()).unattended())
        beginUnattendedRun();
    // The filter panels open the parameter dialog of their engine filters through this.
    CustomFilterConfig::install();

    QSplashScreen* splash = makeSplash();
    showSplashMessage(splash, QStringLiteral("Loading plug-ins..."));
    splash->show();

    QString styleSheet;
    try {
        const int rc = application->init(nullptr);
        if (rc != 0)
            return rc;

        showSplashMessage(splash, QStringLiteral("Initializing presets..."));
        application->initPresets(true);
        application->createProject();

        styleSheet = readTrustedStyleSheet(startupStyleSheetPath());

        showSplashMessage(splash, QStringLiteral("Starting up..."));

        bool modeStored = false;
        appSettings()->mode(&modeStored);
        if (!modeStored) {
            delete splash;
            splash = nullptr;
            trace("kxhalvex: first run, splash screen closed");
            auto* setup = new InitialPreferencesSetup(nullptr);
            const int result = KxPrompt::execDialog(setup, setup->windowTitle());
            // The choice is stored however the dialog was closed (an unattended run stores
            // the one it comes with).
            setup->apply();
            delete setup;
            trace("kxhalvex: first-run setup stored (dialog result %s)", QString::number(result));
        }

        const QString plugins = application->pluginsDir();
        mainWindow = new TranscoderMain(plugins, styleSheet, nullptr, Qt::WindowFlags());
        restoreWidgetGeometry("mainWindow/size", mainWindow);
    } catch (const KxException& e) {
        if (splash) {
            finishSplash(splash, mainWindow);
            delete splash;
            splash = nullptr;
        }
        trace("kxhalvex: engine exception during start-up: %s", QString::fromUtf8(e.message().c_str()));
        KxPrompt::warning(nullptr, QStringLiteral("Error"),
                          QStringLiteral("Halvex engine exception: %1").arg(QString::fromUtf8(e.message().c_str())),
                          QMessageBox::Ok);
        cleanup_wrapper();
        return -1;
    }

    application->mainWindow = mainWindow;
    if (splash) {
        finishSplash(splash, mainWindow);
        trace("kxhalvex: splash screen finished");
    }
    mainWindow->show();
    trace("kxhalvex: main window shown");
    if (splash) {
        delete splash;
        splash = nullptr;
    }

    QObject::connect(application, &QGuiApplication::lastWindowClosed, application, &QCoreApplication::quit);
    if (qEnvironmentVariableIntValue("KXHALVEX_TEST_CLOSE_AFTER_SHOW") == 1)
        QTimer::singleShot(0, mainWindow, &QWidget::close);

    int result = application->exec();
    trace("kxhalvex: event loop ended with %s", QString::number(result));
    // A run that the command line drove ends with its own result: the loop ends with 0
    // when the window closes.
    if (result == 0 && mainWindow->commandLineResult() != 0) {
        result = mainWindow->commandLineResult();
        trace("kxhalvex: the command line's job ends the program with %s", QString::number(result));
    }

    application->mainWindow = nullptr;
    delete mainWindow;
    mainWindow = nullptr;
    trace("kxhalvex: main window deleted");
    delete KxStyle::instance();
    trace("kxhalvex: style deleted");
    delete application;
    application = nullptr;
    trace("kxhalvex: application object deleted");
    return result;
}
