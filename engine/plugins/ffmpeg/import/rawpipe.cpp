// "rawdec": raw pictures in a file, described by the user.

#include "avpipe_p.h"

namespace kxff {

namespace {

// The pixel format a raw file of that FOURCC holds. "BGRU" names 24-bit BGR lines without
// padding in a raw file (as a frame's FOURCC it stands for the 32-bit form).
int rawPixFmt(uint32_t fourcc)
{
    // A negative result marks a FOURCC without a pixel format, and the callers test for it.
    return fourcc == kxFourcc('B', 'G', 'R', 'U') ? AV_PIX_FMT_BGR24 : KxFrame::pixFmtFromFourcc(fourcc);
}

} // namespace

// Raw pictures carry no header, so these settings are the whole description: formatOptions hands
// the layout to the demuxer and checkFile writes the settings into the stream entry. The defaults
// mean 720x576 I420 at 25 frames per second, 720 * 576 * 3 / 2 = 622080 bytes a picture.
RawPipe::RawPipe()
{
    declareParam("width", Any::Int32, Any(720));
    declareParam("height", Any::Int32, Any(576));
    declareParam("offset", Any::Int64, Any(0LL));
    declareParam("FOURCC", Any::Int32, Any(static_cast<int>(KX_FOURCC_I420)));
    declareParam("framerate", Any::Double, Any(25.0));
    declareParam("invert", Any::Int32, Any(0));
    declareParam("interlacedFlag", Any::Int32, Any(0));
    declareParam("fieldOrderFile", Any::Int32, Any(0));
    declareParam("pixelAspect", Any::Double, Any(1.0));
    // 1: the pipe serves a dialog in which the user describes the picture. It then opens
    // a file that holds no whole picture at the current description (with no frames),
    // and reads the file again whenever the description changes while it is open, so
    // that its stream, frame count and pictures always follow the description.
    declareParam("describe", Any::Int32, Any(0), Any(), KxParamDesc::NoStore);
}

// Alignment 1 means lines without padding. An unknown format or an impossible size gives 0, which
// framesFloat turns into no frames.
int64_t RawPipe::frameBytes() const
{
    int fmt = rawPixFmt(static_cast<uint32_t>(value("FOURCC").asInt()));
    if (fmt < 0)
        return 0;
    int n = av_image_get_buffer_size(static_cast<AVPixelFormat>(fmt), value("width").asInt(),
                                     value("height").asInt(), 1);
    return n > 0 ? n : 0;
}

// Keeps the fraction, which shows how well the description fits the file: 1500000 bytes of
// 622080-byte pictures give about 2.41. An offset past the end of the file counts as no data.
double RawPipe::framesFloat() const
{
    const int64_t fb = frameBytes();
    const int64_t size = KxFile::fileSize(filename());
    if (fb <= 0 || size < 0)
        return 0.0;
    return std::max<int64_t>(0, size - value("offset").asInt64()) / static_cast<double>(fb);
}

// Bare pixels have nothing to be recognised by, so the demuxer is named outright.
const AVInputFormat* RawPipe::forcedFormat() const
{
    return av_find_input_format("rawvideo");
}

void RawPipe::formatOptions(AVDictionary** opts) const
{
    int fmt = rawPixFmt(static_cast<uint32_t>(value("FOURCC").asInt()));
    av_dict_set(opts, "video_size",
                KxUtil::format("%dx%d", value("width").asInt(), value("height").asInt()).c_str(), 0);
    if (fmt >= 0)
        av_dict_set(opts, "pixel_format", av_get_pix_fmt_name(static_cast<AVPixelFormat>(fmt)), 0);
    // KxFramerate turns the stored number into the fraction the option is written as.
    KxFramerate r(value("framerate").asDouble());
    av_dict_set(opts, "framerate", KxUtil::format("%d/%d", r.num(), r.den()).c_str(), 0);
    // The demuxer skips the same bytes that framesFloat leaves out of its count.
    if (value("offset").asInt64() > 0)
        av_dict_set_int(opts, "skip_initial_bytes", value("offset").asInt64(), 0);
}

int RawPipe::checkFile()
{
    // The small addition keeps a quotient just below a whole number from losing a picture. A part
    // of a picture at the end is not counted, so 2.41 gives 2.
    const int64_t frames = static_cast<int64_t>(std::floor(framesFloat() + 1e-9));
    if (frames <= 0 && value("describe").asInt() == 0)
        return _setErr(-1, "\"%s\" holds no whole %dx%d picture", filename().c_str(),
                       value("width").asInt(), value("height").asInt());
    StreamEntry* e = stream(KX_STREAM_VIDEO, 0);
    if (!e)
        return _setErr(-1, "no raw video stream");
    KxFramerate r(value("framerate").asDouble(), value("interlacedFlag").asInt(), false, 0);
    // From here on the user's settings replace what the demuxer reported, as it cannot know the
    // field order, the pixel aspect or the inversion.
    e->info.set("framerate", Any(r));
    e->info.set("frames", Any(static_cast<int>(frames)));
    e->info.set("duration", Any(frames / r.fps()));
    e->info.set("FOURCC", value("FOURCC"));
    // An aspect of 0 or less counts as square pixels. The frame aspect follows from it: 1.0 * 720
    // / 576 = 1.25.
    const double pa = value("pixelAspect").asDouble() > 0 ? value("pixelAspect").asDouble() : 1.0;
    e->info.set("pixelAspect", Any(pa));
    e->info.set("frameAspect", Any(pa * value("width").asInt() / value("height").asInt()));
    e->info.set("interlacedFlag", value("interlacedFlag"));
    e->info.set("fieldOrderFile", value("fieldOrderFile"));
    e->info.set("invert", value("invert"));
    return 0;
}

void RawPipe::reread()
{
    // Has to be read before close, so that the stream can be enabled again after the new opening.
    const bool enabled = isStreamEnabled(KX_STREAM_VIDEO, 0);
    if (state() == Open)
        close();
    clearError();
    if (open() != 0) {
        // Remembers that the pipe should be open although its state no longer says so. setParam
        // then tries again at the next setting of the description.
        m_lostOpen = true;
        return;
    }
    m_lostOpen = false;
    if (enabled)
        enableStream(KX_STREAM_VIDEO, 0);
}

// Brings a decoded picture into the order the settings promise: chroma planes first, then the
// lines.
void RawPipe::adjustPicture(AVFrame* f)
{
    // YV12 stores V before U, so planes 1 and 2 arrive in the wrong places. Swapping pointers and
    // line sizes together mends that without copying pixels.
    if (static_cast<uint32_t>(value("FOURCC").asInt()) == KX_FOURCC_YV12) {
        std::swap(f->data[1], f->data[2]);
        std::swap(f->linesize[1], f->linesize[2]);
    }
    // The buffers may be shared with other frames, so the picture gets its own before lines move.
    // If that fails, it stays upside down as stored.
    if (value("invert").asInt() && av_frame_make_writable(f) >= 0) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
        int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(f->format));
        for (int p = 0; p < planes; ++p) {
            // Chroma planes can have fewer lines, rounded up: 575 lines in 4:2:0 give 288. In RGB
            // formats planes 1 and 2 are full size.
            int h = (p == 1 || p == 2) && d && !(d->flags & AV_PIX_FMT_FLAG_RGB)
                        ? AV_CEIL_RSHIFT(f->height, d->log2_chroma_h)
                        : f->height;
            int bytes = av_image_get_linesize(static_cast<AVPixelFormat>(f->format), f->width, p);
            std::vector<uint8_t> tmp(static_cast<size_t>(bytes));
            // Swaps lines from the outside towards the middle; with an odd height the middle line
            // stays. `bytes` covers the picture's width only, so padding is left alone.
            for (int y = 0; y < h / 2; ++y) {
                uint8_t* a = f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p];
                uint8_t* b = f->data[p] + static_cast<ptrdiff_t>(h - 1 - y) * f->linesize[p];
                std::memcpy(tmp.data(), a, bytes);
                std::memcpy(a, b, bytes);
                std::memcpy(b, tmp.data(), bytes);
            }
        }
    }
}

AnyVector RawPipe::settableKeys(const StreamEntry& s) const
{
    if (s.type == KX_STREAM_VIDEO)
        return AnyVector{Any("framerate"), Any("frameAspect")};
    return AnyVector();
}

// Returns true when the name was answered here; other names go to AvPipe.
bool RawPipe::onGetParam(const char* name, Any& v)
{
    if (std::strcmp(name, "framesFloat") == 0) {
        v = Any(framesFloat());
        return true;
    }
    if (std::strcmp(name, "extendedFOURCC") == 0) {
        uint32_t fc = static_cast<uint32_t>(value("FOURCC").asInt());
        // The lowest byte is the first character, and a zero byte ends the text early.
        char t[5] = {static_cast<char>(fc & 0xff), static_cast<char>((fc >> 8) & 0xff),
                     static_cast<char>((fc >> 16) & 0xff), static_cast<char>((fc >> 24) & 0xff), 0};
        v = Any(std::string(t));
        return true;
    }
    // Matches "video0" and "video0/<key>" but not a longer name such as "video01". Once the pipe
    // is open, AvPipe answers from the real stream.
    if (state() != Open && std::strncmp(name, "video0", 6) == 0 &&
        (name[6] == '\0' || name[6] == '/')) {
        // Before opening, the stream is what the settings describe.
        AnyDict d;
        KxFramerate r(value("framerate").asDouble(), value("interlacedFlag").asInt(), false, 0);
        const double ff = framesFloat();
        d.set("width", value("width"));
        d.set("height", value("height"));
        d.set("FOURCC", value("FOURCC"));
        d.set("framerate", Any(r));
        d.set("frames", Any(static_cast<int>(std::floor(ff + 1e-9))));
        d.set("duration", Any(std::floor(ff + 1e-9) / r.fps()));
        d.set("pixelAspect", value("pixelAspect"));
        d.set("interlacedFlag", value("interlacedFlag"));
        d.set("fieldOrderFile", value("fieldOrderFile"));
        d.set("invert", value("invert"));
        // Skipping 7 characters drops "video0/", so "video0/width" looks up "width".
        if (name[6] == '\0')
            v = Any(d);
        else
            v = d.get(name + 7);
        return true;
    }
    return AvPipe::onGetParam(name, v);
}

// Returns true when the name was handled here, with the outcome in `rc`. Names it does not know go
// to AvPipe.
bool RawPipe::onSetParam(const char* name, const Any& v, int& rc)
{
    const std::string n(name);
    if (n == "framerate" || n == "video0/framerate") {
        if (!v.isValid()) {
            rc = _setErr(-1, "invalid frame rate");
            return true;
        }
        double fps = 0;
        // A Framerate value carries a field order, so interlacedFlag follows it. A plain number
        // leaves that setting alone.
        if (v.type() == Any::Framerate) {
            fps = v.asFramerate().fps();
            value("interlacedFlag") = Any(v.asFramerate().interlaced());
        } else if (v.isNumber()) {
            fps = v.asDouble();
        }
        // Written as a negation so that NaN is refused too. A value of any other type leaves fps
        // at 0 and fails here as well.
        if (!(fps > 0.1 && fps < 1000)) {
            rc = _setErr(-1, "frame rate %g outside 0.1..1000", fps);
            return true;
        }
        value("framerate") = Any(fps);
        rc = 0;
        // Under the stream's name the rate also goes to the open stream; under the plain name it
        // is only stored here.
        if (state() == Open && n == "video0/framerate")
            rc = setStreamParam(KX_STREAM_VIDEO, 0, "framerate", v);
        return true;
    }
    if (n == "width" || n == "height") {
        // The 64-bit value is tested before it is narrowed, so a huge number cannot wrap into the
        // range.
        if (!v.isNumber() || v.asInt64() < 1 || v.asInt64() > 4096) {
            rc = _setErr(-1, "%s must be 1..4096", name);
            return true;
        }
        value(name) = Any(static_cast<int>(v.asInt64()));
        rc = 0;
        return true;
    }
    if (n == "FOURCC") {
        if (!v.isNumber() || rawPixFmt(static_cast<uint32_t>(v.asInt64())) < 0) {
            rc = _setErr(-1, "unknown FOURCC");
            return true;
        }
        // Going through uint32_t keeps the same 32 bits whether the code came signed or unsigned.
        value("FOURCC") = Any(static_cast<int>(static_cast<uint32_t>(v.asInt64())));
        rc = 0;
        return true;
    }
    if (n == "interlacedFlag") {
        if (!v.isNumber() || v.asInt() < 0 || v.asInt() > 2) {
            rc = _setErr(-1, "interlacedFlag must be 0, 1 or 2");
            return true;
        }
        value("interlacedFlag") = Any(v.asInt());
        rc = 0;
        return true;
    }
    if (n == "offset") {
        if (!v.isNumber() || v.asInt64() < 0) {
            rc = _setErr(-1, "offset must not be negative");
            return true;
        }
        value("offset") = Any(static_cast<long long>(v.asInt64()));
        rc = 0;
        return true;
    }
    if (n == "video0/pixelAspect") {
        rc = KxCodec::setParam("pixelAspect", v);
        return true;
    }
    if (n == "video0/width" || n == "video0/height" || n == "video0/FOURCC" ||
        n == "video0/interlacedFlag" || n == "video0/fieldOrderFile") {
        // The open stream was built from these settings, so this form of the name is refused until
        // the pipe is closed. On a closed pipe "video0/width" does the same as "width".
        if (state() == Open) {
            rc = _setErr(-1, "%s cannot change on an open pipe", name);
            return true;
        }
        rc = setParam(name + 7, v);
        return true;
    }
    return AvPipe::onSetParam(name, v, rc);
}

// In describe mode a changed setting makes an open pipe read its file again. Otherwise the value
// just goes to AvPipe.
int RawPipe::setParam(const char* name, const Any& v)
{
    static const char* const description[] = {"width", "height", "offset", "FOURCC", "framerate",
                                              "invert", "interlacedFlag", "fieldOrderFile",
                                              "pixelAspect"};
    bool follows = false;
    // m_lostOpen counts as open, or one bad value on the way to a good description would end the
    // updates.
    if (name && value("describe").asInt() != 0 && (state() == Open || m_lostOpen))
        for (const char* d : description)
            if (std::strcmp(name, d) == 0)
                follows = true;
    if (!follows)
        return AvPipe::setParam(name, v);
    // A frame rate may carry a field order: both are compared.
    const Any before = value(name);
    // Both are copies, since the call below changes the stored values in place.
    const Any fieldsBefore = value("interlacedFlag");
    const int rc = AvPipe::setParam(name, v);
    // An unchanged value does not reopen the file, except after a failed reread, when any accepted
    // setting is a new attempt.
    if (rc == 0 && (!(value(name) == before) || !(value("interlacedFlag") == fieldsBefore) || m_lostOpen))
        reread();
    return rc;
}

int RawPipe::setParamDict(const AnyDict& params)
{
    AnyDict rest = params;
    int first = 0;
    // `v0` points into `params`, so removing the key from the copy `rest` leaves it valid.
    if (const Any* v0 = params.find("video0")) {
        if (v0->type() == Any::Dict) {
            // The stream dictionary as read back from "video0".
            static const char* const keys[] = {"width", "height", "FOURCC", "interlacedFlag",
                                               "framerate", "fieldOrderFile", "pixelAspect", "invert"};
            const AnyDict& d = v0->asDict();
            for (const char* k : keys) {
                const Any* x = d.find(k);
                if (!x)
                    continue;
                int rc = setParam(k, *x);
                // The remaining keys are still applied after an error, and the first error is the
                // one returned.
                if (rc < 0 && first == 0)
                    first = rc;
            }
        }
        rest.remove("video0");
    }
    // The plain parameters come second, so a width given in both places ends up as the plain one.
    int rc = AvPipe::setParamDict(rest);
    return first ? first : rc;
}

} // namespace kxff
