#pragma once
// The parameter dialog of an engine filter: one generic editor per descriptor of the
// filter's "paramSet" (see filterparam.h), each with its label, and for a video filter a
// live preview of the current frame of the first video stream of the bound file passed
// through the filter.
//
// While the dialog is open every finished edit of a video dialog with a frame is written
// into the filter and the frame filtered again (the filter runs in preview mode until the
// dialog closes). OK writes every editor's value into the filter; Cancel puts back the
// state the filter had when setFilter ran, so nothing the preview wrote survives. Reset
// shows the project's default values of the filter in the editors (never "_on",
// "_position" or "_front"; an editor whose parameter the default lacks keeps its value).
//
// The dialog keeps its own reference to the decoded frame, so it stays valid when the
// decoder moves on. It does not own the filter. Panels reach it through filterdialog.h
// once install() has run. GUI thread only.

#include <QDialog>
#include <QList>

#include <memory>

#include "filterparam/filterparam.h"
#include "kxplugcore/any.h"
#include "kxplugcore/frame.h"

class KxCodec;
class KxDecodePipe;

namespace Ui {
class CustomFilterConfigClass;
}

class CustomFilterConfig : public QDialog {
    Q_OBJECT

public:
    // `pipe` (may be null) gives the frame of a video dialog; an audio dialog (`audio`
    // 1) hides the preview.
    CustomFilterConfig(QWidget* parent, KxDecodePipe* pipe, int audio);
    ~CustomFilterConfig() override;

    // Prepares the dialog for the filter (not owned; it must outlive the dialog): false
    // when the filter offers no usable parameter description (a descriptor no editor can
    // be made for is also shown in the box "Invalid param spec"). Show the dialog only
    // after true.
    bool setFilter(KxCodec* filter);

    // The runner of filterdialog.h: prepares, runs (through the prompt layer) and deletes
    // the dialog. A dialog that a script answers without closing it is closed with the
    // answer, as OK or Cancel would.
    static int run(KxCodec* filter, QWidget* parent, KxDecodePipe* pipe, int audio);
    // Makes run() the dialog the filter panels open.
    static void install();

    const QList<FilterParam*>& editors() const { return _editors; }
    const Ui::CustomFilterConfigClass& form() const { return *ui; }
    // The display aspect of the source frame; 0 without one.
    double frameAspect() const { return _frameAspect; }
    bool hasSourceFrame() const { return _sourceFrame.isValid(); }

public slots:
    // Writes every editor's value into the filter, ends preview mode, closes with OK.
    void accept() override;
    // Ends preview mode, restores the saved state, closes with Cancel.
    void reject() override;
    // The live preview of a video dialog (see above).
    void updatePreview();
    // The project's defaults into the editors, then the preview.
    void resetPreview();

private:
    // Takes a reference to the current frame of the pipe's first video stream.
    void takeSourceFrame(KxDecodePipe* pipe);
    void endPreviewMode();
    void previewFailed(const char* text);

    std::unique_ptr<Ui::CustomFilterConfigClass> ui;
    QList<FilterParam*> _editors;
    KxCodec* _codec = nullptr;
    KxFrame _sourceFrame;
    KxFrame _filteredFrame;
    double _frameAspect = 0;
    int _audio = 0;
    bool _resetting = false;
    bool _closed = false;
    AnyDict _savedState;
};
