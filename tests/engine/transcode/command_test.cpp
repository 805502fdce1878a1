// The post-process command: the splitter, the %o / %i replacement, the state the command
// starts in, and a stop that reaches it.

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kx_media_fixtures.h"
#include "kxplugcore/transcoder.h"
#include "transcode_fixtures.h"
#include "transcode_job.h"

namespace {

struct SplitCase {
    const char* command;
    std::vector<std::string> args;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, SplitsLikeAShellWithoutExpansion)
{
    std::vector<std::string> args{"stale"};
    ASSERT_TRUE(kxSplitCommand(GetParam().command, args)) << GetParam().command;
    EXPECT_EQ(args, GetParam().args) << GetParam().command;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitTest,
    ::testing::Values(
        SplitCase{"", {}},
        SplitCase{"   \t ", {}},
        SplitCase{"touch %o.done", {"touch", "%o.done"}},
        SplitCase{"  cp   a\tb  ", {"cp", "a", "b"}},
        SplitCase{"cp \"%o\" /backup/", {"cp", "%o", "/backup/"}},
        SplitCase{"echo 'a b' \"c d\"", {"echo", "a b", "c d"}},
        SplitCase{"echo 'it''s'", {"echo", "its"}},
        SplitCase{"echo \"it's\"", {"echo", "it's"}},
        SplitCase{"echo 'say \"hi\"'", {"echo", "say \"hi\""}},
        SplitCase{"echo a\\ b", {"echo", "a b"}},
        SplitCase{"echo \\'x\\'", {"echo", "'x'"}},
        SplitCase{"echo \"a\\\"b\" \"c\\\\d\" \"e\\nf\"", {"echo", "a\"b", "c\\d", "e\\nf"}},
        SplitCase{"echo 'a\\b'", {"echo", "a\\b"}},
        SplitCase{"echo $HOME `id` ~ *", {"echo", "$HOME", "`id`", "~", "*"}},
        SplitCase{"echo ''", {"echo", ""}},
        SplitCase{"a\"b\"'c'd", {"abcd"}},
        SplitCase{"x;rm -rf /", {"x;rm", "-rf", "/"}}));

TEST(Split, UnterminatedQuotesAreRefused)
{
    std::vector<std::string> args;
    for (const char* c : {"echo 'abc", "echo \"abc", "echo \"a\\\""})
        EXPECT_FALSE(kxSplitCommand(c, args)) << c;
}

struct ExpandCase {
    std::vector<std::string> in;
    std::vector<std::string> out;
};

TEST(Expand, ReplacesInsideArgumentsOnly)
{
    const std::string o = "a b;c'd.mpg";
    const std::string i = "$(in).mov";
    const ExpandCase cases[] = {
        {{"touch", "%o.done"}, {"touch", "a b;c'd.mpg.done"}},
        {{"cp", "%i", "%o"}, {"cp", i, o}},
        {{"x%o%i%"}, {"x" + o + i + "%"}},
        {{"100%%", "%x"}, {"100%", "%x"}},
    };
    for (const ExpandCase& c : cases) {
        std::vector<std::string> a = c.in;
        kxExpandCommandArgs(a, o, i);
        EXPECT_EQ(a, c.out);
    }
}

TEST(RunCommand, EmptyRunsNothingAndStatusIsReported)
{
    EXPECT_EQ(kxRunCommand("", "o", "i"), 0);
    EXPECT_EQ(kxRunCommand("  ", "o", "i"), 0);
    EXPECT_EQ(kxRunCommand("true", "o", "i"), 0);
    EXPECT_EQ(kxRunCommand("false", "o", "i"), 1);
    std::string err;
    EXPECT_EQ(kxRunCommand("/nonexistent/program-xyz", "o", "i", &err), -1);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(kxRunCommand("echo 'open", "o", "i", &err), -1);
}

// The "SigBlk" and "SigIgn" masks of a /proc status file's text.
std::string signalMasks(const std::string& status)
{
    std::string masks;
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0)
            masks += line + "\n";
    return masks;
}

// The command starts as a program started from a shell does: no signal blocked, none
// ignored, whatever the engine's thread had (the engine ignores SIGPIPE and SIGXFSZ for
// its own writes, the console blocks its stop signals in every thread, the C library's
// spawn ignores its two reserved signals).
TEST(RunCommand, TheCommandStartsWithDefaultSignalsAndNoneBlocked)
{
    const std::string dir = kxfix::freshDir("command_signals");
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
    const auto pipeWas = std::signal(SIGPIPE, SIG_IGN);
    const auto sizeWas = std::signal(SIGXFSZ, SIG_IGN);
    const int rc = kxRunCommand("cp /proc/self/status " + dir + "/status", "o", "i");
    // This thread's own masks, as a command that inherited them would show them.
    const std::string own = signalMasks(kxfix::contents("/proc/thread-self/status"));
    std::signal(SIGPIPE, pipeWas);
    std::signal(SIGXFSZ, sizeWas);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(signalMasks(kxfix::contents(dir + "/status")), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
    EXPECT_NE(own, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n") << own;
}

// A transcoder that notes its end, and can stop itself when the post-process command is
// announced.
class PostProcessRun : public KxTranscoder {
public:
    ~PostProcessRun() override { stop(); }
    int cbPostprocess(const Any&) override
    {
        if (stopAtAnnouncement)
            stop();
        return 0;
    }
    int cbFinished(int r) override
    {
        result = r;
        return 0;
    }
    bool stopAtAnnouncement = false;
    std::atomic<int> result{-100};
};

// A stop while the post-process command runs ends the command (one that ignores the
// polite request too) and the run ends as stopped, its output complete; a stop that comes
// as the command is announced keeps it from starting. A command left alone runs to its end.
TEST(PostProcess, AStopReachesTheCommand)
{
    const std::string dir = kxfix::freshDir("postprocess_stop");
    struct Case {
        const char* what;
        std::string command; // "M" stands for the marker file the command makes
        bool stopAtAnnouncement;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"a command that ends on the request", "sh -c 'touch M; exec sleep 60'", false, "stopped during the post-process"},
        {"a command that ignores the request", "sh -c 'trap \"\" TERM; touch M; exec sleep 60'", false,
         "stopped during the post-process"},
        {"a stop as the command is announced", "sh -c 'touch M; exec sleep 60'", true, "the command was not run"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir + "/out" + std::to_string(k) + ".mpg";
        const std::string marker = dir + "/marker" + std::to_string(k++);
        std::string command = c.command;
        command.replace(command.find(" M;"), 3, " " + marker + ";");
        kxjob::Job j = kxjob::openJob(kxtranscode::clip(), kxjob::kMpeg1Ps, out);
        PostProcessRun t;
        t.stopAtAnnouncement = c.stopAtAnnouncement;
        t.setEncoder(j.out.get());
        ASSERT_EQ(t.link(j.in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams()), 0) << t.errorDesc();
        ASSERT_EQ(t.link(j.in.get(), KX_STREAM_AUDIO, 0, 0, ProcessParams()), 0) << t.errorDesc();
        t.task()->setPostprocessCommand(Any(command));
        ASSERT_EQ(t.transcode(false), 0) << t.errorDesc();
        // The command has started (or the run has ended without it).
        while (!std::filesystem::exists(marker) && t.isTranscoding())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        t.stop();
        EXPECT_FALSE(t.isTranscoding());
        EXPECT_EQ(t.result.load(), 1);
        const std::string why = t.errorDesc();
        EXPECT_NE(why.find(c.said), std::string::npos) << why;
        EXPECT_NE(why.find("\"" + out + "\" is complete"), std::string::npos) << why;
        EXPECT_EQ(std::filesystem::exists(marker), !c.stopAtAnnouncement);
        EXPECT_NEAR(kxfix::probeDouble(out, "", "format=duration"), 2.0, 0.1);
    }
    // Without a stop the command runs to its end and the run is done.
    const std::string out = dir + "/whole.mpg";
    kxjob::Job j = kxjob::openJob(kxtranscode::clip(), kxjob::kMpeg1Ps, out);
    PostProcessRun t;
    t.setEncoder(j.out.get());
    ASSERT_EQ(t.link(j.in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams()), 0) << t.errorDesc();
    t.task()->setPostprocessCommand(Any("cp %o " + dir + "/copied.mpg"));
    ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
    EXPECT_EQ(t.result.load(), 0);
    EXPECT_TRUE(kxfix::contents(dir + "/copied.mpg") == kxfix::contents(out));
}

// Whether the process `pid` has ended (gone, or a zombie its new parent has not reaped yet).
static bool processEnded(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const size_t paren = line.rfind(')');
    return paren == std::string::npos || line.compare(paren + 2, 1, "Z") == 0;
}

// A stop ends what the command started too: a script's program running in the
// background, which the script waits for, is ended with it. A program the script leaves
// running when the command ends on its own is the command's business.
TEST(PostProcess, AStopReachesWhatTheCommandStarted)
{
    const std::string dir = kxfix::freshDir("postprocess_children");
    const std::string out = dir + "/out.mpg";
    const std::string pidFile = dir + "/child";
    kxjob::Job j = kxjob::openJob(kxtranscode::clip(), kxjob::kMpeg1Ps, out);
    PostProcessRun t;
    t.setEncoder(j.out.get());
    ASSERT_EQ(t.link(j.in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams()), 0) << t.errorDesc();
    t.task()->setPostprocessCommand(
        Any("sh -c 'sleep 60 & echo $! > " + pidFile + ".new; mv " + pidFile + ".new " + pidFile + "; wait'"));
    ASSERT_EQ(t.transcode(false), 0) << t.errorDesc();
    while (!std::filesystem::exists(pidFile) && t.isTranscoding())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::filesystem::exists(pidFile)) << t.errorDesc();
    const pid_t child = static_cast<pid_t>(std::stol(kxfix::contents(pidFile)));
    ASSERT_FALSE(processEnded(child));
    t.stop();
    EXPECT_FALSE(t.isTranscoding());
    EXPECT_EQ(t.result.load(), 1);
    EXPECT_NE(std::string(t.errorDesc()).find("stopped during the post-process"), std::string::npos) << t.errorDesc();
    // The signal reached the group before stop() returned; the child's end follows. Half
    // its sleep tells a child that was ended from one left running.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!processEnded(child) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(processEnded(child)) << "the command's child " << child << " still runs";
    if (!processEnded(child))
        ::kill(child, SIGKILL);
}

} // namespace
