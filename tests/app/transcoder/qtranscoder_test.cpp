// QTranscoder: engine callbacks arrive as queued signals in the GUI thread; the last
// output frame is kept for readers; the destructor stops the job.

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/registry.h"
#include "halvexapp/qtranscoder.h"

namespace {

namespace fs = std::filesystem;

void ensureApp()
{
    static int argc = 1;
    static char name[] = "test_app_qtranscoder";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

using kxfix::loadPlugins;

// 2 s, 160x120, 25 fps, stereo tone.
std::string clip()
{
    return kxfix::make("qt_clip.mkv",
                       {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi",
                        "-i", "sine=frequency=1000:sample_rate=48000:duration=2", "-ac", "2", "-c:v",
                        "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le"});
}

struct Job {
    std::unique_ptr<KxDecodePipe> in;
    std::unique_ptr<KxEncodePipe> out;
    std::string output;
};

// The clip into an MPEG-1 program stream, video and audio linked.
Job makeJob(QTranscoder& t, const std::string& name)
{
    loadPlugins();
    Job j;
    const std::string dir = kxfix::path("qtranscoder_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    j.output = dir + "/out.mpg";
    j.in.reset(KxDecFactory::decodePipe(Any(clip())));
    EXPECT_TRUE(j.in) << KxDecFactory::lastError();
    j.out.reset(KxEncodePipe::create());
    EXPECT_EQ(j.out->applyProfile(0x1000001, 1), 0) << j.out->errorDesc();
    j.out->setParam("filename", Any(j.output));
    t.setEncoder(j.out.get());
    EXPECT_EQ(t.link(j.in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams()), 0) << t.errorDesc();
    EXPECT_EQ(t.link(j.in.get(), KX_STREAM_AUDIO, 0, 0, ProcessParams()), 0) << t.errorDesc();
    return j;
}

// Records the signals through queued connections, as the GUI receivers take them; each
// slot also notes whether it ran in the GUI thread.
struct Receiver : QObject {
    explicit Receiver(QTranscoder* t)
    {
        connect(
            t, &QTranscoder::transcodeProgress, this, [this](double p) {
                progress.push_back(p);
                note();
            },
            Qt::QueuedConnection);
        connect(
            t, &QTranscoder::transcodeDone, this,
            [this](QTranscoder* from, int result, const QString& error) {
                done.push_back({from, result, error});
                note();
            },
            Qt::QueuedConnection);
        connect(
            t, &QTranscoder::transcodePaused, this, [this](bool p) {
                paused.push_back(p);
                note();
            },
            Qt::QueuedConnection);
        connect(
            t, &QTranscoder::outputFrameUpdated, this, [this](QTranscoder* from) {
                frames.push_back(from);
                note();
            },
            Qt::QueuedConnection);
    }
    void note()
    {
        if (QThread::currentThread() != qApp->thread())
            ++offThread;
    }
    struct Done {
        QTranscoder* from;
        int result;
        QString error;
    };
    std::vector<double> progress;
    std::vector<Done> done;
    std::vector<bool> paused;
    std::vector<QTranscoder*> frames;
    int offThread = 0;
};

TEST(QTranscoder, SignalsArriveQueuedInTheGuiThread)
{
    ensureApp();
    QTranscoder t;
    Job j = makeJob(t, "run");
    Receiver r(&t);
    QSignalSpy doneSpy(&t, &QTranscoder::transcodeDone);
    ASSERT_EQ(t.setParam("progress", AnyDict{{"frames", 5}}), 0);
    ASSERT_EQ(t.transcode(false), 0) << t.errorDesc();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.done.empty(); }, 30000));
    t.stop();
    QCoreApplication::processEvents();

    EXPECT_EQ(r.offThread, 0);
    ASSERT_EQ(r.done.size(), 1u);
    EXPECT_EQ(doneSpy.count(), 1);
    EXPECT_EQ(r.done[0].from, &t);
    EXPECT_EQ(r.done[0].result, 0);
    EXPECT_TRUE(r.done[0].error.isEmpty());
    EXPECT_TRUE(t.errorText().isEmpty());
    // Percent, rising, ending with 100.
    ASSERT_GE(r.progress.size(), 3u);
    for (size_t i = 1; i < r.progress.size(); ++i)
        EXPECT_LE(r.progress[i - 1], r.progress[i]) << i;
    EXPECT_DOUBLE_EQ(r.progress.back(), 100.0);
    EXPECT_GT(r.progress[r.progress.size() / 2], 1.0);
    // Without "getOut" no frame is kept.
    EXPECT_TRUE(r.frames.empty());
    EXPECT_EQ(t.lockFrame(), nullptr);
    t.unlockFrame(); // nothing held: does nothing
    EXPECT_NEAR(kxfix::probeDouble(j.output, "", "format=duration"), 2.0, 0.15);
}

TEST(QTranscoder, KeepsTheLastOutputFrameWithGetOut)
{
    ensureApp();
    QTranscoder t;
    Job j = makeJob(t, "frame");
    Receiver r(&t);
    ASSERT_EQ(t.setParam("progress", AnyDict{{"frames", 5}}), 0);
    ASSERT_EQ(t.setParam("getOut", Any(1)), 0);
    // The transcoder hands the switch on to the first video encoder, which cbProgress reads.
    EXPECT_EQ(j.out->videoEncoder(0)->getParam("getOut").asInt(), 1);
    // No frame before the run: null, and the mutex stays free (a second call does not block).
    EXPECT_EQ(t.lockFrame(), nullptr);
    EXPECT_EQ(t.lockFrame(), nullptr);
    ASSERT_EQ(t.transcode(false), 0) << t.errorDesc();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.done.empty(); }, 30000));
    t.stop();
    QCoreApplication::processEvents();

    ASSERT_FALSE(r.frames.empty());
    EXPECT_EQ(r.frames.front(), &t);
    EXPECT_EQ(r.offThread, 0);
    KxFrame* f = t.lockFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isValid());
    // the picture as encoded: the encoder's size, not the 160x120 source's
    KxCodec* enc = j.out->videoEncoder(0);
    EXPECT_EQ(f->width(), enc->getParam("width").asInt());
    EXPECT_EQ(f->height(), enc->getParam("height").asInt());
    EXPECT_NE(f->width(), 160);
    t.unlockFrame();
    // Released: it can be taken again.
    ASSERT_NE(t.lockFrame(), nullptr);
    t.unlockFrame();
}

TEST(QTranscoder, PauseAndResumeAreBothSignalled)
{
    ensureApp();
    QTranscoder t;
    Job j = makeJob(t, "pause");
    Receiver r(&t);
    ASSERT_EQ(t.setParam("progress", AnyDict{{"frames", 1}}), 0);
    ASSERT_EQ(t.transcode(false), 0) << t.errorDesc();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.progress.empty(); }, 30000));
    ASSERT_EQ(t.pause(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.paused.empty(); }, 10000));
    EXPECT_TRUE(t.isPaused());
    ASSERT_EQ(t.unpause(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.done.empty(); }, 30000));
    t.stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(r.paused, (std::vector<bool>{true, false}));
    ASSERT_EQ(r.done.size(), 1u);
    EXPECT_EQ(r.done[0].result, 0);
}

TEST(QTranscoder, UserStopIsResultOneWithoutErrorText)
{
    ensureApp();
    QTranscoder t;
    Job j = makeJob(t, "stop");
    Receiver r(&t);
    ASSERT_EQ(t.setParam("progress", AnyDict{{"frames", 1}}), 0);
    ASSERT_EQ(t.transcode(false), 0) << t.errorDesc();
    // Well into the run: every stream has frames in the file when the stop comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.progress.size() >= 25; }, 30000));
    t.pause(); // hold the run so that the stop lands mid-way
    t.stop();
    QCoreApplication::processEvents();
    ASSERT_EQ(r.done.size(), 1u);
    EXPECT_EQ(r.done[0].result, 1);
    EXPECT_TRUE(r.done[0].error.isEmpty()) << r.done[0].error.toStdString();
    EXPECT_FALSE(t.isTranscoding());
}

// Stops itself at the first frame the run hands on.
class StopAtFirstFrame : public QTranscoder {
public:
    int cbProcess() override
    {
        if (!m_asked) {
            m_asked = true;
            stop(); // from the worker: the run ends before its next frame
        }
        return 0;
    }

private:
    bool m_asked = false;
};

// A stop before every stream had a frame: result one, with the engine's note that nothing
// was written.
TEST(QTranscoder, AStopThatWroteNothingCarriesTheNote)
{
    ensureApp();
    StopAtFirstFrame t;
    Job j = makeJob(t, "stopnothing");
    Receiver r(&t);
    ASSERT_EQ(t.transcode(false), 0) << t.errorDesc();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.done.empty(); }, 30000));
    t.stop();
    ASSERT_EQ(r.done.size(), 1u);
    EXPECT_EQ(r.done[0].result, 1);
    EXPECT_TRUE(r.done[0].error.contains(QStringLiteral("nothing was written"))) << r.done[0].error.toStdString();
    EXPECT_FALSE(fs::exists(j.output));
}

TEST(QTranscoder, EngineFailureCarriesItsTextOrProcessingError)
{
    ensureApp();
    // The callback alone, as the worker calls it: with an empty engine text the generic one.
    QTranscoder t;
    Receiver r(&t);
    EXPECT_EQ(t.cbFinished(-3), 0);
    EXPECT_EQ(t.cbFinished(0), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(r.done.size(), 2u);
    EXPECT_EQ(r.done[0].result, -3);
    EXPECT_EQ(r.done[0].error, QStringLiteral("Processing error"));
    EXPECT_TRUE(r.done[1].error.isEmpty());

    // A real failure of a run that started: the output cannot be opened (a FIFO nobody
    // reads); the engine's own text comes through.
    QTranscoder bad;
    Job j = makeJob(bad, "fail");
    const std::string fifo = kxfix::freshDir("qt_fail") + "/out.mpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    j.out->setParam("filename", Any(fifo));
    Receiver rb(&bad);
    ASSERT_EQ(bad.transcode(false), 0) << bad.errorDesc();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rb.done.empty(); }, 30000));
    bad.stop();
    QCoreApplication::processEvents();
    ASSERT_EQ(rb.done.size(), 1u);
    EXPECT_LT(rb.done[0].result, 0);
    EXPECT_FALSE(rb.done[0].error.isEmpty());
    EXPECT_EQ(rb.done[0].error, bad.errorText());
    EXPECT_EQ(rb.done[0].error, QString::fromUtf8(bad.errorDesc()));
}

TEST(QTranscoder, PostprocessCommandArrivesAsText)
{
    ensureApp();
    QTranscoder t;
    QSignalSpy spy(&t, &QTranscoder::transcodePostprocess);
    EXPECT_EQ(t.cbPostprocess(Any("touch '%o.done'")), 0);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("touch '%o.done'"));
}

TEST(QTranscoder, DestructorStopsTheRunningJobAndSendsNothingMore)
{
    ensureApp();
    auto t = std::make_unique<QTranscoder>();
    Job j = makeJob(*t, "destroy");
    int done = 0;
    QObject guard;
    QObject::connect(
        t.get(), &QTranscoder::transcodeDone, &guard, [&] { ++done; },
        Qt::QueuedConnection);
    // A latch: the worker waits in its first progress report that has an output frame
    // (the encoder runs beside the worker, so the earliest reports may have none yet) until
    // the test has taken the frame, so the job is surely still going below.
    std::mutex m;
    std::condition_variable cv;
    bool reached = false, go = false;
    QTranscoder* transcoder = t.get();
    QObject::connect(
        t.get(), &QTranscoder::transcodeProgress, &guard, [&, transcoder] {
            std::unique_lock<std::mutex> l(m);
            if (go || !transcoder->lockFrame())
                return;
            transcoder->unlockFrame();
            reached = true;
            cv.notify_all();
            cv.wait(l, [&] { return go; });
        },
        Qt::DirectConnection);
    ASSERT_EQ(t->setParam("progress", AnyDict{{"frames", 1}}), 0);
    ASSERT_EQ(t->setParam("getOut", Any(1)), 0);
    ASSERT_EQ(t->transcode(false), 0) << t->errorDesc();
    {
        std::unique_lock<std::mutex> l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(30), [&] { return reached; }));
    }
    // A reader holding the frame keeps the worker waiting in its next progress report;
    // the destructor releases the frame and still stops the job.
    const bool locked = t->lockFrame() != nullptr;
    {
        std::lock_guard<std::mutex> l(m);
        go = true;
    }
    cv.notify_all();
    ASSERT_TRUE(locked);
    EXPECT_TRUE(t->isTranscoding());
    t.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(done, 0);
    // The worker is gone: the pipes may go now (a sanitizer build catches any late use).
    j.out.reset();
    j.in.reset();
}

} // namespace
