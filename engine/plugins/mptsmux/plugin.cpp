// Entry of the transport-stream multiplexer plug-in.

#include "kxplugcore/registry.h"
#include "kxversion.h"
#include "mptsmux.h"

namespace {

// Registers MptsMux as the plug-in's one module; plugin_init hands out a single static plug-in
// object and fills it on the first call.
const KxModuleRow kModules[] = {
    {"mptsmux", "MPEG-TS Muxer / Multi-Program", KX_MODULE_MUXER, "MPEG Transport Stream", kxCodecFactory<MptsMux>},
};

} // namespace

KX_PLUGIN_API_EXPORT()

KX_EXPORT KxPlugin* plugin_init()
{
    static KxPlugin plugin("mptsmux", "MPEG TS muxer");
    // A module count above zero means an earlier call did the setup.
    if (plugin.nrModules() > 0)
        return &plugin;
    plugin.setAttr("version", KX_VERSION_FULL);
    plugin.setAttr("versionDate", "2010/08/02");
    plugin.setAttr("debug", 0);
    plugin.addModules(kModules);
    return &plugin;
}
