// The whole program kxhalvex run as a process: offscreen, with a temporary home and
// settings folder, message boxes scripted from outside (KXPROMPT_ANSWERS/KXPROMPT_RECORD)
// and the engine's debug log (its trace of the start-up and teardown) sent to a file by
// the debug INI file.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

const QString kProgram = (QString::fromUtf8(KX_TEST_BIN_DIR) + QStringLiteral("/kxhalvex"));

struct ProgramResult {
    int exitCode = -1000;
    QStringList boxes;   // one line per box: kind \t title \t text
    QStringList trace;   // the debug log's "kxhalvex: ..." and "HalvexApp: ..." lines
    QString debugLog;
    QString stderrText;
};

class ProgramRun {
public:
    ProgramRun()
    {
        for (const char* d : {"home", "config", "data", "run", "app/plugins"})
            QDir().mkpath(m_root.filePath(QString::fromLatin1(d)));
        QFile::setPermissions(m_root.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        write(QStringLiteral("home/kxhvxint.ini"), "[debug]\nlogfile=" + m_root.filePath(QStringLiteral("dbg.log")).toUtf8() + "\n");
    }

    QString path(const QString& rel) const { return m_root.filePath(rel); }

    void write(const QString& rel, const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(path(rel)).absolutePath());
        QFile f(path(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << rel.toStdString();
        f.write(text);
    }

    // The settings store of a user who has chosen the mode already.
    void setUpUser() { write(QStringLiteral("config/Corvanta/KXHalvex2.conf"), "[misc]\nmode=1\n"); }

    QString settingsText() const
    {
        QFile f(path(QStringLiteral("config/Corvanta/KXHalvex2.conf")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // A copy of the program in a folder of its own, so that its "plugins" folder is ours.
    QString privateProgram()
    {
        const QString exe = path(QStringLiteral("app/kxhalvex"));
        if (!QFile::exists(exe)) {
            EXPECT_TRUE(QFile::copy(kProgram, exe));
        }
        return exe;
    }
    void addPlugin(const QString& file)
    {
        const QString name = QFileInfo(file).fileName();
        EXPECT_TRUE(QFile::link(file, path(QStringLiteral("app/plugins/") + name)));
    }

    ProgramResult run(const QString& program, const QStringList& answers = {}, bool closeAfterShow = true)
    {
        write(QStringLiteral("answers.txt"), answers.join(QLatin1Char('\n')).toUtf8() + "\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KXPROMPT_ANSWERS"), path(QStringLiteral("answers.txt")));
        env.insert(QStringLiteral("KXPROMPT_RECORD"), path(QStringLiteral("record.txt")));
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), QString::fromUtf8(KX_TEST_BIN_DIR));
        env.remove(QStringLiteral("SPEEDDECK_HOME"));
        if (closeAfterShow)
            env.insert(QStringLiteral("KXHALVEX_TEST_CLOSE_AFTER_SHOW"), QStringLiteral("1"));
        QFile::remove(path(QStringLiteral("record.txt")));
        QFile::remove(path(QStringLiteral("dbg.log")));

        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, {});
        ProgramResult r;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "kxhalvex did not end";
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2000;
        r.stderrText = QString::fromUtf8(p.readAllStandardError());
        QFile rec(path(QStringLiteral("record.txt")));
        if (rec.open(QIODevice::ReadOnly))
            r.boxes = QString::fromUtf8(rec.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QFile log(path(QStringLiteral("dbg.log")));
        if (log.open(QIODevice::ReadOnly))
            r.debugLog = QString::fromUtf8(log.readAll());
        for (const QString& l : r.debugLog.split(QLatin1Char('\n'))) {
            const int at = std::max(l.indexOf(QStringLiteral("kxhalvex: ")), l.indexOf(QStringLiteral("HalvexApp: ")));
            if (at >= 0)
                r.trace << l.mid(at);
        }
        return r;
    }

private:
    QTemporaryDir m_root;
};

// Index of the first trace line starting with `text`, or -1.
int traceIndex(const ProgramResult& r, const QString& text)
{
    for (int i = 0; i < r.trace.size(); ++i) {
        if (r.trace[i].startsWith(text))
            return i;
    }
    return -1;
}

TEST(KxHalvexProgram, PluginsFolderWithoutEnginePluginsEndsWithMinusOne)
{
    struct Case {
        const char* what;
        QByteArray junk;   // empty: nothing in the folder
    };
    const Case cases[] = {
        {"empty folder", QByteArray()},
        {"a file the engine rejects", "this is no shared object"},
    };
    for (const Case& c : cases) {
        ProgramRun pr;
        pr.setUpUser();
        if (!c.junk.isEmpty())
            pr.write(QStringLiteral("app/plugins/libjunk_plugin.so"), c.junk);
        const ProgramResult r = pr.run(pr.privateProgram());
        EXPECT_EQ(r.exitCode, 255) << c.what << "\n" << r.stderrText.toStdString();
        ASSERT_EQ(r.boxes.size(), 1) << c.what;
        EXPECT_EQ(r.boxes[0], QStringLiteral("critical\tNo encoder plugins found.\tCan not load plugins from ")
                                  + pr.path(QStringLiteral("app/plugins")))
            << c.what;
        // Nothing after the scan: no presets, no project, no window.
        EXPECT_EQ(traceIndex(r, QStringLiteral("kxhalvex: splash message 'Initializing presets...'")), -1) << c.what;
        EXPECT_EQ(traceIndex(r, QStringLiteral("kxhalvex: main window shown")), -1) << c.what;
        EXPECT_FALSE(QFile::exists(pr.path(QStringLiteral("home/.KXHalvex2/ExtendedPresets")))) << c.what;
    }
}

TEST(KxHalvexProgram, RunsTheEventLoopAndTearsDownInOrder)
{
    ProgramRun pr;
    pr.setUpUser();
    const ProgramResult r = pr.run(kProgram);
    EXPECT_EQ(r.exitCode, 0) << r.stderrText.toStdString();
    EXPECT_TRUE(r.boxes.isEmpty()) << r.boxes.join(QLatin1Char('\n')).toStdString();

    const QStringList expected = {
        QStringLiteral("kxhalvex: splash message 'Initializing presets...'"),
        QStringLiteral("kxhalvex: splash message 'Starting up...'"),
        QStringLiteral("kxhalvex: splash screen finished"),
        QStringLiteral("kxhalvex: main window shown"),
        QStringLiteral("kxhalvex: event loop ended with 0"),
        QStringLiteral("kxhalvex: main window deleted"),
        QStringLiteral("kxhalvex: style deleted"),
        QStringLiteral("HalvexApp: project deleted"),
        QStringLiteral("HalvexApp: settings store deleted"),
        QStringLiteral("HalvexApp: signal hub deleted"),
        // The window's output page reads the user's presets when it is built, so the live
        // container exists and goes last, after everything that may still refer to it.
        QStringLiteral("HalvexApp: user presets deleted"),
        QStringLiteral("kxhalvex: application object deleted"),
    };
    EXPECT_EQ(r.trace, expected) << r.debugLog.toStdString();
    EXPECT_EQ(traceIndex(r, QStringLiteral("kxhalvex: first run")), -1);

    // The per-user folder and the file settings of the application object.
    EXPECT_TRUE(QFileInfo(pr.path(QStringLiteral("home/.KXHalvex2/ExtendedPresets"))).isDir());
    const QString settings = pr.settingsText();
    EXPECT_TRUE(settings.contains(QStringLiteral("userPresetFile=") + pr.path(QStringLiteral("home/.KXHalvex2/userprofiles.kps"))))
        << settings.toStdString();
}

TEST(KxHalvexProgram, UserPresetsAreDeletedLastWhenLoaded)
{
    ProgramRun pr;
    pr.setUpUser();
    // An empty preset container: the live container exists once it has been read.
    pr.write(QStringLiteral("home/.KXHalvex2/userprofiles.kps"),
             "<KxPresets version=\"2\" vkind=\"int\"><vector k=\"presets\"/></KxPresets>");
    const ProgramResult r = pr.run(kProgram);
    EXPECT_EQ(r.exitCode, 0) << r.stderrText.toStdString();
    const int hub = traceIndex(r, QStringLiteral("HalvexApp: signal hub deleted"));
    const int presets = traceIndex(r, QStringLiteral("HalvexApp: user presets deleted"));
    const int appGone = traceIndex(r, QStringLiteral("kxhalvex: application object deleted"));
    ASSERT_GE(hub, 0) << r.debugLog.toStdString();
    EXPECT_EQ(presets, hub + 1) << r.debugLog.toStdString();
    EXPECT_EQ(appGone, presets + 1);
}

TEST(KxHalvexProgram, FirstRunAsksForTheModeWithoutSplash)
{
    struct Case {
        const char* answer;
    };
    for (const Case& c : {Case{"reject"}, Case{"accept"}}) {
        ProgramRun pr;   // no settings: a first run
        const ProgramResult r = pr.run(kProgram, {QString::fromLatin1(c.answer)});
        EXPECT_EQ(r.exitCode, 0) << c.answer << "\n" << r.stderrText.toStdString();
        ASSERT_EQ(r.boxes.size(), 1) << c.answer;
        EXPECT_TRUE(r.boxes[0].startsWith(QStringLiteral("dialog\tHalvex initial setup"))) << r.boxes[0].toStdString();
        // "misc/mode" is written whichever way the dialog ended (PAL unless changed).
        EXPECT_TRUE(pr.settingsText().contains(QStringLiteral("[misc]\nmode=1"))) << pr.settingsText().toStdString();

        const int starting = traceIndex(r, QStringLiteral("kxhalvex: splash message 'Starting up...'"));
        const int firstRun = traceIndex(r, QStringLiteral("kxhalvex: first run, splash screen closed"));
        const int shown = traceIndex(r, QStringLiteral("kxhalvex: main window shown"));
        ASSERT_GE(starting, 0) << r.debugLog.toStdString();
        EXPECT_GT(firstRun, starting);
        EXPECT_GT(shown, firstRun);
        for (int i = firstRun + 1; i < r.trace.size(); ++i)
            EXPECT_FALSE(r.trace[i].contains(QStringLiteral("splash"))) << r.trace[i].toStdString();

        // The second start is no first run.
        const ProgramResult again = pr.run(kProgram);
        EXPECT_EQ(again.exitCode, 0);
        EXPECT_TRUE(again.boxes.isEmpty());
        EXPECT_GE(traceIndex(again, QStringLiteral("kxhalvex: splash screen finished")), 0);
    }
}

TEST(KxHalvexProgram, EngineExceptionDuringStartUpEndsWithMinusOne)
{
    ProgramRun pr;
    pr.setUpUser();
    const QString exe = pr.privateProgram();
    pr.addPlugin((QString::fromUtf8(KX_TEST_BIN_DIR) + QStringLiteral("/plugins/libkxffmpeg_plugin.so")));
    // Its "QuickTime Import" module throws when the start-up calibrates its gamma.
    pr.addPlugin(QStringLiteral(KX_TEST_STARTUP_PLUGIN_DIR "/libkxfakeqtthrow_plugin.so"));
    const ProgramResult r = pr.run(exe);
    EXPECT_EQ(r.exitCode, 255) << r.stderrText.toStdString();
    ASSERT_EQ(r.boxes.size(), 1) << r.boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.boxes[0], QStringLiteral("warning\tError\tHalvex engine exception: QuickTime gamma probe failed"));
    EXPECT_EQ(traceIndex(r, QStringLiteral("kxhalvex: main window shown")), -1);
    EXPECT_EQ(traceIndex(r, QStringLiteral("kxhalvex: event loop ended")), -1);
    EXPECT_TRUE(r.debugLog.contains(QStringLiteral("Engine core stopped"))) << r.debugLog.toStdString();
}

TEST(KxHalvexProgram, QuickTimeGammaIsCalibratedOncePerUser)
{
    ProgramRun pr;
    pr.setUpUser();
    const QString exe = pr.privateProgram();
    pr.addPlugin((QString::fromUtf8(KX_TEST_BIN_DIR) + QStringLiteral("/plugins/libkxffmpeg_plugin.so")));
    pr.addPlugin(QStringLiteral(KX_TEST_STARTUP_PLUGIN_DIR "/libkxfakeqt_plugin.so"));
    const ProgramResult r = pr.run(exe);
    EXPECT_EQ(r.exitCode, 0) << r.stderrText.toStdString();
    EXPECT_TRUE(pr.settingsText().contains(QStringLiteral("QtGammaCalibrated=true"))) << pr.settingsText().toStdString();
}

} // namespace
