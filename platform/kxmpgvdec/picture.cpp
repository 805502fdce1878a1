/*
 * Turns a decoded frame into the pixel layout named by the output description's FourCC. The write
 * method looks the code up in a table, narrows the source to one field if asked, and then takes
 * one of two routes. A frame that already has the right format and size is copied plane by plane;
 * otherwise libswscale converts it into a scratch picture whose described part is copied out.
 * Range limiting runs last, in place on the caller's memory. The scaler context and scratch buffer
 * stay in the object between calls, so one writer serves one call at a time.
 */
#include "picture.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace kxmpgv {

namespace {

// Puts the first character in the lowest byte, so 'Y','V','1','2' gives 0x32315659. The inner cast
// to uint8_t stops a negative char from spreading sign bits over the other characters.
constexpr uint32_t fourcc(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

struct Target {
    uint32_t code;
    AVPixelFormat fmt;
    bool swapChroma; // YV12: V plane before U
    bool clampYuv;   // Y 16-235, Cb/Cr 16-240
    bool clampRgb;   // RGB 16-235
};

// Codes compare exactly, case included: YUYV and YuYv share a pixel format and differ only in the
// clamp flag. Both clamp flags appear on packed formats only, and clampRows relies on that by
// touching plane 0 alone.
constexpr Target kTargets[] = {
    {fourcc('Y', 'V', '1', '2'), AV_PIX_FMT_YUV420P, true, false, false},
    {fourcc('I', '4', '2', '0'), AV_PIX_FMT_YUV420P, false, false, false},
    {fourcc('Y', 'U', 'Y', '2'), AV_PIX_FMT_YUYV422, false, false, false},
    {fourcc('Y', 'U', 'Y', 'V'), AV_PIX_FMT_YUYV422, false, false, false},
    {fourcc('Y', 'u', 'Y', 'v'), AV_PIX_FMT_YUYV422, false, true, false},
    {fourcc('U', 'Y', 'V', 'Y'), AV_PIX_FMT_UYVY422, false, false, false},
    {fourcc('B', 'G', 'R', '3'), AV_PIX_FMT_BGR24, false, false, false},
    {fourcc('R', '5', '6', '5'), AV_PIX_FMT_RGB565LE, false, false, false},
    {fourcc('R', '5', '5', '5'), AV_PIX_FMT_RGB555LE, false, false, false},
    {fourcc('B', 'G', 'R', '4'), AV_PIX_FMT_BGR0, false, false, false},
    {fourcc('B', 'G', 'R', 'A'), AV_PIX_FMT_BGRA, false, false, false},
    {fourcc('R', '3', '2', 'C'), AV_PIX_FMT_BGR0, false, false, true},
};

const Target* findTarget(uint32_t code)
{
    for (const Target& t : kTargets)
        if (t.code == code)
            return &t;
    return nullptr;
}

uint8_t clip(uint8_t v, uint8_t lo, uint8_t hi)
{
    return std::min(std::max(v, lo), hi);
}

// YUV samples are cut off at the limits, while RGB samples are scaled into the range: 0 becomes
// 16, 128 becomes 125 and 255 becomes 235. In the YUV layout even bytes are Y and odd bytes
// chroma; in the RGB layout the fourth byte of a pixel is left alone.
void clampRows(const KxVideoOutput& out, const Target& t)
{
    for (int y = 0; y < out.height; ++y) {
        uint8_t* row = out.plane[0] + static_cast<ptrdiff_t>(y) * out.pitch[0];
        if (t.clampYuv) {
            for (int x = 0; x + 1 < out.width * 2; x += 2) {
                row[x] = clip(row[x], 16, 235);
                row[x + 1] = clip(row[x + 1], 16, 240);
            }
        } else if (t.clampRgb) {
            for (int x = 0; x < out.width * 4; ++x)
                if ((x & 3) != 3)
                    row[x] = static_cast<uint8_t>(16 + row[x] * 219 / 255);
        }
    }
}

} // namespace

bool PictureWriter::write(const AVFrame* frame, const KxVideoOutput& out, uint32_t halfWord)
{
    const Target* t = findTarget(out.fourcc);
    if (!t || !out.plane[0] || out.width <= 0 || out.height <= 0 || !frame)
        return false;
    const auto srcFmt = static_cast<AVPixelFormat>(frame->format);
    // Only the two field bits matter here; the scaling follows from the size in the description.
    // With both bits set the bottom field wins.
    const bool field = (halfWord & (KXV_TOP_FIELD | KXV_BOTTOM_FIELD)) != 0;
    const int fieldOffset = (halfWord & KXV_BOTTOM_FIELD) ? 1 : 0;
    int srcH = frame->height;
    const uint8_t* src[4] = {frame->data[0], frame->data[1], frame->data[2], nullptr};
    int srcStride[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2], 0};
    if (field) {
        srcH = frame->height / 2;
        for (int i = 0; i < 3; ++i) {
            src[i] += fieldOffset * frame->linesize[i];
            srcStride[i] *= 2;
        }
    }
    uint8_t* dst[4] = {out.plane[0], out.plane[1], out.plane[2], nullptr};
    int dstStride[4] = {out.pitch[0], out.pitch[1], out.pitch[2], 0};
    // From here on index 1 is U and index 2 is V, as FFmpeg orders them. Pointer and pitch must be
    // swapped together, since the two chroma pitches may differ.
    if (t->swapChroma) {
        std::swap(dst[1], dst[2]);
        std::swap(dstStride[1], dstStride[2]);
    }
    // Same size and format: plain copies.
    if (srcFmt == t->fmt && !field && frame->width == out.width && frame->height == out.height) {
        for (int p = 0; p < 3; ++p) {
            const int w = p ? out.width / 2 : out.width;
            const int h = p ? out.height / 2 : out.height;
            if (!dst[p])
                return false;
            for (int y = 0; y < h; ++y)
                std::memcpy(dst[p] + static_cast<ptrdiff_t>(y) * dstStride[p], src[p] + static_cast<ptrdiff_t>(y) * srcStride[p],
                            static_cast<size_t>(w));
        }
        return true;
    }
    const bool planar = t->fmt == AV_PIX_FMT_YUV420P;
    if (planar && (!dst[1] || !dst[2]))
        return false;
    // FFmpeg hands the context back while it still fits, else frees it and makes another.
    m_sws.reset(sws_getCachedContext(m_sws.release(), frame->width, srcH, srcFmt, out.width, out.height, t->fmt, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr));
    if (!m_sws)
        return false;
    // libswscale writes chroma planes of an odd width or height one column and one row
    // larger than the description's (width / 2 by height / 2), and may write past the end of
    // a line, in blocks, which only a padded line can take: it writes a picture of the
    // decoder's own, whose described part is copied.
    uint8_t* own[4] = {};
    int ownStride[4] = {};
    const int size = av_image_get_buffer_size(t->fmt, out.width, out.height, 64);
    if (size <= 0)
        return false;
    // The buffer is kept for the next picture, so a run of equal sizes allocates once. The extra
    // 64 bytes leave room behind the last line for block writes.
    m_scratch.resize(static_cast<size_t>(size) + 64);
    if (av_image_fill_arrays(own, ownStride, m_scratch.data(), t->fmt, out.width, out.height, 64) < 0)
        return false;
    sws_scale(m_sws.get(), src, srcStride, 0, srcH, own, ownStride);
    if (planar) {
        for (int p = 0; p < 3; ++p)
            av_image_copy_plane(dst[p], dstStride[p], own[p], ownStride[p], p ? out.width / 2 : out.width,
                                p ? out.height / 2 : out.height);
    } else {
        // The scratch lines are padded to 64 bytes, so a YUY2 line of 720 pixels takes 1472 bytes
        // of which 1440 are picture. Only the picture bytes go out, and no more than the pitch
        // holds; abs is needed because bottom-up pitches are negative.
        const int line = std::min(av_image_get_linesize(t->fmt, out.width, 0), std::abs(dstStride[0]));
        av_image_copy_plane(dst[0], dstStride[0], own[0], ownStride[0], line, out.height);
    }
    if (t->clampYuv || t->clampRgb)
        clampRows(out, *t);
    return true;
}

} // namespace kxmpgv
