// The main window's status bar, log window and transcode progress line: the progress text
// from its figures and from the project's target, the log window's toggle and its status
// reaching the status bar's icon.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <string>

#include "eventmapper.h"
#include "halvexapp.h"
#include "inputfile.h"
#include "kx_media_fixtures.h"
#include "kx_project_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/kxtypes.h"
#include "kxplugcore/log.h"
#include "log.h"
#include "outputfile.h"
#include "project.h"
#include "statusbar.h"
#include "statuswidget.h"
#include "encode.h"
#include "kxplugcore/encodepipe.h"
#include "transcodermain.h"
#include "kx_app_fixtures.h"
#include "ui_statuswidget.h"

namespace {

// ------------------------------------------------------------------ progress text

TEST(TranscodeProgressText, FromFigures)
{
    const KxFramerate pal(25, 1);
    const KxFramerate ntsc(30000, 1001);
    struct Case {
        const char* what;
        double percent;
        qint64 elapsedMs;
        double duration;
        KxFramerate rate;
        bool twoPass, secondPass;
        const char* text;
    };
    const Case cases[] = {
        // 100 s of 400 s done (2500 frames) in 90 s.
        {"two-pass, first pass", 25, 90000, 400, pal, true, false,
         "Elapsed 0:01:30, remaining 0:04:30, total: 0:06:00 FPS =  27.8 - PASS 1"},
        {"two-pass, second pass", 25, 90000, 400, pal, true, true,
         "Elapsed 0:01:30, remaining 0:04:30, total: 0:06:00 FPS =  27.8 - PASS 2"},
        {"one pass ignores the pass flag", 50, 30000, 60, pal, false, true,
         "Elapsed 0:00:30, remaining 0:00:30, total: 0:01:00 FPS =  25.0"},
        // Less than a millisecond after the start: taken as one second.
        {"no time elapsed", 10, 0, 100, pal, false, false,
         "Elapsed 0:00:01, remaining 0:00:09, total: 0:00:10 FPS = 250.0"},
        // Times are cut to whole seconds: 1.999 s, 3.998 s total.
        {"truncated seconds", 50, 1999, 10, pal, false, false,
         "Elapsed 0:00:01, remaining 0:00:01, total: 0:00:03 FPS =  62.5"},
        // 100000 s total (27:46:40) wraps to 3:46:40; 99000 s remaining to 3:30:00.
        {"over a day wraps", 1, 1000000, 36000, pal, false, false,
         "Elapsed 0:16:40, remaining 3:30:00, total: 3:46:40 FPS =   9.0"},
        // Past 100 %: the remaining time is negative and counts back from midnight.
        {"negative remaining", 200, 60000, 10, pal, false, false,
         "Elapsed 0:01:00, remaining 23:59:30, total: 0:00:30 FPS =   8.3"},
        // 5 s at 30000/1001: frame 149.
        {"ntsc frames", 50, 10000, 10, ntsc, false, false,
         "Elapsed 0:00:10, remaining 0:00:10, total: 0:00:20 FPS =  14.9"},
        {"wide fps", 100, 1000, 1000, pal, false, false,
         "Elapsed 0:00:01, remaining 0:00:00, total: 0:00:01 FPS = 25000.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(transcodeProgressText(c.percent, c.elapsedMs, c.duration, c.rate, c.twoPass, c.secondPass),
                  QString::fromLatin1(c.text))
            << c.what;
}

// No estimate is possible: nothing to show.
TEST(TranscodeProgressText, NothingWithoutAnEstimate)
{
    const KxFramerate pal(25, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double percent;
        double duration;
    };
    const Case cases[] = {
        {"no progress yet", 0, 100},
        {"no duration", 50, 0},
        {"negative progress", -5, 100},
        {"progress not a number", nan, 100},
        {"infinite progress", inf, 100},
        {"duration not a number", 50, nan},
        {"vanishing progress", 1e-320, 100},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(transcodeProgressText(c.percent, 5000, c.duration, pal, true, false).isEmpty()) << c.what;
    EXPECT_TRUE(transcodeProgressText(50, 5000, nullptr, false, false).isEmpty());
}

// ------------------------------------------------------------------ with a project

// 2 s, 25 fps video and a tone.
std::string avClip()
{
    return kxfix::make("main_av.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f",
                                       "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-ac",
                                       "2", "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-f", "matroska"});
}

// A tone alone, 2 s.
std::string audioClip()
{
    return kxfix::make("main_a.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2",
                                      "-ac", "2", "-c:a", "pcm_s16le"});
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxfix::loadPlugins();
        kx_log()->clear();
        QSettings().clear();
        kxfix::setQuietSettings();
        reset();
    }
    void TearDown() override
    {
        reset();
        kx_log()->clear();
    }
    static void reset()
    {
        project()->target()->clearStreams();
        project()->inputFiles()->clearAll();
    }
    static InputFile* open(const std::string& path) { return kxfix::openIntoProject(path); }
    static OutputFile* target() { return project()->target(); }
};

TEST_F(MainWindowTest, ProgressTextFromTheTarget)
{
    InputFile* av = open(avClip());
    ASSERT_NE(av, nullptr);
    ASSERT_NE(target()->addStream(av->stream(KX_STREAM_AUDIO, 0)), nullptr);
    // Audio alone never gives a text, even beside a video stream that nothing feeds.
    OutputStream* video = target()->addStream(KX_STREAM_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(transcodeProgressText(50, 1000, target(), false, false).isEmpty());

    ASSERT_GE(video->setSource(av->stream(KX_STREAM_VIDEO, 0)), 0);
    // 1 s of 2 s done at 25 fps in 1 s.
    EXPECT_EQ(transcodeProgressText(50, 1000, target(), false, false),
              QStringLiteral("Elapsed 0:00:01, remaining 0:00:01, total: 0:00:02 FPS =  25.0"));
}

TEST_F(MainWindowTest, AudioOnlyJobShowsNoProgress)
{
    InputFile* a = open(audioClip());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(target()->addStream(a->stream(KX_STREAM_AUDIO, 0)), nullptr);
    TranscoderMain win{QString(), QString()};
    win.setElapsedClock([] { return qint64(30000); });
    win.mainStatusBar()->showMessage(QStringLiteral("before"));
    win.onTranscodeProgress(50);
    EXPECT_EQ(win.mainStatusBar()->text(), QStringLiteral("before"));
}

TEST_F(MainWindowTest, ProgressSlotWritesTheStatusBar)
{
    InputFile* av = open(avClip());
    ASSERT_NE(av, nullptr);
    ASSERT_NE(target()->addStream(av->stream(KX_STREAM_VIDEO, 0)), nullptr);
    TranscoderMain win{QString(), QString()};
    win.onTranscodeToggle(true);
    win.setElapsedClock([] { return qint64(90000); });
    // The output page tells whether the job has two passes: its check box is enabled and
    // the encode pipe's "twoPass" is set.
    auto* twoPass = win.outputPage()->findChild<QWidget*>(QStringLiteral("twoPass"));
    ASSERT_NE(twoPass, nullptr);
    twoPass->setEnabled(true);
    ASSERT_NE(win.outputPage()->encodePipe(), nullptr);
    win.outputPage()->encodePipe()->setParam("twoPass", Any(1));
    ASSERT_TRUE(win.outputPage()->isTwoPass());
    win.mainStatusBar()->showMessage(QStringLiteral("before"));
    win.onTranscodeProgress(0);
    EXPECT_EQ(win.mainStatusBar()->text(), QStringLiteral("before"));
    // 0.5 s of 2 s: frame 12 in 90 s.
    win.onTranscodeProgress(25);
    EXPECT_EQ(win.mainStatusBar()->text(),
              QStringLiteral("Elapsed 0:01:30, remaining 0:04:30, total: 0:06:00 FPS =   0.1 - PASS 1"));
    // One pass: no pass text.
    win.outputPage()->encodePipe()->setParam("twoPass", Any(0));
    win.onTranscodeProgress(25);
    EXPECT_EQ(win.mainStatusBar()->text(),
              QStringLiteral("Elapsed 0:01:30, remaining 0:04:30, total: 0:06:00 FPS =   0.1"));
}

// Without the test clock the slot reads the window's own clock (started by the start of
// the transcode); its figures are not checked, only that a text is shown.
TEST_F(MainWindowTest, ProgressSlotUsesTheTranscodeClock)
{
    InputFile* av = open(avClip());
    ASSERT_NE(av, nullptr);
    ASSERT_NE(target()->addStream(av->stream(KX_STREAM_VIDEO, 0)), nullptr);
    TranscoderMain win{QString(), QString()};
    // Before any start the clock is not running: no garbage times.
    win.onTranscodeProgress(50);
    EXPECT_TRUE(win.mainStatusBar()->text().startsWith(QStringLiteral("Elapsed 0:00:01, remaining 0:00:01")));
    win.onTranscodeToggle(true);
    win.onTranscodeProgress(50);
    EXPECT_TRUE(win.mainStatusBar()->text().startsWith(QStringLiteral("Elapsed ")));
}

// ------------------------------------------------------------------ log window and status bar

TEST_F(MainWindowTest, OwnsAStatusBarAndAHiddenLogWindow)
{
    TranscoderMain win{QString(), QString()};
    EXPECT_EQ(win.objectName(), QStringLiteral("transcoderClass"));
    ASSERT_NE(win.mainStatusBar(), nullptr);
    EXPECT_EQ(win.statusBar(), win.mainStatusBar());
    ASSERT_NE(win.logWindow(), nullptr);
    EXPECT_EQ(win.logWindow()->parentWidget(), &win);
    EXPECT_FALSE(win.logWindow()->isVisible());
    showStatusMessage(QStringLiteral("Project saved"));
    EXPECT_EQ(win.mainStatusBar()->text(), QStringLiteral("Project saved"));
}

TEST_F(MainWindowTest, LogErrorsLightTheIconAndOpeningTheLogClearsIt)
{
    TranscoderMain win{QString(), QString()};
    win.show();
    QPushButton* icon = win.mainStatusBar()->statusWidget()->form().icon;
    kx_log()->error("could not open %s", "x.mkv");
    win.logWindow()->onUpdate();
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Error - see log (F3) for details"));

    // A click on the icon opens the log window, which clears the icon.
    QTest::mouseClick(icon, Qt::LeftButton);
    EXPECT_TRUE(win.logWindow()->isVisible());
    EXPECT_FALSE(icon->isVisible());
    // F3 through the hub closes it again; the errors seen do not come back.
    emit eventMapper()->toggleLogWindow();
    EXPECT_FALSE(win.logWindow()->isVisible());
    win.logWindow()->onUpdate();
    EXPECT_FALSE(icon->isVisible());
    kx_log()->warning("later");
    win.logWindow()->onUpdate();
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Warning - see log (F3) for details"));
}

// The toggle restores the geometry the window had when it was last hidden.
TEST_F(MainWindowTest, ToggleRestoresTheLogWindowGeometry)
{
    TranscoderMain win{QString(), QString()};
    Log* log = win.logWindow();
    win.onToggleLogWindow();
    ASSERT_TRUE(log->isVisible());
    log->resize(333, 222);
    win.onToggleLogWindow();
    ASSERT_FALSE(log->isVisible());
    EXPECT_FALSE(QSettings().value(QStringLiteral("logWindow/size")).toByteArray().isEmpty());
    log->resize(500, 400);
    win.onToggleLogWindow();
    EXPECT_TRUE(log->isVisible());
    EXPECT_EQ(log->size(), QSize(333, 222));
}

// Closing the window with the log window open hides the log first (its geometry is kept)
// and destroys it; later toggles find no log window.
TEST_F(MainWindowTest, ClosingWithTheLogWindowOpen)
{
    TranscoderMain win{QString(), QString()};
    win.show();
    win.onToggleLogWindow();
    ASSERT_TRUE(win.logWindow()->isVisible());
    QSignalSpy toggled(eventMapper(), &EventMapper::windowToggled);
    EXPECT_TRUE(win.close());
    EXPECT_EQ(win.logWindow(), nullptr);
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_FALSE(toggled.at(0).at(1).toBool());
    EXPECT_FALSE(QSettings().value(QStringLiteral("logWindow/size")).toByteArray().isEmpty());
    emit eventMapper()->toggleLogWindow();
    kx_log()->error("after");
    showStatusMessage(QStringLiteral("still there"));
    EXPECT_EQ(win.mainStatusBar()->text(), QStringLiteral("still there"));
}

// A hidden log window stays with the window until it is destroyed.
TEST_F(MainWindowTest, ClosingWithTheLogWindowHiddenKeepsIt)
{
    auto* win = new TranscoderMain(QString(), QString());
    win->show();
    EXPECT_TRUE(win->close());
    EXPECT_NE(win->logWindow(), nullptr);
    delete win;
    emit eventMapper()->toggleLogWindow(); // nobody left to answer
}

} // namespace
