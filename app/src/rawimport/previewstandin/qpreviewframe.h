#pragma once
// A small frame view for the dialogs that show one engine frame: it converts the frame
// to an RGB image and draws it fitted to the widget (zoom 0) with the frame's display
// aspect. Overlays are not drawn. The full preview's frame view takes this class's place
// when the preview module is built; the dialogs use only setFrame, setZoom,
// setShowOverlays and setImageAspect.

#include <QImage>
#include <QLabel>

#include "kxplugcore/frame.h"

class QPreviewFrame : public QLabel {
    Q_OBJECT

public:
    explicit QPreviewFrame(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~QPreviewFrame() override;

    // Shows the frame with that pixel aspect; a null frame (or one that cannot be
    // converted) drops the picture. The picture is converted at once and nothing of the
    // caller's frame is kept, so it may change or go away afterwards.
    void setFrame(KxFrame* frame, double pixelAspect);
    void setShowOverlays(bool show) { m_showOverlays = show; }
    bool showOverlays() const { return m_showOverlays; }
    // With a frame shown: pixel aspect = frame height x ratio / frame width.
    void setImageAspect(double ratio);
    double zoom() const { return m_zoom; }
    double pixelAspect() const { return m_pixelAspect; }

    // The picture shown, as converted (empty when none).
    const QImage& image() const { return m_image; }
    bool hasFrame() const { return !m_image.isNull(); }

public slots:
    // 0 fits the frame to the widget.
    void setZoom(double zoom);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage m_image;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    double m_pixelAspect = 1.0;
    double m_zoom = 1.0;
    bool m_showOverlays = true;
};
