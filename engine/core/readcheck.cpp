// Checked reading of values from files.

#include "kxplugcore/readcheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

thread_local std::string t_lastError;

std::string describe(const Any& v)
{
    return std::string(v.typeName());
}

std::string range(double lo, double hi)
{
    auto num = [](double x) {
        char b[64];
        std::snprintf(b, sizeof b, "%.17g", x);
        return std::string(b);
    };
    return num(lo) + " to " + num(hi);
}

} // namespace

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

bool KxReadCheck::present(const AnyDict& d, const char* key, bool required, const Any*& v)
{
    v = d.find(key);
    if (v && v->isValid())
        return true;
    v = nullptr;
    return required ? fail(key, "is missing") : true;
}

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
    if (!std::isfinite(x) || x != std::floor(x))
        return fail(key, "must be a whole number");
    if (x < static_cast<double>(lo) || x > static_cast<double>(hi))
        return fail(key, "is outside " + std::to_string(lo) + " to " + std::to_string(hi));
    if (out)
        *out = static_cast<int64_t>(x);
    return true;
}

bool KxReadCheck::integer(const AnyDict& d, const char* key, int64_t lo, int64_t hi, bool required, int* out)
{
    int64_t v = out ? *out : 0;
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
    if (!std::isfinite(x))
        return fail(key, "is not a finite number");
    if (x < lo || x > hi)
        return fail(key, "is outside " + range(lo, hi));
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

bool KxReadCheck::valueKind(const Any& v, const std::string& key, Any::Type type)
{
    const bool text = type == Any::String || type == Any::WString;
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
