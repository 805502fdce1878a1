#pragma once
// Opens one media file at a time on a thread of its own, so that the window stays
// responsive while the engine probes and indexes it. A busy window appears over the window
// the caller names (by default the program's main window) when the open takes longer than
// 200 ms. The owner starts an open with open(), and in its slot for opened() takes the
// decode pipe with decodePipe(): from then on the pipe is the owner's.

#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>

#include "kxplugcore/any.h"

class KxDecodePipe;
class QProgress;
class QWidget;

class Opener : public QThread {
    Q_OBJECT

public:
    // Gives the window the busy window of an open belongs to, asked at each open (null: a
    // window of its own).
    using BusyWindowHost = std::function<QWidget*()>;

    // busyWindowHost: by default the program's main window.
    explicit Opener(QObject* parent = nullptr, BusyWindowHost busyWindowHost = mainWindowHost);
    // Waits for a running open; deletes the pipe of an open whose result was never handed
    // over through opened() (a pipe reported there is the owner's).
    ~Opener() override;

    // Starts opening fileName: from savedDecoderState when given (falling back to a fresh
    // open when the engine refuses it), else with the import module named by decoderHint
    // only, else with whatever module the engine chooses. While an earlier open has not
    // been reported yet, a warning box says so and nothing happens.
    void open(const QString& fileName, const AnyDict* savedDecoderState, const char* decoderHint);

    // The file of the current or last open.
    QString filename() const { return m_fileName; }
    // The pipe of the last open, null when it failed. The caller of this owns the pipe.
    KxDecodePipe* decodePipe() const { return m_pipe; }

    // True from open() until opened() has been emitted for it.
    bool isBusy() const { return m_busy; }
    // The busy window of the running open (null when none).
    QProgress* busyWindow() const;

signals:
    // Once per open, in the owner's thread, after the busy window is gone; failed is true
    // when no decode pipe could be made.
    void opened(bool failed);

public slots:
    void onFinished();

protected:
    void run() override;

private:
    KxDecodePipe* m_pipe = nullptr;
    QString m_fileName;
    AnyDict* m_savedState = nullptr;
    BusyWindowHost m_busyWindowHost;
    // Parented to the host window, which may go first.
    QPointer<QProgress> m_progress;
    Any m_hint;
    // The priority of the thread that started the open; the worker runs one step below it.
    QThread::Priority m_callerPriority = QThread::NormalPriority;
    bool m_busy = false;

    static QWidget* mainWindowHost();
};
