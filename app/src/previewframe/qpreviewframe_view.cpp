// The frame view's display side: scale and placement, scroll bars, painting with the
// overlays, crop editing with the mouse and scrolling with the arrow keys.

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "log/log.h"
#include "qpreviewframe.h"

namespace {

// Into [lo, hi]; the maximum wins when the minimum is larger.
int clampTo(int v, int lo, int hi)
{
    return std::min(hi, std::max(v, lo));
}

// A value that is not a number counts as 0. In dragTo this means that a pair of limits the codec
// does not give as numbers holds the value at 0.
int readInt(KxCodec* c, const char* name)
{
    const Any v = c->getParam(name);
    return v.isNumber() ? v.asInt() : 0;
}

// The type is tested before asRect, so a parameter that holds no rectangle gives a default KxRect.
KxRect readBox(KxCodec* c)
{
    const Any v = c->getParam("cropBox");
    return v.type() == Any::Rect ? v.asRect() : KxRect();
}

// The pen draws an empty dash as a dot: an empty first dash or last gap is merged into
// its neighbour across the pattern's end, the start moving by the dash offset.
void setDashes(QPen& pen, QVector<qreal> d)
{
    qreal offset = 0;
    // Four entries are needed so that one dash and gap remain after a pair is removed. Example:
    // 0,3,4,1 becomes 4,4 with offset 8 - 3 = 5, so the line starts 1 unit into the gap and its
    // remaining 3 units come first, as in the pattern given.
    if (d.size() >= 4 && d.first() == 0) {
        const qreal gap = d[1];
        d.remove(0, 2);
        d.last() += gap;
        qreal sum = 0;
        for (qreal v : d)
            sum += v;
        offset = sum - gap;
    } else if (d.size() >= 4 && d.last() == 0) {
        // The last dash runs on into the first: one dash, starting inside it.
        const qreal dash = d[d.size() - 2];
        // Example: 3,4,1,0 becomes 4,4 with offset 1. The line starts with the 3 units left of the
        // joined dash, then comes the gap of 4.
        d.remove(d.size() - 2, 2);
        d.first() += dash;
        offset = dash;
    }
    // Qt's default square cap would lengthen the dashes by half a pen width at both ends and eat
    // into the gaps.
    pen.setCapStyle(Qt::FlatCap);
    pen.setDashPattern(d);
    pen.setDashOffset(offset);
}

// The callers pass picture coordinates, so an edge is caught up to 3 picture pixels away on either
// side. On screen that zone grows and shrinks with the zoom.
bool near(int a, int b)
{
    return std::abs(a - b) < 4;
}

} // namespace

// ------------------------------------------------------------------ scale and placement

double QPreviewFrame::effectivePixelAspect() const
{
    if (m_viewMode == CropView && hasPadding())
        return m_pixelAspect * (4.0 / 3.0) / (16.0 / 9.0);
    return m_pixelAspect;
}

// A set factor wins, and a factor of 0 stands for fit mode. The result is also 0 when there is no
// frame or no target size, so code that divides by the scale has to test for 0 first.
double QPreviewFrame::zoom(bool noFit)
{
    if (m_zoomFactor != 0)
        return m_zoomFactor;
    const QSize t = targetSize();
    if (!m_frame || m_frame->width(0) == 0 || t.width() <= 0 || t.height() <= 0)
        return 0;
    const int availW = width() - 2 * m_margin;
    const int availH = height() - 2 * m_margin;
    // The picture is shown at 1:1 when it is smaller than the room inside the margins in both
    // directions; otherwise it is fitted like in plain fit mode.
    if (m_fitOr100 && t.width() < availW && t.height() < availH)
        return 1.0;
    if (noFit)
        return 0;
    // The scale counts widget pixels per picture column, while rows are shown at scale / aspect;
    // hence the aspect in the height limit. Example: 1920x1080 with square pixels in a room of
    // 960x600 gives min(0.5, 0.556) = 0.5, shown as 960x540.
    const double z = std::min(double(availW) / t.width(), effectivePixelAspect() * availH / t.height());
    // A view smaller than its two margins has a negative room, which would otherwise become a
    // negative scale.
    return std::max(0.0, z);
}

int QPreviewFrame::displayWidth()
{
    if (!m_frame)
        return 0;
    // Rounds to the nearest integer, then clears the lowest bit to get an even width. Example:
    // 1918 at scale 0.5 gives 959, then 958.
    return static_cast<int>(zoom() * targetSize().width() + 0.5) & ~1;
}

int QPreviewFrame::displayHeight()
{
    const double a = effectivePixelAspect();
    if (!m_frame || a == 0)
        return 0;
    return static_cast<int>(zoom() * targetSize().height() / a + 0.5) & ~1;
}

// The reverse of the horizontal mapping in toWidgetRect. The result is not limited to the picture:
// it can be negative or past the right edge, and dragTo clamps what it derives from it. Example:
// margin 1, offset 20 and scale 0.5 turn widget column 121 into 100 / 0.5 = 200.
int QPreviewFrame::toImageX(int x)
{
    const double z = zoom();
    if (z == 0)
        return 0;
    return static_cast<int>((x - m_margin - m_offX) / z + 0.5);
}

int QPreviewFrame::toImageY(int y)
{
    const double z = zoom();
    if (z == 0)
        return 0;
    // Shown rows were divided by the aspect, so it is multiplied back in here. Example: at scale 1
    // and aspect 2, 50 rows below the image's top is picture row 100.
    return static_cast<int>(effectivePixelAspect() * (y - m_margin - m_offY) / z + 0.5);
}

// Right and bottom are the last column and row inside the box, in KxRect as in QRect, so the edges
// are mapped one by one without adding 1. Parts outside the view are kept; drawCropFrame does the
// clipping.
QRect QPreviewFrame::toWidgetRect(const KxRect& r)
{
    const double z = zoom();
    double a = effectivePixelAspect();
    if (a == 0)
        a = 1.0;
    const int left = static_cast<int>(z * r.left + 0.5 + m_offX + m_margin);
    const int right = static_cast<int>(z * r.right + 0.5 + m_offX + m_margin);
    const int top = static_cast<int>((z * r.top + 0.5) / a + m_offY + m_margin);
    const int bottom = static_cast<int>((z * r.bottom + 0.5) / a + m_offY + m_margin);
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

void QPreviewFrame::setZoom(double zoom)
{
    // Cleared before the early return, so that setting the present factor again still ends the
    // fit-or-100% mode. A factor of 0 selects plain fitting.
    m_fitOr100 = false;
    if (zoom == m_zoomFactor)
        return;
    m_zoomFactor = zoom;
    if (m_frame) {
        filtersChanged();
        // recenter works from the size of the image it finds, so it has to come after
        // filtersChanged.
        recenter();
    }
}

void QPreviewFrame::setFitOr100()
{
    // The 0 makes zoom() compute the scale, and the flag adds the stop at 1:1. The flag lasts
    // until the next setZoom or resize.
    m_zoomFactor = 0;
    m_fitOr100 = true;
    if (m_frame) {
        filtersChanged();
        recenter();
    }
}

void QPreviewFrame::recenter()
{
    {
        // The inner block releases the mutex before updateScrollBars, which locks it again; QMutex
        // is not recursive, so holding it there would deadlock.
        QMutexLocker lock(&m_mutex);
        if (m_image) {
            // The offset is negative when the image is larger than the room. Example: an 800 pixel
            // wide view has room for 798, so a 1000 pixel wide image gets (798 - 1000) / 2 = -101
            // and its middle is shown.
            m_offX = (width() - 2 * m_margin - m_image->width()) / 2;
            m_offY = (height() - 2 * m_margin - m_image->height()) / 2;
        } else {
            m_offX = m_offY = 0;
        }
    }
    updateScrollBars();
}

bool QPreviewFrame::anyBarEnabled() const
{
    return (m_hBar && m_hBar->isEnabled()) || (m_vBar && m_vBar->isEnabled());
}

void QPreviewFrame::updateScrollBars()
{
    if (!m_hBar && !m_vBar)
        return;
    int imgW = 0, imgH = 0;
    bool image;
    {
        // The sizes are copied so that the mutex is free again while the bars below are changed
        // and send their signals.
        QMutexLocker lock(&m_mutex);
        image = m_image != nullptr;
        if (image) {
            imgW = m_image->width();
            imgH = m_image->height();
        }
    }
    auto set = [&](QScrollBar* bar, bool& guard, int view, int size, int offset) {
        if (!bar)
            return;
        // setRange and setValue can emit valueChanged. Without the guard, _onHScrollBar and
        // _onVScrollBar would take a passing bar value as the new offset while the bar is still
        // being set up.
        guard = true;
        if (image && view < size) {
            bar->setEnabled(true);
            // The bar's value is the count of image pixels hidden before the view's edge. Example:
            // room 798, image 1000 and offset -101 give the range 0 to 202 and the value 101.
            bar->setRange(0, size - view);
            bar->setPageStep(view);
            bar->setValue(-offset);
        } else {
            // An image that fits drops the bar to 0, but the guard keeps the positive offset that
            // centres it.
            bar->setRange(0, 0);
            bar->setPageStep(0);
            bar->setEnabled(false);
        }
        guard = false;
    };
    set(m_hBar, m_hGuard, width() - 2 * m_margin, imgW, m_offX);
    set(m_vBar, m_vGuard, height() - 2 * m_margin, imgH, m_offY);
    if (image)
        setCursor(anyBarEnabled() ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void QPreviewFrame::setScrollBars(QScrollBar* horizontal, QScrollBar* vertical)
{
    // The bars belong to the caller. Dropping the old connections first keeps replaced bars from
    // moving the picture, and keeps a bar that is passed again from being connected twice. The new
    // bars get their range at the next recenter.
    if (m_hBar)
        disconnect(m_hBar, nullptr, this, nullptr);
    if (m_vBar)
        disconnect(m_vBar, nullptr, this, nullptr);
    m_hBar = horizontal;
    m_vBar = vertical;
    if (m_hBar)
        connect(m_hBar, &QScrollBar::valueChanged, this, &QPreviewFrame::_onHScrollBar);
    if (m_vBar)
        connect(m_vBar, &QScrollBar::valueChanged, this, &QPreviewFrame::_onVScrollBar);
}

void QPreviewFrame::_onHScrollBar()
{
    if (m_hGuard || !m_hBar)
        return;
    m_offX = -m_hBar->value();
    update();
}

void QPreviewFrame::_onVScrollBar()
{
    if (m_vGuard || !m_vBar)
        return;
    m_offY = -m_vBar->value();
    update();
}

void QPreviewFrame::setCropEditing(bool on)
{
    m_cropEditing = on;
    // Without tracking, Qt reports mouse moves only while a button is down, and the hover cursor
    // would not follow. The pixel probe needs tracking too, so switching one of them off must
    // leave it on for the other.
    setMouseTracking(on || m_pixelProbe);
}

void QPreviewFrame::setPixelProbe(bool on)
{
    m_pixelProbe = on;
    setMouseTracking(on || m_cropEditing);
}

// The position reported is that of the shown, scaled image, not of the source picture as toImageX
// would give it. The colour is read under the mutex and reported after it is released.
void QPreviewFrame::probePixel(const QPoint& pos)
{
    int x = 0, y = 0;
    QRgb px = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_image)
            return;
        x = pos.x() - m_margin - m_offX;
        y = pos.y() - m_margin - m_offY;
        // The margin and the free area around a small image have no pixel to read.
        if (x < 0 || y < 0 || x >= m_image->width() || y >= m_image->height())
            return;
        px = m_image->pixel(x, y);
    }
    const QString text = QString::asprintf("pixel @ %dx%d -> r=%d, g=%d,  b=%d", x, y, qRed(px), qGreen(px), qBlue(px));
    kx_dbg()->log(KX_DBG_VERBOSE, "%s", text.toUtf8().constData());
    showStatusMessage(text);
}

void QPreviewFrame::setStartStop(int start, int stop)
{
    if (start == m_start && stop == m_stop)
        return;
    m_start = start;
    m_stop = stop;
    update();
}

void QPreviewFrame::resizeEvent(QResizeEvent* e)
{
    QLabel::resizeEvent(e);
    // After a resize the picture is fitted to the new room, even if that enlarges it beyond 1:1.
    m_fitOr100 = false;
    // A set scale does not depend on the view's size, so only the placement changes. In fit mode
    // the scale changes with the view, and the chain has to deliver another image size.
    if (m_zoomFactor != 0) {
        recenter();
        update();
    } else {
        filtersChanged();
        recenter();
    }
}

// ------------------------------------------------------------------ painting

void QPreviewFrame::paintEvent(QPaintEvent* e)
{
    // Held until the end of painting. Nothing called from here, drawCropFrame, toWidgetRect, zoom
    // and targetSize included, may lock it again, since QMutex is not recursive.
    QMutexLocker lock(&m_mutex);
    QLabel::paintEvent(e);
    QPainter p(this);
    if (!m_previewEnabled) {
        p.setPen(QColor(QStringLiteral("white")));
        p.drawText(10, 30, tr("PREVIEW DISABLED"));
        return;
    }
    const int m = m_margin;
    if (m_image) {
        p.save();
        p.setClipRect(QRect(m, m, width() - 2 * m, height() - 2 * m));
        p.drawImage(QPoint(m + m_offX, m + m_offY), *m_image);
        p.restore();
        p.setPen(QColor(QStringLiteral("cornflowerblue")));
        // drawRect puts its right and bottom lines one pixel past the rectangle, so the frame runs
        // just outside the image. Example: margin 1, offset 20 and width 100 put the image on
        // columns 21 to 120 and the lines on 20 and 121. An image that fills the room gets its
        // frame in the margin.
        p.drawRect(QRect(QPoint(m_offX - 1 + m, m_offY - 1 + m),
                         QPoint(m_offX + m_image->width() - 1 + m, m_offY + m_image->height() - 1 + m)));
    }
    if (m_smartRendering) {
        const QString text = tr("Smart rendering");
        const QRect b = p.fontMetrics().boundingRect(text);
        p.setPen(QColor(QStringLiteral("white")));
        p.drawText(std::max(0, width() / 2 - b.width() / 2), std::max(0, height() / 2 - b.height() / 2), text);
    }
    if (!m_showOverlays)
        return;
    drawCropFrame(p);
    const QSize t = targetSize();
    if (m_image) {
        p.setPen(QColor(QStringLiteral("red")));
        int num = 0, den = 0;
        if (t.height() > 0)
            KxUtil::ratio(t.width() * m_pixelAspect / t.height(), num, den, 10000, 0.001);
        p.drawText(7, 20, QString::asprintf("frame:%d:%d", num, den));
        if (m_pixelAspect > 0) {
            // Draws the shape of one pixel, 30 wide and 30 / aspect high. Example: aspect 1 gives
            // rows 40 to 69, and aspect 2 gives rows 40 to 54.
            const int shapeBottom = 39 + static_cast<int>(30 / m_pixelAspect);
            p.drawRect(QRect(QPoint(7, 40), QPoint(36, shapeBottom)));
            int pn = 0, pd = 0;
            KxUtil::ratio(m_pixelAspect, pn, pd, 10000, 0.001);
            p.drawText(17, 37, QString::asprintf("%d", pn));
            p.drawText(40, static_cast<int>(30 / m_pixelAspect + 30), QString::asprintf("%d", pd));
        }
    }
    // The initial stop of -1 hides the range. The start and stop frames themselves count as inside
    // it.
    if (m_stop > 0 && m_frame && m_viewMode != InputView) {
        const int64_t pos = m_frame->position;
        p.setPen(QColor(pos >= m_start && pos <= m_stop ? QStringLiteral("chartreuse") : QStringLiteral("orange")));
        const int x = width() - 2 * m - 90;
        p.drawText(x, 30, QString::asprintf("start:%d ", m_start));
        p.drawText(x, 40, QString::asprintf("stop:%d", m_stop));
    }
    QStringList info;
    info << QString::asprintf("target: %dx%d", t.width(), t.height());
    if (m_image)
        info << QString::asprintf("image: %dx%d", m_image->width(), m_image->height());
    info << QString::asprintf("pixel aspect: %f", m_pixelAspect);
    if (m_viewMode == CropView)
        info << QStringLiteral("view mode: crop view");
    else
        info << QString::asprintf("view mode: %s", m_viewMode == OutputView ? "output" : "input");
    p.setPen(QColor(QStringLiteral("white")));
    p.drawText(10, height() - 20, info.join(QLatin1Char(' ')));
}

void QPreviewFrame::drawCropFrame(QPainter& p)
{
    if (m_cropRect.isEmpty() || hasPadding() || !m_image)
        return;
    const QRect r = toWidgetRect(m_cropRect);
    QPen solid(QColor(QStringLiteral("coral")));
    QPen dashed(solid);
    // While the pattern is not running, the dashed pen stays a copy of the solid one, so the box
    // at rest has plain lines.
    if (m_pattern->isActive())
        setDashes(dashed, m_pattern->dashPattern());
    p.save();
    p.setPen(solid);
    p.drawText(r.left() + 10, r.bottom() + 10, tr("crop"));
    // Set after the text, which lies below the box and would be cut off. The extra pixel at the
    // right and bottom leaves room for the lines drawRect puts there.
    p.setClipRect(QRect(QPoint(std::max(0, r.left()), std::max(0, r.top())), QPoint(r.right() + 1, r.bottom() + 1)));
    // Relies on the order in DragMode: no drag, panning and moving come before the edges, and for
    // them the box is drawn in one piece.
    if (m_dragMode <= DragMove) {
        p.setPen(dashed);
        p.drawRect(r);
    } else {
        const QLine top(r.topLeft(), r.topRight());
        const QLine bottom(r.bottomLeft(), r.bottomRight());
        const QLine left(r.topLeft(), r.bottomLeft());
        const QLine right(r.topRight(), r.bottomRight());
        // The order must match DragTop to DragRight in the enum, as the drag mode less DragTop is
        // the index. Example: DragLeft gives 2, the left line.
        const QLine lines[] = {top, bottom, left, right};
        const int dragged = m_dragMode - DragTop;
        for (int i = 0; i < 4; ++i) {
            p.setPen(i == dragged ? dashed : solid);
            p.drawLine(lines[i]);
        }
    }
    p.restore();
}

// ------------------------------------------------------------------ crop editing

bool QPreviewFrame::cropperActive() const
{
    // Looks at the state of the last rebuild, not at the live codec. A mode that is missing or not
    // a number counts as 0, which is not active. Only the edge drags depend on this.
    const Any& c = m_filterState.get("cropper");
    if (c.type() != Any::Dict)
        return false;
    const Any& mode = c.asDict().get("mode");
    const int m = mode.isNumber() ? mode.asInt() : 0;
    return m >= 1 && m <= 3;
}

// The mode plays no part here, so the box can be moved in modes in which its edges cannot be
// dragged.
bool QPreviewFrame::boxMovable() const
{
    return m_filterState.get("cropper").type() == Any::Dict && !hasPadding();
}

KxCodec* QPreviewFrame::cropperCodec() const
{
    // The holder is watched by a QPointer and may be gone by now. The caller has to expect null,
    // from here or from a missing cropper.
    if (!m_holder)
        return nullptr;
    FilterWidget* w = m_holder->findFilter("cropper");
    return w ? w->codec() : nullptr;
}

// Makes the same tests in the same order as mousePressEvent, so that the cursor announces what a
// press would start; change them together. The edges come before the inside, and top and bottom
// before left and right, which decides at the corners.
void QPreviewFrame::setHoverCursor(const QPoint& pos)
{
    const int x = toImageX(pos.x());
    const int y = toImageY(pos.y());
    const KxRect& r = m_cropRect;
    const bool box = !r.isEmpty();
    const bool nTop = box && near(y, r.top), nBottom = box && near(y, r.bottom);
    const bool nLeft = box && near(x, r.left), nRight = box && near(x, r.right);
    const bool inside = box && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom && !nTop && !nBottom &&
                        !nLeft && !nRight;
    const bool active = cropperActive();
    if (active && (nTop || nBottom))
        setCursor(Qt::SizeVerCursor);
    else if (active && (nLeft || nRight))
        setCursor(Qt::SizeHorCursor);
    else if (boxMovable() && inside)
        setCursor(Qt::SizeAllCursor);
    else if (anyBarEnabled())
        setCursor(Qt::OpenHandCursor);
    else
        setCursor(Qt::ArrowCursor);
}

void QPreviewFrame::mousePressEvent(QMouseEvent* e)
{
    // A second button pressed during a drag must not replace the start values that dragTo measures
    // from.
    if (!m_cropEditing || !m_frame || m_dragMode != DragNone)
        return;
    const QPoint pos = e->position().toPoint();
    const int x = toImageX(pos.x());
    const int y = toImageY(pos.y());
    const KxRect& r = m_cropRect;
    const bool box = !r.isEmpty();
    const bool nTop = box && near(y, r.top), nBottom = box && near(y, r.bottom);
    const bool nLeft = box && near(x, r.left), nRight = box && near(x, r.right);
    const bool inside = box && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom && !nTop && !nBottom &&
                        !nLeft && !nRight;
    const bool active = cropperActive();
    if (active && (nTop || nBottom)) {
        m_dragMode = nTop ? DragTop : DragBottom;
        setCursor(Qt::SizeVerCursor);
    } else if (active && (nLeft || nRight)) {
        m_dragMode = nLeft ? DragLeft : DragRight;
        setCursor(Qt::SizeHorCursor);
    } else if (boxMovable() && inside) {
        m_dragMode = DragMove;
        setCursor(Qt::SizeAllCursor);
        // Box drags keep the press point in picture pixels, the unit of the crop box; panning
        // keeps it in widget pixels, the unit of the scroll bars.
        m_press = QPoint(x, y);
        m_dragStart1 = r.left;
        m_dragStart2 = r.top;
        m_pattern->start(100);
        return;
    } else if (anyBarEnabled()) {
        m_dragMode = DragPan;
        setCursor(Qt::ClosedHandCursor);
        m_press = pos;
        m_dragStart1 = m_hBar ? m_hBar->value() : 0;
        m_dragStart2 = m_vBar ? m_vBar->value() : 0;
        return;
    } else {
        return;
    }
    // An edge drag.
    m_press = QPoint(x, y);
    // A copy, because cropBoxChanged alters m_cropRect during the drag. Measuring from the start
    // values keeps limited or rounded steps from adding up.
    m_startRect = r;
    m_pattern->start(100);
}

void QPreviewFrame::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    // The probe comes first because it works without crop editing.
    if (m_pixelProbe)
        probePixel(pos);
    if (!m_cropEditing || !m_frame)
        return;
    if (m_dragMode == DragNone)
        setHoverCursor(pos);
    else
        dragTo(pos);
}

void QPreviewFrame::cropBoxChanged(KxCodec* codec, const KxRect& before)
{
    // The box is read back because the codec has the last word on it. If it did not change, for
    // example at a limit, nothing is repainted or reported.
    const KxRect now = readBox(codec);
    if (now == before)
        return;
    // Set here so that the drawn frame and the hover tests follow the mouse without waiting for a
    // rebuild.
    m_cropRect = now;
    update();
    if (m_holder)
        if (FilterWidget* w = m_holder->findFilter("cropper"))
            w->codecChanged();
}

void QPreviewFrame::dragTo(const QPoint& pos)
{
    if (m_dragMode == DragPan) {
        if (m_hBar)
            m_hBar->setValue(clampTo(m_dragStart1 + m_press.x() - pos.x(), m_hBar->minimum(), m_hBar->maximum()));
        if (m_vBar)
            m_vBar->setValue(clampTo(m_dragStart2 + m_press.y() - pos.y(), m_vBar->minimum(), m_vBar->maximum()));
        return;
    }
    KxCodec* c = cropperCodec();
    if (!c)
        return;
    const int qx = toImageX(pos.x());
    const int qy = toImageY(pos.y());
    const int px = m_press.x();
    const int py = m_press.y();
    const KxRect& r0 = m_startRect;
    const KxRect before = readBox(c);
    auto moveTo = [&](int x, int y) { c->setParam("moveCropBox", Any(KxPoint(x, y))); };
    auto setSize = [&](const char* key, const char* minKey, const char* maxKey, int size) {
        c->setParam(key, Any(clampTo(size, readInt(c, minKey), readInt(c, maxKey))));
    };
    // Drags the top or left edge to `edge` while the opposite edge stays at `farEdge`. The
    // limits depend on the box, so a growing box moves first and a shrinking one resizes
    // first, each step reading the limits the previous one left.
    auto dragNearEdge = [&](int edge, int farEdge, int curSize, auto moveEdge, auto resize) {
        // Both edges belong to the box, hence the 1. Example: edge -5 and far edge 99 give size
        // 105; the part above or left of the picture is then taken off, leaving edge 0 and size
        // 100 with the far edge still at 99.
        int size = farEdge - edge + 1;
        if (edge < 0) {
            size -= -edge;
            edge = 0;
        }
        // Example, if the limits keep the box within 100 rows: taking 50..99 to top 30 must move
        // first, as height 70 does not fit below row 50. Going back to top 50 must shrink to 50
        // rows first, as a box of 70 rows cannot start below row 30.
        if (curSize < size) {
            moveEdge(edge);
            resize(size);
        } else {
            resize(size);
            moveEdge(edge);
        }
    };
    switch (m_dragMode) {
    case DragMove: {
        // Example: a box starting at column 40, pressed at 100 and dragged to 130, goes to 70 if
        // the limits allow it.
        const int x = clampTo(m_dragStart1 + qx - px, readInt(c, "minX"), readInt(c, "maxX"));
        const int y = clampTo(m_dragStart2 + qy - py, readInt(c, "minY"), readInt(c, "maxY"));
        moveTo(x, y);
        break;
    }
    case DragTop: {
        // The present box supplies the current height and the left edge to keep, while the fixed
        // bottom edge comes from the start of the drag.
        const KxRect cur = readBox(c);
        dragNearEdge(
            r0.top + qy - py, r0.bottom, cur.height(),
            [&](int t) { moveTo(cur.left, clampTo(t, readInt(c, "minY"), readInt(c, "maxY"))); },
            [&](int h) { setSize("cropHeight", "minHeight", "maxHeight", h); });
        break;
    }
    case DragBottom:
        // The top edge stays, so the height alone changes and no move is needed. Example: rows 20
        // to 119 dragged down by 10 give 129 - 20 + 1 = 110.
        setSize("cropHeight", "minHeight", "maxHeight", qy + r0.bottom - py - r0.top + 1);
        break;
    case DragLeft: {
        const KxRect cur = readBox(c);
        dragNearEdge(
            r0.left + qx - px, r0.right, cur.width(),
            [&](int l) { moveTo(clampTo(l, readInt(c, "minX"), readInt(c, "maxX")), cur.top); },
            [&](int w) { setSize("cropWidth", "minWidth", "maxWidth", w); });
        break;
    }
    case DragRight:
        setSize("cropWidth", "minWidth", "maxWidth", qx + r0.right - px - r0.left + 1);
        break;
    default:
        return;
    }
    cropBoxChanged(c, before);
}

void QPreviewFrame::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_cropEditing || !m_frame)
        return;
    const int mode = m_dragMode;
    m_dragMode = DragNone;
    setCursor(anyBarEnabled() ? Qt::OpenHandCursor : Qt::ArrowCursor);
    // The modes from DragMove on are those that started the pattern. The repaint brings back the
    // solid lines, as the mode has already been reset.
    if (mode >= DragMove) {
        m_pattern->stop();
        update();
    }
    setHoverCursor(e->position().toPoint());
}

void QPreviewFrame::keyPressEvent(QKeyEvent* e)
{
    QScrollBar* bar = nullptr;
    int sign = 1;
    switch (e->key()) {
    case Qt::Key_Up: bar = m_vBar; break;
    case Qt::Key_Down:
        bar = m_vBar;
        sign = -1;
        break;
    case Qt::Key_Left: bar = m_hBar; break;
    case Qt::Key_Right:
        bar = m_hBar;
        sign = -1;
        break;
    default: break;
    }
    const int range = bar ? bar->maximum() - bar->minimum() : 0;
    if (!bar || !bar->isEnabled() || range == 0) {
        // Keys without a usable bar are passed on, so that a parent widget can handle them.
        e->ignore();
        return;
    }
    // One key press moves by a tenth of the range: with 0 to 202 that is 20 pixels. QScrollBar
    // keeps the value within its range, and its signal moves the picture.
    bar->setValue(bar->value() + sign * (range / 10));
    e->accept();
}
