// Entry of the FFmpeg engine plug-in.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include "kxplugcore/registry.h"

// Module registration, one function per area.
void kxffRegisterImportModules(KxPlugin& p);
// Encoders (encode/register.cpp) and multiplexers (mux/register.cpp).
void kxffRegisterEncodeModules(KxPlugin& plugin);
void kxffRegisterMuxModules(KxPlugin& plugin);

namespace {

// The plug-in object: one for the process, set up on the first plugin_init call and
// destroyed when the library is unloaded at process exit.
KxPlugin& ffmpegPlugin()
{
    static KxPlugin plugin("ffmpeg", "FFmpeg import, encoders and multiplexers");
    return plugin;
}

void setUp(KxPlugin& p)
{
    p.setAttr("version", Any(KX_FFMPEG_PLUGIN_VERSION));
    p.setAttr("versionDate", Any("2024/12/14"));
#ifdef NDEBUG
    p.setAttr("debug", Any(0));
#else
    p.setAttr("debug", Any(1));
#endif
    // The FFmpeg libraries this plug-in runs on, for the loaded plug-ins views.
    p.setAttr("ffmpegVersion", Any(av_version_info()));
    p.setAttr("libavcodec", Any(static_cast<int>(avcodec_version())));
    p.setAttr("libavformat", Any(static_cast<int>(avformat_version())));

    kxffRegisterImportModules(p);
    kxffRegisterEncodeModules(p);
    kxffRegisterMuxModules(p);
}

} // namespace

KX_PLUGIN_API_EXPORT()

KX_EXPORT KxPlugin* plugin_init()
{
    static const bool ready = [] {
        setUp(ffmpegPlugin());
        return true;
    }();
    (void)ready;
    return &ffmpegPlugin();
}
