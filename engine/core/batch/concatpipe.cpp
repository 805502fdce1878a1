// Joined source segments: one stream read from several decode pipes in turn.

#include "concatpipe.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
}

// Presents segments from several decode pipes as stream 0 of one type, on one joined time line. A
// segment's points name the ranges of its source that are kept; segmentLength and segmentStarts
// turn them into lengths and offsets. seekTime maps a joined time to a segment and a source time,
// and readFrame maps frame times back, moving on when a segment ends. The two share m_seg,
// m_offset, m_end and m_any. Segments hold plain pointers to their pipes; clone keeps the pipes it
// makes in m_own.
KxConcatPipe::KxConcatPipe(int type, std::vector<Segment> segments)
    : m_type(type), m_segs(std::move(segments))
{
}

KxConcatPipe::~KxConcatPipe() = default;

double KxConcatPipe::segmentLength(int k) const
{
    // Without usable points this is the stream's duration. With a duration of 10 and the ranges 2
    // to 5 and 8 to the end, it is 3 + 2 = 5. An unknown duration counts as 0, which makes the
    // ranges 0 as well.
    const Segment& s = m_segs.at(k);
    const Any d = s.pipe->streamParam(m_type, s.number, "duration");
    const double dur = d.isNumber() ? d.asDouble() : 0;
    if (s.points.isEmpty() || !s.points.isValid())
        return dur;
    double len = 0;
    for (int i = 0; i < s.points.size(); ++i) {
        const double in = s.points.inPoint(i).seconds();
        const double out = s.points.hasOutPoint(i) ? std::min(dur, s.points.outPoint(i).seconds()) : dur;
        // A range that begins past the end of the source adds nothing, not a negative length.
        len += std::max(0.0, out - in);
    }
    return len;
}

std::vector<double> KxConcatPipe::segmentStarts() const
{
    // Each start is the sum of the lengths before it: lengths 5, 3 and 4 give 0, 5 and 8.
    std::vector<double> out;
    double t = 0;
    for (size_t k = 0; k < m_segs.size(); ++k) {
        out.push_back(t);
        t += segmentLength(static_cast<int>(k));
    }
    return out;
}

void KxConcatPipe::getStreamParam(int type, int number, const char* name, Any& value)
{
    // Cleared first, so a wrong stream or an empty join yields an empty value.
    value = Any();
    if (type != m_type || number != 0 || m_segs.empty())
        return;
    if (std::string(name) == "duration") {
        double t = 0;
        for (size_t k = 0; k < m_segs.size(); ++k)
            t += segmentLength(static_cast<int>(k));
        value = t;
        return;
    }
    if (std::string(name) == "leftOut") {
        // What the segments left out: one segment's as it says it (times in its own file),
        // several together on the joined stream's time line.
        const std::vector<double> starts = segmentStarts();
        AnyDict all;
        int parts = 0;
        for (size_t k = 0; k < m_segs.size(); ++k) {
            const Any r = m_segs[k].pipe->streamParam(type, m_segs[k].number, name);
            if (r.type() != Any::Dict)
                continue;
            // The first part is kept twice: unchanged in `value`, in case it stays the only one,
            // and shifted to joined time in `all`, which later parts are added to.
            if (++parts == 1) {
                value = r;
                all = r.asDict();
                for (const char* t : {"from", "to"})
                    if (all.get(t).isNumber())
                        all.set(t, Any(all.get(t).asDouble() + starts[k]));
                continue;
            }
            const AnyDict& d = r.asDict();
            for (const char* n : {"count", "listed"})
                all.set(n, Any(all.get(n).asInt() + d.get(n).asInt()));
            all.set("seconds", Any(all.get("seconds").asDouble() + d.get("seconds").asDouble()));
            // The last part with a "to" wins, while "from" stays with the first that has one. With
            // starts 0 and 10, the parts 2 to 3 and 1 to 4 become 2 to 14.
            if (d.get("to").isNumber())
                all.set("to", Any(d.get("to").asDouble() + starts[k]));
            if (!all.get("from").isNumber() && d.get("from").isNumber())
                all.set("from", Any(d.get("from").asDouble() + starts[k]));
        }
        if (parts > 1) {
            all.set("stream", Any(std::string(type == KX_STREAM_VIDEO ? "Video" : "Audio") +
                                  " stream of the joined inputs (times from the start of the first)"));
            value = Any(all);
        }
        return;
    }
    // Other parameters are answered by the first segment for the whole join.
    m_segs[0].pipe->getStreamParam(type, m_segs[0].number, name, value);
}

int KxConcatPipe::setStreamParam(int type, int number, const char* name, const Any& value)
{
    if (type != m_type || number != 0)
        return -1;
    // One refusal does not stop the loop: the result is -1, but the segments that accepted keep
    // the new value.
    int r = 0;
    for (Segment& s : m_segs)
        if (s.pipe->setStreamParam(type, s.number, name, value) != 0)
            r = -1;
    return r;
}

int KxConcatPipe::getStreamInfo(int type, int number, AnyDict& info)
{
    if (type != m_type || number != 0 || m_segs.empty())
        return -1;
    return m_segs[0].pipe->getStreamInfo(type, m_segs[0].number, info);
}

bool KxConcatPipe::isStreamEnabled(int type, int number) const
{
    if (type != m_type || number != 0)
        return false;
    for (const Segment& s : m_segs)
        if (!s.pipe->isStreamEnabled(type, s.number))
            return false;
    return true;
}

int KxConcatPipe::enableStream(int type, int number)
{
    if (type != m_type || number != 0)
        return 0;
    // Returns 1 on success and 0 on failure. Segments enabled before the one that fails stay
    // enabled.
    for (Segment& s : m_segs)
        if (!s.pipe->isStreamEnabled(type, s.number) && !s.pipe->enableStream(type, s.number)) {
            _setErr(-1, "%s", s.pipe->errorDesc());
            return 0;
        }
    return 1;
}

int64_t KxConcatPipe::nrFrames(int number)
{
    int64_t n = 0;
    for (Segment& s : m_segs)
        n += s.pipe->nrFrames(s.number);
    return n;
}

bool KxConcatPipe::onGetParam(const char* name, Any& value)
{
    if (std::string(name) == "filename" && !m_segs.empty()) {
        value = m_segs[0].pipe->getParam("filename");
        return true;
    }
    if (std::string(name) == "filenames") {
        AnyVector files;
        // In join order; a pipe whose name is not text is left out.
        for (const Segment& s : m_segs) {
            const Any f = s.pipe->getParam("filename");
            if (f.isText())
                files.append(f);
        }
        value = files;
        return true;
    }
    return false;
}

int KxConcatPipe::seekTime(const MediaTime& t)
{
    // The segment that holds t on the joined time line, and t within its kept ranges.
    const std::vector<double> starts = segmentStarts();
    const double at = t.seconds();
    const double total = starts.empty() ? 0 : starts.back() + segmentLength(static_cast<int>(starts.size()) - 1);
    // A time equal to the total is allowed and leads to the end of the last segment.
    if (m_segs.empty() || at < 0 || at > total)
        return _setErr(-1, "cannot seek to %.3f s: the joined stream is %.3f s long", at, total);
    // Finds the last segment that starts at or before the time. With starts 0, 5 and 8, time 5
    // opens the second segment and time 9 lies 1 s into the third.
    int k = 0;
    while (k + 1 < static_cast<int>(starts.size()) && at >= starts[k + 1])
        ++k;
    Segment& seg = m_segs[k];
    double rest = at - starts[k];
    MediaTime source = MediaTime::fromSeconds(rest);
    if (!seg.points.isEmpty() && seg.points.isValid()) {
        const Any d = seg.pipe->streamParam(m_type, seg.number, "duration");
        const double dur = d.isNumber() ? d.asDouble() : 0;
        // Uses up `rest` range by range. With ranges 2 to 5 and 8 to 10, a rest of 4 passes the
        // first range's 3 s and lands at 8 + 1 = 9. A rest of 5 runs through both and leaves
        // source at 10, the last out point.
        for (int i = 0; i < seg.points.size(); ++i) {
            const double in = seg.points.inPoint(i).seconds();
            const double out = seg.points.hasOutPoint(i) ? std::min(dur, seg.points.outPoint(i).seconds()) : dur;
            source = MediaTime::fromSeconds(in + rest);
            if (rest < out - in)
                break;
            rest -= std::max(0.0, out - in);
        }
    }
    if (seg.pipe->seekTime(source) != 0)
        return _setErr(-1, "%s", seg.pipe->errorDesc());
    // The segments after it start from their beginnings.
    for (size_t j = k + 1; j < m_segs.size(); ++j) {
        // readFrame does not seek when it crosses a joint, so the later pipes must already stand
        // at their first in point.
        Segment& s = m_segs[j];
        const MediaTime first = s.points.isEmpty() ? MediaTime() : s.points.inPoint(0);
        if (s.pipe->seekTime(first) != 0)
            return _setErr(-1, "%s", s.pipe->errorDesc());
    }
    // Set only after all seeks have succeeded. With m_any false, the first frame after the seek is
    // not held to m_end.
    m_seg = k;
    m_offset = MediaTime::fromSeconds(starts[k]);
    m_end = m_offset;
    m_any = false;
    return 0;
}

int KxConcatPipe::readFrame(int type, int number, KxFrame& out)
{
    // Returns 0 with a frame, 1 after the last segment, and the pipe's negative code on an error.
    if (type != m_type || number != 0)
        return _setErr(-1, "no such stream");
    while (m_seg < static_cast<int>(m_segs.size())) {
        Segment& s = m_segs[m_seg];
        const int r = s.pipe->readFrame(type, s.number, out);
        if (r < 0)
            return _setErr(r, "%s", s.pipe->errorDesc());
        if (r == 1) {
            ++m_seg;
            // The next segment begins where the last delivered frame ended, not at its computed
            // start, so the joint has neither gap nor overlap when durations are inexact.
            m_offset = m_end;
            continue;
        }
        // Time within the segment's kept ranges.
        const MediaTime t = out.pts;
        MediaTime local;
        if (!s.points.isEmpty() && s.points.isValid()) {
            bool kept = false;
            MediaTime before;
            // The reverse of the walk in seekTime: `before` sums the ranges already passed. With
            // ranges 2 to 5 and 8 to 10, a frame at 9 gets 3 + 1 = 4. The out point itself is
            // outside its range.
            for (int i = 0; i < s.points.size() && !kept; ++i) {
                const MediaTime in = s.points.inPoint(i);
                const bool hasOut = s.points.hasOutPoint(i);
                const MediaTime o = hasOut ? s.points.outPoint(i) : MediaTime();
                if (t >= in && (!hasOut || t < o)) {
                    local = before + (t - in);
                    kept = true;
                } else if (hasOut) {
                    before = before + (o - in);
                }
            }
            // A frame between ranges, such as one at 6 there, is dropped and the same pipe is read
            // again.
            if (!kept)
                continue;
        } else {
            local = t;
        }
        MediaTime pts = m_offset + local;
        if (m_any && pts < m_end)
            pts = m_end; // never back in time across a joint
        out.pts = pts;
        MediaTime dur;
        if (type == KX_STREAM_VIDEO) {
            // The frame's own rate comes first, then the stream's, then 0.04 s, which is one frame
            // at 25 per second.
            KxFramerate rate = out.framerate;
            if (!rate.isValid()) {
                const Any fr = s.pipe->streamParam(KX_STREAM_VIDEO, s.number, "framerate");
                if (fr.type() == Any::Framerate)
                    rate = fr.asFramerate();
            }
            dur = rate.isValid() ? MediaTime(1, rate) : MediaTime::fromSeconds(0.04);
        } else if (const AVFrame* af = out.avframe(); af && af->sample_rate > 0) {
            // 1024 samples at 48000 Hz last about 21.3 ms. With no usable sample rate the duration
            // stays zero.
            dur = MediaTime(static_cast<int64_t>(af->nb_samples), static_cast<int64_t>(af->sample_rate));
        }
        m_end = pts + dur;
        m_any = true;
        return 0;
    }
    return 1;
}

KxDecodePipe* KxConcatPipe::clone()
{
    std::vector<Segment> segs = m_segs;
    // Holds the copies while the loop runs, so if one pipe cannot be cloned, the return frees
    // those already made. The caller owns the result.
    std::vector<std::unique_ptr<KxDecodePipe>> own;
    for (Segment& s : segs) {
        KxDecodePipe* c = s.pipe->clone();
        if (!c)
            return nullptr;
        own.emplace_back(c);
        s.pipe = c;
    }
    auto* p = new KxConcatPipe(m_type, std::move(segs));
    p->m_own = std::move(own);
    return p;
}
