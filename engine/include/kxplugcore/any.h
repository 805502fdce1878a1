#pragma once
// The engine's variant value and its containers.
//
// Any holds one value of a fixed set of kinds; AnyDict (insertion-ordered, string keys)
// and AnyVector hold trees of them. Copies are deep: a copied dictionary, vector or
// binary block never shares its contents with the original.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kxplugcore/kxdefs.h"
#include "kxplugcore/kxtypes.h"

class Any;
class AnyDict;
class AnyVector;

// UTF-8 <-> UTF-16 conversions used by the text kinds. A byte that starts no valid UTF-8
// sequence reads as the Latin-1 character of the same value; a lone surrogate writes U+FFFD.
namespace kxtext {
KXCORE_API bool isValidUtf8(const std::string& s);
KXCORE_API std::u16string utf8ToUtf16(const std::string& s);
KXCORE_API std::string utf16ToUtf8(const std::u16string& w);
}

class KXCORE_API Any {
public:
    enum Type {
        Invalid = -1,
        Int32 = 0,
        Double = 1,
        String = 2,  // narrow (8-bit) text, UTF-8
        WString = 3, // wide text, UTF-16
        Dict = 4,
        Vector = 5,
        Int64 = 6,
        Block = 7, // binary block of fixed size
        Framerate = 8,
        Rect = 9,
        Point = 10,
        Ratio = 11,
        Bitrate = 12,
        Pair = 13,
        Time = 14,
        Pointer = 15, // a live address: kept in memory, never written to a file
    };

    Any();
    Any(int v);
    Any(unsigned int v);
    Any(long v);
    Any(long long v);
    Any(unsigned long v);
    Any(bool v);
    Any(double v);
    Any(const char* text);
    Any(const std::string& text);
    Any(std::string&& text);
    Any(const char16_t* text);
    Any(const std::u16string& text);
    Any(const AnyDict& d);
    Any(AnyDict&& d);
    Any(const AnyVector& v);
    Any(AnyVector&& v);
    Any(const KxFramerate& v);
    Any(const KxBitrate& v);
    Any(const MediaTime& v);
    Any(const KxRect& v);
    Any(const KxPoint& v);
    Any(const KxRatio& v);
    Any(const std::pair<int, int>& v);
    Any(std::nullptr_t) = delete;
    Any(char* text) : Any(static_cast<const char*>(text)) {}
    Any(char16_t* text) : Any(static_cast<const char16_t*>(text)) {}
    // Any other pointer would silently become the bool 1: live addresses go through
    // Any::pointer, byte buffers through Any::block.
    template <class T>
    Any(T*) = delete;

    // A binary block of `size` bytes holding its own copy of `data` (zeros when data is null).
    static Any block(const void* data, int size);
    // A live pointer value (never stored to a file).
    static Any pointer(void* p);
    static Any pair(int first, int second) { return Any(std::make_pair(first, second)); }
    // An invalid value (kind -1).
    static Any invalid() { return Any(); }

    Any(const Any& other);
    Any(Any&& other) noexcept;
    Any& operator=(const Any& other);
    Any& operator=(Any&& other) noexcept;
    ~Any();

    int type() const { return m_type; }
    bool isValid() const { return m_type != Invalid; }
    bool isNumber() const { return m_type == Int32 || m_type == Double || m_type == Int64; }
    bool isText() const { return m_type == String || m_type == WString; }
    static const char* typeName(int type);
    const char* typeName() const { return typeName(m_type); }
    void clear();

    // Readers. Numbers convert between each other; a reader of another kind throws
    // KxException naming both kinds.
    int asInt() const;
    int64_t asInt64() const;
    double asDouble() const;
    // Truth value: a non-zero number; an invalid value reads false.
    bool asBool() const;
    // Narrow text (a wide text is converted to UTF-8, except that the code units of a file
    // name's stray bytes, U+DC80..U+DCFF standing alone, give those bytes back: kxutf.h;
    // a number is printed).
    std::string asString() const;
    // Wide text (a narrow text is read as UTF-8).
    std::u16string asWString() const;
    std::u16string toWString() const { return asWString(); }
    AnyDict& asDict();
    const AnyDict& asDict() const;
    AnyVector& asVector();
    const AnyVector& asVector() const;
    const KxFramerate& asFramerate() const;
    const KxBitrate& asBitrate() const;
    const MediaTime& asMediaTime() const;
    const KxRect& asRect() const;
    const KxPoint& asPoint() const;
    const KxRatio& asRatio() const;
    std::pair<int, int> asPair() const;
    void* asPointer() const;

    // Binary block: writable data pointer (the address for the pointer kind, else null).
    void* asGeneric() const;
    operator void*() const { return asGeneric(); }
    // Bytes of a binary block, code units of a text, entries of a dictionary or vector; else 0.
    int size() const;
    const unsigned char* data() const { return static_cast<const unsigned char*>(asGeneric()); }

    // Text for logs and debug views (never throws).
    std::string toString() const;

    // Deep equality: kinds must match; doubles compare exactly.
    bool operator==(const Any& o) const;
    bool operator!=(const Any& o) const { return !(*this == o); }
    // True for a narrow or wide text equal to `text` (read as UTF-8).
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    bool operator==(int v) const { return *this == Any(v); }
    bool operator!=(int v) const { return !(*this == Any(v)); }

    static const Any& null();

private:
    struct Blob;
    void destroy();
    void copyFrom(const Any& o);
    void moveFrom(Any& o) noexcept;

    int m_type = Invalid;
    union {
        int32_t i;
        int64_t l;
        double d;
        void* p;
        int32_t pr[2];
        std::string* s;
        std::u16string* w;
        AnyDict* dict;
        AnyVector* vec;
        std::vector<unsigned char>* blob;
        KxFramerate* fr;
        KxBitrate* br;
        MediaTime* t;
        KxRect* rect;
        KxPoint* pt;
        KxRatio* ratio;
    } m_v;
};

// String-keyed dictionary that keeps its keys in insertion order.
class KXCORE_API AnyDict {
public:
    using Entry = std::pair<std::string, Any>;
    using const_iterator = std::vector<Entry>::const_iterator;
    using iterator = std::vector<Entry>::iterator;

    AnyDict() = default;
    AnyDict(std::initializer_list<Entry> entries);

    // Set (replacing in place, so the key keeps its position) or append.
    void set(const std::string& key, const Any& value);
    // Reference to the value, inserted invalid when missing.
    Any& operator[](const std::string& key);
    // The value, or an invalid Any when missing.
    const Any& operator[](const std::string& key) const { return get(key); }
    const Any& get(const std::string& key) const;
    // Pointer to the value, or null.
    Any* find(const std::string& key);
    const Any* find(const std::string& key) const;
    bool isSet(const std::string& key) const { return find(key) != nullptr; }
    bool contains(const std::string& key) const { return isSet(key); }
    bool remove(const std::string& key);
    // Copies every entry of `other` into this dictionary (set semantics).
    void update(const AnyDict& other);
    std::vector<std::string> keys() const;
    int indexOf(const std::string& key) const;

    int size() const { return static_cast<int>(m_entries.size()); }
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }
    const Entry& entry(int i) const { return m_entries.at(i); }

    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }

    bool operator==(const AnyDict& o) const { return m_entries == o.m_entries; }
    bool operator!=(const AnyDict& o) const { return !(*this == o); }

    static const AnyDict& null();

private:
    std::vector<Entry> m_entries;
};

class KXCORE_API AnyVector {
public:
    using const_iterator = std::vector<Any>::const_iterator;
    using iterator = std::vector<Any>::iterator;

    AnyVector() = default;
    AnyVector(std::initializer_list<Any> items) : m_items(items) {}
    AnyVector(const Any& a, const Any& b, const Any& c, const Any& d) : m_items{a, b, c, d} {}

    void append(const Any& v) { m_items.push_back(v); }
    void push_back(const Any& v) { m_items.push_back(v); }
    // Inserts before index i (appends when i is out of range).
    void insert(int i, const Any& v);
    // Removes index i; false when out of range.
    bool remove(int i);
    // Removes n items from index i (clipped to the end).
    void removeMany(int i, int n);
    // Removes exactly the items at the given indices (any order; duplicates and indices
    // out of range are ignored).
    void removeMany(const std::vector<int>& indices);
    // Index of the first item equal to v, searching from `from`; -1 when absent.
    int indexOf(const Any& v, int from = 0) const;
    bool contains(const Any& v) const { return indexOf(v) >= 0; }
    // The items' texts joined by sep.
    std::string join(const std::string& sep) const;

    Any& operator[](int i);
    const Any& operator[](int i) const;
    // Checked access: an index out of range gives the null Any.
    const Any& at(int i) const;
    int size() const { return static_cast<int>(m_items.size()); }
    bool empty() const { return m_items.empty(); }
    void clear() { m_items.clear(); }

    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    iterator begin() { return m_items.begin(); }
    iterator end() { return m_items.end(); }

    bool operator==(const AnyVector& o) const { return m_items == o.m_items; }
    bool operator!=(const AnyVector& o) const { return !(*this == o); }

    static const AnyVector& null();

private:
    std::vector<Any> m_items;
};

// The text an entry holds, or "" when it holds anything else.
inline std::string textOf(const Any& v)
{
    return v.isText() ? v.asString() : std::string();
}

// The list an entry holds, or the empty list when it holds anything else.
inline const AnyVector& vectorOf(const Any& v)
{
    return v.type() == Any::Vector ? v.asVector() : AnyVector::null();
}

// A time or a number of seconds as seconds, 0 for anything else.
inline double secondsOf(const Any& v)
{
    if (v.type() == Any::Time)
        return v.asMediaTime().seconds();
    return v.isNumber() ? v.asDouble() : 0.0;
}
