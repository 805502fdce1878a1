/*
 * Gives filters and their pins the shared behaviour a concrete filter builds on: state, graph
 * membership, connection and the streaming calls. A filter reports its pins by index, and each pin
 * points back to its filter, which supplies the pin's reference count and its stopped or active
 * state. A connected pin holds a peer pointer and a media type, and the output side also has an
 * allocator and the peer's IMemInputPin for moving samples. Derived classes take part through
 * virtual hooks, of which the media type check, the buffer size and the pin lookup have no
 * default.
 */
#pragma once
// The filter and pin base classes. Pins take their references from their filter (they live
// as long as it does). Connection calls run under the filter lock; streaming calls come on
// the upstream thread.

#include <string>
#include <vector>

#include "kxdshow/allocator.h"

// Named ahead of its definition because CBaseFilter::GetPin returns a pointer to it, while the
// pin's inline methods need the complete filter class.
class CBasePin;

// Returns the string by value, so a c_str() pointer taken from the temporary dies at the end of
// the full expression; keep the result in a variable if the pointer is needed longer.
std::u16string kxWide(const char* text);
std::string kxNarrow(const WCHAR* text);

class CBaseFilter : public CUnknown, public IBaseFilter {
public:
    CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid);
    ~CBaseFilter() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;
    HRESULT EnumPins(IEnumPins** e) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;

    virtual int GetPinCount() = 0;
    // The index runs from 0 to GetPinCount() - 1, so with two pins the valid values are 0 and 1.
    virtual CBasePin* GetPin(int n) = 0;

    // Paused counts as active, since only State_Stopped is excluded: State_Paused (1) and
    // State_Running (2) both give true.
    bool IsActive() const { return m_State != State_Stopped; }
    bool IsStopped() const { return m_State == State_Stopped; }
    // Sends an event to the graph's event sink, if the filter is in a graph with one.
    HRESULT NotifyEvent(long code, LONG_PTR p1, LONG_PTR p2);
    // Asks the graph to reconnect `pin` (with `mt`, or with any type when null).
    HRESULT ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* mt);
    // Hands out the stored pointer without adding a reference; it starts as null, so check it
    // before use and do not release it.
    IFilterGraph* GetFilterGraph() const { return m_pGraph; }

protected:
    FILTER_STATE m_State = State_Stopped;
    // A pointer rather than a lock of its own, so that a filter and its pins can be given the same
    // CCritSec.
    CCritSec* m_pLock;
    CLSID m_clsid;
    IFilterGraph* m_pGraph = nullptr;   // not referenced: the graph owns the filter
    IMediaEventSink* m_pSink = nullptr; // not referenced, likewise
    std::u16string m_name;
    REFERENCE_TIME m_tStart = 0;
};

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* hr, LPCWSTR name,
             PIN_DIRECTION dir);
    ~CBasePin() override;

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
    // Counts go to the filter, so holding a pin keeps the whole filter alive, and releasing a pin
    // can drop the filter's last reference.
    ULONG AddRef() override { return m_pFilter->AddRef(); }
    ULONG Release() override { return m_pFilter->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* dir) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** e) override;
    HRESULT EndOfStream() override { return S_OK; }
    // Stays pure because the two directions answer differently: CBaseOutputPin refuses the flush
    // calls, while CBaseInputPin implements them.
    HRESULT BeginFlush() override = 0;
    HRESULT EndFlush() override = 0;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    HRESULT Notify(IBaseFilter* self, Quality q) override;

    virtual HRESULT CheckMediaType(const CMediaType* mt) = 0;
    virtual HRESULT GetMediaType(int position, CMediaType* mt);
    virtual HRESULT SetMediaType(const CMediaType* mt);
    virtual HRESULT CheckConnect(IPin* pin);
    // This and the next three hooks succeed by default, so a derived pin overrides only what it
    // needs. Where CBaseOutputPin or CBaseInputPin already overrides one, a further override
    // replaces that work unless it calls the base version.
    virtual HRESULT BreakConnect() { return S_OK; }
    virtual HRESULT CompleteConnect(IPin*) { return S_OK; }
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }

    bool IsConnected() const { return m_Connected != nullptr; }
    IPin* GetConnected() const { return m_Connected; }
    // Gives write access to the pin's own type; a change made through this reference bypasses
    // SetMediaType, so an override of that hook does not see it.
    CMediaType& CurrentMediaType() { return m_mt; }
    bool IsStopped() const { return m_pFilter->IsStopped(); }
    const std::u16string& Name() const { return m_name; }
    CBaseFilter* Filter() const { return m_pFilter; }

protected:
    HRESULT AgreeMediaType(IPin* receivePin, const CMediaType* mt);
    HRESULT TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* e);
    HRESULT AttemptConnection(IPin* receivePin, const CMediaType* mt);
    HRESULT DisconnectInternal();

    CBaseFilter* m_pFilter;
    CCritSec* m_pLock;
    std::u16string m_name;
    PIN_DIRECTION m_dir;
    // Null means unconnected. IsConnected tests nothing else, so this pointer alone decides the
    // answer.
    IPin* m_Connected = nullptr;
    CMediaType m_mt;
    REFERENCE_TIME m_tStart = 0, m_tStop = 0;
    // A factor, with 1.0 as normal speed and 2.0 as double speed.
    double m_dRate = 1.0;
};

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* hr, LPCWSTR name);
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    // Flushes and end of stream travel downstream and arrive at input pins, so an output pin
    // rejects them here; the Deliver methods are its way of sending them on.
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }
    HRESULT EndOfStream() override { return E_UNEXPECTED; }

    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);
    virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                      DWORD flags);
    virtual HRESULT Deliver(IMediaSample* sample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    IMemInputPin* InputPin() const { return m_pInputPin; }
    IMemAllocator* Allocator() const { return m_pAllocator; }

protected:
    IMemAllocator* m_pAllocator = nullptr;
    IMemInputPin* m_pInputPin = nullptr;
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* hr, LPCWSTR name);
    ~CBaseInputPin() override;

    // IMemInputPin brings in another IUnknown that CBasePin's overrides do not cover. Repeating
    // the three methods here gives both bases one implementation and the same count, held by the
    // filter.
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
    ULONG AddRef() override { return m_pFilter->AddRef(); }
    ULONG Release() override { return m_pFilter->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT Receive(IMediaSample* sample) override;
    // S_OK says that Receive may block; S_FALSE would promise the upstream pin that it does not.
    HRESULT ReceiveCanBlock() override { return S_OK; }
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;
    HRESULT CheckStreaming();
    bool IsFlushing() const { return m_bFlushing; }

protected:
    IMemAllocator* m_pAllocator = nullptr;
    bool m_bReadOnly = false;
    bool m_bFlushing = false;
};
