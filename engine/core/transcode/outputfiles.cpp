// Whether a run may write an output's files, and writing them under temporary names until
// the run has succeeded (which files an output name stands for: outputnames.cpp).

#include "kxplugcore/outputfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "kxplugcore/any.h"
#include "kxplugcore/avptr.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "outputfiles_p.h"

namespace kxout {

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = s.find(sep, from);
        parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return parts;
        from = at + 1;
    }
}

Any paramOf(KxCodec* c, const char* name)
{
    if (!c)
        return Any();
    try {
        return c->getParam(name);
    } catch (const KxException&) {
        return Any();
    }
}

void splitPath(const std::string& path, std::string& dir, std::string& file)
{
    const size_t slash = path.find_last_of('/');
    dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    file = slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace kxout

namespace {

using kxout::paramOf;
using kxout::splitPath;

bool isLink(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The path a name leads to once every symbolic link on its way is followed, as far as the
// file system holds it: each part that exists is taken as it is (a link followed, "." and
// ".." as they lead), and the parts that do not exist yet are appended as written ("." and
// ".." taken by their text). So a file in a folder not made yet, reached through a link to
// a folder, or named by a link that leads nowhere yet, gives one path however it is
// spelt. Empty when it cannot be told (no current folder, a loop of links).
std::string walkPath(const std::string& path)
{
    std::string start = path;
    if (start.empty() || start[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return {};
        start = std::string(cwd) + "/" + start;
    }
    std::vector<std::string> pending; // the parts still to walk, the next one last
    auto push = [&pending](const std::string& p) {
        std::vector<std::string> parts = kxout::split(p, '/');
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            if (!it->empty() && *it != ".")
                pending.push_back(*it);
    };
    push(start);
    std::string resolved; // "" is the root
    int links = 0;
    while (!pending.empty()) {
        const std::string part = pending.back();
        pending.pop_back();
        if (part == "..") {
            resolved.erase(resolved.empty() ? 0 : resolved.find_last_of('/'));
            continue;
        }
        const std::string next = resolved + "/" + part;
        if (!isLink(next)) {
            resolved = next;
            continue;
        }
        if (++links > 40)
            return {};
        std::vector<char> buf(PATH_MAX + 1);
        const ssize_t n = ::readlink(next.c_str(), buf.data(), buf.size() - 1);
        if (n <= 0)
            return {};
        const std::string to(buf.data(), static_cast<size_t>(n));
        if (to[0] == '/')
            resolved.clear();
        push(to);
    }
    return resolved.empty() ? std::string("/") : resolved;
}

// A path made absolute and free of links, so that two spellings of one not-yet-existing
// file compare equal (walkPath). The common case, a name in a folder that exists, costs
// one realpath().
std::string absolutePath(const std::string& path)
{
    std::string dir, file;
    splitPath(path, dir, file);
    char buf[PATH_MAX];
    if (file != "." && file != ".." && ::realpath(dir.c_str(), buf)) {
        const std::string whole = std::string(buf) + (std::strcmp(buf, "/") == 0 ? "" : "/") + file;
        if (!isLink(whole))
            return whole;
    }
    const std::string walked = walkPath(path);
    return walked.empty() ? path : walked;
}

} // namespace

// Output names as the file system sees them, the process-wide list of temporary files, and
// the look into a stopped run's files.
namespace kxout {

std::string folderOf(const std::string& path)
{
    std::string dir, file;
    splitPath(path, dir, file);
    return dir;
}

bool isFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder the output-folder preference names outputs into, beside their inputs.
bool isOutFolder(const std::string& folder)
{
    std::string dir, file;
    splitPath(folder, dir, file);
    return file == "out";
}

// The file a name stands for once its symbolic links are followed (the last may name a
// file that does not exist yet); the name itself when it is no link.
std::string linkDestination(const std::string& name)
{
    std::string path = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::vector<char> buf(PATH_MAX + 1);
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
        if (n <= 0)
            return path;
        std::string to(buf.data(), static_cast<size_t>(n));
        if (to[0] != '/')
            to = folderOf(path) + "/" + to;
        path = to;
    }
    return path;
}

// Whether the file system keeps `path` append-only (chattr +a): it can grow, but neither be
// replaced nor emptied (a folder: nothing in it can be renamed or removed). False where the
// flags cannot be read.
bool appendOnly(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool got = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return got && (flags & FS_APPEND_FL) != 0;
}

// Why a file that must never reach another file (the log) is not written at `name`: a
// symbolic link, or a file of several names; "" when neither.
std::string linkRefusal(const std::string& name)
{
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0)
        return {};
    if (S_ISLNK(st.st_mode))
        return "\"" + name + "\" is a symbolic link (to \"" + linkDestination(name) +
               "\"), and a log file is never written through a link";
    if (S_ISREG(st.st_mode) && st.st_nlink > 1)
        return "\"" + name + "\" has " + std::to_string(static_cast<unsigned long>(st.st_nlink)) +
               " names (hard links), and a log file is never written into another file";
    return {};
}

// Why a run does not write over what `name` is.
std::string refusal(const std::string& name, mode_t mode)
{
    const std::string quoted = "\"" + name + "\"";
    if (S_ISDIR(mode))
        return quoted + " is a folder; choose a file name";
    if (S_ISSOCK(mode))
        return quoted + " is a socket, not a file; choose a file name";
    if (S_ISBLK(mode))
        return quoted + " is a block device (a disk), which is not written; choose a file name";
    return quoted + " is a special file, not a file; choose a file name";
}

// Whether a new file cannot be renamed over the existing file `st` in `dir`: the folder is
// append-only, or sticky (mode 1777, as /tmp) while neither it nor the file belongs to the
// process, which then may not remove or replace the file; the reason in `why`.
bool renameRefused(const std::string& dir, const struct stat& st, std::string& why)
{
    if (appendOnly(dir)) {
        why = "its folder \"" + dir + "\" is append-only (chattr +a), so the file cannot be replaced";
        return true;
    }
    struct stat ds;
    const uid_t me = ::geteuid();
    if (me == 0 || st.st_uid == me || ::stat(dir.c_str(), &ds) != 0 || !(ds.st_mode & S_ISVTX) || ds.st_uid == me)
        return false;
    why = "its folder \"" + dir + "\" is sticky and neither the folder nor the file belongs to this user, so the "
                                  "file cannot be replaced";
    return true;
}

// The temporary name's stem: the file's own name, cut (never inside a UTF-8 character)
// so that "." + stem + ".kxpart-XXXXXX" fits the folder's limit for a name.
std::string temporaryStem(const std::string& dir, const std::string& name)
{
    long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = NAME_MAX;
    constexpr size_t kAdded = 15; // "." and ".kxpart-XXXXXX"
    const size_t room = static_cast<size_t>(limit) > kAdded ? static_cast<size_t>(limit) - kAdded : 1;
    if (name.size() <= room)
        return name;
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

// How many audio and video streams of a finished file give a frame when decoded. A file
// that cannot be read back as a container (raw PCM) counts as one stream when it holds any
// byte.
int streamsDecoded(const std::string& path)
{
    KxAvInputContext in;
    if (kxAvOpenInput(in, path.c_str(), nullptr, nullptr) < 0) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && st.st_size > 0 ? 1 : 0;
    }
    if (avformat_find_stream_info(in.get(), nullptr) < 0)
        return 0;
    const unsigned n = in->nb_streams;
    std::vector<KxAvCodecContext> dec(n);
    std::vector<bool> got(n, false);
    int left = 0;
    for (unsigned i = 0; i < n; ++i) {
        const AVCodecParameters* p = in->streams[i]->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_VIDEO && p->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        const AVCodec* codec = avcodec_find_decoder(p->codec_id);
        KxAvCodecContext ctx(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!ctx || avcodec_parameters_to_context(ctx.get(), p) < 0)
            continue;
        ctx->thread_count = 1;
        if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
            continue;
        dec[i] = std::move(ctx);
        ++left;
    }
    const KxAvPacket pkt = kxAvPacketAlloc();
    const KxAvFrame frame = kxAvFrameAlloc();
    if (!pkt || !frame)
        return 0;
    auto receive = [&](unsigned i) {
        while (avcodec_receive_frame(dec[i].get(), frame.get()) == 0) {
            av_frame_unref(frame.get());
            if (!got[i]) {
                got[i] = true;
                --left;
            }
        }
    };
    while (left > 0 && av_read_frame(in.get(), pkt.get()) >= 0) {
        const unsigned i = static_cast<unsigned>(pkt->stream_index);
        if (i < n && dec[i] && !got[i] && avcodec_send_packet(dec[i].get(), pkt.get()) >= 0)
            receive(i);
        av_packet_unref(pkt.get());
    }
    for (unsigned i = 0; i < n && left > 0; ++i)
        if (dec[i] && !got[i] && avcodec_send_packet(dec[i].get(), nullptr) >= 0)
            receive(i);
    int decoded = 0;
    for (bool g : got)
        decoded += g ? 1 : 0;
    return decoded;
}

// Gives a finished temporary file the attributes of the file it replaces (its owner and
// group where the process may set them) or those of a new file, then renames it into place.
bool finishTemporary(const std::string& temp, const std::string& file, unsigned mode, unsigned uid, unsigned gid,
                     bool hadFile, std::string& why)
{
    // Owner and group each where allowed: a user may keep a file's group, not its owner.
    if (hadFile && ::chown(temp.c_str(), uid, gid) != 0 && ::chown(temp.c_str(), static_cast<uid_t>(-1), gid) != 0)
        kx_dbg()->log(KX_DBG_WARNING, "The new \"%s\" keeps its writer as owner: %s", file.c_str(),
                      std::strerror(errno));
    if (::chmod(temp.c_str(), mode) != 0) {
        why = std::string("cannot give the new file its permissions: ") + std::strerror(errno);
        return false;
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

// Whether the file system of `file` has room for `temp` once `file` has given up its own
// blocks; false with the figures in `why`. A copy that cannot fit is not begun: it would
// lose the earlier content and not hold the new.
bool copyFits(const std::string& temp, const std::string& file, std::string& why)
{
    struct stat from, to;
    struct statvfs fs;
    if (::stat(temp.c_str(), &from) != 0 || ::stat(file.c_str(), &to) != 0 || ::statvfs(file.c_str(), &fs) != 0)
        return true; // the copy itself says what is wrong
    // The superuser may use the blocks kept back for it.
    const unsigned long long blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
    const unsigned long long room = blocks * fs.f_frsize + static_cast<unsigned long long>(to.st_blocks) * 512;
    const unsigned long long need = static_cast<unsigned long long>(from.st_blocks) * 512;
    if (need <= room)
        return true;
    why = "its file system has room for " + std::to_string(room) + " of the " + std::to_string(need) +
          " bytes the finished output takes";
    return false;
}

// Takes the copy lock of a file of several names, open as `fd`: one run copies into it at
// a time, whatever process it is in. A run that finds another copying says so in the user
// log and waits for it, unless `stopped` says that the run was stopped meanwhile.
bool lockForCopy(int fd, const std::string& target, const std::function<bool()>& stopped, std::string& why)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK) {
        why = std::string("cannot lock it for the copy: ") + std::strerror(errno);
        return false;
    }
    kx_log()->info("Another run is copying its output into \"%s\": this run waits until it has finished.",
                   target.c_str());
    for (;;) {
        if (stopped && stopped()) {
            why = "stopped while another run was copying into it";
            return false;
        }
        struct timespec pause = {0, 20 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            why = std::string("cannot lock it for the copy: ") + std::strerror(errno);
            return false;
        }
    }
}

// Copies a finished temporary file into `file` (which keeps its inode, names, owner and
// permissions), holding the file's copy lock (lockForCopy) from before the room for the
// copy is looked at until the copy is closed, so that two runs never mix their bytes. A
// failure after `file` was emptied leaves it incomplete, and says so; `damaged` tells
// whether it was; `begun` whether anything of `file` was touched (else it stays as it was).
bool copyInto(const std::string& temp, const std::string& file, const std::function<bool()>& stopped,
              std::string& why, bool& damaged, bool& begun)
{
    damaged = false;
    begun = false;
    const int from = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        why = std::strerror(errno);
        return false;
    }
    const int to = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (to < 0) {
        why = std::strerror(errno);
        ::close(from);
        return false;
    }
    if (!lockForCopy(to, file, stopped, why) || !copyFits(temp, file, why)) {
        ::close(to);
        ::close(from);
        return false;
    }
    begun = true;
    damaged = true;
    bool ok = ::ftruncate(to, 0) == 0;
    std::vector<char> buf(1 << 16);
    for (; ok;) {
        const ssize_t n = ::read(from, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(to, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    const int e = errno;
    ::close(from);
    if (::close(to) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    } else if (!ok) {
        why = std::strerror(e);
    }
    if (!ok)
        why += " (it was written in place and is incomplete)";
    damaged = !ok;
    return ok;
}

// The temporary files of every stage of the process, for a signal handler to remove: a
// slot is taken (1), filled, then made live (2); the handler reads live slots only.
constexpr int kTempSlots = 64;
struct TempSlot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
TempSlot g_temps[kTempSlots];

int holdTemporary(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kTempSlots; ++i) {
        int expected = 0;
        if (g_temps[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(g_temps[i].path, path.c_str(), path.size() + 1);
            g_temps[i].state.store(2);
            return i;
        }
    }
    return -1;
}

void dropTemporary(int slot)
{
    if (slot >= 0 && slot < kTempSlots)
        g_temps[slot].state.store(0);
}

// Async-signal-safe: only atomic loads and unlink().
void removeTemporaries()
{
    for (TempSlot& t : g_temps)
        if (t.state.load() == 2)
            ::unlink(t.path);
}

extern "C" void kxEndOnSignal(int sig)
{
    removeTemporaries();
    // The handler was reset on entry: the signal, delivered again, does what it would have.
    ::raise(sig);
}

} // namespace kxout

// ================================================================ KxOutputFiles

std::vector<std::string> KxOutputFiles::inputsOf(KxDecodePipe* pipe)
{
    std::vector<std::string> out;
    if (!pipe)
        return out;
    Any many;
    try {
        pipe->getParam("filenames", many);
    } catch (const KxException&) {
        many.clear();
    }
    if (many.type() == Any::Vector) {
        for (const Any& f : many.asVector())
            if (f.isText() && !f.asString().empty())
                out.push_back(f.asString());
        return out;
    }
    const std::string one = textOf(paramOf(pipe, "filename"));
    if (!one.empty())
        out.push_back(one);
    return out;
}

bool KxOutputFiles::sameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    const bool ea = ::stat(a.c_str(), &sa) == 0;
    const bool eb = ::stat(b.c_str(), &sb) == 0;
    if (ea && eb)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return absolutePath(a) == absolutePath(b);
}

std::string KxOutputFiles::fileKey(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    return "path " + absolutePath(path);
}

int KxOutputFiles::check(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                         std::string& err)
{
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (const std::string& in : inputs)
            if (sameFile(outputs[i], in)) {
                err = "the output file \"" + outputs[i] + "\" is the input file \"" + in +
                      "\"; choose another output name";
                return -1;
            }
        for (size_t j = 0; j < i; ++j)
            if (sameFile(outputs[i], outputs[j])) {
                err = "the output files \"" + outputs[j] + "\" and \"" + outputs[i] +
                      "\" are one file; choose other output names";
                return -1;
            }
    }
    return 0;
}

int KxOutputFiles::checkReadFiles(const std::vector<std::string>& outputs, const std::vector<std::string>& reads,
                                  std::string& err)
{
    for (const std::string& out : outputs)
        for (const std::string& f : reads)
            if (!f.empty() && sameFile(out, f)) {
                err = "the output file \"" + out + "\" is \"" + f +
                      "\", which the run reads; choose another output name";
                return -1;
            }
    return 0;
}

namespace {

struct ProgramFiles {
    std::mutex lock;
    std::vector<std::string> files;
};

ProgramFiles& programFileList()
{
    static ProgramFiles* const list = new ProgramFiles(); // lives until the process ends
    return *list;
}

} // namespace

void KxOutputFiles::addProgramFiles(const std::vector<std::string>& files)
{
    ProgramFiles& p = programFileList();
    std::lock_guard<std::mutex> l(p.lock);
    for (const std::string& f : files)
        if (!f.empty() && std::find(p.files.begin(), p.files.end(), f) == p.files.end())
            p.files.push_back(f);
}

std::vector<std::string> KxOutputFiles::programFiles()
{
    ProgramFiles& p = programFileList();
    std::lock_guard<std::mutex> l(p.lock);
    return p.files;
}

int KxOutputFiles::checkProgramFiles(const std::vector<std::string>& outputs, std::string& err)
{
    const std::vector<std::string> own = programFiles();
    for (const std::string& out : outputs)
        for (const std::string& f : own)
            if (sameFile(out, f)) {
                err = programFileRefusal(out, f);
                return -1;
            }
    return 0;
}

std::string KxOutputFiles::programFileRefusal(const std::string& output, const std::string& programFile)
{
    return "the output file \"" + output + "\" is \"" + programFile +
           "\", one of the program's own settings files, which it reads; choose another output name";
}

namespace {

bool endsWithFilename(const std::string& key)
{
    static const std::string kEnd = "filename";
    if (key.size() < kEnd.size())
        return false;
    for (size_t i = 0; i < kEnd.size(); ++i) {
        const char c = key[key.size() - kEnd.size() + i];
        if ((c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) != kEnd[i])
            return false;
    }
    return true;
}

void collectFilterFiles(const Any& v, const std::string& key, std::vector<std::string>& out)
{
    if (v.type() == Any::Dict) {
        for (const auto& entry : v.asDict())
            collectFilterFiles(entry.second, entry.first, out);
    } else if (v.type() == Any::Vector) {
        for (const Any& e : v.asVector())
            collectFilterFiles(e, key, out);
    } else if (v.isText() && endsWithFilename(key)) {
        const std::string f = v.asString();
        if (!f.empty())
            out.push_back(f);
    }
}

} // namespace

std::vector<std::string> KxOutputFiles::filterFiles(const AnyDict& process)
{
    std::vector<std::string> out;
    for (const auto& entry : process)
        collectFilterFiles(entry.second, entry.first, out);
    return out;
}

int KxOutputFiles::checkTargets(const std::vector<std::string>& outputs, std::string& err)
{
    for (const std::string& name : outputs) {
        struct stat st;
        if (::stat(name.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
                err = kxout::refusal(name, st.st_mode);
                return -1;
            }
            // An existing file the user may not write is not replaced behind its back.
            if (S_ISREG(st.st_mode) && kxout::appendOnly(name)) {
                err = "cannot write \"" + name + "\": the file is append-only (chattr +a), so it can only grow and "
                                                 "cannot be replaced";
                return -1;
            }
            if (::access(name.c_str(), W_OK) != 0) {
                const int e = errno;
                err = "cannot write \"" + name + "\": " + std::strerror(e) +
                      (e == EACCES || e == EPERM ? std::string(" (the file is write-protected or another user's)")
                                                 : std::string());
                return -1;
            }
            continue;
        }
        const int e = errno;
        if (e != ENOENT && e != ENOTDIR) {
            err = "cannot write \"" + name + "\": " + std::strerror(e);
            return -1;
        }
        const std::string folder = kxout::folderOf(kxout::linkDestination(name));
        if (kxout::isFolder(folder)) {
            if (kxout::appendOnly(folder)) {
                err = "cannot write \"" + name + "\": its folder \"" + folder + "\" is append-only (chattr +a), so " +
                      "a finished file cannot be renamed into it";
                return -1;
            }
            continue;
        }
        struct stat fs;
        const bool inTheWay = ::lstat(folder.c_str(), &fs) == 0;
        if (kxout::isOutFolder(folder) && kxout::isFolder(kxout::folderOf(folder))) {
            if (!inTheWay)
                continue; // made when the run starts
            err = "cannot make the folder \"" + folder + "\" for the output: a file of that name is in the way";
            return -1;
        }
        err = inTheWay ? "\"" + folder + "\" is not a folder"
                       : "the folder \"" + folder + "\" does not exist";
        return -1;
    }
    return 0;
}

std::string KxOutputFiles::logfileOf(const std::string& output)
{
    if (output.empty())
        return {};
    // Nothing is put beside a device or a FIFO ("/dev/null.log").
    struct stat st;
    if (::stat(output.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)))
        return {};
    return output + ".log";
}

int KxOutputFiles::checkLogfile(const std::string& log, const std::vector<std::string>& outputs,
                                const std::vector<std::string>& inputs, const std::vector<std::string>& reads,
                                std::string& err)
{
    const std::string quoted = "the log file \"" + log + "\"";
    const char* const choose = "; choose another output name, or switch the log file off";
    for (const std::string& in : inputs)
        if (sameFile(log, in)) {
            err = quoted + " is the input file \"" + in + "\"" + choose;
            return -1;
        }
    for (const std::string& f : reads)
        if (!f.empty() && sameFile(log, f)) {
            err = quoted + " is \"" + f + "\", which the run reads" + choose;
            return -1;
        }
    for (const std::string& out : outputs)
        if (sameFile(log, out)) {
            err = quoted + " is the output file \"" + out + "\"" + choose;
            return -1;
        }
    for (const std::string& f : programFiles())
        if (sameFile(log, f)) {
            err = quoted + " is \"" + f + "\", one of the program's own settings files, which it reads" + choose;
            return -1;
        }
    if (const std::string why = kxout::linkRefusal(log); !why.empty()) {
        err = "the log file is not written: " + why + choose;
        return -1;
    }
    return 0;
}

int KxOutputFiles::makeOutFolders(const std::vector<std::string>& outputs, std::vector<std::string>& made,
                                  std::string& err)
{
    for (const std::string& name : outputs) {
        const std::string folder = kxout::folderOf(kxout::linkDestination(name));
        if (kxout::isFolder(folder) || !kxout::isOutFolder(folder) || !kxout::isFolder(kxout::folderOf(folder)))
            continue;
        if (::mkdir(folder.c_str(), 0777) == 0) {
            made.push_back(folder);
            continue;
        }
        const int e = errno;
        if (e == EEXIST && kxout::isFolder(folder))
            continue;
        err = "cannot make the folder \"" + folder + "\" for the output: " +
              (e == EEXIST ? std::string("a file of that name is in the way") : std::string(std::strerror(e)));
        return -1;
    }
    return 0;
}

// ================================================================ KxOutputStage

KxOutputStage::~KxOutputStage()
{
    discard();
}

std::FILE* KxOutputStage::create(const std::string& target, std::string& err, Links links)
{
    if (links == Links::Refuse)
        if (const std::string why = kxout::linkRefusal(target); !why.empty()) {
            err = why;
            return nullptr;
        }
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)))
        return openDirect(target, err);
    if (exists && !S_ISREG(st.st_mode)) {
        err = kxout::refusal(target, st.st_mode);
        return nullptr;
    }
    if (!exists && errno != ENOENT) {
        err = std::string(std::strerror(errno));
        return nullptr;
    }
    // A link is written through: the temporary name goes beside the file it names. (Where
    // links are refused, a link made since the look above is replaced, not written through.)
    const std::string file = links == Links::Follow ? kxout::linkDestination(target) : target;
    std::string dir, name;
    splitPath(file, dir, name);
    // A rename the folder will refuse is seen now, not after the whole run.
    if (std::string why; exists && st.st_nlink == 1 && kxout::renameRefused(dir, st, why))
        return openInPlace(target, file, why, err);
    std::string pattern = dir + "/." + kxout::temporaryStem(dir, name) + ".kxpart-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0) {
        const int e = errno;
        if (exists && (e == EACCES || e == EPERM || e == EROFS))
            return openInPlace(target, file,
                               "its folder \"" + dir + "\" takes no new file (" + std::strerror(e) + ")", err);
        err = "cannot create a file in \"" + dir + "\": " + std::strerror(e);
        return nullptr;
    }
    // The temporary file stays private to its writer (mkstemp: 0600) while it is written;
    // commit() gives it the earlier file's permission bits, owner and group, or those a
    // newly created file would have.
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        err = std::string("cannot open a temporary file: ") + std::strerror(errno);
        ::close(fd);
        ::unlink(buf.data());
        return nullptr;
    }
    Entry e;
    e.temp = buf.data();
    e.target = target;
    e.file = file;
    e.slot = kxout::holdTemporary(e.temp);
    // The folder as it is now: should it be moved during the run, the finished file is
    // still found there and named (folderGone).
    e.folder = folderFd(dir);
    if (exists) {
        e.mode_bits = st.st_mode & 07777;
        e.uid = st.st_uid;
        e.gid = st.st_gid;
        e.hadFile = true;
        // Every name of a file with several hard links sees the new content: the finished
        // file is copied into it rather than renamed over one of its names.
        e.copyBack = st.st_nlink > 1;
        if (e.copyBack)
            kx_log()->info("\"%s\" has %lu names (hard links): the finished output is copied into it, so that "
                           "every name sees it.",
                           target.c_str(), static_cast<unsigned long>(st.st_nlink));
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        e.mode_bits = 0666 & ~mask;
    }
    std::lock_guard<std::mutex> l(m_lock);
    m_entries.push_back(e);
    return f;
}

// A device or a FIFO takes the bytes as they come; nothing is made in its place.
std::FILE* KxOutputStage::openDirect(const std::string& target, std::string& err)
{
    // Without a reader a FIFO refuses at once instead of waiting for one.
    const int fd = ::open(m_scratch ? "/dev/null" : target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        err = errno == ENXIO ? "no process reads the FIFO \"" + target + "\""
                             : "cannot open \"" + target + "\": " + std::strerror(errno);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); // writes wait for the reader
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        err = "cannot open \"" + target + "\": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    Entry e;
    e.target = target;
    e.file = target;
    e.mode = Direct;
    std::lock_guard<std::mutex> l(m_lock);
    m_entries.push_back(e);
    return f;
}

// The folder takes no temporary file but the file may be written: it is written where it
// is, and loses its content with the run's first byte (beginWriting).
std::FILE* KxOutputStage::openInPlace(const std::string& target, const std::string& file,
                                      const std::string& folderWhy, std::string& err)
{
    // Read access too where the file grants it: a multiplexer may read back what it wrote.
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM))
        fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        err = folderWhy + ", and the file itself cannot be written (" + std::strerror(errno) + ")";
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        err = "cannot open \"" + target + "\": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    kx_log()->warning("\"%s\" is written in place, because %s: its earlier content is replaced as the run "
                      "writes, so a run that fails or is stopped leaves it incomplete.",
                      target.c_str(), folderWhy.c_str());
    Entry e;
    e.target = target;
    e.file = file;
    e.mode = InPlace;
    std::lock_guard<std::mutex> l(m_lock);
    m_entries.push_back(e);
    return f;
}

void KxOutputStage::beginWriting(const std::string& target)
{
    std::lock_guard<std::mutex> l(m_lock);
    for (Entry& e : m_entries)
        if (e.target == target && e.mode == InPlace && !e.replaced) {
            if (::truncate(e.file.c_str(), 0) != 0 && e.failure.empty())
                e.failure = std::strerror(errno);
            e.replaced = true;
        }
}

void KxOutputStage::setFailed(const std::string& target, const std::string& why)
{
    std::lock_guard<std::mutex> l(m_lock);
    for (Entry& e : m_entries)
        if (e.target == target && e.failure.empty())
            e.failure = why;
}

int KxOutputStage::commit(std::string& err, const std::function<bool()>& stopped)
{
    std::vector<Entry> entries;
    {
        std::lock_guard<std::mutex> l(m_lock);
        entries.swap(m_entries);
    }
    int rc = 0;
    for (const Entry& e : entries)
        if (!e.failure.empty()) {
            err = "cannot write \"" + e.target + "\": " + e.failure;
            if (e.mode == InPlace && e.replaced)
                err += " (it was written in place and is incomplete)";
            rc = -1;
        }
    for (const Entry& e : entries) {
        if (e.mode != Temporary)
            continue;
        bool keep = false; // the finished output stays: the file it should replace is damaged
        if (rc == 0) {
            std::string why;
            bool damaged = false;
            bool begun = true;
            if (e.copyBack ? !kxout::copyInto(e.temp, e.file, stopped, why, damaged, begun)
                           : !kxout::finishTemporary(e.temp, e.file, e.mode_bits, e.uid, e.gid, e.hadFile, why)) {
                if (const std::string gone = folderGone(e, keep); !gone.empty()) {
                    err = "cannot put the finished output into \"" + e.target + "\": " + gone;
                } else if (!begun) {
                    err = "cannot put the finished output into \"" + e.target + "\", which has more than one name " +
                          "(hard links) and so is copied into: " + why + "; \"" + e.target + "\" stays as it was";
                } else {
                    err = "cannot write \"" + e.target + "\": " + why;
                    keep = damaged;
                    if (keep)
                        err += "; the finished output is kept in \"" + e.temp + "\"";
                }
                rc = -1;
            }
        }
        if (!keep && (rc != 0 || e.copyBack))
            removeTemporary(e);
        kxout::dropTemporary(e.slot);
    }
    closeFolders();
    return rc;
}

int KxOutputStage::folderFd(const std::string& dir)
{
    std::lock_guard<std::mutex> l(m_lock);
    for (const auto& [name, fd] : m_folders)
        if (name == dir)
            return fd;
    const int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        m_folders.emplace_back(dir, fd);
    return fd;
}

void KxOutputStage::closeFolders()
{
    std::vector<std::pair<std::string, int>> folders;
    {
        std::lock_guard<std::mutex> l(m_lock);
        folders.swap(m_folders);
    }
    for (const auto& f : folders)
        ::close(f.second);
}

void KxOutputStage::removeTemporary(const Entry& e)
{
    std::string dir, name;
    splitPath(e.temp, dir, name);
    if (e.folder < 0 || ::unlinkat(e.folder, name.c_str(), 0) != 0)
        ::unlink(e.temp.c_str());
}

std::string KxOutputStage::folderGone(const Entry& e, bool& kept)
{
    kept = false;
    std::string dir, name;
    splitPath(e.temp, dir, name);
    struct stat was, now;
    if (e.folder < 0 || ::fstat(e.folder, &was) != 0)
        return {};
    if (::stat(dir.c_str(), &now) == 0 && now.st_dev == was.st_dev && now.st_ino == was.st_ino)
        return {};
    // Where the folder is now, as the kernel knows it.
    std::vector<char> buf(PATH_MAX + 1);
    const std::string self = "/proc/self/fd/" + std::to_string(e.folder);
    const ssize_t n = ::readlink(self.c_str(), buf.data(), buf.size() - 1);
    const std::string where = n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
    static const std::string kDeleted = " (deleted)";
    struct stat file;
    if (where.empty() || (where.size() > kDeleted.size() && where.compare(where.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) ||
        ::fstatat(e.folder, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0)
        return "its folder \"" + dir + "\" was removed during the run, and the finished output with it";
    // Kept where it is, with the permissions it would have had in place.
    ::fchmodat(e.folder, name.c_str(), e.mode_bits, 0);
    kept = true;
    return "its folder \"" + dir + "\" is gone (moved to \"" + where +
           "\" during the run); the finished output is kept in \"" + where + "/" + name + "\"";
}

void KxOutputStage::discard()
{
    std::vector<Entry> entries;
    {
        std::lock_guard<std::mutex> l(m_lock);
        entries.swap(m_entries);
    }
    for (const Entry& e : entries) {
        if (e.mode != Temporary)
            continue;
        removeTemporary(e);
        kxout::dropTemporary(e.slot);
    }
    closeFolders();
}

bool KxOutputStage::empty() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_entries.empty();
}

int KxOutputStage::streamsWithFrames(int enough) const
{
    std::vector<Entry> entries;
    {
        std::lock_guard<std::mutex> l(m_lock);
        entries = m_entries;
    }
    for (const Entry& e : entries)
        if (e.mode == Direct)
            return -1;
    int n = 0;
    for (const Entry& e : entries) {
        if (n >= enough)
            break;
        n += kxout::streamsDecoded(e.mode == Temporary ? e.temp : e.file);
    }
    return n;
}

bool KxOutputStage::replacedInPlace() const
{
    std::lock_guard<std::mutex> l(m_lock);
    for (const Entry& e : m_entries)
        if (e.mode == InPlace && e.replaced)
            return true;
    return false;
}

void KxOutputStage::guardProcess()
{
    auto atDefault = [](int sig) {
        struct sigaction old;
        return ::sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL;
    };
    for (int sig : {SIGPIPE, SIGXFSZ})
        if (atDefault(sig))
            ::signal(sig, SIG_IGN);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU,
                    SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS}) {
        if (!atDefault(sig))
            continue;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = kxout::kxEndOnSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        ::sigaction(sig, &sa, nullptr);
    }
}

// ================================================================ KxTempFolder

const std::string& KxTempFolder::path()
{
    if (m_path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kxpass-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()))
            m_path = buf.data();
        else
            kx_dbg()->log(KX_DBG_ERROR, "Cannot create a folder for two-pass statistics: %s",
                          std::strerror(errno));
    }
    return m_path;
}

void KxTempFolder::remove()
{
    if (m_path.empty())
        return;
    if (DIR* d = ::opendir(m_path.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            ::unlink((m_path + "/" + e->d_name).c_str());
        }
        ::closedir(d);
    }
    ::rmdir(m_path.c_str());
    m_path.clear();
}
