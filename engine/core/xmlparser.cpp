// XML dictionary files: written over pugixml; read by a stream reader, or over pugixml
// when a file is not in the plain form the writer gives.

#include "kxplugcore/xmlparser.h"
#include "xmlparser_p.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <utility>
#include <vector>
#include <pugixml.hpp>

#include "kxplugcore/readcheck.h"
#include "kxutil/kxutf.h"

namespace {

constexpr int kMaxDepth = 200;

// ---------------------------------------------------------------------------------------
// Encodings

int b64Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict decoder: whitespace between groups is allowed, anything else that is not base64
// fails. One pass over the text (batch lists hold thousands of settings blocks).
bool base64Decode(const char* text, std::string& out)
{
    // The value of each character: 0..63, or -1.
    static const auto kValue = [] {
        std::array<signed char, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[static_cast<size_t>(c)] = static_cast<signed char>(b64Value(static_cast<char>(c)));
        return t;
    }();
    const size_t length = std::strlen(text);
    out.resize(length / 4 * 3 + 3);
    char* to = out.data();
    int v[4];
    int k = 0;          // characters of the group so far
    int pad = 0;        // '=' in the group
    bool ended = false; // a padded group was read: it is the last
    for (const char* c = text; *c; ++c) {
        if (*c == ' ' || *c == '\n' || *c == '\t' || *c == '\r')
            continue;
        if (ended)
            return false;
        if (*c == '=') {
            // Padding only at the end of the last group, and never in its first two.
            if (k < 2)
                return false;
            v[k] = 0;
            ++pad;
        } else {
            if (pad)
                return false;
            v[k] = kValue[static_cast<unsigned char>(*c)];
            if (v[k] < 0)
                return false;
        }
        if (++k < 4)
            continue;
        const uint32_t w = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        *to++ = static_cast<char>(w >> 16);
        if (pad < 2)
            *to++ = static_cast<char>((w >> 8) & 0xFF);
        if (pad < 1)
            *to++ = static_cast<char>(w & 0xFF);
        ended = pad > 0;
        k = 0;
    }
    out.resize(static_cast<size_t>(to - out.data()));
    return k == 0;
}

// ---------------------------------------------------------------------------------------
// Strict number readers

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True when only white space follows `end`.
bool onlySpaceAfter(const char* end)
{
    while (isSpace(*end))
        ++end;
    return *end == '\0';
}

// Numbers may be surrounded by white space (files edited by hand), nothing else.
bool readInt64(const char* s, int64_t& v)
{
    if (!s)
        return false;
    while (isSpace(*s))
        ++s;
    if (!*s)
        return false;
    errno = 0;
    char* end = nullptr;
    const long long r = std::strtoll(s, &end, 10);
    if (errno || end == s || !onlySpaceAfter(end))
        return false;
    v = r;
    return true;
}

bool readInt32(const char* s, int32_t& v)
{
    int64_t l;
    if (!readInt64(s, l) || l < INT_MIN || l > INT_MAX)
        return false;
    v = static_cast<int32_t>(l);
    return true;
}

bool readDouble(const char* s, double& v)
{
    if (!s)
        return false;
    while (isSpace(*s))
        ++s;
    if (!*s)
        return false;
    char* end = nullptr;
    v = std::strtod(s, &end);
    return end != s && onlySpaceAfter(end);
}

// ---------------------------------------------------------------------------------------
// Reader

// The kind an element's name stands for; Any::Invalid - 1 for a name the grammar does not know.
int kindOf(const char* name)
{
    for (int k = Any::Invalid; k < Any::Pointer; ++k)
        if (std::strcmp(name, Any::typeName(k)) == 0)
            return k;
    return Any::Invalid - 1;
}

// True for the kinds whose value is the element's text (the others are held in attributes).
bool kindHasText(int kind)
{
    switch (kind) {
    case Any::Int32:
    case Any::Int64:
    case Any::Double:
    case Any::String:
    case Any::WString:
    case Any::Block:
    case Any::Time: return true;
    default: return false;
    }
}

// Why a value is refused, for the reader that names it (null: the caller only wants to
// know whether it is refused).
class Why {
public:
    explicit Why(std::string* out) : m_out(out) {}
    // Always false.
    bool operator()(const std::string& why) const
    {
        if (m_out)
            *m_out = why;
        return false;
    }

private:
    std::string* m_out;
};

// The text of an element as a refusal shows it.
std::string shown(const std::string& text)
{
    return KxReadCheck::describe(Any(text)).substr(std::strlen(Any::typeName(Any::String)) + 1);
}

// A value of any kind but a dictionary or a vector, from its element's attributes (`attr`
// gives an attribute's value, or null when it is missing) and text; `bytes` is room for
// decoding a block (kept by a caller that reads many). `why`, when given, says why a value
// is refused.
template <typename Attr>
bool leafValue(int kind, const Attr& attr, const std::string& text, Any& v, std::string& bytes,
               std::string* reason = nullptr)
{
    const Why why(reason);
    const auto attrInt = [&attr](const char* name, int32_t& x) {
        const char* a = attr(name);
        return a && readInt32(a, x);
    };
    // The attributes a kind is held in, each a whole number of 32 bits.
    const auto attrsOf = [&](std::initializer_list<const char*> names, int32_t* const* out) {
        size_t k = 0;
        for (const char* n : names) {
            if (!attrInt(n, *out[k++]))
                return why(std::string("lacks the attribute \"") + n + "\", or it holds no whole number (" +
                           (attr(n) ? shown(attr(n)) : std::string("none")) + ")");
        }
        return true;
    };
    switch (kind) {
    case Any::Invalid:
        v = Any();
        return true;
    case Any::Int32: {
        int32_t i;
        if (!readInt32(text.c_str(), i))
            return why("holds " + shown(text) + ", which is no whole number of 32 bits");
        v = Any(i);
        return true;
    }
    case Any::Int64: {
        int64_t l;
        if (!readInt64(text.c_str(), l))
            return why("holds " + shown(text) + ", which is no whole number of 64 bits");
        v = Any(static_cast<long long>(l));
        return true;
    }
    case Any::Double: {
        double d;
        if (!readDouble(text.c_str(), d))
            return why("holds " + shown(text) + ", which is no number");
        v = Any(d);
        return true;
    }
    case Any::String: {
        const char* enc = attr("enc");
        if (!enc) {
            v = Any(text);
            return true;
        }
        std::string s;
        if (std::strcmp(enc, "base64") != 0)
            return why("is marked enc=" + shown(enc) + ", an encoding no text of this kind has (only \"base64\")");
        if (!base64Decode(text.c_str(), s))
            return why("holds " + shown(text) + ", which is no base64");
        v = Any(std::move(s));
        return true;
    }
    case Any::WString: {
        const char* enc = attr("enc");
        if (!enc) {
            // Bytes of the text that are no UTF-8 stay the bytes they are (kxutf.h).
            v = Any(kxutf::nameToUtf16(text));
            return true;
        }
        std::string b;
        if (std::strcmp(enc, "utf16be") != 0)
            return why("is marked enc=" + shown(enc) + ", an encoding no text of this kind has (only \"utf16be\")");
        if (!base64Decode(text.c_str(), b) || b.size() % 2 != 0)
            return why("holds " + shown(text) + ", which is no base64 of UTF-16");
        std::u16string w;
        for (size_t i = 0; i < b.size(); i += 2)
            w += static_cast<char16_t>((static_cast<unsigned char>(b[i]) << 8) | static_cast<unsigned char>(b[i + 1]));
        v = Any(w);
        return true;
    }
    case Any::Block: {
        int32_t size;
        int32_t* const sizeOut[] = {&size};
        if (!attrsOf({"size"}, sizeOut))
            return false;
        if (size < 0)
            return why("has the size " + std::to_string(size) + ", which no block has");
        if (!base64Decode(text.c_str(), bytes))
            return why("holds text that is no base64");
        if (bytes.size() != static_cast<size_t>(size))
            return why("holds " + std::to_string(bytes.size()) + " bytes, where its size says " + std::to_string(size));
        v = Any::block(bytes.data(), size);
        return true;
    }
    case Any::Framerate: {
        int32_t num, den, fo, df;
        int32_t* const out[] = {&num, &den, &fo, &df};
        if (!attrsOf({"num", "den", "fo", "df"}, out))
            return false;
        v = Any(KxFramerate(num, den, fo, df != 0));
        return true;
    }
    case Any::Bitrate: {
        KxBitrate b;
        int32_t* const out[] = {&b.mode, &b.value, &b.reserved, &b.max, &b.target};
        if (!attrsOf({"mode", "value", "reserved", "max", "target"}, out))
            return false;
        v = Any(b);
        return true;
    }
    case Any::Pair: {
        int32_t a, b;
        int32_t* const out[] = {&a, &b};
        if (!attrsOf({"first", "second"}, out))
            return false;
        v = Any::pair(a, b);
        return true;
    }
    case Any::Time: {
        int64_t t;
        if (!readInt64(text.c_str(), t))
            return why("holds " + shown(text) + ", which is no whole number of 64 bits");
        v = Any(MediaTime(t));
        return true;
    }
    case Any::Rect: {
        KxRect r;
        int32_t* const out[] = {&r.left, &r.top, &r.right, &r.bottom};
        if (!attrsOf({"left", "top", "right", "bottom"}, out))
            return false;
        v = Any(r);
        return true;
    }
    case Any::Point: {
        KxPoint p;
        int32_t* const out[] = {&p.x, &p.y};
        if (!attrsOf({"x", "y"}, out))
            return false;
        v = Any(p);
        return true;
    }
    case Any::Ratio: {
        KxRatio r;
        int32_t* const out[] = {&r.num, &r.den};
        if (!attrsOf({"num", "den"}, out))
            return false;
        v = Any(r);
        return true;
    }
    default:
        return why("is no kind of value this file may hold"); // an element this grammar does not know
    }
}

// The root element's version: `attr` as for leafValue.
template <typename Attr>
bool readVersion(const Attr& attr, Any& version)
{
    const char* text = attr("version");
    if (!text) {
        version = Any();
        return true;
    }
    const char* kindAttr = attr("vkind");
    const std::string kind = kindAttr ? kindAttr : "";
    if (kind.empty()) {
        // Written by hand: a whole number is an int, anything else text.
        int32_t i;
        version = readInt32(text, i) ? Any(i) : Any(text);
        return true;
    }
    if (kind == Any::typeName(Any::String)) {
        version = Any(text);
    } else if (kind == Any::typeName(Any::WString)) {
        version = Any(kxtext::utf8ToUtf16(text));
    } else if (kind == Any::typeName(Any::Int32)) {
        int32_t i;
        if (!readInt32(text, i))
            return false;
        version = Any(i);
    } else if (kind == Any::typeName(Any::Int64)) {
        int64_t l;
        if (!readInt64(text, l))
            return false;
        version = Any(static_cast<long long>(l));
    } else if (kind == Any::typeName(Any::Double)) {
        double d;
        if (!readDouble(text, d))
            return false;
        version = Any(d);
    } else {
        return false;
    }
    return true;
}

// The document reader: a tree of the whole file first, then the values from it. It names
// what it refuses in `fault`: the value, the keys that lead to it, and where it stands in
// `text` (the document as read).
class Reader {
public:
    Reader(XmlFault& fault, const std::string& text) : m_fault(fault), m_text(text) {}

    // Records why the element `e` is refused (the keys that lead to it are added as the
    // readers above it return); always false.
    bool fail(const pugi::xml_node& e, const std::string& what)
    {
        m_fault.what = what;
        // An element's place is that of its name: the "<" before it is where it stands.
        const ptrdiff_t at = e.offset_debug() - (e.type() == pugi::node_element ? 1 : 0);
        place(m_fault, m_text, static_cast<size_t>(std::max<ptrdiff_t>(0, at)));
        return false;
    }

    static void place(XmlFault& fault, const std::string& text, size_t offset)
    {
        offset = std::min(offset, text.size());
        fault.byte = static_cast<long long>(offset);
        fault.line = 1 + static_cast<long long>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(offset), '\n'));
    }

    bool readKey(const pugi::xml_node& e, std::string& key)
    {
        const pugi::xml_attribute k = e.attribute("k");
        if (!k)
            return fail(e, std::string("is an element <") + e.name() + "> without its key (\"k\")");
        if (const pugi::xml_attribute enc = e.attribute("kenc"))
            return base64Decode(enc.value(), key) ||
                   fail(e, std::string("is an element <") + e.name() + "> whose key is no base64 (" + shown(enc.value()) + ")");
        key = k.value();
        return true;
    }

    // Text content of a leaf element: only character data (no child elements).
    bool leafText(const pugi::xml_node& e, std::string& text)
    {
        text.clear();
        for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
            if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
                text += c.value();
            else if (c.type() != pugi::node_comment)
                return fail(c, std::string("holds an element inside a value of the kind ") + e.name());
        }
        return true;
    }

    bool readDict(const pugi::xml_node& e, AnyDict& out, int depth)
    {
        if (depth > kMaxDepth)
            return fail(e, "is nested more than " + std::to_string(kMaxDepth) + " deep");
        for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
            if (!skippable(c)) {
                if (c.type() != pugi::node_element)
                    return fail(c, "holds text where only the elements of its values may stand");
                std::string key;
                Any v;
                if (!readKey(c, key))
                    return false;
                if (!readValue(c, v, depth + 1)) {
                    m_fault.path.insert(m_fault.path.begin(), XmlFault::Step{key, -1});
                    return false;
                }
                out[key] = std::move(v); // values are taken, not copied: lists can be large
            }
        }
        return true;
    }

    bool readVector(const pugi::xml_node& e, AnyVector& out, int depth)
    {
        if (depth > kMaxDepth)
            return fail(e, "is nested more than " + std::to_string(kMaxDepth) + " deep");
        for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
            if (!skippable(c)) {
                if (c.type() != pugi::node_element)
                    return fail(c, "holds text where only the elements of its items may stand");
                Any v;
                if (!readValue(c, v, depth + 1)) {
                    m_fault.path.insert(m_fault.path.begin(), XmlFault::Step{std::string(), out.size()});
                    return false;
                }
                out.append(Any());
                out[out.size() - 1] = std::move(v);
            }
        }
        return true;
    }

    static bool skippable(const pugi::xml_node& c)
    {
        if (c.type() == pugi::node_comment)
            return true;
        if (c.type() == pugi::node_pcdata) {
            for (const char* p = c.value(); *p; ++p)
                if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
                    return false;
            return true;
        }
        return false;
    }

    bool readValue(const pugi::xml_node& e, Any& v, int depth)
    {
        const int kind = kindOf(e.name());
        const auto attr = [&e](const char* name) -> const char* {
            const pugi::xml_attribute a = e.attribute(name);
            return a ? a.value() : nullptr;
        };
        if (kind == Any::Dict) {
            AnyDict d;
            if (!readDict(e, d, depth))
                return false;
            v = Any(std::move(d));
            return true;
        }
        if (kind == Any::Vector) {
            AnyVector vec;
            if (!readVector(e, vec, depth))
                return false;
            v = Any(std::move(vec));
            return true;
        }
        if (kind < Any::Invalid)
            return fail(e, std::string("is an element <") + e.name() + ">, which is no kind of value this file may hold");
        std::string text;
        if (kindHasText(kind) && !leafText(e, text))
            return false;
        std::string bytes, why;
        if (leafValue(kind, attr, text, v, bytes, &why))
            return true;
        return fail(e, std::string("is ") + (kind == Any::Int32 || kind == Any::Int64 ? "an " : "a ") + e.name() +
                           " that " + why);
    }

private:
    XmlFault& m_fault;
    const std::string& m_text;
};

// A document the parser took: its one root element read into `dict` (and the tag and the
// version). `text` is the document as read, for where a fault stands.
int parseDocument(const pugi::xml_document& doc, AnyDict& dict, std::string* rootTag, Any* version, XmlFault& fault,
                  const std::string& text)
{
    pugi::xml_node root;
    Reader reader(fault, text);
    for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) {
            if (root) {
                reader.fail(c, std::string("holds a second root element <") + c.name() + ">");
                return -1;
            }
            root = c;
        }
    }
    if (!root) {
        fault.what = "holds no element";
        return -1;
    }
    AnyDict parsed;
    Any parsedVersion;
    const auto attr = [&root](const char* name) -> const char* {
        const pugi::xml_attribute a = root.attribute(name);
        return a ? a.value() : nullptr;
    };
    if (!readVersion(attr, parsedVersion)) {
        reader.fail(root, std::string("has the root element <") + root.name() + "> with a version (" +
                              shown(attr("version") ? attr("version") : "") + ") that is no " +
                              (attr("vkind") ? attr("vkind") : "value"));
        return -1;
    }
    if (!reader.readDict(root, parsed, 0))
        return -1;
    dict = std::move(parsed);
    if (rootTag)
        *rootTag = root.name();
    if (version)
        *version = std::move(parsedVersion);
    return 0;
}

// A document the parser did not take: where it stops making sense.
void parseFault(const pugi::xml_parse_result& res, const std::string& text, XmlFault& fault)
{
    if (res.status == pugi::status_out_of_memory) {
        fault.what = "could not be read: out of memory";
        return;
    }
    if (res.status == pugi::status_no_document_element) {
        fault.what = "holds no element";
        return;
    }
    // The parser stops on the last byte of a file cut short: it ends there.
    const size_t at = static_cast<size_t>(std::max<ptrdiff_t>(0, res.offset));
    const bool atTheEnd = at + 1 >= text.size();
    Reader::place(fault, text, atTheEnd ? text.size() : at);
    std::string why = res.description();
    if (!why.empty())
        why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    fault.what = atTheEnd ? "ends before its elements are closed: it is cut short"
                          : "stops making sense here: " + why;
}

// ---------------------------------------------------------------------------------------
// Stream reader
//
// Reads the form the writer (xmlwriter.cpp) produces in one pass, building the values as their
// elements go by: no tree of the document and no copy of the whole file are made (a batch
// list of many thousand tasks is read through a buffer of a few pages). It takes only
// that plain form: anything else (comments, CDATA sections, character references,
// processing instructions after the declaration, carriage returns, a tab or line feed in an
// attribute, non-ASCII names, ...) and anything malformed makes it give up, and the
// document reader then reads the file from the start and decides. So every file is read
// alike whichever reader takes it.

class StreamInput {
public:
    StreamInput(const char* data, size_t size) : m_p(data), m_end(data + size) {}
    explicit StreamInput(int fd) : m_fd(fd), m_buf(kChunk) {}

    // The next byte, or -1 at the end (or on a read error).
    int peek() { return m_p != m_end || fill() ? static_cast<unsigned char>(*m_p) : -1; }
    int get()
    {
        const int c = peek();
        if (c >= 0)
            ++m_p;
        return c;
    }
    bool next(char c)
    {
        if (peek() != static_cast<unsigned char>(c))
            return false;
        ++m_p;
        return true;
    }
    // Appends the bytes up to the first one `stop` is true for (not taken).
    template <typename Stop>
    void takeUntil(std::string& out, const Stop& stop)
    {
        while (m_p != m_end || fill()) {
            const char* from = m_p;
            while (m_p != m_end && !stop(static_cast<unsigned char>(*m_p)))
                ++m_p;
            out.append(from, m_p);
            if (m_p != m_end)
                return;
        }
    }

private:
    static constexpr size_t kChunk = 256 * 1024;

    bool fill()
    {
        if (m_fd < 0)
            return false;
        ssize_t n;
        do {
            n = ::read(m_fd, m_buf.data(), m_buf.size());
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            m_fd = -1;
            return false;
        }
        m_p = m_buf.data();
        m_end = m_p + n;
        return true;
    }

    const char* m_p = nullptr;
    const char* m_end = nullptr;
    int m_fd = -1;
    std::vector<char> m_buf;
};

// A start tag as the stream reader read it.
struct XmlStartTag {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    bool empty = false; // <name ... />

    const char* find(const char* n) const
    {
        for (const auto& a : attrs)
            if (a.first == n)
                return a.second.c_str();
        return nullptr;
    }
};

// A tag's attributes as leafValue and readVersion look them up.
struct XmlTagAttr {
    const XmlStartTag& tag;
    const char* operator()(const char* name) const { return tag.find(name); }
};

class StreamReader {
public:
    explicit StreamReader(StreamInput& in) : m_in(in) {}

    // True when the whole input was read; false when the document reader is to decide.
    bool readDocument(AnyDict& dict, std::string& rootTag, Any& version)
    {
        if (m_in.next('<')) {
            // Only the XML declaration may come before the root element.
            if (!m_in.next('?') || !m_in.next('x') || !m_in.next('m') || !m_in.next('l') || !space(m_in.peek()))
                return false;
            for (int c = m_in.get(), last = 0;; last = c, c = m_in.get()) {
                if (c < 0 || c == '<' || c == '\r')
                    return false;
                if (c == '>' && last == '?')
                    break;
            }
            skipSpace();
            if (!m_in.next('<'))
                return false;
        } else {
            skipSpace();
            if (!m_in.next('<'))
                return false;
        }
        XmlStartTag root;
        if (!readStartTag(root))
            return false;
        AnyDict parsed;
        Any parsedVersion;
        if (!readVersion(XmlTagAttr{root}, parsedVersion) || !readDict(root, parsed, 0))
            return false;
        skipSpace();
        if (m_in.peek() >= 0)
            return false;
        dict = std::move(parsed);
        rootTag = root.name;
        version = std::move(parsedVersion);
        return true;
    }

private:
    static bool space(int c) { return c == ' ' || c == '\t' || c == '\n'; }
    static bool nameStart(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
    static bool nameChar(int c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    void skipSpace()
    {
        while (space(m_in.peek()))
            m_in.get();
    }

    bool readName(std::string& name)
    {
        name.clear();
        if (!nameStart(m_in.peek()))
            return false;
        m_in.takeUntil(name, [](int c) { return !nameChar(c); });
        return true;
    }

    // Text up to `end` (not taken), the five named references replaced; false on anything
    // the plain form does not hold.
    bool readText(std::string& out, char end, bool inAttribute)
    {
        out.clear();
        for (;;) {
            m_in.takeUntil(out, [end](int c) { return c == end || c == '&' || c == '<' || c < 0x20 || c == 0x7f; });
            const int c = m_in.peek();
            if (c == static_cast<unsigned char>(end))
                return true;
            if (c == '\n' && !inAttribute) {
                out += static_cast<char>(m_in.get());
                continue;
            }
            if (c == '\t' && !inAttribute) {
                out += static_cast<char>(m_in.get());
                continue;
            }
            if (c != '&')
                return false;
            m_in.get();
            std::string ref;
            m_in.takeUntil(ref, [](int x) { return x == ';' || x == '<' || x == '&' || x < 0x20; });
            if (!m_in.next(';'))
                return false;
            if (ref == "lt")
                out += '<';
            else if (ref == "gt")
                out += '>';
            else if (ref == "amp")
                out += '&';
            else if (ref == "apos")
                out += '\'';
            else if (ref == "quot")
                out += '"';
            else
                return false;
        }
    }

    // After the '<' of a start tag.
    bool readStartTag(XmlStartTag& t)
    {
        if (!readName(t.name))
            return false;
        t.attrs.clear();
        for (;;) {
            const int c = m_in.peek();
            if (c == '>') {
                m_in.get();
                t.empty = false;
                return true;
            }
            if (c == '/') {
                m_in.get();
                t.empty = true;
                return m_in.next('>');
            }
            if (!space(c))
                return false;
            skipSpace();
            if (m_in.peek() == '>' || m_in.peek() == '/')
                continue;
            std::string name, value;
            if (!readName(name))
                return false;
            skipSpace();
            if (!m_in.next('='))
                return false;
            skipSpace();
            const int quote = m_in.get();
            if ((quote != '"' && quote != '\'') || !readText(value, static_cast<char>(quote), true))
                return false;
            m_in.get();
            if (t.find(name.c_str()))
                return false;
            t.attrs.emplace_back(std::move(name), std::move(value));
            const int after = m_in.peek();
            if (after != '>' && after != '/' && !space(after))
                return false;
        }
    }

    // After "</".
    bool readEndTag(const std::string& name)
    {
        m_name.clear();
        return readName(m_name) && m_name == name && m_in.next('>');
    }

    // The children of a dictionary or vector; `add` takes each one's tag and value.
    template <typename Add>
    bool readChildren(const XmlStartTag& e, int depth, const Add& add)
    {
        if (depth > kMaxDepth)
            return false;
        if (e.empty)
            return true;
        XmlStartTag child; // one for all children: its room is kept
        for (;;) {
            skipSpace();
            if (!m_in.next('<'))
                return false;
            if (m_in.next('/'))
                return readEndTag(e.name);
            Any v;
            if (!readStartTag(child) || !readValue(child, v, depth + 1) || !add(child, v))
                return false;
        }
    }

    bool readDict(const XmlStartTag& e, AnyDict& out, int depth)
    {
        return readChildren(e, depth, [&](const XmlStartTag& c, Any& v) {
            const char* k = c.find("k");
            if (!k)
                return false;
            std::string key;
            if (const char* enc = c.find("kenc")) {
                if (!base64Decode(enc, key))
                    return false;
            } else {
                key = k;
            }
            out[key] = std::move(v);
            return true;
        });
    }

    bool readVector(const XmlStartTag& e, AnyVector& out, int depth)
    {
        return readChildren(e, depth, [&](const XmlStartTag&, Any& v) {
            out.append(Any());
            out[out.size() - 1] = std::move(v);
            return true;
        });
    }

    bool readValue(const XmlStartTag& e, Any& v, int depth)
    {
        const int kind = kindOf(e.name.c_str());
        if (kind == Any::Dict) {
            AnyDict d;
            if (!readDict(e, d, depth))
                return false;
            v = Any(std::move(d));
            return true;
        }
        if (kind == Any::Vector) {
            AnyVector vec;
            if (!readVector(e, vec, depth))
                return false;
            v = Any(std::move(vec));
            return true;
        }
        m_text.clear();
        if (!e.empty) {
            // Text only; the kinds held in attributes take white space at most.
            if (!readText(m_text, '<', false) || !m_in.next('<') || !m_in.next('/') || !readEndTag(e.name))
                return false;
            if (!kindHasText(kind) && m_text.find_first_not_of(" \t\n") != std::string::npos)
                return false;
        }
        return leafValue(kind, XmlTagAttr{e}, m_text, v, m_bytes);
    }

    StreamInput& m_in;
    std::string m_text;
    std::string m_bytes;
    std::string m_name;
};

// Hands a document read by the stream reader back.
int handBack(AnyDict& parsed, std::string& tag, Any& ver, AnyDict& dict, std::string* rootTag, Any* version)
{
    dict = std::move(parsed);
    if (rootTag)
        *rootTag = std::move(tag);
    if (version)
        *version = std::move(ver);
    return 0;
}

constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_ws_pcdata_single;

bool pathText(const Any& path, std::string& out)
{
    if (!path.isText())
        return false;
    out = path.asString();
    return !out.empty() && out.find('\0') == std::string::npos;
}

struct StringWriter : pugi::xml_writer {
    std::string data;
    void write(const void* p, size_t n) override { data.append(static_cast<const char*>(p), n); }
};

std::string serialize(const pugi::xml_document& doc)
{
    StringWriter w;
    doc.save(w, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + w.data;
}

bool writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::atomic<unsigned> g_tempCounter{0};

} // namespace

int XmlParser::toString(std::string& xml, const AnyDict& dict, const std::string& rootTag,
                        const Any& version)
{
    try {
        pugi::xml_document doc;
        const int r = kxxml::buildDocument(doc, dict, rootTag, version);
        if (r != 0)
            return r;
        xml = serialize(doc);
        return 0;
    } catch (...) {
        return -3;
    }
}

namespace {

thread_local XmlFault t_fault;

// The document reader over `text`: 0, or -1 with the fault set.
int readDocument(const std::string& text, AnyDict& dict, std::string* rootTag, Any* version)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result res = doc.load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_utf8);
    if (!res) {
        parseFault(res, text, t_fault);
        return -1;
    }
    return parseDocument(doc, dict, rootTag, version, t_fault, text);
}

} // namespace

std::string XmlFault::text(size_t from) const
{
    std::string where;
    for (size_t i = from; i < path.size(); ++i) {
        const Step& s = path[i];
        if (s.index >= 0) {
            where += (where.empty() ? "item [" : "[") + std::to_string(s.index) + "]";
            continue;
        }
        if (!where.empty())
            where += ": ";
        where += i + 1 == path.size() ? "\"" + s.key + "\"" : s.key;
    }
    // A fault of no value (of the file itself, or of its root) is said of the file ("it").
    std::string out = (where.empty() ? std::string("it") : where) + " " + what;
    if (line > 0)
        out += " (line " + std::to_string(line) + ", byte " + std::to_string(byte) + ")";
    return out;
}

const XmlFault& XmlParser::lastFault()
{
    return t_fault;
}

int XmlParser::fromString(const std::string& xml, AnyDict& dict, std::string* rootTag, Any* version)
{
    t_fault = XmlFault();
    try {
        StreamInput in(xml.data(), xml.size());
        AnyDict parsed;
        std::string tag;
        Any ver;
        if (StreamReader(in).readDocument(parsed, tag, ver))
            return handBack(parsed, tag, ver, dict, rootTag, version);
        return readDocument(xml, dict, rootTag, version);
    } catch (...) {
        t_fault = XmlFault();
        t_fault.what = "could not be read (out of memory)";
        return -1;
    }
}

int XmlParser::storeDict(const Any& path, const AnyDict& dict, const std::string& rootTag,
                         const Any& version)
{
    try {
        std::string file;
        if (!pathText(path, file))
            return -1;
        std::string xml;
        const int r = toString(xml, dict, rootTag, version);
        if (r != 0)
            return r;

        // A temporary file beside the target, renamed over it once complete.
        const std::string tmp = file + ".tmp" + std::to_string(::getpid()) + "_" +
                                std::to_string(g_tempCounter.fetch_add(1));
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return -4;
        bool ok = writeAll(fd, xml) && ::fsync(fd) == 0;
        ok = (::close(fd) == 0) && ok;
        if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
            ::unlink(tmp.c_str());
            return -4;
        }
        return 0;
    } catch (...) {
        return -3;
    }
}

int XmlParser::restoreDict(const Any& path, AnyDict& dict, std::string* rootTag, Any* version)
{
    t_fault = XmlFault();
    try {
        std::string file;
        if (!pathText(path, file)) {
            t_fault.what = "has no name a file can have";
            return -1;
        }
        struct stat st;
        if (::stat(file.c_str(), &st) != 0) {
            t_fault.what = std::string("cannot be read: ") + std::strerror(errno);
            return -1;
        }
        if (!S_ISREG(st.st_mode)) {
            t_fault.what = S_ISDIR(st.st_mode) ? "is a folder, not a file" : "is no plain file (a device, a pipe, ...)";
            return -1;
        }
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            t_fault.what = std::string("cannot be read: ") + std::strerror(errno);
            return -1;
        }
        {
            StreamInput in(fd);
            AnyDict parsed;
            std::string tag;
            Any ver;
            const bool read = StreamReader(in).readDocument(parsed, tag, ver);
            if (read) {
                ::close(fd);
                return handBack(parsed, tag, ver, dict, rootTag, version);
            }
        }
        // The document reader decides, over the whole file as it is now.
        std::string text;
        char buf[65536];
        ssize_t n = 0;
        const bool rewound = ::lseek(fd, 0, SEEK_SET) == 0;
        while (rewound && ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
            if (n > 0)
                text.append(buf, static_cast<size_t>(n));
        const int readError = errno;
        ::close(fd);
        if (!rewound || n < 0) {
            t_fault.what = std::string("cannot be read: ") + std::strerror(readError);
            return -1;
        }
        return readDocument(text, dict, rootTag, version);
    } catch (...) {
        t_fault = XmlFault();
        t_fault.what = "could not be read (out of memory)";
        return -1;
    }
}

int XmlParser::restoreDict(const Any& path, AnyDict& dict, Any& rootTag, Any& version)
{
    std::string tag;
    Any ver;
    const int r = restoreDict(path, dict, &tag, &ver);
    if (r == 0) {
        rootTag = Any(tag);
        version = ver;
    }
    return r;
}
