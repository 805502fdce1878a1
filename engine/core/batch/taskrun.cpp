// One task of a batch run, stage by stage: its segments' files opened, the encoder
// restored, a source per output stream (a stream in several segments joined into one),
// the links, then one transcoder run followed through its reports.

#include <algorithm>
#include <memory>

#include "../transcode/leftout.h"
#include "concatpipe.h"
#include "kxplugcore/batch.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"

// The file of a task's file record, opened (task.cpp).
KxDecodePipe* kxOpenTaskFile(const AnyDict& record, KxFileOpenCb* cb);

namespace {

// The files of one enabled segment, open.
struct OpenedSegment {
    // The segment's number in the task, as the callbacks and sourceAt() take it. It differs from
    // the position in m_segs once a segment is disabled: with segment 1 of 0, 1, 2 switched off,
    // m_segs[1].index is 2.
    int index;
    // File name and open pipe, in record order. The pipes are owned here; feeds, joined streams
    // and links hold bare pointers to them, so this list has to outlive the run.
    std::vector<std::pair<std::string, std::unique_ptr<KxDecodePipe>>> pipes;
    // Compares names as text and takes the first match, so a file recorded twice in a segment
    // resolves to its first pipe. A name without a pipe gives nullptr, which collectFeeds() treats
    // as a missing source.
    KxDecodePipe* find(const Any& name) const
    {
        for (const auto& [n, p] : pipes)
            if (n == textOf(name))
                return p.get();
        return nullptr;
    }
};

// The source of one output stream: a stream of one pipe (or of the segments joined).
struct Feed {
    // Index over all streams of the task, the same in the stream records and in the encoder as
    // restored, but not in the encoder once unfed streams are removed.
    int streamIndex;
    // Not owned: it belongs to m_segs, or to m_joined for a joined stream.
    KxDecodePipe* pipe;
    int number;
    ProcessParams params;
};

} // namespace

// The transcoder of one task: hands its reports to the batch thread.
class KxBatchProcessor::Runner : public KxTranscoder {
public:
    explicit Runner(KxBatchProcessor* bp) : m_bp(bp) {}
    // Stops here and not in the base class: the reports call this class's overrides, which are
    // gone once this destructor has ended.
    ~Runner() override { stop(); }
    // Only queues the report. follow() takes it from the queue and calls the user's callbacks from
    // the batch thread.
    int cbProgress(double f) override
    {
        m_bp->post(Event{0, f, 0});
        return 0;
    }
    // Kind 1 ends the loop in follow(), which translates the result code.
    int cbFinished(int r) override
    {
        m_bp->post(Event{1, 0, r});
        return 0;
    }

private:
    KxBatchProcessor* m_bp;
};

// The state of one task from opening to its last callback. The order of the members matters: they
// are destroyed from the last to the first, so the task and the joined pipes go before the encoder
// and the segment pipes they point to.
class KxBatchProcessor::TaskRun {
public:
    TaskRun(KxBatchProcessor& bp, int t) : m_bp(bp), m_cb(bp.m_cb), m_t(t), m_st(bp.m_list.at(t)) {}
    // 0 done, -1 failed, 2 stopped.
    int run();

private:
    int fail(const std::string& text);
    int openSegments();
    int openSegment(int s, OpenedSegment& os);
    int restoreEncoder();
    void collectFeeds();
    void dropUnfedStreams();
    int linkFeeds();
    void placeSegments();
    int follow(Runner& runner);
    void showProgress(double fraction);
    void finishSegments(int result, Runner& runner);

    KxBatchProcessor& m_bp;
    KxBatchProcessCb* m_cb;
    const int m_t;
    const KxTaskState& m_st;
    KxTimer m_timer;
    // Gathered along the way (output, error, seconds) and handed to taskFinished().
    AnyDict m_info;
    std::vector<OpenedSegment> m_segs;
    std::unique_ptr<KxEncodePipe> m_enc;
    std::vector<Feed> m_feeds;
    std::vector<std::unique_ptr<KxConcatPipe>> m_joined;
    KxConcatPipe* m_timeline = nullptr; // the joined stream that sets the segments' times
    std::vector<int> m_types;           // the encoder's streams, before unfed ones go
    KxTask m_task;
    // The single 0.0 serves a task without a joined stream, which has just one open segment.
    std::vector<double> m_starts{0.0}; // each segment's start on the joined time line
    // Joined length in seconds; 0 when unknown, and progress is then reported as the plain
    // fraction.
    double m_length = 0;
    // A position in m_segs, not a segment number; it only moves forward.
    int m_cur = 0; // the segment the run is in
    // What the runner was last told, compared with the batch's wish to see whether there is
    // something to pass on.
    bool m_paused = false;
};

// 0 done, -1 failed, 2 stopped, 3 skipped.
int KxBatchProcessor::runTask(int t)
{
    if (!m_list.at(t).isEnabled()) {
        m_cb->taskSkipped(t);
        return 3;
    }
    // From here on each way out of run() sends exactly one taskFinished(): the early exits through
    // fail(), the others at its end.
    m_cb->taskStarted(t);
    return TaskRun(*this, t).run();
}

int KxBatchProcessor::TaskRun::run()
{
    m_info.set("output", m_st.outputFilename());
    // A nonzero result has already been reported by fail(), so it is only passed up.
    if (const int r = openSegments(); r != 0)
        return r;
    if (const int r = restoreEncoder(); r != 0)
        return r;
    collectFeeds();
    if (m_feeds.empty())
        return fail("no output stream has a source in every enabled segment");
    dropUnfedStreams();
    if (const int r = linkFeeds(); r != 0)
        return r;
    placeSegments();
    {
        // Reports left over from an earlier run, such as a second "finished" sent while stopping,
        // would otherwise end this run at once in follow(). The queue has to be emptied before the
        // new runner can post.
        std::lock_guard<std::mutex> l(m_bp.m_lock);
        m_bp.m_events.clear();
    }
    // A local, so it is stopped and destroyed before the encoder, pipes and task it works on.
    Runner runner(&m_bp);
    if (m_bp.m_smartRender)
        runner.setParam("smartRender", 1);
    // A report every few frames: short jobs show their progress too.
    runner.setParam("progress", AnyDict{{"frames", 10}});
    const int r0 = runner.transcode(&m_task, false);
    if (r0 != 0 && r0 != KxTranscoder::StartedWithWarning) {
        // The run never began, yet the first segment still gets a start and a finish, so that the
        // error shows on a segment as well as on the task.
        m_cb->segmentStarted(m_t, m_segs[0].index);
        AnyDict si{{"error", Any(std::string(runner.errorDesc()))}};
        m_cb->segmentFinished(m_t, m_segs[0].index, -1, si);
        return fail(runner.errorDesc());
    }
    m_cb->segmentStarted(m_t, m_segs[0].index);
    const int result = follow(runner);
    finishSegments(result, runner);
    runner.stop();
    if (result == -1)
        return fail(runner.errorDesc());
    m_info.set("seconds", m_timer.seconds());
    m_cb->taskFinished(m_t, result, m_info);
    return result;
}

// The one exit for failures: logs, fills in m_info and sends taskFinished(). The caller must
// return its -1 without reporting again.
int KxBatchProcessor::TaskRun::fail(const std::string& text)
{
    kx_dbg()->log(2, "*** Batch task %d: %s", m_t, text.c_str());
    m_info.set("error", Any(text));
    m_info.set("seconds", m_timer.seconds());
    m_cb->taskFinished(m_t, -1, m_info);
    return -1;
}

// ------------------------------------------------------------------ the sources

int KxBatchProcessor::TaskRun::openSegments()
{
    // Init status is 1 for a disabled segment, 0 for an opened one and -1 for one with a file that
    // did not open. The first failure ends the task, and later segments get no status.
    for (int s = 0; s < m_st.nrSegments(); ++s) {
        if (!m_st.isSegmentEnabled(s)) {
            m_cb->segmentInitStatus(m_t, s, 1);
            continue;
        }
        OpenedSegment os;
        if (const int r = openSegment(s, os); r != 0)
            return r;
        m_cb->segmentInitStatus(m_t, s, 0);
        // Moving the entry leaves the pipes at their addresses, as the list holds them by pointer.
        m_segs.push_back(std::move(os));
    }
    if (m_segs.empty())
        return fail("no enabled source segment");
    return 0;
}

int KxBatchProcessor::TaskRun::openSegment(int s, OpenedSegment& os)
{
    os.index = s;
    for (const Any& record : m_st.sourceFileRecords(s)) {
        const Any& f = record.asDict().get("filename");
        KxDecodePipe* p = kxOpenTaskFile(record.asDict(), m_cb);
        if (!p) {
            m_cb->segmentInitStatus(m_t, s, -1);
            return fail("cannot open " + textOf(f) + ": " + KxDecFactory::lastError());
        }
        os.pipes.emplace_back(textOf(f), std::unique_ptr<KxDecodePipe>(p));
    }
    return 0;
}

int KxBatchProcessor::TaskRun::restoreEncoder()
{
    m_enc.reset(KxEncodePipe::create());
    if (!m_enc || m_enc->restore(m_st.encoder()) != 0)
        return fail(std::string("cannot restore the encoder: ") + (m_enc ? m_enc->errorDesc() : ""));
    // Stream i of the records is taken to be stream i of the encoder from here on, so the counts
    // have to agree.
    if (m_enc->nrStreams(KX_STREAM_ALL) != m_st.nrStreams())
        return fail("the encoder state and the stream records do not match");
    // An empty output name leaves the restored encoder's own file name alone.
    if (!textOf(m_st.outputFilename()).empty())
        m_enc->setParam("filename", m_st.outputFilename());
    return 0;
}

// Sources per output stream; a stream missing in some segment cannot be joined, and
// subtitle streams are not read here.
void KxBatchProcessor::TaskRun::collectFeeds()
{
    for (int i = 0; i < m_st.nrStreams(); ++i) {
        const int type = m_st.streamType(i);
        std::vector<KxConcatPipe::Segment> parts;
        ProcessParams first;
        bool complete = true;
        for (const OpenedSegment& os : m_segs) {
            const KxTaskState::Source src = m_st.sourceAt(i, os.index);
            KxDecodePipe* p = src.isValid() ? os.find(src.file()) : nullptr;
            // A usable source has an open file, the stream's own type and a number that exists in
            // the pipe. One segment without it rules out the whole output stream.
            if (!p || src.type() != type || src.number() < 0 || src.number() >= p->nrStreams(type)) {
                complete = false;
                break;
            }
            // The processing settings of the first segment stand for the joined stream; from the
            // later ones only the in and out points are used.
            if (parts.empty())
                first = src.process();
            parts.push_back(KxConcatPipe::Segment{p, src.number(), src.process().inOutPoints()});
        }
        if (!complete || type == KX_STREAM_SUBPIC)
            continue;
        // With one segment the pipe is read directly, and its parameters keep their in and out
        // points for the link to apply.
        if (parts.size() == 1) {
            m_feeds.push_back(Feed{i, parts[0].pipe, parts[0].number, first});
            continue;
        }
        ProcessParams p = first;
        // Each part already carries its own points. Left in, the first segment's points would cut
        // the joined time line a second time.
        p.remove("inOutPoints");
        p.remove("chapterPoints");
        m_joined.push_back(std::make_unique<KxConcatPipe>(type, std::move(parts)));
        // The first joined stream sets the times until a video stream replaces it: with audio
        // joined first and video second, the video counts.
        if (!m_timeline || type == KX_STREAM_VIDEO)
            m_timeline = m_joined.back().get();
        m_feeds.push_back(Feed{i, m_joined.back().get(), 0, p});
    }
}

// Reads all types and numbers before removing anything, and m_types keeps them for linkFeeds(),
// since the encoder's own indices no longer match the feeds afterwards.
void KxBatchProcessor::TaskRun::dropUnfedStreams()
{
    const int total = m_enc->nrStreams(KX_STREAM_ALL);
    std::vector<int> numbers(total);
    m_types.resize(total);
    for (int i = 0; i < total; ++i) {
        m_types[i] = m_enc->streamType(i);
        numbers[i] = m_enc->streamNumber(i);
    }
    // From the end backwards, so that a removal cannot shift the streams still to be visited.
    for (int i = total - 1; i >= 0; --i)
        if (std::none_of(m_feeds.begin(), m_feeds.end(), [&](const Feed& f) { return f.streamIndex == i; })) {
            if (m_types[i] == KX_STREAM_VIDEO || m_types[i] == KX_STREAM_AUDIO)
                kxtl::warnStreamLeftOut(m_enc.get(), m_types[i], numbers[i]);
            m_enc->removeStream(m_types[i], numbers[i]);
        }
}

int KxBatchProcessor::TaskRun::linkFeeds()
{
    m_task.setEncoder(m_enc.get());
    m_task.setPostprocessCommand(m_st.get("postProcess"));
    for (const Feed& f : m_feeds) {
        // The stream's number within its type after the removals: the count of fed streams of that
        // type before it. With video 0, audio 1 and audio 2, and audio 1 unfed, the feed of index
        // 2 gets audio number 0.
        int out = 0;
        for (const Feed& g : m_feeds)
            if (m_types[g.streamIndex] == m_types[f.streamIndex] && g.streamIndex < f.streamIndex)
                ++out;
        if (m_task.addLink(f.pipe, m_types[f.streamIndex], f.number, out, f.params) != 0)
            return fail(m_task.errorDesc());
    }
    return 0;
}

// Where each segment lies on the joined time line.
void KxBatchProcessor::TaskRun::placeSegments()
{
    // No joined stream means a single segment, for which the initial m_starts is right.
    if (!m_timeline)
        return;
    m_starts = m_timeline->segmentStarts();
    Any d;
    m_timeline->getStreamParam(m_timeline->nrStreams(KX_STREAM_VIDEO) ? KX_STREAM_VIDEO : KX_STREAM_AUDIO, 0,
                               "duration", d);
    m_length = d.isNumber() ? d.asDouble() : 0;
}

// ------------------------------------------------------------------ the run

// Passes stop and pause on to the runner and its progress to the callbacks, until it has
// finished: 0 done, 2 stopped, -1 failed.
int KxBatchProcessor::TaskRun::follow(Runner& runner)
{
    // Stop is sent once. After that pause wishes are ignored and the loop only waits for the
    // runner's final report.
    bool stopSent = false;
    for (;;) {
        std::unique_lock<std::mutex> l(m_bp.m_lock);
        // Wakes for a queued report, a stop not yet sent or a pause wish that differs from the
        // runner's state. Without the stopSent tests a pending stop would keep the condition true
        // and the loop spinning.
        m_bp.m_cv.wait(l, [&] {
            return !m_bp.m_events.empty() || (m_bp.m_stopWanted && !stopSent) ||
                   (!stopSent && m_bp.m_pauseWanted.load() != m_paused);
        });
        if (m_bp.m_stopWanted && !stopSent) {
            stopSent = true;
            // Released first, because stop() reports through post() into the queue this lock
            // guards.
            l.unlock();
            runner.stop(); // reports cbFinished(1) before it returns
            continue;
        }
        if (m_bp.m_events.empty()) {
            if (stopSent)
                continue;
            const bool want = m_bp.m_pauseWanted;
            l.unlock();
            if (want != m_paused) {
                m_paused = want;
                if (m_paused)
                    runner.pause();
                else
                    runner.unpause();
                m_bp.m_paused = m_paused;
                m_cb->batchPaused(m_paused);
            }
            continue;
        }
        // One report per round, so a stop request is noticed before the next queued report is
        // handled.
        const Event e = m_bp.m_events.front();
        m_bp.m_events.pop_front();
        l.unlock();
        if (e.kind == 0) {
            showProgress(e.value);
            continue;
        }
        // The runner's 0 stays 0, its 1 (stopped) becomes 2, and any other code becomes -1.
        return e.result == 0 ? 0 : e.result == 1 ? 2
                                                 : -1;
    }
}

// Which segment the run is in, and how far into it.
void KxBatchProcessor::TaskRun::showProgress(double fraction)
{
    // Example: segments of 10 and 30 seconds give starts 0 and 10 and a length of 40. A fraction
    // of 0.5 is second 20, so segment 0 is closed, segment 1 begins, and its share is (20 - 10) /
    // (40 - 10), about 0.33.
    const double at = fraction * m_length;
    const int nSegs = static_cast<int>(m_segs.size());
    const int nStarts = static_cast<int>(m_starts.size());
    int j = m_cur;
    while (j + 1 < nSegs && j + 1 < nStarts && at >= m_starts[j + 1])
        ++j;
    // A report may jump over short segments; each one passed still gets its finish, and the next
    // its start.
    while (m_cur < j) {
        AnyDict si;
        m_cb->segmentFinished(m_t, m_segs[m_cur].index, 0, si);
        ++m_cur;
        m_cb->segmentStarted(m_t, m_segs[m_cur].index);
    }
    double pct = fraction;
    if (nSegs > 1 && m_length > 0) {
        const double from = m_starts[m_cur];
        const double to = m_cur + 1 < nStarts ? m_starts[m_cur + 1] : m_length;
        // A segment without length counts as complete, which also avoids a division by zero.
        pct = to > from ? (at - from) / (to - from) : 1.0;
    }
    AnyDict pi{{"percent", std::clamp(pct, 0.0, 1.0)}};
    m_cb->progress(m_t, m_segs[m_cur].index, pi);
}

// The segment the run ended in gets the result; after a good end, so do those after it.
void KxBatchProcessor::TaskRun::finishSegments(int result, Runner& runner)
{
    // A run that ends while paused must not leave the batch shown as paused.
    if (m_paused) {
        m_bp.m_paused = false;
        m_cb->batchPaused(false);
    }
    AnyDict si;
    if (result == -1)
        si.set("error", Any(std::string(runner.errorDesc())));
    m_cb->segmentFinished(m_t, m_segs[m_cur].index, result, si);
    if (result != 0)
        return;
    // The last progress report can lie before the start of the final segments, so after a good end
    // these still get their start and finish here.
    for (++m_cur; m_cur < static_cast<int>(m_segs.size()); ++m_cur) {
        m_cb->segmentStarted(m_t, m_segs[m_cur].index);
        AnyDict sj;
        m_cb->segmentFinished(m_t, m_segs[m_cur].index, 0, sj);
    }
}
