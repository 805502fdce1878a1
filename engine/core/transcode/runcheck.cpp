// The transcoder's checks on the files of a run, made before anything is opened.

#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/outputfiles.h"
#include "kxplugcore/task.h"
#include "kxplugcore/transcoder.h"

int KxTranscoder::checkFiles(std::string& err)
{
    std::vector<std::string> inputs;
    // Every other file the run reads: the caller's ("readFiles") and the filters' own.
    std::vector<std::string> reads;
    for (int i = 0; i < m_task->nrLinks(); ++i) {
        const KxLink& link = m_task->linkAt(i);
        for (const std::string& f : KxOutputFiles::inputsOf(link.pipe))
            inputs.push_back(f);
        for (const std::string& f : KxOutputFiles::filterFiles(link.params))
            reads.push_back(f);
    }
    Any given;
    getParam("readFiles", given);
    if (given.type() == Any::Vector)
        for (const Any& f : given.asVector())
            if (f.isText())
                reads.push_back(f.asString());
    const std::vector<std::string> outputs = KxOutputFiles::files(encoder());
    if (KxOutputFiles::check(outputs, inputs, err) != 0 || KxOutputFiles::checkReadFiles(outputs, reads, err) != 0 ||
        KxOutputFiles::checkProgramFiles(outputs, err) != 0)
        return -1;
    return KxOutputFiles::checkTargets(outputs, err);
}

void KxTranscoder::guardedWorker()
{
    try {
        worker();
    } catch (const std::exception& e) {
        // The run's files stay under their temporary names and go with the pipe's stage.
        if (KxEncodePipe* enc = encoder()) {
            enc->discardOutput();
            enc->setHoldOutput(false);
        }
        m_result = setErr(-1, std::string("the run stopped on an error: ") + e.what());
        m_secondPass = 0;
        m_paused = false;
        cbFinished(m_result);
        m_running = false;
    }
}

void KxTranscoder::setInputsInterrupted(bool on)
{
    for (int i = 0; i < m_task->nrLinks(); ++i) {
        KxDecodePipe* p = m_task->linkAt(i).pipe;
        if (!p)
            continue;
        try {
            p->setParam("interrupt", on ? 1 : 0);
        } catch (const KxException&) {
            // A pipe without blocking reads has nothing to interrupt.
        }
    }
}
