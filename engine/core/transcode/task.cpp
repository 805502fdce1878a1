// Transcode tasks, their links and the processing of each link.

#include <algorithm>

#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/log.h"
#include "kxplugcore/task.h"
#include "kxplugcore/transcoder.h"
#include "leftout.h"

// ------------------------------------------------------------------ ProcessParams

void ProcessParams::setFilters(const AnyDict& filters)
{
    set("filters", Any(filters));
}

void ProcessParams::setInOutPoints(const InOutPoints& points)
{
    set("inOutPoints", Any(points.toVector()));
}

void ProcessParams::setChapterPoints(const AnyVector& points)
{
    set("chapterPoints", Any(points));
}

void ProcessParams::setAudioChannelMap(const AnyVector& map)
{
    set("audioChannelMap", Any(map));
}

// A stored value of any kind but a dict gives a default FiltersState, so callers needn't check the
// kind. The vector getters below treat other kinds the same way, with an empty result.
FiltersState ProcessParams::filters() const
{
    const Any& v = get("filters");
    return v.type() == Any::Dict ? FiltersState(v.asDict()) : FiltersState();
}

InOutPoints ProcessParams::inOutPoints() const
{
    const Any& v = get("inOutPoints");
    return v.type() == Any::Vector ? InOutPoints::fromVector(v.asVector()) : InOutPoints();
}

AnyVector ProcessParams::chapterPoints() const
{
    const Any& v = get("chapterPoints");
    return v.type() == Any::Vector ? v.asVector() : AnyVector();
}

AnyVector ProcessParams::audioChannelMap() const
{
    const Any& v = get("audioChannelMap");
    return v.type() == Any::Vector ? v.asVector() : AnyVector();
}

// ------------------------------------------------------------------ KxTask

KxTask::KxTask() = default;

// The links go first, and with them the pipes cloned for them; then the adopted encoder. Decode
// pipes handed in by the caller are not deleted here.
KxTask::~KxTask()
{
    clearLinks();
    m_ownEncoder.reset();
}

// Everything is checked before the list changes: on -1 the links are as they were and m_error
// holds the reason. The new link is appended only at the end.
int KxTask::addLink(KxDecodePipe* pipe, int type, int number, int outIndex,
                    const ProcessParams& params)
{
    m_error.clear();
    if (!pipe) {
        m_error = "link - no decode pipe";
        return -1;
    }
    if (type != KX_STREAM_VIDEO && type != KX_STREAM_AUDIO && type != KX_STREAM_SUBPIC) {
        m_error = "link - invalid stream type " + std::to_string(type);
        return -1;
    }
    if (number < 0 || number >= pipe->nrStreams(type)) {
        m_error = "link - the decode pipe has no stream " + std::to_string(number) + " of type " +
                  std::to_string(type);
        return -1;
    }
    // Output numbers count per type: video 0 and audio 0 can both be linked, but a second audio
    // link to output 0 is refused.
    for (const KxLink& l : m_links)
        if (l.type == type && l.outIndex == outIndex) {
            m_error = "link - output stream " + std::to_string(outIndex) + " of type " +
                      std::to_string(type) + " is already linked";
            return -1;
        }
    KxLink link;
    link.pipe = pipe;
    link.type = type;
    link.number = number;
    link.outIndex = outIndex;
    link.params = params;
    // A stream read by two links needs a pipe of its own for the second one.
    bool shared = false;
    // Only the same stream of the same pipe counts as shared; video 0 and audio 0 of one file go
    // on using one pipe. A third link to a stream still matches the first link, which kept the
    // original pipe, and so gets another clone.
    for (const KxLink& l : m_links)
        if (l.pipe == pipe && l.type == type && l.number == number)
            shared = true;
    if (shared) {
        KxDecodePipe* copy = pipe->clone();
        if (!copy) {
            m_error = std::string("link - cannot duplicate the decode pipe: ") + pipe->errorDesc();
            return -1;
        }
        // `own` keeps the clone alive as long as the link, while `pipe` is what readers use,
        // whether cloned or not.
        link.own.reset(copy);
        link.pipe = copy;
    }
    m_links.push_back(std::move(link));
    return 0;
}

void KxTask::clearLinks()
{
    m_links.clear();
}

void KxTask::clearProcessParams(int)
{
    for (KxLink& l : m_links)
        l.params.clear();
}

// Pipes come in the order of their first link, each once however many links use it. A clone is an
// entry of its own.
std::vector<KxDecodePipe*> KxTask::decodePipes() const
{
    std::vector<KxDecodePipe*> out;
    for (const KxLink& l : m_links)
        if (std::find(out.begin(), out.end(), l.pipe) == out.end())
            out.push_back(l.pipe);
    return out;
}

void KxTask::adoptEncoder(KxEncodePipe* pipe)
{
    // Resetting to the pointer already held would delete the encoder and leave m_encoder dangling.
    // A different encoder adopted earlier is deleted here.
    if (m_ownEncoder.get() != pipe)
        m_ownEncoder.reset(pipe);
    m_encoder = pipe;
}

// ------------------------------------------------------------------ tasks from states

namespace {

// The functions that build a task from a state return null on failure, so no task object is left
// to hold the text. Each thread has its own copy, so tasks built on several threads don't
// overwrite each other's errors.
thread_local std::string t_taskError;

int failTask(const std::string& text)
{
    t_taskError = text;
    kx_dbg()->log(2, "*** KxTask: %s", text.c_str());
    return -1;
}

// The state holds what a task reads, of the kinds and in the ranges it reads them (else the
// fault is the task's error).
bool validState(const KxTaskState& state)
{
    KxReadCheck check("the task");
    if (state.check(check))
        return true;
    failTask(check.error());
    return false;
}

// A new encode pipe restored from the state's encoder, named after its output.
KxEncodePipe* restoreEncoder(const KxTaskState& state)
{
    if (!validState(state))
        return nullptr;
    KxEncodePipe* enc = KxEncodePipe::create();
    if (!enc) {
        failTask("cannot make an encode pipe");
        return nullptr;
    }
    if (enc->restore(state.encoder()) != 0) {
        failTask(std::string("cannot restore the encoder: ") + enc->errorDesc());
        delete enc;
        return nullptr;
    }
    // Stream indexes of the state are used directly as indexes into the encoder's streams, by the
    // feeds and in buildTask, so the two counts must agree.
    if (enc->nrStreams(255) != state.nrStreams()) {
        failTask("the encoder state and the stream records do not match");
        delete enc;
        return nullptr;
    }
    const Any name = state.outputFilename();
    // An empty name leaves the restored encoder's own setting alone.
    if (!textOf(name).empty())
        enc->setParam("filename", name);
    return enc;
}

// Links pipe stream (type, number) to output stream pipe index i.
struct Feed {
    // Index among all output streams of the encoder, of whatever type, before any is removed. The
    // output number given to addLink counts within one type and is worked out in buildTask.
    int pipeIndex;
    KxDecodePipe* pipe;
    int number;
    ProcessParams params;
};

// Drops the output streams without a feed (last first, so numbers stay valid), then
// links the others with their final numbers.
KxTask* buildTask(KxEncodePipe* enc, std::vector<Feed>& feeds, const KxTaskState& state)
{
    const int total = enc->nrStreams(255);
    // Recorded before anything is removed, because the feeds keep using the original indexes
    // afterwards, when the encoder's own have shifted.
    std::vector<int> types(total), numbers(total);
    for (int i = 0; i < total; ++i) {
        types[i] = enc->streamType(i);
        numbers[i] = enc->streamNumber(i);
    }
    for (int i = total - 1; i >= 0; --i) {
        const bool fed = std::any_of(feeds.begin(), feeds.end(), [&](const Feed& f) { return f.pipeIndex == i; });
        if (!fed) {
            kx_dbg()->log(8, "KxTask: output stream %d has no input in this task, left out", i);
            if (types[i] == KX_STREAM_VIDEO || types[i] == KX_STREAM_AUDIO)
                kxtl::warnStreamLeftOut(enc, types[i], numbers[i]);
            enc->removeStream(types[i], numbers[i]);
        }
    }
    if (feeds.empty()) {
        failTask("no output stream has an input");
        return nullptr;
    }
    // Held by a unique_ptr so that a failed link frees the task and its clones. The encoder stays
    // with the caller, also on failure, though its unfed streams may already be gone.
    auto task = std::make_unique<KxTask>();
    task->setEncoder(enc);
    task->setPostprocessCommand(state.get("postProcess"));
    for (const Feed& f : feeds) {
        // Its number among the kept streams of its type.
        int out = 0;
        // With video at index 0 and audio at 1, 2 and 3, where 1 has no feed, the feed for index 3
        // finds one earlier audio feed (2) and becomes audio output 1. The order of the feeds
        // doesn't matter.
        for (const Feed& g : feeds)
            if (types[g.pipeIndex] == types[f.pipeIndex] && g.pipeIndex < f.pipeIndex)
                ++out;
        if (task->addLink(f.pipe, types[f.pipeIndex], f.number, out, f.params) != 0) {
            failTask(task->errorDesc());
            return nullptr;
        }
    }
    return task.release();
}

} // namespace

std::string KxTask::lastError()
{
    return t_taskError;
}

// The file of a task's file record (KxTaskState::sourceFileRecords), opened with the
// decoder the record names (restored with its settings) or else the one the import modules
// pick; null when neither opens it.
KxDecodePipe* kxOpenTaskFile(const AnyDict& record, KxFileOpenCb* cb)
{
    const Any& file = record.get("filename");
    const Any& dec = record.get("decoder");
    KxDecodePipe* p = nullptr;
    if (dec.type() == Any::Dict && dec.asDict().get("name").isText())
        p = KxDecFactory::restoreDecoder(file, dec.asDict(), cb);
    // Also reached when a named decoder was tried and gave no pipe.
    return p ? p : KxDecFactory::decodePipe(file, Any(), cb);
}

// What is opened is handed over at once: each pipe is appended to `pipes` and the encoder is set
// as soon as it exists. When a later step fails and null is returned, the caller still holds them;
// the task doesn't adopt this encoder.
KxTask* KxTask::fromState(const KxTaskState& state, std::vector<KxDecodePipe*>& pipes,
                          KxEncodePipe*& encoder, int, KxFileOpenCb* cb)
{
    t_taskError.clear();
    encoder = nullptr;
    if (!validState(state))
        return nullptr;
    const int seg = state.activeSegment();
    // A state without segments skips this check, and its active segment is passed on as it stands.
    if (state.nrSegments() > 0 && (seg < 0 || seg >= state.nrSegments())) {
        failTask("segment " + std::to_string(seg) + " does not exist");
        return nullptr;
    }
    // Open the segment's files.
    std::vector<std::pair<std::string, KxDecodePipe*>> opened;
    for (const Any& record : state.sourceFileRecords(seg)) {
        const Any& n = record.asDict().get("filename");
        KxDecodePipe* p = kxOpenTaskFile(record.asDict(), cb);
        if (!p) {
            failTask("cannot open " + textOf(n) + ": " + KxDecFactory::lastError());
            return nullptr;
        }
        pipes.push_back(p);
        opened.emplace_back(textOf(n), p);
    }
    KxEncodePipe* enc = restoreEncoder(state);
    if (!enc)
        return nullptr;
    encoder = enc;
    std::vector<Feed> feeds;
    for (int i = 0; i < state.nrStreams(); ++i) {
        const KxTaskState::Source src = state.sourceAt(i, seg);
        // An output stream without a source in this segment is no error: it gets no feed, and
        // buildTask removes it from the encoder.
        if (!src.isValid())
            continue;
        KxDecodePipe* p = nullptr;
        // Sources are matched to opened files by name. There is no break, so with two records of
        // the same name the later one is used.
        for (const auto& [n, q] : opened)
            if (n == textOf(src.file()))
                p = q;
        if (!p || src.type() != state.streamType(i) || src.number() < 0 ||
            src.number() >= p->nrStreams(src.type())) {
            failTask("stream " + std::to_string(i) + ": its source is not in " + textOf(src.file()));
            return nullptr;
        }
        feeds.push_back(Feed{i, p, src.number(), src.process()});
    }
    return buildTask(enc, feeds, state);
}

// Applies a template's outputs to another input: the nth video or audio output takes the input's
// nth stream of that type. The returned task owns its encoder, while `pipe` is only linked, not
// adopted.
KxTask* KxTask::fromStateWithSource(const KxTaskState& tmpl, KxDecodePipe* pipe, int flags)
{
    t_taskError.clear();
    if (!pipe) {
        failTask("no input");
        return nullptr;
    }
    std::unique_ptr<KxEncodePipe> enc(restoreEncoder(tmpl));
    if (!enc)
        return nullptr;
    std::vector<Feed> feeds;
    KxAVS3plet<int> seen;
    for (int i = 0; i < tmpl.nrStreams(); ++i) {
        const int t = tmpl.streamType(i);
        if (!KxAVS3plet<int>::isType(t))
            continue;
        // Counted even when the stream is then skipped, so pairing follows the template's
        // numbering. With three audio outputs and an input with two audio streams, outputs 0 and 1
        // are fed and the third (n = 2) is left out.
        const int n = seen.at(t)++;
        if (t == KX_STREAM_SUBPIC || n >= pipe->nrStreams(t))
            continue; // the new input cannot feed it
        ProcessParams p;
        // Bit 1 carries over the filters and channel map of the template's segment 0, and bit 2
        // holds back the in/out and chapter points. So 1 keeps all four, 3 only the filters and
        // map, and 0 or 2 nothing.
        if (flags & 1) {
            const ProcessParams old = tmpl.sourceAt(i, 0).process();
            if (old.hasFilters())
                p.set("filters", old.get("filters"));
            if (old.hasAudioChannelMap())
                p.setAudioChannelMap(old.audioChannelMap());
            if (!(flags & 2)) {
                if (old.hasInOutPoints())
                    p.set("inOutPoints", old.get("inOutPoints"));
                if (old.hasChapterPoints())
                    p.set("chapterPoints", old.get("chapterPoints"));
            }
        }
        feeds.push_back(Feed{i, pipe, n, p});
    }
    // The encoder is lent to buildTask and released only once a task exists. If that fails, the
    // unique_ptr deletes it on return.
    KxTask* task = buildTask(enc.get(), feeds, tmpl);
    if (task)
        task->adoptEncoder(enc.release());
    return task;
}
