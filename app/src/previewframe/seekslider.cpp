/*
 * Adds range and chapter marks to a stock Qt slider by painting over it. The setters store what to
 * show and request a repaint; paintEvent() later reads that state and places each mark with
 * markX(), which follows the style's handle geometry. Wheel events pass through a filter before
 * they reach the slider.
 */
#include "seekslider.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include "chapterlist.h"
#include "kxwheel.h"

SeekSlider::SeekSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    // The wheel moves through the clip, as the arrows do; no setting changes.
    setProperty(KxWheel::FreeProperty, true);
}

ChapterList* SeekSlider::chapterList() const
{
    return m_chapters;
}

void SeekSlider::setStartStop(int start, int stop)
{
    m_start = start;
    m_stop = stop;
    update();
}

void SeekSlider::startStopOn(bool on)
{
    m_startStopOn = on;
    update();
}

void SeekSlider::setChapterlist(ChapterList* list)
{
    // The old list is disconnected first; otherwise it would go on triggering repaints here, and
    // setting the same list twice would double its connections.
    if (m_chapters)
        disconnect(m_chapters, nullptr, this, nullptr);
    m_chapters = list;
    if (list) {
        connect(list, &ChapterList::chapterSet, this, qOverload<>(&SeekSlider::update));
        connect(list, &ChapterList::chapterDeleted, this, qOverload<>(&SeekSlider::update));
    }
    update();
}

int SeekSlider::markX(int value) const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const int len = style()->pixelMetric(QStyle::PM_SliderLength, &opt, this);
    // The handle travels the groove less its own length, and half that length moves the result to
    // its centre. With a groove from 0, 110 wide, a handle of 10 and a range of 0 to 100, value 50
    // gives 50 + 5 = 55.
    const int span = qMax(0, groove.width() - len);
    const int x = groove.left() + QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, opt.upsideDown) + len / 2;
    return qBound(groove.left(), x, groove.right());
}

void SeekSlider::paintEvent(QPaintEvent* e)
{
    // The slider paints first so that the marks lie on top of it.
    QSlider::paintEvent(e);
    const bool chapters = m_chapters && !m_chapters->pointList().isEmpty();
    if (!m_startStopOn && !chapters)
        return;
    QPainter p(this);
    const int h = height();
    if (m_startStopOn) {
        p.setOpacity(0.5);
        p.setPen(QPen(QColor("red"), 2));
        const int xs = markX(m_start);
        p.drawLine(xs, 0, xs, h - 1);
        p.drawLine(xs, 1, xs + 5, 1);
        p.drawLine(xs, h - 2, xs + 5, h - 2);
        p.drawLine(0, h / 2, xs, h / 2);
        const int xe = markX(m_stop);
        p.drawLine(xe, 0, xe, h - 1);
        p.drawLine(xe - 5, 1, xe, 1);
        p.drawLine(xe - 5, h - 2, xe, h - 2);
        p.drawLine(xe, h / 2, width() - 1, h / 2);
        // The chapter triangles share this painter and are drawn opaque.
        p.setOpacity(1.0);
    }
    if (chapters) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#444"));
        for (int frame : m_chapters->pointList()) {
            const int x = markX(frame);
            QPainterPath tri;
            tri.moveTo(x, h - 9);
            tri.lineTo(x - 4, h);
            tri.lineTo(x + 4, h);
            tri.closeSubpath();
            p.drawPath(tri);
        }
    }
}

void SeekSlider::wheelEvent(QWheelEvent* e)
{
    const QPoint d = e->angleDelta();
    // A diagonal turn has a vertical part and still goes to the slider.
    if (d.y() == 0 && d.x() != 0) {
        e->ignore();
        return;
    }
    QSlider::wheelEvent(e);
}

#include "moc_seekslider.cpp"
