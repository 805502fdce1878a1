/*
 * Runs a single transcode or a batch to its end while the engine's callbacks print progress and
 * results. Each runToEnd() clears a done flag, announces the run, starts it, installs the stop
 * handler and sleeps until the finishing callback raises the flag, then turns the result into
 * closing text and an exit code. Writes to the stream hold outputLock(), which errorLine() and
 * warningLine() also take, so those two must be called with the lock released.
 */
#include "clitranscoder.h"

#include <QString>
#include <QStringList>

#include "clirun.h"
#include "clitext.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"

#include <string>
#include <vector>

namespace KxCli {

std::mutex& outputLock()
{
    static std::mutex lock;
    return lock;
}

void relayRunNotes(size_t& from)
{
    const std::vector<KxLogEntry> entries = kx_log()->readFrom(from);
    // Moves past every entry read, warnings or not, so the next call begins with entries not yet
    // seen.
    from += entries.size();
    for (const KxLogEntry& e : entries)
        if (e.level == KX_LOG_WARNING)
            warningLine(messageText(e.text));
}

// Starting at the log's present size keeps warnings logged before this object existed from being
// reported as the run's own.
CliTranscoder::CliTranscoder(QTextStream& out, KxTask* task)
    : KxTranscoder(task), m_out(out), m_logFrom(kx_log()->size())
{
}

CliTranscoder::~CliTranscoder()
{
    // No callback may reach this object once it is being destroyed.
    stop();
}

int CliTranscoder::cbFinished(int code)
{
    // Must come before outputLock() is taken: a warning locks the same non-recursive mutex and
    // would deadlock.
    relayRunNotes(m_logFrom);
    {
        std::lock_guard<std::mutex> l(outputLock());
        m_out << "Done  \n";
        if (code != 0)
            m_out << "Error code" << code << "\n";
        m_out.flush();
    }
    std::lock_guard<std::mutex> l(m_doneLock);
    // The flag and the code change under one lock, so the waiting thread cannot see the flag
    // without the code that belongs to it.
    m_done = true;
    m_code = code;
    m_doneCv.notify_all();
    return 0;
}

int CliTranscoder::runToEnd(const char* unit)
{
    {
        std::lock_guard<std::mutex> l(m_doneLock);
        // Reset before the start, because the run may finish before transcode() returns; a later
        // reset would erase that end and leave the wait below sleeping forever.
        m_done = false;
    }
    KxTimer timer;
    timer.start();
    // From here to the setting of the handler a stop signal is kept rather than ending the
    // program, since the output may already be open.
    expectRun();
    int code = transcode(false);
    if (code == StartedWithWarning) {
        // Options the run cannot follow: one line each; the run goes on without them.
        for (const QString& w : messageText(errorDesc()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            warningLine(w);
        code = 0;
    }
    if (code != 0) {
        // Refused before the run started (the output name, the links): nothing was written.
        setStopHandler(nullptr);
        {
            std::lock_guard<std::mutex> l(outputLock());
            m_out << "Transcoding failed.";
            m_out.flush();
        }
        errorLine(messageText(errorDesc()));
        return kExitNotStarted;
    }
    // A signal kept since expectRun() makes this call stop() at once, on this thread.
    setStopHandler([this] { stop(); });
    {
        std::unique_lock<std::mutex> l(m_doneLock);
        m_doneCv.wait(l, [this] { return m_done; });
        code = m_code;
    }
    // Waits for a stop() still running on the signal thread, so the captured object is not used
    // after this function returns.
    setStopHandler(nullptr);
    const double seconds = timer.stop();
    {
        std::lock_guard<std::mutex> l(outputLock());
        if (code == 0)
            m_out << "Transcoding done in " << seconds << unit;
        else if (code == 1)
            m_out << "Transcoding stopped.";
        else
            m_out << "Transcoding failed.";
        m_out.flush();
    }
    if (code == 0)
        return 0;
    // The engine's numbers and the exit codes cross over: engine code 1 means stopped and leaves
    // as 2, while any other non-zero code leaves as 1.
    if (code == 1) {
        // What became of the output when the stop left nothing worth keeping.
        if (const QString note = messageText(errorDesc()); errorCode() == 1 && !note.isEmpty())
            warningLine(note);
        return kExitStopped;
    }
    errorLine(messageText(errorDesc()));
    return kExitFailed;
}

int CliTranscoder::cbProgress(double fraction)
{
    relayRunNotes(m_logFrom);
    std::lock_guard<std::mutex> l(outputLock());
    // The carriage return without a newline lets the next report overwrite this one; a fraction of
    // 0.5 prints as " 50.0%".
    m_out << QString::asprintf("%5.1f%%   \r", fraction * 100.0);
    m_out.flush();
    return 0;
}

} // namespace KxCli

namespace KxCli {

namespace {

QString joined(const AnyVector& names)
{
    QStringList l;
    for (const Any& n : names)
        l << toQString(n);
    return l.join(QStringLiteral(", "));
}

} // namespace

// The list is kept by reference and must outlive this object.
ProcessCbCli::ProcessCbCli(QTextStream& out, const KxBatchList& list)
    : m_out(out), m_list(list), m_logFrom(kx_log()->size())
{
}

int ProcessCbCli::taskStarted(int task)
{
    std::lock_guard<std::mutex> l(outputLock());
    if (task < 0 || task >= m_list.size())
        return 0;
    const KxTaskState& state = m_list.at(task);
    m_out << "Transcoding target " << toQString(state.outputFilename()) << "\n";
    m_out << "Input files: " << joined(state.inputFilenames()) << "\n";
    m_out.flush();
    return 0;
}

int ProcessCbCli::taskFinished(int task, int result, AnyDict& info)
{
    relayRunNotes(m_logFrom);
    KxUtil::debugOutDict(info, 0, 0);
    {
        std::lock_guard<std::mutex> l(outputLock());
        m_out << (result != 0 ? "Transcoding target ERROR\n" : "Transcoding target DONE\n");
        m_out.flush();
    }
    // Result 2, a stop, gets no reason on standard error. Tasks are counted from 1 in the message,
    // so task 0 reads as "task 1".
    if (result != 0 && result != 2) {
        const Any& why = info["error"];
        errorLine(QStringLiteral("task %1: %2").arg(task + 1).arg(why.isText() ? toQString(why) : QStringLiteral("failed")));
    }
    return 0;
}

int ProcessCbCli::batchFinished()
{
    std::lock_guard<std::mutex> l(m_doneLock);
    m_done = true;
    m_doneCv.notify_all();
    return 0;
}

int ProcessCbCli::runToEnd(KxBatchProcessor& processor)
{
    {
        std::lock_guard<std::mutex> l(m_doneLock);
        // Cleared before start(), as the batch may end before start() returns.
        m_done = false;
    }
    KxTimer timer;
    timer.start();
    expectRun();
    if (processor.start(false, this) != 0) {
        setStopHandler(nullptr);
        {
            std::lock_guard<std::mutex> l(outputLock());
            m_out << "Transcoding failed.";
            m_out.flush();
        }
        errorLine(messageText(processor.errorDesc()));
        return kExitNotStarted;
    }
    setStopHandler([&processor] { processor.stop(); });
    {
        std::unique_lock<std::mutex> l(m_doneLock);
        m_doneCv.wait(l, [this] { return m_done; });
    }
    setStopHandler(nullptr);
    processor.stop(); // the worker has reported its end: this only joins it
    const int rc = processor.result();
    const double seconds = timer.stop();
    {
        std::lock_guard<std::mutex> l(outputLock());
        if (rc == 0)
            m_out << "Transcoding done in " << seconds << " seconds.";
        else if (rc == 2)
            m_out << "Transcoding stopped.";
        else
            m_out << "Transcoding failed.";
        m_out.flush();
    }
    // Unlike the single run, a stopped batch reports 2, which here matches the exit code.
    return rc == 0 ? 0 : rc == 2 ? kExitStopped
                                 : kExitFailed;
}

int ProcessCbCli::taskSkipped(int)
{
    return 0;
}

void ProcessCbCli::segmentLines(int task, int segment, const char* what)
{
    // One lock covers both lines, so progress from another thread cannot split the block. A task
    // number out of range leaves the file list empty.
    std::lock_guard<std::mutex> l(outputLock());
    m_out << "Input segment " << segment << what;
    AnyVector files;
    if (task >= 0 && task < m_list.size())
        m_list.at(task).getFilesForSegment(segment, files);
    m_out << "Input files: " << joined(files) << "\n";
    m_out.flush();
}

int ProcessCbCli::segmentStarted(int task, int segment)
{
    segmentLines(task, segment, " started.\n");
    return 0;
}

int ProcessCbCli::segmentFinished(int task, int segment, int, AnyDict&)
{
    segmentLines(task, segment, " finished.\n");
    return 0;
}

int ProcessCbCli::progress(int, int, AnyDict& info)
{
    relayRunNotes(m_logFrom);
    KxUtil::debugOutDict(info, 0, 0);
    const Any& percent = info["percent"];
    // Only a Double is printed, and it is a fraction despite its key: 0.25 shows as 25.0%.
    if (percent.type() == Any::Double) {
        std::lock_guard<std::mutex> l(outputLock());
        m_out << QString::asprintf("%5.1f%%   \r", percent.asDouble() * 100.0);
        m_out.flush();
    }
    return 0;
}

} // namespace KxCli
