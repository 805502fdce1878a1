#include "testsink.h"

#include <algorithm>

class CTestSink::SinkAllocator : public CMemAllocator {
public:
    explicit SinkAllocator(CTestSink* sink, HRESULT* hr) : CMemAllocator("sink allocator", nullptr, hr), m_sink(sink)
    {
    }
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override
    {
        if (!request)
            return E_POINTER;
        {
            std::lock_guard<std::mutex> lock(m_sink->m_mutex);
            m_sink->m_requests.push_back(*request);
        }
        ALLOCATOR_PROPERTIES granted = *request;
        if (m_sink->maxBuffers > 0 && granted.cBuffers > m_sink->maxBuffers)
            granted.cBuffers = m_sink->maxBuffers;
        {
            std::lock_guard<std::mutex> lock(m_sink->m_mutex);
            if (m_sink->maxBytesAfterTypeChange > 0 && !m_sink->m_dynamic.empty())
                granted.cbBuffer = std::min(granted.cbBuffer, m_sink->maxBytesAfterTypeChange);
        }
        return CMemAllocator::SetProperties(&granted, actual);
    }

private:
    CTestSink* m_sink;
};

class CTestSink::InPin : public CBaseInputPin, public IMixerPinConfig {
public:
    InPin(CTestSink* f, CCritSec* lock, HRESULT* hr) : CBaseInputPin("sink in", f, lock, hr, u"In"), m_sink(f) {}
    ~InPin() override
    {
        if (m_own)
            m_own->Release();
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
    ULONG AddRef() override { return m_pFilter->AddRef(); }
    ULONG Release() override { return m_pFilter->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IMixerPinConfig && m_sink->mixerPinConfig)
            return GetInterface(static_cast<IMixerPinConfig*>(this), ppv);
        return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT GetZOrder(DWORD* z) override
    {
        *z = 0;
        return S_OK;
    }

    HRESULT CheckMediaType(const CMediaType* mt) override
    {
        if (m_sink->acceptSubtypes.empty())
            return S_OK;
        for (const GUID& g : m_sink->acceptSubtypes)
            if (*mt->Subtype() == g)
                return S_OK;
        return S_FALSE;
    }
    HRESULT GetMediaType(int position, CMediaType* mt) override
    {
        if (position < 0)
            return E_INVALIDARG;
        if (static_cast<size_t>(position) >= m_sink->offerTypes.size())
            return VFW_S_NO_MORE_ITEMS;
        *mt = m_sink->offerTypes[static_cast<size_t>(position)];
        return S_OK;
    }
    // A new type from the pin already connected is a format change on the running
    // connection.
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* amt) override
    {
        if (m_Connected && connector == m_Connected && amt) {
            CMediaType mt(*amt);
            if (m_sink->refuseReconnect || CheckMediaType(&mt) != S_OK)
                return VFW_E_TYPE_NOT_ACCEPTED;
            m_mt = mt;
            std::lock_guard<std::mutex> lock(m_sink->m_mutex);
            m_sink->m_dynamic.push_back(mt);
            return S_OK;
        }
        return CBaseInputPin::ReceiveConnection(connector, amt);
    }
    HRESULT GetAllocator(IMemAllocator** allocator) override
    {
        if (!allocator)
            return E_POINTER;
        if (!m_own) {
            HRESULT hr = S_OK;
            m_own = new SinkAllocator(m_sink, &hr);
            m_own->NonDelegatingAddRef();
        }
        *allocator = m_own;
        m_own->AddRef();
        return S_OK;
    }
    HRESULT Receive(IMediaSample* sample) override
    {
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK)
            return hr;
        Received r;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        const LONG n = sample->GetActualDataLength();
        r.data.assign(p, p + n);
        REFERENCE_TIME s = 0, e = 0;
        const HRESULT th = sample->GetTime(&s, &e);
        if (SUCCEEDED(th)) {
            r.start = s;
            if (th == S_OK)
                r.stop = e;
        }
        r.sync = sample->IsSyncPoint() == S_OK;
        r.discontinuity = sample->IsDiscontinuity() == S_OK;
        IMediaSample2* s2 = nullptr;
        if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2)))) {
            AM_SAMPLE2_PROPERTIES props{};
            s2->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props));
            r.typeSpecificFlags = props.dwTypeSpecificFlags;
            s2->Release();
        }
        AM_MEDIA_TYPE* mt = nullptr;
        if (sample->GetMediaType(&mt) == S_OK && mt) {
            r.type = CMediaType(*mt);
            DeleteMediaType(mt);
        }
        if (m_sink->onSample)
            m_sink->onSample(r);
        if (!m_sink->keepSamples)
            return S_OK;
        std::lock_guard<std::mutex> lock(m_sink->m_mutex);
        m_sink->m_samples.push_back(std::move(r));
        return S_OK;
    }
    HRESULT EndOfStream() override
    {
        std::lock_guard<std::mutex> lock(m_sink->m_mutex);
        ++m_sink->m_eos;
        return S_OK;
    }

private:
    CTestSink* m_sink;
    SinkAllocator* m_own = nullptr;
};

CTestSink::CTestSink() : CBaseFilter("test sink", nullptr, &m_lock, GUID_NULL)
{
    HRESULT hr = S_OK;
    m_pin = new InPin(this, &m_lock, &hr);
}

CTestSink::~CTestSink()
{
    delete m_pin;
}

CBasePin* CTestSink::GetPin(int n)
{
    return n == 0 ? m_pin : nullptr;
}

IPin* CTestSink::pin()
{
    return static_cast<CBasePin*>(m_pin);
}

HRESULT CTestSink::sendQuality(QualityMessageType type, REFERENCE_TIME late)
{
    IPin* up = m_pin->GetConnected();
    if (!up)
        return VFW_E_NOT_CONNECTED;
    IQualityControl* qc = nullptr;
    HRESULT hr = up->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&qc));
    if (FAILED(hr))
        return hr;
    Quality q{type, 1000, late, 0};
    hr = qc->Notify(this, q);
    qc->Release();
    return hr;
}

std::vector<CTestSink::Received> CTestSink::samples() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
}

std::vector<ALLOCATOR_PROPERTIES> CTestSink::allocatorRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<CMediaType> CTestSink::dynamicTypes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dynamic;
}

int CTestSink::endOfStreams() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_eos;
}

CMediaType CTestSink::connectionType()
{
    return m_pin->CurrentMediaType();
}
