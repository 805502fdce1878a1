// One pass of a transcoder run: chains, seeking to the in points, picking the next link,
// stepping ranges, writing video, slicing audio, ending the streams together.

#include "run.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/filterchain.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/registry.h"
#include "leftout.h"

namespace {

// How far (in samples) an audio frame's timestamp may stray from the end of the samples
// before it and still count as following them: 2 ms, twice the coarsest common timestamp
// resolution.
int64_t audioJitter(int sampleRate)
{
    return std::max<int64_t>(1, sampleRate / 500);
}

} // namespace

// ------------------------------------------------------------------ progress

namespace kxtl {

void ProgressClock::configure(const Any& progress)
{
    if (progress.type() != Any::Dict)
        return;
    const Any& f = progress.asDict().get("frames");
    const Any& t = progress.asDict().get("absoluteTime");
    if (f.isNumber() && f.asInt() > 0) {
        m_everyFrames = f.asInt();
        m_everySeconds = 0;
    } else if (t.isNumber() && t.asDouble() > 0) {
        m_everySeconds = t.asDouble();
    }
}

void ProgressClock::restart()
{
    m_reported = 0;
    m_last = Clock::now();
    m_framesAtLast = 0;
}

double ProgressClock::due(double frac, int64_t frames, bool force)
{
    frac = std::max(std::clamp(frac, 0.0, 0.999), m_reported);
    const auto now = Clock::now();
    bool due = force;
    if (m_everyFrames > 0)
        due = due || frames - m_framesAtLast >= m_everyFrames;
    else
        due = due || std::chrono::duration<double>(now - m_last).count() >= m_everySeconds;
    if (!due)
        return -1;
    m_reported = frac;
    m_last = now;
    m_framesAtLast = frames;
    return frac;
}

} // namespace kxtl

// ------------------------------------------------------------------ the pass

void KxTranscoder::Run::Link::countSamplesAt(int rate)
{
    if (sampleRate > 0 && rate != sampleRate && samples > 0)
        samples = av_rescale_rnd(samples, rate, sampleRate, AV_ROUND_NEAR_INF);
    sampleRate = rate;
}


int KxTranscoder::Pass::run(int pass)
{
    int result = open(pass);
    if (result != 0)
        return result;
    startEncoders();
    result = setUpChains();
    if (result == 0)
        result = seekToInPoints();
    m_run.progress.restart();
    if (result == 0)
        result = loop();
    if (result == 0 && !m_t.m_stopWanted)
        result = endTogether();
    if (result == 0 && m_t.m_stopWanted)
        result = 1;
    return close(result);
}

int KxTranscoder::Pass::open(int pass)
{
    if (pass > 0)
        m_enc->setParam("pass", pass);
    leaveOutUnlinkedStreams(pass <= 1);
    announceFieldOrders();
    if (m_enc->open() != 0)
        return m_t.setErr(-1, std::string("cannot open the output: ") + m_enc->errorDesc());
    endUnlinkedStreams();
    return 0;
}

void kxtl::warnStreamLeftOut(const KxEncodePipe* enc, int type, int number)
{
    KxEncoder* e = enc->encoder(type, number);
    const KxModule* m = e ? e->module() : nullptr;
    kx_log()->warning("Output stream %s #%d (%s) has no source: it is left out, nothing of it is written.",
                      type == KX_STREAM_VIDEO ? "video" : "audio", number,
                      m ? m->displayName() : e ? e->name()
                                               : "no encoder");
}

// A video or audio output stream that no link feeds is left out of the run, with a warning
// that names it: written, it would be an empty track or an empty file. `say`: the first pass
// warns, a second one does not repeat it.
void KxTranscoder::Pass::leaveOutUnlinkedStreams(bool say)
{
    for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
        for (int n = 0; n < m_enc->nrStreams(t); ++n) {
            bool linked = false;
            for (const auto& l : m_run.links)
                linked = linked || (l->link->type == t && l->link->outIndex == n);
            m_enc->setLeftOut(t, n, !linked);
            if (linked || !say)
                continue;
            kxtl::warnStreamLeftOut(m_enc, t, n);
        }
    }
}

// Every video encoder learns the field order its pictures come in (0 progressive, 1 top
// field first, 2 bottom field first): the source's, as the link's filters hand it on (a
// deinterlacer makes progressive pictures, or reverses the fields). An encoder that codes
// the scan of its source takes it from there; the others do not know the parameter.
void KxTranscoder::Pass::announceFieldOrders()
{
    for (const auto& l : m_run.links) {
        if (!l->isVideo())
            continue;
        KxCodec* venc = m_enc->encoder(KX_STREAM_VIDEO, l->link->outIndex);
        const Any fr = l->link->pipe->videoParam(l->link->number, "framerate");
        int order = fr.type() == Any::Framerate ? fr.asFramerate().interlaced() : 0;
        const FiltersState filters = l->link->params.filters();
        const Any dei = filters.get("deinterlace");
        if (order != 0 && dei.type() == Any::Dict && dei.asDict().get("_on").isNumber() &&
            dei.asDict().get("_on").asBool()) {
            const bool reverse =
                dei.asDict().get("deinterlace") == "reverse" && !dei.asDict().get("half_size").asBool();
            order = reverse ? 3 - order : 0;
        }
        if (venc && venc->hasParam("sourceFieldOrder"))
            venc->setParam("sourceFieldOrder", std::clamp(order, 0, 2));
    }
}

// Streams without a link (subtitle streams among them: their links are not read frame by
// frame) end at once, so that the multiplexer does not wait for them.
void KxTranscoder::Pass::endUnlinkedStreams()
{
    for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC}) {
        for (int n = 0; n < m_enc->nrStreams(t); ++n) {
            bool linked = false;
            for (const auto& l : m_run.links)
                linked = linked || (l->link->type == t && l->link->outIndex == n);
            if (!linked)
                m_enc->writeFrame(t, n, nullptr);
        }
    }
}

// A thread for every output stream a link writes.
void KxTranscoder::Pass::startEncoders()
{
    m_encoders = std::make_unique<kxtl::EncodeStage>(m_enc);
    std::vector<std::pair<int, int>> started;
    for (const auto& l : m_run.links) {
        const std::pair<int, int> s(l->link->type, l->link->outIndex);
        if (std::find(started.begin(), started.end(), s) != started.end())
            continue;
        started.push_back(s);
        m_encoders->addStream(s.first, s.second);
    }
}

// Per link: its state from the start, its processing chain, its first range.
int KxTranscoder::Pass::setUpChains()
{
    for (auto& l : m_run.links) {
        l->range = 0;
        l->offset = MediaTime();
        l->outTime = MediaTime();
        l->done = l->waiting = false;
        l->frames = l->samples = 0;
        l->sampleRate = 0;
        l->lastAudio.destroy();
        l->clock.reset();
        if (l->isVideo()) {
            // Pictures go out at the output's frame rate, whatever the source's.
            KxCodec* venc = m_enc->encoder(KX_STREAM_VIDEO, l->link->outIndex);
            const Any fr = venc ? venc->getParam("framerate") : Any();
            l->retimer.reset(fr.type() == Any::Framerate ? fr.asFramerate() : KxFramerate(0, 0));
        }
        if (std::find(m_pipes.begin(), m_pipes.end(), l->link->pipe) == m_pipes.end())
            m_pipes.push_back(l->link->pipe);
        m_reader.addStream(l->link->pipe, l->link->type, l->link->number);
        l->proc.reset();
        const FiltersState fs = l->link->params.filters();
        if (!fs.names(true).empty()) {
            std::string err;
            l->proc.reset(kxMakeProcessPipe(fs, l->link->type, err));
            if (!l->proc)
                return m_t.setErr(-1, err);
        }
    }
    return 0;
}

// Positions every pipe at the first in point of its links: a second pass starts over,
// and a pipe that was looked into since it opened is back at its start.
int KxTranscoder::Pass::seekToInPoints()
{
    for (KxDecodePipe* p : m_pipes) {
        MediaTime first(kxtl::kOpenEnd);
        for (auto& l : m_run.links)
            if (l->link->pipe == p)
                first = std::min(first, l->ranges[0].in);
        std::string err;
        if (m_reader.seekTime(p, first, err) != 0)
            return m_t.setErr(-1, std::string("cannot seek in ") + textOf(p->getParam("filename")) + ": " + err);
    }
    return 0;
}

int KxTranscoder::Pass::loop()
{
    while (true) {
        if (!m_t.waitIfPaused())
            return 1;
        bool anyLeft = false;
        Link* cur = nextLink(anyLeft);
        if (!anyLeft)
            return 0;
        const int r = cur ? readFrom(cur) : startNextRanges();
        if (r != 0)
            return r;
    }
}

// The link that is furthest behind reads next; null when every link left waits for its
// next range (`anyLeft` false: every link is done).
KxTranscoder::Run::Link* KxTranscoder::Pass::nextLink(bool& anyLeft)
{
    Link* cur = nullptr;
    for (auto& l : m_run.links) {
        if (l->done)
            continue;
        anyLeft = true;
        if (!l->waiting && (!cur || l->outTime < cur->outTime))
            cur = l.get();
    }
    return cur;
}

// Every link left has finished its range: each pipe moves on to the next in point of its
// links.
int KxTranscoder::Pass::startNextRanges()
{
    int result = 0;
    for (KxDecodePipe* p : m_pipes) {
        MediaTime next(kxtl::kOpenEnd);
        bool any = false;
        for (auto& l : m_run.links) {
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
        std::string err;
        if (any && m_reader.seekTime(p, next, err) != 0)
            result = m_t.setErr(-1, std::string("cannot seek: ") + err);
    }
    return result;
}

// The link has passed its range's out point: it waits for the next range, or it is done
// (and waits for the others: the streams end together, see endTogether).
void KxTranscoder::Pass::endRange(Link* l)
{
    if (l->lastRange())
        l->done = true;
    else
        l->waiting = true;
}

int KxTranscoder::Pass::readFrom(Link* cur)
{
    KxLink& lk = *cur->link;
    std::string err;
    const int r = m_reader.read(lk.pipe, lk.type, lk.number, m_frame, err);
    if (r == 1) {
        // The stream ended: later ranges have nothing to give either.
        cur->done = true;
        return 0;
    }
    if (r < 0) {
        m_reader.stop(); // the pipe is asked for its name on this thread
        return m_t.setErr(-1, std::string("cannot read ") + textOf(lk.pipe->getParam("filename")) +
                                  ": " + err);
    }
    const Range& range = cur->ranges[cur->range];
    const int w = cur->isVideo() ? writeVideo(cur, range) : writeAudio(cur, range);
    if (w != 0)
        return w < 0 ? w : 0; // 1: the frame was left out
    m_t.cbProcess();
    report(false);
    return 0;
}

// ------------------------------------------------------------------ video

int KxTranscoder::Pass::writePicture(Link* l, const KxFrame& picture, int64_t index, const MediaTime& t)
{
    KxFrame f = picture;
    f.pts = t;
    f.position = index;
    std::string err;
    if (m_encoders->write(KX_STREAM_VIDEO, l->link->outIndex, &f, err) != 0)
        return m_t.setErr(-1, "encoding failed: " + err);
    m_run.framesWritten++;
    m_frames++;
    return 0;
}

// Pictures reach the video encoder here, one per output frame.
kxtl::VideoRetimer::Writer KxTranscoder::Pass::pictureWriter(Link* l)
{
    return [this, l](const KxFrame& picture, int64_t index, const MediaTime& t) {
        return writePicture(l, picture, index, t);
    };
}

// 0 written, 1 left out (outside the range), negative: failed.
int KxTranscoder::Pass::writeVideo(Link* cur, const Range& range)
{
    KxFrame& frame = m_frame;
    const KxFramerate rate = frame.framerate.isValid() ? frame.framerate : cur->rate;
    const MediaTime t = cur->clock.place(frame.pts, MediaTime(1, rate));
    if (t < range.in)
        return 1;
    if (range.out != kxtl::kOpenEnd && t.ticks() >= range.out) {
        endRange(cur);
        return 1;
    }
    frame.pts = cur->offset + (t - range.in);
    frame.position = cur->frames;
    // The picture carries the display aspect the input describes, so that the output fits
    // it in unstretched.
    if (AVFrame* av = frame.avframe(); av && cur->frameAspect > 0 && av->width > 0 && av->height > 0)
        av->sample_aspect_ratio = av_d2q(cur->frameAspect * av->height / av->width, 100000);
    const KxFrame* out = &frame;
    if (cur->proc) {
        cur->proc->pushFrame(&frame);
        if (cur->proc->processFrame(0, 0) != 0)
            return m_t.setErr(-1, std::string("filter error: ") + cur->proc->errorDesc());
        out = cur->proc->outputFrame();
    }
    if (out)
        if (const int r = cur->retimer.push(*out, frame.pts, pictureWriter(cur)); r != 0)
            return r < 0 ? r : -1;
    cur->frames++;
    cur->outTime = frame.pts + MediaTime(1, rate);
    return 0;
}

// ------------------------------------------------------------------ audio

// Silence in the format of `like` from the link's last sample up to output sample `upTo`.
int KxTranscoder::Pass::fillSilence(Link* l, const AVFrame* like, int64_t upTo)
{
    const int sr = like->sample_rate;
    l->countSamplesAt(sr);
    std::string err;
    while (l->samples < upTo) {
        const int n = static_cast<int>(std::min<int64_t>(upTo - l->samples, sr));
        const KxAvFrame quiet = kxtl::silenceLike(like, n);
        if (!quiet)
            return m_t.setErr(-3, "out of memory");
        KxFrame q;
        q.setAVFrame(quiet.get());
        q.pts = MediaTime(l->samples, static_cast<int64_t>(sr));
        if (l->sink.write(*m_encoders, l->link->outIndex, l->proc.get(), q, l->samples, err) != 0)
            return m_t.setErr(-1, err);
        l->samples += n;
    }
    l->outTime = MediaTime(l->samples, static_cast<int64_t>(sr));
    return 0;
}

// 0 written, 1 left out (empty, or outside the range), negative: failed.
int KxTranscoder::Pass::writeAudio(Link* cur, const Range& range)
{
    const AVFrame* af = m_frame.avframe();
    if (!af || af->nb_samples <= 0 || af->sample_rate <= 0)
        return 1;
    const int sr = af->sample_rate;
    cur->countSamplesAt(sr);
    const MediaTime t = cur->clock.place(m_frame.pts, MediaTime(static_cast<int64_t>(af->nb_samples), static_cast<int64_t>(sr)));
    // Sample positions relative to the range's in point.
    const int64_t rel = std::llround((t - range.in).seconds() * sr);
    const int64_t limit = range.out == kxtl::kOpenEnd
                              ? std::numeric_limits<int64_t>::max()
                              : std::llround((MediaTime(range.out) - range.in).seconds() * sr);
    if (rel >= limit) {
        endRange(cur);
        return 1;
    }
    // The frame's first sample on the output. Container timestamps are rounded (to the
    // millisecond in Matroska, FLV and others), so a frame that follows the samples
    // already given within that rounding continues them: taken at its own rounded time it
    // would lose (or repeat) a few samples at every frame, which clicks and makes the
    // encoders work much harder.
    int64_t pos = std::llround(cur->offset.seconds() * sr) + rel;
    if (cur->samples > 0 && std::llabs(pos - cur->samples) <= audioJitter(sr))
        pos = cur->samples;
    // Samples before the in point, or already given (overlapping frames, a seek that lands
    // before them), are left out; the first sample kept is the next one the output needs.
    const int64_t from = std::max<int64_t>(std::max<int64_t>(0, -rel), cur->samples - pos);
    const int64_t end = std::min<int64_t>(af->nb_samples, limit - rel);
    if (end <= from)
        return 1;
    const int count = static_cast<int>(end - from);
    const KxAvFrame slice = (from == 0 && count == af->nb_samples && !cur->slicer.mapsChannels())
                                ? KxAvFrame(av_frame_clone(af))
                                : cur->slicer.slice(af, static_cast<int>(from), count);
    if (!slice)
        return m_t.setErr(-3, "out of memory");
    KxFrame piece;
    piece.setAVFrame(slice.get());
    // A hole before the samples (audio that starts late, a gap in the stream, a range the
    // stream ends early in) is filled with silence.
    if (const int r = fillSilence(cur, slice.get(), pos + from); r != 0)
        return r;
    piece.pts = MediaTime(cur->samples, static_cast<int64_t>(sr));
    cur->lastAudio = piece;
    std::string err;
    if (cur->sink.write(*m_encoders, cur->link->outIndex, cur->proc.get(), piece, cur->samples, err) != 0)
        return m_t.setErr(-1, err);
    cur->samples += count;
    cur->outTime = MediaTime(cur->samples, static_cast<int64_t>(sr));
    // Audio counts as frames for the progress only where no picture does.
    if (m_run.links.size() == 1 ||
        std::none_of(m_run.links.begin(), m_run.links.end(), [](const auto& l) { return l->isVideo(); }))
        m_frames++;
    return 0;
}

// ------------------------------------------------------------------ the end

// Every stream lasts as long as the longest: the last picture stays, the sound is silent;
// then the filters give what they still hold.
int KxTranscoder::Pass::endTogether()
{
    MediaTime end;
    for (auto& l : m_run.links)
        end = std::max(end, l->outTime);
    for (auto& l : m_run.links) {
        int r = 0;
        if (l->isVideo()) {
            r = l->retimer.finish(end, pictureWriter(l.get()));
        } else {
            if (const AVFrame* like = l->lastAudio.avframe())
                r = fillSilence(l.get(), like, std::llround(end.seconds() * like->sample_rate));
            std::string err;
            if (r == 0 && l->sink.finish(*m_encoders, l->link->outIndex, l->proc.get(), err) != 0)
                r = m_t.setErr(-1, err);
        }
        if (r != 0)
            return r;
    }
    return 0;
}

// The reading and encoding threads end: after a success every frame handed on is encoded
// first; after a stop or a failure what waits is dropped.
void KxTranscoder::Pass::stopStages(int& result)
{
    if (result < 0)
        m_t.setInputsInterrupted(true); // a read that blocks gives up
    m_reader.stop();
    if (result < 0)
        m_t.setInputsInterrupted(false);
    if (!m_encoders)
        return;
    std::string err;
    if (result != 0)
        m_encoders->abort();
    else if (m_encoders->finish(err) != 0)
        result = m_t.setErr(-1, "encoding failed: " + err);
    m_encoders.reset();
}

int KxTranscoder::Pass::close(int result)
{
    stopStages(result);
    if (KxMuxer* m = m_enc->muxer())
        m_t.cbMuxClose(m);
    const int rc = m_enc->close();
    for (auto& l : m_run.links)
        if (l->proc) {
            l->proc->close();
            l->proc.reset();
        }
    if (result == 0 && rc != 0)
        result = m_t.setErr(-1, std::string("cannot finish the output: ") + m_enc->errorDesc());
    if (result == 0) {
        m_run.progress.complete();
        m_t.cbProgress(1.0);
    }
    return result;
}

void KxTranscoder::Pass::report(bool force)
{
    double frac = 1.0;
    for (auto& l : m_run.links)
        if (!l->done && l->total > 0)
            frac = std::min(frac, l->outTime.seconds() / l->total);
    frac = m_run.progress.due(frac, m_frames, force);
    if (frac >= 0)
        m_t.cbProgress(frac);
}
