// Checked reading of values from files.

#include "kxplugcore/readcheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "kxutil/kxutf.h"

namespace {

// Held per thread, so lastError() returns only what setLastError() stored on the same thread, and
// neither needs a lock. The checks do not write here; fail() fills m_error instead.
thread_local std::string t_lastError;

// Seventeen significant digits tell any two doubles apart, so a value just past a limit never
// prints like the limit itself. The price is that 0.1 prints as 0.10000000000000001.
std::string num(double x)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", x);
    return b;
}

} // namespace

std::string KxReadCheck::describe(const Any& v)
{
    std::string text;
    switch (v.type()) {
    case Any::Int32:
    case Any::Int64: text = std::to_string(v.asInt64()); break;
    case Any::Double: text = num(v.asDouble()); break;
    case Any::String:
    case Any::WString: {
        constexpr size_t kShown = 60;
        const std::string s = v.asString();
        size_t cut = std::min(s.size(), kShown);
        // Steps back over UTF-8 continuation bytes (10xxxxxx). If a two-byte character starts at
        // byte 59, the cut moves from 60 to 59 and the whole character is dropped. A text of 60
        // bytes or less skips the loop.
        while (cut < s.size() && cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
            --cut; // not inside a character
        text = "\"" + s.substr(0, cut) + (cut < s.size() ? "..." : "") + "\"";
        break;
    }
    default: return std::string(v.typeName());
    }
    return std::string(v.typeName()) + " " + text;
}

namespace {

std::string range(double lo, double hi)
{
    return num(lo) + " to " + num(hi);
}

} // namespace

// Keeps the first failure only; later ones leave m_error as it is. The result is false in every
// case, so a check can report and leave with one return.
bool KxReadCheck::fail(const std::string& key, const std::string& why)
{
    if (m_error.empty()) {
        m_error = m_file + ": ";
        if (!m_context.empty())
            m_error += m_context + ": ";
        m_error += "\"" + key + "\" " + why;
    }
    return false;
}

// Has three outcomes: true with v set, true with v null (optional and absent), and false with the
// error recorded. Callers must therefore test the result first and v second. An entry holding an
// invalid value counts as absent.
bool KxReadCheck::present(const AnyDict& d, const char* key, bool required, const Any*& v)
{
    v = d.find(key);
    if (v && v->isValid())
        return true;
    v = nullptr;
    return required ? fail(key, "is missing") : true;
}

// Writes out only when a value is present and passes, so a default placed there by the caller
// survives an absent optional key. A double is accepted if it is whole, such as 3.0.
bool KxReadCheck::integer(const AnyDict& d, const char* key, int64_t lo, int64_t hi, bool required,
                          int64_t* out)
{
    const Any* v;
    if (!present(d, key, required, v))
        return false;
    if (!v)
        return true;
    double x;
    if (v->type() == Any::Int32 || v->type() == Any::Int64) {
        const int64_t i = v->type() == Any::Int32 ? v->asInt() : v->asInt64();
        if (i < lo || i > hi)
            return fail(key, "is " + std::to_string(i) + ", outside " + std::to_string(lo) + " to " +
                                 std::to_string(hi));
        if (out)
            *out = i;
        return true;
    }
    if (v->type() != Any::Double)
        return fail(key, "must be a whole number, not " + describe(*v));
    x = v->asDouble();
    // The finite test is needed because infinity equals its own floor and would pass as whole.
    if (!std::isfinite(x) || x != std::floor(x))
        return fail(key, "is " + num(x) + ", not a whole number");
    if (x < static_cast<double>(lo) || x > static_cast<double>(hi))
        return fail(key, "is " + num(x) + ", outside " + std::to_string(lo) + " to " + std::to_string(hi));
    if (out)
        *out = static_cast<int64_t>(x);
    return true;
}

bool KxReadCheck::integer(const AnyDict& d, const char* key, int64_t lo, int64_t hi, bool required, int* out)
{
    int64_t v = out ? *out : 0;
    // Narrowing the limits to those of int first makes the final cast lossless. With a 32-bit int,
    // a hi of 5000000000 becomes 2147483647, which is also the limit the message shows. Since v
    // starts from *out, an absent optional key writes the old value back.
    if (!integer(d, key, std::max<int64_t>(lo, std::numeric_limits<int>::min()),
                 std::min<int64_t>(hi, std::numeric_limits<int>::max()), required, &v))
        return false;
    if (out)
        *out = static_cast<int>(v);
    return true;
}

bool KxReadCheck::number(const AnyDict& d, const char* key, double lo, double hi, bool required, double* out)
{
    const Any* v;
    if (!present(d, key, required, v))
        return false;
    if (!v)
        return true;
    double x;
    if (v->type() == Any::Double)
        x = v->asDouble();
    else if (v->type() == Any::Int32)
        x = v->asInt();
    else if (v->type() == Any::Int64)
        x = static_cast<double>(v->asInt64());
    else
        return fail(key, "must be a number, not " + describe(*v));
    // Must come before the range test: both comparisons are false for NaN, so it would pass as in
    // range.
    if (!std::isfinite(x))
        return fail(key, "is " + num(x) + ", not a finite number");
    if (x < lo || x > hi)
        return fail(key, "is " + num(x) + ", outside " + range(lo, hi));
    if (out)
        *out = x;
    return true;
}

bool KxReadCheck::kind(const AnyDict& d, const char* key, Any::Type type, bool required)
{
    const Any* v;
    if (!present(d, key, required, v))
        return false;
    return !v || valueKind(*v, key, type);
}

// Asking for either text type accepts both. Other types must match exactly, so an Int64 is refused
// where Int32 is wanted.
bool KxReadCheck::valueKind(const Any& v, const std::string& key, Any::Type type)
{
    const bool text = type == Any::String || type == Any::WString;
    if (text && v.type() == Any::WString) {
        // A wide text is read as its bytes (a file name): one that has none is refused
        // rather than read as U+FFFD, which would name another file.
        const std::u16string w = v.asWString();
        // An index below the length marks a UTF-16 surrogate without its partner; 0xD800, for
        // example, is reported as U+D800.
        const size_t at = kxutf::firstUnnamedUnit(w.data(), w.size());
        if (at < w.size()) {
            char unit[8];
            std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(w[at]));
            return fail(key, std::string("holds U+") + unit + " alone (half of a UTF-16 pair), which stands for " +
                                 "no character and no byte of a name");
        }
    }
    if (text ? v.isText() : v.type() == type)
        return true;
    return fail(key, std::string("must be ") + (text ? "text" : Any::typeName(type)) + ", not " + describe(v));
}

void KxReadCheck::setLastError(const std::string& text)
{
    t_lastError = text;
}

std::string KxReadCheck::lastError()
{
    return t_lastError;
}
