#pragma once
// A small filter graph for tests: filters are added, pins connected directly, the graph
// reconnects pins when a filter asks, changes state (downstream filters first), records
// every event with its parameters and reports a chosen playback rate. Streaming happens on
// the caller's thread: the test source pushes samples synchronously.

#include <mutex>
#include <string>
#include <vector>

#include "kxdshow/transform.h"

class CTestGraph : public CUnknown, public IFilterGraph2, public IMediaEventSink, public IMediaSeeking {
public:
    CTestGraph();
    ~CTestGraph() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override;
    HRESULT Reconnect(IPin* pin) override { return ReconnectEx(pin, nullptr); }
    HRESULT Disconnect(IPin* pin) override;
    HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* mt) override;
    HRESULT Notify(long code, LONG_PTR p1, LONG_PTR p2) override;
    HRESULT GetRate(double* rate) override;

    HRESULT Stop();
    HRESULT Pause();
    HRESULT Run();

    struct Event {
        long code;
        LONG_PTR p1, p2;
    };
    std::vector<Event> events() const;
    int reconnects() const { return m_reconnects; }
    // The rate GetRate reports; a rate of 0 makes GetRate fail.
    double rate = 1.0;

private:
    mutable std::mutex m_mutex;
    std::vector<IBaseFilter*> m_filters;
    std::vector<Event> m_events;
    int m_reconnects = 0;
};

// A memory IStream; writes can be made to fail from the n-th call on.
class CMemStream : public CUnknown, public IStream {
public:
    CMemStream() : CUnknown("memory stream", nullptr) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT Read(void* data, ULONG cb, ULONG* read) override;
    HRESULT Write(const void* data, ULONG cb, ULONG* written) override;

    std::vector<BYTE> bytes;
    size_t readPos = 0;
    int failAtWrite = 0; // 1-based call number that fails with STG_E_MEDIUMFULL; 0 never
    int writes = 0;
};

// Creates an object with one reference held by the caller.
template <class T, class... A>
T* kxNewRef(A&&... args)
{
    T* p = new T(std::forward<A>(args)...);
    p->NonDelegatingAddRef();
    return p;
}
