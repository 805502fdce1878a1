// Remux of elementary-stream files: PIDs, progress, completion, failures, deletion.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kx_avsync.h"
#include "kx_mp4_boxes.h"
#include "kx_task_fixtures.h"
#include "kxplugcore/filemux.h"
#include "kxblocks/mp4mux_settings.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/outputfiles.h"
#include "kxplugcore/registry.h"

namespace {

using namespace std::chrono_literals;

// Reports go to a log that outlives the remux object.
struct Log {
    // Guards progress, done, threads, held and deleting, which the remux thread and the test
    // thread share. The tests read the vectors without it only once stop(), the destructor or a
    // blocking remux() has ended the reporting. deleted and afterDelete are atomic, because the
    // callbacks touch them before they take the lock.
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> progress;
    // Holds the result of each cbMuxDone call rather than just the last one, so that a second
    // completion report shows up as a wrong size.
    std::vector<int> done;
    std::vector<std::thread::id> threads;
    std::atomic<bool> deleted{false};
    std::atomic<int> afterDelete{0};
    // With `hold` set, the first progress report waits until the remux object is being
    // deleted: the remux is surely still running when the test deletes it.
    bool hold = false;
    // Set by the first report when it starts to wait. It tells the test that the remux is under
    // way, and it lets later reports pass without waiting again.
    bool held = false;
    // The condition the held report waits for. It is changed under m, so the change cannot fall
    // between the waiter's check and its sleep and be missed.
    bool deleting = false;
};

// Writes the callbacks of the remux into a Log. The object can die before the Log, so the test can
// still look at the reports after deletion. The reference means that the Log has to be declared
// before the Mux.
class Mux : public KxFileMux {
public:
    explicit Mux(Log& log) : m_log(log) {}
    ~Mux() override
    {
        {
            // The lock ends with this inner block, before stop(). A held report must take m again
            // to leave its wait, so waiting for the remux thread with m still locked would never
            // end.
            std::lock_guard<std::mutex> l(m_log.m);
            m_log.deleting = true;
        }
        m_log.cv.notify_all();
        // The remux has to end while this is still a Mux. Once this destructor body is left,
        // virtual calls no longer reach the overrides below, and m_log is no longer to be used.
        stop();
    }
    int cbMuxProgress(int p) override
    {
        // Checked before locking, so a late call is counted even if it would then block on the
        // mutex.
        if (m_log.deleted)
            ++m_log.afterDelete;
        std::unique_lock<std::mutex> l(m_log.m);
        m_log.progress.push_back(p);
        m_log.threads.push_back(std::this_thread::get_id());
        m_log.cv.notify_all();
        // Only the first report is held, and it is already recorded by then. The wait gives up m,
        // which lets the destructor set deleting. It has no timeout, so a test that sets hold must
        // delete the object, or the remux thread stays here for good.
        if (m_log.hold && !m_log.held) {
            m_log.held = true;
            m_log.cv.notify_all();
            m_log.cv.wait(l, [&] { return m_log.deleting; });
            // The mutex is not recursive, so it is released first: a report made on this thread
            // while stop() runs would otherwise lock against itself.
            l.unlock();
            stop(); // from the remux thread: asks for the end without waiting for itself
        }
        return 0;
    }
    int cbMuxDone(int r) override
    {
        if (m_log.deleted)
            ++m_log.afterDelete;
        std::lock_guard<std::mutex> l(m_log.m);
        m_log.done.push_back(r);
        m_log.threads.push_back(std::this_thread::get_id());
        m_log.cv.notify_all();
        return 0;
    }

private:
    Log& m_log;
};

// Makes an MPEG-2 video elementary stream and returns its path. Only the whole seconds go into the
// name: 2 gives v2.m2v, while ffmpeg is told duration=2.000000.
std::string m2v(double seconds = 2)
{
    return kxfix::make("v" + std::to_string(int(seconds)) + ".m2v",
                       {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25:duration=" + std::to_string(seconds),
                        "-c:v", "mpeg2video", "-b:v", "2M", "-f", "mpeg2video"});
}

std::string mp2(double seconds = 2)
{
    return kxfix::make("a" + std::to_string(int(seconds)) + ".mp2",
                       {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds),
                        "-ac", "2", "-c:a", "mp2", "-b:a", "192k", "-f", "mp2"});
}

// Describes one input of a remux. The path goes into name and its file name part into text; pid 0
// leaves the PID to the multiplexer.
KxElementaryStream es(int type, const std::string& file, int pid)
{
    KxElementaryStream s;
    s.type = type;
    s.name = Any(file);
    s.text = Any(KxFile::fileName(file));
    s.pid = pid;
    return s;
}

// Builds a configuration whose streams stand in the order given. The multiplexer state holds just
// the name, so a test that needs other settings replaces it with a full state afterwards, as the
// MP4 test does.
KxFileMuxConfig job(const std::string& out, std::vector<KxElementaryStream> streams, const char* muxer = "mpegtsmux")
{
    KxFileMuxConfig c;
    c.setMuxerState(AnyDict{{"name", muxer}});
    for (const auto& s : streams)
        c.addStream(s);
    c.setFilename(Any(out));
    return c;
}

// Waits for the completion report of a remux running on its own thread. The predicate is tested
// before sleeping, so a report that came before the call still counts. False means that 60 seconds
// went by without one.
bool waitDone(Log& log)
{
    std::unique_lock<std::mutex> l(log.m);
    return log.cv.wait_for(l, 60s, [&] { return !log.done.empty(); });
}

// The distinct lines of a text, trailing commas dropped.
std::vector<std::string> lines(const std::string& s)
{
    // Lines keep the order in which they first appear, which the PID test relies on. For example,
    // "video,0x1e1", "audio,0x2a4," and "video,0x1e1" again come out as the two entries
    // video,0x1e1 and audio,0x2a4.
    std::vector<std::string> v;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t nl = s.find('\n', pos);
        // A last line without a newline ends at the end of the text; pos then becomes s.size() + 1
        // and the loop stops.
        if (nl == std::string::npos)
            nl = s.size();
        std::string line = s.substr(pos, nl - pos);
        while (!line.empty() && (line.back() == ',' || line.back() == '\r'))
            line.pop_back();
        // Program sections repeat the streams.
        if (!line.empty() && std::find(v.begin(), v.end(), line) == v.end())
            v.push_back(line);
        pos = nl + 1;
    }
    return v;
}

// One row of the PID table: the PIDs asked for and the lines ffprobe must print for them, in
// lower-case hexadecimal, so 0x1E1 is expected as 0x1e1.
struct PidCase {
    const char* name;
    int videoPid, audioPid;
    std::vector<std::string> expected; // ffprobe stream ids, video first
};

class RemuxPidTest : public ::testing::TestWithParam<PidCase> {};

TEST_P(RemuxPidTest, TransportStreamCarriesThePids)
{
    kxtask::loadPlugins();
    const PidCase& c = GetParam();
    const std::string out = kxtask::freshDir(std::string("remux_") + c.name) + "/out.ts";
    Log log;
    Mux mux(log);
    // With false as the second argument the remux runs in the background, and 0 says only that it
    // was started. The outcome arrives through cbMuxDone, hence the wait below.
    ASSERT_EQ(mux.remux(job(out, {es(KX_STREAM_VIDEO, m2v(), c.videoPid), es(KX_STREAM_AUDIO, mp2(), c.audioPid)}), false), 0);
    ASSERT_TRUE(waitDone(log));
    // The thread is ended before the log is read, because the checks that follow use its vectors
    // without the mutex.
    mux.stop();
    EXPECT_EQ(log.done, std::vector<int>{0}) << mux.errorDesc();
    ASSERT_FALSE(log.progress.empty());
    // Progress is counted up to 1000 at the end of the remux. The loop below allows equal
    // neighbours but no step back.
    EXPECT_EQ(log.progress.back(), 1000);
    for (size_t i = 1; i < log.progress.size(); ++i) {
        EXPECT_LE(log.progress[i - 1], log.progress[i]);
    }
    // In a background remux both kinds of report have to come from a thread other than the one
    // that called remux().
    for (const auto& id : log.threads)
        EXPECT_NE(id, std::this_thread::get_id());

    std::string ids;
    kxfix::run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,id", "-of", "csv=p=0", out}, &ids);
    EXPECT_EQ(lines(ids), c.expected);
    EXPECT_NEAR(kxfix::probeDouble(out, "v:0", "stream=duration"), 2.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RemuxPidTest,
    ::testing::Values(PidCase{"given", 0x1E1, 0x2A4, {"video,0x1e1", "audio,0x2a4"}},
                      // 0 is the multiplexer's own choice, never PID 0.
                      PidCase{"default", 0, 0, {"video,0x100", "audio,0x101"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Elementary streams cut from one clip keep their sync through the remux: each flash and
// its beep meet in the transport stream.
TEST(Remux, ElementaryStreamsKeepTheirSync)
{
    kxtask::loadPlugins();
    kxsync::SyncClipSpec spec;
    spec.name = "remux_sync.mkv";
    const std::string clip = kxsync::makeSyncClip(spec);
    ASSERT_FALSE(clip.empty());
    // Both elementary streams come from the same clip and carry no container timestamps, so the
    // multiplexer has to line them up again from their starts.
    const std::string video = kxfix::make(
        "remux_sync.m2v", {"-i", clip, "-map", "0:v", "-c:v", "mpeg2video", "-q:v", "3", "-f", "mpeg2video"});
    const std::string audio =
        kxfix::make("remux_sync.mp2", {"-i", clip, "-map", "0:a", "-c:a", "mp2", "-b:a", "192k", "-f", "mp2"});
    ASSERT_FALSE(video.empty() || audio.empty());
    const std::string out = kxtask::freshDir("remux_sync") + "/out.ts";
    Log log;
    Mux mux(log);
    ASSERT_EQ(mux.remux(job(out, {es(KX_STREAM_VIDEO, video, 0), es(KX_STREAM_AUDIO, audio, 0)}), false), 0);
    ASSERT_TRUE(waitDone(log));
    mux.stop();
    ASSERT_EQ(log.done, std::vector<int>{0}) << mux.errorDesc();
    const kxsync::SyncReport r = kxsync::measureSync(out);
    // One offset is wanted for each event, and this is settled before the limit: the worst offset
    // says nothing about a flash or beep that was not found.
    ASSERT_EQ(r.offsets.size(), spec.events.size()) << kxsync::describe(r);
    EXPECT_LE(r.worst(), 0.040) << kxsync::describe(r);
}

// The MP4 multiplexers' settings reach a remux as they reach a transcode: "MOOV before
// MDAT" puts the index in front of the media data, and the title is written.
TEST(Remux, Mp4SettingsReachTheFile)
{
    kxtask::loadPlugins();
    struct Case {
        const char* what;
        const char* muxer;
        int atomOrder;
        const char* title;
    };
    // Both atom orders are covered, so a multiplexer that ignores the setting fails at least one
    // row whatever its fixed order is. The empty title checks that no title turns up unasked.
    const Case cases[] = {
        {"index first", "mp4mux", 1, ""},
        {"index last, titled", "mp4mux", 0, "Remuxed clip"},
        {"standard, index first, titled", "stdmp4mux", 1, "Another title"},
    };
    const std::string dir = kxtask::freshDir("remux_mp4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<KxCodec> muxer(kx_registry()->newCodec(c.muxer));
        ASSERT_TRUE(muxer);
        Any block = muxer->getParam("settings");
        // The block is copied bytewise into the struct, so the sizes must agree before memcpy.
        // Starting from the codec's own block leaves the fields other than atom_order at the
        // values the codec gave.
        ASSERT_EQ(block.size(), int(sizeof(mp4mux_set_struct)));
        mp4mux_set_struct s;
        std::memcpy(&s, block.data(), sizeof s);
        s.atom_order = c.atomOrder;
        ASSERT_EQ(muxer->setParam("settings", Any::block(&s, int(sizeof s))), 0);
        if (*c.title) {
            ASSERT_EQ(muxer->setParam("title", Any(c.title)), 0);
        }
        // store() puts the changed settings into a state, which then replaces the name-only state
        // that job() made. Without that replacement the remux would not see them.
        AnyDict state;
        ASSERT_EQ(muxer->store(state), 0);
        // c refers to an element of the array, so the pointer difference is its index: the rows
        // write out0.mp4, out1.mp4 and out2.mp4.
        KxFileMuxConfig config = job(dir + "/out" + std::to_string(&c - cases) + ".mp4",
                                     {es(KX_STREAM_VIDEO, m2v(), 0), es(KX_STREAM_AUDIO, mp2(), 0)}, c.muxer);
        config.setMuxerState(state);
        KxFileMux mux;
        // With true the call returns when the remux has ended and gives its result directly, so no
        // Log and no waiting are needed here.
        ASSERT_EQ(mux.remux(config, true), 0) << mux.errorDesc();
        const std::string out = config.filename.asString();
        const std::vector<std::string> boxes = kxfix::mp4TopBoxes(out);
        const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
        const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
        ASSERT_NE(moov, boxes.end());
        ASSERT_NE(mdat, boxes.end());
        // Checks both directions: order 1 needs moov first, order 0 needs mdat first. Both
        // iterators are known to be valid from the assertions above, so comparing them compares
        // box positions.
        EXPECT_EQ(moov < mdat, c.atomOrder == 1);
        EXPECT_EQ(kxfix::probe(out, "", "format_tags=title"), c.title);
        EXPECT_EQ(kxfix::probe(out, "v:0", "stream=codec_name"), "mpeg2video");
        EXPECT_NE(kxfix::probe(out, "a:0", "stream=codec_name"), ""); // MPEG audio, read back as "mp3"
    }
}

// One way for a remux to fail at its start: an input that does not exist, or a multiplexer name
// that cannot serve a file remux.
struct FailCase {
    const char* name;
    bool missingInput;
    const char* muxer;
};

class RemuxFailTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(RemuxFailTest, AFailureAtStartIsReportedAndLeavesNoFile)
{
    kxtask::loadPlugins();
    const FailCase& c = GetParam();
    const std::string out = kxtask::freshDir(std::string("remux_fail_") + c.name) + "/out.ts";
    const std::string video = c.missingInput ? kxfix::path("no-such.m2v") : m2v();
    Log log;
    Mux mux(log);
    // Even a remux that is bound to fail starts with 0 in the background. The failure has to show
    // as a single negative completion report and as an error text.
    ASSERT_EQ(mux.remux(job(out, {es(KX_STREAM_VIDEO, video, 0), es(KX_STREAM_AUDIO, mp2(), 0)}, c.muxer), false), 0);
    ASSERT_TRUE(waitDone(log));
    mux.stop();
    ASSERT_EQ(log.done.size(), 1u);
    EXPECT_LT(log.done[0], 0);
    EXPECT_FALSE(mux.errorDesc().empty());
    EXPECT_FALSE(KxFile::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Table, RemuxFailTest,
                         ::testing::Values(FailCase{"missingInput", true, "mpegtsmux"},
                                           FailCase{"unknownMuxer", false, "nosuchmux"},
                                           FailCase{"muxerWithoutFileMux", false, "rawmux"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Remux, AFailureAtStartKeepsAnEarlierFileOfThatName)
{
    kxtask::loadPlugins();
    const std::string out = kxtask::freshDir("remux_keep") + "/out.ts";
    // The text is 7 bytes long, so the size check at the end notices a file that was removed,
    // emptied or overwritten with a stream.
    kxfix::writeText("remux_keep/out.ts", "earlier");
    Log log;
    Mux mux(log);
    // A blocking remux gives its failure twice, as the return value and through cbMuxDone, and
    // both are there when the call returns. That is why the log is read without waitDone().
    ASSERT_EQ(mux.remux(job(out, {es(KX_STREAM_VIDEO, kxfix::path("no-such.m2v"), 0)}), true), -1);
    EXPECT_EQ(log.done, std::vector<int>{-1});
    EXPECT_EQ(KxFile::fileSize(out), 7);
}

// A remux onto a device writes the device and, when the device refuses the bytes, says
// why; the device stays (it is never taken away as a half-written file would be).
TEST(Remux, AWriteErrorNamesItsCauseAndLeavesTheDevice)
{
    kxtask::loadPlugins();
    const std::string dir = kxtask::freshDir("remux_device");
    struct stat full;
    const std::string node = dir + "/full.ts";
    // On Linux, writes to /dev/full fail with ENOSPC. The test makes its own node with the same
    // device number, so the system's node is not at stake if the output is deleted. Making device
    // nodes usually needs privileges, so the test is skipped where that fails.
    if (::stat("/dev/full", &full) != 0 || ::mknod(node.c_str(), S_IFCHR | 0666, full.st_rdev) != 0)
        GTEST_SKIP() << "no device node can be made here";
    for (const char* muxer : {"mpegtsmux", "mptsmux"}) {
        SCOPED_TRACE(muxer);
        Log log;
        Mux mux(log);
        EXPECT_EQ(mux.remux(job(node, {es(KX_STREAM_VIDEO, m2v(), 0), es(KX_STREAM_AUDIO, mp2(), 0)}, muxer), true), -1);
        // The system's own text for ENOSPC must be part of the message; a general "write failed"
        // would not pass.
        EXPECT_NE(mux.errorDesc().find(std::strerror(ENOSPC)), std::string::npos) << mux.errorDesc();
        struct stat st;
        EXPECT_TRUE(::stat(node.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) << "the device node is gone";
    }
}

// A remux never writes one of the program's own files (its settings, presets), under any
// of its names, with either multiplexer: the remux fails with the reason and the file keeps
// its bytes. Another name beside it is written.
TEST(Remux, TheProgramsOwnFilesAreNeverItsOutput)
{
    kxtask::loadPlugins();
    const std::string dir = kxtask::freshDir("remux_own");
    const std::string own = kxfix::writeText("remux_own/modulesettings.kms", "<ModuleSettings/>");
    KxOutputFiles::addProgramFiles({own});
    // A hard link is the same file under an equal-ranking name, and a symbolic link leads to it by
    // path. Comparing file names would catch neither, so both have to be refused by the file they
    // reach.
    std::filesystem::create_hard_link(own, dir + "/hard.ts");
    std::filesystem::create_symlink(own, dir + "/soft.ts");
    for (const char* muxer : {"mpegtsmux", "mptsmux"}) {
        for (const std::string& out : {own, dir + "/hard.ts", dir + "/soft.ts"}) {
            SCOPED_TRACE(std::string(muxer) + " into " + out);
            Log log;
            Mux mux(log);
            EXPECT_EQ(mux.remux(job(out, {es(KX_STREAM_VIDEO, m2v(), 0), es(KX_STREAM_AUDIO, mp2(), 0)}, muxer), true),
                      -1);
            EXPECT_NE(mux.errorDesc().find("one of the program's own settings files"), std::string::npos)
                << mux.errorDesc();
            EXPECT_EQ(kxfix::contents(own), "<ModuleSettings/>");
        }
        SCOPED_TRACE(muxer);
        Log log;
        Mux mux(log);
        // A new name in the same directory must work, which shows that the refusal concerns the
        // file and not its directory.
        const std::string beside = dir + "/beside_" + muxer + ".ts";
        EXPECT_EQ(mux.remux(job(beside, {es(KX_STREAM_VIDEO, m2v(), 0), es(KX_STREAM_AUDIO, mp2(), 0)}, muxer), true),
                  0)
            << mux.errorDesc();
        EXPECT_EQ(kxfix::probe(beside, "v:0", "stream=codec_name"), "mpeg2video");
    }
    // The link must still be a link: a refused remux may not put a regular file in its place. The
    // loop below then checks that no name with .kxpart- in it stays behind, after refused and
    // successful remuxes alike.
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/soft.ts"));
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".kxpart-"), std::string::npos) << e.path();
}

TEST(Remux, DeletingTheObjectStopsTheRemuxAndNothingArrivesAfterwards)
{
    kxtask::loadPlugins();
    const std::string out = kxtask::freshDir("remux_delete") + "/out.ts";
    const std::string v = m2v(), a = mp2();
    Log log;
    // Set before the remux starts, because the remux thread reads it in its first report.
    log.hold = true;
    auto mux = std::make_unique<Mux>(log);
    ASSERT_EQ(mux->remux(job(out, {es(KX_STREAM_VIDEO, v, 0), es(KX_STREAM_AUDIO, a, 0)}), false), 0);
    {
        std::unique_lock<std::mutex> l(log.m);
        // Waits until the first report is parked, so the deletion meets a running remux. The block
        // releases m before mux.reset(), whose destructor needs it to set deleting.
        ASSERT_TRUE(log.cv.wait_for(l, 30s, [&] { return log.held; }));
    }
    mux.reset(); // joins the remux thread: nothing can report after this
    log.deleted = true;
    EXPECT_EQ(log.afterDelete.load(), 0);
    // A stopped remux still reports its end once, during the deletion, and with a result other
    // than 0 so that it cannot pass for a finished one.
    ASSERT_EQ(log.done.size(), 1u);
    EXPECT_NE(log.done[0], 0);
    // A remux that was stopped leaves no half-written file.
    EXPECT_FALSE(KxFile::exists(out));
}

} // namespace
