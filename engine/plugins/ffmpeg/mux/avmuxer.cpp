// Multiplexers over libavformat: MPEG program stream, MPEG transport stream, MP4 and
// elementary-stream files.

#include <algorithm>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "../encode/videoenc.h"
#include "kxblocks/mp2muxer_settings.h"
#include "kxblocks/mp4mux_settings.h"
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
    case 5: case 8: case 11: case 12: case 18: case 19: case 24: case 26: case 27: case 44:
        return true;
    default:
        return false;
    }
}

}  // namespace

// The built-in per-type defaults of the MPEG multiplexer block.
void muxTypeDefaults(mp2muxer_set_struct* s, int type)
{
    if (!s)
        return;
    std::memset(s, 0, sizeof *s);
    s->packets_per_pack = 1;
    s->write_pec = 1;
    auto ts = [&](int mt) {
        s->mplex_type = mt;
        s->sector_size = 188;
        s->reset_clocks = 1;
        s->write_end_codes = 1;
        s->set_broken_link = 1;
    };
    switch (type) {
    case 0: case 2:
        s->mplex_type = type; s->sector_size = 2048; s->VBR_multiplex = 1; s->reset_clocks = 1;
        s->write_end_codes = 1; s->set_broken_link = 1;
        break;
    case 1:
        s->mplex_type = 1; s->sectors_delay = 400; s->video_delay_ms = 344; s->audio_delay_ms = 344;
        s->sector_size = 2324; s->user_mux_rate_bps = 1411200; s->vcd_audio_pad = 1; s->reset_clocks = 1;
        s->write_end_codes = 1; s->set_broken_link = 1;
        break;
    case 3:
        s->mplex_type = 3; s->sector_size = 2324; s->user_mux_rate_bps = 2788800;
        s->align_sequence_headers = 1; s->VBR_multiplex = 1; s->mux_SVCD_scan_offsets = 1;
        s->reset_clocks = 1; s->write_end_codes = 1; s->set_broken_link = 1;
        break;
    case 4: case 13: case 14: case 15:
        s->mplex_type = type; s->sector_size = 2048; s->user_mux_rate_bps = 10080000;
        s->align_sequence_headers = 1; s->put_private2 = 1; s->frame_timestamps = 2;
        s->VBR_multiplex = 1; s->write_pec = 0;
        break;
    case 5: case 9: case 10: ts(type); break;
    case 8: ts(8); s->feature_flags = 4; break;
    case 11: ts(11); s->user_mux_rate_bps = 19392658; break;
    case 12: ts(12); s->user_mux_rate_bps = 38785316; break;
    case 18: ts(18); s->user_mux_rate_bps = 19700000; break;
    case 19: ts(19); s->video_delay_ms = 400; s->audio_delay_ms = 400; break;
    case 24: ts(24); s->feature_flags = 16; break;
    case 27: case 44: ts(type); s->feature_flags = 1; break;
    case 28: case 29: case 30: case 31: ts(5); break;
    default: s->mplex_type = 7; break;
    }
}

// ===================================================================== libavformat writer

// One AVFormatContext writing either through a KxOutHandle or to files it opens itself.
class AvWriter {
public:
    ~AvWriter() { abort(); }

    int open(const char* format, KxOutHandle* out, const std::string& path, std::string& err)
    {
        const int r = avformat_alloc_output_context2(&m_fmt, nullptr, format, path.c_str());
        if (r < 0 || !m_fmt) {
            err = "cannot create the " + std::string(format) + " multiplexer: " + avErr(r);
            return -1;
        }
        if (!(m_fmt->oformat->flags & AVFMT_NOFILE)) {
            if (!out || !out->write) {
                err = "cannot create the output file \"" + path + "\"";
                return -1;
            }
            m_handle = *out;
            unsigned char* buf = static_cast<unsigned char*>(av_malloc(65536));
            m_fmt->pb = avio_alloc_context(buf, 65536, 1, &m_handle, nullptr, &AvWriter::write,
                                           &AvWriter::seek);
            if (!m_fmt->pb) {
                err = "out of memory";
                return -1;
            }
        }
        return 0;
    }

    AVStream* addStream(const KxStreamFormat& f, int id)
    {
        AVStream* st = avformat_new_stream(m_fmt, nullptr);
        if (!st)
            return nullptr;
        AVCodecParameters* p = st->codecpar;
        const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(f.codec.c_str());
        p->codec_id = d ? d->id : AV_CODEC_ID_NONE;
        p->codec_type = f.type == 1 ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
        p->bit_rate = f.bitrate;
        p->profile = f.profile == -99 ? FF_PROFILE_UNKNOWN : f.profile;
        p->level = f.level == -99 ? FF_LEVEL_UNKNOWN : f.level;
        if (f.type == 1) {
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
                p->bits_per_coded_sample = f.bitsPerSample;   // e.g. DVD LPCM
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

    int writeHeader(AVDictionary** opts, std::string& err)
    {
        if (m_fmt->oformat->flags & AVFMT_NOFILE) {
            // Formats that write their own files (image sequences).
        }
        const int r = avformat_write_header(m_fmt, opts);
        if (r < 0) {
            err = "cannot write the header: " + avErr(r);
            return -1;
        }
        m_header = true;
        return 0;
    }

    int write(int streamIndex, const KxPacket& p, std::string& err)
    {
        AVPacket* pkt = av_packet_alloc();
        pkt->data = const_cast<uint8_t*>(p.data);
        pkt->size = p.size;
        pkt->pts = p.pts == KX_NOPTS ? AV_NOPTS_VALUE : p.pts;
        pkt->dts = p.dts == KX_NOPTS ? AV_NOPTS_VALUE : p.dts;
        pkt->duration = p.duration;
        pkt->flags = (p.flags & KX_PKT_KEY) ? AV_PKT_FLAG_KEY : 0;
        pkt->stream_index = streamIndex;
        av_packet_rescale_ts(pkt, m_timeBases[streamIndex], m_fmt->streams[streamIndex]->time_base);
        const int r = av_interleaved_write_frame(m_fmt, pkt);
        av_packet_free(&pkt);
        if (r < 0) {
            err = "cannot write a packet: " + avErr(r);
            return -1;
        }
        return 0;
    }

    int finish()
    {
        int r = 0;
        if (m_fmt && m_header)
            r = av_write_trailer(m_fmt);
        m_header = false;
        abort();
        return r < 0 ? -1 : 0;
    }

    void abort()
    {
        if (!m_fmt)
            return;
        if (m_fmt->pb && !(m_fmt->oformat->flags & AVFMT_NOFILE)) {
            avio_flush(m_fmt->pb);
            av_freep(&m_fmt->pb->buffer);
            avio_context_free(&m_fmt->pb);
        }
        avformat_free_context(m_fmt);
        m_fmt = nullptr;
    }

    AVFormatContext* ctx() const { return m_fmt; }

private:
    static int write(void* opaque, uint8_t* buf, int size)
    {
        auto* h = static_cast<KxOutHandle*>(opaque);
        return h->write(h->opaque, buf, size);
    }
    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* h = static_cast<KxOutHandle*>(opaque);
        if (whence & AVSEEK_SIZE)
            return -1;
        return h->seek(h->opaque, offset, whence & ~AVSEEK_FORCE);
    }

    AVFormatContext* m_fmt = nullptr;
    KxOutHandle m_handle{};
    bool m_header = false;
    std::vector<AVRational> m_timeBases;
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
        for (int t : {1, 2})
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
        const int r = closeWriters(false);
        _setState(Initialised);
        return r ? _setErr(-1, "%s: cannot finish the output file", name()) : 0;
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
        return 0;   // a stream the output does not carry
    }

    // Adds every enabled stream with a format to one writer.
    int addAllStreams(AvWriter& w, std::string& err, bool withPids)
    {
        for (int t : {1, 2}) {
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

class MpegMux : public AvMuxer {
public:
    ~MpegMux() override
    {
        if (state() == Open)
            closeWriters(true);
    }
    explicit MpegMux(bool ts) : m_ts(ts)
    {
        muxTypeDefaults(&m_s, ts ? 5 : 2);
        std::memset(&m_ext, 0, sizeof m_ext);
        m_ext.PSI_LIMIT = 100;
        m_ext.PCR_LIMIT = 40;
        m_ext.network_id = 1;
        m_ext.transport_id = 1;
    }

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

    AnyVector usedPids()
    {
        AnyVector used;
        for (int t : {1, 2, 4})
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

    bool onSetParam(const char* n, const Any& v, int& rc) override
    {
        rc = 0;
        if (is(n, "type") || is(n, "mpegSubtype")) {
            if (!v.isNumber()) { rc = _setErr(-1, "setParam - 'type' takes a number"); return true; }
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
            if (!v.isNumber()) { rc = _setErr(-1, "setParam - 'muxRate' takes a number"); return true; }
            m_s.user_mux_rate_bps = v.asInt();
            return true;
        }
        if (is(n, "useDefaultPIDs") && m_ts) {
            if (!v.isNumber()) { rc = _setErr(-1, "setParam - 'useDefaultPIDs' takes a number"); return true; }
            const int on = v.asInt() ? 1 : 0;
            if (on == value("useDefaultPIDs").asInt())
                return true;
            value("useDefaultPIDs") = on;
            for (int t : {1, 2, 4})
                for (int i = 0; i < nrStreams(t); ++i)
                    setStreamParam(t, i, "PID", 0);
            if (!on)
                for (int t : {1, 2, 4})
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
        if (is(n, "type") || is(n, "mpegSubtype")) { v = m_s.mplex_type; return true; }
        if (is(n, "muxRate")) { v = m_s.user_mux_rate_bps; return true; }
        if (is(n, "extension")) {
            const int t = m_s.mplex_type;
            v = m_ts ? (t == 44 || t == 27 ? "m2ts" : "ts") : (t == 4 || t == 14 ? "vob" : "mpg");
            return true;
        }
        if (is(n, "videoNecessary")) {
            v = (m_s.mplex_type == 3 || m_s.mplex_type == 4) ? Any("Video stream required for MPEG DVD/SVCD") : Any(0);
            return true;
        }
        if (is(n, "estimateSecKb")) { v = m_s.user_mux_rate_bps / 8000.0; return true; }
        if (is(n, "programsSupported")) { v = 0; return true; }
        if (is(n, "disableAAC_HE")) { v = 1; return true; }
        if (is(n, "streamPIDRange")) {
            if (!m_ts) { v.clear(); return true; }
            const int t = m_s.mplex_type;
            if (t == 18 || t == 19 || t == 24 || t == 26 || t == 27 || t == 44) { v.clear(); return true; }
            AnyDict d;
            if (t == 8 || t == 11 || t == 12) {
                d.set("range", Any::pair(48, 8182));
            } else {
                d.set("reserved", AnyVector{Any::pair(16, 47), Any::pair(8183, 8190)});
                d.set("range", Any::pair(16, 8190));
            }
            AnyVector used = usedPids();
            if (!useDefaultPids())
                used.append(1000);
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
        case 1: return "vcd";
        case 3: return "svcd";
        case 4: case 13: case 14: case 15: return "dvd";
        case 0: return "mpeg";
        default: return "vob";
        }
    }

    int openWriters(std::string& err) override
    {
        KxOutHandle h = m_out->outBitstream(1);
        const std::string path = h.path ? h.path : "";
        if (m_w.open(formatName(), &h, path, err))
            return -1;
        if (addAllStreams(m_w, err, m_ts))
            return -1;
        AVDictionary* opts = nullptr;
        if (m_s.user_mux_rate_bps > 0 && (!m_ts || m_s.VBR_multiplex == 0))
            av_dict_set_int(&opts, "muxrate", m_s.user_mux_rate_bps, 0);
        if (!m_ts && m_s.sector_size >= 20 && m_s.sector_size <= 65535)
            av_dict_set_int(&opts, "packet_size", m_s.sector_size, 0);
        if (m_ts) {
            if (!useDefaultPids())
                av_dict_set_int(&opts, "mpegts_pmt_start_pid", 1000, 0);
            if (m_ext.transport_id > 0)
                av_dict_set_int(&opts, "mpegts_transport_stream_id", m_ext.transport_id, 0);
            if (m_ext.network_id > 0)
                av_dict_set_int(&opts, "mpegts_original_network_id", m_ext.network_id, 0);
            if (m_ext.PCR_LIMIT > 0)
                av_dict_set_int(&opts, "pcr_period", m_ext.PCR_LIMIT, 0);
        }
        const int r = m_w.writeHeader(&opts, err);
        av_dict_free(&opts);
        return r;
    }

    int closeWriters(bool abort) override
    {
        const int r = abort ? (m_w.abort(), 0) : m_w.finish();
        m_out->closeOutput();
        m_map.clear();
        return r;
    }

private:
    bool m_ts;
    mp2muxer_set_struct m_s;
    mp2muxer_ext_struct m_ext;
    AvWriter m_w;
};

// ===================================================================== MP4

class Mp4Mux : public AvMuxer {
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
            if (m_title.empty()) v.clear(); else v = m_title;
            return true;
        }
        if (is(n, "extension")) { v = m_s.compatibility == 1 || m_s.compatibility == 2 ? "m4v" : "mp4"; return true; }
        if (is(n, "estimateSecKb")) { v = 0.0; return true; }
        if (is(n, "disableAAC_HE")) { v = 1; return true; }
        return AvMuxer::onGetParam(n, v);
    }

    int openWriters(std::string& err) override
    {
        KxOutHandle h = m_out->outBitstream(1);
        const std::string path = h.path ? h.path : "";
        if (m_w.open("mp4", &h, path, err))
            return -1;
        if (addAllStreams(m_w, err, false))
            return -1;
        if (!m_title.empty())
            av_dict_set(&m_w.ctx()->metadata, "title", m_title.c_str(), 0);
        AVDictionary* opts = nullptr;
        if (m_s.atom_order == 1)
            av_dict_set(&opts, "movflags", "faststart", 0);
        const int r = m_w.writeHeader(&opts, err);
        av_dict_free(&opts);
        return r;
    }

    int closeWriters(bool abort) override
    {
        const int r = abort ? (m_w.abort(), 0) : m_w.finish();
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
    {"mpeg1video", "mpeg1video", "m1v"}, {"mpeg2video", "mpeg2video", "m2v"},
    {"h264", "h264", "264"},             {"mpeg4", "m4v", "m4v"},
    {"h263", "h263", "263"},             {"jpeg2000", "image2", "j2k"},
    {"rawvideo", "rawvideo", "yuv"},     {"mp2", "mp2", "mp2"},
    {"ac3", "ac3", "ac3"},               {"eac3", "eac3", "ec3"},
    {"aac", "adts", "aac"},              {"pcm_s16le", "s16le", "pcm"},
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
            for (int t : {1, 2})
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
        if (is(n, "estimateSecKb")) { v = 0.0; return true; }
        return AvMuxer::onGetParam(n, v);
    }

    int openWriters(std::string& err) override
    {
        const Any fn = m_out->param("filename");
        const std::string path = fn.isText() ? fn.asString() : std::string();
        const size_t dot = path.find_last_of('.');
        const size_t slash = path.find_last_of('/');
        const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                     ? path.substr(0, dot) : path;
        bool mainUsed = false;
        for (int t : {1, 2}) {
            for (int i = 0; i < nrStreams(t); ++i) {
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
                KxOutHandle h{};
                if (std::strcmp(rf->format, "image2") == 0) {
                    target = stem + "_%05d." + rf->ext;   // one file per frame
                } else if (!mainUsed) {
                    h = m_out->outBitstream(1);
                    target = h.path ? h.path : path;
                    mainUsed = true;
                } else {
                    target = stem + (i ? "_" + std::to_string(i) : std::string()) + "." + rf->ext;
                    auto* extra = new KxBufStream();
                    extra->init(AnyDict{{"filename", target}});
                    m_extra.emplace_back(extra);
                    h = extra->outBitstream(1);
                }
                if (w->open(rf->format, &h, target, err))
                    return -1;
                AVStream* st = w->addStream(f, 0);
                if (!st)
                    return -1;
                AVDictionary* opts = nullptr;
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
            if (abort)
                w->abort();
            else if (w->finish())
                r = -1;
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

KxCodec* newMpegPsMux() { return new MpegMux(false); }
KxCodec* newMpegTsMux() { return new MpegMux(true); }
KxCodec* newMp4Mux() { return new Mp4Mux; }
KxCodec* newRawMux() { return new RawMux; }

}  // namespace kxff
