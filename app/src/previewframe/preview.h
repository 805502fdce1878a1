#pragma once
// The preview box of the main window ("previewBox" in the "Preview" group box).
//
// It shows the checked video stream through its filters in the display view and, while a
// transcode runs, the encoder's output frames in the output view. Three view modes (the
// numbers the frame views use too):
//   0 input view   a check-marked input video stream, filtered by the box's own holder;
//   1 output view  the first source of the check-marked video output stream, at the
//                  output picture size, filtered by the output page's video holder;
//   2 crop view    that source with the crop box drawn over it, without the output filters.
// The box follows the project model through the EventMapper signals and keeps, per input
// stream, the view state "preview" ("seekPos", "zoom" or in crop view "cropzoom",
// "inAspectR", "inAspectW", "inAspectH") and the stream's chapter points (edited only in
// output and crop view).
//
// Frames: outside a transcode the display view shows the decode pipe's own current frame,
// which seeking updates in place. While a transcode runs the engine may decode into that
// frame from its worker thread, so the box shows its own reference to it, taken under the
// pipe's frame lock at every re-process. The output view is fed under the transcoder's
// frame lock (QTranscoder::lockFrame), inside which the view takes its own mutex.
//
// Failed expectations are reported through kxAssertFail with the positions the program
// has always used ("src\preview2(992)", ...) and the box goes on. GUI thread only.

#include <QString>
#include <QWidget>

#include <memory>

#include "kxplugcore/any.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/kxtypes.h"

class FilterHolder;
class InputStream;
class KxCodec;
class KxDecodePipe;
class KxEncodePipe;
class KxLogoWidget;
class OutputStream;
class QAction;
class QStartStop;
class QTranscoder;

namespace Ui {
class PreviewClass;
}

class Preview : public QWidget {
    Q_OBJECT

public:
    enum ViewMode { InputView = 0,
                    OutputView = 1,
                    CropView = 2 };

    explicit Preview(QWidget* parent = nullptr);
    ~Preview() override;

    // The output page's video filter holder (not owned); set once by the main window.
    void setFilterHolder(FilterHolder* holder);
    FilterHolder* filterHolder() const { return m_outputHolder; }
    // The window's "Preview while Transcoding" and "Show encoded Frames" actions become
    // the default actions of the two tool buttons.
    void setPreviewInputAction(QAction* action);
    void setPreviewOutputAction(QAction* action);

    void setInputStream(InputStream* stream, int mode);
    void setDecodePipe(KxDecodePipe* pipe);
    void setViewMode(int mode);
    void saveViewState(InputStream* stream);
    void restoreViewState(InputStream* stream);
    // "[<b>frame</b>] timecode", the frame zero-padded to the digits of the frame count.
    QString frameNumberText(int frame, const KxFramerate& rate) const;
    static QString frameNumberText(int frame, const KxFramerate& rate, qint64 frameCount);

    int viewMode() const { return m_viewMode; }
    InputStream* currentStream() const { return m_current.video; }
    KxDecodePipe* decodePipe() const { return m_pipe; }
    int streamIndex() const { return m_streamIndex; }
    qint64 frameCount() const { return m_frameCount; }
    double frameRate() const { return m_frameRate; }
    bool isTranscoding() const { return m_transcoding; }
    bool previewInput() const { return m_previewInput; }
    bool previewOut() const { return m_previewOut; }
    bool instantSeek() const { return m_instantSeek; }
    int savedPosition() const { return m_savedPos; }
    double savedZoom() const { return m_savedZoom; }
    FilterHolder* inputHolder() const { return m_inputHolder.get(); }
    QStartStop* startStopFilter() const { return m_startStop; }
    Ui::PreviewClass* form() const { return ui.get(); }

public slots:
    void onInputStreamChecked(InputStream* stream, bool on);
    void onOutputStreamChecked(OutputStream* stream, bool on);
    void onOutputStreamsChanged();
    void onStreamFiltersChanged(InputStream* stream, void* origin);
    void onStreamFilterParamsChanged(InputStream* stream, AnyDict params);
    void onInOutPointsChanged(InputStream* stream, void* origin);
    void onOutputFormatChanged(OutputStream* stream);
    void onInputStreamParamOverriden(InputStream* stream, int type, void* paramName);
    void onCropView();

    void onSliderChanged(int value);
    void onSliderReleased();
    void onSeek(int frame);
    void onSeekDelta(int delta);
    void onSeekDeltaPlus1() { onSeekDelta(1); }
    void onSeekDeltaMinus1() { onSeekDelta(-1); }
    void onSeekDeltaPlus25() { onSeekDelta(25); }
    void onSeekDeltaMinus25() { onSeekDelta(-25); }
    void onSeekToStart();
    void onSeekToStop();
    void onSetStart();
    void onSetStop();
    void onStartStopReset();
    void onSetPosition();
    void takeScreenshot();
    void zoomIn();
    void zoomOut();
    void transcodingToggle(bool on);
    // A progress step: re-processes the display view (hides QWidget::update; the box
    // repaints itself with QWidget::update()).
    void update();
    void onOutputFrameUpdated(QTranscoder* transcoder);
    void onPreviewInput(bool on);
    void onPreviewOut(bool on);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    // Re-processes the display view; while transcoding it first takes a fresh reference to
    // the pipe's current frame under the pipe's frame lock.
    void updateImg();
    // The pipe's current frame of the previewed stream, or null.
    KxFrame* pipeFrame() const;
    // The frame the display view is to show: the pipe's own frame, or while transcoding the
    // box's reference to it.
    KxFrame* displayFrame();
    void writePosition(int frame);
    void writeLength();
    // Reads the previewed stream's rate and display aspect from the pipe (not while a
    // transcode reads the pipe).
    void readStreamFormat();
    bool readFrameCount();
    void setSliderRange();
    // Applies the previewed stream's filters to the input-view holder again, quietly.
    void reapplyInputFilters();
    void applyOutputFormat(OutputStream* os);
    void setPositionColor(const QColor& c);
    void setEncoderGetOut(bool on);
    // The start/stop filter of the active holder, switched on (null when there is none).
    QStartStop* startStopSwitchedOn();
    KxCodec* firstVideoEncoder() const;
    void updateTranscodeEnables();
    void setPreviewButton(QAction* action, bool input);
    // The set-up of a new stream or mode, with the display view's updates suspended; false
    // when the stream cannot be shown.
    bool showStream(InputStream* stream, int mode);

    std::unique_ptr<Ui::PreviewClass> ui;
    KxDecodePipe* m_pipe = nullptr;
    int m_streamIndex = -1;
    KxEncodePipe* m_encodePipe = nullptr;
    struct Streams {
        InputStream* video = nullptr;
        InputStream* audio = nullptr;
        InputStream* subtitle = nullptr;
    } m_current;
    struct OutStreams {
        OutputStream* video = nullptr;
        OutputStream* audio = nullptr;
        OutputStream* subtitle = nullptr;
    } m_checked;
    int m_viewMode = OutputView;
    bool m_transcoding = false;
    bool m_previewInput = true;
    bool m_previewOut = false;
    bool m_instantSeek = false;
    qint64 m_frameCount = 0;
    double m_frameRate = 25.0;
    KxFramerate m_rate{25.0};
    double m_aspect = 0.0;
    int m_start = 0;
    int m_stop = 0;
    bool m_startStopOn = false;
    int m_savedPos = 0;
    double m_savedZoom = 0.0;
    QStartStop* m_startStop = nullptr;
    FilterHolder* m_outputHolder = nullptr;
    std::unique_ptr<FilterHolder> m_inputHolder;
    AnyDict m_lastFormat;
    KxLogoWidget* m_logo = nullptr;
    // The display view's frame while a transcode runs (shares the pipe's picture).
    KxFrame m_liveFrame;
};
