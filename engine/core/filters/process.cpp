// Processing pipes, descriptor checks and the registration of the filter modules.

#include "kxplugcore/process.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/registry.h"
#include "../registry_p.h"
#include "audiofilters.h"
#include "videofilters.h"

// --- processing pipe

KxProcessPipe::KxProcessPipe(int kind) : m_kind(kind) {}

// The pipe owns its filters from insertFilter() on and deletes them here.
KxProcessPipe::~KxProcessPipe()
{
    clearFilters();
}

KxFilter* KxProcessPipe::filter(int i) const
{
    return i >= 0 && i < nrFilters() ? m_filters[static_cast<size_t>(i)] : nullptr;
}

// Opens filters that are switched off as well. Stops at the first that fails: those before it stay
// open, while the pipe itself does not become Open.
int KxProcessPipe::open()
{
    if (state() == Created)
        init();
    for (KxFilter* f : m_filters)
        if (f->open() != 0)
            return _setErr(-1, "%s: filter %s does not open: %s", name(), f->name(), f->errorDesc());
    _setState(Open);
    return 0;
}

int KxProcessPipe::close()
{
    for (KxFilter* f : m_filters)
        f->close();
    // With the flags cleared the output calls return null, although the old buffers are still
    // there.
    m_hasOutput = m_hasPcm = m_hasInput = false;
    if (state() == Open)
        _setState(Initialised);
    return 0;
}

// Just stores the frame; processFrame() does the work. A second push before that replaces the
// first. Null is refused, so unlike pushPcm() this gives no way to drain the filters.
int KxProcessPipe::pushFrame(const KxFrame* frame)
{
    if (!frame || !frame->isValid())
        return _setErr(-1, "%s: no picture to process", name());
    m_input = *frame;
    m_hasInput = true;
    return 0;
}

// Does not use up the picture: the same pointer comes back until the next run, a reset or a close.
KxFrame* KxProcessPipe::outputFrame()
{
    return m_hasOutput ? &m_output : nullptr;
}

void KxProcessPipe::resetPipe()
{
    m_hasInput = m_hasOutput = m_hasPcm = false;
    for (KxFilter* f : m_filters)
        f->resetPipe();
}

// Takes ownership at once, even on refusal: a codec that is no filter, or one of the other kind,
// is deleted here. The caller must not touch the pointer after an error. Returns the index where
// the filter ended up.
int KxProcessPipe::insertFilter(KxCodec* codec, int position)
{
    KxFilter* f = dynamic_cast<KxFilter*>(codec);
    if (!f || f->kind() != m_kind) {
        delete codec;
        return _setErr(-1, "%s: not a filter of this pipe's kind", name());
    }
    // The result is not tested because runVideo() and pushPcm() try again for a filter that is
    // switched on, and report the error then.
    if (state() == Open)
        f->open();
    // A position outside the list appends. With three filters, -1 or 3 gives index 3, while 1
    // pushes the old second filter to index 2.
    if (position < 0 || position >= nrFilters()) {
        m_filters.push_back(f);
        return nrFilters() - 1;
    }
    m_filters.insert(m_filters.begin() + position, f);
    return position;
}

// Sends the stored frame through the filters that are switched on, each working on the result of
// the one before. Returns 0 with a picture ready, 1 when a filter keeps the frame back and -1 on
// failure. m_hasOutput is cleared first, so the last two cases do not show an old picture. With
// all filters off the input comes out unchanged.
int KxProcessPipe::runVideo()
{
    m_hasOutput = false;
    KxFrame current = m_input;
    for (KxFilter* f : m_filters) {
        if (!f->isOn())
            continue;
        if (f->state() != Open && f->open() != 0)
            return _setErr(-1, "%s: filter %s does not open: %s", name(), f->name(), f->errorDesc());
        if (f->pushFrame(&current) != 0)
            return _setErr(-1, "%s: filter %s failed: %s", name(), f->name(), f->errorDesc());
        KxFrame* out = f->outputFrame();
        if (!out)
            return 1; // the filter holds the frame back
        current = *out;
    }
    m_output = current;
    m_hasOutput = true;
    return 0;
}

int KxProcessPipe::processFrame(int, int)
{
    if (m_kind != KxFilter::Video)
        return _setErr(-1, "%s: audio goes through pushPcm", name());
    if (!m_hasInput)
        return _setErr(-1, "%s: no frame pushed", name());
    const int rc = runVideo();
    // A frame held back is no error to the caller, so 1 becomes 0; outputFrame() returning null
    // tells the difference. The pushed frame stays stored, so another call processes it again.
    return rc < 0 ? rc : 0;
}

void KxProcessPipe::clearFilters()
{
    // Pointers got from filter() or filterByName() are dangling after this.
    for (KxFilter* f : m_filters)
        delete f;
    m_filters.clear();
    m_hasOutput = m_hasPcm = false;
}

// With the same module in the pipe twice, the first one is found.
KxCodec* KxProcessPipe::filterByName(const char* moduleName)
{
    if (!moduleName)
        return nullptr;
    for (KxFilter* f : m_filters)
        if (std::strcmp(f->name(), moduleName) == 0)
            return f;
    return nullptr;
}

// Runs the audio through the whole chain at once, so there is no separate process call as for
// video. A return of 0 does not promise output: filters may hold everything back, and outputPcm()
// is null then.
int KxProcessPipe::pushPcm(const KxPcm* pcm)
{
    if (m_kind != KxFilter::Audio)
        return _setErr(-1, "%s: a video pipe takes frames", name());
    m_hasPcm = false;
    // Each filter's output feeds the next; a null push drains the whole chain in order.
    KxPcm current;
    // "have" says that current holds samples for the next filter. When draining it starts out
    // false and turns true once a filter gives up samples it had held.
    bool have = pcm != nullptr;
    if (pcm)
        current = *pcm;
    bool draining = pcm == nullptr;
    for (KxFilter* f : m_filters) {
        if (!f->isOn())
            continue;
        if (f->state() != Open && f->open() != 0)
            return _setErr(-1, "%s: filter %s does not open: %s", name(), f->name(), f->errorDesc());
        KxPcm collected;
        int got = 0;
        // Adds a filter's output to one block. It has to copy, because out points at a buffer
        // inside the filter that its next output overwrites.
        auto collect = [&](KxPcm* out) {
            if (!out || out->samples <= 0)
                return;
            if (collected.capacity() < got + out->samples) {
                KxPcm bigger;
                // Doubling keeps repeated growth cheap: with room for 1000 samples, 1000 in it and
                // 300 to add, the new block holds max(2000, 1300) = 2000.
                bigger.init(std::max(2 * collected.capacity(), got + out->samples), out->channels(),
                            out->bytesPerSample(), out->sampleRate());
                if (got)
                    std::memcpy(bigger.ptr(0), collected.ptr(0), static_cast<size_t>(collected.samples2bytes(got)));
                collected = bigger;
            }
            std::memcpy(collected.ptr(got), out->ptr(0), static_cast<size_t>(out->samples2bytes(out->samples)));
            got += out->samples;
        };
        // Samples go in before the null push, because the tail of the filter before still has to
        // pass through this one. If the first filter releases 500 held samples, the second
        // processes those 500 and is drained after that. Output is collected after each push since
        // the next push discards it.
        if (have) {
            if (f->pushPcm(&current) != 0)
                return _setErr(-1, "%s: filter %s failed: %s", name(), f->name(), f->errorDesc());
            collect(f->outputPcm());
        }
        if (draining) {
            if (f->pushPcm(nullptr) != 0)
                return _setErr(-1, "%s: filter %s failed: %s", name(), f->name(), f->errorDesc());
            collect(f->outputPcm());
        }
        collected.samples = got;
        // When a filter keeps everything, the ones behind it get no samples in this round; in a
        // drain they still get their null push.
        have = got > 0;
        if (have)
            current = collected;
    }
    if (have) {
        m_pcmOut = current;
        m_hasPcm = true;
    }
    return 0;
}

KxPcm* KxProcessPipe::outputPcm()
{
    return m_hasPcm ? &m_pcmOut : nullptr;
}

// --- descriptor checks and helpers

static bool fail(Any* error, const std::string& text)
{
    // The error text is optional, so a caller that wants just a yes or no can pass null. Returning
    // false lets a check report and leave in one statement.
    if (error)
        *error = Any(text);
    return false;
}

// Stops at the first rule that is broken and names the parameter in the text. The checks below tie
// "type" to its values: 0 is int32, 1 double, 2 an 8-bit text and 3 a wide text.
bool KxProcessUtil::checkParamDesc(const AnyDict& desc, Any* error)
{
    const Any& name = desc.get("name");
    if (name.type() != Any::String || name.size() == 0)
        return fail(error, "parameter descriptor without an 8-bit \"name\"");
    const std::string n = name.asString();
    const Any& type = desc.get("type");
    if (type.type() != Any::Int32 || type.asInt() < 0 || type.asInt() > 3)
        return fail(error, "parameter \"" + n + "\": \"type\" must be an int32 from 0 to 3");
    const Any& gui = desc.get("guiControl");
    // Without a control nothing is shown, so the descriptor passes here and the checks below, that
    // of "description" included, do not run.
    if (!gui.isValid())
        return true;
    if (gui.type() != Any::Int32 || gui.asInt() < 1 || gui.asInt() > 6)
        return fail(error, "parameter \"" + n + "\": \"guiControl\" must be an int32 from 1 to 6");
    const int t = type.asInt();
    switch (gui.asInt()) {
    case 2: {
        if (t != 0 && t != 1)
            return fail(error, "parameter \"" + n + "\": a slider needs a number type");
        const Any& range = desc.get("range");
        if (range.type() != Any::Dict)
            return fail(error, "parameter \"" + n + "\": a slider needs a \"range\"");
        const Any& lo = range.asDict().get("min");
        const Any& hi = range.asDict().get("max");
        // The limits must have exactly the parameter's type: an int32 slider from 0.0 to 10.0 is
        // refused. Equal limits are accepted.
        const int want = t == 0 ? Any::Int32 : Any::Double;
        if (lo.type() != want || hi.type() != want)
            return fail(error, "parameter \"" + n + "\": \"range\" needs \"min\" and \"max\" of the parameter's type");
        if (lo.asDouble() > hi.asDouble())
            return fail(error, "parameter \"" + n + "\": \"range\" min is above max");
        break;
    }
    case 6: {
        const Any& allowed = desc.get("allowed");
        if (allowed.type() != Any::Vector || allowed.asVector().empty())
            return fail(error, "parameter \"" + n + "\": a drop-down list needs \"allowed\" values");
        // The values offered must have the parameter's own type, so that a choice can be stored
        // without conversion.
        const int want = t == 0 ? Any::Int32 : t == 1 ? Any::Double
                                           : t == 2   ? Any::String
                                                      : Any::WString;
        for (const Any& a : allowed.asVector())
            if (a.type() != want)
                return fail(error, "parameter \"" + n + "\": \"allowed\" holds a value of another type");
        break;
    }
    case 3:
        if (t != 0)
            return fail(error, "parameter \"" + n + "\": a check box needs an int32 type");
        break;
    case 4:
    case 5:
        if (t != 2 && t != 3)
            return fail(error, "parameter \"" + n + "\": a file name needs a text type");
        break;
    // Control 1 asks nothing of the type or of further keys.
    default:
        break;
    }
    const Any& d = desc.get("description");
    if (d.isValid() && d.type() != Any::String)
        return fail(error, "parameter \"" + n + "\": \"description\" must be an 8-bit text");
    return true;
}

// Returns 0.0, meaning no correction, for an unknown module and for an attribute that is absent,
// not a number or not finite. A value of 1.7 is held at 1.0.
double KxProcessUtil::getGammaCorrection(const char* moduleName, int flags)
{
    (void)flags;
    KxModule* m = moduleName ? kx_registry()->module(moduleName) : nullptr;
    if (!m)
        return 0.0;
    const Any g = m->getAttr("gammaCorrection");
    if (!g.isNumber() || !std::isfinite(g.asDouble()))
        return 0.0;
    return std::clamp(g.asDouble(), -1.0, 1.0);
}

namespace {

// The start of one stream, when it gives a usable one.
bool streamStart(KxBufStream* bs, MediaTime& start)
{
    // A disabled stream counts as having no start, so it cannot become the earliest one.
    if (!bs || !bs->enabled())
        return false;
    Any v;
    // The encoder attached to the stream is asked first; the stream's own parameter is read when
    // the encoder gives nothing.
    if (KxCodec* enc = bs->atachee())
        enc->getParam("srStartTime", v);
    if (!v.isValid())
        v = bs->param("srStartTime");
    // A time value is taken as it is. The limit of 86400 further down applies to plain numbers,
    // which are read as seconds.
    if (v.type() == Any::Time) {
        start = v.asMediaTime();
        return true;
    }
    if (!v.isNumber())
        return false;
    const double s = v.asDouble();
    // Beyond about a day the tick count would no longer be a sensible time.
    if (!std::isfinite(s) || std::fabs(s) > 86400.0)
        return false;
    start = MediaTime::fromSeconds(s);
    return true;
}

} // namespace

// Works out how much later than the earliest known stream each one starts. With video at 0 s and
// audio at 0.021 s the result is 0 for video and 0.021 s for audio. out stays empty when fewer
// than two starts are known or when all agree, so an empty result means there is nothing to
// correct.
void KxProcessUtil::calculateSRAudioDelayCorrections(KxMuxer* muxer, AnyDict& out)
{
    out.clear();
    if (!muxer)
        return;
    struct Entry {
        bool known = false;
        MediaTime start;
    };
    std::vector<Entry> per[2];
    bool haveEarliest = false;
    MediaTime earliest;
    int known = 0;
    for (int t = 0; t < 2; ++t) {
        // The muxer counts stream types from 1: index 0 here is video and index 1 audio.
        const int type = t + 1;
        const int n = std::max(0, muxer->nrStreams(type));
        // Streams without a known start keep their place too, so that positions in the result
        // equal the stream numbers.
        per[t].resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            Entry& e = per[t][static_cast<size_t>(i)];
            e.known = streamStart(muxer->stream(type, i), e.start);
            if (!e.known)
                continue;
            ++known;
            // The earliest start is searched across both types, and all streams have to be read
            // before a difference can be taken.
            if (!haveEarliest || e.start < earliest)
                earliest = e.start;
            haveEarliest = true;
        }
    }
    if (known < 2)
        return;
    bool any = false;
    AnyVector result[2];
    for (int t = 0; t < 2; ++t) {
        for (const Entry& e : per[t]) {
            // An unknown start gets a zero correction. The others cannot be negative, as nothing
            // starts before the earliest.
            const MediaTime c = e.known ? e.start - earliest : MediaTime();
            any = any || !c.isZero();
            result[t].append(Any(c));
        }
    }
    if (!any)
        return;
    out.set("video", result[0]);
    out.set("audio", result[1]);
}

// Splits filter states into those to run before the format conversion and those after it. Entries
// that are not dictionaries are dropped. pre and post are cleared before all is read, so neither
// may be the same object as all.
void KxUtil::getSortedEffects(const AnyVector& all, AnyVector& pre, AnyVector& post, bool sortByPosition)
{
    pre.clear();
    post.clear();
    // Pointers into all spare copies while sorting, so all must stay unchanged until the loops at
    // the end.
    std::vector<const Any*> front, back;
    for (const Any& e : all) {
        if (e.type() != Any::Dict)
            continue;
        const Any& f = e.asDict().get("_front");
        // Filters that say nothing go before the format conversion.
        (f.isValid() && !f.asBool() ? back : front).push_back(&e);
    }
    auto position = [](const Any* e) {
        const Any& p = e->asDict().get("_position");
        // A state without a position sorts as 0, ahead of those with a positive one.
        return p.isNumber() ? p.asInt() : 0;
    };
    if (sortByPosition) {
        auto byPos = [&](const Any* a, const Any* b) { return position(a) < position(b); };
        // The stable sort keeps the given order among equal positions: A at 2, B at 0 and C at 0
        // come out as B, C, A.
        std::stable_sort(front.begin(), front.end(), byPos);
        std::stable_sort(back.begin(), back.end(), byPos);
    }
    for (const Any* e : front)
        pre.append(*e);
    for (const Any* e : back)
        post.append(*e);
}

// --- registration: every module below goes into the core's "builtin" plug-in

namespace {

// Fixes the kind at compile time, which gives the pipe a constructor without arguments; the module
// template below is told just the class and has no kind to pass on.
template <int Kind>
class PipeCodec : public KxProcessPipe {
public:
    PipeCodec() : KxProcessPipe(Kind) {}
};

using namespace kxf;

// Defines a factory function for a module and registers it. fn becomes a real function in this
// namespace, so it has to be unique, and a new filter needs one more line of this kind below.
#define KX_FILTER_MODULE(fn, Cls, name, desc, type, display) \
    KxModule* fn() { return new KxSimpleModule<Cls>(name, desc, type, display); } \
    KX_BUILTIN_MODULE(fn)

KX_FILTER_MODULE(makeVprocess, PipeCodec<KxFilter::Video>, "vprocess", "Video processing pipe",
                 KX_MODULE_VPROCESS, "Video processing");
KX_FILTER_MODULE(makeAprocess, PipeCodec<KxFilter::Audio>, "aprocess", "Audio processing pipe",
                 KX_MODULE_APROCESS, "Audio processing");
// The module type given in these lines is separate from the kind the object reports.
// KxProcessPipe::insertFilter() tests the latter, so the two have to agree for a filter to be
// accepted by its pipe.
KX_FILTER_MODULE(makeFlipper, Flipper, "flipper", "Flips the picture vertically", KX_MODULE_VFILTER, "Flip Image");
KX_FILTER_MODULE(makeCropper, Cropper, "cropper", "Crops and letterboxes the picture", KX_MODULE_VFILTER,
                 "Cropping");
KX_FILTER_MODULE(makeDeinterlace, Deinterlace, "deinterlace", "Deinterlacer", KX_MODULE_VFILTER, "Deinterlacing");
KX_FILTER_MODULE(makeBrightness, Brightness, "brightness", "Brightness, contrast and gamma", KX_MODULE_VFILTER,
                 "Brightness");
KX_FILTER_MODULE(makeLogo, Logo, "logo", "Lays a PNG picture over the video", KX_MODULE_VFILTER, "Logo");
KX_FILTER_MODULE(makeAnimatedLogo, AnimatedLogo, "animatedlogo", "Lays a movie over the video", KX_MODULE_VFILTER,
                 "Animated logo");
KX_FILTER_MODULE(makeTimecode, Timecode, "timecode", "Burns the timecode or frame number into the picture",
                 KX_MODULE_VFILTER, "Timecode");
KX_FILTER_MODULE(makeSubtitle, Subtitle, "subtitle", "Renders text subtitles onto the video", KX_MODULE_VFILTER,
                 "Subtitles");
KX_FILTER_MODULE(makeScaler, Scaler, "scaler", "Scales and converts pictures", KX_MODULE_VFILTER, "Scaler");
KX_FILTER_MODULE(makeAvol, Avol, "avol", "Audio volume", KX_MODULE_AFILTER, "Audio Volume");
KX_FILTER_MODULE(makeNormalizer, Normalizer, "normalizer", "Audio normalizer", KX_MODULE_AFILTER, "Normalizer");
KX_FILTER_MODULE(makeDynamics, Dynamics, "dynamics",
                 "Dynamics processing: limiter, compressor, expander, noise gate", KX_MODULE_AFILTER,
                 "Dynamics Processing");
KX_FILTER_MODULE(makeAdelay, Adelay, "adelay", "Audio delay", KX_MODULE_AFILTER, "Audio delay");

} // namespace
