// The log file beside an output ("writeLogfile") is an output like the others: never a
// file the run reads or writes, one of the program's own files, or a way through a link
// into another file; written under a temporary name and renamed into place; and a log
// that cannot be written is said in the user log, the run itself going on. The run's other
// files (two-pass statistics, the caller's metadata name) are its own and go with it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <cstdlib>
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

// Two-pass statistics are written in a folder of their own, made for the run (mkdtemp) and
// closed to everyone else, and taken away with the run; the metadata name the window hands
// the transcoder ("metaName") is a name only: no file of it is written, made or touched.
class PassFolderWatch : public KxTranscoder {
public:
    explicit PassFolderWatch(std::string tmp) : m_tmp(std::move(tmp)) {}
    ~PassFolderWatch() override { stop(); }
    int cbProgress(double) override
    {
        for (const auto& e : fs::directory_iterator(m_tmp)) {
            struct stat st;
            if (e.path().filename().string().rfind("kxpass-", 0) == 0 && ::lstat(e.path().c_str(), &st) == 0) {
                ++seen;
                widest |= st.st_mode & 07777;
                folders = folders || S_ISDIR(st.st_mode);
                ownedByUs = ownedByUs && st.st_uid == ::geteuid();
            }
        }
        return 0;
    }
    std::atomic<int> seen{0};
    std::atomic<unsigned> widest{0};
    std::atomic<bool> folders{false};
    std::atomic<bool> ownedByUs{true};

private:
    std::string m_tmp;
};

TEST(LogFile, TheRunsOtherFilesAreItsOwnAndGoWithIt)
{
    const std::string dir = freshDir("logfile_other_files");
    const std::string tmp = dir + "/tmp";
    fs::create_directories(tmp);
    ::chmod(tmp.c_str(), 0777);
    const std::string meta = kxfix::writeText("logfile_other_files/meta.tmp", "not the run's");
    const char* tmpWas = std::getenv("TMPDIR");
    const std::string tmpBefore = tmpWas ? tmpWas : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    for (const std::string& metaName : {meta, dir + "/new_meta.tmp"}) {
        kxjob::Job j = kxjob::openJob(clip(), kxjob::kMpeg1Ps, dir + "/out.mpg");
        PassFolderWatch t(tmp);
        t.setEncoder(j.out.get());
        ASSERT_EQ(t.setParam("twoPass", Any(1)), 0);
        ASSERT_EQ(t.setParam("metaName", Any(metaName)), 0);
        AnyDict progress;
        progress.set("frames", Any(10));
        ASSERT_EQ(t.setParam("progress", Any(progress)), 0);
        ASSERT_EQ(t.link(j.in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams()), 0) << t.errorDesc();
        ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
        EXPECT_GT(t.seen.load(), 0) << "no statistics folder was seen while the run went on";
        EXPECT_TRUE(t.folders.load());
        EXPECT_TRUE(t.ownedByUs.load());
        EXPECT_EQ(t.widest.load(), 0700u);
        EXPECT_TRUE(fs::is_empty(tmp)) << "the statistics stayed";
    }
    if (tmpWas)
        ::setenv("TMPDIR", tmpBefore.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_TRUE(kxfix::contents(meta) == "not the run's");
    EXPECT_FALSE(fs::exists(dir + "/new_meta.tmp"));
}

} // namespace kxlogfile
