// The library's entry and its four exports.

#include "classes.h"

#define KXDS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Empty on purpose: its address lies inside this library and serves as the module handle.
void moduleAnchor() {}

// Runs when the library is loaded, before a caller can reach the exports.
__attribute__((constructor)) void onLoad()
{
    kxModuleEntry(reinterpret_cast<HINSTANCE>(&moduleAnchor));
}

} // namespace

KXDS_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    kxModuleEntry(reinterpret_cast<HINSTANCE>(&moduleAnchor));
    return KxDllGetClassObject(clsid, riid, ppv);
}

KXDS_EXPORT HRESULT DllCanUnloadNow()
{
    return KxDllCanUnloadNow();
}

KXDS_EXPORT HRESULT DllRegisterServer()
{
    kxModuleEntry(reinterpret_cast<HINSTANCE>(&moduleAnchor));
    // TRUE registers the library's classes; DllUnregisterServer passes FALSE to the same function
    // to remove them.
    return AMovieDllRegisterServer2(TRUE);
}

KXDS_EXPORT HRESULT DllUnregisterServer()
{
    kxModuleEntry(reinterpret_cast<HINSTANCE>(&moduleAnchor));
    return AMovieDllRegisterServer2(FALSE);
}
