// The log file beside an output ("writeLogfile") is an output like the others: never a
// file the run reads or writes, one of the program's own files, or a way through a link
// into another file; written under a temporary name and renamed into place; and a log
// that cannot be written is said in the user log, the run itself going on.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kx_media_fixtures.h"
#include "kxplugcore/log.h"
#include "kxplugcore/outputfiles.h"
#include "transcode_fixtures.h"
#include "transcode_job.h"

namespace kxlogfile {

namespace fs = std::filesystem;

using kxtranscode::clip;
using kxtranscode::freshDir;

// Runs the clip's video and audio from `input` into `output` (MPEG-1) with the log file
// on (or off) and `reads` as the files the caller reads; the result, with the reason.
int runLogged(const std::string& input, const std::string& output, std::string& why, bool log = true,
              const AnyVector& reads = {})
{
    kxjob::Job j = kxjob::openJob(input, kxjob::kMpeg1Ps, output);
    KxTranscoder t;
    t.setEncoder(j.out.get());
    EXPECT_EQ(t.setParam("writeLogfile", Any(log ? 1 : 0)), 0);
    EXPECT_EQ(t.setParam("readFiles", Any(reads)), 0);
    EXPECT_EQ(t.link(j.in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams()), 0) << t.errorDesc();
    EXPECT_EQ(t.link(j.in.get(), KX_STREAM_AUDIO, 0, 0, ProcessParams()), 0) << t.errorDesc();
    const int rc = t.transcode(true);
    why = t.errorDesc();
    return rc;
}

int temporaryFiles(const std::string& dir)
{
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        n += e.path().filename().string().find(".kxpart-") != std::string::npos ? 1 : 0;
    return n;
}

// The user log's warnings that name `file`.
std::vector<std::string> warningsAbout(const std::string& file)
{
    std::vector<std::string> found;
    for (const KxLogEntry& e : kx_log()->readAll())
        if (e.level == KX_LOG_WARNING && e.text.find(file) != std::string::npos)
            found.push_back(e.text);
    return found;
}

bool isLog(const std::string& file)
{
    return kxfix::contents(file).rfind("Transcode log, ", 0) == 0;
}

// A log name that leads to a file the run must not touch: the run is refused before it
// starts, with the reason naming the log, and neither the file nor the output is made or
// changed.
TEST(LogFile, ANameThatWouldLoseAFileIsRefusedBeforeTheRun)
{
    const std::string dir = freshDir("logfile_refused");
    const std::string keep = kxfix::writeText("logfile_refused/keep.mpg", "a video the user keeps");
    struct Case {
        const char* what;
        std::string output;
        std::function<std::string()> prepare; // makes the log's name; gives the input ("": the clip)
        AnyVector reads;
        const char* reason;
    };
    const std::string read = dir + "/o5.mpg.log";
    const std::string own = dir + "/o6.mpg.log";
    const std::vector<Case> cases = {
        {"an input of that name", dir + "/o2.mpg", [&] {
             fs::copy_file(clip(), dir + "/o2.mpg.log");
             return dir + "/o2.mpg.log";
         },
         {},
         "is the input file"},
        {"a link to another file", dir + "/o3.mpg", [&] {
             fs::create_symlink(keep, dir + "/o3.mpg.log");
             return std::string();
         },
         {},
         "is a symbolic link"},
        {"another name of a file", dir + "/o4.mpg", [&] {
             fs::create_hard_link(keep, dir + "/o4.mpg.log");
             return std::string();
         },
         {},
         "names (hard links)"},
        {"a file the run reads", dir + "/o5.mpg", [&] {
             kxfix::writeText("logfile_refused/o5.mpg.log", "a preset file");
             return std::string();
         },
         {Any(read)},
         "which the run reads"},
        {"one of the program's own files", dir + "/o6.mpg", [&] {
             kxfix::writeText("logfile_refused/o6.mpg.log", "the program's settings");
             KxOutputFiles::addProgramFiles({own});
             return std::string();
         },
         {},
         "the program's own settings files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = c.output + ".log";
        const std::string input = c.prepare();
        const std::string before = kxfix::contents(log);
        std::string why;
        EXPECT_EQ(runLogged(input.empty() ? clip() : input, c.output, why, true, c.reads), -1);
        EXPECT_NE(why.find("the log file"), std::string::npos) << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_NE(why.find(log), std::string::npos) << why;
        EXPECT_TRUE(kxfix::contents(log) == before);
        EXPECT_FALSE(fs::exists(c.output));
    }
    EXPECT_TRUE(kxfix::contents(keep) == "a video the user keeps");
    EXPECT_TRUE(fs::is_symlink(dir + "/o3.mpg.log"));
    EXPECT_EQ(temporaryFiles(dir), 0);

    // With the log file off, the same names are no reason to refuse the run.
    std::string why;
    const std::string input = dir + "/o2.mpg.log";
    const std::string inputBytes = kxfix::contents(input);
    EXPECT_EQ(runLogged(input, dir + "/o2.mpg", why, false), 0) << why;
    EXPECT_TRUE(kxfix::contents(input) == inputBytes);
    EXPECT_EQ(runLogged(clip(), dir + "/o3.mpg", why, false), 0) << why;
    EXPECT_TRUE(kxfix::contents(keep) == "a video the user keeps");
}

// A log of an earlier run is replaced by a new file put into place when it is whole (it
// is a new file, not the old one rewritten), and nothing is left beside it.
TEST(LogFile, AnEarlierLogIsReplacedByRename)
{
    const std::string dir = freshDir("logfile_earlier");
    const std::string out = dir + "/o.mpg";
    const std::string log = kxfix::writeText("logfile_earlier/o.mpg.log", "the earlier log");
    struct stat before;
    ASSERT_EQ(::stat(log.c_str(), &before), 0);
    std::string why;
    ASSERT_EQ(runLogged(clip(), out, why), 0) << why;
    EXPECT_TRUE(isLog(log)) << kxfix::contents(log);
    EXPECT_NE(kxfix::contents(log).find("Result: ok"), std::string::npos);
    struct stat after;
    ASSERT_EQ(::stat(log.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the earlier log was written over in place";
    EXPECT_EQ(temporaryFiles(dir), 0);
}

// A log that cannot be written (its name is longer than the file system takes, or its
// earlier file may not be replaced) is said in the user log; the output is written.
TEST(LogFile, ALogThatCannotBeWrittenIsSaidInTheUserLog)
{
    const std::string dir = freshDir("logfile_unwritten");
    const std::string longOut = dir + "/" + std::string(251, 'n') + ".mpg"; // 255 bytes: the limit
    kx_log()->clear();
    std::string why;
    ASSERT_EQ(runLogged(clip(), longOut, why), 0) << why;
    EXPECT_GT(kxfix::probeDouble(longOut, "", "format=duration"), 1.5);
    const std::vector<std::string> said = warningsAbout(longOut + ".log");
    ASSERT_EQ(said.size(), 1u) << "the user log does not say that the log file was not written";
    EXPECT_NE(said[0].find("was not written"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(std::strerror(ENAMETOOLONG)), std::string::npos) << said[0];
    EXPECT_EQ(temporaryFiles(dir), 0);

    // An earlier log that may not be replaced (immutable, where this file system and user
    // can set that) keeps its content.
    const std::string out = dir + "/o.mpg";
    const std::string log = kxfix::writeText("logfile_unwritten/o.mpg.log", "the earlier log");
    const int fd = ::open(log.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    const bool closed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                        [&] {
                            const int immutable = flags | FS_IMMUTABLE_FL;
                            return ::ioctl(fd, FS_IOC_SETFLAGS, &immutable) == 0;
                        }();
    if (closed) {
        kx_log()->clear();
        EXPECT_EQ(runLogged(clip(), out, why), 0) << why;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        EXPECT_TRUE(kxfix::contents(log) == "the earlier log");
        EXPECT_EQ(warningsAbout(log).size(), 1u);
        EXPECT_GT(kxfix::probeDouble(out, "", "format=duration"), 1.5);
    }
    ::close(fd);
    if (!closed)
        GTEST_SKIP() << "no file can be made immutable here: the earlier-log case was left out";
}

} // namespace kxlogfile
