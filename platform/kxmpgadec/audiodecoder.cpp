// One decoder object over libavcodec's parser and decoder and libswresample; built as the
// MPEG audio library and, with KX_AUDIO_AC3, as the AC-3 library.

#include <cstring>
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
    int copybytes(const uint8_t* data, int length);
    intptr_t request(intptr_t value, uint32_t code, void* p, int size);

private:
    bool open();
    void close();
    int probe(const uint8_t* data, int length);
    int splitAc3(const uint8_t* data, int length);
    bool decodePacket(const uint8_t* data, int size);
    bool headerInfo(const uint8_t* p, size_t n);

    bool m_probing = false;
    uint32_t m_state = 0;
    KxAudioInfo m_info{};
    kxav::CodecContext m_ctx;
    kxav::Parser m_parser;
    const kxav::Packet m_pkt{av_packet_alloc()};
    const kxav::Frame m_frame{av_frame_alloc()};
    kxav::Resampler m_swr;
    int m_outChannels = 2;
    KxAudioBuffer m_out{nullptr, 0};
    intptr_t m_written = 0;
    std::vector<uint8_t> m_frame3;  // the AC-3 frame being collected
};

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
    m_parser.reset(av_parser_init(kCodec));
    return m_parser != nullptr;
}

void Decoder::close()
{
    m_parser.reset();
    m_ctx.reset();
    m_swr.reset();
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
            const int fscod = p[i + 4] >> 6;
            rate = fscod == 3 ? rates[(p[i + 4] >> 4) & 3] / 2 : rates[fscod];
            acmod = (p[i + 4] >> 1) & 7;
        }
        m_info = KxAudioInfo{};
        m_info.layer = 2;
        m_info.channels = acmodChannels[acmod];
        m_info.mode = 0;  // decoded as stereo
        m_info.sampleRate = rate;
        return true;
    }
    return false;
#else
    static const int rates[3] = {44100, 48000, 32000};
    for (size_t i = 0; i + 3 < n; ++i) {
        if (p[i] != 0xFF || (p[i + 1] & 0xE0) != 0xE0)
            continue;
        const int version = (p[i + 1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        const int layerBits = (p[i + 1] >> 1) & 3;
        const int bitrate = p[i + 2] >> 4;
        const int rateIndex = (p[i + 2] >> 2) & 3;
        if (version == 1 || layerBits == 0 || layerBits == 1 || bitrate == 15 || rateIndex == 3)
            continue;  // reserved values, or layer III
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
        const int channels = m_frame->ch_layout.nb_channels;
        m_outChannels = channels == 1 ? 1 : 2;
        if (!m_swr) {
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, m_outChannels);
            SwrContext* swr = nullptr;
            const int set = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, m_frame->sample_rate,
                                                &m_frame->ch_layout, static_cast<AVSampleFormat>(m_frame->format),
                                                m_frame->sample_rate, 0, nullptr);
            m_swr.reset(swr);
            if (set < 0 || swr_init(m_swr.get()) < 0) {
                m_swr.reset();
                av_frame_unref(m_frame.get());
                return false;
            }
        }
        const intptr_t frameBytes = static_cast<intptr_t>(m_frame->nb_samples) * m_outChannels * 2;
        if (m_out.data && m_written + frameBytes <= m_out.size) {
            uint8_t* dst = m_out.data + m_written;
            const int got = swr_convert(m_swr.get(), &dst, m_frame->nb_samples, const_cast<const uint8_t**>(m_frame->extended_data),
                                        m_frame->nb_samples);
            if (got > 0)
                m_written += static_cast<intptr_t>(got) * m_outChannels * 2;
        }
        av_frame_unref(m_frame.get());
    }
    return true;
}

int Decoder::copybytes(const uint8_t* data, int length)
{
    m_state = 0;
    if (!data || length <= 0)
        return 0;
    if (m_probing)
        return probe(data, length);
    if (!open())
        return 0;
#ifdef KX_AUDIO_AC3
    return splitAc3(data, length);
#endif
    int pos = 0;
    const intptr_t maxFrame = static_cast<intptr_t>(kMaxFrameSamples) * 2 * 2;
    while (pos < length) {
        // Take more only while a whole decoded frame still fits the buffer.
        if (!m_out.data || m_out.size - m_written < std::min<intptr_t>(maxFrame, m_out.size))
            break;
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(m_parser.get(), m_ctx.get(), &out, &outSize, data + pos, length - pos, AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        if (used < 0)
            break;
        pos += used;
        if (outSize > 0) {
            m_state |= KXA_PS_FRAME;
            decodePacket(out, outSize);
        }
        if (used == 0 && outSize == 0)
            break;
    }
    return pos;
}

// AC-3 frames carry their size: each is decoded as soon as its last byte is here.
int Decoder::splitAc3(const uint8_t* data, int length)
{
    const intptr_t maxFrame = static_cast<intptr_t>(kMaxFrameSamples) * 2 * 2;
    int pos = 0;
    while (pos < length) {
        if (!m_out.data || m_out.size - m_written < std::min<intptr_t>(maxFrame, m_out.size))
            break;
        if (m_frame3.size() < 7) {
            m_frame3.push_back(data[pos++]);
            continue;
        }
        const int size = ac3FrameSize(m_frame3.data());
        if (size < 7) {
            m_frame3.erase(m_frame3.begin());
            continue;
        }
        const int take = std::min<int>(size - static_cast<int>(m_frame3.size()), length - pos);
        m_frame3.insert(m_frame3.end(), data + pos, data + pos + take);
        pos += take;
        if (static_cast<int>(m_frame3.size()) == size) {
            m_state |= KXA_PS_FRAME;
            decodePacket(m_frame3.data(), size);
            m_frame3.clear();
        }
    }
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
        m_frame3.clear();
        return 0;
    case KXA_PROBE:
        m_probing = true;
        return 0;
    case KXA_BEGIN:
        m_probing = false;
        close();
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
    default:
        return 1;
    }
}

}  // namespace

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
