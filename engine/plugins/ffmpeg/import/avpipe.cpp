// "avdec": media files read through libavformat and decoded through libavcodec; the base
// of the other import pipes.

#include "avpipe_p.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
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
} // namespace

void AvParserCloser::operator()(AVCodecParserContext* p) const
{
    av_parser_close(p);
}

void OwnFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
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
    m_file.reset();
    m_openSize = -1;
    m_demuxEof = false;
    m_lastPacketCut = false;
    m_endFault.clear();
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
    // The file as it is now, held open: it is read on through this whatever becomes of its
    // name (renamed, deleted, another file put in its place), as the demuxer reads on.
    m_file.reset(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    m_openSize = m_file.get() >= 0 && ::fstat(m_file.get(), &st) == 0 && S_ISREG(st.st_mode)
                     ? static_cast<int64_t>(st.st_size)
                     : -1;
    int r = kxAvOpenInput(m_fmt, file.c_str(), forcedFormat(), &opts);
    av_dict_free(&opts);
    if (r < 0) {
        const std::string note = foreignEntriesNote();
        closeAll();
        return _setErr(-1, "cannot read \"%s\": %s", file.c_str(), note.empty() ? averr(r).c_str() : note.c_str());
    }
    // Opening reads ahead to learn the streams and then starts over, and transcodes seek:
    // a pipe would lose its beginning.
    if (m_fmt->pb && !(m_fmt->pb->seekable & AVIO_SEEKABLE_NORMAL)) {
        closeAll();
        return _setErr(-1, "%s", cannotGoBack(file).c_str());
    }
    reportOpenProgress(0.1);
    r = avformat_find_stream_info(m_fmt.get(), nullptr);
    if (r < 0) {
        const std::string note = foreignEntriesNote();
        closeAll();
        return _setErr(-1, "\"%s\" has no readable streams: %s", file.c_str(), note.empty() ? averr(r).c_str() : note.c_str());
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
    // Pictures on several threads; slices only where they are coded apart. A damaged
    // picture decoded in slices on several threads is concealed, in most codecs, from what
    // the other threads had decoded, which differs from run to run and with where the
    // decode began: a seek would not give the picture a sequential decode gives. (MPEG-1/2
    // video, which has no frame threads, decodes on one thread.) FFV1, which has no frame
    // threads either, codes each slice on its own (its own coding state and check sum) and
    // replaces a damaged one from the picture before once every slice is done: its slices
    // are decoded side by side, into the pictures one thread gives.
    c->thread_type = FF_THREAD_FRAME | (codec->id == AV_CODEC_ID_FFV1 ? FF_THREAD_SLICE : 0);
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
    m_lastPacketCut = false;
    m_endFault.clear();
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
    s.sentTime = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts != AV_NOPTS_VALUE ? p->dts
                                                                              : INT64_MIN;
    s.sentDuration = p->duration;
    if (s.sentDuration <= 0 && s.dec->codec_type == AVMEDIA_TYPE_AUDIO && s.dec->frame_size > 0 &&
        s.dec->sample_rate > 0)
        s.sentDuration = av_rescale_q(s.dec->frame_size, AVRational{1, s.dec->sample_rate},
                                      m_fmt->streams[&s - m_av.data()]->time_base);
    s.refusalsInARow = 0;
    return avcodec_send_packet(s.dec.get(), p);
}

namespace {

// Refusals of one stream written to the user log (all go to the debug log), and how often
// a decoder may refuse without new data before reading ends.
constexpr int kRefusalsNoted = 10;
constexpr int kRefusalsWithoutData = 64;

// A time in the file as "hh:mm:ss.t" (to a tenth of a second).
std::string clockText(double seconds)
{
    const long long tenths = std::llround(std::max(0.0, seconds) * 10);
    return KxUtil::format("%02lld:%02lld:%02lld.%lld", tenths / 36000, tenths / 600 % 60, tenths / 10 % 60,
                          tenths % 10);
}

} // namespace

std::string AvPipe::streamLabel(const AvStream& s) const
{
    return std::string(s.kxType == KX_STREAM_VIDEO ? "Video" : s.kxType == KX_STREAM_AUDIO ? "Audio"
                                                                                           : "Subtitle") +
           " stream " + std::to_string(s.kxNumber) + " of \"" + filename() + "\"";
}

bool AvPipe::skipRefused(AvStream& s, int r)
{
    // A code that is not one of FFmpeg's (a bare -1, whose number FFmpeg reads as EPERM,
    // or a decoder's own) is the decoder's "no", worded as such: a text for its number
    // would name a cause that is not there.
    std::string decoder = avcodec_get_name(s.dec->codec_id);
    std::transform(decoder.begin(), decoder.end(), decoder.begin(), [](unsigned char c) { return std::toupper(c); });
    const AVStream* st = m_fmt->streams[&s - m_av.data()];
    std::string when = "at an unknown time";
    if (s.sentTime != INT64_MIN) {
        const int64_t origin = m_fmt->start_time != AV_NOPTS_VALUE
                                   ? av_rescale_q(m_fmt->start_time, AV_TIME_BASE_Q, st->time_base)
                                   : 0;
        when = "at " + clockText((s.sentTime - origin) * q2d(st->time_base));
    }
    std::string what = "the " + decoder + " decoder refused the data " + when;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (r != -1 && av_strerror(r, text, sizeof text) == 0)
        what += std::string(" (") + text + ")";
    if (r == AVERROR(ENOMEM) || ++s.refusalsInARow > kRefusalsWithoutData) {
        _setErr(-1, "%s: %s, again and again without new data", streamLabel(s).c_str(), what.c_str());
        return false;
    }
    // Data refused again (a second pass reads the file anew) is counted and listed once.
    const bool fresh = s.sentTime == INT64_MIN ? (++s.untimedRefusals, true)
                                               : s.leftOut.emplace(s.sentTime, std::max<int64_t>(s.sentDuration, 0)).second;
    kx_dbg()->log(KX_DBG_WARNING, "%s: %s; it is left out", streamLabel(s).c_str(), what.c_str());
    if (fresh && s.refusalsNoted < kRefusalsNoted) {
        const double seconds = std::max<int64_t>(s.sentDuration, 0) * q2d(st->time_base);
        kx_log()->warning("%s: %s; it is left out%s%s", streamLabel(s).c_str(), what.c_str(),
                          seconds > 0 ? KxUtil::format(" (%.3f s)", seconds).c_str() : "",
                          ++s.refusalsNoted == kRefusalsNoted ? "; further refusals of this stream are not listed, "
                                                                "only counted"
                                                              : "");
    }
    return true;
}

AnyDict AvPipe::leftOutReport(const AvStream& s) const
{
    const int count = static_cast<int>(s.leftOut.size()) + s.untimedRefusals;
    if (count == 0 || !s.dec)
        return AnyDict();
    const AVStream* st = m_fmt->streams[&s - m_av.data()];
    const int64_t origin =
        m_fmt->start_time != AV_NOPTS_VALUE ? av_rescale_q(m_fmt->start_time, AV_TIME_BASE_Q, st->time_base) : 0;
    int64_t length = 0;
    for (const auto& [time, duration] : s.leftOut)
        length += duration;
    std::string decoder = avcodec_get_name(s.dec->codec_id);
    std::transform(decoder.begin(), decoder.end(), decoder.begin(), [](unsigned char c) { return std::toupper(c); });
    AnyDict d{{"count", Any(count)},
              {"listed", Any(s.refusalsNoted)},
              {"seconds", Any(length * q2d(st->time_base))},
              {"decoder", Any(decoder)},
              {"stream", Any(streamLabel(s))}};
    if (!s.leftOut.empty()) {
        d.set("from", Any(std::max(0.0, (s.leftOut.begin()->first - origin) * q2d(st->time_base))));
        d.set("to", Any(std::max(0.0, (s.leftOut.rbegin()->first - origin) * q2d(st->time_base))));
    }
    return d;
}

void AvPipe::getStreamParam(int type, int number, const char* name, Any& value)
{
    if (name && std::strcmp(name, "leftOut") == 0) {
        value.clear();
        const StreamEntry* e = stream(type, number);
        if (!e || e->index < 0 || e->index >= static_cast<int>(m_av.size()))
            return;
        // A stream of joined mono streams: what each of them left out.
        const AvStream& s = m_av[e->index];
        AnyDict all;
        for (int idx : s.joined.empty() ? std::vector<int>{e->index} : s.joined) {
            const AnyDict d = leftOutReport(m_av[idx]);
            if (d.empty())
                continue;
            if (all.empty()) {
                all = d;
                continue;
            }
            all.set("count", Any(all.get("count").asInt() + d.get("count").asInt()));
            all.set("listed", Any(all.get("listed").asInt() + d.get("listed").asInt()));
            all.set("seconds", Any(std::max(all.get("seconds").asDouble(), d.get("seconds").asDouble())));
            if (d.get("from").isNumber() &&
                (!all.get("from").isNumber() || d.get("from").asDouble() < all.get("from").asDouble()))
                all.set("from", d.get("from"));
            if (d.get("to").isNumber() && (!all.get("to").isNumber() || d.get("to").asDouble() > all.get("to").asDouble()))
                all.set("to", d.get("to"));
        }
        if (!all.empty())
            value = Any(all);
        return;
    }
    StreamPipe::getStreamParam(type, number, name, value);
}

int AvPipe::setStreamParam(int type, int number, const char* name, const Any& value)
{
    if (name && std::strcmp(name, "leftOut") == 0) {
        // Cleared: a new run counts and lists afresh.
        const StreamEntry* e = stream(type, number);
        if (!e || value.isValid())
            return _setErr(-1, "setStreamParam - \"leftOut\" is only cleared");
        if (e->index >= 0 && e->index < static_cast<int>(m_av.size()))
            for (int idx : m_av[e->index].joined.empty() ? std::vector<int>{e->index} : m_av[e->index].joined) {
                m_av[idx].leftOut.clear();
                m_av[idx].untimedRefusals = 0;
                m_av[idx].refusalsNoted = 0;
            }
        return 0;
    }
    return StreamPipe::setStreamParam(type, number, name, value);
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
        if (r != AVERROR(EAGAIN)) {
            // Damaged data is left out, as it is where the packet itself is refused.
            if (!skipRefused(s, r))
                return -1;
            continue;
        }
        if (!s.queue.empty()) {
            const KxAvPacket p = std::move(s.queue.front());
            s.queue.pop_front();
            if (const int sr = sendPacket(s, p.get()); sr < 0 && !skipRefused(s, sr))
                return -1;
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
            // A file cut short while it is read ends where it was cut: that is no end of
            // the media, and a run that took it for one would report a short output as done.
            if (const std::string why = inputChange(); !why.empty()) {
                m_demuxEof = true;
                return _setErr(-1, "%s", why.c_str());
            }
            demuxEnded(r);
            continue;
        }
        m_lastPacketCut = (m_pkt->flags & AV_PKT_FLAG_CORRUPT) != 0;
        const int si = m_pkt->stream_index;
        noteKey(m_pkt.get());
        if (si == index) {
            const int sr = sendPacket(s, m_pkt.get());
            if (sr < 0 && !skipRefused(s, sr)) {
                av_packet_unref(m_pkt.get());
                return -1;
            }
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

MediaTime AvPipe::frameTime(int index, const AVFrame* f, int64_t pos) const
{
    const AVStream* st = m_fmt->streams[index];
    int64_t pts = f->best_effort_timestamp;
    int64_t origin = m_fmt->start_time != AV_NOPTS_VALUE
                         ? av_rescale_q(m_fmt->start_time, AV_TIME_BASE_Q, st->time_base)
                         : 0;
    if (pts == AV_NOPTS_VALUE) {
        // A picture without a time of its own among pictures with theirs (the last of a
        // program stream often comes so) is shown at its place: one picture after the one
        // before it. (A stream without any times is placed by the run, which says so.)
        const AvStream& s = m_av[index];
        if (pos < 0 || s.kxType != KX_STREAM_VIDEO || s.fps <= 0 || !s.timesSeen)
            return MediaTime();
        return MediaTime::fromSeconds((s.firstPts - origin) * q2d(st->time_base) + pos / s.fps);
    }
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
        s.timesSeen = s.timesSeen || f->best_effort_timestamp != AV_NOPTS_VALUE;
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
        k.pts = frameTime(e->index, f, pos);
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
    k.pts = frameTime(e.index, f, pos);
    k.framerate = e.info.get("framerate").asFramerate();
    k.fieldOrder = k.framerate.interlaced();
    s.lastPos = pos;
    setCurrent(e, k);
}

std::string AvPipe::inputChange() const
{
    // The file that was opened, not the name: renamed or deleted meanwhile, it still holds
    // its data, and the demuxer reads on through its own handle of it.
    struct stat st {};
    if (m_openSize < 0 || ::fstat(m_file.get(), &st) != 0)
        return {};
    if (static_cast<int64_t>(st.st_size) < m_openSize)
        return "the file ended early: it has " + std::to_string(st.st_size) + " bytes now, " +
               std::to_string(m_openSize) + " when it was opened (it was cut or written anew while being read)";
    return {};
}

void AvPipe::demuxEnded(int r)
{
    m_demuxEof = true;
    m_endFault = endFault(r);
    if (!m_endFault.empty())
        kx_dbg()->log(KX_DBG_WARNING, "%s: %s", filename().c_str(), m_endFault.c_str());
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
            out.pts = frameTime(e->index, f, pos);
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
    // The end of a file cut short, or of one whose reading stopped on an error, is no end
    // of its media: the stream fails there with the reason, so that no run reports what
    // it read as the whole. (The preview, which decodes picture by picture, shows what is
    // there.)
    if (r == 1 && !m_endFault.empty())
        return _setErr(-1, "%s", m_endFault.c_str());
    return r;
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

} // namespace kxff
