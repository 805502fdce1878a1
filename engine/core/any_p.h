// What the values' source (any.cpp) shares with the rest of the engine core.
#pragma once

#include <string>

namespace kxtext {

// `d` as the shortest of %.15g .. %.17g that reads back as the same number.
std::string printDouble(double d);

} // namespace kxtext
