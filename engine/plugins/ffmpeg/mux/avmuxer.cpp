// Multiplexers over libavformat: MPEG program stream, MPEG transport stream, MP4 and
// elementary-stream files.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "../encode/avencoder.h"
#include "../encode/videoenc.h"
#include "kxblocks/aac_a_settings.h"
#include "kxblocks/mp2muxer_settings.h"
#include "kxblocks/mp4mux_settings.h"
#include "kxplugcore/avptr.h"
#include "kxplugcore/blockfields.h"
#include "muxdefaults.h"
#include "remuxwriter.h"
#include "tspacer.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"

namespace kxff {

namespace {

bool is(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

std::string avErr(int e)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(e, buf, sizeof buf);
    return buf;
}

bool isTsType(int t)
{
    switch (t) {
    case 5:
    case 8:
    case 11:
    case 12:
    case 18:
    case 19:
    case 24:
    case 26:
    case 27:
    case 44:
        return true;
    default:
        return false;
    }
}

bool isPsType(int t)
{
    return (t >= MPEG_MPEG1 && t <= MPEG_DVD) || (t >= MPEG_MPEG1_DVD && t <= MPEG_MPEG1_DVD_VR);
}

} // namespace

// ===================================================================== MPEG-1 packs

// The multiplex rate of an MPEG-1 program stream (bit/s), with the streams' rates as
// libavformat's writer sees them changed so it writes a pack header, and so a system clock
// reference, often enough. That writer heads a pack every "two seconds" of its streams'
// rates, which at its multiplex rate puts clock references 1.9 s apart where MPEG-1
// systems allow 0.7 s; the streams' rates serve it for nothing else once the multiplex
// rate is given. `userRate`: the settings' rate, 0 for the writer's own choice (the
// streams' rates, 5 % and 10 kbit/s more).
static int64_t mpeg1PackRate(AVFormatContext* fmt, int64_t userRate)
{
    const unsigned n = std::max(1u, fmt->nb_streams);
    // The rate the writer reads for a stream: its buffer model's maximum where it has one.
    auto cpbOf = [](AVStream* st) {
        return reinterpret_cast<AVCPBProperties*>(av_stream_get_side_data(st, AV_PKT_DATA_CPB_PROPERTIES, nullptr));
    };
    std::vector<int64_t> rates;
    int64_t total = 0;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVCPBProperties* cpb = cpbOf(fmt->streams[i]);
        int64_t r = cpb ? cpb->max_bitrate : fmt->streams[i]->codecpar->bit_rate;
        if (r <= 0)
            r = (int64_t(1) << 21) * 8 * 50 / n; // the writer's own guess
        rates.push_back(r);
        total += r;
    }
    const int64_t muxRate = userRate > 0 ? userRate : total + total / 20 + 10000;
    // A pack header every half second of the multiplex rate.
    const int64_t wanted = std::max<int64_t>(1, muxRate / 4);
    if (total > wanted)
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            const int64_t r = std::max<int64_t>(1, rates[i] * wanted / total);
            if (AVCPBProperties* cpb = cpbOf(fmt->streams[i]))
                cpb->max_bitrate = r;
            else
                fmt->streams[i]->codecpar->bit_rate = r;
        }
    return muxRate;
}

// ===================================================================== DVD LPCM packets

// Rewrites, in the packs of a DVD program stream on their way out, the header of every LPCM
// packet so it follows its payload: libavformat writes every packet as if an audio frame
// (1/600 s) began at its first byte, with the time of its first byte. Each packet gets the
// number of frames that begin in it, the pointer to the first of them and that frame's time
// stamp. Packs that are not 2048-byte MPEG-2 packs pass unchanged.
class LpcmPackFixer {
public:
    explicit LpcmPackFixer(const KxOutHandle& out) : m_out(out) {}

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

// One AVFormatContext writing either through a KxOutHandle or to files it opens itself.
class AvWriter {
public:
    ~AvWriter() { abort(); }

    // `why`: the output's own reason when it could not be created.
    int open(const char* format, KxOutHandle* out, const std::string& path, std::string& err,
             const std::string& why = std::string())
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

    AVStream* addStream(const KxStreamFormat& f, int id)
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

    // A stream with the parameters of `src` (a stream of an input read whole), its packets
    // given in the time base of `src`.
    AVStream* copyStream(const AVStream* src, int id)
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

    int writeHeader(AVDictionary** opts, std::string& err)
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

    int write(int streamIndex, const KxPacket& p, std::string& err)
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

    // A packet of the stream `pkt->stream_index`, its times in the time base the stream
    // was added with.
    int writeAv(AVPacket* pkt, std::string& err)
    {
        const int streamIndex = pkt->stream_index;
        if (streamIndex < 0 || static_cast<size_t>(streamIndex) >= m_timeBases.size()) {
            err = "a packet of no stream";
            return -1;
        }
        av_packet_rescale_ts(pkt, m_timeBases[streamIndex], m_fmt->streams[streamIndex]->time_base);
        if (static_cast<size_t>(streamIndex) < m_delays.size() && m_delays[streamIndex]) {
            const int64_t d = av_rescale_q(m_delays[streamIndex], AVRational{1, 1000},
                                           m_fmt->streams[streamIndex]->time_base);
            if (pkt->pts != AV_NOPTS_VALUE)
                pkt->pts += d;
            if (pkt->dts != AV_NOPTS_VALUE)
                pkt->dts += d;
        }
        const int r = av_interleaved_write_frame(m_fmt.get(), pkt);
        if (r < 0) {
            err = "cannot write a packet: " + avErr(r);
            return -1;
        }
        return 0;
    }

    // 0, or -1 with the reason in `why`.
    int finish(std::string& why)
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

    void abort()
    {
        // The I/O context writes out what it still holds before it goes.
        m_io.reset();
        m_fmt.reset();
        if (m_lpcm)
            m_lpcm->flush();
        m_lpcm.reset();
        m_pacer.reset(); // a stream given up: what it holds is not written
    }

    AVFormatContext* ctx() const { return m_fmt.get(); }

    // Delays a stream's times by `ms` milliseconds (the multiplexer's video and audio
    // delays); set after addStream.
    void setDelay(int streamIndex, int64_t ms)
    {
        if (streamIndex >= 0 && static_cast<size_t>(streamIndex) >= m_delays.size())
            m_delays.resize(static_cast<size_t>(streamIndex) + 1, 0);
        if (streamIndex >= 0)
            m_delays[static_cast<size_t>(streamIndex)] = ms;
    }
    // Bytes written after the format's own end (a program end code).
    void setTrailer(std::vector<uint8_t> bytes) { m_trailer = std::move(bytes); }

    // Lets the format read back its own output (MP4 fast start moves the index in front of
    // the media data when it ends). FFmpeg re-opens the output by its name for that; the
    // name is not where the bytes are (a temporary file, the file a link names), so a read
    // of the output is served from `source`, the stream that writes it. Other files a
    // format opens go to FFmpeg's own opener.
    void readBackFrom(KxBufStream* source)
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

private:
    struct ReadBack {
        KxBufStream* source;
        int64_t pos;
        int* failed; // the writer's m_readBackError: the first read that failed
    };

    static int ioOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** opts)
    {
        auto* self = static_cast<AvWriter*>(s->opaque);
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

    static int ioClose2(AVFormatContext* s, AVIOContext* pb)
    {
        auto* self = static_cast<AvWriter*>(s->opaque);
        if (!pb || pb->read_packet != &AvWriter::readPacket)
            return self->m_defaultClose2 ? self->m_defaultClose2(s, pb) : 0;
        delete static_cast<ReadBack*>(pb->opaque);
        KxAvIoContext owned(pb); // frees the buffer and the context
        return 0;
    }

    static int readPacket(void* opaque, uint8_t* buf, int size)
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

    static int64_t seekRead(void* opaque, int64_t offset, int whence)
    {
        auto* rb = static_cast<ReadBack*>(opaque);
        if (whence == SEEK_SET && offset >= 0)
            return rb->pos = offset;
        if (whence == SEEK_CUR && rb->pos + offset >= 0)
            return rb->pos += offset;
        return AVERROR(ENOSYS); // the size is not known (AVSEEK_SIZE), nor the end
    }

    KxBufStream* m_source = nullptr; // readBackFrom()
    int m_readBackError = 0;         // errno of the first read back that failed
    int (*m_defaultOpen)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
    int (*m_defaultClose2)(AVFormatContext*, AVIOContext*) = nullptr;
    KxOutHandle m_handle{};
    std::unique_ptr<LpcmPackFixer> m_lpcm; // between m_handle and the output (DVD)
    std::unique_ptr<TsPacer> m_pacer;      // between m_handle and the output (transport streams)
    KxAvIoContext m_io;                    // our own I/O through m_handle (formats that write a file)
    KxAvOutputContext m_fmt;
    bool m_header = false;
    std::vector<AVRational> m_timeBases;
    std::vector<int64_t> m_delays; // ms, by stream index
    std::vector<uint8_t> m_trailer;
};

// ===================================================================== common muxer

class AvMuxer : public BaseMuxer {
public:
    int init() override
    {
        if (state() != Created)
            return 0;
        declareParam("type", Any::Int32, 0);
        declareBlocks();
        declareParam("profile", Any::Int32, 0);
        declareParam("useDefaultPIDs", Any::Int32, 1);
        return BaseMuxer::init();
    }

    int open() override
    {
        if (state() != Initialised)
            return _setErr(-1, "%s: open - invalid state", name());
        if (!m_out)
            return _setErr(-1, "Output not set");
        int enabled = 0;
        for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
            for (int i = 0; i < nrStreams(t); ++i)
                if (stream(t, i)->enabled())
                    ++enabled;
        if (!enabled)
            return _setErr(-1, "No enabled streams");
        m_map.clear();
        std::string err;
        const int r = openWriters(err);
        if (r) {
            closeWriters(true);
            return _setErr(-1, "%s: %s", name(), err.c_str());
        }
        _setState(Open);
        return 0;
    }

    int close() override
    {
        if (state() != Open)
            return 0;
        process();
        m_closeWhy.clear();
        const int r = closeWriters(false);
        _setState(Initialised);
        return r ? _setErr(-1, "%s: cannot finish the output file%s%s", name(), m_closeWhy.empty() ? "" : ": ",
                           m_closeWhy.c_str())
                 : 0;
    }

    KxBufStream* addStream(int type, const AnyDict& params) override
    {
        KxBufStream* bs = BaseMuxer::addStream(type, params);
        if (!bs)
            return nullptr;
        bs->setParam("globalHeader", globalHeader() ? 1 : 0);
        Any s = bs->param("stream");
        if (s.type() == Any::Dict && s.asDict().get("PID").asInt() == 0 && !useDefaultPids())
            s.asDict().set("PID", nextStreamPid());
        bs->setParam("stream", s);
        return bs;
    }

protected:
    virtual void declareBlocks() = 0;
    virtual bool globalHeader() const { return false; }
    virtual int openWriters(std::string& err) = 0;
    virtual int closeWriters(bool abort) = 0;
    virtual bool useDefaultPids() const { return true; }
    virtual int nextStreamPid() { return 0; }

    std::string m_closeWhy; // closeWriters(false): why the output could not be finished

    // (type, index) -> (writer, stream index)
    struct Slot {
        int type, index;
        AvWriter* writer;
        int st;
    };
    std::vector<Slot> m_map;

    int writePacket(int type, int index, KxBufStream*, const KxPacket& pkt) override
    {
        for (const Slot& s : m_map) {
            if (s.type == type && s.index == index) {
                std::string err;
                if (s.writer->write(s.st, pkt, err))
                    return _setErr(-1, "%s: %s", name(), err.c_str());
                return 0;
            }
        }
        return 0; // a stream the output does not carry
    }

    // Adds every enabled stream with a format to one writer.
    int addAllStreams(AvWriter& w, std::string& err, bool withPids)
    {
        for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
            for (int i = 0; i < nrStreams(t); ++i) {
                KxBufStream* bs = stream(t, i);
                if (!bs->enabled())
                    continue;
                if (!bs->hasFormat()) {
                    err = "stream without a format (its encoder is not open)";
                    return -1;
                }
                int pid = 0;
                if (withPids && !useDefaultPids()) {
                    Any p;
                    getStreamParam(t, i, "PID", p);
                    pid = p.isNumber() ? p.asInt() : 0;
                }
                AVStream* st = w.addStream(bs->format(), pid);
                if (!st) {
                    err = "out of memory";
                    return -1;
                }
                m_map.push_back(Slot{t, i, &w, st->index});
            }
        }
        return 0;
    }
};

// ===================================================================== MPEG PS / TS

// The transport-stream variant carries several programs (KxIProgramSetup, interface 17):
// each stream belongs to the program whose PID equals its "program_PID"; there is always at
// least one program (number 1, PID 1000 to begin with). Programs without streams are not
// written. FFmpeg numbers the PMT PIDs of the programs it writes upwards from one start PID,
// so the PIDs of the written programs must be consecutive; other PIDs are refused at open()
// rather than written differently.
class AvRemuxWriter;

class MpegMux : public AvMuxer, public KxIProgramSetup {
    friend class AvRemuxWriter; // a remux of elementary files goes by the same settings
public:
    ~MpegMux() override
    {
        if (state() == Open)
            closeWriters(true);
    }
    explicit MpegMux(bool ts) : m_ts(ts)
    {
        if (ts)
            m_programs.push_back(ProgramInfo{kFirstProgramNumber, kFirstProgramPid, 0});
        muxTypeDefaults(&m_s, ts ? 5 : 2);
        std::memset(&m_ext, 0, sizeof m_ext);
        m_ext.PSI_LIMIT = 100;
        m_ext.PCR_LIMIT = 40;
        m_ext.network_id = 1;
        m_ext.transport_id = 1;
    }

    // ---- programs (KxIProgramSetup)
    void* getInterface(int id) override
    {
        if (id == KX_INTERFACE_PROGRAM_SETUP)
            return m_ts ? static_cast<KxIProgramSetup*>(this) : nullptr;
        return AvMuxer::getInterface(id);
    }

    int nrPrograms() override { return static_cast<int>(m_programs.size()); }

    int addProgram(ProgramInfo* info) override
    {
        if (!m_ts)
            return -1;
        if (info && info->pid != 0) {
            m_programs.push_back(ProgramInfo{info->number, info->pid, 0});
        } else {
            ProgramInfo p{kFirstProgramNumber, kFirstProgramPid, 0};
            if (!m_programs.empty()) {
                p.number = m_programs.back().number + 1;
                p.pid = nextProgramPid();
            }
            if (info) {
                info->number = p.number;
                info->pid = p.pid;
            }
            m_programs.push_back(p);
        }
        return nrPrograms() - 1;
    }

    // The last program stays. Streams of a removed program move to the first program that
    // is left: the encode pipe owns their encoders, so the streams themselves stay.
    void removeProgram(int index) override
    {
        if (nrPrograms() < 2 || index < 0 || index >= nrPrograms())
            return;
        const int pid = m_programs[index].pid;
        m_programs.erase(m_programs.begin() + index);
        for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC})
            for (int i = 0; i < nrStreams(t); ++i)
                if (programPidOf(t, i) == pid)
                    AvMuxer::setStreamParam(t, i, "program_PID", m_programs[0].pid);
    }

    int setProgram(int index, const ProgramInfo* info) override
    {
        if (!info || index < 0 || index >= nrPrograms())
            return -1;
        m_programs[index] = *info;
        return 0;
    }

    void program(int index, ProgramInfo* out) override
    {
        if (out && index >= 0 && index < nrPrograms())
            *out = m_programs[index];
    }

    void addToProgram(int prog, int type, int index) override
    {
        if (prog >= 0 && prog < nrPrograms() && stream(type, index))
            AvMuxer::setStreamParam(type, index, "program_PID", m_programs[prog].pid);
    }

    void programStreams(int prog, AnyVector& out) override
    {
        out.clear();
        if (prog < 0 || prog >= nrPrograms())
            return;
        for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC})
            for (int i = 0; i < nrStreams(t); ++i)
                if (programOf(t, i) == prog)
                    out.append(Any::pair(t, i));
    }

    int setStreamParam(int type, int index, const char* n, const Any& v) override
    {
        if (m_ts && n && is(n, "program_PID") && stream(type, index)) {
            const int pid = v.isNumber() ? v.asInt() : -1;
            for (int p = 0; p < nrPrograms(); ++p)
                if (m_programs[p].pid == pid) {
                    addToProgram(p, type, index);
                    return 0;
                }
            return _setErr(-12, "Invalid program_PID %d", pid);
        }
        return AvMuxer::setStreamParam(type, index, n, v);
    }

    KxBufStream* addStream(int type, const AnyDict& params) override
    {
        KxBufStream* bs = AvMuxer::addStream(type, params);
        if (bs && m_ts && !m_programs.empty()) {
            // A new stream joins the first program unless its parameters name another.
            const Any& sp = params.get("stream");
            const bool named = sp.type() == Any::Dict && sp.asDict().get("program_PID").isNumber() &&
                               programIndexOfPid(sp.asDict().get("program_PID").asInt()) >= 0;
            if (!named)
                AvMuxer::setStreamParam(type, nrStreams(type) - 1, "program_PID", m_programs[0].pid);
        }
        return bs;
    }

    int store(AnyDict& state) override
    {
        const int r = AvMuxer::store(state);
        if (m_ts) {
            AnyVector progs;
            for (const ProgramInfo& p : m_programs)
                progs.append(AnyDict{{"number", p.number}, {"PID", p.pid}, {"value", p.reserved}});
            state.set("programs", progs);
        }
        return r;
    }

    int restore(const AnyDict& state) override
    {
        // Damaged blocks are refused before anything changes.
        for (const char* block : {"settings", "settingsExt"})
            if (const Any* v = state.find(block))
                if (checkBlock(block, *v) < 0)
                    return -2;
        const int r = AvMuxer::restore(state);
        const Any& progs = state.get("programs");
        if (m_ts && progs.type() == Any::Vector) {
            std::vector<ProgramInfo> list;
            for (const Any& e : progs.asVector()) {
                if (e.type() != Any::Dict)
                    continue;
                const AnyDict& d = e.asDict();
                if (d.get("number").isNumber() && d.get("PID").isNumber())
                    list.push_back(ProgramInfo{d.get("number").asInt(), d.get("PID").asInt(),
                                               d.get("value").isNumber() ? d.get("value").asInt() : 0});
            }
            if (!list.empty()) {
                m_programs = list;
                // Streams of programs that are gone join the first one.
                for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC})
                    for (int i = 0; i < nrStreams(t); ++i)
                        if (programOf(t, i) < 0)
                            addToProgram(0, t, i);
            }
        }
        return r;
    }

    int programPidOf(int type, int index)
    {
        Any p;
        AvMuxer::getStreamParam(type, index, "program_PID", p);
        return p.isNumber() ? p.asInt() : 0;
    }
    int programIndexOfPid(int pid) const
    {
        for (size_t p = 0; p < m_programs.size(); ++p)
            if (m_programs[p].pid == pid)
                return static_cast<int>(p);
        return -1;
    }
    // The program a stream belongs to; -1 when its "program_PID" names none.
    int programOf(int type, int index) { return programIndexOfPid(programPidOf(type, index)); }

    int nextProgramPid()
    {
        const AnyVector used = usedPids(true);
        int pid = kFirstProgramPid;
        while (used.contains(Any(pid)))
            ++pid;
        return pid;
    }

    static constexpr int kFfmpegStartPid = 0x100;
    static constexpr int kFirstProgramNumber = 1;
    static constexpr int kFirstProgramPid = 1000;

protected:
    void declareBlocks() override
    {
        declareBlockParam("settings", &m_s, sizeof m_s);
        declareBlockParam("settingsExt", &m_ext, sizeof m_ext);
    }

    AnyVector videoCodecs() const override
    {
        if (!m_ts)
            return {"mpegvenc"};
        return {"mpegvenc", "h264venc", "stdh264venc", "bch264venc", "mpeg4venc", "vc1venc", "stdvc1venc"};
    }
    AnyVector audioCodecs() const override
    {
        if (!m_ts)
            return {"mpegaenc", "mpegpcmenc", "ddproaenc"};
        return {"mpegaenc", "aacaenc", "ddproaenc", "ddplusproaenc"};
    }

    bool useDefaultPids() const override { return !m_ts || value("useDefaultPIDs").asInt() != 0; }

    // Stream PIDs in use (> 0), and with `programs` the program PIDs too.
    AnyVector usedPids(bool programs = true)
    {
        AnyVector used;
        if (programs && m_ts)
            for (const ProgramInfo& p : m_programs)
                used.append(p.pid);
        for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC})
            for (int i = 0; i < nrStreams(t); ++i) {
                Any p;
                getStreamParam(t, i, "PID", p);
                if (p.isNumber() && p.asInt() > 0)
                    used.append(p.asInt());
            }
        return used;
    }

    int nextStreamPid() override
    {
        const AnyVector used = usedPids();
        int pid = 1001;
        while (used.contains(Any(pid)))
            ++pid;
        return pid;
    }

    // A block handed in with a number outside the range the settings dialog and the
    // multiplexer library take is refused naming the field and its range, and the muxer
    // keeps the block it had.
    int checkBlock(const char* n, const Any& v)
    {
        if (v.type() != Any::Block)
            return 0; // the parameter's own check says why
        const std::string fault = kxblocks::muxBlockFault(n, v.asGeneric(), static_cast<size_t>(v.size()));
        if (fault.empty())
            return 0;
        return _setErr(-2, "%s refused: %s", n, fault.c_str());
    }

    bool onSetParam(const char* n, const Any& v, int& rc) override
    {
        rc = 0;
        if ((is(n, "settings") || is(n, "settingsExt")) && checkBlock(n, v) < 0) {
            rc = -2;
            return true;
        }
        if (is(n, "type") || is(n, "mpegSubtype")) {
            if (!v.isNumber()) {
                rc = _setErr(-1, "setParam - 'type' takes a number");
                return true;
            }
            int t = v.asInt();
            if (m_ts && !isTsType(t))
                t = 5;
            if (!m_ts && (isTsType(t) || t == 7))
                t = 2;
            muxTypeDefaults(&m_s, t);
            if (m_s.mplex_type == 7)
                m_s.mplex_type = t;
            return true;
        }
        if (is(n, "muxRate")) {
            if (!v.isNumber()) {
                rc = _setErr(-1, "setParam - 'muxRate' takes a number");
                return true;
            }
            m_s.user_mux_rate_bps = v.asInt();
            return true;
        }
        if (is(n, "useDefaultPIDs") && m_ts) {
            if (!v.isNumber()) {
                rc = _setErr(-1, "setParam - 'useDefaultPIDs' takes a number");
                return true;
            }
            const int on = v.asInt() ? 1 : 0;
            if (on == value("useDefaultPIDs").asInt())
                return true;
            value("useDefaultPIDs") = on;
            for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC})
                for (int i = 0; i < nrStreams(t); ++i)
                    setStreamParam(t, i, "PID", 0);
            if (!on)
                for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC})
                    for (int i = 0; i < nrStreams(t); ++i)
                        setStreamParam(t, i, "PID", nextStreamPid());
            return true;
        }
        if (is(n, "framerate") || is(n, "pulldown"))
            return true;
        return AvMuxer::onSetParam(n, v, rc);
    }

    bool onGetParam(const char* n, Any& v) override
    {
        if (is(n, "type") || is(n, "mpegSubtype")) {
            v = m_s.mplex_type;
            return true;
        }
        if (is(n, "muxRate")) {
            v = m_s.user_mux_rate_bps;
            return true;
        }
        if (is(n, "extension")) {
            const int t = m_s.mplex_type;
            v = m_ts ? (t == MPEG_AVCHD || t == MPEG_BLURAY_HDMV ? "m2ts" : "ts")
                     : (t == MPEG_DVD || t == MPEG_DVD_VR ? "vob" : "mpg");
            return true;
        }
        if (is(n, "videoNecessary")) {
            v = (m_s.mplex_type == MPEG_SVCD || m_s.mplex_type == MPEG_DVD) ? Any("Video stream required for MPEG DVD/SVCD") : Any(0);
            return true;
        }
        if (is(n, "estimateSecKb")) {
            v = m_s.user_mux_rate_bps / 8000.0;
            return true;
        }
        if (is(n, "programsSupported")) {
            v = m_ts ? 1 : 0;
            return true;
        }
        if (is(n, "unappliedFields")) {
            v = unappliedFields();
            return true;
        }
        if (is(n, "programInfo")) {
            AnyVector list;
            for (int p = 0; p < nrPrograms(); ++p) {
                AnyVector streams;
                programStreams(p, streams);
                list.append(AnyDict{{"number", m_programs[p].number}, {"PID", m_programs[p].pid}, {"streams", streams}});
            }
            v = list;
            return true;
        }
        if (is(n, "disableAAC_HE")) {
            v = 1;
            return true;
        }
        if (is(n, "streamPIDRange")) {
            if (!m_ts) {
                v.clear();
                return true;
            }
            const int t = m_s.mplex_type;
            if (t == MPEG_HDV_HD1 || t == MPEG_HDV_HD2 || t == MPEG_CABLELABS || t == MPEG_BLURAY ||
                t == MPEG_BLURAY_HDMV || t == MPEG_AVCHD) {
                v.clear();
                return true;
            }
            AnyDict d;
            if (t == MPEG_DVB || t == MPEG_ATSC || t == MPEG_ATSC_HIGH) {
                d.set("range", Any::pair(48, 8182));
            } else {
                d.set("reserved", AnyVector{Any::pair(16, 47), Any::pair(8183, 8190)});
                d.set("range", Any::pair(16, 8190));
            }
            const AnyVector used = usedPids(true);
            if (!used.empty())
                d.set("used", used);
            v = d;
            return true;
        }
        return AvMuxer::onGetParam(n, v);
    }

    const char* formatName() const
    {
        if (m_ts)
            return "mpegts";
        switch (m_s.mplex_type) {
        case MPEG_VCD: return "vcd";
        case MPEG_SVCD: return "svcd";
        case MPEG_DVD:
        case MPEG_MPEG1_DVD:
        case MPEG_DVD_VR:
        case MPEG_MPEG1_DVD_VR: return "dvd";
        case MPEG_MPEG1: return "mpeg";
        default: return "vob";
        }
    }

    // The programs that carry enabled streams, by PID, and the check that FFmpeg can give
    // them exactly those PMT PIDs. Called before the output file exists.
    int writtenPrograms(std::vector<ProgramInfo>& out, std::string& err)
    {
        out.clear();
        for (int p = 0; p < nrPrograms(); ++p) {
            bool used = false;
            for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
                for (int i = 0; i < nrStreams(t); ++i)
                    used = used || (stream(t, i)->enabled() && std::max(0, programOf(t, i)) == p);
            if (used)
                out.push_back(m_programs[p]);
            else
                kx_dbg()->log(32, "[%s] Skipping program #%d, no inputs", name(), p);
        }
        std::sort(out.begin(), out.end(), [](const ProgramInfo& a, const ProgramInfo& b) { return a.pid < b.pid; });
        for (size_t k = 0; k < out.size(); ++k) {
            if (out[k].pid < 0x10 || out[k].pid > 0x1FFE) {
                err = "program PID " + std::to_string(out[k].pid) + " is out of range (16..8190)";
                return -1;
            }
            if (out[k].pid != out[0].pid + static_cast<int>(k)) {
                err = "program PIDs ";
                for (size_t j = 0; j < out.size(); ++j)
                    err += (j ? ", " : "") + std::to_string(out[j].pid);
                err += " cannot be written exactly: the PMT PIDs of the programs must be consecutive";
                return -1;
            }
            for (size_t j = 0; j < k; ++j)
                if (out[j].number == out[k].number) {
                    err = "two programs have the number " + std::to_string(out[k].number);
                    return -1;
                }
        }
        // Stream PIDs: ours, or FFmpeg's (0x100 upwards, by stream) with the default PIDs.
        int n = 0;
        for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
            for (int i = 0; i < nrStreams(t); ++i) {
                if (!stream(t, i)->enabled())
                    continue;
                Any pid;
                getStreamParam(t, i, "PID", pid);
                const int sp = useDefaultPids() || !pid.isNumber() || pid.asInt() < 16 ? kFfmpegStartPid + n : pid.asInt();
                ++n;
                for (const ProgramInfo& p : out)
                    if (sp == p.pid) {
                        err = "PID " + std::to_string(p.pid) + " is used by a stream and a program";
                        return -1;
                    }
            }
        return 0;
    }

    int openWriters(std::string& err) override
    {
        // Transport streams carry their programs with the numbers and PMT PIDs set up.
        // A program-stream muxer whose block was given another kind of type (a settings
        // block edited for a transport stream) would write a file of a kind nobody chose.
        if (!m_ts && !isPsType(m_s.mplex_type)) {
            err = "multiplex type " + std::to_string(m_s.mplex_type) +
                  " is no program-stream type; a program stream takes 0 to 4 or 13 to 15";
            return -1;
        }
        std::vector<ProgramInfo> progs;
        const bool withPrograms = m_ts;
        if (withPrograms && writtenPrograms(progs, err))
            return -1;
        KxOutHandle h = m_out->outBitstream(1);
        const std::string path = h.path ? h.path : "";
        if (m_w.open(formatName(), &h, path, err, m_out->outputError()))
            return -1;
        if (addAllStreams(m_w, err, m_ts))
            return -1;
        if (withPrograms && !progs.empty()) {
            for (const ProgramInfo& p : progs)
                if (!av_new_program(m_w.ctx(), p.number)) {
                    err = "out of memory";
                    return -1;
                }
            for (const Slot& sl : m_map) {
                const int number = m_programs[std::max(0, programOf(sl.type, sl.index))].number;
                av_program_add_stream_index(m_w.ctx(), number, static_cast<unsigned>(sl.st));
            }
        }
        AVDictionary* opts = nullptr;
        if (withPrograms && !progs.empty())
            av_dict_set_int(&opts, "mpegts_pmt_start_pid", progs[0].pid, 0);
        std::vector<std::pair<int, int>> streams;
        for (const Slot& sl : m_map)
            streams.emplace_back(sl.st, sl.type);
        headerOptions(m_w, streams, &opts);
        const int r = m_w.writeHeader(&opts, err);
        av_dict_free(&opts);
        return r;
    }

    // The format a remux of elementary files writes with these settings; null with the
    // reason in `err` for a block of a program stream whose type is no program-stream type.
    const char* remuxFormat(std::string& err) const
    {
        if (!m_ts && !isPsType(m_s.mplex_type)) {
            err = "multiplex type " + std::to_string(m_s.mplex_type) +
                  " is no program-stream type; a program stream takes 0 to 4 or 13 to 15";
            return nullptr;
        }
        return formatName();
    }

    // The options of the writer's header and the block's fields of its streams (`streams`:
    // index and type of each), for a transcode and a remux alike.
    void headerOptions(AvWriter& w, const std::vector<std::pair<int, int>>& streams, AVDictionary** out)
    {
        AVDictionary*& opts = *out;
        if (std::strcmp(formatName(), "mpeg") == 0)
            av_dict_set_int(&opts, "muxrate", mpeg1PackRate(w.ctx(), m_s.user_mux_rate_bps), 0);
        else if (m_s.user_mux_rate_bps > 0 && (!m_ts || m_s.VBR_multiplex == 0))
            av_dict_set_int(&opts, "muxrate", m_s.user_mux_rate_bps, 0);
        applyBlockFields(w, streams, &opts);
        if (m_ts) {
            if (m_ext.transport_id > 0)
                av_dict_set_int(&opts, "mpegts_transport_stream_id", m_ext.transport_id, 0);
            if (m_ext.network_id > 0)
                av_dict_set_int(&opts, "mpegts_original_network_id", m_ext.network_id, 0);
            if (m_ext.PCR_LIMIT > 0)
                av_dict_set_int(&opts, "pcr_period", m_ext.PCR_LIMIT, 0);
            // FFmpeg repeats the PAT and PMT at the first packet after its period has
            // passed, which at a variable rate is a whole frame or more later. Half the
            // limit as its period keeps every interval within the limit.
            const int psiMs = m_ext.PSI_LIMIT > 0 ? m_ext.PSI_LIMIT : 100;
            av_dict_set(&opts, "pat_period", std::to_string(psiMs / 2000.0).c_str(), 0);
        }
    }

    int closeWriters(bool abort) override
    {
        const int r = abort ? (m_w.abort(), 0) : m_w.finish(m_closeWhy);
        m_out->closeOutput();
        m_map.clear();
        return r;
    }

    // The settings block's fields that FFmpeg's MPEG multiplexers take (the others are
    // named by "unappliedFields"): the sector (packet) size, the start delay and the
    // program end code of program streams, and the video and audio delays of both kinds
    // (the tables' repeat limit of transport streams is set with their other options).
    void applyBlockFields(AvWriter& w, const std::vector<std::pair<int, int>>& streams, AVDictionary** opts)
    {
        if (!m_ts && m_s.sector_size > 0)
            av_dict_set_int(opts, "packetsize", m_s.sector_size, 0);
        if (!m_ts && m_s.sectors_delay > 0)
            av_dict_set_int(opts, "preload", m_s.sectors_delay * 1000, 0);
        if (!m_ts && m_s.write_pec == 1)
            w.setTrailer({0x00, 0x00, 0x01, 0xB9});
        for (const auto& [index, type] : streams)
            w.setDelay(index, type == KX_STREAM_VIDEO ? m_s.video_delay_ms : m_s.audio_delay_ms);
    }

    // Block fields the FFmpeg multiplexers cannot write: the settings dialog shows them
    // disabled.
    AnyVector unappliedFields() const
    {
        if (m_ts)
            return {"sectors_delay", "packets_per_pack", "extra_padding_packs", "frame_timestamps"};
        return {"packets_per_pack", "VBR_multiplex", "align_sequence_headers", "vcd_audio_pad",
                "mux_SVCD_scan_offsets", "frame_timestamps", "extra_padding_packs", "PCR_LIMIT", "PSI_LIMIT",
                "network_id", "transport_id"};
    }

private:
    bool m_ts;
    mp2muxer_set_struct m_s;
    mp2muxer_ext_struct m_ext;
    AvWriter m_w;
};

// ===================================================================== MP4

class Mp4Mux : public AvMuxer {
    friend class AvRemuxWriter; // a remux of elementary files goes by the same settings
public:
    ~Mp4Mux() override
    {
        if (state() == Open)
            closeWriters(true);
    }
    Mp4Mux()
    {
        std::memset(&m_s, 0, sizeof m_s);
        m_s.av_interleave = 1;
    }

protected:
    void declareBlocks() override
    {
        declareBlockParam("settings", &m_s, sizeof m_s);
        declareParam("title", Any::Invalid, Any());
    }
    bool globalHeader() const override { return true; }
    AnyVector videoCodecs() const override
    {
        return {"h264venc", "stdh264venc", "bch264venc", "mpeg4venc", "mpegvenc", "mj2kvenc", "vc1venc", "stdvc1venc"};
    }
    AnyVector audioCodecs() const override { return {"aacaenc", "mpegaenc", "ddproaenc", "ddplusproaenc"}; }

    bool onSetParam(const char* n, const Any& v, int& rc) override
    {
        rc = 0;
        if (is(n, "title")) {
            m_title = v.isText() ? v.asString() : std::string();
            return true;
        }
        if (is(n, "type")) {
            value("type") = v.isNumber() ? v.asInt() : 0;
            return true;
        }
        return AvMuxer::onSetParam(n, v, rc);
    }
    bool onGetParam(const char* n, Any& v) override
    {
        if (is(n, "title")) {
            if (m_title.empty())
                v.clear();
            else
                v = m_title;
            return true;
        }
        if (is(n, "extension")) {
            v = m_s.compatibility == 1 || m_s.compatibility == 2 ? "m4v" : "mp4";
            return true;
        }
        if (is(n, "estimateSecKb")) {
            v = 0.0;
            return true;
        }
        if (is(n, "disableAAC_HE")) {
            v = 1;
            return true;
        }
        if (is(n, "unappliedFields")) {
            v = AnyVector{"av_interleave"}; // FFmpeg chooses the interleaving
            return true;
        }
        return AvMuxer::onGetParam(n, v);
    }

    int openWriters(std::string& err) override
    {
        KxOutHandle h = m_out->outBitstream(1);
        const std::string path = h.path ? h.path : "";
        if (m_w.open("mp4", &h, path, err, m_out->outputError()))
            return -1;
        if (addAllStreams(m_w, err, false))
            return -1;
        AVDictionary* opts = nullptr;
        int r = headerOptions(m_w, m_out, path, &opts, err);
        if (r == 0)
            r = m_w.writeHeader(&opts, err);
        av_dict_free(&opts);
        return r;
    }

    // The title and the atom order, for a transcode and a remux into `out` (written at
    // `path`) alike: 0, or -1 with the reason in `err`.
    int headerOptions(AvWriter& w, KxBufStream* out, const std::string& path, AVDictionary** opts, std::string& err)
    {
        if (!m_title.empty())
            av_dict_set(&w.ctx()->metadata, "title", m_title.c_str(), 0);
        if (m_s.atom_order == 1) {
            // The index goes in front in a second pass over the file: refused now, before
            // anything is written, where the output cannot be read back.
            uint8_t probe = 0;
            if (const int e = out->readBack(0, &probe, 0); e < 0) {
                err = "\"MOOV before MDAT\" reads the output back to put the index first, which \"" + path +
                      "\" does not allow (" + std::strerror(-e) + "); choose \"MDAT before MOOV\" for it";
                return -1;
            }
            av_dict_set(opts, "movflags", "faststart", 0);
            w.readBackFrom(out);
        }
        return 0;
    }

    int closeWriters(bool abort) override
    {
        const int r = abort ? (m_w.abort(), 0) : m_w.finish(m_closeWhy);
        m_out->closeOutput();
        m_map.clear();
        return r;
    }

private:
    mp4mux_set_struct m_s;
    std::string m_title;
    AvWriter m_w;
};

// ===================================================================== elementary streams

struct RawFormat {
    const char* codec;
    const char* format;
    const char* ext;
};

static const RawFormat kRawFormats[] = {
    {"mpeg1video", "mpeg1video", "m1v"},
    {"mpeg2video", "mpeg2video", "m2v"},
    {"h264", "h264", "264"},
    {"mpeg4", "m4v", "m4v"},
    {"h263", "h263", "263"},
    {"jpeg2000", "image2", "j2k"},
    {"rawvideo", "rawvideo", "yuv"},
    {"mp2", "mp2", "mp2"},
    {"ac3", "ac3", "ac3"},
    {"eac3", "eac3", "ec3"},
    {"aac", "adts", "aac"},
    {"pcm_s16le", "s16le", "pcm"},
    {"pcm_dvd", "data", "lpcm"},
};

const RawFormat* rawFormatOf(const std::string& codec)
{
    for (const auto& f : kRawFormats)
        if (codec == f.codec)
            return &f;
    return nullptr;
}

// The file extension of an encoder module's elementary stream.
static const char* rawExtOfModule(const std::string& module, KxCodec* enc)
{
    if (module == "mpegvenc")
        return enc && mpegvIsMpeg1(enc->getParam("type").asInt()) ? "m1v" : "m2v";
    if (module.find("h264") != std::string::npos) return "264";
    if (module == "mpeg4venc") return "m4v";
    if (module == "mj2kvenc") return "j2k";
    if (module.find("vc1") != std::string::npos) return "vc1";
    if (module == "rawvenc") return "yuv";
    if (module == "mpegaenc") return "mp2";
    if (module == "ddproaenc") return "ac3";
    if (module == "ddplusproaenc") return "ec3";
    if (module == "aacaenc") return "aac";
    if (module == "mpegpcmenc") return "lpcm";
    if (module == "rawaenc") return "pcm";
    return nullptr;
}

static bool isWaveName(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".wav";
}

// The elementary-stream format of AAC from the encoder's settings block: ADTS headers
// (marked MPEG-2 when the block asks for it), LOAS/LATM, or bare access units.
static const char* aacFormat(KxCodec* enc, AVDictionary** opts)
{
    if (!enc)
        return "adts";
    Any v;
    enc->getParam("settings", v);
    if (v.type() != Any::Block || v.size() != AAC_A_SETTINGS_SIZE || !v.data())
        return "adts";
    aac_a_settings s;
    std::memcpy(&s, v.data(), sizeof s);
    if (s.header == 2)
        return "latm";
    if (s.header == 0)
        return "data";
    if (s.mpeg_version == 6)
        av_dict_set(opts, "write_mpeg2", "1", 0);
    return "adts";
}

class RawMux : public AvMuxer {
public:
    ~RawMux() override
    {
        if (state() == Open)
            closeWriters(true);
    }

protected:
    void declareBlocks() override
    {
        declareBlockParam("settings", nullptr, 4096);
        declareParam("splitVideo", Any::Int32, 1);
        declareParam("rawAsPng", Any::Int32, 0);
        declareParam("splitAudio", Any::Int32, 0);
    }
    AnyVector videoCodecs() const override
    {
        return {"mpegvenc", "h264venc", "stdh264venc", "bch264venc", "mpeg4venc", "mj2kvenc", "rawvenc", "vc1venc", "stdvc1venc"};
    }
    AnyVector audioCodecs() const override
    {
        return {"mpegaenc", "mpegpcmenc", "aacaenc", "ddproaenc", "ddplusproaenc", "rawaenc"};
    }

    bool onGetParam(const char* n, Any& v) override
    {
        if (is(n, "extension")) {
            // One extension per stream, in stream order ("m2v,mp2").
            std::string exts;
            for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
                for (int i = 0; i < nrStreams(t); ++i) {
                    KxCodec* enc = stream(t, i)->atachee();
                    const char* e = enc ? rawExtOfModule(enc->name(), enc) : nullptr;
                    if (!e)
                        continue;
                    if (!exts.empty())
                        exts += ",";
                    exts += e;
                }
            if (exts.empty())
                v.clear();
            else
                v = exts;
            return true;
        }
        if (is(n, "estimateSecKb")) {
            v = 0.0;
            return true;
        }
        // One file per stream: the engine's output-file rule asks this.
        if (is(n, "filePerStream")) {
            v = 1;
            return true;
        }
        return AvMuxer::onGetParam(n, v);
    }

    int openWriters(std::string& err) override
    {
        const Any fn = m_out->param("filename");
        const std::string path = fn.isText() ? fn.asString() : std::string();
        const size_t dot = path.find_last_of('.');
        const size_t slash = path.find_last_of('/');
        const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                     ? path.substr(0, dot)
                                     : path;
        bool mainUsed = false;
        // The names the engine worked out for this output, one per stream in this order.
        const Any names = m_out->param("files");
        size_t slot = 0;
        for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
            for (int i = 0; i < nrStreams(t); ++i, ++slot) {
                KxBufStream* bs = stream(t, i);
                if (!bs->enabled())
                    continue;
                if (!bs->hasFormat()) {
                    err = "stream without a format (its encoder is not open)";
                    return -1;
                }
                const KxStreamFormat f = bs->format();
                const RawFormat* rf = rawFormatOf(f.codec);
                if (!rf) {
                    err = "no elementary-stream format for " + f.codec;
                    return -1;
                }
                auto w = std::make_unique<AvWriter>();
                std::string target;
                std::string why; // the output's reason when it cannot be created
                KxOutHandle h{};
                if (std::strcmp(rf->format, "image2") == 0) {
                    target = stem + "_%05d." + rf->ext; // one file per frame
                } else if (!mainUsed) {
                    h = m_out->outBitstream(1);
                    target = h.path ? h.path : path;
                    why = m_out->outputError();
                    mainUsed = true;
                } else {
                    target = stem + (i ? "_" + std::to_string(i) : std::string()) + "." + rf->ext;
                    if (names.type() == Any::Vector && static_cast<int>(slot) < names.asVector().size() &&
                        names.asVector()[static_cast<int>(slot)].isText())
                        target = names.asVector()[static_cast<int>(slot)].asString();
                    auto* extra = new KxBufStream();
                    extra->init(AnyDict{{"filename", target}, {"stage", m_out->param("stage")}});
                    m_extra.emplace_back(extra);
                    h = extra->outBitstream(1);
                    why = extra->outputError();
                }
                // Plain PCM in a file named ".wav" gets the WAVE header players need.
                const char* format = rf->format;
                if (isWaveName(target) && (f.codec == "pcm_s16le" || f.codec == "pcm_s24le" ||
                                           f.codec == "pcm_s32le" || f.codec == "pcm_u8"))
                    format = "wav";
                AVDictionary* opts = nullptr;
                if (f.codec == "aac")
                    format = aacFormat(bs->atachee(), &opts);
                if (w->open(format, &h, target, err, why)) {
                    av_dict_free(&opts);
                    return -1;
                }
                AVStream* st = w->addStream(f, 0);
                if (!st) {
                    av_dict_free(&opts);
                    return -1;
                }
                if (std::strcmp(rf->format, "image2") == 0)
                    av_dict_set(&opts, "start_number", "0", 0);
                const int r = w->writeHeader(&opts, err);
                av_dict_free(&opts);
                if (r)
                    return -1;
                m_map.push_back(Slot{t, i, w.get(), st->index});
                m_writers.push_back(std::move(w));
            }
        }
        return 0;
    }

    int closeWriters(bool abort) override
    {
        int r = 0;
        for (auto& w : m_writers) {
            std::string why;
            if (abort)
                w->abort();
            else if (w->finish(why)) {
                if (r == 0)
                    m_closeWhy = why;
                r = -1;
            }
        }
        m_writers.clear();
        m_extra.clear();
        m_out->closeOutput();
        m_map.clear();
        return r;
    }

private:
    std::vector<std::unique_ptr<AvWriter>> m_writers;
    std::vector<std::unique_ptr<KxBufStream>> m_extra;
};

// ===================================================================== remux of elementary files

// The writer of a remux through the program-stream, transport-stream or MP4 multiplexer,
// set up from the multiplexer's settings as its transcodes are.
class AvRemuxWriter : public RemuxWriter {
public:
    explicit AvRemuxWriter(KxBufStream& out) : m_out(out) {}

    int open(KxMuxer* muxer, std::string& err)
    {
        m_mpeg = dynamic_cast<MpegMux*>(muxer);
        m_mp4 = dynamic_cast<Mp4Mux*>(muxer);
        const char* format = m_mp4 ? "mp4" : m_mpeg ? m_mpeg->remuxFormat(err)
                                                    : nullptr;
        if (!format) {
            if (err.empty())
                err = std::string(muxer->name()) + " cannot multiplex elementary files";
            return -1;
        }
        KxOutHandle h = m_out.outBitstream(1);
        m_path = h.path ? h.path : "";
        return m_w.open(format, &h, m_path, err, m_out.outputError());
    }

    AVStream* addStream(const AVStream* src, int type, int pid) override
    {
        AVStream* st = m_w.copyStream(src, pid);
        if (st)
            m_streams.emplace_back(st->index, type);
        return st;
    }

    int writeHeader(std::string& err) override
    {
        AVDictionary* opts = nullptr;
        int r = 0;
        if (m_mpeg)
            m_mpeg->headerOptions(m_w, m_streams, &opts);
        else
            r = m_mp4->headerOptions(m_w, &m_out, m_path, &opts, err);
        if (r == 0)
            r = m_w.writeHeader(&opts, err);
        av_dict_free(&opts);
        return r;
    }

    int write(AVPacket* p, std::string& err) override { return m_w.writeAv(p, err); }

    int finish(std::string& err) override
    {
        std::string why;
        if (m_w.finish(why) == 0)
            return 0;
        err = "cannot finish the output: " + why;
        return -1;
    }

private:
    KxBufStream& m_out;
    MpegMux* m_mpeg = nullptr;
    Mp4Mux* m_mp4 = nullptr;
    std::string m_path;
    std::vector<std::pair<int, int>> m_streams; // index and type of each stream
    AvWriter m_w;
};

std::unique_ptr<RemuxWriter> openRemuxWriter(KxMuxer* muxer, KxBufStream& out, std::string& err)
{
    auto w = std::make_unique<AvRemuxWriter>(out);
    if (!muxer || w->open(muxer, err) != 0)
        return nullptr;
    return w;
}

KxCodec* newMpegPsMux() { return new MpegMux(false); }
KxCodec* newMpegTsMux() { return new MpegMux(true); }
KxCodec* newMp4Mux() { return new Mp4Mux; }
KxCodec* newRawMux() { return new RawMux; }

} // namespace kxff
