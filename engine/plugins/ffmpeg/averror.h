#pragma once
// FFmpeg's error codes as text, for the messages of the plug-in's encoders and
// multiplexers.

#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace kxff {

// The text FFmpeg gives for the error code `e` (an AVERROR value).
inline std::string avErr(int e)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(e, buf, sizeof buf);
    return buf;
}

} // namespace kxff
