// Video filter modules: flipper, cropper, deinterlace, brightness, logo, animated logo,
// timecode, subtitle and the scaler.

#include "videofilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kxavhandles.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/kxhelpers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace kxf {

// Falls back to yuv420p when the format has no name, so the format= filters and error messages
// that use the result still get a valid word.
static std::string fmtName(int pixFmt)
{
    const char* n = av_get_pix_fmt_name(static_cast<AVPixelFormat>(pixFmt));
    return n ? n : "yuv420p";
}

// Writes up to six significant digits without trailing zeros, so 1.0 becomes "1" and 1.0/3 becomes
// "0.333333", ready to be pasted into a filter description.
static std::string num(double v)
{
    char buf[64];
    snprintf(buf, sizeof(buf), "%.6g", v);
    return buf;
}

// The overlay format that keeps a picture of this format as it is outside the laid-over
// part: "auto" would convert the whole picture (to 4:4:4 or RGB) and back.
static std::string overlayFormat(int pixFmt)
{
    // The J formats share a case with their plain twins because they differ in value range, not in
    // how the chroma is subsampled.
    switch (pixFmt) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        return "yuv420";
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        return "yuv422";
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
        return "yuv444";
    default:
        return "auto";
    }
}

// --- graph-based filters

int64_t GraphVideoFilter::frameMs() const
{
    // A zero time counts as "no time given". The stamp then comes from the frame's number, or from
    // m_counter when the number is negative. With 25 frames a second as the fallback rate, frame
    // 50 gets 50 * 1000 / 25 = 2000 ms.
    if (!m_curPts.isZero())
        return m_curPts.rescale(1000);
    const double fps = m_curRate.isValid() ? m_curRate.fps() : 25.0;
    const int64_t n = m_curPosition >= 0 ? m_curPosition : m_counter;
    return static_cast<int64_t>(std::llround(n * 1000.0 / fps));
}

// Asks the subclass for a graph description, builds the graph when needed, stamps a copy of the
// frame and pushes it through. One call may add no picture, one or several to out, since a graph
// can hold frames back. The subclass hooks are graphDesc, which may return an empty text for
// "nothing to do", and beforePush, which may replace the stamp.
int GraphVideoFilter::filterFrame(const AVFrame* in, std::vector<KxAvFrame>& out)
{
    // A null frame marks the end of the stream. Frames still held in the graph are pulled out
    // before the reset, because a graph that has seen the end takes no more input.
    if (!in) {
        if (m_graph.isBuilt()) {
            m_graph.push(nullptr);
            m_graph.pullAll(out);
            m_graph.reset();
        }
        return 0;
    }
    std::vector<const AVFrame*> extra;
    const std::string desc = graphDesc(in, extra);
    // With nothing to do, the frame goes on as a new reference to the same pixels. The counter
    // still advances, so frames counted later keep their right place in time.
    if (desc.empty()) {
        m_graph.reset();
        out.emplace_back(av_frame_clone(in));
        ++m_counter;
        return 0;
    }
    // The description alone can't show each change: a new logo picture of the same size gives the
    // same text, which is why m_dirty is tested too. A changed input format or an altered
    // description also forces a rebuild.
    if (m_dirty || !m_graph.matches(in) || m_graph.desc() != desc) {
        std::string err;
        const int rc = m_graph.build(desc, in, extra, err);
        if (rc < 0)
            return _setErr(-1, "%s: %s", name(), err.c_str());
        // Cleared only after a successful build, so a graph that failed while dirty is tried again
        // with the next frame.
        m_dirty = false;
    }
    // The stamp is written to a clone because the input is const and may be shared. Only the
    // frame's fields are changed, not its pixels.
    KxAvFrame f(av_frame_clone(in));
    if (!f)
        return _setErr(-1, "%s: out of memory", name());
    // Set before beforePush, which may overwrite it, and before m_counter goes up, so the first
    // counted frame has the number 0 and the time 0.
    f->pts = frameMs();
    beforePush(f.get());
    int rc = m_graph.push(f.get());
    ++m_counter;
    if (rc < 0)
        return _setErr(-1, "%s: the graph refused the frame", name());
    rc = m_graph.pullAll(out);
    return rc < 0 ? _setErr(-1, "%s: filtering failed", name()) : 0;
}

// --- flipper

Flipper::Flipper() : KxFilter(Video) {}

// Turns the picture upside down by copying the lines of each plane in reverse order. It works
// directly on memory without a graph and holds no frames, so the end of the stream needs no
// action.
int Flipper::filterFrame(const AVFrame* in, std::vector<KxAvFrame>& out)
{
    if (!in)
        return 0;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(in->format));
    // Frames of hardware formats don't carry ordinary lines of pixels in their data pointers, so
    // the copy below could not read them.
    if (!d || (d->flags & AV_PIX_FMT_FLAG_HWACCEL))
        return _setErr(-1, "flipper: unsupported picture format");
    KxAvFrame o = newVideoFrame(in->format, in->width, in->height);
    if (!o)
        return _setErr(-1, "flipper: out of memory");
    av_frame_copy_props(o.get(), in);
    const int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(in->format));
    for (int p = 0; p < planes; ++p) {
        // Planes 1 and 2 hold chroma and may have fewer lines, rounded up: a height of 5 with a
        // shift of 1 gives 3 lines. A fourth plane, alpha, has the full height.
        const int rows = (p == 1 || p == 2) ? AV_CEIL_RSHIFT(in->height, d->log2_chroma_h) : in->height;
        // The visible bytes of a line, without its padding. Input and output may have different
        // line sizes, so each line is copied by itself with its own stride.
        const int bytes = av_image_get_linesize(static_cast<AVPixelFormat>(in->format), in->width, p);
        for (int y = 0; y < rows; ++y)
            std::memcpy(o->data[p] + static_cast<ptrdiff_t>(y) * o->linesize[p],
                        in->data[p] + static_cast<ptrdiff_t>(rows - 1 - y) * in->linesize[p],
                        static_cast<size_t>(bytes));
    }
    out.push_back(std::move(o));
    return 0;
}

// --- cropper

Cropper::Cropper()
{
    declareParam("inputWidth", Any::Int32, 0, Any(), KxParamDesc::NoStore);
    declareParam("inputHeight", Any::Int32, 0, Any(), KxParamDesc::NoStore);
    declareParam("inputFrameAspect", Any::Double, 0.0, Any(), KxParamDesc::NoStore);
    declareParam("inFrameAspect", Any::Double, 0.0);
    declareParam("mode", Any::Int32, 1, Any::pair(1, 5));
    declareParam("cropAspect", Any::Double, 4.0 / 3.0);
    declareParam("cropBox", Any::Rect, Any(KxRect()));
    declareParam("padTop", Any::Int32, 0);
    declareParam("padLeft", Any::Int32, 0);
    declareParam("padRight", Any::Int32, 0);
    declareParam("padBottom", Any::Int32, 0);
    declareParam("cropWidth", Any::Int32, 0, Any(), KxParamDesc::NoStore);
    declareParam("cropHeight", Any::Int32, 0, Any(), KxParamDesc::NoStore);
    declareParam("moveCropBox", Any::Point, Any(KxPoint()), Any(), KxParamDesc::NoStore);
    declareParam("reset", Any::Int32, 0, Any(), KxParamDesc::NoStore);
    // These are worked out from the box, the pads and the input size whenever they are read; see
    // onGetParam.
    for (const char* n : {"outputWidth", "outputHeight", "minX", "maxX", "minY", "maxY", "minWidth", "maxWidth",
                          "minHeight", "maxHeight"})
        declareParam(n, Any::Int32, 0, Any(), KxParamDesc::ReadOnly);
}

// The smallest box side in pixels. Where the input is smaller than this, the input's own size is
// used as the limit.
static constexpr int kMinCrop = 16;

// The width of one pixel relative to its height, from the shape of the whole frame. A 16:9 frame
// of 720x576 gives 1.7778 * 576 / 720 = 1.4222. Without a known frame aspect or size, pixels count
// as square.
double Cropper::pixelAspect() const
{
    if (m_frameAspect > 0 && m_w > 0 && m_h > 0)
        return m_frameAspect * m_h / m_w;
    return 1.0;
}

// Right and bottom are inclusive, hence the -1: a frame 720 wide runs from 0 to 719.
void Cropper::wholeFrame()
{
    m_box = KxRect(0, 0, m_w - 1, m_h - 1);
}

// Recomputes the box and the pads from the mode. Mode 1 leaves the box as the user set it, 2 and 3
// hold it to an aspect, 4 cuts a centred 4:3 part and 5 keeps the whole picture and pads it to
// 4:3. The pads are cleared first, so modes other than 5 have none.
void Cropper::applyMode()
{
    m_padTop = m_padLeft = m_padRight = m_padBottom = 0;
    if (m_w <= 0 || m_h <= 0)
        return;
    const double par = pixelAspect();
    switch (m_mode) {
    case 2:
    case 3: {
        // Mode 2 takes the aspect the user chose, mode 3 that of the input frame, or width by
        // height when no frame aspect is known.
        const double a = m_mode == 2 ? m_cropAspect : (m_frameAspect > 0 ? m_frameAspect : double(m_w) / m_h);
        if (a <= 0)
            break;
        int bw = std::max(m_box.width(), kMinCrop);
        // The width leads and the height follows, corrected for the pixel shape. On a 4:3 frame of
        // 720x576 the pixel aspect is 1.0667, so a box 720 wide at 4:3 gets 720 * 1.0667 / 1.3333
        // = 576 lines.
        int bh = static_cast<int>(std::lround(bw * par / a));
        // If the height doesn't fit, it becomes the limit and the width follows from it. For
        // 1920x1080 with square pixels and an aspect of 1, the height of 1920 is cut to 1080 and
        // the width becomes 1080 as well.
        if (bh > m_h) {
            bh = m_h;
            bw = static_cast<int>(std::lround(bh * a / par));
        }
        m_box.right = m_box.left + bw - 1;
        m_box.bottom = m_box.top + bh - 1;
        break;
    }
    case 4: {
        // 1920x1080 with square pixels gives a width of 1440 and a left edge of 240, so the box
        // runs from 240 to 1679. An input narrower than 4:3 keeps its full width. The left edge is
        // rounded down to an even number to stay on a chroma sample.
        const int bw = std::min(m_w, static_cast<int>(std::lround(m_h * (4.0 / 3.0) / par)));
        const int left = ((m_w - bw) / 2) & ~1;
        m_box = KxRect(left, 0, left + bw - 1, m_h - 1);
        break;
    }
    case 5: {
        wholeFrame();
        // The shape of the picture as displayed. The small tolerance below keeps rounding errors
        // from adding bars to a picture that is already 4:3.
        const double fa = m_w * par / m_h;
        const double target = 4.0 / 3.0;
        if (fa > target + 1e-6) {
            const int oh = static_cast<int>(std::lround(m_w * par / target)) & ~1;
            // The top bar is rounded down to an even height and the bottom bar takes what is left.
            // For 1920x1038 with square pixels the output height is 1440, so 402 lines are
            // missing: 200 go on top and 202 below.
            m_padTop = ((oh - m_h) / 2) & ~1;
            m_padBottom = std::max(0, oh - m_h - m_padTop);
        } else if (fa < target - 1e-6) {
            const int ow = static_cast<int>(std::lround(m_h * target / par)) & ~1;
            // The same for a picture that is too narrow: 1080x1080 with square pixels needs a
            // width of 1440 and gets 180 pixels on each side.
            m_padLeft = ((ow - m_w) / 2) & ~1;
            m_padRight = std::max(0, ow - m_w - m_padLeft);
        }
        break;
    }
    default:
        break;
    }
}

// Brings any box to an allowed size and back inside the frame. It does nothing until both input
// dimensions are known, so a box set earlier survives until then. An empty box becomes the whole
// frame.
void Cropper::clampBox()
{
    if (m_w <= 0 || m_h <= 0)
        return;
    if (m_box.isEmpty())
        wholeFrame();
    // Sizes are rounded down to even numbers to suit subsampled chroma, so a box 101 wide becomes
    // 100.
    int bw = std::clamp(m_box.width() & ~1, std::min(kMinCrop, m_w), m_w & ~1 ? m_w & ~1 : m_w);
    int bh = std::clamp(m_box.height() & ~1, std::min(kMinCrop, m_h), m_h & ~1 ? m_h & ~1 : m_h);
    // A box spanning the full side keeps that side even when it is odd. Otherwise an uncropped
    // frame 1919 wide would lose a column and no longer count as whole in graphDesc.
    if (m_box.width() == m_w)
        bw = m_w;
    if (m_box.height() == m_h)
        bh = m_h;
    // A box that sticks out is shifted, not shrunk: in a frame 720 wide, a box 200 wide at 600
    // moves to 520.
    const int left = std::clamp(m_box.left & ~1, 0, std::max(0, m_w - bw));
    const int top = std::clamp(m_box.top & ~1, 0, std::max(0, m_h - bh));
    m_box = KxRect(left, top, left + bw - 1, top + bh - 1);
}

void Cropper::outputSize(int w, int h, int pixFmt, int& outW, int& outH)
{
    // A new size goes through setParam so that the box and the pads are adapted before the output
    // size is read from them.
    if (w != m_w || h != m_h) {
        setParam("inputWidth", w);
        setParam("inputHeight", h);
    }
    outW = m_box.width() + m_padLeft + m_padRight;
    outH = m_box.height() + m_padTop + m_padBottom;
}

// Reports the live members instead of stored values. The limits depend on the current box: in a
// frame 720 wide with a box 200 wide, maxX is 520, while maxWidth is whatever lies to the right of
// the box's left edge. Names not handled here go to the base class.
bool Cropper::onGetParam(const char* n, Any& v)
{
    const std::string s(n);
    if (s == "cropBox")
        v = Any(m_box);
    else if (s == "mode")
        v = Any(m_mode);
    else if (s == "cropAspect")
        v = Any(m_cropAspect);
    else if (s == "inputWidth")
        v = Any(m_w);
    else if (s == "inputHeight")
        v = Any(m_h);
    else if (s == "inputFrameAspect" || s == "inFrameAspect")
        v = Any(m_frameAspect);
    else if (s == "padTop")
        v = Any(m_padTop);
    else if (s == "padLeft")
        v = Any(m_padLeft);
    else if (s == "padRight")
        v = Any(m_padRight);
    else if (s == "padBottom")
        v = Any(m_padBottom);
    else if (s == "outputWidth")
        v = Any(m_box.width() + m_padLeft + m_padRight);
    else if (s == "outputHeight")
        v = Any(m_box.height() + m_padTop + m_padBottom);
    else if (s == "cropWidth")
        v = Any(m_box.width());
    else if (s == "cropHeight")
        v = Any(m_box.height());
    else if (s == "minX" || s == "minY")
        v = Any(0);
    else if (s == "maxX")
        v = Any(std::max(0, m_w - m_box.width()));
    else if (s == "maxY")
        v = Any(std::max(0, m_h - m_box.height()));
    else if (s == "minWidth")
        v = Any(std::min(kMinCrop, m_w));
    else if (s == "minHeight")
        v = Any(std::min(kMinCrop, m_h));
    else if (s == "maxWidth")
        v = Any(std::max(0, m_w - m_box.left));
    else if (s == "maxHeight")
        v = Any(std::max(0, m_h - m_box.top));
    else
        return KxFilter::onGetParam(n, v);
    return true;
}

// Returns true when the name belongs to the cropper, even if the value was refused; the failure is
// then in rc. False leaves the name to the caller. The "return rc = ..., true" lines set the error
// first and then return true.
bool Cropper::onSetParam(const char* n, const Any& v, int& rc)
{
    const std::string s(n);
    rc = 0;
    // Returns false with the error already in rc. The callers still return true, because the name
    // itself was recognised.
    auto asInt = [&](int& out) {
        if (!v.isNumber()) {
            rc = _setErr(-1, "cropper: '%s' takes a number", n);
            return false;
        }
        out = v.asInt();
        return true;
    };
    if (s == "inputWidth" || s == "inputHeight") {
        int x;
        if (!asInt(x))
            return true;
        x = std::max(0, x);
        int& dim = s == "inputWidth" ? m_w : m_h;
        const int old = dim;
        dim = x;
        // A real change of size makes the old box meaningless, so it is dropped. Going from 0 to
        // the first known size is different: a box restored before any input was seen should be
        // kept.
        if (old != 0 && old != x)
            wholeFrame();
        // On the first size a box that seems too large is left alone, since the other dimension
        // may still be 0 and would make any box look too large. Only an empty box is replaced
        // then.
        if (m_box.isEmpty() || m_box.right >= m_w || m_box.bottom >= m_h) {
            if (m_box.isEmpty() || old != 0)
                wholeFrame();
        }
        update();
    } else if (s == "inputFrameAspect" || s == "inFrameAspect") {
        if (!v.isNumber())
            return true; // a state without an aspect keeps the one we have
        m_frameAspect = std::max(0.0, v.asDouble());
        update();
    } else if (s == "mode") {
        int m;
        if (!asInt(m))
            return true;
        if (m < 1 || m > 5)
            return rc = _setErr(-2, "cropper: mode %d is not 1..5", m), true;
        // Modes 4 and 5 place the box themselves, so on leaving them the next mode starts from the
        // whole frame and not from their result.
        if (m != m_mode && (m_mode == 4 || m_mode == 5))
            wholeFrame();
        m_mode = m;
        update();
    } else if (s == "cropAspect") {
        if (!v.isNumber() || v.asDouble() <= 0)
            return rc = _setErr(-1, "cropper: cropAspect must be a positive number"), true;
        m_cropAspect = v.asDouble();
        update();
    } else if (s == "cropBox") {
        if (v.type() != Any::Rect)
            return rc = _setErr(-1, "cropper: cropBox takes a rectangle"), true;
        m_box = v.asRect();
        update();
    } else if (s == "cropWidth" || s == "cropHeight") {
        int x;
        if (!asInt(x))
            return true;
        // The top left corner stays where it is and the right or bottom edge moves. Values below 1
        // count as 1 here.
        if (s == "cropWidth") {
            m_box.right = m_box.left + std::max(x, 1) - 1;
        } else {
            const int bh = std::max(x, 1);
            m_box.bottom = m_box.top + bh - 1;
            // In these modes applyMode derives the height from the width, so a requested height
            // has to be turned into the matching width. On a 4:3 frame of 720x576, a height of 288
            // gives 288 * 1.3333 / 1.0667 = 360 pixels.
            if (m_mode == 2 || m_mode == 3) {
                const double a = m_mode == 2 ? m_cropAspect
                                             : (m_frameAspect > 0 ? m_frameAspect : double(m_w) / std::max(1, m_h));
                m_box.right = m_box.left + static_cast<int>(std::lround(bh * a / pixelAspect())) - 1;
            }
        }
        update();
    } else if (s == "moveCropBox") {
        if (v.type() != Any::Point)
            return rc = _setErr(-1, "cropper: moveCropBox takes a point"), true;
        const KxPoint p = v.asPoint();
        const int bw = m_box.width(), bh = m_box.height();
        // Only the position is new. The size is read beforehand and carried over, and clampBox
        // pushes the box back if the point would take it out of the frame.
        m_box = KxRect::fromSize(p.x, p.y, bw, bh);
        clampBox();
        m_dirty = true;
    } else if (s == "reset") {
        wholeFrame();
        update();
    } else if (s == "padTop" || s == "padLeft" || s == "padRight" || s == "padBottom") {
        // Follows from the mode and the input; a stored value is only informative.
    } else {
        return false;
    }
    return true;
}

// Builds a crop, a pad or both, in that order. An empty text means the frame can pass unchanged.
std::string Cropper::graphDesc(const AVFrame* in, std::vector<const AVFrame*>&)
{
    // The frame itself has the last word on the input size. This must come before the box is read,
    // since a new size may reset it.
    if (in->width != m_w || in->height != m_h) {
        setParam("inputWidth", in->width);
        setParam("inputHeight", in->height);
    }
    const bool whole = m_box.left == 0 && m_box.top == 0 && m_box.width() == m_w && m_box.height() == m_h;
    const bool pad = m_padTop || m_padLeft || m_padRight || m_padBottom;
    if (whole && !pad)
        return {};
    std::string d;
    if (!whole)
        d = "crop=w=" + std::to_string(m_box.width()) + ":h=" + std::to_string(m_box.height()) +
            ":x=" + std::to_string(m_box.left) + ":y=" + std::to_string(m_box.top) + ":exact=1";
    // Pad sizes apply to the cropped picture, so pad follows crop in the chain. The right and
    // bottom bars are not named but follow from the total size: 1920x1080 in mode 5 gives w=1920,
    // h=1440, x=0, y=180, which leaves 180 lines below.
    if (pad) {
        if (!d.empty())
            d += ",";
        d += "pad=w=" + std::to_string(m_box.width() + m_padLeft + m_padRight) +
             ":h=" + std::to_string(m_box.height() + m_padTop + m_padBottom) + ":x=" + std::to_string(m_padLeft) +
             ":y=" + std::to_string(m_padTop) + ":color=black";
    }
    return d;
}

// --- deinterlace

Deinterlace::Deinterlace() : KxFilter(Video)
{
    declareParam("deinterlace", Any::String, "top", Any(AnyVector{Any("top"), Any("bottom"), Any("reverse"), Any("bob")}))
        .shown(KxParamControl::DropDown, "Method");
    declareParam("half_size", Any::Int32, 0, Any::pair(0, 1)).shown(KxParamControl::CheckBox, "Half height");
}

// With vertically subsampled chroma the half height must be even, so that both chroma fields
// match: 486 lines give 242 in 4:2:0 but 243 in 4:2:2.
static int halfHeight(int h, int pixFmt)
{
    int sx, sy;
    chromaShift(pixFmt, sx, sy);
    const int half = h / 2;
    return sy ? half & ~1 : half;
}

// Has to agree with the height filterFrame produces, so both use halfHeight.
void Deinterlace::outputSize(int w, int h, int pixFmt, int& outW, int& outH)
{
    outW = w;
    outH = value("half_size").asBool() ? halfHeight(h, pixFmt) : h;
}

// Makes one new picture per input frame by choosing or mixing lines, plane by plane. "top" and
// "bottom" keep one field, "reverse" swaps neighbouring lines and "bob" blends them. No frame is
// held back, so the end of the stream needs no action.
int Deinterlace::filterFrame(const AVFrame* in, std::vector<KxAvFrame>& out)
{
    if (!in)
        return 0;
    // The loops below treat one byte as one sample and compute line lengths on that basis.
    if (!isPlanar8(in->format))
        return _setErr(-1, "deinterlace: needs a planar 8-bit picture, not %s", fmtName(in->format).c_str());
    const std::string method = value("deinterlace").asString();
    const bool half = value("half_size").asBool();
    // Reversed fields swap their order in time; every other method leaves one picture.
    const bool reverse = method == "reverse" && !half;
    // Rewrites the field order to describe the picture being returned. Only "reverse" at full
    // height still has two fields, so top first and bottom first change places; everything else
    // becomes progressive.
    m_curFieldOrder = reverse && m_curFieldOrder == KxFramerate::TopFirst      ? KxFramerate::BottomFirst
                      : reverse && m_curFieldOrder == KxFramerate::BottomFirst ? KxFramerate::TopFirst
                                                                               : KxFramerate::Progressive;
    const int oh = half ? halfHeight(in->height, in->format) : in->height;
    if (oh <= 0)
        return _setErr(-1, "deinterlace: picture too small");
    KxAvFrame o = newVideoFrame(in->format, in->width, oh);
    if (!o)
        return _setErr(-1, "deinterlace: out of memory");
    av_frame_copy_props(o.get(), in);
    // The copied properties bring the input's interlaced flag along, so it has to be cleared after
    // the copy.
    o->interlaced_frame = 0;
    int sx, sy;
    chromaShift(in->format, sx, sy);
    const int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(in->format));
    // Lines count from 0, so the top field has the even lines and the bottom field the odd ones.
    const int parity = method == "bottom" ? 1 : 0;
    for (int p = 0; p < planes; ++p) {
        const bool chroma = p == 1 || p == 2;
        // The input and output line counts are kept apart because they differ at half height: for
        // 576 lines of 4:2:0, a chroma plane goes from 288 lines to 144.
        const int ih = chroma ? AV_CEIL_RSHIFT(in->height, sy) : in->height;
        const int rows = chroma ? AV_CEIL_RSHIFT(oh, sy) : oh;
        const int bytes = chroma ? AV_CEIL_RSHIFT(in->width, sx) : in->width;
        // Full-height "bob" is done for the whole plane at once, so the line loop below meets
        // "bob" only at half height.
        if (method == "bob" && !half) {
            kxBlendLines121(in->data[p], in->linesize[p], o->data[p], o->linesize[p], bytes, rows);
            continue;
        }
        auto line = [&](int y) { return in->data[p] + static_cast<ptrdiff_t>(std::clamp(y, 0, ih - 1)) * in->linesize[p]; };
        for (int y = 0; y < rows; ++y) {
            uint8_t* dst = o->data[p] + static_cast<ptrdiff_t>(y) * o->linesize[p];
            if (method == "bob") {
                // Half height: each pair of lines averaged.
                const uint8_t* a = line(2 * y);
                const uint8_t* b = line(2 * y + 1);
                // The +1 rounds halves up: 10 and 11 give 22 >> 1 = 11.
                for (int x = 0; x < bytes; ++x)
                    dst[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
            } else if (method == "reverse") {
                // At full height y ^ 1 swaps 0 with 1, 2 with 3 and so on; with an odd number of
                // lines the last one stays in place. At half height the odd lines are taken, the
                // same as for "bottom".
                const int src = half ? 2 * y + 1 : ((y ^ 1) < ih ? (y ^ 1) : y);
                std::memcpy(dst, line(src), static_cast<size_t>(bytes));
            } else {
                // Keep one field: every line of it once (half size) or twice.
                const int src = half ? 2 * y + parity : (y & ~1) + parity;
                std::memcpy(dst, line(src), static_cast<size_t>(bytes));
            }
        }
    }
    out.push_back(std::move(o));
    return 0;
}

// --- brightness

Brightness::Brightness()
{
    const Any r = kxMinMax(-1.0, 1.0);
    declareParam("brightness", Any::Double, 0.0, r, KxParamDesc::RangeIsHint).shown(KxParamControl::Slider, "Brightness");
    declareParam("contrast", Any::Double, 0.0, r, KxParamDesc::RangeIsHint).shown(KxParamControl::Slider, "Contrast");
    declareParam("gamma", Any::Double, 0.0, r, KxParamDesc::RangeIsHint).shown(KxParamControl::Slider, "Gamma");
}

// The controls have 0 as their neutral position, but eq is neutral at 1 for contrast and gamma.
// Contrast is therefore 1 + c and gamma 10 to the power g, so -1, 0 and 1 give 0.1, 1 and 10. The
// closing format filter restores the input's pixel format in case eq needed another one.
std::string Brightness::graphDesc(const AVFrame* in, std::vector<const AVFrame*>&)
{
    const double b = value("brightness").asDouble();
    const double c = value("contrast").asDouble();
    const double g = value("gamma").asDouble();
    // With all three controls neutral the frame passes without a graph.
    if (b == 0.0 && c == 0.0 && g == 0.0)
        return {};
    return "eq=brightness=" + num(ffClamp("eq", "brightness", b)) + ":contrast=" +
           num(ffClamp("eq", "contrast", 1.0 + c)) + ":gamma=" + num(ffClamp("eq", "gamma", std::pow(10.0, g))) +
           ",format=pix_fmts=" + fmtName(in->format);
}

// --- logo

// The first picture of a file, decoded, as RGBA; null when there is none.
static KxAvFrame decodeFirstPicture(AVFormatContext* fc)
{
    if (avformat_find_stream_info(fc, nullptr) < 0)
        return nullptr;
    const int si = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (si < 0)
        return nullptr;
    const AVCodec* codec = avcodec_find_decoder(fc->streams[si]->codecpar->codec_id);
    if (!codec)
        return nullptr;
    KxAvCodecContext cc(avcodec_alloc_context3(codec));
    KxAvPacket pkt = kxAvPacketAlloc();
    KxAvFrame f = kxAvFrameAlloc();
    if (!cc || !pkt || !f || avcodec_parameters_to_context(cc.get(), fc->streams[si]->codecpar) < 0 ||
        avcodec_open2(cc.get(), codec, nullptr) < 0)
        return nullptr;
    bool got = false;
    // Reads until the decoder gives its first picture. Packets of other streams and packets it
    // refuses are skipped, and each packet is released before the next is read.
    while (!got && av_read_frame(fc, pkt.get()) >= 0) {
        if (pkt->stream_index == si && avcodec_send_packet(cc.get(), pkt.get()) >= 0)
            got = avcodec_receive_frame(cc.get(), f.get()) >= 0;
        av_packet_unref(pkt.get());
    }
    // A decoder may keep its only picture back until it is told that the input has ended. The null
    // packet does that, and without it some still pictures would seem empty.
    if (!got) {
        avcodec_send_packet(cc.get(), nullptr);
        got = avcodec_receive_frame(cc.get(), f.get()) >= 0;
    }
    if (!got || f->width <= 0 || f->height <= 0)
        return nullptr;
    KxAvFrame result = newVideoFrame(AV_PIX_FMT_RGBA, f->width, f->height);
    // Both sides have the same size, so only the pixel format is converted and the simplest
    // scaling method is enough.
    KxSwsContext sws(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                    f->height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr));
    if (!sws || !result)
        return nullptr;
    sws_scale(sws.get(), f->data, f->linesize, 0, f->height, result->data, result->linesize);
    return result;
}

// Returns null and fills err on failure; err is left untouched on success.
KxAvFrame loadPicture(const std::string& path, std::string& err)
{
    KxAvInputContext fc;
    if (kxAvOpenInput(fc, path.c_str(), nullptr, nullptr) < 0) {
        err = "cannot open " + path;
        return nullptr;
    }
    KxAvFrame result = decodeFirstPicture(fc.get());
    if (!result)
        err = "cannot decode a picture from " + path;
    return result;
}

Logo::Logo()
{
    declareParam("filename", Any::Invalid, Any("")).shown(KxParamControl::OpenFile, "Logo picture (PNG)", Any::String);
    declareParam("xpos", Any::Int32, 16).shown(KxParamControl::EditBox, "X position");
    declareParam("ypos", Any::Int32, 16).shown(KxParamControl::EditBox, "Y position");
    declareParam("right", Any::Int32, 1, Any::pair(0, 1)).shown(KxParamControl::CheckBox, "X from the right edge");
    declareParam("bottom", Any::Int32, 0, Any::pair(0, 1)).shown(KxParamControl::CheckBox, "Y from the bottom edge");
    declareParam("w", Any::Int32, 0, Any(), KxParamDesc::ReadOnly);
    declareParam("h", Any::Int32, 0, Any(), KxParamDesc::ReadOnly);
    declareParam("reset", Any::Int32, 0, Any(), KxParamDesc::NoStore);
    setParam("_front", 0);
}

Logo::~Logo() = default;

bool Logo::onGetParam(const char* n, Any& v)
{
    if (!std::strcmp(n, "w") || !std::strcmp(n, "h")) {
        // Both are 0 while no logo is loaded. The first letter is enough to tell them apart, as
        // the names were compared above.
        v = Any(m_logo ? (n[0] == 'w' ? m_logo->width : m_logo->height) : 0);
        return true;
    }
    return KxFilter::onGetParam(n, v);
}

// Handles the two names that do more than store a value. Returning false leaves the others to the
// caller.
bool Logo::onSetParam(const char* n, const Any& v, int& rc)
{
    if (!std::strcmp(n, "filename")) {
        if (!v.isText())
            return rc = _setErr(-1, "logo: filename takes a text"), true;
        const std::string path = v.asString();
        KxAvFrame pic;
        // The picture is loaded before any member changes, so a file that fails leaves the
        // previous logo and its name in place. An empty path skips loading and removes the logo.
        if (!path.empty()) {
            std::string err;
            pic = loadPicture(path, err);
            if (!pic)
                return rc = _setErr(-1, "logo: %s", err.c_str()), true;
        }
        m_logo = std::move(pic);
        value("filename") = Any(path);
        // A new picture of the same size and position gives the same description, so without this
        // flag the graph would go on showing the old one.
        m_dirty = true;
        rc = 0;
        return true;
    }
    if (!std::strcmp(n, "reset")) {
        // The same values as the defaults in the constructor; keep the two in step. The chosen
        // picture is not touched.
        value("xpos") = Any(16);
        value("ypos") = Any(16);
        value("right") = Any(1);
        value("bottom") = Any(0);
        m_dirty = true;
        rc = 0;
        return true;
    }
    return false;
}

std::string Logo::graphDesc(const AVFrame* in, std::vector<const AVFrame*>& extra)
{
    if (!m_logo)
        return {};
    // The logo is the first extra picture and appears in the graph as [x0]. Only a pointer is
    // handed over; m_logo remains the owner.
    extra.push_back(m_logo.get());
    const int xpos = value("xpos").asInt(), ypos = value("ypos").asInt();
    // From the right edge, xpos is the gap beside the logo: a logo 200 wide in a 1920 frame with
    // xpos 16 starts at 1704. The logo is a single picture, so eof_action=repeat keeps it on show
    // for all later frames.
    const int x = value("right").asBool() ? in->width - m_logo->width - xpos : xpos;
    const int y = value("bottom").asBool() ? in->height - m_logo->height - ypos : ypos;
    return "[in][x0]overlay=x=" + std::to_string(x) + ":y=" + std::to_string(y) +
           ":eof_action=repeat:format=" + overlayFormat(in->format) + ",format=pix_fmts=" + fmtName(in->format) +
           "[out]";
}

// --- animated logo

AnimatedLogo::AnimatedLogo()
{
    // The positions' range is a hint for other front-ends; the edit boxes offer no span.
    declareParam("filename", Any::Invalid, Any("")).shown(KxParamControl::OpenFile, "Logo movie", Any::String);
    declareParam("loop", Any::Int32, 1, Any::pair(0, 1)).shown(KxParamControl::CheckBox, "Loop");
    declareParam("alpha", Any::Double, 1.0, kxMinMax(0.0, 1.0), KxParamDesc::RangeIsHint)
        .shown(KxParamControl::Slider, "Opacity");
    declareParam("scale", Any::Int32, 100, kxMinMax(25, 100), KxParamDesc::RangeIsHint)
        .shown(KxParamControl::Slider, "Scale [%]");
    declareParam("xpos", Any::Int32, 16, kxMinMax(0, 4096), KxParamDesc::RangeIsHint)
        .shown(KxParamControl::EditBox, "X position")
        .span(Any());
    declareParam("ypos", Any::Int32, 16, kxMinMax(0, 4096), KxParamDesc::RangeIsHint)
        .shown(KxParamControl::EditBox, "Y position")
        .span(Any());
    setParam("_front", 0);
}

// The graph reads the movie itself: its times are shifted to start at 0, then it is scaled, given
// an alpha channel, faded and laid over the input. When the movie ends, eof_action=pass lets the
// input through without a logo. The movie filter takes 0 as "loop forever" and 1 as "play once".
std::string AnimatedLogo::graphDesc(const AVFrame* in, std::vector<const AVFrame*>&)
{
    // A filename that isn't text is treated like an empty one, and the frame passes unchanged.
    const std::string path = value("filename").isText() ? value("filename").asString() : std::string();
    if (path.empty())
        return {};
    // Dividing by 200 and doubling the whole part gives even sizes, as 4:2:0 with alpha wants: a
    // width of 101 at 50 percent is trunc(25.25) * 2 = 50.
    const int scale = value("scale").asInt();
    const double alpha = ffClamp("colorchannelmixer", "aa", value("alpha").asDouble());
    // The movie is opened as the file of that name, never as a protocol its name may spell
    // or a pattern of numbered pictures.
    return "movie=filename=" + ffEscape(kxav::fileUrl(path)) +
           ":format_opts=" + ffEscape(kxav::fileOnlyFilterOptions()) + ":loop=" + (value("loop").asBool() ? "0" : "1") +
           ",setpts=PTS-STARTPTS,scale=w=trunc(iw*" + std::to_string(scale) + "/200)*2:h=trunc(ih*" +
           std::to_string(scale) + "/200)*2,format=yuva420p,colorchannelmixer=aa=" + num(alpha) +
           "[lg];[in][lg]overlay=x=" + std::to_string(value("xpos").asInt()) +
           ":y=" + std::to_string(value("ypos").asInt()) + ":eof_action=pass:format=" + overlayFormat(in->format) +
           ",format=pix_fmts=" + fmtName(in->format) + "[out]";
}

// --- timecode

Timecode::Timecode()
{
    declareParam("mode", Any::String, "Timecode", Any(AnyVector{Any("Timecode"), Any("Frame Number")}))
        .shown(KxParamControl::DropDown, "Show");
    setParam("_front", 0);
}

std::string Timecode::graphDesc(const AVFrame* in, std::vector<const AVFrame*>&)
{
    // The graph stays the same from frame to frame: each frame's time stamp carries what is
    // printed (set in beforePush), and drawtext's own expansion prints it. Frame numbers
    // come as the stamp itself; timecodes as milliseconds, printed "h:mm:ss:mmm" the way
    // KxTimecode prints them.
    const bool frames = value("mode") == "Frame Number";
    // The text grows with the picture but never falls below 10: 1080 lines give a size of 67, with
    // a box border of 67 / 4 = 16.
    const int size = std::max(10, in->height / 16);
    // drawtext gives t in seconds as a floating-point number, so t*1000 may land just below the
    // whole stamp. Adding 0.5 before cutting off the fraction recovers it.
    static const char* const kMs = "trunc(t*1000+0.5)";
    const std::string ms(kMs);
    // A stamp of 3723045 prints as 1:02:03:045. The escaped colons reach drawtext as part of the
    // text instead of ending the option.
    const std::string text =
        frames ? "'%{eif\\:" + ms + "\\:d}'"
               : "'%{eif\\:trunc(" + ms + "/3600000)\\:d}\\:%{eif\\:mod(trunc(" + ms +
                     "/60000),60)\\:d\\:2}\\:%{eif\\:mod(trunc(" + ms + "/1000),60)\\:d\\:2}\\:%{eif\\:mod(" +
                     ms + ",1000)\\:d\\:3}'";
    return "drawtext=text=" + text + ":fontsize=" + std::to_string(size) +
           ":fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=" + std::to_string(size / 4) +
           ":x=(w-tw)/2:y=h-th-" + std::to_string(size) + ",format=pix_fmts=" + fmtName(in->format);
}

// Chooses the number that is printed: a frame number, or a time in milliseconds. A negative
// position means unknown. Times are never negative, because they are held at 0.
int64_t Timecode::stampOf(int64_t position, const KxFramerate& rate, const MediaTime& pts, int64_t counter,
                          bool frameNumber)
{
    if (frameNumber)
        return position >= 0 ? position : counter;
    // The frame's timecode from its number and rate; without them its time (truncated to
    // the millisecond, as printPos does).
    if (position >= 0 && rate.isValid())
        return std::max<int64_t>(0, KxTimecode(position, rate).msecs(rate.df()));
    return std::max<int64_t>(0, pts.ticks() / (MediaTime::TicksPerSecond / 1000));
}

void Timecode::beforePush(AVFrame* f)
{
    const bool frames = value("mode") == "Frame Number";
    // The counter test lets the first frame through to stampOf, since a zero time is normal there.
    // Later frames with a zero time and no number would otherwise all print the same stamp.
    if (!frames && m_curPosition < 0 && m_curPts.isZero() && m_counter > 0) {
        // Neither number nor time: count frames at the frame's rate (25 when unknown).
        f->pts = frameMs();
        return;
    }
    f->pts = stampOf(m_curPosition, m_curRate, m_curPts, m_counter, frames);
}

// --- subtitle

// The character sets of a subtitle file: the name the user picks from, and the name the
// subtitle reader knows.
struct EncodingName {
    // The value stored in the "encoding" parameter. It is looked up, not used as an index, so
    // entries may be reordered but an id in use must keep its meaning.
    int id;
    const char* name;
    const char* charset;
};
static const EncodingName kEncodings[] = {
    {0, "Unicode (UTF-8)", "UTF-8"},
    {1, "Western European (ISO 8859-1)", "ISO-8859-1"},
    {2, "Western European (Windows-1252)", "WINDOWS-1252"},
    {3, "Central European (ISO 8859-2)", "ISO-8859-2"},
    {4, "Central European (Windows-1250)", "WINDOWS-1250"},
    {5, "Cyrillic (Windows-1251)", "WINDOWS-1251"},
    {6, "Cyrillic (KOI8-R)", "KOI8-R"},
    {7, "Greek (ISO 8859-7)", "ISO-8859-7"},
    {8, "Japanese (Shift-JIS)", "SHIFT_JIS"},
    {9, "Chinese (GB18030)", "GB18030"},
    {10, "Traditional Chinese (Big5)", "BIG5"},
    {11, "Korean (EUC-KR)", "EUC-KR"},
    {12, "Unicode (UTF-16)", "UTF-16"},
};

Subtitle::Subtitle()
{
    AnyVector encodings;
    // The choices are given as pairs of identifier and name; the charset stays internal and is
    // looked up again in graphDesc.
    for (const EncodingName& e : kEncodings)
        encodings.append(Any(AnyDict{{"identifier", Any(e.id)}, {"name", Any(e.name)}}));
    declareParam("subtitle_filename", Any::Invalid, Any(std::u16string()));
    declareParam("framerate", Any::Framerate, Any(KxFramerate(25, 1)));
    declareParam("encoding", Any::Int32, 0, Any(encodings), KxParamDesc::RangeIsHint);
    declareParam("font_filename", Any::Invalid, Any(std::u16string()))
        .shown(KxParamControl::OpenFile, "Font file", Any::WString);
    declareParam("font_size", Any::Int32, 24, kxMinMax(6, 200), KxParamDesc::RangeIsHint)
        .shown(KxParamControl::EditBox, "Font size [px]");
    declareParam("delay", Any::Double, 0.0).shown(KxParamControl::EditBox, "Delay [ms]");
    declareParam("speed", Any::Double, 1.0, kxMinMax(0.5, 2.0), KxParamDesc::RangeIsHint)
        .shown(KxParamControl::EditBox, "Relative speed");
    setParam("_position", 999);
    setParam("_front", 0);
}

std::string Subtitle::graphDesc(const AVFrame*, std::vector<const AVFrame*>&)
{
    const Any& f = value("subtitle_filename");
    const std::string path = f.isText() ? f.asString() : std::string();
    if (path.empty())
        return {};
    // An id that isn't in the table leaves UTF-8 in force.
    const char* enc = "UTF-8";
    for (const EncodingName& e : kEncodings)
        if (e.id == value("encoding").asInt())
            enc = e.charset;
    std::string style = "Fontsize=" + std::to_string(value("font_size").asInt() / 2);
    std::string d = "subtitles=filename=" + ffEscape(kxav::fileUrl(path)) + ":charenc=" + enc;
    const Any& font = value("font_filename");
    const std::string fontPath = font.isText() ? font.asString() : std::string();
    if (!fontPath.empty()) {
        d += ":fontsdir=" + ffEscape(KxFile::dirName(fontPath));
        style += ",FontName=" + KxFile::baseName(fontPath);
    }
    // The style is escaped as a whole once it is complete, because the comma before FontName would
    // otherwise end the filter.
    d += ":force_style=" + ffEscape(style);
    return d;
}

// The subtitle filter picks its text by the frame's stamp, so delay and speed are applied there.
// With a delay of 500 ms, the frame at 10000 ms shows the text for 9500 ms, so text appears later;
// at speed 2 it shows the text for 19000 ms.
void Subtitle::beforePush(AVFrame* f)
{
    // The lower limit keeps the stamps moving forward if the speed is zero or negative.
    const double speed = std::max(0.01, value("speed").asDouble());
    f->pts = static_cast<int64_t>(std::llround((frameMs() - value("delay").asDouble()) * speed));
}

// --- scaler

Scaler::Scaler() : KxFilter(Video)
{
    // Zero means "as the input" for the size and the FOURCC, and for frameAspect it means that no
    // aspect is enforced.
    declareParam("outWidth", Any::Int32, 0);
    declareParam("outHeight", Any::Int32, 0);
    declareParam("FOURCC", Any::Int32, 0);
    declareParam("frameAspect", Any::Double, 0.0);
    declareParam("interlaced", Any::Int32, 0, Any::pair(0, 1));
    declareParam("_scaler_flags", Any::Int32, SWS_BICUBIC, Any(), KxParamDesc::Hidden);
}

Scaler::~Scaler() = default;

// Zero and codes without a known pixel format both keep the input's format.
static int scalerPixFmt(uint32_t fourcc, int fallback)
{
    if (fourcc == 0)
        return fallback;
    if (fourcc == kxFourcc('B', 'G', 'R', 'A') || fourcc == KX_FOURCC_BGR4)
        return AV_PIX_FMT_BGRA;
    const int f = KxFrame::pixFmtFromFourcc(fourcc);
    return f >= 0 ? f : fallback;
}

// Each side falls back by itself: outWidth 1280 with outHeight 0 turns 1920x1080 into 1280x1080,
// without keeping the proportions.
void Scaler::outputSize(int w, int h, int pixFmt, int& outW, int& outH)
{
    outW = value("outWidth").asInt() > 0 ? value("outWidth").asInt() : w;
    outH = value("outHeight").asInt() > 0 ? value("outHeight").asInt() : h;
}

// Takes one of three ways: fitting with an aspect or separate fields, passing the frame on when
// nothing changes, or a plain conversion.
int Scaler::filterFrame(const AVFrame* in, std::vector<KxAvFrame>& out)
{
    if (!in)
        return 0;
    int ow, oh;
    outputSize(in->width, in->height, in->format, ow, oh);
    const int fmt = scalerPixFmt(static_cast<uint32_t>(value("FOURCC").asInt()), in->format);
    const double frameAspect = value("frameAspect").asDouble();
    // An interlaced picture for an interlaced output keeps its fields apart, as the encoders
    // keep them.
    const bool byField = value("interlaced").asBool() && m_curFieldOrder != 0 && oh != in->height;
    // Separate fields matter only when the height changes. At an equal height each line stays in
    // its own field anyway.
    if (frameAspect > 0 || byField) {
        KxAvFrame o = m_fit.fit(in, ow, oh, fmt, frameAspect, value("_scaler_flags").asInt(), byField);
        if (!o)
            return _setErr(-1, "scaler: cannot fit %s %dx%d into %s %dx%d", fmtName(in->format).c_str(), in->width,
                           in->height, fmtName(fmt).c_str(), ow, oh);
        if (o->data[0] != in->data[0]) // a new picture, not the input passed on
            av_frame_copy_props(o.get(), in);
        // Set after the properties are copied, which would overwrite it. It is the pixel shape
        // that gives the wanted frame shape: 16:9 at 720x576 is 1.7778 * 576 / 720 = 1.4222, or
        // 64/45.
        if (frameAspect > 0)
            o->sample_aspect_ratio = av_d2q(frameAspect * oh / ow, 100000);
        out.push_back(std::move(o));
        return 0;
    }
    // Nothing to convert, so the output is a new reference to the same pixels.
    if (ow == in->width && oh == in->height && fmt == in->format) {
        out.emplace_back(av_frame_clone(in));
        return 0;
    }
    // The call either returns the old context or frees it and makes a new one. m_sws must
    // therefore give up ownership first, or it would free the old context a second time.
    m_sws.reset(sws_getCachedContext(m_sws.release(), in->width, in->height, static_cast<AVPixelFormat>(in->format), ow, oh,
                                     static_cast<AVPixelFormat>(fmt), value("_scaler_flags").asInt(), nullptr, nullptr,
                                     nullptr));
    if (!m_sws)
        return _setErr(-1, "scaler: cannot convert %s %dx%d to %s %dx%d", fmtName(in->format).c_str(), in->width,
                       in->height, fmtName(fmt).c_str(), ow, oh);
    // Packed RGB output keeps lines of exactly width * bytes per pixel, so a display image
    // can be laid over plane 0 as it is.
    const bool packed = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(fmt)) == 1;
    KxAvFrame o = newVideoFrame(fmt, ow, oh, packed ? 1 : 32);
    if (!o)
        return _setErr(-1, "scaler: out of memory");
    av_frame_copy_props(o.get(), in);
    sws_scale(m_sws.get(), in->data, in->linesize, 0, in->height, o->data, o->linesize);
    out.push_back(std::move(o));
    return 0;
}

} // namespace kxf
