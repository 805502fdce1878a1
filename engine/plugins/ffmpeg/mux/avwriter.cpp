// The writer of one output file over libavformat, and the DVD LPCM packet fixer it
// puts before a DVD program stream.

#include "avmuxer_p.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "../averror.h"
#include "kxplugcore/log.h"
#include "tspacer.h"

namespace kxff {

// ===================================================================== DVD LPCM packets

// Rewrites, in the packs of a DVD program stream on their way out, the header of every LPCM
// packet so it follows its payload: libavformat writes every packet as if an audio frame
// (1/600 s) began at its first byte, with the time of its first byte. Each packet gets the
// number of frames that begin in it, the pointer to the first of them and that frame's time
// stamp. libavformat also writes emphasis and mute off and "no gain change" whatever the
// encoder's packets say; the track's audio frame header given by setFrameHeader is written
// instead. Packs that are not 2048-byte MPEG-2 packs pass unchanged.
class LpcmPackFixer {
public:
    explicit LpcmPackFixer(const KxOutHandle& out) : m_out(out) {}

    // The audio frame header of LPCM track `track` (0-7) as its encoder wrote it in a packet
    // (the three bytes after the frame pointer): its emphasis and mute flags and its dynamic
    // range control go into every packet header of the track.
    void setFrameHeader(int track, const uint8_t* header)
    {
        if (track < 0 || track > 7)
            return;
        m_tracks[track].flags = header[0] & 0xC0;
        m_tracks[track].dynamicRange = header[2];
    }

    KxOutHandle handle()
    {
        KxOutHandle h = m_out;
        h.opaque = this;
        h.write = [](void* o, const uint8_t* d, int n) { return static_cast<LpcmPackFixer*>(o)->write(d, n); };
        h.seek = [](void* o, int64_t off, int whence) { return static_cast<LpcmPackFixer*>(o)->seek(off, whence); };
        return h;
    }

    // Hands on what is still held (a part of a pack). < 0 on a write error.
    int flush()
    {
        const int r = m_buf.empty() ? 0 : m_out.write(m_out.opaque, m_buf.data(), static_cast<int>(m_buf.size()));
        m_buf.clear();
        return r < 0 ? r : 0;
    }

private:
    static constexpr size_t kPack = 2048;

    struct Track {
        int64_t bytes = 0; // LPCM data bytes before this packet
        int64_t basePts = -1;
        int flags = -1;        // emphasis and mute bits of the frame header (-1: as written)
        int dynamicRange = -1; // the dynamic range control byte (-1: as written)
    };

    int write(const uint8_t* d, int n)
    {
        m_buf.insert(m_buf.end(), d, d + n);
        size_t done = 0;
        while (m_buf.size() - done >= kPack) {
            fixPack(m_buf.data() + done);
            done += kPack;
        }
        if (done) {
            const int r = m_out.write(m_out.opaque, m_buf.data(), static_cast<int>(done));
            if (r < 0)
                return r;
            m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<long>(done));
        }
        return n;
    }

    int64_t seek(int64_t off, int whence)
    {
        if (flush() < 0 || !m_out.seek)
            return -1;
        return m_out.seek(m_out.opaque, off, whence);
    }

    void fixPack(uint8_t* p)
    {
        if (p[0] || p[1] || p[2] != 1 || p[3] != 0xBA || (p[4] & 0xC0) != 0x40)
            return;
        size_t pos = 14 + (p[13] & 7);
        while (pos + 6 <= kPack && !p[pos] && !p[pos + 1] && p[pos + 2] == 1) {
            const int id = p[pos + 3];
            if (id == 0xB9)
                return;
            const size_t end = pos + 6 + ((p[pos + 4] << 8) | p[pos + 5]);
            if (end > kPack)
                return;
            if (id == 0xBD && pos + 9 <= end) {
                const size_t payload = pos + 9 + p[pos + 8];
                if (payload + 7 <= end && (p[payload] & 0xF8) == 0xA0)
                    fixLpcm(p + pos, p + payload, end - (payload + 7));
            }
            pos = end;
        }
    }

    void fixLpcm(uint8_t* pes, uint8_t* lpcm, size_t size)
    {
        Track& t = m_tracks[lpcm[0] & 7];
        static const int kBits[] = {16, 20, 24, 16};
        const int rate = (lpcm[5] & 0x30) == 0x10 ? 96000 : 48000;
        const int64_t perSecond = int64_t(rate) * ((lpcm[5] & 7) + 1) * kBits[lpcm[5] >> 6] / 8;
        const int64_t frame = perSecond / 600;
        const bool hasPts = (pes[7] & 0x80) != 0;
        if (t.basePts < 0 && hasPts)
            t.basePts = readPts(pes + 9);
        const int64_t first = (t.bytes + frame - 1) / frame; // the first frame that begins here
        const int64_t offset = first * frame - t.bytes;
        int64_t frames = offset < static_cast<int64_t>(size) ? (static_cast<int64_t>(size) - offset - 1) / frame + 1 : 0;
        // A packet without a time stamp cannot say where its frames begin.
        if (!hasPts || t.basePts < 0)
            frames = 0;
        if (t.flags >= 0)
            lpcm[4] = static_cast<uint8_t>((lpcm[4] & 0x3F) | t.flags);
        if (t.dynamicRange >= 0)
            lpcm[6] = static_cast<uint8_t>(t.dynamicRange);
        lpcm[1] = static_cast<uint8_t>(frames);
        const int pointer = frames ? static_cast<int>(offset) + 4 : 0;
        lpcm[2] = static_cast<uint8_t>(pointer >> 8);
        lpcm[3] = static_cast<uint8_t>(pointer);
        if (frames)
            writePts(pes + 9, t.basePts + first * 90000 / 600);
        t.bytes += static_cast<int64_t>(size);
    }

    static int64_t readPts(const uint8_t* t)
    {
        return (int64_t(t[0] & 0x0E) << 29) | (int64_t(t[1]) << 22) | (int64_t(t[2] & 0xFE) << 14) |
               (int64_t(t[3]) << 7) | (t[4] >> 1);
    }

    static void writePts(uint8_t* d, int64_t ts)
    {
        ts &= 0x1FFFFFFFFLL;
        d[0] = static_cast<uint8_t>((d[0] & 0xF0) | (((ts >> 30) & 7) << 1) | 1);
        d[1] = static_cast<uint8_t>(ts >> 22);
        d[2] = static_cast<uint8_t>(((ts >> 15) & 0x7F) << 1 | 1);
        d[3] = static_cast<uint8_t>(ts >> 7);
        d[4] = static_cast<uint8_t>((ts & 0x7F) << 1 | 1);
    }

    KxOutHandle m_out;
    std::vector<uint8_t> m_buf;
    Track m_tracks[8];
};

// ===================================================================== libavformat writer

AvWriter::AvWriter() = default;

AvWriter::~AvWriter() { abort(); }

int AvWriter::open(const char* format, KxOutHandle* out, const std::string& path, std::string& err,
                   const std::string& why)
{
    AVFormatContext* made = nullptr;
    const int r = avformat_alloc_output_context2(&made, nullptr, format, path.c_str());
    m_fmt.reset(made);
    if (r < 0 || !m_fmt) {
        err = "cannot create the " + std::string(format) + " multiplexer: " + avErr(r);
        return -1;
    }
    // Transport streams: data reaches the decoder up to 0.7 s before it is due, as the
    // ffmpeg command line sets it; without it audio arrives after its time.
    if (std::strcmp(format, "mpegts") == 0)
        m_fmt->max_delay = 700000;
    if (!(m_fmt->oformat->flags & AVFMT_NOFILE)) {
        if (!out || !out->write) {
            err = "cannot create the output file \"" + path + "\"" + (why.empty() ? "" : ": " + why);
            return -1;
        }
        m_handle = *out;
        // DVD program streams: LPCM packet headers follow their payload.
        if (std::strcmp(format, "dvd") == 0) {
            m_lpcm = std::make_unique<LpcmPackFixer>(*out);
            m_handle = m_lpcm->handle();
        }
        // Transport streams: packets paced by the decoder's transport buffers.
        if (std::strcmp(format, "mpegts") == 0) {
            m_pacer = std::make_unique<TsPacer>(*out);
            m_handle = m_pacer->handle();
        }
        m_io = kxAvHandleIo(&m_handle);
        if (!m_io) {
            err = "out of memory";
            return -1;
        }
        m_fmt->pb = m_io.get();
    }
    return 0;
}

void AvWriter::setTsLimits(int pcrMs, int tableMs, int64_t constantBps, int64_t sharedBps)
{
    if (m_pacer)
        m_pacer->setLimits(pcrMs, tableMs, constantBps, sharedBps);
}

AVStream* AvWriter::addStream(const KxStreamFormat& f, int id)
{
    AVStream* st = avformat_new_stream(m_fmt.get(), nullptr);
    if (!st)
        return nullptr;
    AVCodecParameters* p = st->codecpar;
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(f.codec.c_str());
    p->codec_id = d ? d->id : AV_CODEC_ID_NONE;
    p->codec_type = f.type == KX_STREAM_VIDEO ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    p->bit_rate = f.bitrate;
    p->profile = f.profile == -99 ? FF_PROFILE_UNKNOWN : f.profile;
    p->level = f.level == -99 ? FF_LEVEL_UNKNOWN : f.level;
    if (f.type == KX_STREAM_VIDEO) {
        p->width = f.width;
        p->height = f.height;
        p->format = f.pixFmt;
        p->sample_aspect_ratio = AVRational{f.sampleAspect.num, f.sampleAspect.den};
        st->sample_aspect_ratio = p->sample_aspect_ratio;
        p->field_order = f.fieldOrder == 1 ? AV_FIELD_TT : f.fieldOrder == 2 ? AV_FIELD_BB
                                                                             : AV_FIELD_PROGRESSIVE;
        st->avg_frame_rate = AVRational{f.framerate.num(), f.framerate.den()};
        st->r_frame_rate = st->avg_frame_rate;
        if (f.maxBitrate > 0 || f.bufferSize > 0) {
            AVCPBProperties* cpb = reinterpret_cast<AVCPBProperties*>(
                av_stream_new_side_data(st, AV_PKT_DATA_CPB_PROPERTIES, sizeof(AVCPBProperties)));
            if (cpb) {
                std::memset(cpb, 0, sizeof *cpb);
                cpb->max_bitrate = f.maxBitrate;
                cpb->avg_bitrate = f.bitrate;
                cpb->buffer_size = f.bufferSize;
                cpb->vbv_delay = UINT64_MAX;
            }
        }
    } else {
        p->sample_rate = f.sampleRate;
        av_channel_layout_default(&p->ch_layout, f.channels);
        p->frame_size = f.frameSize;
        p->format = f.sampleFmt;
        p->bits_per_raw_sample = f.bitsPerSample;
        p->bits_per_coded_sample = av_get_bits_per_sample(p->codec_id);
        if (p->bits_per_coded_sample <= 0 && f.bitsPerSample > 0)
            p->bits_per_coded_sample = f.bitsPerSample; // e.g. DVD LPCM
        if (p->bits_per_coded_sample > 0 && f.sampleRate > 0)
            p->block_align = p->bits_per_coded_sample * f.channels / 8;
    }
    if (!f.extradata.empty()) {
        p->extradata = static_cast<uint8_t*>(av_mallocz(f.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(p->extradata, f.extradata.data(), f.extradata.size());
        p->extradata_size = static_cast<int>(f.extradata.size());
    }
    st->time_base = AVRational{f.timeBase.num, f.timeBase.den};
    if (id > 0)
        st->id = id;
    m_timeBases.push_back(st->time_base);
    return st;
}

AVStream* AvWriter::copyStream(const AVStream* src, int id)
{
    AVStream* st = avformat_new_stream(m_fmt.get(), nullptr);
    if (!st || avcodec_parameters_copy(st->codecpar, src->codecpar) < 0)
        return nullptr;
    st->codecpar->codec_tag = 0;
    st->time_base = src->time_base;
    st->avg_frame_rate = src->avg_frame_rate;
    if (id > 0)
        st->id = id;
    m_timeBases.push_back(st->time_base);
    return st;
}

int AvWriter::writeHeader(AVDictionary** opts, std::string& err)
{
    if (m_fmt->oformat->flags & AVFMT_NOFILE) {
        // Formats that write their own files (image sequences).
    }
    const int r = avformat_write_header(m_fmt.get(), opts);
    if (r < 0) {
        err = "cannot write the header: " + avErr(r);
        // FFmpeg says only "invalid argument" when a format that must seek meets an
        // output that cannot (a FIFO).
        if (r == AVERROR(EINVAL) && m_io && !(m_io->seekable & AVIO_SEEKABLE_NORMAL))
            err = std::string("the ") + m_fmt->oformat->name +
                  " format must seek in its output, which this output (a FIFO) cannot";
        return -1;
    }
    m_header = true;
    return 0;
}

int AvWriter::write(int streamIndex, const KxPacket& p, std::string& err)
{
    const KxAvPacket owned = kxAvPacketAlloc();
    AVPacket* pkt = owned.get();
    if (!pkt) {
        err = "out of memory";
        return -1;
    }
    pkt->data = const_cast<uint8_t*>(p.data);
    pkt->size = p.size;
    pkt->pts = p.pts == KX_NOPTS ? AV_NOPTS_VALUE : p.pts;
    pkt->dts = p.dts == KX_NOPTS ? AV_NOPTS_VALUE : p.dts;
    pkt->duration = p.duration;
    pkt->flags = (p.flags & KX_PKT_KEY) ? AV_PKT_FLAG_KEY : 0;
    pkt->stream_index = streamIndex;
    return writeAv(pkt, err);
}

int AvWriter::writeAv(AVPacket* pkt, std::string& err)
{
    const int streamIndex = pkt->stream_index;
    if (streamIndex < 0 || static_cast<size_t>(streamIndex) >= m_timeBases.size()) {
        err = "a packet of no stream";
        return -1;
    }
    if (m_lpcm && pkt->size >= 3 && m_fmt->streams[streamIndex]->codecpar->codec_id == AV_CODEC_ID_PCM_DVD)
        m_lpcm->setFrameHeader(lpcmTrack(streamIndex), pkt->data);
    av_packet_rescale_ts(pkt, m_timeBases[streamIndex], m_fmt->streams[streamIndex]->time_base);
    placeFirstTime(streamIndex, pkt);
    if (static_cast<size_t>(streamIndex) < m_delays.size() && m_delays[streamIndex]) {
        const int64_t d = av_rescale_q(m_delays[streamIndex], AVRational{1, 1000},
                                       m_fmt->streams[streamIndex]->time_base);
        if (pkt->pts != AV_NOPTS_VALUE)
            pkt->pts += d;
        if (pkt->dts != AV_NOPTS_VALUE)
            pkt->dts += d;
    }
    const int r = m_lpcm ? writeLpcmFrames(pkt) : av_interleaved_write_frame(m_fmt.get(), pkt);
    if (r < 0) {
        // A file the format opens itself says why it failed.
        err = m_fileError.empty() ? "cannot write a packet: " + avErr(r) : m_fileError;
        return -1;
    }
    return 0;
}

// DVD LPCM: libavformat's program-stream writer keeps the decoder's buffer by packets,
// taking a packet's samples out of it at once at the packet's time, where the decoder takes
// each frame of 1/600 s at its own; a packet longer than the buffer would not fit it at all.
// The packet goes as packets of one frame each (its encoder's three-byte header before
// each), so the writer's buffer model is the decoder's.
int AvWriter::writeLpcmFrames(AVPacket* pkt)
{
    const AVStream* st = m_fmt->streams[pkt->stream_index];
    const AVCodecParameters* p = st->codecpar;
    const int bits = p->bits_per_raw_sample > 0 ? p->bits_per_raw_sample : 16;
    const int samples = p->sample_rate / 600;
    const int frame = samples * p->ch_layout.nb_channels * bits / 8;
    if (p->codec_id != AV_CODEC_ID_PCM_DVD || frame <= 0 || pkt->size <= 3 + frame || samples % 2)
        return av_interleaved_write_frame(m_fmt.get(), pkt);
    const int64_t step = av_rescale_q(samples, AVRational{1, p->sample_rate}, st->time_base);
    const KxAvPacket part = kxAvPacketAlloc();
    if (!part)
        return AVERROR(ENOMEM);
    int64_t k = 0;
    for (int at = 3; at < pkt->size; at += frame, ++k) {
        const int size = std::min(frame, pkt->size - at);
        if (av_new_packet(part.get(), 3 + size) < 0)
            return AVERROR(ENOMEM);
        std::memcpy(part->data, pkt->data, 3);
        std::memcpy(part->data + 3, pkt->data + at, static_cast<size_t>(size));
        part->stream_index = pkt->stream_index;
        part->pts = pkt->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : pkt->pts + k * step;
        part->dts = pkt->dts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : pkt->dts + k * step;
        part->duration = step * size / frame;
        part->flags = pkt->flags;
        if (const int r = av_interleaved_write_frame(m_fmt.get(), part.get()); r < 0)
            return r;
        av_packet_unref(part.get());
    }
    return 0;
}

int AvWriter::finish(std::string& why)
{
    int r = 0;
    if (m_fmt && m_header)
        r = av_write_trailer(m_fmt.get());
    if (r >= 0 && m_header && m_fmt->pb && !m_trailer.empty()) {
        avio_write(m_fmt->pb, m_trailer.data(), static_cast<int>(m_trailer.size()));
        avio_flush(m_fmt->pb);
        r = m_fmt->pb->error;
    }
    m_header = false;
    m_io.reset(); // writes out what the I/O context still holds
    const int paced = m_pacer ? m_pacer->finish() : 0;
    abort();
    if (r < 0)
        why = avErr(r);
    else if (m_readBackError) {
        why = std::string("cannot read the output back to put the index first: ") + std::strerror(m_readBackError);
        r = -1;
    } else if (paced < 0) {
        why = std::string("cannot write the output: ") + std::strerror(-paced);
        r = paced;
    }
    return r < 0 ? -1 : 0;
}

void AvWriter::abort()
{
    // The I/O context writes out what it still holds before it goes.
    m_io.reset();
    m_fmt.reset();
    // Files a format left open (a run given up): closed, their stage discards them.
    for (auto& f : m_files) {
        f->io.reset();
        f->stream->closeOutput();
    }
    m_files.clear();
    if (m_lpcm)
        m_lpcm->flush();
    m_lpcm.reset();
    m_pacer.reset(); // a stream given up: what it holds is not written
}

int AvWriter::lpcmTrack(int streamIndex) const
{
    // libavformat numbers the LPCM streams of a program stream in stream order.
    int track = 0;
    for (int i = 0; i < streamIndex; ++i) {
        const AVCodecID id = m_fmt->streams[i]->codecpar->codec_id;
        track += id == AV_CODEC_ID_PCM_DVD || id == AV_CODEC_ID_PCM_S16BE;
    }
    return track;
}

void AvWriter::setDelay(int streamIndex, int64_t ms)
{
    if (streamIndex >= 0 && static_cast<size_t>(streamIndex) >= m_delays.size())
        m_delays.resize(static_cast<size_t>(streamIndex) + 1, 0);
    if (streamIndex >= 0)
        m_delays[static_cast<size_t>(streamIndex)] = ms;
}

void AvWriter::setFirstTime(int streamIndex, int64_t ms)
{
    if (streamIndex < 0)
        return;
    if (static_cast<size_t>(streamIndex) >= m_firstTimes.size())
        m_firstTimes.resize(static_cast<size_t>(streamIndex) + 1);
    m_firstTimes[static_cast<size_t>(streamIndex)].ms = ms;
}

// libavformat's program-stream writer puts the first packet it is given (the least decode
// time of the streams' first packets: its interleaver holds the packets until every stream
// has one) its start delay ("preload") after the first clock reference, and every other
// time as far from that one as it was. Each stream is moved so its first time stamp is its
// own distance from the reference, and the start delay becomes the least first decode
// time, which puts every time stamp where it is given. The start delay the header was
// given is the least: where the first decoding would come sooner after the reference (or
// before it, with a delay shorter than a stream's reordering), every stream goes later by
// the same amount, so the streams keep their distances. The start delay is read when the
// writer takes its first packet, and the writer clears it then; it is not changed after.
void AvWriter::placeFirstTime(int streamIndex, AVPacket* pkt)
{
    if (static_cast<size_t>(streamIndex) >= m_firstTimes.size())
        return;
    FirstTime& f = m_firstTimes[static_cast<size_t>(streamIndex)];
    if (f.ms < 0)
        return;
    if (!f.seen && (pkt->pts != AV_NOPTS_VALUE || pkt->dts != AV_NOPTS_VALUE)) {
        f.seen = true;
        const AVRational tb = m_fmt->streams[streamIndex]->time_base;
        const int64_t pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        const int64_t dts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pts;
        f.offset = av_rescale_q(f.ms, AVRational{1, 1000}, tb) - pts;
        startAtFirstDecoding(av_rescale_q(dts + f.offset, tb, AVRational{1, AV_TIME_BASE}));
    }
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts += f.offset;
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts += f.offset;
}

void AvWriter::startAtFirstDecoding(int64_t firstDts)
{
    int64_t now = 0;
    if (av_opt_get_int(m_fmt->priv_data, "preload", 0, &now) < 0)
        return;
    if (m_preload < 0)
        m_leastStart = now;
    else if (now != m_preload || firstDts >= m_leastFirstDts)
        return; // the writer has begun, or an earlier first decoding stands
    m_leastFirstDts = firstDts;
    m_preload = std::clamp<int64_t>(std::max(firstDts, m_leastStart), 0, INT_MAX);
    av_opt_set_int(m_fmt->priv_data, "preload", m_preload, 0);
}

void AvWriter::readBackFrom(KxBufStream* source)
{
    if (!m_fmt)
        return;
    m_source = source;
    m_defaultOpen = m_fmt->io_open;
    m_defaultClose2 = m_fmt->io_close2;
    m_fmt->opaque = this;
    m_fmt->io_open = &AvWriter::ioOpen;
    m_fmt->io_close2 = &AvWriter::ioClose2;
}

void AvWriter::writeFilesThrough(const Any& stage)
{
    if (!m_fmt)
        return;
    m_fileStage = stage;
    if (m_fmt->io_open != &AvWriter::ioOpen) {
        m_defaultOpen = m_fmt->io_open;
        m_defaultClose2 = m_fmt->io_close2;
    }
    m_fmt->opaque = this;
    m_fmt->io_open = &AvWriter::ioOpen;
    m_fmt->io_close2 = &AvWriter::ioClose2;
}

int AvWriter::ioOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** opts)
{
    auto* self = static_cast<AvWriter*>(s->opaque);
    if ((flags & AVIO_FLAG_WRITE) && self->m_fileStage.type() == Any::Pointer && url) {
        auto f = std::make_unique<OwnFile>();
        f->stream = std::make_unique<KxBufStream>();
        f->stream->init(AnyDict{{"filename", Any(std::string(url))}, {"stage", self->m_fileStage}});
        f->handle = f->stream->outBitstream(1);
        if (!f->handle.write) {
            self->m_fileError = "cannot create \"" + std::string(url) + "\": " + f->stream->outputError();
            return AVERROR(EIO);
        }
        f->io = kxAvHandleIo(&f->handle);
        if (!f->io)
            return AVERROR(ENOMEM);
        *pb = f->io.get();
        self->m_files.push_back(std::move(f));
        return 0;
    }
    if (!(flags & AVIO_FLAG_READ) || (flags & AVIO_FLAG_WRITE) || !url || !s->url ||
        std::strcmp(url, s->url) != 0)
        return self->m_defaultOpen(s, pb, url, flags, opts);
    constexpr int kBufferSize = 65536;
    auto* buf = static_cast<unsigned char*>(av_malloc(kBufferSize));
    auto* rb = new ReadBack{self->m_source, 0, &self->m_readBackError};
    *pb = buf ? avio_alloc_context(buf, kBufferSize, 0, rb, &AvWriter::readPacket, nullptr, &AvWriter::seekRead)
              : nullptr;
    if (!*pb) {
        av_free(buf);
        delete rb;
        return AVERROR(ENOMEM);
    }
    return 0;
}

int AvWriter::ioClose2(AVFormatContext* s, AVIOContext* pb)
{
    auto* self = static_cast<AvWriter*>(s->opaque);
    for (auto it = self->m_files.begin(); pb && it != self->m_files.end(); ++it) {
        if ((*it)->io.get() != pb)
            continue;
        avio_flush(pb);
        const int error = pb->error;
        (*it)->io.reset();
        (*it)->stream->closeOutput(); // a failed write or close marks the file failed in the stage
        const std::string why = (*it)->stream->outputError();
        self->m_files.erase(it);
        if (error < 0 || !why.empty()) {
            if (self->m_fileError.empty() && !why.empty())
                self->m_fileError = why;
            return error < 0 ? error : AVERROR(EIO);
        }
        return 0;
    }
    if (!pb || pb->read_packet != &AvWriter::readPacket)
        return self->m_defaultClose2 ? self->m_defaultClose2(s, pb) : 0;
    delete static_cast<ReadBack*>(pb->opaque);
    KxAvIoContext owned(pb); // frees the buffer and the context
    return 0;
}

int AvWriter::readPacket(void* opaque, uint8_t* buf, int size)
{
    auto* rb = static_cast<ReadBack*>(opaque);
    const int n = rb->source ? rb->source->readBack(rb->pos, buf, size) : -EBADF;
    if (n < 0) {
        // FFmpeg's second pass stops at a failed read as if at the end, and would
        // write its index over the media data: the writer reports it instead.
        if (!*rb->failed)
            *rb->failed = -n;
        return AVERROR(-n);
    }
    if (n == 0)
        return AVERROR_EOF;
    rb->pos += n;
    return n;
}

int64_t AvWriter::seekRead(void* opaque, int64_t offset, int whence)
{
    auto* rb = static_cast<ReadBack*>(opaque);
    if (whence == SEEK_SET && offset >= 0)
        return rb->pos = offset;
    if (whence == SEEK_CUR && rb->pos + offset >= 0)
        return rb->pos += offset;
    return AVERROR(ENOSYS); // the size is not known (AVSEEK_SIZE), nor the end
}

} // namespace kxff
