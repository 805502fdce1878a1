#pragma once
// The batch window's callback object for the engine's batch processor. The processor calls
// it from its worker thread; each callback only re-emits the report as a Qt signal, and
// every receiver connects with Qt::QueuedConnection, so that all reactions run in the
// receiver's (the GUI) thread, in the order the engine made the reports.

#include <QObject>

#include <atomic>

#include "kxplugcore/batch.h"

class BatchProcessCb : public QObject, public KxBatchProcessCb {
    Q_OBJECT
public:
    explicit BatchProcessCb(QObject* parent = nullptr);
    // Stops a run still going that was started through start(): the worker must not call
    // into a relay that is gone.
    ~BatchProcessCb() override;

    // Starts `processor` with this relay as its callback object (KxBatchProcessor::start)
    // and remembers it for the destructor. The processor must outlive the run.
    int start(KxBatchProcessor* processor, bool wait = false);
    // Whether a run reported through this relay has started and not finished yet.
    bool isRelaying() const { return m_relaying.load(); }

    // Engine callbacks (worker thread). Every one returns 0.
    int fileOpenFinished(int result, KxFileOpenCbData& data) override;
    int batchStarted() override;
    int batchFinished() override;
    int taskStarted(int task) override;
    int taskFinished(int task, int result, AnyDict& info) override;
    int taskSkipped(int task) override;
    int segmentInitStatus(int task, int segment, int status) override;
    int segmentStarted(int task, int segment) override;
    int segmentFinished(int task, int segment, int result, AnyDict& info) override;
    // Relays info["percent"] (a fraction 0..1) when it is a floating-point value, else -1.0.
    int progress(int task, int segment, AnyDict& info) override;
    int batchPaused(bool paused) override;

signals:
    void qbatchStarted();
    void qbatchFinished();
    void qbatchPaused(bool paused);
    void qtaskStarted(int task);
    void qtaskFinished(int task, int result);
    void qtaskSkipped(int task);
    void qsegmentInitStatus(int task, int segment, int status);
    void qsegmentStarted(int task, int segment);
    void qsegmentFinished(int task, int segment, int result);
    // Declared for the batch window's slot of the same shape; never emitted.
    void qfileOpenFinished(int result, KxFileOpenCbData& data);
    void qtaskProgress(int task, int segment, double fraction);

private:
    KxBatchProcessor* m_processor = nullptr; // GUI thread only
    std::atomic<bool> m_relaying{false};
};
