#pragma once
// COM on Linux: IUnknown and IClassFactory as pure-virtual structs, CUnknown (the
// aggregatable reference-counted base object), in-process activation through the registry
// store, task memory and GUID texts.
//
// Activation: CoCreateInstance reads the default value of
// "Software\Classes\CLSID\{clsid}\InprocServer32" in HKEY_CURRENT_USER, which must be a full
// path; that library is dlopen'ed (and kept loaded) and its DllGetClassObject asked for the
// class object. Reference counts are thread-safe.

#include <atomic>

#include "kxwin/wintypes.h"

#define KXCOM_API __attribute__((visibility("default")))
#define STDMETHODCALLTYPE
#define STDMETHOD(m) virtual HRESULT m
#define STDMETHOD_(t, m) virtual t m

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};

constexpr DWORD CLSCTX_INPROC_SERVER = 1;

extern "C" {
KXCOM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);
KXCOM_API void* CoTaskMemAlloc(size_t size);
KXCOM_API void CoTaskMemFree(void* p);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" into `buf` (at least 39 characters).
KXCOM_API void kxGuidToString(REFGUID guid, char* buf);
// Parses the braced form; false when it is not one.
KXCOM_API bool kxGuidFromString(const char* text, GUID* out);
}

// The module's count of live objects and server locks, asked by DllCanUnloadNow. Inline
// and hidden: every module has its own.
inline std::atomic<long>& kxModuleObjectCount()
{
    static std::atomic<long> count{0};
    return count;
}
inline std::atomic<long>& kxModuleLockCount()
{
    static std::atomic<long> count{0};
    return count;
}

// Hands out `unk` through `ppv` with a reference added.
inline HRESULT GetInterface(IUnknown* unk, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = unk;
    unk->AddRef();
    return S_OK;
}

struct INonDelegatingUnknown {
    virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

// The base of every object: counts references, answers IUnknown, hands the others to its
// outer object when aggregated. Its own IUnknown (the non-delegating one) is a small inner
// object forwarding to the NonDelegating methods.
class CUnknown : public INonDelegatingUnknown {
public:
    CUnknown(const char* name, IUnknown* outer) : m_outer(outer ? outer : &m_inner)
    {
        (void)name;
        m_inner.self = this;
        ++kxModuleObjectCount();
    }
    virtual ~CUnknown() { --kxModuleObjectCount(); }
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown)
            return GetInterface(&m_inner, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG NonDelegatingAddRef() override { return static_cast<ULONG>(++m_ref); }
    ULONG NonDelegatingRelease() override
    {
        const long r = --m_ref;
        if (r == 0) {
            m_ref = 1; // guard against re-entry during destruction
            delete this;
            return 0;
        }
        return static_cast<ULONG>(r);
    }
    IUnknown* GetOwner() const { return m_outer; }
    // The object's own IUnknown, also when it is aggregated.
    IUnknown* InnerUnknown() { return &m_inner; }

protected:
    std::atomic<long> m_ref{0};

private:
    struct Inner final : IUnknown {
        CUnknown* self = nullptr;
        HRESULT QueryInterface(REFIID riid, void** ppv) override { return self->NonDelegatingQueryInterface(riid, ppv); }
        ULONG AddRef() override { return self->NonDelegatingAddRef(); }
        ULONG Release() override { return self->NonDelegatingRelease(); }
    };
    Inner m_inner;
    IUnknown* m_outer;
};

// Declares the IUnknown methods of a class derived from CUnknown and a COM interface:
// they forward to the owner.
#define DECLARE_IUNKNOWN \
    HRESULT QueryInterface(REFIID riid, void** ppv) override \
    { \
        return GetOwner()->QueryInterface(riid, ppv); \
    } \
    ULONG AddRef() override { return GetOwner()->AddRef(); } \
    ULONG Release() override { return GetOwner()->Release(); }
