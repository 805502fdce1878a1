// Encoders over libavcodec: the common video encoder base.

#include "avencoder.h"
#include "avencoder_p.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "fieldorder.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"

namespace kxff {

// ===================================================================== video

int64_t tsAdjustedBitrate(int64_t rate, double fps)
{
    // A rate of zero or less comes back unchanged, so no overhead is taken off a rate that was
    // never set.
    if (rate <= 0)
        return rate;
    // Bits per second spent on PES headers, one per picture; at 25 fps that is 8 * 19 * 25 = 3800.
    // An unknown frame rate counts as 25.
    const double perPicture = 8.0 * kPesHeaderBytes * (fps > 0 ? fps : 25.0);
    const double r = static_cast<double>(rate) * (kTsPacketBytes - kTsHeaderBytes) / kTsPacketBytes - perPicture;
    // 8000000 at 25 fps becomes 8000000 * 184 / 188 - 3800 = 7825987. The floor of half the rate
    // matters for tiny rates, where the headers would eat most of it: 5000 would leave 1093 and
    // gets 2500.
    return std::max<int64_t>(rate / 2, static_cast<int64_t>(r));
}

AvVideoEncoder::AvVideoEncoder() = default;

AvVideoEncoder::~AvVideoEncoder() = default;

int AvVideoEncoder::init()
{
    // Parameters are declared once; a later call finds another state and returns 0 without
    // declaring them again.
    if (state() != Created)
        return 0;
    declareParam("type", Any::Int32, 0);
    // Virtual, hence called here and not in the constructor, where the subclass's version could
    // not be reached yet.
    declareBlock();
    const int nostore = KxParamDesc::NoStore;
    // From here to "frameAspect" the parameters have no default of their own: onGetParam() answers
    // them from the settings block through model().
    declareParam("width", Any::Int32, Any(), Any(), nostore);
    declareParam("height", Any::Int32, Any(), Any(), nostore);
    declareParam("framerate", Any::Framerate, Any(), Any(), nostore);
    declareParam("bitrate", Any::Bitrate, Any(), Any(), nostore);
    declareParam("frameAspect", Any::Double, Any(), Any(), nostore);
    declareParam("pal", Any::Int32, 1);
    declareParam("getOut", Any::Int32, 0, Any(), nostore);
    declareParam("tsAdjust", Any::Int32, 0, Any(), nostore);
    declareParam("scanFromSource", Any::Int32, 0, Any::pair(0, 1));
    // -1 means that no scan was announced, and open() then keeps the settings' own; 0 to 2 are
    // handed to setInterlaced() as they are.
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
    // Zero and negative aspects both count as square pixels and are offered as 0.
    const double now = model().frameAspect > 0 ? model().frameAspect : 0.0;
    bool listed = false;
    for (double s : shapes) {
        v.append(Any(s));
        listed = listed || std::fabs(s - now) < 0.0005;
    }
    // With a tolerance of 0.0005, a stored 1.7778 counts as 16:9 and adds nothing, while 2.35 or 0
    // becomes a third entry.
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
    // Read afresh from the block on every request, so a changed block shows in the named
    // parameters at once.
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
        // Only the variable mode answers 1; a constant-quality setting reads as 0 just like a
        // constant rate.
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
        // Square pixels are answered as the shape they give, 720x576 as 1.25; a height of 0 gives
        // 0 instead of a division by zero.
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
    // Hands out the mutex itself. writeFrame() and switching "getOut" off hold it while they
    // change m_lastOut, so a reader that holds it sees one whole picture.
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
    // The return value says whether the name was dealt with here, rc whether the value was taken:
    // a refused value returns true with a negative rc.
    rc = 0;
    // Reads the value as an integer; when it is no number, rc is already set and the caller only
    // has to return true.
    auto num = [&](int& out) {
        if (!v.isNumber()) {
            rc = _setErr(-1, "setParam - '%s' takes a number", n);
            return false;
        }
        out = v.asInt();
        return true;
    };
    // A working copy: each branch below changes its field and writes the whole model back with
    // setModel(), so a refusal before that call leaves the block untouched.
    VideoModel m = model();
    int i = 0;
    if (nameIs(n, "type")) {
        if (!num(i)) return true;
        // The block takes the type's defaults when the type or the norm changed since.
        if (i != m.type || state() == Created || m_pal != m_blockPal) {
            // This overwrites settings made earlier, which is why naming the current type again
            // does nothing once the encoder has left the Created state and the norm is the same.
            applyTypeDefaults(i);
            // Remembers the norm these defaults were made for. After "pal" changes from 1 to 0,
            // the same "type" set again refills the block once, and not on further repeats.
            m_blockPal = m_pal;
        }
        return true;
    }
    if (nameIs(n, "width") || nameIs(n, "height")) {
        if (!num(i)) return true;
        // Odd sizes are refused because 4:2:0 pictures, the default format, halve the chroma in
        // both directions: 720 passes, 721 does not.
        if (i < 16 || i > 8192 || (i & 1)) {
            rc = _setErr(-2, "setParam - %s %d out of range", n, i);
            return true;
        }
        (nameIs(n, "width") ? m.width : m.height) = i;
        setModel(m);
        return true;
    }
    if (nameIs(n, "framerate")) {
        // A typed frame rate replaces the whole value, its scan included; a plain number only goes
        // through setRate().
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
        // A typed bitrate replaces mode, target and maximum together; a plain number changes the
        // target and leaves the mode and the maximum.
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
        // Zero or less selects square pixels; "frameAspect" then reads back as width / height and
        // "frameAspectEx" as 0.
        m.frameAspect = v.asDouble();
        setModel(m);
        return true;
    }
    if (nameIs(n, "pal")) {
        if (!num(i)) return true;
        // Only notes the norm. The block keeps its values until "type" is set next, so "pal" has
        // to come before "type" to take effect on the defaults.
        m_pal = i ? 1 : 0;
        value("pal") = m_pal;
        return true;
    }
    if (nameIs(n, "getOut")) {
        if (!num(i)) return true;
        m_getOut = i;
        value("getOut") = m_getOut;
        if (!i) {
            // A preview may be reading the picture under this lock, so it is dropped only while
            // the lock is held.
            std::lock_guard<std::mutex> g(m_outLock);
            m_lastOut.destroy();
        }
        return true;
    }
    if (nameIs(n, "tsAdjust")) {
        // A bad value throws here instead of setting rc, so callers must be ready for the
        // exception.
        if (!v.isNumber() || v.asInt() < 0 || v.asInt() > 1)
            throw KxParamException("tsAdjust: 0 or 1 expected");
        // Kept in the member alone, which is also where onGetParam() reads it and openCoded() uses
        // it.
        m_tsAdjust = v.asInt();
        return true;
    }
    if (nameIs(n, "pass")) {
        if (!num(i)) return true;
        // 0, the single pass, is accepted from every encoder; 1 and 2 only where twoPassPossible()
        // says so.
        if (i < 0 || i > 2 || (i && !twoPassPossible())) {
            rc = _setErr(-1, "%s: two-pass encoding is not possible", name());
            return true;
        }
        m_pass = i;
        return true;
    }
    if (nameIs(n, "passLogfile")) {
        // Anything that is not text clears the file name.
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
    // The whole block is kept, not just the scan, so that whatever setModel() alters along with
    // the scan can be put back.
    const Any own = getParam("settings");
    VideoModel m = model();
    m.framerate.setInterlaced(source);
    setModel(m);
    const int r = openCoded();
    // Put back whether or not the opening succeeded. The codec context has its values by now, and
    // writeFrame() takes the field order from there, so the pictures stay in the source's scan
    // while the settings show their own.
    if (own.type() == Any::Block)
        setParam("settings", own);
    return r;
}

int AvVideoEncoder::openCoded()
{
    // Has to succeed before anything below writes to m_ctx.
    int r = preOpen();
    if (r)
        return r;
    const VideoModel m = model();
    m_ctx->width = m.width;
    m_ctx->height = m.height;
    m_ctx->pix_fmt = static_cast<AVPixelFormat>(pixFmt());
    m_ctx->framerate = AVRational{m.framerate.num(), m.framerate.den()};
    // The inverse of the frame rate, so one tick is one picture: 30000/1001 gives 1001/30000.
    // writeFrame() relies on this when it adds 1 to reach the next frame.
    m_ctx->time_base = AVRational{m.framerate.den(), m.framerate.num()};
    m_ctx->gop_size = m.gop > 0 ? m.gop : 12;
    m_ctx->max_b_frames = m.bframes;
    if (m.closedGop)
        m_ctx->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    // Owned here until openContext() takes it over at the end; an early return added in between
    // would have to free it.
    AVDictionary* opts = nullptr;
    // Matches names such as "mpeg2video". The huge threshold keeps scene changes from inserting
    // extra intra pictures, which would break the set GOP length.
    if (m.closedGop && std::strncmp(avCodecName(), "mpeg", 4) == 0)
        av_dict_set(&opts, "sc_threshold", "1000000000", 0); // fixed GOPs
    if (m.framerate.isInterlaced()) {
        m_ctx->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        // Every interlaced scan other than top field first is coded as bottom field first.
        m_ctx->field_order = m.framerate.interlaced() == KxFramerate::TopFirst ? AV_FIELD_TT : AV_FIELD_BB;
    } else {
        m_ctx->field_order = AV_FIELD_PROGRESSIVE;
    }
    if (m.frameAspect > 0 && m.width > 0 && m.height > 0) {
        // The pixel aspect that gives the display aspect at this size: 4:3 at 720x576 is 1.3333 *
        // 576 / 720 = 1.0667, that is 16/15.
        AVRational sar = av_d2q(m.frameAspect * m.height / m.width, 1000);
        av_reduce(&sar.num, &sar.den, sar.num, sar.den, 1000);
        m_ctx->sample_aspect_ratio = sar;
    } else {
        m_ctx->sample_aspect_ratio = AVRational{1, 1};
    }
    const KxBitrate& b = m.bitrate;
    switch (b.mode) {
    case KxBitrate::Constant: {
        // Only the codec gets the reduced rate; the model is not changed, so "bitrate" goes on
        // answering the target.
        const int64_t rate = m_tsAdjust ? tsAdjustedBitrate(b.target, m.framerate.fps()) : b.target;
        m_ctx->bit_rate = rate;
        m_ctx->rc_min_rate = rate;
        m_ctx->rc_max_rate = rate;
        // Half a second of the rate, but at least 1835008 bits: 6000000 gives 3000000, while
        // 2000000 would give 1000000 and is raised to the minimum.
        m_ctx->rc_buffer_size = static_cast<int>(std::max<int64_t>(rate / 2, 1835008));
        break;
    }
    case KxBitrate::Variable:
        m_ctx->bit_rate = b.target;
        // A maximum at or below the target, 0 included, is no usable ceiling; the rate then has
        // only its average.
        if (b.max > b.target) {
            m_ctx->rc_max_rate = b.max;
            m_ctx->rc_buffer_size = static_cast<int>(std::max<int64_t>(b.max / 2, 1835008));
        }
        break;
    default: {
        // Constant quality: a value of 0 or less becomes 4. The codec wants it in lambda units, so
        // 4 becomes 4 * 118 = 472, which writeFrame() also puts on each picture.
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
    return openContext(opts);
}

int AvVideoEncoder::close()
{
    // The base goes first because it may still have to end the stream; the fitter is released
    // after that, and the base's result is what the caller gets.
    const int r = AvEncoderBase::close();
    m_fit.reset();
    return r;
}

int AvVideoEncoder::writeFrame(const KxFrame* frame)
{
    if (state() != Open)
        return _setErr(-1, "%s: writeFrame - not open", name());
    if (!frame)
        return endStream();
    const AVFrame* in = frame->avframe();
    // An audio frame has a width of 0 and is refused here as well.
    if (!in || in->width <= 0)
        return _setErr(-1, "%s: writeFrame - not a picture", name());
    // Taken from the codec context and not from the settings, since open() may have coded the
    // source's scan instead. 1 is top field first, 2 bottom field first, 0 progressive.
    const int order = m_ctx->field_order == AV_FIELD_TT ? 1 : m_ctx->field_order == AV_FIELD_BB ? 2
                                                                                                : 0;
    // An interlaced picture coded interlaced keeps its fields apart; a progressive output
    // of it is scaled as one picture.
    const KxAvFrame f = convert(in, frame->fieldOrder != 0 && order != 0);
    if (!f)
        return _setErr(-3, "%s: cannot convert the picture (out of memory?)", name());
    // Works in place on the fitted picture, so it is the output's lines that are moved, after any
    // scaling.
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
        // The preview frame is put together before the lock is taken, so a reader is held up only
        // for the assignment.
        std::lock_guard<std::mutex> g(m_outLock);
        m_lastOut = shown;
    }
    // The picture's output time in the codec's time base; times that do not move on are
    // taken as the next frame.
    int64_t pts = av_rescale_rnd(frame->pts.ticks(), m_ctx->time_base.den,
                                 int64_t(m_ctx->time_base.num) * MediaTime::TicksPerSecond,
                                 AV_ROUND_NEAR_INF);
    // The first picture may have any time, even a negative one. At 25 fps, pictures at 0, 40 and
    // 50 ms give 0, 1 and 1; the third becomes 2, as the encoder needs rising times.
    if (m_framesIn > 0 && pts <= m_lastPts)
        pts = m_lastPts + 1;
    f->pts = m_lastPts = pts;
    m_framesIn++;
    // Leaves the choice of picture type to the encoder; a type carried over from the source could
    // force it.
    f->pict_type = AV_PICTURE_TYPE_NONE;
    if (m_ctx->flags & AV_CODEC_FLAG_QSCALE)
        f->quality = m_ctx->global_quality;
    // The picture is described as the output is set up, not as the source was.
    f->sample_aspect_ratio = m_ctx->sample_aspect_ratio;
    // Both flags follow the codec's field order, so a progressive output clears them even when the
    // source picture was interlaced.
    f->interlaced_frame = m_ctx->field_order == AV_FIELD_TT || m_ctx->field_order == AV_FIELD_BB;
    f->top_field_first = m_ctx->field_order == AV_FIELD_TT;
    return encodeAndDrain(f.get());
}

KxAvFrame AvVideoEncoder::convert(const AVFrame* in, bool byField)
{
    const AVRational sar = m_ctx->sample_aspect_ratio;
    // Display aspect of the output, from pixel aspect and size: 16/15 * 720 / 576 = 1.3333. It is
    // 0 when the context has no usable pixel aspect or height.
    const double outAspect = sar.num > 0 && sar.den > 0 && m_ctx->height > 0
                                 ? av_q2d(sar) * m_ctx->width / m_ctx->height
                                 : 0.0;
    return m_fit.fit(in, m_ctx->width, m_ctx->height, m_ctx->pix_fmt, outAspect, SWS_BICUBIC, byField);
}

} // namespace kxff
