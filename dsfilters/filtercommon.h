#pragma once
// Pieces both decoder filters and the pages share.

#include <new>

#include "kxdshow/transform.h"

namespace kxds {

// One property page: `page`.
HRESULT onePropertyPage(CAUUID* pages, const CLSID& page);

// The pin `n` of a transform filter, creating both pins on first use (none when the output
// pin cannot be made).
CBasePin* transformPin(CTransformFilter* filter, int n, LPCWSTR inName, LPCWSTR outName);

// The payload of an MPEG-1 system packet at the start of `p`: from `begin` to `end`. Every
// header byte read and the packet's end (6 + its length) lie inside `size`; false when the
// header cannot be read.
bool mpeg1PacketPayload(const BYTE* p, size_t size, size_t& begin, size_t& end);

// A sample time held within about 900 years either side of 0: the filters' time arithmetic
// (27 MHz ticks, durations added) stays within 64 bits whatever times come from upstream.
REFERENCE_TIME boundedTime(REFERENCE_TIME t);

// The creation function of the factory templates: a new T, or E_OUTOFMEMORY.
template <class T>
INonDelegatingUnknown* createObject(IUnknown* outer, HRESULT* hr)
{
    auto* object = new (std::nothrow) T("", outer, hr);
    if (!object && hr)
        *hr = E_OUTOFMEMORY;
    return object;
}

} // namespace kxds
