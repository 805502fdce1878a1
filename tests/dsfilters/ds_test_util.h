#pragma once
// Shared pieces of the filter tests: a private config folder per test, and (from
// ds_graph.h) media types made from fixture streams and a graph of test source, decoder and
// test sink.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ds_graph.h"
#include "kx_mpeg_fixtures.h"
#include "kxreg/winreg.h"

namespace kxdstest {

// Points the registry store at a fresh folder for the test's lifetime.
class ConfigFolder {
public:
    ConfigFolder()
    {
        char tmpl[] = "/tmp/kxds-XXXXXX";
        m_dir = mkdtemp(tmpl);
        setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    }
    ~ConfigFolder() { std::filesystem::remove_all(m_dir); }
    const std::string& dir() const { return m_dir; }

private:
    std::string m_dir;
};

inline constexpr const char* kVideoKey = "Software\\Corvanta\\DirectShow\\MPEGVideoDecoder";

inline void setNumber(const char* name, DWORD v, const char* key = kVideoKey)
{
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    RegCloseKey(k);
}

inline void setText(const char* name, const std::string& v, const char* key = kVideoKey)
{
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()), static_cast<DWORD>(v.size() + 1));
    RegCloseKey(k);
}

// A value as the store holds it: dword, or text; "" when absent.
inline std::string valueText(const char* name, const char* key = kVideoKey)
{
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return {};
    BYTE buf[300] = {};
    DWORD type = 0, size = sizeof buf;
    const LONG rc = RegQueryValueExA(k, name, nullptr, &type, buf, &size);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS)
        return {};
    if (type == REG_DWORD) {
        DWORD v;
        std::memcpy(&v, buf, 4);
        return std::to_string(v);
    }
    return reinterpret_cast<const char*>(buf);
}

} // namespace kxdstest
