/*
 * Provides what a COM module needs around its filters: class objects, the unload test, and
 * registration. KxDllGetClassObject looks up a class in g_Templates and returns a factory, which
 * creates objects through the template's function. AMovieDllRegisterServer2 walks the same table
 * to write or remove the registry keys under HKEY_CURRENT_USER. Module-wide object and lock counts
 * tie the two lifetimes together: while either is nonzero, KxDllCanUnloadNow answers S_FALSE.
 */
#include "kxdshow/factory.h"

#include <dlfcn.h>

#include <cstring>

#include "kxdshow/amfilter.h"
#include "kxreg/winreg.h"

namespace {

// The class object of one template. Counts as a live object of the module.
class CClassFactory : public IClassFactory {
public:
    explicit CClassFactory(const CFactoryTemplate* t) : m_template(t) { ++kxModuleObjectCount(); }
    virtual ~CClassFactory() { --kxModuleObjectCount(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory)
            return GetInterface(this, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++m_ref); }
    // The count is copied to r first, since m_ref no longer exists once the object has deleted
    // itself.
    ULONG Release() override
    {
        const long r = --m_ref;
        if (r == 0)
            delete this;
        return static_cast<ULONG>(r);
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // An aggregated object is only handed out as its inner IUnknown.
        if (outer && !(riid == IID_IUnknown))
            return E_NOINTERFACE;
        HRESULT hr = S_OK;
        // The creating function reports through both its return value and hr, so each is checked:
        // a null object without an error is treated as lack of memory, and an object with an error
        // is discarded.
        INonDelegatingUnknown* obj = m_template->CreateInstance(outer, &hr);
        if (!obj)
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
        if (FAILED(hr)) {
            // The new object has no reference yet. Raising the count to one and dropping it again
            // makes the object destroy itself through its normal path.
            obj->NonDelegatingAddRef();
            obj->NonDelegatingRelease();
            return hr;
        }
        // Holds the object during the query. If the query succeeds, its own reference remains
        // after the release below; if it fails, that release destroys the object.
        obj->NonDelegatingAddRef();
        hr = obj->NonDelegatingQueryInterface(riid, ppv);
        obj->NonDelegatingRelease();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override
    {
        if (lock)
            ++kxModuleLockCount();
        else
            --kxModuleLockCount();
        return S_OK;
    }

private:
    const CFactoryTemplate* m_template;
    std::atomic<long> m_ref{0};
};

// A null name writes the key's default value. The size passed includes the terminating zero, as
// REG_SZ data requires.
LONG setString(const std::string& keyPath, const char* name, const std::string& value)
{
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return rc;
}

LONG setBinary(const std::string& keyPath, const char* name, const std::vector<BYTE>& value)
{
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegSetValueExA(key, name, 0, REG_BINARY, value.data(), static_cast<DWORD>(value.size()));
    RegCloseKey(key);
    return rc;
}

// Packs the error into the Win32 facility of an HRESULT: code 5 becomes 0x80070005. Only the low
// 16 bits are kept.
HRESULT fromRegError(LONG rc)
{
    return rc == ERROR_SUCCESS ? S_OK : kxHr(0x80070000u | static_cast<uint32_t>(rc & 0xFFFF));
}

// Deletes a key; a key that is not there counts as deleted.
LONG removeKey(const std::string& path)
{
    const LONG rc = RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str());
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

HRESULT registerServer(const CFactoryTemplate& t, const std::string& modulePath)
{
    const std::string key = kxClsidKeyPath(*t.m_ClsID);
    LONG rc = setString(key, nullptr, kxNarrow(t.m_Name));
    if (rc == ERROR_SUCCESS)
        rc = setString(key + "\\InprocServer32", nullptr, modulePath);
    if (rc == ERROR_SUCCESS)
        rc = setString(key + "\\InprocServer32", "ThreadingModel", "Both");
    return fromRegError(rc);
}

HRESULT unregisterServer(const CFactoryTemplate& t)
{
    const std::string key = kxClsidKeyPath(*t.m_ClsID);
    // The subkey goes first because RegDeleteKey does not delete a key that still has subkeys.
    // Since removeKey accepts absent keys, unregistering twice succeeds.
    LONG rc = removeKey(key + "\\InprocServer32");
    if (rc == ERROR_SUCCESS)
        rc = removeKey(key);
    return fromRegError(rc);
}

HRESULT registerFilter(const CFactoryTemplate& t)
{
    const AMOVIESETUP_FILTER& f = *t.m_pAMovieSetup_Filter;
    const std::string key = kxFilterInstanceKeyPath(*f.clsID);
    char g[40];
    kxGuidToString(*f.clsID, g);
    LONG rc = setString(key, "FriendlyName", kxNarrow(f.strName));
    if (rc == ERROR_SUCCESS)
        rc = setString(key, "CLSID", g);
    if (rc == ERROR_SUCCESS)
        rc = setBinary(key, "FilterData", kxEncodeFilterRecord(f));
    return fromRegError(rc);
}

} // namespace

HRESULT KxDllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!(riid == IID_IUnknown) && !(riid == IID_IClassFactory))
        return E_NOINTERFACE;
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].IsClassID(clsid)) {
            // The factory starts with a count of zero; GetInterface takes the reference that the
            // caller owns.
            auto* f = new CClassFactory(&g_Templates[i]);
            return GetInterface(f, ppv);
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT KxDllCanUnloadNow()
{
    return kxModuleObjectCount() == 0 && kxModuleLockCount() == 0 ? S_OK : S_FALSE;
}

HRESULT AMovieDllRegisterServer2(BOOL reg)
{
    const std::string modulePath = kxModuleFileName(g_hInst);
    // The path is stored for later loading by other processes, so a relative one would depend on
    // their working directory. Removal does not need the path and skips this test.
    if (reg && (modulePath.empty() || modulePath[0] != '/'))
        return E_FAIL;
    HRESULT result = S_OK;
    if (reg) {
        // Servers are registered before filter entries, so an entry does not appear ahead of the
        // class it names. The first failure stops both loops and keeps what was already written.
        for (int i = 0; i < g_cTemplates && SUCCEEDED(result); ++i)
            result = registerServer(g_Templates[i], modulePath);
        for (int i = 0; i < g_cTemplates && SUCCEEDED(result); ++i)
            if (g_Templates[i].m_pAMovieSetup_Filter)
                result = registerFilter(g_Templates[i]);
        return result;
    }
    // Removal runs in the opposite order, filter entries before servers. It carries on after a
    // failure to remove as much as possible and returns the first error.
    for (int i = 0; i < g_cTemplates; ++i) {
        if (!g_Templates[i].m_pAMovieSetup_Filter)
            continue;
        const HRESULT hr = fromRegError(removeKey(kxFilterInstanceKeyPath(*g_Templates[i].m_ClsID)));
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    for (int i = 0; i < g_cTemplates; ++i) {
        const HRESULT hr = unregisterServer(g_Templates[i]);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}
