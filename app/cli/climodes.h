#pragma once
// The modes of the console transcoder. Each writes to `out` and gives the exit code.

#include <memory>
#include <string>

#include "kxplugcore/any.h"
#include "kxplugcore/batch.h"

class QTextStream;

namespace KxCli {

// Lists the presets of a user preset file: 0 listed, -1 when the file cannot be read.
int listUserPresets(const Any& path, QTextStream& out);
// Transcodes one input with one user preset ({"presetFile", "presetName", "inFile",
// "outFile", optional "twopass", "smart"}): the run's exit code (clirun.h: 0 done, 1
// failed, 2 stopped); -1 for a failure before it; the engine's result when the preset
// cannot be applied. Every failure prints its reason on standard error.
int runUserPreset(const AnyDict& user, QTextStream& out);
// Transcodes the target of a saved project: the run's exit code, -1 before it.
int runProject(const Any& path, QTextStream& out);
class ProcessCbCli;

// A saved batch list's run. The list is read and its tasks checked once, before anything
// is said (the files its tasks write decide where the console's text goes); run() then
// says what came of it and runs the tasks.
class BatchRun {
public:
    explicit BatchRun(const Any& path);
    ~BatchRun();
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // True when a task writes this process's standard output.
    bool writesStandardOutput() const { return m_writesStdout; }
    // 0 every task done, 1 a task failed, 2 stopped; -1 before it.
    int run(QTextStream& out);

private:
    Any m_path;
    bool m_read = false;
    std::string m_readError;
    int m_init = -1;
    bool m_writesStdout = false;
    // Declared before the processor, so it goes last: no report reaches a destroyed callback.
    std::unique_ptr<ProcessCbCli> m_callbacks;
    KxBatchProcessor m_processor;
};

} // namespace KxCli
