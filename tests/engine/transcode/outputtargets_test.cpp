// Output names that are more than a plain file name: devices, FIFOs, links, folders and
// other special files, names near the file-name limit, folders that take no new file, an
// "out" sub-folder; runs that are stopped early and writes that fail. Judged from outside:
// what is on disk (and what ffprobe reads there), and the reason the engine gives.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kx_media_fixtures.h"
#include "kxblocks/kxblock_common.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/log.h"
#include "kxplugcore/outputfiles.h"
#include "kxplugcore/transcoder.h"
#include "kx_mp4_boxes.h"
#include "transcode_fixtures.h"
#include "transcode_job.h"

namespace kxtargets {

namespace fs = std::filesystem;

using kxtranscode::clip;
using kxtranscode::freshDir;

// Names of a folder that the engine gives its temporary outputs.
std::vector<std::string> temporaries(const std::string& dir)
{
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".kxpart-") != std::string::npos)
            found.push_back(e.path().filename().string());
    return found;
}

std::string fileType(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return "missing";
    if (S_ISLNK(st.st_mode)) return "link";
    if (S_ISREG(st.st_mode)) return "file";
    if (S_ISDIR(st.st_mode)) return "folder";
    if (S_ISCHR(st.st_mode)) return "character device";
    if (S_ISBLK(st.st_mode)) return "block device";
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISSOCK(st.st_mode)) return "socket";
    return "other";
}

// A character device like `system` (/dev/null, /dev/full): a node of the same device made
// in `dir` where this process may make one; else the system's own, where this process
// could not replace it by mistake (no write access to its folder); else "" with the reason.
std::string deviceLike(const std::string& system, const std::string& dir, std::string& why)
{
    struct stat st;
    if (::stat(system.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
        why = system + " is not here";
        return {};
    }
    const std::string node = dir + "/" + fs::path(system).filename().string();
    if (::mknod(node.c_str(), S_IFCHR | 0666, st.st_rdev) == 0) {
        const int fd = ::open(node.c_str(), O_WRONLY);
        if (fd >= 0) {
            ::close(fd);
            return node;
        }
        ::unlink(node.c_str());
    }
    if (::access("/dev", W_OK) != 0)
        return system;
    why = "no device node can be made here, and this process could replace " + system;
    return {};
}

// Reads a FIFO from before its writer opens it until the writer closes it; finish() ends
// the reading also when no writer ever came.
class FifoReader {
public:
    explicit FifoReader(const std::string& path)
    {
        m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (::pipe(m_wake) != 0)
            m_wake[0] = m_wake[1] = -1;
        m_thread = std::thread([this] { loop(); });
    }
    ~FifoReader()
    {
        finish();
        for (int fd : {m_fd, m_wake[0], m_wake[1]})
            if (fd >= 0)
                ::close(fd);
    }
    // Everything the writer sent.
    const std::string& finish()
    {
        if (m_thread.joinable()) {
            const char c = 'x';
            if (::write(m_wake[1], &c, 1) != 1)
                ADD_FAILURE() << "cannot wake the FIFO reader";
            m_thread.join();
        }
        return m_data;
    }

private:
    void loop()
    {
        char buf[65536];
        for (;;) {
            pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (p[0].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = ::read(m_fd, buf, sizeof buf);
                if (n > 0) {
                    m_data.append(buf, static_cast<size_t>(n));
                    continue;
                }
                if (n == 0 && (p[0].revents & POLLHUP))
                    return; // the writer has closed its end
            }
            if (p[1].revents & POLLIN) {
                ssize_t n;
                while ((n = ::read(m_fd, buf, sizeof buf)) > 0)
                    m_data.append(buf, static_cast<size_t>(n));
                return;
            }
        }
    }

    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    std::string m_data;
    std::thread m_thread;
};

// The clip into an MPEG-1 program stream named `output`.
kxjob::Job mpegJob(const std::string& output)
{
    return kxjob::openJob(clip(), kxjob::kMpeg1Ps, output);
}

// The clip's video and audio into a file per stream ("<base>.m2v", "<base>.mp2").
kxjob::Job elementaryJob(const std::string& output)
{
    kxjob::Job j = kxjob::openJob(clip(), kxjob::kMpeg1Ps, "");
    j.out.reset(KxEncodePipe::create());
    EXPECT_EQ(j.out->setMuxer("rawmux"), 0) << j.out->errorDesc();
    EXPECT_GE(j.out->addStream(KX_STREAM_VIDEO, "mpegvenc"), 0) << j.out->errorDesc();
    EXPECT_GE(j.out->addStream(KX_STREAM_AUDIO, "mpegaenc"), 0) << j.out->errorDesc();
    j.out->setParam("filename", Any(output));
    return j;
}

void linkBoth(KxTranscoder& t, kxjob::Job& j)
{
    t.setEncoder(j.out.get());
    ASSERT_EQ(t.link(j.in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams()), 0) << t.errorDesc();
    ASSERT_EQ(t.link(j.in.get(), KX_STREAM_AUDIO, 0, 0, ProcessParams()), 0) << t.errorDesc();
}

// Runs the job to its end: 0, 1 (stopped) or the failure, with the engine's reason.
int runJob(kxjob::Job& j, std::string& why, KxTranscoder* with = nullptr)
{
    KxTranscoder own;
    KxTranscoder& t = with ? *with : own;
    linkBoth(t, j);
    const int rc = t.transcode(true);
    why = t.errorDesc();
    return rc;
}

// Asks for a start: -1 (with the reason) when the run is refused before it begins; a run
// that does start is waited for, and the result is then that of the start (0).
int startJob(kxjob::Job& j, std::string& why)
{
    KxTranscoder t;
    linkBoth(t, j);
    const int rc = t.transcode(false);
    why = t.errorDesc();
    t.stop();
    return rc == -16 ? 0 : rc;
}

bool isMpegOfTheClip(const std::string& file)
{
    return kxfix::probe(file, "v:0", "stream=codec_name") == "mpeg1video" &&
           kxfix::probe(file, "a:0", "stream=codec_name") == "mp2" &&
           std::abs(kxfix::probeDouble(file, "", "format=duration") - 2.0) < 0.15;
}

// ---------------------------------------------------------------- devices and FIFOs

// A device takes the stream as it comes: nothing is made in its place, and a device that
// refuses the bytes is a failure with the device's own reason.
TEST(OutputTargets, DevicesAreWrittenDirectly)
{
    const std::string dir = freshDir("devices");
    std::string why;
    const std::string null = deviceLike("/dev/null", dir, why);
    const std::string full = deviceLike("/dev/full", dir, why);
    if (null.empty() || full.empty())
        GTEST_SKIP() << why;
    {
        kxjob::Job j = mpegJob(null);
        EXPECT_EQ(runJob(j, why), 0) << why;
        EXPECT_EQ(fileType(null), "character device");
    }
    {
        kxjob::Job j = mpegJob(full);
        EXPECT_LT(runJob(j, why), 0);
        EXPECT_NE(why.find(std::strerror(ENOSPC)), std::string::npos) << why;
        EXPECT_EQ(fileType(full), "character device");
    }
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

TEST(OutputTargets, AFifoIsWrittenToItsReader)
{
    const std::string dir = freshDir("fifo");
    const std::string fifo = dir + "/stream.mpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string why;
    {
        FifoReader reader(fifo);
        kxjob::Job j = mpegJob(fifo);
        EXPECT_EQ(runJob(j, why), 0) << why;
        const std::string got = kxfix::writeText("fifo-got.mpg", reader.finish());
        EXPECT_TRUE(isMpegOfTheClip(got)) << kxfix::contents(got).size() << " bytes read";
    }
    EXPECT_EQ(fileType(fifo), "fifo");
    {
        // A format that must seek in its output cannot go into a FIFO: refused with that reason.
        FifoReader reader(fifo);
        kxjob::Job j = kxjob::openJob(clip(), kxjob::kAvcMp4, fifo);
        EXPECT_LT(runJob(j, why), 0);
        EXPECT_NE(why.find("must seek"), std::string::npos) << why;
    }
    // Nobody reads: refused with that reason, and the FIFO stays.
    kxjob::Job j = mpegJob(fifo);
    EXPECT_LT(runJob(j, why), 0);
    EXPECT_NE(why.find("no process reads"), std::string::npos) << why;
    EXPECT_EQ(fileType(fifo), "fifo");
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

// ---------------------------------------------------------------- links

// A symbolic link stays a link: the file it names gets the output (made when it does not
// exist yet), its temporary beside that file, never beside the link.
TEST(OutputTargets, ALinkIsWrittenThroughToTheFileItNames)
{
    const std::string dir = freshDir("links");
    const std::string far = dir + "/far";
    fs::create_directories(far);
    kxfix::writeText("links/far/old.mpg", "the earlier output");
    struct Case {
        const char* what;
        std::string link;
        std::string names;  // what the link holds
        std::string target; // the file that gets the output
    };
    const std::vector<Case> cases = {
        {"to an existing file", dir + "/abs.mpg", far + "/old.mpg", far + "/old.mpg"},
        {"relative, to a file not made yet", dir + "/rel.mpg", "far/new.mpg", far + "/new.mpg"},
        {"to a link to a file", dir + "/chain.mpg", dir + "/abs.mpg", far + "/old.mpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_symlink(c.names, c.link);
        kxjob::Job j = mpegJob(c.link);
        std::string why;
        ASSERT_EQ(runJob(j, why), 0) << why;
        EXPECT_EQ(fileType(c.link), "link");
        EXPECT_EQ(fs::read_symlink(c.link).string(), c.names);
        EXPECT_EQ(fileType(c.target), "file");
        EXPECT_TRUE(isMpegOfTheClip(c.target));
        fs::remove(c.target);
        fs::copy_file(clip(), c.target); // the next case finds an earlier file again
    }
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
    EXPECT_EQ(temporaries(far), std::vector<std::string>{});
}

// ---------------------------------------------------------------- refused before the run

TEST(OutputTargets, FoldersAndOtherSpecialFilesAreRefusedUntouched)
{
    const std::string dir = freshDir("special");
    fs::create_directories(dir + "/folder.mpg");
    fs::create_directory_symlink(dir + "/folder.mpg", dir + "/tofolder.mpg");
    const std::string sock = dir + "/socket.mpg";
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    struct Case {
        std::string name;
        std::string type;
        std::string reason;
    };
    std::vector<Case> cases = {
        {dir + "/folder.mpg", "folder", "is a folder"},
        {dir + "/tofolder.mpg", "link", "is a folder"},
        {sock, "socket", "is a socket"},
    };
    const std::string block = dir + "/disk.mpg";
    if (::mknod(block.c_str(), S_IFBLK | 0600, makedev(7, 250)) == 0)
        cases.push_back({block, "block device", "is a block device"});
    else
        std::printf("[ NOTE     ] no block device node can be made here (%s): that case is left out\n",
                    std::strerror(errno));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxjob::Job j = mpegJob(c.name);
        std::string why;
        EXPECT_EQ(startJob(j, why), -1);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(fileType(c.name), c.type);
    }
    EXPECT_TRUE(fs::is_empty(dir + "/folder.mpg"));
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
    ::close(s);
}

// A multiplexer that refuses at its open, after its output was opened (here: LPCM in a
// plain transport stream), leaves the name as it was: an earlier file, a device.
TEST(OutputTargets, AMultiplexerThatRefusesAtOpenLeavesTheNameAsItWas)
{
    kxfix::loadPlugins();
    const std::string dir = freshDir("refusedopen");
    const std::string earlier = kxfix::writeText("refusedopen/out.ts", "the earlier output");
    std::string why;
    std::vector<std::pair<std::string, std::string>> names = {{earlier, "file"}};
    const std::string null = deviceLike("/dev/null", dir, why);
    if (!null.empty())
        names.emplace_back(null, "character device");
    for (const auto& [name, type] : names) {
        SCOPED_TRACE(name);
        std::unique_ptr<KxEncodePipe> p(KxEncodePipe::create());
        ASSERT_EQ(p->setMuxer("mptsmux"), 0) << p->errorDesc();
        ASSERT_GE(p->addStream(KX_STREAM_AUDIO, "mpegpcmenc"), 0) << p->errorDesc();
        p->setParam("filename", Any(name));
        EXPECT_EQ(p->open(), -1);
        EXPECT_NE(std::string(p->errorDesc()), "");
        EXPECT_EQ(fileType(name), type);
    }
    EXPECT_EQ(kxfix::contents(earlier), "the earlier output");
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

// ---------------------------------------------------------------- names and folders

// Names the file system takes, up to its limit of 255 bytes, are written: the temporary
// name is shortened to fit. Another process's temporary file beside them is left alone.
TEST(OutputTargets, NamesUpToTheLimitAreWritten)
{
    const std::string dir = freshDir("long");
    const std::string foreign = "." + std::string(240, 'n') + ".kxpart-AbC123";
    kxfix::writeText("long/" + foreign, "another run's");
    std::string wide = "a";
    while (wide.size() < 250)
        wide += "\xc3\xa9"; // a two-byte character: no cut may split one
    const std::vector<std::string> names = {std::string(237, 'n') + ".mpg", std::string(246, 'n') + ".mpg",
                                            std::string(251, 'n') + ".mpg", wide + ".mpg"};
    for (const std::string& name : names) {
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        kxjob::Job j = mpegJob(dir + "/" + name);
        std::string why;
        EXPECT_EQ(runJob(j, why), 0) << why;
        EXPECT_TRUE(isMpegOfTheClip(dir + "/" + name));
    }
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{foreign});
    EXPECT_EQ(kxfix::contents(dir + "/" + foreign), "another run's");
    // A longer name is refused with the file system's own reason.
    kxjob::Job j = mpegJob(dir + "/" + std::string(252, 'n') + ".mpg");
    std::string why;
    EXPECT_LT(runJob(j, why), 0);
    EXPECT_NE(why.find(std::strerror(ENAMETOOLONG)), std::string::npos) << why;
}

// A folder that takes no new entry (immutable, or not writable for this user) while its
// file stays writable.
class ClosedFolder {
public:
    explicit ClosedFolder(const std::string& dir) : m_dir(dir)
    {
        m_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (m_fd >= 0 && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            const int closed = flags | FS_IMMUTABLE_FL;
            if (::ioctl(m_fd, FS_IOC_SETFLAGS, &closed) == 0) {
                m_flags = flags;
                m_immutable = true;
            }
        }
        if (!m_immutable)
            ::chmod(dir.c_str(), 0555);
        const std::string probe = dir + "/probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        m_closed = fd < 0;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
        }
    }
    ~ClosedFolder()
    {
        if (m_immutable)
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &m_flags);
        else
            ::chmod(m_dir.c_str(), 0755);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool closed() const { return m_closed; }

private:
    std::string m_dir;
    int m_fd = -1;
    int m_flags = 0;
    bool m_immutable = false;
    bool m_closed = false;
};

// A user who may write the file but not its folder: the file is written in place (after
// the run has started writing), and the log says so with the folder's reason; a name that
// does not exist yet is refused with that reason.
TEST(OutputTargets, AFolderThatTakesNoNewFileIsWrittenInPlace)
{
    const std::string dir = freshDir("closed");
    const std::string out = kxfix::writeText("closed/out.mpg", "the earlier output");
    struct stat before;
    ASSERT_EQ(::stat(out.c_str(), &before), 0);
    ClosedFolder closed(dir);
    if (!closed.closed())
        GTEST_SKIP() << "no folder can be closed to new files here";
    kx_log()->clear();
    kxjob::Job j = mpegJob(out);
    std::string why;
    EXPECT_EQ(runJob(j, why), 0) << why;
    EXPECT_TRUE(isMpegOfTheClip(out));
    struct stat after;
    ASSERT_EQ(::stat(out.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    bool said = false;
    for (const KxLogEntry& e : kx_log()->readAll())
        said = said || (e.level == KX_LOG_WARNING && e.text.find("in place") != std::string::npos &&
                        e.text.find(out) != std::string::npos);
    EXPECT_TRUE(said) << "the user log does not say that the file was written in place";

    kxjob::Job fresh = mpegJob(dir + "/new.mpg");
    EXPECT_LT(runJob(fresh, why), 0);
    EXPECT_NE(why.find(dir), std::string::npos) << why;
    EXPECT_TRUE(why.find(std::strerror(EPERM)) != std::string::npos ||
                why.find(std::strerror(EACCES)) != std::string::npos)
        << why;
    EXPECT_EQ(fileType(dir + "/new.mpg"), "missing");
}

// ---------------------------------------------------------------- streams without a source

// An output stream that no source feeds (the audio row of a video-only set-up) is left out
// of the run with a warning that names it: no empty file, no empty track.
TEST(OutputTargets, AnOutputStreamWithoutASourceIsLeftOutAndNamed)
{
    const std::string dir = freshDir("unlinked");
    struct Case {
        const char* what;
        std::string name;
        bool filePerStream;
        const char* video; // the video codec written
    };
    const std::vector<Case> cases = {
        {"elementary streams", dir + "/es.m2v", true, "mpeg2video"},
        {"a program stream", dir + "/ps.mpg", false, "mpeg1video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kxjob::Job j = c.filePerStream ? elementaryJob(c.name) : mpegJob(c.name);
        const std::vector<std::string> files = KxOutputFiles::files(j.out.get());
        ASSERT_EQ(files.size(), c.filePerStream ? 2u : 1u);
        kx_log()->clear();
        {
            KxTranscoder t;
            t.setEncoder(j.out.get());
            ASSERT_EQ(t.link(j.in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams()), 0) << t.errorDesc();
            ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
        }
        EXPECT_EQ(kxfix::probe(files[0], "v:0", "stream=codec_name"), c.video);
        EXPECT_NEAR(kxfix::streamSeconds(files[0], "v:0"), 2.0, 0.1);
        EXPECT_EQ(kxfix::probe(files[0], "a:0", "stream=codec_name"), "") << "an audio track nothing fed";
        if (c.filePerStream) {
            EXPECT_EQ(fileType(files[1]), "missing") << "an empty audio file was written";
        }
        bool named = false;
        for (const KxLogEntry& e : kx_log()->readAll())
            named = named || (e.level == KX_LOG_WARNING && e.text.find("audio #0") != std::string::npos &&
                              e.text.find("no source") != std::string::npos);
        EXPECT_TRUE(named) << "no warning names the audio stream that was left out";
        EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
        // The next run with both streams linked writes both again.
        std::string why;
        ASSERT_EQ(runJob(j, why), 0) << why;
        EXPECT_EQ(kxfix::probe(files.back(), "a:0", "stream=codec_name"), "mp2");
    }
}

// ---------------------------------------------------------------- MP4 fast start


int boxIndex(const std::vector<std::string>& boxes, const char* name)
{
    for (size_t k = 0; k < boxes.size(); ++k)
        if (boxes[k] == name)
            return static_cast<int>(k);
    return -1;
}

// The clip into AVC/AAC in MP4 with "MOOV before MDAT" set in the multiplexer's block.
kxjob::Job fastStartJob(const std::string& output)
{
    kxjob::Job j = kxjob::openJob(clip(), kxjob::kAvcMp4, output);
    if (KxCodec* v = j.out->videoEncoder(0)) { // the clip's own size: a quick encode
        v->setParam("width", 320);
        v->setParam("height", 240);
    }
    KxMuxer* mux = j.out->muxer();
    EXPECT_TRUE(mux);
    if (mux) {
        Any block = mux->getParam("settings");
        EXPECT_EQ(block.size(), 4096);
        kxb_set<int32_t>(block.asGeneric(), 60, 1); // atom order: MOOV before MDAT
        EXPECT_EQ(mux->setParam("settings", block), 0);
    }
    return j;
}

// FFmpeg moves the index in front of the media data in a second pass that reads the file
// back. On every road a file takes (a new name, a file replaced, a link's file, a file
// written in place) the result has its index first and plays whole.
TEST(OutputTargets, Mp4FastStartPutsTheIndexFirstOnEveryRoad)
{
    const std::string dir = freshDir("faststart");
    const std::string closedDir = dir + "/closed";
    fs::create_directories(dir + "/far");
    fs::create_directories(closedDir);
    kxfix::writeText("faststart/old.mp4", "the earlier output");
    kxfix::writeText("faststart/closed/inplace.mp4", "the earlier output");
    fs::create_symlink("far/linked.mp4", dir + "/link.mp4");
    struct Case {
        const char* what;
        std::string name;   // the output name
        std::string target; // the file that gets the output
    };
    const std::vector<Case> cases = {
        {"a new file", dir + "/new.mp4", dir + "/new.mp4"},
        {"replacing a file", dir + "/old.mp4", dir + "/old.mp4"},
        {"through a link", dir + "/link.mp4", dir + "/far/linked.mp4"},
        {"written in place", closedDir + "/inplace.mp4", closedDir + "/inplace.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ClosedFolder> closed;
        if (c.name.rfind(closedDir, 0) == 0) {
            closed = std::make_unique<ClosedFolder>(closedDir);
            if (!closed->closed()) {
                std::cout << "[ SKIPPED  ] " << c.what << ": no folder can be closed to new files here\n";
                continue;
            }
        }
        kxjob::Job j = fastStartJob(c.name);
        std::string why;
        ASSERT_EQ(runJob(j, why), 0) << why;
        const std::vector<std::string> boxes = kxfix::mp4TopBoxes(c.target);
        ASSERT_GE(boxIndex(boxes, "moov"), 0) << c.target;
        ASSERT_GE(boxIndex(boxes, "mdat"), 0) << c.target;
        EXPECT_LT(boxIndex(boxes, "moov"), boxIndex(boxes, "mdat")) << "the index follows the media data";
        EXPECT_EQ(kxfix::probe(c.target, "v:0", "stream=codec_name"), "h264");
        EXPECT_EQ(kxfix::probe(c.target, "a:0", "stream=codec_name"), "aac");
        EXPECT_NEAR(kxfix::streamSeconds(c.target, "v:0"), 2.0, 0.05);
        EXPECT_EQ(temporaries(fs::path(c.target).parent_path().string()), std::vector<std::string>{});
    }
    EXPECT_EQ(fileType(dir + "/link.mp4"), "link");
}

// An output that cannot be read back (a device) cannot have its index put first: the run is
// refused before it writes, with the reason, rather than leaving a file whose index was
// written over its media data.
TEST(OutputTargets, Mp4FastStartToAnOutputThatCannotBeReadBackIsRefused)
{
    const std::string dir = freshDir("faststartdevice");
    std::string why;
    const std::string device = deviceLike("/dev/null", dir, why);
    if (device.empty())
        GTEST_SKIP() << why;
    kxjob::Job j = fastStartJob(device);
    EXPECT_LT(runJob(j, why), 0);
    EXPECT_NE(why.find("MOOV before MDAT"), std::string::npos) << why;
    EXPECT_NE(why.find(device), std::string::npos) << why;
    EXPECT_EQ(fileType(device), "character device");
}

// Outputs named "<folder>/out/<name>" (the output-folder preference): the run makes the
// "out" folder when it starts; anything else missing or in the way is refused, untouched.
TEST(OutputTargets, AnOutFolderIsMadeWhenTheRunStarts)
{
    const std::string dir = freshDir("outfolder");
    {
        kxjob::Job j = mpegJob(dir + "/out/clip.mpg");
        std::string why;
        ASSERT_EQ(runJob(j, why), 0) << why;
        EXPECT_TRUE(isMpegOfTheClip(dir + "/out/clip.mpg"));
    }
    fs::create_directories(dir + "/blocked");
    kxfix::writeText("outfolder/blocked/out", "a file named out");
    struct Case {
        std::string name;
        std::string reason;
        std::string untouched; // a path that must stay as it was
        std::string type;
    };
    const std::vector<Case> cases = {
        {dir + "/blocked/out/clip.mpg", "\"" + dir + "/blocked/out\"", dir + "/blocked/out", "file"},
        {dir + "/gone/out/clip.mpg", "\"" + dir + "/gone/out\"", dir + "/gone", "missing"},
        {dir + "/other/clip.mpg", "\"" + dir + "/other\"", dir + "/other", "missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxjob::Job j = mpegJob(c.name);
        std::string why;
        EXPECT_EQ(startJob(j, why), -1);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(fileType(c.untouched), c.type);
    }
    EXPECT_EQ(kxfix::contents(dir + "/blocked/out"), "a file named out");
}

// ---------------------------------------------------------------- stops

// Stops itself when the link stage has handed on `at` frames.
class StopAfter : public KxTranscoder {
public:
    explicit StopAfter(int at) : m_at(at) {}
    ~StopAfter() override { KxTranscoder::stop(); }
    int cbProcess() override
    {
        if (++m_frames == m_at)
            stop(); // from the worker: the run ends before its next frame
        return 0;
    }

private:
    int m_at;
    int m_frames = 0;
};

struct StopCase {
    const char* id;
    const char* what;
    int profile; // 0: a file per stream
    const char* name;
    std::vector<std::string> files; // the files the name stands for
};

const StopCase kMuxerCases[] = {
    {"ps", "MPEG-1 program stream", kxjob::kMpeg1Ps, "o.mpg", {"o.mpg"}},
    {"ts", "transport stream", kxjob::kMpeg2Ts, "o.ts", {"o.ts"}},
    {"mp4", "AVC in MP4", kxjob::kAvcMp4, "o.mp4", {"o.mp4"}},
    {"es", "a file per stream", 0, "o.m2v", {"o.m2v", "o.mp2"}},
};

std::string muxerCaseName(const ::testing::TestParamInfo<StopCase>& info)
{
    return info.param.id;
}

kxjob::Job muxerJob(const StopCase& c, const std::string& output)
{
    return c.profile ? kxjob::openJob(clip(), c.profile, output) : elementaryJob(output);
}

// A folder holding an earlier file of each name the case writes.
std::string folderWithEarlierFiles(const std::string& name, const StopCase& c)
{
    const std::string dir = freshDir(name);
    for (const std::string& f : c.files)
        kxfix::writeText(name + "/" + f, "earlier " + f);
    return dir;
}

void expectEarlierFiles(const std::string& dir, const StopCase& c)
{
    for (const std::string& f : c.files)
        EXPECT_TRUE(kxfix::contents(dir + "/" + f) == "earlier " + f) << f << " was replaced";
}

class StoppedRuns : public ::testing::TestWithParam<StopCase> {};

// Stopped before every output stream has a frame: the earlier files stay as they were, and
// the reason says that nothing was written.
TEST_P(StoppedRuns, AStopBeforeEveryStreamHasAFrameKeepsTheEarlierFiles)
{
    const StopCase& c = GetParam();
    const std::string dir = folderWithEarlierFiles("stopearly", c);
    kxjob::Job j = muxerJob(c, dir + "/" + c.name);
    StopAfter t(1);
    std::string why;
    EXPECT_EQ(runJob(j, why, &t), 1) << why;
    EXPECT_NE(why.find("nothing was written"), std::string::npos) << why;
    expectEarlierFiles(dir, c);
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

// Stopped when every stream has frames: what was written goes into place, every stream
// with frames a decoder reads.
TEST_P(StoppedRuns, AStopAfterFramesOfEveryStreamKeepsThem)
{
    const StopCase& c = GetParam();
    const std::string dir = folderWithEarlierFiles("stoplate", c);
    kxjob::Job j = muxerJob(c, dir + "/" + c.name);
    StopAfter t(60);
    std::string why;
    EXPECT_EQ(runJob(j, why, &t), 1) << why;
    EXPECT_EQ(why, "");
    int streams = 0;
    for (const std::string& f : c.files) {
        for (const char* sel : {"v:0", "a:0"}) {
            if (kxfix::probe(dir + "/" + f, sel, "stream=codec_type").empty())
                continue;
            std::string n;
            kxfix::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", sel, "-show_entries",
                        "stream=nb_read_frames", "-of", "default=nw=1:nk=1", dir + "/" + f},
                       &n);
            EXPECT_GT(std::atoi(n.c_str()), 0) << f << " " << sel;
            ++streams;
        }
    }
    EXPECT_EQ(streams, 2) << "a video and an audio stream";
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Muxers, StoppedRuns, ::testing::ValuesIn(kMuxerCases), muxerCaseName);

// ---------------------------------------------------------------- write errors

class WriteErrors : public ::testing::TestWithParam<StopCase> {};

// Every multiplexer names the system's reason for a write that fails: a full device, or a
// file larger than the process may write. The earlier file stays; nothing is left behind.
TEST_P(WriteErrors, NameTheSystemsReason)
{
    const StopCase& c = GetParam();
    const std::string devDir = freshDir("writeerr-dev");
    std::string skipWhy;
    const std::string full = deviceLike("/dev/full", devDir, skipWhy);
    if (!full.empty()) {
        kxjob::Job j = muxerJob(c, full);
        std::string why;
        EXPECT_LT(runJob(j, why), 0);
        EXPECT_NE(why.find(std::strerror(ENOSPC)), std::string::npos) << why;
        EXPECT_EQ(fileType(full), "character device");
    }
    const std::string dir = folderWithEarlierFiles("writeerr", c);
    kxjob::Job j = muxerJob(c, dir + "/" + c.name);
    std::string why;
    int rc = 0;
    {
        const kxtranscode::FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.set());
        rc = runJob(j, why);
    }
    EXPECT_LT(rc, 0);
    EXPECT_NE(why.find(std::strerror(EFBIG)), std::string::npos) << why;
    expectEarlierFiles(dir, c);
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
    if (full.empty())
        GTEST_SKIP() << "the full-device case was left out: " << skipWhy;
}

INSTANTIATE_TEST_SUITE_P(Muxers, WriteErrors, ::testing::ValuesIn(kMuxerCases), muxerCaseName);

} // namespace kxtargets
