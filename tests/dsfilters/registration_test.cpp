// kxdsmpeg as a COM server: registration into the per-user store, activation through
// CoCreateInstance of the registered path, class objects and unloading.

#include <dlfcn.h>

#include "ds_test_util.h"
#include "../../dsfilters/guids.h"
#include "kxdshow/factory.h"

namespace {

using namespace kxdstest;

// KX_TEST_BIN_DIR comes from the build, which has to place the library in that folder.
const std::string kLibrary = std::string(KX_TEST_BIN_DIR) + "/libkxdsmpeg.so";

// Opens the library for as long as the object lives. RTLD_LOCAL keeps its symbols out of the
// global lookup, so the tests reach its exports through dlsym only. The tests declare it after
// ConfigFolder, so it is closed before the folder is removed.
struct Library {
    void* handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ~Library()
    {
        if (handle)
            dlclose(handle);
    }
    // Gives null when the name is not exported, so a call through the result needs the name to be
    // there. F may be a function pointer or plain void*, which serves to test for presence.
    template <class F>
    F fn(const char* name)
    {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
};

using HrFn = HRESULT (*)();

bool keyExists(const std::string& path)
{
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

// A null value name asks for the key's unnamed default value. The buffer starts zeroed, so a key
// without that value gives an empty string, the same result as a missing key.
std::string defaultText(const std::string& path)
{
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return {};
    char buf[1024] = {};
    DWORD type = 0, size = sizeof buf;
    RegQueryValueExA(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    return buf;
}

// Asks for the size with a null buffer first, then fetches the bytes into a vector of that size. A
// missing key gives an empty vector.
std::vector<BYTE> binaryValue(const std::string& path, const char* name)
{
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return {};
    DWORD type = 0, size = 0;
    RegQueryValueExA(k, name, nullptr, &type, nullptr, &size);
    std::vector<BYTE> out(size);
    RegQueryValueExA(k, name, nullptr, &type, out.data(), &size);
    RegCloseKey(k);
    return out;
}

TEST(DsMpegRegistration, RegistersFourServersAndTwoFilters)
{
    // Has to come before DllRegisterServer, or the registration would go into the real per-user
    // store.
    ConfigFolder config;
    Library lib;
    ASSERT_TRUE(lib.handle) << dlerror();
    // Named exports only.
    for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_TRUE(lib.fn<void*>(name)) << name;
    ASSERT_EQ(lib.fn<HrFn>("DllRegisterServer")(), S_OK);

    // The registered path may be spelled differently, for example through a symbolic link, so both
    // sides are made canonical. canonical throws when the path does not exist, so a missing server
    // key ends the test at once.
    const std::string full = std::filesystem::canonical(kLibrary).string();
    const struct {
        CLSID clsid;
        const char* name;
    } servers[] = {
        {CLSID_KxMpegAudioDecoder, "Corvanta MPEG Audio Decoder"},
        {CLSID_KxMpegVideoDecoder, "Corvanta MPEG Video Decoder"},
        {CLSID_KxVideoDecoderProperties, "Corvanta MPEG Video Property Page"},
        {CLSID_KxAudioDecoderProperties, "Corvanta MPEG Audio Property Page"},
    };
    for (const auto& s : servers) {
        EXPECT_EQ(defaultText(kxClsidKeyPath(s.clsid)), s.name);
        EXPECT_EQ(std::filesystem::canonical(defaultText(kxClsidKeyPath(s.clsid) + "\\InprocServer32")).string(), full);
    }

    // The pin types as the record must list them. They are compared as whole vectors, so order and
    // number count as well. GUID_NULL as the video output subtype stands for any subtype.
    const struct {
        CLSID clsid;
        std::vector<std::pair<GUID, GUID>> in;
        std::vector<std::pair<GUID, GUID>> out;
    } filters[] = {
        {CLSID_KxMpegAudioDecoder,
         {{MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Packet},
          {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload},
          {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio},
          {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO},
          {MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_AUDIO},
          {MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DVD_LPCM_AUDIO},
          {MEDIATYPE_Audio, MEDIASUBTYPE_DVD_LPCM_AUDIO},
          {MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DOLBY_AC3},
          {MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3}},
         {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}},
        {CLSID_KxMpegVideoDecoder,
         {{MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Packet},
          {MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload},
          {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO},
          {MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_MPEG2_VIDEO}},
         {{MEDIATYPE_Video, GUID_NULL}}},
    };
    for (const auto& f : filters) {
        // The record is one binary value under the filter's instance key. It is decoded here and
        // not compared byte by byte, so a failure points at one field.
        KxFilterRecord rec;
        ASSERT_TRUE(kxDecodeFilterRecord(binaryValue(kxFilterInstanceKeyPath(f.clsid), "FilterData"), rec));
        // This is MERIT_NORMAL, at which the graph builder considers the filter in automatic
        // connection.
        EXPECT_EQ(rec.merit, 0x600000u);
        // A hard stop, because both pins are indexed below.
        ASSERT_EQ(rec.pins.size(), 2u);
        EXPECT_EQ(rec.pins[0].name, "Input");
        EXPECT_FALSE(rec.pins[0].output);
        EXPECT_EQ(rec.pins[0].connectsToPin, "Output");
        EXPECT_EQ(rec.pins[1].name, "Output");
        EXPECT_TRUE(rec.pins[1].output);
        EXPECT_EQ(rec.pins[1].connectsToPin, "Input");
        EXPECT_TRUE(rec.pins[0].types == f.in);
        EXPECT_TRUE(rec.pins[1].types == f.out);
    }

    ASSERT_EQ(lib.fn<HrFn>("DllUnregisterServer")(), S_OK);
    // Unregistering has to undo both places. The property pages are no filters, so for them the
    // second check just expects no instance key.
    for (const auto& s : servers) {
        EXPECT_FALSE(keyExists(kxClsidKeyPath(s.clsid)));
        EXPECT_FALSE(keyExists(kxFilterInstanceKeyPath(s.clsid)));
    }
}

// Returns the object with one reference for the caller, or null on failure. The result code is
// stored only when hr is given.
template <class I>
I* create(REFCLSID clsid, REFIID iid, HRESULT* hr = nullptr)
{
    void* p = nullptr;
    const HRESULT r = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &p);
    if (hr)
        *hr = r;
    return static_cast<I*>(p);
}

TEST(DsMpegRegistration, ClassesComeThroughCoCreateInstance)
{
    ConfigFolder config;
    Library lib;
    ASSERT_TRUE(lib.handle);
    ASSERT_EQ(lib.fn<HrFn>("DllRegisterServer")(), S_OK);
    // Opening the same library file twice yields the same loaded copy, so this function counts the
    // objects that CoCreateInstance makes through its own load.
    auto canUnload = lib.fn<HrFn>("DllCanUnloadNow");

    for (const CLSID& c : {CLSID_KxMpegAudioDecoder, CLSID_KxVideoDecoderProperties, CLSID_KxAudioDecoderProperties}) {
        IUnknown* u = create<IUnknown>(c, IID_IUnknown);
        ASSERT_TRUE(u);
        // One live object is enough to keep the library in use.
        EXPECT_EQ(canUnload(), S_FALSE);
        u->Release();
    }

    IBaseFilter* video = create<IBaseFilter>(CLSID_KxMpegVideoDecoder, IID_IBaseFilter);
    ASSERT_TRUE(video);
    EXPECT_EQ(canUnload(), S_FALSE);
    for (const IID& iid : {IID_IKXMpegVideoDecoderSettings, IID_IKXMpegVideoDecoderFilter}) {
        IUnknown* i = nullptr;
        EXPECT_EQ(video->QueryInterface(iid, reinterpret_cast<void**>(&i)), S_OK);
        if (i)
            i->Release();
    }
    ISpecifyPropertyPages* pages = nullptr;
    ASSERT_EQ(video->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)), S_OK);
    CAUUID ids{};
    ASSERT_EQ(pages->GetPages(&ids), S_OK);
    ASSERT_EQ(ids.cElems, 1u);
    EXPECT_TRUE(ids.pElems[0] == CLSID_KxVideoDecoderProperties);
    // GetPages allocates the array for the caller, who frees it with CoTaskMemFree.
    CoTaskMemFree(ids.pElems);
    pages->Release();
    IPersistStream* persist = nullptr;
    ASSERT_EQ(video->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)), S_OK);
    CLSID clsid{};
    persist->GetClassID(&clsid);
    // A saved graph finds the filter again by this class ID, so it must be the one the filter is
    // registered under.
    EXPECT_TRUE(clsid == CLSID_KxMpegVideoDecoder);
    persist->Release();

    IPin* in = nullptr;
    IPin* out = nullptr;
    // FindPin goes by pin identifier, which differs from the "Input" and "Output" names in the
    // registration record.
    ASSERT_EQ(video->FindPin(u"Video In", &in), S_OK);
    ASSERT_EQ(video->FindPin(u"Video Out", &out), S_OK);
    in->Release();
    out->Release();
    IEnumPins* e = nullptr;
    ASSERT_EQ(video->EnumPins(&e), S_OK);
    IPin* pins[3] = {};
    ULONG got = 0;
    // Asking for three of two pins gives S_FALSE with got set to 2, and each returned pin carries
    // a reference to release.
    EXPECT_EQ(e->Next(3, pins, &got), S_FALSE);
    EXPECT_EQ(got, 2u); // no third pin
    for (ULONG i = 0; i < got; ++i)
        pins[i]->Release();
    e->Release();
    video->Release();
    // Holds only if every interface taken above was released; one leaked reference would leave
    // S_FALSE here.
    EXPECT_EQ(canUnload(), S_OK);

    HRESULT hr = S_OK;
    const CLSID unknown = KX_MPEG_GUID(0x7A91C699);
    char path[64];
    kxGuidToString(unknown, path);
    // A class the library does not serve, registered to it anyway.
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (kxClsidKeyPath(unknown) + "\\InprocServer32").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // The size of a REG_SZ value includes the terminating zero.
    RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kLibrary.c_str()),
                   static_cast<DWORD>(kLibrary.size() + 1));
    RegCloseKey(k);
    // Loading succeeds here, and the library's own refusal has to reach the caller unchanged
    // instead of turning into a general "not registered" error.
    EXPECT_EQ(create<IUnknown>(unknown, IID_IUnknown, &hr), nullptr);
    EXPECT_EQ(hr, CLASS_E_CLASSNOTAVAILABLE);
    // Checks the constant itself against the number that COM callers know.
    EXPECT_EQ(static_cast<uint32_t>(hr), 0x80040111u);
    lib.fn<HrFn>("DllUnregisterServer")();
}

} // namespace
