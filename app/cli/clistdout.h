#pragma once
// Output to the program's own standard output: the run's messages then go to standard
// error, so that the media stream stays clean (`kxhalvex_cli p.kps DVD in.mpg /dev/stdout |
// player`).

#include <string>
#include <vector>

#include "kxplugcore/any.h"

class KxBatchList;

namespace KxCli {

// True when a file the run of `opts` (the parsed arguments) writes is this process's
// standard output: the same file, however it is named ("/dev/stdout", "/proc/self/fd/1",
// the terminal or FIFO itself). A project or batch list that cannot be read writes nothing.
bool writesStandardOutput(const AnyDict& opts);
// The same for a batch list the caller has read (a long list is read once per run).
bool writesStandardOutput(const KxBatchList& list);
// True when one of `files` is this process's standard output.
bool writesStandardOutput(const std::vector<std::string>& files);

} // namespace KxCli
