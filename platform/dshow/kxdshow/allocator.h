#pragma once
// Media samples and the memory allocator that hands them out. A sample goes back to its
// allocator's free list when its last reference is released; GetBuffer waits for a free
// sample while the allocator is committed. Thread-safe.

#include <condition_variable>
#include <mutex>
#include <vector>

#include "kxdshow/mtype.h"

class CMemAllocator;

class CMediaSample : public IMediaSample2 {
public:
    CMediaSample(CMemAllocator* allocator, BYTE* buffer, LONG size);
    virtual ~CMediaSample();

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetPointer(BYTE** buffer) override;
    LONG GetSize() override { return m_cbBuffer; }
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT IsSyncPoint() override { return m_sync ? S_OK : S_FALSE; }
    HRESULT SetSyncPoint(BOOL sync) override;
    HRESULT IsPreroll() override { return m_preroll ? S_OK : S_FALSE; }
    HRESULT SetPreroll(BOOL preroll) override;
    LONG GetActualDataLength() override { return m_actual; }
    HRESULT SetActualDataLength(LONG length) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** mt) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* mt) override;
    HRESULT IsDiscontinuity() override { return m_discontinuity ? S_OK : S_FALSE; }
    HRESULT SetDiscontinuity(BOOL d) override;
    HRESULT GetProperties(DWORD cb, BYTE* props) override;
    HRESULT SetProperties(DWORD cb, const BYTE* props) override;

    // Clears times, flags and the attached type (when the sample goes back to the pool).
    void ResetProperties();

private:
    friend class CMemAllocator;
    CMemAllocator* m_allocator;
    std::atomic<long> m_ref{0};
    BYTE* m_buffer;
    LONG m_cbBuffer;
    LONG m_actual = 0;
    REFERENCE_TIME m_start = 0, m_stop = 0;
    bool m_startValid = false, m_stopValid = false;
    bool m_sync = false, m_preroll = false, m_discontinuity = false;
    DWORD m_typeSpecificFlags = 0;
    AM_MEDIA_TYPE* m_mt = nullptr;
};

class CMemAllocator : public CUnknown, public IMemAllocator {
public:
    CMemAllocator(const char* name, IUnknown* outer, HRESULT* hr);
    ~CMemAllocator() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

    // A new allocator with one reference.
    static CMemAllocator* Create();

private:
    void freeBuffersLocked();

    std::mutex m_mutex;
    std::condition_variable m_cond;
    ALLOCATOR_PROPERTIES m_props{0, 0, 1, 0};
    bool m_propsSet = false;
    bool m_committed = false;
    bool m_decommitPending = false;
    std::vector<CMediaSample*> m_all;
    std::vector<CMediaSample*> m_free;
    std::vector<BYTE*> m_blocks;
};
