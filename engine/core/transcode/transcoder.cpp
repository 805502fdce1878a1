// The transcoder: one worker thread per run reads the links, processes and encodes.
//
// A link joins one stream of a decode pipe to one stream of the encode pipe, with its
// processing (filters, in and out points, channel map). The worker turns the task's links
// into a Run (run.h): per link its ranges, laid end to end on the output's time line, and
// the expected length for the progress. It then runs one pass, or two where the video
// encoder encodes in two passes (the first pass's output is thrown away), each pass
// reading every link from its first in point (pass.cpp). The files stay under temporary
// names until the run's outcome is known; a run that ends well goes into place, then the
// log file and the post-process command follow.

#include "kxplugcore/transcoder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/outputfiles.h"
#include "run.h"

namespace {

using kxtl::Clock;
using kxtl::kOpenEnd;
// The transcoder whose worker runs on this thread (its callbacks call back in on it). Read
// without touching the thread object, which its starter may still be assigning.
thread_local const KxTranscoder* tWorkerOf = nullptr;

bool nameIs(const char* a, const char* b)
{
    return a && std::strcmp(a, b) == 0;
}

// The main output file of a pipe's "filename".
std::string outputName(KxEncodePipe* pipe)
{
    const std::vector<std::string> files = KxOutputFiles::files(pipe);
    return files.empty() ? std::string() : files.front();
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
        if (task.linkAt(i).type == KX_STREAM_VIDEO)
            return {};
    return need.asString();
}

} // namespace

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
            try {
                v->setParam("getOut", g.asInt());
            } catch (const KxException&) {
            }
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
                    try {
                        v->setParam("getOut", value.asInt());
                    } catch (const KxException&) {
                    }
        return 0;
    }
    if (nameIs(name, "metaName")) {
        std::lock_guard<std::mutex> l(m_lock);
        m_params.set(name, value);
        return 0;
    }
    if (nameIs(name, "readFiles")) {
        bool texts = value.type() == Any::Vector;
        if (texts)
            for (const Any& f : value.asVector())
                texts = texts && f.isText();
        if (!texts)
            return setErr(-1, "setParam - 'readFiles' takes a vector of file names");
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
    if (tWorkerOf != this && m_thread.joinable())
        m_thread.join();
}

int KxTranscoder::start(bool wait)
{
    if (tWorkerOf == this)
        return setErr(-1, "transcode - cannot start from the transcoder's own callbacks");
    joinWorker();
    setErr(0, "");
    if (!encoder())
        return setErr(-1, "transcode - no encode pipe");
    if (m_task->nrLinks() == 0)
        return setErr(-1, "transcode - no linked streams");
    for (int i = 0; i < m_task->nrLinks(); ++i) {
        const KxLink& l = m_task->linkAt(i);
        if (l.type == KX_STREAM_SUBPIC)
            continue;
        if (!encoder()->encoder(l.type, l.outIndex))
            return setErr(-1, "transcode - the output has no " +
                                  std::string(l.type == KX_STREAM_VIDEO ? "video" : "audio") + " stream " +
                                  std::to_string(l.outIndex));
    }
    if (outputName(encoder()).empty())
        return setErr(-1, "transcode - no output file name");
    if (std::string err; checkFiles(err) != 0)
        return setErr(-1, "transcode - " + err);
    if (const std::string why = missingVideo(encoder(), *m_task); !why.empty())
        return setErr(-1, why);
    // The "out" folder of the output-folder preference is made here, for every caller.
    m_madeFolders.clear();
    if (std::string err; KxOutputFiles::makeOutFolders(KxOutputFiles::files(encoder()), m_madeFolders, err) != 0)
        return setErr(-1, "transcode - " + err);
    // Settings the run cannot follow are warnings: the run goes on without them (StartedWithWarning).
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
        setErr(StartedWithWarning, warning); // before the run starts: a later error replaces it
    }
    m_thread = std::thread([this] {
        tWorkerOf = this;
        guardedWorker();
        tWorkerOf = nullptr;
    });
    if (!wait)
        return warning.empty() ? 0 : StartedWithWarning;
    m_thread.join();
    return m_result;
}

int KxTranscoder::stop()
{
    {
        std::lock_guard<std::mutex> l(m_pauseLock);
        m_stopWanted = true;
    }
    m_cv.notify_all();
    endPostprocess();
    if (tWorkerOf == this)
        return 0; // from a callback: the run ends when the callback returns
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

void KxTranscoder::setInputsInterrupted(bool on)
{
    for (int i = 0; i < m_task->nrLinks(); ++i) {
        KxDecodePipe* p = m_task->linkAt(i).pipe;
        if (!p)
            continue;
        try {
            p->setParam("interrupt", on ? 1 : 0);
        } catch (const KxException&) {
            // A pipe without blocking reads has nothing to interrupt.
        }
    }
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


// ------------------------------------------------------------------ the run's links

KxTranscoder::Run::Link::Link(KxLink& l) : link(&l)
{
    const Any d = l.pipe->streamParam(l.type, l.number, "duration");
    setRanges(d.isNumber() ? d.asDouble() : 0);
    clock = kxtl::StreamClock(std::string(l.type == KX_STREAM_VIDEO ? "Video" : "Audio") + " stream " +
                              std::to_string(l.number) + " of " + textOf(l.pipe->getParam("filename")));
    setChannelMap();
    if (l.type == KX_STREAM_VIDEO) {
        const Any fr = l.pipe->streamParam(KX_STREAM_VIDEO, l.number, "framerate");
        if (fr.type() == Any::Framerate)
            rate = fr.asFramerate();
        const Any fa = l.pipe->streamParam(KX_STREAM_VIDEO, l.number, "frameAspect");
        if (fa.isNumber())
            frameAspect = fa.asDouble();
    }
}

void KxTranscoder::Run::Link::setRanges(double duration)
{
    const InOutPoints io = link->params.inOutPoints();
    if (!io.isEmpty() && io.isValid()) {
        for (int k = 0; k < io.size(); ++k) {
            Range r;
            r.in = io.inPoint(k);
            r.out = io.hasOutPoint(k) ? io.outPoint(k).ticks() : kOpenEnd;
            ranges.push_back(r);
        }
    } else {
        ranges.push_back(Range());
    }
    for (const Range& r : ranges) {
        const double end = r.out == kOpenEnd ? duration
                                             : std::min(duration > 0 ? duration : 1e300, MediaTime(r.out).seconds());
        total += std::max(0.0, end - r.in.seconds());
    }
    // The ranges follow each other on the output's time line, each as long as it is cut,
    // whatever each stream gives inside it.
    MediaTime at;
    for (const Range& r : ranges) {
        rangeStarts.push_back(at);
        at = r.out == kOpenEnd || at.ticks() < 0 ? MediaTime(-1) : at + (MediaTime(r.out) - r.in);
    }
}

// An entry is an input index (-1: silence) or a vector of inputs mixed together.
void KxTranscoder::Run::Link::setChannelMap()
{
    std::vector<std::vector<int>> map;
    for (const Any& c : link->params.audioChannelMap()) {
        std::vector<int> ins;
        if (c.isNumber() && c.asInt() >= 0)
            ins.push_back(c.asInt());
        else if (c.type() == Any::Vector)
            for (const Any& x : c.asVector())
                if (x.isNumber() && x.asInt() >= 0)
                    ins.push_back(x.asInt());
        map.push_back(std::move(ins));
    }
    slicer.setChannelMap(std::move(map));
}

int KxTranscoder::makeLinks(Run& run)
{
    for (int i = 0; i < m_task->nrLinks(); ++i) {
        KxLink& l = m_task->linkAt(i);
        if (l.type == KX_STREAM_SUBPIC)
            continue; // subtitles reach the output through the video source's filters
        if (!l.pipe->isStreamEnabled(l.type, l.number) && !l.pipe->enableStream(l.type, l.number))
            return setErr(-1, std::string("cannot read stream ") + std::to_string(l.number) +
                                  " of " + l.pipe->name() + ": " + l.pipe->errorDesc());
        if (run.input.empty())
            run.input = textOf(l.pipe->getParam("filename"));
        run.links.push_back(std::make_unique<Run::Link>(l));
    }
    return 0;
}

// ------------------------------------------------------------------ the worker

void KxTranscoder::guardedWorker()
{
    try {
        worker();
    } catch (const std::exception& e) {
        // The run's files stay under their temporary names and go with the pipe's stage.
        if (KxEncodePipe* enc = encoder()) {
            enc->discardOutput();
            enc->setHoldOutput(false);
        }
        m_result = setErr(-1, std::string("the run stopped on an error: ") + e.what());
        m_secondPass = 0;
        m_paused = false;
        cbFinished(m_result);
        m_running = false;
    }
}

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
    run.progress.configure(params.get("progress"));
    if (params.get("getOut").isNumber())
        if (KxCodec* v = run.enc->videoEncoder(0))
            try {
                v->setParam("getOut", params.get("getOut").asInt());
            } catch (const KxException&) {
            }

    // The files stay under temporary names until the run's outcome is known.
    run.enc->setHoldOutput(true);
    int result = makeLinks(run);
    const bool twoPass = params.get("twoPass").asBool() && twoPassPossible(run);
    if (result == 0) {
        countLeftOutAfresh(run);
        result = runPasses(run, twoPass);
        reportLeftOut(run);
    }
    m_secondPass = 0;
    result = settleOutput(run, result);

    if (params.get("writeLogfile").asBool() && !run.output.empty())
        writeLogfile(run, twoPass, result);
    if (result == 0)
        result = runPostprocess(run, result);
    else
        for (const std::string& folder : m_madeFolders)
            ::rmdir(folder.c_str()); // only when nothing else went in
    m_result = result;
    m_paused = false;
    cbFinished(result);
    m_running = false;
}

bool KxTranscoder::twoPassPossible(Run& run)
{
    KxCodec* v = run.enc->videoEncoder(0);
    if (v && v->getParam("twoPassPossible").asBool())
        return true;
    kx_dbg()->log(8, "Transcoder: the video encoder cannot encode in two passes, one pass");
    return false;
}

int KxTranscoder::runPasses(Run& run, bool twoPass)
{
    if (!twoPass)
        return Pass(*this, run).run(0);
    int result = Pass(*this, run).run(1);
    run.enc->discardOutput(); // the second pass writes the file again
    if (result == 0) {
        m_secondPass = 1;
        result = Pass(*this, run).run(2);
    }
    run.enc->setParam("pass", 0);
    return result;
}

void KxTranscoder::countLeftOutAfresh(Run& run)
{
    for (const auto& l : run.links)
        l->link->pipe->setStreamParam(l->link->type, l->link->number, "leftOut", Any());
}

namespace {

// A time in a file as "hh:mm:ss.t".
std::string leftOutClock(double seconds)
{
    const long long tenths = std::llround(std::max(0.0, seconds) * 10);
    return KxUtil::format("%02lld:%02lld:%02lld.%lld", tenths / 36000, tenths / 600 % 60, tenths / 10 % 60,
                          tenths % 10);
}

} // namespace

void KxTranscoder::reportLeftOut(const Run& run)
{
    for (const auto& l : run.links) {
        const KxLink& k = *l->link;
        const Any r = k.pipe->streamParam(k.type, k.number, "leftOut");
        if (r.type() != Any::Dict)
            continue;
        const AnyDict& d = r.asDict();
        const int count = d.get("count").isNumber() ? d.get("count").asInt() : 0;
        if (count <= 0)
            continue;
        const int listed = d.get("listed").isNumber() ? d.get("listed").asInt() : 0;
        std::string when;
        if (d.get("from").isNumber() && d.get("to").isNumber())
            when = count == 1 || d.get("from").asDouble() == d.get("to").asDouble()
                       ? " at " + leftOutClock(d.get("from").asDouble())
                       : " from " + leftOutClock(d.get("from").asDouble()) + " to " +
                             leftOutClock(d.get("to").asDouble());
        const double seconds = d.get("seconds").isNumber() ? d.get("seconds").asDouble() : 0;
        kx_log()->warning(
            "%s: %d %s the %s decoder refused %s left out%s, %.2f s in all%s", textOf(d.get("stream")).c_str(), count,
            count == 1 ? "piece of data" : "pieces of data", textOf(d.get("decoder")).c_str(),
            count == 1 ? "is" : "are", when.c_str(), seconds,
            listed < count ? KxUtil::format(" (%d listed above, %d not)", listed, count - listed).c_str() : "");
    }
}

// A finished file goes into place; a run that wrote nothing failed. A stopped run's file
// goes into place when every output stream has a frame a decoder reads in it; otherwise the
// earlier file stays, and the reason (the error text of the stop) says that nothing was
// written.
int KxTranscoder::settleOutput(Run& run, int result)
{
    // A read given up for a stop is the stop, not a failure.
    if (result < 0 && m_stopWanted)
        result = 1;
    if (result == 1)
        setErr(1, ""); // what the run met on its way to the stop is no reason any more
    // A file written in place has lost its earlier content: a run that does not finish it
    // says so in its reason.
    const bool inPlace = run.enc->outputReplacedInPlace();
    if (result == 0 || result == 1) {
        bool wrote = false;
        for (const auto& l : run.links)
            wrote = wrote || !l->outTime.isZero();
        if (!wrote && result == 0)
            result = setErr(-1, "nothing was written: the inputs gave no frame to encode");
        if (result == 1 && !stopKeepsOutput(run, wrote))
            wrote = false;
        if (wrote && run.enc->commitOutput([this] { return m_stopWanted.load(); }) != 0)
            result = m_stopWanted ? setErr(1, std::string("stopped: ") + run.enc->errorDesc())
                                  : setErr(-1, std::string("cannot finish the output: ") + run.enc->errorDesc());
    }
    if (inPlace && result != 0) {
        const std::string note = "\"" + run.output + "\" was written in place and is incomplete";
        const std::string why = errorDesc();
        if (why.find("written in place") == std::string::npos)
            setErr(result, why.empty() ? (result == 1 ? "stopped: " : "") + note : why + "; " + note);
    }
    run.enc->discardOutput();
    run.enc->setHoldOutput(false);
    return result;
}

bool KxTranscoder::stopKeepsOutput(Run& run, bool wrote)
{
    std::vector<std::pair<int, int>> streams;
    for (const auto& l : run.links) {
        const std::pair<int, int> s(l->link->type, l->link->outIndex);
        if (std::find(streams.begin(), streams.end(), s) == streams.end())
            streams.push_back(s);
    }
    const int decoded = wrote ? run.enc->outputStreamsWithFrames(static_cast<int>(streams.size())) : 0;
    if (decoded < 0 || decoded >= static_cast<int>(streams.size()))
        return true;
    if (run.enc->outputReplacedInPlace())
        setErr(1, "stopped before every output stream had a frame: \"" + run.output +
                      "\" was written in place and is incomplete: it holds no complete stream");
    else
        setErr(1, "stopped before every output stream had a frame: nothing was written" +
                      std::string(KxOutputFiles::existing({run.output}).empty()
                                      ? ""
                                      : ", \"" + run.output + "\" stays as it was"));
    return false;
}

// The log file is an output like the others (KxOutputStage: a temporary name, renamed into
// place), checked before the run with them (checkFiles) and again as it is written; one
// that cannot be written is said in the user log.
void KxTranscoder::writeLogfile(const Run& run, bool twoPass, int result)
{
    const std::string log = KxOutputFiles::logfileOf(run.output);
    if (log.empty())
        return;
    const double secs = std::chrono::duration<double>(Clock::now() - run.started).count();
    std::string err;
    KxOutputStage stage;
    std::FILE* f = nullptr;
    if (KxOutputFiles::checkProgramFiles({log}, err) == 0 && KxOutputFiles::checkTargets({log}, err) == 0)
        f = stage.create(log, err, KxOutputStage::Links::Refuse);
    if (f) {
        stage.beginWriting(log);
        const std::time_t now = std::time(nullptr);
        char when[64] = "";
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
        std::fprintf(f, "Transcode log, %s\n", when);
        std::fprintf(f, "Output: %s\n", run.output.c_str());
        for (const auto& l : run.links)
            std::fprintf(f, "Input: %s, %s stream %d -> output stream %d\n",
                         textOf(l->link->pipe->getParam("filename")).c_str(), l->isVideo() ? "video" : "audio",
                         l->link->number, l->link->outIndex);
        std::fprintf(f, "Passes: %d\n", twoPass ? 2 : 1);
        std::fprintf(f, "Video frames: %lld\n", static_cast<long long>(run.framesWritten));
        std::fprintf(f, "Time: %.3f s\n", secs);
        std::fprintf(f, "Result: %s\n", result == 0 ? "ok" : result == 1 ? "stopped by user"
                                                                         : errorDesc());
        const bool failed = std::ferror(f) != 0;
        errno = 0;
        if (std::fclose(f) != 0 || failed)
            stage.setFailed(log, std::strerror(errno ? errno : EIO));
        if (stage.commit(err) == 0)
            return;
    }
    kx_log()->warning("The log file \"%s\" was not written: %s", log.c_str(), err.c_str());
}

int KxTranscoder::runPostprocess(const Run& run, int result)
{
    const Any cmd = m_task->postprocessCommand();
    const std::string text = textOf(cmd);
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return result;
    cbPostprocess(cmd);
    pid_t pid = 0;
    std::string err;
    {
        // A stop from here on finds the command's process (endPostprocess), or has come
        // before it and keeps it from starting.
        std::lock_guard<std::mutex> l(m_commandLock);
        if (m_stopWanted)
            return setErr(1, "stopped before the post-process command \"" + text + "\" started: \"" + run.output +
                                 "\" is complete; the command was not run");
        const int r = kxSpawnCommand(text, run.output, run.input, pid, err);
        if (r != 0) {
            if (r < 0)
                kx_log()->warning("Post-process command failed (-1): %s", err.c_str());
            return result;
        }
        m_commandPid = pid;
    }
    // Waited for without being reaped, so that a stop never signals another process that
    // took its id.
    int r = kxWaitCommand(pid, false, err);
    {
        std::lock_guard<std::mutex> l(m_commandLock);
        m_commandPid = 0;
    }
    m_commandCv.notify_all();
    std::string ignored;
    kxWaitCommand(pid, true, ignored);
    if (m_stopWanted)
        return setErr(1, "stopped during the post-process command \"" + text + "\", which was ended: \"" +
                             run.output + "\" is complete");
    if (r != 0)
        kx_log()->warning("Post-process command failed (%d): %s", r, err.empty() ? text.c_str() : err.c_str());
    return result;
}

void KxTranscoder::endPostprocess()
{
    std::unique_lock<std::mutex> l(m_commandLock);
    if (m_commandPid <= 0)
        return;
    // The command's process group (kxSpawnCommand): the command and what it started. Its
    // leader is not reaped before m_commandPid is cleared, so the group's id is still its own.
    const pid_t pid = m_commandPid;
    ::kill(-pid, SIGTERM);
    // A command that does not end on its own is made to.
    if (!m_commandCv.wait_for(l, std::chrono::seconds(5), [this] { return m_commandPid <= 0; }))
        ::kill(-pid, SIGKILL);
}
