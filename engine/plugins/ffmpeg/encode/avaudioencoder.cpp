// Encoders over libavcodec: the common audio encoder base.

#include "avencoder.h"
#include "avencoder_p.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"

namespace kxff {

// ===================================================================== audio

AvAudioEncoder::AvAudioEncoder() = default;

// Frees the queue without encoding what it holds. The base destructor does not flush either, so
// close() has to run first if the tail of the sound is to reach the output.
AvAudioEncoder::~AvAudioEncoder()
{
    av_channel_layout_uninit(&m_inLayout);
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
}

// Declares the parameters once: in a state other than Created it returns 0 at once, so a repeated
// call declares nothing twice.
int AvAudioEncoder::init()
{
    if (state() != Created)
        return 0;
    declareParam("type", Any::Int32, 0);
    declareBlock();
    const int nostore = KxParamDesc::NoStore;
    declareParam("samplerate", Any::Int32, Any());
    declareParam("channels", Any::Int32, Any());
    declareParam("bitrate", Any::Bitrate, Any(), Any(), nostore);
    declareParam("bitsPerSample", Any::Int32, Any(), Any(), nostore);
    return KxEncoder::init();
}

// onSetParam does not hold a new rate to this list; it tests the plain bounds 8000 to 192000, both
// ends included.
AnyVector AvAudioEncoder::samplerates() const
{
    return {32000, 44100, 48000};
}

// Besides being reported as a range, this list decides what onSetParam accepts: a channel count
// missing here is refused.
AnyVector AvAudioEncoder::channelCounts() const
{
    return {1, 2};
}

// The values are in bits per second, the unit of the model's bitrate target.
Any AvAudioEncoder::bitrateRange() const
{
    return AnyVector{Any(AnyDict{{"type", KxBitrate::Constant},
                                 {"range", AnyVector{64000, 96000, 128000, 160000, 192000, 224000,
                                                     256000, 320000, 384000}}})};
}

// Reads from one copy of the model taken at the start. True means the name was handled here, even
// when the value was cleared; an unknown name goes on to the base class.
bool AvAudioEncoder::onGetParam(const char* n, Any& v)
{
    const AudioModel m = model();
    if (nameIs(n, "type")) {
        v = m.type;
        return true;
    }
    if (nameIs(n, "samplerate")) {
        v = m.samplerate;
        return true;
    }
    if (nameIs(n, "channels")) {
        v = m.channels;
        return true;
    }
    if (nameIs(n, "bitrate")) {
        v = m.bitrate;
        return true;
    }
    if (nameIs(n, "bitsPerSample")) {
        v = m.bitsPerSample;
        return true;
    }
    if (nameIs(n, "aBitrate")) {
        // The target is kept in bits per second and reported in thousands by integer division, so
        // 192000 gives 192.
        v = m.bitrate.target / 1000;
        return true;
    }
    if (nameIs(n, "vbr")) {
        v = m.bitrate.mode == KxBitrate::Variable ? 1 : 0;
        return true;
    }
    if (nameIs(n, "vbrAvgRate")) {
        v = m.bitrate.target / 1000;
        return true;
    }
    if (nameIs(n, "samplerateRange")) {
        v = samplerates();
        return true;
    }
    if (nameIs(n, "channelsRange")) {
        v = channelCounts();
        return true;
    }
    if (nameIs(n, "channelsRangeDesc")) {
        AnyVector out;
        for (const Any& c : channelCounts()) {
            const int k = c.asInt();
            // Counts without a common name get a text made from the number: 6 gives "5.1", 4 gives
            // "4 channels".
            const char* text = k == 1 ? "Mono" : k == 2 ? "Stereo"
                                             : k == 6   ? "5.1"
                                                        : nullptr;
            out.append(AnyDict{{"value", k}, {"name", text ? std::string(text) : std::to_string(k) + " channels"}});
        }
        v = out;
        return true;
    }
    if (nameIs(n, "bitrateRange")) {
        v = bitrateRange();
        return true;
    }
    if (nameIs(n, "bitsPerSampleRange")) {
        v = bitsPerSampleRange();
        return true;
    }
    if (nameIs(n, "_muxMediatype")) {
        v = muxMediatype();
        return true;
    }
    if (nameIs(n, "channelName")) {
        // In: (channels << 8) | index.
        if (!v.isNumber()) {
            v.clear();
            return true;
        }
        // The low byte is the index and the bits above it the channel count. For example 1539 is 6
        // * 256 + 3, which asks for index 3 of 6 channels and yields "LFE".
        const int key = v.asInt();
        v = channelName(key >> 8, key & 0xff);
        return true;
    }
    return AvEncoderBase::onGetParam(n, v);
}

// The return value tells whether the name was handled, and rc whether the value was accepted. A
// refused value therefore returns true with rc set, which keeps the base class from trying the
// same name again.
bool AvAudioEncoder::onSetParam(const char* n, const Any& v, int& rc)
{
    rc = 0;
    // Changes are made to a copy and stored with setModel after the checks, so a refused value
    // leaves the model as it was.
    AudioModel m = model();
    // Converts the value to a number or sets rc. Callers return true on failure because the name
    // was still theirs.
    auto num = [&](int& out) {
        if (!v.isNumber()) {
            rc = _setErr(-1, "setParam - '%s' takes a number", n);
            return false;
        }
        out = v.asInt();
        return true;
    };
    int i = 0;
    if (nameIs(n, "type")) {
        if (!num(i)) return true;
        m.type = i;
        setModel(m);
        // Runs after setModel, so code called from here that reads the model finds the new type in
        // it.
        typeChanged(i);
        return true;
    }
    if (nameIs(n, "samplerate")) {
        if (!num(i)) return true;
        if (i < 8000 || i > 192000) {
            rc = _setErr(-2, "setParam - sample rate %d out of range", i);
            return true;
        }
        m.samplerate = i;
        setModel(m);
        return true;
    }
    if (nameIs(n, "channels")) {
        if (!num(i)) return true;
        if (i < 1 || i > 8 || !channelCounts().contains(Any(i))) {
            rc = _setErr(-2, "setParam - %s cannot write %d channels", name(), i);
            return true;
        }
        m.channels = i;
        setModel(m);
        return true;
    }
    if (nameIs(n, "bitsPerSample")) {
        if (!num(i)) return true;
        if (!bitsPerSampleRange().contains(Any(i))) {
            rc = _setErr(-2, "setParam - %d bits per sample not supported", i);
            return true;
        }
        m.bitsPerSample = i;
        setModel(m);
        return true;
    }
    if (nameIs(n, "bitrate")) {
        // A full bitrate value replaces mode and target together, while a plain number changes the
        // target and leaves the mode as it was.
        if (v.type() == Any::Bitrate)
            m.bitrate = v.asBitrate();
        else if (v.isNumber())
            m.bitrate.target = v.asInt();
        else {
            rc = _setErr(-1, "setParam - 'bitrate' takes a bitrate");
            return true;
        }
        setModel(m);
        return true;
    }
    return AvEncoderBase::onSetParam(n, v, rc);
}

// Sets up the context in a fixed order: preOpen allocates it, the layout, rates and sample format
// are filled in, openContext opens the encoder, and the queue is made last from the format and
// channel count the opened context has.
int AvAudioEncoder::open()
{
    int r = preOpen();
    if (r)
        return r;
    const AudioModel m = model();
    m_ctx->sample_rate = m.samplerate;
    av_channel_layout_default(&m_ctx->ch_layout, m.channels);
    // An encoder that names its layouts gets its own layout of that many channels (DVD
    // LPCM knows 5.1 only with side channels).
    if (const AVChannelLayout* l = m_codec->ch_layouts) {
        // The codec's list ends with an entry of zero channels, so stopping there means that no
        // layout matched.
        while (l->nb_channels && l->nb_channels != m.channels)
            ++l;
        if (!l->nb_channels) {
            // The state is still Initialised here, so open() can be called again once the channel
            // count has been changed.
            freeContext();
            return _setErr(-1, "%s: %s cannot write %d channels", name(), avCodecName(), m.channels);
        }
        av_channel_layout_uninit(&m_ctx->ch_layout);
        av_channel_layout_copy(&m_ctx->ch_layout, l);
    }
    // Settings that name the speakers (the Dolby coding modes) pick among the layouts of
    // that many channels the encoder knows.
    if (const uint64_t mask = channelMask(); mask && av_popcount64(mask) == m.channels) {
        // An encoder without a layout list takes the mask as it is; otherwise the mask must match
        // a listed layout exactly, or the layout set above stays.
        bool known = !m_codec->ch_layouts;
        for (const AVChannelLayout* l = m_codec->ch_layouts; l && l->nb_channels; ++l)
            known = known || (l->order == AV_CHANNEL_ORDER_NATIVE && l->u.mask == mask);
        if (known) {
            av_channel_layout_uninit(&m_ctx->ch_layout);
            av_channel_layout_from_mask(&m_ctx->ch_layout, mask);
        }
    }
    // One tick is one sample, which lets sendFifo use sample counts directly as timestamps.
    m_ctx->time_base = AVRational{1, m.samplerate};
    m_ctx->bit_rate = m.bitrate.target;
    // AV_SAMPLE_FMT_NONE leaves the choice to the codec: the first format it lists, or 16-bit
    // interleaved if it has no list.
    AVSampleFormat fmt = static_cast<AVSampleFormat>(preferredSampleFmt());
    if (fmt == AV_SAMPLE_FMT_NONE)
        fmt = m_codec->sample_fmts ? m_codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    m_ctx->sample_fmt = fmt;
    r = openContext(nullptr);
    if (r)
        return r;
    // The queue holds samples already converted to the encoder's format, so it survives a change
    // of input format. 4096 is just the starting size, as the FIFO grows when more is written.
    m_fifo = av_audio_fifo_alloc(m_ctx->sample_fmt, m_ctx->ch_layout.nb_channels, 4096);
    m_samplesOut = 0;
    // Replaced by the time of the first frame in writeFrame. A first frame at half a second gives
    // 24000 at 48000 Hz.
    m_ptsBase = 0;
    // The input format is forgotten here, so that nothing from an earlier run is taken for the
    // current one.
    m_inRate = 0;
    m_inFmt = -1;
    m_inChannels = 0;
    av_channel_layout_uninit(&m_inLayout);
    return m_fifo ? 0 : _setErr(-3, "%s: out of memory", name());
}

// The base class goes first because its close() may call writeFrame(nullptr), which still needs
// the resampler and the queue. Freeing them earlier would lose the last samples.
int AvAudioEncoder::close()
{
    const int r = AvEncoderBase::close();
    m_swr.reset();
    if (m_fifo) {
        av_audio_fifo_free(m_fifo);
        m_fifo = nullptr;
    }
    return r;
}

// Moves the samples the resampler keeps back for its filter into the queue. It is used at the end
// of the stream and before a new resampler replaces the old one; without a resampler there is
// nothing to do.
int AvAudioEncoder::drainResampler()
{
    if (!m_swr)
        return 0;
    // The estimate can be a negative error code, hence the lower limit of 0. The 32 extra samples
    // keep the buffer from having no room at all.
    const int cap = static_cast<int>(std::max<int64_t>(swr_get_out_samples(m_swr.get(), 0), 0)) + 32;
    uint8_t** buf = nullptr;
    int lines = 0;
    if (av_samples_alloc_array_and_samples(&buf, &lines, m_ctx->ch_layout.nb_channels, cap, m_ctx->sample_fmt, 0) <
        0)
        return _setErr(-3, "%s: out of memory", name());
    // A null input tells swr_convert to flush what it has buffered.
    const int got = swr_convert(m_swr.get(), buf, cap, nullptr, 0);
    const int wrote = got > 0 ? av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(buf), got) : 0;
    // The sample data of all channels is one allocation starting at buf[0], and the array of plane
    // pointers is a second one, so both must be freed, the data first.
    av_freep(&buf[0]);
    av_freep(&buf);
    return wrote < 0 ? _setErr(-3, "%s: out of memory", name()) : 0;
}

// Cuts the queue into encoder frames. With a frame size of 1152 and 3000 samples queued, two
// frames go out and 696 samples wait for the next call; with final set they go out too, as a short
// or padded frame.
int AvAudioEncoder::sendFifo(bool final)
{
    // A frame_size of 0 means the codec does not prescribe one, and pcmFrameSize() then sets the
    // length.
    const int fs = m_ctx->frame_size > 0 ? m_ctx->frame_size : pcmFrameSize();
    const bool variable = (m_codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
    while (av_audio_fifo_size(m_fifo) >= fs || (final && av_audio_fifo_size(m_fifo) > 0)) {
        int n = std::min(fs, av_audio_fifo_size(m_fifo));
        const KxAvFrame f = kxAvFrameAlloc();
        if (!f)
            return _setErr(-3, "%s: out of memory", name());
        // A short last frame is filled up to full length when the codec has a fixed size and
        // cannot take varying ones. In the example of 696 samples left, 456 samples of silence
        // follow them.
        f->nb_samples = (n < fs && !variable && m_ctx->frame_size > 0) ? fs : n;
        f->format = m_ctx->sample_fmt;
        f->sample_rate = m_ctx->sample_rate;
        av_channel_layout_copy(&f->ch_layout, &m_ctx->ch_layout);
        if (av_frame_get_buffer(f.get(), 0) < 0)
            return _setErr(-3, "%s: out of memory", name());
        if (f->nb_samples > n)
            av_samples_set_silence(f->extended_data, 0, f->nb_samples, f->ch_layout.nb_channels,
                                   m_ctx->sample_fmt);
        // The silence was written over the whole frame, so the read has to come after it to put
        // the real samples over its start.
        av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(f->extended_data), n);
        // The time follows from the samples sent so far, not from the input frames, so consecutive
        // frames join exactly: 0, 1152, 2304 from a base of 0.
        f->pts = m_ptsBase + m_samplesOut;
        // Counts the real samples n and leaves out the padding.
        m_samplesOut += n;
        const int r = encodeAndDrain(f.get());
        if (r)
            return r;
    }
    return 0;
}

// Converts a frame to the encoder's format, queues it and encodes as many full frames as the queue
// then holds. A null frame ends the stream, and endStream makes a second null frame do nothing.
int AvAudioEncoder::writeFrame(const KxFrame* frame)
{
    if (state() != Open)
        return _setErr(-1, "%s: writeFrame - not open", name());
    // At the end the samples still inside the resampler and the queue go first.
    if (!frame)
        return endStream([this] {
            const int r = drainResampler();
            return r ? r : sendFifo(true);
        });
    const AVFrame* in = frame->avframe();
    if (!in || in->nb_samples <= 0)
        return _setErr(-1, "%s: writeFrame - not an audio frame", name());
    const int inCh = in->ch_layout.nb_channels;
    // The resampler is built on the first frame and again whenever the input's rate, format,
    // channel count or layout changes. An unspecified layout is not compared, as it names no
    // speakers.
    if (!m_swr || in->sample_rate != m_inRate || in->format != m_inFmt || inCh != m_inChannels ||
        (in->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && av_channel_layout_compare(&in->ch_layout, &m_inLayout))) {
        // The samples the old resampler still holds go out before those of the new format.
        if (const int r = drainResampler(); r != 0)
            return r;
        AVChannelLayout inLayout{}; // zeroed: av_channel_layout_copy frees what it replaces
        if (in->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, inCh);
        else
            av_channel_layout_copy(&inLayout, &in->ch_layout);
        // Settings that route input channels to the coded ones mix by that routing.
        std::vector<double> matrix;
        // The entry at position o is the input channel that feeds coded channel o. A routing whose
        // size differs from the coded channel count is ignored, and no matrix is passed.
        const std::vector<int> routing = inputRouting(m_ctx->ch_layout, inCh);
        if (!routing.empty() && int(routing.size()) == m_ctx->ch_layout.nb_channels) {
            // One row per coded channel, one column per input channel. Routing {1, 0} on stereo
            // input gives 0 1 1 0, which swaps the sides; an entry outside the input's channels
            // leaves its row at zero.
            matrix.assign(routing.size() * size_t(inCh), 0.0);
            for (size_t o = 0; o < routing.size(); ++o)
                if (routing[o] >= 0 && routing[o] < inCh)
                    matrix[o * size_t(inCh) + size_t(routing[o])] = 1.0;
        }
        m_swr = kxSwrAlloc(&m_ctx->ch_layout, m_ctx->sample_fmt, m_ctx->sample_rate, &inLayout, in->format,
                           in->sample_rate, matrix.empty() ? nullptr : matrix.data());
        av_channel_layout_uninit(&inLayout);
        if (!m_swr)
            return _setErr(-1, "%s: cannot convert the audio format", name());
        m_inRate = in->sample_rate;
        m_inFmt = in->format;
        m_inChannels = inCh;
        av_channel_layout_uninit(&m_inLayout);
        // The layout is kept as the frame gave it, not as completed above, because the next
        // frame's own layout is compared with it.
        av_channel_layout_copy(&m_inLayout, &in->ch_layout);
    }
    // The output takes its time from the first samples; the rest follow on without gaps
    // (the transcoder fills holes with silence).
    if (m_framesIn == 0 && av_audio_fifo_size(m_fifo) == 0 && m_samplesOut == 0)
        m_ptsBase = std::max<int64_t>(0, av_rescale_rnd(frame->pts.ticks(), m_ctx->time_base.den,
                                                        int64_t(m_ctx->time_base.num) * MediaTime::TicksPerSecond,
                                                        AV_ROUND_NEAR_INF));
    // This is an upper limit per channel that includes samples still buffered from earlier frames,
    // so it can exceed what the input alone would give.
    const int cap = swr_get_out_samples(m_swr.get(), in->nb_samples);
    uint8_t** buf = nullptr;
    int lines = 0;
    if (av_samples_alloc_array_and_samples(&buf, &lines, m_ctx->ch_layout.nb_channels, cap,
                                           m_ctx->sample_fmt, 0) < 0)
        return _setErr(-3, "%s: out of memory", name());
    const int got = swr_convert(m_swr.get(), buf, cap, const_cast<const uint8_t**>(in->extended_data),
                                in->nb_samples);
    if (got > 0)
        av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(buf), got);
    av_freep(&buf[0]);
    av_freep(&buf);
    // For audio this counts input samples. It must change after the start time has been taken,
    // since that step depends on it still being 0.
    m_framesIn += in->nb_samples;
    return sendFifo(false);
}

} // namespace kxff
