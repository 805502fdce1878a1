// The MPEG audio decoder filter: input types, the PCM output type, and streaming.

#include "audiodec.h"

#include <dlfcn.h>

#include <cstring>
#include <new>

#include "filtercommon.h"
#include "kxdshow/factory.h"

namespace {

std::string g_libraryFolder;

// Any address inside this library.
void anchor() {}

// A folder set through SetLibraryFolder wins; otherwise the folder is cut from this library's own
// file name, so /a/b/self.so gives /a/b/libkxdddec.so. Without a slash in that name the result is
// empty and the constructor loads nothing.
std::string ac3LibraryPath()
{
    std::string folder = g_libraryFolder;
    if (folder.empty()) {
        const std::string self = kxModuleFileName(reinterpret_cast<HINSTANCE>(&anchor));
        const size_t slash = self.rfind('/');
        if (slash == std::string::npos)
            return {};
        folder = self.substr(0, slash);
    }
    return folder + "/libkxdddec.so";
}

// Copies the header out, so the format block needs no particular alignment. The caller must have
// checked that at least sizeof(WAVEFORMATEX) bytes are there.
WAVEFORMATEX readWave(const BYTE* p)
{
    WAVEFORMATEX w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

} // namespace

void CMpegAudioDecoder::SetLibraryFolder(const std::string& folder)
{
    g_libraryFolder = folder;
}

CMpegAudioDecoder::CMpegAudioDecoder(const char* name, IUnknown* outer, HRESULT*)
    : CTransformFilter(name, outer, CLSID_KxMpegAudioDecoder)
{
    // Loaded by full path from our own folder, never through the search path.
    const std::string path = ac3LibraryPath();
    // A failed load is not an error: the handle stays null, and CheckInputType then refuses AC-3
    // while the other formats go on working.
    if (!path.empty() && path[0] == '/')
        m_ac3Library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

CMpegAudioDecoder::~CMpegAudioDecoder()
{
    // The decoder has to go before the library: an AC-3 decoder was opened through that library,
    // and its release function may no longer be mapped after dlclose.
    if (m_decoder)
        m_decoder->fn->release(m_decoder);
    if (m_ac3Library)
        dlclose(m_ac3Library);
}

INonDelegatingUnknown* CMpegAudioDecoder::CreateInstance(IUnknown* outer, HRESULT* hr)
{
    return kxds::createObject<CMpegAudioDecoder>(outer, hr);
}

HRESULT CMpegAudioDecoder::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMpegAudioDecoder::GetPages(CAUUID* pages)
{
    return kxds::onePropertyPage(pages, CLSID_KxAudioDecoderProperties);
}

CBasePin* CMpegAudioDecoder::GetPin(int n)
{
    return kxds::transformPin(this, n, u"Audio In", u"Audio Out");
}

// 16-bit stereo PCM at 44100 Hz: 2 channels of 2 bytes make a block of 4, and 4 * 44100 gives the
// 176400 bytes a second. Used where the input type does not describe its sound.
void CMpegAudioDecoder::setDefaultFormat()
{
    m_format = MPEG1WAVEFORMAT{};
    m_format.wfx.wFormatTag = WAVE_FORMAT_PCM;
    m_format.wfx.nChannels = 2;
    m_format.wfx.nSamplesPerSec = 44100;
    m_format.wfx.nAvgBytesPerSec = 176400;
    m_format.wfx.nBlockAlign = 4;
    m_format.wfx.wBitsPerSample = 16;
    m_format.fwHeadLayer = ACM_MPEG_LAYER2;
    m_layerKnown = true;
}

// More than a test: an accepted type is also stored in m_format and m_layerKnown, from which
// GetMediaType later works out the output format and the buffer size. Each refusal leaves both as
// they were.
HRESULT CMpegAudioDecoder::CheckInputType(const CMediaType* mt)
{
    if (mt->majortype == MEDIATYPE_Stream && mt->subtype == MEDIASUBTYPE_MPEG1Audio) {
        setDefaultFormat();
        return S_OK;
    }
    if (!(mt->formattype == FORMAT_WaveFormatEx) ||
        !(mt->majortype == MEDIATYPE_Audio || mt->majortype == MEDIATYPE_MPEG2_PES))
        return E_INVALIDARG;
    const bool ac3 = mt->subtype == MEDIASUBTYPE_DOLBY_AC3;
    const bool lpcm = mt->subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO;
    if (ac3 && !m_ac3Library)
        return E_INVALIDARG;
    // A type without a format block is accepted on the default format; startDecoding or
    // followFormat corrects it once the decoder has seen the real sound.
    if (mt->cbFormat == 0 || !mt->pbFormat) {
        setDefaultFormat();
        return S_OK;
    }
    if (mt->cbFormat < sizeof(WAVEFORMATEX))
        return E_INVALIDARG;
    const WAVEFORMATEX w = readWave(mt->pbFormat);
    // Zero channels or a zero rate would otherwise reach the block and byte-rate sums of the
    // output type.
    if (w.nChannels == 0 || w.nSamplesPerSec == 0)
        return E_INVALIDARG;
    if (lpcm) {
        if (mt->cbFormat != 18 && mt->cbFormat != 40)
            return E_INVALIDARG;
        if (w.wFormatTag > 1 || w.wBitsPerSample != 16 || w.nChannels > 2)
            return E_INVALIDARG;
        m_format = MPEG1WAVEFORMAT{};
        m_format.wfx = w;
        m_layerKnown = false;
        return S_OK;
    }
    if (ac3) {
        m_format = MPEG1WAVEFORMAT{};
        m_format.wfx = w;
        m_format.wfx.wFormatTag = WAVE_FORMAT_DOLBY_AC3;
        m_format.wfx.wBitsPerSample = 16;
        m_layerKnown = false;
        return S_OK;
    }
    if (w.wFormatTag != WAVE_FORMAT_MPEG)
        return E_INVALIDARG;
    MPEG1WAVEFORMAT f{};
    if (mt->cbFormat >= sizeof(MPEG1WAVEFORMAT)) {
        std::memcpy(&f, mt->pbFormat, sizeof f);
        if (f.fwHeadLayer == ACM_MPEG_LAYER3 || f.fwHeadLayer > ACM_MPEG_LAYER3)
            return E_INVALIDARG;
        m_layerKnown = true;
    } else {
        f.wfx = w; // no layer field: counts as 1152 samples a frame
        m_layerKnown = false;
    }
    m_format = f;
    m_format.wfx.wBitsPerSample = 16;
    return S_OK;
}

HRESULT CMpegAudioDecoder::SetMediaType(PIN_DIRECTION dir, const CMediaType* mt)
{
    if (dir == PINDIR_INPUT) {
        // Only the MPEG-1 packet subtype still has packet headers around its sound, which Receive
        // must strip; other subtypes are handed on as payload.
        m_payload = !(mt->subtype == MEDIASUBTYPE_MPEG1Packet);
        m_lpcm = mt->subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO;
        m_ac3 = mt->subtype == MEDIASUBTYPE_DOLBY_AC3;
        return S_OK;
    }
    if (mt->cbFormat >= sizeof(WAVEFORMATEX) && mt->pbFormat) {
        // Exactly the WAVEFORMATEX: the layer after it stays.
        const WAVEFORMATEX w = readWave(mt->pbFormat);
        // From here on m_format describes the output, not the input, which is why GetMediaType
        // goes back to the input pin for its source. The frame size follows from the type: 16 bits
        // * 2 channels / 8 is 4 bytes.
        m_format.wfx = w;
        m_outRate = static_cast<int>(w.nSamplesPerSec);
        m_outFrameBytes = w.wBitsPerSample * w.nChannels / 8;
    }
    return S_OK;
}

HRESULT CMpegAudioDecoder::GetMediaType(int position, CMediaType* mt)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    WAVEFORMATEX source = m_format.wfx;
    // A connected input pin is the better source, because m_format may already have been
    // overwritten by an output type. The MPEG-1 audio stream subtype is left out, as
    // CheckInputType accepts it without reading any format block.
    if (m_pInput && m_pInput->IsConnected()) {
        const CMediaType& in = m_pInput->CurrentMediaType();
        if (in.formattype == FORMAT_WaveFormatEx && in.cbFormat >= sizeof(WAVEFORMATEX) && in.pbFormat &&
            !(in.subtype == MEDIASUBTYPE_MPEG1Audio))
            source = readWave(in.pbFormat);
    }
    mt->InitMediaType();
    BYTE* block = mt->AllocFormatBuffer(sizeof(WAVEFORMATEX));
    if (!block)
        return E_OUTOFMEMORY;
    WAVEFORMATEX out{};
    out.wFormatTag = WAVE_FORMAT_PCM;
    // More than two channels are offered as two. A six-channel source at 48000 Hz is offered as
    // stereo with a block of 4 bytes and 192000 bytes a second.
    out.nChannels = static_cast<WORD>(std::min<int>(source.nChannels, 2));
    out.nSamplesPerSec = source.nSamplesPerSec;
    out.cbSize = 0;
    out.nBlockAlign = static_cast<WORD>(2 * out.nChannels);
    out.nAvgBytesPerSec = out.nBlockAlign * out.nSamplesPerSec;
    out.wBitsPerSample = 16;
    std::memcpy(block, &out, sizeof out);
    mt->SetType(&MEDIATYPE_Audio);
    mt->SetSubtype(&MEDIASUBTYPE_PCM);
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    mt->SetTemporalCompression(FALSE);
    const int frameSamples = m_layerKnown && m_format.fwHeadLayer == ACM_MPEG_LAYER1 ? 384 : 1152;
    m_outBufferSize = frameSamples * 2 * out.nChannels;
    mt->SetSampleSize(static_cast<ULONG>(4 * m_outBufferSize));
    m_outRate = static_cast<int>(m_format.wfx.nSamplesPerSec);
    m_outFrameBytes = std::max(1, 2 * std::min<int>(m_format.wfx.nChannels, 2));
    return S_OK;
}

// Rebuilds the one type this filter offers and accepts nothing else. The sample size is compared
// as well, since DecideBufferSize takes the buffer size from the connected type.
HRESULT CMpegAudioDecoder::CheckTransform(const CMediaType*, const CMediaType* out)
{
    CMediaType proposed;
    if (GetMediaType(0, &proposed) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return proposed == *out && proposed.lSampleSize == out->lSampleSize ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMpegAudioDecoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props)
{
    if (!allocator || !props)
        return E_POINTER;
    props->cBuffers = 8;
    props->cbBuffer = static_cast<LONG>(m_pOutput->CurrentMediaType().lSampleSize);
    if (props->cbAlign <= 0)
        props->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(props, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may give more or larger buffers than asked for, but not fewer or smaller ones.
    if (actual.cBuffers < props->cBuffers || actual.cbBuffer < props->cbBuffer)
        return E_INVALIDARG;
    return S_OK;
}

// Forgets the time position and the partial LPCM frame, so bytes from before a gap are not joined
// to those after it. m_started is left alone: a running decoder is reset, not probed again.
void CMpegAudioDecoder::reset()
{
    m_timeBase = 0;
    m_accumulator = 0;
    m_lpcmCarry.clear();
    if (m_decoder)
        m_decoder->fn->request(m_decoder, 0, KXA_RESET, nullptr, 0);
}

HRESULT CMpegAudioDecoder::StartStreaming()
{
    CAutoLock lock(&m_csFilter);
    // A decoder that is still there is kept and only reset. For AC-3 a missing library or entry
    // point leaves it null, and the start fails below.
    if (!m_decoder) {
        if (m_ac3) {
            auto open = m_ac3Library ? reinterpret_cast<KxDDOpenFn>(dlsym(m_ac3Library, "open_DDin_Audio_stream")) : nullptr;
            m_decoder = open ? open(0, 0, 0) : nullptr;
        } else {
            m_decoder = kxmpgadec_create();
        }
    }
    if (!m_decoder)
        return E_FAIL;
    reset();
    return S_OK;
}

HRESULT CMpegAudioDecoder::StopStreaming()
{
    CAutoLock lock(&m_csFilter);
    // Waits for a running Receive to end before the decoder is released; a Receive that comes
    // later finds null and, except for LPCM, returns E_FAIL.
    CAutoLock lock2(&m_csReceive);
    if (m_decoder) {
        m_decoder->fn->done(m_decoder, 1);
        m_decoder->fn->release(m_decoder);
        m_decoder = nullptr;
    }
    m_started = false;
    return S_OK;
}

HRESULT CMpegAudioDecoder::EndOfStream()
{
    CAutoLock lock(&m_csReceive);
    reset();
    return CTransformFilter::EndOfStream();
}

HRESULT CMpegAudioDecoder::EndFlush()
{
    CAutoLock lock(&m_csReceive);
    reset();
    return CTransformFilter::EndFlush();
}

HRESULT CMpegAudioDecoder::Receive(IMediaSample* sample)
{
    CAutoLock lock(&m_csReceive);
    REFERENCE_TIME start = 0, stop = 0;
    if (sample->IsDiscontinuity() == S_OK) {
        reset();
        // Set after reset(), which clears it. A sample without a usable time restarts the clock at
        // 0.
        m_timeBase = SUCCEEDED(sample->GetTime(&start, &stop)) ? kxds::boundedTime(start) : 0;
        m_accumulator = 0;
    }
    BYTE* p = nullptr;
    HRESULT hr = sample->GetPointer(&p);
    if (FAILED(hr))
        return hr;
    const LONG actual = sample->GetActualDataLength();
    size_t begin = 0, end = actual > 0 ? static_cast<size_t>(actual) : 0;
    if (!m_payload && !kxds::mpeg1PacketPayload(p, end, begin, end)) {
        // A packet that cannot be parsed is dropped with an event, and S_OK lets the stream carry
        // on with the next sample.
        NotifyEvent(EC_STREAM_ERROR_STILLPLAYING, E_INVALIDARG, 0);
        return S_OK;
    }
    // A time stamp on a sync point restarts the clock from that stamp; between such samples
    // deliver() counts on from the duration already sent.
    if (sample->IsSyncPoint() == S_OK && SUCCEEDED(sample->GetTime(&start, &stop))) {
        m_timeBase = kxds::boundedTime(start);
        m_accumulator = 0;
    }
    const BYTE* data = p + begin;
    size_t length = end - begin;
    if ((m_lpcm || m_ac3) && length >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0xBD) {
        // Skips a PES header: 9 fixed bytes, the optional part whose length is in byte 8, then 7
        // more bytes for LPCM or 4 for AC-3. With data[8] at 5 that makes 21 or 18 bytes. Fewer
        // than 9 bytes give length + 1, which forces the error branch below.
        const size_t skip = length >= 9 ? 9 + static_cast<size_t>(data[8]) + (m_lpcm ? 7 : 4) : length + 1;
        if (skip > length) {
            NotifyEvent(EC_STREAM_ERROR_STILLPLAYING, E_INVALIDARG, 0);
            return S_OK;
        }
        data += skip;
        length -= skip;
    }
    if (m_lpcm)
        hr = convertLpcm(data, length);
    else {
        if (!m_decoder)
            return E_FAIL;
        if (!m_started) {
            bool started = false;
            hr = startDecoding(data, length, started);
            // No frame found yet is not a failure: the sample is used up, and the next one is
            // probed in its turn.
            if (FAILED(hr) || !started)
                return SUCCEEDED(hr) ? S_OK : hr;
        }
        hr = decodeLoop(data, length);
    }
    if (FAILED(hr)) {
        // A new format the downstream filter does not take is a failed output re-negotiation.
        NotifyEvent(hr == VFW_E_TYPE_NOT_ACCEPTED ? EC_ERRORABORT : EC_STREAM_ERROR_STILLPLAYING, hr, 0);
        return hr;
    }
    return S_OK;
}

// The output type becomes 16-bit PCM of `channels` and `rate`; it goes out with the next
// sample.
HRESULT CMpegAudioDecoder::changeOutputType(int channels, int rate)
{
    m_format.wfx.nChannels = static_cast<WORD>(channels);
    m_format.wfx.wBitsPerSample = 16;
    m_format.wfx.nSamplesPerSec = static_cast<DWORD>(rate);
    m_format.wfx.nBlockAlign = static_cast<WORD>(2 * channels);
    m_format.wfx.nAvgBytesPerSec = m_format.wfx.nBlockAlign * m_format.wfx.nSamplesPerSec;
    m_format.wfx.cbSize = 0;
    // Starts from the type in force, so fields not set here, the sample size among them, stay as
    // agreed with the downstream pin.
    CMediaType t(m_pOutput->CurrentMediaType());
    WAVEFORMATEX w = m_format.wfx;
    w.wFormatTag = WAVE_FORMAT_PCM;
    if (!t.AllocFormatBuffer(sizeof w))
        return E_OUTOFMEMORY;
    std::memcpy(t.pbFormat, &w, sizeof w);
    // Its output branch refreshes m_outRate and m_outFrameBytes, so deliver() counts time in the
    // new format.
    SetMediaType(PINDIR_OUTPUT, &t);
    m_pOutput->CurrentMediaType() = t;
    m_attachType = t;
    m_attach = true;
    return S_OK;
}

// The decoder's sound changed its channel count or sampling rate in the stream: the output
// type follows when the downstream pin takes the new one.
HRESULT CMpegAudioDecoder::followFormat(const KxAudioFormat& f)
{
    if (f.channels == m_format.wfx.nChannels && static_cast<DWORD>(f.sampleRate) == m_format.wfx.nSamplesPerSec)
        return S_OK;
    CMediaType t(m_pOutput->CurrentMediaType());
    WAVEFORMATEX w = m_format.wfx;
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = static_cast<WORD>(f.channels);
    w.wBitsPerSample = 16;
    w.nSamplesPerSec = static_cast<DWORD>(f.sampleRate);
    w.nBlockAlign = static_cast<WORD>(2 * f.channels);
    w.nAvgBytesPerSec = w.nBlockAlign * w.nSamplesPerSec;
    w.cbSize = 0;
    if (!t.AllocFormatBuffer(sizeof w))
        return E_OUTOFMEMORY;
    std::memcpy(t.pbFormat, &w, sizeof w);
    // The downstream pin is asked before anything is stored, so a refusal leaves m_format and the
    // output type unchanged.
    IPin* peer = m_pOutput->GetConnected();
    if (!peer || peer->QueryAccept(&t) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return changeOutputType(f.channels, f.sampleRate);
}

// Probes the first frame; a mono or other-rate stream changes the output type, which goes
// out with the next sample.
HRESULT CMpegAudioDecoder::startDecoding(const BYTE* data, size_t length, bool& started)
{
    started = false;
    // The probe reads the sample's bytes only to find a frame and its parameters; once decoding
    // has begun, decodeLoop is given the same bytes again from the start.
    m_decoder->fn->request(m_decoder, 0, KXA_PROBE, nullptr, 0);
    m_decoder->fn->copybytes(m_decoder, data, static_cast<int>(length));
    if (!(m_decoder->fn->request(m_decoder, 0, KXA_PARSE_STATE, nullptr, 0) & KXA_PS_FRAME))
        return S_OK;
    KxAudioInfo info{};
    m_decoder->fn->request(m_decoder, 0, KXA_INFO, &info, sizeof info);
    // Mode 3 means one channel, any other mode two. AC-3 skips this step, and followFormat adjusts
    // its type when the first decoded sound comes out.
    if (!m_ac3) {
        const int channels = info.mode == 3 ? 1 : 2;
        if (channels != m_format.wfx.nChannels || static_cast<DWORD>(info.sampleRate) != m_format.wfx.nSamplesPerSec) {
            m_format.fwHeadLayer = info.layer == 1 ? ACM_MPEG_LAYER1 : ACM_MPEG_LAYER2;
            m_layerKnown = true;
            const HRESULT hr = changeOutputType(channels, info.sampleRate);
            if (FAILED(hr))
                return hr;
        }
    }
    if (m_decoder->fn->request(m_decoder, 0, KXA_BEGIN, nullptr, 0) != 0)
        return E_FAIL;
    m_started = true;
    started = true;
    return S_OK;
}

HRESULT CMpegAudioDecoder::deliver(IMediaSample* out, LONG length)
{
    // Whole frames over the rate, in units of 100 ns: 4608 bytes at 4 bytes a frame are 1152
    // samples, which at 44100 Hz last 261224 units. Both divisors are kept at 1 or more against a
    // division by zero.
    const REFERENCE_TIME duration =
        MulDiv(length / std::max(1, m_outFrameBytes), 10000000, std::max(1, m_outRate));
    REFERENCE_TIME start = m_timeBase + m_accumulator;
    REFERENCE_TIME stop = start + duration;
    // Makes the next buffer start where this one stops.
    m_accumulator += duration;
    out->SetSyncPoint(TRUE);
    out->SetActualDataLength(length);
    out->SetTime(&start, &stop);
    const HRESULT hr = m_pOutput->Deliver(out);
    // Cleared only after a successful delivery, so a type change that did not get through is
    // attached to the following sample again.
    if (SUCCEEDED(hr))
        m_attach = false;
    return hr;
}

// Hands the data to the decoder buffer by buffer, and on while decoded sound waits in it.
// Each buffer holds sound of one format; one that differs from the output type's changes
// the type first (a refused change fails with VFW_E_TYPE_NOT_ACCEPTED).
HRESULT CMpegAudioDecoder::decodeLoop(const BYTE* data, size_t length)
{
    HRESULT hr = S_OK;
    bool waiting = false;
    while (length > 0 || waiting) {
        IMediaSample* out = nullptr;
        hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr))
            break;
        BYTE* buffer = nullptr;
        hr = out->GetPointer(&buffer);
        if (FAILED(hr)) {
            out->Release();
            break;
        }
        KxAudioBuffer record{buffer, out->GetSize()};
        // The decoder must know the output buffer before copybytes, which may write to it at once.
        m_decoder->fn->request(m_decoder, 0, KXA_OUTPUT, &record, sizeof record);
        const int taken = m_decoder->fn->copybytes(m_decoder, data, static_cast<int>(length));
        const size_t took = taken > 0 ? std::min(static_cast<size_t>(taken), length) : 0;
        data += took;
        length -= took;
        // True while decoded sound is still held back; the loop then goes round with a fresh
        // buffer even when no input is left.
        waiting = (m_decoder->fn->request(m_decoder, 0, KXA_PARSE_STATE, nullptr, 0) & KXA_PS_MORE) != 0;
        const LONG written = static_cast<LONG>(m_decoder->fn->request(m_decoder, 0, KXA_WRITTEN, nullptr, 0));
        if (written > 0) {
            KxAudioFormat format{};
            if (m_decoder->fn->request(m_decoder, 0, KXA_FORMAT, &format, sizeof format) == 0)
                hr = followFormat(format);
            if (SUCCEEDED(hr)) {
                if (m_attach)
                    out->SetMediaType(&m_attachType);
                hr = deliver(out, std::min(written, out->GetSize()));
            }
        }
        out->Release();
        // No input taken and nothing written means no progress, and without this exit the loop
        // would not end.
        if (FAILED(hr) || (took == 0 && written <= 0))
            break;
    }
    return hr;
}

// DVD LPCM: 16-bit big-endian words become little-endian. Only whole frames go out; a
// partial frame waits for the next sample.
HRESULT CMpegAudioDecoder::convertLpcm(const BYTE* data, size_t length)
{
    std::vector<BYTE> work;
    if (!m_lpcmCarry.empty()) {
        // The swap empties the carry and moves the old bytes into work, where data then points.
        // The assign at the end therefore never copies the carry onto itself.
        work.swap(m_lpcmCarry);
        work.insert(work.end(), data, data + length);
        data = work.data();
        length = work.size();
    }
    const size_t frame = static_cast<size_t>(std::max(1, m_outFrameBytes));
    HRESULT hr = S_OK;
    while (length >= frame) {
        IMediaSample* out = nullptr;
        hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr))
            break;
        if (m_attach)
            out->SetMediaType(&m_attachType);
        BYTE* buffer = nullptr;
        out->GetPointer(&buffer);
        // Rounds down to whole frames: with frames of 4 bytes, 10 bytes of input and a large
        // enough buffer, 8 go out and 2 are carried. A buffer smaller than one frame gives 0,
        // which ends the loop below.
        const size_t n = std::min(static_cast<size_t>(out->GetSize()), length) / frame * frame;
        for (size_t i = 0; i + 1 < n; i += 2) {
            buffer[i] = data[i + 1];
            buffer[i + 1] = data[i];
        }
        data += n;
        length -= n;
        if (n > 0)
            hr = deliver(out, static_cast<LONG>(n));
        out->Release();
        if (FAILED(hr) || n == 0)
            break;
    }
    if (SUCCEEDED(hr) && length > 0)
        m_lpcmCarry.assign(data, data + length);
    return hr;
}
