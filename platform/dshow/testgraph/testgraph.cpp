#include "testgraph.h"

#include <algorithm>
#include <cstring>

CTestGraph::CTestGraph() : CUnknown("test graph", nullptr) {}

CTestGraph::~CTestGraph()
{
    Stop();
    // Connected pins hold their peers: break every connection before letting go.
    for (IBaseFilter* f : m_filters) {
        IEnumPins* e = nullptr;
        if (FAILED(f->EnumPins(&e)))
            continue;
        IPin* pin = nullptr;
        ULONG got = 0;
        while (e->Next(1, &pin, &got) == S_OK && got == 1) {
            pin->Disconnect();
            pin->Release();
        }
        e->Release();
    }
    for (IBaseFilter* f : m_filters) {
        f->JoinFilterGraph(nullptr, nullptr);
        f->Release();
    }
}

HRESULT CTestGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IFilterGraph || riid == IID_IFilterGraph2)
        return GetInterface(static_cast<IFilterGraph2*>(this), ppv);
    if (riid == IID_IMediaEventSink)
        return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTestGraph::AddFilter(IBaseFilter* filter, LPCWSTR name)
{
    if (!filter)
        return E_POINTER;
    filter->AddRef();
    m_filters.push_back(filter);
    return filter->JoinFilterGraph(this, name);
}

HRESULT CTestGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt)
{
    if (!out || !in)
        return E_POINTER;
    return out->Connect(in, mt);
}

HRESULT CTestGraph::Disconnect(IPin* pin)
{
    return pin ? pin->Disconnect() : E_POINTER;
}

HRESULT CTestGraph::ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* mt)
{
    if (!pin)
        return E_POINTER;
    IPin* other = nullptr;
    if (FAILED(pin->ConnectedTo(&other)))
        return VFW_E_NOT_CONNECTED;
    PIN_DIRECTION dir;
    pin->QueryDirection(&dir);
    IPin* out = dir == PINDIR_OUTPUT ? pin : other;
    IPin* in = dir == PINDIR_OUTPUT ? other : pin;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_reconnects;
    }
    out->Disconnect();
    in->Disconnect();
    const HRESULT hr = out->Connect(in, mt);
    other->Release();
    return hr;
}

HRESULT CTestGraph::Notify(long code, LONG_PTR p1, LONG_PTR p2)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back({code, p1, p2});
    return S_OK;
}

HRESULT CTestGraph::GetRate(double* r)
{
    if (!r)
        return E_POINTER;
    if (rate == 0)
        return E_NOTIMPL;
    *r = rate;
    return S_OK;
}

std::vector<CTestGraph::Event> CTestGraph::events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

HRESULT CTestGraph::Stop()
{
    HRESULT result = S_OK;
    for (auto it = m_filters.rbegin(); it != m_filters.rend(); ++it) {
        const HRESULT hr = (*it)->Stop();
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

HRESULT CTestGraph::Pause()
{
    for (auto it = m_filters.rbegin(); it != m_filters.rend(); ++it) {
        const HRESULT hr = (*it)->Pause();
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CTestGraph::Run()
{
    for (auto it = m_filters.rbegin(); it != m_filters.rend(); ++it) {
        const HRESULT hr = (*it)->Run(0);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CMemStream::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IStream)
        return GetInterface(static_cast<IStream*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMemStream::Read(void* data, ULONG cb, ULONG* read)
{
    const size_t left = bytes.size() - readPos;
    const size_t n = cb < left ? cb : left;
    std::memcpy(data, bytes.data() + readPos, n);
    readPos += n;
    if (read)
        *read = static_cast<ULONG>(n);
    return n == cb ? S_OK : S_FALSE;
}

HRESULT CMemStream::Write(const void* data, ULONG cb, ULONG* written)
{
    ++writes;
    if (failAtWrite && writes >= failAtWrite) {
        if (written)
            *written = 0;
        return STG_E_MEDIUMFULL;
    }
    const BYTE* p = static_cast<const BYTE*>(data);
    bytes.insert(bytes.end(), p, p + cb);
    if (written)
        *written = cb;
    return S_OK;
}
