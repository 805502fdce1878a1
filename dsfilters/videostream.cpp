// The video decoder's streaming side: input samples to the decoder, pictures to output
// buffers with time stamps (27 MHz arithmetic), reordering for overlay mixers, frame
// skipping on quality messages, stream changes and the diagnostic files.

#include <cstring>
#include <string>

#include "filtercommon.h"
#include "regaccess.h"
#include "videodec.h"

using namespace kxds;

namespace {

constexpr int kMaxStalls = 64; // decode steps in a row that take nothing and show nothing

// The info bytes promise no alignment for an int32_t, so the value is copied out instead of being
// read through a cast pointer. The caller must leave four readable bytes at the offset.
int32_t readInt(const BYTE* p, size_t offset)
{
    int32_t v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

} // namespace

// Puts the clock, the skip rule and the output state back to their starting point for a new run of
// data. Held samples are not touched here: Receive and EndOfStream drain them first, EndFlush
// releases them. m_started also keeps its value, so a stream that has begun goes on without
// another firstBuffer call.
void CMpegVideoDecoder::resetDecoding()
{
    m_accumulator = 0;
    m_timeBase.reset();
    // With no base and no input time pending, stampAndDeliver starts counting from zero.
    m_inputTime = false;
    m_threshold = 0;
    applySkipRule(m_set.minSkipFrames);
    m_skipCountdown = 0;
    if (!ensureDecoder())
        return;
    applyDecoderOptions();
    // Makes the next decodeStep describe an output to the decoder before it feeds data.
    m_needBuffer = true;
}

// Drops the references without delivering anything. The pointers are cleared as well, so calling
// it again does no harm.
void CMpegVideoDecoder::releaseSamples()
{
    if (m_current) {
        m_current->Release();
        m_current = nullptr;
    }
    if (m_held) {
        m_held->Release();
        m_held = nullptr;
    }
    m_heldStart.reset();
}

// One registry value switches on all three diagnostic files: the name itself takes the consumed
// stream bytes, ".log" the decode steps and ".log.chk" the sample lengths. A missing or empty name
// leaves them closed. A file that cannot be opened stays null, and the writers test for that.
void CMpegVideoDecoder::openLogFiles()
{
    // Files from an earlier start would otherwise leak when their pointers are overwritten.
    closeLogFiles();
    char name[261] = "";
    if (!readText(g_szVideoDecoderKey, "DataLogFile", name, sizeof name, "") || !name[0])
        return;
    const std::string base(name);
    m_dataFile = std::fopen(base.c_str(), "wb");
    m_logFile = std::fopen((base + ".log").c_str(), "wb");
    m_checkFile = std::fopen((base + ".log.chk").c_str(), "wb");
}

void CMpegVideoDecoder::closeLogFiles()
{
    for (FILE** f : {&m_dataFile, &m_logFile, &m_checkFile}) {
        if (*f)
            std::fclose(*f);
        *f = nullptr;
    }
}

HRESULT CMpegVideoDecoder::StartStreaming()
{
    CAutoLock lock(&m_csFilter);
    openLogFiles();
    // The clock advances by period times this factor, so at a playback rate of 2.0 the factor is
    // 0.5 and the time stamps lie half as far apart. Without a graph, a seeking interface or a
    // non-zero rate it stays 1.0.
    m_rateFactor = 1.0;
    if (IFilterGraph* graph = GetFilterGraph()) {
        IMediaSeeking* seeking = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
            double rate = 0;
            if (SUCCEEDED(seeking->GetRate(&rate)) && rate != 0)
                m_rateFactor = 1.0 / rate;
            seeking->Release();
        }
    }
    resetDecoding();
    return S_OK;
}

HRESULT CMpegVideoDecoder::StopStreaming()
{
    // The filter lock is taken before the receive lock. Any other code that needs both must keep
    // this order, or two threads can block each other. The second lock waits for a running
    // Receive, which may be using the samples and files released here.
    CAutoLock lock(&m_csFilter);
    CAutoLock lock2(&m_csReceive);
    releaseSamples();
    closeLogFiles();
    return S_OK;
}

// The last pictures must leave before the end-of-stream notice goes downstream, so draining comes
// first and the base class call last.
HRESULT CMpegVideoDecoder::EndOfStream()
{
    CAutoLock lock(&m_csReceive);
    drain();
    resetDecoding();
    return CTransformFilter::EndOfStream();
}

// Unlike EndOfStream, this discards the pictures still waiting, because a flush means that the old
// data must no longer be shown.
HRESULT CMpegVideoDecoder::EndFlush()
{
    CAutoLock lock(&m_csReceive);
    releaseSamples();
    resetDecoding();
    return CTransformFilter::EndFlush();
}

// Turns the lateness reported by the renderer into a skip level. Late is in 100 ns units, so the
// limits are 75, 165 and 231 ms. Returning S_OK marks the message as handled here.
HRESULT CMpegVideoDecoder::AlterQuality(Quality q)
{
    if (q.Type == Famine) {
        const int32_t late = static_cast<int32_t>(static_cast<uint32_t>(q.Late & 0xFFFFFFFF));
        int level;
        if (late <= 750000) {
            level = 0;
        } else if (late <= 1650000) {
            level = 1;
        } else if (late <= 2310000) {
            level = 2;
        } else {
            level = 3;
            // The countdown is used up by type 1 pictures in deliverPicture. A lateness of 3000000
            // (300 ms) gives 690000 / 330000 + 1 = 3, so the third such picture lowers the level
            // to 2.
            m_skipCountdown = (late - 2310000) / 330000 + 1;
        }
        applySkipRule(level);
    } else if (q.Type == Flood) {
        applySkipRule(0);
    }
    return S_OK;
}

// The bytes to decode: the whole sample, or an MPEG-1 packet's payload.
bool CMpegVideoDecoder::payloadOf(IMediaSample* sample, const BYTE*& data, size_t& length)
{
    BYTE* p = nullptr;
    if (FAILED(sample->GetPointer(&p)) || !p)
        return false;
    const LONG actual = sample->GetActualDataLength();
    if (actual < 0)
        return false;
    size_t begin = 0, end = static_cast<size_t>(actual);
    if (m_packetised && !mpeg1PacketPayload(p, end, begin, end))
        return false;
    data = p + begin;
    length = end - begin;
    return true;
}

// Takes one input sample: handles a discontinuity and an attached type, starts the decoder if
// needed, passes on the time, then feeds the bytes through decodeStep until they are used up.
// Unreadable input is reported as an event and answered with S_OK, so upstream keeps sending.
HRESULT CMpegVideoDecoder::Receive(IMediaSample* sample)
{
    CAutoLock lock(&m_csReceive);
    const bool discontinuity = sample->IsDiscontinuity() == S_OK;
    if (discontinuity) {
        // Pictures from before the gap go out with the old clock. Resetting first would lose their
        // time base.
        drain();
        resetDecoding();
    }
    AM_MEDIA_TYPE* smt = nullptr;
    if (sample->GetMediaType(&smt) == S_OK && smt) {
        // An MPEG-2 format block begins with a VIDEOINFOHEADER2, so after the size check the
        // aspect ratio can be read through that type.
        if (smt->formattype == FORMAT_MPEG2Video && smt->cbFormat >= sizeof(VIDEOINFOHEADER2)) {
            const auto* v2 = reinterpret_cast<const VIDEOINFOHEADER2*>(smt->pbFormat);
            if (v2->dwPictAspectRatioX && v2->dwPictAspectRatioY) {
                m_fmt.aspectX = v2->dwPictAspectRatioX;
                m_fmt.aspectY = v2->dwPictAspectRatioY;
                m_fmt.flags |= StreamFormat::Aspect;
                if (m_outputTypeSet && m_outputType.formattype == FORMAT_VideoInfo2 &&
                    m_outputType.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
                    auto* out = reinterpret_cast<VIDEOINFOHEADER2*>(m_outputType.pbFormat);
                    out->dwPictAspectRatioX = m_fmt.aspectX;
                    out->dwPictAspectRatioY = m_fmt.aspectY;
                    // getDeliveryBuffer attaches the changed type to the buffers it fetches until
                    // a picture has been delivered, which is how downstream learns of the new
                    // aspect ratio.
                    m_attachType = true;
                }
            }
        }
        // GetMediaType hands over an allocated copy that the caller must free.
        DeleteMediaType(smt);
    }
    const BYTE* data = nullptr;
    size_t length = 0;
    if (!payloadOf(sample, data, length)) {
        NotifyEvent(EC_STREAM_ERROR_STILLPLAYING, E_INVALIDARG, 0);
        return S_OK;
    }
    size_t offset = 0;
    if (!m_started && length > 0) {
        size_t taken = 0;
        const HRESULT r = firstBuffer(data, length, &taken);
        // With 0 the header bytes are already consumed and decoding goes on behind them. With 1
        // m_started is still false, so the rest of the sample is passed over below.
        if (r == 0 || r == 1)
            offset = std::min(taken, length);
        else if (FAILED(r))
            return r; // the output could not take the stream's format (reported)
        else
            NotifyEvent(EC_STREAM_ERROR_STILLPLAYING, E_INVALIDARG, 0);
    }
    // A sample without bytes left to decode, such as an empty one in a running stream, brings out
    // the waiting pictures.
    if (m_started && offset >= length) {
        drain();
        return S_OK;
    }
    if (!m_started)
        return S_OK;
    // The decoder gets the time before the bytes it belongs to, and decodeStep later asks for it
    // with the picture. After a discontinuity without a sync point it is told 0, and m_inputTime
    // is left alone.
    if (m_decoder && (sample->IsSyncPoint() == S_OK || discontinuity)) {
        REFERENCE_TIME t = 0;
        if (sample->IsSyncPoint() == S_OK) {
            REFERENCE_TIME stop = 0;
            if (FAILED(sample->GetTime(&t, &stop)))
                t = 0;
            t = boundedTime(t);
            // Until the decoder returns a time with a picture, stampAndDeliver holds back pictures
            // that have no time base, as their place in the stream is unknown.
            m_inputTime = true;
        }
        m_decoder->fn->request(m_decoder, 0, KXV_TIME, &t, sizeof t);
    }
    if (m_checkFile)
        std::fprintf(m_checkFile, "%d\r\n", static_cast<int>(length));
    HRESULT hr = S_OK;
    int stalls = 0;
    while (offset < length) {
        size_t taken = 0;
        hr = decodeStep(data + offset, length - offset, &taken);
        // The format changed and the decoder was restarted. decodeStep reported nothing taken, so
        // the same bytes are offered again, and this does not count as a stall.
        if (hr == E_PENDING) {
            hr = S_OK;
            continue;
        }
        if (FAILED(hr))
            break;
        offset += taken;
        // A step that takes nothing can still be useful, for instance by finishing a picture.
        // After 65 in a row the rest of the sample is given up, so that Receive cannot loop
        // forever.
        stalls = taken ? 0 : stalls + 1;
        if (stalls > kMaxStalls)
            break;
    }
    if (m_set.forceFrameOutput && SUCCEEDED(hr)) {
        // Steps with no data that is not the end of it (a pointer, no bytes): pictures the
        // decoder has ready come out, the stream itself goes on.
        static const BYTE kNoData = 0;
        size_t taken = 0;
        hr = decodeStep(&kNoData, 0, &taken);
        for (int i = 0; i < 10 && SUCCEEDED(hr) && (m_parseState & KXV_PS_PENDING); ++i)
            hr = decodeStep(&kNoData, 0, &taken);
    }
    // decodeStep uses 1 to ask for more input. To the upstream filter S_FALSE would mean "stop
    // sending", so it becomes S_OK.
    return hr == 1 ? S_OK : hr;
}

// Returns 0 when decoding started, 1 when no sequence header came yet (its bytes are
// skipped), other values for failures.
HRESULT CMpegVideoDecoder::firstBuffer(const BYTE* data, size_t length, size_t* taken)
{
    *taken = 0;
    const DWORD needed = StreamFormat::Coded | StreamFormat::Buffers | StreamFormat::Period | StreamFormat::BitRate;
    // If the connection has already supplied the size, buffers, period and bit rate, the header
    // need not be found here, and no bytes are taken.
    if ((m_fmt.flags & needed) != needed && length > 3) {
        if (!ensureDecoder())
            return 6;
        const int saved = m_mpegVersion;
        // The header is parsed as version 2 whatever version is set. The member is restored before
        // the result is looked at, so an early return cannot leave it changed.
        m_mpegVersion = 2;
        const int r = parseSequenceHeader(data, length, m_decoder, taken);
        m_mpegVersion = saved;
        if (r != 0)
            return r;
    }
    if (outputConnected()) {
        const CMediaType& mt = m_pOutput->CurrentMediaType();
        LONG w, h;
        pictureSize(w, h);
        // A format type that is neither of the two below counts as different and leads to a
        // renegotiation.
        bool differ = true;
        if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
            const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
            // The sign of biHeight tells only the row order, so the absolute values are compared.
            // The period is converted from 27 MHz ticks before it is held against AvgTimePerFrame.
            differ = v->bmiHeader.biWidth != w || std::abs(v->bmiHeader.biHeight) != h ||
                     v->AvgTimePerFrame != periodToTime(m_fmt.period);
        } else if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
            const auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
            differ = v->bmiHeader.biWidth != w || std::abs(v->bmiHeader.biHeight) != h ||
                     v->AvgTimePerFrame != periodToTime(m_fmt.period) ||
                     ((m_fmt.flags & StreamFormat::Aspect) &&
                      (v->dwPictAspectRatioX != m_fmt.aspectX || v->dwPictAspectRatioY != m_fmt.aspectY)) ||
                     (m_set.exportInterlaced && (m_fmt.flags & StreamFormat::Interlace) &&
                      v->dwInterlaceFlags != m_fmt.interlace);
        }
        if (differ) {
            // With this flag cleared, describeOutput takes its size from pictureSize again instead
            // of the old output size.
            m_fmt.flags &= ~StreamFormat::Output;
            m_formatChange = true;
            const HRESULT hr = changeOutputFormat();
            if (FAILED(hr)) {
                NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
        }
    }
    if (!ensureDecoder())
        return 6;
    // The code 6 is positive, so FAILED does not catch it: Receive reports a stream error but
    // keeps running, and the next sample tries again because m_started is still false.
    if (m_decoder->fn->request(m_decoder, 0, KXV_BEGIN, nullptr, 0) != 0)
        return 6;
    m_parseState = 0;
    m_started = true;
    return 0;
}

// Fetches an output buffer and settles its format before anyone computes its layout. On success
// the caller owns one reference.
HRESULT CMpegVideoDecoder::getDeliveryBuffer(IMediaSample** sample)
{
    *sample = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    AM_MEDIA_TYPE* mt = nullptr;
    // The downstream filter can ask for another format by attaching a type to the buffer. It must
    // be adopted now, since describeOutput lays out planes and pitch by the selected format.
    if ((*sample)->GetMediaType(&mt) == S_OK && mt) {
        CMediaType c(*mt);
        DeleteMediaType(mt);
        m_pOutput->CurrentMediaType() = c;
        selectOutputFormat(&c);
    }
    if (m_attachType && m_outputTypeSet)
        (*sample)->SetMediaType(&m_outputType);
    if (m_set.exportInterlaced && (m_fmt.flags & StreamFormat::Interlace) && (m_fmt.interlace & 0x1)) {
        IMediaSample2* s2 = nullptr;
        if (SUCCEEDED((*sample)->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2)))) {
            AM_SAMPLE2_PROPERTIES props{};
            s2->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props));
            if (m_fmt.interlace & 0xC0)
                props.dwTypeSpecificFlags |= AM_VIDEO_FLAG_WEAVE;
            // At 27 MHz 1080000 ticks are 40 ms, so the first-field flag is set only at 25
            // pictures per second or slower.
            if (m_fmt.period >= 1080000 && (m_fmt.interlace & 0x4))
                props.dwTypeSpecificFlags |= AM_VIDEO_FLAG_FIELD1FIRST;
            // The length given ends before dwSampleFlags, so just the leading fields with the
            // type-specific flags are written back, and times, sync point and media type of the
            // sample stay as they are.
            s2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags), reinterpret_cast<BYTE*>(&props));
            s2->Release();
        }
    }
    return S_OK;
}

// Replaces the current sample by a new delivery buffer and describes it. A buffer smaller
// than the picture described in it is refused (E_INVALIDARG): the decoder never writes
// past a buffer.
HRESULT CMpegVideoDecoder::newCurrentSample(KxVideoOutput& out)
{
    if (m_current) {
        m_current->Release();
        m_current = nullptr;
    }
    const HRESULT hr = getDeliveryBuffer(&m_current);
    if (FAILED(hr))
        return hr;
    describeOutput(m_current, out);
    if (static_cast<int64_t>(m_current->GetSize()) < describedBytes(out)) {
        // Wipes the plane pointers, which would otherwise still point into the buffer released
        // next.
        out = KxVideoOutput{};
        m_current->Release();
        m_current = nullptr;
        return E_INVALIDARG;
    }
    return S_OK;
}

// The bytes a picture takes in a buffer as describeOutput lays it out.
int64_t CMpegVideoDecoder::describedBytes(const KxVideoOutput& out)
{
    const int64_t w = out.width, h = out.height;
    if (out.plane[1])
        return w * h + 2 * (w / 2) * (h / 2);
    return static_cast<int64_t>(std::abs(out.pitch[0])) * h;
}

// Translates the selected output format into plane pointers and pitches within the sample's
// buffer. It does not check the buffer's size; newCurrentSample does that before the decoder sees
// the result.
void CMpegVideoDecoder::describeOutput(IMediaSample* sample, KxVideoOutput& out)
{
    out = KxVideoOutput{};
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    LONG w, h;
    if (m_fmt.flags & StreamFormat::Output) {
        w = std::abs(m_fmt.outWidth);
        h = std::abs(m_fmt.outHeight);
    } else {
        pictureSize(w, h);
    }
    out.width = w;
    out.height = h;
    out.fourcc = m_outFourcc;
    const DWORD f = m_outFourcc;
    int pitch = 0;
    bool rgb = false;
    if (f == MAKEFOURCC('I', '4', '2', '0') || f == MAKEFOURCC('Y', 'V', '1', '2')) {
        out.pitch[0] = w;
        out.pitch[1] = out.pitch[2] = w / 2;
        out.plane[0] = p;
        out.plane[1] = p + w * h;
        out.plane[2] = p + w * h + (w / 2) * (h / 2);
        return;
    }
    if (f == MAKEFOURCC('Y', 'U', 'Y', '2') || f == MAKEFOURCC('Y', 'U', 'Y', 'V') || f == MAKEFOURCC('U', 'Y', 'V', 'Y') ||
        f == MAKEFOURCC('Y', 'u', 'Y', 'v')) {
        // Rounds the row up to four bytes. As 2 * w is even, adding 2 is enough: w = 353 gives
        // 708, w = 352 stays at 704. Three-byte pixels need 3 instead: 353 gives 1060.
        pitch = (2 * w + 2) & ~3;
    } else if (f == MAKEFOURCC('B', 'G', 'R', '3')) {
        pitch = (3 * w + 3) & ~3;
        rgb = true;
    } else if (f == MAKEFOURCC('B', 'G', 'R', '4') || f == MAKEFOURCC('B', 'G', 'R', 'A') || f == MAKEFOURCC('R', '3', '2', 'C')) {
        pitch = 4 * w;
        rgb = true;
    } else if (f == MAKEFOURCC('R', '5', '5', '5') || f == MAKEFOURCC('R', '5', '6', '5')) {
        pitch = (2 * w + 2) & ~3;
        rgb = true;
    } else {
        // For an unknown format the planes stay null and the pitches zero.
        return;
    }
    // RGB bitmaps are stored bottom-up unless the height is negative. The pointer then starts at
    // the last row and the pitch is negative, so the decoder still writes from the top down: with
    // 240 rows of 1060 bytes it starts at offset 253340.
    if (rgb && !((m_fmt.flags & StreamFormat::Output) && m_fmt.outHeight < 0)) {
        out.plane[0] = p + static_cast<ptrdiff_t>(h - 1) * pitch;
        out.pitch[0] = -pitch;
    } else {
        out.plane[0] = p;
        out.pitch[0] = pitch;
    }
}

// One round with the decoder: give it an output if needed, offer bytes, read the parse state, then
// act on a new sequence or a finished picture. It returns 0 when another step may bring more, 1
// when input is needed, E_PENDING when the same bytes must be offered again, or a failure. If a
// picture was handled, the result of its delivery is returned instead.
HRESULT CMpegVideoDecoder::decodeStep(const BYTE* data, size_t length, size_t* taken)
{
    CAutoLock lock(&m_csReceive);
    *taken = 0;
    if (m_needBuffer) {
        if (!m_decoder)
            return E_OUTOFMEMORY;
        KxVideoOutput out{};
        // When reordering, the decoder works straight into a delivery buffer. Otherwise it gets an
        // empty description, and the finished picture is copied out further down.
        if (m_reorder) {
            const HRESULT hr = newCurrentSample(out);
            if (FAILED(hr))
                return hr;
        }
        m_decoder->fn->request(m_decoder, m_skipLevel, KXV_OUTPUT, &out, sizeof out);
        m_needBuffer = false;
    }
    const int n = m_decoder->fn->copybytes(m_decoder, data, static_cast<int>(length));
    // A negative count means nothing was taken, and a count above the length is cut, so the
    // caller's offset cannot run past the data.
    const size_t took = n > 0 ? std::min(static_cast<size_t>(n), length) : 0;
    if (m_dataFile && data && took)
        std::fwrite(data, 1, took, m_dataFile);
    const uint32_t state = static_cast<uint32_t>(m_decoder->fn->request(m_decoder, 0, KXV_PARSE_STATE2, nullptr, 0));
    m_parseState = state;
    if (m_logFile)
        std::fprintf(m_logFile, "copybyte call with %d byte, processed: %d, Parse state: %08X\r\n",
                     static_cast<int>(length), n, state);
    // Checked before *taken is set, so a restart or a failure reports no bytes as consumed.
    if (state & KXV_PS_SEQUENCE) {
        const HRESULT r = sequenceChangeCheck();
        if (r == 1) {
            m_decoder->fn->request(m_decoder, 0, KXV_BEGIN, nullptr, 0);
            m_needBuffer = true;
            return E_PENDING;
        }
        if (r != 0)
            return r;
    }
    *taken = took;
    // Calls without data, as from drain, get 0 while the state is non-zero and not at the end,
    // which keeps their loops running.
    HRESULT result = (length > 0 || state == 0 || (state & KXV_PS_END)) ? 1 : 0;
    if (state & KXV_PS_PICTURE) {
        BYTE info[KXV_PICINFO_SIZE] = {};
        bool progressive = true;
        if (m_decoder->fn->request(m_decoder, 0, KXV_PIC_INFO, info, sizeof info) == 0)
            progressive = info[KXV_PICINFO_PROGRESSIVE] != 0;
        else
            m_decoder->fn->request(m_decoder, 0, KXV_PIC_INFO_SHORT, info, KXV_PICINFO_SHORT_SIZE);
        std::optional<REFERENCE_TIME> start;
        int64_t t = 0;
        if (m_decoder->fn->request(m_decoder, 0, KXV_PIC_TIME, &t, sizeof t) == 0) {
            start = t;
            m_inputTime = false;
        }
        // A picture is shown if it is available and either error frames are wanted or it is
        // complete. With an end or error bit set, a complete picture still passes when its number
        // is 0.
        const bool shown = (state & KXV_PS_AVAILABLE) &&
                           (m_set.showErrorFrames ||
                            ((state & KXV_PS_COMPLETE) &&
                             (!(state & (KXV_PS_END | KXV_PS_ERRORS)) || readInt(info, 0) == 0)));
        if (shown) {
            if (progressive) {
                m_fmt.interlace &= ~0x1u;
            } else {
                m_fmt.interlace |= 0x1;
                if (info[KXV_PICINFO_TFF])
                    m_fmt.interlace |= 0x4;
                else
                    m_fmt.interlace &= ~0x4u;
            }
            // The interlace bits are brought up to date before the buffer is fetched, because
            // getDeliveryBuffer turns them into sample flags.
            m_fmt.flags |= StreamFormat::Interlace;
            if (!m_reorder) {
                KxVideoOutput out{};
                const HRESULT hr = newCurrentSample(out);
                if (FAILED(hr))
                    return hr;
                m_decoder->fn->request(m_decoder, m_set.decodeHalfSize, KXV_COPY, &out, sizeof out);
            }
        }
        result = deliverPicture(!shown, info, start);
        // This drops just the step's own reference. A picture kept for reordering has had its own
        // added in deliverPicture.
        if (m_current) {
            m_current->Release();
            m_current = nullptr;
        }
        m_needBuffer = true;
    }
    return result;
}

// Decides whether a picture goes out now, later or not at all. MPEG sends reference pictures ahead
// of the type 3 pictures shown before them. In reorder mode types 1 and 2 therefore wait in m_held
// until the next one arrives: decoded as 2, 0, 1, 5, picture 2 waits, 0 and 1 go out, and 5
// releases 2.
HRESULT CMpegVideoDecoder::deliverPicture(bool notShown, const BYTE* info, std::optional<REFERENCE_TIME> start)
{
    const int32_t number = info ? readInt(info, 0) : -1;
    const int32_t type = info ? readInt(info, 4) : 0;
    // Repeated fields show film carried at a video rate, so the period grows by a quarter: 900900
    // ticks (29.97 per second) become 1126125 (23.976). The film mark stops sequenceChangeCheck
    // from taking this period for a format change.
    if (info && info[KXV_PICINFO_RFF] && (m_fmt.period == 900900 || m_fmt.period == 450450)) {
        m_fmt.period = 1126125;
        m_fmt.film = true;
    }
    if (m_reorder) {
        // Pictures numbered below the threshold are dropped without moving the clock. It is 0
        // after a reset, 1 after a picture 0 that was sent directly, and -1 once another picture
        // has passed.
        if (number < m_threshold)
            return 0;
        m_threshold = -1;
    }
    if (type == 3)
        return stampAndDeliver(m_current, start, notShown);
    // Pictures of other types are not shown but still use up their time.
    if (type != 1 && type != 2)
        return stampAndDeliver(m_current, start, true);
    if (type == 1) {
        if (m_skipLevel == 3) {
            if (--m_skipCountdown <= 0)
                m_skipLevel = 2;
        } else {
            applySkipRule(std::max(m_skipLevel.load(), m_set.minSkipFrames));
            m_skipCountdown = 0;
        }
    }
    if (!m_reorder)
        return stampAndDeliver(m_current, start, notShown);
    // Nothing can come before picture 0, so it need not wait.
    if (number == 0 && !m_held) {
        const HRESULT hr = stampAndDeliver(m_current, start, false);
        m_threshold = 1;
        return hr;
    }
    HRESULT hr = S_OK;
    if (m_held) {
        hr = stampAndDeliver(m_held, m_heldStart, false);
        m_held->Release();
        m_held = nullptr;
    }
    if (m_current) {
        m_held = m_current;
        // The held picture needs a reference of its own, as decodeStep releases m_current on
        // return.
        m_held->AddRef();
        m_heldStart = start;
    }
    return hr;
}

// Computes start and stop from a base plus the periods counted since, then delivers. Counting in
// 27 MHz ticks avoids adding up rounding errors: at 900900 ticks the third picture has 1801800 on
// the counter, which gives 667333 in 100 ns units. onlyStamp moves the clock without showing
// anything, so skipped pictures leave a gap of the right length.
HRESULT CMpegVideoDecoder::stampAndDeliver(IMediaSample* sample, std::optional<REFERENCE_TIME> given, bool onlyStamp)
{
    if (!given) {
        if (!m_timeBase) {
            if (m_inputTime)
                return S_OK;
            m_timeBase = 0;
        }
    } else {
        // A given time restarts the count: 10000000 units (1 s) become 27000000 ticks.
        m_timeBase = *given * 27 / 10;
        m_accumulator = 0;
    }
    double v = (static_cast<double>(*m_timeBase) + static_cast<double>(m_accumulator) * m_rateFactor) * 10.0 / 27.0;
    // The conversion to ticks cuts off a fraction. A given 333667 becomes 900900 ticks and comes
    // back as 333666.67, so half a unit is added away from zero to restore the original value.
    if (given)
        v += *given < 0 ? -0.5 : 0.5;
    REFERENCE_TIME start = static_cast<REFERENCE_TIME>(v);
    m_accumulator += m_fmt.period;
    REFERENCE_TIME stop = start + periodToTime(m_fmt.period) - (m_set.decrementStopTime ? 1 : 0);
    if (onlyStamp || !sample)
        return S_OK;
    // Pictures that are over before time zero are not sent, but the clock has already moved on.
    if (start < -1 && stop <= 0)
        return S_OK;
    // Uncompressed pictures do not depend on one another, so a sync point may be set on each.
    sample->SetSyncPoint(TRUE);
    const BITMAPINFOHEADER* bmi = nullptr;
    if (m_outputType.formattype == FORMAT_VideoInfo && m_outputType.cbFormat >= sizeof(VIDEOINFOHEADER))
        bmi = &reinterpret_cast<const VIDEOINFOHEADER*>(m_outputType.pbFormat)->bmiHeader;
    else if (m_outputType.formattype == FORMAT_VideoInfo2 && m_outputType.cbFormat >= sizeof(VIDEOINFOHEADER2))
        bmi = &reinterpret_cast<const VIDEOINFOHEADER2*>(m_outputType.pbFormat)->bmiHeader;
    // The format's image size can exceed the buffer, so the length is limited to what the sample
    // holds.
    if (bmi)
        sample->SetActualDataLength(std::min(static_cast<LONG>(bmi->biSizeImage), sample->GetSize()));
    HRESULT hr = sample->SetTime(&start, &stop);
    if (FAILED(hr))
        return hr;
    hr = m_pOutput->Deliver(sample);
    m_attachType = false;
    return hr;
}

// Brings out what the decoder and the reorder slot still hold. The null pointer with no bytes
// marks the end of the data, unlike the pointer to an empty range in Receive. The loop ends at the
// first result other than S_OK, or after 1000 steps.
HRESULT CMpegVideoDecoder::drain()
{
    if (!m_started || !m_decoder)
        return S_OK;
    for (int i = 0; i < 1000; ++i) {
        size_t taken = 0;
        if (decodeStep(nullptr, 0, &taken) != S_OK)
            break;
    }
    if (m_held) {
        stampAndDeliver(m_held, std::nullopt, false);
        m_held->Release();
        m_held = nullptr;
    }
    if (m_current) {
        m_current->Release();
        m_current = nullptr;
    }
    return S_OK;
}

// Compares the sequence just parsed with the current format and returns 0 for no change, 1 after a
// successful switch, or a failure code. decodeStep restarts the decoder on 1.
HRESULT CMpegVideoDecoder::sequenceChangeCheck()
{
    KxSequenceInfo info{};
    if (m_decoder->fn->request(m_decoder, 0, KXV_SEQ_INFO, &info, sizeof info) != 0)
        return 0;
    // Incomplete information is ignored, and the current format stays in force.
    if (!info.width || !info.height || !info.bitRate || !info.vbvBufferSize)
        return 0;
    bool changed = info.width != m_fmt.codedWidth || info.height != m_fmt.codedHeight;
    const int64_t period = framePeriod(info.frameRateCode);
    // In film mode the stored period was stretched by deliverPicture and differs from the coded
    // one without any change in the stream.
    if (period != m_fmt.period && !(m_fmt.film && m_fmt.period == 1126125))
        changed = true;
    DWORD x = 0, y = 0;
    const bool aspect = [&] {
        // applySequenceInfo writes into m_fmt, so this is a trial run: apply, compare the aspect
        // ratio, then restore the saved format.
        KxSequenceInfo probe = info;
        StreamFormat saved = m_fmt;
        applySequenceInfo(probe, m_mpegVersion);
        x = m_fmt.aspectX;
        y = m_fmt.aspectY;
        const bool mapped = (m_fmt.flags & StreamFormat::Aspect) && x && y &&
                            (!(saved.flags & StreamFormat::Aspect) || x != saved.aspectX || y != saved.aspectY);
        const bool hadMapping = (m_fmt.flags & StreamFormat::Aspect) && (x != saved.aspectX || y != saved.aspectY);
        m_fmt = saved;
        return mapped && hadMapping;
    }();
    changed = changed || aspect;
    // The header counts the bit rate in steps of 400 bits per second, and the highest code means
    // variable, stored as 0. The buffer size counts 16384-bit steps and is also rounded up to
    // 65536: 10 gives 163840, rounded 196608. These fields are refreshed even if nothing else
    // changed.
    m_fmt.bitRate = info.bitRate == 0x3FFFF ? 0 : static_cast<DWORD>(info.bitRate) * 400;
    m_fmt.bufferSize = static_cast<DWORD>(info.vbvBufferSize) * 16384;
    m_fmt.bufferSizeRounded = (m_fmt.bufferSize + 65535) / 65536 * 65536;
    if (!changed)
        return 0;
    applySequenceInfo(info, m_mpegVersion);
    // Pictures still held for the old format go out before it changes.
    if (m_held) {
        stampAndDeliver(m_held, m_heldStart, false);
        m_held->Release();
        m_held = nullptr;
    }
    // This buffer was laid out for the old format. decodeStep fetches a new one after the restart.
    if (m_current) {
        m_current->Release();
        m_current = nullptr;
    }
    m_fmt.flags &= ~StreamFormat::Output;
    m_formatChange = true;
    const HRESULT hr = changeOutputFormat();
    if (FAILED(hr)) {
        NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }
    return 1;
}
