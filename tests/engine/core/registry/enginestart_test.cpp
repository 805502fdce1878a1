// The engine's start shared by the programs: the debug switches, the module overrides read
// from their file, and a whole start over a folder holding the test plug-in.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kxplugcore/enginestart.h"
#include "kxplugcore/registry.h"
#include "kxplugcore/xmlparser.h"

namespace fs = std::filesystem;

namespace {

// A folder of its own for each test, removed afterwards.
class EngineStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kxstartXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

    fs::path root;
};

// The value of a debug switch, or "unset".
std::string dbgOption(const KxRegistry& reg, const char* name)
{
    const Any v = reg.getDbgOption(name);
    return v.isValid() ? std::to_string(v.asInt()) : std::string("unset");
}

TEST_F(EngineStart, DebugSwitches)
{
    struct Row {
        const char* what;
        AnyDict options;
        const char* ft5657;
        const char* ft5658;
        const char* logProgress;
    };
    const std::vector<Row> rows = {
        {"no options: both switches on", AnyDict(), "1", "1", "unset"},
        {"one switch off", AnyDict{{"ft_5657", Any(0)}}, "0", "1", "unset"},
        {"the other off, progress logged", AnyDict{{"ft_5658", Any(0)}, {"log_progress", Any(0)}}, "1", "0", "1"},
        {"a log file is no switch", AnyDict{{"logfile", Any("/tmp/x.log")}}, "1", "1", "unset"},
    };
    for (const Row& r : rows) {
        KxRegistry reg;
        kxApplyDebugOptions(&reg, r.options);
        EXPECT_EQ(dbgOption(reg, "ft_5657"), r.ft5657) << r.what;
        EXPECT_EQ(dbgOption(reg, "ft_5658"), r.ft5658) << r.what;
        EXPECT_EQ(dbgOption(reg, "log_progress"), r.logProgress) << r.what;
    }
}

TEST_F(EngineStart, ModuleOverridesReadOrNone)
{
    const AnyDict stored{{"mpeg import", Any(AnyDict{{"priority", Any(5)}})}};
    ASSERT_EQ(XmlParser::storeDict(Any((root / "good.kms").string()), stored, "ModuleSettings"), 0);
    ASSERT_EQ(XmlParser::storeDict(Any((root / "other.kms").string()), stored, "UserPresets"), 0);
    writeText(root / "damaged.kms", "<ModuleSettings><dict>");
    writeText(root / "text.kms", "not a dictionary file\n");

    struct Row {
        const char* file;
        int result;
        bool overridesRead;
    };
    for (const Row& r : std::vector<Row>{{"good.kms", 0, true},
                                         {"missing.kms", -1, false},
                                         {"other.kms", -1, false},
                                         {"damaged.kms", -1, false},
                                         {"text.kms", -1, false}}) {
        AnyDict got{{"left over", Any(1)}};
        EXPECT_EQ(kxReadModuleOverrides(Any((root / r.file).string()), got), r.result) << r.file;
        EXPECT_EQ(got, r.overridesRead ? stored : AnyDict()) << r.file;
    }
}

// The steps of one process's start, in turn: the test plug-in can be added once only.
TEST_F(EngineStart, StartsScansAndTakesOverrides)
{
    const fs::path home = root / "home", plugins = root / "plugins", empty = root / "empty";
    fs::create_directories(home);
    fs::create_directories(plugins);
    fs::create_directories(empty);
    fs::copy_file(KX_TEST_PLUGIN_FILE, plugins / "libkxtest_plugin.so");
    const std::string logfile = (root / "debug.log").string();
    writeText(home / "kxhvxint.ini", "[debug]\nft_5658=0\nlogfile=" + logfile + "\n");
    const std::string overridesFile = (root / "modulesettings.kms").string();
    ASSERT_EQ(XmlParser::storeDict(Any(overridesFile),
                                   AnyDict{{"testmux", Any(AnyDict{{"priority", Any(7)}})}}, "ModuleSettings"),
              0);
    const char* oldHome = getenv("HOME");
    const std::string keptHome = oldHome ? oldHome : "";
    setenv("HOME", home.c_str(), 1);

    int asked = 0;
    KxEngineStartOptions options;
    options.settings.set("userSettingsDir", Any(".kxstarttest"));
    options.settings.set("logfile", Any((root / "program.log").string()));
    options.debugOptions = true;
    options.moduleSettingsFile = [&] {
        ++asked;
        return Any(overridesFile);
    };

    // No folder, then a folder without plug-ins: no plug-in added, the overrides not read.
    KxEngineStarted started;
    EXPECT_EQ(kxStartEngine(options, &started), -1);
    EXPECT_EQ(started.pluginsAdded, 0);
    options.pluginsFolder = Any(empty.string());
    EXPECT_EQ(kxStartEngine(options, &started), -1);
    EXPECT_EQ(started.pluginsAdded, 0);
    EXPECT_EQ(started.modulesAdded, 0);
    EXPECT_EQ(asked, 0);

    // The folder with the test plug-in: its module is added and takes the stored override.
    options.pluginsFolder = Any(plugins.string());
    EXPECT_EQ(kxStartEngine(options, &started), 0);
    EXPECT_EQ(started.pluginsAdded, 1);
    EXPECT_EQ(started.modulesAdded, 1);
    EXPECT_GT(started.modulesBefore, 0) << "the core's own modules";
    EXPECT_EQ(asked, 1);
    KxRegistry* reg = kx_registry();
    ASSERT_NE(reg->module("testmux"), nullptr);
    EXPECT_EQ(reg->module("testmux")->getAttr("priority"), Any(7));

    // The debug options: the switches applied, their log file in place of the program's.
    EXPECT_EQ(dbgOption(*reg, "ft_5657"), "1");
    EXPECT_EQ(dbgOption(*reg, "ft_5658"), "0");
    EXPECT_EQ(kx_init_settings()->get("logfile"), Any(logfile));
    EXPECT_EQ(kx_init_settings()->get("userSettingsDir"), Any(".kxstarttest"));

    // Without debug options the program's own log file stays.
    options.debugOptions = false;
    options.pluginsFolder = Any();
    EXPECT_EQ(kxStartEngine(options, &started), -1) << "no folder scanned";
    EXPECT_EQ(kx_init_settings()->get("logfile"), Any((root / "program.log").string()));
    EXPECT_EQ(asked, 1);

    if (oldHome)
        setenv("HOME", keptHome.c_str(), 1);
    else
        unsetenv("HOME");
}

} // namespace
