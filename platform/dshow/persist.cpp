#include "kxdshow/persist.h"

#include <cstdio>

HRESULT WriteInt(IStream* stream, int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%011d ", n);
    WCHAR wide[12];
    for (int i = 0; i < 12; ++i)
        wide[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    return stream->Write(wide, sizeof wide, nullptr);
}

int ReadInt(IStream* stream, HRESULT& hr)
{
    WCHAR wide[12];
    ULONG got = 0;
    hr = stream->Read(wide, sizeof wide, &got);
    if (SUCCEEDED(hr) && got != sizeof wide)
        hr = STG_E_READFAULT;
    if (FAILED(hr))
        return 0;
    int i = 0;
    while (i < 11 && wide[i] == u' ')
        ++i;
    bool negative = false;
    if (i < 11 && wide[i] == u'-') {
        negative = true;
        ++i;
    }
    int64_t value = 0;
    bool digits = false;
    for (; i < 11; ++i) {
        if (wide[i] < u'0' || wide[i] > u'9') {
            hr = E_FAIL;
            return 0;
        }
        value = value * 10 + (wide[i] - u'0');
        digits = true;
    }
    if (!digits || wide[11] != u' ') {
        hr = E_FAIL;
        return 0;
    }
    return static_cast<int>(negative ? -value : value);
}

CPersistStream::CPersistStream(IUnknown*, HRESULT*) {}

HRESULT CPersistStream::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    HRESULT hr = S_OK;
    mPS_dwFileVersion = static_cast<DWORD>(ReadInt(stream, hr));
    if (FAILED(hr))
        return hr;
    return ReadFromStream(stream);
}

HRESULT CPersistStream::Save(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    HRESULT hr = WriteInt(stream, static_cast<int>(GetSoftwareVersion()));
    if (FAILED(hr))
        return hr;
    hr = WriteToStream(stream);
    if (FAILED(hr))
        return hr;
    if (clearDirty)
        m_bDirty = false;
    return S_OK;
}

HRESULT CPersistStream::GetSizeMax(uint64_t* size)
{
    if (!size)
        return E_POINTER;
    *size = static_cast<uint64_t>(SizeMax()) + 24;
    return S_OK;
}
