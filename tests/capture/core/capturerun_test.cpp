// Capture runs with the capture library stand-in and its test source: the console lines,
// the files written, stopping, a lost device and refusals.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "../../engine/media/push/kx_push_fixtures.h"
#include "capture_run_fixtures.h"
#include "sources.h"

namespace {

using captest::selection;

// The test source takes its settings from environment variables, which belong to the whole
// process. The two optional ones are therefore cleared before and after each test: before, in case
// the shell had set them, and after, so that no later test inherits a format or a failure.
class CaptureRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxfix::loadPlugins();
        setenv("KX_GRABHOST_TESTSOURCE", "on", 1);
        unsetenv("KX_GRABHOST_TESTFORMAT");
        unsetenv("KX_GRABHOST_FAIL_AFTER");
        captest::fillMenu(session);
    }
    void TearDown() override
    {
        unsetenv("KX_GRABHOST_TESTFORMAT");
        unsetenv("KX_GRABHOST_FAIL_AFTER");
    }
    // The key input: a pipe whose write end the test holds.
    int keys()
    {
        if (pipe(m_keys) != 0)
            return -1;
        // The setter is static, so the key input is shared by all sessions in the process and must
        // be put back when the fixture goes.
        kxcap::CaptureSession::setKeyInput(m_keys[0]);
        return m_keys[1];
    }
    // Points the key input back at descriptor 0 before closing the pipe, so the capture code is
    // not left with a closed descriptor. Entries of -1 are skipped: they belong to tests that
    // opened no pipe or have closed it already.
    ~CaptureRun() override
    {
        kxcap::CaptureSession::setKeyInput(0);
        for (int fd : m_keys)
            if (fd >= 0)
                close(fd);
    }
    kxcap::CaptureSession session;
    int m_keys[2] = {-1, -1};
};

TEST_F(CaptureRun, TimedCaptureIntoAProgramStream)
{
    captest::Console console;
    const std::string out = kxfix::path("timed.mpg");
    // The arguments are the video device, the audio device, the preset, the time in seconds and
    // the output file. Elsewhere in these tests -1 stands for no audio device, or for a capture
    // without a time limit.
    const KxCaptureSelection sel = selection(0, 0, captest::preset("DVD"), 2, out);
    ASSERT_EQ(session.runCapture(&sel), 0);
    const std::string text = console.text();
    EXPECT_NE(text.find("***** Capture in progress        *****\n"), std::string::npos) << text;
    EXPECT_NE(text.find("***** Capture time = 2 [seconds]*****\n"), std::string::npos) << text;
    EXPECT_NE(text.find("***** Capture time elapsed       *****\n"), std::string::npos) << text;
    EXPECT_EQ(kxpush::streamCount(out, "v"), 1);
    EXPECT_EQ(kxpush::streamCount(out, "a"), 1);
    // The tolerance of 0.04 s is the length of one picture at 25 pictures a second.
    EXPECT_NEAR(kxfix::streamSeconds(out, "v"), 2.0, 0.04);
    EXPECT_NEAR(kxfix::streamSeconds(out, "a"), 2.0, 0.04);
}

// A 'BGR3' device sends its pictures bottom line first; the capture stores them upright.
TEST_F(CaptureRun, BgrPatternComesOutUpright)
{
    setenv("KX_GRABHOST_TESTFORMAT", "64x48@25:BGR3", 1);
    captest::Console console;
    const std::string out = kxfix::path("bgr.yuv");
    const KxCaptureSelection sel = selection(0, -1, captest::preset("Capture"), 1, out);
    ASSERT_EQ(session.runCapture(&sel), 0);
    std::ifstream f(out, std::ios::binary);
    std::vector<uint8_t> first(64 * 48 * 3);
    ASSERT_TRUE(f.read(reinterpret_cast<char*>(first.data()), static_cast<std::streamsize>(first.size())));
    // Top line red, bottom line blue (B, G, R).
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[2], 220);
    EXPECT_EQ(first[first.size() - 3], 220);
    EXPECT_EQ(first[first.size() - 1], 0);
    // One second at 25 pictures a second is 25 * 9216 = 230400 bytes. The match is exact because
    // the file holds bare pictures.
    EXPECT_EQ(std::filesystem::file_size(out), first.size() * 25);
}

TEST_F(CaptureRun, KeyStopsAnUnlimitedCaptureWithACompleteFile)
{
    captest::Console console;
    const int key = keys();
    const std::string out = kxfix::path("unlimited.mpg");
    const KxCaptureSelection sel = selection(0, 0, captest::preset("DVD"), -1, out);
    // An unlimited run blocks until a key arrives, so it gets a thread of its own while this one
    // watches the output and then sends the key.
    std::thread run([&] { EXPECT_EQ(session.runCapture(&sel), 0); });
    // Stop once the output has grown past its first pictures. Until the run ends it is
    // written under a hidden temporary name beside its own.
    const auto written = [&] {
        const std::filesystem::path p(out);
        // The temporary name starts with a dot, the output name and ".kxpart-", here
        // ".unlimited.mpg.kxpart-". The rfind call with position 0 is a test for that beginning,
        // whatever follows it.
        const std::string stem = "." + p.filename().string() + ".kxpart-";
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(p.parent_path(), ec))
            if (e.path().filename().string().rfind(stem, 0) == 0 && e.file_size(ec) >= 100000)
                return true;
        return false;
    };
    while (!written())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(write(key, "q", 1), 1);
    // The console text and the finished file may be read after the run has ended, not before:
    // until then the output does not have its own name.
    run.join();
    const std::string text = console.text();
    EXPECT_NE(text.find("***** Press any key to stop      *****\n"), std::string::npos);
    EXPECT_NE(text.find("***** Capture stopped            *****\n"), std::string::npos);
    EXPECT_EQ(kxpush::streamCount(out, "v"), 1);
    EXPECT_EQ(kxpush::streamCount(out, "a"), 1);
    const double v = kxfix::streamSeconds(out, "v"), a = kxfix::streamSeconds(out, "a");
    // The moment of the stop depends on the machine, so no exact length can be expected. What must
    // hold is that something was recorded and that sound and picture end within 0.1 s of each
    // other.
    EXPECT_GT(v, 0.2);
    EXPECT_NEAR(a, v, 0.1);
}

TEST_F(CaptureRun, LostDeviceEndsBothWaits)
{
    setenv("KX_GRABHOST_FAIL_AFTER", "10", 1);
    // 5 takes the path that waits for the time to pass and -1 the path that waits for a key. The
    // lost device has to end both.
    for (int seconds : {5, -1}) {
        captest::Console console;
        keys();
        const std::string out = kxfix::path("lost" + std::to_string(seconds) + ".mpg");
        const KxCaptureSelection sel = selection(0, 0, captest::preset("DVD"), seconds, out);
        EXPECT_EQ(session.runCapture(&sel), 0);
        const std::string text = console.text();
        EXPECT_NE(text.find("***** Device lost, capture exiting ***\n"), std::string::npos) << text;
        EXPECT_NE(text.find("***** Capture stopped            *****\n"), std::string::npos) << text;
        // The source fails after ten pictures, about 0.4 s, long before the 5 seconds are up. The
        // message about elapsed time would therefore be wrong here.
        EXPECT_EQ(text.find("elapsed"), std::string::npos) << text;
        EXPECT_NEAR(kxfix::streamSeconds(out, "v"), 0.4, 0.04);
        for (int fd : m_keys)
            close(fd);
        // The next pass opens a new pipe in the same array. The reset to -1 also keeps the
        // destructor from closing these numbers a second time, when they might already belong to
        // another file.
        m_keys[0] = m_keys[1] = -1;
    }
}

TEST_F(CaptureRun, RefusedStartsWriteNothing)
{
    struct Case {
        const char* name;
        int video, audio, preset;
    } cases[] = {
        {"device", 5, -1, captest::preset("DVD")},
        {"preset", 0, 0, 9999},
        {"encoder", 0, 0, captest::preset("Blu-ray VC-1")},
    };
    for (const Case& c : cases) {
        captest::Console console;
        const std::string out = kxfix::path(std::string("refused_") + c.name + ".mpg");
        const KxCaptureSelection sel = selection(c.video, c.audio, c.preset, 1, out);
        // Collects the error output of the refused start so that it does not clutter the test log.
        // The text itself is not checked.
        testing::internal::CaptureStderr();
        EXPECT_NE(session.runCapture(&sel), 0) << c.name;
        testing::internal::GetCapturedStderr();
        EXPECT_NE(console.text().find("\n*****Error: capture could not be started*****\n"), std::string::npos) << c.name;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    }
}

TEST_F(CaptureRun, SdiFlagFromTheWireGrabLibrary)
{
    const struct {
        const char* folder;
        int flag;
    } rows[] = {
        {KX_TEST_WIREGRAB_2, 1}, {KX_TEST_WIREGRAB_1, 0}, {"/nonexistent", 0}};
    // One session goes through all rows, so the flag must follow the folder set last. A value kept
    // from the first row would fail the second. A folder that does not exist gives 0, not an
    // error.
    for (const auto& r : rows) {
        session.setWireGrabFolder(r.folder);
        EXPECT_EQ(session.sdiFlag(), r.flag) << r.folder;
    }
}

TEST(CaptureDevices, TestSourceFollowsItsSwitch)
{
    // The list with the source switched off serves as the baseline, because the machine may have
    // real devices. The test therefore compares sizes and looks at the last entry instead of
    // expecting a fixed list.
    setenv("KX_GRABHOST_TESTSOURCE", "off", 1);
    const auto none = grabhost::videoDevices();
    setenv("KX_GRABHOST_TESTSOURCE", "on", 1);
    const auto on = grabhost::videoDevices();
    ASSERT_EQ(on.size(), none.size() + 1);
    EXPECT_EQ(on.back().name, "Test pattern");
    EXPECT_EQ(grabhost::audioDevices().back().name, "Test tone");
}

} // namespace
