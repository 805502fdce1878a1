#pragma once
// The preview box of the main window ("previewBox" in the "Preview" group box).
//
// This first form carries only what the main window drives: the output page's video filter
// holder, the two preview actions of the window's View menu, the zoom and seek commands,
// the screenshot, the switch between editing and transcoding and the transcoder's output
// frames. It shows no frame yet; the commands keep their state so the window's wiring can
// be followed. GUI thread only.

#include <QWidget>

class FilterHolder;
class InputStream;
class QAction;
class QTranscoder;

class Preview : public QWidget {
    Q_OBJECT

public:
    explicit Preview(QWidget* parent = nullptr);
    ~Preview() override;

    // The output page's video filter holder (not owned); set once by the main window.
    void setFilterHolder(FilterHolder* holder);
    FilterHolder* filterHolder() const { return m_filterHolder; }
    // The window's "Preview while Transcoding" and "Show encoded Frames" actions (not
    // owned) become the default actions of the box's two tool buttons.
    void setPreviewInputAction(QAction* action);
    void setPreviewOutputAction(QAction* action);
    QAction* previewInputAction() const { return m_previewInputAction; }
    QAction* previewOutputAction() const { return m_previewOutputAction; }

    bool previewInput() const { return m_previewInput; }
    bool previewOut() const { return m_previewOut; }
    bool isTranscoding() const { return m_transcoding; }
    // Zoom steps taken so far (in minus out).
    int zoomSteps() const { return m_zoomSteps; }

public slots:
    void onPreviewInput(bool on);
    void onPreviewOut(bool on);
    void takeScreenshot();
    void zoomIn();
    void zoomOut();
    void onSetPosition();
    void onSeekDeltaPlus1();
    void onSeekDeltaMinus1();
    void onSeekDeltaPlus25();
    void onSeekDeltaMinus25();
    void onSeekToStart();
    void onSeekToStop();
    void transcodingToggle(bool running);
    void onOutputFrameUpdated(QTranscoder* transcoder);
    void onInputStreamChecked(InputStream* stream, bool checked);
    void onInputStreamParamOverriden(InputStream* stream, int what, void* param);

private:
    FilterHolder* m_filterHolder = nullptr;
    QAction* m_previewInputAction = nullptr;
    QAction* m_previewOutputAction = nullptr;
    bool m_previewInput = true;
    bool m_previewOut = false;
    bool m_transcoding = false;
    int m_zoomSteps = 0;
};
