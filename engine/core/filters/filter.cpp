// The filter base: common parameters, "paramSet", and the frame path shared by every
// filter module.

#include <algorithm>
#include <cstring>

#include "kxplugcore/filters.h"
#include "ffgraph.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

// The common parameters start with an underscore, and paramChanged() relies on that to keep them
// from settingsChanged(). A new filter is switched on. KxUtil::getSortedEffects() orders saved
// filter states by "_position" and "_front".
KxFilter::KxFilter(int kind) : m_kind(kind)
{
    declareParam("_on", Any::Int32, 1, Any::pair(0, 1));
    declareParam("_previewMode", Any::Int32, 0, Any(), KxParamDesc::NoStore);
    declareParam("_position", Any::Int32, 1);
    declareParam("_front", Any::Int32, 1);
}

KxFilter::~KxFilter()
{
    clearOutput();
}

// Read by KxProcessPipe for each filter as data passes, so switching takes effect with the next
// push. pushFrame() and pushPcm() do not test it themselves.
bool KxFilter::isOn() const
{
    return value("_on").asBool();
}

// Runs init() the first time and does nothing when already open, so pushFrame() and pushPcm() can
// call it on demand. Errors from before are cleared, which matters because both report a general
// failure text just when no error is set.
int KxFilter::open()
{
    if (state() == Created)
        init();
    if (state() == Open)
        return 0;
    clearError();
    _setState(Open);
    return 0;
}

// Falls back to Initialised, not Created, so the next open() does not run init() again. Output not
// yet fetched is lost, even if the filter was not open.
int KxFilter::close()
{
    if (state() == Open)
        _setState(Initialised);
    clearOutput();
    resetPipe();
    return 0;
}

void KxFilter::clearOutput()
{
    m_pending.clear();
}

void KxFilter::resetPipe()
{
    clearOutput();
    m_outFrame.destroy();
    // Sets the count to zero without another init(), so outputPcm() can use the buffer again when
    // size and layout still fit.
    m_outPcm.samples = 0;
    // Called last, so a filter drops its own state when the shared queue is already empty.
    onReset();
}

void KxFilter::outputSize(int w, int h, int pixFmt, int& outW, int& outH)
{
    outW = w;
    outH = h;
}

// Hands one frame to filterFrame(), which may queue none, one or several results in m_pending.
// Results of an earlier push that were not fetched are discarded, so read the output before
// pushing again. Null asks the filter for what it still holds. A return of 0 does not mean that
// output is waiting.
int KxFilter::pushFrame(const KxFrame* frame)
{
    if (state() != Open && open() != 0)
        return -1;
    clearOutput();
    if (!frame)
        return filterFrame(nullptr, m_pending) < 0 ? -1 : 0;
    // An unset valid flag is accepted when the frame carries audio samples.
    if (!frame->avframe() || (!frame->valid && frame->avframe()->nb_samples == 0))
        return _setErr(-1, "%s: no picture in the frame", name());
    // Kept for outputFrame(), which stamps these values on the results. A null push leaves them
    // alone, so drained frames carry the values of the last frame pushed.
    m_curPosition = frame->position;
    m_curRate = frame->framerate;
    m_curPts = frame->pts;
    m_curFieldOrder = frame->fieldOrder;
    const int rc = filterFrame(frame->avframe(), m_pending);
    if (rc < 0) {
        clearOutput();
        // A message the filter has set itself says more than this general one and is kept.
        if (!errorCode())
            _setErr(-1, "%s: filtering failed (%d)", name(), rc);
        return -1;
    }
    return 0;
}

// Gives one queued frame per call, oldest first, and null when none is left. The returned object
// is a member that the next call fills again, so copy what is needed longer.
KxFrame* KxFilter::outputFrame()
{
    if (m_pending.empty())
        return nullptr;
    const KxAvFrame f = std::move(m_pending.front());
    m_pending.erase(m_pending.begin());
    m_outFrame.setAVFrame(f.get());
    m_outFrame.valid = 1;
    m_outFrame.position = m_curPosition;
    m_outFrame.framerate = m_curRate;
    m_outFrame.pts = m_curPts;
    m_outFrame.fieldOrder = m_curFieldOrder;
    return &m_outFrame;
}

// Four bytes per sample are taken as float, not as 32-bit integers. Other sizes give -1, which
// pushPcm() refuses.
static int pcmSampleFormat(int bytesPerSample)
{
    return bytesPerSample == 2 ? AV_SAMPLE_FMT_S16 : bytesPerSample == 4 ? AV_SAMPLE_FMT_FLT
                                                                         : -1;
}

// Wraps the block in an AVFrame so that audio takes the same filterFrame() path as video. Null
// drains the filter, as in pushFrame().
int KxFilter::pushPcm(const KxPcm* pcm)
{
    if (state() != Open && open() != 0)
        return -1;
    clearOutput();
    if (!pcm)
        return filterFrame(nullptr, m_pending) < 0 ? -1 : 0;
    const int fmt = pcmSampleFormat(pcm->bytesPerSample());
    if (fmt < 0 || pcm->channels() <= 0 || pcm->sampleRate() <= 0)
        return _setErr(-1, "%s: unsupported PCM layout (%d bytes per sample, %d channels)", name(),
                       pcm->bytesPerSample(), pcm->channels());
    // An empty block is not the end of the stream: it succeeds without reaching the filter. Output
    // from the push before is already gone by now.
    if (pcm->samples <= 0)
        return 0;
    KxAvFrame f = kxAvFrameAlloc();
    if (!f)
        return _setErr(-1, "%s: out of memory", name());
    f->format = fmt;
    f->sample_rate = pcm->sampleRate();
    av_channel_layout_default(&f->ch_layout, pcm->channels());
    f->nb_samples = pcm->samples;
    // Audio graphs built by FfGraph have a time base of 1/sample rate, so the position is read
    // there as a sample count. The block's own pts travels beside it in m_curPts.
    f->pts = pcm->position;
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return _setErr(-1, "%s: out of memory", name());
    // One copy is enough because both accepted formats are interleaved and keep all channels in
    // data[0]. 1024 stereo samples of 16 bits are 4096 bytes.
    std::memcpy(f->data[0], pcm->ptr(0), static_cast<size_t>(pcm->samples2bytes(pcm->samples)));
    m_curPosition = pcm->position;
    m_curPts = pcm->pts;
    const int rc = filterFrame(f.get(), m_pending);
    if (rc < 0) {
        clearOutput();
        if (!errorCode())
            _setErr(-1, "%s: filtering failed (%d)", name(), rc);
        return -1;
    }
    return 0;
}

// Joins all queued frames into one block, so three frames of 1024 samples come out as 3072. The
// queue is empty afterwards and a second call returns null. The block is a member that is reused,
// so its content lasts until the next output or reset.
KxPcm* KxFilter::outputPcm()
{
    int total = 0;
    for (const KxAvFrame& f : m_pending)
        total += f->nb_samples;
    if (m_pending.empty() || total == 0) {
        clearOutput();
        return nullptr;
    }
    // The first frame sets channels, rate and sample size for the whole block; the frames behind
    // it are expected to agree. 16-bit audio, planar or not, gives 2 bytes per sample, anything
    // else 4.
    const AVFrame* first = m_pending.front().get();
    const int channels = first->ch_layout.nb_channels;
    const int bps = av_get_packed_sample_fmt(static_cast<AVSampleFormat>(first->format)) == AV_SAMPLE_FMT_S16
                        ? 2
                        : 4;
    // The buffer is set up again when it is too small or its layout changed; otherwise the old one
    // is filled again.
    if (m_outPcm.capacity() < total || m_outPcm.channels() != channels || m_outPcm.bytesPerSample() != bps ||
        m_outPcm.sampleRate() != first->sample_rate)
        m_outPcm.init(total, channels, bps, first->sample_rate);
    int at = 0;
    for (const KxAvFrame& f : m_pending) {
        if (!av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format)) &&
            av_get_bytes_per_sample(static_cast<AVSampleFormat>(f->format)) == bps) {
            std::memcpy(m_outPcm.ptr(at), f->data[0], static_cast<size_t>(m_outPcm.samples2bytes(f->nb_samples)));
        } else {
            for (int i = 0; i < f->nb_samples; ++i)
                for (int c = 0; c < channels; ++c) {
                    const double v = kxf::sampleAt(f.get(), c, i);
                    // Interleaves by hand: in stereo float, channel 1 of a sample starts 4 bytes
                    // after channel 0.
                    uint8_t* p = m_outPcm.ptr(at + i) + c * bps;
                    if (bps == 2) {
                        // A level of 1.0 scales to 32768 and is held at 32767, as in setSample().
                        const long s = std::clamp(std::lrint(v * 32768.0), -32768L, 32767L);
                        *reinterpret_cast<int16_t*>(p) = static_cast<int16_t>(s);
                    } else {
                        *reinterpret_cast<float*>(p) = static_cast<float>(v);
                    }
                }
        }
        at += f->nb_samples;
    }
    m_outPcm.samples = total;
    m_outPcm.position = m_curPosition;
    m_outPcm.pts = m_curPts;
    clearOutput();
    return &m_outPcm;
}

// Brings a number into the declared "min" and "max" before the base class stores it; with a
// maximum of 10, 12 is stored as 10. Either limit may be absent. Values that are not numbers, and
// parameters without such a range, go on unchanged.
int KxFilter::setParam(const char* name, const Any& v)
{
    SetParamCall call(this, name, v);
    const KxParamDesc* d = name ? findDesc(name) : nullptr;
    if (d && v.isNumber() && d->range.type() == Any::Dict) {
        const AnyDict& r = d->range.asDict();
        double x = v.asDouble();
        const Any& lo = r.get("min");
        const Any& hi = r.get("max");
        if (lo.isNumber())
            x = std::max(x, lo.asDouble());
        if (hi.isNumber())
            x = std::min(x, hi.asDouble());
        // The cast cuts the fraction after clamping, so 2.7 is stored as 2.
        if (d->type == Any::Int32)
            return KxCodec::setParam(name, Any(static_cast<int>(x)));
        if (d->type == Any::Double)
            return KxCodec::setParam(name, Any(x));
    }
    return KxCodec::setParam(name, v);
}

// The "paramSet" descriptor of a parameter a settings panel shows: the kind it edits, the
// control, the span of a slider or edit box (the declared "min"/"max" unless the row gives
// its own), the values of a drop-down (the declared list) and the label.
static Any paramDescriptor(const KxParamDesc& p)
{
    // Uses the keys that KxProcessUtil::checkParamDesc() reads, so a change to a key or its type
    // has to be made in both places.
    AnyDict d;
    d.set("name", p.name);
    d.set("type", p.shownKind >= 0 ? p.shownKind : p.type);
    d.set("guiControl", static_cast<int>(p.control));
    const Any span = p.shownSpan ? *p.shownSpan : p.range.type() == Any::Dict ? p.range
                                                                              : Any();
    if (span.isValid())
        d.set("range", span);
    if (p.control == KxParamControl::DropDown && p.range.type() == Any::Vector)
        d.set("allowed", p.range);
    if (!p.label.empty())
        d.set("description", p.label);
    return Any(d);
}

bool KxFilter::onGetParam(const char* name, Any& v)
{
    // The list is put together from the declared parameters on each request, in their order. Those
    // without a control are left out, which is how a parameter stays hidden from a settings panel.
    if (std::strcmp(name, "paramSet") == 0) {
        AnyVector set;
        for (const KxParamDesc& p : paramDescs())
            if (p.control != KxParamControl::None)
                set.append(paramDescriptor(p));
        v = Any(set);
        return true;
    }
    return false;
}

void KxFilter::paramChanged(const char* name)
{
    if (name[0] != '_')
        settingsChanged(name);
}

// --- FiltersState

FiltersState::FiltersState()
{
    set("customFilters", Any(AnyVector()));
}

FiltersState::FiltersState(const AnyDict& d) : AnyDict(d)
{
    // Keeps the rule that "customFilters" is a list; an entry of another type in the given state
    // is replaced by an empty one.
    if (get("customFilters").type() != Any::Vector)
        set("customFilters", Any(AnyVector()));
}

FiltersState& FiltersState::operator=(const AnyDict& d)
{
    AnyDict::operator=(d);
    // Assigning the base can bring in a dictionary without the list, so the rule has to be
    // restored here too.
    if (get("customFilters").type() != Any::Vector)
        set("customFilters", Any(AnyVector()));
    return *this;
}

// Looks for an entry stored under the name itself, then for a custom filter whose "name" matches.
// The direct entry wins, and among custom filters of the same name the first. customIndex receives
// the place in the custom list, or -1 when the match is a direct entry or there is none. The
// reference may point into this object, so do not hold it across a change.
const AnyDict& FiltersState::findFilter(const char* name, int* customIndex) const
{
    if (customIndex)
        *customIndex = -1;
    if (!name)
        return AnyDict::null();
    const Any& named = get(name);
    if (named.type() == Any::Dict && std::strcmp(name, "customFilters") != 0)
        return named.asDict();
    const AnyVector& custom = customFilters();
    for (int i = 0; i < custom.size(); ++i) {
        const Any& e = custom[i];
        if (e.type() == Any::Dict && e.asDict().get("name") == name) {
            if (customIndex)
                *customIndex = i;
            return e.asDict();
        }
    }
    return AnyDict::null();
}

// Lists the direct entries first, then the custom filters in list order. A name used in both
// places appears twice. Custom entries without a text "name" are skipped.
AnyVector FiltersState::names(bool onlyActive) const
{
    AnyVector out;
    for (const auto& [key, v] : *this) {
        if (key == "customFilters" || v.type() != Any::Dict)
            continue;
        if (onlyActive && !v.asDict().get("_on").asBool())
            continue;
        out.append(Any(key));
    }
    for (const Any& e : customFilters()) {
        if (e.type() != Any::Dict || !e.asDict().get("name").isText())
            continue;
        if (onlyActive && !e.asDict().get("_on").asBool())
            continue;
        out.append(Any(e.asDict().get("name").asString()));
    }
    return out;
}

const AnyVector& FiltersState::customFilters() const
{
    // The entry can be overwritten through the dictionary interface, so its type is tested on each
    // read.
    const Any& v = get("customFilters");
    return v.type() == Any::Vector ? v.asVector() : AnyVector::null();
}

void FiltersState::addCustomFilter(const AnyDict& state)
{
    Any& v = (*this)["customFilters"];
    if (v.type() != Any::Vector)
        v = Any(AnyVector());
    v.asVector().append(Any(state));
}

// --- InOutPoints

void InOutPoints::setInPoint(const MediaTime& t)
{
    // Sets the start of the first range; further ranges made by add() stay as they are.
    if (m_in.empty())
        m_in.push_back(t);
    else
        m_in[0] = t;
}

void InOutPoints::setOutPoint(const MediaTime& t)
{
    if (m_out.empty())
        m_out.push_back(t);
    else
        m_out[0] = t;
}

void InOutPoints::add(const MediaTime& in, const MediaTime& out)
{
    m_in.push_back(in);
    m_out.push_back(out);
}

void InOutPoints::clear()
{
    m_in.clear();
    m_out.clear();
}

// Needs at least one start. A start without an end is accepted as an open range, but an end equal
// to its start is not: from 5 s to 5 s fails. Ranges are not compared with each other, so overlaps
// pass.
bool InOutPoints::isValid() const
{
    if (m_in.empty())
        return false;
    for (size_t i = 0; i < m_in.size() && i < m_out.size(); ++i)
        if (m_out[i] <= m_in[i])
            return false;
    return true;
}

MediaTime InOutPoints::inPoint(int i) const
{
    return i >= 0 && i < static_cast<int>(m_in.size()) ? m_in[static_cast<size_t>(i)] : MediaTime();
}

MediaTime InOutPoints::outPoint(int i) const
{
    return i >= 0 && i < static_cast<int>(m_out.size()) ? m_out[static_cast<size_t>(i)] : MediaTime();
}

// Writes each range as a pair and marks a missing end with an empty value, so an open range from 2
// s becomes [2 s, empty]. fromVector() skips the empty value by its type.
AnyVector InOutPoints::toVector() const
{
    AnyVector v;
    for (int i = 0; i < size(); ++i) {
        AnyVector range;
        range.append(i < static_cast<int>(m_in.size()) ? Any(inPoint(i)) : Any());
        range.append(hasOutPoint(i) ? Any(outPoint(i)) : Any());
        v.append(Any(range));
    }
    return v;
}

InOutPoints InOutPoints::fromVector(const AnyVector& v)
{
    InOutPoints p;
    for (const Any& e : v) {
        // Entries that are not pairs are dropped without an error, and so are values that are not
        // of the time type, such as plain seconds.
        if (e.type() != Any::Vector || e.asVector().size() != 2)
            continue;
        const AnyVector& r = e.asVector();
        if (r[0].type() == Any::Time)
            p.m_in.push_back(r[0].asMediaTime());
        if (r[1].type() == Any::Time)
            p.m_out.push_back(r[1].asMediaTime());
    }
    return p;
}
