/*
 * Reads, edits and writes sectioned key/value settings files and moves their values to and from
 * fields of a binary record. Text is parsed into a linked list of nodes, one per kept line, so
 * comments and unknown lines survive a rewrite. transferConfigTable drives the whole path: it
 * reads the file, moves each table entry by section, key, type and offset, and on saving writes
 * the list back through a temporary file. Lists are owned by the caller until freeConfigList or
 * writeConfigFile takes them. The only shared state is the warning handler and a serial number for
 * temporary names, both atomic.
 */
#include "kxdlg/configfile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

// calloc leaves the texts empty and the next and line pointers null, which the other functions
// rely on. Nodes are released with free, never delete.
ConfigNode* newNode(int kind)
{
    auto* node = static_cast<ConfigNode*>(std::calloc(1, sizeof(ConfigNode)));
    if (node)
        node->kind = kind;
    return node;
}

// Cuts at KX_CFG_TEXT_MAX bytes and always terminates. Taking the array by reference lets only
// fields of exactly that size through.
void copyText(char (&dst)[KX_CFG_TEXT_MAX + 1], std::string_view src)
{
    const size_t n = src.size() < static_cast<size_t>(KX_CFG_TEXT_MAX) ? src.size()
                                                                       : KX_CFG_TEXT_MAX;
    // An empty view can have a null data pointer, which must not reach memcpy.
    if (n)
        std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

bool equalNoCase(const char* a, const char* b)
{
    return strcasecmp(a, b) == 0;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// Strips spaces only, unlike isBlank: a tab next to a value stays part of it.
std::string_view trimSpaces(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// Atomic, so a handler can be set while another thread is loading.
std::atomic<KxConfigWarningFn> g_warning{nullptr};

// The parts of a key line: the key part runs up to the first "=" or "#" and its first
// blank-delimited word is the key; after an "=" the value runs up to the next "#" (blanks
// around it dropped) and the comment is the rest. No key: `key` is empty.
struct KeyLine {
    // These are views into the parsed line and hold only as long as its text does.
    std::string_view key, value, comment;
};

// "Rate max = 48000 # Hz" gives the key "Rate", the value "48000" and the comment " Hz". The space
// before "Hz" is kept, so writing the comment back does not change it.
KeyLine keyLineParts(std::string_view line)
{
    KeyLine parts;
    const size_t stop = line.find_first_of("=#");
    // Without "=" or "#" stop is npos and the whole line is the key part, so a bare word becomes a
    // key with an empty value.
    std::string_view keyPart = line.substr(0, stop);
    size_t wordStart = 0;
    while (wordStart < keyPart.size() && isBlank(keyPart[wordStart]))
        ++wordStart;
    size_t wordEnd = wordStart;
    while (wordEnd < keyPart.size() && !isBlank(keyPart[wordEnd]))
        ++wordEnd;
    parts.key = keyPart.substr(wordStart, wordEnd - wordStart);
    if (!parts.key.empty() && stop != std::string_view::npos && line[stop] == '=') {
        std::string_view afterEq = line.substr(stop + 1);
        const size_t hash = afterEq.find('#');
        std::string_view valuePart = afterEq.substr(0, hash);
        if (!valuePart.empty()) {
            parts.value = trimSpaces(valuePart);
            if (hash != std::string_view::npos)
                parts.comment = afterEq.substr(hash + 1);
        }
    }
    return parts;
}

// True when the key node's value was read from a line too long for it and was cut.
bool valueWasCut(const ConfigNode* n)
{
    // The node holds only the shortened value, so the full length comes from parsing the kept line
    // again. Once forgetLine has run the value counts as whole.
    return n->kind == KX_CFG_KEY && n->line && keyLineParts(n->line).value.size() > static_cast<size_t>(KX_CFG_TEXT_MAX);
}

// The node no longer stands for the line as read: it is written from its fields.
void forgetLine(ConfigNode* n)
{
    std::free(n->line);
    n->line = nullptr;
}

// One line (without its line break) into a node; null for a line that keeps nothing.
ConfigNode* parseLine(std::string_view line)
{
    // Blank lines are dropped here; appendLine puts one in front of each section it writes from
    // fields.
    if (line.empty())
        return nullptr;

    // Section: "[" name up to "]" or the end, then an optional "#" comment.
    if (line.front() == '[') {
        std::string_view rest = line.substr(1);
        const size_t close = rest.find(']');
        std::string_view name = rest.substr(0, close);
        // A line with no name after the bracket, such as "[]", is no section and goes on to the
        // key rules below.
        if (!name.empty()) {
            ConfigNode* node = newNode(KX_CFG_SECTION);
            if (!node)
                return nullptr;
            copyText(node->name, name);
            if (close != std::string_view::npos) {
                std::string_view after = rest.substr(close + 1);
                const size_t hash = after.find('#');
                if (hash != std::string_view::npos)
                    copyText(node->comment, after.substr(hash + 1));
            }
            return node;
        }
    }

    // Key: the key part up to "=" or "#", its first word is the key.
    const KeyLine parts = keyLineParts(line);
    if (!parts.key.empty()) {
        ConfigNode* node = newNode(KX_CFG_KEY);
        if (!node)
            return nullptr;
        copyText(node->name, parts.key);
        copyText(node->value, parts.value);
        copyText(node->comment, parts.comment);
        return node;
    }

    // Any other non-empty line stays as it is.
    ConfigNode* node = newNode(KX_CFG_OTHER);
    if (node)
        copyText(node->name, line);
    return node;
}

// Stands in for a text without any kept line, so the caller gets a list to which keys can be
// added. As it has one node, loaders recognize an empty file by a null next pointer.
ConfigNode* defaultList()
{
    ConfigNode* node = newNode(KX_CFG_OTHER);
    if (node)
        copyText(node->name, "# config file");
    return node;
}

// --- value formatting -----------------------------------------------------------------

enum class ValueType { None,
                       U8,
                       I8,
                       I16,
                       U16,
                       U32,
                       I32,
                       I64,
                       Dbl,
                       Str };

// Type names are matched exactly, including case; an unknown or null name gives None, for which
// nothing is read or written.
ValueType valueType(const char* type)
{
    if (!type)
        return ValueType::None;
    struct Name {
        const char* name;
        ValueType type;
    };
    static const Name names[] = {
        {"byte", ValueType::U8},
        {"uint8", ValueType::U8},
        {"int8", ValueType::I8},
        {"short", ValueType::I16},
        {"int16", ValueType::I16},
        {"uint16", ValueType::U16},
        {"uint32", ValueType::U32},
        {"int32", ValueType::I32},
        {"int", ValueType::I32},
        {"int64", ValueType::I64},
        {"dbl", ValueType::Dbl},
        {"str", ValueType::Str},
    };
    for (const Name& n : names) {
        if (std::strcmp(n.name, type) == 0)
            return n.type;
    }
    return ValueType::None;
}

// The distance between array elements in the record; a "str" field takes its full buffer of
// KX_CFG_TEXT_MAX + 1 bytes.
size_t valueWidth(ValueType t)
{
    switch (t) {
    case ValueType::U8:
    case ValueType::I8: return 1;
    case ValueType::I16:
    case ValueType::U16: return 2;
    case ValueType::U32:
    case ValueType::I32: return 4;
    case ValueType::I64:
    case ValueType::Dbl: return 8;
    case ValueType::Str: return KX_CFG_TEXT_MAX + 1;
    case ValueType::None: break;
    }
    return 0;
}

// load and store go through memcpy because a field's offset in the record need not be aligned for
// its type.
template <class T>
T load(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <class T>
void store(unsigned char* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}

template <class T>
void appendInteger(std::string& out, T v)
{
    // A 64-bit integer needs at most 20 characters, so the conversion cannot run out of room and
    // its error code is not tested.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof(buf), v);
    out.append(buf, r.ptr);
}

void appendFixed(std::string& out, double v, int decimals)
{
    // The largest double has 309 digits before the point; with sign, point and ten decimals that
    // makes 321 characters. to_chars ignores the locale, so the decimal sign is always a point.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, decimals);
    if (r.ec == std::errc())
        out.append(buf, r.ptr);
}

void appendValue(std::string& out, ValueType t, const unsigned char* p)
{
    switch (t) {
    case ValueType::U8: appendInteger(out, static_cast<unsigned>(load<uint8_t>(p))); break;
    case ValueType::I8: appendInteger(out, static_cast<int>(load<int8_t>(p))); break;
    case ValueType::I16: appendInteger(out, static_cast<int>(load<int16_t>(p))); break;
    case ValueType::U16: appendInteger(out, static_cast<unsigned>(load<uint16_t>(p))); break;
    case ValueType::U32: appendInteger(out, load<uint32_t>(p)); break;
    case ValueType::I32: appendInteger(out, load<int32_t>(p)); break;
    case ValueType::I64: appendFixed(out, static_cast<double>(load<int64_t>(p)), 0); break;
    case ValueType::Dbl: appendFixed(out, load<double>(p), 10); break;
    case ValueType::Str: {
        const char* s = reinterpret_cast<const char*>(p);
        // The length is bounded, so a field without a terminator is not read past its buffer.
        out.append(s, strnlen(s, KX_CFG_TEXT_MAX + 1));
        break;
    }
    case ValueType::None: break;
    }
}

// Reads text into the field; "str" copies the text into the field's own buffer.
void readValue(ValueType t, const char* text, unsigned char* p)
{
    switch (t) {
    case ValueType::U8:
    // Only the low byte is kept: -1 is stored as 255 and 300 as 44. Signed and unsigned fields
    // share the code because the bits are the same; 16-bit fields work alike.
    case ValueType::I8: store(p, static_cast<uint8_t>(static_cast<uint32_t>(kxConfigReadInt(text)))); break;
    case ValueType::I16:
    case ValueType::U16: store(p, static_cast<uint16_t>(static_cast<uint32_t>(kxConfigReadInt(text)))); break;
    case ValueType::U32:
    case ValueType::I32: store(p, kxConfigReadInt(text)); break;
    case ValueType::I64: store(p, kxConfigReadInt64(text)); break;
    case ValueType::Dbl: store(p, kxConfigReadDouble(text)); break;
    case ValueType::Str: {
        // The terminator comes on top of up to KX_CFG_TEXT_MAX bytes, so the field needs room for
        // one more than that.
        const size_t n = strnlen(text, KX_CFG_TEXT_MAX);
        std::memcpy(p, text, n);
        p[n] = '\0';
        break;
    }
    case ValueType::None: break;
    }
}

// On entry count is the room in the field, on return the number of elements stored. "{1, 2, 3}"
// with room for 2 stores 1 and 2 and sets count to 2; elements of the field beyond those stored
// keep their old contents.
int loadArray(const char* value, ValueType t, unsigned char* field, int* count)
{
    const int room = *count > 0 ? *count : 0;
    // A value that is no list leaves the field alone and still succeeds with a count of 0.
    if (value[0] != '{') {
        *count = 0;
        return 0;
    }
    // No table holds arrays of texts: nothing is stored for them.
    if (t == ValueType::None || t == ValueType::Str || !field) {
        *count = 0;
        return 0;
    }
    std::string_view body(value + 1);
    // Without a closing brace the list runs to the end of the value.
    body = body.substr(0, body.find('}'));
    const size_t width = valueWidth(t);
    int stored = 0;
    size_t i = 0;
    while (i < body.size()) {
        // Separators in a row count as one, so "{1,,2}" holds two elements.
        while (i < body.size() && (isBlank(body[i]) || body[i] == ','))
            ++i;
        size_t j = i;
        while (j < body.size() && !isBlank(body[j]) && body[j] != ',')
            ++j;
        if (j > i && stored < room) {
            // The readers need a terminated text, which a view into the list is not.
            const std::string piece(body.substr(i, j - i));
            readValue(t, piece.c_str(), field + static_cast<size_t>(stored) * width);
            ++stored;
        }
        i = j;
    }
    *count = stored;
    return 0;
}

} // namespace

// --- reading and writing files ------------------------------------------------------

ConfigNode* parseConfigText(const char* text, size_t length)
{
    ConfigNode* head = nullptr;
    ConfigNode* tail = nullptr;
    size_t pos = 0;
    // A null text is treated like an empty one and yields the default list.
    while (text && pos < length) {
        size_t end = pos;
        while (end < length && text[end] != '\n' && text[end] != '\r')
            ++end;
        const std::string_view line(text + pos, end - pos);
        if (ConfigNode* node = parseLine(line)) {
            // A line longer than the fields stays whole for writing it back.
            if (line.size() > static_cast<size_t>(KX_CFG_TEXT_MAX)) {
                // Allocated with malloc to match the free in forgetLine and freeConfigList. Should
                // it fail, the node is written from its shortened fields.
                node->line = static_cast<char*>(std::malloc(line.size() + 1));
                if (node->line) {
                    std::memcpy(node->line, line.data(), line.size());
                    node->line[line.size()] = '\0';
                }
            }
            if (tail)
                tail->next = node;
            else
                head = node;
            tail = node;
        }
        // LF, CR or CR LF ends a line.
        pos = end;
        if (pos < length) {
            ++pos;
            if (text[end] == '\r' && pos < length && text[pos] == '\n')
                ++pos;
        }
    }
    return head ? head : defaultList();
}

namespace {

// The whole file into `data`: true when it was read, or when there is none; false when it
// is there but cannot be read whole.
bool readWholeFile(const char* path, std::string& data)
{
    data.clear();
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    // A missing file counts as read with no contents, so a first save can create it. Other
    // failures to open are reported, so that transferConfigTable does not replace a file it could
    // not see.
    if (!f)
        return !path || errno == ENOENT;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        data.append(buf, n);
    // The error flag has to be read before fclose, after which the stream is gone.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

void appendLine(std::string& out, const ConfigNode* n, bool aligned)
{
    // An overlong line goes out exactly as it was read, since the node's fields hold only part of
    // it.
    if (n->line) {
        out += n->line;
    } else {
        switch (n->kind) {
        case KX_CFG_SECTION:
            // The empty line in front does not pile up over repeated saves, because parseLine
            // drops it on reading.
            out += "\n[";
            out += n->name;
            out += ']';
            break;
        case KX_CFG_KEY:
            out += n->name;
            if (aligned) {
                const size_t length = std::strlen(n->name);
                // Short names are padded to 31 characters, so their equals signs line up in column
                // 33; longer ones push theirs to the right.
                if (length < 31)
                    out.append(31 - length, ' ');
                out += " = ";
            } else {
                out += '=';
            }
            out += n->value;
            break;
        default: out += n->name; break;
        }
        // Lines of the other kind carry their comment text inside name already.
        if (n->kind != KX_CFG_OTHER && n->comment[0]) {
            out += " #";
            out += n->comment;
        }
    }
    out += '\n';
}

// write may take only part of the data, so the loop goes on from what was accepted. An interrupted
// call is repeated; a result of 0 counts as failure, since retrying might never end.
bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Serves targets that are not regular files, such as a device, which a rename would replace by an
// ordinary file.
bool writeInPlace(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, text);
    // Some file systems report a failed write only on close, so its result counts as well.
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

// The file a path names: the path itself, or for a link the file it leads to.
std::string fileOfPath(const char* path)
{
    struct stat st;
    // Renaming over a link would replace the link itself and leave the file behind it unchanged. A
    // link that cannot be resolved is used by its own path.
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path, nullptr)) {
            std::string file(real);
            std::free(real);
            return file;
        }
    }
    return path;
}

// Replaces the file's contents by `text` through a new file in the same folder that is
// renamed over it once it is written whole and on disk.
bool replaceFile(const char* path, const std::string& text)
{
    const std::string file = fileOfPath(path);
    struct stat st;
    const bool exists = ::stat(file.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return writeInPlace(file, text);
    const size_t slash = file.rfind('/');
    // The folder keeps its slash and is empty for a bare file name. The temporary file has to be
    // there because rename does not work across file systems.
    const std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    // The cut keeps the temporary name, with process id, serial and ending added, below the usual
    // limit of 255 bytes.
    const std::string name = file.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 200);
    static std::atomic<unsigned> serial{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
        // O_EXCL refuses a name that exists, so no other file is overwritten; the next attempt
        // takes a new serial number. Any other error ends the search at once.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool ok = true;
    if (exists) {
        // The new file takes the old one's owner (where that is allowed) and permissions.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        }
        // This has to follow fchown, which can clear the set-user and set-group bits.
        ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    }
    // The data must be on disk before the rename; otherwise a crash could leave the name pointing
    // to an incomplete file.
    ok = ok && writeAll(fd, text) && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(temp.c_str(), file.c_str()) != 0)
        ok = false;
    // Whichever step failed, the old file is still in place and only the temporary one is removed.
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

// Returns the first matching key, ignoring case. Sections that repeat a name are all searched, and
// keys ahead of the first section are never found.
ConfigNode* findConfigNode(ConfigNode* list, const char* section, const char* key)
{
    if (!list || !section || !key)
        return nullptr;
    bool inside = false;
    for (ConfigNode* n = list; n; n = n->next) {
        if (n->kind == KX_CFG_SECTION)
            inside = equalNoCase(n->name, section);
        else if (inside && n->kind == KX_CFG_KEY && equalNoCase(n->name, key))
            return n;
    }
    return nullptr;
}

} // namespace

ConfigNode* readConfigFile(const char* path)
{
    std::string data;
    // The outcome is dropped: a file that cannot be opened looks like an empty one to the caller,
    // who has to free the list.
    readWholeFile(path, data);
    return parseConfigText(data.data(), data.size());
}

int writeConfigFile(ConfigNode* list, const char* path, int aligned)
{
    std::string text;
    for (const ConfigNode* n = list; n; n = n->next)
        appendLine(text, n, aligned != 0);
    // The list is used up whether or not writing succeeds, so the caller must not touch or free it
    // afterwards. Its text has been collected above.
    freeConfigList(list);
    return path && replaceFile(path, text) ? 0 : -1;
}

void freeConfigList(ConfigNode* list)
{
    while (list) {
        // The successor has to be fetched before the node that holds it is freed.
        ConfigNode* next = list->next;
        std::free(list->line);
        std::free(list);
        list = next;
    }
}

void kxSetConfigWarningHandler(KxConfigWarningFn handler)
{
    g_warning = handler;
}

const char* findConfigValue(const ConfigNode* list, const char* section, const char* key)
{
    const ConfigNode* n = findConfigNode(const_cast<ConfigNode*>(list), section, key);
    // The pointer leads into the node, so it ends with the list, and setConfigValue can change the
    // text behind it.
    return n ? n->value : nullptr;
}

// Changes the key in the first section of that name or adds what is missing. A null argument or
// failed allocation leaves the list as it was.
void setConfigValue(ConfigNode* list, const char* section, const char* key, const char* value)
{
    if (!list || !section || !key || !value)
        return;
    ConfigNode* sectionLast = nullptr; // last line of the matching section so far
    ConfigNode* last = nullptr;
    for (ConfigNode* n = list; n; n = n->next) {
        last = n;
        if (sectionLast) {
            // The search ends with the first matching section. A new key therefore lands there,
            // ahead of any later section of the same name, which is also where findConfigNode
            // looks first.
            if (n->kind == KX_CFG_SECTION)
                break;
            if (n->kind == KX_CFG_KEY && equalNoCase(n->name, key)) {
                copyText(n->value, value);
                // Without this appendLine would write the old overlong line and lose the new
                // value. The node's comment is kept.
                forgetLine(n);
                return;
            }
            sectionLast = n;
        } else if (n->kind == KX_CFG_SECTION && equalNoCase(n->name, section)) {
            sectionLast = n;
        }
    }
    ConfigNode* keyNode = newNode(KX_CFG_KEY);
    if (!keyNode)
        return;
    copyText(keyNode->name, key);
    copyText(keyNode->value, value);
    // The new key goes behind the last line of its section, before the next section header.
    if (sectionLast) {
        keyNode->next = sectionLast->next;
        sectionLast->next = keyNode;
        return;
    }
    ConfigNode* sectionNode = newNode(KX_CFG_SECTION);
    if (!sectionNode) {
        std::free(keyNode);
        return;
    }
    copyText(sectionNode->name, section);
    sectionNode->next = keyNode;
    // last cannot be null here, since an empty list was turned away at the top.
    last->next = sectionNode;
}

// Moves one value between the list and a field; a non-null count makes it an array. Returns 1 for
// an unknown operation or, on loading, a missing key, in which case field and count stay
// untouched.
int transferConfigValue(ConfigNode* list, const char* operation, const char* section,
                        const char* key, const char* type, void* field, int* count)
{
    if (!operation)
        return 1;
    const ValueType t = valueType(type);
    auto* p = static_cast<unsigned char*>(field);

    if (std::strcmp(operation, "save") == 0) {
        std::string text;
        if (count) {
            // With nothing to write, an entry already in the list stays as it is.
            if (*count < 1 || !p || t == ValueType::None)
                return 0;
            const size_t width = valueWidth(t);
            text += '{';
            for (int i = 0; i < *count; ++i) {
                if (i)
                    text += ',';
                appendValue(text, t, p + static_cast<size_t>(i) * width);
            }
            text += '}';
        } else if (p) {
            appendValue(text, t, p);
        }
        setConfigValue(list, section, key, text.c_str());
        return 0;
    }

    if (std::strcmp(operation, "load") == 0) {
        const ConfigNode* node = findConfigNode(list, section, key);
        if (!node)
            return 1;
        const char* value = node->value;
        if (valueWasCut(node)) {
            // The handler is copied once, so one that is reset between the test and the call
            // cannot lead to a null call.
            if (const KxConfigWarningFn warn = g_warning) {
                const std::string text = std::string("The value of \"") + node->name + "\" in section [" + section +
                                         "] is longer than " + std::to_string(KX_CFG_TEXT_MAX) +
                                         " characters: only its first " + std::to_string(KX_CFG_TEXT_MAX) +
                                         " were read.";
                // The warning does not stop the load: the shortened value is still read. Its text
                // lasts only for the duration of the call.
                warn(text.c_str());
            }
        }
        if (count)
            return loadArray(value, t, p, count);
        if (p)
            readValue(t, value, p);
        return 0;
    }
    return 1;
}

// --- value readers ----------------------------------------------------------------------

int32_t kxConfigReadInt(const char* text)
{
    if (!text)
        return 0;
    // Base 16 needs the prefix at the very start; otherwise base 10 is forced, so "010" is 10 and
    // not octal 8.
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const long long v = std::strtoll(text, nullptr, hex ? 16 : 10);
    // Values beyond 32 bits stop at the limits: "3000000000" gives 2147483647. strtoll itself
    // stops at the 64-bit limits, so longer numbers end up the same way.
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int64_t kxConfigReadInt64(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (isBlank(*p))
        ++p;
    unsigned base = 10;
    // The prefix is taken before the sign, so "0x-5" reads as -5, while "-0x5" stops at the x and
    // reads as 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    uint64_t v = 0;
    for (;; ++p) {
        unsigned digit;
        if (*p >= '0' && *p <= '9')
            digit = static_cast<unsigned>(*p - '0');
        else if (base == 16 && *p >= 'a' && *p <= 'f')
            digit = static_cast<unsigned>(*p - 'a' + 10);
        else if (base == 16 && *p >= 'A' && *p <= 'F')
            digit = static_cast<unsigned>(*p - 'A' + 10);
        else
            break;
        if (digit >= base)
            break;
        v = v * base + digit; // wraps on overflow, never undefined
    }
    // Negating in unsigned arithmetic is defined for every value: "-1" becomes the largest
    // uint64_t, which converts to -1.
    if (negative)
        v = 0 - v;
    return static_cast<int64_t>(v);
}

double kxConfigReadDouble(const char* text)
{
    if (!text)
        return 0.0;
    const char* p = text;
    while (isBlank(*p))
        ++p;
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped here. "+-5"
    // is turned away, since the minus would otherwise be accepted.
    if (*p == '+') {
        ++p;
        if (*p == '-')
            return 0.0;
    }
    double v = 0.0;
    const char* end = p + std::strlen(p);
    // Does not depend on the locale, unlike strtod, and stops at the first character that does not
    // fit: "25.5 fps" gives 25.5.
    auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument)
        return 0.0;
    // Out of range: from_chars leaves v alone; take the nearest end as strtod would.
    if (r.ec == std::errc::result_out_of_range) {
        const bool negative = *p == '-';
        const char* e = std::strpbrk(p, "eE");
        // The sign of the exponent tells the two ends apart: "1e-400" gives 0 and "-1e400"
        // negative infinity.
        const bool tiny = e && e[1] == '-';
        if (tiny)
            return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    return v;
}

// --- settings tables and the plug-ins' file functions ---------------------------------

int transferConfigTable(const char* operation, const char* path, const char* section,
                        const ConfigTableEntry* entries, size_t count, void* record)
{
    if (!operation || !record)
        return 1;
    const bool loading = std::strcmp(operation, "load") == 0;
    const bool saving = std::strcmp(operation, "save") == 0;
    if (!loading && !saving)
        return 1;

    // A file that is there but cannot be read is not saved over: its other sections would
    // be lost.
    std::string data;
    if (!readWholeFile(path, data) && saving)
        return 1;
    ConfigNode* list = parseConfigText(data.data(), data.size());
    if (!list)
        return 1;
    // A list of one node means the file was missing, empty or held a single line, so there is no
    // section with a key to load.
    if (loading && !list->next) {
        freeConfigList(list);
        return 1;
    }
    auto* base = static_cast<unsigned char*>(record);
    int result = 0;
    for (size_t i = 0; i < count; ++i) {
        const ConfigTableEntry& e = entries[i];
        // Loading changes the count, so the shared table entry is copied.
        int n = e.count;
        // Results are combined, so a missing key makes the call return 1 but does not keep the
        // later entries from loading.
        result |= transferConfigValue(list, operation, section, e.key, e.type, base + e.offset,
                                      e.count > 0 ? &n : nullptr);
    }
    if (loading) {
        freeConfigList(list);
        return result;
    }
    // writeConfigFile has freed the list by the time it returns, so this path must not free it
    // again.
    if (writeConfigFile(list, path, 1) != 0)
        return 1;
    return result;
}

bool isSettingsFileName(const char* path)
{
    if (!path)
        return false;
    // Only the text from the last dot counts: "a.cfg.bak" is no settings file, "A.CFG" is one.
    const char* dot = std::strrchr(path, '.');
    return dot && (equalNoCase(dot, ".cfg") || equalNoCase(dot, ".ini"));
}

bool isSettingsFileNameExact(const char* path)
{
    if (!path)
        return false;
    const char* dot = std::strrchr(path, '.');
    return dot && (std::strcmp(dot, ".cfg") == 0 || std::strcmp(dot, ".ini") == 0);
}

bool isSettingsFileName(const char* path, KxSuffixRule rule)
{
    return rule == KX_SUFFIX_EXACT ? isSettingsFileNameExact(path) : isSettingsFileName(path);
}

// Replaces a rounded film or NTSC rate in the record by its exact fraction and leaves other rates
// alone.
void snapFrameRate(void* record, size_t offset)
{
    if (!record)
        return;
    auto* at = static_cast<unsigned char*>(record) + offset;
    double rate;
    // The offset need not be aligned for a double, so the value is copied out and back.
    std::memcpy(&rate, at, sizeof rate);
    // Compared as doubles: no conversion to an integer type, which a huge or non-finite
    // rate would overflow.
    const double hundredths = std::trunc(rate * 100.0);
    if (hundredths == 2397.0 || hundredths == 2398.0)
        rate = 24000.0 / 1001.0;
    else if (hundredths == 2997.0)
        rate = 30000.0 / 1001.0;
    else if (hundredths == 5994.0)
        rate = 60000.0 / 1001.0;
    else
        return;
    std::memcpy(at, &rate, sizeof rate);
}

// Checks the arguments and the suffix before the callback may touch the file, and reduces its
// result to 0 or 1.
int kxSaveConfigFile(void* record, const char* path, ConfigTableFn table)
{
    if (!record || !path || !table || !isSettingsFileName(path))
        return 1;
    return table("save", path, record) == 0 ? 0 : 1;
}

int kxLoadConfigFile(void* record, const char* path, ConfigTableFn table,
                     void (*afterLoad)(void* record))
{
    if (!record || !path || !table || !isSettingsFileName(path))
        return 1;
    // The table's result is not passed on: with a missing file or key the call still returns 0,
    // and afterLoad runs on whatever the record then holds.
    table("load", path, record);
    if (afterLoad)
        afterLoad(record);
    return 0;
}
