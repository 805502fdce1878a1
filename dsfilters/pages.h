#pragma once
// The property pages of the two decoders.

#include "guids.h"

class CVideoDecoderProperties : public CUnknown {
public:
    CVideoDecoderProperties(IUnknown* outer, HRESULT* hr);
    static INonDelegatingUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);
};

class CAudioDecoderProperties : public CUnknown {
public:
    CAudioDecoderProperties(IUnknown* outer, HRESULT* hr);
    static INonDelegatingUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);
};
