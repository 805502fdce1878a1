#pragma once
// UTF-8 <-> UTF-16 conversions, header only: the engine's text values and the
// outside-library stand-ins, which do not link the engine, convert the same way.
// A byte that starts no valid UTF-8 sequence reads as the Latin-1 character of the same
// value; a lone surrogate writes U+FFFD.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kxutf {

// Decodes one UTF-8 sequence at s[i]; returns the code point or -1 when the bytes are not
// a well-formed sequence (overlong forms, surrogates and values above U+10FFFF included).
inline int32_t decodeUtf8(const std::string& s, size_t& i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int len;
    int32_t cp;
    int32_t minCp;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
        minCp = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
        minCp = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
        minCp = 0x10000;
    } else
        return -1;
    if (i + len > s.size())
        return -1;
    for (int k = 1; k < len; ++k) {
        const unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < minCp || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    i += len;
    return cp;
}

inline bool isValidUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();)
        if (decodeUtf8(s, i) < 0)
            return false;
    return true;
}

inline std::u16string utf8ToUtf16(const std::string& s)
{
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        int32_t cp = decodeUtf8(s, i);
        if (cp < 0) {
            // A byte that starts no valid sequence stands for itself (Latin-1), so that
            // legacy 8-bit names still show something readable.
            cp = static_cast<unsigned char>(s[i]);
            ++i;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

inline void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

inline std::string utf16ToUtf8(const std::u16string& w)
{
    std::string out;
    out.reserve(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        uint32_t cp = w[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 &&
            w[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        appendUtf8(out, cp);
    }
    return out;
}

// File names as text without loss. A name is bytes, and not every name is UTF-8 (a
// Latin-1 name from an old disk): each byte that is no part of a well-formed sequence is
// held as the lone surrogate U+DC00 + byte (U+DC80..U+DCFF), which no well-formed text
// holds, and nameFromUtf16 gives that byte back, so nameFromUtf16(nameToUtf16(b)) == b
// for every b. Other lone surrogates write U+FFFD as in utf16ToUtf8.
constexpr char16_t kStrayByteBase = 0xDC00;

inline bool isStrayByte(char16_t c)
{
    return c >= kStrayByteBase + 0x80 && c <= kStrayByteBase + 0xFF;
}

inline std::u16string nameToUtf16(const std::string& bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t at = i;
        int32_t cp = decodeUtf8(bytes, i);
        if (cp < 0) {
            out.push_back(static_cast<char16_t>(kStrayByteBase + static_cast<unsigned char>(bytes[at])));
            i = at + 1;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

inline bool holdsStrayBytes(const char16_t* text, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (isStrayByte(text[i]) && !(i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF))
            return true;
    return false;
}

inline std::string nameFromUtf16(const char16_t* text, size_t n)
{
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (isStrayByte(static_cast<char16_t>(cp))) {
            out.push_back(static_cast<char>(cp - kStrayByteBase));
            continue;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}


// The first code unit of `text` that nameFromUtf16 cannot give bytes for: a lone surrogate
// that is no stray byte (it would write U+FFFD); n when every unit has its bytes.
inline size_t firstUnnamedUnit(const char16_t* text, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF && !isStrayByte(c))
            return i;
    }
    return n;
}

// Bytes (a file name, a message naming one) as text to show: well-formed UTF-8 as it is,
// each byte that is no part of it as "\xnn" (lower-case hex, "\xe9"), so that two names that
// differ only in such bytes never read alike.
inline std::string shownBytes(const std::string& bytes)
{
    if (isValidUtf8(bytes))
        return bytes;
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() + 8);
    for (size_t i = 0; i < bytes.size();) {
        const size_t at = i;
        if (decodeUtf8(bytes, i) >= 0) {
            out.append(bytes, at, i - at);
            continue;
        }
        const unsigned char b = static_cast<unsigned char>(bytes[at]);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
        i = at + 1;
    }
    return out;
}

} // namespace kxutf
