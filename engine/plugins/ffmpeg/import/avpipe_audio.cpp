// "avdec": audio, read, joined from mono streams and converted to the format asked for.

#include "avpipe_p.h"

namespace kxff {

// Turns several mono audio streams into one multichannel stream, cuts decoded audio to a start
// time and converts its samples. joinMonoStreams rewrites the stream table and records the members
// in the head's AvStream; receiveJoined depends on that list. receiveJoined pulls each member
// through receiveAudio into a FIFO of its own, then takes the same number of samples from each to
// build one planar frame. convertSamples works in place on a frame, whichever way it was made. The
// state kept between calls lives in m_av, which is indexed by the file's stream index, not by the
// audio number.
int AvPipe::preferredSampleFormat() const
{
    // The module's codes: 3 16-bit, 7 24-bit (delivered in 32-bit samples); 0 as decoded.
    const Any& pref = attrs().get("preferredSampleFormat");
    const int code = pref.isNumber() ? pref.asInt() : 0;
    // 0 is also the value of AV_SAMPLE_FMT_U8, but 8-bit is never asked for here, so
    // convertSamples can read 0 as "leave as decoded".
    return code == 3 ? AV_SAMPLE_FMT_S16 : code == 7 ? AV_SAMPLE_FMT_S32
                                                     : 0;
}

// Only table entries are removed: m_av and m_fmt->streams keep their indices, so the members can
// still be decoded. With fewer than two matching streams nothing is changed.
void AvPipe::joinMonoStreams()
{
    // Cameras and broadcast files keep one channel per stream; joined they are one
    // multichannel stream. Streams join when they share the first mono stream's rate and
    // sample format.
    auto& list = streams();
    StreamEntry* first = nullptr;
    std::vector<int> members;
    for (auto& e : list) {
        if (e->type != KX_STREAM_AUDIO || e->info.get("channels").asInt() != 1)
            continue;
        const AVCodecParameters* cp = m_fmt->streams[e->index]->codecpar;
        if (!first) {
            // Points at the entry, not at its slot in the list, so it survives the erasing below;
            // the first member itself is never erased.
            first = e.get();
        } else {
            const AVCodecParameters* fp = m_fmt->streams[first->index]->codecpar;
            if (cp->sample_rate != fp->sample_rate || cp->format != fp->format)
                continue;
        }
        members.push_back(e->index);
    }
    if (members.size() < 2)
        return;
    AvStream& head = m_av[first->index];
    head.joined = members;
    first->info.set("channels", Any(static_cast<int>(members.size())));
    first->info.set("joinedStreams", Any(static_cast<int>(members.size())));
    int bitrate = 0;
    // The cap keeps the sum inside an int: 16 members at 134217727 give 2147483632, just under
    // INT32_MAX.
    for (int idx : members)
        bitrate += static_cast<int>(std::min<int64_t>(m_fmt->streams[idx]->codecpar->bit_rate, INT32_MAX / 16));
    first->info.set("aBitrate", Any(bitrate));
    // The other members leave the stream table; audio streams are numbered anew.
    for (size_t k = 1; k < members.size(); ++k) {
        m_av[members[k]].joinedInto = first->index;
        for (auto it = list.begin(); it != list.end(); ++it)
            if ((*it)->type == KX_STREAM_AUDIO && (*it)->index == members[k]) {
                // Erasing invalidates the iterator, so the loop must be left at once.
                list.erase(it);
                break;
            }
    }
    int number = 0;
    for (auto& e : list)
        if (e->type == KX_STREAM_AUDIO) {
            e->number = number++;
            m_av[e->index].kxNumber = e->number;
        }
    // This has to follow the renumbering, since the head's number is final only then. The absorbed
    // streams take that number and so lead to the joined stream.
    for (size_t k = 1; k < members.size(); ++k) {
        m_av[members[k]].kxType = KX_STREAM_AUDIO;
        m_av[members[k]].kxNumber = first->number;
    }
}

// Gives the next frame of one stream, without the audio before skipBefore (in the stream's time
// base; INT64_MIN means no limit). Any result of receive other than 0 is passed on, 1 being the
// end.
int AvPipe::receiveAudio(int index, AVFrame* f)
{
    AvStream& s = m_av[index];
    const AVStream* st = m_fmt->streams[index];
    for (;;) {
        av_frame_unref(f);
        const int r = receive(index, f);
        if (r != 0)
            return r;
        // For example, with a time base of 1/1000, 1024 samples at 48000 Hz starting at 100 end at
        // 121. A skipBefore of 121 drops the frame; one of 110 trims 10 units, or 480 samples, and
        // leaves 544 starting at 110.
        if (s.skipBefore != INT64_MIN && f->best_effort_timestamp != AV_NOPTS_VALUE) {
            const int64_t end = f->best_effort_timestamp +
                                av_rescale_q(f->nb_samples, AVRational{1, f->sample_rate}, st->time_base);
            if (end <= s.skipBefore)
                continue;
            if (f->best_effort_timestamp < s.skipBefore)
                trimAudioFront(f, av_rescale_q(s.skipBefore - f->best_effort_timestamp, st->time_base, AVRational{1, f->sample_rate}),
                               st->time_base);
        }
        // The limit serves once: the first frame let through clears it, even a frame without a
        // timestamp, which cannot be compared and passes whole.
        s.skipBefore = INT64_MIN;
        return 0;
    }
}

// Returns 0 with a frame in out, or 1 once a member has ended and its FIFO is empty. Samples that
// do not fit this frame wait in the FIFOs for the next call.
int AvPipe::receiveJoined(AvStream& s, AVFrame* out)
{
    const int head = s.joined.front();
    const AVStream* st = m_fmt->streams[head];
    const KxAvFrame owned = kxAvFrameAlloc();
    AVFrame* f = owned.get();
    if (!f)
        return _setErr(-1, "out of memory");
    // Every member holds samples, or has ended.
    for (int idx : s.joined) {
        AvStream& m = m_av[idx];
        while (!m.audioEof && (!m.fifo || av_audio_fifo_size(m.fifo) == 0)) {
            const int r = receiveAudio(idx, f);
            if (r == 1) {
                // Remembered, so that later calls do not ask an ended decoder again.
                m.audioEof = true;
                break;
            }
            if (r < 0)
                return _setErr(r, "audio stream %d: decoding failed", idx);
            // With one channel, packed and planar samples lie in memory alike, so either kind can
            // go into a planar FIFO.
            const AVSampleFormat planar = av_get_planar_sample_fmt(static_cast<AVSampleFormat>(f->format));
            if (!m.fifo)
                m.fifo = av_audio_fifo_alloc(planar, 1, std::max(f->nb_samples, 1024));
            if (!m.fifo || f->ch_layout.nb_channels != 1 ||
                planar != av_get_planar_sample_fmt(m_av[head].dec->sample_fmt))
                return _setErr(-1, "joined audio streams changed their format");
            // headTs is the time of the first sample in the head's FIFO. Setting it anew from each
            // frame that enters an empty FIFO keeps the rounding of the advance below from adding
            // up.
            if (idx == head && av_audio_fifo_size(m.fifo) == 0 && f->best_effort_timestamp != AV_NOPTS_VALUE)
                s.headTs = f->best_effort_timestamp;
            if (av_audio_fifo_write(m.fifo, reinterpret_cast<void**>(f->extended_data), f->nb_samples) <
                f->nb_samples)
                return _setErr(-1, "out of memory");
            av_frame_unref(f);
        }
    }
    // The joined stream ends with its shortest member.
    int n = INT32_MAX;
    // Members may decode in frames of different sizes. With 1024 and 1152 samples waiting, 1024
    // are taken and 128 stay in the second; the next call refills only the first and gives 128.
    for (int idx : s.joined)
        n = std::min(n, m_av[idx].fifo ? av_audio_fifo_size(m_av[idx].fifo) : 0);
    if (n <= 0)
        return 1;
    const AVCodecParameters* cp = st->codecpar;
    av_frame_unref(out);
    out->format = av_get_planar_sample_fmt(m_av[head].dec->sample_fmt);
    out->sample_rate = cp->sample_rate;
    out->nb_samples = n;
    av_channel_layout_default(&out->ch_layout, static_cast<int>(s.joined.size()));
    if (av_frame_get_buffer(out, 0) < 0)
        return _setErr(-1, "out of memory");
    // A planar frame has one plane per channel, so the member at position k becomes channel k.
    for (size_t k = 0; k < s.joined.size(); ++k) {
        void* plane = out->extended_data[k];
        av_audio_fifo_read(m_av[s.joined[k]].fifo, &plane, n);
    }
    out->pts = out->best_effort_timestamp = s.headTs != INT64_MIN ? s.headTs : AV_NOPTS_VALUE;
    if (s.headTs != INT64_MIN)
        s.headTs += av_rescale_q(n, AVRational{1, cp->sample_rate}, st->time_base);
    return 0;
}

// Replaces f with its converted copy. Nothing is done when no format is asked for or f already has
// it.
int AvPipe::convertSamples(AvStream& s, AVFrame* f)
{
    const int want = preferredSampleFormat();
    if (!want || f->format == want)
        return 0;
    // The converter is kept from frame to frame and built again when the decoded format changes.
    if (!s.swr || s.swrFrom != f->format) {
        s.swr = kxSwrAlloc(&f->ch_layout, want, f->sample_rate, &f->ch_layout, f->format, f->sample_rate);
        if (!s.swr) {
            return _setErr(-1, "cannot convert %s samples", av_get_sample_fmt_name(static_cast<AVSampleFormat>(f->format)));
        }
        s.swrFrom = f->format;
    }
    const KxAvFrame owned = kxAvFrameAlloc();
    AVFrame* o = owned.get();
    if (!o)
        return _setErr(-1, "out of memory");
    o->format = want;
    o->sample_rate = f->sample_rate;
    // Input and output rates are equal, so the output needs no more room than the input has
    // samples.
    o->nb_samples = f->nb_samples;
    if (av_channel_layout_copy(&o->ch_layout, &f->ch_layout) < 0 || av_frame_get_buffer(o, 0) < 0)
        return _setErr(-1, "out of memory");
    const int n = swr_convert(s.swr.get(), o->extended_data, o->nb_samples,
                              const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (n < 0)
        return _setErr(-1, "sample conversion failed");
    o->nb_samples = n;
    if (want == AV_SAMPLE_FMT_S32) {
        // 24 significant bits in each 32-bit sample.
        auto* p = reinterpret_cast<int32_t*>(o->data[0]);
        // S32 is a packed format: all channels are interleaved in data[0], hence samples times
        // channels. The mask clears the low byte, so 0x12345678 becomes 0x12345600.
        const int total = n * o->ch_layout.nb_channels;
        for (int k = 0; k < total; ++k)
            p[k] = static_cast<int32_t>(static_cast<uint32_t>(p[k]) & 0xFFFFFF00u);
    }
    av_frame_copy_props(o, f);
    o->best_effort_timestamp = f->best_effort_timestamp;
    // av_frame_move_ref overwrites its target without freeing it, so f must give up its buffers
    // first.
    av_frame_unref(f);
    av_frame_move_ref(f, o);
    return 0;
}

// Removes the given number of samples from the front of f and moves its times, in units of tb,
// forward to match. The caller makes sure best_effort_timestamp is set. A count that would remove
// nothing or everything, or a failed allocation, leaves f as it was.
void AvPipe::trimAudioFront(AVFrame* f, int64_t samples, AVRational tb)
{
    if (samples <= 0 || samples >= f->nb_samples)
        return;
    const KxAvFrame owned = kxAvFrameAlloc();
    AVFrame* t = owned.get();
    if (!t)
        return;
    t->format = f->format;
    t->sample_rate = f->sample_rate;
    t->nb_samples = f->nb_samples - static_cast<int>(samples);
    if (av_channel_layout_copy(&t->ch_layout, &f->ch_layout) < 0 || av_frame_get_buffer(t, 0) < 0)
        return;
    av_samples_copy(t->extended_data, f->extended_data, 0, static_cast<int>(samples), t->nb_samples,
                    f->ch_layout.nb_channels, static_cast<AVSampleFormat>(f->format));
    // The properties include the timestamps, so they are copied before the shift is added;
    // afterwards they would undo it.
    av_frame_copy_props(t, f);
    const int64_t shift = av_rescale_q(samples, AVRational{1, f->sample_rate}, tb);
    t->best_effort_timestamp = f->best_effort_timestamp + shift;
    if (t->pts != AV_NOPTS_VALUE)
        t->pts += shift;
    av_frame_unref(f);
    av_frame_move_ref(f, t);
}

std::string AvPipe::channelName(int number, int channel) const
{
    const StreamEntry* e = stream(KX_STREAM_AUDIO, number);
    if (!e || !m_fmt || e->index < 0)
        return {};
    // The container describes the head as a single channel, so its layout would reject every
    // channel of the joined stream but the first.
    if (!m_av[e->index].joined.empty())
        return StreamPipe::channelName(number, channel);
    const AVChannelLayout& l = m_fmt->streams[e->index]->codecpar->ch_layout;
    if (channel < 0 || channel >= l.nb_channels)
        return {};
    // Only a native-order layout is sure to tie each index to a known speaker; other orders, and
    // speakers not listed here, get the base class's name.
    if (l.order == AV_CHANNEL_ORDER_NATIVE) {
        switch (av_channel_layout_channel_from_index(&l, channel)) {
        case AV_CHAN_FRONT_LEFT: return "left";
        case AV_CHAN_FRONT_RIGHT: return "right";
        // A lone front centre channel is how a mono layout is expressed.
        case AV_CHAN_FRONT_CENTER: return l.nb_channels == 1 ? "mono" : "center";
        case AV_CHAN_LOW_FREQUENCY: return "LFE";
        case AV_CHAN_BACK_LEFT: return "left surround";
        case AV_CHAN_BACK_RIGHT: return "right surround";
        case AV_CHAN_SIDE_LEFT: return "side left";
        case AV_CHAN_SIDE_RIGHT: return "side right";
        default: break;
        }
    }
    return StreamPipe::channelName(number, channel);
}

} // namespace kxff
