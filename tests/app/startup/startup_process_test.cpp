// The whole program kxhalvex run as a process: offscreen, with a temporary home and
// settings folder, message boxes scripted from outside (KXPROMPT_ANSWERS/KXPROMPT_RECORD)
// and the engine's debug log (its trace of the start-up and teardown) sent to a file by
// the debug INI file.

#include <gtest/gtest.h>

#include "kx_program_run.h"

namespace {

using kxfix::ProgramResult;
using kxfix::ProgramRun;

const QString kHalvex = (QString::fromUtf8(KX_TEST_BIN_DIR) + QStringLiteral("/kxhalvex"));

// Starts the program without arguments; its window closes as soon as the event loop runs.
ProgramResult startAndClose(ProgramRun& pr, const QString& program, const QStringList& answers = {})
{
    kxfix::RunOptions options;
    options.closeAfterShow = true;
    return pr.run(program, {}, answers, options);
}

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
        QByteArray junk; // empty: nothing in the folder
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
        const ProgramResult r = startAndClose(pr, pr.privateProgram(kHalvex));
        EXPECT_EQ(r.exitCode, 255) << c.what << "\n"
                                   << r.stderrText.toStdString();
        ASSERT_EQ(r.boxes.size(), 1) << c.what;
        EXPECT_EQ(r.boxes[0], QStringLiteral("critical\tNo encoder plugins found.\tCan not load plugins from ") + pr.path(QStringLiteral("app/plugins")))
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
    const ProgramResult r = startAndClose(pr, kHalvex);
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
    const ProgramResult r = startAndClose(pr, kHalvex);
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
        ProgramRun pr; // no settings: a first run
        const ProgramResult r = startAndClose(pr, kHalvex, {QString::fromLatin1(c.answer)});
        EXPECT_EQ(r.exitCode, 0) << c.answer << "\n"
                                 << r.stderrText.toStdString();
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
        const ProgramResult again = startAndClose(pr, kHalvex);
        EXPECT_EQ(again.exitCode, 0);
        EXPECT_TRUE(again.boxes.isEmpty());
        EXPECT_GE(traceIndex(again, QStringLiteral("kxhalvex: splash screen finished")), 0);
    }
}

TEST(KxHalvexProgram, EngineExceptionDuringStartUpEndsWithMinusOne)
{
    ProgramRun pr;
    pr.setUpUser();
    const QString exe = pr.privateProgram(kHalvex);
    pr.addPlugin((QString::fromUtf8(KX_TEST_BIN_DIR) + QStringLiteral("/plugins/libkxffmpeg_plugin.so")));
    // Its "QuickTime Import" module throws when the start-up calibrates its gamma.
    pr.addPlugin(QString::fromUtf8(KX_TEST_STARTUP_PLUGIN_DIR) + QStringLiteral("/libkxfakeqtthrow_plugin.so"));
    const ProgramResult r = startAndClose(pr, exe);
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
    const QString exe = pr.privateProgram(kHalvex);
    pr.addPlugin((QString::fromUtf8(KX_TEST_BIN_DIR) + QStringLiteral("/plugins/libkxffmpeg_plugin.so")));
    pr.addPlugin(QString::fromUtf8(KX_TEST_STARTUP_PLUGIN_DIR) + QStringLiteral("/libkxfakeqt_plugin.so"));
    const ProgramResult r = startAndClose(pr, exe);
    EXPECT_EQ(r.exitCode, 0) << r.stderrText.toStdString();
    EXPECT_TRUE(pr.settingsText().contains(QStringLiteral("QtGammaCalibrated=true"))) << pr.settingsText().toStdString();
}

} // namespace
