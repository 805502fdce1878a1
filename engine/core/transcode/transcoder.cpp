// The transcoder: one worker thread per run reads the links, processes and encodes.

#include "kxplugcore/transcoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/filterchain.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/outputfiles.h"
#include "kxplugcore/process.h"
#include "kxplugcore/registry.h"
#include "timeline.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kOpenEnd = std::numeric_limits<int64_t>::max();
// transcode(false): started, with a warning in errorDesc().
constexpr int kWarning = -16;

bool nameIs(const char* a, const char* b)
{
    return a && std::strcmp(a, b) == 0;
}

std::string textOf(const Any& v)
{
    return v.isText() ? v.asString() : std::string();
}

// The main output file of a pipe's "filename".
std::string outputName(KxEncodePipe* pipe)
{
    const std::vector<std::string> files = KxOutputFiles::files(pipe);
    return files.empty() ? std::string() : files.front();
}

// One sample of any FFmpeg sample format as a value in [-1, 1], and back (clipped).
double readSample(const uint8_t* p, AVSampleFormat fmt)
{
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8: return (*p - 128) / 128.0;
    case AV_SAMPLE_FMT_S16: { int16_t v; std::memcpy(&v, p, 2); return v / 32768.0; }
    case AV_SAMPLE_FMT_S32: { int32_t v; std::memcpy(&v, p, 4); return v / 2147483648.0; }
    case AV_SAMPLE_FMT_S64: { int64_t v; std::memcpy(&v, p, 8); return static_cast<double>(v) / 9223372036854775808.0; }
    case AV_SAMPLE_FMT_FLT: { float v; std::memcpy(&v, p, 4); return v; }
    case AV_SAMPLE_FMT_DBL: { double v; std::memcpy(&v, p, 8); return v; }
    default: return 0;
    }
}

void writeSample(uint8_t* p, AVSampleFormat fmt, double v)
{
    const AVSampleFormat packed = av_get_packed_sample_fmt(fmt);
    if (packed != AV_SAMPLE_FMT_FLT && packed != AV_SAMPLE_FMT_DBL)
        v = std::clamp(v, -1.0, 1.0);
    switch (packed) {
    case AV_SAMPLE_FMT_U8: *p = static_cast<uint8_t>(std::lrint(v * 127.0) + 128); break;
    case AV_SAMPLE_FMT_S16: { const int16_t x = static_cast<int16_t>(std::lrint(v * 32767.0)); std::memcpy(p, &x, 2); break; }
    case AV_SAMPLE_FMT_S32: { const int32_t x = static_cast<int32_t>(std::llrint(v * 2147483647.0)); std::memcpy(p, &x, 4); break; }
    case AV_SAMPLE_FMT_S64: { const int64_t x = static_cast<int64_t>(v * 9223372036854775807.0); std::memcpy(p, &x, 8); break; }
    case AV_SAMPLE_FMT_FLT: { const float x = static_cast<float>(v); std::memcpy(p, &x, 4); break; }
    case AV_SAMPLE_FMT_DBL: std::memcpy(p, &v, 8); break;
    default: break;
    }
}

// How far (in samples) an audio frame's timestamp may stray from the end of the samples
// before it and still count as following them: 2 ms, twice the coarsest common timestamp
// resolution.
int64_t audioJitter(int sampleRate)
{
    return std::max<int64_t>(1, sampleRate / 500);
}

// A copy of samples [from, from + count) of an audio frame, with its channels picked by
// `map`: output channel i takes input channel map[i][0], or the sum of the inputs listed
// when there are several; none (or only inputs out of range): silence.
AVFrame* audioSlice(const AVFrame* in, int from, int count, const std::vector<std::vector<int>>& map)
{
    const auto fmt = static_cast<AVSampleFormat>(in->format);
    const int inCh = in->ch_layout.nb_channels;
    const int outCh = map.empty() ? inCh : static_cast<int>(map.size());
    AVFrame* f = av_frame_alloc();
    if (!f)
        return nullptr;
    f->format = in->format;
    f->sample_rate = in->sample_rate;
    f->nb_samples = count;
    if (map.empty() && in->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_copy(&f->ch_layout, &in->ch_layout);
    else
        av_channel_layout_default(&f->ch_layout, outCh);
    if (av_frame_get_buffer(f, 0) < 0) {
        av_frame_free(&f);
        return nullptr;
    }
    if (map.empty()) {
        av_samples_copy(f->extended_data, in->extended_data, 0, from, count, inCh, fmt);
    } else {
        const int bps = av_get_bytes_per_sample(fmt);
        const bool planar = av_sample_fmt_is_planar(fmt);
        for (int o = 0; o < outCh; ++o) {
            std::vector<int> mix;
            for (int i : map[o])
                if (i >= 0 && i < inCh)
                    mix.push_back(i);
            const int src = mix.size() == 1 ? mix[0] : -1;
            for (int s = 0; s < count; ++s) {
                uint8_t* d = planar ? f->extended_data[o] + s * bps
                                    : f->extended_data[0] + (s * outCh + o) * bps;
                if (mix.size() > 1) {
                    double sum = 0;
                    for (int i : mix)
                        sum += readSample(planar ? in->extended_data[i] + (from + s) * bps
                                                 : in->extended_data[0] + ((from + s) * inCh + i) * bps,
                                          fmt);
                    writeSample(d, fmt, sum);
                    continue;
                }
                if (src < 0) {
                    std::memset(d, fmt == AV_SAMPLE_FMT_U8 || fmt == AV_SAMPLE_FMT_U8P ? 0x80 : 0,
                                bps);
                    continue;
                }
                const uint8_t* sp = planar ? in->extended_data[src] + (from + s) * bps
                                           : in->extended_data[0] + ((from + s) * inCh + src) * bps;
                std::memcpy(d, sp, bps);
            }
        }
    }
    f->pts = in->pts;
    return f;
}

// The multiplexer's refusal of a run without pictures ("videoNecessary": DVD and SVCD
// program streams), "" when the run may start.
std::string missingVideo(KxEncodePipe* pipe, KxTask& task)
{
    KxMuxer* m = pipe->muxer();
    if (!m)
        return {};
    const Any need = m->getParam("videoNecessary");
    if (!need.isText() || need.asString().empty())
        return {};
    for (int i = 0; i < task.nrLinks(); ++i)
        if (task.linkAt(i).type == 1)
            return {};
    return need.asString();
}

} // namespace

// ------------------------------------------------------------------ run state

struct KxTranscoder::Run {
    struct Range {
        MediaTime in;
        int64_t out = kOpenEnd;   // ticks, kOpenEnd: to the end of the stream
    };
    struct Link {
        KxLink* link = nullptr;
        std::vector<Range> ranges;
        std::vector<MediaTime> rangeStarts;   // output time of each in point (-1: after the one before)
        std::vector<std::vector<int>> channelMap;   // per output channel: its inputs
        int range = 0;
        MediaTime offset;        // output time where the current range starts
        MediaTime outTime;       // output time written so far
        double total = 0;        // expected output, seconds
        bool done = false;
        bool waiting = false;    // finished its range, waits for the pipe to move on
        int64_t frames = 0;
        int64_t samples = 0;     // audio: samples written from the start of the output
        KxFramerate rate;
        double frameAspect = 0;  // video: the source's display aspect (its overrides included)
        std::unique_ptr<KxProcessPipe> proc;
        kxtl::StreamClock clock;
        kxtl::VideoRetimer retimer;
        kxtl::AudioSink sink;
        KxFrame lastAudio;       // audio: the samples written last (their format pads the end)
    };
    KxEncodePipe* enc = nullptr;
    std::vector<std::unique_ptr<Link>> links;
    std::string output;
    std::string input;
    int passes = 1;
    int64_t framesWritten = 0;
    // Progress reporting.
    int everyFrames = 0;
    double everySeconds = 0.2;
    Clock::time_point lastReport;
    int64_t framesAtReport = 0;
    double reported = 0;
    Clock::time_point started;
};

// ------------------------------------------------------------------ construction

KxTranscoder::KxTranscoder() : m_ownTask(new KxTask())
{
    m_task = m_ownTask.get();
}

KxTranscoder::KxTranscoder(KxTask* task)
{
    if (task) {
        m_task = task;
    } else {
        m_ownTask.reset(new KxTask());
        m_task = m_ownTask.get();
    }
}

KxTranscoder::~KxTranscoder()
{
    stop();
}

void KxTranscoder::setEncoder(KxEncodePipe* pipe)
{
    m_task->setEncoder(pipe);
    const Any g = m_params.get("getOut");
    if (pipe && g.isNumber())
        if (KxCodec* v = pipe->videoEncoder(0))
            try { v->setParam("getOut", g.asInt()); } catch (const KxException&) {}
}

KxEncodePipe* KxTranscoder::encoder() const
{
    return m_task->encoder();
}

void KxTranscoder::unlink()
{
    if (isTranscoding())
        return;
    m_task->clearLinks();
}

int KxTranscoder::link(KxDecodePipe* pipe, int type, int number, int outIndex,
                       const ProcessParams& params)
{
    if (isTranscoding())
        return setErr(-1, "link - the transcoder is running");
    const int r = m_task->addLink(pipe, type, number, outIndex, params);
    if (r < 0)
        return setErr(r, m_task->errorDesc());
    return 0;
}

int KxTranscoder::errorCode() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_errorCode;
}

const char* KxTranscoder::errorDesc() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_errorDesc.c_str();
}

int KxTranscoder::setErr(int code, const std::string& text)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_errorCode = code;
    m_errorDesc = text;
    return code;
}

void KxTranscoder::debugOutLinks() const
{
    KxDbgLog* d = kx_dbg();
    d->log(32, "Transcoder links: %d", m_task->nrLinks());
    for (int i = 0; i < m_task->nrLinks(); ++i) {
        const KxLink& l = m_task->linkAt(i);
        d->log(32, "  link %d: pipe %p (%s) stream %d/%d -> output %d%s, process %s", i,
               static_cast<void*>(l.pipe), l.pipe ? l.pipe->name() : "", l.type, l.number,
               l.outIndex, l.own ? " (own copy)" : "", Any(l.params).toString().c_str());
    }
}

// ------------------------------------------------------------------ parameters

int KxTranscoder::setParam(const char* name, const Any& value)
{
    if (!name)
        return -1;
    if (nameIs(name, "getOut") || nameIs(name, "writeLogfile") || nameIs(name, "twoPass") ||
        nameIs(name, "smartRender")) {
        if (!value.isNumber())
            return setErr(-1, std::string("setParam - '") + name + "' takes a number");
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_params.set(name, value.asInt());
        }
        if (nameIs(name, "getOut"))
            if (KxEncodePipe* p = encoder())
                if (KxCodec* v = p->videoEncoder(0))
                    try { v->setParam("getOut", value.asInt()); } catch (const KxException&) {}
        return 0;
    }
    if (nameIs(name, "metaName")) {
        std::lock_guard<std::mutex> l(m_lock);
        m_params.set(name, value);
        return 0;
    }
    if (nameIs(name, "progress")) {
        if (value.type() != Any::Dict)
            return setErr(-1, "setParam - 'progress' takes a dictionary");
        const AnyDict& d = value.asDict();
        const Any& f = d.get("frames");
        const Any& t = d.get("absoluteTime");
        if ((f.isValid() && (!f.isNumber() || f.asInt() <= 0)) ||
            (t.isValid() && (!t.isNumber() || t.asDouble() <= 0)))
            return setErr(-1, "setParam - 'progress' needs a positive \"frames\" or \"absoluteTime\"");
        std::lock_guard<std::mutex> l(m_lock);
        m_params.set(name, value);
        return 0;
    }
    if (nameIs(name, "secondPass") || nameIs(name, "srPossible"))
        return setErr(-1, std::string("setParam - '") + name + "' is read-only");
    return setErr(-1, std::string("setParam - unknown parameter '") + name + "'");
}

void KxTranscoder::getParam(const char* name, Any& value)
{
    if (nameIs(name, "secondPass")) {
        value = m_secondPass.load();
        return;
    }
    if (nameIs(name, "srPossible")) {
        // Every frame is encoded again: nothing is copied through.
        value = 0;
        return;
    }
    std::lock_guard<std::mutex> l(m_lock);
    if (const Any* v = name ? m_params.find(name) : nullptr) {
        value = *v;
        return;
    }
    if (nameIs(name, "getOut") || nameIs(name, "writeLogfile") || nameIs(name, "twoPass") ||
        nameIs(name, "smartRender")) {
        value = 0;
        return;
    }
    value.clear();
}

// ------------------------------------------------------------------ control

int KxTranscoder::transcode(KxTask* task, bool wait)
{
    if (isTranscoding())
        return setErr(-1, "transcode - already running");
    if (task && task != m_task) {
        KxEncodePipe* enc = m_task->encoder();
        m_task = task;
        if (!task->encoder())
            task->setEncoder(enc);
    }
    return start(wait);
}

int KxTranscoder::transcode(bool wait)
{
    if (isTranscoding())
        return setErr(-1, "transcode - already running");
    return start(wait);
}

void KxTranscoder::joinWorker()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

int KxTranscoder::start(bool wait)
{
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id())
        return setErr(-1, "transcode - cannot start from the transcoder's own callbacks");
    joinWorker();
    setErr(0, "");
    if (!encoder())
        return setErr(-1, "transcode - no encode pipe");
    if (m_task->nrLinks() == 0)
        return setErr(-1, "transcode - no linked streams");
    for (int i = 0; i < m_task->nrLinks(); ++i) {
        const KxLink& l = m_task->linkAt(i);
        if (l.type == 4)
            continue;
        if (!encoder()->encoder(l.type, l.outIndex))
            return setErr(-1, "transcode - the output has no " +
                                  std::string(l.type == 1 ? "video" : "audio") + " stream " +
                                  std::to_string(l.outIndex));
    }
    if (outputName(encoder()).empty())
        return setErr(-1, "transcode - no output file name");
    if (std::string err; checkFiles(err) != 0)
        return setErr(-1, "transcode - " + err);
    if (const std::string why = missingVideo(encoder(), *m_task); !why.empty())
        return setErr(-1, why);
    // Settings the run cannot follow are warnings: the run goes on without them (-16).
    std::string warning;
    {
        std::lock_guard<std::mutex> l(m_lock);
        if (m_params.get("smartRender").asBool())
            warning = "Smart rendering is not possible here: every frame is encoded again.";
        if (m_params.get("twoPass").asBool()) {
            KxCodec* v = encoder()->videoEncoder(0);
            if (!v || !v->getParam("twoPassPossible").asBool())
                warning += std::string(warning.empty() ? "" : "\n") + "Two-pass encoding is not possible with " +
                           (v ? v->name() : "this output") + ": one pass is run.";
        }
    }
    m_stopWanted = false;
    m_paused = false;
    m_secondPass = 0;
    m_result = 0;
    m_running = true;
    if (!warning.empty()) {
        kx_dbg()->log(8, "Transcoder: %s", warning.c_str());
        setErr(kWarning, warning);   // before the run starts: a later error replaces it
    }
    m_thread = std::thread([this] { guardedWorker(); });
    if (!wait)
        return warning.empty() ? 0 : kWarning;
    m_thread.join();
    return m_result;
}

int KxTranscoder::stop()
{
    std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> l(m_pauseLock);
        m_stopWanted = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable() && m_thread.get_id() == self)
        return 0;   // from a callback: the run ends when the callback returns
    static std::mutex joinLock;
    std::lock_guard<std::mutex> g(joinLock);
    // Only a running job's pipes are sure to be alive.
    const bool running = isTranscoding();
    if (running)
        setInputsInterrupted(true);
    joinWorker();
    if (running)
        setInputsInterrupted(false);
    return 0;
}

int KxTranscoder::pause()
{
    if (!isTranscoding())
        return -1;
    m_paused = true;
    m_cv.notify_all();
    return 0;
}

int KxTranscoder::unpause()
{
    if (!isTranscoding())
        return -1;
    {
        std::lock_guard<std::mutex> l(m_pauseLock);
        m_paused = false;
    }
    m_cv.notify_all();
    return 0;
}

bool KxTranscoder::waitIfPaused()
{
    if (m_stopWanted)
        return false;
    if (!m_paused)
        return true;
    cbPaused(true);
    {
        std::unique_lock<std::mutex> l(m_pauseLock);
        m_cv.wait(l, [this] { return !m_paused || m_stopWanted; });
    }
    if (m_stopWanted)
        return false;
    cbPaused(false);
    return true;
}

int KxTranscoder::outputFrame(KxFrame& out)
{
    KxEncodePipe* p = encoder();
    KxCodec* v = p ? p->videoEncoder(0) : nullptr;
    if (!v)
        return -1;
    const Any lock = v->getParam("outFrameLock");
    if (lock.type() != Any::Pointer || !lock.asPointer())
        return -1;
    std::lock_guard<std::mutex> g(*static_cast<std::mutex*>(lock.asPointer()));
    const Any f = v->getParam("outFrame");
    if (f.type() != Any::Pointer || !f.asPointer())
        return -1;
    out = *static_cast<KxFrame*>(f.asPointer());
    return out.isValid() ? 0 : -1;
}

// ------------------------------------------------------------------ the worker

void KxTranscoder::worker()
{
    Run run;
    run.enc = encoder();
    run.output = outputName(run.enc);
    run.started = Clock::now();
    AnyDict params;
    {
        std::lock_guard<std::mutex> l(m_lock);
        params = m_params;
    }
    const Any& prog = params.get("progress");
    if (prog.type() == Any::Dict) {
        const Any& f = prog.asDict().get("frames");
        const Any& t = prog.asDict().get("absoluteTime");
        if (f.isNumber() && f.asInt() > 0) {
            run.everyFrames = f.asInt();
            run.everySeconds = 0;
        } else if (t.isNumber() && t.asDouble() > 0) {
            run.everySeconds = t.asDouble();
        }
    }
    if (params.get("getOut").isNumber())
        if (KxCodec* v = run.enc->videoEncoder(0))
            try { v->setParam("getOut", params.get("getOut").asInt()); } catch (const KxException&) {}

    // The files stay under temporary names until the run's outcome is known.
    run.enc->setHoldOutput(true);
    int result = 0;
    for (int i = 0; i < m_task->nrLinks(); ++i) {
        KxLink& l = m_task->linkAt(i);
        if (l.type == 4)
            continue;   // subtitles reach the output through the video source's filters
        if (!l.pipe->isStreamEnabled(l.type, l.number) && !l.pipe->enableStream(l.type, l.number)) {
            result = setErr(-1, std::string("cannot read stream ") + std::to_string(l.number) +
                                    " of " + l.pipe->name() + ": " + l.pipe->errorDesc());
            break;
        }
        auto rl = std::make_unique<Run::Link>();
        rl->link = &l;
        if (run.input.empty())
            run.input = textOf(l.pipe->getParam("filename"));
        const Any d = l.pipe->streamParam(l.type, l.number, "duration");
        const double dur = d.isNumber() ? d.asDouble() : 0;
        const InOutPoints io = l.params.inOutPoints();
        if (!io.isEmpty() && io.isValid()) {
            for (int k = 0; k < io.size(); ++k) {
                Run::Range r;
                r.in = io.inPoint(k);
                r.out = io.hasOutPoint(k) ? io.outPoint(k).ticks() : kOpenEnd;
                rl->ranges.push_back(r);
            }
        } else {
            rl->ranges.push_back(Run::Range());
        }
        for (const Run::Range& r : rl->ranges) {
            const double end = r.out == kOpenEnd ? dur : std::min(dur > 0 ? dur : 1e300,
                                                                  MediaTime(r.out).seconds());
            rl->total += std::max(0.0, end - r.in.seconds());
        }
        // The ranges follow each other on the output's time line, each as long as it is
        // cut, whatever each stream gives inside it.
        MediaTime at;
        for (const Run::Range& r : rl->ranges) {
            rl->rangeStarts.push_back(at);
            at = r.out == kOpenEnd || at.ticks() < 0 ? MediaTime(-1)
                                                     : at + (MediaTime(r.out) - r.in);
        }
        rl->clock = kxtl::StreamClock(std::string(l.type == 1 ? "Video" : "Audio") + " stream " +
                                      std::to_string(l.number) + " of " +
                                      textOf(l.pipe->getParam("filename")));
        // An entry is an input index (-1: silence) or a vector of inputs mixed together.
        for (const Any& c : l.params.audioChannelMap()) {
            std::vector<int> ins;
            if (c.isNumber() && c.asInt() >= 0)
                ins.push_back(c.asInt());
            else if (c.type() == Any::Vector)
                for (const Any& x : c.asVector())
                    if (x.isNumber() && x.asInt() >= 0)
                        ins.push_back(x.asInt());
            rl->channelMap.push_back(std::move(ins));
        }
        if (l.type == 1) {
            const Any fr = l.pipe->streamParam(1, l.number, "framerate");
            if (fr.type() == Any::Framerate)
                rl->rate = fr.asFramerate();
            const Any fa = l.pipe->streamParam(1, l.number, "frameAspect");
            if (fa.isNumber())
                rl->frameAspect = fa.asDouble();
        }
        run.links.push_back(std::move(rl));
    }

    // Two passes where the video encoder can.
    bool twoPass = params.get("twoPass").asBool();
    if (twoPass) {
        KxCodec* v = run.enc->videoEncoder(0);
        if (!v || !v->getParam("twoPassPossible").asBool()) {
            kx_dbg()->log(8, "Transcoder: the video encoder cannot encode in two passes, one pass");
            twoPass = false;
        }
    }
    if (result == 0) {
        if (twoPass) {
            result = runPass(run, 1);
            run.enc->discardOutput();   // the second pass writes the file again
            if (result == 0) {
                m_secondPass = 1;
                result = runPass(run, 2);
            }
            run.enc->setParam("pass", 0);
        } else {
            result = runPass(run, 0);
        }
    }
    m_secondPass = 0;

    // A read given up for a stop is the stop, not a failure.
    if (result < 0 && m_stopWanted)
        result = 1;
    // A run that wrote nothing failed; a finished or stopped file goes into place.
    if (result == 0 || result == 1) {
        bool wrote = false;
        for (const auto& l : run.links)
            wrote = wrote || !l->outTime.isZero();
        if (!wrote && result == 0)
            result = setErr(-1, "nothing was written: the inputs gave no frame to encode");
        if (wrote && run.enc->commitOutput() != 0)
            result = setErr(-1, std::string("cannot finish the output: ") + run.enc->errorDesc());
    }
    run.enc->discardOutput();
    run.enc->setHoldOutput(false);

    if (params.get("writeLogfile").asBool() && !run.output.empty()) {
        const double secs = std::chrono::duration<double>(Clock::now() - run.started).count();
        if (FILE* f = std::fopen((run.output + ".log").c_str(), "w")) {
            const std::time_t now = std::time(nullptr);
            char when[64] = "";
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
            std::fprintf(f, "Transcode log, %s\n", when);
            std::fprintf(f, "Output: %s\n", run.output.c_str());
            for (const auto& l : run.links)
                std::fprintf(f, "Input: %s, %s stream %d -> output stream %d\n",
                             textOf(l->link->pipe->getParam("filename")).c_str(),
                             l->link->type == 1 ? "video" : "audio", l->link->number,
                             l->link->outIndex);
            std::fprintf(f, "Passes: %d\n", twoPass ? 2 : 1);
            std::fprintf(f, "Video frames: %lld\n", static_cast<long long>(run.framesWritten));
            std::fprintf(f, "Time: %.3f s\n", secs);
            std::fprintf(f, "Result: %s\n",
                         result == 0 ? "ok" : result == 1 ? "stopped by user" : errorDesc());
            std::fclose(f);
        }
    }

    if (result == 0) {
        const Any cmd = m_task->postprocessCommand();
        std::string text = textOf(cmd);
        if (text.find_first_not_of(" \t\r\n") != std::string::npos) {
            cbPostprocess(cmd);
            std::string err;
            const int r = kxRunCommand(text, run.output, run.input, &err);
            if (r != 0)
                kx_log()->warning("Post-process command failed (%d): %s", r,
                                  err.empty() ? text.c_str() : err.c_str());
        }
    }
    m_result = result;
    m_paused = false;
    cbFinished(result);
    m_running = false;
}

int KxTranscoder::runPass(Run& run, int pass)
{
    KxEncodePipe* enc = run.enc;
    if (pass > 0)
        enc->setParam("pass", pass);
    if (enc->open() != 0)
        return setErr(-1, std::string("cannot open the output: ") + enc->errorDesc());

    // Streams without a link (subtitle streams among them: their links are not read
    // frame by frame) end at once, so that the multiplexer does not wait for them.
    for (int t : {1, 2, 4}) {
        for (int n = 0; n < enc->nrStreams(t); ++n) {
            bool linked = false;
            for (const auto& l : run.links)
                linked = linked || (l->link->type == t && l->link->outIndex == n);
            if (!linked)
                enc->writeFrame(t, n, nullptr);
        }
    }

    // Per link: processing chain, first range.
    int result = 0;
    std::vector<KxDecodePipe*> pipes;
    for (auto& l : run.links) {
        l->range = 0;
        l->offset = MediaTime();
        l->outTime = MediaTime();
        l->done = l->waiting = false;
        l->frames = l->samples = 0;
        l->lastAudio.destroy();
        l->clock.reset();
        if (l->link->type == 1) {
            // Pictures go out at the output's frame rate, whatever the source's.
            KxCodec* venc = enc->encoder(1, l->link->outIndex);
            const Any fr = venc ? venc->getParam("framerate") : Any();
            l->retimer.reset(fr.type() == Any::Framerate ? fr.asFramerate() : KxFramerate(0, 0));
        }
        if (std::find(pipes.begin(), pipes.end(), l->link->pipe) == pipes.end())
            pipes.push_back(l->link->pipe);
        l->proc.reset();
        const FiltersState fs = l->link->params.filters();
        const AnyVector names = fs.names(true);
        if (!names.empty()) {
            std::string err;
            l->proc.reset(kxMakeProcessPipe(fs, l->link->type, err));
            if (!l->proc) {
                result = setErr(-1, err);
                break;
            }
        }
    }
    // Position every pipe at the first in point of its links: a second pass starts over,
    // and a pipe that was looked into since it opened is back at its start.
    for (KxDecodePipe* p : pipes) {
        if (result != 0)
            break;
        MediaTime first(std::numeric_limits<int64_t>::max());
        for (auto& l : run.links)
            if (l->link->pipe == p)
                first = std::min(first, l->ranges[0].in);
        if (p->seekTime(first) != 0)
                result = setErr(-1, std::string("cannot seek in ") +
                                        textOf(p->getParam("filename")) + ": " + p->errorDesc());
    }

    double total = 0;
    for (auto& l : run.links)
        total = std::max(total, l->total);
    run.reported = 0;
    run.lastReport = Clock::now();
    run.framesAtReport = 0;
    int64_t passFrames = 0;

    auto report = [&](bool force) {
        double frac = 1.0;
        for (auto& l : run.links)
            if (!l->done && l->total > 0)
                frac = std::min(frac, l->outTime.seconds() / l->total);
        frac = std::clamp(frac, 0.0, 0.999);
        if (frac < run.reported)
            frac = run.reported;
        const auto now = Clock::now();
        bool due = force;
        if (run.everyFrames > 0)
            due = due || passFrames - run.framesAtReport >= run.everyFrames;
        else
            due = due || std::chrono::duration<double>(now - run.lastReport).count() >= run.everySeconds;
        if (!due)
            return;
        run.reported = frac;
        run.lastReport = now;
        run.framesAtReport = passFrames;
        cbProgress(frac);
    };

    // Pictures reach the video encoder here, one per output frame.
    auto pictureWriter = [&](Run::Link* l) {
        return [&, l](const KxFrame& picture, int64_t index, const MediaTime& t) {
            KxFrame f = picture;
            f.pts = t;
            f.position = index;
            if (enc->writeFrame(1, l->link->outIndex, &f) != 0)
                return setErr(-1, std::string("encoding failed: ") + enc->errorDesc());
            run.framesWritten++;
            passFrames++;
            return 0;
        };
    };
    // A link that has nothing more to give: the last picture lasts to the end of its
    // time, filters give what they still hold.
    // Silence in the format of `like` from the link's last sample up to output sample `upTo`.
    auto fillSilence = [&](Run::Link* l, const AVFrame* like, int64_t upTo) {
        const int sr = like->sample_rate;
        std::string err;
        while (l->samples < upTo) {
            const int n = static_cast<int>(std::min<int64_t>(upTo - l->samples, sr));
            AVFrame* quiet = kxtl::silenceLike(like, n);
            if (!quiet)
                return setErr(-3, "out of memory");
            KxFrame q;
            q.setAVFrame(quiet);
            av_frame_free(&quiet);
            q.pts = MediaTime(l->samples, static_cast<int64_t>(sr));
            if (l->sink.write(enc, l->link->outIndex, l->proc.get(), q, l->samples, err) != 0)
                return setErr(-1, err);
            l->samples += n;
        }
        l->outTime = MediaTime(l->samples, static_cast<int64_t>(sr));
        return 0;
    };
    // A link that has nothing more to give waits for the others: the streams end together
    // (see endTogether below).
    auto finishLink = [&](Run::Link* l) {
        l->done = true;
        return 0;
    };
    // Every stream lasts as long as the longest: the last picture stays, the sound is
    // silent; then the filters give what they still hold.
    auto endTogether = [&]() {
        MediaTime end;
        for (auto& l : run.links)
            end = std::max(end, l->outTime);
        for (auto& l : run.links) {
            int r = 0;
            if (l->link->type == 1) {
                r = l->retimer.finish(end, pictureWriter(l.get()));
            } else {
                if (const AVFrame* like = l->lastAudio.avframe())
                    r = fillSilence(l.get(), like, std::llround(end.seconds() * like->sample_rate));
                std::string err;
                if (r == 0 && l->sink.finish(enc, l->link->outIndex, l->proc.get(), err) != 0)
                    r = setErr(-1, err);
            }
            if (r != 0)
                return r;
        }
        return 0;
    };

    KxFrame frame;
    while (result == 0) {
        if (!waitIfPaused()) {
            result = 1;
            break;
        }
        // The link that is furthest behind reads next.
        Run::Link* cur = nullptr;
        bool anyLeft = false;
        for (auto& l : run.links) {
            if (l->done)
                continue;
            anyLeft = true;
            if (!l->waiting && (!cur || l->outTime < cur->outTime))
                cur = l.get();
        }
        if (!anyLeft)
            break;
        if (!cur) {
            // Every link left waits for its next range: move each pipe on.
            for (KxDecodePipe* p : pipes) {
                MediaTime next(std::numeric_limits<int64_t>::max());
                bool any = false;
                for (auto& l : run.links) {
                    if (l->link->pipe != p || l->done)
                        continue;
                    any = true;
                    l->waiting = false;
                    l->range++;
                    const MediaTime start = l->rangeStarts[l->range];
                    l->offset = start.ticks() >= 0 ? start : l->outTime;
                    l->clock.reset();
                    next = std::min(next, l->ranges[l->range].in);
                }
                if (any && p->seekTime(next) != 0)
                    result = setErr(-1, std::string("cannot seek: ") + p->errorDesc());
            }
            continue;
        }
        auto endRange = [&](Run::Link* l) {
            if (l->range + 1 < static_cast<int>(l->ranges.size()))
                l->waiting = true;
            else
                result = finishLink(l);
        };
        KxLink& lk = *cur->link;
        const int r = lk.pipe->readFrame(lk.type, lk.number, frame);
        if (r == 1) {
            // The stream ended: later ranges have nothing to give either.
            result = finishLink(cur);
            continue;
        }
        if (r < 0) {
            result = setErr(-1, std::string("cannot read ") + textOf(lk.pipe->getParam("filename")) +
                                    ": " + lk.pipe->errorDesc());
            break;
        }
        const Run::Range& range = cur->ranges[cur->range];
        if (lk.type == 1) {
            const KxFramerate rate = frame.framerate.isValid() ? frame.framerate : cur->rate;
            const MediaTime t = cur->clock.place(frame.pts, MediaTime(1, rate));
            if (t < range.in)
                continue;
            if (range.out != kOpenEnd && t.ticks() >= range.out) {
                endRange(cur);
                continue;
            }
            frame.pts = cur->offset + (t - range.in);
            frame.position = cur->frames;
            // The picture carries the display aspect the input describes, so that the
            // output fits it in unstretched.
            if (AVFrame* av = frame.avframe(); av && cur->frameAspect > 0 && av->width > 0 && av->height > 0)
                av->sample_aspect_ratio = av_d2q(cur->frameAspect * av->height / av->width, 100000);
            const KxFrame* out = &frame;
            if (cur->proc) {
                cur->proc->pushFrame(&frame);
                if (cur->proc->processFrame(0, 0) != 0) {
                    result = setErr(-1, std::string("filter error: ") + cur->proc->errorDesc());
                    break;
                }
                out = cur->proc->outputFrame();
            }
            if (out && (result = cur->retimer.push(*out, frame.pts, pictureWriter(cur))) != 0)
                break;
            cur->frames++;
            cur->outTime = frame.pts + MediaTime(1, rate);
        } else {
            const AVFrame* af = frame.avframe();
            if (!af || af->nb_samples <= 0 || af->sample_rate <= 0)
                continue;
            const int sr = af->sample_rate;
            const MediaTime t = cur->clock.place(frame.pts, MediaTime(static_cast<int64_t>(af->nb_samples), static_cast<int64_t>(sr)));
            // Sample positions relative to the range's in point.
            const int64_t rel = std::llround((t - range.in).seconds() * sr);
            const int64_t limit = range.out == kOpenEnd
                                      ? std::numeric_limits<int64_t>::max()
                                      : std::llround((MediaTime(range.out) - range.in).seconds() * sr);
            if (rel >= limit) {
                endRange(cur);
                continue;
            }
            // The frame's first sample on the output. Container timestamps are rounded (to
            // the millisecond in Matroska, FLV and others), so a frame that follows the
            // samples already given within that rounding continues them: taken at its own
            // rounded time it would lose (or repeat) a few samples at every frame, which
            // clicks and makes the encoders work much harder.
            int64_t pos = std::llround(cur->offset.seconds() * sr) + rel;
            if (cur->samples > 0 && std::llabs(pos - cur->samples) <= audioJitter(sr))
                pos = cur->samples;
            // Samples before the in point, or already given (overlapping frames, a seek
            // that lands before them), are left out; the first sample kept is the next
            // one the output needs.
            const int64_t from = std::max<int64_t>(std::max<int64_t>(0, -rel), cur->samples - pos);
            const int64_t end = std::min<int64_t>(af->nb_samples, limit - rel);
            if (end <= from)
                continue;
            const int count = static_cast<int>(end - from);
            AVFrame* slice = (from == 0 && count == af->nb_samples && cur->channelMap.empty())
                                 ? av_frame_clone(af)
                                 : audioSlice(af, static_cast<int>(from), count, cur->channelMap);
            if (!slice) {
                result = setErr(-3, "out of memory");
                break;
            }
            KxFrame piece;
            piece.setAVFrame(slice);
            // A hole before the samples (audio that starts late, a gap in the stream, a
            // range the stream ends early in) is filled with silence.
            result = fillSilence(cur, slice, pos + from);
            av_frame_free(&slice);
            if (result != 0)
                break;
            piece.pts = MediaTime(cur->samples, static_cast<int64_t>(sr));
            cur->lastAudio = piece;
            std::string err;
            if (cur->sink.write(enc, lk.outIndex, cur->proc.get(), piece, cur->samples, err) != 0) {
                result = setErr(-1, err);
                break;
            }
            cur->samples += count;
            cur->outTime = MediaTime(cur->samples, static_cast<int64_t>(sr));
            if (run.links.size() == 1 || std::none_of(run.links.begin(), run.links.end(),
                                                      [](const auto& l) { return l->link->type == 1; }))
                passFrames++;
        }
        cbProcess();
        report(false);
    }

    if (result == 0 && !m_stopWanted)
        result = endTogether();
    if (result == 0 && m_stopWanted)
        result = 1;
    if (KxMuxer* m = enc->muxer())
        cbMuxClose(m);
    const int rc = enc->close();
    for (auto& l : run.links)
        if (l->proc) {
            l->proc->close();
            l->proc.reset();
        }
    if (result == 0 && rc != 0)
        result = setErr(-1, std::string("cannot finish the output: ") + enc->errorDesc());
    if (result == 0) {
        run.reported = 1.0;
        cbProgress(1.0);
    }
    return result;
}
