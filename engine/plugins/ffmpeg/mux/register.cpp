// Registration of the multiplexer modules of the FFmpeg plug-in.

#include "kxplugcore/registry.h"
#include "muxmodules.h"

namespace {

// Multiplexers: one row each, in registry order.
const KxModuleRow kMuxModules[] = {
    {"mpegpsmux", "MPEG program stream multiplexer", KX_MODULE_MUXER, "MPEG Program Stream", kxff::newMpegPsMux},
    {"mpegtsmux", "MPEG transport stream multiplexer", KX_MODULE_MUXER, "MPEG Transport Stream (single program)", kxff::newMpegTsMux},
    {"mp4mux", "MP4 multiplexer", KX_MODULE_MUXER, "MP4", kxff::newMp4Mux},
    {"stdmp4mux", "MP4 multiplexer (standard)", KX_MODULE_MUXER, "MP4 (Standard)", kxff::newMp4Mux},
    {"rawmux", "Elementary stream files", KX_MODULE_MUXER, "Elementary stream(s)", kxff::newRawMux},
};

} // namespace

void kxffRegisterMuxModules(KxPlugin& plugin)
{
    for (KxFactoryModule* m : plugin.addModules(kMuxModules))
        m->freezeDefaults();
}
