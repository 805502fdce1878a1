#pragma once
// The preview's frame view: shows one video frame after the filter chain of its stream.
//
// Processing: the view owns an engine "vprocess" pipe. From the attached filter holder's
// state it builds the chain for its view mode (input, output or crop set-up view) and a
// final scaler to 32-bit BGRA at the display size; the shown image lies over the pipe's
// output frame without a copy and is guarded, with the pipe and painting, by the view's
// mutex. In the output view with an output size the picture is brought to that size as
// the encoders bring it (fitted between black bars when its shape differs from the
// output's), so the view shows what a transcode writes.
//
// Display: the image is fitted or zoomed inside a one-pixel margin, scrolled with the
// owner's scroll bars, the mouse or the arrow keys, and overlaid with the crop frame and
// a few texts. With crop editing on, the crop box of the holder's cropper is moved and
// resized with the mouse; the moving edges march while they are dragged.

#include <QImage>
#include <QLabel>
#include <QMutex>
#include <QPointer>
#include <QSize>

#include <memory>
#include <vector>

#include "filterholder2/filterholder2.h"
#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/filters.h"
#include "kxplugcore/frame.h"
#include "patternsrv.h"

class KxProcessPipe;
class QScrollBar;

class QPreviewFrame : public QLabel {
    Q_OBJECT

public:
    enum ViewMode { InputView = 0,
                    OutputView = 1,
                    CropView = 2 };
    enum DragMode { DragNone = 0,
                    DragPan,
                    DragMove,
                    DragTop,
                    DragBottom,
                    DragLeft,
                    DragRight };

    explicit QPreviewFrame(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~QPreviewFrame() override;

    // --- processing
    void setFilterHolder(FilterHolder* holder) { m_holder = holder; }
    FilterHolder* filterHolder() const { return m_holder; }
    void setViewMode(int mode);
    int viewMode() const { return m_viewMode; }
    // The output picture's size and display aspect (0: square pixels); 0 x 0 clears it.
    // `interlaced`: the output is coded interlaced, so an interlaced picture is brought to
    // that size field by field, as the encoder brings it.
    void setTargetSize(const QSize& size, double frameAspect = 0, bool interlaced = false);
    QSize targetSize() const;
    // The display aspect of the output picture: as set, or that of square pixels.
    double targetAspect() const;
    void setPreviewEnabled(bool on) { m_previewEnabled = on; }
    bool previewEnabled() const { return m_previewEnabled; }
    void setUpdatesSuspended(bool on) { m_updatesSuspended = on; }
    bool updatesSuspended() const { return m_updatesSuspended; }
    bool smartRendering() const { return m_smartRendering; }

    // A new source frame (not owned; it must stay alive while it is shown) with the
    // display aspect of its picture. A display aspect that is not a positive number
    // counts as square pixels. Null drops the picture.
    void setFrame(KxFrame* frame, double displayAspect);
    KxFrame* frame() const { return m_frame; }
    bool hasFrame() const { return m_frame != nullptr; }
    // Width of a source pixel over its height.
    double pixelAspect() const { return m_pixelAspect; }
    // The display aspect given with the frame (0 when none was), which the frame carries
    // into the chain, as the transcoder's pictures carry their input's.
    double frameAspect() const { return m_frameAspect; }

    // Live change of one filter's parameters: "_filterName_" names the filter in the
    // chain, every other entry is set on it; the frame is processed again.
    void applyFilterParams(const AnyDict& params);
    // Renders the current frame at output size into an image file (format from the
    // file name's extension). False when there is no frame or nothing was rendered or
    // the file could not be written.
    bool saveScreenshot(const QString& path);

    // The filter state read at the last rebuild, and the crop rectangle it gave (source
    // pixels; empty when right = left - 1).
    const FiltersState& filterState() const { return m_filterState; }
    KxRect cropRect() const { return m_cropRect; }
    // The engine pipe (owned by the view).
    KxCodec* pipe() const { return m_pipe.get(); }
    // A copy of the image shown (null when none).
    QImage image() const;
    bool hasImage() const;

    // --- display
    void setScrollBars(QScrollBar* horizontal, QScrollBar* vertical);
    void setShowOverlays(bool on) { m_showOverlays = on; }
    bool showOverlays() const { return m_showOverlays; }
    void setCropEditing(bool on);
    bool cropEditing() const { return m_cropEditing; }
    // The pixel probe: every mouse move over the picture reports the colour under the
    // mouse to the debug log and the status bar.
    void setPixelProbe(bool on);
    bool pixelProbe() const { return m_pixelProbe; }
    int margin() const { return m_margin; }
    double zoomFactor() const { return m_zoomFactor; }
    bool fitOr100() const { return m_fitOr100; }
    QPoint offset() const { return QPoint(m_offX, m_offY); }
    int dragMode() const { return m_dragMode; }
    int startFrame() const { return m_start; }
    int stopFrame() const { return m_stop; }
    PatternSrv* patternServer() const { return m_pattern; }
    // The pixel aspect used for display (0.75 times the pixel aspect in crop view when
    // the cropper adds borders).
    double effectivePixelAspect() const;

    // The scale in use; with noFit, 0 in fit mode instead of the fitted scale.
    double zoom(bool noFit);
    int displayWidth();
    int displayHeight();
    int toImageX(int x);
    int toImageY(int y);
    QRect toWidgetRect(const KxRect& r);

signals:
    void doUpdate();

public slots:
    void smartRenderOn(bool on) { m_smartRendering = on; }
    void setImageAspect(double displayAspect);
    void filtersChanged();
    void updateImg(bool queued);
    void updateImg() { updateImg(false); }
    void _onDoUpdate() { update(); }
    void setZoom(double zoom);
    void setFitOr100();
    double zoom() { return zoom(false); }
    void setStartStop(int start, int stop);
    void _onHScrollBar();
    void _onVScrollBar();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void _setupFilters(const FiltersState& state, KxFrame* frame, KxCodec* pipe, int outWidth, int outHeight,
                       KxRect* cropRect);
    // The steps of _setupFilters, in their order. The filters are inserted at the end of
    // `pipe`; `w` and `h` follow the picture size through them.
    void makeCustomFilters(const FiltersState& state, std::vector<KxCodec*>& pre, std::vector<KxCodec*>& post);
    void insertFlipper(KxProcessPipe* pipe, AnyDict& work);
    void insertPreFilters(KxProcessPipe* pipe, std::vector<KxCodec*>& pre);
    void insertCropper(KxProcessPipe* pipe, AnyDict& work, int& w, int& h, KxRect* cropRect);
    void insertDeinterlacer(KxProcessPipe* pipe, AnyDict& work, KxFrame* frame, int& h);
    void insertOtherFilters(KxProcessPipe* pipe, const AnyDict& work);
    void insertOutputScaler(KxProcessPipe* pipe, KxFrame* frame, const std::vector<KxCodec*>& post, int& w, int& h);
    void insertPostFilters(KxProcessPipe* pipe, std::vector<KxCodec*>& post);
    void insertDisplayScaler(KxProcessPipe* pipe, KxFrame* frame, int w, int h, int outWidth, int outHeight);
    void readFilterState();
    // The source frame as it enters the chain: with the display aspect it was given.
    KxFrame chainInput() const;
    void deleteImage();
    void recenter();
    void updateScrollBars();
    bool anyBarEnabled() const;
    bool hasPadding() const;
    bool cropperActive() const;
    bool boxMovable() const;
    KxCodec* cropperCodec() const;
    void setHoverCursor(const QPoint& p);
    void cropBoxChanged(KxCodec* codec, const KxRect& before);
    void dragTo(const QPoint& widgetPos);
    void drawCropFrame(QPainter& p);
    void probePixel(const QPoint& widgetPos);

    // processing
    KxFrame* m_frame = nullptr;
    double m_pixelAspect = 1.0;
    double m_frameAspect = 0.0;
    std::unique_ptr<KxCodec> m_pipe;
    FiltersState m_filterState;
    AnyDict m_lastState;
    int m_lastWidth = 0;
    int m_lastHeight = 0;
    QPointer<FilterHolder> m_holder;
    int m_viewMode = InputView;
    int m_targetWidth = 0;
    int m_targetHeight = 0;
    double m_targetAspect = 0.0;
    bool m_targetInterlaced = false;
    QImage* m_image = nullptr;
    KxRect m_cropRect;
    bool m_previewEnabled = true;
    bool m_updatesSuspended = false;
    bool m_smartRendering = false;
    mutable QMutex m_mutex;

    // display
    int m_margin = 1;
    double m_zoomFactor = 1.0;
    bool m_fitOr100 = false;
    int m_offX = 0;
    int m_offY = 0;
    QPointer<QScrollBar> m_hBar;
    QPointer<QScrollBar> m_vBar;
    bool m_hGuard = false;
    bool m_vGuard = false;
    bool m_showOverlays = false;
    bool m_cropEditing = false;
    bool m_pixelProbe = false;
    int m_start = 0;
    int m_stop = -1;
    int m_dragMode = DragNone;
    QPoint m_press;
    int m_dragStart1 = 0;
    int m_dragStart2 = 0;
    KxRect m_startRect;
    PatternSrv* m_pattern = nullptr;
};
