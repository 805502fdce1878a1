// Pictures as players show them: a stream's display matrix applied to its pictures.

#include "displayturn.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace kxff {

namespace {

// A coefficient of the matrix's rotation part (16.16): -1, 0 or 1, or 2 for any other value.
int unitOf(int32_t v)
{
    constexpr int64_t one = 1 << 16;
    constexpr int64_t slack = one / 256;
    const int64_t x = v;
    if (std::llabs(x) <= slack)
        return 0;
    if (std::llabs(x - one) <= slack)
        return 1;
    if (std::llabs(x + one) <= slack)
        return -1;
    return 2;
}

bool isChroma(const AVPixFmtDescriptor* d, int component)
{
    return !(d->flags & AV_PIX_FMT_FLAG_RGB) && (component == 1 || component == 2);
}

// True when every plane of the format is an array of elements of one size, each element
// one pixel's (or one chroma sample's) values, and the subsampling survives the turn.
bool movable(const AVPixFmtDescriptor* d, bool transpose)
{
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL)))
        return false;
    if (transpose && d->log2_chroma_w != d->log2_chroma_h)
        return false;
    const bool subsampled = d->log2_chroma_w || d->log2_chroma_h;
    for (int c = 0; c < d->nb_components; ++c)
        for (int o = 0; o < d->nb_components; ++o) {
            if (d->comp[c].plane != d->comp[o].plane)
                continue;
            if (d->comp[c].step != d->comp[o].step || (subsampled && isChroma(d, c) != isChroma(d, o)))
                return false;
        }
    return true;
}

// Plane of a turned picture from the plane of the stored one: element (x, y) of the turned
// plane (`w` x `h` elements of E bytes) is found by undoing the mirrors, then the transpose.
template <int E>
void movePlane(const uint8_t* src, int srcLine, uint8_t* dst, int dstLine, int w, int h, const PictureTurn& t, int e)
{
    const int size = E ? E : e;
    for (int y = 0; y < h; ++y) {
        const int sy = t.vflip ? h - 1 - y : y;
        uint8_t* out = dst + static_cast<ptrdiff_t>(y) * dstLine;
        for (int x = 0; x < w; ++x) {
            const int sx = t.hflip ? w - 1 - x : x;
            const uint8_t* from = t.transpose ? src + static_cast<ptrdiff_t>(sx) * srcLine + static_cast<ptrdiff_t>(sy) * size
                                              : src + static_cast<ptrdiff_t>(sy) * srcLine + static_cast<ptrdiff_t>(sx) * size;
            std::memcpy(out + static_cast<ptrdiff_t>(x) * size, from, static_cast<size_t>(size));
        }
    }
}

void moveAnyPlane(const uint8_t* src, int srcLine, uint8_t* dst, int dstLine, int w, int h, const PictureTurn& t, int e)
{
    switch (e) {
    case 1: movePlane<1>(src, srcLine, dst, dstLine, w, h, t, e); break;
    case 2: movePlane<2>(src, srcLine, dst, dstLine, w, h, t, e); break;
    case 4: movePlane<4>(src, srcLine, dst, dstLine, w, h, t, e); break;
    default: movePlane<0>(src, srcLine, dst, dstLine, w, h, t, e); break;
    }
}

// `in` as planar 4:4:4 of its depth, for formats whose pixels cannot be moved as they are.
KxAvFrame toPlanar444(const AVFrame* in)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(in->format));
    const AVPixelFormat to = d && d->comp[0].depth > 8 ? AV_PIX_FMT_YUV444P16 : AV_PIX_FMT_YUV444P;
    SwsContext* sws = sws_getContext(in->width, in->height, static_cast<AVPixelFormat>(in->format), in->width,
                                     in->height, to, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws)
        return nullptr;
    KxAvFrame out = kxAvFrameAlloc();
    if (out) {
        out->format = to;
        out->width = in->width;
        out->height = in->height;
        if (av_frame_get_buffer(out.get(), 0) < 0 || av_frame_copy_props(out.get(), in) < 0)
            out.reset();
    }
    if (out)
        sws_scale(sws, in->data, in->linesize, 0, in->height, out->data, out->linesize);
    sws_freeContext(sws);
    return out;
}

} // namespace

PictureTurn turnOfMatrix(const int32_t* m)
{
    PictureTurn t;
    if (!m)
        return t;
    // A stored point (p, q) is shown at (a p + c q, b p + d q).
    const int a = unitOf(m[0]), b = unitOf(m[1]), c = unitOf(m[3]), d = unitOf(m[4]);
    if (b == 0 && c == 0 && std::abs(a) == 1 && std::abs(d) == 1) {
        t.hflip = a < 0;
        t.vflip = d < 0;
    } else if (a == 0 && d == 0 && std::abs(b) == 1 && std::abs(c) == 1) {
        t.transpose = true;
        t.hflip = c < 0;
        t.vflip = b < 0;
    }
    return t;
}

KxAvFrame turnPicture(const AVFrame* in, const PictureTurn& turn)
{
    KxAvFrame converted;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(in->format));
    if (!movable(d, turn.transpose)) {
        converted = toPlanar444(in);
        if (!converted)
            return nullptr;
        in = converted.get();
        d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(in->format));
    }
    KxAvFrame out = kxAvFrameAlloc();
    if (!out)
        return nullptr;
    out->format = in->format;
    out->width = turn.transpose ? in->height : in->width;
    out->height = turn.transpose ? in->width : in->height;
    if (av_frame_get_buffer(out.get(), 0) < 0 || av_frame_copy_props(out.get(), in) < 0)
        return nullptr;
    av_frame_remove_side_data(out.get(), AV_FRAME_DATA_DISPLAYMATRIX);
    if (turn.transpose && in->sample_aspect_ratio.num > 0)
        out->sample_aspect_ratio = AVRational{in->sample_aspect_ratio.den, in->sample_aspect_ratio.num};
    for (int p = 0; p < 4 && out->data[p]; ++p) {
        int component = 0;
        while (component < d->nb_components && d->comp[component].plane != p)
            ++component;
        if (component == d->nb_components)
            continue;
        const bool chroma = isChroma(d, component);
        const int w = chroma ? AV_CEIL_RSHIFT(out->width, d->log2_chroma_w) : out->width;
        const int h = chroma ? AV_CEIL_RSHIFT(out->height, d->log2_chroma_h) : out->height;
        moveAnyPlane(in->data[p], in->linesize[p], out->data[p], out->linesize[p], w, h, turn, d->comp[component].step);
    }
    return out;
}

} // namespace kxff
