// The registry file format:
//   [Software\Corvanta\DirectShow\MPEGVideoDecoder]
//   "YV12"=dword:00000001
//   "LastUsedColorSpace"=sz:"YUY2"
//   "FilterData"=hex:02,00,00,00
//   @=sz:"default value"
// Names and texts are quoted with \\ and \" escapes; blank lines and lines starting with ';'
// are skipped. Anything else makes the file damaged.

#include "regfile.h"
#include "kxreg/winreg.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kxreg {

// Compares byte by byte after tolower. The unsigned char cast is required, because tolower is
// undefined for negative values other than EOF.
bool equalNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string normalisePath(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

// The result points into the keys vector, so adding or erasing a key makes it invalid.
Key* Hive::find(const std::string& path)
{
    for (Key& k : keys)
        if (equalNoCase(k.path, path))
            return &k;
    return nullptr;
}

// The added backslash keeps "Soft" from counting "Software" as its child. The strict size test
// leaves the key itself out. An empty path matches nothing, since stored paths have no leading
// backslash.
bool Hive::hasSubkeys(const std::string& path) const
{
    const std::string prefix = path + "\\";
    for (const Key& k : keys)
        if (k.path.size() > prefix.size() && equalNoCase(k.path.substr(0, prefix.size()), prefix))
            return true;
    return false;
}

// The environment is read on each call. An XDG_CONFIG_HOME that is not an absolute path is ignored
// in favour of HOME, and /tmp serves when neither is usable.
std::string filePath()
{
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.config";
    else
        base = "/tmp";
    return base + "/Corvanta/registry.ini";
}

namespace {

std::string quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Reads a quoted text at `pos`; moves `pos` past it.
bool unquote(const std::string& line, size_t& pos, std::string& out)
{
    if (pos >= line.size() || line[pos] != '"')
        return false;
    out.clear();
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        // A backslash must be followed by a backslash or a quote, the two characters that quote
        // escapes; any other pair makes the line damaged.
        if (c == '\\') {
            if (++pos >= line.size())
                return false;
            c = line[pos];
            if (c != '\\' && c != '"')
                return false;
        }
        out += c;
    }
    return false;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Parses one name=value line strictly: no spaces around the parts and nothing after the value. On
// false, v may already be partly filled and must be dropped.
bool parseValue(const std::string& line, Value& v)
{
    size_t pos = 0;
    if (line.compare(0, 2, "@=") == 0) {
        v.name.clear();
        // Leaves pos on the '=' so that the check below serves the default value and quoted names
        // alike.
        pos = 1;
    } else if (!unquote(line, pos, v.name)) {
        return false;
    }
    if (pos >= line.size() || line[pos] != '=')
        return false;
    ++pos;
    const std::string rest = line.substr(pos);
    if (rest.compare(0, 6, "dword:") == 0) {
        const std::string digits = rest.substr(6);
        // Exactly eight digits are required, which also means the shifts below cannot push a digit
        // out of the 32 bits.
        if (digits.size() != 8)
            return false;
        uint32_t n = 0;
        for (char c : digits) {
            int d = hexDigit(c);
            if (d < 0)
                return false;
            n = n << 4 | static_cast<uint32_t>(d);
        }
        v.type = 4;
        v.data.resize(4);
        // The number is kept as its four bytes in the machine's own order, as a caller would hand
        // over a DWORD; format reads them back the same way.
        std::memcpy(v.data.data(), &n, 4);
        return true;
    }
    if (rest.compare(0, 3, "sz:") == 0) {
        size_t p = 3;
        std::string text;
        if (!unquote(rest, p, text) || p != rest.size())
            return false;
        v.type = 1;
        v.data.assign(text.begin(), text.end());
        // The terminating zero is not in the file but belongs to the value in memory, so sz:"YUY2"
        // yields five bytes.
        v.data.push_back(0);
        return true;
    }
    if (rest.compare(0, 4, "hex:") == 0) {
        v.type = 3;
        v.data.clear();
        const std::string body = rest.substr(4);
        // Each round takes two digits and then, unless the text ends, a comma that must have
        // something after it. "02,00" gives two bytes, "02," is refused, and an empty body is a
        // valid value without bytes.
        for (size_t i = 0; i < body.size();) {
            if (i + 2 > body.size())
                return false;
            int h = hexDigit(body[i]), l = hexDigit(body[i + 1]);
            if (h < 0 || l < 0)
                return false;
            v.data.push_back(static_cast<BYTE>(h << 4 | l));
            i += 2;
            if (i < body.size()) {
                if (body[i] != ',' || i + 1 == body.size())
                    return false;
                ++i;
            }
        }
        return true;
    }
    return false;
}

} // namespace

// Stops at the first damaged line, leaving the keys read so far in out; a caller must not use them
// after false.
bool parse(const std::string& text, Hive& out)
{
    out.keys.clear();
    Key* current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3)
                return false;
            const std::string path = normalisePath(line.substr(1, line.size() - 2));
            // Duplicate sections are refused without regard to case, as are duplicate values
            // below, so a lookup can match only one entry.
            if (path.empty() || out.find(path))
                return false;
            out.keys.push_back(Key{path, {}});
            // Adding a key may move the whole vector, so current is taken anew after each
            // push_back.
            current = &out.keys.back();
            continue;
        }
        if (!current)
            return false;
        Value v;
        if (!parseValue(line, v))
            return false;
        for (const Value& old : current->values)
            if (equalNoCase(old.name, v.name))
                return false;
        current->values.push_back(std::move(v));
    }
    return true;
}

// Writes what parse accepts. The leading comment and the blank lines between sections are skipped
// on reading.
std::string format(const Hive& hive)
{
    std::string out = "; Per-user registry store\n";
    for (const Key& k : hive.keys) {
        out += "\n[" + k.path + "]\n";
        for (const Value& v : k.values) {
            out += v.name.empty() ? std::string("@") : quote(v.name);
            out += '=';
            // The longest text put here, "dword:" with eight digits, needs 15 bytes with its
            // terminator.
            char buf[16];
            if (v.type == 4 && v.data.size() == 4) {
                uint32_t n;
                std::memcpy(&n, v.data.data(), 4);
                std::snprintf(buf, sizeof buf, "dword:%08x", n);
                // The sz form is used only for text with one zero, at its very end, because that
                // zero is dropped here and added again by parseValue. Everything else falls to
                // hex, which keeps the bytes exactly but is read back as type 3.
                out += buf;
            } else if (v.type == 1 && !v.data.empty() && v.data.back() == 0 &&
                       std::memchr(v.data.data(), 0, v.data.size() - 1) == nullptr) {
                out += "sz:" + quote(std::string(v.data.begin(), v.data.end() - 1));
            } else {
                out += "hex:";
                for (size_t i = 0; i < v.data.size(); ++i) {
                    std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", v.data[i]);
                    out += buf;
                }
            }
            out += '\n';
        }
    }
    return out;
}

namespace {

std::mutex g_mutex;

std::string dirOf(const std::string& p)
{
    return p.substr(0, p.rfind('/'));
}

// Creates missing parents first; the recursion ends at a directory that exists or at the empty
// string left above the top level. EEXIST counts as success because another process may create the
// directory between stat and mkdir.
bool makeDirs(const std::string& dir)
{
    if (dir.empty())
        return true;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (!makeDirs(dirOf(dir)))
        return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Holds the lock file's lock (shared or exclusive) for a scope.
class FileLock {
public:
    FileLock(const std::string& file, bool exclusive)
    {
        // The lock sits on a separate file because writeFile replaces the store by rename. A lock
        // on the store itself would stay with the old file while others opened the new one.
        const std::string lockPath = file + ".lock";
        // Only writers create the directory. For a reader without one, the open below fails and
        // the lock is simply not held.
        if (exclusive)
            makeDirs(dirOf(file));
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Blocks until the lock is granted. Closing the descriptor in the destructor gives it up.
        if (m_fd >= 0 && flock(m_fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

LoadResult readFile(const std::string& file, Hive& out)
{
    out.keys.clear();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? LoadResult::Ok : LoadResult::IoError;
    std::string text;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    if (n < 0)
        return LoadResult::IoError;
    return parse(text, out) ? LoadResult::Ok : LoadResult::Damaged;
}

// Writes a temporary file in the store's own directory, since rename is atomic only within one
// file system. The order matters: the data is synced and closed before the rename, so readers see
// either the old file or the complete new one. On failure the temporary file is removed and the
// store stays as it was.
bool writeFile(const std::string& file, const std::string& text)
{
    if (!makeDirs(dirOf(file)))
        return false;
    std::string tmp = file + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0)
        return false;
    fchmod(fd, 0600);
    size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmp.c_str(), file.c_str()) == 0)
        return true;
    ::unlink(tmp.c_str());
    return false;
}

} // namespace

LoadResult load(Hive& out)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    const std::string file = filePath();
    // Whether the lock is held is not checked: without a store directory there is no lock file
    // either, and readFile then reports an empty hive.
    FileLock lock(file, false);
    return readFile(file, out);
}

LONG update(const std::function<LONG(Hive&, bool&)>& edit)
{
    // The mutex and the file lock stay held from the read to the rename, so no other update can
    // slip in between and be lost. The edit function therefore must not call load or update: the
    // mutex is not recursive.
    std::lock_guard<std::mutex> guard(g_mutex);
    const std::string file = filePath();
    FileLock lock(file, true);
    if (!lock.held())
        return ERROR_WRITE_FAULT;
    Hive hive;
    switch (readFile(file, hive)) {
    case LoadResult::Damaged:
        return ERROR_BADDB;
    case LoadResult::IoError:
        return ERROR_WRITE_FAULT;
    case LoadResult::Ok:
        break;
    }
    bool changed = false;
    const LONG rc = edit(hive, changed);
    // An error from edit discards its changes, because only the hive in memory was touched.
    // Without changed the file is not rewritten.
    if (rc != ERROR_SUCCESS || !changed)
        return rc;
    return writeFile(file, format(hive)) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

} // namespace kxreg
