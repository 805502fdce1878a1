// Placing the frames of one linked stream on the output's time line.

#include "timeline.h"

#include "audioslice.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>

#include <libswresample/swresample.h>
}

#include "encodestage.h"
#include "kxplugcore/log.h"
#include "kxplugcore/process.h"

namespace kxtl {

namespace {

std::string clockText(const MediaTime& t)
{
    int h = 0, m = 0, s = 0, ms = 0;
    t.time(h, m, s, ms);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", h, m, s, ms);
    return buf;
}

} // namespace

// ------------------------------------------------------------------ StreamClock

void StreamClock::reset()
{
    // While this is false, place() skips its order checks, so m_stamp, m_end and m_last may keep
    // old values here. m_warned is left alone too: the single warning is not repeated after a
    // reset.
    m_any = false;
    m_shift = MediaTime();
}

// Repeated stamps are spread out by letting the shift grow: three 40 ms frames all stamped 0 land
// at 0, 40 and 80 ms, because the shifted time equals m_last each time and counts as going back.
MediaTime StreamClock::place(const MediaTime& t, const MediaTime& duration, const MediaTime& overlap)
{
    MediaTime at = t + m_shift;
    if (m_any) {
        // A repeated time is no overlap: streams without times give every frame the same.
        const bool overlaps = t != m_stamp && at < m_end && (m_end - at).seconds() <= kMaxOverlapSeconds;
        const bool back = !overlaps && (at <= m_last || at + duration <= m_end - overlap);
        const bool jump = (at - m_end).seconds() > kMaxJumpSeconds;
        if (back || jump) {
            if (!m_warned) {
                m_warned = true;
                kx_log()->warning("%s: the timestamps are out of order at %s (%s); the stream is read "
                                  "on in time order",
                                  m_label.c_str(), clockText(m_end).c_str(),
                                  back ? "back, repeated or missing" : "a jump ahead");
            }
            // Measured from the frame's own stamp, so it replaces an earlier shift instead of
            // adding to it. With m_end at 100 s, a frame stamped 5 s gives a shift of 95 s, and
            // the next, stamped 5.04 s, lands at 100.04 s.
            m_shift = m_end - t;
            at = m_end;
        }
    }
    m_any = true;
    m_stamp = t;
    m_last = at;
    // An accepted overlap moves the end backwards: from 10 s, a 0.02 s frame at 9.7 s leaves 9.72
    // s, and the frame after it is checked against that.
    m_end = at + duration;
    return at;
}

// ------------------------------------------------------------------ VideoRetimer

void VideoRetimer::reset(const KxFramerate& rate)
{
    m_rate = rate;
    m_next = 0;
    // Without a valid picture here, push() holds the next one back as the first, and finish()
    // writes nothing.
    m_last.destroy();
    m_lastTime = MediaTime();
}

// Stops short of `index`, and does nothing if m_next is already there. A failed write returns
// before the increment, so written() does not count that frame.
int VideoRetimer::fillTo(int64_t index, const Writer& write)
{
    for (; m_next < index; ++m_next)
        if (const int r = write(m_last, m_next, slotTime(m_next)))
            return r;
    return 0;
}

int VideoRetimer::push(const KxFrame& picture, const MediaTime& t, const Writer& write)
{
    if (!m_rate.isValid()) {
        m_last = picture;
        return write(picture, m_next++, t);
    }
    // A frame without a picture goes on at once, for the encoder to refuse.
    if (!picture.isValid())
        return write(picture, m_next, slotTime(m_next));
    // Every output frame shows the picture nearest its time: the frames before the middle
    // between the picture before and this one show the picture before, the others wait for
    // the next picture (or the end), which may be nearer still. A stream that starts late
    // shows its first picture from the start.
    if (!m_last.isValid()) {
        m_last = picture;
        m_lastTime = t;
        return 0;
    }
    // At 25 frames a second with pictures at 0 and 100 ms, the middle is 50 ms: the slots at 0 and
    // 40 ms show the first picture, the slot at 80 ms stays open.
    const MediaTime middle(m_lastTime.ticks() + (t.ticks() - m_lastTime.ticks()) / 2);
    while (slotTime(m_next) < middle) {
        if (const int r = write(m_last, m_next, slotTime(m_next)))
            return r;
        ++m_next;
    }
    // Done even when the loop wrote nothing, which is how surplus pictures are dropped.
    m_last = picture;
    m_lastTime = t;
    return 0;
}

int VideoRetimer::finish(const MediaTime& end, const Writer& write)
{
    if (!m_rate.isValid() || !m_last.isValid())
        return 0;
    const int64_t den = static_cast<int64_t>(m_rate.den()) * MediaTime::TicksPerSecond;
    // Rounded to the nearest whole frame: at 25/1, an end of 1.03 s is 25.75 frames, so the index
    // is 26 and slot 25 is the last one filled.
    const int64_t index = (end.ticks() * m_rate.num() + den / 2) / den;
    return fillTo(index, write);
}

// ------------------------------------------------------------------ AudioSink

AudioSink::~AudioSink() = default;

int AudioSink::write(EncodeStage& enc, int index, KxProcessPipe* proc, const KxFrame& piece,
                     int64_t position, std::string& err)
{
    if (!proc) {
        if (enc.write(KX_STREAM_AUDIO, index, &piece, err) == 0)
            return 0;
        err = "encoding failed: " + err;
        return -1;
    }
    // Filters take interleaved 16-bit samples.
    const AVFrame* in = piece.avframe();
    const int sr = in->sample_rate;
    const int ch = in->ch_layout.nb_channels;
    const int count = in->nb_samples;
    // The converter is kept between pieces and rebuilt when the input changes. Both sides share
    // rate and layout, so only the sample format changes and room for `count` samples is enough.
    if (!m_swr || m_rate != sr || m_fmt != in->format || m_channels != ch) {
        AVChannelLayout lay;
        av_channel_layout_default(&lay, ch);
        m_swr = kxSwrAlloc(&lay, AV_SAMPLE_FMT_S16, sr, &lay, in->format, sr);
        av_channel_layout_uninit(&lay);
        if (!m_swr) {
            err = "cannot convert the audio for the filters";
            return -1;
        }
        // Remembered only once the converter exists; after a failure m_swr is null, so the next
        // piece tries again.
        m_rate = sr;
        m_fmt = in->format;
        m_channels = ch;
    }
    KxPcm pcm;
    pcm.init(count, ch, 2, sr);
    uint8_t* dst = pcm.ptr(0);
    const int got = swr_convert(m_swr.get(), &dst, count, const_cast<const uint8_t**>(in->extended_data), count);
    pcm.samples = std::max(0, got);
    pcm.pts = piece.pts;
    pcm.position = position;
    proc->pushPcm(&pcm);
    // No output yet is no error: the filters may hold samples back until a later piece or
    // finish().
    if (KxPcm* o = proc->outputPcm(); o && o->samples > 0 && enc.writeSamples(index, *o, err) != 0) {
        err = "encoding failed: " + err;
        return -1;
    }
    return 0;
}

int AudioSink::finish(EncodeStage& enc, int index, KxProcessPipe* proc, std::string& err)
{
    if (!proc)
        return 0;
    // The null piece marks the end of the input, so it has to come before the last output is
    // fetched.
    proc->pushPcm(nullptr);
    if (KxPcm* pcm = proc->outputPcm(); pcm && pcm->samples > 0 && enc.writeSamples(index, *pcm, err) != 0) {
        err = "encoding failed: " + err;
        return -1;
    }
    return 0;
}

// ------------------------------------------------------------------ silence

KxAvFrame silenceLike(const AVFrame* like, int count)
{
    KxAvFrame f = audioFrameLike(like, count);
    if (!f)
        return nullptr;
    // Silence is not zero bytes in every format (unsigned 8-bit rests at 128), so the fill goes by
    // the frame's format.
    av_samples_set_silence(f->extended_data, 0, count, f->ch_layout.nb_channels,
                           static_cast<AVSampleFormat>(f->format));
    return f;
}

} // namespace kxtl
