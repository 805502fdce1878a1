// One decoder object over libavcodec's parser and decoder and libswresample; built as the
// MPEG audio library and, with KX_AUDIO_AC3, as the AC-3 library.

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "kxaudiodec.h"
#include "kxavhandles.h"

namespace {

#ifdef KX_AUDIO_AC3
constexpr AVCodecID kCodec = AV_CODEC_ID_AC3;
constexpr int kMaxFrameSamples = 1536;
#else
constexpr AVCodecID kCodec = AV_CODEC_ID_MP2;
constexpr int kMaxFrameSamples = 1152;
#endif

class Decoder : public KxAudioDecoder {
public:
    Decoder();
    ~Decoder();
    int copybytes(const uint8_t* data, int length);
    intptr_t request(intptr_t value, uint32_t code, void* p, int size);

private:
    // Decoded sound of one format, waiting to be written.
    struct Pcm {
        KxAudioFormat format;
        std::vector<uint8_t> bytes;
        size_t read = 0;
    };

    bool open();
    void close();
    int probe(const uint8_t* data, int length);
    bool nextPacket(const uint8_t* data, int length, int& used);
    bool decodePacket(const uint8_t* data, int size);
    bool converterFits(const AVFrame* frame) const;
    bool makeConverter(const AVFrame* frame);
    void convert(const AVFrame* frame);
    void fill();
    bool headerInfo(const uint8_t* p, size_t n);

    bool m_probing = false;
    uint32_t m_state = 0;
    KxAudioInfo m_info{};
    kxav::CodecContext m_ctx;
    kxav::Parser m_parser;
    const kxav::Packet m_pkt{av_packet_alloc()};
    const kxav::Frame m_frame{av_frame_alloc()};
    // The converter and the decoded format it was made for.
    kxav::Resampler m_swr;
    AVChannelLayout m_swrLayout{};
    int m_swrRate = 0;
    int m_swrFormat = -1;
    std::deque<Pcm> m_pending;
    KxAudioBuffer m_out{nullptr, 0};
    intptr_t m_written = 0;
    KxAudioFormat m_outFormat{0, 0}; // of the bytes in the current buffer
    std::vector<uint8_t> m_frame3;   // the AC-3 frame being collected
    std::vector<uint8_t> m_input;    // the input handed to the parser, padded
};

#ifdef KX_AUDIO_AC3
// Bytes of the AC-3 or E-AC-3 frame whose header starts `p` (at least 7 bytes), 0 when it
// is none.
int ac3FrameSize(const uint8_t* p)
{
    static const uint16_t words[3][38] = {
        {64, 64, 80, 80, 96, 96, 112, 112, 128, 128, 160, 160, 192, 192, 224, 224, 256, 256, 320,
         320, 384, 384, 448, 448, 512, 512, 640, 640, 768, 768, 896, 896, 1024, 1024, 1152, 1152, 1280, 1280},
        {69, 70, 87, 88, 104, 105, 121, 122, 139, 140, 174, 175, 208, 209, 243, 244, 278, 279, 348,
         349, 417, 418, 487, 488, 557, 558, 696, 697, 835, 836, 975, 976, 1114, 1115, 1253, 1254, 1393, 1394},
        {96, 96, 120, 120, 144, 144, 168, 168, 192, 192, 240, 240, 288, 288, 336, 336, 384, 384, 480,
         480, 576, 576, 672, 672, 768, 768, 960, 960, 1152, 1152, 1344, 1344, 1536, 1536, 1728, 1728, 1920, 1920},
    };
    if (p[0] != 0x0B || p[1] != 0x77)
        return 0;
    const int bsid = p[5] >> 3;
    if (bsid <= 10) {
        const int fscod = p[4] >> 6, code = p[4] & 0x3F;
        return fscod < 3 && code < 38 ? words[fscod][code] * 2 : 0;
    }
    if (bsid <= 16)
        return (((p[2] & 7) << 8 | p[3]) + 1) * 2;
    return 0;
}
#endif

Decoder::Decoder()
{
    static const KxAudioDecoderFunctions functions = {
        [](KxAudioDecoder* o, const uint8_t* d, int n) { return static_cast<Decoder*>(o)->copybytes(d, n); },
        [](KxAudioDecoder* o, intptr_t v, uint32_t c, void* p, int s) { return static_cast<Decoder*>(o)->request(v, c, p, s); },
        [](KxAudioDecoder*, int) {},
        [](KxAudioDecoder* o) { delete static_cast<Decoder*>(o); },
    };
    fn = &functions;
}

Decoder::~Decoder()
{
    av_channel_layout_uninit(&m_swrLayout);
}

bool Decoder::open()
{
    if (m_ctx)
        return true;
    // Out of memory: the packet and frame every decode goes through are missing.
    if (!m_pkt || !m_frame)
        return false;
    m_ctx = kxav::openDecoder(avcodec_find_decoder(kCodec), [](AVCodecContext* ctx) {
#ifdef KX_AUDIO_AC3
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        av_opt_set_chlayout(ctx, "downmix", &stereo, AV_OPT_SEARCH_CHILDREN);
#else
            (void)ctx;
#endif
    });
    if (!m_ctx)
        return false;
#ifdef KX_AUDIO_AC3
    return true; // AC-3 frames are cut here (nextPacket), without a parser
#else
    m_parser.reset(av_parser_init(kCodec));
    return m_parser != nullptr;
#endif
}

void Decoder::close()
{
    m_parser.reset();
    m_ctx.reset();
    m_swr.reset();
    m_frame3.clear();
}

// Reads the first frame header in the data into the stream information.
bool Decoder::headerInfo(const uint8_t* p, size_t n)
{
#ifdef KX_AUDIO_AC3
    static const int rates[3] = {48000, 44100, 32000};
    static const int acmodChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    for (size_t i = 0; i + 7 < n; ++i) {
        if (p[i] != 0x0B || p[i + 1] != 0x77)
            continue;
        const int bsid = p[i + 5] >> 3;
        int rate = 0, acmod = 0;
        if (bsid <= 10) {
            const int fscod = p[i + 4] >> 6;
            if (fscod == 3)
                continue;
            rate = rates[fscod];
            acmod = p[i + 6] >> 5;
        } else {
            // E-AC-3: fscod 3 takes the reduced rate of fscod2, whose code 3 is reserved.
            const int fscod = p[i + 4] >> 6, fscod2 = (p[i + 4] >> 4) & 3;
            if (fscod == 3 && fscod2 == 3)
                continue;
            rate = fscod == 3 ? rates[fscod2] / 2 : rates[fscod];
            acmod = (p[i + 4] >> 1) & 7;
        }
        m_info = KxAudioInfo{};
        m_info.layer = 2;
        m_info.channels = acmodChannels[acmod];
        m_info.mode = 0; // decoded as stereo
        m_info.sampleRate = rate;
        return true;
    }
    return false;
#else
    static const int rates[3] = {44100, 48000, 32000};
    for (size_t i = 0; i + 3 < n; ++i) {
        if (p[i] != 0xFF || (p[i + 1] & 0xE0) != 0xE0)
            continue;
        const int version = (p[i + 1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        const int layerBits = (p[i + 1] >> 1) & 3;
        const int bitrate = p[i + 2] >> 4;
        const int rateIndex = (p[i + 2] >> 2) & 3;
        if (version == 1 || layerBits == 0 || layerBits == 1 || bitrate == 15 || rateIndex == 3)
            continue; // reserved values, or layer III
        int rate = rates[rateIndex];
        if (version == 2)
            rate /= 2;
        else if (version == 0)
            rate /= 4;
        m_info = KxAudioInfo{};
        m_info.layer = 4 - layerBits;
        m_info.mode = p[i + 3] >> 6;
        m_info.channels = m_info.mode == 3 ? 1 : 2;
        m_info.sampleRate = rate;
        return true;
    }
    return false;
#endif
}

int Decoder::probe(const uint8_t* data, int length)
{
    if (headerInfo(data, static_cast<size_t>(length)))
        m_state |= KXA_PS_FRAME;
    return length;
}

// True when the converter was made for the frame's channel layout, rate and sample format.
bool Decoder::converterFits(const AVFrame* frame) const
{
    return m_swr && m_swrRate == frame->sample_rate && m_swrFormat == frame->format &&
           av_channel_layout_compare(&m_swrLayout, &frame->ch_layout) == 0;
}

// A converter from the frame's format into interleaved 16-bit PCM of one channel (a
// single-channel stream) or two, at the frame's own rate.
bool Decoder::makeConverter(const AVFrame* frame)
{
    m_swr.reset();
    av_channel_layout_uninit(&m_swrLayout);
    if (av_channel_layout_copy(&m_swrLayout, &frame->ch_layout) < 0)
        return false;
    m_swrRate = frame->sample_rate;
    m_swrFormat = frame->format;
    AVChannelLayout in{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, frame->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0)
        return false;
    AVChannelLayout out;
    av_channel_layout_default(&out, in.nb_channels == 1 ? 1 : 2);
    SwrContext* swr = nullptr;
    const int set = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, frame->sample_rate, &in,
                                        static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    m_swr.reset(swr);
    if (set < 0 || swr_init(m_swr.get()) < 0) {
        m_swr.reset();
        return false;
    }
    return true;
}

// The frame as 16-bit PCM at the end of the waiting sound. Every change of channel layout,
// rate or sample format gets a converter of its own.
void Decoder::convert(const AVFrame* frame)
{
    const int channels = frame->ch_layout.nb_channels;
    // The MPEG audio decoder tells the rate of a frame's header in the context, while the
    // first frame after a change of rate still carries the old one.
    const int rate = m_ctx->sample_rate > 0 ? m_ctx->sample_rate : frame->sample_rate;
    if (channels < 1 || rate <= 0 || frame->nb_samples <= 0 || !frame->extended_data)
        return;
    if (!converterFits(frame) && !makeConverter(frame))
        return;
    const KxAudioFormat format{channels == 1 ? 1 : 2, rate};
    if (m_pending.empty() || m_pending.back().format.channels != format.channels ||
        m_pending.back().format.sampleRate != format.sampleRate)
        m_pending.push_back(Pcm{format, {}, 0});
    std::vector<uint8_t>& bytes = m_pending.back().bytes;
    const size_t frameBytes = static_cast<size_t>(2 * format.channels);
    const size_t at = bytes.size();
    bytes.resize(at + static_cast<size_t>(frame->nb_samples) * frameBytes);
    uint8_t* dst = bytes.data() + at;
    const int got = swr_convert(m_swr.get(), &dst, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    bytes.resize(at + static_cast<size_t>(std::max(got, 0)) * frameBytes);
    if (bytes.empty())
        m_pending.pop_back();
}

bool Decoder::decodePacket(const uint8_t* data, int size)
{
    if (av_new_packet(m_pkt.get(), size) < 0)
        return false;
    std::memcpy(m_pkt->data, data, static_cast<size_t>(size));
    const int rc = avcodec_send_packet(m_ctx.get(), m_pkt.get());
    av_packet_unref(m_pkt.get());
    if (rc < 0)
        return false;
    while (avcodec_receive_frame(m_ctx.get(), m_frame.get()) == 0) {
        convert(m_frame.get());
        av_frame_unref(m_frame.get());
    }
    return true;
}

// Writes waiting sound into the buffer, whole sample frames of one format only.
void Decoder::fill()
{
    while (!m_pending.empty() && m_out.data) {
        Pcm& pcm = m_pending.front();
        if (m_written > 0 && (pcm.format.channels != m_outFormat.channels || pcm.format.sampleRate != m_outFormat.sampleRate))
            return; // another format: the next buffer
        const size_t frameBytes = static_cast<size_t>(2 * pcm.format.channels);
        const size_t room = static_cast<size_t>(m_out.size - m_written) / frameBytes * frameBytes;
        const size_t n = std::min(room, pcm.bytes.size() - pcm.read);
        if (n == 0)
            return;
        std::memcpy(m_out.data + m_written, pcm.bytes.data() + pcm.read, n);
        m_written += static_cast<intptr_t>(n);
        m_outFormat = pcm.format;
        pcm.read += n;
        if (pcm.read == pcm.bytes.size())
            m_pending.pop_front();
    }
}

// Takes input up to the end of the next whole frame; true when it was decoded.
bool Decoder::nextPacket(const uint8_t* data, int length, int& used)
{
    used = 0;
#ifdef KX_AUDIO_AC3
    // AC-3 frames carry their size: each is decoded as soon as its last byte is here.
    while (used < length) {
        if (m_frame3.size() < 7) {
            m_frame3.push_back(data[used++]);
            continue;
        }
        const int size = ac3FrameSize(m_frame3.data());
        if (size < 7) {
            m_frame3.erase(m_frame3.begin());
            continue;
        }
        const int take = std::min<int>(size - static_cast<int>(m_frame3.size()), length - used);
        m_frame3.insert(m_frame3.end(), data + used, data + used + take);
        used += take;
        if (static_cast<int>(m_frame3.size()) == size) {
            decodePacket(m_frame3.data(), size);
            m_frame3.clear();
            return true;
        }
    }
    return false;
#else
    while (used < length) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int n = av_parser_parse2(m_parser.get(), m_ctx.get(), &out, &outSize, data + used, length - used,
                                       AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (n < 0)
            return false;
        used += n;
        if (outSize > 0) {
            decodePacket(out, outSize);
            return true;
        }
        if (n == 0)
            return false;
    }
    return false;
#endif
}

int Decoder::copybytes(const uint8_t* data, int length)
{
    m_state = 0;
    if (m_probing)
        return data && length > 0 ? probe(data, length) : 0;
    if (!open())
        return 0;
    fill();
    const intptr_t maxFrame = static_cast<intptr_t>(kMaxFrameSamples) * 2 * 2;
    // More input only while nothing waits and a whole decoded frame still fits the buffer.
    auto room = [&] {
        return m_pending.empty() && m_out.data && m_out.size - m_written >= std::min<intptr_t>(maxFrame, m_out.size);
    };
    int pos = 0;
    if (data && length > 0 && room()) {
#ifndef KX_AUDIO_AC3
        // The parser reads AV_INPUT_BUFFER_PADDING_SIZE bytes past the data it is given: it
        // reads a padded copy of up to 64 KiB of the caller's bytes (the rest is offered
        // again).
        length = std::min(length, 65536);
        m_input.assign(data, data + length);
        m_input.resize(static_cast<size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        data = m_input.data();
#endif
        while (pos < length && room()) {
            int used = 0;
            const bool frame = nextPacket(data + pos, length - pos, used);
            pos += used;
            if (frame)
                m_state |= KXA_PS_FRAME;
            fill();
            if (!frame)
                break;
        }
    }
    if (!m_pending.empty())
        m_state |= KXA_PS_MORE;
    return pos;
}

intptr_t Decoder::request(intptr_t, uint32_t code, void* p, int size)
{
    switch (code) {
    case KXA_RESET:
        if (m_parser) {
            m_parser.reset(av_parser_init(kCodec));
        }
        if (m_ctx)
            avcodec_flush_buffers(m_ctx.get());
        m_written = 0;
        m_pending.clear();
        m_frame3.clear();
        return 0;
    case KXA_PROBE:
        m_probing = true;
        return 0;
    case KXA_BEGIN:
        m_probing = false;
        close();
        m_pending.clear();
        return open() ? 0 : 1;
    case KXA_PARSE_STATE:
        return static_cast<intptr_t>(m_state);
    case KXA_INFO:
        if (!p || size < static_cast<int>(sizeof(KxAudioInfo)))
            return 1;
        std::memcpy(p, &m_info, sizeof m_info);
        return 0;
    case KXA_OUTPUT:
        m_written = 0;
        if (!p || size < static_cast<int>(sizeof(KxAudioBuffer))) {
            m_out = KxAudioBuffer{nullptr, 0};
            return 1;
        }
        std::memcpy(&m_out, p, sizeof m_out);
        return 0;
    case KXA_WRITTEN:
        return m_written;
    case KXA_FORMAT:
        if (!p || size < static_cast<int>(sizeof(KxAudioFormat)) || m_outFormat.channels == 0)
            return 1;
        std::memcpy(p, &m_outFormat, sizeof m_outFormat);
        return 0;
    default:
        return 1;
    }
}

} // namespace

#ifdef KX_AUDIO_AC3
extern "C" KxAudioDecoder* open_DDin_Audio_stream(int, int, int)
{
    return new (std::nothrow) Decoder();
}
#else
extern "C" KxAudioDecoder* kxmpgadec_create()
{
    return new (std::nothrow) Decoder();
}
#endif
