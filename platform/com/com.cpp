/*
 * Turns a class ID into a live object by loading the shared library registered for it.
 * CoCreateInstance gets the path from serverPath, loads the library and lets its class factory
 * build the object. The GUID texts written here also form the registry key, so their exact layout
 * decides whether a class is found.
 */
#include "kxcom/unknwn.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "kxreg/winreg.h"

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

// The server path registered for `clsid`, or "".
std::string serverPath(REFCLSID clsid)
{
    char g[40];
    kxGuidToString(clsid, g);
    const std::string keyPath = std::string("Software\\Classes\\CLSID\\") + g + "\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    DWORD type = 0, size = 0;
    std::string path;
    // The first query only yields type and size; the second fills a buffer of that size. Assigning
    // from c_str() ends the path at its first NUL, so a stored terminator does not become part of
    // it.
    if (RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ &&
        size > 0) {
        std::string buf(size, '\0');
        if (RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) ==
            ERROR_SUCCESS)
            path.assign(buf.c_str());
    }
    RegCloseKey(key);
    return path;
}

} // namespace

extern "C" {

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    const std::string path = serverPath(clsid);
    // Only a full path: a bare name would go through the library search path.
    if (path.empty() || path[0] != '/')
        return REGDB_E_CLASSNOTREG;
    // RTLD_NOW makes a library with unresolved functions fail here instead of at a later call.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return REGDB_E_CLASSNOTREG;
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(lib, "DllGetClassObject"));
    if (!getClassObject)
        return REGDB_E_CLASSNOTREG;
    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(outer, riid, ppv);
    // The factory was needed for this one call only; its reference is dropped whether or not
    // CreateInstance succeeded.
    factory->Release();
    return hr;
}

void* CoTaskMemAlloc(size_t size)
{
    // malloc(0) may return null, which a caller would take for out of memory, so at least one byte
    // is requested.
    return std::malloc(size ? size : 1);
}

void CoTaskMemFree(void* p)
{
    std::free(p);
}

void kxGuidToString(REFGUID g, char* buf)
{
    // 38 characters and the terminator; IID_IClassFactory gives
    // {00000001-0000-0000-C000-000000000046}.
    std::snprintf(buf, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

bool kxGuidFromString(const char* text, GUID* out)
{
    if (!text || !out || std::strlen(text) != 38)
        return false;
    unsigned d1, d2, d3, b[8];
    int n = 0;
    // sscanf already returns 11 once the last byte is read, even if the closing brace does not
    // match. %n is stored only after that brace, so n == 38 proves it was there.
    if (std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
                    &b[4], &b[5], &b[6], &b[7], &n) != 11 ||
        n != 38)
        return false;
    out->Data1 = d1;
    out->Data2 = static_cast<uint16_t>(d2);
    out->Data3 = static_cast<uint16_t>(d3);
    for (int i = 0; i < 8; ++i)
        out->Data4[i] = static_cast<uint8_t>(b[i]);
    return true;
}

} // extern "C"
