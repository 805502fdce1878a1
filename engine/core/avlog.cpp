// FFmpeg's own diagnostics go to the engine's debug log, never to the console of the
// program that runs the engine.

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <string>

#include "kxplugcore/log.h"

namespace {

void toDebugLog(void* avcl, int level, const char* fmt, va_list ap)
{
    if (level > av_log_get_level())
        return;
    // One line may come in pieces; av_log_format_line keeps FFmpeg's own prefixes.
    static thread_local int printPrefix = 1;
    char line[1024];
    av_log_format_line(avcl, level, fmt, ap, line, sizeof line, &printPrefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        return;
    const int kxLevel = level <= AV_LOG_ERROR     ? KX_DBG_ERROR
                        : level <= AV_LOG_WARNING ? KX_DBG_WARNING
                                                  : KX_DBG_VERBOSE;
    kx_dbg()->write(kxLevel, "FFmpeg: " + text);
}

} // namespace

void kxRouteFFmpegLog()
{
    av_log_set_callback(toDebugLog);
}
