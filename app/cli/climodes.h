#pragma once
// The modes of the console transcoder. Each writes to `out` and gives the exit code.

#include "kxplugcore/any.h"

class KxBatchList;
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
// Runs the batch list read from `path` (`list`: null when it could not be read, the reason
// in KxReadCheck::lastError()), taking its tasks: 0 every task done, 1 a task failed, 2
// stopped; -1 before it.
int runBatch(const Any& path, KxBatchList* list, QTextStream& out);

} // namespace KxCli
