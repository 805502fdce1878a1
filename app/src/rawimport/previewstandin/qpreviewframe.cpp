/*
 * Turns a decoded frame into an image of its own and paints it centred, stretched by the pixel
 * aspect. setFrame does the conversion once, so repaints and changes of zoom or aspect work from
 * m_image and need no frame.
 */
#include "qpreviewframe.h"

#include <QPainter>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

QPreviewFrame::QPreviewFrame(QWidget* parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
{
}

QPreviewFrame::~QPreviewFrame() = default;

void QPreviewFrame::setFrame(KxFrame* frame, double pixelAspect)
{
    // Dropped before anything can fail, so a frame that does not convert leaves an empty view
    // rather than the previous picture.
    m_image = QImage();
    m_frameWidth = m_frameHeight = 0;
    const AVFrame* f = frame && frame->isValid() ? frame->avframe() : nullptr;
    if (f && f->width > 0 && f->height > 0) {
        QImage img(f->width, f->height, QImage::Format_RGB32);
        // Source and target have the same size, so only the pixel format changes and the cheap
        // point filter is enough.
        SwsContext* sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                         f->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        if (sws && !img.isNull()) {
            uint8_t* dst[4] = {img.bits(), nullptr, nullptr, nullptr};
            int dstStride[4] = {static_cast<int>(img.bytesPerLine()), 0, 0, 0};
            // The picture is kept only when sws_scale reports all rows as written.
            if (sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride) == f->height) {
                m_image = img;
                m_frameWidth = f->width;
                m_frameHeight = f->height;
            }
        }
        sws_freeContext(sws);
    }
    m_pixelAspect = pixelAspect > 0 ? pixelAspect : 1.0;
    update();
}

void QPreviewFrame::setImageAspect(double ratio)
{
    if (m_image.isNull() || m_frameWidth <= 0 || ratio <= 0)
        return;
    // A 720x576 frame shown at 16:9 gets 576 x 1.7778 / 720, about 1.422.
    m_pixelAspect = m_frameHeight * ratio / m_frameWidth;
    update();
}

void QPreviewFrame::setZoom(double zoom)
{
    if (zoom < 0)
        return;
    m_zoom = zoom;
    update();
}

void QPreviewFrame::paintEvent(QPaintEvent* e)
{
    QLabel::paintEvent(e);
    if (m_image.isNull())
        return;
    QPainter p(this);
    // Only the width is stretched: 720x576 with pixel aspect 1.422 counts as about 1024x576, which
    // zoom 0 fits into a 400x400 widget as 400x225.
    const double shownWidth = m_frameWidth * m_pixelAspect;
    QSizeF size(shownWidth, m_frameHeight);
    if (m_zoom <= 0)
        size.scale(QSizeF(contentsRect().size()), Qt::KeepAspectRatio);
    else
        size *= m_zoom;
    QRectF target(QPointF(0, 0), size);
    target.moveCenter(QRectF(contentsRect()).center());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_image);
}
