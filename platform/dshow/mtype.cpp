#include "kxdshow/mtype.h"

#include <cstdlib>
#include <cstring>

void FreeMediaType(AM_MEDIA_TYPE& mt)
{
    if (mt.cbFormat || mt.pbFormat)
        CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* mt)
{
    if (!mt)
        return;
    FreeMediaType(*mt);
    CoTaskMemFree(mt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source)
{
    *target = *source;
    target->pbFormat = nullptr;
    if (source->cbFormat) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (!target->pbFormat) {
            target->cbFormat = 0;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    }
    if (target->pUnk)
        target->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source)
{
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!mt)
        return nullptr;
    if (FAILED(CopyMediaType(mt, source))) {
        CoTaskMemFree(mt);
        return nullptr;
    }
    return mt;
}

CMediaType::CMediaType()
{
    InitMediaType();
}

CMediaType::CMediaType(const GUID* major)
{
    InitMediaType();
    majortype = *major;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& mt)
{
    InitMediaType();
    Set(mt);
}

CMediaType::CMediaType(const CMediaType& mt) : AM_MEDIA_TYPE()
{
    InitMediaType();
    Set(mt);
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt)
{
    Set(mt);
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& mt)
{
    Set(mt);
    return *this;
}

CMediaType::~CMediaType()
{
    FreeMediaType(*this);
}

void CMediaType::InitMediaType()
{
    std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& mt)
{
    if (&mt == this)
        return S_OK;
    FreeMediaType(*this);
    const HRESULT hr = CopyMediaType(this, &mt);
    return hr;
}

bool CMediaType::operator==(const CMediaType& o) const
{
    return majortype == o.majortype && subtype == o.subtype && formattype == o.formattype &&
           cbFormat == o.cbFormat && (cbFormat == 0 || std::memcmp(pbFormat, o.pbFormat, cbFormat) == 0);
}

void CMediaType::SetSampleSize(ULONG size)
{
    if (size == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = size;
    }
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length)
{
    if (cbFormat == length && pbFormat) {
        std::memset(pbFormat, 0, length);
        return pbFormat;
    }
    BYTE* p = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!p)
        return nullptr;
    std::memset(p, 0, length);
    CoTaskMemFree(pbFormat);
    pbFormat = p;
    cbFormat = length;
    return p;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length)
{
    BYTE* p = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!p)
        return nullptr;
    std::memset(p, 0, length);
    if (pbFormat)
        std::memcpy(p, pbFormat, cbFormat < length ? cbFormat : length);
    CoTaskMemFree(pbFormat);
    pbFormat = p;
    cbFormat = length;
    return p;
}

bool CMediaType::SetFormat(const BYTE* format, ULONG length)
{
    if (length == 0) {
        ResetFormatBuffer();
        return true;
    }
    if (!AllocFormatBuffer(length))
        return false;
    std::memcpy(pbFormat, format, length);
    return true;
}

void CMediaType::ResetFormatBuffer()
{
    CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

bool CMediaType::IsPartiallySpecified() const
{
    return majortype == GUID_NULL || formattype == GUID_NULL;
}

bool CMediaType::MatchesPartial(const CMediaType* partial) const
{
    if (!(partial->majortype == GUID_NULL) && !(majortype == partial->majortype))
        return false;
    if (!(partial->subtype == GUID_NULL) && !(subtype == partial->subtype))
        return false;
    if (!(partial->formattype == GUID_NULL)) {
        if (!(formattype == partial->formattype) || cbFormat != partial->cbFormat)
            return false;
        if (cbFormat && std::memcmp(pbFormat, partial->pbFormat, cbFormat) != 0)
            return false;
    }
    return true;
}

HRESULT ConvertVideoInfoToVideoInfo2(AM_MEDIA_TYPE* mt)
{
    if (!mt || !(mt->formattype == FORMAT_VideoInfo) || mt->cbFormat < sizeof(VIDEOINFOHEADER) || !mt->pbFormat)
        return E_INVALIDARG;
    const ULONG extra = mt->cbFormat - static_cast<ULONG>(sizeof(VIDEOINFOHEADER));
    const ULONG size = static_cast<ULONG>(sizeof(VIDEOINFOHEADER2)) + extra;
    BYTE* p = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (!p)
        return E_OUTOFMEMORY;
    std::memset(p, 0, size);
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, mt->pbFormat, sizeof vih);
    VIDEOINFOHEADER2 v2;
    std::memset(&v2, 0, sizeof v2);
    v2.rcSource = vih.rcSource;
    v2.rcTarget = vih.rcTarget;
    v2.dwBitRate = vih.dwBitRate;
    v2.dwBitErrorRate = vih.dwBitErrorRate;
    v2.AvgTimePerFrame = vih.AvgTimePerFrame;
    v2.bmiHeader = vih.bmiHeader;
    v2.dwPictAspectRatioX = static_cast<DWORD>(std::abs(vih.bmiHeader.biWidth));
    v2.dwPictAspectRatioY = static_cast<DWORD>(std::abs(vih.bmiHeader.biHeight));
    std::memcpy(p, &v2, sizeof v2);
    if (extra)
        std::memcpy(p + sizeof v2, mt->pbFormat + sizeof vih, extra);
    CoTaskMemFree(mt->pbFormat);
    mt->pbFormat = p;
    mt->cbFormat = size;
    mt->formattype = FORMAT_VideoInfo2;
    return S_OK;
}
