// An engine plug-in for the tests: one multiplexer module, "testmux", whose codec keeps a
// 220-byte settings block mapped onto named parameters, answers in/out queries and throws
// and catches engine exceptions across the library boundary.

#include <cstring>
#include <string>

#include "kxplugcore/exceptions.h"
#include "kxplugcore/registry.h"
#include "testmux_settings.h"

namespace {

// Named fields reach m_settings through the block declared in the constructor; the remaining names
// are answered in onGetParam and onSetParam.
class TestMux : public KxCodec {
public:
    TestMux()
    {
        // The array has no initialiser, so without this the fields would hold indeterminate bytes
        // until something set them.
        std::memset(m_settings, 0, sizeof m_settings);
        // The ranges below come in three shapes: a pair, a dictionary with min and max, and a list
        // of single values.
        declareParam("bitrate", Any::Int32, Any(6000000), Any::pair(0, 80000000));
        declareParam("gain", Any::Double, Any(0.5), Any(AnyDict{{"min", Any(-1.0)}, {"max", Any(1.0)}}));
        declareParam("title", Any::String, Any("untitled"));
        declareParam("mode", Any::Int32, Any(1), Any(AnyVector{Any(1), Any(2), Any(4)}));
        declareBlockParam("settings", m_settings, sizeof m_settings);
        declareBlockFields("settings", kTestMuxSettingsTable);
        declareParam("streams", Any::Int32, Any(0), Any(), KxParamDesc::ReadOnly);
    }

    int init() override
    {
        // The base goes first, and its failure code is returned with the block left as it was.
        const int rc = KxCodec::init();
        if (rc == 0) {
            setParam("mplex_type", Any(5));
            setParam("sector_size", Any(188));
        }
        return rc;
    }

protected:
    bool onGetParam(const char* name, Any& value) override
    {
        // Integer division drops the remainder: 5000 gives 5100, while 49 stays 49. Any other type
        // is handed back unchanged, still as answered.
        if (std::strcmp(name, "correctEstimate") == 0) {
            // In: payload bytes; out: the multiplexed size (2% overhead).
            if (value.type() == Any::Int32)
                value = Any(value.asInt() + value.asInt() / 50);
            return true;
        }
        // 770 is (3 << 8) | 2 and gives "stream 3 channel 2". A value of another type comes back
        // cleared.
        if (std::strcmp(name, "channelName") == 0) {
            // In: (stream << 8) | channel; out: its name.
            if (value.type() == Any::Int32)
                value = Any("stream " + std::to_string(value.asInt() >> 8) + " channel " +
                            std::to_string(value.asInt() & 0xff));
            else
                value.clear();
            return true;
        }
        if (std::strcmp(name, "caughtCoreExceptions") == 0) {
            value = Any(catchCoreExceptions());
            return true;
        }
        return false;
    }

    bool onSetParam(const char* name, const Any& value, int& rc) override
    {
        // Refuses by throwing instead of through rc, so the exception has to cross the library
        // boundary to reach the caller.
        if (std::strcmp(name, "fail") == 0)
            throw KxException("testmux: refused on purpose");
        return false;
    }

private:
    // Exceptions thrown inside the core, caught here by type: the number caught.
    int catchCoreExceptions()
    {
        // Reaches 2 when both throws are caught by type; an exception matching neither handler
        // would leave this method.
        int caught = 0;
        try {
            KxCodec::setParam("noSuchParameter", Any(1));
        } catch (const KxParamException&) {
            ++caught;
        }
        try {
            (void)Any("text").asDict();
        } catch (const KxException&) {
            ++caught;
        }
        return caught;
    }

    unsigned char m_settings[kTestMuxSettingsSize];
};

class TestMuxModule : public KxSimpleModule<TestMux> {
public:
    TestMuxModule() : KxSimpleModule<TestMux>("testmux", "Test multiplexer", KX_MODULE_MUXER, "Test Muxer")
    {
        m_attrs.set("priority", Any(50));
    }
};

} // namespace

KX_EXPORT KxPlugin* plugin_init()
{
    static KxPlugin plugin("kxtest", "Plug-in for the engine tests");
    // The plug-in object is static and outlives the call, so a repeated call must return here or
    // it would add a second testmux module.
    if (plugin.nrModules(0) > 0)
        return &plugin;
    plugin.setAttr("version", Any("1.0.0"));
    plugin.setAttr("versionDate", Any("2024/12/14"));
    plugin.setAttr("debug", Any(0));
    plugin.addModule(new TestMuxModule());
    return &plugin;
}
