#pragma once
// The MPEG video decoder filter made the way the class factory makes it, with one reference
// held by the caller.

#include "videodec.h"

inline CMpegVideoDecoder* newDecoder()
{
    HRESULT hr = S_OK;
    auto* d = static_cast<CMpegVideoDecoder*>(static_cast<CUnknown*>(CMpegVideoDecoder::CreateInstance(nullptr, &hr)));
    d->NonDelegatingAddRef();
    return d;
}
