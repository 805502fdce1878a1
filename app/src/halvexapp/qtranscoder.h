#pragma once
// The engine transcoder for the GUI: every engine callback becomes a Qt signal, emitted
// from the engine's worker thread; receivers connect with Qt::QueuedConnection so their
// slots run in their own thread with copies of the arguments. The last output video frame
// (while "getOut" is on) is kept for the preview under a mutex of its own.

#include <QMutex>
#include <QObject>
#include <QString>

#include "kxplugcore/frame.h"
#include "kxplugcore/transcoder.h"

class QTranscoder : public QObject, public KxTranscoder {
    Q_OBJECT
public:
    // Runs `task` (not owned); used by the watch-folder processor.
    QTranscoder(KxTask* task, QObject* parent = nullptr);
    // Without a task: the caller gives it an encode pipe with setEncoder and links.
    explicit QTranscoder(QObject* parent = nullptr);
    // Stops a running job; no signal is sent from here on.
    ~QTranscoder() override;

    int cbFinished(int result) override;
    int cbProgress(double fraction) override;
    int cbPaused(bool paused) override;
    int cbPostprocess(const Any& command) override;

    // The last output frame, with the frame mutex held, or null (mutex free) when no frame
    // was kept yet. Use the frame only until unlockFrame(); never call lockFrame twice.
    KxFrame* lockFrame();
    // Releases a frame given by lockFrame; does nothing otherwise.
    void unlockFrame();

    // The error text of the last finished transcode (empty after success).
    QString errorText() const;

    // Registers the types the signals carry for queued connections (done by the
    // constructors; idempotent).
    static void registerTypes();

signals:
    void transcodeProgress(double percent);
    void transcodeDone(QTranscoder* transcoder, int result, const QString& error);
    void transcodePaused(bool paused);
    void outputFrameUpdated(QTranscoder* transcoder);
    void transcodePostprocess(const QString& command);

private:
    QString m_errorText;
    QMutex m_frameMutex;
    bool m_frameLocked = false;
    KxFrame m_lastFrame;
    mutable QMutex m_errorMutex; // m_errorText: written by the worker, read by the GUI
};
