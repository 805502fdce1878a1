// Entry of the transport-stream multiplexer plug-in.

#include <new>

#include "kxplugcore/registry.h"
#include "mptsmux.h"

namespace {

class MptsMuxModule : public KxModule {
public:
    MptsMuxModule()
    {
        m_attrs.set("type", 10);
        m_attrs.set("displayName", "MPEG Transport Stream");
    }
    ~MptsMuxModule() override = default;

    KxCodec* newCodec() override
    {
        KxCodec* c = _setAttrs(new (std::nothrow) MptsMux());
        if (c && c->init() != 0) {
            delete c;
            return nullptr;
        }
        return c;
    }
    const char* desc() const override { return "MPEG-TS Muxer / Multi-Program"; }
    const char* name() const override { return "mptsmux"; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) KxPlugin* plugin_init()
{
    static KxPlugin plugin("mptsmux", "MPEG TS muxer");
    if (plugin.nrModules() > 0)
        return &plugin;
    plugin.setAttr("version", "2.1.0.3389");
    plugin.setAttr("versionDate", "2010/08/02");
    plugin.setAttr("debug", 0);
    if (auto* m = new (std::nothrow) MptsMuxModule())
        plugin.addModule(m);
    return &plugin;
}
