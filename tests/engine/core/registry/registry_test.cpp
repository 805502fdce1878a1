// The registry with modules made inside the test: the core's own plug-in, module
// information, overrides, input patterns, debug options and start-up.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"
#include "../../../../engine/core/registry_p.h"

namespace {

// The smallest codec a module can create here: one Int32 parameter with the default 3, which
// NewCodecCarriesItsModuleAndAttributes reads back to see that the constructor ran.
class NullCodec : public KxCodec {
public:
    NullCodec() { declareParam("level", Any::Int32, Any(3)); }
};

// An import module with the attributes the decoder configuration works on.
KxModule* importModule(const char* name, int priority, AnyVector exts, bool withAudioOptions = false)
{
    // The attributes are set before the module reaches the registry, so they are what
    // moduleDefaults() later reports and what a reset of the overrides returns to.
    auto* m = new KxSimpleModule<NullCodec>(name, std::string("Import ") + name, KX_MODULE_DECODER);
    m->setAttr("priority", Any(priority));
    m->setAttr("exts", Any(exts));
    m->setAttr("disabled", Any(0));
    // Only rt_wave asks for these two. They give the override tests an attribute, joinMonoStreams,
    // that the other import modules lack.
    if (withAudioOptions) {
        m->setAttr("joinMonoStreams", Any(0));
        m->setAttr("preferredSampleFormat", Any(0));
    }
    return m;
}

// A plug-in made in the test and registered under a made-up file name.
KxPlugin* addTestPlugin(const char* name, std::initializer_list<KxModule*> modules)
{
    auto* p = new KxPlugin(name, "made by the test"); // lives until the process ends
    // The modules go in before the plug-in is registered, so that addPlugin() meets them complete
    // and can apply overrides already waiting for their names.
    for (KxModule* m : modules)
        p->addModule(m);
    // The path is only recorded as the "filename" attribute: rt_one becomes
    // /nowhere/librt_one_plugin.so.
    kx_registry()->addPlugin(p, std::string("/nowhere/lib") + name + "_plugin.so");
    return p;
}

// The modules of this file, registered once for the whole program. The registry keeps a
// module until the process ends: outside the suite they have no kind, so that no other case
// of the program finds them among the decoders, muxers or filters (an import module of
// theirs takes every extension, ahead of the real ones), nor a case of the suite those
// another case made.
class RegistryTest : public ::testing::Test {
protected:
    // The suite's own modules, with their kinds, while the suite does not run.
    static std::vector<std::pair<KxModule*, int>>& putAway()
    {
        // Each entry pairs a module with the kind it had, as the kind can no longer be read from
        // the module once it is set to 0.
        static std::vector<std::pair<KxModule*, int>> modules;
        return modules;
    }
    static void SetUpTestSuite()
    {
        // On a repeated run of the suite in one process the modules are still registered but
        // without a kind, so they get it back here. On the first run the list is empty.
        for (const auto& [m, type] : putAway())
            m->setAttr("type", Any(type));
        // Emptied so that the next teardown records each module once.
        putAway().clear();
        // Guards the registration below: a second pass would put further modules of the same names
        // into the registry.
        static bool done = false;
        if (done)
            return;
        done = true;
        auto* mux = new KxSimpleModule<NullCodec>("rt_mux", "Registry test muxer", KX_MODULE_MUXER,
                                                  "RT Muxer");
        mux->setAttr("version", Any("9.9"));
        // The order matters to the tests: it fixes the indexes 0 to 2 within the plug-in and the
        // order of the lists by kind. The extensions are mixed on purpose, with capitals, a
        // leading dot, a "*." prefix, a bare "*" and rtmpg given twice, for the test of the input
        // patterns.
        addTestPlugin("rt_one", {importModule("rt_mpeg", 10, {Any("rtmpg"), Any("RTM2V"), Any("*")}),
                                 mux,
                                 importModule("rt_wave", 20, {Any("rtwav"), Any(".rtmpg")}, true)});
        addTestPlugin("rt_two", {importModule("rt_any", 90, {Any("*"), Any("*.RTMOV")})});
    }
    static void TearDownTestSuite() { putAwayModules(true); }
    // Takes their kind from the suite's own modules (`suite`), or from those a case made.
    static void putAwayModules(bool suite)
    {
        // Walks all plug-ins, as a case may also have put modules into the core's own one. Kind 0
        // asks nrModules() for the count of all modules, those already put away included, which
        // matches the range of module(i).
        KxRegistry* r = kx_registry();
        for (int p = 0; p < r->nrPlugins(); ++p)
            for (int i = 0; i < r->plugin(p)->nrModules(0); ++i) {
                KxModule* m = r->plugin(p)->module(i);
                const std::string name = m->name();
                const bool own = name == "rt_mux" || name == "rt_mpeg" || name == "rt_wave" || name == "rt_any";
                // Passes over modules whose name does not begin with "rt_", modules already
                // without a kind, and those of the other group. Without the check for 0 a second
                // call would record 0 as the kind to restore.
                if (name.rfind("rt_", 0) != 0 || m->type() == 0 || own != suite)
                    continue;
                // Modules made by a case are not remembered, so they stay without a kind for the
                // rest of the process.
                if (own)
                    putAway().emplace_back(m, m->type());
                // The kind is an ordinary attribute. Changing it hides the module from searches by
                // kind, while it keeps its place in the plug-in and can still be found by name.
                m->setAttr("type", Any(0));
            }
    }
    // The overrides belong to the one registry of the process. They are cleared before and after
    // each case, so that neither an earlier suite nor a failed case leaves any behind.
    void SetUp() override { kx_registry()->setModuleOverrides(AnyDict()); }
    void TearDown() override
    {
        kx_registry()->setModuleOverrides(AnyDict());
        putAwayModules(false);
    }
};

TEST_F(RegistryTest, CorePluginComesFirstAndIsNamedBuiltin)
{
    KxRegistry* r = kx_registry();
    // The core's plug-in, rt_one and rt_two; more may be there if other tests of the program
    // loaded some.
    ASSERT_GE(r->nrPlugins(), 3);
    KxPlugin* core = r->plugin(0);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core, r->builtinPlugin());
    EXPECT_EQ(core->getAttr("filename"), Any("builtin"));
    EXPECT_EQ(core->getAttr("version").type(), Any::String);
    // An index one past the end or below zero gives null, so a caller may test the result instead
    // of the range.
    EXPECT_EQ(r->plugin(r->nrPlugins()), nullptr);
    EXPECT_EQ(r->plugin(-1), nullptr);
}

TEST_F(RegistryTest, BuiltinModulesGoToTheCorePlugin)
{
    kx_register_builtin_module(new KxSimpleModule<NullCodec>("rt_builtin_filter", "A filter", KX_MODULE_VFILTER));
    KxModule* m = kx_registry()->module("rt_builtin_filter");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->plugin(), kx_registry()->builtinPlugin());
    EXPECT_EQ(m->plugin()->getAttr("filename"), Any("builtin"));
    // A factory registered once the registry exists runs at once.
    kx_register_builtin_factory(+[]() -> KxModule* {
        // The lambda captures nothing, so the plus in front can turn it into a plain function
        // pointer. The module it returns lands in the core's plug-in, like one registered
        // directly.
        return new KxSimpleModule<NullCodec>("rt_builtin_late", "Late", KX_MODULE_AFILTER);
    });
    ASSERT_NE(kx_registry()->module("rt_builtin_late"), nullptr);
    EXPECT_EQ(kx_registry()->module("rt_builtin_late")->plugin(), kx_registry()->builtinPlugin());
}

TEST_F(RegistryTest, PluginFilenameIsSetAndAPluginIsNotAddedTwice)
{
    KxRegistry* r = kx_registry();
    KxPlugin* one = r->module("rt_mpeg")->plugin();
    EXPECT_EQ(one->getAttr("filename"), Any("/nowhere/librt_one_plugin.so"));
    const int before = r->nrPlugins();
    // The same plug-in object under another path: neither the list nor the recorded file name
    // changes, so the first registration stands.
    r->addPlugin(one, "/elsewhere/again.so");
    EXPECT_EQ(r->nrPlugins(), before);
    EXPECT_EQ(one->getAttr("filename"), Any("/nowhere/librt_one_plugin.so"));
}

TEST_F(RegistryTest, ModuleInformationDictionary)
{
    const AnyDict info = kx_registry()->module("rt_mux")->info();
    const std::vector<std::string> head = {"name", "type", "displayName", "desc", "version", "plugin"};
    ASSERT_GE(info.size(), 6);
    // Only the first six keys have a fixed order; further attributes such as priority are in the
    // dictionary too, hence the check for at least six.
    for (size_t i = 0; i < head.size(); ++i)
        EXPECT_EQ(info.entry(static_cast<int>(i)).first, head[i]);
    EXPECT_EQ(info.get("name"), Any("rt_mux"));
    EXPECT_EQ(info.get("type"), Any(KX_MODULE_MUXER));
    EXPECT_EQ(info.get("displayName"), Any("RT Muxer"));
    EXPECT_EQ(info.get("desc"), Any("Registry test muxer"));
    EXPECT_EQ(info.get("version"), Any("9.9"));
    EXPECT_EQ(info.get("plugin"), Any("rt_one"));

    const AnyDict wave = kx_registry()->module("rt_wave")->info();
    // rt_wave was made without a display name, unlike rt_mux.
    EXPECT_EQ(wave.get("displayName"), Any("Import rt_wave")) << "the description stands in";
    EXPECT_EQ(wave.get("priority"), Any(20));
    // The key is present with an empty text, not missing, so a reader gets a string in both cases.
    EXPECT_EQ(wave.get("version"), Any("")) << "neither module nor plug-in has one";
}

TEST_F(RegistryTest, ModulesByTypeInRegistryOrder)
{
    KxRegistry* r = kx_registry();
    std::vector<std::string> imports;
    for (const Any& m : r->modules(KX_MODULE_DECODER)) {
        EXPECT_EQ(m.asDict().get("type"), Any(KX_MODULE_DECODER));
        const std::string n = m.asDict().get("name").asString();
        // Import modules loaded by other tests may be in the list as well, so only names with this
        // file's prefix are compared.
        if (n.rfind("rt_", 0) == 0)
            imports.push_back(n);
    }
    // Plug-ins follow in the order they were added, and modules in their order within the plug-in.
    // The exact list holds only because modules made by other cases, such as rt_late, lose their
    // kind in TearDown().
    EXPECT_EQ(imports, (std::vector<std::string>{"rt_mpeg", "rt_wave", "rt_any"}));
    // Kind 0 stands for all modules, in the list as in the count.
    EXPECT_EQ(r->modules(0).size(), r->nrModules(0));
    EXPECT_EQ(r->modules(KX_MODULE_DECODER).size(), r->nrModules(KX_MODULE_DECODER));
    EXPECT_GE(r->nrModules(KX_MODULE_MUXER), 1);
    EXPECT_EQ(r->module("rt_nothing"), nullptr);
    EXPECT_EQ(r->module(nullptr), nullptr);
}

TEST_F(RegistryTest, NewCodecCarriesItsModuleAndAttributes)
{
    KxRegistry* r = kx_registry();
    EXPECT_EQ(r->newCodec("rt_nothing"), nullptr);
    KxCodec* c = r->newCodec("rt_wave");
    // The codec belongs to the caller, who deletes it below; the module stays with the registry.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->module(), r->module("rt_wave"));
    EXPECT_STREQ(c->name(), "rt_wave");
    EXPECT_EQ(c->attrs().get("priority"), Any(20));
    EXPECT_EQ(c->state(), KxCodec::Initialised);
    EXPECT_EQ(c->getParam("level"), Any(3));
    delete c;
}

TEST_F(RegistryTest, OverridesRoundTrip)
{
    KxRegistry* r = kx_registry();
    AnyDict none;
    r->getModuleOverrides(none);
    // With nothing overridden a module has no entry at all, not an empty one.
    EXPECT_FALSE(none.contains("rt_mpeg"));

    // Two loaded modules with two attributes each, and rt_ghost, which no plug-in provides.
    const AnyDict given{
        {"rt_mpeg", Any(AnyDict{{"priority", Any(5)}, {"exts", Any(AnyVector{Any("rtmpg")})}})},
        {"rt_wave", Any(AnyDict{{"disabled", Any(1)}, {"joinMonoStreams", Any(1)}})},
        {"rt_ghost", Any(AnyDict{{"priority", Any(3)}})},
    };
    r->setModuleOverrides(given);
    EXPECT_EQ(r->module("rt_mpeg")->getAttr("priority"), Any(5));
    EXPECT_EQ(r->module("rt_wave")->getAttr("disabled"), Any(1));

    AnyDict got;
    r->getModuleOverrides(got);
    EXPECT_EQ(got.get("rt_mpeg"), given.get("rt_mpeg"));
    EXPECT_EQ(got.get("rt_wave"), given.get("rt_wave"));
    EXPECT_EQ(got.get("rt_ghost"), given.get("rt_ghost")) << "kept for a module not loaded";
    EXPECT_FALSE(got.contains("rt_any"));

    // An attribute changed back by hand is no override any more.
    r->module("rt_mpeg")->setAttr("exts", Any(AnyVector{Any("rtmpg"), Any("RTM2V"), Any("*")}));
    r->getModuleOverrides(got);
    // The overrides are found by comparing attributes with their defaults: exts equals its default
    // again and drops out, while priority is 5 against a default of 10 and stays.
    EXPECT_EQ(got.get("rt_mpeg"), Any(AnyDict{{"priority", Any(5)}}));

    // Setting an empty dictionary resets every module to its defaults.
    r->setModuleOverrides(AnyDict());
    EXPECT_EQ(r->module("rt_mpeg")->getAttr("priority"), Any(10));
    EXPECT_EQ(r->module("rt_wave")->getAttr("disabled"), Any(0));
    EXPECT_EQ(r->module("rt_wave")->getAttr("joinMonoStreams"), Any(0));
    r->getModuleOverrides(got);
    for (const char* n : {"rt_mpeg", "rt_wave", "rt_any", "rt_ghost"})
        EXPECT_FALSE(got.contains(n)) << n;
}

TEST_F(RegistryTest, OverridesIgnoreOtherAttributesAndOtherKinds)
{
    KxRegistry* r = kx_registry();
    // Four entries are tried: the kind, which no override may change; a priority of another type
    // than its default; an attribute without a default; and for rt_mpeg a value that is no
    // dictionary. Only the third takes effect.
    r->setModuleOverrides(AnyDict{
        {"rt_any", Any(AnyDict{{"type", Any(7)}, {"priority", Any("high")}, {"gammaCorrection", Any(0.25)}})},
        {"rt_mpeg", Any(5)},
    });
    KxModule* m = r->module("rt_any");
    EXPECT_EQ(m->type(), KX_MODULE_DECODER);
    EXPECT_EQ(m->getAttr("priority"), Any(90));
    EXPECT_EQ(m->getAttr("gammaCorrection"), Any(0.25)) << "an attribute without default is taken";
    AnyDict got;
    r->getModuleOverrides(got);
    // What was refused is not reported back either, so a stored file would not carry it on.
    EXPECT_EQ(got.get("rt_any"), Any(AnyDict{{"gammaCorrection", Any(0.25)}}));
    EXPECT_FALSE(got.contains("rt_mpeg"));
    // A reset removes an attribute the module did not have.
    r->setModuleOverrides(AnyDict());
    EXPECT_FALSE(m->getAttr("gammaCorrection").isValid());
}

TEST_F(RegistryTest, OverrideForAModuleNotYetLoadedIsAppliedWhenItArrives)
{
    KxRegistry* r = kx_registry();
    r->setModuleOverrides(AnyDict{{"rt_late", Any(AnyDict{{"priority", Any(2)}, {"disabled", Any(1)}})}});
    // The name must be unknown at this point, or the override would be applied at once and the
    // waiting would go untested.
    ASSERT_EQ(r->module("rt_late"), nullptr);
    addTestPlugin("rt_three", {importModule("rt_late", 40, {Any("late")})});
    KxModule* m = r->module("rt_late");
    ASSERT_NE(m, nullptr);
    // Adding the plug-in was enough; setModuleOverrides() is not called again.
    EXPECT_EQ(m->getAttr("priority"), Any(2));
    EXPECT_EQ(m->getAttr("disabled"), Any(1));
    // Its defaults are what the plug-in gave it, not the override.
    EXPECT_EQ(r->moduleDefaults("rt_late").get("priority"), Any(40));
    AnyDict got;
    r->getModuleOverrides(got);
    EXPECT_EQ(got.get("rt_late"), Any(AnyDict{{"disabled", Any(1)}, {"priority", Any(2)}}));
}

TEST_F(RegistryTest, ModuleDefaultsAreTheAttributesBeforeAnyOverride)
{
    KxRegistry* r = kx_registry();
    r->setModuleOverrides(AnyDict{{"rt_wave", Any(AnyDict{{"priority", Any(1)}})}});
    const AnyDict d = r->moduleDefaults("rt_wave");
    // The attribute itself is 1 by now, while the default still reads 20.
    EXPECT_EQ(d.get("priority"), Any(20));
    EXPECT_EQ(d.get("type"), Any(KX_MODULE_DECODER));
    EXPECT_TRUE(r->moduleDefaults("rt_nothing").empty());
    // "Defaults" in the decoder configuration: the defaults set back as attributes.
    r->module("rt_wave")->setAttrs(d);
    AnyDict got;
    r->getModuleOverrides(got);
    EXPECT_FALSE(got.contains("rt_wave"));
}

TEST_F(RegistryTest, InputExtensionsOfImportModules)
{
    KxRegistry* r = kx_registry();
    auto ours = [](const AnyVector& v) {
        // Only the patterns this file's modules give; they are not those of a real import
        // module, which an earlier case of the process may have loaded (with its own "*").
        std::vector<std::string> out;
        for (const Any& a : v) {
            const std::string s = a.asString();
            if (s == "*.rtmpg" || s == "*.rtm2v" || s == "*.rtwav" || s == "*.rtmov")
                out.push_back(s);
        }
        return out;
    };
    // Counts the bare "*" apart, because ours() drops it.
    auto wildcards = [](const AnyVector& v) {
        int n = 0;
        for (const Any& a : v)
            n += a.asString() == "*";
        return n;
    };
    using V = std::vector<std::string>;
    // Patterns come out in lower case with "*." in front: "RTM2V" becomes "*.rtm2v" and "*.RTMOV"
    // becomes "*.rtmov". The ".rtmpg" of rt_wave is the same pattern as the "rtmpg" of rt_mpeg and
    // appears once, at its first place.
    EXPECT_EQ(ours(r->inputExts(false, false)), (V{"*.rtmpg", "*.rtm2v", "*.rtwav", "*.rtmov"}));
    EXPECT_EQ(wildcards(r->inputExts(false, false)), 0);
    EXPECT_EQ(ours(r->inputExts(false, true)), (V{"*.rtmpg", "*.rtm2v", "*.rtwav", "*.rtmov"}));
    // The second argument lets the bare "*" through. Both rt_mpeg and rt_any give it, yet it is
    // listed once.
    EXPECT_EQ(wildcards(r->inputExts(false, true)), 1);
    r->module("rt_wave")->setAttr("disabled", Any(1));
    r->module("rt_any")->setAttr("disabled", Any(1));
    // Disabled modules add no patterns; "*.rtmpg" remains because rt_mpeg gives it as well.
    EXPECT_EQ(ours(r->inputExts(false, true)), (V{"*.rtmpg", "*.rtm2v"}));
    // The first argument brings the disabled modules back in, with the order unchanged.
    EXPECT_EQ(ours(r->inputExts(true, true)), (V{"*.rtmpg", "*.rtm2v", "*.rtwav", "*.rtmov"}));
    for (const Any& a : r->inputExts(true, true))
        EXPECT_EQ(a.type(), Any::String);
}

TEST_F(RegistryTest, ModuleAttributes)
{
    KxModule* m = kx_registry()->module("rt_mux");
    // Starts with a valid value, so the check shows that asking for an unknown name clears the
    // result instead of leaving the old one.
    Any v(5);
    m->getAttr("nothing", v);
    EXPECT_FALSE(v.isValid());
    EXPECT_EQ(m->setAttr("extra", Any("x")), 0);
    EXPECT_EQ(m->getAttr("extra"), Any("x"));
    // Setting an invalid value removes the attribute and counts as success; only the missing name
    // below is an error.
    EXPECT_EQ(m->setAttr("extra", Any()), 0);
    EXPECT_FALSE(m->getAttr("extra").isValid());
    EXPECT_LT(m->setAttr(nullptr, Any(1)), 0);
    AnyDict all;
    m->getAttrs(all);
    EXPECT_EQ(all.get("type"), Any(KX_MODULE_MUXER));
    EXPECT_STREQ(m->displayName(), "RT Muxer");
}

TEST_F(RegistryTest, PluginModulesByIndexNameAndType)
{
    KxPlugin* p = kx_registry()->module("rt_mux")->plugin();
    EXPECT_EQ(p->nrModules(0), 3);
    EXPECT_EQ(p->nrModules(KX_MODULE_DECODER), 2);
    EXPECT_EQ(p->nrModules(KX_MODULE_VENC), 0);
    EXPECT_STREQ(p->module(1)->name(), "rt_mux");
    // rt_one holds modules 0 to 2, so 3 is the first index past the end.
    EXPECT_EQ(p->module(3), nullptr);
    EXPECT_EQ(p->module("rt_wave"), p->module(2));
    EXPECT_STREQ(p->name(), "rt_one");
    EXPECT_STREQ(p->description(), "made by the test");
}

TEST_F(RegistryTest, DebugOptions)
{
    KxRegistry* r = kx_registry();
    EXPECT_FALSE(r->getDbgOption("rt_unset").isValid());
    r->setDbgOption("ft_5658", Any(1));
    // The second value replaces the first, and 0 is a stored value that differs from an option
    // never set, which reads as invalid.
    r->setDbgOption("ft_5658", Any(0));
    EXPECT_EQ(r->getDbgOption("ft_5658"), Any(0));
    r->setDbgOption("log_progress", Any(1));
    EXPECT_EQ(r->getDbgOption("log_progress"), Any(1));
}

TEST_F(RegistryTest, ScanOfAMissingFolderOrANonTextLoadsNothing)
{
    KxRegistry* r = kx_registry();
    const int before = r->nrPlugins();
    // The result counts what was loaded, so a missing folder and a value that is no text both give
    // 0 rather than a negative error code.
    EXPECT_EQ(r->scanFolder(Any("/nonexistent/kx/plugins")), 0);
    EXPECT_EQ(r->scanFolder(Any(5)), 0);
    EXPECT_EQ(r->scanFolder(Any()), 0);
    EXPECT_EQ(r->nrPlugins(), before);
}

TEST(Startup, InitWrapperKeepsTheStartDictionaryAndOpensTheLogFile)
{
    // mkdtemp() writes the folder's real name over the X characters, so this must be an array that
    // can be changed.
    char dir[] = "/tmp/kxstartXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string logfile = std::string(dir) + "/engine.log";
    // The log is shared by the whole process, so its file is remembered and set back at the end
    // for the tests that follow.
    const std::string before = kx_dbg()->file();
    const AnyDict start{{"accelSettings", Any(AnyDict{{"accelUserDir", Any("/tmp")}})},
                        {"userSettingsDir", Any(".KXHalvex2")},
                        {"logfile", Any(logfile)}};
    EXPECT_EQ(init_wrapper(&start), 0);
    // Counted after the first start, so the comparison below concerns the second one only.
    const int plugins = kx_registry()->nrPlugins();
    EXPECT_EQ(init_wrapper(&start), 0) << "a second start changes nothing";
    EXPECT_EQ(kx_registry()->nrPlugins(), plugins);
    EXPECT_EQ(*kx_init_settings(), start);
    EXPECT_EQ(kx_dbg()->file(), logfile);
    // A line is written first, so that the file is sure to exist when access() looks for it.
    kx_dbg()->log(KX_DBG_ERROR, "startup test line");
    EXPECT_EQ(access(logfile.c_str(), F_OK), 0);

    const AnyDict noLog{{"userSettingsDir", Any(".KXHalvex2")}};
    EXPECT_EQ(init_wrapper(&noLog), 0);
    EXPECT_EQ(kx_dbg()->file(), logfile) << "without \"logfile\" the file stays";
    // A null pointer is accepted and leaves the start settings empty, not at their former values.
    EXPECT_EQ(init_wrapper(nullptr), 0);
    EXPECT_TRUE(kx_init_settings()->empty());
    // Called twice in a row to show that a cleanup with no start in between does no harm.
    cleanup_wrapper();
    cleanup_wrapper();

    // The log moves back to its former file before this one is deleted, so later lines do not go
    // to a removed file. The file must go before the folder, as rmdir() removes only an empty one.
    kx_dbg()->setFile(before);
    std::remove(logfile.c_str());
    rmdir(dir);
}

} // namespace
