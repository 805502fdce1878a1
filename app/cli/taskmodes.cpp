// Saved-job modes: a project's target and a batch list.

#include <QStringList>
#include <QTextStream>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "climodes.h"
#include "clirun.h"
#include "clitext.h"
#include "clitranscoder.h"
#include "kxplugcore/batch.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/task.h"
#include "kxplugcore/xmlparser.h"

namespace KxCli {

namespace {

// Deletes the decode pipes a restored task reads.
struct PipeList {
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
        errorLine(toQString(path) + QStringLiteral(": not a readable project file"));
        return -1;
    }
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
    const KxTaskState state(target.asDict());
    KxReadCheck check(toQString(path).toStdString());
    check.setContext(QStringLiteral("target").toStdString());
    if (!state.check(check)) {
        out << "Failed to open project file "
            << " Invalid project file\n";
        errorLine(QString::fromStdString(check.error()));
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

    PipeList pipes;
    KxEncodePipe* encoderOut = nullptr;
    std::unique_ptr<KxTask> task(KxTask::fromState(state, pipes.pipes, encoderOut, 0, nullptr));
    std::unique_ptr<KxEncodePipe> encoder(encoderOut);
    if (!task) {
        out << "Failed to restore task from state, aborting\n";
        errorLine(QString::fromStdString(KxTask::lastError()));
        return -1;
    }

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

int runBatch(const Any& path, KxBatchList* list, QTextStream& out)
{
    out << "Opening batch list " << toQString(path) << "\n";
    if (!list) {
        out << "Failed to open batch file \n";
        errorLine(QString::fromStdString(KxReadCheck::lastError()));
        return -1;
    }
    // The processor goes first on the way out: no report may reach a destroyed callback.
    // It takes the list itself (a long one is not copied); the callbacks read its copy.
    std::optional<ProcessCbCli> callbacks;
    KxBatchProcessor processor;
    if (processor.init(std::move(*list)) != 0) {
        out << "Failed to init batch processor \n";
        errorLine(QString::fromStdString(processor.errorDesc()));
        return -1;
    }
    callbacks.emplace(out, processor.list());
    out.flush();
    return callbacks->runToEnd(processor);
}

} // namespace KxCli
