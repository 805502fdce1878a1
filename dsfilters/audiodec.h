#pragma once
// CMpegAudioDecoder: the MPEG audio / DVD LPCM / AC-3 decoder filter.

#include "guids.h"
#include "kxdshow/transform.h"

class CMpegAudioDecoder : public CTransformFilter, public ISpecifyPropertyPages {
public:
    CMpegAudioDecoder(const char* name, IUnknown* outer, HRESULT* hr);
    ~CMpegAudioDecoder() override;
    static INonDelegatingUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT GetPages(CAUUID* pages) override;

    CBasePin* GetPin(int n) override;
    HRESULT CheckInputType(const CMediaType* mt) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
};
