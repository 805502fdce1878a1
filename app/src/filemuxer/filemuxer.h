#pragma once
// The elementary-stream remux dialog: already encoded elementary streams, each opened as
// an input file of its own, go into one output file with the multiplexer chosen on the
// output page, without encoding them again. The user picks the streams, sets each one's
// PID (0: the multiplexer's default) and the output file name, and starts or stops the
// remux, which runs on an engine thread; its progress (0..1000) and its one completion
// report come back as queued signals.
//
// After Stop the button stays disabled until the stopped run's completion report has
// arrived, so no report of an old run ends a new one. Closing the dialog stops a running
// remux first. An output named like one of the chosen inputs is refused.

#include <QDialog>
#include <QString>

#include <memory>

#include "kxplugcore/any.h"
#include "kxplugcore/muxer.h"

class CbFileMuxer;
namespace Ui {
class FileMuxerClass;
}

class FileMuxer : public QDialog {
    Q_OBJECT
public:
    FileMuxer(QString muxerText, QWidget* parent = nullptr);
    ~FileMuxer() override;

    // The multiplexer's stored state (its "name" is the module) for every run.
    void setMuxerState(const AnyDict& state);
    // Appends a stream and its row.
    void addStream(const KxElementaryStream& stream);

    bool isRunning() const { return m_running; }

public slots:
    void onMux();
    void onBrowse();
    void onMuxerProgress(int progress);
    void onMuxerDone(int result);
    // Closing stops a running remux first.
    void done(int result) override;

signals:
    void muxThreadProgress(int progress);
    void muxThreadDone(int result);

private:
    void addStreamRow(const KxElementaryStream& stream);
    void stopRemux();
    bool outputIsAnInput(const KxFileMuxConfig& job, const QString& output) const;

    KxFileMuxConfig m_config;
    std::unique_ptr<Ui::FileMuxerClass> ui;
    std::unique_ptr<CbFileMuxer> m_muxer;
    bool m_running = false;
};
