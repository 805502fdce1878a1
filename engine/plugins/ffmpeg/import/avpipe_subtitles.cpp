// Subtitles of the "avdec" pipe: the scan that counts them, bitmap subpictures laid over
// the pictures, and the events of text subtitle streams.

#include "avpipe_p.h"

namespace kxff {

// The text of a text-subtitle packet as the file stores it (markup kept).
static std::string packetText(AVCodecID id, const uint8_t* data, int size)
{
    // Each format keeps its text differently, so the bytes are cut down here to the words and
    // their markup. Null or empty data gives an empty string, which the scan then skips.
    if (!data || size <= 0)
        return {};
    const char* d = reinterpret_cast<const char*>(data);
    if (id == AV_CODEC_ID_MOV_TEXT) {
        // 3GPP timed text: a 16-bit big-endian length, the text, then style boxes.
        if (size < 2)
            return {};
        // The stored length is clamped to the bytes that follow it, so a wrong length can't read
        // past the packet: bytes 0x01 0x00 say 256, but a 12-byte packet yields at most 10.
        // strnlen also ends the text at a zero byte.
        const int len = std::min((data[0] << 8) | data[1], size - 2);
        return std::string(d + 2, strnlen(d + 2, static_cast<size_t>(len)));
    }
    std::string t(d, strnlen(d, static_cast<size_t>(size)));
    if (id == AV_CODEC_ID_ASS || id == AV_CODEC_ID_SSA) {
        // Matroska's dialogue fields: ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text
        size_t pos = 0;
        // Eight commas end the eight fields before the text, and later commas belong to it:
        // "0,0,Default,,0,0,0,,Yes, now" leaves "Yes, now". With fewer than eight, pos becomes
        // npos and the line is kept whole.
        for (int commas = 0; commas < 8 && pos != std::string::npos; ++commas) {
            pos = t.find(',', pos);
            if (pos != std::string::npos)
                ++pos;
        }
        if (pos != std::string::npos)
            t.erase(0, pos);
    }
    return t;
}

void AvPipe::scanSubtitles()
{
    // One pass over the packets (nothing is decoded): how many subtitles each subtitle
    // stream holds, the first and the last, and the events of text streams. Times count
    // from the start of the file, as the pictures' times do; a file of subtitles alone
    // counts from zero.
    bool subtitlesOnly = true;
    for (const auto& s : streams())
        if (s->type != KX_STREAM_SUBPIC)
            subtitlesOnly = false;
    // In AV_TIME_BASE units; it is rescaled to each stream's own time base below.
    const int64_t origin =
        !subtitlesOnly && m_fmt->start_time != AV_NOPTS_VALUE ? m_fmt->start_time : 0;

    // Times here are in the stream's time base until they are turned into seconds after the loop.
    struct Tally {
        int count = 0;
        int64_t first = 0, last = 0, end = 0;
    };
    std::vector<Tally> tally(m_av.size());
    // Indexed by demuxer stream, like m_av, so streams without text keep an empty list. Assigning
    // also drops the events of an earlier scan.
    m_textEvents.assign(m_av.size(), {});
    const int64_t fileSize = m_fmt->pb ? avio_size(m_fmt->pb) : -1;
    int packets = 0;
    while (av_read_frame(m_fmt.get(), m_pkt.get()) >= 0) {
        const int si = m_pkt->stream_index;
        if (si >= 0 && si < static_cast<int>(m_av.size()) && m_av[si].kxType == KX_STREAM_SUBPIC &&
            m_pkt->pts != AV_NOPTS_VALUE) {
            const AVStream* st = m_fmt->streams[si];
            const bool text = isTextSubtitle(st->codecpar->codec_id);
            std::string bytes = text ? packetText(st->codecpar->codec_id, m_pkt->data, m_pkt->size) : std::string();
            if (text && bytes.find_first_not_of(" \t\r\n") == std::string::npos) {
                // MP4 fills the gaps between subtitles with empty ones.
                av_packet_unref(m_pkt.get());
                continue;
            }
            const int64_t start = m_pkt->pts - av_rescale_q(origin, AV_TIME_BASE_Q, st->time_base);
            // An unknown or negative duration gives an event that ends where it starts.
            const int64_t end = start + std::max<int64_t>(m_pkt->duration, 0);
            Tally& t = tally[si];
            if (t.count == 0 || start < t.first)
                t.first = start;
            if (t.count == 0 || start > t.last)
                t.last = start;
            // The latest end seen, not the end of the last packet: a subtitle from 10 to 20 s
            // followed by one from 12 to 14 s leaves 20 s.
            t.end = t.count == 0 ? end : std::max(t.end, end);
            ++t.count;
            if (text)
                m_textEvents[si].push_back({start, end, std::move(bytes)});
        }
        av_packet_unref(m_pkt.get());
        // Reading moves the reported progress from 0.4 towards 0.9, by the share of the file's
        // bytes passed.
        if (++packets % 256 == 0 && fileSize > 0 && m_fmt->pb)
            reportOpenProgress(0.4 + 0.5 * static_cast<double>(avio_tell(m_fmt->pb)) / fileSize);
    }
    for (auto& e : streams()) {
        if (e->type != KX_STREAM_SUBPIC)
            continue;
        const Tally& t = tally[e->index];
        const double tb = q2d(m_fmt->streams[e->index]->time_base);
        // Packets can be stored out of time order; a stable sort keeps events that start together
        // in file order.
        std::stable_sort(m_textEvents[e->index].begin(), m_textEvents[e->index].end(),
                         [](const TextEvent& a, const TextEvent& b) { return a.start < b.start; });
        e->info.set("count", Any(t.count));
        e->info.set("first", Any(MediaTime::fromSeconds(t.first * tb)));
        e->info.set("last", Any(MediaTime::fromSeconds(t.last * tb)));
        e->info.set("duration", Any(t.end * tb));
    }
    // The pass has used up the demuxer's packets, so reading must begin again from the start.
    rewind();
}

namespace {

// Draws one bitmap of a subpicture (drawn for a canvas of cw x ch) into an 8-bit planar
// YUV picture; other picture formats are left alone.
void blendSubpicture(AVFrame* f, const AVSubtitleRect* r, int cw, int ch)
{
    // Anything that can't be drawn leaves the picture untouched. The canvas size is checked too
    // because it divides the coordinates below.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) || !(d->flags & AV_PIX_FMT_FLAG_PLANAR) ||
        d->nb_components < 3 || d->comp[0].depth != 8 || r->type != SUBTITLE_BITMAP || !r->data[0] ||
        !r->data[1] || r->w <= 0 || r->h <= 0 || cw <= 0 || ch <= 0)
        return;
    // The decoder or a held picture may share these buffers, so the frame gets its own copy before
    // pixels change; otherwise the subtitle would leak into those pictures.
    if (av_frame_make_writable(f) < 0)
        return;
    uint8_t Y[256], U[256], V[256], A[256];
    const auto* pal = reinterpret_cast<const uint32_t*>(r->data[1]);
    const int colors = std::clamp(r->nb_colors, 0, 256);
    for (int i = 0; i < 256; ++i) {
        // Entries past the palette's end become fully transparent, so every possible index byte
        // has a defined colour.
        const uint32_t argb = i < colors ? pal[i] : 0;
        const int R = (argb >> 16) & 0xff, G = (argb >> 8) & 0xff, B = argb & 0xff;
        A[i] = static_cast<uint8_t>(argb >> 24);
        // BT.601, limited range.
        Y[i] = static_cast<uint8_t>(std::clamp((66 * R + 129 * G + 25 * B + 128) / 256 + 16, 16, 235));
        U[i] = static_cast<uint8_t>(std::clamp((-38 * R - 74 * G + 112 * B + 128) / 256 + 128, 16, 240));
        V[i] = static_cast<uint8_t>(std::clamp((112 * R - 94 * G - 18 * B + 128) / 256 + 128, 16, 240));
    }
    const int fw = f->width, fh = f->height;
    // The rectangle is scaled from canvas to picture, rounding the start down and the end up, then
    // clipped. On a 720-wide canvas and a 1440-wide picture, x 100 with width 50 covers columns
    // 200 to 299.
    const int x0 = std::max(0, static_cast<int>(int64_t(r->x) * fw / cw));
    const int x1 = std::min(fw, static_cast<int>((int64_t(r->x + r->w) * fw + cw - 1) / cw));
    const int y0 = std::max(0, static_cast<int>(int64_t(r->y) * fh / ch));
    const int y1 = std::min(fh, static_cast<int>((int64_t(r->y + r->h) * fh + ch - 1) / ch));
    const int sw = d->log2_chroma_w, sh = d->log2_chroma_h;
    // Rounded blend by opacity: 255 gives the source exactly, 0 keeps the old value, and 128 over
    // 16 with source 235 gives 126.
    auto mix = [](uint8_t& dst, int src, int a) { dst = static_cast<uint8_t>((src * a + dst * (255 - a) + 127) / 255); };
    for (int y = y0; y < y1; ++y) {
        // Maps back to the nearest bitmap row above. The outward rounding can include a row or
        // column just outside the bitmap, which the range checks drop.
        const int sy = static_cast<int>(int64_t(y) * ch / fh) - r->y;
        if (sy < 0 || sy >= r->h)
            continue;
        for (int x = x0; x < x1; ++x) {
            const int sx = static_cast<int>(int64_t(x) * cw / fw) - r->x;
            if (sx < 0 || sx >= r->w)
                continue;
            const uint8_t idx = r->data[0][static_cast<ptrdiff_t>(sy) * r->linesize[0] + sx];
            const int a = A[idx];
            if (a == 0)
                continue;
            mix(f->data[0][static_cast<ptrdiff_t>(y) * f->linesize[0] + x], Y[idx], a);
            // A chroma sample shared by several pixels is blended once, at the block's top left
            // pixel, with that pixel's colour and opacity. Blending it for each pixel would apply
            // the opacity repeatedly.
            if ((x & ((1 << sw) - 1)) == 0 && (y & ((1 << sh) - 1)) == 0) {
                mix(f->data[1][static_cast<ptrdiff_t>(y >> sh) * f->linesize[1] + (x >> sw)], U[idx], a);
                mix(f->data[2][static_cast<ptrdiff_t>(y >> sh) * f->linesize[2] + (x >> sw)], V[idx], a);
            }
        }
    }
}

} // namespace

void AvPipe::overlaySubpictures(StreamEntry& e, AVFrame* f)
{
    Any ov;
    getStreamParam(KX_STREAM_VIDEO, e.number, "subpicOverlay", ov);
    // The parameter holds the number of the subpicture stream to draw; a negative or non-numeric
    // value means none.
    StreamEntry* se = ov.isNumber() && ov.asInt() >= 0 ? stream(KX_STREAM_SUBPIC, ov.asInt()) : nullptr;
    if (!se || se->info.get("type") != Any(KX_SUBTITLE_BITMAP) || se->index < 0)
        return;
    AvStream& ss = m_av[se->index];
    if (!ss.dec && openDecoder(se->index) != 0)
        return;
    // From now on the demuxer keeps this stream's packets for us.
    se->enabled = true;
    const MediaTime t = frameTime(e.index, f);
    const int64_t now = t.rescale(1000);
    const AVStream* st = m_fmt->streams[se->index];
    // start_time is in microseconds; packet times, page times and the picture's time are all
    // compared in milliseconds from the file's start.
    const int64_t originMs = m_fmt->start_time != AV_NOPTS_VALUE ? m_fmt->start_time / 1000 : 0;
    // Takes only the packets due by this picture and leaves later ones queued. Packets are
    // consumed as they are used, so this works for pictures moving forward.
    while (!ss.queue.empty()) {
        const AVPacket* p = ss.queue.front().get();
        const int64_t at = p->pts != AV_NOPTS_VALUE
                               ? av_rescale_q(p->pts, st->time_base, AVRational{1, 1000}) - originMs
                               : now;
        if (at > now)
            break;
        // The packet moves to taken, which keeps it alive until the end of this round; p still
        // points to it and is read below.
        const KxAvPacket taken = std::move(ss.queue.front());
        ss.queue.pop_front();
        // The deleter frees the rectangles the decoder allocated as well as the struct, once the
        // page leaves the list.
        std::shared_ptr<AVSubtitle> sub(new AVSubtitle{}, [](AVSubtitle* x) {
            avsubtitle_free(x);
            delete x;
        });
        int got = 0;
        if (avcodec_decode_subtitle2(ss.dec.get(), sub.get(), &got, taken.get()) >= 0 && got) {
            const int64_t start = at + sub->start_display_time;
            int64_t end = INT64_MAX; // shown until the next one
            if (sub->end_display_time > 0 && sub->end_display_time != UINT32_MAX)
                end = at + sub->end_display_time;
            else if (p->duration > 0)
                end = at + av_rescale_q(p->duration, st->time_base, AVRational{1, 1000});
            // A new page replaces what is on screen.
            for (auto& old : ss.pictures)
                old.end = std::min(old.end, start);
            ss.pictures.push_back({start, end, std::move(sub)});
        }
    }
    // The end is exclusive: a page ending exactly at this picture's time is no longer drawn.
    ss.pictures.erase(std::remove_if(ss.pictures.begin(), ss.pictures.end(),
                                     [now](const AvStream::SubPicture& sp) { return sp.end <= now; }),
                      ss.pictures.end());
    // Bitmap positions refer to the subtitle decoder's canvas; when it gives no size, the
    // picture's own size is used and nothing is scaled.
    const int cw = ss.dec->width > 0 ? ss.dec->width : f->width;
    const int ch = ss.dec->height > 0 ? ss.dec->height : f->height;
    for (const auto& sp : ss.pictures)
        if (sp.start <= now)
            for (unsigned k = 0; k < sp.sub->num_rects; ++k)
                blendSubpicture(f, sp.sub->rects[k], cw, ch);
}

std::vector<KxSubtitleEvent> AvPipe::subtitleEvents(int number)
{
    std::vector<KxSubtitleEvent> out;
    const StreamEntry* e = stream(KX_STREAM_SUBPIC, number);
    // The event lists are filled by scanSubtitles; before it has run, the size check returns an
    // empty result.
    if (!e || e->index < 0 || e->index >= static_cast<int>(m_textEvents.size()))
        return out;
    const AVRational tb = m_fmt->streams[e->index]->time_base;
    Any enc, rate;
    getStreamParam(KX_STREAM_SUBPIC, number, "encoding", enc);
    getStreamParam(KX_STREAM_SUBPIC, number, "framerate", rate);
    // Frame-counted files (MicroDVD) run at the rate the user gives.
    double scale = 1.0;
    // Times were computed at the file's native rate, so they are scaled by native over chosen:
    // frame 250 at 25 fps is 10 s, and with a chosen rate of 50 fps it becomes 5 s.
    const Any& native = e->native.get("framerate");
    if (e->info.get("format") == Any(2) && rate.type() == Any::Framerate &&
        native.type() == Any::Framerate && rate.asFramerate().fps() > 0)
        scale = native.asFramerate().fps() / rate.asFramerate().fps();
    const int encoding = enc.isNumber() ? enc.asInt() : 0;
    for (const TextEvent& t : m_textEvents[e->index]) {
        KxSubtitleEvent ev;
        ev.start = MediaTime::fromSeconds(t.start * q2d(tb) * scale);
        ev.end = MediaTime::fromSeconds(t.end * q2d(tb) * scale);
        // Converted on each call from the stored bytes, so a changed encoding takes effect without
        // another scan.
        ev.text = KxText::toUtf8(t.bytes, encoding);
        out.push_back(std::move(ev));
    }
    return out;
}

} // namespace kxff
