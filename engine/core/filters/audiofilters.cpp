// Audio filter modules: volume, normalizer, dynamics and delay.

#include "audiofilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace kxf {

// Changes the level, dynamics and timing of audio frames. Normalizer and Dynamics only describe a
// libavfilter graph as text; GraphAudioFilter builds that graph, feeds it and rebuilds it when the
// settings or the input format change. Avol and Adelay work on the samples directly. A null frame
// means the end of the input, at which the graph filters hand out what they still hold.
static std::string num(double v)
{
    char buf[64];
    snprintf(buf, sizeof(buf), "%.9g", v);
    return buf;
}

// Amplitude, not power: 20 dB gives 10, 0 dB gives 1 and -20 dB gives 0.1.
static double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

// --- graph-based audio filters

int GraphAudioFilter::filterFrame(const AVFrame* in, std::vector<KxAvFrame>& out)
{
    if (!in) {
        // Pushing null tells the graph that no more input comes, so it releases buffered samples.
        // The reset then makes the next frame build a new graph.
        if (m_graph.isBuilt()) {
            m_graph.push(nullptr);
            m_graph.pullAll(out);
            m_graph.reset();
        }
        return 0;
    }
    const std::string desc = graphDesc(in);
    if (desc.empty()) {
        m_graph.reset();
        out.emplace_back(av_frame_clone(in));
        return 0;
    }
    // m_dirty starts as true and is set by every settings change, so even an unchanged description
    // is rebuilt after one.
    if (m_dirty || !m_graph.matches(in) || m_graph.desc() != desc) {
        // Drain what the old graph holds before its settings change.
        if (m_graph.isBuilt()) {
            m_graph.push(nullptr);
            m_graph.pullAll(out);
        }
        std::string err;
        if (m_graph.build(desc, in, {}, err) < 0)
            return _setErr(-1, "%s: %s", name(), err.c_str());
        m_dirty = false;
        // A new graph counts its samples from zero again.
        m_next = 0;
    }
    // The clone gives the frame its own pts, so the caller's frame stays unchanged.
    KxAvFrame f(av_frame_clone(in));
    if (!f)
        return _setErr(-1, "%s: out of memory", name());
    // Timestamps are a running sample count, whatever pts the input has: frames of 1024 samples
    // get 0, 1024, 2048.
    f->pts = m_next;
    m_next += in->nb_samples;
    const int rc = m_graph.push(f.get());
    if (rc < 0)
        return _setErr(-1, "%s: the graph refused the samples", name());
    return m_graph.pullAll(out) < 0 ? _setErr(-1, "%s: filtering failed", name()) : 0;
}

// Filters may work in another sample format than the input's, so this tail converts back. For
// 16-bit stereo at 48000 Hz it reads
// aformat=sample_fmts=s16:sample_rates=48000:channel_layouts=stereo.
std::string GraphAudioFilter::keepFormat(const AVFrame* in)
{
    char layout[128] = {0};
    AVChannelLayout ch = {};
    // A layout of unspecified order has only a channel count and no usable name; the default for
    // that count, such as stereo for 2, supplies one.
    if (in->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&ch, in->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&ch, &in->ch_layout);
    av_channel_layout_describe(&ch, layout, sizeof(layout));
    av_channel_layout_uninit(&ch);
    return std::string("aformat=sample_fmts=") + av_get_sample_fmt_name(static_cast<AVSampleFormat>(in->format)) +
           ":sample_rates=" + std::to_string(in->sample_rate) + ":channel_layouts=" + layout;
}

// --- avol

Avol::Avol() : KxFilter(Audio)
{
    // The slider spans the useful part of the accepted range.
    declareParam("volume", Any::Double, 0.0, kxMinMax(-100.0, 40.0), KxParamDesc::RangeIsHint)
        .shown(KxParamControl::Slider, "Volume [dB]")
        .span(kxMinMax(-24.0, 6.0));
    declareParam("mute", Any::Int32, 0, Any::pair(0, 1)).shown(KxParamControl::CheckBox, "Mute");
}

int Avol::filterFrame(const AVFrame* in, std::vector<KxAvFrame>& out)
{
    if (!in)
        return 0;
    KxAvFrame o = newAudioFrame(in, in->nb_samples);
    if (!o)
        return _setErr(-1, "avol: out of memory");
    av_frame_copy_props(o.get(), in);
    // The settings are read for each frame, so a change acts from the next one. When muted, no
    // sample is written and the frame stays as newAudioFrame() made it, as with the leading
    // silence in Adelay.
    if (!value("mute").asBool()) {
        const double g = dbToGain(value("volume").asDouble());
        const int channels = in->ch_layout.nb_channels;
        for (int i = 0; i < in->nb_samples; ++i)
            for (int c = 0; c < channels; ++c)
                setSample(o.get(), c, i, sampleAt(in, c, i) * g);
    }
    out.push_back(std::move(o));
    return 0;
}

// --- normalizer

Normalizer::Normalizer()
{
    declareParam("level", Any::Double, -1.0, kxMinMax(-30.0, 0.0), KxParamDesc::RangeIsHint)
        .shown(KxParamControl::Slider, "Target peak level [dB]");
    declareParam("maxGain", Any::Double, 20.0, kxMinMax(0.0, 40.0), KxParamDesc::RangeIsHint)
        .shown(KxParamControl::Slider, "Maximum gain [dB]");
}

std::string Normalizer::graphDesc(const AVFrame* in)
{
    // Both settings are in dB, but dynaudnorm takes factors: the default level of -1 dB becomes
    // about 0.891, the default maximum gain of 20 dB becomes 10.
    const double peak = ffClamp("dynaudnorm", "p", dbToGain(value("level").asDouble()));
    const double gain = ffClamp("dynaudnorm", "m", dbToGain(value("maxGain").asDouble()));
    return "dynaudnorm=p=" + num(peak) + ":m=" + num(gain) + "," + keepFormat(in);
}

// --- dynamics

struct DynParam {
    const char* name;
    double def;
};
// All four stages are off by default, so an untouched Dynamics passes its input through.
static const DynParam kDynamics[] = {
    {"limiterActive", 0},
    {"limiterLevel", -5},
    {"limiterAttack", 1},
    {"limiterRelease", 1000},
    {"compressorActive", 0},
    {"compressorLevel", -10},
    {"compressorRatio", 3},
    {"compressorAttack", 1},
    {"compressorRelease", 1000},
    {"expanderActive", 0},
    {"expanderLevel", -20},
    {"expanderRatio", 3},
    {"expanderAttack", 1},
    {"expanderRelease", 1000},
    {"noisegateActive", 0},
    {"noisegateLevel", -35},
    {"noisegateAttack", 1},
    {"noisegateRelease", 1000},
};

Dynamics::Dynamics()
{
    for (const DynParam& p : kDynamics) {
        // The name decides the kind: one that contains "Active" becomes a 0/1 switch, the others
        // become doubles without a range. A new entry must follow this.
        if (std::strstr(p.name, "Active"))
            declareParam(p.name, Any::Int32, static_cast<int>(p.def), Any::pair(0, 1))
                .shown(KxParamControl::CheckBox, p.name);
        else
            declareParam(p.name, Any::Double, p.def).shown(KxParamControl::EditBox, p.name);
    }
}

std::string Dynamics::graphDesc(const AVFrame* in)
{
    auto v = [this](const char* n) { return value(n).asDouble(); };
    auto on = [this](const char* n) { return value(n).asBool(); };
    // Attack times arrive in microseconds, release times in milliseconds; FFmpeg takes
    // milliseconds for both.
    std::string chain;
    // Puts a comma between stages but none before the first, whichever stages are on.
    auto add = [&chain](const std::string& f) { chain += (chain.empty() ? "" : ",") + f; };
    // The noise gate is the expander's filter with a fixed, very high ratio, so it cuts off
    // sharply below the threshold. A range of 0 sets no lower limit on the gain.
    if (on("noisegateActive"))
        add("agate=threshold=" + num(ffClamp("agate", "threshold", dbToGain(v("noisegateLevel")))) +
            ":ratio=" + num(ffClamp("agate", "ratio", 9000.0)) +
            ":range=" + num(ffClamp("agate", "range", 0.0)) +
            ":attack=" + num(ffClamp("agate", "attack", v("noisegateAttack") / 1000.0)) +
            ":release=" + num(ffClamp("agate", "release", v("noisegateRelease"))));
    if (on("expanderActive"))
        add("agate=threshold=" + num(ffClamp("agate", "threshold", dbToGain(v("expanderLevel")))) +
            ":ratio=" + num(ffClamp("agate", "ratio", v("expanderRatio"))) +
            ":range=" + num(ffClamp("agate", "range", 0.0)) +
            ":attack=" + num(ffClamp("agate", "attack", v("expanderAttack") / 1000.0)) +
            ":release=" + num(ffClamp("agate", "release", v("expanderRelease"))));
    if (on("compressorActive"))
        add("acompressor=threshold=" + num(ffClamp("acompressor", "threshold", dbToGain(v("compressorLevel")))) +
            ":ratio=" + num(ffClamp("acompressor", "ratio", v("compressorRatio"))) +
            ":attack=" + num(ffClamp("acompressor", "attack", v("compressorAttack") / 1000.0)) +
            ":release=" + num(ffClamp("acompressor", "release", v("compressorRelease"))));
    // The limiter comes last, so it also catches peaks that the earlier stages let through.
    if (on("limiterActive"))
        // "level" would re-normalise the output to 0 dB: switched off.
        add("alimiter=limit=" + num(ffClamp("alimiter", "limit", dbToGain(v("limiterLevel")))) +
            ":attack=" + num(ffClamp("alimiter", "attack", v("limiterAttack") / 1000.0)) +
            ":release=" + num(ffClamp("alimiter", "release", v("limiterRelease"))) + ":level=0");
    // Tested before keepFormat() is appended; otherwise the description would never be empty and
    // filterFrame() could not bypass the graph.
    if (chain.empty())
        return {};
    return chain + "," + keepFormat(in);
}

// --- adelay

Adelay::Adelay() : KxFilter(Audio)
{
    // The edit box offers ten seconds either way; longer delays are taken all the same.
    declareParam("delay", Any::Int32, 0, kxMinMax(-60000, 60000), KxParamDesc::RangeIsHint)
        .shown(KxParamControl::EditBox, "Delay [ms]")
        .span(kxMinMax(-10000, 10000));
}

int Adelay::filterFrame(const AVFrame* in, std::vector<KxAvFrame>& out)
{
    if (!in)
        return 0;
    // Milliseconds to samples: 500 ms at 48000 Hz are 24000. The 64-bit product is needed, as
    // 60000 * 48000 exceeds the range of int.
    const int64_t delay = static_cast<int64_t>(value("delay").asInt()) * in->sample_rate / 1000;
    // The delay is applied once, at the first frame; a later change of the setting has no effect
    // until onReset().
    if (!m_started) {
        m_started = true;
        if (delay > 0) {
            // Leading silence, in frames of at most one second.
            int64_t left = delay;
            // A delay of 2500 ms at 48000 Hz is 120000 samples and leaves as frames of 48000,
            // 48000 and 24000.
            while (left > 0) {
                const int n = static_cast<int>(std::min<int64_t>(left, in->sample_rate));
                KxAvFrame z = newAudioFrame(in, n);
                if (!z)
                    return _setErr(-1, "adelay: out of memory");
                out.push_back(std::move(z));
                left -= n;
            }
        } else {
            m_toDrop = -delay;
        }
    }
    // A negative delay drops input, over several frames if needed. With 24000 samples to drop and
    // frames of 1024, 23 frames vanish whole, 448 samples are cut from the next and its remaining
    // 576 are sent on.
    if (m_toDrop >= in->nb_samples) {
        m_toDrop -= in->nb_samples;
        return 0;
    }
    if (m_toDrop > 0) {
        const int skip = static_cast<int>(m_toDrop);
        m_toDrop = 0;
        const int n = in->nb_samples - skip;
        KxAvFrame o = newAudioFrame(in, n);
        if (!o)
            return _setErr(-1, "adelay: out of memory");
        // Offsets count samples, not bytes. extended_data also reaches the planes of planar audio
        // beyond the eight that data can hold.
        av_samples_copy(o->extended_data, in->extended_data, 0, skip, n, in->ch_layout.nb_channels,
                        static_cast<AVSampleFormat>(in->format));
        out.push_back(std::move(o));
        return 0;
    }
    out.emplace_back(av_frame_clone(in));
    return 0;
}

} // namespace kxf
