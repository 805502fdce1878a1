#include "clitranscoder.h"

#include <QString>
#include <QStringList>

#include "clitext.h"
#include "kxplugcore/kxutil.h"

namespace KxCli {

std::mutex& outputLock()
{
    static std::mutex lock;
    return lock;
}

CliTranscoder::CliTranscoder(QTextStream& out, KxTask* task)
    : KxTranscoder(task), m_out(out)
{
}

CliTranscoder::~CliTranscoder()
{
    // No callback may reach this object once it is being destroyed.
    stop();
}

int CliTranscoder::cbFinished(int code)
{
    std::lock_guard<std::mutex> l(outputLock());
    m_out << "Done  \n";
    if (code != 0)
        m_out << "Error code" << code << "\n";
    m_out.flush();
    return 0;
}

int CliTranscoder::cbProgress(double fraction)
{
    std::lock_guard<std::mutex> l(outputLock());
    m_out << QString::asprintf("%5.1f%%   \r", fraction * 100.0);
    m_out.flush();
    return 0;
}

}  // namespace KxCli

namespace KxCli {

namespace {

QString joined(const AnyVector& names)
{
    QStringList l;
    for (const Any& n : names)
        l << toQString(n);
    return l.join(QStringLiteral(", "));
}

}  // namespace

ProcessCbCli::ProcessCbCli(QTextStream& out, const KxBatchList& list) : m_out(out), m_list(list)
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
    KxUtil::debugOutDict(info, 0, 0);
    std::lock_guard<std::mutex> l(outputLock());
    m_out << (result != 0 ? "Transcoding target ERROR\n" : "Transcoding target DONE\n");
    m_out.flush();
    return 0;
}

int ProcessCbCli::taskSkipped(int)
{
    return 0;
}

void ProcessCbCli::segmentLines(int task, int segment, const char* what)
{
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
    KxUtil::debugOutDict(info, 0, 0);
    const Any& percent = info["percent"];
    if (percent.type() == Any::Double) {
        std::lock_guard<std::mutex> l(outputLock());
        m_out << QString::asprintf("%5.1f%%   \r", percent.asDouble() * 100.0);
        m_out.flush();
    }
    return 0;
}

}  // namespace KxCli
