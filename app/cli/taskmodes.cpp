// Saved-job modes: a project's target and a batch list.

#include <QStringList>
#include <QTextStream>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "climodes.h"
#include "clirun.h"
#include "clistdout.h"
#include "clitext.h"
#include "clitranscoder.h"
#include "kxplugcore/batch.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/task.h"
#include "kxplugcore/xmlparser.h"

namespace KxCli {

namespace {

// Deletes the decode pipes a restored task reads.
struct PipeList {
    // Owned pointers: each may stand here once and must not be deleted elsewhere. A copy of the
    // list would delete them twice.
    std::vector<KxDecodePipe*> pipes;
    ~PipeList()
    {
        for (KxDecodePipe* p : pipes)
            delete p;
    }
};

} // namespace

int runProject(const Any& path, QTextStream& out)
{
    out << "Opening project file " << toQString(path) << "\n";
    AnyDict project;
    Any root, version;
    if (XmlParser::restoreDict(path, project, root, version) != 0) {
        out << "Failed to open project file \n";
        errorLine(messageText(textOf(path) + ": " + XmlParser::lastFault().text()));
        return -1;
    }
    // A file can be well-formed XML and still be something else; the name of its root element
    // decides.
    if (!(root == "HalvexProject")) {
        out << "Failed to open project file."
            << " Not a halvex 2.0 project\n";
        return -1;
    }
    const Any& target = project["target"];
    if (target.type() != Any::Dict) {
        out << "Failed to open project file "
            << " Invalid project file, missing target\n";
        return -1;
    }
    // The saved state is checked as a whole before its file name and streams are read and before a
    // task is built from it.
    const KxTaskState state(target.asDict());
    KxReadCheck check(toQString(path).toStdString());
    check.setContext(QStringLiteral("target").toStdString());
    if (!state.check(check)) {
        out << "Failed to open project file "
            << " Invalid project file\n";
        errorLine(messageText(check.error()));
        return -1;
    }
    const Any outName = state.outputFilename();
    if (!outName.isText() || outName.size() == 0) {
        out << "Project does not have target filename set, aborting\n";
        return -1;
    }
    if (state.nrValidStreams(nullptr) == 0) {
        out << "Project does not have input files connected, aborting\n";
        return -1;
    }

    // Declared ahead of the task, the encoder and the transcoder. Locals are destroyed in reverse
    // order, so the decode pipes go last, after everything that may still read from them.
    PipeList pipes;
    KxEncodePipe* encoderOut = nullptr;
    // What the engine says while it builds the task (an output stream without a source).
    size_t notesFrom = kx_log()->size();
    std::unique_ptr<KxTask> task(KxTask::fromState(state, pipes.pipes, encoderOut, 0, nullptr));
    // Takes over the encoder before the task is tested, so that it is freed on the failure path
    // too.
    std::unique_ptr<KxEncodePipe> encoder(encoderOut);
    if (!task) {
        out << "Failed to restore task from state, aborting\n";
        errorLine(messageText(KxTask::lastError()));
        return -1;
    }

    relayRunNotes(notesFrom);
    CliTranscoder transcoder(out, task.get());
    // The project is read by this run: it is no place for the output.
    transcoder.setParam("readFiles", Any(AnyVector{path}));
    QStringList inputs;
    for (const Any& name : state.inputFilenames())
        inputs << toQString(name);
    out << "Transcoding [" << inputs.join(QStringLiteral(", ")) << "->" << toQString(outName) << "]\n";
    out.flush();

    return transcoder.runToEnd(" secods.");
}

// Says nothing itself. The outcome of reading and of init is kept in members for run() to report,
// because the caller picks the console stream only after asking writesStandardOutput.
BatchRun::BatchRun(const Any& path) : m_path(path)
{
    KxBatchList list;
    m_read = list.load(path) == 0;
    if (!m_read) {
        // Kept now, since run() comes later and another read could have replaced the last error by
        // then.
        m_readError = KxReadCheck::lastError();
        return;
    }
    // The processor takes the list itself (a long one is not copied) and knows the files
    // its tasks write; a refused list is left as it was.
    m_init = m_processor.init(std::move(list));
    // After a successful init the list has been moved away, so the processor is asked for the
    // output files; after a refused one the list still holds them.
    m_writesStdout = m_init == 0 ? KxCli::writesStandardOutput(m_processor.outputFiles())
                                 : KxCli::writesStandardOutput(list);
}

// ProcessCbCli is a complete type here, which deleting it through m_callbacks requires.
BatchRun::~BatchRun() = default;

int BatchRun::run(QTextStream& out)
{
    out << "Opening batch list " << toQString(m_path) << "\n";
    // Tested before m_init, which is set only when the list could be read.
    if (!m_read) {
        out << "Failed to open batch file \n";
        errorLine(messageText(m_readError));
        return -1;
    }
    if (m_init != 0) {
        out << "Failed to init batch processor \n";
        errorLine(messageText(m_processor.errorDesc()));
        return -1;
    }
    // Held in a member, so the callbacks, which are given the stream and the processor's list,
    // live as long as this object.
    m_callbacks = std::make_unique<ProcessCbCli>(out, m_processor.list());
    out.flush();
    return m_callbacks->runToEnd(m_processor);
}

} // namespace KxCli
