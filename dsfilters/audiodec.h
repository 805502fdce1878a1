#pragma once
// CMpegAudioDecoder: MPEG audio layers I and II (kxmpgadec), DVD LPCM (byte-swapped here)
// and, when libkxdddec.so lies beside this library, AC-3 into 16-bit PCM with at most two
// channels. Receive, EndOfStream and EndFlush run under the receive lock; StartStreaming
// under the filter lock; StopStreaming takes the filter lock, then the receive lock.

#include <string>
#include <vector>

#include "guids.h"
#include "kxaudiodec.h"
#include "kxdshow/transform.h"

class CMpegAudioDecoder : public CTransformFilter, public ISpecifyPropertyPages {
public:
    CMpegAudioDecoder(const char* name, IUnknown* outer, HRESULT* hr);
    ~CMpegAudioDecoder() override;
    static INonDelegatingUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);
    // The folder libkxdddec.so is looked for in; by default the folder of this library.
    // Tests point it elsewhere; "" restores the default.
    static void SetLibraryFolder(const std::string& folder);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT GetPages(CAUUID* pages) override;

    CBasePin* GetPin(int n) override;
    HRESULT CheckInputType(const CMediaType* mt) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;

    bool hasAc3Library() const { return m_ac3Library != nullptr; }

private:
    void reset();
    void setDefaultFormat();
    HRESULT startDecoding(const BYTE* data, size_t length, bool& started);
    HRESULT changeOutputType(int channels, int rate);
    HRESULT followFormat(const KxAudioFormat& format);
    HRESULT deliver(IMediaSample* sample, LONG length);
    HRESULT decodeLoop(const BYTE* data, size_t length);
    HRESULT convertLpcm(const BYTE* data, size_t length);

    MPEG1WAVEFORMAT m_format{};
    bool m_layerKnown = false;
    bool m_payload = true, m_lpcm = false, m_ac3 = false;
    int m_outFrameBytes = 4;
    int m_outRate = 44100;
    LONG m_outBufferSize = 0;
    REFERENCE_TIME m_timeBase = 0, m_accumulator = 0;
    KxAudioDecoder* m_decoder = nullptr;
    bool m_started = false;
    void* m_ac3Library = nullptr;
    std::vector<BYTE> m_lpcmCarry;
    bool m_attach = false;
    CMediaType m_attachType;
};
