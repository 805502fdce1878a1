/*
 * Each call opens its key, does one job and closes the key again, so no handle outlives a call and
 * the functions share no state.
 */
#include "regaccess.h"

#include <cstring>
#include <vector>

#include "kxreg/winreg.h"

namespace kxds {

int readNumber(const char* keyPath, const char* name, int def)
{
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_CURRENT_USER, keyPath, &key) != ERROR_SUCCESS)
        return def;
    BYTE data[4] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    const LONG rc = RegQueryValueExA(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return def;
    int v = 0;
    // The type is not looked at. A value shorter than four bytes fills the low bytes of v on a
    // little-endian machine, and the rest stay 0: a single byte 5 reads as 5.
    std::memcpy(&v, data, size < 4 ? size : 4);
    return v;
}

void writeNumber(const char* keyPath, const char* name, int value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    DWORD v = static_cast<DWORD>(value);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
}

bool readText(const char* keyPath, const char* name, char* buf, size_t capacity, const char* def)
{
    if (!buf || capacity == 0)
        return false;
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_CURRENT_USER, keyPath, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    // The first query asks just for type and size, so the limits are checked before a byte is
    // copied.
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) {
        RegCloseKey(key);
        if (!def)
            return false;
        std::strncpy(buf, def, capacity - 1);
        // strncpy writes no terminator when the text fills the space.
        buf[capacity - 1] = 0;
        return true;
    }
    if (type != REG_SZ || size == 0 || size > capacity) {
        RegCloseKey(key);
        return false;
    }
    // Read into a temporary buffer, so a failure from here on leaves `buf` untouched.
    std::vector<char> text(size);
    rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    RegCloseKey(key);
    // The value may have changed since the first query, so size and terminator are checked on what
    // was really read.
    if (rc != ERROR_SUCCESS || size == 0 || text[size - 1] != 0)
        return false;
    std::memcpy(buf, text.data(), size);
    return true;
}

void writeText(const char* keyPath, const char* name, const char* text)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    // The stored size includes the terminator, which readText insists on: "YV12" takes 5 bytes.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(std::strlen(text) + 1));
    RegCloseKey(key);
}

} // namespace kxds
