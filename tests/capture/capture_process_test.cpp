// kxhvxcapture run as a process: console mode with its output piped, dialog mode with its
// standard streams on the null device and a hand-off receiver listening.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "kx_read_file.h"
#include "capturehandoffserver.h"
#include "cli_runner.h"
#include "kx_push_fixtures.h"
#include "kxcapture/grabhost.h"

namespace fs = std::filesystem;

namespace {

const std::string kProgram = std::string(KX_TEST_BIN_DIR) + "/kxhvxcapture";

// Compared character by character with the program's output, so a change of wording or spacing in
// the program has to be repeated here.
const char* kUsage =
    "usage: kxhvxcapture [-device device_num] [-preset preset_num]\n"
    "                    [-output outfile.ext] [-cap-time capture_time]\n"
    "                    [-list-pres] [-list-dev]\n"
    "\n"
    "    -dev-video      video device number, as returned by -list-dev\n"
    "    -dev-audio      audio device number, as returned by -list-dev\n"
    "    -preset         preset number, as returned by -list-pres\n"
    "    -output         output file name\n"
    "    -cap-time       capture time in seconds, default => unlimited\n"
    "                    (only for DV/HDV devices)\n"
    "    -list-pres      list available presets\n"
    "    -list-dev       list available devices\n"
    "\n"
    "required parameters: -dev-video -preset -output\n"
    "\n";

const char* kBanner =
    "------------------------------------------------\n"
    "- Halvex App Capture - Command Line Version -\n"
    "------------------------------------------------\n";

// A fresh home, settings and runtime folder per run.
class CaptureProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        root = kxfix::path("proc_" + name);
        fs::create_directories(root + "/home");
        fs::create_directories(root + "/config");
        fs::create_directories(root + "/run");
        // The XDG rules want the runtime folder to be accessible to its owner alone, which is mode
        // 0700.
        fs::permissions(root + "/run", fs::perms::owner_all);
        // Tests change single entries before a run. A change holds for the later runs of the same
        // test, but not for the next test, since gtest builds a new fixture for each one.
        env = {{"HOME", root + "/home"}, {"XDG_CONFIG_HOME", root + "/config"}, {"XDG_RUNTIME_DIR", root + "/run"}, {"KX_GRABHOST_TESTSOURCE", "on"}, {"QT_QPA_PLATFORM", "offscreen"}, {"KX_GRABHOST_DIALOG_SCRIPT", ""}, {"KX_GRABHOST_DUMP", ""}, {"KXHVXCAPTURE_PLUGINDIR", ""}, {"KXPROMPT_ANSWERS", ""}, {"KXPROMPT_RECORD", ""}};
        // The hand-off server listens in this process, so the test itself has to see the same
        // runtime folder as the program it starts.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(root + "/run"));
    }
    clitest::Result run(const std::vector<std::string>& args)
    {
        // The tests pass relative output names and look for the files below root, so root has to
        // be the working folder of the run.
        return clitest::runProgram(kProgram, args, env, root);
    }
    // Dialog mode: every standard stream on the null device; events are served meanwhile.
    int runDetached(const std::vector<std::string>& args)
    {
        // The envp pointers lead into these strings, which therefore have to stay alive and
        // unchanged until posix_spawn returns; the same goes for argStrings and argv. Both loops
        // take their strings by reference, as pointers into copies would dangle.
        std::vector<std::string> envStrings = clitest::environmentWith(env);
        std::vector<char*> envp;
        for (std::string& s : envStrings)
            envp.push_back(s.data());
        // posix_spawn gets no count; a null pointer has to end this array and argv.
        envp.push_back(nullptr);
        std::vector<std::string> argStrings{kProgram};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : argStrings)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        for (int fd : {0, 1, 2})
            posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        // The change of folder happens in the child before the program is loaded, so a relative
        // kProgram would be looked up from root. The call is an extension to POSIX, as its _np
        // ending says.
        posix_spawn_file_actions_addchdir_np(&fa, root.c_str());
        pid_t pid = -1;
        // The error comes back as the return value, not through errno. The -1000 used for it lies
        // outside the exit codes 0 to 255.
        const int rc = posix_spawn(&pid, kProgram.c_str(), &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0)
            return -1000;
        // A program that never ends (a dialog nobody sees) is ended here, long after any
        // run of these tests would have ended: kHung.
        QDeadlineTimer deadline(std::chrono::seconds(60));
        int status = 0;
        // With WNOHANG the call returns 0 while the child still runs, which leaves time to serve
        // events for up to 20 ms per turn. A blocking wait would keep the hand-off server in this
        // process from answering the program.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (deadline.hasExpired()) {
                ::kill(pid, SIGKILL);
                // The killed child still has to be waited for, or it would remain as a zombie.
                waitpid(pid, &status, 0);
                return kHung;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // What the program sent just before it ended may still be queued, so one more round
        // delivers it before the caller looks at its signal spies.
        QCoreApplication::processEvents();
        // An end by a signal has no exit code and is reported as -1000, like a failed start.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
    }
    static constexpr int kHung = -2000;
    std::string userFile(const char* name) { return root + "/home/.KXHalvex2/" + name; }

    std::string root;
    std::map<std::string, std::string> env;
};

TEST_F(CaptureProgram, HelpAndRefusals)
{
    clitest::Result r = run({"-help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string(kBanner) + kUsage);
    r = run({"-list-dev", "-help"});
    EXPECT_EQ(r.out, std::string(kBanner) + kUsage);

    // The first row lacks both the output and a device, yet the output is the one reported, so the
    // order of the program's checks matters here. The last row names output and preset and gets as
    // far as the device check.
    const struct {
        std::vector<std::string> args;
        const char* line;
    } rows[] = {
        {{"-preset", "3"}, "\n*****Error: -output is required parameter*****\n"},
        {{"-dev-video", "0", "-output", "o.mpg"}, "\n*****Error: -preset is required parameter*****\n"},
        {{"-preset", "3", "-output", "o.mpg"}, "*\n****Error: either -dev-video or -dev-audio must be specified*****\n"},
    };
    for (const auto& row : rows) {
        r = run(row.args);
        // An exit status keeps eight bits, so 255 is also how a returned -1 would show up.
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(r.out, std::string(kBanner) + row.line + kUsage);
        EXPECT_FALSE(fs::exists(root + "/o.mpg"));
    }
}

TEST_F(CaptureProgram, Lists)
{
    clitest::Result r = run({"-list-dev"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string(kBanner) + "------------------\nNum\tName\n\n--- Audio ---\n0\tTest tone\n\n"
                                            "--- Video ---\n0\tTest pattern\n");
    env["KX_GRABHOST_TESTSOURCE"] = "off";
    r = run({"-list-dev"});
    EXPECT_NE(r.out.find(" No audio devices detected\n"), std::string::npos);
    EXPECT_NE(r.out.find(" No video devices detected\n"), std::string::npos);

    // The user presets of the GUI's settings store follow the built-in ones.
    auto pipe = std::unique_ptr<KxEncodePipe>(KxEncodePipe::create());
    // The presets below are made in the test process, which needs its own plugins loaded whatever
    // the program loads for itself.
    kxfix::loadPlugins();
    pipe->setBuiltinPreset(kxpush::mpeg2PsPreset());
    KxUserPresets users;
    users.append(KxPreset(pipe.get(), Any("Mine A"), true));
    users.append(KxPreset(pipe.get(), Any("Mine B"), true));
    ASSERT_EQ(users.save(Any(root + "/mine.kps")), 0);
    fs::create_directories(root + "/config/Corvanta");
    // The path follows Qt's layout for settings below XDG_CONFIG_HOME, a folder per organization
    // with a file per application. The temporary stream closes at the end of the statement, so the
    // text is on disk before the program starts.
    std::ofstream(root + "/config/Corvanta/KXHalvex2.conf") << "[files]\nuserPresetFile=" << root << "/mine.kps\n";
    r = run({"-list-pres"});
    EXPECT_EQ(r.exitCode, 0);
    const std::string head = std::string(kBanner) + "Available presets:\n------------------\n--- Category ---\nNum\tName\n\n";
    ASSERT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
    // DVD has number 1 because "None" takes position 0 of the menu; the list leaves "None" out but
    // does not renumber the rest.
    EXPECT_NE(r.out.find("\n1\tDVD\n"), std::string::npos);
    EXPECT_EQ(r.out.find("None"), std::string::npos);
    // Numbered after "None", the built-in presets and the heading: their own menu positions.
    const int n = kxPresetMgr()->nrBuiltinPresets();
    // If there were 10 built-in presets, they would take 1 to 10 and the heading 11, leaving 12
    // for Mine A and 13 for Mine B.
    EXPECT_NE(r.out.find("--- My Presets ---\n" + std::to_string(n + 2) + "\tMine A\n" + std::to_string(n + 3) +
                         "\tMine B\n"),
              std::string::npos)
        << r.out;
}

TEST_F(CaptureProgram, CaptureAndLogs)
{
    // A symbolic link planted as the debug log is not written through.
    fs::create_directories(root + "/home/.KXHalvex2");
    std::ofstream(root + "/target.txt") << "keep\n";
    // The link has to be in place before the run, as the program opens its log at start-up.
    fs::create_symlink(root + "/target.txt", userFile("log.txt"));
    clitest::Result r = run({"-dev-video", "0", "-dev-audio", "0", "-preset", std::to_string(kxpush::mpeg2PsPreset()),
                             "-output", "o.mpg", "-cap-time", "2", "extra"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kBanner) + "***** Capture in progress        *****\n"
                                            "***** Capture time = 2 [seconds]*****\n"
                                            "***** Capture time elapsed       *****\n");
    const std::string out = root + "/o.mpg";
    EXPECT_EQ(kxpush::streamCount(out, "v"), 1);
    EXPECT_EQ(kxpush::streamCount(out, "a"), 1);
    // The tolerance of 0.04 s is the length of one frame at 25 frames per second, the rate the
    // test source reports in the raw capture further down.
    EXPECT_NEAR(kxfix::streamSeconds(out, "v"), 2.0, 0.04);
    EXPECT_NEAR(kxfix::streamSeconds(out, "a"), 2.0, 0.04);
    // The capture above succeeded although its log could not go through the link: a refused log
    // must not stop the program.
    EXPECT_EQ(kxfix::wholeFile(root + "/target.txt"), "keep\n");

    // Without the link the log holds the start-up lines, private to the user.
    fs::remove(userFile("log.txt"));
    r = run({"-list-pres"});
    const std::string text = kxfix::wholeFile(userFile("log.txt"));
    for (const char* line : {"hvxcapturer: Halvex engine initialized", "hvxcapturer: Presets loaded",
                             "hvxcapturer: Querying preset capabilities",
                             "hvxcapturer: Finished querying preset capabilities"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Masking with perms::all leaves the nine read, write and execute bits, so the comparison
    // demands exactly mode 0600.
    EXPECT_EQ(fs::status(userFile("log.txt")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(userFile("capturelog.log")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CaptureProgram, FailuresExitNonZeroWithoutAFile)
{
    // The test source offers a single video device, number 0, so device 5 passes the option checks
    // and fails when the capture starts.
    clitest::Result r = run({"-dev-video", "5", "-preset", std::to_string(kxpush::mpeg2PsPreset()), "-output", "o.mpg",
                             "-cap-time", "1"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.out.find("\n*****Error: capture could not be started*****\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(root + "/o.mpg"));

    // The program does not create the folder of the output file; the run has to fail instead.
    r = run({"-dev-video", "0", "-preset", std::to_string(kxpush::mpeg2PsPreset()), "-output", "nofolder/o.mpg",
             "-cap-time", "1"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_FALSE(fs::exists(root + "/nofolder/o.mpg"));

    env["KXHVXCAPTURE_PLUGINDIR"] = root + "/no-such-folder";
    r = run({"-list-pres"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.err, "Startup failed\nFailed to initialize Halvex engine\n");
}

// Without a console the start-up failure is a box of the prompt layer.
TEST_F(CaptureProgram, StartupFailureInDialogMode)
{
    env["KXHVXCAPTURE_PLUGINDIR"] = root + "/no-such-folder";
    // The answer file lets the box close without a user, and the record file shows afterwards that
    // it came up. A box left waiting would make runDetached return kHung instead of 255.
    env["KXPROMPT_ANSWERS"] = kxfix::writeText("answers.txt", "*=Ok\n");
    env["KXPROMPT_RECORD"] = root + "/boxes.txt";
    EXPECT_EQ(runDetached({"-hwnd", "4242"}), 255);
    const std::string text = kxfix::wholeFile(root + "/boxes.txt");
    EXPECT_NE(text.find("\tStartup failed\tFailed to initialize Halvex engine"), std::string::npos) << text;
}

// A run from a script whose output is thrown away (a cron line ending in ">/dev/null 2>&1")
// follows its options like any console run: the dialog is only for the GUI's start, which
// passes "-hwnd".
TEST_F(CaptureProgram, OptionsAreFollowedWithTheStreamsOnTheNullDevice)
{
    const std::string preset = std::to_string(kxpush::mpeg2PsPreset());
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* file; // written with video and audio of 2 s, or null: none
    };
    // The second case is the telling one: without an output name the run must be refused with 255.
    // Had the program opened its dialog instead, nobody would close it and the result would be
    // kHung.
    const Case cases[] = {
        {"capture", {"-dev-video", "0", "-dev-audio", "0", "-preset", preset, "-output", "cron.mpg", "-cap-time", "2"}, 0, "cron.mpg"},
        {"no output named", {"-dev-video", "0", "-preset", preset, "-cap-time", "2"}, 255, nullptr},
        {"preset list", {"-list-pres"}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runDetached(c.args), c.exitCode);
        if (c.file) {
            const std::string out = root + "/" + c.file;
            EXPECT_EQ(kxpush::streamCount(out, "v"), 1);
            EXPECT_EQ(kxpush::streamCount(out, "a"), 1);
            EXPECT_NEAR(kxfix::streamSeconds(out, "v"), 2.0, 0.04);
            EXPECT_NEAR(kxfix::streamSeconds(out, "a"), 2.0, 0.04);
        }
    }
}

TEST_F(CaptureProgram, ParentWindowReachesTheLibrary)
{
    // The second case leaves -hwnd out and expects the fallback 123456. Both runs dump to the same
    // file, so a block left over from the first would show 77 and fail the check.
    for (const auto& [args, value] : std::vector<std::pair<std::vector<std::string>, int32_t>>{
             {{"-hwnd", "77", "-list-dev"}, 77}, {{"-list-dev"}, 123456}}) {
        env["KX_GRABHOST_DUMP"] = root + "/block.bin";
        run(args);
        const std::vector<uint8_t> block = kxfix::wholeFileBytes(root + "/block.bin");
        // The bytes are copied straight over the structure, so the test has to stop here if the
        // sizes differ.
        ASSERT_EQ(block.size(), sizeof(KxCaptureSettings));
        KxCaptureSettings s;
        std::memcpy(&s, block.data(), sizeof s);
        EXPECT_EQ(s.parentWindow, value);
        EXPECT_EQ(s.size, 4992);
        EXPECT_EQ(std::u16string(s.text[0]), u"Corvanta");
        // A device listing needs no streams, menu or callback, so these pointers stay null in the
        // block.
        EXPECT_EQ(s.videoStream, nullptr);
        EXPECT_EQ(s.presetMenu, nullptr);
        EXPECT_EQ(s.eventCallback, nullptr);
    }
}

TEST_F(CaptureProgram, DialogHandsTheCaptureToTheWindow)
{
    CaptureHandoffServer server;
    // The server has to listen before the program starts, and under the same number that -hwnd
    // passes.
    ASSERT_TRUE(server.listen(4242));
    // The spies are set up before the runs because the signals arrive while runDetached serves
    // events.
    QSignalSpy paths(&server, &CaptureHandoffServer::pathReceived);
    QSignalSpy raws(&server, &CaptureHandoffServer::rawVideoReceived);

    env["KX_GRABHOST_DIALOG_SCRIPT"] = "video=0;audio=0;preset=DVD;folder=" + root + ";name=dlg;seconds=1";
    EXPECT_EQ(runDetached({"-hwnd", "4242"}), 0);
    ASSERT_EQ(paths.count(), 1);
    const std::string file = paths.at(0).at(0).toString().toStdString();
    EXPECT_EQ(file, root + "/dlg.vob");
    EXPECT_EQ(kxpush::streamCount(file, "v"), 1);
    EXPECT_EQ(kxpush::streamCount(file, "a"), 1);

    // With the preset "None" nothing is encoded: the pictures go to a .yuv file, the sound to a
    // .wav file, and the record arrives through the other signal.
    env["KX_GRABHOST_DIALOG_SCRIPT"] = "video=0;audio=0;preset=None;folder=" + root + ";name=raw;seconds=1";
    EXPECT_EQ(runDetached({"-hwnd", "4242"}), 0);
    ASSERT_EQ(raws.count(), 1);
    const auto rec = raws.at(0).at(0).value<CaptureHandoff>();
    EXPECT_EQ(rec.kind, 2);
    EXPECT_EQ(QString::fromUtf16(rec.path).toStdString(), root + "/raw.yuv");
    EXPECT_EQ(static_cast<uint32_t>(rec.fourcc), KX_FOURCC_I420);
    EXPECT_EQ(rec.width, 320);
    EXPECT_EQ(rec.height, 240);
    EXPECT_DOUBLE_EQ(rec.frameRate, 25.0);
    // An I420 frame takes one and a half bytes per pixel: 320 * 240 * 3 / 2 = 115200 bytes. One
    // second at 25 frames gives 2880000 bytes, with no header in the file.
    EXPECT_EQ(fs::file_size(root + "/raw.yuv"), 320u * 240 * 3 / 2 * 25);
    EXPECT_NEAR(kxfix::probeDouble(root + "/raw.wav", "a:0", "stream=duration"), 1.0, 0.02);

    // Nobody listening: the files stay and the program ends normally.
    server.close();
    env["KX_GRABHOST_DIALOG_SCRIPT"] = "video=0;audio=none;preset=DVD;folder=" + root + ";name=alone;seconds=1";
    EXPECT_EQ(runDetached({"-hwnd", "4242"}), 0);
    EXPECT_EQ(kxpush::streamCount(root + "/alone.vob", "v"), 1);
    // The count is still 1 from the first capture, so nothing reached the closed server.
    EXPECT_EQ(paths.count(), 1);
}

} // namespace

// The tests bring their own main because the event handling in runDetached needs an application
// object, which has to exist before the first test runs.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
