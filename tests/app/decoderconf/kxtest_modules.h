#pragma once
// Engine modules made for the dialog tests, registered once as an external plug-in beside
// the real ones: import modules with and without import options, an internal import
// module, and modules of an unnamed type and of a type that is no 32-bit integer. Their
// extensions are made up so that the real decoder choice never meets them.

#include <string>

#include "kxplugcore/registry.h"

namespace kxtest {

class TestModule : public KxModule {
public:
    TestModule(std::string name, std::string desc, const AnyDict& attrs) : m_name(std::move(name)), m_desc(std::move(desc))
    {
        m_attrs = attrs;
    }
    KxCodec* newCodec() override { return nullptr; }
    const char* desc() const override { return m_desc.c_str(); }
    const char* name() const override { return m_name.c_str(); }

private:
    std::string m_name;
    std::string m_desc;
};

inline AnyVector texts(std::initializer_list<const char*> list)
{
    AnyVector v;
    for (const char* t : list)
        v.append(Any(t));
    return v;
}

inline AnyDict importAttrs(std::initializer_list<const char*> exts, int priority)
{
    AnyDict d;
    d.set("type", Any(2));
    d.set("exts", Any(texts(exts)));
    d.set("priority", Any(priority));
    d.set("disabled", Any(0));
    d.set("internal", Any(0));
    return d;
}

inline const char* const kPluginFile = "/opt/kxtest/libkxtestmodules_plugin.so";

// Registers the test plug-in once; its modules live until the program ends.
inline KxPlugin* registerTestModules()
{
    static KxPlugin* const plugin = [] {
        auto* p = new KxPlugin("kxtestmodules", "Modules for the dialog tests");

        AnyDict full = importAttrs({"kxt", "kxu"}, 50);
        full.set("removeIMXTopBlanking", Any(0));
        full.set("gammaCorrection", Any(0.0));
        full.set("joinMonoStreams", Any(0));
        full.set("preferredSampleFormat", Any(0));
        p->addModule(new TestModule("kxt_full", "Every import option", full));

        p->addModule(new TestModule("kxt_plain", "No import options", importAttrs({"kxp"}, 60)));

        AnyDict video = importAttrs({"kxv"}, 30);
        video.set("gammaCorrection", Any(0.0));
        p->addModule(new TestModule("kxt_video", "Gamma only", video));

        AnyDict audio = importAttrs({"kxa"}, 30);
        audio.set("preferredSampleFormat", Any(0));
        p->addModule(new TestModule("kxt_audio", "Sample format only", audio));

        AnyDict internal = importAttrs({}, 100);
        internal.set("internal", Any(1));
        p->addModule(new TestModule("kxt_internal", "Internal import module", internal));

        AnyDict odd;
        odd.set("type", Any(15));
        p->addModule(new TestModule("kxt_type15", "Type without a name", odd));

        AnyDict textType;
        textType.set("type", Any("2"));
        p->addModule(new TestModule("kxt_texttype", "Type given as text", textType));

        kx_registry()->addPlugin(p, kPluginFile);
        return p;
    }();
    return plugin;
}

} // namespace kxtest
