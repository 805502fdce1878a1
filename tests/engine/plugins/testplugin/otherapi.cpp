// An engine plug-in built for another revision of the plug-in interface: the scan must
// refuse it before plugin_init runs.

#include <cstdlib>

#include "kxplugcore/registry.h"

KX_EXPORT int plugin_api_version()
{
    return KX_PLUGIN_API_VERSION + 1;
}

KX_EXPORT KxPlugin* plugin_init()
{
    std::abort(); // never reached: the scan stops at the revision
}
