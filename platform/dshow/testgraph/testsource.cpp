/*
 * Feeds a graph from the caller's own thread. push() takes a buffer from the output pin's
 * allocator, copies the payload into it, sets times and flags and delivers it downstream;
 * pushAll() cuts a larger block into such samples. The pin offers and accepts the one type held in
 * the public member type, so that must be right before the pins connect. End of stream and flushes
 * go straight to the pin.
 */
#include "testsource.h"

#include <cstring>
#include <limits>

namespace {
constexpr GUID kNoClsid = GUID_NULL;
}

class CTestSource::OutPin : public CBaseOutputPin {
public:
    OutPin(CTestSource* f, CCritSec* lock, HRESULT* hr) : CBaseOutputPin("source out", f, lock, hr, u"Out"), m_src(f)
    {
    }
    // S_FALSE is the refusal here: a type that differs from the source's own does not connect.
    HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == m_src->type ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int position, CMediaType* mt) override
    {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *mt = m_src->type;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* p) override
    {
        // Two buffers of m_bufferSize bytes, the same limit push() checks a sample against.
        p->cBuffers = 2;
        p->cbBuffer = m_src->m_bufferSize;
        p->cbAlign = 1;
        p->cbPrefix = 0;
        ALLOCATOR_PROPERTIES actual{};
        return a->SetProperties(p, &actual);
    }

private:
    CTestSource* m_src;
};

CTestSource::CTestSource(const CMediaType& t, REFCLSID clsid, LONG bufferSize)
    : CBaseFilter("test source", nullptr, &m_lock, clsid), type(t), m_bufferSize(bufferSize)
{
    (void)kNoClsid;
    HRESULT hr = S_OK;
    m_pin = new OutPin(this, &m_lock, &hr);
}

CTestSource::~CTestSource()
{
    delete m_pin;
}

CBasePin* CTestSource::GetPin(int n)
{
    return n == 0 ? m_pin : nullptr;
}

IPin* CTestSource::pin()
{
    return m_pin;
}

HRESULT CTestSource::push(const Sample& s)
{
    if (s.size > static_cast<size_t>(m_bufferSize))
        return E_INVALIDARG;
    IMediaSample* sample = nullptr;
    // This waits while both buffers are still held downstream, so push() can block its caller.
    HRESULT hr = m_pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    if (s.size)
        std::memcpy(p, s.data, s.size);
    sample->SetActualDataLength(static_cast<LONG>(s.size));
    // A start without a stop gets the shortest span: start 0 gives 0 to 1. At the largest time
    // value stop stays equal to start, since adding 1 would overflow.
    if (s.start) {
        REFERENCE_TIME start = *s.start, stop = start;
        if (s.stop)
            stop = *s.stop;
        else if (start < std::numeric_limits<REFERENCE_TIME>::max())
            stop = start + 1;
        sample->SetTime(&start, &stop);
    }
    sample->SetSyncPoint(s.sync);
    sample->SetDiscontinuity(s.discontinuity);
    if (s.type)
        sample->SetMediaType(const_cast<AM_MEDIA_TYPE*>(s.type));
    hr = m_pin->Deliver(sample);
    sample->Release();
    return hr;
}

HRESULT CTestSource::pushAll(const std::vector<BYTE>& data, size_t chunk, bool firstTime)
{
    for (size_t pos = 0; pos < data.size(); pos += chunk) {
        Sample s;
        s.data = data.data() + pos;
        // The last sample may be shorter: 10 bytes cut by 4 give 4, 4 and 2.
        s.size = std::min(chunk, data.size() - pos);
        if (pos == 0 && firstTime) {
            s.start = 0;
            s.sync = true;
        }
        const HRESULT hr = push(s);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CTestSource::endOfStream()
{
    return m_pin->DeliverEndOfStream();
}

HRESULT CTestSource::beginFlush()
{
    return m_pin->DeliverBeginFlush();
}

HRESULT CTestSource::endFlush()
{
    return m_pin->DeliverEndFlush();
}
