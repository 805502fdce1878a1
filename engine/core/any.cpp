// The variant value and its containers.

#include "kxplugcore/any.h"
#include "any_p.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kxplugcore/exceptions.h"
#include "kxutil/kxutf.h"

// ---------------------------------------------------------------------------------------
// Text conversions (UTF-8 <-> UTF-16)

namespace kxtext {

bool isValidUtf8(const std::string& s) { return kxutf::isValidUtf8(s); }
std::u16string utf8ToUtf16(const std::string& s) { return kxutf::utf8ToUtf16(s); }
std::string utf16ToUtf8(const std::u16string& w) { return kxutf::utf16ToUtf8(w); }

} // namespace kxtext

// ---------------------------------------------------------------------------------------
// Any

Any::Any() { m_v.l = 0; }
Any::Any(int v) : m_type(Int32)
{
    m_v.l = 0;
    m_v.i = v;
}
// Values that fit stay Int32, larger ones widen: 3000000000 becomes an Int64 and keeps its sign.
Any::Any(unsigned int v)
{
    m_v.l = 0;
    if (v <= static_cast<unsigned int>(INT_MAX)) {
        m_type = Int32;
        m_v.i = static_cast<int32_t>(v);
    } else {
        m_type = Int64;
        m_v.l = v;
    }
}
// A long becomes Int64 whatever its size on the platform. As operator== compares kinds first,
// Any(5L) is not equal to Any(5).
Any::Any(long v) : m_type(Int64) { m_v.l = v; }
Any::Any(long long v) : m_type(Int64) { m_v.l = v; }
Any::Any(unsigned long v) : m_type(Int64) { m_v.l = static_cast<int64_t>(v); }
// There is no separate kind for bool: true is stored as the Int32 1, and it prints and compares as
// such.
Any::Any(bool v) : m_type(Int32)
{
    m_v.l = 0;
    m_v.i = v ? 1 : 0;
}
Any::Any(double v) : m_type(Double) { m_v.d = v; }
// A null pointer becomes an empty string, so a String value has an object behind it. The char16_t
// constructor does the same.
Any::Any(const char* text) : m_type(String) { m_v.s = new std::string(text ? text : ""); }
Any::Any(const std::string& text) : m_type(String) { m_v.s = new std::string(text); }
Any::Any(std::string&& text) : m_type(String) { m_v.s = new std::string(std::move(text)); }
Any::Any(const char16_t* text) : m_type(WString) { m_v.w = new std::u16string(text ? text : u""); }
Any::Any(const std::u16string& text) : m_type(WString) { m_v.w = new std::u16string(text); }
Any::Any(const AnyDict& d) : m_type(Dict) { m_v.dict = new AnyDict(d); }
Any::Any(AnyDict&& d) : m_type(Dict) { m_v.dict = new AnyDict(std::move(d)); }
Any::Any(const AnyVector& v) : m_type(Vector) { m_v.vec = new AnyVector(v); }
Any::Any(AnyVector&& v) : m_type(Vector) { m_v.vec = new AnyVector(std::move(v)); }
Any::Any(const KxFramerate& v) : m_type(Framerate) { m_v.fr = new KxFramerate(v); }
Any::Any(const KxBitrate& v) : m_type(Bitrate) { m_v.br = new KxBitrate(v); }
Any::Any(const MediaTime& v) : m_type(Time) { m_v.t = new MediaTime(v); }
Any::Any(const KxRect& v) : m_type(Rect) { m_v.rect = new KxRect(v); }
Any::Any(const KxPoint& v) : m_type(Point) { m_v.pt = new KxPoint(v); }
Any::Any(const KxRatio& v) : m_type(Ratio) { m_v.ratio = new KxRatio(v); }
Any::Any(const std::pair<int, int>& v) : m_type(Pair)
{
    m_v.pr[0] = v.first;
    m_v.pr[1] = v.second;
}

// Copies the bytes into storage owned by the value. A negative size counts as 0, and null data
// with a positive size gives a block of zeros.
Any Any::block(const void* data, int size)
{
    Any a;
    if (size < 0)
        size = 0;
    auto* b = new std::vector<unsigned char>(static_cast<size_t>(size));
    if (data && size > 0)
        std::memcpy(b->data(), data, static_cast<size_t>(size));
    a.m_type = Block;
    a.m_v.blob = b;
    return a;
}

// Stores the bare address. The value does not own the target: destroy leaves it alone, and copies
// share it.
Any Any::pointer(void* p)
{
    Any a;
    a.m_type = Pointer;
    a.m_v.p = p;
    return a;
}

Any::Any(const Any& other)
{
    m_v.l = 0;
    copyFrom(other);
}
Any::Any(Any&& other) noexcept
{
    m_v.l = 0;
    moveFrom(other);
}

// If the copy throws, this value is still untouched, because the old content is destroyed only
// afterwards.
Any& Any::operator=(const Any& other)
{
    if (this != &other) {
        // Copy first: `other` may live inside this value (an entry of our own dictionary).
        Any tmp(other);
        destroy();
        moveFrom(tmp);
    }
    return *this;
}

Any& Any::operator=(Any&& other) noexcept
{
    if (this != &other) {
        // The source may be an entry inside this value's own container. Its content is moved to
        // safety before destroy frees that container.
        Any tmp;
        tmp.moveFrom(other);
        destroy();
        moveFrom(tmp);
    }
    return *this;
}

Any::~Any() { destroy(); }

void Any::clear() { destroy(); }

// Frees the object behind the kinds that own one; numbers, pairs and pointers are stored inline
// and need nothing. The value ends up Invalid, so a second call has no effect.
void Any::destroy()
{
    switch (m_type) {
    case String: delete m_v.s; break;
    case WString: delete m_v.w; break;
    case Dict: delete m_v.dict; break;
    case Vector: delete m_v.vec; break;
    case Block: delete m_v.blob; break;
    case Framerate: delete m_v.fr; break;
    case Bitrate: delete m_v.br; break;
    case Time: delete m_v.t; break;
    case Rect: delete m_v.rect; break;
    case Point: delete m_v.pt; break;
    case Ratio: delete m_v.ratio; break;
    default: break;
    }
    m_type = Invalid;
    m_v.l = 0;
}

// Makes a deep copy: containers and strings get objects of their own. The target must own nothing
// at this point, since its old pointer is overwritten without being freed.
void Any::copyFrom(const Any& o)
{
    switch (o.m_type) {
    case String: m_v.s = new std::string(*o.m_v.s); break;
    case WString: m_v.w = new std::u16string(*o.m_v.w); break;
    case Dict: m_v.dict = new AnyDict(*o.m_v.dict); break;
    case Vector: m_v.vec = new AnyVector(*o.m_v.vec); break;
    case Block: m_v.blob = new std::vector<unsigned char>(*o.m_v.blob); break;
    case Framerate: m_v.fr = new KxFramerate(*o.m_v.fr); break;
    case Bitrate: m_v.br = new KxBitrate(*o.m_v.br); break;
    case Time: m_v.t = new MediaTime(*o.m_v.t); break;
    case Rect: m_v.rect = new KxRect(*o.m_v.rect); break;
    case Point: m_v.pt = new KxPoint(*o.m_v.pt); break;
    case Ratio: m_v.ratio = new KxRatio(*o.m_v.ratio); break;
    default: m_v = o.m_v; break;
    }
    // Set last, so the kind does not change if an allocation above throws.
    m_type = o.m_type;
}

// Takes over the pointer without allocating, which is why it can be noexcept. Marking the source
// Invalid keeps both values from deleting the same object. As with copyFrom, the target must be
// empty.
void Any::moveFrom(Any& o) noexcept
{
    m_type = o.m_type;
    m_v = o.m_v;
    o.m_type = Invalid;
    o.m_v.l = 0;
}

const char* Any::typeName(int type)
{
    switch (type) {
    case Invalid: return "invalid";
    case Int32: return "int";
    case Double: return "double";
    case String: return "string";
    case WString: return "wstring";
    case Dict: return "dict";
    case Vector: return "vector";
    case Int64: return "int64";
    case Block: return "block";
    case Framerate: return "framerate";
    case Rect: return "rect";
    case Point: return "point";
    case Ratio: return "ratio";
    case Bitrate: return "bitrate";
    case Pair: return "pair";
    case Time: return "time";
    case Pointer: return "pointer";
    default: return "unknown";
    }
}

// Being noreturn, it lets the switches below end in a default branch without a return value.
[[noreturn]] static void wrongKind(int have, const char* want)
{
    throw KxException::format("Any: cannot read a value of kind %s (%d) as %s",
                              Any::typeName(have), have, want);
}

// Numbers are converted if they fit and refused with an exception otherwise; text is not parsed.
// Fractions are cut toward zero, so 3.9 gives 3 and -3.9 gives -3.
int Any::asInt() const
{
    switch (m_type) {
    case Int32: return m_v.i;
    case Int64:
        if (m_v.l > INT_MAX || m_v.l < INT_MIN)
            throw KxException::format("Any: 64-bit value %lld does not fit a 32-bit integer",
                                      static_cast<long long>(m_v.l));
        return static_cast<int>(m_v.l);
    case Double:
        // Written as a negated range test so that NaN, which fails every comparison, is refused
        // too. The cast of a value out of range would be undefined.
        if (!(m_v.d >= static_cast<double>(INT_MIN) && m_v.d < 2147483648.0))
            throw KxException::format("Any: %g does not fit a 32-bit integer", m_v.d);
        return static_cast<int>(m_v.d);
    default: wrongKind(m_type, "int");
    }
}

int64_t Any::asInt64() const
{
    switch (m_type) {
    case Int32: return m_v.i;
    case Int64: return m_v.l;
    case Double:
        // The upper limit is 2^63, which a double holds exactly but an int64_t does not, hence the
        // strict comparison.
        if (!(m_v.d >= -9223372036854775808.0 && m_v.d < 9223372036854775808.0))
            throw KxException::format("Any: %g does not fit a 64-bit integer", m_v.d);
        return static_cast<int64_t>(m_v.d);
    default: wrongKind(m_type, "int64");
    }
}

double Any::asDouble() const
{
    switch (m_type) {
    case Int32: return m_v.i;
    // Beyond 2^53 a double cannot hold every integer, so large values may be rounded.
    case Int64: return static_cast<double>(m_v.l);
    case Double: return m_v.d;
    default: wrongKind(m_type, "double");
    }
}

// An Invalid value reads as false, so a missing dictionary entry can serve as an unset switch.
// Text and containers throw.
bool Any::asBool() const
{
    switch (m_type) {
    case Invalid: return false;
    case Int32: return m_v.i != 0;
    case Int64: return m_v.l != 0;
    case Double: return m_v.d != 0.0;
    case Pointer: return m_v.p != nullptr;
    default: wrongKind(m_type, "bool");
    }
}

// Finds the shortest form that reads back as the same number, trying 15 to 17 digits; 17 are
// enough for every double. So 0.1 prints as "0.1", while 0.1 + 0.2 needs all 17:
// 0.30000000000000004. NaN is unequal to itself and needs its own test to stop early.
std::string kxtext::printDouble(double d)
{
    char buf[40];
    for (int prec = 15; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, d);
        if (std::strtod(buf, nullptr) == d || std::isnan(d))
            break;
    }
    return buf;
}

// Text and numbers are converted, other kinds throw, including Invalid. toString is the variant
// for display that also covers those.
std::string Any::asString() const
{
    switch (m_type) {
    case String: return *m_v.s;
    // A file name's stray bytes (kxutf.h) are given back as the bytes they stand for.
    case WString: return kxutf::nameFromUtf16(m_v.w->data(), m_v.w->size());
    case Int32: return std::to_string(m_v.i);
    case Int64: return std::to_string(m_v.l);
    case Double: return kxtext::printDouble(m_v.d);
    default: wrongKind(m_type, "string");
    }
}

std::u16string Any::asWString() const
{
    switch (m_type) {
    case WString: return *m_v.w;
    case String: return kxtext::utf8ToUtf16(*m_v.s);
    case Int32:
    case Int64:
    case Double: return kxtext::utf8ToUtf16(asString());
    default: wrongKind(m_type, "wstring");
    }
}

// Gives access to the stored dictionary itself, so changes go into this value. The reference dies
// when the value is cleared or assigned. The other reference getters below follow the same rule.
AnyDict& Any::asDict()
{
    if (m_type != Dict)
        wrongKind(m_type, "dict");
    return *m_v.dict;
}

const AnyDict& Any::asDict() const
{
    if (m_type != Dict)
        wrongKind(m_type, "dict");
    return *m_v.dict;
}

AnyVector& Any::asVector()
{
    if (m_type != Vector)
        wrongKind(m_type, "vector");
    return *m_v.vec;
}

const AnyVector& Any::asVector() const
{
    if (m_type != Vector)
        wrongKind(m_type, "vector");
    return *m_v.vec;
}

const KxFramerate& Any::asFramerate() const
{
    if (m_type != Framerate)
        wrongKind(m_type, "framerate");
    return *m_v.fr;
}

const KxBitrate& Any::asBitrate() const
{
    if (m_type != Bitrate)
        wrongKind(m_type, "bitrate");
    return *m_v.br;
}

const MediaTime& Any::asMediaTime() const
{
    if (m_type != Time)
        wrongKind(m_type, "time");
    return *m_v.t;
}

const KxRect& Any::asRect() const
{
    if (m_type != Rect)
        wrongKind(m_type, "rect");
    return *m_v.rect;
}

const KxPoint& Any::asPoint() const
{
    if (m_type != Point)
        wrongKind(m_type, "point");
    return *m_v.pt;
}

const KxRatio& Any::asRatio() const
{
    if (m_type != Ratio)
        wrongKind(m_type, "ratio");
    return *m_v.ratio;
}

std::pair<int, int> Any::asPair() const
{
    if (m_type != Pair)
        wrongKind(m_type, "pair");
    return {m_v.pr[0], m_v.pr[1]};
}

void* Any::asPointer() const
{
    if (m_type != Pointer)
        wrongKind(m_type, "pointer");
    return m_v.p;
}

// Raw access for both kinds of memory. Other kinds give null instead of an exception, and an empty
// block may give null as well, so size() has to be asked for the length.
void* Any::asGeneric() const
{
    if (m_type == Block)
        return m_v.blob->data();
    if (m_type == Pointer)
        return m_v.p;
    return nullptr;
}

// The unit depends on the kind: bytes for a block or String, UTF-16 units for a WString, entries
// for containers. Scalars give 0 and do not throw.
int Any::size() const
{
    switch (m_type) {
    case Block: return static_cast<int>(m_v.blob->size());
    case String: return static_cast<int>(m_v.s->size());
    case WString: return static_cast<int>(m_v.w->size());
    case Dict: return m_v.dict->size();
    case Vector: return m_v.vec->size();
    default: return 0;
    }
}

// Text for display. Containers are written recursively, so a dictionary with a vector may print as
// {a: [1, 2]}. Strings appear without quotes, which means that the text cannot be reliably read
// back.
std::string Any::toString() const
{
    char buf[128];
    switch (m_type) {
    case Invalid: return "<invalid>";
    case Int32:
    case Int64:
    case Double:
    case String:
    case WString: return asString();
    case Dict: {
        std::string out = "{";
        bool first = true;
        for (const auto& e : *m_v.dict) {
            if (!first)
                out += ", ";
            first = false;
            out += e.first + ": " + e.second.toString();
        }
        return out + "}";
    }
    case Vector: {
        std::string out = "[";
        for (int i = 0; i < m_v.vec->size(); ++i) {
            if (i)
                out += ", ";
            out += (*m_v.vec)[i].toString();
        }
        return out + "]";
    }
    case Block:
        std::snprintf(buf, sizeof buf, "<block of %d bytes>", size());
        return buf;
    case Framerate: return m_v.fr->desc(true, true);
    case Bitrate: return m_v.br->desc();
    case Time:
        std::snprintf(buf, sizeof buf, "%.6f s", m_v.t->seconds());
        return buf;
    case Rect:
        std::snprintf(buf, sizeof buf, "(%d, %d, %d, %d)", m_v.rect->left, m_v.rect->top,
                      m_v.rect->right, m_v.rect->bottom);
        return buf;
    case Point:
        std::snprintf(buf, sizeof buf, "(%d, %d)", m_v.pt->x, m_v.pt->y);
        return buf;
    case Ratio:
        std::snprintf(buf, sizeof buf, "%d:%d", m_v.ratio->num, m_v.ratio->den);
        return buf;
    case Pair:
        std::snprintf(buf, sizeof buf, "(%d, %d)", m_v.pr[0], m_v.pr[1]);
        return buf;
    case Pointer:
        std::snprintf(buf, sizeof buf, "<pointer %p>", m_v.p);
        return buf;
    default: return "<unknown>";
    }
}

// The kinds must match before the contents count: the Int32 1 differs from the Int64 1, and a
// String differs from a WString with the same text. Owned objects are compared by content,
// pointers by address.
bool Any::operator==(const Any& o) const
{
    if (m_type != o.m_type)
        return false;
    switch (m_type) {
    case Invalid: return true;
    case Int32: return m_v.i == o.m_v.i;
    case Int64: return m_v.l == o.m_v.l;
    // Two NaNs count as equal here, so that a copy equals its source and indexOf can find such an
    // item.
    case Double: return m_v.d == o.m_v.d || (std::isnan(m_v.d) && std::isnan(o.m_v.d));
    case String: return *m_v.s == *o.m_v.s;
    case WString: return *m_v.w == *o.m_v.w;
    case Dict: return *m_v.dict == *o.m_v.dict;
    case Vector: return *m_v.vec == *o.m_v.vec;
    case Block: return *m_v.blob == *o.m_v.blob;
    case Framerate: return *m_v.fr == *o.m_v.fr;
    case Bitrate: return *m_v.br == *o.m_v.br;
    case Time: return *m_v.t == *o.m_v.t;
    case Rect: return *m_v.rect == *o.m_v.rect;
    case Point: return *m_v.pt == *o.m_v.pt;
    case Ratio: return *m_v.ratio == *o.m_v.ratio;
    case Pair: return m_v.pr[0] == o.m_v.pr[0] && m_v.pr[1] == o.m_v.pr[1];
    case Pointer: return m_v.p == o.m_v.p;
    default: return false;
    }
}

// Compares with either string kind. The UTF-8 argument is converted for a WString. Null and values
// that are not text give false.
bool Any::operator==(const char* text) const
{
    if (!text)
        return false;
    if (m_type == String)
        return *m_v.s == text;
    if (m_type == WString)
        return *m_v.w == kxtext::utf8ToUtf16(text);
    return false;
}

const Any& Any::null()
{
    // Created on first use, so it is ready even for code that runs during static initialisation.
    // One object serves all callers, hence the const reference.
    static const Any invalid;
    return invalid;
}

// ---------------------------------------------------------------------------------------
// AnyDict

AnyDict::AnyDict(std::initializer_list<Entry> entries)
{
    for (const auto& e : entries)
        set(e.first, e.second);
}

// Keys stay unique because both ways of adding search first. A known key keeps its place and a new
// one goes to the end, so the order is that of first insertion. The search is linear.
void AnyDict::set(const std::string& key, const Any& value)
{
    if (Any* v = find(key))
        *v = value;
    else
        m_entries.emplace_back(key, value);
}

// Reading a missing key through this operator adds an Invalid entry for it. Lookups that must not
// change the dictionary use get or find.
Any& AnyDict::operator[](const std::string& key)
{
    if (Any* v = find(key))
        return *v;
    m_entries.emplace_back(key, Any());
    return m_entries.back().second;
}

// A missing key gives the shared Invalid value, which looks the same as a stored Invalid one. find
// tells the two apart by returning a null pointer.
const Any& AnyDict::get(const std::string& key) const
{
    const Any* v = find(key);
    return v ? *v : Any::null();
}

Any* AnyDict::find(const std::string& key)
{
    for (auto& e : m_entries)
        if (e.first == key)
            return &e.second;
    return nullptr;
}

const Any* AnyDict::find(const std::string& key) const
{
    for (const auto& e : m_entries)
        if (e.first == key)
            return &e.second;
    return nullptr;
}

bool AnyDict::remove(const std::string& key)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->first == key) {
            m_entries.erase(it);
            // The erase makes the iterator unusable, and as keys are unique there is no second
            // match to look for.
            return true;
        }
    }
    return false;
}

// Values of the other dictionary win. Known keys keep their position and new ones are appended in
// the other's order.
void AnyDict::update(const AnyDict& other)
{
    if (&other == this)
        return;
    for (const auto& e : other.m_entries)
        set(e.first, e.second);
}

std::vector<std::string> AnyDict::keys() const
{
    std::vector<std::string> k;
    k.reserve(m_entries.size());
    for (const auto& e : m_entries)
        k.push_back(e.first);
    return k;
}

// The position matches the order of keys(), and -1 means that the key is absent.
int AnyDict::indexOf(const std::string& key) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].first == key)
            return static_cast<int>(i);
    return -1;
}

const AnyDict& AnyDict::null()
{
    static const AnyDict empty;
    return empty;
}

// ---------------------------------------------------------------------------------------
// AnyVector

void AnyVector::insert(int i, const Any& v)
{
    if (i < 0 || i >= size())
        m_items.push_back(v);
    else
        m_items.insert(m_items.begin() + i, v);
}

bool AnyVector::remove(int i)
{
    if (i < 0 || i >= size())
        return false;
    m_items.erase(m_items.begin() + i);
    return true;
}

void AnyVector::removeMany(int i, int n)
{
    if (i < 0 || i >= size() || n <= 0)
        return;
    // The count is limited to the size before it is added, so a huge n cannot overflow. With size
    // 5, i = 3 and n = INT_MAX the end is min(5, 3 + 5) = 5, and two items go.
    const int end = std::min(size(), i + std::min(n, size()));
    m_items.erase(m_items.begin() + i, m_items.begin() + end);
}

void AnyVector::removeMany(const std::vector<int>& indices)
{
    std::vector<int> sorted(indices);
    std::sort(sorted.begin(), sorted.end());
    // Indices refer to the vector as it was before the call. A repeated one must count once, or it
    // would also remove the item that moved into the gap: {4, 1, 4} removes items 4 and 1. Indices
    // out of range are ignored by remove.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // From the back, so earlier indices stay valid.
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        remove(*it);
}

// The match uses Any's operator==, so the kind must agree as well. A negative start counts as 0,
// and one past the end gives -1.
int AnyVector::indexOf(const Any& v, int from) const
{
    for (int i = std::max(from, 0); i < size(); ++i)
        if (m_items[i] == v)
            return i;
    return -1;
}

std::string AnyVector::join(const std::string& sep) const
{
    std::string out;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (i)
            out += sep;
        out += m_items[i].toString();
    }
    return out;
}

// The writable form throws on a bad index, because handing out the shared null value would let
// callers change it for everyone. The const form goes through at and returns that null value
// instead.
Any& AnyVector::operator[](int i)
{
    if (i < 0 || i >= size())
        throw KxException::format("AnyVector: index %d out of range (size %d)", i, size());
    return m_items[i];
}

const Any& AnyVector::operator[](int i) const { return at(i); }

const Any& AnyVector::at(int i) const
{
    if (i < 0 || i >= size())
        return Any::null();
    return m_items[i];
}

// Shared empty vector, for returning a reference where there is no vector to refer to.
const AnyVector& AnyVector::null()
{
    static const AnyVector empty;
    return empty;
}
