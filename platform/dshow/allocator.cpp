/*
 * Recycles a fixed set of media samples over aligned memory blocks. SetProperties fixes count and
 * size, Commit builds the samples, and GetBuffer hands them out, waiting while none is free. A
 * sample's last Release does not delete it but passes it to ReleaseBuffer, which clears it and
 * puts it back on the free list. The allocator's mutex guards the lists and the committed state,
 * and each sample that is out holds a reference to the allocator.
 */
#include "kxdshow/allocator.h"

#include <cstdlib>
#include <cstring>

constexpr HRESULT VFW_E_ALREADY_COMMITTED = kxHr(0x80040210u);
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = kxHr(0x80040211u + 0x1000u);

CMediaSample::CMediaSample(CMemAllocator* allocator, BYTE* buffer, LONG size)
    : m_allocator(allocator), m_buffer(buffer), m_cbBuffer(size)
{
}

CMediaSample::~CMediaSample()
{
    DeleteMediaType(m_mt);
}

HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample || riid == IID_IMediaSample2)
        return GetInterface(static_cast<IMediaSample2*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef()
{
    return static_cast<ULONG>(++m_ref);
}

ULONG CMediaSample::Release()
{
    // The count is kept in a local because the sample must not be touched after ReleaseBuffer:
    // another thread may already have it, or the allocator may be gone and the sample with it.
    const long r = --m_ref;
    if (r == 0)
        m_allocator->ReleaseBuffer(this);
    return static_cast<ULONG>(r);
}

void CMediaSample::ResetProperties()
{
    m_actual = 0;
    m_startValid = m_stopValid = false;
    m_sync = m_preroll = m_discontinuity = false;
    m_typeSpecificFlags = 0;
    DeleteMediaType(m_mt);
    m_mt = nullptr;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer)
{
    if (!buffer)
        return E_POINTER;
    *buffer = m_buffer;
    return S_OK;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop)
{
    if (!m_startValid)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    if (start)
        *start = m_start;
    // With only a start time, the stop is reported as one unit later (start 1000 gives 1001), and
    // a different success code tells the caller that this stop was made up.
    if (stop)
        *stop = m_stopValid ? m_stop : m_start + 1;
    return m_stopValid ? S_OK : kxHr(0x00040270u);
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop)
{
    // A stop time counts only together with a start; a null start marks both as unset.
    m_startValid = start != nullptr;
    m_stopValid = start && stop;
    if (start)
        m_start = *start;
    if (stop)
        m_stop = *stop;
    return S_OK;
}

HRESULT CMediaSample::SetSyncPoint(BOOL sync)
{
    m_sync = sync != 0;
    return S_OK;
}

HRESULT CMediaSample::SetPreroll(BOOL preroll)
{
    m_preroll = preroll != 0;
    return S_OK;
}

HRESULT CMediaSample::SetActualDataLength(LONG length)
{
    if (length < 0 || length > m_cbBuffer)
        return E_INVALIDARG;
    m_actual = length;
    return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** mt)
{
    if (!mt)
        return E_POINTER;
    if (!m_mt) {
        *mt = nullptr;
        return S_FALSE;
    }
    *mt = CreateMediaType(m_mt);
    // The caller gets its own copy and has to free it; the sample keeps m_mt.
    return *mt ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* mt)
{
    DeleteMediaType(m_mt);
    m_mt = nullptr;
    if (!mt)
        return S_OK;
    m_mt = CreateMediaType(mt);
    return m_mt ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetDiscontinuity(BOOL d)
{
    m_discontinuity = d != 0;
    return S_OK;
}

HRESULT CMediaSample::GetProperties(DWORD cb, BYTE* out)
{
    if (!out)
        return E_POINTER;
    AM_SAMPLE2_PROPERTIES p{};
    // A caller with a shorter structure gets just its first cb bytes, and cbData says how many
    // were filled in.
    p.cbData = cb < sizeof p ? cb : static_cast<DWORD>(sizeof p);
    p.dwTypeSpecificFlags = m_typeSpecificFlags;
    p.lActual = m_actual;
    p.tStart = m_start;
    p.tStop = m_stop;
    // This is the sample's own type, not a copy: it stays valid only until the type is replaced or
    // the sample is reset, and the caller must not free it.
    p.pMediaType = m_mt;
    p.pbBuffer = m_buffer;
    p.cbBuffer = m_cbBuffer;
    std::memcpy(out, &p, p.cbData);
    return S_OK;
}

HRESULT CMediaSample::SetProperties(DWORD cb, const BYTE* in)
{
    if (!in)
        return E_POINTER;
    AM_SAMPLE2_PROPERTIES p{};
    // Starting from the current values means that fields beyond the caller's cb bytes keep what
    // the sample already has.
    GetProperties(sizeof p, reinterpret_cast<BYTE*>(&p));
    std::memcpy(&p, in, cb < sizeof p ? cb : sizeof p);
    // Only the fields a decoder may set: type-specific flags, length and times.
    m_typeSpecificFlags = p.dwTypeSpecificFlags;
    // The length is taken only when the caller's bytes reach up to tStart, so that lActual is
    // wholly among them.
    if (cb >= offsetof(AM_SAMPLE2_PROPERTIES, tStart)) {
        if (p.lActual < 0 || p.lActual > m_cbBuffer)
            return E_INVALIDARG;
        m_actual = p.lActual;
    }
    return S_OK;
}

CMemAllocator::CMemAllocator(const char* name, IUnknown* outer, HRESULT*) : CUnknown(name, outer) {}

CMemAllocator::~CMemAllocator()
{
    // No sample can still be out here, since each one holds a reference to the allocator, so
    // deleting them all leaves no user behind.
    std::lock_guard<std::mutex> lock(m_mutex);
    freeBuffersLocked();
}

CMemAllocator* CMemAllocator::Create()
{
    HRESULT hr = S_OK;
    auto* a = new CMemAllocator("allocator", nullptr, &hr);
    // CUnknown starts with a count of zero; this gives the caller the first reference, which it
    // must release.
    a->NonDelegatingAddRef();
    return a;
}

HRESULT CMemAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMemAllocator)
        return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (!request || !actual)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_committed)
        return VFW_E_ALREADY_COMMITTED;
    // A shorter free list means that samples are still with their users, and the layout may not
    // change under them.
    if (m_free.size() != m_all.size())
        return VFW_E_BUFFERS_OUTSTANDING;
    // The alignment must be a power of two, as Commit's rounding mask relies on it: 16 & 15 is 0
    // and passes, 12 & 11 is 8 and is refused.
    if (request->cbAlign <= 0 || (request->cbAlign & (request->cbAlign - 1)))
        return VFW_E_BADALIGN;
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0)
        return E_INVALIDARG;
    m_props = *request;
    *actual = m_props;
    m_propsSet = true;
    return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* props)
{
    if (!props)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *props = m_props;
    return S_OK;
}

HRESULT CMemAllocator::Commit()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_committed)
        return S_OK;
    if (!m_propsSet)
        return VFW_E_SIZENOTSET;
    m_decommitPending = false;
    // Samples from an earlier commit are used again when count and size still match. In that case
    // some may even still be out; they join the free list when released.
    if (m_all.empty() || m_all.size() != static_cast<size_t>(m_props.cBuffers) ||
        m_all.front()->m_cbBuffer != m_props.cbBuffer) {
        if (m_free.size() != m_all.size())
            return VFW_E_BUFFERS_OUTSTANDING;
        freeBuffersLocked();
        const size_t align = static_cast<size_t>(m_props.cbAlign);
        for (LONG i = 0; i < m_props.cBuffers; ++i) {
            // The extra `align` bytes make room for the rounding below, which moves the start by
            // at most align - 1.
            BYTE* block = static_cast<BYTE*>(std::calloc(1, static_cast<size_t>(m_props.cbBuffer + m_props.cbPrefix) + align));
            if (!block) {
                // Drops the blocks already made, so a failed Commit leaves the allocator empty and
                // uncommitted, and a later call starts afresh.
                freeBuffersLocked();
                return E_OUTOFMEMORY;
            }
            m_blocks.push_back(block);
            // Room for the prefix is left first, then the address is rounded up. With prefix 4 and
            // alignment 16, a block at 0x1010 gives 0x1014 and then 0x1020.
            uintptr_t p = reinterpret_cast<uintptr_t>(block) + static_cast<uintptr_t>(m_props.cbPrefix);
            p = (p + align - 1) & ~(static_cast<uintptr_t>(align) - 1);
            auto* s = new CMediaSample(this, reinterpret_cast<BYTE*>(p), m_props.cbBuffer);
            m_all.push_back(s);
            m_free.push_back(s);
        }
    }
    m_committed = true;
    return S_OK;
}

HRESULT CMemAllocator::Decommit()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_committed = false;
    // Wakes every thread waiting in GetBuffer, which then returns VFW_E_NOT_COMMITTED. The samples
    // themselves are kept for the next Commit.
    m_cond.notify_all();
    return S_OK;
}

HRESULT CMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD)
{
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Blocks until a sample is free or the allocator is decommitted. Decommit wins even if a
    // sample is free, as the check below shows.
    m_cond.wait(lock, [&] { return !m_committed || !m_free.empty(); });
    if (!m_committed)
        return VFW_E_NOT_COMMITTED;
    CMediaSample* s = m_free.back();
    m_free.pop_back();
    // A sample on the free list has a count of zero; the user's single reference is set directly.
    s->m_ref = 1;
    // The sample keeps its allocator alive while it is out.
    NonDelegatingAddRef();
    *sample = s;
    return S_OK;
}

HRESULT CMemAllocator::ReleaseBuffer(IMediaSample* sample)
{
    // The cast is unchecked: `sample` must be one that this allocator handed out.
    auto* s = static_cast<CMediaSample*>(sample);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared before it is listed, so the next user finds no times, flags or media type of the
        // previous one.
        s->ResetProperties();
        m_free.push_back(s);
        m_cond.notify_all();
    }
    // Undoes the reference taken in GetBuffer. It may delete the allocator with its mutex, so it
    // has to come after the lock's scope has ended.
    NonDelegatingRelease();
    return S_OK;
}

// The caller holds m_mutex, and no sample may be in use. Blocks are freed through m_blocks because
// a sample knows only its aligned address, which free() may not accept.
void CMemAllocator::freeBuffersLocked()
{
    for (CMediaSample* s : m_all)
        delete s;
    for (BYTE* b : m_blocks)
        std::free(b);
    m_all.clear();
    m_free.clear();
    m_blocks.clear();
}
