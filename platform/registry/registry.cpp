// The registry calls over the store file. An open key is its full path; the key need not
// exist any more when a value is later read (the read then finds nothing).

#include "kxreg/winreg.h"
#include "regfile.h"

#include <algorithm>
#include <string>

// Owns nothing but the path; no file or lock stays open with it.
struct KxRegKey {
    std::string path;
};

namespace {

using kxreg::Hive;
using kxreg::Key;

// The root handle is a fixed number, not a real object, so this test must come before any access
// to key->path.
bool isRoot(HKEY key)
{
    return key == HKEY_CURRENT_USER;
}

// The full path of `sub` below `key`; false for an invalid handle.
bool fullPath(HKEY key, const char* sub, std::string& out)
{
    if (!key)
        return false;
    std::string base = isRoot(key) ? std::string() : key->path;
    std::string s = sub ? kxreg::normalisePath(sub) : std::string();
    // Joins without a stray backslash when either side is empty: the root with "Software" gives
    // "Software", and the root alone gives an empty path.
    out = base.empty() ? s : (s.empty() ? base : base + "\\" + s);
    return true;
}

bool keyExists(Hive& hive, const std::string& path)
{
    // The root always exists, and so does a key that has no section of its own but appears as the
    // parent of a stored one.
    return path.empty() || hive.find(path) || hive.hasSubkeys(path);
}

HKEY newHandle(const std::string& path)
{
    // The caller owns the handle and releases it with RegCloseKey.
    return new KxRegKey{path};
}

} // namespace

extern "C" {

// A damaged or unreadable store gives the same answer as a missing key. The options and access
// mask are ignored, and result is written only on success.
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM, HKEY* result)
{
    std::string path;
    if (!result || !fullPath(key, subKey, path))
        return ERROR_INVALID_PARAMETER;
    Hive hive;
    if (kxreg::load(hive) != kxreg::LoadResult::Ok || !keyExists(hive, path))
        return ERROR_FILE_NOT_FOUND;
    *result = newHandle(path);
    return ERROR_SUCCESS;
}

LONG RegOpenKeyA(HKEY key, const char* subKey, HKEY* result)
{
    return RegOpenKeyExA(key, subKey, 0, KEY_ALL_ACCESS, result);
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM, void*, HKEY* result,
                     DWORD* disposition)
{
    std::string path;
    if (!result || !fullPath(key, subKey, path) || path.empty())
        return ERROR_INVALID_PARAMETER;
    bool created = false;
    // An existing key leaves changed unset, so opening it this way does not rewrite the file.
    const LONG rc = kxreg::update([&](Hive& hive, bool& changed) {
        if (!hive.find(path)) {
            // A key known only through its subkeys gets a section now but is still reported as
            // opened, not created.
            created = !hive.hasSubkeys(path);
            hive.keys.push_back(Key{path, {}});
            changed = true;
        }
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS)
        return rc;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = newHandle(path);
    return ERROR_SUCCESS;
}

// Without a data buffer this is a size query: it succeeds and stores the length in cbData.
LONG RegQueryValueExA(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* cbData)
{
    std::string path;
    if (!fullPath(key, nullptr, path))
        return ERROR_INVALID_HANDLE;
    if (data && !cbData)
        return ERROR_INVALID_PARAMETER;
    Hive hive;
    if (kxreg::load(hive) != kxreg::LoadResult::Ok)
        return ERROR_FILE_NOT_FOUND;
    Key* k = hive.find(path);
    if (!k)
        return ERROR_FILE_NOT_FOUND;
    const std::string want = name ? name : "";
    for (const kxreg::Value& v : k->values) {
        if (!kxreg::equalNoCase(v.name, want))
            continue;
        if (type)
            *type = v.type;
        const DWORD size = static_cast<DWORD>(v.data.size());
        // Nothing is copied when the buffer is too small, but type and the needed size are already
        // set. For the text "YUY2" a buffer of 4 bytes gives ERROR_MORE_DATA with cbData 5, and a
        // second call with 5 bytes succeeds.
        if (data && *cbData < size) {
            *cbData = size;
            return ERROR_MORE_DATA;
        }
        if (data && size)
            std::memcpy(data, v.data.data(), size);
        if (cbData)
            *cbData = size;
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

LONG RegSetValueExA(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD cbData)
{
    std::string path;
    // The root cannot hold values, since an empty path has no section in the file.
    if (!fullPath(key, nullptr, path) || path.empty())
        return ERROR_INVALID_HANDLE;
    if (!data && cbData)
        return ERROR_INVALID_PARAMETER;
    if (type == REG_DWORD && cbData != 4)
        return ERROR_INVALID_PARAMETER;
    kxreg::Value nv{name ? name : "", type, std::vector<BYTE>(data, data + cbData)};
    // Text is stored with its terminating zero even if the caller left it out of cbData: "YUY2"
    // passed with length 4 becomes five bytes.
    if (type == REG_SZ && (nv.data.empty() || nv.data.back() != 0))
        nv.data.push_back(0);
    return kxreg::update([&](Hive& hive, bool& changed) {
        Key* k = hive.find(path);
        if (!k) {
            // A key deleted since it was opened is not brought back by a write. One that exists
            // only through its subkeys gets its own section here.
            if (!hive.hasSubkeys(path))
                return ERROR_FILE_NOT_FOUND;
            hive.keys.push_back(Key{path, {}});
            k = &hive.keys.back();
        }
        changed = true;
        // Replacing a value keeps its place and the spelling of its name; only type and data
        // change.
        for (kxreg::Value& v : k->values)
            if (kxreg::equalNoCase(v.name, nv.name)) {
                v.type = nv.type;
                v.data = nv.data;
                return ERROR_SUCCESS;
            }
        k->values.push_back(nv);
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKeyA(HKEY key, const char* subKey)
{
    std::string path;
    if (!fullPath(key, subKey, path) || path.empty())
        return ERROR_INVALID_PARAMETER;
    return kxreg::update([&](Hive& hive, bool& changed) {
        // Tested before the lookup, so a key that exists only through its subkeys reports access
        // denied rather than not found.
        if (hive.hasSubkeys(path))
            return ERROR_ACCESS_DENIED;
        auto it = std::find_if(hive.keys.begin(), hive.keys.end(),
                               [&](const Key& k) { return kxreg::equalNoCase(k.path, path); });
        if (it == hive.keys.end())
            return ERROR_FILE_NOT_FOUND;
        // The key's values are stored inside it and go with it. Handles still open on the path
        // stay valid, and reads through them find nothing.
        hive.keys.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueA(HKEY key, const char* name)
{
    std::string path;
    if (!fullPath(key, nullptr, path))
        return ERROR_INVALID_HANDLE;
    const std::string want = name ? name : "";
    return kxreg::update([&](Hive& hive, bool& changed) {
        Key* k = hive.find(path);
        if (!k)
            return ERROR_FILE_NOT_FOUND;
        auto it = std::find_if(k->values.begin(), k->values.end(),
                               [&](const kxreg::Value& v) { return kxreg::equalNoCase(v.name, want); });
        if (it == k->values.end())
            return ERROR_FILE_NOT_FOUND;
        k->values.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegCloseKey(HKEY key)
{
    // The root handle was never allocated and must not reach delete.
    if (!key || isRoot(key))
        return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

const char* kxRegistryFilePath()
{
    // The returned pointer stays good until the same thread calls again; each thread has its own
    // copy.
    static thread_local std::string path;
    path = kxreg::filePath();
    return path.c_str();
}

} // extern "C"
