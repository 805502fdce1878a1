// A test engine plug-in with an import module named "QuickTime Import". Built twice: the
// plain form takes the gamma correction like any module; with KXTEST_THROWING_MODULE its
// setAttr("gammaCorrection") throws an engine exception, as a failing engine call would.

#include "kxplugcore/exceptions.h"
#include "kxplugcore/registry.h"

namespace {

class FakeQuickTimeModule : public KxModule {
public:
    FakeQuickTimeModule()
    {
        m_attrs.set("type", 2);
        m_attrs.set("exts", Any("*.mov"));
    }
    KxCodec* newCodec() override { return nullptr; }
    const char* desc() const override { return "QuickTime import (test)"; }
    const char* name() const override { return "QuickTime Import"; }
    int setAttr(const char* name, const Any& value) override
    {
#ifdef KXTEST_THROWING_MODULE
        if (std::string(name) == "gammaCorrection")
            throw KxException("QuickTime gamma probe failed");
#endif
        return KxModule::setAttr(name, value);
    }
};

} // namespace

KX_EXPORT KxPlugin* plugin_init()
{
    static KxPlugin* plugin = [] {
        auto* p = new KxPlugin("fakeqt", "Test plug-in with a QuickTime import module");
        p->addModule(new FakeQuickTimeModule());
        return p;
    }();
    return plugin;
}
