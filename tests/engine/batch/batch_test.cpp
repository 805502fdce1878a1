// The batch processor on generated clips: the callback sequence, stop and pause, and
// segments joined into one output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "kx_task_fixtures.h"
#include "kxplugcore/batch.h"
#include "kxplugcore/kxhelpers.h"

namespace {

using namespace std::chrono_literals;
using kxtask::clip;
using kxtask::freshDir;
using kxtask::makeState;

// Writes a call as text, such as "segmentFinished(0,0,2)", the form in which the tests compare
// reports.
const auto ev = kxtask::callText;

// Records every report (file-open reports aside); consecutive progress reports of one
// segment are kept as one entry, their values separately.
class BatchRecorder : public KxBatchProcessCb {
public:
    int batchStarted() override { return add("batchStarted()"); }
    // add takes the mutex itself, and the mutex is not recursive, so it is called before the lock
    // here. The event is in the list before finished is set, so a test that waits for finished
    // also finds "batchFinished()".
    int batchFinished() override
    {
        add("batchFinished()");
        std::lock_guard<std::mutex> l(m);
        finished = true;
        cv.notify_all();
        return 0;
    }
    int taskStarted(int t) override { return add(ev("taskStarted", {t})); }
    // The error text is stored before the event, so whoever sees the event can already read the
    // text. The inner block releases the mutex before add takes it again.
    int taskFinished(int t, int r, AnyDict& info) override
    {
        {
            std::lock_guard<std::mutex> l(m);
            errors[t] = textOf(info.get("error"));
        }
        return add(ev("taskFinished", {t, r}));
    }
    int taskSkipped(int t) override { return add(ev("taskSkipped", {t})); }
    int segmentInitStatus(int t, int s, int st) override { return add(ev("segmentInitStatus", {t, s, st})); }
    int segmentStarted(int t, int s) override { return add(ev("segmentStarted", {t, s})); }
    int segmentFinished(int t, int s, int r, AnyDict&) override { return add(ev("segmentFinished", {t, s, r})); }
    int batchPaused(bool p) override { return add(ev("batchPaused", {p ? 1 : 0})); }
    int progress(int t, int s, AnyDict& info) override
    {
        {
            std::lock_guard<std::mutex> l(m);
            const Any& p = info.get("percent");
            // Once false it stays false, so one check at the end covers all reports.
            percentIsDouble = percentIsDouble && p.type() == Any::Double;
            percents.push_back(p.asDouble());
        }
        const std::string e = ev("progress", {t, s});
        {
            std::lock_guard<std::mutex> l(m);
            threads.push_back(std::this_thread::get_id());
            // A repeated report adds no event but still wakes the waiters, as a test may be
            // waiting for percents. The mutex is free between this block and add, which is
            // harmless as long as the reports come from a single thread.
            if (!events.empty() && events.back() == e) {
                cv.notify_all();
                return 0;
            }
        }
        return add(e);
    }

    // Adds the event and the calling thread under one lock and wakes waitFor. It returns 0, which
    // the callbacks pass on as their own result.
    int add(const std::string& e)
    {
        std::lock_guard<std::mutex> l(m);
        events.push_back(e);
        threads.push_back(std::this_thread::get_id());
        cv.notify_all();
        return 0;
    }
    // The predicate runs with the mutex held, so it reads the fields directly; calling copy() or
    // add() in it would lock the mutex twice. The result is false when the limit passes first.
    template <class P>
    bool waitFor(P p, std::chrono::milliseconds limit = 60s)
    {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, limit, p);
    }
    std::vector<std::string> copy()
    {
        std::lock_guard<std::mutex> l(m);
        return events;
    }

    // Guards all the fields below. Tests may read them without it only when the batch has ended.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> events;
    // The threads of the reports. Merged progress reports add entries too, so the indexes do not
    // match those of events.
    std::vector<std::thread::id> threads;
    std::vector<double> percents;
    std::map<int, std::string> errors; // each finished task's error text
    bool percentIsDouble = true;
    bool finished = false;
};

// One good task, one with a missing input and one disabled, to show that neither a failure nor a
// skip ends the batch.
TEST(BatchProcessor, ReportsOkMissingAndDisabledTasksInOrderOnItsThread)
{
    const std::string dir = freshDir("batch_seq");
    KxBatchList list;
    list.append(makeState({clip("ok1.mkv", 1.0)}, dir + "/ok.mpg"));
    list.append(makeState({dir + "/missing.mkv"}, dir + "/missing.mpg"));
    KxTaskState off = makeState({clip("ok1.mkv", 1.0)}, dir + "/off.mpg");
    off.setEnabled(false);
    list.append(off);

    KxBatchProcessor bp;
    ASSERT_EQ(bp.init(list), 0);
    BatchRecorder cb;
    ASSERT_EQ(bp.start(false, &cb), 0);
    ASSERT_TRUE(cb.waitFor([&] { return cb.finished; }));
    // Called although the batch has reported its end: after it the processor is no longer running,
    // and the recorder's fields are read below without the lock.
    bp.stop();
    EXPECT_FALSE(bp.isRunning());

    // A missing input stops at segmentInitStatus with -1, so no segmentStarted or segmentFinished
    // follows. The disabled task gives only taskSkipped. The single progress entry stands for all
    // reports of that segment.
    const std::vector<std::string> expected = {
        "batchStarted()", "taskStarted(0)", "segmentInitStatus(0,0,0)", "segmentStarted(0,0)",
        "progress(0,0)", "segmentFinished(0,0,0)", "taskFinished(0,0)", "taskStarted(1)",
        "segmentInitStatus(1,0,-1)", "taskFinished(1,-1)", "taskSkipped(2)", "batchFinished()"};
    EXPECT_EQ(cb.copy(), expected);
    EXPECT_TRUE(cb.percentIsDouble);
    ASSERT_FALSE(cb.percents.empty());
    // The values are fractions from 0 to 1 in spite of the key "percent", and they may repeat but
    // not fall.
    for (size_t i = 0; i < cb.percents.size(); ++i) {
        EXPECT_GE(cb.percents[i], 0.0);
        EXPECT_LE(cb.percents[i], 1.0);
        if (i) {
            EXPECT_GE(cb.percents[i], cb.percents[i - 1]);
        }
    }
    EXPECT_GT(cb.percents.back(), cb.percents.front());
    // Every report comes from one thread, and that is not the thread that called start.
    for (const std::thread::id& id : cb.threads) {
        EXPECT_EQ(id, cb.threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
    EXPECT_GT(KxFile::fileSize(dir + "/ok.mpg"), 0);
    EXPECT_FALSE(KxFile::exists(dir + "/off.mpg"));
}

// A task whose output fails while it is being written (a device that is always full):
// the task ends failed with the system's reason, and the batch goes on with the next.
TEST(BatchProcessor, ATaskThatFailsWhileWritingIsFailedAndTheNextRuns)
{
    const std::string dir = freshDir("batch_fullout");
    KxBatchList list;
    // Opening /dev/full works and writing to it fails with ENOSPC, so the task gets past its start
    // and fails in the middle.
    list.append(makeState({clip("long3.mkv", 3.0)}, "/dev/full"));
    list.append(makeState({clip("ok1.mkv", 1.0)}, dir + "/next.mpg"));

    KxBatchProcessor bp;
    ASSERT_EQ(bp.init(list), 0);
    BatchRecorder cb;
    ASSERT_EQ(bp.start(false, &cb), 0);
    ASSERT_TRUE(cb.waitFor([&] { return cb.finished; }));
    bp.stop();

    const std::vector<std::string> got = cb.copy();
    // The index of the first such event, or got.size() when there is none. Comparing with n
    // therefore tests that the event exists, and comparing two results tests their order.
    const auto at = [&](const std::string& e) { return std::find(got.begin(), got.end(), e) - got.begin(); };
    const auto n = static_cast<std::ptrdiff_t>(got.size());
    ASSERT_LT(at("segmentFinished(0,0,-1)"), n) << ::testing::PrintToString(got);
    EXPECT_LT(at("segmentStarted(0,0)"), at("segmentFinished(0,0,-1)"));
    EXPECT_LT(at("segmentFinished(0,0,-1)"), at("taskFinished(0,-1)"));
    EXPECT_LT(at("taskFinished(0,-1)"), at("taskStarted(1)"));
    EXPECT_LT(at("taskFinished(1,0)"), n) << ::testing::PrintToString(got);
    EXPECT_EQ(got.back(), "batchFinished()");
    std::lock_guard<std::mutex> l(cb.m);
    // The text is taken from strerror and not written out, as its wording depends on the system's
    // C library.
    EXPECT_NE(cb.errors[0].find(std::strerror(ENOSPC)), std::string::npos) << cb.errors[0];
    EXPECT_TRUE(cb.errors[1].empty()) << cb.errors[1];
    EXPECT_GT(KxFile::fileSize(dir + "/next.mpg"), 0);
}

// With true, start returns only when the batch is over, and its result is the outcome. It also
// runs without a callback.
TEST(BatchProcessor, WaitingStartGivesTheOutcome)
{
    const std::string dir = freshDir("batch_wait");
    KxBatchList list;
    list.append(makeState({clip("ok1.mkv", 1.0)}, dir + "/a.mpg"));
    KxBatchProcessor bp;
    ASSERT_EQ(bp.init(list), 0);
    EXPECT_EQ(bp.start(true, nullptr), 0);
    list.append(makeState({dir + "/missing.mkv"}, dir + "/b.mpg"));
    ASSERT_EQ(bp.init(list), 0);
    // The first task succeeds again, and the failed second one alone makes the whole result -1.
    EXPECT_EQ(bp.start(true, nullptr), -1);
}

TEST(BatchProcessor, StopDuringTheFirstTaskAbortsItAndEndsTheBatch)
{
    const std::string dir = freshDir("batch_stop");
    KxBatchList list;
    // Six seconds of video, so that the task is still being written when the first progress report
    // lets the test call stop.
    list.append(makeState({clip("long6.mkv", 6.0, 352, 288)}, dir + "/long.mpg"));
    list.append(makeState({clip("ok1.mkv", 1.0)}, dir + "/next.mpg"));
    KxBatchProcessor bp;
    ASSERT_EQ(bp.init(list), 0);
    BatchRecorder cb;
    ASSERT_EQ(bp.start(false, &cb), 0);
    ASSERT_TRUE(cb.waitFor([&] { return !cb.percents.empty(); }));
    EXPECT_EQ(bp.stop(), 0); // returns when the batch has ended
    EXPECT_FALSE(bp.isRunning());
    const std::vector<std::string> e = cb.copy();
    ASSERT_GE(e.size(), 3u);
    // Result 2 stands for aborted, unlike 0 for success and -1 for failure. The segment, the task
    // and the batch are still closed in that order, so a callback can rely on getting the closing
    // reports.
    EXPECT_EQ(e[e.size() - 3], "segmentFinished(0,0,2)");
    EXPECT_EQ(e[e.size() - 2], "taskFinished(0,2)");
    EXPECT_EQ(e.back(), "batchFinished()");
    EXPECT_EQ(std::count(e.begin(), e.end(), "taskStarted(1)"), 0);
}

TEST(BatchProcessor, PauseIsReportedAndStopEndsAPausedBatch)
{
    const std::string dir = freshDir("batch_pause");
    KxBatchList list;
    list.append(makeState({clip("long6.mkv", 6.0, 352, 288)}, dir + "/long.mpg"));
    KxBatchProcessor bp;
    ASSERT_EQ(bp.init(list), 0);
    BatchRecorder cb;
    ASSERT_EQ(bp.start(false, &cb), 0);
    ASSERT_TRUE(cb.waitFor([&] { return !cb.percents.empty(); }));
    ASSERT_EQ(bp.pause(), 0);
    // The pause is waited for by its report, as pause() returning 0 does not show that the worker
    // has reached it. The predicate searches events itself because the mutex is already held.
    ASSERT_TRUE(cb.waitFor([&] {
        return std::find(cb.events.begin(), cb.events.end(), "batchPaused(1)") != cb.events.end();
    }));
    EXPECT_TRUE(bp.isPaused());
    // There is no resume before this: stop has to wake the paused worker, or it would wait here
    // for ever.
    bp.stop();
    EXPECT_FALSE(bp.isRunning());
    const std::vector<std::string> e = cb.copy();
    EXPECT_EQ(e.back(), "batchFinished()");
    EXPECT_NE(std::find(e.begin(), e.end(), "taskFinished(0,2)"), e.end());
}

TEST(BatchProcessor, TwoSegmentsBecomeOneOutputWithoutGaps)
{
    const std::string dir = freshDir("batch_join");
    const std::string out = dir + "/joined.mpg";
    KxBatchList list;
    list.append(makeState({clip("seg1.mkv", 1.0), clip("seg2.mkv", 2.0)}, out));
    KxBatchProcessor bp;
    ASSERT_EQ(bp.init(list), 0);
    BatchRecorder cb;
    // A waiting start, so the list of events is complete on the next line and no waitFor is
    // needed.
    ASSERT_EQ(bp.start(true, &cb), 0);
    const std::vector<std::string> e = cb.copy();
    for (const char* want : {"segmentInitStatus(0,0,0)", "segmentInitStatus(0,1,0)", "segmentStarted(0,1)",
                             "segmentFinished(0,0,0)", "segmentFinished(0,1,0)", "taskFinished(0,0)"})
        EXPECT_NE(std::find(e.begin(), e.end(), want), e.end()) << want;

    // One second and two seconds joined give 3.0; the tolerance allows for whole frames at the
    // ends.
    EXPECT_NEAR(kxfix::probeDouble(out, "", "format=duration"), 3.0, 0.12);
    for (const char* sel : {"v:0", "a:0"}) {
        const std::vector<double> dts = kxtask::packetDts(out, sel);
        ASSERT_GT(dts.size(), 10u) << sel;
        // Decoding times must grow strictly across the join, so the second segment's times have to
        // continue from the first and not begin again at 0.
        for (size_t i = 1; i < dts.size(); ++i) {
            ASSERT_GT(dts[i], dts[i - 1]) << sel << " packet " << i;
        }
        // No hole where the segments meet.
        double gap = 0;
        // Finds the largest step between neighbouring packets. A lost piece at the join would show
        // as one step far above the usual packet distance.
        for (size_t i = 1; i < dts.size(); ++i)
            gap = std::max(gap, dts[i] - dts[i - 1]);
        EXPECT_LT(gap, 0.2) << sel;
    }
}

// The disabled segment is reported with status 1 and keeps its place in the numbering: the
// remaining one is still segment 1, not 0.
TEST(BatchProcessor, ADisabledSegmentIsLeftOut)
{
    const std::string dir = freshDir("batch_skipseg");
    const std::string out = dir + "/one.mpg";
    KxBatchList list;
    KxTaskState st = makeState({clip("seg1.mkv", 1.0), clip("seg2.mkv", 2.0)}, out);
    st.setSegmentEnabled(0, false);
    list.append(st);
    KxBatchProcessor bp;
    ASSERT_EQ(bp.init(list), 0);
    BatchRecorder cb;
    ASSERT_EQ(bp.start(true, &cb), 0);
    const std::vector<std::string> e = cb.copy();
    EXPECT_NE(std::find(e.begin(), e.end(), "segmentInitStatus(0,0,1)"), e.end());
    EXPECT_NE(std::find(e.begin(), e.end(), "segmentFinished(0,1,0)"), e.end());
    EXPECT_EQ(std::find(e.begin(), e.end(), "segmentStarted(0,0)"), e.end());
    // Only the second clip of two seconds is left; with both the duration would be 3.
    EXPECT_NEAR(kxfix::probeDouble(out, "", "format=duration"), 2.0, 0.12);
}

// A loaded list handed on whole (as a window takes the list it loaded) keeps the file it
// was loaded from: a task writing that file is still refused, naming both, and the list
// keeps its bytes.
TEST(BatchProcessor, AListHandedOnKeepsItsFile)
{
    const std::string dir = freshDir("batch_handed");
    const std::string file = dir + "/jobs.kbl";
    KxBatchList saved;
    saved.append(makeState({dir + "/in.mkv"}, dir + "/a.mpg"));
    // The second task's output is the very file the list is saved to, which is the conflict that
    // init has to find.
    saved.append(makeState({dir + "/in.mkv"}, file));
    ASSERT_EQ(saved.save(Any(file)), 0);
    const std::string before = kxfix::contents(file);
    KxBatchList loaded;
    ASSERT_EQ(loaded.load(Any(file)), 0);
    KxBatchList held;
    // swap exchanges the file name together with the tasks. held had no file, so loaded is left
    // with an empty name.
    held.swap(loaded);
    EXPECT_EQ(held.sourceFile(), file);
    EXPECT_EQ(loaded.sourceFile(), "");
    KxBatchProcessor processor;
    EXPECT_NE(processor.init(held), 0);
    // The message counts tasks from 1, so the second task is "task 2", while the callbacks count
    // from 0 and would call it 1.
    EXPECT_EQ(processor.errorDesc(), "task 2 writes \"" + file + "\", which is the batch list \"" + file +
                                         "\" the run reads; choose another output name");
    // The refusal comes from init, before start, so the list's file has the same bytes as after
    // save.
    EXPECT_TRUE(kxfix::contents(file) == before);
}

} // namespace
