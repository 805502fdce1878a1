/*
 * Keeps no state of its own: results go back through return values and out parameters, and created
 * pins are stored in the filter passed in.
 */
#include "filtercommon.h"

#include <algorithm>
#include <limits>

namespace kxds {

REFERENCE_TIME boundedTime(REFERENCE_TIME t)
{
    // 27 is below 32, so a clamped time can be multiplied by 27 without leaving 64 bits.
    constexpr REFERENCE_TIME kLimit = std::numeric_limits<REFERENCE_TIME>::max() / 32;
    return std::clamp(t, -kLimit, kLimit);
}

HRESULT onePropertyPage(CAUUID* pages, const CLSID& page)
{
    if (!pages)
        return E_POINTER;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->cElems = 1;
    pages->pElems[0] = page;
    return S_OK;
}

CBasePin* transformPin(CTransformFilter* f, int n, LPCWSTR inName, LPCWSTR outName)
{
    if (!f->m_pInput) {
        HRESULT hr = S_OK;
        f->m_pInput = new (std::nothrow) CTransformInputPin("input", f, &hr, inName);
        if (!f->m_pInput)
            return nullptr;
        f->m_pOutput = new (std::nothrow) CTransformOutputPin("output", f, &hr, outName);
        if (!f->m_pOutput) {
            // The pins exist both or not at all: m_pInput alone decides whether they are made, so
            // a lone input pin would block the next attempt.
            delete f->m_pInput;
            f->m_pInput = nullptr;
            return nullptr;
        }
    }
    if (n == 0)
        return f->m_pInput;
    if (n == 1)
        return f->m_pOutput;
    return nullptr;
}

bool mpeg1PacketPayload(const BYTE* p, size_t size, size_t& begin, size_t& end)
{
    if (size < 6 || p[0] != 0 || p[1] != 0 || p[2] != 1)
        return false;
    // The length is stored high byte first: 0x00 0x0A gives an end at 16, and a 0x21 byte at 6
    // then puts the payload at 11 to 16.
    end = 6 + (static_cast<size_t>(p[4]) << 8 | p[5]);
    if (end > size)
        return false;
    size_t i = 6;
    while (i < end && (p[i] & 0x80))
        ++i;
    if (i < end && (p[i] & 0xC0) == 0x40)
        i += 2;
    if (i >= end)
        return false;
    const BYTE b = p[i];
    if ((b & 0xF1) == 0x21)
        i += 5;
    else if ((b & 0xF1) == 0x31)
        i += 10;
    else if (b == 0x0F)
        i += 1;
    else
        return false;
    // A payload of no bytes, with begin equal to end, still counts as readable.
    if (i > end)
        return false;
    begin = i;
    return true;
}

} // namespace kxds
