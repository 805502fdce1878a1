#pragma once
// The narrow registry calls of the filters over our per-user store. HKEY_CURRENT_USER is
// one INI file, "Corvanta/registry.ini" below $XDG_CONFIG_HOME (else below ~/.config): a
// section per key path, values as dword, sz or binary. Key and value names match without
// regard to case. Every call reads the file afresh; every write replaces it atomically
// (mode 0600) under an exclusive file lock, so several processes share it safely. A file
// that does not parse is refused whole: opening keys finds nothing, writes fail with
// ERROR_BADDB, and its bytes stay as they are.
// Results are Windows error codes (ERROR_SUCCESS 0). Thread-safe.

#include "kxwin/wintypes.h"

#define KXREG_API __attribute__((visibility("default")))

struct KxRegKey;
using HKEY = KxRegKey*;
using REGSAM = DWORD;

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_BADDB = 1009;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

extern "C" {
KXREG_API LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM sam, HKEY* result);
KXREG_API LONG RegOpenKeyA(HKEY key, const char* subKey, HKEY* result);
KXREG_API LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* cls, DWORD options,
                               REGSAM sam, void* security, HKEY* result, DWORD* disposition);
KXREG_API LONG RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data,
                                DWORD* cbData);
KXREG_API LONG RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data,
                              DWORD cbData);
// Fails with ERROR_ACCESS_DENIED while the key has subkeys, as on Windows.
KXREG_API LONG RegDeleteKeyA(HKEY key, const char* subKey);
KXREG_API LONG RegDeleteValueA(HKEY key, const char* name);
KXREG_API LONG RegCloseKey(HKEY key);
// The store's file name (for diagnostics and tests).
KXREG_API const char* kxRegistryFilePath();
}
