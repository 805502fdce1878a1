// kxmp2v_dlg as a host sees it: loaded by file name, bound by export name.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../common/kx_dialog_plugin_loader.h"
#include "../common/kx_dialog_test_files.h"
#include "../common/kx_settings_codec.h"
#include "kxdlg/dlgapi.h"
#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/log.h"
#include "mp2vdefaults.h"
#include "mp2vplugin.h"
#include "mp2vsettings.h"

namespace fs = std::filesystem;

using kxdlgtest::readText;

namespace {

// Fixes the codec name to "mpegvenc", so a test supplies just the settings value. It hides the
// common class of the same name inside this unnamed namespace.
struct SettingsCodec : kxdlgtest::SettingsCodec {
    explicit SettingsCodec(Any s) : kxdlgtest::SettingsCodec(std::move(s), "mpegvenc") {}
};

// Fills a complete set from the built-in defaults, then carries it in a block of the asked size.
// The copy takes the smaller of the two sizes: a short block loses the tail of the structure, and
// a longer one keeps zeros after it. The defaults function is linked into the test itself, since
// the library does not export it.
Any settingsBlock(int type, int pal, int size = static_cast<int>(sizeof(mpeg_v_settings)))
{
    std::vector<unsigned char> bytes(static_cast<size_t>(size), 0);
    mpeg_v_settings s;
    builtinVideoDefaults(&s, type, pal);
    std::memcpy(bytes.data(), &s, std::min(bytes.size(), sizeof(s)));
    return Any::block(bytes.data(), size);
}

// The library handle and the three entry points are static, because the library is opened once for
// the whole suite. gtest builds a new fixture object for each test, so folder and dir belong to
// one test alone.
class PluginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string path = std::string(KX_TEST_BIN_DIR) + "/plugins/libkxmp2v_dlg.so";
        // A fatal assertion leaves just this function, and configApi then stays null. SetUp
        // therefore checks the handle again before each test body.
        ASSERT_TRUE(kxdlgtest::openDialogPlugin(path, handle, supported, createDlg));
        // The loader returns two of the exports, so the third is looked up here. A missing name
        // gives null, which the export test reports.
        configApi = reinterpret_cast<KxGetConfigApiFn>(dlsym(handle, "get_config_api"));
    }
    static void TearDownTestSuite()
    {
        // The config-API object lives as long as the library: never unloaded here.
    }
    void SetUp() override
    {
        ASSERT_NE(handle, nullptr);
        // Drops entries left by earlier tests, which could otherwise satisfy a later search for an
        // error text.
        kx_dbg()->clearRecent();
    }

    static void* handle;
    static KxCodecSupportedFn supported;
    static KxCreateDlgFn createDlg;
    static KxGetConfigApiFn configApi;
    const kxdlgtest::TestFolder folder{"kxmp2v_plugin_"};
    // Initialised from folder, so it must stay declared after it: members are built in declaration
    // order.
    const fs::path dir = folder.path;
};

void* PluginTest::handle = nullptr;
KxCodecSupportedFn PluginTest::supported = nullptr;
KxCreateDlgFn PluginTest::createDlg = nullptr;
KxGetConfigApiFn PluginTest::configApi = nullptr;

} // namespace

TEST_F(PluginTest, ExportsOnlyTheThreeEntryPoints)
{
    EXPECT_NE(supported, nullptr);
    EXPECT_NE(createDlg, nullptr);
    EXPECT_NE(configApi, nullptr);
    // Some names appear in plain and in mangled form, so a function leaking out with either C or
    // C++ linkage is caught. dlsym on a handle also searches the libraries it depends on.
    for (const char* hidden : {"getApiFunc", "_Z10getApiFunci", "saveConfigFile", "moduleInfo",
                               "builtinVideoDefaults", "builtinVideoChkSettings", "readConfigFile",
                               "_Z14readConfigFilePKc", "debugPrintf", "kxMatchModuleName"})
        EXPECT_EQ(dlsym(handle, hidden), nullptr) << hidden;
}

TEST_F(PluginTest, ServesExactlyMpegvenc)
{
    // 0 means served and -1 means not. The match is exact: other case, a trailing blank, a longer
    // or a shorter name and the empty string are all refused, and a null name gets -1 too.
    EXPECT_EQ(supported("mpegvenc"), 0);
    for (const char* other : {"MPEGVENC", "mpegvenc ", "mpegvencx", "mpegven", "Mpegvenc",
                              "h264venc", "mpegaenc", ""})
        EXPECT_EQ(supported(other), -1) << other;
    EXPECT_EQ(supported(nullptr), -1);
}

TEST_F(PluginTest, OneConfigApiObjectManyDialogObjects)
{
    KxConfigApi* a = configApi();
    KxConfigApi* b = configApi();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->canExportSettings());
    EXPECT_FALSE(a->canImportSettings());
    SettingsCodec codec(settingsBlock(4, 0));
    // Import is refused with -1 and must not leave a file behind either.
    EXPECT_EQ(a->importSettings(&codec, (dir / "x.ini").c_str()), -1);
    EXPECT_FALSE(fs::exists(dir / "x.ini"));

    // Each call makes a new dialog that the caller owns and deletes, unlike the shared config
    // object above.
    SettingsDlg* d1 = createDlg(nullptr);
    SettingsDlg* d2 = createDlg(nullptr);
    ASSERT_NE(d1, nullptr);
    EXPECT_NE(d1, d2);
    delete d1;
    delete d2;
}

TEST_F(PluginTest, ExportWritesTheSection)
{
    SettingsCodec codec(settingsBlock(4, 1));
    const fs::path p = dir / "dvd.ini";
    ASSERT_EQ(configApi()->exportSettings(&codec, p.c_str()), 0);
    const std::string text = readText(p);
    // rfind with start position 0 can match only at the very beginning, so this pins the first
    // lines of the file, blank line and padding included.
    EXPECT_EQ(text.rfind("# config file\n\n[MP2V Settings]\nvideo_type                      = 4\n", 0), 0u)
        << text.substr(0, 120);
    // The leading newline ties the key to the start of a line, so a longer key with the same
    // ending cannot match. Type 4 with pal set gives 25 frames and 576 lines.
    EXPECT_NE(text.find("\nframe_rate                      = 25.0000000000\n"), std::string::npos);
    EXPECT_NE(text.find("\ndef_vertical_size               = 576\n"), std::string::npos);
    // Export reads the settings and must not store any back through the codec.
    EXPECT_EQ(codec.writes, 0);
}

TEST_F(PluginTest, ExportRefusesWrongSizesNamesAndUnwritablePaths)
{
    const fs::path p = dir / "bad.ini";
    for (int size : {876, 878, 4976}) {
        // Cleared for each size, so the entry logged for the previous one cannot count for this
        // one.
        kx_dbg()->clearRecent();
        SettingsCodec codec(settingsBlock(4, 0, size));
        EXPECT_EQ(configApi()->exportSettings(&codec, p.c_str()), -1) << size;
        EXPECT_FALSE(fs::exists(p));
        bool logged = false;
        // One entry must have both the error level and the text; other entries in the log do no
        // harm.
        for (const KxLogEntry& e : kx_dbg()->recent())
            logged |= e.level == KX_DBG_ERROR &&
                      e.text.find("saveParamSet: invalid structure size passed for mpegvenc") != std::string::npos;
        EXPECT_TRUE(logged) << size;
    }
    // The block is valid from here on, so the refusals come from the path: first the .txt ending,
    // then a folder that was not created.
    SettingsCodec good(settingsBlock(4, 0));
    EXPECT_EQ(configApi()->exportSettings(&good, (dir / "out.txt").c_str()), -1);
    EXPECT_FALSE(fs::exists(dir / "out.txt"));
    EXPECT_EQ(configApi()->exportSettings(&good, (dir / "missing" / "out.ini").c_str()), -1);
    SettingsCodec none{Any()};
    EXPECT_EQ(configApi()->exportSettings(&none, p.c_str()), -1);
}

TEST_F(PluginTest, EditReadsTheBlockAndHasNoWindowYet)
{
    SettingsDlg* dlg = createDlg(nullptr);
    ASSERT_NE(dlg, nullptr);
    SettingsCodec good(settingsBlock(4, 0));
    // Kept to show that a successful edit leaves the settings value as it was.
    const Any before = good.settings;
    EXPECT_EQ(dlg->edit(&good, nullptr), 0);
    EXPECT_EQ(good.writes, 0);
    EXPECT_EQ(good.settings, before);

    SettingsCodec shortBlock(settingsBlock(4, 0, 876));
    EXPECT_EQ(dlg->edit(&shortBlock, nullptr), -1);
    // A plain number instead of a block, so the kind of value has to be checked as well as the
    // size.
    SettingsCodec number{Any(877)};
    EXPECT_EQ(dlg->edit(&number, nullptr), -1);
    EXPECT_EQ(dlg->edit(nullptr, nullptr), -1);
    delete dlg;
}

// --- what the plug-in's own parts answer ----------------------------------------------------

TEST(Mp2vPlugin, DispatcherAndModuleInfo)
{
    EXPECT_NE(getApiFunc(1), nullptr);
    for (int id : {0x2001, 0x2002, 0x2008})
        EXPECT_NE(getApiFunc(id), nullptr) << id;
    // Neighbours of the known ids, plus zero and a negative one, must give null and not a nearby
    // function.
    for (int id : {0, 2, 0x2000, 0x2003, 0x2007, -1})
        EXPECT_EQ(getApiFunc(id), nullptr) << id;

    auto info = reinterpret_cast<KxModuleInfoFn>(getApiFunc(1));
    // The selector decides what is written through the untyped pointer: text for 1, 4 and 5, a
    // 32-bit integer for 2 and 3. No length is passed, so the buffer must be large enough.
    char text[128] = {};
    ASSERT_EQ(info(1, text), 0);
    EXPECT_STREQ(text, "Corvanta MPEG-1/2 Video Encoder Configuration Module");
    // Starts at -1 so that a call returning 0 without writing a value is noticed.
    int32_t n = -1;
    ASSERT_EQ(info(2, &n), 0);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(info(3, &n), 0);
    EXPECT_EQ(n, 1);
    // The previous text is longer, and its tail would show if the next answer came without a
    // terminator.
    std::memset(text, 0, sizeof(text));
    ASSERT_EQ(info(4, text), 0);
    EXPECT_STREQ(text, "2.1.0.3389");
    std::memset(text, 0, sizeof(text));
    ASSERT_EQ(info(5, text), 0);
    EXPECT_STREQ(text, "KXPLATFORM_IA32");
    // An unknown selector and a null destination both give 1.
    EXPECT_EQ(info(6, text), 1);
    EXPECT_EQ(info(1, nullptr), 1);
}

TEST(Mp2vPlugin, AspectRatioKeptAfterAcceptedDialog)
{
    struct {
        int type;
        int before;
        int chosen;
        int kept;
    } cases[] = {
        {1, 12, 3, 12},
        {3, 2, 3, 2},
        {0, 12, 8, 8},
        {0, 8, 1, 1},
        {0, 8, 12, 12},
        {0, 12, 3, 12},
        {0, 8, 6, 8},
        {2, 2, 3, 3},
        {4, 3, 2, 2},
        {13, 12, 8, 8},
    };
    // In these rows types 1 and 3 keep the earlier ratio whatever was chosen. Type 0 takes 1, 8 or
    // 12, but falls back to the earlier value for 3 and 6: before 8, chosen 6, kept 8. Types 2, 4
    // and 13 take the choice. The result is written into the second block in place.
    for (const auto& c : cases) {
        mpeg_v_settings before{};
        mpeg_v_settings after{};
        before.aspectratio = c.before;
        after.video_type = c.type;
        after.aspectratio = c.chosen;
        mp2vKeepAspectRatio(reinterpret_cast<const unsigned char*>(&before),
                            reinterpret_cast<unsigned char*>(&after), sizeof(after));
        EXPECT_EQ(after.aspectratio, c.kept) << "type " << c.type << " chose " << c.chosen;
    }
}
