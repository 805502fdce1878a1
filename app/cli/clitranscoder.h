#pragma once
// Engine callbacks of the console transcoder: progress and results as plain text.

#include <QTextStream>

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "kxplugcore/batch.h"
#include "kxplugcore/transcoder.h"

namespace KxCli {

// Serialises writes to the output stream from the engine's threads and the main thread.
std::mutex& outputLock();

// Says on standard error, once each, every warning the user log has taken since entry `from`
// (an output written in place, an output stream left out for want of a source, data a decoder
// refused and the run left out, ...), as the GUI shows them in its log window; `from` moves
// on.
void relayRunNotes(size_t& from);

// The transcoder of the preset and project modes: prints the progress in place and the
// result of the run.
class CliTranscoder : public KxTranscoder {
public:
    CliTranscoder(QTextStream& out, KxTask* task);
    ~CliTranscoder() override;

    int cbFinished(int code) override;
    int cbProgress(double fraction) override;

    // Starts the run and waits for its end; a stop signal meanwhile stops it. Prints the
    // closing text ("secods" or "seconds" after the time) and gives the exit code
    // (clirun.h), with the engine's reason on standard error.
    int runToEnd(const char* unit);

private:
    QTextStream& m_out;
    std::mutex m_doneLock;
    std::condition_variable m_doneCv;
    bool m_done = false;
    int m_code = 0;
    size_t m_logFrom = 0;
};

// The batch callbacks: one block of lines per task and segment, progress in place.
class ProcessCbCli : public KxBatchProcessCb {
public:
    ProcessCbCli(QTextStream& out, const KxBatchList& list);

    int taskStarted(int task) override;
    int taskFinished(int task, int result, AnyDict& info) override;
    int taskSkipped(int task) override;
    int segmentStarted(int task, int segment) override;
    int segmentFinished(int task, int segment, int result, AnyDict& info) override;
    int progress(int task, int segment, AnyDict& info) override;
    int batchFinished() override;

    // Starts the batch and waits for its end (a stop signal meanwhile stops it); prints the
    // closing text and gives the exit code (clirun.h).
    int runToEnd(KxBatchProcessor& processor);

private:
    void segmentLines(int task, int segment, const char* what);

    QTextStream& m_out;
    const KxBatchList& m_list;
    std::mutex m_doneLock;
    std::condition_variable m_doneCv;
    bool m_done = false;
    size_t m_logFrom = 0;
};

} // namespace KxCli
