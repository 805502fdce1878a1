// What the video and audio encoder bases share, beside their public header.
#pragma once

#include <cstring>

namespace kxff {

inline bool nameIs(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

} // namespace kxff
