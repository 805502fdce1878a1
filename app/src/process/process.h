#pragma once
// The transcode panel: the Pause button, the Transcode button and the progress bar.
//
// It owns the project's transcoder (on the target's encode pipe), keeps the transcoder's
// links current while the output is edited, runs one transcode of the project (overwrite
// question, transcoder parameters, links, start without waiting) and, when the engine
// reports back through the transcoder's queued signals, updates itself, writes the result
// to the log and tells the rest of the window through its own signals.

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

#include <memory>

class KxEncodePipe;
class QTranscoder;

namespace Ui {
class ProcessClass;
}

class Process : public QWidget {
    Q_OBJECT

public:
    explicit Process(QWidget* parent = nullptr);
    // Stops a running transcode and deletes the transcoder.
    ~Process() override;

    bool isTranscoding() const;
    // True during the second pass of a two-pass transcode.
    bool secondPass() const;
    // Remembers the smart-render choice; returns srPossible().
    bool setSmartRender(bool on);
    bool smartRender() const { return m_smartRender; }
    // Smart rendering is chosen and the transcoder can copy frames through.
    bool srPossible() const;
    // Sets the parameters, links the output streams and starts the transcoder without
    // waiting: 0 started, otherwise the failure (the transcoder's errorDesc() says why).
    int start();
    // Asks before overwriting existing output files (every extension of a name such as
    // "out.m2v,mp2" is one file). True when the user declined: nothing may start.
    bool checkOverwrite(KxEncodePipe* pipe);

    // Set right before a transcode that must overwrite without asking (a project started
    // from the command line); cleared by the main window when a transcode ends.
    void setSkipOverwriteQuestion(bool on) { m_skipOverwriteQuestion = on; }
    bool skipOverwriteQuestion() const { return m_skipOverwriteQuestion; }
    bool previewOut() const { return m_previewOut; }

    QTranscoder* transcoder() const { return m_transcoder; }
    // The result of the last transcode that ended: 0 done, 1 stopped by the user, other
    // values failed. Set before transcodeToggle(false) is emitted.
    int lastResult() const { return m_lastResult; }

    // Where the elapsed time of a transcode comes from: milliseconds since its start.
    // The default reads a timer started right before each transcode; tests put a fixed
    // figure here. A null function restores the default.
    using ElapsedClock = std::function<qint64()>;
    void setElapsedClock(ElapsedClock clock) { m_elapsedClock = std::move(clock); }

    // The files the window itself reads and writes beside the media (its open project,
    // the preset files it reads), asked for at each start: a transcode never writes one of
    // them under any of its names (the engine refuses such a start, naming both). A null
    // function names none.
    using ReadFiles = std::function<QStringList()>;
    void setReadFiles(ReadFiles files) { m_readFiles = std::move(files); }

    // The summary line of a successful transcode: "Done: " + prefix + output + " (" h "h "
    // mm "m " ss "." mmm "s, " fps " FPS)". Neither name is read as a pattern.
    static QString doneText(const QString& prefix, const QString& output, qint64 elapsedMs, double fps);
    // The files a finished transcode wrote, as the summary names them: the multiplexer's
    // "writtenFiles" (a file per stream that was written, a numbered series as "first to
    // last (n files)"), joined by ", "; the output's name when the multiplexer does not say.
    static QString writtenFilesText(KxEncodePipe* pipe, const QString& outputName);

signals:
    void transcodeToggle(bool running);
    void transcodePaused(bool paused);
    void transcodeProgress(double percent);
    void outputFrameUpdated(QTranscoder* transcoder);

public slots:
    // Pauses a running transcode, or resumes a paused one.
    void pause();
    // Whether the transcoder hands its output frames to the preview ("getOut").
    void onPreviewOut(bool on);
    // Starts a transcode, or asks to stop the running one.
    void onTranscodeToggle();
    // Asks whether to stop the running transcode; true when nothing runs any more.
    bool stop();
    void outFormatChanged();
    // Enables the Transcode button exactly when the target has a linked output stream.
    void enableTranscoding(bool on);
    // The "writeLogfile" parameter from the settings.
    void enableLogfile();

private slots:
    void _onOutputStreamsChanged();
    void _onTranscodePaused(bool paused);
    void _onTranscodeProgress(double percent);
    void _onTranscodeDone(QTranscoder* transcoder, int result, const QString& errorText);
    void _onTranscodePostprocess(const QString& command);
    void _onOutputFrameUpdated();

private:
    qint64 elapsedMs() const;
    void transcodeFinished(int result, const QString& errorText);
    void reportSuccess(qint64 elapsed);

    std::unique_ptr<Ui::ProcessClass> ui;
    QTranscoder* m_transcoder = nullptr;
    bool m_previewOut = false;
    bool m_suppressPauseSignal = false;
    QElapsedTimer m_startTime;
    bool m_skipOverwriteQuestion = false;
    bool m_smartRender = false;
    int m_lastResult = 0;
    ElapsedClock m_elapsedClock;
    ReadFiles m_readFiles;
};
