// Putting a finished output into place: a file of several names (hard links) copied into
// by one run at a time; a folder moved or removed during the run; append-only files and
// folders, which can only grow, seen before the run.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kx_media_fixtures.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/log.h"
#include "kxplugcore/outputfiles.h"
#include "kxplugcore/transcoder.h"
#include "transcode_fixtures.h"
#include "transcode_job.h"

namespace kxcommit {

namespace fs = std::filesystem;

using kxtranscode::clip;
using kxtranscode::freshDir;

int partFiles(const std::string& dir)
{
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        n += e.path().filename().string().find(".kxpart-") != std::string::npos ? 1 : 0;
    return n;
}

bool userLogSays(const std::string& text)
{
    for (const KxLogEntry& e : kx_log()->readAll())
        if (e.text.find(text) != std::string::npos)
            return true;
    return false;
}

// Waits until `done` or `event` holds; true when the event came first.
bool waitForEvent(const std::atomic<bool>& done, const std::function<bool()>& event)
{
    for (;;) {
        if (event())
            return true;
        if (done)
            return event();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A finished output of `bytes` for `target`, held in a stage ready to be put into place.
void stageOutput(KxOutputStage& stage, const std::string& target, const std::string& bytes)
{
    std::string err;
    std::FILE* f = stage.create(target, err);
    ASSERT_NE(f, nullptr) << err;
    stage.beginWriting(target);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

// Another run copying into the file: it holds the file's copy lock while it copies.
class OtherCopy {
public:
    explicit OtherCopy(const std::string& file) : m_fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC))
    {
        m_locked = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~OtherCopy() { finish({}); }
    bool locked() const { return m_locked; }
    // Its copy ends with `bytes` in the file (none: nothing written).
    void finish(const std::string& bytes)
    {
        if (m_fd < 0)
            return;
        if (!bytes.empty() && ::ftruncate(m_fd, 0) == 0 && ::pwrite(m_fd, bytes.data(), bytes.size(), 0) < 0)
            ADD_FAILURE() << "the other copy could not write";
        ::close(m_fd); // lets go of the lock
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_locked = false;
};

// Two runs that finish into one file of several names at once copy one after the other: a
// run that finds another copying says so in the user log and waits, the file keeps what
// the other run gives it meanwhile, and ends holding this run's whole output, every name
// with it. A stop while it waits leaves the file as the other run made it.
TEST(OutputCommit, ACopyIntoALinkedFileWaitsForAnotherRunsCopy)
{
    const std::string dir = freshDir("commit_lock");
    const std::string out = kxfix::writeText("commit_lock/out.mpg", "the earlier output");
    fs::create_hard_link(out, dir + "/other_name.mpg");
    const std::string finished(512 * 1024, 'n');
    const std::string theirs(256 * 1024, 't');
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped while waiting" : "waits");
        {
            std::ofstream again(out, std::ios::binary | std::ios::trunc); // every name keeps it
            again << "the earlier output";
        }
        KxOutputStage stage;
        stageOutput(stage, out, finished);
        OtherCopy other(out);
        ASSERT_TRUE(other.locked());
        kx_log()->clear();
        std::atomic<bool> stopNow{false};
        std::atomic<bool> done{false};
        int rc = 0;
        std::string err;
        std::thread copier([&] {
            rc = stage.commit(err, [&] { return stopNow.load(); });
            done = true;
        });
        const bool waited = waitForEvent(done, [] { return userLogSays("Another run is copying its output into"); });
        EXPECT_TRUE(waited) << "the copy did not wait for the other run's";
        EXPECT_TRUE(kxfix::contents(out) == "the earlier output") << "the copy went on while the other run's went on";
        if (stop) {
            stopNow = true;
            copier.join();
            other.finish(theirs);
        } else {
            other.finish(theirs);
            copier.join();
        }
        if (stop) {
            EXPECT_EQ(rc, -1);
            EXPECT_NE(err.find("stopped while another run was copying into it"), std::string::npos) << err;
            EXPECT_NE(err.find("stays as it was"), std::string::npos) << err;
            EXPECT_TRUE(kxfix::contents(out) == theirs);
        } else {
            EXPECT_EQ(rc, 0) << err;
            EXPECT_TRUE(kxfix::contents(out) == finished);
        }
        EXPECT_TRUE(kxfix::contents(dir + "/other_name.mpg") == kxfix::contents(out));
        EXPECT_EQ(fs::hard_link_count(out), 2u);
        EXPECT_EQ(partFiles(dir), 0);
    }
}

// The file a message names as where the finished output is kept ("" when none).
std::string keptFile(const std::string& message)
{
    const std::string mark = "the finished output is kept in \"";
    const size_t at = message.find(mark);
    if (at == std::string::npos)
        return {};
    const size_t from = at + mark.size();
    return message.substr(from, message.find('"', from) - from);
}

// An output's folder that is moved away before the output is put into place: the output
// is not put into the folder's old name (nor into a new folder of that name); the message
// says that the folder is gone and names the file that keeps the finished output, where
// the folder is now. A folder removed with everything in it is said to be removed.
TEST(OutputCommit, AFolderGoneDuringTheRunIsSaidAndTheKeptFileNamed)
{
    const std::string root = freshDir("commit_gone");
    const std::string finished(64 * 1024, 'n');
    struct Case {
        const char* what;
        bool linked;    // the output has a second name, so it would be copied into
        bool removed;   // the folder is removed rather than moved
        bool newFolder; // a new folder of the old name is made after the move
    };
    const Case cases[] = {
        {"moved", false, false, false},
        {"moved, a new folder of its name made", false, false, true},
        {"moved, the output copied into", true, false, false},
        {"removed", false, true, false},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = root + "/d" + std::to_string(k);
        const std::string moved = root + "/moved" + std::to_string(k++);
        fs::create_directories(dir);
        const std::string out = dir + "/o.mp4";
        if (c.linked) {
            std::ofstream(out) << "the earlier output";
            fs::create_hard_link(out, dir + "/other_name.mp4");
        }
        std::string err;
        int rc = 0;
        {
            KxOutputStage stage;
            stageOutput(stage, out, finished);
            if (c.removed) {
                fs::remove_all(dir);
            } else {
                fs::rename(dir, moved);
                if (c.newFolder)
                    fs::create_directories(dir);
            }
            rc = stage.commit(err);
        }
        EXPECT_EQ(rc, -1);
        EXPECT_NE(err.find("its folder \"" + dir + "\""), std::string::npos) << err;
        EXPECT_EQ(err.find("permissions"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(out));
        if (c.removed) {
            EXPECT_NE(err.find("was removed during the run"), std::string::npos) << err;
            EXPECT_EQ(keptFile(err), "") << err;
            continue;
        }
        EXPECT_NE(err.find("is gone (moved to \"" + moved + "\""), std::string::npos) << err;
        const std::string kept = keptFile(err);
        EXPECT_EQ(fs::path(kept).parent_path(), fs::path(moved)) << err;
        EXPECT_TRUE(kxfix::contents(kept) == finished) << kept;
        EXPECT_EQ(partFiles(moved), 1);
        if (c.linked) {
            EXPECT_TRUE(kxfix::contents(moved + "/o.mp4") == "the earlier output");
        }
    }
}

// A transcode whose output folder is renamed while it runs ends as failed, saying that the
// folder is gone and naming the file that holds the whole output.
class MovesItsFolder : public KxTranscoder {
public:
    MovesItsFolder(std::string from, std::string to) : m_from(std::move(from)), m_to(std::move(to)) {}
    ~MovesItsFolder() override { stop(); }
    int cbProgress(double) override
    {
        if (!m_moved.exchange(true))
            fs::rename(m_from, m_to);
        return 0;
    }

private:
    std::string m_from, m_to;
    std::atomic<bool> m_moved{false};
};

TEST(OutputCommit, ATranscodeWhoseFolderIsRenamedNamesTheKeptOutput)
{
    const std::string root = freshDir("commit_renamed");
    const std::string dir = root + "/d";
    const std::string moved = root + "/renamed";
    fs::create_directories(dir);
    kxjob::Job j = kxjob::openJob(clip(), kxjob::kMpeg1Ps, dir + "/o.mpg");
    MovesItsFolder t(dir, moved);
    t.setEncoder(j.out.get());
    ASSERT_EQ(t.link(j.in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams()), 0) << t.errorDesc();
    ASSERT_EQ(t.link(j.in.get(), KX_STREAM_AUDIO, 0, 0, ProcessParams()), 0) << t.errorDesc();
    EXPECT_LT(t.transcode(true), 0);
    const std::string why = t.errorDesc();
    EXPECT_NE(why.find("is gone (moved to \"" + moved + "\""), std::string::npos) << why;
    const std::string kept = keptFile(why);
    ASSERT_FALSE(kept.empty()) << why;
    EXPECT_NEAR(kxfix::probeDouble(kept, "", "format=duration"), 2.0, 0.1) << kept;
    EXPECT_EQ(kxfix::probe(kept, "v:0", "stream=codec_name"), "mpeg1video");
    EXPECT_EQ(partFiles(moved), 1);
}

// A file or folder given an attribute flag (chattr) while the object lives, where this
// file system and user can set it.
class AttributeFlag {
public:
    AttributeFlag(const std::string& path, int flag) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (m_fd >= 0 && ::ioctl(m_fd, FS_IOC_GETFLAGS, &m_flags) == 0) {
            const int with = m_flags | flag;
            m_set = ::ioctl(m_fd, FS_IOC_SETFLAGS, &with) == 0;
        }
    }
    ~AttributeFlag() { clear(); }
    void clear()
    {
        if (m_set)
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &m_flags);
        m_set = false;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool set() const { return m_set; }

private:
    int m_fd = -1;
    int m_flags = 0;
    bool m_set = false;
};

// Asks for a start of the clip into `out`: -1 with the reason when the run is refused
// before it begins; a run that starts is waited for, and its result given.
int startRun(const std::string& out, std::string& why)
{
    kxjob::Job j = kxjob::openJob(clip(), kxjob::kMpeg1Ps, out);
    KxTranscoder t;
    t.setEncoder(j.out.get());
    EXPECT_EQ(t.link(j.in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams()), 0) << t.errorDesc();
    EXPECT_EQ(t.link(j.in.get(), KX_STREAM_AUDIO, 0, 0, ProcessParams()), 0) << t.errorDesc();
    int rc = t.transcode(false);
    if (rc == 0) {
        while (t.isTranscoding())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        rc = t.errorCode() < 0 ? t.errorCode() : 0;
    }
    why = t.errorDesc();
    return rc;
}

// An append-only file (chattr +a) can only grow: a run that would replace it is refused
// before it starts, as one into an immutable file is, and the file keeps its content. The
// same file without the flag is replaced.
TEST(OutputCommit, AnAppendOnlyOutputIsRefusedBeforeTheRun)
{
    const std::string dir = freshDir("commit_append");
    const std::string out = kxfix::writeText("commit_append/out.mpg", "the earlier output");
    AttributeFlag appendOnly(out, FS_APPEND_FL);
    if (!appendOnly.set())
        GTEST_SKIP() << "no file can be made append-only here (chattr +a needs CAP_LINUX_IMMUTABLE)";
    std::string why;
    EXPECT_EQ(startRun(out, why), -1) << "the run started";
    EXPECT_NE(why.find("append-only"), std::string::npos) << why;
    EXPECT_NE(why.find(out), std::string::npos) << why;
    EXPECT_TRUE(kxfix::contents(out) == "the earlier output");
    EXPECT_EQ(partFiles(dir), 0);
    appendOnly.clear();
    EXPECT_EQ(startRun(out, why), 0) << why;
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=codec_name"), "mpeg1video");
}

// An append-only folder takes new files but lets none be renamed or removed: a new output
// there is refused before the run (its finished file could not be renamed into place, nor
// its temporary file removed); an existing file there is written in place, as in a folder
// that takes no new file, and the user log says so.
TEST(OutputCommit, AnAppendOnlyFolderIsSeenBeforeTheRun)
{
    const std::string dir = freshDir("commit_append_folder");
    const std::string out = kxfix::writeText("commit_append_folder/out.mpg", "the earlier output");
    struct stat before;
    ASSERT_EQ(::stat(out.c_str(), &before), 0);
    AttributeFlag appendOnly(dir, FS_APPEND_FL);
    if (!appendOnly.set())
        GTEST_SKIP() << "no folder can be made append-only here (chattr +a needs CAP_LINUX_IMMUTABLE)";
    std::string why;
    EXPECT_EQ(startRun(dir + "/new.mpg", why), -1) << "the run started";
    EXPECT_NE(why.find("its folder \"" + dir + "\" is append-only"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(dir + "/new.mpg"));
    kx_log()->clear();
    EXPECT_EQ(startRun(out, why), 0) << why;
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=codec_name"), "mpeg1video");
    struct stat after;
    ASSERT_EQ(::stat(out.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(userLogSays("is written in place, because its folder \"" + dir + "\" is append-only"));
    EXPECT_EQ(partFiles(dir), 0);
}

// Numbered pictures (a Motion JPEG 2000 elementary output) are outputs like the others:
// each is written under a temporary name and put into place when the run has succeeded, so
// a run that fails leaves the pictures of an earlier run as they were and nothing behind;
// a run that succeeds replaces them.
TEST(OutputCommit, NumberedPicturesOfAFailedRunLeaveTheEarlierOnes)
{
    const std::string dir = freshDir("commit_pictures");
    const auto picture = [&dir](int n) {
        char name[32];
        std::snprintf(name, sizeof name, "/mj_%05d.j2k", n);
        return dir + name;
    };
    for (int n = 0; n < 10; ++n)
        std::ofstream(picture(n)) << "an earlier picture";
    const auto run = [&](std::string& why, long sizeLimit) {
        kxjob::Job j = kxjob::openJob(clip(), kxjob::kMpeg1Ps, "");
        j.out.reset(KxEncodePipe::create());
        EXPECT_EQ(j.out->setMuxer("rawmux"), 0) << j.out->errorDesc();
        EXPECT_GE(j.out->addStream(KX_STREAM_VIDEO, "mj2kvenc"), 0) << j.out->errorDesc();
        j.out->setParam("filename", Any(dir + "/mj.j2k"));
        KxTranscoder t;
        t.setEncoder(j.out.get());
        EXPECT_EQ(t.link(j.in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams()), 0) << t.errorDesc();
        int rc = 0;
        if (sizeLimit > 0) {
            const kxtranscode::FileSizeLimit limit(sizeLimit);
            EXPECT_TRUE(limit.set());
            rc = t.transcode(true);
        } else {
            rc = t.transcode(true);
        }
        why = t.errorDesc();
        return rc;
    };
    std::string why;
    EXPECT_LT(run(why, 4096), 0);
    EXPECT_NE(why.find(std::strerror(EFBIG)), std::string::npos) << why;
    for (int n = 0; n < 10; ++n)
        EXPECT_TRUE(kxfix::contents(picture(n)) == "an earlier picture") << picture(n);
    EXPECT_FALSE(fs::exists(picture(10)));
    EXPECT_EQ(partFiles(dir), 0);

    ASSERT_EQ(run(why, 0), 0) << why;
    for (int n : {0, 9, 49})
        EXPECT_EQ(kxfix::probe(picture(n), "v:0", "stream=codec_name"), "jpeg2000") << picture(n);
    EXPECT_FALSE(fs::exists(picture(50)));
    EXPECT_FALSE(fs::exists(dir + "/mj.j2k"));
    EXPECT_EQ(partFiles(dir), 0);
}

} // namespace kxcommit
