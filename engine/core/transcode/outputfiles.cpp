// Which files an output name stands for, whether a run may write them, and writing them
// under temporary names until the run has succeeded.

#include "kxplugcore/outputfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "kxplugcore/codec.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"

namespace {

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

// A parameter read that never throws.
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

// The folder of a path ("." when none) and its file part.
void splitPath(const std::string& path, std::string& dir, std::string& file)
{
    const size_t slash = path.find_last_of('/');
    dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    file = slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path with its folder made absolute and free of links, so that two spellings of one
// not-yet-existing file compare equal.
std::string absolutePath(const std::string& path)
{
    std::string dir, file;
    splitPath(path, dir, file);
    char buf[PATH_MAX];
    if (::realpath(dir.c_str(), buf))
        return std::string(buf) + (std::strcmp(buf, "/") == 0 ? "" : "/") + file;
    return path;
}

}  // namespace

// ================================================================ KxOutputFiles

std::vector<std::string> KxOutputFiles::files(const std::string& name, KxEncodePipe* pipe)
{
    std::vector<std::string> out;
    if (name.empty())
        return out;
    KxMuxer* mux = pipe ? pipe->muxer() : nullptr;
    const bool perStream = paramOf(mux, "filePerStream").isNumber() &&
                           paramOf(mux, "filePerStream").asInt() != 0;
    if (!perStream) {
        out.push_back(name);
        return out;
    }
    // The streams in the order the multiplexer writes them: video, then audio.
    struct Slot {
        int type;
        int number;
    };
    std::vector<Slot> slots;
    for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
        for (int i = 0; i < pipe->nrStreams(t); ++i)
            slots.push_back(Slot{t, i});
    std::string dir, file;
    splitPath(name, dir, file);
    const size_t dot = file.find_last_of('.');
    const std::string base = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string suffix = dot == std::string::npos ? std::string() : file.substr(dot + 1);
    std::vector<std::string> exts = split(suffix, ',');
    bool list = exts.size() > 1 && exts.size() == slots.size();
    for (const std::string& e : exts)
        list = list && !e.empty();
    const std::string prefix = name.find('/') == std::string::npos ? std::string() : dir + "/";
    if (list) {
        out.push_back(prefix + base + "." + exts[0]);
    } else {
        // The name is the main file; the others take the multiplexer's own extensions.
        out.push_back(name);
        exts = split(textOf(paramOf(mux, "extension")), ',');
    }
    for (size_t k = 1; k < slots.size() && k < exts.size(); ++k) {
        if (exts[k].empty())
            continue;
        const Slot& s = slots[k];
        out.push_back(prefix + base + (s.number > 0 ? "_" + std::to_string(s.number) : std::string()) +
                      "." + exts[k]);
    }
    return out;
}

std::vector<std::string> KxOutputFiles::files(KxEncodePipe* pipe)
{
    return pipe ? files(textOf(paramOf(pipe, "filename")), pipe) : std::vector<std::string>();
}

std::string KxOutputFiles::mainFile(const std::string& name, KxEncodePipe* pipe)
{
    const std::vector<std::string> f = files(name, pipe);
    return f.empty() ? std::string() : f.front();
}

std::vector<std::string> KxOutputFiles::existing(const std::vector<std::string>& files)
{
    std::vector<std::string> out;
    struct stat st;
    for (const std::string& f : files)
        if (::lstat(f.c_str(), &st) == 0)
            out.push_back(f);
    return out;
}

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

// ================================================================ KxOutputStage

KxOutputStage::~KxOutputStage()
{
    discard();
}

std::FILE* KxOutputStage::create(const std::string& target, std::string& err)
{
    std::string dir, file;
    splitPath(target, dir, file);
    std::string pattern = dir + "/." + file + ".kxpart-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0) {
        err = "cannot create a file in \"" + dir + "\": " + std::strerror(errno);
        return nullptr;
    }
    // The finished file gets the permissions a newly created one would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        err = std::string("cannot open a temporary file: ") + std::strerror(errno);
        ::close(fd);
        ::unlink(buf.data());
        return nullptr;
    }
    std::lock_guard<std::mutex> l(m_lock);
    m_entries.push_back(Entry{buf.data(), target, std::string()});
    return f;
}

void KxOutputStage::setFailed(const std::string& target, const std::string& why)
{
    std::lock_guard<std::mutex> l(m_lock);
    for (Entry& e : m_entries)
        if (e.target == target && e.failure.empty())
            e.failure = why;
}

int KxOutputStage::commit(std::string& err)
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
            rc = -1;
        }
    for (const Entry& e : entries) {
        if (rc == 0 && ::rename(e.temp.c_str(), e.target.c_str()) != 0) {
            err = "cannot write \"" + e.target + "\": " + std::strerror(errno);
            rc = -1;
        }
        if (rc != 0)
            ::unlink(e.temp.c_str());
    }
    return rc;
}

void KxOutputStage::discard()
{
    std::vector<Entry> entries;
    {
        std::lock_guard<std::mutex> l(m_lock);
        entries.swap(m_entries);
    }
    for (const Entry& e : entries)
        ::unlink(e.temp.c_str());
}

bool KxOutputStage::empty() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_entries.empty();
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
