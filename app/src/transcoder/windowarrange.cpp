/*
 * Works out outer window rectangles in floating point, in screen coordinates, and turns them into
 * client rectangles only at the end. The shape of the area and the two visibility flags choose
 * between a log column on the right, a strip below the main window, or the main window alone. No
 * state is kept and no window is touched.
 */
#include "windowarrange.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int MinArrangeWidth = 1000;
constexpr double WideMinMainWidth = 1020.0;
constexpr double MinLogColumn = 160.0;
constexpr double MinMainHeight = 576.0;
constexpr double BatchWidthWide = 800.0;
constexpr double BatchWidthNarrow = 700.0;
constexpr int BatchWidthThreshold = 1200;

struct OuterRect {
    double x, y, w, h;
};

QRect clientRect(const OuterRect& r, const WindowFrameExtents& f)
{
    // Each sum is truncated on its own: a left edge of 1024.75 with dx 8 becomes 1032.
    return QRect(static_cast<int>(std::trunc(r.x + f.dx)), static_cast<int>(std::trunc(r.y + f.dy)),
                 static_cast<int>(std::trunc(r.w - f.ew)), static_cast<int>(std::trunc(r.h - f.eh)));
}

} // namespace

WindowArrangement arrangeWindows(const QRect& available, const WindowFrameExtents& frame, bool logVisible,
                                 bool batchVisible)
{
    WindowArrangement out;
    const int width = available.width();
    const int height = available.height();
    // The height test also keeps the ratio below from dividing by zero.
    if (width < MinArrangeWidth || height <= 0)
        return out;
    out.arrange = true;
    const double x0 = available.x();
    const double y0 = available.y();
    const double W = width;
    const double H = height;
    const double ratio = W / H;
    // The two distances are equal at about 1.467: 1920x1040 (1.85) is wide, 1280x1024 (1.25) is
    // not.
    const bool wide = std::fabs(ratio - 1.6) < std::fabs(ratio - 4.0 / 3.0);

    OuterRect main{x0, y0, W, H};
    OuterRect log{};
    OuterRect batch{};
    if (wide && logVisible) {
        // With W = 1280 three quarters would be 960, so the main window gets 1020 and the log 260.
        const double mainW = std::max(0.75 * W, WideMinMainWidth);
        const double logW = std::max(W - mainW, MinLogColumn);
        log = {x0 + W - logW, y0, logW, H};
        double mainH = H;
        if (batchVisible) {
            mainH = std::max(0.75 * H, MinMainHeight);
            batch = {x0, y0 + mainH, BatchWidthWide, H - mainH};
        }
        main = {x0, y0, mainW, mainH};
    } else if (logVisible || batchVisible) {
        // Wide areas showing only the batch window come here too. H = 700 gives 576 instead of
        // 525, leaving a strip of 124.
        const double mainH = std::max(0.75 * H, MinMainHeight);
        main = {x0, y0, W, mainH};
        const double top = y0 + mainH;
        const double stripH = H - mainH;
        const double batchW = width >= BatchWidthThreshold ? BatchWidthWide : BatchWidthNarrow;
        if (batchVisible && logVisible) {
            batch = {x0, top, batchW, stripH};
            log = {x0 + batchW, top, W - batchW, stripH};
        } else if (batchVisible) {
            batch = {x0, top, batchW, stripH};
        } else {
            // Integer half, set against the right edge: a width of 1367 gives 683, starting at x0
            // + 684.
            const int half = width / 2;
            log = {x0 + W - half, top, static_cast<double>(half), stripH};
        }
    }
    out.main = clientRect(main, frame);
    out.placeLog = logVisible;
    out.placeBatch = batchVisible;
    if (logVisible)
        out.log = clientRect(log, frame);
    if (batchVisible)
        out.batch = clientRect(batch, frame);
    return out;
}
