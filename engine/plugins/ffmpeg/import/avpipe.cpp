// "avdec": media files read through libavformat and decoded through libavcodec; the base
// of the other import pipes.

#include "avpipe_p.h"

#include <cerrno>

namespace kxff {

namespace {

const struct {
    const char* demuxer;
    const char* text;
} kTypeNames[] = {
    {"mpeg", "MPEG-2 Program Stream"},
    {"mpegts", "MPEG-2 Transport Stream"},
    {"mpegvideo", "MPEG video elementary stream"},
    {"h264", "H.264 elementary stream"},
    {"hevc", "HEVC elementary stream"},
    {"m4v", "MPEG-4 video elementary stream"},
    {"mov", "MP4/QuickTime"},
    {"mxf", "MXF"},
    {"avi", "AVI"},
    {"wav", "WAV"},
    {"mp3", "MPEG audio"},
    {"ac3", "AC-3 audio"},
    {"aac", "AAC audio"},
    {"srt", "SubRip subtitles"},
    {"microdvd", "MicroDVD subtitles"},
    {"matroska", "Matroska"},
    {"dv", "DV"},
};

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

void AvParserCloser::operator()(AVCodecParserContext* p) const
{
    av_parser_close(p);
}

AvPipe::AvPipe() = default;

AvPipe::~AvPipe()
{
    closeAll();
}

void AvPipe::closeAll()
{
    m_textEvents.clear();
    for (AvStream& s : m_av) {
        if (s.fifo)
            av_audio_fifo_free(s.fifo);
        s.fifo = nullptr;
    }
    m_av.clear();
    m_pkt.reset();
    m_fmt.reset();
    m_demuxEof = false;
}

int AvPipe::close()
{
    closeAll();
    {
        std::lock_guard<std::mutex> g(m_frameLock);
        clearStreams();
    }
    return state() == Open ? KxCodec::close() : 0;
}

// Why an input that cannot seek is refused.
static std::string cannotGoBack(const std::string& file)
{
    return "cannot read \"" + file + "\": it is a pipe or stream that cannot go back to its start; save it to a file first";
}

int AvPipe::openFile()
{
    closeAll();
    const std::string file = filename();
    // Opening a named pipe or socket waits in the kernel for the other end, where no stop
    // reaches it; such inputs are refused anyway, so before they are opened.
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        return _setErr(-1, "%s", cannotGoBack(file).c_str());
    AVDictionary* opts = nullptr;
    formatOptions(&opts);
    // A stop reaches an open or read that waits on a stalled file, where FFmpeg looks at
    // it: between its retries, not inside a read the kernel holds.
    m_fmt.reset(avformat_alloc_context());
    if (!m_fmt) {
        av_dict_free(&opts);
        return _setErr(-3, "out of memory");
    }
    m_fmt->interrupt_callback.callback = &StreamPipe::interruptCallback;
    m_fmt->interrupt_callback.opaque = static_cast<StreamPipe*>(this);
    m_openSize = ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
    int r = kxAvOpenInput(m_fmt, file.c_str(), forcedFormat(), &opts);
    av_dict_free(&opts);
    if (r < 0)
        return _setErr(-1, "cannot read \"%s\": %s", file.c_str(), averr(r).c_str());
    // Opening reads ahead to learn the streams and then starts over, and transcodes seek:
    // a pipe would lose its beginning.
    if (m_fmt->pb && !(m_fmt->pb->seekable & AVIO_SEEKABLE_NORMAL)) {
        closeAll();
        return _setErr(-1, "%s", cannotGoBack(file).c_str());
    }
    reportOpenProgress(0.1);
    r = avformat_find_stream_info(m_fmt.get(), nullptr);
    if (r < 0) {
        closeAll();
        return _setErr(-1, "\"%s\" has no readable streams: %s", file.c_str(), averr(r).c_str());
    }
    m_pkt = kxAvPacketAlloc();
    if (!m_pkt) {
        closeAll();
        return _setErr(-3, "out of memory");
    }
    m_av.resize(m_fmt->nb_streams);
    const char* n = m_fmt->iformat->name;
    m_typeName = m_fmt->iformat->long_name ? m_fmt->iformat->long_name : n;
    std::string first(n, std::strcspn(n, ","));
    for (const auto& t : kTypeNames)
        if (first == t.demuxer)
            m_typeName = t.text;
    reportOpenProgress(0.3);
    describeStreams();
    // Describing decoded the first pictures: start reading from the beginning again.
    if (rewind() < 0) {
        closeAll();
        return _setErr(-1, "cannot go back to the start of \"%s\" after reading its streams", file.c_str());
    }
    if (nrStreams(KX_STREAM_ALL) == 0) {
        closeAll();
        return _setErr(-1, "\"%s\" holds no video, audio or subtitle stream", file.c_str());
    }
    int rc = checkFile();
    if (rc != 0) {
        closeAll();
        return rc;
    }
    // IMX (D-10) pictures carry 32 lines of vertical blanking above the 576 picture lines.
    m_imxCrop = false;
    if (StreamEntry* v = stream(KX_STREAM_VIDEO, 0)) {
        const Any& on = attrs().get("removeIMXTopBlanking");
        if (on.isNumber() && on.asInt() != 0 && v->info.get("width") == Any(720) &&
            v->info.get("height") == Any(608)) {
            m_imxCrop = true;
            const double pa = v->info.get("pixelAspect").asDouble();
            v->info.set("height", Any(576));
            v->info.set("frameAspect", Any(pa * 720 / 576));
        }
    }
    for (auto& s : streams())
        s->native = s->info;
    reportOpenProgress(0.95);
    return 0;
}

void AvPipe::adjustPicture(AVFrame* f)
{
    if (!m_imxCrop || f->height != 608)
        return;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!d)
        return;
    for (int p = 0; p < av_pix_fmt_count_planes(static_cast<AVPixelFormat>(f->format)); ++p) {
        const int lines = (p == 1 || p == 2) && !(d->flags & AV_PIX_FMT_FLAG_RGB)
                              ? kImxBlanking >> d->log2_chroma_h
                              : kImxBlanking;
        f->data[p] += static_cast<ptrdiff_t>(lines) * f->linesize[p];
    }
    f->height -= kImxBlanking;
}

void AvPipe::describeStreams()
{
    const bool isTs = std::strcmp(m_fmt->iformat->name, "mpegts") == 0;
    const double fileDuration =
        m_fmt->duration != AV_NOPTS_VALUE ? m_fmt->duration / static_cast<double>(AV_TIME_BASE) : 0.0;

    for (unsigned i = 0; i < m_fmt->nb_streams; ++i) {
        AVStream* st = m_fmt->streams[i];
        const AVCodecParameters* cp = st->codecpar;
        double duration = st->duration != AV_NOPTS_VALUE ? st->duration * q2d(st->time_base)
                                                         : fileDuration;
        const char* codecName = avcodec_get_name(cp->codec_id);
        if (cp->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (st->disposition & AV_DISPOSITION_ATTACHED_PIC)
                continue;
            if (cp->width <= 0 || cp->height <= 0)
                continue;
            StreamEntry& e = addStream(KX_STREAM_VIDEO, static_cast<int>(i));
            AvStream& s = m_av[i];
            s.kxType = KX_STREAM_VIDEO;
            s.kxNumber = e.number;
            AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
            if (rate.num <= 0 || rate.den <= 0)
                rate = AVRational{25, 1};
            s.fps = q2d(rate);
            s.firstPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
            int fieldOrder = 0;
            switch (cp->field_order) {
            case AV_FIELD_TT:
            case AV_FIELD_BT: fieldOrder = 1; break;
            case AV_FIELD_BB:
            case AV_FIELD_TB: fieldOrder = 2; break;
            default: break;
            }
            int pixFmt = cp->format;
            // The first picture gives the exact start, and how it is interlaced where the
            // stream states no plain field order: a decoder's own guess (AVC fields of one
            // picture order count without picture timing show as bottom field first) does
            // not overrule a stated top or bottom field first. The mixed orders (coded one
            // way, shown the other) are written by muxers for either order, so there the
            // picture decides.
            const bool statedPlainly = cp->field_order == AV_FIELD_TT || cp->field_order == AV_FIELD_BB;
            const KxAvFrame first = kxAvFrameAlloc();
            AVFrame* f = first.get();
            if (f && openDecoder(static_cast<int>(i)) == 0) {
                rewind();
                if (receive(static_cast<int>(i), f) == 0) {
                    if (f->best_effort_timestamp != AV_NOPTS_VALUE)
                        s.firstPts = f->best_effort_timestamp;
                    if (f->interlaced_frame && (fieldOrder == 0 || !statedPlainly))
                        fieldOrder = f->top_field_first ? 1 : 2;
                    pixFmt = f->format;
                }
                flushAll();
            }

            int64_t frames = st->nb_frames > 0 ? st->nb_frames : std::llround(duration * s.fps);
            if (st->nb_frames > 0 && duration <= 0)
                duration = frames / s.fps;
            AVRational sar = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio
                                                             : cp->sample_aspect_ratio;
            double pixelAspect = sar.num > 0 && sar.den > 0 ? q2d(sar) : 1.0;
            // The stream is described as it is shown: a picture turned by 90 degrees has its
            // width and height, and its pixels' aspect, the other way round.
            s.turn = turnOfMatrix(reinterpret_cast<const int32_t*>(
                av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr)));
            int width = cp->width, height = cp->height;
            if (s.turn.transpose) {
                std::swap(width, height);
                pixelAspect = 1.0 / pixelAspect;
            }
            e.info.set("duration", Any(duration));
            e.info.set("videoCodec", Any(codecName));
            e.info.set("codec", Any(codecName));
            e.info.set("framerate", Any(KxFramerate(rate.num, rate.den, fieldOrder)));
            e.info.set("FOURCC", Any(static_cast<int>(KxFrame::fourccFromPixFmt(pixFmt))));
            e.info.set("width", Any(width));
            e.info.set("height", Any(height));
            e.info.set("encodedHeight", Any(s.turn.transpose ? height : cp->height));
            e.info.set("frames", Any(static_cast<int>(frames)));
            e.info.set("frameAspect", Any(pixelAspect * width / height));
            e.info.set("pixelAspect", Any(pixelAspect));
            e.info.set("vBitrate", Any(static_cast<int>(std::min<int64_t>(cp->bit_rate, INT32_MAX))));
            e.info.set("pal", Any(std::abs(s.fps - 25.0) < 0.01 || std::abs(s.fps - 50.0) < 0.01 ? 1 : 0));
            e.info.set("proxy", Any(0));
            e.info.set("subpicOverlay", Any(-1));
            if (isTs)
                e.info.set("pid", Any(st->id));
        } else if (cp->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (cp->sample_rate <= 0 || cp->ch_layout.nb_channels <= 0)
                continue;
            StreamEntry& e = addStream(KX_STREAM_AUDIO, static_cast<int>(i));
            AvStream& s = m_av[i];
            s.kxType = KX_STREAM_AUDIO;
            s.kxNumber = e.number;
            s.firstPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
            int bits = cp->bits_per_raw_sample > 0 ? cp->bits_per_raw_sample
                       : cp->format >= 0
                           ? av_get_bytes_per_sample(static_cast<AVSampleFormat>(cp->format)) * 8
                           : 16;
            if (bits <= 0 || bits > 32)
                bits = 16;
            e.info.set("codec", Any(codecName));
            e.info.set("duration", Any(duration));
            e.info.set("samplerate", Any(cp->sample_rate));
            e.info.set("samples", Any(static_cast<long long>(std::llround(duration * cp->sample_rate))));
            e.info.set("channels", Any(cp->ch_layout.nb_channels));
            e.info.set("bitsPerSample", Any(bits));
            e.info.set("aBitrate", Any(static_cast<int>(std::min<int64_t>(cp->bit_rate, INT32_MAX))));
            e.info.set("proxy", Any(0));
            if (isTs)
                e.info.set("pid", Any(st->id));
        } else if (cp->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            StreamEntry& e = addStream(KX_STREAM_SUBPIC, static_cast<int>(i));
            AvStream& s = m_av[i];
            s.kxType = KX_STREAM_SUBPIC;
            s.kxNumber = e.number;
            const bool text = isTextSubtitle(cp->codec_id);
            e.info.set("type", Any(text ? KX_SUBTITLE_TEXT : KX_SUBTITLE_BITMAP));
            e.info.set("codec", Any(codecName));
            if (text) {
                e.info.set("framerate", Any(KxFramerate(25, 1)));
                e.info.set("encoding", Any(0));
            }
            const char* dm = m_fmt->iformat->name;
            if (std::strcmp(dm, "srt") == 0)
                e.info.set("format", Any(1));
            else if (std::strcmp(dm, "microdvd") == 0)
                e.info.set("format", Any(2));
            if (isTs)
                e.info.set("pid", Any(st->id));
        }
    }
    const Any& join = attrs().get("joinMonoStreams");
    if (join.isNumber() && join.asInt() != 0)
        joinMonoStreams();
    if (const int pref = preferredSampleFormat())
        for (auto& e : streams())
            if (e->type == KX_STREAM_AUDIO)
                e->info.set("bitsPerSample", Any(pref == AV_SAMPLE_FMT_S16 ? 16 : 24));
    if (nrStreams(KX_STREAM_SUBPIC) > 0)
        scanSubtitles();
}

int AvPipe::preferredSampleFormat() const
{
    // The module's codes: 3 16-bit, 7 24-bit (delivered in 32-bit samples); 0 as decoded.
    const Any& pref = attrs().get("preferredSampleFormat");
    const int code = pref.isNumber() ? pref.asInt() : 0;
    return code == 3 ? AV_SAMPLE_FMT_S16 : code == 7 ? AV_SAMPLE_FMT_S32
                                                     : 0;
}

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
    for (int idx : members)
        bitrate += static_cast<int>(std::min<int64_t>(m_fmt->streams[idx]->codecpar->bit_rate, INT32_MAX / 16));
    first->info.set("aBitrate", Any(bitrate));
    // The other members leave the stream table; audio streams are numbered anew.
    for (size_t k = 1; k < members.size(); ++k) {
        m_av[members[k]].joinedInto = first->index;
        for (auto it = list.begin(); it != list.end(); ++it)
            if ((*it)->type == KX_STREAM_AUDIO && (*it)->index == members[k]) {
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
    for (size_t k = 1; k < members.size(); ++k) {
        m_av[members[k]].kxType = KX_STREAM_AUDIO;
        m_av[members[k]].kxNumber = first->number;
    }
}

int AvPipe::rewind()
{
    // Streams without a header (program and transport streams, elementary streams) go
    // back by bytes: a search by time can miss the first GOP, whose key picture carries a
    // later time than the B pictures shown before it.
    static const char* const byBytes[] = {"mpeg", "mpegts", "mpegvideo", "h264", "hevc", "m4v",
                                          "mp3", "ac3", "aac", "mpegtsraw"};
    const char* n = m_fmt->iformat->name;
    int r = -1;
    for (const char* b : byBytes)
        if (std::strcmp(n, b) == 0) {
            r = av_seek_frame(m_fmt.get(), -1, 0, AVSEEK_FLAG_BYTE);
            break;
        }
    if (r < 0) {
        const int64_t start = m_fmt->start_time != AV_NOPTS_VALUE ? m_fmt->start_time : 0;
        r = avformat_seek_file(m_fmt.get(), -1, INT64_MIN, start, INT64_MAX, 0);
    }
    if (r < 0)
        r = av_seek_frame(m_fmt.get(), -1, 0, AVSEEK_FLAG_BYTE);
    flushAll();
    // From the start the decoders give what a sequential decode gives.
    if (r >= 0)
        for (AvStream& s : m_av)
            s.decExact = true;
    return r;
}

int AvPipe::openDecoder(int index)
{
    AvStream& s = m_av[index];
    if (s.dec)
        return 0;
    const AVStream* st = m_fmt->streams[index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return _setErr(-1, "no decoder for %s", avcodec_get_name(st->codecpar->codec_id));
    KxAvCodecContext c(avcodec_alloc_context3(codec));
    if (!c)
        return _setErr(-1, "out of memory");
    if (avcodec_parameters_to_context(c.get(), st->codecpar) < 0)
        return _setErr(-1, "bad codec parameters");
    c->pkt_timebase = st->time_base;
    c->thread_count = 0;
    // Pictures on several threads, never slices: a damaged picture decoded in slices on
    // several threads is concealed differently from run to run and with where the decode
    // began, so a seek would not give the picture a sequential decode gives. (MPEG-1/2
    // video, which has no frame threads, decodes on one thread.)
    c->thread_type = FF_THREAD_FRAME;
    int r = avcodec_open2(c.get(), codec, nullptr);
    if (r < 0)
        return _setErr(-1, "cannot open the %s decoder: %s", codec->name, averr(r).c_str());
    s.dec = std::move(c);
    return 0;
}

void AvPipe::flushAll()
{
    for (AvStream& s : m_av) {
        s.queue.clear();
        if (s.dec)
            avcodec_flush_buffers(s.dec.get());
        s.flushSent = false;
        if (s.fifo)
            av_audio_fifo_reset(s.fifo);
        s.pictures.clear();
        s.audioEof = false;
        s.headTs = INT64_MIN;
        s.held.clear();
        s.decPos = -1;
        s.decExact = false;
        s.decEnded = false;
        s.nonRefBefore = INT64_MIN;
    }
    m_demuxEof = false;
    demuxerMoved();
}

void AvPipe::demuxerMoved()
{
    for (AvStream& s : m_av)
        s.keyRead = false;
}

bool AvPipe::keepsPackets(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_av.size()) || !m_av[index].dec || m_av[index].kxNumber < 0)
        return false;
    const StreamEntry* e = stream(m_av[index].kxType, m_av[index].kxNumber);
    return e && e->enabled;
}

int AvPipe::sendPacket(AvStream& s, const AVPacket* p)
{
    if (s.kxType == KX_STREAM_VIDEO) {
        const AVDiscard skip = !s.untimed && p->pts != AV_NOPTS_VALUE && p->pts < s.nonRefBefore
                                   ? AVDISCARD_NONREF
                                   : AVDISCARD_DEFAULT;
        if (s.dec->skip_frame != skip)
            s.dec->skip_frame = skip;
        s.skipped = s.skipped || skip != AVDISCARD_DEFAULT;
    }
    return avcodec_send_packet(s.dec.get(), p);
}

int AvPipe::receive(int index, AVFrame* out)
{
    AvStream& s = m_av[index];
    for (;;) {
        int r = avcodec_receive_frame(s.dec.get(), out);
        if (r == 0)
            return 0;
        if (r == AVERROR_EOF)
            return 1;
        if (r != AVERROR(EAGAIN))
            return r;
        if (!s.queue.empty()) {
            const KxAvPacket p = std::move(s.queue.front());
            s.queue.pop_front();
            sendPacket(s, p.get()); // damaged packets are skipped
            continue;
        }
        if (m_demuxEof) {
            if (s.flushSent)
                return 1;
            avcodec_send_packet(s.dec.get(), nullptr);
            s.flushSent = true;
            continue;
        }
        r = av_read_frame(m_fmt.get(), m_pkt.get());
        if (r < 0) {
            m_demuxEof = true;
            // A file cut short while it is read ends where it was cut: that is no end of
            // the media, and a run that took it for one would report a short output as done.
            if (const std::string why = inputChange(); !why.empty())
                return _setErr(-1, "%s", why.c_str());
            if (r != AVERROR_EOF)
                kx_dbg()->log(KX_DBG_WARNING, "%s: reading stops: %s", filename().c_str(),
                              averr(r).c_str());
            continue;
        }
        const int si = m_pkt->stream_index;
        noteKey(m_pkt.get());
        if (si == index) {
            int sr = sendPacket(s, m_pkt.get());
            if (sr < 0)
                kx_dbg()->log(KX_DBG_WARNING, "%s: packet refused: %s", filename().c_str(), averr(sr).c_str());
        } else if (keepsPackets(si)) {
            // Another stream being read: keep its packets for its reader.
            if (KxAvPacket copy{av_packet_clone(m_pkt.get())})
                m_av[si].queue.push_back(std::move(copy));
        }
        av_packet_unref(m_pkt.get());
    }
}

int64_t AvPipe::framePos(const AvStream& s, const AVFrame* f) const
{
    const int64_t pts = f->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        return s.decPos + 1;
    const AVStream* st = m_fmt->streams[&s - m_av.data()];
    return std::llround((pts - s.firstPts) * q2d(st->time_base) * s.fps);
}

MediaTime AvPipe::frameTime(int index, const AVFrame* f) const
{
    const AVStream* st = m_fmt->streams[index];
    int64_t pts = f->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        return MediaTime();
    int64_t origin = m_fmt->start_time != AV_NOPTS_VALUE
                         ? av_rescale_q(m_fmt->start_time, AV_TIME_BASE_Q, st->time_base)
                         : 0;
    return MediaTime((pts - origin) * st->time_base.num, static_cast<int64_t>(st->time_base.den));
}

int AvPipe::enableStream(int type, int number)
{
    StreamEntry* e = stream(type, number);
    if (!e || state() != Open) {
        _setErr(-1, "enableStream - no stream %d/%d", type, number);
        return 0;
    }
    if (e->enabled)
        return 1;
    if (type != KX_STREAM_SUBPIC && openDecoder(e->index) != 0)
        return 0;
    for (int idx : m_av[e->index].joined)
        if (openDecoder(idx) != 0)
            return 0;
    e->enabled = true;
    return 1;
}

int AvPipe::decodeVideoTo(StreamEntry& e, AVFrame* f, int64_t& pos)
{
    AvStream& s = m_av[e.index];
    // After a step back the decoder is ahead: the pictures it gave come first.
    if (!s.held.empty() && s.held.back().pos > s.lastPos) {
        for (size_t i = 0; i + 1 < s.held.size(); ++i)
            if (s.held[i].pos == s.lastPos) {
                av_frame_unref(f);
                if (av_frame_ref(f, s.held[i + 1].frame.get()) < 0)
                    return _setErr(-3, "out of memory");
                pos = s.held[i + 1].pos;
                finishPicture(e, f);
                return 0;
            }
    }
    for (;;) {
        av_frame_unref(f);
        int r = receive(e.index, f);
        if (r != 0) {
            s.decEnded = r == 1;
            return r;
        }
        pos = framePos(s, f);
        s.decPos = pos;
        if (s.needKey) {
            if (!f->key_frame)
                continue;
            s.needKey = false;
        }
        if (s.skipBefore != INT64_MIN) {
            const int64_t pts = f->best_effort_timestamp;
            const int64_t dur = f->pkt_duration > 0 ? f->pkt_duration : 1;
            if (pts != AV_NOPTS_VALUE && pts + dur <= s.skipBefore)
                continue;
            s.skipBefore = INT64_MIN;
        }
        hold(s, pos, f);
        finishPicture(e, f);
        return 0;
    }
}

void AvPipe::finishPicture(StreamEntry& e, AVFrame* f)
{
    adjustPicture(f);
    if (const PictureTurn& turn = m_av[e.index].turn; !turn.none()) {
        if (KxAvFrame shown = turnPicture(f, turn)) {
            av_frame_unref(f);
            av_frame_move_ref(f, shown.get());
        } else {
            kx_dbg()->log(KX_DBG_WARNING, "%s: a picture could not be turned for display", filename().c_str());
        }
    }
    overlaySubpictures(e, f);
}

int AvPipe::decodeFrame(int number)
{
    StreamEntry* e = stream(KX_STREAM_VIDEO, number);
    if (!e || (!e->enabled && !enableStream(KX_STREAM_VIDEO, number)))
        return -1;
    AvStream& s = m_av[e->index];
    const KxAvFrame owned = kxAvFrameAlloc();
    AVFrame* f = owned.get();
    if (!f)
        return _setErr(-3, "out of memory");
    int64_t pos = -1;
    int r = decodeVideoTo(*e, f, pos);
    if (r == 0) {
        KxFrame k;
        k.setAVFrame(f);
        k.position = pos;
        k.pts = frameTime(e->index, f);
        k.framerate = e->info.get("framerate").asFramerate();
        k.fieldOrder = k.framerate.interlaced();
        s.lastPos = k.position;
        setCurrent(*e, k);
    }
    return r;
}

void AvPipe::makeCurrent(StreamEntry& e, const AVFrame* decoded, int64_t pos)
{
    AvStream& s = m_av[e.index];
    const KxAvFrame owned = kxAvFrameAlloc();
    AVFrame* f = owned.get();
    if (!f || av_frame_ref(f, decoded) < 0)
        return;
    finishPicture(e, f);
    KxFrame k;
    k.setAVFrame(f);
    k.position = pos;
    k.pts = frameTime(e.index, f);
    k.framerate = e.info.get("framerate").asFramerate();
    k.fieldOrder = k.framerate.interlaced();
    s.lastPos = pos;
    setCurrent(e, k);
}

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
        if (av_read_frame(m_fmt.get(), p.get()) < 0) {
            scan.ended = true;
            return 0;
        }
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
        m_demuxEof = true;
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

std::string AvPipe::inputChange() const
{
    if (m_openSize < 0)
        return {};
    struct stat st {};
    if (::stat(filename().c_str(), &st) != 0)
        return std::string("the file is gone: ") + std::strerror(errno);
    if (static_cast<int64_t>(st.st_size) < m_openSize)
        return "the file ended early: it has " + std::to_string(st.st_size) + " bytes now, " +
               std::to_string(m_openSize) + " when it was opened (it was cut or written anew while being read)";
    return {};
}

std::string AvPipe::readFailure(int r) const
{
    if (std::string why = inputChange(); !why.empty())
        return why;
    if (r == AVERROR_INVALIDDATA)
        return "the data is damaged (" + averr(r) + ")";
    if (r == AVERROR_EOF)
        return "the file ended early";
    return averr(r);
}

int AvPipe::readFrame(int type, int number, KxFrame& out)
{
    // Every failure below says why; where FFmpeg's code is all there is, readFailure() does.
    clearError();
    const int r = readNextFrame(type, number, out);
    if (r < 0 && errorDesc()[0] == '\0')
        return _setErr(r, "%s", readFailure(r).c_str());
    return r;
}

int AvPipe::readNextFrame(int type, int number, KxFrame& out)
{
    StreamEntry* e = stream(type, number);
    if (!e)
        return _setErr(-1, "readFrame - no stream %d/%d", type, number);
    if (!e->enabled && !enableStream(type, number))
        return errorDesc()[0] ? -1 : _setErr(-1, "readFrame - stream %d/%d cannot be read", type, number);
    if (type == KX_STREAM_SUBPIC)
        return _setErr(-1, "readFrame: subtitle stream %d is not read frame by frame (text subtitles "
                           "come from subtitleEvents())",
                       number);
    AvStream& s = m_av[e->index];
    const KxAvFrame owned = kxAvFrameAlloc();
    AVFrame* f = owned.get();
    if (!f)
        return _setErr(-3, "out of memory");
    int r;
    if (type == KX_STREAM_VIDEO) {
        int64_t pos = -1;
        r = decodeVideoTo(*e, f, pos);
        if (r == 0) {
            out.setAVFrame(f);
            out.position = pos;
            out.pts = frameTime(e->index, f);
            out.framerate = e->info.get("framerate").asFramerate();
            out.fieldOrder = out.framerate.interlaced();
            s.lastPos = out.position;
        }
    } else {
        const AVStream* st = m_fmt->streams[e->index];
        r = s.joined.empty() ? receiveAudio(e->index, f) : receiveJoined(s, f);
        if (r == 0)
            r = convertSamples(s, f);
        if (r == 0) {
            out.setAVFrame(f);
            out.pts = frameTime(e->index, f);
            out.position = f->best_effort_timestamp != AV_NOPTS_VALUE
                               ? std::llround((f->best_effort_timestamp - s.firstPts) *
                                              q2d(st->time_base) * f->sample_rate)
                               : 0;
        }
    }
    return r;
}

int AvPipe::receiveAudio(int index, AVFrame* f)
{
    AvStream& s = m_av[index];
    const AVStream* st = m_fmt->streams[index];
    for (;;) {
        av_frame_unref(f);
        const int r = receive(index, f);
        if (r != 0)
            return r;
        if (s.skipBefore != INT64_MIN && f->best_effort_timestamp != AV_NOPTS_VALUE) {
            const int64_t end = f->best_effort_timestamp +
                                av_rescale_q(f->nb_samples, AVRational{1, f->sample_rate}, st->time_base);
            if (end <= s.skipBefore)
                continue;
            if (f->best_effort_timestamp < s.skipBefore)
                trimAudioFront(f, av_rescale_q(s.skipBefore - f->best_effort_timestamp, st->time_base, AVRational{1, f->sample_rate}),
                               st->time_base);
        }
        s.skipBefore = INT64_MIN;
        return 0;
    }
}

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
                m.audioEof = true;
                break;
            }
            if (r < 0)
                return _setErr(r, "audio stream %d: decoding failed", idx);
            const AVSampleFormat planar = av_get_planar_sample_fmt(static_cast<AVSampleFormat>(f->format));
            if (!m.fifo)
                m.fifo = av_audio_fifo_alloc(planar, 1, std::max(f->nb_samples, 1024));
            if (!m.fifo || f->ch_layout.nb_channels != 1 ||
                planar != av_get_planar_sample_fmt(m_av[head].dec->sample_fmt))
                return _setErr(-1, "joined audio streams changed their format");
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
    for (size_t k = 0; k < s.joined.size(); ++k) {
        void* plane = out->extended_data[k];
        av_audio_fifo_read(m_av[s.joined[k]].fifo, &plane, n);
    }
    out->pts = out->best_effort_timestamp = s.headTs != INT64_MIN ? s.headTs : AV_NOPTS_VALUE;
    if (s.headTs != INT64_MIN)
        s.headTs += av_rescale_q(n, AVRational{1, cp->sample_rate}, st->time_base);
    return 0;
}

int AvPipe::convertSamples(AvStream& s, AVFrame* f)
{
    const int want = preferredSampleFormat();
    if (!want || f->format == want)
        return 0;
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
        const int total = n * o->ch_layout.nb_channels;
        for (int k = 0; k < total; ++k)
            p[k] = static_cast<int32_t>(static_cast<uint32_t>(p[k]) & 0xFFFFFF00u);
    }
    av_frame_copy_props(o, f);
    o->best_effort_timestamp = f->best_effort_timestamp;
    av_frame_unref(f);
    av_frame_move_ref(f, o);
    return 0;
}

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
    av_frame_copy_props(t, f);
    const int64_t shift = av_rescale_q(samples, AVRational{1, f->sample_rate}, tb);
    t->best_effort_timestamp = f->best_effort_timestamp + shift;
    if (t->pts != AV_NOPTS_VALUE)
        t->pts += shift;
    av_frame_unref(f);
    av_frame_move_ref(f, t);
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

std::string AvPipe::typeName() const
{
    return m_typeName;
}

AnyVector AvPipe::fileInfo() const
{
    AnyVector v;
    if (!m_fmt)
        return v;
    v.append(Any(m_typeName));
    if (m_fmt->bit_rate > 0)
        v.append(Any(KxUtil::format("%lld kbit/s", static_cast<long long>(m_fmt->bit_rate / 1000))));
    return v;
}

Any AvPipe::tsStructure() const
{
    if (!m_fmt || std::strcmp(m_fmt->iformat->name, "mpegts") != 0)
        return Any();
    AnyVector progs;
    for (unsigned p = 0; p < m_fmt->nb_programs; ++p) {
        const AVProgram* prog = m_fmt->programs[p];
        AnyVector vids, auds, subs;
        for (unsigned k = 0; k < prog->nb_stream_indexes; ++k) {
            unsigned si = prog->stream_index[k];
            if (si >= m_av.size() || m_av[si].kxNumber < 0 || m_av[si].joinedInto >= 0)
                continue;
            AnyDict d;
            d.set("nr", Any(m_av[si].kxNumber));
            d.set("pid", Any(m_fmt->streams[si]->id));
            switch (m_av[si].kxType) {
            case KX_STREAM_VIDEO: vids.append(Any(d)); break;
            case KX_STREAM_AUDIO: auds.append(Any(d)); break;
            case KX_STREAM_SUBPIC: subs.append(Any(d)); break;
            default: break;
            }
        }
        AnyDict pd;
        pd.set("program_number", Any(prog->id));
        pd.set("vids", Any(vids));
        pd.set("auds", Any(auds));
        pd.set("subs", Any(subs));
        progs.append(Any(pd));
    }
    return Any(progs);
}

bool AvPipe::instantSeek() const
{
    if (!m_fmt)
        return true;
    for (unsigned i = 0; i < m_fmt->nb_streams; ++i) {
        if (m_av.size() <= i || m_av[i].kxType != KX_STREAM_VIDEO)
            continue;
        const AVCodecDescriptor* d = avcodec_descriptor_get(m_fmt->streams[i]->codecpar->codec_id);
        if (!d || !(d->props & AV_CODEC_PROP_INTRA_ONLY))
            return false;
    }
    return true;
}

void AvPipe::overrideChanged(StreamEntry& e, const std::string& key)
{
    if (e.type == KX_STREAM_VIDEO && key == "subpicOverlay") {
        // Keep the subpicture stream's packets from now on.
        Any ov;
        getStreamParam(KX_STREAM_VIDEO, e.number, "subpicOverlay", ov);
        StreamEntry* se = ov.isNumber() && ov.asInt() >= 0 ? stream(KX_STREAM_SUBPIC, ov.asInt()) : nullptr;
        // Subpictures no longer drawn are no longer kept.
        for (auto& other : streams())
            if (other.get() != se && other->type == KX_STREAM_SUBPIC && other->enabled &&
                other->info.get("type") == Any(KX_SUBTITLE_BITMAP) && other->index >= 0) {
                other->enabled = false;
                AvStream& os = m_av[other->index];
                os.queue.clear();
                os.pictures.clear();
            }
        if (se && se->info.get("type") == Any(KX_SUBTITLE_BITMAP) && openDecoder(se->index) == 0)
            se->enabled = true;
        return;
    }
    if (e.type == KX_STREAM_SUBPIC && e.info.get("format") == Any(2) && !e.native.empty()) {
        // Frame-counted subtitles (MicroDVD) run at the rate the user gives: their times
        // follow it.
        const Any* fr = e.overrides.find("framerate");
        const double native = e.native.get("framerate").asFramerate().fps();
        const double rate = fr ? fr->asFramerate().fps() : native;
        const double scale = rate > 0 && native > 0 ? native / rate : 1.0;
        e.info.set("first", Any(MediaTime::fromSeconds(e.native.get("first").asMediaTime().seconds() * scale)));
        e.info.set("last", Any(MediaTime::fromSeconds(e.native.get("last").asMediaTime().seconds() * scale)));
        e.info.set("duration", Any(e.native.get("duration").asDouble() * scale));
        return;
    }
    if (e.type != KX_STREAM_VIDEO || e.native.empty())
        return;
    // Frames follow an overridden duration; a new rate keeps the frames and changes the
    // duration.
    const Any* fr = e.overrides.find("framerate");
    const KxFramerate rate = fr ? fr->asFramerate() : e.native.get("framerate").asFramerate();
    const Any* dur = e.overrides.find("duration");
    if (dur) {
        e.info.set("frames", Any(static_cast<int>(std::llround(dur->asDouble() * rate.fps()))));
    } else if (fr && rate.fps() > 0) {
        e.info.set("frames", e.native.get("frames"));
        e.info.set("duration", Any(e.native.get("frames").asInt() / rate.fps()));
    } else {
        e.info.set("frames", e.native.get("frames"));
        e.info.set("duration", e.native.get("duration"));
    }
    (void)key;
}

std::string AvPipe::channelName(int number, int channel) const
{
    const StreamEntry* e = stream(KX_STREAM_AUDIO, number);
    if (!e || !m_fmt || e->index < 0)
        return {};
    if (!m_av[e->index].joined.empty())
        return StreamPipe::channelName(number, channel);
    const AVChannelLayout& l = m_fmt->streams[e->index]->codecpar->ch_layout;
    if (channel < 0 || channel >= l.nb_channels)
        return {};
    if (l.order == AV_CHANNEL_ORDER_NATIVE) {
        switch (av_channel_layout_channel_from_index(&l, channel)) {
        case AV_CHAN_FRONT_LEFT: return "left";
        case AV_CHAN_FRONT_RIGHT: return "right";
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
