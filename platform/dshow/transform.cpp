/*
 * Ties one input pin and one output pin to a filter object, which gets the connection, type and
 * streaming calls of both. The pins pass their checks to the filter together with a direction and
 * then to their base class, and a type on one side is tested against the current type of the
 * other. Samples and end of stream travel under m_csReceive, while state changes and flushes take
 * m_csFilter; Stop and Pause take m_csFilter first when they need both. The input has to be
 * connected before the output.
 */
#include "kxdshow/transform.h"

// ---- input pin

CTransformInputPin::CTransformInputPin(const char* objectName, CTransformFilter* filter, HRESULT* hr,
                                       LPCWSTR name)
    : CBaseInputPin(objectName, filter, &filter->m_csFilter, hr, name), m_pTransformFilter(filter)
{
}

// The filter can veto the connection first; the base class is asked only if it did not fail.
HRESULT CTransformInputPin::CheckConnect(IPin* pin)
{
    const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pin);
    return FAILED(hr) ? hr : CBaseInputPin::CheckConnect(pin);
}

HRESULT CTransformInputPin::BreakConnect()
{
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pin)
{
    const HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pin);
    return FAILED(hr) ? hr : CBaseInputPin::CompleteConnect(pin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* mt)
{
    HRESULT hr = m_pTransformFilter->CheckInputType(mt);
    if (hr != S_OK)
        return hr;
    // With the output already connected, a new input type must also convert to the type in use
    // there, or the downstream connection would no longer fit.
    if (m_pTransformFilter->m_pOutput && m_pTransformFilter->m_pOutput->IsConnected())
        hr = m_pTransformFilter->CheckTransform(mt, &m_pTransformFilter->m_pOutput->CurrentMediaType());
    return hr;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* mt)
{
    // The base pin stores the type first, so the filter already finds it in CurrentMediaType()
    // when it is told.
    const HRESULT hr = CBasePin::SetMediaType(mt);
    return FAILED(hr) ? hr : m_pTransformFilter->SetMediaType(PINDIR_INPUT, mt);
}

HRESULT CTransformInputPin::Receive(IMediaSample* sample)
{
    // Held for the whole call, so that Stop() can wait for a sample in progress by taking the same
    // lock. Anything but S_OK from the base class goes back to the sender without reaching the
    // filter.
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    const HRESULT hr = CBaseInputPin::Receive(sample);
    return hr == S_OK ? m_pTransformFilter->Receive(sample) : hr;
}

HRESULT CTransformInputPin::EndOfStream()
{
    // The same lock as in Receive() keeps the end of stream from overtaking a sample still being
    // processed.
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    const HRESULT hr = CheckStreaming();
    return hr == S_OK ? m_pTransformFilter->EndOfStream() : hr;
}

HRESULT CTransformInputPin::BeginFlush()
{
    // m_csReceive is deliberately not taken: a Receive() blocked downstream may hold it, and the
    // flush is what frees that call.
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The input pin starts refusing samples before the flush goes downstream, so no new ones slip
    // in behind it.
    CBaseInputPin::BeginFlush();
    return m_pTransformFilter->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush()
{
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The reverse order of BeginFlush(): downstream leaves the flush first, and then the input pin
    // takes samples again.
    const HRESULT hr = m_pTransformFilter->EndFlush();
    CBaseInputPin::EndFlush();
    return hr;
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    CBasePin::NewSegment(start, stop, rate);
    return m_pTransformFilter->NewSegment(start, stop, rate);
}

// ---- output pin

CTransformOutputPin::CTransformOutputPin(const char* objectName, CTransformFilter* filter, HRESULT* hr,
                                         LPCWSTR name)
    : CBaseOutputPin(objectName, filter, &filter->m_csFilter, hr, name), m_pTransformFilter(filter)
{
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin)
{
    // The output type depends on the input type, so the output cannot connect first.
    if (!m_pTransformFilter->m_pInput || !m_pTransformFilter->m_pInput->IsConnected())
        return E_UNEXPECTED;
    const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pin);
    return FAILED(hr) ? hr : CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect()
{
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pin)
{
    const HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pin);
    return FAILED(hr) ? hr : CBaseOutputPin::CompleteConnect(pin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props)
{
    return m_pTransformFilter->DecideBufferSize(allocator, props);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* mt)
{
    if (!m_pTransformFilter->m_pInput || !m_pTransformFilter->m_pInput->IsConnected())
        return E_INVALIDARG;
    return m_pTransformFilter->CheckTransform(&m_pTransformFilter->m_pInput->CurrentMediaType(), mt);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* mt)
{
    const HRESULT hr = CBasePin::SetMediaType(mt);
    return FAILED(hr) ? hr : m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, mt);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* mt)
{
    if (!m_pTransformFilter->m_pInput || !m_pTransformFilter->m_pInput->IsConnected())
        return E_UNEXPECTED;
    return m_pTransformFilter->GetMediaType(position, mt);
}

HRESULT CTransformOutputPin::Notify(IBaseFilter*, Quality q)
{
    // S_FALSE means the filter did not deal with the message, which then goes on upstream. S_OK or
    // an error ends it here.
    const HRESULT hr = m_pTransformFilter->AlterQuality(q);
    if (hr != S_FALSE)
        return hr;
    IPin* up = m_pTransformFilter->m_pInput ? m_pTransformFilter->m_pInput->GetConnected() : nullptr;
    if (!up)
        return VFW_E_NOT_CONNECTED;
    IQualityControl* qc = nullptr;
    if (FAILED(up->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&qc))))
        return S_FALSE;
    const HRESULT r = qc->Notify(m_pTransformFilter, q);
    qc->Release();
    return r;
}

// ---- filter

CTransformFilter::CTransformFilter(const char* name, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_csFilter, clsid)
{
}

CTransformFilter::~CTransformFilter()
{
    delete m_pInput;
    delete m_pOutput;
}

CBasePin* CTransformFilter::GetPin(int n)
{
    // Both pins are made together on the first call, so a non-null m_pInput implies m_pOutput
    // exists too. Until then the pointers may be null, which other methods check.
    if (!m_pInput) {
        HRESULT hr = S_OK;
        m_pInput = new CTransformInputPin("input", this, &hr, u"XForm In");
        m_pOutput = new CTransformOutputPin("output", this, &hr, u"XForm Out");
    }
    if (n == 0)
        return m_pInput;
    if (n == 1)
        return m_pOutput;
    return nullptr;
}

HRESULT CTransformFilter::Stop()
{
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped)
        return S_OK;
    // With a side unconnected Pause() did not call StartStreaming(), so there is no streaming to
    // stop.
    if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
        m_State = State_Stopped;
        m_bEOSDelivered = false;
        return S_OK;
    }
    // This comes before m_csReceive is taken, because a streaming thread may be waiting inside
    // Receive() with that lock held. Taking the lock afterwards waits for that call to leave, so
    // StopStreaming() does not run beside it.
    m_pInput->Inactive();
    CAutoLock lock2(&m_csReceive);
    m_pOutput->Inactive();
    const HRESULT hr = StopStreaming();
    // On failure the state stays as it was, and a later Stop() tries again.
    if (SUCCEEDED(hr)) {
        m_State = State_Stopped;
        m_bEOSDelivered = false;
    }
    return hr;
}

HRESULT CTransformFilter::Pause()
{
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Paused)
        return S_OK;
    HRESULT hr = S_OK;
    if (!m_pInput || !m_pInput->IsConnected()) {
        // Without an input nothing will send an end of stream, so the downstream filter gets one
        // here. m_bEOSDelivered keeps it to one until Stop() clears the flag.
        if (m_pOutput && m_pOutput->IsConnected() && !m_bEOSDelivered) {
            m_pOutput->DeliverEndOfStream();
            m_bEOSDelivered = true;
        }
        m_State = State_Paused;
    } else if (!m_pOutput->IsConnected()) {
        m_State = State_Paused;
    } else {
        // Going from running to paused skips this, since streaming has already started. From
        // stopped, StartStreaming() must succeed before the base class activates the pins and
        // samples can arrive.
        if (m_State == State_Stopped) {
            CAutoLock lock2(&m_csReceive);
            hr = StartStreaming();
        }
        if (SUCCEEDED(hr))
            hr = CBaseFilter::Pause();
    }
    return hr;
}

HRESULT CTransformFilter::EndOfStream()
{
    return m_pOutput ? m_pOutput->DeliverEndOfStream() : S_OK;
}

HRESULT CTransformFilter::BeginFlush()
{
    return m_pOutput ? m_pOutput->DeliverBeginFlush() : S_OK;
}

HRESULT CTransformFilter::EndFlush()
{
    return m_pOutput ? m_pOutput->DeliverEndFlush() : S_OK;
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    return m_pOutput ? m_pOutput->DeliverNewSegment(start, stop, rate) : S_OK;
}
