#pragma once
// The modes of the console transcoder. Each writes to `out` and gives the exit code.

#include "kxplugcore/any.h"

class QTextStream;

namespace KxCli {

// Lists the presets of a user preset file: 0 listed, -1 when the file cannot be read.
int listUserPresets(const Any& path, QTextStream& out);
// Transcodes one input with one user preset ({"presetFile", "presetName", "inFile",
// "outFile", optional "twopass", "smart"}): 0 once the transcode ran, whatever its
// outcome; -1 for a failure before it; the engine's result when the preset cannot be
// applied.
int runUserPreset(const AnyDict& user, QTextStream& out);
// Transcodes the target of a saved project: 0 once the transcode ran, -1 before.
int runProject(const Any& path, QTextStream& out);
// Runs a saved batch list: 0 once the batch ran, -1 before.
int runBatch(const Any& path, QTextStream& out);

}  // namespace KxCli
