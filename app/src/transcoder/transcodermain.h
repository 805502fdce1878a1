#pragma once
// The program's main window. This form carries what the start-up, the application object
// and the transcoding control rely on: the object name "transcoderClass", the status bar,
// the log window, the start-up style sheet and the transcode progress line.

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>

#include <functional>

class KxFramerate;
class Log;
class OutputFile;
class StatusBar;

// The status-bar line of a running transcode: elapsed, remaining and total time estimated
// from the progress percentage alone, the frames per second so far and, for two-pass
// jobs, the pass. Times read "H:mm:ss" and wrap at 24 hours.
//
// From the figures: duration is the output's length in seconds, rate the frame rate of the
// stream that guides the estimate. Empty (nothing to show) when no estimate is possible: a
// percentage of 0 (or not a positive finite number), no duration, or estimates out of range.
QString transcodeProgressText(double percent, qint64 elapsedMs, double durationSeconds,
                              const KxFramerate& rate, bool twoPass, bool secondPass);
// From the target: the guide stream is its first video stream with a source (none, as in
// an audio-only job: empty), the duration the target's.
QString transcodeProgressText(double percent, qint64 elapsedMs, const OutputFile* target,
                              bool twoPass, bool secondPass);

class TranscoderMain : public QMainWindow {
    Q_OBJECT

public:
    TranscoderMain(const QString& pluginsDir, const QString& styleSheet, QWidget* parent = nullptr,
                   Qt::WindowFlags flags = Qt::WindowFlags());
    ~TranscoderMain() override;

    const QString& pluginsDir() const { return m_pluginsDir; }
    Log* logWindow() const { return m_logWindow; }
    StatusBar* mainStatusBar() const { return m_mainStatusBar; }

    // Whether the running job encodes in two passes and is in its second one (the output
    // page and the transcode panel tell).
    void setTwoPass(bool on) { m_twoPass = on; }
    bool twoPass() const { return m_twoPass; }
    void setSecondPass(bool on) { m_secondPass = on; }
    bool secondPass() const { return m_secondPass; }

    // Tests replace the elapsed-time clock of the progress line (milliseconds since the
    // transcode started); null restores transcodeTime.
    void setElapsedClock(std::function<qint64()> clock) { m_elapsedClock = std::move(clock); }

protected:
    // A visible log window is hidden (so its own hide handling runs) and destroyed.
    void closeEvent(QCloseEvent* event) override;

public slots:
    // Hides the log window when it is visible, else restores its geometry and shows it.
    void onToggleLogWindow();
    // The transcode started (true) or ended (false).
    void onTranscodeToggle(bool started);
    // Writes the progress line into the status bar.
    void onTranscodeProgress(double percent);
    // The elementary-stream remux command: the open files holding exactly one video or
    // audio stream, remuxed with the output's multiplexer (MPEG program or transport
    // stream, or MP4) in the remux dialog.
    void elementaryMux();

private:
    QString m_pluginsDir;
    Log* m_logWindow = nullptr;
    StatusBar* m_mainStatusBar = nullptr;
    // Started when a transcode starts; read by the progress line.
    QElapsedTimer transcodeTime;
    bool m_twoPass = false;
    bool m_secondPass = false;
    std::function<qint64()> m_elapsedClock;
};
