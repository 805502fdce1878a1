// An engine plug-in for the tests only: filter modules that come from a plug-in, for the
// panel of any engine filter, its parameter dialog and the generic parameter editors.
//
// * "testvfilter" (video filter, display name equal to its name): inverts the luma of
//   8-bit planar YUV pictures while "invert" is 1; "strength" (0..1) blends between the
//   picture (0) and its inversion (1).
// * "testafilter" (audio filter, display name "Test Gain"): multiplies every sample by
//   "gain".
//   Both describe in "paramSet" every editor kind (guiControl 1..6) and value type (0..3):
//   "count" (int32, edit box, no description), "ratio" (double, edit box), "label"
//   (8-bit text, edit box), "title" (wide text, edit box), "invert" (int32, check box),
//   "lut" (8-bit text, file to read), "report" (wide text, file to write), "mode" (8-bit
//   text, drop-down "fast"/"best"), "limit" (int32, edit box: a negative value throws
//   KxParamException); the video filter adds "strength" (double slider), "level" (int32
//   slider 0..10) and "_position" (edit box), the audio filter "gain" (double slider
//   0..2).
// * "testbarefilter" (video): "paramSet" is no vector.
// * "testbaddesc" (video): a slider descriptor without "range", which the engine refuses.
// * "testrefuse" followed by 590 "x" (600 characters, video): setting "_front" throws a
//   KxParamException with a message of 1,100 characters.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kxplugcore/exceptions.h"
#include "kxplugcore/filters.h"
#include "kxplugcore/registry.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

namespace {

bool is(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

AnyDict numberRange(double lo, double hi)
{
    return AnyDict{{"min", Any(lo)}, {"max", Any(hi)}};
}

// The parameters both test filters share, declared and described.
class TestFilter : public KxFilter {
public:
    explicit TestFilter(int kind) : KxFilter(kind) {}

protected:
    void declareShared()
    {
        using C = KxParamControl;
        declareParam("count", Any::Int32, Any(3)).shown(C::EditBox, "");
        declareParam("ratio", Any::Double, Any(0.5)).shown(C::EditBox, "Ratio");
        declareParam("label", Any::String, Any("plain")).shown(C::EditBox, "Label");
        declareParam("title", Any::WString, Any(u"Titel \u00e9")).shown(C::EditBox, "Title");
        declareParam("invert", Any::Int32, Any(1), Any::pair(0, 1)).shown(C::CheckBox, "Invert");
        declareParam("lut", Any::String, Any("")).shown(C::OpenFile, "Input file");
        declareParam("report", Any::WString, Any(u"")).shown(C::SaveFile, "Output file");
        // The list is offered, not enforced: a value outside it reaches the filter.
        declareParam("mode", Any::String, Any("fast"), Any(AnyVector{Any("fast"), Any("best")}),
                     KxParamDesc::RangeIsHint)
            .shown(C::DropDown, "Mode");
        declareParam("limit", Any::Int32, Any(10)).shown(C::EditBox, "Limit");
    }

    bool onSetParam(const char* name, const Any& v, int& rc) override
    {
        if (is(name, "limit") && v.isNumber() && v.asInt() < 0)
            throw KxParamException("limit: a negative limit is refused");
        return KxFilter::onSetParam(name, v, rc);
    }
};

// A writable copy of `in`, or null when memory runs out.
KxAvFrame writableCopy(const AVFrame* in)
{
    KxAvFrame o(av_frame_clone(in));
    if (o && av_frame_make_writable(o.get()) < 0)
        o.reset();
    return o;
}

// ---- the video filter

class TestVideoFilter : public TestFilter {
public:
    TestVideoFilter() : TestFilter(Video)
    {
        declareParam("strength", Any::Double, Any(1.0), Any(numberRange(0.0, 1.0)))
            .shown(KxParamControl::Slider, "Strength");
        declareShared();
        declareParam("level", Any::Int32, Any(4)).shown(KxParamControl::Slider, "Level").span(kxMinMax(0, 10));
        // The base declared it first, so it heads the list.
        declareParam("_position", Any::Int32, 1).shown(KxParamControl::EditBox, "Position in chain");
    }

protected:
    int filterFrame(const AVFrame* in, std::vector<KxAvFrame>& out) override
    {
        if (!in)
            return 0;
        KxAvFrame o = writableCopy(in);
        if (!o)
            return _setErr(-1, "testvfilter: out of memory");
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(o->format));
        const bool planarYuv8 = d && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) &&
                                d->comp[0].plane == 0 && d->comp[0].step == 1 && d->comp[0].depth == 8;
        if (planarYuv8 && value("invert").asBool()) {
            const double s = value("strength").asDouble();
            for (int y = 0; y < o->height; ++y) {
                uint8_t* p = o->data[0] + static_cast<ptrdiff_t>(y) * o->linesize[0];
                for (int x = 0; x < o->width; ++x)
                    p[x] = static_cast<uint8_t>(std::clamp(p[x] + s * (255 - 2 * p[x]) + 0.5, 0.0, 255.0));
            }
        }
        out.push_back(std::move(o));
        return 0;
    }
};

// ---- the audio filter

// Where sample `i` of channel `ch` lies: its plane and its index there, planar or packed.
struct SampleAt {
    int plane;
    int index;
};

SampleAt sampleAt(const AVFrame* f, int ch, int i)
{
    if (av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format)))
        return {ch, i};
    return {0, i * f->ch_layout.nb_channels + ch};
}

double readSample(const AVFrame* f, int ch, int i, bool& known)
{
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    const SampleAt where = sampleAt(f, ch, i);
    const uint8_t* base = f->extended_data[where.plane];
    const int at = where.index;
    known = true;
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(base)[at] / 32768.0;
    case AV_SAMPLE_FMT_S32: return reinterpret_cast<const int32_t*>(base)[at] / 2147483648.0;
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(base)[at];
    case AV_SAMPLE_FMT_DBL: return reinterpret_cast<const double*>(base)[at];
    default: known = false; return 0;
    }
}

void writeSample(AVFrame* f, int ch, int i, double v)
{
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    const SampleAt where = sampleAt(f, ch, i);
    uint8_t* base = f->extended_data[where.plane];
    const int at = where.index;
    v = std::clamp(v, -1.0, 1.0);
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(base)[at] = static_cast<int16_t>(std::min(v * 32768.0, 32767.0)); break;
    case AV_SAMPLE_FMT_S32: reinterpret_cast<int32_t*>(base)[at] = static_cast<int32_t>(std::min(v * 2147483648.0, 2147483647.0)); break;
    case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(base)[at] = static_cast<float>(v); break;
    case AV_SAMPLE_FMT_DBL: reinterpret_cast<double*>(base)[at] = v; break;
    default: break;
    }
}

class TestAudioFilter : public TestFilter {
public:
    TestAudioFilter() : TestFilter(Audio)
    {
        declareParam("gain", Any::Double, Any(1.0), Any(numberRange(0.0, 2.0)))
            .shown(KxParamControl::Slider, "Gain");
        declareShared();
    }

protected:
    int filterFrame(const AVFrame* in, std::vector<KxAvFrame>& out) override
    {
        if (!in)
            return 0;
        KxAvFrame o = writableCopy(in);
        if (!o)
            return _setErr(-1, "testafilter: out of memory");
        const double gain = value("gain").asDouble();
        bool known = true;
        for (int c = 0; c < o->ch_layout.nb_channels && known; ++c)
            for (int i = 0; i < o->nb_samples && known; ++i)
                writeSample(o.get(), c, i, readSample(o.get(), c, i, known) * gain);
        out.push_back(std::move(o));
        return 0;
    }
};

// ---- filters that describe their parameters badly, or refuse the panel's own

class PassFilter : public KxFilter {
public:
    PassFilter() : KxFilter(Video) {}

protected:
    int filterFrame(const AVFrame* in, std::vector<KxAvFrame>& out) override
    {
        if (in)
            out.emplace_back(av_frame_clone(in));
        return 0;
    }
};

class BareFilter : public PassFilter {
protected:
    bool onGetParam(const char* name, Any& v) override
    {
        if (is(name, "paramSet")) {
            v = Any("no descriptors");
            return true;
        }
        return PassFilter::onGetParam(name, v);
    }
};

class BadDescFilter : public PassFilter {
public:
    BadDescFilter()
    {
        // A slider without a span: the engine refuses the descriptor.
        declareParam("amount", Any::Double, Any(0.5)).shown(KxParamControl::Slider, "Amount");
    }
};

class RefusingFilter : public PassFilter {
protected:
    bool onSetParam(const char* name, const Any& v, int& rc) override
    {
        if (is(name, "_front"))
            throw KxParamException("_front: " + std::string(1093, 'm'));
        return PassFilter::onSetParam(name, v, rc);
    }
};

const std::string& refusingName()
{
    static const std::string name = "testrefuse" + std::string(590, 'x');
    return name;
}

} // namespace

KX_PLUGIN_API_EXPORT()

KX_EXPORT KxPlugin* plugin_init()
{
    static KxPlugin plugin("kxtestfilters", "Filter modules for the filter panel tests");
    if (plugin.nrModules(0) > 0)
        return &plugin;
    plugin.setAttr("version", Any("1.0.0"));
    plugin.addModule(new KxSimpleModule<TestVideoFilter>("testvfilter", "Test video filter (inverts luma)",
                                                         KX_MODULE_VFILTER, "testvfilter"));
    plugin.addModule(
        new KxSimpleModule<TestAudioFilter>("testafilter", "Test audio gain filter", KX_MODULE_AFILTER, "Test Gain"));
    plugin.addModule(new KxSimpleModule<BareFilter>("testbarefilter", "Test filter without parameter description",
                                                    KX_MODULE_VFILTER));
    plugin.addModule(
        new KxSimpleModule<BadDescFilter>("testbaddesc", "Test filter with a refused descriptor", KX_MODULE_VFILTER));
    plugin.addModule(
        new KxSimpleModule<RefusingFilter>(refusingName(), "Test filter refusing its place", KX_MODULE_VFILTER));
    return &plugin;
}
