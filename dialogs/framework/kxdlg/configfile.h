#pragma once
// INI settings files of the settings-dialog plug-ins.
//
// A file is read into a list of nodes, one per kept line (sections, keys, and every
// other non-empty line such as comments), typed values are moved between the list and
// a settings record, and the list is written back, so that sections of other codecs,
// comments and keys that name no field survive a save. Section and key names are
// compared without regard to case and keep the case they already have in a file.
//
// Written form: "[name]" after one empty line; keys as "%-31s = %s" (aligned) or
// "%s=%s"; a comment follows as " #text". Doubles are written with ten decimals and read
// with a decimal point whatever the locale.

#include <cstddef>
#include <cstdint>

enum ConfigNodeKind {
    KX_CFG_OTHER = -1,
    KX_CFG_SECTION = 0,
    KX_CFG_KEY = 1,
};

// Longest text of a node's fields: longer names, values and comments are cut there.
constexpr int KX_CFG_TEXT_MAX = 511;

struct ConfigNode {
    int kind;                          // ConfigNodeKind
    char name[KX_CFG_TEXT_MAX + 1];    // section name, key, or the whole other line
    char value[KX_CFG_TEXT_MAX + 1];   // a key's value
    char comment[KX_CFG_TEXT_MAX + 1]; // comment text after "#" (empty: none)
    ConfigNode* next;
    // The whole line as read (malloc'd, without its line break) when it is longer than
    // KX_CFG_TEXT_MAX, so that its fields hold only its start; written back as it is while
    // the node keeps its value, freed with the node. Null for every other line.
    char* line;
};

// The file as a node list. A missing file, or one without any kept line, gives a list
// of the single other line "# config file". Lines may end with LF, CR or CR LF.
ConfigNode* readConfigFile(const char* path);
// The same from text in memory (what readConfigFile does with the file's contents).
ConfigNode* parseConfigText(const char* text, size_t length);

// Writes every node in order to the file and frees the list. aligned != 0 writes keys as
// "%-31s = %s", else "%s=%s"; a node with its long line as read writes that line. 0
// written; -1 when the file could not be written whole (the list is freed either way).
// The text goes to a new file in the same folder, which then replaces the file (keeping
// its permissions; a link keeps pointing to it): a failed write leaves the old file as it
// was. A path that is not a regular file (a device, a pipe) is written in place.
int writeConfigFile(ConfigNode* list, const char* path, int aligned);

void freeConfigList(ConfigNode* list);

// Value of the first key named key inside a section named section; null when absent
// or when an argument is null.
const char* findConfigValue(const ConfigNode* list, const char* section, const char* key);

// Sets the key in the first section named section (in place when present, else as the
// section's last line); a missing section is appended with the key at the end.
void setConfigValue(ConfigNode* list, const char* section, const char* key, const char* value);

// Receives the library's warnings: a value longer than KX_CFG_TEXT_MAX characters that a
// load read cut (the text names the key and the section). None by default; null removes it.
using KxConfigWarningFn = void (*)(const char* text);
void kxSetConfigWarningHandler(KxConfigWarningFn handler);

// Moves one typed value between the list and memory.
//   operation "save": formats the value at field (with count: the first *count
//     elements as "{a,b,c}") and stores it; gives 0.
//   operation "load": gives 1 and leaves field alone when the key is absent; else reads
//     the value into field (with count: an array in braces, *count on entry is the
//     room of the field, on return the number of elements stored; surplus elements are
//     ignored); gives 0.
//   any other operation gives 1.
// Types: "byte", "uint8", "int8", "short", "int16", "uint16", "uint32", "int32", "int",
// "int64", "dbl", "str". field may be unaligned. A "str" field is the text itself, a char
// buffer of KX_CFG_TEXT_MAX + 1 bytes in the record (a longer text is cut, always ended).
int transferConfigValue(ConfigNode* list, const char* operation, const char* section,
                        const char* key, const char* type, void* field, int* count);

// Value readers used by the transfer.
// Integer: "0x"/"0X" prefix for hexadecimal, optional sign, stops at the first
// character that does not fit, held at the 32-bit limits.
int32_t kxConfigReadInt(const char* text);
// 64-bit integer: same choice of base, optional leading minus, digits of either case.
int64_t kxConfigReadInt64(const char* text);
// Decimal floating-point number with optional sign, point and exponent; 0 when nothing
// fits.
double kxConfigReadDouble(const char* text);

// One field of a codec's settings table. count 0 is a single value, else an array.
struct ConfigTableEntry {
    const char* key;
    const char* type;
    size_t offset;
    int count;
};

// Runs a settings table: "load" reads the file and transfers every key into the record
// (1 when the file holds no more than one line, or when at least one key was missing);
// "save" reads the existing file, stores every key and writes it back aligned (1 when
// the file could not be read or written, which leaves it as it was). Any other operation
// gives 1.
int transferConfigTable(const char* operation, const char* path, const char* section,
                        const ConfigTableEntry* entries, size_t count, void* record);

// True when the text from the path's last "." is ".cfg" or ".ini" (any case).
bool isSettingsFileName(const char* path);
// The same test with the suffix in lower case only (".INI" and ".Cfg" fail).
bool isSettingsFileNameExact(const char* path);

// How a plug-in compares a settings file's suffix.
enum KxSuffixRule {
    KX_SUFFIX_ANY_CASE, // isSettingsFileName
    KX_SUFFIX_EXACT,    // isSettingsFileNameExact
};
bool isSettingsFileName(const char* path, KxSuffixRule rule);

// Snaps the double frame rate at byte `offset` of record: hundredths (truncated) of 2397
// or 2398 become 24000/1001, 2997 30000/1001, 5994 60000/1001; any other value, also a
// non-finite or huge one, stays as it is. The field may be unaligned.
void snapFrameRate(void* record, size_t offset);

// A plug-in's table function: (operation, path, settings record) -> 0 / 1.
using ConfigTableFn = int (*)(const char* operation, const char* path, void* record);

// The plug-in's file functions over its table. Both give 1 for a null record or path
// and for a name that is not .cfg or .ini. Save gives 1 as well when the file could not
// be written, else 0. Load ignores missing keys, runs afterLoad (when given) and
// gives 0.
int kxSaveConfigFile(void* record, const char* path, ConfigTableFn table);
int kxLoadConfigFile(void* record, const char* path, ConfigTableFn table,
                     void (*afterLoad)(void* record));
