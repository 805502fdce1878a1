// Interlaced pictures brought to the output's field order.

#include "fieldorder.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace kxff {

// Shifts every plane of the frame in place by one line, which turns even lines into odd ones and
// so swaps the fields' places. The frame is made writable first, since its buffers may be shared
// with other references.
int toFieldOrder(AVFrame* f, int from, int to)
{
    const bool down = from == 1 && to == 2;
    if (!down && !(from == 2 && to == 1))
        return 0;
    const AVPixelFormat fmt = static_cast<AVPixelFormat>(f->format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
    if (!d)
        return 0;
    if (const int r = av_frame_make_writable(f); r < 0)
        return r;
    for (int p = 0; p < 4 && f->data[p]; ++p) {
        // In interlaced chroma the lines take turns between the fields, as the luma lines do.
        const bool chroma = (p == 1 || p == 2) && !(d->flags & AV_PIX_FMT_FLAG_RGB);
        const int h = chroma ? AV_CEIL_RSHIFT(f->height, d->log2_chroma_h) : f->height;
        const int bytes = av_image_get_linesize(fmt, f->width, p);
        // The edge line is refilled from two lines away, which takes at least three lines.
        if (h < 3 || bytes <= 0)
            continue;
        const ptrdiff_t step = f->linesize[p];
        uint8_t* line0 = f->data[p];
        auto line = [&](int y) { return line0 + y * step; };
        if (down) {
            for (int y = h - 1; y >= 1; --y)
                std::memcpy(line(y), line(y - 1), static_cast<size_t>(bytes));
            std::memcpy(line(0), line(2), static_cast<size_t>(bytes));
        } else {
            // Runs downwards for the same reason: 0 1 2 3 become 1 2 3 2.
            for (int y = 0; y < h - 1; ++y)
                std::memcpy(line(y), line(y + 1), static_cast<size_t>(bytes));
            std::memcpy(line(h - 1), line(h - 3), static_cast<size_t>(bytes));
        }
    }
    return 0;
}

} // namespace kxff
