// Encoders over libavcodec: the common video and audio encoder bases.

#include "avencoder.h"

#include "kxplugcore/exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "fieldorder.h"
#include "kxplugcore/log.h"

namespace kxff {

namespace {

std::string avErr(int e)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(e, buf, sizeof buf);
    return buf;
}

bool nameIs(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

} // namespace

std::string channelName(int channels, int index)
{
    static const char* const kStereo[] = {"left", "right"};
    static const char* const k51[] = {"left", "right", "center", "LFE", "left surround",
                                      "right surround"};
    if (channels == 1 && index == 0)
        return "mono";
    if (channels == 2 && index >= 0 && index < 2)
        return kStereo[index];
    if (channels >= 3 && channels <= 6 && index >= 0 && index < channels)
        return k51[index];
    return "channel " + std::to_string(index + 1);
}

// ===================================================================== base

AvEncoderBase::~AvEncoderBase()
{
    freeContext();
}

void AvEncoderBase::freeContext()
{
    // The first-pass statistics handed to pass two are ours to free, not the codec's.
    if (m_ctx) av_freep(&m_ctx->stats_in);
    m_ctx.reset();
    m_codec = nullptr;
}

int AvEncoderBase::close()
{
    if (state() != Open)
        return 0;
    if (m_pass == 1 && !m_passLog.empty() && !m_stats.empty()) {
        std::ofstream f(m_passLog, std::ios::binary);
        f << m_stats;
    }
    freeContext();
    _setState(Initialised);
    return 0;
}

int AvEncoderBase::preOpen()
{
    if (state() != Initialised)
        return _setErr(-1, "%s: open - invalid state", name());
    const std::string missing = missingCapability();
    if (!missing.empty())
        return _setErr(-1, "%s", missing.c_str());
    m_codec = avcodec_find_encoder_by_name(avCodecName());
    if (!m_codec)
        return _setErr(-1, "%s: the FFmpeg encoder \"%s\" is not available", name(), avCodecName());
    if (!m_out)
        return _setErr(-1, "%s: open - no output stream attached", name());
    m_ctx.reset(avcodec_alloc_context3(m_codec));
    if (!m_ctx)
        return _setErr(-3, "%s: out of memory", name());
    m_flushed = false;
    m_stats.clear();
    return 0;
}

// The ffmpeg command-line arguments that set an encoder up as this context is (settings
// that differ from the codec's defaults, and the private options), for comparisons with
// the ffmpeg program. Two-pass statistics files are left out.
AnyVector AvEncoderBase::ffmpegArgs(const AVDictionary* opts) const
{
    AnyVector a;
    const bool video = m_ctx->codec_type == AVMEDIA_TYPE_VIDEO;
    // Every option names its stream type, so that it reaches this encoder only.
    auto add = [&](const std::string& k, const std::string& v) {
        a.append(Any(k + (video ? ":v" : ":a")));
        a.append(Any(v));
    };
    const KxAvCodecContext def(avcodec_alloc_context3(m_codec));
    if (!def)
        return a;
    add("-c", m_codec->name);
    if (video) {
        add("-s", std::to_string(m_ctx->width) + "x" + std::to_string(m_ctx->height));
        if (const char* pf = av_get_pix_fmt_name(m_ctx->pix_fmt))
            add("-pix_fmt", pf);
        add("-r", std::to_string(m_ctx->framerate.num) + "/" + std::to_string(m_ctx->framerate.den));
        if (m_ctx->sample_aspect_ratio.num > 0 && m_ctx->height > 0) {
            AVRational dar;
            av_reduce(&dar.num, &dar.den, int64_t(m_ctx->width) * m_ctx->sample_aspect_ratio.num,
                      int64_t(m_ctx->height) * m_ctx->sample_aspect_ratio.den, 1 << 20);
            add("-aspect", std::to_string(dar.num) + ":" + std::to_string(dar.den));
        }
        if (m_ctx->field_order == AV_FIELD_TT || m_ctx->field_order == AV_FIELD_BB)
            add("-top", m_ctx->field_order == AV_FIELD_TT ? "1" : "0");
        if (m_ctx->flags & AV_CODEC_FLAG_QSCALE)
            add("-qscale", std::to_string(m_ctx->global_quality / FF_QP2LAMBDA));
    } else {
        add("-ar", std::to_string(m_ctx->sample_rate));
        add("-ac", std::to_string(m_ctx->ch_layout.nb_channels));
        if (const char* sf = av_get_sample_fmt_name(m_ctx->sample_fmt))
            add("-sample_fmt", sf);
    }
    // Coding flags by their names: those the command line sets itself (global header from
    // the container, the passes, -qscale) are left to it.
    for (const char* unit : {"flags", "flags2"}) {
        int64_t v = 0, d = 0;
        if (av_opt_get_int(m_ctx.get(), unit, 0, &v) < 0 || av_opt_get_int(def.get(), unit, 0, &d) < 0)
            continue;
        const int64_t own = AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2 | AV_CODEC_FLAG_QSCALE;
        std::string list;
        const AVClass* cls = avcodec_get_class();
        for (const AVOption* o = nullptr; (o = av_opt_next(&cls, o));) {
            const int64_t bit = o->default_val.i64;
            if (o->type != AV_OPT_TYPE_CONST || !bit || !o->unit || std::strcmp(o->unit, unit) != 0 ||
                (std::strcmp(unit, "flags") == 0 && (bit & own)) || ((v ^ d) & bit) != bit)
                continue;
            list += (v & bit ? "+" : "-") + std::string(o->name);
        }
        if (!list.empty())
            add(std::string("-") + unit, list);
    }
    // The whole-number settings the codecs' set-up may change, by their option names (a
    // private option of the same name, given below, wins). The DC precision, for one,
    // changes every intra block of an MPEG-2 picture, and the colour description is
    // written into the stream.
    static const char* const kIntOptions[] = {"g", "bf", "refs", "qmin", "qmax", "slices", "profile", "level", "dc",
                                              "bt", "rc_init_occupancy", "color_primaries", "color_trc",
                                              "colorspace", "cutoff"};
    for (const char* o : kIntOptions) {
        int64_t v = 0, d = 0;
        if (av_dict_get(opts, o, nullptr, 0) || av_opt_get_int(m_ctx.get(), o, 0, &v) < 0 ||
            av_opt_get_int(def.get(), o, 0, &d) < 0 || v == d)
            continue;
        add(std::string("-") + o, std::to_string(v));
    }
    // Quantiser matrices, as the command line's comma-separated lists.
    auto matrix = [&](const char* o, const uint16_t* m) {
        if (!m)
            return;
        std::string list;
        for (int i = 0; i < 64; ++i)
            list += (i ? "," : "") + std::to_string(m[i]);
        add(o, list);
    };
    matrix("-intra_matrix", m_ctx->intra_matrix);
    matrix("-inter_matrix", m_ctx->inter_matrix);
    if (m_ctx->bit_rate > 0 && m_ctx->bit_rate != def->bit_rate) add("-b", std::to_string(m_ctx->bit_rate));
    if (m_ctx->rc_min_rate != def->rc_min_rate) add("-minrate", std::to_string(m_ctx->rc_min_rate));
    if (m_ctx->rc_max_rate != def->rc_max_rate) add("-maxrate", std::to_string(m_ctx->rc_max_rate));
    if (m_ctx->rc_buffer_size != def->rc_buffer_size) add("-bufsize", std::to_string(m_ctx->rc_buffer_size));
    if (m_ctx->thread_count != 0) add("-threads", std::to_string(m_ctx->thread_count));
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(opts, "", e, AV_DICT_IGNORE_SUFFIX)))
        if (std::strcmp(e->key, "stats") != 0)
            add(std::string("-") + e->key, e->value);
    return a;
}

void setDefaultRows(void* block, size_t size, const DefaultRow* rows, size_t count, int type, int pal)
{
    auto* bytes = static_cast<uint8_t*>(block);
    for (const DefaultRow* r = rows; r != rows + count; ++r) {
        const double v = r->type ? type : pal ? r->pal
                                              : r->ntsc;
        for (int i = 0; i < r->count; ++i) {
            const auto put = [&](const auto x) {
                const size_t at = r->offset + sizeof x * static_cast<size_t>(i);
                if (at + sizeof x <= size)
                    std::memcpy(bytes + at, &x, sizeof x);
            };
            switch (r->kind) {
            case BlockField::F64: put(v); break;
            case BlockField::I32: put(static_cast<int32_t>(v)); break;
            case BlockField::U16: put(static_cast<uint16_t>(v)); break;
            case BlockField::U8: put(static_cast<uint8_t>(v)); break;
            case BlockField::U32: put(static_cast<uint32_t>(v)); break;
            case BlockField::I64: put(static_cast<int64_t>(v)); break;
            }
        }
    }
}

void BlockDefaults::apply(void* block, size_t size, int type, int pal) const
{
    if (m_fill) {
        m_fill(block, type, pal);
        return;
    }
    std::memset(block, 0, size);
    setDefaultRows(block, size, m_rows, m_count, type, pal);
}

int AvEncoderBase::checkSettingsBlock(const Any& block)
{
    if (block.type() != Any::Block)
        return 0;
    const std::string fault =
        blockFieldFault(block.asGeneric(), static_cast<size_t>(block.size()),
                        checkedFieldsOf(block.asGeneric(), static_cast<size_t>(block.size())));
    if (fault.empty())
        return 0;
    return _setErr(-2, "settings block refused: %s", fault.c_str());
}

bool AvEncoderBase::onSetParam(const char* n, const Any& v, int& rc)
{
    if (nameIs(n, "settings")) {
        rc = checkSettingsBlock(v);
        if (rc < 0)
            return true;
    }
    return KxEncoder::onSetParam(n, v, rc);
}

int AvEncoderBase::restore(const AnyDict& state)
{
    if (const Any* block = state.find("settings"))
        if (checkSettingsBlock(*block) < 0)
            return -2;
    return KxEncoder::restore(state);
}

bool AvEncoderBase::onGetParam(const char* n, Any& v)
{
    if (nameIs(n, "_ffmpegArgs")) {
        v = m_ffArgs;
        return true;
    }
    return KxEncoder::onGetParam(n, v);
}

int AvEncoderBase::openContext(AVDictionary** opts)
{
    const Any gh = m_out->param("globalHeader");
    if (gh.isNumber() && gh.asInt())
        m_ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (m_pass == 1)
        m_ctx->flags |= AV_CODEC_FLAG_PASS1;
    if (m_pass == 2) {
        m_ctx->flags |= AV_CODEC_FLAG_PASS2;
        std::ifstream f(m_passLog, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        const std::string s = ss.str();
        if (s.empty()) {
            freeContext();
            return _setErr(-1, "%s: second pass without the statistics of a first pass (\"%s\")",
                           name(), m_passLog.c_str());
        }
        m_ctx->stats_in = static_cast<char*>(av_malloc(s.size() + 1));
        std::memcpy(m_ctx->stats_in, s.c_str(), s.size() + 1);
    }
    configure(m_ctx.get(), opts);
    m_ffArgs = ffmpegArgs(opts ? *opts : nullptr);
    const int r = avcodec_open2(m_ctx.get(), m_codec, opts);
    if (r < 0) {
        freeContext();
        return _setErr(-1, "%s: cannot open the %s encoder: %s", name(), avCodecName(),
                       avErr(r).c_str());
    }
    KxStreamFormat f;
    f.type = m_ctx->codec_type == AVMEDIA_TYPE_VIDEO ? 1 : 2;
    f.codec = avcodec_get_name(m_ctx->codec_id);
    f.timeBase = KxRatio(m_ctx->time_base.num, m_ctx->time_base.den);
    f.width = m_ctx->width;
    f.height = m_ctx->height;
    f.sampleAspect = KxRatio(m_ctx->sample_aspect_ratio.num, m_ctx->sample_aspect_ratio.den);
    if (m_ctx->framerate.num > 0)
        f.framerate = KxFramerate(m_ctx->framerate.num, m_ctx->framerate.den);
    f.fieldOrder = m_ctx->field_order == AV_FIELD_TT ? 1 : m_ctx->field_order == AV_FIELD_BB ? 2
                                                                                             : 0;
    f.pixFmt = m_ctx->pix_fmt;
    f.sampleRate = m_ctx->sample_rate;
    f.channels = m_ctx->ch_layout.nb_channels;
    f.bitsPerSample = m_ctx->bits_per_raw_sample ? m_ctx->bits_per_raw_sample
                                                 : av_get_bits_per_sample(m_ctx->codec_id);
    f.frameSize = m_ctx->frame_size;
    f.sampleFmt = m_ctx->sample_fmt;
    f.bitrate = m_ctx->bit_rate;
    f.maxBitrate = m_ctx->rc_max_rate;
    f.bufferSize = m_ctx->rc_buffer_size;
    f.profile = m_ctx->profile;
    f.level = m_ctx->level;
    if (m_ctx->extradata && m_ctx->extradata_size > 0)
        f.extradata.assign(m_ctx->extradata, m_ctx->extradata + m_ctx->extradata_size);
    m_out->setFormat(f);
    m_framesIn = 0;
    _setState(Open);
    return 0;
}

int AvEncoderBase::encodeAndDrain(AVFrame* f)
{
    int r = avcodec_send_frame(m_ctx.get(), f);
    if (r < 0 && r != AVERROR_EOF)
        return _setErr(-1, "%s: encoding failed: %s", name(), avErr(r).c_str());
    const KxAvPacket pkt = kxAvPacketAlloc();
    if (!pkt)
        return _setErr(-3, "%s: out of memory", name());
    // At the end the last packet is held back to take the stream's end code.
    const std::vector<uint8_t> endCode = f ? std::vector<uint8_t>() : streamEndCode();
    const KxAvPacket held = endCode.empty() ? KxAvPacket() : kxAvPacketAlloc();
    bool holding = false;
    for (;;) {
        r = avcodec_receive_packet(m_ctx.get(), pkt.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0)
            return _setErr(-1, "%s: encoding failed: %s", name(), avErr(r).c_str());
        if (m_pass == 1 && m_ctx->stats_out)
            m_stats += m_ctx->stats_out;
        markPacket(pkt.get());
        if (!held) {
            m_out->putAVPacket(pkt.get());
            continue;
        }
        if (holding)
            m_out->putAVPacket(held.get());
        av_packet_unref(held.get());
        av_packet_move_ref(held.get(), pkt.get());
        holding = true;
    }
    if (holding) {
        const int size = held->size;
        if (av_grow_packet(held.get(), static_cast<int>(endCode.size())) < 0)
            return _setErr(-3, "%s: out of memory", name());
        std::memcpy(held->data + size, endCode.data(), endCode.size());
        m_out->putAVPacket(held.get());
    }
    return 0;
}

// ===================================================================== video

int64_t tsAdjustedBitrate(int64_t rate, double fps)
{
    if (rate <= 0)
        return rate;
    const double perPicture = 8.0 * kPesHeaderBytes * (fps > 0 ? fps : 25.0);
    const double r = static_cast<double>(rate) * (kTsPacketBytes - kTsHeaderBytes) / kTsPacketBytes - perPicture;
    return std::max<int64_t>(rate / 2, static_cast<int64_t>(r));
}

AvVideoEncoder::AvVideoEncoder() = default;

AvVideoEncoder::~AvVideoEncoder() = default;

int AvVideoEncoder::init()
{
    if (state() != Created)
        return 0;
    declareParam("type", Any::Int32, 0);
    declareBlock();
    const int nostore = KxParamDesc::NoStore;
    declareParam("width", Any::Int32, Any(), Any(), nostore);
    declareParam("height", Any::Int32, Any(), Any(), nostore);
    declareParam("framerate", Any::Framerate, Any(), Any(), nostore);
    declareParam("bitrate", Any::Bitrate, Any(), Any(), nostore);
    declareParam("frameAspect", Any::Double, Any(), Any(), nostore);
    declareParam("pal", Any::Int32, 1);
    declareParam("getOut", Any::Int32, 0, Any(), nostore);
    declareParam("tsAdjust", Any::Int32, 0, Any(), nostore);
    declareParam("scanFromSource", Any::Int32, 0, Any::pair(0, 1));
    declareParam("sourceFieldOrder", Any::Int32, -1, Any::pair(-1, 2), nostore);
    return KxEncoder::init();
}

int AvVideoEncoder::pixFmt() const
{
    return AV_PIX_FMT_YUV420P;
}

AnyVector AvVideoEncoder::framerates() const
{
    return {Any(KxFramerate(24000, 1001)), Any(KxFramerate(24, 1)), Any(KxFramerate(25, 1)),
            Any(KxFramerate(30000, 1001)), Any(KxFramerate(30, 1)), Any(KxFramerate(50, 1)),
            Any(KxFramerate(60000, 1001)), Any(KxFramerate(60, 1))};
}

Any AvVideoEncoder::bitrateRange() const
{
    return AnyVector{Any(AnyDict{{"type", KxBitrate::Constant}, {"range", Any::pair(64000, 80000000)}}),
                     Any(AnyDict{{"type", KxBitrate::Variable}, {"range", Any::pair(64000, 80000000)}})};
}

Any AvVideoEncoder::sizeRange() const
{
    return AnyDict{{"wmin", 16}, {"wmax", 4096}, {"hmin", 16}, {"hmax", 4096}, {"dimensionsStep", AnyDict{{"width", 2}, {"height", 2}}}};
}

Any AvVideoEncoder::aspectRange() const
{
    const double shapes[] = {4.0 / 3.0, 16.0 / 9.0};
    AnyVector v;
    const double now = model().frameAspect > 0 ? model().frameAspect : 0.0;
    bool listed = false;
    for (double s : shapes) {
        v.append(Any(s));
        listed = listed || std::fabs(s - now) < 0.0005;
    }
    if (!listed)
        v.append(Any(now));
    return v;
}

AnyVector AvVideoEncoder::fourccs() const
{
    return {Any(static_cast<int>(KX_FOURCC_I420))};
}

bool AvVideoEncoder::onGetParam(const char* n, Any& v)
{
    const VideoModel m = model();
    if (nameIs(n, "type")) {
        v = m.type;
        return true;
    }
    if (nameIs(n, "width")) {
        v = m.width;
        return true;
    }
    if (nameIs(n, "height")) {
        v = m.height;
        return true;
    }
    if (nameIs(n, "framerate")) {
        v = m.framerate;
        return true;
    }
    if (nameIs(n, "interlaced")) {
        v = m.framerate.interlaced();
        return true;
    }
    if (nameIs(n, "bitrate")) {
        v = m.bitrate;
        return true;
    }
    if (nameIs(n, "vBitrate")) {
        v = m.bitrate.target / 1000;
        return true;
    }
    if (nameIs(n, "vbr")) {
        v = m.bitrate.mode == KxBitrate::Variable ? 1 : 0;
        return true;
    }
    if (nameIs(n, "maxVBitrate")) {
        v = m.bitrate.max / 1000;
        return true;
    }
    if (nameIs(n, "bitrateRange")) {
        v = bitrateRange();
        return true;
    }
    if (nameIs(n, "framerateRange")) {
        v = framerates();
        return true;
    }
    if (nameIs(n, "sizeRange")) {
        v = sizeRange();
        return true;
    }
    if (nameIs(n, "allowedTypes")) {
        v = allowedTypes();
        return true;
    }
    if (nameIs(n, "palRange")) {
        v = AnyVector{0, 1};
        return true;
    }
    if (nameIs(n, "aspectRange")) {
        v = aspectRange();
        return true;
    }
    if (nameIs(n, "frameAspect")) {
        v = m.frameAspect > 0 ? m.frameAspect : (m.height ? double(m.width) / m.height : 0.0);
        return true;
    }
    if (nameIs(n, "frameAspectEx")) {
        // 0 for square pixels, as the aspect choices name them.
        v = m.frameAspect > 0 ? m.frameAspect : 0.0;
        return true;
    }
    if (nameIs(n, "tsAdjust")) {
        v = m_tsAdjust;
        return true;
    }
    if (nameIs(n, "previewPossible")) {
        v = 1;
        return true;
    }
    if (nameIs(n, "smartRenderingOn")) {
        v = 0;
        return true;
    }
    if (nameIs(n, "twoPassPossible")) {
        v = twoPassPossible() ? 1 : 0;
        return true;
    }
    if (nameIs(n, "_muxMediatype")) {
        v = muxMediatype();
        return true;
    }
    if (nameIs(n, "pass")) {
        v = m_pass;
        return true;
    }
    if (nameIs(n, "inFOURCC")) {
        v = fourccs();
        return true;
    }
    if (nameIs(n, "outFrame")) {
        // The last picture encoded while "getOut" is on, at the output size (read under
        // the lock of "outFrameLock").
        v = Any::pointer(m_lastOut.isValid() ? &m_lastOut : nullptr);
        return true;
    }
    if (nameIs(n, "outFrameLock")) {
        v = Any::pointer(&m_outLock);
        return true;
    }
    if (nameIs(n, "channelName")) {
        v.clear();
        return true;
    }
    return AvEncoderBase::onGetParam(n, v);
}

bool AvVideoEncoder::onSetParam(const char* n, const Any& v, int& rc)
{
    rc = 0;
    auto num = [&](int& out) {
        if (!v.isNumber()) {
            rc = _setErr(-1, "setParam - '%s' takes a number", n);
            return false;
        }
        out = v.asInt();
        return true;
    };
    VideoModel m = model();
    int i = 0;
    if (nameIs(n, "type")) {
        if (!num(i)) return true;
        // The block takes the type's defaults when the type or the norm changed since.
        if (i != m.type || state() == Created || m_pal != m_blockPal) {
            applyTypeDefaults(i);
            m_blockPal = m_pal;
        }
        return true;
    }
    if (nameIs(n, "width") || nameIs(n, "height")) {
        if (!num(i)) return true;
        if (i < 16 || i > 8192 || (i & 1)) {
            rc = _setErr(-2, "setParam - %s %d out of range", n, i);
            return true;
        }
        (nameIs(n, "width") ? m.width : m.height) = i;
        setModel(m);
        return true;
    }
    if (nameIs(n, "framerate")) {
        if (v.type() == Any::Framerate)
            m.framerate = v.asFramerate();
        else if (v.isNumber())
            m.framerate.setRate(v.asDouble());
        else {
            rc = _setErr(-1, "setParam - 'framerate' takes a frame rate");
            return true;
        }
        if (!m.framerate.isValid()) {
            rc = _setErr(-2, "setParam - invalid frame rate");
            return true;
        }
        setModel(m);
        return true;
    }
    if (nameIs(n, "interlaced")) {
        if (!num(i)) return true;
        m.framerate.setInterlaced(i);
        setModel(m);
        return true;
    }
    if (nameIs(n, "bitrate")) {
        if (v.type() == Any::Bitrate)
            m.bitrate = v.asBitrate();
        else if (v.isNumber())
            m.bitrate.target = v.asInt();
        else {
            rc = _setErr(-1, "setParam - 'bitrate' takes a bitrate");
            return true;
        }
        setModel(m);
        return true;
    }
    if (nameIs(n, "frameAspect")) {
        if (!v.isNumber()) {
            rc = _setErr(-1, "setParam - 'frameAspect' takes a number");
            return true;
        }
        m.frameAspect = v.asDouble();
        setModel(m);
        return true;
    }
    if (nameIs(n, "pal")) {
        if (!num(i)) return true;
        m_pal = i ? 1 : 0;
        value("pal") = m_pal;
        return true;
    }
    if (nameIs(n, "getOut")) {
        if (!num(i)) return true;
        m_getOut = i;
        value("getOut") = m_getOut;
        if (!i) {
            std::lock_guard<std::mutex> g(m_outLock);
            m_lastOut.destroy();
        }
        return true;
    }
    if (nameIs(n, "tsAdjust")) {
        if (!v.isNumber() || v.asInt() < 0 || v.asInt() > 1)
            throw KxParamException("tsAdjust: 0 or 1 expected");
        m_tsAdjust = v.asInt();
        return true;
    }
    if (nameIs(n, "pass")) {
        if (!num(i)) return true;
        if (i < 0 || i > 2 || (i && !twoPassPossible())) {
            rc = _setErr(-1, "%s: two-pass encoding is not possible", name());
            return true;
        }
        m_pass = i;
        return true;
    }
    if (nameIs(n, "passLogfile")) {
        m_passLog = v.isText() ? v.asString() : std::string();
        return true;
    }
    return AvEncoderBase::onSetParam(n, v, rc);
}

int AvVideoEncoder::open()
{
    // With "scanFromSource" the pictures are coded in the scan they come in: interlaced
    // in the field order the transcoder announces ("sourceFieldOrder"), else progressive.
    // The settings keep their own scan; only this opening codes the source's.
    const int source = value("sourceFieldOrder").asInt();
    if (!value("scanFromSource").asBool() || source < 0 || model().framerate.interlaced() == source)
        return openCoded();
    const Any own = getParam("settings");
    VideoModel m = model();
    m.framerate.setInterlaced(source);
    setModel(m);
    const int r = openCoded();
    if (own.type() == Any::Block)
        setParam("settings", own);
    return r;
}

int AvVideoEncoder::openCoded()
{
    int r = preOpen();
    if (r)
        return r;
    const VideoModel m = model();
    m_ctx->width = m.width;
    m_ctx->height = m.height;
    m_ctx->pix_fmt = static_cast<AVPixelFormat>(pixFmt());
    m_ctx->framerate = AVRational{m.framerate.num(), m.framerate.den()};
    m_ctx->time_base = AVRational{m.framerate.den(), m.framerate.num()};
    m_ctx->gop_size = m.gop > 0 ? m.gop : 12;
    m_ctx->max_b_frames = m.bframes;
    if (m.closedGop)
        m_ctx->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    AVDictionary* opts = nullptr;
    if (m.closedGop && std::strncmp(avCodecName(), "mpeg", 4) == 0)
        av_dict_set(&opts, "sc_threshold", "1000000000", 0); // fixed GOPs
    if (m.framerate.isInterlaced()) {
        m_ctx->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        m_ctx->field_order = m.framerate.interlaced() == KxFramerate::TopFirst ? AV_FIELD_TT : AV_FIELD_BB;
    } else {
        m_ctx->field_order = AV_FIELD_PROGRESSIVE;
    }
    if (m.frameAspect > 0 && m.width > 0 && m.height > 0) {
        AVRational sar = av_d2q(m.frameAspect * m.height / m.width, 1000);
        av_reduce(&sar.num, &sar.den, sar.num, sar.den, 1000);
        m_ctx->sample_aspect_ratio = sar;
    } else {
        m_ctx->sample_aspect_ratio = AVRational{1, 1};
    }
    const KxBitrate& b = m.bitrate;
    switch (b.mode) {
    case KxBitrate::Constant: {
        const int64_t rate = m_tsAdjust ? tsAdjustedBitrate(b.target, m.framerate.fps()) : b.target;
        m_ctx->bit_rate = rate;
        m_ctx->rc_min_rate = rate;
        m_ctx->rc_max_rate = rate;
        m_ctx->rc_buffer_size = static_cast<int>(std::max<int64_t>(rate / 2, 1835008));
        break;
    }
    case KxBitrate::Variable:
        m_ctx->bit_rate = b.target;
        if (b.max > b.target) {
            m_ctx->rc_max_rate = b.max;
            m_ctx->rc_buffer_size = static_cast<int>(std::max<int64_t>(b.max / 2, 1835008));
        }
        break;
    default: {
        const int q = b.value > 0 ? b.value : 4;
        m_ctx->flags |= AV_CODEC_FLAG_QSCALE;
        m_ctx->global_quality = q * FF_QP2LAMBDA;
        break;
    }
    }
    // Threads: FFmpeg's own choice for the codec (frame threads for x264, slice threads for
    // the MPEG encoders, as many as the machine has cores), the same as the ffmpeg command
    // line's. It is chosen on purpose: those encoders' bitstreams depend on the thread
    // count, so the output stays the command line's for the same settings; the transcoder
    // runs decoding and processing beside it on threads of their own, which wait while
    // the encoder (the slowest stage) works. A thread count of the output's settings
    // (configure) still wins.
    m_ctx->thread_count = 0;
    r = openContext(&opts);
    av_dict_free(&opts);
    return r;
}

int AvVideoEncoder::close()
{
    if (state() == Open && !m_flushed)
        writeFrame(nullptr);
    m_fit.reset();
    return AvEncoderBase::close();
}

int AvVideoEncoder::writeFrame(const KxFrame* frame)
{
    if (state() != Open)
        return _setErr(-1, "%s: writeFrame - not open", name());
    if (!frame) {
        if (m_flushed)
            return 0;
        m_flushed = true;
        const int r = encodeAndDrain(nullptr);
        m_out->end();
        return r;
    }
    const AVFrame* in = frame->avframe();
    if (!in || in->width <= 0)
        return _setErr(-1, "%s: writeFrame - not a picture", name());
    const int order = m_ctx->field_order == AV_FIELD_TT ? 1 : m_ctx->field_order == AV_FIELD_BB ? 2
                                                                                                : 0;
    // An interlaced picture coded interlaced keeps its fields apart; a progressive output
    // of it is scaled as one picture.
    const KxAvFrame f = convert(in, frame->fieldOrder != 0 && order != 0);
    if (!f)
        return _setErr(-3, "%s: cannot convert the picture (out of memory?)", name());
    if (toFieldOrder(f.get(), frame->fieldOrder, order) < 0)
        return _setErr(-3, "%s: cannot move the picture to the output's field order (out of memory?)", name());
    if (m_getOut) {
        // The picture as it is encoded (output size and format), for the preview.
        KxFrame shown;
        shown.setAVFrame(f.get());
        shown.position = frame->position;
        shown.pts = frame->pts;
        shown.framerate = frame->framerate;
        shown.fieldOrder = frame->fieldOrder;
        std::lock_guard<std::mutex> g(m_outLock);
        m_lastOut = shown;
    }
    // The picture's output time in the codec's time base; times that do not move on are
    // taken as the next frame.
    int64_t pts = av_rescale_rnd(frame->pts.ticks(), m_ctx->time_base.den,
                                 int64_t(m_ctx->time_base.num) * MediaTime::TicksPerSecond,
                                 AV_ROUND_NEAR_INF);
    if (m_framesIn > 0 && pts <= m_lastPts)
        pts = m_lastPts + 1;
    f->pts = m_lastPts = pts;
    m_framesIn++;
    f->pict_type = AV_PICTURE_TYPE_NONE;
    if (m_ctx->flags & AV_CODEC_FLAG_QSCALE)
        f->quality = m_ctx->global_quality;
    // The picture is described as the output is set up, not as the source was.
    f->sample_aspect_ratio = m_ctx->sample_aspect_ratio;
    f->interlaced_frame = m_ctx->field_order == AV_FIELD_TT || m_ctx->field_order == AV_FIELD_BB;
    f->top_field_first = m_ctx->field_order == AV_FIELD_TT;
    return encodeAndDrain(f.get());
}

KxAvFrame AvVideoEncoder::convert(const AVFrame* in, bool byField)
{
    const AVRational sar = m_ctx->sample_aspect_ratio;
    const double outAspect = sar.num > 0 && sar.den > 0 && m_ctx->height > 0
                                 ? av_q2d(sar) * m_ctx->width / m_ctx->height
                                 : 0.0;
    return m_fit.fit(in, m_ctx->width, m_ctx->height, m_ctx->pix_fmt, outAspect, SWS_BICUBIC, byField);
}

// ===================================================================== audio

AvAudioEncoder::AvAudioEncoder() = default;

AvAudioEncoder::~AvAudioEncoder()
{
    av_channel_layout_uninit(&m_inLayout);
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
}

int AvAudioEncoder::init()
{
    if (state() != Created)
        return 0;
    declareParam("type", Any::Int32, 0);
    declareBlock();
    const int nostore = KxParamDesc::NoStore;
    declareParam("samplerate", Any::Int32, Any());
    declareParam("channels", Any::Int32, Any());
    declareParam("bitrate", Any::Bitrate, Any(), Any(), nostore);
    declareParam("bitsPerSample", Any::Int32, Any(), Any(), nostore);
    return KxEncoder::init();
}

AnyVector AvAudioEncoder::samplerates() const
{
    return {32000, 44100, 48000};
}

AnyVector AvAudioEncoder::channelCounts() const
{
    return {1, 2};
}

Any AvAudioEncoder::bitrateRange() const
{
    return AnyVector{Any(AnyDict{{"type", KxBitrate::Constant},
                                 {"range", AnyVector{64000, 96000, 128000, 160000, 192000, 224000,
                                                     256000, 320000, 384000}}})};
}

bool AvAudioEncoder::onGetParam(const char* n, Any& v)
{
    const AudioModel m = model();
    if (nameIs(n, "type")) {
        v = m.type;
        return true;
    }
    if (nameIs(n, "samplerate")) {
        v = m.samplerate;
        return true;
    }
    if (nameIs(n, "channels")) {
        v = m.channels;
        return true;
    }
    if (nameIs(n, "bitrate")) {
        v = m.bitrate;
        return true;
    }
    if (nameIs(n, "bitsPerSample")) {
        v = m.bitsPerSample;
        return true;
    }
    if (nameIs(n, "aBitrate")) {
        v = m.bitrate.target / 1000;
        return true;
    }
    if (nameIs(n, "vbr")) {
        v = m.bitrate.mode == KxBitrate::Variable ? 1 : 0;
        return true;
    }
    if (nameIs(n, "vbrAvgRate")) {
        v = m.bitrate.target / 1000;
        return true;
    }
    if (nameIs(n, "samplerateRange")) {
        v = samplerates();
        return true;
    }
    if (nameIs(n, "channelsRange")) {
        v = channelCounts();
        return true;
    }
    if (nameIs(n, "channelsRangeDesc")) {
        AnyVector out;
        for (const Any& c : channelCounts()) {
            const int k = c.asInt();
            const char* text = k == 1 ? "Mono" : k == 2 ? "Stereo"
                                             : k == 6   ? "5.1"
                                                        : nullptr;
            out.append(AnyDict{{"value", k}, {"name", text ? std::string(text) : std::to_string(k) + " channels"}});
        }
        v = out;
        return true;
    }
    if (nameIs(n, "bitrateRange")) {
        v = bitrateRange();
        return true;
    }
    if (nameIs(n, "bitsPerSampleRange")) {
        v = bitsPerSampleRange();
        return true;
    }
    if (nameIs(n, "_muxMediatype")) {
        v = muxMediatype();
        return true;
    }
    if (nameIs(n, "channelName")) {
        // In: (channels << 8) | index.
        if (!v.isNumber()) {
            v.clear();
            return true;
        }
        const int key = v.asInt();
        v = channelName(key >> 8, key & 0xff);
        return true;
    }
    return AvEncoderBase::onGetParam(n, v);
}

bool AvAudioEncoder::onSetParam(const char* n, const Any& v, int& rc)
{
    rc = 0;
    AudioModel m = model();
    auto num = [&](int& out) {
        if (!v.isNumber()) {
            rc = _setErr(-1, "setParam - '%s' takes a number", n);
            return false;
        }
        out = v.asInt();
        return true;
    };
    int i = 0;
    if (nameIs(n, "type")) {
        if (!num(i)) return true;
        m.type = i;
        setModel(m);
        typeChanged(i);
        return true;
    }
    if (nameIs(n, "samplerate")) {
        if (!num(i)) return true;
        if (i < 8000 || i > 192000) {
            rc = _setErr(-2, "setParam - sample rate %d out of range", i);
            return true;
        }
        m.samplerate = i;
        setModel(m);
        return true;
    }
    if (nameIs(n, "channels")) {
        if (!num(i)) return true;
        if (i < 1 || i > 8 || !channelCounts().contains(Any(i))) {
            rc = _setErr(-2, "setParam - %s cannot write %d channels", name(), i);
            return true;
        }
        m.channels = i;
        setModel(m);
        return true;
    }
    if (nameIs(n, "bitsPerSample")) {
        if (!num(i)) return true;
        if (!bitsPerSampleRange().contains(Any(i))) {
            rc = _setErr(-2, "setParam - %d bits per sample not supported", i);
            return true;
        }
        m.bitsPerSample = i;
        setModel(m);
        return true;
    }
    if (nameIs(n, "bitrate")) {
        if (v.type() == Any::Bitrate)
            m.bitrate = v.asBitrate();
        else if (v.isNumber())
            m.bitrate.target = v.asInt();
        else {
            rc = _setErr(-1, "setParam - 'bitrate' takes a bitrate");
            return true;
        }
        setModel(m);
        return true;
    }
    return AvEncoderBase::onSetParam(n, v, rc);
}

int AvAudioEncoder::open()
{
    int r = preOpen();
    if (r)
        return r;
    const AudioModel m = model();
    m_ctx->sample_rate = m.samplerate;
    av_channel_layout_default(&m_ctx->ch_layout, m.channels);
    // An encoder that names its layouts gets its own layout of that many channels (DVD
    // LPCM knows 5.1 only with side channels).
    if (const AVChannelLayout* l = m_codec->ch_layouts) {
        while (l->nb_channels && l->nb_channels != m.channels)
            ++l;
        if (!l->nb_channels) {
            freeContext();
            return _setErr(-1, "%s: %s cannot write %d channels", name(), avCodecName(), m.channels);
        }
        av_channel_layout_uninit(&m_ctx->ch_layout);
        av_channel_layout_copy(&m_ctx->ch_layout, l);
    }
    // Settings that name the speakers (the Dolby coding modes) pick among the layouts of
    // that many channels the encoder knows.
    if (const uint64_t mask = channelMask(); mask && av_popcount64(mask) == m.channels) {
        bool known = !m_codec->ch_layouts;
        for (const AVChannelLayout* l = m_codec->ch_layouts; l && l->nb_channels; ++l)
            known = known || (l->order == AV_CHANNEL_ORDER_NATIVE && l->u.mask == mask);
        if (known) {
            av_channel_layout_uninit(&m_ctx->ch_layout);
            av_channel_layout_from_mask(&m_ctx->ch_layout, mask);
        }
    }
    m_ctx->time_base = AVRational{1, m.samplerate};
    m_ctx->bit_rate = m.bitrate.target;
    AVSampleFormat fmt = static_cast<AVSampleFormat>(preferredSampleFmt());
    if (fmt == AV_SAMPLE_FMT_NONE)
        fmt = m_codec->sample_fmts ? m_codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    m_ctx->sample_fmt = fmt;
    AVDictionary* opts = nullptr;
    r = openContext(&opts);
    av_dict_free(&opts);
    if (r)
        return r;
    m_fifo = av_audio_fifo_alloc(m_ctx->sample_fmt, m_ctx->ch_layout.nb_channels, 4096);
    m_samplesOut = 0;
    m_ptsBase = 0;
    m_inRate = 0;
    m_inFmt = -1;
    m_inChannels = 0;
    av_channel_layout_uninit(&m_inLayout);
    return m_fifo ? 0 : _setErr(-3, "%s: out of memory", name());
}

int AvAudioEncoder::close()
{
    if (state() == Open && !m_flushed)
        writeFrame(nullptr);
    m_swr.reset();
    if (m_fifo) {
        av_audio_fifo_free(m_fifo);
        m_fifo = nullptr;
    }
    return AvEncoderBase::close();
}

int AvAudioEncoder::drainResampler()
{
    if (!m_swr)
        return 0;
    const int cap = static_cast<int>(std::max<int64_t>(swr_get_out_samples(m_swr.get(), 0), 0)) + 32;
    uint8_t** buf = nullptr;
    int lines = 0;
    if (av_samples_alloc_array_and_samples(&buf, &lines, m_ctx->ch_layout.nb_channels, cap, m_ctx->sample_fmt, 0) <
        0)
        return _setErr(-3, "%s: out of memory", name());
    const int got = swr_convert(m_swr.get(), buf, cap, nullptr, 0);
    const int wrote = got > 0 ? av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(buf), got) : 0;
    av_freep(&buf[0]);
    av_freep(&buf);
    return wrote < 0 ? _setErr(-3, "%s: out of memory", name()) : 0;
}

int AvAudioEncoder::sendFifo(bool final)
{
    const int fs = m_ctx->frame_size > 0 ? m_ctx->frame_size : pcmFrameSize();
    const bool variable = (m_codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
    while (av_audio_fifo_size(m_fifo) >= fs || (final && av_audio_fifo_size(m_fifo) > 0)) {
        int n = std::min(fs, av_audio_fifo_size(m_fifo));
        const KxAvFrame f = kxAvFrameAlloc();
        if (!f)
            return _setErr(-3, "%s: out of memory", name());
        f->nb_samples = (n < fs && !variable && m_ctx->frame_size > 0) ? fs : n;
        f->format = m_ctx->sample_fmt;
        f->sample_rate = m_ctx->sample_rate;
        av_channel_layout_copy(&f->ch_layout, &m_ctx->ch_layout);
        if (av_frame_get_buffer(f.get(), 0) < 0)
            return _setErr(-3, "%s: out of memory", name());
        if (f->nb_samples > n)
            av_samples_set_silence(f->extended_data, 0, f->nb_samples, f->ch_layout.nb_channels,
                                   m_ctx->sample_fmt);
        av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(f->extended_data), n);
        f->pts = m_ptsBase + m_samplesOut;
        m_samplesOut += n;
        const int r = encodeAndDrain(f.get());
        if (r)
            return r;
    }
    return 0;
}

int AvAudioEncoder::writeFrame(const KxFrame* frame)
{
    if (state() != Open)
        return _setErr(-1, "%s: writeFrame - not open", name());
    if (!frame) {
        if (m_flushed)
            return 0;
        m_flushed = true;
        // Samples still inside the resampler.
        int r = drainResampler();
        if (r == 0)
            r = sendFifo(true);
        if (r == 0)
            r = encodeAndDrain(nullptr);
        m_out->end();
        return r;
    }
    const AVFrame* in = frame->avframe();
    if (!in || in->nb_samples <= 0)
        return _setErr(-1, "%s: writeFrame - not an audio frame", name());
    const int inCh = in->ch_layout.nb_channels;
    if (!m_swr || in->sample_rate != m_inRate || in->format != m_inFmt || inCh != m_inChannels ||
        (in->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && av_channel_layout_compare(&in->ch_layout, &m_inLayout))) {
        // The samples the old resampler still holds go out before those of the new format.
        if (const int r = drainResampler(); r != 0)
            return r;
        AVChannelLayout inLayout{}; // zeroed: av_channel_layout_copy frees what it replaces
        if (in->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, inCh);
        else
            av_channel_layout_copy(&inLayout, &in->ch_layout);
        // Settings that route input channels to the coded ones mix by that routing.
        std::vector<double> matrix;
        const std::vector<int> routing = inputRouting(m_ctx->ch_layout, inCh);
        if (!routing.empty() && int(routing.size()) == m_ctx->ch_layout.nb_channels) {
            matrix.assign(routing.size() * size_t(inCh), 0.0);
            for (size_t o = 0; o < routing.size(); ++o)
                if (routing[o] >= 0 && routing[o] < inCh)
                    matrix[o * size_t(inCh) + size_t(routing[o])] = 1.0;
        }
        m_swr = kxSwrAlloc(&m_ctx->ch_layout, m_ctx->sample_fmt, m_ctx->sample_rate, &inLayout, in->format,
                           in->sample_rate, matrix.empty() ? nullptr : matrix.data());
        av_channel_layout_uninit(&inLayout);
        if (!m_swr)
            return _setErr(-1, "%s: cannot convert the audio format", name());
        m_inRate = in->sample_rate;
        m_inFmt = in->format;
        m_inChannels = inCh;
        av_channel_layout_uninit(&m_inLayout);
        av_channel_layout_copy(&m_inLayout, &in->ch_layout);
    }
    // The output takes its time from the first samples; the rest follow on without gaps
    // (the transcoder fills holes with silence).
    if (m_framesIn == 0 && av_audio_fifo_size(m_fifo) == 0 && m_samplesOut == 0)
        m_ptsBase = std::max<int64_t>(0, av_rescale_rnd(frame->pts.ticks(), m_ctx->time_base.den,
                                                        int64_t(m_ctx->time_base.num) * MediaTime::TicksPerSecond,
                                                        AV_ROUND_NEAR_INF));
    const int cap = swr_get_out_samples(m_swr.get(), in->nb_samples);
    uint8_t** buf = nullptr;
    int lines = 0;
    if (av_samples_alloc_array_and_samples(&buf, &lines, m_ctx->ch_layout.nb_channels, cap,
                                           m_ctx->sample_fmt, 0) < 0)
        return _setErr(-3, "%s: out of memory", name());
    const int got = swr_convert(m_swr.get(), buf, cap, const_cast<const uint8_t**>(in->extended_data),
                                in->nb_samples);
    if (got > 0)
        av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(buf), got);
    av_freep(&buf[0]);
    av_freep(&buf);
    m_framesIn += in->nb_samples;
    return sendFifo(false);
}

} // namespace kxff
