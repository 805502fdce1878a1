#include "audiodec.h"

#include <new>

CMpegAudioDecoder::CMpegAudioDecoder(const char* name, IUnknown* outer, HRESULT*)
    : CTransformFilter(name, outer, CLSID_KxMpegAudioDecoder)
{
}

CMpegAudioDecoder::~CMpegAudioDecoder() = default;

INonDelegatingUnknown* CMpegAudioDecoder::CreateInstance(IUnknown* outer, HRESULT* hr)
{
    auto* f = new (std::nothrow) CMpegAudioDecoder("", outer, hr);
    if (!f && hr)
        *hr = E_OUTOFMEMORY;
    return f;
}

HRESULT CMpegAudioDecoder::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMpegAudioDecoder::GetPages(CAUUID* pages)
{
    if (!pages)
        return E_POINTER;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->cElems = 1;
    pages->pElems[0] = CLSID_KxAudioDecoderProperties;
    return S_OK;
}

CBasePin* CMpegAudioDecoder::GetPin(int n)
{
    if (!m_pInput) {
        HRESULT hr = S_OK;
        m_pInput = new (std::nothrow) CTransformInputPin("audio input", this, &hr, u"Audio In");
        if (!m_pInput)
            return nullptr;
        m_pOutput = new (std::nothrow) CTransformOutputPin("audio output", this, &hr, u"Audio Out");
        if (!m_pOutput) {
            delete m_pInput;
            m_pInput = nullptr;
            return nullptr;
        }
    }
    return n == 0 ? static_cast<CBasePin*>(m_pInput) : n == 1 ? static_cast<CBasePin*>(m_pOutput) : nullptr;
}

HRESULT CMpegAudioDecoder::CheckInputType(const CMediaType*)
{
    return E_INVALIDARG;
}

HRESULT CMpegAudioDecoder::CheckTransform(const CMediaType*, const CMediaType*)
{
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMpegAudioDecoder::DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*)
{
    return E_FAIL;
}

HRESULT CMpegAudioDecoder::GetMediaType(int position, CMediaType*)
{
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}
