// The transcoder's checks on the files of a run, made before anything is opened.

#include "kxplugcore/decodepipe.h"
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
    // Also the numbered pictures of an earlier run that this one would replace.
    const std::vector<std::string> outputs = KxOutputFiles::targets(encoder());
    if (KxOutputFiles::check(outputs, inputs, err) != 0 || KxOutputFiles::checkReadFiles(outputs, reads, err) != 0 ||
        KxOutputFiles::checkProgramFiles(outputs, err) != 0)
        return -1;
    // The log file beside the output is an output too: it loses no file the run reads or
    // writes, however it is named.
    Any logWanted;
    getParam("writeLogfile", logWanted);
    if (logWanted.asBool() && !outputs.empty())
        if (const std::string log = KxOutputFiles::logfileOf(outputs.front());
            !log.empty() && KxOutputFiles::checkLogfile(log, outputs, inputs, reads, err) != 0)
            return -1;
    return KxOutputFiles::checkTargets(outputs, err);
}
