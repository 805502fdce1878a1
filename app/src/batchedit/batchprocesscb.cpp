/*
 * Turns the engine's batch callbacks into Qt signals and tracks in m_relaying whether a run may
 * still call in. start() sets the flag and hands this object to the processor, batchFinished()
 * clears it, and the destructor reads it to decide whether the processor has to be stopped first.
 */
#include "batchprocesscb.h"

#include "kxplugcore/log.h"

BatchProcessCb::BatchProcessCb(QObject* parent) : QObject(parent)
{
}

BatchProcessCb::~BatchProcessCb()
{
    if (!m_relaying.load())
        return;
    // The flag is cleared by the last callback of a run, so a processor deleted before the
    // relay (its destructor ends the run) is never touched here.
    if (m_processor) {
        m_processor->stop();
    } else {
        kx_dbg()->log(KX_DBG_ERROR, "BatchProcessCb: destroyed while a batch run it does not know still reports to it");
    }
}

int BatchProcessCb::start(KxBatchProcessor* processor, bool wait)
{
    if (!processor)
        return -1;
    if (processor->isRunning())
        return -1;
    m_processor = processor;
    // Set before the processor starts, because the worker may report before start() returns; set
    // afterwards, it could overwrite the clear made by batchFinished() and leave a finished run
    // marked as going.
    m_relaying.store(true);
    const int r = processor->start(wait, this);
    if (r != 0 && !wait)
        m_relaying.store(false);
    return r;
}

int BatchProcessCb::fileOpenFinished(int, KxFileOpenCbData&)
{
    return 0;
}

int BatchProcessCb::batchStarted()
{
    m_relaying.store(true);
    emit qbatchStarted();
    return 0;
}

int BatchProcessCb::batchFinished()
{
    emit qbatchFinished();
    // Cleared after the emit, so the destructor counts the run as live until the last signal is
    // out.
    m_relaying.store(false);
    return 0;
}

int BatchProcessCb::taskStarted(int task)
{
    emit qtaskStarted(task);
    return 0;
}

int BatchProcessCb::taskFinished(int task, int result, AnyDict&)
{
    emit qtaskFinished(task, result);
    return 0;
}

int BatchProcessCb::taskSkipped(int task)
{
    emit qtaskSkipped(task);
    return 0;
}

int BatchProcessCb::segmentInitStatus(int task, int segment, int status)
{
    emit qsegmentInitStatus(task, segment, status);
    return 0;
}

int BatchProcessCb::segmentStarted(int task, int segment)
{
    emit qsegmentStarted(task, segment);
    return 0;
}

int BatchProcessCb::segmentFinished(int task, int segment, int result, AnyDict&)
{
    emit qsegmentFinished(task, segment, result);
    return 0;
}

int BatchProcessCb::progress(int task, int segment, AnyDict& info)
{
    const Any& p = info.get("percent");
    // Only Any::Double is accepted: an integer 50 is relayed as -1.0, not as 50.0.
    const double value = p.type() == Any::Double ? p.asDouble() : -1.0;
    emit qtaskProgress(task, segment, value);
    return 0;
}

int BatchProcessCb::batchPaused(bool paused)
{
    emit qbatchPaused(paused);
    return 0;
}

#include "moc_batchprocesscb.cpp"
