#pragma once
// The registry file: parse, format, and the locked read-modify-write cycle.

#include <functional>
#include <string>
#include <vector>

#include "kxwin/wintypes.h"

namespace kxreg {

struct Value {
    std::string name; // "" is the key's default value
    DWORD type = 0;
    std::vector<BYTE> data;
};

struct Key {
    std::string path; // as first written, without leading or trailing backslashes
    std::vector<Value> values;
};

struct Hive {
    std::vector<Key> keys;

    Key* find(const std::string& path);
    bool hasSubkeys(const std::string& path) const;
};

bool equalNoCase(const std::string& a, const std::string& b);
std::string normalisePath(const std::string& path);
std::string filePath();

// Parses the whole text; false when any line is damaged.
bool parse(const std::string& text, Hive& out);
std::string format(const Hive& hive);

enum class LoadResult { Ok,
                        Damaged,
                        IoError };

// Reads the store under a shared lock. A missing file is an empty, healthy hive.
LoadResult load(Hive& out);
// Reads, edits and writes the store under an exclusive lock. `edit` returns an error code;
// ERROR_SUCCESS with `changed` set makes the new file replace the old one.
LONG update(const std::function<LONG(Hive&, bool& changed)>& edit);

} // namespace kxreg
