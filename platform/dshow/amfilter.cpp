/*
 * Implements base classes for DirectShow filters and pins, with the enumerators they hand out and
 * two text conversions. A filter holds the stopped, paused or running state and calls Active or
 * Inactive on its connected pins as it leaves or enters the stopped state. The connecting pin
 * settles a media type with its peer; an output pin then agrees an allocator with the input pin,
 * after which samples go to the peer's IMemInputPin and stream control to its IPin. Connect,
 * ReceiveConnection and Disconnect refuse to work unless the pin is stopped, and do so under a
 * lock passed in by pointer.
 */
#include "kxdshow/amfilter.h"

#include <cstring>

namespace {

// Cuts the text to 127 units so that the terminator still fits a 128-unit name field: a 200-unit
// name is stored as its first 127 units and a zero at index 127.
void copyName(WCHAR* dst, const std::u16string& src)
{
    const size_t n = src.size() < 127 ? src.size() : 127;
    std::memcpy(dst, src.data(), n * sizeof(WCHAR));
    dst[n] = 0;
}

// Enumerates a filter's pins (each handed out with a reference).
class CEnumPins : public CUnknown, public IEnumPins {
public:
    // The counted reference keeps the filter alive for as long as a client holds the enumerator,
    // since Next calls back into it.
    explicit CEnumPins(CBaseFilter* f) : CUnknown("pin enumerator", nullptr), m_filter(f) { m_filter->AddRef(); }
    ~CEnumPins() override { m_filter->Release(); }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IEnumPins)
            return GetInterface(static_cast<IEnumPins*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override
    {
        ULONG n = 0;
        // m_pos counts pin indexes and n counts pins delivered; they drift apart when GetPin
        // returns null, because the index has already moved on. With three pins, Next(2) delivers
        // two and returns S_OK, and a second Next(2) delivers one and returns S_FALSE.
        while (n < count && m_pos < m_filter->GetPinCount()) {
            CBasePin* p = m_filter->GetPin(m_pos++);
            if (!p)
                continue;
            pins[n] = p;
            p->AddRef();
            ++n;
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_pos = 0;
        return S_OK;
    }

private:
    CBaseFilter* m_filter;
    int m_pos = 0;
};

// Enumerates the types a pin proposes through GetMediaType.
class CEnumMediaTypes : public CUnknown, public IEnumMediaTypes {
public:
    explicit CEnumMediaTypes(CBasePin* p) : CUnknown("type enumerator", nullptr), m_pin(p) { m_pin->AddRef(); }
    ~CEnumMediaTypes() override { m_pin->Release(); }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IEnumMediaTypes)
            return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override
    {
        ULONG n = 0;
        while (n < count) {
            CMediaType mt;
            // A result other than S_OK ends the list, so a pin proposes types at consecutive
            // indexes from 0. The base GetMediaType fails at once, which makes the list empty.
            if (m_pin->GetMediaType(m_pos, &mt) != S_OK)
                break;
            ++m_pos;
            types[n] = CreateMediaType(&mt);
            if (!types[n])
                break;
            ++n;
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_pos = 0;
        return S_OK;
    }

private:
    CBasePin* m_pin;
    int m_pos = 0;
};

} // namespace

// Widens byte by byte without decoding UTF-8, so it is not the inverse of kxNarrow beyond ASCII.
// The step through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. Null
// gives an empty string.
std::u16string kxWide(const char* text)
{
    std::u16string out;
    for (const char* p = text; p && *p; ++p)
        out += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return out;
}

// Writes each 16-bit unit as one to three UTF-8 bytes; null gives an empty string. For 0x20AC the
// last branch yields 0xE0|0x2, 0x80|0x02 and 0x80|0x2C, that is E2 82 AC.
std::string kxNarrow(const WCHAR* text)
{
    std::string out;
    for (const WCHAR* p = text; p && *p; ++p) {
        const char32_t c = *p;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// ---- CBaseFilter

CBaseFilter::CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid)
    : CUnknown(name, outer), m_pLock(lock), m_clsid(clsid)
{
}

CBaseFilter::~CBaseFilter() = default;

// IBaseFilter derives from IMediaFilter, which derives from IPersist, so one pointer serves all
// three requests.
HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = m_clsid;
    return S_OK;
}

HRESULT CBaseFilter::Stop()
{
    CAutoLock lock(m_pLock);
    HRESULT result = S_OK;
    // Pins are told before m_State changes, so an Inactive override still sees the old state. A
    // failing pin does not end the loop: the others must be shut down too, and the first failure
    // is what gets returned.
    if (m_State != State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* p = GetPin(i);
            if (p && p->IsConnected()) {
                const HRESULT hr = p->Inactive();
                if (FAILED(hr) && SUCCEEDED(result))
                    result = hr;
            }
        }
    }
    m_State = State_Stopped;
    return result;
}

// Activates connected pins only when coming from the stopped state; from running it merely changes
// m_State. If a pin fails, the method returns before the assignment and the filter still counts as
// stopped.
HRESULT CBaseFilter::Pause()
{
    CAutoLock lock(m_pLock);
    if (m_State == State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* p = GetPin(i);
            if (p && p->IsConnected()) {
                const HRESULT hr = p->Active();
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start)
{
    CAutoLock lock(m_pLock);
    // Stored ahead of Pause so that code reached through Active can already read the new start
    // time.
    m_tStart = start;
    if (m_State == State_Stopped) {
        // Goes through the stopped-to-paused step so pins are activated in one place. Pause takes
        // m_pLock again while it is held here, so the lock has to be recursive.
        const HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    m_State = State_Running;
    return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    *state = m_State;
    return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** e)
{
    if (!e)
        return E_POINTER;
    auto* en = new CEnumPins(this);
    // GetInterface takes the reference that the caller will release; the enumerator then lives by
    // its own count.
    return GetInterface(static_cast<IEnumPins*>(en), reinterpret_cast<void**>(e));
}

HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** pin)
{
    if (!id || !pin)
        return E_POINTER;
    const std::u16string want(id);
    for (int i = 0; i < GetPinCount(); ++i) {
        CBasePin* p = GetPin(i);
        if (p && p->Name() == want) {
            *pin = p;
            p->AddRef();
            return S_OK;
        }
    }
    *pin = nullptr;
    return kxHr(0x80040216u);
}

// The graph pointer is handed out with its own reference, which the caller must release when it is
// not null.
HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info)
{
    if (!info)
        return E_POINTER;
    copyName(info->achName, m_name);
    info->pGraph = m_pGraph;
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    CAutoLock lock(m_pLock);
    // Kept without a reference: the graph holds its filters, and a counted pointer back would keep
    // both alive forever. A null graph means the filter is leaving, which also clears the sink.
    m_pGraph = graph;
    m_pSink = nullptr;
    if (graph) {
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
            m_pSink = sink;
            sink->Release(); // the graph outlives its filters
        }
    }
    m_name = name ? std::u16string(name) : std::u16string();
    return S_OK;
}

HRESULT CBaseFilter::NotifyEvent(long code, LONG_PTR p1, LONG_PTR p2)
{
    return m_pSink ? m_pSink->Notify(code, p1, p2) : E_NOTIMPL;
}

// Prefers ReconnectEx because it can carry the media type; the fallback Reconnect has no parameter
// for it, so mt is dropped there.
HRESULT CBaseFilter::ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* mt)
{
    if (!m_pGraph)
        return E_NOINTERFACE;
    IFilterGraph2* g2 = nullptr;
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&g2)))) {
        const HRESULT hr = g2->ReconnectEx(pin, mt);
        g2->Release();
        return hr;
    }
    return m_pGraph->Reconnect(pin);
}

// ---- CBasePin

CBasePin::CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT*, LPCWSTR name,
                   PIN_DIRECTION dir)
    : CUnknown(objectName, nullptr), m_pFilter(filter), m_pLock(lock), m_name(name ? name : u""), m_dir(dir)
{
}

// Drops the reference taken when the connection was made. BreakConnect is not called, as overrides
// in derived classes are no longer reachable from a base destructor.
CBasePin::~CBasePin()
{
    if (m_Connected)
        m_Connected->Release();
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // The pin inherits IUnknown along several paths, so IUnknown requests get the IPin one each
    // time; COM compares these pointers to tell whether two interfaces belong to the same object.
    if (riid == IID_IPin || riid == IID_IUnknown)
        return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl)
        return GetInterface(static_cast<IQualityControl*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt)
{
    if (!receivePin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    // A null mt leaves this default constructed, so AgreeMediaType can dereference its argument in
    // either case.
    CMediaType partial;
    if (mt)
        partial = *mt;
    return AgreeMediaType(receivePin, &partial);
}

// A fully specified type gets a single attempt and nothing else is proposed. Otherwise both
// enumerators are tried, and a specific error from an attempt takes precedence over the general
// VFW_E_NO_ACCEPTABLE_TYPES.
HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const CMediaType* mt)
{
    if (!mt->IsPartiallySpecified())
        return AttemptConnection(receivePin, mt);
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    // The receiving pin's preferences first, then ours.
    for (int round = 0; round < 2; ++round) {
        IEnumMediaTypes* e = nullptr;
        const HRESULT hr = round == 0 ? receivePin->EnumMediaTypes(&e) : EnumMediaTypes(&e);
        if (FAILED(hr) || !e)
            continue;
        const HRESULT r = TryMediaTypes(receivePin, mt, e);
        e->Release();
        if (SUCCEEDED(r))
            return S_OK;
        if (r != VFW_E_NO_ACCEPTABLE_TYPES)
            last = r;
    }
    return last;
}

HRESULT CBasePin::TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* e)
{
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* t = nullptr;
        ULONG got = 0;
        if (e->Next(1, &t, &got) != S_OK || got != 1)
            break;
        // The candidate owns a copy, so the enumerator's allocation can be freed before any of the
        // paths out of this pass.
        CMediaType candidate(*t);
        DeleteMediaType(t);
        if (!candidate.MatchesPartial(partial))
            continue;
        const HRESULT hr = AttemptConnection(receivePin, &candidate);
        if (SUCCEEDED(hr))
            return hr;
        // A refused candidate does not end the search; the error of the latest attempt is kept in
        // case no later one succeeds.
        last = hr;
    }
    return last;
}

// Runs the connecting side of the handshake: check the peer, check the type, record both, let the
// peer do the same through ReceiveConnection, then finish with CompleteConnect. Failure undoes
// what was done so that TryMediaTypes can call again with the next candidate.
HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType* mt)
{
    HRESULT hr = CheckConnect(receivePin);
    if (FAILED(hr)) {
        // Needed although nothing is connected yet, because a CheckConnect override may already
        // have acquired something, as the one in CBaseOutputPin does.
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(mt);
    // S_FALSE also means the type is refused. It is a success code, so it is turned into an error
    // here, or the caller would take the attempt for a connection.
    if (hr != S_OK) {
        BreakConnect();
        return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    // Set before SetMediaType and CompleteConnect so that overrides of these can already use the
    // peer.
    m_Connected = receivePin;
    m_Connected->AddRef();
    hr = SetMediaType(mt);
    if (SUCCEEDED(hr)) {
        hr = receivePin->ReceiveConnection(this, mt);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(receivePin);
            if (SUCCEEDED(hr))
                return S_OK;
            // By now the peer has recorded this pin as connected, so it must be told to let go;
            // the lines below only clear this side.
            receivePin->Disconnect();
        }
    }
    BreakConnect();
    m_Connected->Release();
    m_Connected = nullptr;
    return hr;
}

// The accepting side of AttemptConnection, with the same checks in the same order. It only returns
// a failure and leaves the choice of another type to the connecting pin.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* amt)
{
    if (!connector || !amt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType mt(*amt);
    hr = CheckMediaType(&mt);
    if (hr != S_OK) {
        BreakConnect();
        return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    m_Connected = connector;
    m_Connected->AddRef();
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(connector);
        if (SUCCEEDED(hr))
            return S_OK;
    }
    m_Connected->Release();
    m_Connected = nullptr;
    BreakConnect();
    return hr;
}

HRESULT CBasePin::Disconnect()
{
    CAutoLock lock(m_pLock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

// Releases this side only; the peer keeps its own pointer until its Disconnect is called. It takes
// no lock and does not check the state, which Disconnect does first. S_FALSE means there was
// nothing to undo, and a failing BreakConnect leaves the pin connected.
HRESULT CBasePin::DisconnectInternal()
{
    if (!m_Connected)
        return S_FALSE;
    const HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    m_Connected->Release();
    m_Connected = nullptr;
    return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin)
{
    if (!pin)
        return E_POINTER;
    *pin = m_Connected;
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* mt)
{
    if (!mt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_Connected) {
        std::memset(mt, 0, sizeof *mt);
        return VFW_E_NOT_CONNECTED;
    }
    // The caller receives a copy with its own format block and has to free it.
    return CopyMediaType(mt, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info)
{
    if (!info)
        return E_POINTER;
    info->pFilter = m_pFilter;
    m_pFilter->AddRef();
    info->dir = m_dir;
    copyName(info->achName, m_name);
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* dir)
{
    if (!dir)
        return E_POINTER;
    *dir = m_dir;
    return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* amt)
{
    if (!amt)
        return E_POINTER;
    CMediaType mt(*amt);
    const HRESULT hr = CheckMediaType(&mt);
    // The question is only yes or no, so errors from CheckMediaType are reported as S_FALSE.
    return FAILED(hr) ? S_FALSE : hr;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** e)
{
    if (!e)
        return E_POINTER;
    auto* en = new CEnumMediaTypes(this);
    return GetInterface(static_cast<IEnumMediaTypes*>(en), reinterpret_cast<void**>(e));
}

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    m_tStart = start;
    m_tStop = stop;
    m_dRate = rate;
    return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter*, Quality)
{
    return E_NOTIMPL;
}

HRESULT CBasePin::GetMediaType(int, CMediaType*)
{
    return E_UNEXPECTED;
}

HRESULT CBasePin::SetMediaType(const CMediaType* mt)
{
    return m_mt.Set(*mt);
}

HRESULT CBasePin::CheckConnect(IPin* pin)
{
    PIN_DIRECTION d;
    pin->QueryDirection(&d);
    // Data flows from output to input, so two pins of the same direction cannot be joined.
    return d == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

// ---- CBaseOutputPin

CBaseOutputPin::CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* hr,
                               LPCWSTR name)
    : CBasePin(objectName, filter, lock, hr, name, PINDIR_OUTPUT)
{
}

// Besides checking, this acquires the peer's IMemInputPin and keeps that reference in m_pInputPin,
// where CompleteConnect and Deliver expect it. An earlier pointer is released first, so repeated
// checks do not leak.
HRESULT CBaseOutputPin::CheckConnect(IPin* pin)
{
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    IMemInputPin* in = nullptr;
    hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&in));
    if (FAILED(hr))
        return hr;
    if (m_pInputPin)
        m_pInputPin->Release();
    m_pInputPin = in;
    return S_OK;
}

// Clears each pointer after releasing it, so the call may be repeated: the connection code runs it
// after early failures as well as on disconnect.
HRESULT CBaseOutputPin::BreakConnect()
{
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*)
{
    if (m_pAllocator) {
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

// Uses the allocator offered by the input pin. DecideBufferSize must come before NotifyAllocator,
// so the peer is told of an allocator whose buffers are already settled. On failure the reference
// is released and the result set to null, which keeps m_pAllocator from dangling.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator)
{
    *allocator = nullptr;
    ALLOCATOR_PROPERTIES props{};
    pin->GetAllocatorRequirements(&props);
    // Requirements are optional and the call's result is ignored, so props may still be all zero;
    // an alignment of 1 means no constraint.
    if (props.cbAlign == 0)
        props.cbAlign = 1;
    HRESULT hr = pin->GetAllocator(allocator);
    if (SUCCEEDED(hr)) {
        hr = DecideBufferSize(*allocator, &props);
        if (SUCCEEDED(hr)) {
            hr = pin->NotifyAllocator(*allocator, FALSE);
            if (SUCCEEDED(hr))
                return S_OK;
        }
    }
    if (*allocator) {
        (*allocator)->Release();
        *allocator = nullptr;
    }
    return hr;
}

// Committing lets GetDeliveryBuffer obtain samples; Inactive decommits, which also releases
// threads blocked waiting for a buffer.
HRESULT CBaseOutputPin::Active()
{
    return m_pAllocator ? m_pAllocator->Commit() : VFW_E_NO_ALLOCATOR;
}

HRESULT CBaseOutputPin::Inactive()
{
    return m_pAllocator ? m_pAllocator->Decommit() : VFW_E_NO_ALLOCATOR;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                          DWORD flags)
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(sample, start, stop, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample)
{
    return m_pInputPin ? m_pInputPin->Receive(sample) : VFW_E_NOT_CONNECTED;
}

// End of stream, flushes and segments travel through the peer's IPin, whereas Deliver uses
// IMemInputPin.
HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    return m_Connected ? m_Connected->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    return m_Connected ? m_Connected->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    return m_Connected ? m_Connected->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    return m_Connected ? m_Connected->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

// ---- CBaseInputPin

CBaseInputPin::CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* hr,
                             LPCWSTR name)
    : CBasePin(objectName, filter, lock, hr, name, PINDIR_INPUT)
{
}

CBaseInputPin::~CBaseInputPin()
{
    if (m_pAllocator)
        m_pAllocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMemInputPin)
        return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

// Creates the allocator on first request and keeps it, so later calls return the same one until
// NotifyAllocator or BreakConnect replaces or drops it. The caller gets a reference of its own.
HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator)
{
    if (!allocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_pAllocator)
        m_pAllocator = CMemAllocator::Create();
    *allocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly)
{
    CAutoLock lock(m_pLock);
    // The new reference is taken before the old one is dropped because both are often the same
    // object: DecideAllocator passes back what GetAllocator returned.
    if (allocator)
        allocator->AddRef();
    if (m_pAllocator)
        m_pAllocator->Release();
    m_pAllocator = allocator;
    m_bReadOnly = readOnly != 0;
    return S_OK;
}

// S_FALSE during a flush is a success code, so callers must compare with S_OK before they process
// a sample; SUCCEEDED would let flushed data through.
HRESULT CBaseInputPin::CheckStreaming()
{
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (m_bFlushing)
        return S_FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    return CheckStreaming();
}

HRESULT CBaseInputPin::BeginFlush()
{
    m_bFlushing = true;
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush()
{
    m_bFlushing = false;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect()
{
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive()
{
    // Stopping ends a flush as well; otherwise a missing EndFlush would make CheckStreaming turn
    // away samples after the next start.
    m_bFlushing = false;
    // Having no allocator is no error here, unlike in CBaseOutputPin, where the allocator is
    // required for streaming.
    return m_pAllocator ? m_pAllocator->Decommit() : S_OK;
}
