#pragma once
// The module side of a filter library: factory templates, the class factory behind
// DllGetClassObject, DllCanUnloadNow, filter setup records and the registration of COM
// servers and filter-mapper records in the per-user registry store.
//
// A filter library defines g_Templates and g_cTemplates and forwards its exports to the
// Kx* functions below. Its module handle (any address inside it) is set by its entry.

#include <string>
#include <vector>

#include "kxdshow/interfaces.h"

using HINSTANCE = const void*;

// The full path of the library holding `module` (no length limit), or "".
std::string kxModuleFileName(HINSTANCE module);

constexpr DWORD MERIT_NORMAL = 0x600000;

struct AMOVIESETUP_MEDIATYPE {
    const GUID* clsMajorType;
    const GUID* clsMinorType;
};

struct AMOVIESETUP_PIN {
    const WCHAR* strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    UINT nMediaTypes;
    const AMOVIESETUP_MEDIATYPE* lpMediaType;
};

struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};

using LPFNNewCOMObject = INonDelegatingUnknown* (*)(IUnknown* outer, HRESULT* hr);
using LPFNInitRoutine = void (*)(BOOL loading, const CLSID* clsid);

struct CFactoryTemplate {
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    bool IsClassID(REFCLSID clsid) const { return *m_ClsID == clsid; }
    INonDelegatingUnknown* CreateInstance(IUnknown* outer, HRESULT* hr) const { return m_lpfnNew(outer, hr); }
};

extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;
extern HINSTANCE g_hInst;

HRESULT KxDllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
HRESULT KxDllCanUnloadNow();
// Writes (TRUE) or removes (FALSE) the COM server entries of every template and the
// filter-mapper record of every template with filter setup data.
HRESULT AMovieDllRegisterServer2(BOOL reg);

// The filter-mapper record as stored in "FilterData" (and read back by tools and tests).
struct KxFilterRecord {
    struct Pin {
        std::string name;
        bool rendered = false, output = false, zero = false, many = false;
        GUID connectsToFilter{};
        std::string connectsToPin;
        std::vector<std::pair<GUID, GUID>> types;
    };
    DWORD merit = 0;
    std::vector<Pin> pins;
};
std::vector<BYTE> kxEncodeFilterRecord(const AMOVIESETUP_FILTER& setup);
bool kxDecodeFilterRecord(const std::vector<BYTE>& data, KxFilterRecord& out);
// Registry key paths below HKEY_CURRENT_USER.
std::string kxClsidKeyPath(REFCLSID clsid);
std::string kxFilterInstanceKeyPath(REFCLSID clsid);
