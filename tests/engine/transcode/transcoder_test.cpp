// The transcoder on generated clips: output checked with ffprobe, callbacks recorded.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kx_read_file.h"
#include "kx_fidelity.h"
#include "kx_media_fixtures.h"
#include "transcode_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/registry.h"
#include "kxplugcore/transcoder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using kxfix::loadPlugins;

using kxtranscode::clip;
using kxtranscode::freshDir;

// The output shows the clip's pictures (brought to the output's size) and plays its
// sound, channel for channel.
void expectTheClipsPicturesAndSound(const std::string& out, kxfix::Family family, double bitsPerPixel)
{
    // The sizes and the rate are read from the output itself, since the profile may choose others
    // than the clip's 320x240 and 48 kHz. The reference is then brought to these values.
    const int w = std::atoi(kxfix::probe(out, "v:0", "stream=width").c_str());
    const int h = std::atoi(kxfix::probe(out, "v:0", "stream=height").c_str());
    const int rate = std::atoi(kxfix::probe(out, "a:0", "stream=sample_rate").c_str());
    // 50 is the whole clip, 2 s at 25 fps; the range test passes its number of kept frames in the
    // same place.
    EXPECT_TRUE(kxfix::picturesMatch(out, kxfix::mediaSource(clip()), w, h, kxfix::pictureLimits(family, bitsPerPixel),
                                     50));
    EXPECT_TRUE(kxfix::soundMatches(out, kxfix::mediaSource(clip()), rate, 2, 20));
}

// Records every callback. With `holdAt` set, the worker waits in that progress report
// (counted from 1) until the test calls release() or stops the run: the job is then
// surely still running, however fast the machine.
class Recorder : public KxTranscoder {
public:
    // Stops here rather than leaving it to the base destructor: the worker calls the overrides
    // below, and they use m, cv and the vectors, which are gone by the time the base destructor
    // runs.
    ~Recorder() override { stop(); }

    // Wakes a worker held in cbProgress before it calls the base, which waits for the worker to
    // end; in the other order both threads would wait for each other.
    int stop() override
    {
        {
            // The scope gives m back before the base call. cbFinished takes m on the worker's
            // thread, so waiting for the worker with the lock held would deadlock.
            std::lock_guard<std::mutex> l(m);
            stopping = true;
        }
        cv.notify_all();
        return KxTranscoder::stop();
    }
    // The flag stays set, so a release() that comes before the worker reaches its hold is not
    // lost: the wait there then passes at once.
    void release()
    {
        {
            std::lock_guard<std::mutex> l(m);
            released = true;
        }
        cv.notify_all();
    }

    int cbFinished(int result) override
    {
        std::lock_guard<std::mutex> l(m);
        finished.push_back(result);
        finishedThread = std::this_thread::get_id();
        cv.notify_all();
        return 0;
    }
    int cbProgress(double f) override
    {
        // Asked for before m is taken, so the recorder's lock is not held during this call. A
        // non-zero answer only means that there is no frame to look at.
        KxFrame out;
        const bool gotFrame = outputFrame(out) == 0;
        std::unique_lock<std::mutex> l(m);
        progress.push_back(f);
        events += 'p';
        // Pushed together with the progress value, so secondPass[i] tells in which pass
        // progress[i] was reported.
        secondPass.push_back(getParam("secondPass").asInt());
        if (gotFrame) {
            ++framesSeen;
            frameWidth = out.width();
        }
        // This notice goes out before `held` is set, yet a test waiting for `held` does not miss
        // it: it needs m to look at the flag, and m is given up only in the wait below, after the
        // flag is set.
        cv.notify_all();
        // Compared for equality after the push, so with holdAt = 3 the worker waits in the third
        // report and in no later one. 0 means no hold.
        if (holdAt > 0 && progress.size() == holdAt) {
            held = true;
            cv.wait(l, [&] { return released || stopping; });
            // A release given before the stop wins: the worker then just goes on, and the stop
            // reaches it through the base class alone.
            if (stopping && !released) {
                // The stop the test asked for, seen from the worker itself: the run
                // ends before it reads another frame.
                l.unlock();
                // The qualified call skips the override, whose flag and notice have already done
                // their work. m is unlocked by now, so the test's thread can use the recorder
                // meanwhile.
                KxTranscoder::stop();
            }
        }
        return 0;
    }
    // Writes into the same string as cbProgress, which is what lets a test check the order of
    // pauses and progress reports, not just their number.
    int cbPaused(bool p) override
    {
        std::lock_guard<std::mutex> l(m);
        paused.push_back(p);
        events += p ? 'P' : 'U';
        cv.notify_all();
        return 0;
    }
    // Keeps the command as the transcoder hands it over, before any replacement of placeholders.
    // It does not notify, so a test should read it after the run.
    int cbPostprocess(const Any& command) override
    {
        std::lock_guard<std::mutex> l(m);
        postprocess.push_back(command.asString());
        return 0;
    }
    int cbMuxClose(KxMuxer*) override
    {
        ++muxCloses;
        return 0;
    }

    // The condition runs with m held: it may read the fields directly but must not lock m itself.
    // The answer is false once the limit has passed, so a stuck run fails its test instead of
    // hanging it. cbPostprocess and cbMuxClose do not wake this wait.
    template <class Pred>
    bool waitFor(Pred p, std::chrono::milliseconds limit = 30s)
    {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, limit, [&] { return p(); });
    }

    // Guards the records and flags below, which the worker writes and the test reads. Tests read
    // them without it only after the run has ended. muxCloses is atomic and needs no lock.
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> finished;
    std::thread::id finishedThread;
    std::vector<double> progress;
    std::vector<int> secondPass;
    std::vector<bool> paused;
    std::string events; // in order: p progress, P paused, U unpaused
    std::vector<std::string> postprocess;
    std::atomic<int> muxCloses{0};
    int framesSeen = 0;
    int frameWidth = 0;
    // To be set before transcode(), since the worker reads it in each progress report.
    size_t holdAt = 0;
    // Stays true after the hold has ended: it says that the hold was reached, not that the worker
    // is still waiting.
    bool held = false;
    bool released = false;
    bool stopping = false;
};

// Owns both pipes, while the transcoder is given plain pointers to them, so a job has to outlive
// any run that uses it.
struct Job {
    std::unique_ptr<KxDecodePipe> in;
    std::unique_ptr<KxEncodePipe> out;
    std::string output;
};

// The clip into an MPEG-1 program stream (video 0 and audio 0 from one decode pipe).
Job mpegJob(const std::string& output, int profile = 0x1000001)
{
    loadPlugins();
    Job j;
    const std::string src = clip();
    // EXPECT and not ASSERT: a fatal gtest check returns without a value, which a function
    // returning a Job cannot do. A failure is recorded and the setup goes on.
    EXPECT_FALSE(src.empty());
    j.in.reset(KxDecFactory::decodePipe(Any(src)));
    EXPECT_TRUE(j.in) << KxDecFactory::lastError();
    j.out.reset(KxEncodePipe::create());
    EXPECT_EQ(j.out->applyProfile(profile, 1), 0) << j.out->errorDesc();
    j.output = output;
    j.out->setParam("filename", Any(output));
    return j;
}

// Links stream 0 to output 0 for video and audio, with the same parameters for both, so that
// ranges cut picture and sound alike. A failed ASSERT leaves only this helper; the calling test
// goes on.
void linkAV(KxTranscoder& t, Job& j, const ProcessParams& p = ProcessParams())
{
    t.setEncoder(j.out.get());
    ASSERT_EQ(t.link(j.in.get(), KX_STREAM_VIDEO, 0, 0, p), 0) << t.errorDesc();
    ASSERT_EQ(t.link(j.in.get(), KX_STREAM_AUDIO, 0, 0, p), 0) << t.errorDesc();
}

// The duration of the container as a whole; a single stream that is too short may not show here.
double duration(const std::string& file)
{
    return kxfix::probeDouble(file, "", "format=duration");
}

TEST(Transcoder, MpegPsHasTheClipsDurationAndReportsOnItsOwnThread)
{
    const std::string out = freshDir("ps") + "/out.mpg";
    Job j = mpegJob(out);
    Recorder t;
    linkAV(t, j);
    // A report every 5 of the clip's 50 frames gives about ten, enough for the checks below on the
    // first, the middle and the last value.
    ASSERT_EQ(t.setParam("progress", AnyDict{{"frames", 5}}), 0);
    ASSERT_EQ(t.transcode(false), 0) << t.errorDesc();
    // Waits for the end before stopping: a stop() during the run would make the result 1 instead
    // of 0. After the stop the records can be read without the lock.
    ASSERT_TRUE(t.waitFor([&] { return !t.finished.empty(); }));
    t.stop(); // joins the worker

    EXPECT_EQ(t.finished, std::vector<int>{0});
    EXPECT_NE(t.finishedThread, std::this_thread::get_id());
    EXPECT_FALSE(t.isTranscoding());
    EXPECT_EQ(t.muxCloses.load(), 1);
    // Rising, ending with exactly one 1.0.
    ASSERT_GE(t.progress.size(), 3u);
    for (size_t i = 1; i < t.progress.size(); ++i)
        EXPECT_LE(t.progress[i - 1], t.progress[i]) << i;
    EXPECT_EQ(t.progress.back(), 1.0);
    // An exact comparison is meant here: 1.0 is reserved for the end of the run, and a value
    // rounded up to it earlier would count as a second end.
    EXPECT_EQ(std::count(t.progress.begin(), t.progress.end(), 1.0), 1);
    EXPECT_LT(t.progress.front(), 0.5);
    EXPECT_GT(t.progress[t.progress.size() / 2], 0.0);

    // The tolerance leaves room for whole audio frames: an MP2 frame has 1152 samples, 24 ms at 48
    // kHz, so 2 s would be 83.3 frames and cannot be met exactly.
    EXPECT_NEAR(duration(out), 2.0, 0.1);
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=codec_name"), "mpeg1video");
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=codec_name"), "mp2");
    expectTheClipsPicturesAndSound(out, kxfix::Family::Mpeg12, 0.45);
    // The encode pipe and decode pipe are still the caller's and usable.
    EXPECT_EQ(t.encoder(), j.out.get());
}

TEST(Transcoder, ShortClipStillReportsOneFinalProgress)
{
    const std::string out = freshDir("short") + "/out.mpg";
    Job j = mpegJob(out);
    Recorder t;
    linkAV(t, j);
    // Far more than the clip's 50 frames, so no report falls due during the run and only the final
    // one remains.
    ASSERT_EQ(t.setParam("progress", AnyDict{{"frames", 100000}}), 0);
    // With true the call returns after the run has ended, so the records are complete without a
    // waitFor().
    ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
    EXPECT_EQ(t.progress, std::vector<double>{1.0});
    EXPECT_EQ(t.finished, std::vector<int>{0});
}

TEST(Transcoder, ProgressParameterIsChecked)
{
    // No encoder and no links are set: the values are checked when the parameter is set, not when
    // a run starts.
    KxTranscoder t;
    EXPECT_EQ(t.setParam("progress", AnyDict{{"absoluteTime", 1.0}}), 0);
    EXPECT_NE(t.setParam("progress", AnyDict{{"frames", 0}}), 0);
    EXPECT_NE(t.setParam("progress", Any(3)), 0);
    // The run itself reports this value; it can be read, as below, but not set from outside.
    EXPECT_NE(t.setParam("secondPass", Any(1)), 0);
    EXPECT_NE(t.setParam("noSuchParam", Any(1)), 0);
    EXPECT_EQ(t.setParam("smartRender", Any(1)), 0);
    EXPECT_EQ(t.setParam("metaName", Any("/tmp/meta.tmp")), 0);
    EXPECT_EQ(t.getParam("srPossible").asInt(), 0);
    EXPECT_EQ(t.getParam("secondPass").asInt(), 0);
    // An unknown name reads as an invalid value, whereas setting one is refused with an error.
    EXPECT_FALSE(t.getParam("unknown").isValid());
}

TEST(Transcoder, StopMidRunReportsStoppedBeforeReturning)
{
    const std::string out = freshDir("stop") + "/out.mpg";
    Job j = mpegJob(out);
    Recorder t;
    // With a report for every frame, the third comes after about 3 of 50 frames, so the run is
    // stopped far from its end and the last progress stays below 1.0.
    t.holdAt = 3;
    linkAV(t, j);
    t.setParam("progress", AnyDict{{"frames", 1}});
    ASSERT_EQ(t.transcode(false), 0);
    ASSERT_TRUE(t.waitFor([&] { return t.held; }));
    EXPECT_TRUE(t.isTranscoding());
    t.stop();
    {
        std::lock_guard<std::mutex> l(t.m);
        // A stopped run finishes with 1, a complete one with 0. The entry must be there as soon as
        // stop() returns, hence no waitFor() before this check.
        EXPECT_EQ(t.finished, std::vector<int>{1});
        EXPECT_LT(t.progress.back(), 1.0);
    }
    EXPECT_FALSE(t.isTranscoding());
    // A second stop does nothing more.
    t.stop();
    EXPECT_EQ(t.finished.size(), 1u);
}

TEST(Transcoder, PauseAndUnpauseAreBothReported)
{
    const std::string out = freshDir("pause") + "/out.mpg";
    Job j = mpegJob(out);
    Recorder t;
    // The worker is held in its very first report, so that the pause is requested while nearly the
    // whole clip is still to come.
    t.holdAt = 1;
    linkAV(t, j);
    t.setParam("progress", AnyDict{{"frames", 1}});
    ASSERT_EQ(t.transcode(false), 0);
    ASSERT_TRUE(t.waitFor([&] { return t.held; }));
    // Requested while the worker stands in cbProgress. isPaused() answers true at once, although
    // the worker can report the pause only after the release.
    ASSERT_EQ(t.pause(), 0);
    EXPECT_TRUE(t.isPaused());
    t.release();
    // The worker must have reported the pause before it is lifted; an earlier unpause() could
    // cancel the request before the worker saw it.
    ASSERT_TRUE(t.waitFor([&] { return !t.paused.empty(); }));
    ASSERT_EQ(t.unpause(), 0);
    ASSERT_TRUE(t.waitFor([&] { return !t.finished.empty(); }));
    t.stop();
    EXPECT_EQ(t.paused, (std::vector<bool>{true, false}));
    // No progress between the pause and its end: the worker itself reports both, in order.
    const size_t p = t.events.find('P');
    // Needed before the compare below, which throws for a position beyond the string's end. In a
    // log such as "pPUpp" the pause is at 1 and the two characters from there must be "PU"; "PpU"
    // would mean progress during the pause.
    ASSERT_NE(p, std::string::npos);
    EXPECT_EQ(t.events.compare(p, 2, "PU"), 0) << t.events;
    EXPECT_EQ(t.finished, std::vector<int>{0});
    EXPECT_NEAR(duration(out), 2.0, 0.1);
}

TEST(Transcoder, StopOnAPausedRunNeedsNoUnpause)
{
    const std::string out = freshDir("pausestop") + "/out.mpg";
    Job j = mpegJob(out);
    Recorder t;
    t.holdAt = 1;
    linkAV(t, j);
    t.setParam("progress", AnyDict{{"frames", 1}});
    ASSERT_EQ(t.transcode(false), 0);
    ASSERT_TRUE(t.waitFor([&] { return t.held; }));
    t.pause();
    t.release();
    // Makes sure that the worker has really entered the pause, so that the stop meets a paused run
    // and not one about to pause.
    ASSERT_TRUE(t.waitFor([&] { return !t.paused.empty(); }));
    t.stop();
    std::lock_guard<std::mutex> l(t.m);
    EXPECT_EQ(t.finished, std::vector<int>{1});
    // Ending by stop is not reported as an unpause: the single entry is the pause itself.
    EXPECT_EQ(t.paused, std::vector<bool>{true});
    EXPECT_FALSE(t.isPaused());
}

TEST(Transcoder, DestructorStopsARunningJob)
{
    const std::string out = freshDir("dtor") + "/out.mpg";
    Job j = mpegJob(out);
    // A plain KxTranscoder, because the Recorder's destructor calls stop() itself and would hide
    // whether the base class does.
    auto t = std::make_unique<KxTranscoder>();
    linkAV(*t, j);
    ASSERT_EQ(t->transcode(false), 0);
    t.reset();
    // The pipes are untouched and still the caller's.
    EXPECT_GT(j.out->nrStreams(), 0);
}

// Ranges as the start/stop panel gives them: a start and a stop frame of the clip (25 fps,
// 50 frames), both kept; the in point is the start frame's time, the out point the time of
// the frame after the stop frame.
struct RangeCase {
    // Becomes part of the folder name and of the test's name, for which gtest accepts only
    // letters, digits and underscores.
    const char* name;
    std::vector<std::pair<int, int>> frames;
};

class InOutTest : public ::testing::TestWithParam<RangeCase> {};

// The numbers of the clip's frames that the ranges keep, in order.
std::vector<int> keptFrames(const RangeCase& c)
{
    // The bound of 50 cuts a range at the clip's end: {37, 124} keeps frames 37 to 49, 13 in all.
    // {3, 11} and {30, 44} together keep 9 + 15 = 24.
    std::vector<int> kept;
    for (const auto& [start, stop] : c.frames)
        for (int n = start; n <= stop && n < 50; ++n)
            kept.push_back(n);
    return kept;
}

// The clip's frames `kept`, one after the other at 25 fps: what the cut must show.
kxfix::Source framesOfTheClip(const std::vector<int>& kept)
{
    // Frames 3 and 4 become "eq(n,3)+eq(n,4)": each term is 1 for its own frame, and select keeps
    // a frame when the sum is not 0.
    std::string pick;
    for (int n : kept)
        pick += (pick.empty() ? "" : "+") + std::string("eq(n,") + std::to_string(n) + ")";
    // select leaves the kept frames at their old times; setpts numbers them anew from 0, 1/25 s
    // apart, which closes the gaps between ranges.
    return kxfix::Source{{"-f", "lavfi", "-i",
                          "movie='" + clip() + "',select='" + pick + "',setpts=N/25/TB"}};
}

// Every output frame is the source frame it stands for: the first is the frame at the
// in point, the last the one before the out point, none is missing, repeated or added
// (each frame of the moving clip differs from its neighbours far more than the codec's
// loss).
TEST_P(InOutTest, RangesAreJoinedWithoutGaps)
{
    const RangeCase& c = GetParam();
    const std::string out = freshDir(std::string("inout_") + c.name) + "/out.mpg";
    Job j = mpegJob(out);
    InOutPoints io;
    const KxFramerate rate(25, 1);
    // The out point is not part of the range, hence stop + 1: {13, 35} runs from 0.52 s to 1.44 s,
    // which is 0.92 s or 23 frames.
    for (const auto& [start, stop] : c.frames)
        io.add(MediaTime::fromFrame(start, rate), MediaTime::fromFrame(stop + 1, rate));
    ProcessParams p;
    p.setInOutPoints(io);
    Recorder t;
    linkAV(t, j, p);
    ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
    const std::vector<int> kept = keptFrames(c);
    const double seconds = kept.size() / 25.0;
    // Allows two frames of 40 ms, since the container's duration also covers the sound. The video
    // stream is held to 1 ms below, where a single missing or added frame fails.
    EXPECT_NEAR(duration(out), seconds, 0.08);
    // From the frames' own times: the program stream multiplexer may leave a picture
    // without a time stamp, which ffprobe's stream duration then leaves out.
    EXPECT_NEAR(kxfix::streamSeconds(out, "v:0"), seconds, 0.001);
    const int w = std::atoi(kxfix::probe(out, "v:0", "stream=width").c_str());
    const int h = std::atoi(kxfix::probe(out, "v:0", "stream=height").c_str());
    EXPECT_TRUE(kxfix::picturesMatch(out, framesOfTheClip(kept), w, h, kxfix::pictureLimits(kxfix::Family::Mpeg12, 0.45),
                                     int(kept.size())));
    // Progress must also rise across the join of two ranges rather than start again with the
    // second.
    for (size_t i = 1; i < t.progress.size(); ++i)
        EXPECT_LE(t.progress[i - 1], t.progress[i]);
}

// Odd lengths; ranges that start and end inside the clip, and one that runs past its end.
INSTANTIATE_TEST_SUITE_P(Table, InOutTest,
                         ::testing::Values(RangeCase{"middle", {{13, 35}}}, RangeCase{"two", {{3, 11}, {30, 44}}},
                                           RangeCase{"tail", {{37, 124}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Transcoder, PostProcessCannotBeInjectedThroughTheFileName)
{
    const std::string dir = freshDir("post");
    // The blank, the semicolon and the apostrophe each mean something to a shell; the whole name
    // has to arrive as one argument.
    const std::string out = dir + "/a b;c'd.mpg";
    Job j = mpegJob(out);
    Recorder t;
    linkAV(t, j);
    t.task()->setPostprocessCommand(Any("touch %o.done"));
    ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
    EXPECT_TRUE(fs::exists(out + ".done"));
    // Lists the folder instead of looking only for the expected file: a name split at its blank
    // would leave a file "a" here. The order of a directory_iterator is unspecified, so the names
    // are sorted before comparing.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a b;c'd.mpg", "a b;c'd.mpg.done"}));
    // The callback sees the command as it was set, with %o still in place, while the file found
    // above shows the replaced form.
    EXPECT_EQ(t.postprocess, std::vector<std::string>{"touch %o.done"});
}

TEST(Transcoder, BlankPostProcessRunsNothingAndLogfileIsWritten)
{
    const std::string dir = freshDir("blank");
    const std::string out = dir + "/out.mpg";
    Job j = mpegJob(out);
    Recorder t;
    linkAV(t, j);
    // A command of blanks counts as none: the run succeeds and cbPostprocess is not called.
    t.task()->setPostprocessCommand(Any("   "));
    t.setParam("writeLogfile", 1);
    ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
    EXPECT_TRUE(t.postprocess.empty());
    EXPECT_TRUE(fs::exists(out + ".log"));
    EXPECT_GT(fs::file_size(out + ".log"), 0u);
}

TEST(Transcoder, GetOutMakesTheOutputFrameReadableDuringProgress)
{
    const std::string out = freshDir("getout") + "/out.mpg";
    Job j = mpegJob(out);
    Recorder t;
    linkAV(t, j);
    t.setParam("progress", AnyDict{{"frames", 5}});
    // This switch is what makes outputFrame() succeed inside cbProgress; the second run below
    // turns it off and counts no frames.
    ASSERT_EQ(t.setParam("getOut", 1), 0);
    EXPECT_EQ(t.getParam("getOut").asInt(), 1);
    ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
    EXPECT_GT(t.framesSeen, 0);
    // the picture as encoded (the encoder's width), not the 320-wide source
    EXPECT_EQ(t.frameWidth, j.out->videoEncoder(0)->getParam("width").asInt());

    // Off: no frame.
    Recorder t2;
    const std::string out2 = freshDir("getout2") + "/out.mpg";
    Job j2 = mpegJob(out2);
    linkAV(t2, j2);
    t2.setParam("progress", AnyDict{{"frames", 5}});
    t2.setParam("getOut", 0);
    ASSERT_EQ(t2.transcode(true), 0);
    EXPECT_EQ(t2.framesSeen, 0);
}

TEST(Transcoder, LinksShareAPipeForDifferentStreamsAndCloneForTheSameStream)
{
    Job j = mpegJob(freshDir("links") + "/out.mpg");
    // The profile already brings audio stream 0, so the added one gets index 1 or higher; a
    // negative or zero answer would mean failure here.
    ASSERT_GE(j.out->addStream(KX_STREAM_AUDIO, "mpegaenc"), 1) << j.out->errorDesc();
    KxTranscoder t;
    linkAV(t, j);
    // Audio 0 of this pipe is already read by the second link. Two readers of one stream cannot
    // share a position, so this link gets a pipe of its own, marked `own`, while video and the
    // first audio share the caller's pipe.
    ASSERT_EQ(t.link(j.in.get(), KX_STREAM_AUDIO, 0, 1, ProcessParams()), 0) << t.errorDesc();
    ASSERT_EQ(t.task()->nrLinks(), 3);
    EXPECT_EQ(t.task()->linkAt(0).pipe, j.in.get());
    EXPECT_EQ(t.task()->linkAt(1).pipe, j.in.get());
    EXPECT_FALSE(t.task()->linkAt(1).own);
    EXPECT_TRUE(t.task()->linkAt(2).own);
    EXPECT_NE(t.task()->linkAt(2).pipe, j.in.get());
    // Bad links are refused with a reason.
    EXPECT_LT(t.link(j.in.get(), KX_STREAM_VIDEO, 5, 1, ProcessParams()), 0);
    EXPECT_STRNE(t.errorDesc(), "");
    EXPECT_LT(t.link(j.in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams()), 0); // output taken
    // A null pipe is answered with an error code like the other bad links.
    EXPECT_LT(t.link(nullptr, KX_STREAM_VIDEO, 0, 1, ProcessParams()), 0);
    t.unlink();
    EXPECT_EQ(t.task()->nrLinks(), 0);
}

TEST(Transcoder, TwoStreamsFromOneSourceBothEncode)
{
    const std::string out = freshDir("twoaudio") + "/out.mpg";
    Job j = mpegJob(out);
    ASSERT_GE(j.out->addStream(KX_STREAM_AUDIO, "mpegaenc"), 1);
    Recorder t;
    linkAV(t, j);
    ASSERT_EQ(t.link(j.in.get(), KX_STREAM_AUDIO, 0, 1, ProcessParams()), 0);
    ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
    // Probes the second audio stream by itself: the container's duration would look right even if
    // only the first one had been written whole.
    EXPECT_NEAR(kxfix::probeDouble(out, "a:1", "stream=duration"), 2.0, 0.1);
    EXPECT_NEAR(duration(out), 2.0, 0.1);
}

TEST(Transcoder, FailsWithoutEncoderOrLinks)
{
    KxTranscoder t;
    // Nothing is set yet, so the missing encoder is the reason; the second attempt below has an
    // encoder but no links.
    EXPECT_NE(t.transcode(false), 0);
    EXPECT_STRNE(t.errorDesc(), "");
    Job j = mpegJob(freshDir("nolinks") + "/out.mpg");
    t.setEncoder(j.out.get());
    EXPECT_NE(t.transcode(false), 0);
    EXPECT_FALSE(t.isTranscoding());
}

TEST(Transcoder, ProcessParamsKeepWhatWasSet)
{
    ProcessParams p;
    EXPECT_TRUE(p.isEmpty());
    EXPECT_FALSE(p.hasFilters());
    InOutPoints io;
    io.add(MediaTime::fromSeconds(1), MediaTime::fromSeconds(2));
    p.setInOutPoints(io);
    p.setChapterPoints(AnyVector{Any(10), Any(20)});
    p.setAudioChannelMap(AnyVector{Any(1), Any(0)});
    // Within this test the name hides the namespace alias fs from the top of the file.
    FiltersState fs;
    fs.set("cropper", AnyDict{{"_on", 1}});
    p.setFilters(fs);
    EXPECT_TRUE(p.hasInOutPoints() && p.hasChapterPoints() && p.hasAudioChannelMap() && p.hasFilters());
    EXPECT_EQ(p.inOutPoints(), io);
    EXPECT_EQ(p.chapterPoints().size(), 2);
    EXPECT_EQ(p.audioChannelMap()[0].asInt(), 1);
    EXPECT_TRUE(p.filters().isSet("cropper"));
    // A copy through a plain dictionary comes back the same.
    ProcessParams q(static_cast<const AnyDict&>(p));
    // The cast to the base class picks the constructor from a dictionary instead of the copy
    // constructor, so this shows that the ranges survive as plain dictionary entries.
    EXPECT_EQ(q.inOutPoints(), io);

    KxTask task;
    Job j = mpegJob(freshDir("pp") + "/out.mpg");
    ASSERT_EQ(task.addLink(j.in.get(), KX_STREAM_VIDEO, 0, 0, p), 0);
    // The argument is the link's index. The link itself stays and only its parameters are emptied.
    task.clearProcessParams(0);
    EXPECT_TRUE(task.linkAt(0).params.isEmpty());
}

// Mean luma of the video and mean volume of the audio, as ffmpeg measures them.
double meanLuma(const std::string& file)
{
    // ffprobe runs the filter graph as its input and prints one YAVG value per frame, each on its
    // own line.
    std::string out;
    kxfix::run({"ffprobe", "-v", "error", "-f", "lavfi", "-i",
                "movie='" + file + "',signalstats", "-show_entries", "frame_tags=lavfi.signalstats.YAVG",
                "-of", "csv=p=0"},
               &out);
    double sum = 0;
    int n = 0;
    // Takes the text line by line and skips empty lines, so they do not pull the mean down. The
    // last line may lack its newline: find() then gives npos and the loop ends after that line.
    for (size_t pos = 0; pos < out.size();) {
        const size_t end = out.find('\n', pos);
        const std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!line.empty()) {
            sum += std::atof(line.c_str());
            ++n;
        }
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    // -1 stands for no measured frame; a real mean luma is not negative.
    return n ? sum / n : -1;
}

double meanVolume(const std::string& file)
{
    // The file name is handed to sh as $0 and not pasted into the script, so blanks or quotes in
    // it are not parsed by the shell.
    std::string out;
    // volumedetect writes to the log: run ffmpeg with the log on standard output.
    kxfix::run({"sh", "-c", "ffmpeg -nostdin -hide_banner -i \"$0\" -af volumedetect -f null - 2>&1", file},
               &out);
    // 12 is the length of "mean_volume:". atof skips the blank and stops at the unit, so
    // "mean_volume: -21.0 dB" gives -21.0. Without the text the answer is 0.
    const size_t at = out.find("mean_volume:");
    return at == std::string::npos ? 0 : std::atof(out.c_str() + at + 12);
}

TEST(Transcoder, FiltersOfALinkAreApplied)
{
    // The same encode without filters is the yardstick, so whatever the codec does to brightness
    // and loudness is in both files and drops out of the comparison.
    const std::string plainOut = freshDir("nofilter") + "/out.mpg";
    Job plain = mpegJob(plainOut);
    Recorder t0;
    linkAV(t0, plain);
    ASSERT_EQ(t0.transcode(true), 0) << t0.errorDesc();

    const std::string out = freshDir("filters") + "/out.mpg";
    Job j = mpegJob(out);
    FiltersState video;
    video.set("brightness", AnyDict{{"_on", 1}, {"brightness", 0.3}});
    FiltersState audio;
    audio.set("avol", AnyDict{{"_on", 1}, {"volume", -20.0}});
    // Each link gets parameters of its own: the brightness goes with the video link, the volume
    // with the audio link.
    ProcessParams pv, pa;
    pv.setFilters(video);
    pa.setFilters(audio);
    Recorder t;
    t.setEncoder(j.out.get());
    ASSERT_EQ(t.link(j.in.get(), KX_STREAM_VIDEO, 0, 0, pv), 0);
    ASSERT_EQ(t.link(j.in.get(), KX_STREAM_AUDIO, 0, 0, pa), 0);
    ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
    EXPECT_NEAR(duration(out), 2.0, 0.1);
    EXPECT_GT(meanLuma(out), meanLuma(plainOut) + 20);
    // The volume filter is set to -20 dB, so the measured mean has to drop by that amount, give or
    // take 2 dB.
    EXPECT_NEAR(meanVolume(out), meanVolume(plainOut) - 20, 2.0);
}

TEST(Transcoder, TwoPassAvcLandsNearItsTarget)
{
    loadPlugins();
    const std::string out = freshDir("twopass") + "/out.mp4";
    Job j = mpegJob(out, 0x1000030);
    KxCodec* v = j.out->videoEncoder(0);
    ASSERT_TRUE(v);
    const int target = 300000;
    ASSERT_EQ(v->setParam("width", 320), 0);
    ASSERT_EQ(v->setParam("height", 240), 0);
    // The clip's own 4:3 shape, so the picture fills the output without bars.
    ASSERT_EQ(v->setParam("frameAspect", 4.0 / 3.0), 0);
    ASSERT_EQ(v->setParam("bitrate", Any(KxBitrate(KxBitrate::Variable, 0, 0, 2 * target, target))), 0)
        << v->errorDesc();
    // Asked only after size and bitrate are set, and before anything is encoded, so an encoder
    // without the mode skips the test instead of failing it.
    if (!v->getParam("twoPassPossible").asBool())
        GTEST_SKIP() << "this build's AVC encoder has no two-pass mode";
    // Two-pass is switched on in both places, here for the encode pipe and below for the
    // transcoder that runs the passes.
    j.out->setParam("twoPass", 1);
    Recorder t;
    linkAV(t, j);
    t.setParam("twoPass", 1);
    t.setParam("progress", AnyDict{{"frames", 10}});
    ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
    // Two passes, each rising to one 1.0; "secondPass" is 1 only in the second.
    EXPECT_EQ(std::count(t.progress.begin(), t.progress.end(), 1.0), 2);
    ASSERT_FALSE(t.secondPass.empty());
    EXPECT_EQ(t.secondPass.front(), 0);
    EXPECT_EQ(t.secondPass.back(), 1);
    // The value returns to 0 after the run, so it is only meaningful inside a callback.
    EXPECT_EQ(t.getParam("secondPass").asInt(), 0);
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=codec_name"), "h264");
    EXPECT_NEAR(duration(out), 2.0, 0.1);
    const double rate = kxfix::probeDouble(out, "v:0", "stream=bit_rate");
    // Within 10 percent: 270000 to 330000 bits per second.
    EXPECT_NEAR(rate, target, target * 0.10);
    // Bits per pixel from the target rate: 300000 / (320 * 240 * 25) is about 0.156.
    expectTheClipsPicturesAndSound(out, kxfix::Family::Avc, target / (320.0 * 240 * 25));
}

// Settings a run cannot follow start it anyway and answer -16 with the reason.
TEST(Transcoder, SettingsItCannotFollowAreWarningsAndTheRunGoesOn)
{
    struct Case {
        const char* param;
        // A part of the reason that errorDesc() must contain, not the whole message.
        const char* text;
        int profile;
        const char* file;
    };
    for (const Case& c : {Case{"smartRender", "Smart rendering", 0x1000001, "out.mpg"},
                          Case{"twoPass", "Two-pass encoding is not possible with mj2kvenc", 0x1000041, "out.j2k"}}) {
        SCOPED_TRACE(c.param);
        const std::string out = freshDir("warn") + "/" + c.file;
        Job j = mpegJob(out, c.profile);
        Recorder t;
        t.setEncoder(j.out.get());
        ASSERT_EQ(t.link(j.in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams()), 0) << t.errorDesc();
        // Setting the parameter succeeds; the answer that it cannot be followed comes only from
        // transcode().
        ASSERT_EQ(t.setParam(c.param, 1), 0);
        // Despite the non-zero answer the worker is running, so the test has to wait for its end,
        // which must be a normal 0.
        ASSERT_EQ(t.transcode(false), -16);
        EXPECT_NE(std::string(t.errorDesc()).find(c.text), std::string::npos) << t.errorDesc();
        // Rate-controlled JPEG 2000 of a full PAL picture is slow under the sanitizers.
        ASSERT_TRUE(t.waitFor([&] { return !t.finished.empty(); }, 120s));
        t.stop();
        EXPECT_EQ(t.finished, std::vector<int>{0});
    }
    // Without them: 0.
    const std::string out = freshDir("nowarn") + "/out.mpg";
    Job j = mpegJob(out);
    Recorder t;
    linkAV(t, j);
    ASSERT_EQ(t.transcode(false), 0) << t.errorDesc();
    ASSERT_TRUE(t.waitFor([&] { return !t.finished.empty(); }));
}

// Audio whose container rounds its timestamps (Matroska: to the millisecond) reaches the
// output whole and in order: every sample of the source, none lost or repeated at the
// frame joins.
struct RoundedTimesCase {
    const char* name;
    const char* container;
    // A millisecond is 48 samples at 48 kHz but 44.1 at 44.1 kHz, so a time rounded to the
    // millisecond can be off by about 22 samples there. Placing audio by such times alone would
    // leave gaps or overlaps.
    int rate;
};

class RoundedTimesTest : public ::testing::TestWithParam<RoundedTimesCase> {};

TEST_P(RoundedTimesTest, AudioKeepsEverySample)
{
    const RoundedTimesCase& c = GetParam();
    loadPlugins();
    const std::string rate = std::to_string(c.rate);
    // 997 is prime and divides none of the rates, so the tone's sample pattern repeats only after
    // a full second; a lost or doubled sample therefore shifts the bytes visibly. PCM keeps the
    // source lossless.
    const std::string src = kxfix::make(
        std::string("tone_") + c.name + "." + c.container,
        {"-f", "lavfi", "-i", "sine=frequency=997:sample_rate=" + rate + ":duration=2", "-ac", "2",
         "-c:a", "pcm_s16le"});
    ASSERT_FALSE(src.empty());
    std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(src)));
    ASSERT_TRUE(in) << KxDecFactory::lastError();
    std::unique_ptr<KxEncodePipe> out(KxEncodePipe::create());
    // Raw audio without a container, at the source's own rate and channel count, so nothing is
    // compressed or resampled and the output can be compared byte for byte.
    ASSERT_EQ(out->setMuxer("rawmux"), 0) << out->errorDesc();
    ASSERT_GE(out->addStream(KX_STREAM_AUDIO, "rawaenc"), 0) << out->errorDesc();
    ASSERT_EQ(out->audioEncoder(0)->setParam("samplerate", c.rate), 0);
    ASSERT_EQ(out->audioEncoder(0)->setParam("channels", 2), 0);
    const std::string file = freshDir(std::string("rounded_") + c.name) + "/out.pcm";
    out->setParam("filename", Any(file));
    KxTranscoder t;
    t.setEncoder(out.get());
    ASSERT_EQ(t.link(in.get(), KX_STREAM_AUDIO, 0, 0, ProcessParams()), 0) << t.errorDesc();
    ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();

    std::string expected;
    // ffmpeg's own decoding of the same file is the reference.
    ASSERT_EQ(kxfix::run({"ffmpeg", "-nostdin", "-v", "error", "-i", src, "-f", "s16le", "-"}, &expected), 0);
    const std::string got = kxfix::wholeFile(file);
    // Rate times 2 s, 2 channels and 2 bytes: 384000 bytes at 48 kHz. This makes sure that the
    // reference itself is complete before the output is measured against it.
    ASSERT_EQ(expected.size(), size_t(c.rate) * 2 * 2 * 2);
    EXPECT_EQ(got.size(), expected.size());
    // The first byte that differs, if any.
    size_t i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i])
        ++i;
    // The loop also ends where the shorter file does, which passes here; a difference in length is
    // caught by the size check above. Four bytes make one stereo sample, so byte 4000 is reported
    // as sample 1000.
    EXPECT_EQ(i, std::min(got.size(), expected.size())) << "sample " << i / 4 << " differs";
}

// Three Matroska rates, of which 44100 and 22050 have no whole number of samples per millisecond,
// and a WAV file, which stores no timestamps to round.
INSTANTIATE_TEST_SUITE_P(Table, RoundedTimesTest,
                         ::testing::Values(RoundedTimesCase{"mkv48k", "mkv", 48000},
                                           RoundedTimesCase{"mkv44k", "mkv", 44100},
                                           RoundedTimesCase{"mkv22k", "mkv", 22050},
                                           RoundedTimesCase{"wav48k", "wav", 48000}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
