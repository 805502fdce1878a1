// Batch lists and the batch processor.

#include "kxplugcore/batch.h"

#include <algorithm>
#include <memory>

#include "concatpipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/kxutil.h"
#include "kxplugcore/log.h"
#include "kxplugcore/xmlparser.h"

// The enabled tasks' output files: no two are one file (batchcheck.cpp).
int kxCheckBatchOutputs(const KxBatchList& list, std::string& err);
// A task state's values have the kinds and ranges the batch run reads (taskcheck.cpp).
int kxCheckTaskState(const KxTaskState& state, std::string& err);

namespace {

const char* const kRootTag = "HalvexBatchList";

std::string textOf(const Any& v)
{
    return v.isText() ? v.asString() : std::string();
}

}  // namespace

// ================================================================ KxBatchList

int KxBatchList::load(const Any& path)
{
    const std::string file = textOf(path);
    KxReadCheck check(file);
    AnyDict root;
    std::string tag;
    if (XmlParser::restoreDict(path, root, &tag) != 0 || tag != kRootTag) {
        KxReadCheck::setLastError(file + ": not a readable batch list");
        return -1;
    }
    std::vector<KxTaskState> loaded;
    if (check.kind(root, "tasks", Any::Vector, true)) {
        const AnyVector& tasks = root.get("tasks").asVector();
        for (int i = 0; i < tasks.size() && check.ok(); ++i) {
            check.setContext("task " + std::to_string(i + 1));
            if (!check.valueKind(tasks[i], "task", Any::Dict))
                break;
            KxTaskState st(tasks[i].asDict());
            if (st.check(check))
                loaded.push_back(std::move(st));
        }
    }
    if (!check.ok()) {
        KxReadCheck::setLastError(check.error());
        kx_dbg()->log(KX_DBG_ERROR, "%s", check.error().c_str());
        return -1;
    }
    m_tasks.swap(loaded);
    return 0;
}

int KxBatchList::save(const Any& path) const
{
    AnyVector tasks;
    for (const KxTaskState& t : m_tasks)
        tasks.append(Any(static_cast<const AnyDict&>(t)));
    return XmlParser::storeDict(path, AnyDict{{"tasks", tasks}}, kRootTag, Any("2.0"));
}

void KxBatchList::remove(int t)
{
    if (t >= 0 && t < size())
        m_tasks.erase(m_tasks.begin() + t);
}

int KxBatchList::removeSegment(int t, int s)
{
    if (t < 0 || t >= size())
        return -1;
    return m_tasks[t].removeSegment(s);
}

bool KxBatchList::moveTask(int t, int delta)
{
    const int to = t + delta;
    if (t < 0 || t >= size() || to < 0 || to >= size())
        return false;
    KxTaskState moved = m_tasks[t];
    m_tasks.erase(m_tasks.begin() + t);
    m_tasks.insert(m_tasks.begin() + to, std::move(moved));
    return true;
}

void KxBatchList::setTaskEnabled(int t, bool on)
{
    if (t >= 0 && t < size())
        m_tasks[t].setEnabled(on);
}

void KxBatchList::setSegmentEnabled(int t, int s, bool on)
{
    if (t >= 0 && t < size())
        m_tasks[t].setSegmentEnabled(s, on);
}

bool KxBatchList::hasOutputFile(const Any& name, int except) const
{
    const std::string n = textOf(name);
    for (int i = 0; i < size(); ++i)
        if (i != except && textOf(m_tasks[i].outputFilename()) == n)
            return true;
    return false;
}

bool KxBatchList::operator==(const KxBatchList& o) const
{
    if (size() != o.size())
        return false;
    for (int i = 0; i < size(); ++i)
        if (static_cast<const AnyDict&>(m_tasks[i]) != static_cast<const AnyDict&>(o.m_tasks[i]))
            return false;
    return true;
}

KxBatchProcessCb::~KxBatchProcessCb() = default;

// ================================================================ KxBatchProcessor

// The transcoder of one task: hands its reports to the batch thread.
class KxBatchProcessor::Runner : public KxTranscoder {
public:
    explicit Runner(KxBatchProcessor* bp) : m_bp(bp) {}
    ~Runner() override { stop(); }
    int cbProgress(double f) override
    {
        m_bp->post(Event{0, f, 0});
        return 0;
    }
    int cbFinished(int r) override
    {
        m_bp->post(Event{1, 0, r});
        return 0;
    }

private:
    KxBatchProcessor* m_bp;
};

KxBatchProcessor::KxBatchProcessor() = default;

KxBatchProcessor::~KxBatchProcessor()
{
    stop();
}

int KxBatchProcessor::init(const KxBatchList& list)
{
    if (m_running)
        return -1;
    m_error.clear();
    for (int i = 0; i < list.size(); ++i)
        if (!list.at(i).isValid() || list.at(i).nrStreams() == 0) {
            m_error = "task " + std::to_string(i + 1) + " is not a runnable task";
            kx_dbg()->log(2, "*** KxBatchProcessor: %s", m_error.c_str());
            return -1;
        }
    if (kxCheckBatchOutputs(list, m_error) != 0) {
        kx_dbg()->log(2, "*** KxBatchProcessor: %s", m_error.c_str());
        return -1;
    }
    m_list = list;
    return 0;
}

void KxBatchProcessor::post(const Event& e)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_events.push_back(e);
    m_cv.notify_all();
}

int KxBatchProcessor::start(bool wait, KxBatchProcessCb* cb)
{
    if (m_running)
        return -1;
    if (m_thread.joinable())
        m_thread.join();
    static KxBatchProcessCb silent;
    m_cb = cb ? cb : &silent;
    m_stopWanted = false;
    m_pauseWanted = false;
    m_paused = false;
    m_anyFailed = false;
    m_result = 0;
    m_running = true;
    m_thread = std::thread([this] { worker(); });
    if (!wait)
        return 0;
    m_thread.join();
    return m_result;
}

int KxBatchProcessor::stop()
{
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_stopWanted = true;
        m_cv.notify_all();
    }
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    return 0;
}

int KxBatchProcessor::pause()
{
    if (!m_running)
        return -1;
    std::lock_guard<std::mutex> l(m_lock);
    m_pauseWanted = true;
    m_cv.notify_all();
    return 0;
}

int KxBatchProcessor::resume()
{
    if (!m_running)
        return -1;
    std::lock_guard<std::mutex> l(m_lock);
    m_pauseWanted = false;
    m_cv.notify_all();
    return 0;
}

void KxBatchProcessor::worker()
{
    m_cb->batchStarted();
    for (int t = 0; t < m_list.size() && !m_stopWanted; ++t) {
        // A pause between tasks holds the next one back.
        {
            std::unique_lock<std::mutex> l(m_lock);
            if (m_pauseWanted && !m_stopWanted) {
                m_paused = true;
                l.unlock();
                m_cb->batchPaused(true);
                l.lock();
                m_cv.wait(l, [&] { return !m_pauseWanted || m_stopWanted; });
                m_paused = false;
                l.unlock();
                m_cb->batchPaused(false);
            }
        }
        if (m_stopWanted)
            break;
        int r = -1;
        try {
            r = runTask(t);
        } catch (const std::exception& e) {
            // Nothing a task says may end the batch thread.
            AnyDict info{{"output", m_list.at(t).outputFilename()}, {"error", Any(std::string(e.what()))}};
            kx_dbg()->log(2, "*** Batch task %d: %s", t, e.what());
            m_cb->taskFinished(t, -1, info);
        }
        if (r == -1)
            m_anyFailed = true;
        if (r == 2)
            break;
    }
    m_result = m_stopWanted ? 2 : m_anyFailed ? -1 : 0;
    m_cb->batchFinished();
    m_running = false;
}

namespace {

struct OpenedSegment {
    int index;
    std::vector<std::pair<std::string, std::unique_ptr<KxDecodePipe>>> pipes;
    KxDecodePipe* find(const Any& name) const
    {
        for (const auto& [n, p] : pipes)
            if (n == textOf(name))
                return p.get();
        return nullptr;
    }
};

}  // namespace

// 0 done, -1 failed, 2 stopped, 3 skipped.
int KxBatchProcessor::runTask(int t)
{
    const KxTaskState& st = m_list.at(t);
    if (!st.isEnabled()) {
        m_cb->taskSkipped(t);
        return 3;
    }
    m_cb->taskStarted(t);
    KxTimer timer;
    AnyDict info{{"output", st.outputFilename()}};
    auto fail = [&](const std::string& text) {
        kx_dbg()->log(2, "*** Batch task %d: %s", t, text.c_str());
        info.set("error", Any(text));
        info.set("seconds", timer.seconds());
        m_cb->taskFinished(t, -1, info);
        return -1;
    };

    // Open the enabled segments' files.
    std::vector<OpenedSegment> segs;
    for (int s = 0; s < st.nrSegments(); ++s) {
        if (!st.isSegmentEnabled(s)) {
            m_cb->segmentInitStatus(t, s, 1);
            continue;
        }
        OpenedSegment os;
        os.index = s;
        AnyVector files;
        st.getFilesForSegment(s, files);
        std::string err;
        for (const Any& f : files) {
            const AnyDict& rec = st.fileRecord(f);
            const Any& dec = rec.get("decoder");
            KxDecodePipe* p = nullptr;
            if (dec.type() == Any::Dict && dec.asDict().get("name").isText())
                p = KxDecFactory::restoreDecoder(f, dec.asDict(), m_cb);
            if (!p)
                p = KxDecFactory::decodePipe(f, Any(), m_cb);
            if (!p) {
                err = "cannot open " + textOf(f) + ": " + KxDecFactory::lastError();
                break;
            }
            os.pipes.emplace_back(textOf(f), std::unique_ptr<KxDecodePipe>(p));
        }
        if (!err.empty()) {
            m_cb->segmentInitStatus(t, s, -1);
            return fail(err);
        }
        m_cb->segmentInitStatus(t, s, 0);
        segs.push_back(std::move(os));
    }
    if (segs.empty())
        return fail("no enabled source segment");

    std::unique_ptr<KxEncodePipe> enc(KxEncodePipe::create());
    if (!enc || enc->restore(st.encoder()) != 0)
        return fail(std::string("cannot restore the encoder: ") + (enc ? enc->errorDesc() : ""));
    if (enc->nrStreams(255) != st.nrStreams())
        return fail("the encoder state and the stream records do not match");
    if (!textOf(st.outputFilename()).empty())
        enc->setParam("filename", st.outputFilename());

    // Sources per output stream; a stream missing in some segment cannot be joined.
    struct Feed {
        int pipeIndex;
        KxDecodePipe* pipe;
        int number;
        ProcessParams params;
    };
    std::vector<Feed> feeds;
    std::vector<std::unique_ptr<KxConcatPipe>> joined;
    KxConcatPipe* timeline = nullptr;
    for (int i = 0; i < st.nrStreams(); ++i) {
        const int type = st.streamType(i);
        std::vector<KxConcatPipe::Segment> parts;
        ProcessParams first;
        bool complete = true;
        for (const OpenedSegment& os : segs) {
            const KxTaskState::Source src = st.sourceAt(i, os.index);
            KxDecodePipe* p = src.isValid() ? os.find(src.file()) : nullptr;
            if (!p || src.type() != type || src.number() < 0 || src.number() >= p->nrStreams(type)) {
                complete = false;
                break;
            }
            if (parts.empty())
                first = src.process();
            parts.push_back(KxConcatPipe::Segment{p, src.number(), src.process().inOutPoints()});
        }
        if (!complete || type == 4)
            continue;
        if (parts.size() == 1) {
            feeds.push_back(Feed{i, parts[0].pipe, parts[0].number, first});
        } else {
            ProcessParams p = first;
            p.remove("inOutPoints");
            p.remove("chapterPoints");
            joined.push_back(std::make_unique<KxConcatPipe>(type, std::move(parts)));
            if (!timeline || type == 1)
                timeline = joined.back().get();
            feeds.push_back(Feed{i, joined.back().get(), 0, p});
        }
    }
    if (feeds.empty())
        return fail("no output stream has a source in every enabled segment");
    const int total = enc->nrStreams(255);
    std::vector<int> types(total), numbers(total);
    for (int i = 0; i < total; ++i) {
        types[i] = enc->streamType(i);
        numbers[i] = enc->streamNumber(i);
    }
    for (int i = total - 1; i >= 0; --i)
        if (std::none_of(feeds.begin(), feeds.end(), [&](const Feed& f) { return f.pipeIndex == i; }))
            enc->removeStream(types[i], numbers[i]);

    KxTask task;
    task.setEncoder(enc.get());
    task.setPostprocessCommand(st.get("postProcess"));
    for (const Feed& f : feeds) {
        int out = 0;
        for (const Feed& g : feeds)
            if (types[g.pipeIndex] == types[f.pipeIndex] && g.pipeIndex < f.pipeIndex)
                ++out;
        if (task.addLink(f.pipe, types[f.pipeIndex], f.number, out, f.params) != 0)
            return fail(task.errorDesc());
    }

    // Where each segment lies on the joined time line.
    std::vector<double> starts{0.0};
    double length = 0;
    if (timeline) {
        starts = timeline->segmentStarts();
        Any d;
        timeline->getStreamParam(timeline->nrStreams(1) ? 1 : 2, 0, "duration", d);
        length = d.isNumber() ? d.asDouble() : 0;
    }

    {
        std::lock_guard<std::mutex> l(m_lock);
        m_events.clear();
    }
    Runner runner(this);
    if (m_smartRender)
        runner.setParam("smartRender", 1);
    // A report every few frames: short jobs show their progress too.
    runner.setParam("progress", AnyDict{{"frames", 10}});
    int cur = 0;
    const int r0 = runner.transcode(&task, false);
    if (r0 != 0 && r0 != -16) {
        m_cb->segmentStarted(t, segs[0].index);
        AnyDict si{{"error", Any(std::string(runner.errorDesc()))}};
        m_cb->segmentFinished(t, segs[0].index, -1, si);
        return fail(runner.errorDesc());
    }
    m_cb->segmentStarted(t, segs[0].index);
    int result = 0;
    bool paused = false;
    bool stopSent = false;
    for (;;) {
        std::unique_lock<std::mutex> l(m_lock);
        m_cv.wait(l, [&] {
            return !m_events.empty() || (m_stopWanted && !stopSent) ||
                   (!stopSent && m_pauseWanted.load() != paused);
        });
        if (m_stopWanted && !stopSent) {
            stopSent = true;
            l.unlock();
            runner.stop();   // reports cbFinished(1) before it returns
            continue;
        }
        if (m_events.empty()) {
            if (stopSent)
                continue;
            const bool want = m_pauseWanted;
            l.unlock();
            if (want != paused) {
                paused = want;
                if (paused)
                    runner.pause();
                else
                    runner.unpause();
                m_paused = paused;
                m_cb->batchPaused(paused);
            }
            continue;
        }
        const Event e = m_events.front();
        m_events.pop_front();
        l.unlock();
        if (e.kind == 0) {
            // Which segment the run is in, and how far into it.
            const double at = e.value * length;
            int j = cur;
            while (j + 1 < static_cast<int>(segs.size()) && j + 1 < static_cast<int>(starts.size()) &&
                   at >= starts[j + 1])
                ++j;
            while (cur < j) {
                AnyDict si;
                m_cb->segmentFinished(t, segs[cur].index, 0, si);
                ++cur;
                m_cb->segmentStarted(t, segs[cur].index);
            }
            double pct = e.value;
            if (segs.size() > 1 && length > 0) {
                const double from = starts[cur];
                const double to = cur + 1 < static_cast<int>(starts.size()) ? starts[cur + 1] : length;
                pct = to > from ? (at - from) / (to - from) : 1.0;
            }
            AnyDict pi{{"percent", std::clamp(pct, 0.0, 1.0)}};
            m_cb->progress(t, segs[cur].index, pi);
            continue;
        }
        result = e.result == 0 ? 0 : e.result == 1 ? 2 : -1;
        break;
    }
    if (paused) {
        m_paused = false;
        m_cb->batchPaused(false);
    }
    AnyDict si;
    if (result == -1)
        si.set("error", Any(std::string(runner.errorDesc())));
    m_cb->segmentFinished(t, segs[cur].index, result, si);
    if (result == 0)
        for (++cur; cur < static_cast<int>(segs.size()); ++cur) {
            m_cb->segmentStarted(t, segs[cur].index);
            AnyDict sj;
            m_cb->segmentFinished(t, segs[cur].index, 0, sj);
        }
    runner.stop();
    if (result == -1)
        return fail(runner.errorDesc());
    info.set("seconds", timer.seconds());
    m_cb->taskFinished(t, result, info);
    return result;
}
