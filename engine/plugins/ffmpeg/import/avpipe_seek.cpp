// "avdec": seeking, by picture and by time; the key pictures noted on the way and the
// decoded pictures held for steps back.

#include "avpipe_p.h"

namespace kxff {

namespace {

// Seeking: targets up to this many pictures after the decoder's last one are decoded to
// from there when no key picture between is known.
constexpr int64_t kDecodeOnFrames = 12;
// Pictures the decoder gave that are kept for steps back (and within this many bytes).
constexpr size_t kHeldPictures = 10;
constexpr int64_t kHeldBytes = int64_t(64) << 20;
// A step back past them decodes this many pictures before the target whole, so that the
// next steps back find them kept.
constexpr int64_t kBackStepWindow = 8;
// Key pictures noted per stream (the table starts over beyond it).
constexpr size_t kMaxKeyPictures = 20000;
// Searches for an earlier key picture when one shows after the target after all, before
// decoding from the start.
constexpr int kKeySearches = 6;

} // namespace

void AvPipe::hold(AvStream& s, int64_t pos, const AVFrame* f)
{
    if (!s.holding)
        return;
    // Only pictures decoded with every one before them: a row without holes.
    const int64_t ts = f->best_effort_timestamp;
    KxAvFrame copy;
    if (s.nonRefBefore == INT64_MIN || (ts != AV_NOPTS_VALUE && ts >= s.nonRefBefore))
        copy = kxAvFrameAlloc();
    if (!copy || av_frame_ref(copy.get(), f) < 0) {
        s.held.clear();
        return;
    }
    s.held.push_back({pos, std::move(copy)});
    const int64_t bytes = std::max<int64_t>(int64_t(f->width) * f->height * 2, 1);
    const size_t keep = static_cast<size_t>(std::clamp<int64_t>(kHeldBytes / bytes, 2, kHeldPictures));
    while (s.held.size() > keep)
        s.held.pop_front();
}

const AvPipe::AvStream::HeldPicture* AvPipe::heldPicture(const AvStream& s, int64_t frame) const
{
    for (size_t i = 0; i < s.held.size(); ++i) {
        if (s.held[i].pos == frame)
            return &s.held[i];
        if (s.held[i].pos > frame)
            return i > 0 ? &s.held[i] : nullptr; // in a hole of the timestamps
    }
    return nullptr;
}

bool AvPipe::seeksByBytes() const
{
    const char* n = m_fmt->iformat->name;
    return std::strcmp(n, "mpeg") == 0 || std::strcmp(n, "mpegts") == 0 || std::strcmp(n, "mpegtsraw") == 0;
}

bool AvPipe::noteKey(const AVPacket* p)
{
    const int si = p->stream_index;
    if (si < 0 || si >= static_cast<int>(m_av.size()) || !(p->flags & AV_PKT_FLAG_KEY) ||
        (p->flags & AV_PKT_FLAG_CORRUPT) || (p->pts == AV_NOPTS_VALUE && p->dts == AV_NOPTS_VALUE))
        return false;
    AvStream& s = m_av[si];
    if (s.kxType != KX_STREAM_VIDEO || !s.dec || !keepsPackets(si))
        return false;
    const AVCodecParameters* cp = m_fmt->streams[si]->codecpar;
    switch (cp->codec_id) {
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO: {
        // The demuxer flags every packet its parser takes for an intra picture, also the
        // first one it reads after a jump, which may begin with the end of another picture:
        // the coding type of the first picture header in the packet tells.
        bool intra = false;
        for (int i = 0; i + 5 < p->size; ++i)
            if (p->data[i] == 0 && p->data[i + 1] == 0 && p->data[i + 2] == 1 && p->data[i + 3] == 0) {
                intra = ((p->data[i + 5] >> 3) & 7) == 1;
                break;
            }
        if (!intra)
            return false;
        break;
    }
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC: {
        // IDR pictures and recovery points are flagged; only an intra-coded one starts a
        // clean decode (a recovery point on a P picture only begins a gradual refresh).
        if (!s.parser) {
            s.parserCtx.reset(avcodec_alloc_context3(nullptr));
            if (!s.parserCtx || avcodec_parameters_to_context(s.parserCtx.get(), cp) < 0)
                return false;
            s.parser.reset(av_parser_init(cp->codec_id));
            if (!s.parser)
                return false;
            s.parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        }
        uint8_t* out = nullptr;
        int outSize = 0;
        s.parser->pict_type = AV_PICTURE_TYPE_NONE;
        s.parser->key_frame = -1;
        av_parser_parse2(s.parser.get(), s.parserCtx.get(), &out, &outSize, p->data, p->size, AV_NOPTS_VALUE,
                         AV_NOPTS_VALUE, -1);
        if (s.parser->key_frame != 1 || s.parser->pict_type != AV_PICTURE_TYPE_I)
            return false;
        break;
    }
    default:
        break;
    }
    if (s.keys.size() >= kMaxKeyPictures) {
        s.keys.clear();
        s.keyRead = false;
    }
    const int64_t time = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    auto it = s.keys.find(time);
    if (it == s.keys.end())
        it = s.keys.emplace(time, AvStream::KeyPicture{p->dts, p->pos, AV_NOPTS_VALUE, p->pts != AV_NOPTS_VALUE})
                 .first;
    else if (it->second.pos < 0)
        it->second.pos = p->pos;
    if (s.keyRead && s.lastKeyRead < time) {
        auto prev = s.keys.find(s.lastKeyRead);
        if (prev != s.keys.end()) {
            prev->second.next = time;
            s.keySpan = std::max(s.keySpan, time - s.lastKeyRead);
        }
    }
    s.lastKeyRead = time;
    s.keyRead = true;
    return true;
}

int AvPipe::scanForKey(int index, int64_t before, bool first, int64_t end, Scan& scan)
{
    for (;;) {
        KxAvPacket p = kxAvPacketAlloc();
        if (!p)
            return _setErr(-3, "out of memory");
        if (const int r = av_read_frame(m_fmt.get(), p.get()); r < 0) {
            scan.ended = true;
            scan.endCode = r;
            return 0;
        }
        m_lastPacketCut = (p->flags & AV_PKT_FLAG_CORRUPT) != 0;
        if (scan.firstPos < 0 && p->pos >= 0)
            scan.firstPos = p->pos;
        const int si = p->stream_index;
        const bool mine = si == index;
        const bool key = noteKey(p.get());
        if (mine && scan.firstDts == INT64_MIN && p->dts != AV_NOPTS_VALUE)
            scan.firstDts = p->dts;
        if (mine && (p->pts != AV_NOPTS_VALUE || p->dts != AV_NOPTS_VALUE))
            scan.timed = true;
        bool stop = false;
        if (end >= 0 && p->pos >= end) {
            stop = true; // where the part read before begins
        } else if (mine) {
            const int64_t time = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
            if (key && time <= before) {
                scan.found = true;
                scan.key.fromStart = false;
                scan.key.time = time;
                scan.key.ptsKnown = p->pts != AV_NOPTS_VALUE;
                scan.kept.clear();
                stop = first;
            } else if (key || (p->dts != AV_NOPTS_VALUE && p->dts > before)) {
                stop = true; // what follows shows after the time
            }
        }
        if (scan.found && (mine || keepsPackets(si)))
            scan.kept.push_back(std::move(p));
        if (stop)
            return 0;
    }
}

void AvPipe::queueKept(Scan& scan)
{
    for (KxAvPacket& p : scan.kept)
        m_av[p->stream_index].queue.push_back(std::move(p));
    scan.kept.clear();
    if (scan.ended)
        demuxEnded(scan.endCode);
}

int AvPipe::findKey(int index, int64_t before, KeyFound& key)
{
    AvStream& s = m_av[index];
    const AVStream* st = m_fmt->streams[index];
    key = KeyFound{};
    auto fromStart = [&] {
        key = KeyFound{};
        return rewind() < 0 ? _setErr(-1, "cannot go back to the start") : 0;
    };
    if (before <= s.firstPts)
        return fromStart();
    flushAll();
    const bool bytes = seeksByBytes();
    Scan scan;
    int r = 0;
    // A key picture known from reading before: straight to it when the next one is known to
    // show after the time, else (not much further back than the longest GOP read) from it to
    // the last one up to the time.
    const auto known = s.keys.upper_bound(before);
    int64_t floor = 0; // where going back by bytes can stop: a known key picture
    if (known != s.keys.begin()) {
        const auto k = std::prev(known);
        const bool last = k->second.next != AV_NOPTS_VALUE && k->second.next > before;
        floor = std::max<int64_t>(k->second.pos, 0);
        const int64_t span = s.keySpan > 0 ? s.keySpan * 3 / 2 : av_rescale_q(2, AVRational{1, 1}, st->time_base);
        if (last || (bytes && k->second.pos >= 0 && before - k->first <= span)) {
            const int moved = bytes && k->second.pos >= 0
                                  ? av_seek_frame(m_fmt.get(), -1, k->second.pos, AVSEEK_FLAG_BYTE)
                                  : av_seek_frame(m_fmt.get(), index,
                                                  k->second.dts != AV_NOPTS_VALUE ? k->second.dts : k->first,
                                                  AVSEEK_FLAG_BACKWARD);
            if (moved >= 0) {
                demuxerMoved();
                if ((r = scanForKey(index, before, last, -1, scan)) < 0)
                    return r;
            }
        }
    }
    if (!scan.found) {
        // Where the demuxer's search by time lands: with an index, on the last key picture
        // up to the time; in program and transport streams, only somewhere before it.
        scan = Scan{};
        if (av_seek_frame(m_fmt.get(), index, before, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(m_fmt.get(), index, INT64_MIN, before, before, 0) < 0)
            return fromStart();
        demuxerMoved();
        if ((r = scanForKey(index, before, !bytes, -1, scan)) < 0)
            return r;
        // Packets without times (a raw stream) place nothing: only the start is sure.
        if (!scan.found && !scan.timed)
            return fromStart();
    }
    if (!scan.found && bytes) {
        // Back from there by bytes, a stretch at a time, each twice the one before, reading
        // each up to where the one after it begins.
        const int64_t size = m_fmt->pb ? avio_size(m_fmt->pb) : -1;
        int64_t end = scan.firstPos >= 0 ? scan.firstPos : size;
        const double seconds = m_fmt->duration > 0 ? m_fmt->duration / double(AV_TIME_BASE) : 0;
        int64_t step = std::max<int64_t>(int64_t(1) << 18,
                                         size > 0 && seconds > 0 ? static_cast<int64_t>(2 * size / seconds) : 0);
        while (!scan.found) {
            if (end <= 0)
                return fromStart();
            const int64_t from = std::max<int64_t>(end > floor ? floor : 0, end - step);
            if (av_seek_frame(m_fmt.get(), -1, from, AVSEEK_FLAG_BYTE) < 0)
                return fromStart();
            demuxerMoved();
            scan = Scan{};
            if ((r = scanForKey(index, before, false, end, scan)) < 0)
                return r;
            end = from;
            step *= 2;
        }
    } else if (!scan.found) {
        // Back by time: to the index's key picture before the landing, or further back each
        // time (twice as far) where there is no index.
        AVStream* ist = m_fmt->streams[index];
        int64_t t = scan.firstDts != INT64_MIN ? std::min(scan.firstDts, before) : before;
        int64_t step = std::max<int64_t>(av_rescale_q(1, AVRational{1, 1}, st->time_base), 1);
        for (int round = 0; !scan.found; ++round) {
            const int entry = av_index_search_timestamp(ist, t - 1, AVSEEK_FLAG_BACKWARD);
            const AVIndexEntry* ie = entry >= 0 ? avformat_index_get_entry(ist, entry) : nullptr;
            const int64_t to = ie && ie->timestamp < t ? ie->timestamp : t - step;
            step *= 2;
            if (to <= s.firstPts || round >= 40)
                return fromStart();
            if (av_seek_frame(m_fmt.get(), index, to, AVSEEK_FLAG_BACKWARD) < 0)
                return fromStart();
            demuxerMoved();
            scan = Scan{};
            if ((r = scanForKey(index, before, false, -1, scan)) < 0)
                return r;
            t = scan.firstDts != INT64_MIN ? std::min(to, scan.firstDts) : to;
        }
    }
    queueKept(scan);
    key = scan.key;
    s.decExact = true;
    return 0;
}

int AvPipe::decodeTo(StreamEntry& e, int64_t frame, const KeyFound& key)
{
    AvStream& s = m_av[e.index];
    const KxAvFrame owned = kxAvFrameAlloc();
    KxAvFrame last = kxAvFrameAlloc();
    AVFrame* f = owned.get();
    if (!f || !last)
        return _setErr(-3, "out of memory");
    int64_t lastPos = -1;
    bool first = !key.fromStart;
    int64_t keyTs = INT64_MIN;
    const AVCodecID codec = m_fmt->streams[e.index]->codecpar->codec_id;
    const bool mpeg12 = codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_MPEG2VIDEO;
    s.skipped = false;
    for (;;) {
        av_frame_unref(f);
        const int r = receive(e.index, f);
        if (r != 0) {
            s.decEnded = r == 1;
            // No key picture came out: it does not decode.
            if (r == 1 && first)
                return 2;
            // Past the end: the last picture decoded is the nearest one.
            if (r == 1 && lastPos >= 0)
                makeCurrent(e, last.get(), lastPos);
            return r;
        }
        const int64_t ts = f->best_effort_timestamp;
        // A picture without its own time gets one from the packets around it, or a count:
        // with pictures left out, not the one a sequential decode gives it. (MPEG-1/2 hands
        // a reference picture out with the next reference picture's packet, whose decoding
        // time is its time, whether pictures between were left out or not.)
        if (s.skipped && (ts == AV_NOPTS_VALUE || (f->pts == AV_NOPTS_VALUE && !mpeg12))) {
            s.untimed = true;
            return 3;
        }
        if (first) {
            // The pictures shown before the key picture (those of an open GOP that refer to
            // the GOP before) do not decode from it; the key picture comes first, whole, with
            // its time (a picture without one is placed by counting, from the start only).
            if (!f->key_frame || (key.ptsKnown && ts != AV_NOPTS_VALUE && ts < key.time))
                continue;
            if (ts == AV_NOPTS_VALUE || framePos(s, f) > frame || f->decode_error_flags ||
                (f->flags & AV_FRAME_FLAG_CORRUPT))
                return 2;
            first = false;
            keyTs = ts;
        } else if (keyTs != INT64_MIN && ts != AV_NOPTS_VALUE && ts < keyTs) {
            continue;
        }
        const int64_t pos = framePos(s, f);
        s.decPos = pos;
        hold(s, pos, f);
        if (pos >= frame) {
            makeCurrent(e, f, pos);
            return 0;
        }
        av_frame_unref(last.get());
        if (av_frame_ref(last.get(), f) >= 0)
            lastPos = pos;
    }
}

int AvPipe::seekFrame(int64_t frame, int number)
{
    StreamEntry* e = stream(KX_STREAM_VIDEO, number);
    if (!e || frame < 0 || (!e->enabled && !enableStream(KX_STREAM_VIDEO, number)))
        return -1;
    AvStream& s = m_av[e->index];
    const int idx = e->index;
    const AVStream* st = m_fmt->streams[idx];
    if (e->hasCurrent && s.lastPos == frame && e->current.position == frame)
        return 0;
    // Once seeking, the last pictures are kept for steps back; a picture the decoder gave
    // already is taken from them (not while subpictures are drawn in: those move on).
    s.holding = true;
    Any overlay;
    getStreamParam(KX_STREAM_VIDEO, number, "subpicOverlay", overlay);
    if (!(overlay.isNumber() && overlay.asInt() >= 0))
        if (const AvStream::HeldPicture* h = heldPicture(s, frame)) {
            makeCurrent(*e, h->frame.get(), h->pos);
            return 0;
        }

    const AVRational frameDur = av_inv_q(av_d2q(s.fps, 1 << 20));
    auto timeOf = [&](int64_t n) {
        return s.firstPts + av_rescale_q(std::min<int64_t>(n, int64_t(1) << 40), frameDur, st->time_base);
    };
    const int64_t target = timeOf(frame);
    // The pictures before the one before the target that nothing refers to are not decoded;
    // a step back decodes a few more, kept for the next steps back.
    const bool stepBack = s.lastPos > frame && s.lastPos - frame <= 2;
    const int64_t keepFrom = timeOf(std::max<int64_t>(0, frame - (stepBack ? kBackStepWindow : 1))) -
                             av_rescale_q(1, frameDur, st->time_base) / 2;

    // Decoding on from the decoder's last picture: for a few pictures, or where the last key
    // picture before the target lies behind it; a key picture after it must not be much
    // nearer the target.
    bool decodeOn = false;
    if (s.decExact && !s.decEnded && frame > s.decPos) {
        decodeOn = frame - s.decPos <= kDecodeOnFrames;
        const auto known = s.keys.upper_bound(target);
        if (!decodeOn && known != s.keys.begin()) {
            const auto k = std::prev(known);
            const int64_t decTs = s.decPos >= 0 ? timeOf(s.decPos) : INT64_MIN;
            if (k->first <= decTs)
                decodeOn = k->second.next != AV_NOPTS_VALUE && k->second.next > target;
            else
                decodeOn = frame - s.decPos <=
                           frame - av_rescale_q(k->first - s.firstPts, st->time_base, frameDur) + kDecodeOnFrames / 3;
        }
    }
    // Leaving pictures out is sure only once the decoder gives pictures from a key picture:
    // before its first picture a stream that starts without one may still be recovering.
    int result;
    if (decodeOn) {
        s.nonRefBefore = s.decPos >= 0 ? keepFrom : INT64_MIN;
        // Pictures nothing refers to are left out up to keepFrom: past the next one, those
        // kept so far would be followed by a hole, and a step back into it would be given
        // the picture after it.
        if (s.decPos >= 0 && keepFrom > timeOf(s.decPos + 1))
            s.held.clear();
        result = decodeTo(*e, frame, KeyFound{});
        s.nonRefBefore = INT64_MIN;
        if (result != 3)
            return result;
    }
    // To the key picture at or before the target, found by reading packets, and decoding
    // from there; when it does not start the decode before the target after all (its time
    // was its decoding time, or its picture is damaged), from the one before it.
    int64_t before = target;
    for (int search = 0;; ++search) {
        if (search >= kKeySearches)
            before = INT64_MIN; // from the start
        KeyFound key;
        if (findKey(idx, before, key) < 0)
            return _setErr(-1, "cannot seek to frame %lld", static_cast<long long>(frame));
        s.nonRefBefore = key.fromStart ? INT64_MIN : keepFrom;
        result = decodeTo(*e, frame, key);
        s.nonRefBefore = INT64_MIN;
        if (result == 3)
            continue; // again, every picture decoded
        if (result != 2)
            return result;
        before = key.time - 1;
    }
}

int AvPipe::seekTime(const MediaTime& t)
{
    if (state() != Open)
        return -1;
    const int64_t origin = m_fmt->start_time != AV_NOPTS_VALUE ? m_fmt->start_time : 0;
    const int64_t ts = origin + std::max<int64_t>(0, t.rescale(AV_TIME_BASE));
    // Files without an index land anywhere near the time: start a little earlier so that
    // a key picture before it is found; the pictures and samples before it are dropped.
    const bool indexed = !(m_fmt->iformat->flags & AVFMT_GENERIC_INDEX) &&
                         std::strcmp(m_fmt->iformat->name, "mpeg") != 0 &&
                         std::strcmp(m_fmt->iformat->name, "mpegts") != 0;
    const int64_t margin = indexed ? 0 : AV_TIME_BASE;
    const int64_t seekTs = std::max(origin, ts - margin);
    int r = seekTs <= origin ? rewind() : avformat_seek_file(m_fmt.get(), -1, INT64_MIN, seekTs, seekTs, 0);
    if (r < 0)
        r = avformat_seek_file(m_fmt.get(), -1, INT64_MIN, seekTs, INT64_MAX, 0);
    if (r < 0)
        return _setErr(-1, "cannot seek to %.3f s", t.seconds());
    flushAll();
    for (unsigned i = 0; i < m_av.size(); ++i) {
        m_av[i].holding = false;
        m_av[i].skipBefore = av_rescale_q(ts, AV_TIME_BASE_Q, m_fmt->streams[i]->time_base);
        m_av[i].needKey = m_av[i].kxType == KX_STREAM_VIDEO && seekTs > origin;
    }
    return 0;
}

} // namespace kxff
