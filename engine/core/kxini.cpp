// INI files over inih.

#include "kxplugcore/kxini.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <strings.h>

#include <ini.h>

namespace {

// Section and key names match whatever their case, so [Video] and [VIDEO] land in one section. The
// size test rejects names of different length before the character comparison.
bool sameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Strips blanks and line ends from both ends; text made only of them becomes empty, which the
// numeric getters treat as a missing value.
std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

} // namespace

// Called by inih for each name/value pair while load() or loadString() runs; `user` is the parser
// passed to it. Pairs accumulate in file order, and a section that appears twice in the text is
// merged into its first occurrence. A non-zero return tells inih the pair was accepted, so a pair
// dropped by the filter also returns 1 rather than being counted as an error.
int KxIniParser::onValue(void* user, const char* section, const char* name, const char* value)
{
    auto* self = static_cast<KxIniParser*>(user);
    const std::string sec = section ? section : "";
    const std::string key = name ? name : "";
    const std::string val = value ? value : "";

    // A null filter keeps every section, while an empty one keeps none. Entries that are not text
    // are ignored.
    if (self->m_filter) {
        bool wanted = false;
        for (const Any& s : *self->m_filter)
            if (s.isText() && sameName(s.asString(), sec))
                wanted = true;
        if (!wanted)
            return 1;
    }

    Section* target = nullptr;
    for (auto& s : self->m_sections)
        if (sameName(s.name, sec))
            target = &s;
    if (!target) {
        // The pointer is taken after the insertion, because growing the container may move its
        // elements.
        self->m_sections.push_back(Section{sec, {}});
        target = &self->m_sections.back();
    }
    for (auto& kv : target->values) {
        if (sameName(kv.first, key)) {
            // inih reports each continuation line of a multi-line value as a repeat of the
            // same key: join them. A key given again later replaces the earlier value.
            if (sameName(self->m_lastSection, sec) && sameName(self->m_lastKey, key))
                kv.second += "\n" + val;
            else
                kv.second = val;
            // Remembering the pair just stored is what separates a continuation from a later
            // repeat: with a=1, b=2, a=3 the last key is b when a returns, so a becomes 3 instead
            // of two joined lines.
            self->m_lastSection = sec;
            self->m_lastKey = key;
            return 1;
        }
    }
    target->values.emplace_back(key, val);
    self->m_lastSection = sec;
    self->m_lastKey = key;
    return 1;
}

// Replaces whatever was loaded before. Returns 0 when all lines parsed, the number of the first
// bad line when some did not (the pairs read are kept), or -1 with no sections when inih could not
// read the file.
int KxIniParser::load(const std::string& path, const AnyVector* sections)
{
    m_sections.clear();
    m_filter = sections;
    m_lastSection.clear();
    m_lastKey.clear();
    const int r = ini_parse(path.c_str(), &KxIniParser::onValue, this);
    // The filter belongs to the caller and is only borrowed during the parse, so the pointer must
    // not outlive it.
    m_filter = nullptr;
    if (r < 0) {
        m_sections.clear();
        return -1;
    }
    return r;
}

// Same contract as load(), but on text already in memory.
int KxIniParser::loadString(const std::string& text, const AnyVector* sections)
{
    m_sections.clear();
    m_filter = sections;
    m_lastSection.clear();
    m_lastKey.clear();
    const int r = ini_parse_string(text.c_str(), &KxIniParser::onValue, this);
    m_filter = nullptr;
    if (r < 0) {
        m_sections.clear();
        return -1;
    }
    return r;
}

const KxIniParser::Section* KxIniParser::findSection(const std::string& name) const
{
    for (const auto& s : m_sections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

// The pointer refers to the parser's own storage, so it must not be used after the next load,
// which clears the sections. Null means the section or key is missing; a key with an empty value
// still gives a pointer.
const std::string* KxIniParser::findValue(const std::string& section, const std::string& key) const
{
    const Section* s = findSection(section);
    if (!s)
        return nullptr;
    for (const auto& kv : s->values)
        if (sameName(kv.first, key))
            return &kv.second;
    return nullptr;
}

bool KxIniParser::hasKey(const std::string& section, const std::string& key) const
{
    return findValue(section, key) != nullptr;
}

AnyVector KxIniParser::sections() const
{
    AnyVector out;
    for (const auto& s : m_sections)
        out.append(Any(s.name));
    return out;
}

AnyVector KxIniParser::keys(const std::string& section) const
{
    AnyVector out;
    if (const Section* s = findSection(section))
        for (const auto& kv : s->values)
            out.append(Any(kv.first));
    return out;
}

// A missing key gives a default Any, a present but empty one gives empty text.
Any KxIniParser::getValue(const std::string& section, const std::string& key) const
{
    const std::string* v = findValue(section, key);
    return v ? Any(*v) : Any();
}

// The default replaces only a missing key; an empty value is returned as it is, unlike in the
// numeric getters.
std::string KxIniParser::getStringValue(const std::string& section, const std::string& key,
                                        const std::string& def) const
{
    const std::string* v = findValue(section, key);
    return v ? *v : def;
}

// Accepts an optional sign, then decimal or 0x digits, and nothing after them: "-0x10" gives -16,
// while "12px" gives the default.
int KxIniParser::getInt32Value(const std::string& section, const std::string& key, int def) const
{
    const std::string* v = findValue(section, key);
    if (!v)
        return def;
    const std::string t = trimmed(*v);
    if (t.empty())
        return def;
    const char* s = t.c_str();
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    // The base is fixed instead of detected, so a leading zero does not mean octal: "010" is 10.
    int base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    // strtoll would itself skip a blank or take a second sign, so "--5" and "- 5" are turned away
    // here.
    if (!*s || *s == '+' || *s == '-' || *s == ' ')
        return def;
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(s, &end, base);
    if (errno || *end)
        return def;
    if (negative)
        n = -n;
    // Checked after the sign is applied, so that -2147483648 passes although its magnitude does
    // not fit an int.
    if (n < INT_MIN || n > INT_MAX)
        return def;
    return static_cast<int>(n);
}

double KxIniParser::getDoubleValue(const std::string& section, const std::string& key, double def) const
{
    const std::string* v = findValue(section, key);
    if (!v)
        return def;
    const std::string t = trimmed(*v);
    if (t.empty())
        return def;
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    // The whole trimmed text must be a number; "2.5 fps" gives the default, not 2.5.
    if (end == t.c_str() || *end)
        return def;
    return d;
}
