// BatchProcessCb: the engine's batch reports become queued Qt signals that arrive in the
// GUI thread in the engine's order; the progress value; a relay that goes away stops the
// run it started.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

#include <string>
#include <vector>

#include "batchedit_fixtures.h"
#include "batchprocesscb.h"
#include "kx_app_fixtures.h"

namespace {

using kxbatch::clip;
using kxbatch::freshDir;
using kxbatch::taskFor;

// Records each signal through a queued connection, as the batch window takes them, and
// notes any slot that ran outside the GUI thread. Consecutive progress reports of one
// segment are one entry; their values are kept apart.
struct Receiver : QObject {
    // Receiver is the context object of each connection, so the slots run in the thread it was
    // made in, here the test's own. In the tests it is declared after the relay it listens to.
    explicit Receiver(BatchProcessCb* cb)
    {
        // Forces queuing even for a signal emitted in the GUI thread, where the default connection
        // type would call the slot at once. Nothing is recorded until the event loop runs.
        const auto q = Qt::QueuedConnection;
        connect(
            cb, &BatchProcessCb::qbatchStarted, this, [this] { add("batchStarted"); }, q);
        connect(
            cb, &BatchProcessCb::qbatchFinished, this, [this] {
                add("batchFinished");
                finished = true;
            },
            q);
        connect(
            cb, &BatchProcessCb::qbatchPaused, this, [this](bool p) { add("batchPaused", {p ? 1 : 0}); }, q);
        connect(
            cb, &BatchProcessCb::qtaskStarted, this, [this](int t) { add("taskStarted", {t}); }, q);
        connect(
            cb, &BatchProcessCb::qtaskFinished, this, [this](int t, int r) { add("taskFinished", {t, r}); }, q);
        connect(
            cb, &BatchProcessCb::qtaskSkipped, this, [this](int t) { add("taskSkipped", {t}); }, q);
        connect(
            cb, &BatchProcessCb::qsegmentInitStatus, this,
            [this](int t, int s, int st) { add("segmentInitStatus", {t, s, st}); }, q);
        connect(
            cb, &BatchProcessCb::qsegmentStarted, this, [this](int t, int s) { add("segmentStarted", {t, s}); }, q);
        connect(
            cb, &BatchProcessCb::qsegmentFinished, this,
            [this](int t, int s, int r) { add("segmentFinished", {t, s, r}); }, q);
        // The value is stored before the comparison, so no report is lost to the merging. Reports
        // of 0.2, 0.6 and 1.0 for segment (0,0) leave one "progress(0,0)" entry and three values.
        // The else branch still calls note(), so merged reports get the thread check too.
        connect(
            cb, &BatchProcessCb::qtaskProgress, this, [this](int t, int s, double v) {
                values.push_back(v);
                const std::string e = text("progress", {t, s});
                if (events.empty() || events.back() != e)
                    add("progress", {t, s});
                else
                    note();
            },
            q);
    }
    static std::string text(const char* name, std::initializer_list<int> args)
    {
        return kxtask::callText(name, args);
    }
    void add(const char* name, std::initializer_list<int> args = {})
    {
        events.push_back(text(name, args));
        note();
    }
    // Counts instead of asserting, so a test can let the run end and then check offThread once.
    void note()
    {
        if (QThread::currentThread() != qApp->thread())
            ++offThread;
    }
    std::vector<std::string> events;
    std::vector<double> values;
    // Set by a queued slot, so a test that waits on it must let the event loop deliver events.
    bool finished = false;
    int offThread = 0;
};

TEST(BatchProcessCb, RelaysARealRunAsQueuedSignalsInEngineOrder)
{
    const std::string dir = freshDir("relay_run");
    KxBatchList list;
    list.append(taskFor(clip("relay_a.mkv", 1.0), dir + "/a.mpg"));
    list.append(taskFor(clip("relay_b.mkv", 0.6), dir + "/b.mpg"));
    KxTaskState off = taskFor(clip("relay_a.mkv", 1.0), dir + "/off.mpg");
    // A disabled task keeps its place in the list: it is reported as taskSkipped(2), and the task
    // after it is still number 3.
    off.setEnabled(false);
    list.append(off);
    // The source file is absent, yet init() is expected to accept the list. The failure shows up
    // only during the run, as segmentInitStatus(3,0,-1) and taskFinished(3,-1) with no
    // segmentStarted between them, and the batch still reaches batchFinished.
    list.append(taskFor(dir + "/missing.mkv", dir + "/missing.mpg"));

    KxBatchProcessor bp;
    ASSERT_EQ(bp.init(list), 0);
    BatchProcessCb cb;
    Receiver r(&cb);
    ASSERT_EQ(cb.start(&bp), 0);
    ASSERT_TRUE(kxbatch::waitFor([&] { return r.finished; }));
    bp.stop();
    EXPECT_FALSE(cb.isRelaying());

    // An exact match is possible because Receiver merges progress reports: how often the engine
    // reports does not change this list.
    const std::vector<std::string> expected = {
        "batchStarted()",
        "taskStarted(0)", "segmentInitStatus(0,0,0)", "segmentStarted(0,0)", "progress(0,0)",
        "segmentFinished(0,0,0)", "taskFinished(0,0)",
        "taskStarted(1)", "segmentInitStatus(1,0,0)", "segmentStarted(1,0)", "progress(1,0)",
        "segmentFinished(1,0,0)", "taskFinished(1,0)",
        "taskSkipped(2)",
        "taskStarted(3)", "segmentInitStatus(3,0,-1)", "taskFinished(3,-1)",
        "batchFinished()"};
    EXPECT_EQ(r.events, expected);
    EXPECT_EQ(r.offThread, 0);
    // The engine's fraction, unchanged.
    ASSERT_FALSE(r.values.empty());
    for (double v : r.values) {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }
    // The values of both encoded tasks share one vector, so this is the last report of task 1 and
    // must be exactly complete.
    EXPECT_DOUBLE_EQ(r.values.back(), 1.0);
    EXPECT_NEAR(kxfix::probeDouble(dir + "/a.mpg", "", "format=duration"), 1.0, 0.15);
    EXPECT_NEAR(kxfix::probeDouble(dir + "/b.mpg", "", "format=duration"), 0.6, 0.15);
    EXPECT_EQ(kxfix::probe(dir + "/a.mpg", "v:0", "stream=codec_name"), "mpeg1video");
}

TEST(BatchProcessCb, ProgressValueIsTheFloatingPercentOrMinusOne)
{
    struct Case {
        const char* what;
        AnyDict info;
        double value;
    };
    // Only a floating value under "percent" is passed on. The integer 1 is not converted to 1.0
    // and the text "0.5" is not parsed; both give -1.0, as does a missing key. A true 0.0 stays
    // apart from that marker.
    const std::vector<Case> cases = {
        {"double", AnyDict{{"percent", Any(0.25)}}, 0.25},
        {"double zero", AnyDict{{"percent", Any(0.0)}}, 0.0},
        {"integer", AnyDict{{"percent", Any(1)}}, -1.0},
        {"text", AnyDict{{"percent", Any("0.5")}}, -1.0},
        {"missing", AnyDict{{"frames", Any(0.5)}}, -1.0},
    };
    BatchProcessCb cb;
    // QSignalSpy records in the emitting call itself, so the count can be read straight after
    // progress() with no event loop.
    QSignalSpy spy(&cb, &BatchProcessCb::qtaskProgress);
    for (const Case& c : cases) {
        spy.clear();
        AnyDict info = c.info;
        EXPECT_EQ(cb.progress(3, 1, info), 0) << c.what;
        // Must be an ASSERT: the at(0) calls below need an entry to exist.
        ASSERT_EQ(spy.count(), 1) << c.what;
        EXPECT_EQ(spy.at(0).at(0).toInt(), 3) << c.what;
        EXPECT_EQ(spy.at(0).at(1).toInt(), 1) << c.what;
        EXPECT_DOUBLE_EQ(spy.at(0).at(2).toDouble(), c.value) << c.what;
    }
}

TEST(BatchProcessCb, EveryCallbackReturnsZeroAndFileOpenFinishedEmitsNothing)
{
    BatchProcessCb cb;
    int emitted = 0;
    // fromSignal() gives an invalid method for anything that is not a signal. This guards the zero
    // count below, which would mean nothing if the connection could not be made.
    for (const QMetaMethod& m : {QMetaMethod::fromSignal(&BatchProcessCb::qbatchStarted),
                                 QMetaMethod::fromSignal(&BatchProcessCb::qfileOpenFinished)})
        ASSERT_TRUE(m.isValid());
    QObject::connect(&cb, &BatchProcessCb::qfileOpenFinished, [&](int, KxFileOpenCbData&) { ++emitted; });
    KxFileOpenCbData data;
    AnyDict info;
    EXPECT_EQ(cb.fileOpenFinished(0, data), 0);
    EXPECT_EQ(emitted, 0);
    // isRelaying() follows the callbacks: batchStarted() turns it on without any start(), and
    // batchFinished() turns it off.
    EXPECT_EQ(cb.batchStarted(), 0);
    EXPECT_TRUE(cb.isRelaying());
    EXPECT_EQ(cb.taskStarted(0), 0);
    EXPECT_EQ(cb.taskFinished(0, 0, info), 0);
    EXPECT_EQ(cb.taskSkipped(0), 0);
    EXPECT_EQ(cb.segmentInitStatus(0, 0, 0), 0);
    EXPECT_EQ(cb.segmentStarted(0, 0), 0);
    EXPECT_EQ(cb.segmentFinished(0, 0, 0, info), 0);
    EXPECT_EQ(cb.batchPaused(true), 0);
    EXPECT_EQ(cb.batchFinished(), 0);
    EXPECT_FALSE(cb.isRelaying());
}

TEST(BatchProcessCb, DestroyingTheRelayStopsTheRunItStarted)
{
    const std::string dir = freshDir("relay_stop");
    KxBatchList list;
    // Thirty seconds of source, so that the run is still going when the relay is deleted.
    list.append(taskFor(clip("relay_long.mkv", 30.0), dir + "/long.mpg"));
    KxBatchProcessor bp;
    ASSERT_EQ(bp.init(list), 0);
    // On the heap so it can be destroyed mid-run while the processor and the receiver live on.
    auto* cb = new BatchProcessCb;
    Receiver r(cb);
    ASSERT_EQ(cb->start(&bp), 0);
    ASSERT_TRUE(kxbatch::waitFor([&] { return !r.values.empty(); }));
    EXPECT_TRUE(cb->isRelaying());
    delete cb;
    // The run has ended before the relay went: the processor no longer calls it.
    EXPECT_FALSE(bp.isRunning());
    // Delivers calls still queued for the receiver after their sender is gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(r.offThread, 0);
}

TEST(BatchProcessCb, AProcessorDeletedFirstLeavesTheRelaySafe)
{
    const std::string dir = freshDir("relay_order");
    KxBatchList list;
    list.append(taskFor(clip("relay_long.mkv", 30.0), dir + "/long.mpg"));
    // Declared outside the block so that it outlives the processor.
    BatchProcessCb cb;
    Receiver r(&cb);
    {
        KxBatchProcessor bp;
        ASSERT_EQ(bp.init(list), 0);
        ASSERT_EQ(cb.start(&bp), 0);
        ASSERT_TRUE(kxbatch::waitFor([&] { return !r.values.empty(); }));
    } // the processor's destructor stops the run; its last report clears the relay
    EXPECT_FALSE(cb.isRelaying());
    // The relay's state is already clear, but the queued batchFinished signal reaches the receiver
    // only once events are processed.
    ASSERT_TRUE(kxbatch::waitFor([&] { return r.finished; }, 10000));
    EXPECT_EQ(r.events.back(), "batchFinished()");
}

TEST(BatchProcessCb, PauseAndResumeAreRelayed)
{
    const std::string dir = freshDir("relay_pause");
    KxBatchList list;
    // Two tasks, so a pause that arrives after the first has begun still finds a gap to take
    // effect in.
    list.append(taskFor(clip("relay_a.mkv", 1.0), dir + "/p1.mpg"));
    list.append(taskFor(clip("relay_a.mkv", 1.0), dir + "/p2.mpg"));
    KxBatchProcessor bp;
    ASSERT_EQ(bp.init(list), 0);
    BatchProcessCb cb;
    Receiver r(&cb);
    // Paused before the first task: the engine holds the run between tasks.
    ASSERT_EQ(cb.start(&bp), 0);
    bp.pause();
    ASSERT_TRUE(kxbatch::waitFor([&] {
        for (const std::string& e : r.events)
            if (e == "batchPaused(1)")
                return true;
        return false;
    }));
    // Called only after the pause was reported; an earlier resume could cancel it before the
    // engine held the run.
    bp.resume();
    ASSERT_TRUE(kxbatch::waitFor([&] { return r.finished; }));
    bp.stop();
    std::vector<std::string> pauses;
    // rfind with position 0 matches only at the start of the string, so it is a prefix test.
    for (const std::string& e : r.events)
        if (e.rfind("batchPaused", 0) == 0)
            pauses.push_back(e);
    EXPECT_EQ(pauses, (std::vector<std::string>{"batchPaused(1)", "batchPaused(0)"}));
    EXPECT_EQ(r.offThread, 0);
}

} // namespace

// The tests run inside an application object, which the queued signals and the qApp thread check
// in Receiver depend on. Plugins are loaded before the first test.
int main(int argc, char** argv)
{
    return kxfix::runAppTests(argc, argv, [](KxHalvexApp&) {
        kxfix::loadPlugins();
        return RUN_ALL_TESTS();
    });
}
