// The background opener: hand-over of the decode pipe, fall-backs and hints, the guard
// against a second open, the busy window and its placement, and what the destructor
// leaves alone.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>

#include "halvexapp/halvexapp.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxprompt.h"
#include "opener.h"
#include "qprogress.h"
#include "transcoder/transcodermain.h"
#include "kx_app_fixtures.h"

namespace {

// The program's application object in a temporary home, with the main-window stand-in.
class OpenerEnvironment : public kxfix::AppEnvironment<TranscoderMain> {
public:
    // The delayed-show test compares a shown window's position with placement() of this geometry,
    // so the main window needs a known place and size.
    void prepare() override { main->setGeometry(100, 50, 800, 600); }
};

// Registered while statics are initialised, before the tests run. googletest owns and deletes the
// environment, so env is a borrowed pointer; the cast is needed because the call returns the base
// class.
OpenerEnvironment* env =
    static_cast<OpenerEnvironment*>(::testing::AddGlobalTestEnvironment(new OpenerEnvironment));

QString clip()
{
    return QString::fromStdString(kxfix::mp4());
}

// Waits for the one opened() of a run; its argument.
bool waitOpened(QSignalSpy& spy)
{
    // QSignalSpy::wait() returns true only for a signal that arrives during the call. If opened()
    // is already recorded, waiting would sit out the 20 seconds and fail, so the wait is skipped.
    if (spy.isEmpty()) {
        EXPECT_TRUE(spy.wait(20000));
    }
    EXPECT_EQ(spy.count(), 1);
    // The argument is true when the open failed. Taking the record empties the spy, so a later
    // count of 0 means no further opened() came. A run with no signal counts as failed here, after
    // the checks above have already reported it.
    return spy.isEmpty() ? true : spy.takeFirst().at(0).toBool();
}

TEST(Opener, OpensOnItsThreadAndHandsThePipeOver)
{
    Opener opener;
    QSignalSpy spy(&opener, &Opener::opened);
    const QString name = clip();
    opener.open(name, nullptr, nullptr);
    // Still busy even if the worker has already finished: opened() reaches this thread through its
    // event loop, which has not run since open().
    EXPECT_TRUE(opener.isBusy());
    ASSERT_NE(opener.busyWindow(), nullptr);
    EXPECT_FALSE(waitOpened(spy));
    EXPECT_FALSE(opener.isBusy());
    EXPECT_EQ(opener.busyWindow(), nullptr);
    EXPECT_EQ(opener.filename(), name);
    // A delivered pipe belongs to the caller, and the opener's destructor leaves it alone, so each
    // test has to free it.
    std::unique_ptr<KxDecodePipe> pipe(opener.decodePipe());
    ASSERT_TRUE(pipe);
    EXPECT_EQ(pipe->nrStreams(KX_STREAM_VIDEO), 1);
    EXPECT_EQ(pipe->nrStreams(KX_STREAM_AUDIO), 1);
    EXPECT_EQ(pipe->getParam("filename").asString(), name.toStdString());
}

// Saved states, hints and failures.
TEST(Opener, StateAndHintDecideTheRoad)
{
    // Passed to open() by pointer, so it is declared outside the loop and outlives every opener
    // that may read it.
    const AnyDict refusedState{{"name", Any("nosuchmodule")}};
    // One row per road; failed is both the expected argument of opened() and whether decodePipe()
    // must be null.
    struct Case {
        const char* what;
        bool missingFile;
        const AnyDict* state;
        const char* hint;
        bool failed;
    } cases[] = {
        {"missing file", true, nullptr, nullptr, true},
        {"refused state falls back to a fresh open", false, &refusedState, nullptr, false},
        {"hint naming a module that opens it", false, nullptr, "avimport", false},
        {"hint naming a module that fails: no retry without it", false, nullptr, "p2import", true},
        {"hint naming no module at all", false, nullptr, "nosuchmodule", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Opener opener;
        QSignalSpy spy(&opener, &Opener::opened);
        opener.open(c.missingFile ? QStringLiteral("/nonexistent/kx/none.mp4") : clip(), c.state, c.hint);
        EXPECT_EQ(waitOpened(spy), c.failed);
        std::unique_ptr<KxDecodePipe> pipe(opener.decodePipe());
        EXPECT_EQ(pipe == nullptr, c.failed);
    }
}

TEST(Opener, ASecondOpenBeforeTheFirstIsReportedIsRefused)
{
    // Set up before the opens so that the warning raised by the second one lands in its records.
    KxPrompt::Script script;
    Opener opener;
    QSignalSpy spy(&opener, &Opener::opened);
    const QString first = clip();
    opener.open(first, nullptr, nullptr);
    // Kept to show that the refused open neither replaces nor closes the first one's window.
    QProgress* busy = opener.busyWindow();
    opener.open(QStringLiteral("/nonexistent/other.mp4"), nullptr, nullptr);
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Warning);
    EXPECT_EQ(script.records()[0].title, QStringLiteral("Thread running"));
    EXPECT_EQ(script.records()[0].text, QStringLiteral("Thread is running!"));
    EXPECT_EQ(opener.busyWindow(), busy);
    EXPECT_EQ(opener.filename(), first);
    EXPECT_FALSE(waitOpened(spy));
    // waitOpened() took the first report out of the spy, so anything recorded after this flush
    // would be a report from the refused open.
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 0);
    std::unique_ptr<KxDecodePipe> pipe(opener.decodePipe());
    ASSERT_TRUE(pipe);
    EXPECT_EQ(pipe->getParam("filename").asString(), first.toStdString());
}

TEST(Opener, BusyWindowBelongsToTheMainWindowAndNamesTheFile)
{
    Opener opener;
    QSignalSpy spy(&opener, &Opener::opened);
    // The path does not exist, so the open ends in failure, and its tags show whether the label
    // escapes the name.
    const QString name = QStringLiteral("/nonexistent/<b>bold</b>.mp4");
    opener.open(name, nullptr, nullptr);
    QProgress* busy = opener.busyWindow();
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->parentWidget(), env->main);
    EXPECT_TRUE(busy->windowFlags() & Qt::Tool);
    EXPECT_TRUE(busy->windowFlags() & Qt::FramelessWindowHint);
    // With 8 bits, 0.9 becomes 229/255 = 0.898 or 230/255 = 0.902, both within the tolerance.
    EXPECT_NEAR(busy->windowOpacity(), 0.9, 0.005); // kept in 8 bits
    EXPECT_EQ(busy->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(busy->windowTitle(), QStringLiteral("QProgress"));
    EXPECT_TRUE(busy->isShowPending());
    EXPECT_EQ(busy->rotationTimer()->interval(), 200);
    EXPECT_TRUE(busy->rotationTimer()->isActive());
    // The name is shown as it is, never as markup.
    EXPECT_EQ(busy->textLabel()->text(),
              QStringLiteral("<h4>&nbsp;&nbsp;Opening <font color='orange'>/nonexistent/&lt;b&gt;bold&lt;/b&gt;.mp4"
                             "</font>. This may take a while, please wait... &nbsp;&nbsp;</h4>"));
    EXPECT_TRUE(waitOpened(spy));
}

TEST(QProgress, PicturesTurnInOrder)
{
    QProgress p;
    EXPECT_EQ(p.rotationIndex(), 0);
    // Four pictures and a fifth turn that wraps round to the first. Starting from index 0, five
    // turns leave the index at 1.
    const char* expected[] = {"rotate_cw1", "rotate_cw2", "rotate_cw3", "rotate_cw4", "rotate_cw1"};
    for (const char* name : expected) {
        p.onRotate();
        const QImage want = QPixmap(QStringLiteral(":/icons/images/%1.png").arg(QLatin1String(name))).toImage();
        // A missing resource would give a null image, and two null images compare equal, so the
        // comparison below would prove nothing.
        ASSERT_FALSE(want.isNull());
        EXPECT_EQ(p.imageLabel()->pixmap().toImage(), want) << name;
    }
    EXPECT_EQ(p.rotationIndex(), 1);
}

// x is host.x + (host.width - w) / 2, raised to 0 if negative; y is host.y + host.height / 2, so
// the window's top edge lies on the host's middle line. For the first case, 100 + (800 - 186) / 2
// = 407 and 50 + 300 = 350. For the third, (100 - 186) / 2 = -43 becomes 0.
TEST(QProgress, PlacementCentresOnTheMainWindowAndNeverLeavesTheScreenLeft)
{
    struct Case {
        QRect host;
        int w;
        QPoint at;
    } cases[] = {
        {QRect(100, 50, 800, 600), 186, QPoint(407, 350)},
        {QRect(10, 20, 101, 51), 50, QPoint(35, 45)},
        {QRect(0, 0, 100, 100), 186, QPoint(0, 50)}, // narrower than the window
        {QRect(-300, 0, 200, 300), 100, QPoint(0, 150)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QProgress::placement(c.host, c.w), c.at) << c.host.x() << "," << c.host.width();
}

TEST(QProgress, DelayedShowAppearsOnlyWhileStillPending)
{
    {
        QProgress p(env->main);
        // The delay is far longer than the test, so the window appears through the direct call of
        // onDelayedShow() and not through the timer.
        p.delayedShow(100000);
        p.onDelayedShow();
        EXPECT_TRUE(p.isVisible());
        EXPECT_EQ(p.pos(), QProgress::placement(env->main->geometry(), p.width()));
        p.stop();
        EXPECT_FALSE(p.isVisible());
        EXPECT_FALSE(p.rotationTimer()->isActive());
    }
    {
        // The open ended within the delay.
        QProgress p(env->main);
        p.delayedShow(100000);
        p.stop();
        // Stands for a timer that fires after stop(): the show is no longer pending, so the call
        // must do nothing.
        p.onDelayedShow();
        EXPECT_FALSE(p.isVisible());
    }
    {
        // Without a main window the window shows where it is.
        env->app->mainWindow = nullptr;
        QProgress p;
        p.move(5, 6);
        p.delayedShow(100000);
        p.onDelayedShow();
        EXPECT_TRUE(p.isVisible());
        EXPECT_EQ(p.pos(), QPoint(5, 6));
        p.stop();
        // The application object is shared by all tests here, so the main window is put back for
        // those that follow.
        env->app->mainWindow = env->main;
    }
}

TEST(Opener, WithoutAMainWindowTheBusyWindowHasNoParent)
{
    env->app->mainWindow = nullptr;
    Opener opener;
    QSignalSpy spy(&opener, &Opener::opened);
    opener.open(QStringLiteral("/nonexistent/x.mp4"), nullptr, nullptr);
    ASSERT_NE(opener.busyWindow(), nullptr);
    EXPECT_EQ(opener.busyWindow()->parentWidget(), nullptr);
    // The open is waited for while there is still no main window; the pointer is restored
    // afterwards.
    EXPECT_TRUE(waitOpened(spy));
    env->app->mainWindow = env->main;
}

TEST(Opener, TheCallerNamesTheBusyWindowsHost)
{
    // Declared before the opener, so it is destroyed after it and outlives the busy window's use
    // of it as parent.
    QWidget host;
    int asked = 0;
    Opener opener(nullptr, [&] {
        ++asked;
        return &host;
    });
    QSignalSpy spy(&opener, &Opener::opened);
    opener.open(QStringLiteral("/nonexistent/x.mp4"), nullptr, nullptr);
    ASSERT_NE(opener.busyWindow(), nullptr);
    EXPECT_EQ(opener.busyWindow()->parentWidget(), &host);
    // The host is asked for once per open, not again for each use of the window.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(waitOpened(spy));
}

// The busy window belongs to the main window; an open outlives a main window that goes
// first.
TEST(Opener, MainWindowGoingFirstTakesTheBusyWindowAlong)
{
    auto* other = new TranscoderMain(QString(), QString());
    env->app->mainWindow = other;
    Opener opener;
    QSignalSpy spy(&opener, &Opener::opened);
    opener.open(clip(), nullptr, nullptr);
    ASSERT_NE(opener.busyWindow(), nullptr);
    EXPECT_EQ(opener.busyWindow()->parentWidget(), other);
    // Put back before the delete, so the application never points to a destroyed window.
    env->app->mainWindow = env->main;
    delete other;
    // Deleting a QWidget deletes its children, the busy window among them; the opener has to
    // notice this and not keep a dangling pointer.
    EXPECT_EQ(opener.busyWindow(), nullptr);
    EXPECT_FALSE(waitOpened(spy));
    delete opener.decodePipe();
}

// The destructor waits for the worker and deletes only an undelivered pipe (the leak
// checker of the sanitizer build sees a pipe left behind; a delivered pipe deleted here
// would be used after free below).
TEST(Opener, DestructorKeepsDeliveredPipesAndDropsUndeliveredOnes)
{
    {
        auto* opener = new Opener;
        opener->open(clip(), nullptr, nullptr);
        delete opener; // running or finished, its result never delivered
    }
    {
        auto* opener = new Opener;
        QSignalSpy spy(opener, &Opener::opened);
        opener->open(clip(), nullptr, nullptr);
        // wait() blocks without running this thread's event loop, so the worker is done but
        // opened() stays undelivered.
        opener->wait();
        delete opener; // finished, opened() still queued
        // Gives a leftover queued opened() its chance to arrive; none may come once the opener is
        // gone.
        QCoreApplication::processEvents();
        EXPECT_EQ(spy.count(), 0);
    }
    {
        auto* opener = new Opener;
        QSignalSpy spy(opener, &Opener::opened);
        opener->open(clip(), nullptr, nullptr);
        EXPECT_FALSE(waitOpened(spy));
        // Fetched before the delete, since the opener cannot be asked afterwards.
        KxDecodePipe* pipe = opener->decodePipe();
        delete opener;
        ASSERT_NE(pipe, nullptr);
        // Reads from the pipe after its opener is gone, which shows the destructor did not free
        // it.
        EXPECT_EQ(pipe->nrStreams(KX_STREAM_VIDEO), 1);
        delete pipe;
    }
}

} // namespace
