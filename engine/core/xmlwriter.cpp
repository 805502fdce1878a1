// XML dictionary files: the writer, a tree over pugixml of the form the readers take.

#include "xmlparser_p.h"

#include "any_p.h"

#include <cstring>
#include <strings.h>

#include <string>

#include "kxplugcore/kxtext.h"

namespace {

// ---------------------------------------------------------------------------------------
// Encodings

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64 with padding: whole groups of three bytes first, then a tail of one or two. The
// inputs are raw bytes, so zeros and invalid UTF-8 pass through like any others.
std::string base64Encode(const unsigned char* p, size_t n)
{
    std::string out;
    // Rounds up to whole groups of four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((n + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < n because n - 2 would wrap around for inputs shorter than two bytes.
    for (; i + 2 < n; i += 3) {
        const uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        // v holds at most 24 bits, so the top index needs no mask; the lower ones do.
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
    }
    // One byte is left. "M" (0x4D) gives v = 0x4D0000, indexes 19 and 16, hence "TQ==".
    if (i + 1 == n) {
        const uint32_t v = p[i] << 16;
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == n) {
        const uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// True when `s` is UTF-8 that XML 1.0 carries unchanged as text or attribute value: no
// control characters other than tab and line feed (a carriage return would be folded into
// a line feed by any reader), no U+FFFE/U+FFFF.
bool xmlSafe(const std::string& s, bool forAttribute)
{
    // The byte tests below rely on this: in valid UTF-8 a byte under 0x20 is a character of its
    // own, and 0xEF opens a three-byte sequence.
    if (!kxtext::isValidUtf8(s))
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Attributes lose tab and line feed as well, since XML readers normalise literal ones
        // there to spaces. NUL is refused in both cases, which matters because the text is later
        // handed to pugixml as a C string.
        if (c < 0x20 && (forAttribute || (c != '\t' && c != '\n')))
            return false;
        // U+FFFE and U+FFFF are EF BF BE / EF BF BF.
        if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE)
            return false;
    }
    return true;
}

// True when each surrogate belongs to a high-low pair. The wide text case needs this before
// converting, because utf16ToUtf8 writes U+FFFD for a lone surrogate and the original unit would
// be lost.
bool wideWellFormed(const std::u16string& w)
{
    for (size_t i = 0; i < w.size(); ++i) {
        const char16_t c = w[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= w.size() || w[i + 1] < 0xDC00 || w[i + 1] > 0xDFFF)
                return false;
            // Steps over the low half just checked, so a low surrogate met by the loop is always a
            // lone one: D83D DE00 passes, DE00 alone fails.
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// High byte first whatever the machine's byte order, matching the "utf16be" label: U+0041 becomes
// 00 41.
std::string wideToBytes(const std::u16string& w)
{
    std::string b;
    b.reserve(w.size() * 2);
    for (char16_t c : w) {
        b += static_cast<char>(c >> 8);
        b += static_cast<char>(c & 0xFF);
    }
    return b;
}

// ---------------------------------------------------------------------------------------
// Writer

class Writer {
public:
    // Cleared by a value of unknown kind at any depth and never set again; buildDocument reads it
    // once the whole tree is written.
    bool ok = true;

    void writeKey(pugi::xml_node& e, const std::string& key)
    {
        if (xmlSafe(key, true)) {
            e.append_attribute("k").set_value(key.c_str());
        } else {
            // An unsafe key leaves "k" present but empty and puts the base64 of its exact bytes in
            // "kenc".
            e.append_attribute("k").set_value("");
            e.append_attribute("kenc").set_value(
                base64Encode(reinterpret_cast<const unsigned char*>(key.data()), key.size())
                    .c_str());
        }
    }

    void setText(pugi::xml_node& e, const std::string& text)
    {
        // Empty text adds no child node, leaving the element without content.
        if (!text.empty())
            e.append_child(pugi::node_pcdata).set_value(text.c_str());
    }

    void setEncoded(pugi::xml_node& e, const std::string& bytes)
    {
        e.append_attribute("enc").set_value("base64");
        setText(e, base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    }

    // Appends the element for `v` to `parent`; false for a value that is not written.
    bool write(pugi::xml_node& parent, const std::string* key, const Any& v)
    {
        // Tested before the element is appended, so a live address leaves no trace in the tree. It
        // does not clear ok: the rest of the file is still written.
        if (v.type() == Any::Pointer)
            return false;
        pugi::xml_node e = parent.append_child(Any::typeName(v.type()));
        // Dictionary entries carry a key; vector items pass null and are identified by their order
        // alone.
        if (key)
            writeKey(e, *key);
        switch (v.type()) {
        // The bare element stays, so a key with an invalid value is not dropped.
        case Any::Invalid: break;
        case Any::Int32:
        // Both integer kinds print through the 64-bit reader; the kind shows in the element's
        // name, not in the text.
        case Any::Int64: setText(e, std::to_string(v.asInt64())); break;
        case Any::Double: setText(e, kxtext::printDouble(v.asDouble())); break;
        case Any::String: {
            const std::string s = v.asString();
            if (s.find('\0') == std::string::npos && xmlSafe(s, false))
                setText(e, s);
            else
                setEncoded(e, s);
            break;
        }
        case Any::WString: {
            const std::u16string w = v.asWString();
            std::string u8;
            if (wideWellFormed(w))
                u8 = kxtext::utf16ToUtf8(w);
            // Two reasons lead to the encoded form: a lone surrogate, or well-formed text with
            // characters XML cannot carry. The single unit DC80 is stored as bytes DC 80, "3IA=".
            if (wideWellFormed(w) && xmlSafe(u8, false)) {
                setText(e, u8);
            } else {
                e.append_attribute("enc").set_value("utf16be");
                const std::string b = wideToBytes(w);
                setText(e, base64Encode(reinterpret_cast<const unsigned char*>(b.data()), b.size()));
            }
            break;
        }
        case Any::Dict:
            // Recurses with the same Writer, so a failure deep inside reaches the shared ok flag.
            // Entries keep their insertion order.
            for (const auto& entry : v.asDict())
                write(e, &entry.first, entry.second);
            break;
        case Any::Vector:
            for (const Any& item : v.asVector())
                write(e, nullptr, item);
            break;
        case Any::Block:
            e.append_attribute("size").set_value(v.size());
            setText(e, base64Encode(v.data(), static_cast<size_t>(v.size())));
            break;
        case Any::Framerate: {
            const KxFramerate& f = v.asFramerate();
            e.append_attribute("num").set_value(f.num());
            e.append_attribute("den").set_value(f.den());
            e.append_attribute("fo").set_value(f.interlaced());
            e.append_attribute("df").set_value(f.df() ? 1 : 0);
            break;
        }
        case Any::Bitrate: {
            const KxBitrate& b = v.asBitrate();
            e.append_attribute("mode").set_value(b.mode);
            e.append_attribute("value").set_value(b.value);
            e.append_attribute("reserved").set_value(b.reserved);
            e.append_attribute("max").set_value(b.max);
            e.append_attribute("target").set_value(b.target);
            break;
        }
        case Any::Pair: {
            const auto p = v.asPair();
            e.append_attribute("first").set_value(p.first);
            e.append_attribute("second").set_value(p.second);
            break;
        }
        case Any::Time: setText(e, std::to_string(v.asMediaTime().ticks())); break;
        case Any::Rect: {
            const KxRect& r = v.asRect();
            e.append_attribute("left").set_value(r.left);
            e.append_attribute("top").set_value(r.top);
            e.append_attribute("right").set_value(r.right);
            e.append_attribute("bottom").set_value(r.bottom);
            break;
        }
        case Any::Point: {
            const KxPoint& p = v.asPoint();
            e.append_attribute("x").set_value(p.x);
            e.append_attribute("y").set_value(p.y);
            break;
        }
        case Any::Ratio: {
            const KxRatio& r = v.asRatio();
            e.append_attribute("num").set_value(r.num);
            e.append_attribute("den").set_value(r.den);
            break;
        }
        default:
            // A kind this file format does not know: refuse the whole file.
            ok = false;
            break;
        }
        return true;
    }
};

// Accepts a subset of XML names: ASCII letters, underscore and any non-ASCII character, plus
// digits, "-" and "." after the first position. Thus "a9" passes, while "9a", "a b" and "a:b" do
// not.
bool validRootTag(const std::string& tag)
{
    if (tag.empty() || !xmlSafe(tag, true))
        return false;
    for (size_t i = 0; i < tag.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(tag[i]);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
        const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!(letter || (i > 0 && other)))
            return false;
    }
    // XML reserves names starting with "xml" in any letter case, so "XmlData" is refused.
    return tag.size() < 3 || strncasecmp(tag.c_str(), "xml", 3) != 0;
}

} // namespace

namespace kxxml {

int buildDocument(pugi::xml_document& doc, const AnyDict& dict, const std::string& rootTag,
                  const Any& version)
{
    // Checked before the document is touched; the later refusals come after the root was appended,
    // so the document is complete only when the result is 0.
    if (!validRootTag(rootTag))
        return -2;
    pugi::xml_node root = doc.append_child(rootTag.c_str());
    switch (version.type()) {
    case Any::Int32:
    case Any::Int64:
    case Any::Double:
    case Any::String:
    case Any::WString: {
        const std::string text = version.asString();
        // The version has no encoded fallback, unlike keys and text values: unsafe text here
        // refuses the whole document.
        if (!xmlSafe(text, true))
            return -2;
        root.append_attribute("version").set_value(text.c_str());
        // Records the kind beside the printed text, so the number 2 and the text "2" stay
        // distinguishable.
        root.append_attribute("vkind").set_value(version.typeName());
        break;
    }
    // No version given: the root gets neither attribute.
    case Any::Invalid: break;
    default: return -2;
    }
    Writer w;
    for (const auto& entry : dict)
        w.write(root, &entry.first, entry.second);
    return w.ok ? 0 : -2;
}

} // namespace kxxml
