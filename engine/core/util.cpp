// Engine utilities.

#include "kxplugcore/kxhelpers.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
}

#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/log.h"

// ---------------------------------------------------------------------------------------
// Numbers

bool KxUtil::ratio(double x, int& num, int& den, int maxDen, double eps)
{
    // Both outputs are zeroed first, so a rejected input leaves 0/0. A false return from the final
    // eps test is different: num and den then still hold the best fraction found.
    num = 0;
    den = 0;
    if (!std::isfinite(x) || maxDen < 1)
        return false;
    const double ax = std::fabs(x);
    // With ax below INT_MAX, the numerator for d = 1 still fits an int. The sign is split off here
    // and put back at the end, so the search sees non-negative values.
    if (ax >= static_cast<double>(INT_MAX))
        return false;
    const int sign = x < 0 ? -1 : 1;

    // Three candidates, by preference:
    // - the simplest fraction equal to x in double precision (30000/1001, 2.21);
    // - for a value that is a single-precision number, the simplest fraction that
    //   rounds to the same float: 2.2100000381469727 is 2.21 gone through a float, so
    //   221/100, where the nearest-convergent answer within 0.001 would be 42/19;
    // - else the fraction nearest to x.
    const double exactTol = 4 * std::numeric_limits<double>::epsilon() * ax;
    // True when the value survives a round trip through float: 0.5 does, the double 2.21 does not.
    const bool isFloat = static_cast<double>(static_cast<float>(ax)) == ax;
    const float axf = static_cast<float>(ax);

    int exactDen = 0, floatDen = 0, nearDen = 0;
    double exactNum = 0, floatNum = 0, nearNum = 0;
    double nearErr = HUGE_VAL;
    // Denominators rise from 1, so the first hit of each kind has the smallest one. For 0.5, d = 1
    // gives 0/1 with error 0.5, then d = 2 gives 1/2 with error 0 and the loop ends.
    for (int d = 1; d <= maxDen; ++d) {
        const double n = std::nearbyint(ax * d);
        // The numerator grows with d, so once it leaves the int range no later d can fit either.
        // For 1000000000.3 that happens at d = 3.
        if (n > static_cast<double>(INT_MAX))
            break;
        const double q = n / d;
        const double err = std::fabs(ax - q);
        // The comparison has to admit equality: for x = 0 the tolerance itself is 0, and this is
        // what yields 0/1.
        if (err <= exactTol) {
            exactNum = n;
            exactDen = d;
            break;
        }
        // Only the first float match is kept, and the loop goes on, because an exact match at a
        // larger d still takes precedence.
        if (isFloat && floatDen == 0 && static_cast<float>(q) == axf) {
            floatNum = n;
            floatDen = d;
        }
        // Strictly less, so on equal errors the smaller denominator stays.
        if (err < nearErr) {
            nearErr = err;
            nearNum = n;
            nearDen = d;
        }
    }
    double n = 0;
    if (exactDen) {
        n = exactNum;
        den = exactDen;
    } else if (floatDen) {
        n = floatNum;
        den = floatDen;
    } else if (nearDen) {
        n = nearNum;
        den = nearDen;
    } else {
        return false;
    }
    num = sign * static_cast<int>(n);
    // The test is strict and applies to whichever candidate was chosen, so an eps of 0 gives false
    // even for an exact fraction.
    return std::fabs(ax - n / den) < eps;
}

// A NaN on either side compares unequal, and so do equal values when eps is 0.
bool KxUtil::equ(double a, double b, double eps) { return std::fabs(a - b) < eps; }

// The cast to unsigned keeps the shift from dragging a sign bit along; 0x02000001 gives true.
bool KxUtil::isProfile2(int profile) { return (static_cast<unsigned>(profile) >> 24) == 0x02; }

// ---------------------------------------------------------------------------------------
// MD5

std::string KxUtil::md5Digest(const void* data, size_t size)
{
    uint8_t digest[16];
    static const uint8_t empty = 0;
    // Null data is hashed as a message of no bytes, whatever size says, and av_md5_sum still
    // receives a valid pointer.
    av_md5_sum(digest, data ? static_cast<const uint8_t*>(data) : &empty, data ? size : 0);

    static const char hex[] = "0123456789abcdef";
    std::string out(32, '0');
    for (int i = 0; i < 16; ++i) {
        // High nibble first, so the byte 0x3f becomes "3f".
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    return out;
}

std::string KxUtil::md5Digest(const Any& value, int length)
{
    std::string digest;
    switch (value.type()) {
    case Any::String:
    case Any::WString:
        digest = md5Digest(value.asString());
        break;
    case Any::Block:
        digest = md5Digest(value.data(), static_cast<size_t>(value.size()));
        break;
    default:
        digest = md5Digest(value.toString());
        break;
    }
    // The digest has 32 characters. A length of 8 keeps the first 8, 0 gives an empty string, and
    // a negative length or one of 32 and up leaves it whole.
    if (length >= 0 && length < static_cast<int>(digest.size()))
        digest.resize(static_cast<size_t>(length));
    return digest;
}

// ---------------------------------------------------------------------------------------
// Times

void KxUtil::sec2hms(int64_t secs, int& h, int& m, int& s)
{
    // The sign is dropped, so a caller that needs it must keep it, as msecToText does. Hours do
    // not wrap into days: 90061 gives 25, 1, 1.
    if (secs < 0)
        secs = -secs;
    h = static_cast<int>(secs / 3600);
    m = static_cast<int>((secs / 60) % 60);
    s = static_cast<int>(secs % 60);
}

void KxUtil::msec2hmsmsec(int64_t msecs, int& h, int& m, int& s, int& ms)
{
    if (msecs < 0)
        msecs = -msecs;
    ms = static_cast<int>(msecs % 1000);
    sec2hms(msecs / 1000, h, m, s);
}

std::string KxUtil::msecToText(int64_t msecs)
{
    int h, m, s, ms;
    msec2hmsmsec(msecs, h, m, s, ms);
    char buf[40];
    // The sign comes from the original argument because the split parts have lost it: -1500 prints
    // as "-0:00:01:500".
    std::snprintf(buf, sizeof buf, "%s%d:%02d:%02d:%03d", msecs < 0 ? "-" : "", h, m, s, ms);
    return buf;
}

namespace {

// Milliseconds of a time given in seconds, truncated; the small bias keeps values that
// are whole milliseconds in exact arithmetic (frame 3 at 30 fps) from dropping one.
int64_t secondsToMsec(double seconds)
{
    // Converting NaN or an infinity to an integer is undefined, so they become 0 here.
    if (!std::isfinite(seconds))
        return 0;
    const double ms = seconds * 1000.0;
    return static_cast<int64_t>(ms < 0 ? std::ceil(ms - 1e-6) : std::floor(ms + 1e-6));
}

char* copyOut(const std::string& text, char* buf)
{
    // The buffer must have room for 32 bytes: up to 31 characters and the terminator. Longer text
    // is cut, and a null buffer is simply handed back.
    if (!buf)
        return buf;
    const size_t n = std::min<size_t>(text.size(), 31);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return buf;
}

} // namespace

std::string KxUtil::printPos(int64_t frame, double fps)
{
    // Written as a negation so that a NaN rate lands here too, along with zero and negative ones.
    if (!(fps > 0))
        return msecToText(0);
    return msecToText(secondsToMsec(static_cast<double>(frame) / fps));
}

char* KxUtil::printPos(int64_t frame, double fps, char* buf) { return copyOut(printPos(frame, fps), buf); }

std::string KxUtil::printPos(const MediaTime& t)
{
    // Exact integer arithmetic: ticks to milliseconds, truncated toward zero.
    return msecToText(t.ticks() / (MediaTime::TicksPerSecond / 1000));
}

char* KxUtil::printPos(const MediaTime& t, char* buf) { return copyOut(printPos(t), buf); }

int64_t KxTimecode::msecs(bool dropFrame) const
{
    // The numerator is a divisor in both branches below, so an invalid rate has to leave first.
    if (!m_rate.isValid())
        return 0;
    const int64_t num = m_rate.num();
    const int64_t den = m_rate.den();
    // For 30000/1001, frame 1800 is 60000 ms here (1800 / 30), but 60060 ms by the clock time
    // further down.
    if (!dropFrame && den == 1001 && num % 1000 == 0) {
        // Non-drop-frame timecode counts frames at the nominal whole rate.
        const int64_t nominal = num / 1000;
        // Whole seconds are split off first, so only the remainder is multiplied by 1000. Frame
        // 1815 at nominal 30 gives 60 s and 15 frames, hence 60500 ms.
        const int64_t secs = m_frame / nominal;
        const int64_t rest = m_frame % nominal;
        return secs * 1000 + rest * 1000 / nominal;
    }
    // True clock time: frame * den / num seconds, in integer arithmetic where it fits.
    const __int128 ms = static_cast<__int128>(m_frame) * den * 1000 / num;
    // The product was formed in 128 bits; only the quotient is narrowed.
    return static_cast<int64_t>(ms);
}

std::string KxTimecode::toString(bool dropFrame) const { return KxUtil::msecToText(msecs(dropFrame)); }

char* KxTimecode::pprint(char* buf, bool dropFrame) const { return copyOut(toString(dropFrame), buf); }

void KxUtil::sleep(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---------------------------------------------------------------------------------------
// Texts

std::string KxUtil::vformat(const char* fmt, va_list ap)
{
    if (!fmt)
        return std::string();
    char small[256];
    va_list copy;
    // The first pass consumes the copy, which leaves ap usable for a second pass over the same
    // arguments.
    va_copy(copy, ap);
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    // vsnprintf returns the full length without the terminator, so 255 characters still fit the
    // stack buffer and 256 need the second pass.
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    // One extra byte takes the terminator and is trimmed off again afterwards.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, ap);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string KxUtil::format(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string out = vformat(fmt, ap);
    va_end(ap);
    return out;
}

// ---------------------------------------------------------------------------------------
// Debug output

void KxUtil::debugOutSetParam(const KxCodec* codec, const char* name, const Any& value)
{
    // Null pointers are replaced by text because passing null to %s is undefined.
    kx_dbg()->log(KX_DBG_VERBOSE, "%s.setParam(%s, %s) [%s]",
                  codec ? codec->name() : "(null)", name ? name : "(null)",
                  value.toString().c_str(), value.typeName());
}

namespace {

// Declared ahead because dumpDict and dumpValue call each other for nested containers.
void dumpValue(const std::string& prefix, const Any& v, int depth, int level);

void dumpDict(const AnyDict& d, int depth, int level)
{
    for (const auto& e : d)
        dumpValue(e.first, e.second, depth, level);
}

void dumpValue(const std::string& key, const Any& v, int depth, int level)
{
    // The depth must not be negative, or the cast would ask for an enormous string; debugOutDict
    // clamps it before the recursion starts.
    const std::string pad(static_cast<size_t>(depth) * 2, ' ');
    if (v.type() == Any::Dict) {
        kx_dbg()->log(level, "%s%s: {", pad.c_str(), key.c_str());
        dumpDict(v.asDict(), depth + 1, level);
        kx_dbg()->log(level, "%s}", pad.c_str());
    } else if (v.type() == Any::Vector) {
        const AnyVector& vec = v.asVector();
        kx_dbg()->log(level, "%s%s: [%d]", pad.c_str(), key.c_str(), vec.size());
        // Items are labelled by position, "[0]", "[1]" and so on, one level deeper. Unlike a
        // dictionary, a vector gets no closing line.
        for (int i = 0; i < vec.size(); ++i)
            dumpValue(KxUtil::format("[%d]", i), vec[i], depth + 1, level);
    } else {
        kx_dbg()->log(level, "%s%s = %s (%s)", pad.c_str(), key.c_str(), v.toString().c_str(),
                      v.typeName());
    }
}

} // namespace

void KxUtil::debugOutDict(const AnyDict& dict, int indent, int level)
{
    // A negative indent starts at the margin, and a level of 0 or less falls back to
    // KX_DBG_PROGRESS.
    dumpDict(dict, indent < 0 ? 0 : indent, level > 0 ? level : KX_DBG_PROGRESS);
}

// ---------------------------------------------------------------------------------------
// Library folder

std::string KxUtil::libraryPath()
{
    Dl_info info{};
    // Looking up the address of this very function finds the module that contains it, which is the
    // shared library when the code is linked into one, not the executable.
    if (dladdr(reinterpret_cast<void*>(&KxUtil::libraryPath), &info) == 0 || !info.dli_fname)
        return std::string();
    char resolved[PATH_MAX];
    std::string path = info.dli_fname;
    // Symbolic links are resolved before the folder is taken. If that fails, the name the loader
    // reported is used as it is.
    if (realpath(path.c_str(), resolved))
        path = resolved;
    return KxFile::dirName(path);
}

// ---------------------------------------------------------------------------------------
// Profile symbols

namespace {

// Guards the symbol map; the lookup and the registration below both hold it for as long as they
// touch the map.
std::mutex g_profileLock;

std::map<int, std::string>& profileSyms()
{
    // Created on first use and never deleted, so the map stays usable while other static objects
    // are being destroyed at exit.
    static std::map<int, std::string>* syms = new std::map<int, std::string>();
    return *syms;
}

} // namespace

std::string kxProfileToSym(int profile)
{
    {
        std::lock_guard<std::mutex> g(g_profileLock);
        auto it = profileSyms().find(profile);
        // The string is copied out while the lock is still held, so a concurrent registration
        // cannot change it midway.
        if (it != profileSyms().end())
            return it->second;
    }
    return KxUtil::format("0x%x", static_cast<unsigned>(profile));
}

void kxRegisterProfileSym(int profile, const std::string& sym)
{
    std::lock_guard<std::mutex> g(g_profileLock);
    // Registering a profile again replaces its earlier symbol.
    profileSyms()[profile] = sym;
}

// ---------------------------------------------------------------------------------------
// KxFile

std::string KxFile::homeDir()
{
    // An empty HOME counts as unset; the password database is asked next, and the root folder is
    // the last resort.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::string KxFile::joinPath(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    // An absolute second part replaces the first: "/a" and "/b" give "/b", while "a" and "b" give
    // "a/b".
    if (b.front() == '/')
        return b;
    if (a.back() == '/')
        return a + b;
    return a + "/" + b;
}

namespace {

// Index of the dot that starts the extension of the last component, or npos.
size_t extDot(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // The dot must lie past the start of the last component, so the one in "a.d/file" is not taken
    // for an extension.
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    // A leading dot (".profile") is part of the name, not an extension.
    if (dot == std::string::npos || dot <= start)
        return std::string::npos;
    return dot;
}

} // namespace

std::string KxFile::changeExt(const std::string& path, const std::string& ext)
{
    // Only the last extension is replaced: "clip.tar.gz" with "mp4" or ".mp4" becomes
    // "clip.tar.mp4". An empty ext strips it instead.
    const size_t dot = extDot(path);
    std::string base = dot == std::string::npos ? path : path.substr(0, dot);
    if (ext.empty())
        return base;
    if (ext.front() != '.')
        base += '.';
    return base + ext;
}

std::string KxFile::fileName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // A path that ends in a slash has an empty file name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string KxFile::baseName(const std::string& path)
{
    const std::string name = fileName(path);
    const size_t dot = extDot(name);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string KxFile::extension(const std::string& path)
{
    const size_t dot = extDot(path);
    // "name" and "name." both give an empty extension, so the result does not tell them apart.
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string KxFile::dirName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // "file" gives ".", "/file" gives "/", and "a/b/" gives "a/b", since only the text after the
    // last slash is dropped.
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool KxFile::exists(const std::string& path)
{
    struct stat st;
    // stat follows symbolic links, so a link whose target is gone counts as not existing.
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool KxFile::isFile(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool KxFile::isDir(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t KxFile::fileSize(const std::string& path)
{
    struct stat st;
    // Failure is -1, which keeps it distinct from the 0 of an empty regular file; folders and
    // devices also give -1.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

bool KxFile::removeFile(const std::string& path)
{
    if (path.empty())
        return false;
    if (::unlink(path.c_str()) == 0)
        return true;
    // A file that was already gone counts as removed, so a second call succeeds too. A folder
    // makes unlink fail and is still there, which gives false.
    return !exists(path);
}
