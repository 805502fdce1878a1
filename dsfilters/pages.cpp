#include "pages.h"

#include <new>

CVideoDecoderProperties::CVideoDecoderProperties(IUnknown* outer, HRESULT*) : CUnknown("video page", outer) {}

INonDelegatingUnknown* CVideoDecoderProperties::CreateInstance(IUnknown* outer, HRESULT* hr)
{
    auto* p = new (std::nothrow) CVideoDecoderProperties(outer, hr);
    if (!p && hr)
        *hr = E_OUTOFMEMORY;
    return p;
}

CAudioDecoderProperties::CAudioDecoderProperties(IUnknown* outer, HRESULT*) : CUnknown("audio page", outer) {}

INonDelegatingUnknown* CAudioDecoderProperties::CreateInstance(IUnknown* outer, HRESULT* hr)
{
    auto* p = new (std::nothrow) CAudioDecoderProperties(outer, hr);
    if (!p && hr)
        *hr = E_OUTOFMEMORY;
    return p;
}
