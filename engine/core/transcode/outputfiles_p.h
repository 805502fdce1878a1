#pragma once
// Inside the core: the helpers the output-file rules share (outputfiles.cpp: whether and how
// a run may write its files; outputnames.cpp: which files an output name stands for).

#include <string>
#include <vector>

#include "kxplugcore/any.h"

class KxCodec;

namespace kxout {

// The parts of `s` between the separators (one empty part for an empty text).
std::vector<std::string> split(const std::string& s, char sep);
// A parameter read that never throws: an empty value where the codec has none (or is null).
Any paramOf(KxCodec* c, const char* name);
// The folder of a path ("." when none) and its file part.
void splitPath(const std::string& path, std::string& dir, std::string& file);

} // namespace kxout
