#pragma once
// Reader of INI files ("kxhvxint.ini" and the like): "[section]" headers, "key = value"
// (or "key: value") lines, comments starting with ';' or '#', and inline comments after
// " ;". Section and key names are matched without regard to ASCII case, the way the
// Windows profile functions do; values are kept as narrow texts.

#include <string>
#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/kxdefs.h"

class KXCORE_API KxIniParser {
public:
    KxIniParser() = default;

    // Reads `path`, replacing what was loaded before. With `sections` (narrow or wide
    // texts), only those sections are kept. 0 = read; -1 = the file cannot be opened;
    // a positive value is the number of the first line that could not be parsed (the
    // other lines are loaded all the same).
    int load(const std::string& path, const AnyVector* sections = nullptr);
    // The same over a text in memory.
    int loadString(const std::string& text, const AnyVector* sections = nullptr);
    void clear() { m_sections.clear(); }

    int nrSections() const { return static_cast<int>(m_sections.size()); }
    bool hasSection(const std::string& section) const { return findSection(section) != nullptr; }
    bool hasKey(const std::string& section, const std::string& key) const;
    // Section names in file order (narrow texts).
    AnyVector sections() const;
    // Keys of a section in file order (narrow texts); empty for an unknown section.
    AnyVector keys(const std::string& section) const;

    // The value as a narrow text, or an invalid Any when absent.
    Any getValue(const std::string& section, const std::string& key) const;
    std::string getStringValue(const std::string& section, const std::string& key,
                               const std::string& def = std::string()) const;
    // A decimal (or "0x" hexadecimal) 32-bit integer; `def` when absent or not a number.
    int getInt32Value(const std::string& section, const std::string& key, int def) const;
    // A floating-point number; `def` when absent or not a number.
    double getDoubleValue(const std::string& section, const std::string& key, double def) const;

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;
    };
    const Section* findSection(const std::string& name) const;
    const std::string* findValue(const std::string& section, const std::string& key) const;
    static int onValue(void* user, const char* section, const char* name, const char* value);

    std::vector<Section> m_sections;
    // Loading state.
    const AnyVector* m_filter = nullptr;
    std::string m_lastSection;
    std::string m_lastKey;
};
