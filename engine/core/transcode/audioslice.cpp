// Cutting a piece out of an audio frame and picking its channels.

#include "audioslice.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kxtl {

namespace {

// One sample of any FFmpeg sample format as a value in [-1, 1], and back (clipped).
double readSample(const uint8_t* p, AVSampleFormat fmt)
{
    // Planar formats are folded into their packed twins, so one case serves both. The caller has
    // already worked out where the sample lies.
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8: return (*p - 128) / 128.0;
    case AV_SAMPLE_FMT_S16: {
        // Copying the bytes out lets p have any alignment.
        int16_t v;
        std::memcpy(&v, p, 2);
        return v / 32768.0;
    }
    case AV_SAMPLE_FMT_S32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v / 2147483648.0;
    }
    case AV_SAMPLE_FMT_S64: {
        int64_t v;
        std::memcpy(&v, p, 8);
        return static_cast<double>(v) / 9223372036854775808.0;
    }
    case AV_SAMPLE_FMT_FLT: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case AV_SAMPLE_FMT_DBL: {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
    default: return 0;
    }
}

void writeSample(uint8_t* p, AVSampleFormat fmt, double v)
{
    const AVSampleFormat packed = av_get_packed_sample_fmt(fmt);
    // Floating-point formats can hold values beyond full scale, so a mix of 1.5 is stored as 1.5
    // there, while integer formats get 1.0.
    if (packed != AV_SAMPLE_FMT_FLT && packed != AV_SAMPLE_FMT_DBL)
        v = std::clamp(v, -1.0, 1.0);
    switch (packed) {
    // Scaling by 127 keeps 1.0 at 255, where 128 would wrap to 0. Reading and writing back is
    // therefore not exact: 255 reads as 127/128 and is written as 254.
    case AV_SAMPLE_FMT_U8: *p = static_cast<uint8_t>(std::lrint(v * 127.0) + 128); break;
    case AV_SAMPLE_FMT_S16: {
        const int16_t x = static_cast<int16_t>(std::lrint(v * 32767.0));
        std::memcpy(p, &x, 2);
        break;
    }
    case AV_SAMPLE_FMT_S32: {
        const int32_t x = static_cast<int32_t>(std::llrint(v * 2147483647.0));
        std::memcpy(p, &x, 4);
        break;
    }
    case AV_SAMPLE_FMT_S64: {
        const int64_t x = static_cast<int64_t>(v * 9223372036854775807.0);
        std::memcpy(p, &x, 8);
        break;
    }
    case AV_SAMPLE_FMT_FLT: {
        const float x = static_cast<float>(v);
        std::memcpy(p, &x, 4);
        break;
    }
    case AV_SAMPLE_FMT_DBL: std::memcpy(p, &v, 8); break;
    default: break;
    }
}

// Where sample `s` of channel `c` lies in a frame of `channels` channels.
struct SampleLayout {
    AVSampleFormat fmt;
    int bps;
    bool planar;
    int channels;

    uint8_t* at(uint8_t* const* data, int c, int s) const
    {
        // For channel 1, sample 10 of 16-bit stereo, planar data is 20 bytes into data[1], packed
        // data (10 * 2 + 1) * 2 = 42 bytes into data[0].
        return planar ? data[c] + s * bps : data[0] + (s * channels + c) * bps;
    }
};

} // namespace

KxAvFrame audioFrameLike(const AVFrame* like, int count, int channels)
{
    KxAvFrame f = kxAvFrameAlloc();
    if (!f)
        return nullptr;
    // Format, sample count and channel layout must all be set before av_frame_get_buffer, which
    // sizes the planes from them. The pts is left to the caller.
    f->format = like->format;
    f->sample_rate = like->sample_rate;
    f->nb_samples = count;
    if (channels > 0)
        av_channel_layout_default(&f->ch_layout, channels);
    else if (av_channel_layout_copy(&f->ch_layout, &like->ch_layout) < 0)
        return nullptr;
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    return f;
}

// The range must lie within the input's samples, as from and count are used as given.
KxAvFrame AudioSlicer::slice(const AVFrame* in, int from, int count) const
{
    const auto fmt = static_cast<AVSampleFormat>(in->format);
    const int inCh = in->ch_layout.nb_channels;
    const int outCh = m_map.empty() ? inCh : static_cast<int>(m_map.size());
    // A layout of unspecified order carries only a channel count, so the new frame gets the
    // default layout for that count instead. A map also leads to a default layout, even if it
    // keeps the number of channels.
    const bool keepLayout = m_map.empty() && in->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC;
    KxAvFrame f = audioFrameLike(in, count, keepLayout ? 0 : outCh);
    if (!f)
        return nullptr;
    // This holds even when from is above 0; the caller has to add the offset if it wants the time
    // of the first sample kept.
    f->pts = in->pts;
    if (m_map.empty()) {
        av_samples_copy(f->extended_data, in->extended_data, 0, from, count, inCh, fmt);
        return f;
    }
    const int bps = av_get_bytes_per_sample(fmt);
    const bool planar = av_sample_fmt_is_planar(fmt);
    const SampleLayout src{fmt, bps, planar, inCh};
    const SampleLayout dst{fmt, bps, planar, outCh};
    // Unsigned 8-bit samples are centred on 128; in the other formats zero bytes are silence.
    const uint8_t silence = fmt == AV_SAMPLE_FMT_U8 || fmt == AV_SAMPLE_FMT_U8P ? 0x80 : 0;
    for (int o = 0; o < outCh; ++o) {
        std::vector<int> mix;
        // Filtering once per output channel also decides how it is filled: with stereo input, {0,
        // 5} leaves {0} and is copied, not mixed. An input named twice stays twice and counts
        // double.
        for (int i : m_map[o])
            if (i >= 0 && i < inCh)
                mix.push_back(i);
        for (int s = 0; s < count; ++s) {
            uint8_t* d = dst.at(f->extended_data, o, s);
            if (mix.empty()) {
                std::memset(d, silence, bps);
            } else if (mix.size() == 1) {
                // Both frames share one format, so the bytes can be copied without the rounding of
                // readSample and writeSample.
                std::memcpy(d, src.at(in->extended_data, mix[0], from + s), bps);
            } else {
                // Inputs are added without averaging: two 16-bit samples of 24576 are 0.75 each,
                // and their sum of 1.5 is written as 32767.
                double sum = 0;
                for (int i : mix)
                    sum += readSample(src.at(in->extended_data, i, from + s), fmt);
                writeSample(d, fmt, sum);
            }
        }
    }
    return f;
}

} // namespace kxtl
