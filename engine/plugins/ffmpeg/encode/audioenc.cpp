// Audio encoders: MPEG audio, PCM (DVD LPCM), AAC, Dolby Digital, Dolby Digital Plus, raw PCM.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "avencoder.h"
#include "kxblocks/aac_a_settings.h"
#include "kxblocks/ddplus_a_settings.h"
#include "kxblocks/ddpro_a_settings.h"
#include "kxblocks/mpeg_a_settings.h"
#include "kxblocks/pcm_a_settings.h"
#include "mpadefaults.h"
#include "pcmdefaults.h"
#include "videoenc.h"

namespace kxff {

namespace {

// Nearest table entry at or above `kbps` (the last one when none is).
int indexAtLeast(const int* table, int first, int last, int kbps)
{
    for (int i = first; i <= last; ++i)
        if (table[i] >= kbps)
            return i;
    return last;
}

int fscodRate(int fscod)
{
    return fscod == 1 ? 44100 : fscod == 2 ? 32000
                                           : 48000;
}

int rateFscod(int rate)
{
    return rate == 44100 ? 1 : rate == 32000 ? 2
                                             : 0;
}

// Channels of a Dolby audio coding mode (without LFE).
int acmodChannels(int acmod)
{
    static const int kCh[] = {2, 1, 2, 3, 3, 4, 4, 5};
    return acmod >= 0 && acmod <= 7 ? kCh[acmod] : 2;
}

// The speakers of a Dolby audio coding mode, with the LFE channel when `lfeon` is 1 (0 for
// a mode the encoders do not write).
uint64_t acmodMask(int acmod, int lfeon)
{
    static const uint64_t kMasks[] = {
        0,
        AV_CH_FRONT_CENTER,
        AV_CH_FRONT_LEFT | AV_CH_FRONT_RIGHT,
        AV_CH_FRONT_LEFT | AV_CH_FRONT_RIGHT | AV_CH_FRONT_CENTER,
        AV_CH_FRONT_LEFT | AV_CH_FRONT_RIGHT | AV_CH_BACK_CENTER,
        AV_CH_FRONT_LEFT | AV_CH_FRONT_RIGHT | AV_CH_FRONT_CENTER | AV_CH_BACK_CENTER,
        AV_CH_FRONT_LEFT | AV_CH_FRONT_RIGHT | AV_CH_SIDE_LEFT | AV_CH_SIDE_RIGHT,
        AV_CH_FRONT_LEFT | AV_CH_FRONT_RIGHT | AV_CH_FRONT_CENTER | AV_CH_SIDE_LEFT | AV_CH_SIDE_RIGHT,
    };
    if (acmod < 1 || acmod > 7)
        return 0;
    return kMasks[acmod] | (lfeon == 1 ? AV_CH_LOW_FREQUENCY : 0);
}

// The service type FFmpeg's AC-3 encoder codes as the bit-stream mode `bsmod` (7 is voice
// over in mono, karaoke otherwise). It takes commentary and emergency in mono only: with
// more channels those are coded as complete main.
AVAudioServiceType bsmodService(int bsmod, int acmod)
{
    if (bsmod == 7)
        return acmod == 1 ? AV_AUDIO_SERVICE_TYPE_VOICE_OVER : AV_AUDIO_SERVICE_TYPE_KARAOKE;
    if ((bsmod == 5 || bsmod == 6) && acmod != 1)
        return AV_AUDIO_SERVICE_TYPE_MAIN;
    return bsmod >= 0 && bsmod < 7 ? AVAudioServiceType(bsmod) : AV_AUDIO_SERVICE_TYPE_MAIN;
}

// The gain of an extended mix-level code (0 +3 dB ... 6 -6 dB, 7 -inf), as FFmpeg's
// Dolby encoders take it; they code the nearest level they know, which for these gains is
// the code itself.
void setMixLevel(AVDictionary** opts, const char* option, int code)
{
    static const char* const kGains[] = {"1.4142136", "1.1892071", "1.0", "0.8408964",
                                         "0.7071068", "0.5946036", "0.5", "0.0"};
    if (code >= 0 && code <= 7)
        av_dict_set(opts, option, kGains[code], 0);
}

// The downmix and metadata fields both Dolby blocks carry under the same names: the
// preferred stereo downmix (`maxDmix`: the last mode the format takes), the Lt/Rt and Lo/Ro
// centre and surround levels (a surround code outside 3..7 is written as -6 dB, as the
// settings dialogs show it), the Dolby Surround EX and headphone
// modes and the A/D converter type.
template <class Block>
void setDownmixFields(AVDictionary** opts, const Block& s, int maxDmix)
{
    if (s.dmixmod <= maxDmix)
        av_dict_set_int(opts, "dmix_mode", s.dmixmod, 0);
    setMixLevel(opts, "ltrt_cmixlev", s.ltrtcmixlev);
    setMixLevel(opts, "loro_cmixlev", s.lorocmixlev);
    setMixLevel(opts, "ltrt_surmixlev", kxb_surround_mix_code(s.ltrtsurmixlev));
    setMixLevel(opts, "loro_surmixlev", kxb_surround_mix_code(s.lorosurmixlev));
}

template <class Block>
void setMetadataModes(AVDictionary** opts, const Block& s, bool surroundEx, bool headphone, bool converter)
{
    if (surroundEx && s.dsurexmod <= 2)
        av_dict_set_int(opts, "dsurex_mode", s.dsurexmod, 0);
    if (headphone && s.dheadphonmod <= 2)
        av_dict_set_int(opts, "dheadphone_mode", s.dheadphonmod, 0);
    if (converter && s.adconvtyp <= 1)
        av_dict_set_int(opts, "ad_conv_type", s.adconvtyp, 0);
}

// The input channel each coded channel of `out` takes by a Dolby block's routing: the
// block's map names, for L, C, R, Ls, Rs and LFE (a single surround is Ls), an input channel
// 1..6. Only a routing chosen in the settings (custom or a preset) is followed, and only for
// an input of the channel count the block was set for; else the channels go by their
// speaker names.
template <class Block>
std::vector<int> dolbyRouting(const Block& s, const AVChannelLayout& out, int inChannels)
{
    if (s.routing < 1 || s.inputChannels != inChannels || inChannels < 1 || inChannels > 6 ||
        out.order != AV_CHANNEL_ORDER_NATIVE)
        return {};
    std::vector<int> routing;
    for (int k = 0; k < out.nb_channels; ++k) {
        int slot = -1;
        switch (av_channel_layout_channel_from_index(&out, unsigned(k))) {
        case AV_CHAN_FRONT_LEFT: slot = 0; break;
        case AV_CHAN_FRONT_CENTER: slot = 1; break;
        case AV_CHAN_FRONT_RIGHT: slot = 2; break;
        case AV_CHAN_SIDE_LEFT:
        case AV_CHAN_BACK_LEFT:
        case AV_CHAN_BACK_CENTER: slot = 3; break;
        case AV_CHAN_SIDE_RIGHT:
        case AV_CHAN_BACK_RIGHT: slot = 4; break;
        case AV_CHAN_LOW_FREQUENCY: slot = 5; break;
        default: return {};
        }
        const int n = s.channelMap[slot];
        if (n < 1 || n > inChannels)
            return {};
        routing.push_back(n - 1);
    }
    return routing;
}

int channelsAcmod(int channels, int& lfe)
{
    lfe = channels >= 6 ? 1 : 0;
    switch (channels - lfe) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 6;
    default: return 7;
    }
}

} // namespace

// ===================================================================== MPEG audio

static const int kMp2Kbps[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
static const int kMp2LsfKbps[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// The encoder library's defaults table, shared with the settings dialog, so every block
// handed out passes the dialog's check unchanged.
static void mpegADefaults(void* block, int type, int)
{
    mpeg_a_settings s;
    kxmpa::typeDefaults(&s, type);
    std::memcpy(block, &s, sizeof s);
}

class MpegAEnc : public BlockEncoder<AvAudioEncoder, mpeg_a_settings> {
public:
    MpegAEnc() : BlockEncoder(mpegADefaults) {}

protected:
    std::vector<BlockField> checkedFields() const override
    {
        return {KX_BLOCK_FIELD(mpeg_a_settings, audio_mode, 0, 3), KX_BLOCK_FIELD(mpeg_a_settings, audio_bitrate, 1, 14)};
    }
    const char* avCodecName() const override { return "mp2"; }
    std::string missingCapability() const override
    {
        if (m_s.audio_layer == 1)
            return "MPEG audio Layer I encoding is not available: FFmpeg has no Layer I encoder";
        return {};
    }
    const int* table() const { return m_rate < 32000 ? kMp2LsfKbps : kMp2Kbps; }
    // The header flags of the block in every frame: FFmpeg's encoder writes them all 0
    // (one frame per packet). The private bit is bit 0 of the header's third byte;
    // copyright, original and emphasis the low four bits of its fourth.
    void markPacket(AVPacket* pkt) const override
    {
        if (!pkt || av_packet_make_writable(pkt) < 0)
            return;
        for (int at = 0; at + 4 <= pkt->size;) {
            uint8_t* h = pkt->data + at;
            if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0)
                break;
            h[2] = uint8_t((h[2] & ~0x01) | (m_s.extension ? 0x01 : 0));
            h[3] = uint8_t((h[3] & ~0x0f) | (m_s.copyright ? 0x08 : 0) | (m_s.original ? 0x04 : 0) |
                           (m_s.emphasis == 1 || m_s.emphasis == 3 ? m_s.emphasis : 0));
            const int bytes = frameBytes(h);
            if (bytes <= 0)
                break;
            at += bytes;
        }
    }
    // The length of the Layer II frame whose header `h` is (0 when not one).
    static int frameBytes(const uint8_t* h)
    {
        static const int kRates[] = {44100, 48000, 32000, 0};
        const bool lsf = !(h[1] & 0x08);
        const int rate = kRates[(h[2] >> 2) & 3] / (lsf ? 2 : 1);
        const int index = h[2] >> 4;
        if (!rate || index < 1 || index > 14)
            return 0;
        const int kbps = (lsf ? kMp2LsfKbps : kMp2Kbps)[index];
        return 144000 * kbps / rate + (h[2] & 0x02 ? 1 : 0);
    }
    int muxMediatype() const override { return m_rate < 32000 ? 4 : 3; }
    AnyVector samplerates() const override { return {16000, 22050, 24000, 32000, 44100, 48000}; }
    Any bitrateRange() const override
    {
        AnyVector rates;
        for (int i = 1; i <= 14; ++i)
            rates.append(table()[i] * 1000);
        return AnyVector{Any(AnyDict{{"type", KxBitrate::Constant}, {"range", rates}})};
    }
    AudioModel model() const override
    {
        AudioModel m;
        m.type = m_type;
        m.samplerate = m_rate;
        m.channels = m_s.audio_mode == 3 ? 1 : 2;
        const int idx = std::clamp(int(m_s.audio_bitrate), 1, 14);
        m.bitrate = KxBitrate(KxBitrate::Constant, 0, 0, table()[idx] * 1000, table()[idx] * 1000);
        return m;
    }
    void setModel(const AudioModel& m) override
    {
        m_type = m.type;
        m_rate = m.samplerate;
        if (m.channels == 1)
            m_s.audio_mode = 3;
        else if (m_s.audio_mode == 3)
            m_s.audio_mode = 0;
        m_s.audio_bitrate = indexAtLeast(table(), 1, 14, m.bitrate.target / 1000);
    }

private:
    int m_type = 0;
    int m_rate = 48000;
};

// ===================================================================== PCM

static void pcmADefaults(void* block, int type, int)
{
    pcm_a_settings s;
    kxpcm::typeDefaults(&s, type);
    std::memcpy(block, &s, sizeof s);
}

class PcmAEnc : public BlockEncoder<AvAudioEncoder, pcm_a_settings> {
public:
    PcmAEnc() : BlockEncoder(pcmADefaults) {}

protected:
    std::vector<BlockField> checkedFields() const override
    {
        return {KX_BLOCK_FIELD(pcm_a_settings, pcm_channels, 0, 7), KX_BLOCK_FIELD(pcm_a_settings, pcm_quantization, 0, 2)};
    }
    const char* avCodecName() const override { return m_s.audio_layer == 4 ? "pcm_dvd" : "pcm_s16le"; }
    int bits() const { return m_s.pcm_quantization == 2 ? 24 : m_s.pcm_quantization == 1 ? 20
                                                                                         : 16; }
    int preferredSampleFmt() const override
    {
        return bits() > 16 && m_s.audio_layer == 4 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
    }
    int pcmFrameSize() const override { return m_rate / 200; } // 5 ms
    int muxMediatype() const override { return 5; }
    AnyVector samplerates() const override { return {48000, 96000}; }
    // DVD LPCM is written for mono, stereo, 5.1 and 7.1 only.
    AnyVector channelCounts() const override
    {
        return m_s.audio_layer == 4 ? AnyVector{1, 2, 6, 8} : AnyVector{1, 2, 3, 4, 5, 6, 7, 8};
    }
    AnyVector bitsPerSampleRange() const override { return {16, 20, 24}; }
    Any bitrateRange() const override
    {
        return AnyVector{Any(AnyDict{{"type", KxBitrate::Constant}, {"range", AnyVector{bitrateNow()}}})};
    }
    int bitrateNow() const { return m_rate * (m_s.pcm_channels + 1) * bits(); }
    AudioModel model() const override
    {
        AudioModel m;
        m.type = m_type;
        m.samplerate = m_rate;
        m.channels = m_s.pcm_channels + 1;
        m.bitsPerSample = bits();
        m.bitrate = KxBitrate(KxBitrate::Constant, 0, 0, bitrateNow(), bitrateNow());
        return m;
    }
    void setModel(const AudioModel& m) override
    {
        m_type = m.type;
        m_rate = m.samplerate;
        m_s.pcm_channels = std::clamp(m.channels, 1, 8) - 1;
        m_s.pcm_quantization = m.bitsPerSample >= 24 ? 2 : m.bitsPerSample >= 20 ? 1
                                                                                 : 0;
    }
    bool onGetParam(const char* n, Any& v) override
    {
        if (std::strcmp(n, "_pcmDescription") == 0) {
            v = AnyDict{{"mediatype", muxMediatype()}, {"channels", m_s.pcm_channels + 1}, {"samplerate", m_rate}, {"bitsPerSample", bits()}, {"mute_flag", int(m_s.pcm_mute_flag)}, {"emphasis", int(m_s.pcm_emphasis)}, {"dynamic_range_control", int(m_s.pcm_dynamic_range_control)}};
            return true;
        }
        return AvAudioEncoder::onGetParam(n, v);
    }
    void configure(AVCodecContext* ctx, AVDictionary**) override
    {
        if (bits() > 16 && m_s.audio_layer == 4)
            ctx->bits_per_raw_sample = bits() == 20 ? 20 : 24;
    }
    // FFmpeg's DVD LPCM packets begin with the three bytes of the audio frame header that
    // follow the frame pointer: emphasis and mute (the top bits of the first) it writes 0,
    // and the dynamic range control (the third) "no gain change". The program-stream
    // writer takes them from here into every packet header it writes.
    void markPacket(AVPacket* pkt) const override
    {
        if (m_s.audio_layer != 4 || !pkt || pkt->size < 3 || av_packet_make_writable(pkt) < 0)
            return;
        pkt->data[0] = uint8_t((pkt->data[0] & 0x3F) | (m_s.pcm_emphasis == 1 ? 0x80 : 0) |
                               (m_s.pcm_mute_flag == 1 ? 0x40 : 0));
        pkt->data[2] = uint8_t(m_s.pcm_dynamic_range_control);
    }

private:
    int m_type = 0;
    int m_rate = 48000;
};

// ===================================================================== AAC

static const DefaultRow kAacADefaults[] = {
    KX_DEFAULT(aac_a_settings, mpeg_version, 7),
    KX_DEFAULT(aac_a_settings, bitrate_index, 19), // 128 kbit/s
    KX_DEFAULT(aac_a_settings, header, 1),
};

class AacAEnc : public BlockEncoder<AvAudioEncoder, aac_a_settings> {
public:
    AacAEnc() : BlockEncoder(kAacADefaults) {}

protected:
    std::vector<BlockField> checkedFields() const override
    {
        return {KX_BLOCK_FIELD(aac_a_settings, bitrate_index, 1, 31), KX_BLOCK_FIELD(aac_a_settings, bitrate_mode, AAC_RATE_CONSTANT, AAC_RATE_TRANSCODING)};
    }
    const char* avCodecName() const override { return "aac"; }
    std::string missingCapability() const override
    {
        if (m_s.aac_type == AAC_TYPE_HE || m_s.aac_type == AAC_TYPE_HE_V2)
            return "HE-AAC (SBR/PS) encoding is not available: FFmpeg's AAC encoder codes Low Complexity only";
        return {};
    }
    int muxMediatype() const override { return 15; }
    AnyVector samplerates() const override { return {16000, 22050, 24000, 32000, 44100, 48000}; }
    AnyVector channelCounts() const override { return {1, 2, 6}; }
    Any bitrateRange() const override
    {
        AnyVector rates;
        for (int i = 1; i <= 31; ++i)
            rates.append(kxb_aac_kbps[i] * 1000);
        return AnyVector{Any(AnyDict{{"type", KxBitrate::Constant}, {"range", rates}})};
    }
    AudioModel model() const override
    {
        AudioModel m;
        m.type = m_type;
        m.samplerate = m_rate;
        m.channels = m_channels;
        const int kbps = kxb_aac_kbps[std::clamp(int(m_s.bitrate_index), 1, 31)];
        m.bitrate = KxBitrate(m_s.bitrate_mode != AAC_RATE_CONSTANT ? KxBitrate::Variable : KxBitrate::Constant,
                              m_s.bitrate_mode, 0, kbps * 1000, kbps * 1000);
        return m;
    }
    void setModel(const AudioModel& m) override
    {
        m_type = m.type;
        m_rate = m.samplerate;
        m_channels = m.channels;
        m_s.bitrate_index = indexAtLeast(kxb_aac_kbps, 1, 31, m.bitrate.target / 1000);
        if (m.bitrate.mode == KxBitrate::Constant)
            m_s.bitrate_mode = AAC_RATE_CONSTANT;
    }
    bool onGetParam(const char* n, Any& v) override
    {
        if (std::strcmp(n, "heAllowed") == 0) {
            v = 0;
            return true;
        }
        if (std::strcmp(n, "he") == 0) {
            v = m_s.aac_type;
            return true;
        }
        return AvAudioEncoder::onGetParam(n, v);
    }
    bool onSetParam(const char* n, const Any& v, int& rc) override
    {
        if (std::strcmp(n, "he") == 0) {
            rc = 0;
            if (!v.isNumber() || v.asInt() < 0 || v.asInt() > 2)
                rc = _setErr(-2, "setParam - 'he' takes 0, 1 or 2");
            else
                m_s.aac_type = v.asInt();
            return true;
        }
        return AvAudioEncoder::onSetParam(n, v, rc);
    }
    void configure(AVCodecContext* ctx, AVDictionary**) override
    {
        if (m_s.mpeg_version == 6)
            ctx->profile = FF_PROFILE_MPEG2_AAC_LOW;
        // The cut-off: 0 FFmpeg's own (it follows the rate), 1 none (the whole band up to
        // half the sample rate), else in Hz.
        if (m_s.cutoff == 1)
            ctx->cutoff = ctx->sample_rate / 2;
        else if (m_s.cutoff > 1)
            ctx->cutoff = m_s.cutoff;
    }

private:
    int m_type = 0;
    int m_rate = 48000;
    int m_channels = 2;
};

// ===================================================================== Dolby Digital (AC-3)

static const DefaultRow kDdProADefaults[] = {
    KX_DEFAULT(ddpro_a_settings, acmod, 2),
    KX_DEFAULT(ddpro_a_settings, bitrateIndex, 14), // 384 kbit/s
    KX_DEFAULT(ddpro_a_settings, inputChannels, 2),
    KX_DEFAULT(ddpro_a_settings, dialnorm, 27),
    KX_DEFAULT(ddpro_a_settings, dcFilter, 1),
    KX_DEFAULT(ddpro_a_settings, lineModeProfile, 1),
    KX_DEFAULT(ddpro_a_settings, rfModeProfile, 1),
    KX_DEFAULT(ddpro_a_settings, bandwidthFilter, 1),
    KX_DEFAULT(ddpro_a_settings, mixlevel, 25),
};

class DdProAEnc : public BlockEncoder<AvAudioEncoder, ddpro_a_settings> {
public:
    DdProAEnc() : BlockEncoder(kDdProADefaults) {}

protected:
    std::vector<BlockField> checkedFields() const override
    {
        using S = ddpro_a_settings;
        return {KX_BLOCK_FIELD(S, acmod, 0, 7), KX_BLOCK_FIELD(S, bitrateIndex, 0, 18), KX_BLOCK_FIELD(S, fscod, 0, 2)};
    }
    const char* avCodecName() const override { return "ac3"; }
    int muxMediatype() const override { return 6; }
    AnyVector samplerates() const override { return {32000, 44100, 48000}; }
    AnyVector channelCounts() const override { return {1, 2, 3, 4, 5, 6}; }
    Any bitrateRange() const override
    {
        AnyVector rates;
        for (int k : kxb_ac3_kbps)
            rates.append(k * 1000);
        return AnyVector{Any(AnyDict{{"type", KxBitrate::Constant}, {"range", rates}})};
    }
    AudioModel model() const override
    {
        AudioModel m;
        m.type = m_type;
        m.samplerate = fscodRate(m_s.fscod);
        m.channels = acmodChannels(m_s.acmod) + (m_s.lfeon == 1 ? 1 : 0);
        const int kbps = kxb_ac3_kbps[std::min<int>(m_s.bitrateIndex, 18)];
        m.bitrate = KxBitrate(KxBitrate::Constant, 0, 0, kbps * 1000, kbps * 1000);
        return m;
    }
    void setModel(const AudioModel& m) override
    {
        m_type = m.type;
        m_s.fscod = uint8_t(rateFscod(m.samplerate));
        int lfe = 0;
        m_s.acmod = uint8_t(channelsAcmod(m.channels, lfe));
        m_s.lfeon = uint8_t(lfe);
        m_s.bitrateIndex = uint8_t(indexAtLeast(kxb_ac3_kbps, 0, 18, m.bitrate.target / 1000));
    }
    uint64_t channelMask() const override { return acmodMask(m_s.acmod, m_s.lfeon); }
    std::vector<int> inputRouting(const AVChannelLayout& out, int inChannels) const override
    {
        return dolbyRouting(m_s, out, inChannels);
    }
    void configure(AVCodecContext* ctx, AVDictionary** opts) override
    {
        if (m_s.dialnorm >= 1 && m_s.dialnorm <= 31)
            av_dict_set_int(opts, "dialnorm", -int(m_s.dialnorm), 0);
        av_dict_set_int(opts, "copyright", m_s.copyrightb == 1, 0);
        av_dict_set_int(opts, "original", m_s.origbs == 1, 0);
        if (m_s.dsurmod <= 2)
            av_dict_set_int(opts, "dsur_mode", m_s.dsurmod, 0);
        if (m_s.audprodie == 1) {
            av_dict_set_int(opts, "mixing_level", 80 + std::min<int>(m_s.mixlevel, 31), 0);
            av_dict_set_int(opts, "room_type", std::min<int>(m_s.roomtyp, 2), 0);
        }
        // The extended bit-stream information (the alternate syntax): the downmix, its
        // levels, Surround EX, the headphone mode and the converter type. A headphone mode
        // chosen without it turns it on, as the mode has no other place in the frame.
        const bool extended = m_s.extendedBsi == 1;
        if (extended)
            setDownmixFields(opts, m_s, 2);
        setMetadataModes(opts, m_s, extended, extended || m_s.dheadphonmod == 1 || m_s.dheadphonmod == 2, extended);
        ctx->audio_service_type = bsmodService(m_s.bsmod, m_s.acmod);
    }

private:
    int m_type = 0;
};

// ===================================================================== Dolby Digital Plus

static const DefaultRow kDdPlusProADefaults[] = {
    KX_DEFAULT(ddplus_a_settings, outputType, 0),
    KX_DEFAULT(ddplus_a_settings, acmod, 2),
    KX_DEFAULT(ddplus_a_settings, bitrate, 224),
    KX_DEFAULT(ddplus_a_settings, inputChannels, 2),
    KX_DEFAULT(ddplus_a_settings, dialnorm, 27),
    KX_DEFAULT(ddplus_a_settings, dcFilter, 1),
    KX_DEFAULT(ddplus_a_settings, bandwidthFilter, 1),
    KX_DEFAULT(ddplus_a_settings, mixlevel, 25),
};

class DdPlusProAEnc : public BlockEncoder<AvAudioEncoder, ddplus_a_settings> {
public:
    DdPlusProAEnc() : BlockEncoder(kDdPlusProADefaults) {}

protected:
    std::vector<BlockField> checkedFields() const override
    {
        using S = ddplus_a_settings;
        return {KX_BLOCK_FIELD(S, acmod, 0, 7), KX_BLOCK_FIELD(S, bitrate, 32, 6144), KX_BLOCK_FIELD(S, fscod, 0, 2)};
    }
    const char* avCodecName() const override
    {
        return m_s.outputType == 1 || m_s.outputType == 3 ? "ac3" : "eac3";
    }
    std::string missingCapability() const override
    {
        if (m_channels > 6)
            return "Dolby Digital Plus with more than 5.1 channels is not available: FFmpeg's "
                   "E-AC-3 encoder codes at most 5.1";
        return {};
    }
    int muxMediatype() const override { return 7; }
    AnyVector samplerates() const override { return {32000, 44100, 48000}; }
    AnyVector channelCounts() const override { return {1, 2, 3, 4, 5, 6, 8}; }
    Any bitrateRange() const override
    {
        AnyVector rates;
        for (int k : {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512,
                      576, 640, 768, 960, 1024, 1536, 3024})
            rates.append(k * 1000);
        return AnyVector{Any(AnyDict{{"type", KxBitrate::Constant}, {"range", rates}})};
    }
    AudioModel model() const override
    {
        AudioModel m;
        m.type = m_type;
        m.samplerate = fscodRate(m_s.fscod);
        m.channels = m_channels;
        m.bitrate = KxBitrate(KxBitrate::Constant, 0, 0, m_s.bitrate * 1000, m_s.bitrate * 1000);
        return m;
    }
    void setModel(const AudioModel& m) override
    {
        m_type = m.type;
        m_s.fscod = uint8_t(rateFscod(m.samplerate));
        m_channels = m.channels;
        int lfe = 0;
        m_s.acmod = uint8_t(channelsAcmod(std::min(m.channels, 6), lfe));
        m_s.lfeon = uint8_t(lfe);
        m_s.bitrate = uint16_t(std::clamp(m.bitrate.target / 1000, 32, 3024));
    }
    void paramChanged(const char* n) override
    {
        // The channel count follows the block unless it asks for more than the block holds.
        if (std::strcmp(n, "settings") == 0 && m_channels <= 6)
            m_channels = acmodChannels(m_s.acmod) + (m_s.lfeon == 1 ? 1 : 0);
    }
    uint64_t channelMask() const override
    {
        return m_channels <= 6 ? acmodMask(m_s.acmod, m_s.lfeon) : 0;
    }
    std::vector<int> inputRouting(const AVChannelLayout& out, int inChannels) const override
    {
        return m_channels <= 6 ? dolbyRouting(m_s, out, inChannels) : std::vector<int>();
    }
    void configure(AVCodecContext* ctx, AVDictionary** opts) override
    {
        if (m_s.dialnorm >= 1 && m_s.dialnorm <= 31)
            av_dict_set_int(opts, "dialnorm", -int(m_s.dialnorm), 0);
        av_dict_set_int(opts, "copyright", m_s.copyrightb == 1, 0);
        av_dict_set_int(opts, "original", m_s.origbs == 1, 0);
        // Dolby Digital Plus frames carry the downmix and its levels as mixing metadata and
        // the other fields as informational metadata; Dolby Digital output (the block's
        // output types 1 and 3) carries them in the extended bit-stream information.
        const bool eac3 = std::strcmp(avCodecName(), "eac3") == 0;
        setDownmixFields(opts, m_s, eac3 ? 3 : 2);
        if (m_s.dsurmod <= 2)
            av_dict_set_int(opts, "dsur_mode", m_s.dsurmod, 0);
        setMetadataModes(opts, m_s, true, true, true);
        av_dict_set_int(opts, "mixing_level", 80 + std::min<int>(m_s.mixlevel, 31), 0);
        av_dict_set_int(opts, "room_type", std::min<int>(m_s.roomtyp, 2), 0);
        ctx->audio_service_type = bsmodService(m_s.bsmod, m_s.acmod);
    }

private:
    int m_type = 0;
    int m_channels = 2;
};

// ===================================================================== raw PCM

class RawAEnc : public AvAudioEncoder {
protected:
    void declareBlock() override { declareBlockParam("settings", nullptr, 4096); }
    const char* avCodecName() const override { return "pcm_s16le"; }
    int preferredSampleFmt() const override { return AV_SAMPLE_FMT_S16; }
    int pcmFrameSize() const override { return 1024; }
    AnyVector samplerates() const override { return {22050, 32000, 44100, 48000, 96000}; }
    AnyVector channelCounts() const override { return {1, 2, 6}; }
    Any bitrateRange() const override { return Any(); }
    AudioModel model() const override
    {
        AudioModel m = m_m;
        m.bitrate = KxBitrate(KxBitrate::Constant, 0, 0, m.samplerate * m.channels * 16,
                              m.samplerate * m.channels * 16);
        return m;
    }
    void setModel(const AudioModel& m) override { m_m = m; }

private:
    AudioModel m_m;
};

KxCodec* newMpegAEnc() { return new MpegAEnc; }
KxCodec* newPcmAEnc() { return new PcmAEnc; }
KxCodec* newAacAEnc() { return new AacAEnc; }
KxCodec* newDdProAEnc() { return new DdProAEnc; }
KxCodec* newDdPlusProAEnc() { return new DdPlusProAEnc; }
KxCodec* newRawAEnc() { return new RawAEnc; }

} // namespace kxff
