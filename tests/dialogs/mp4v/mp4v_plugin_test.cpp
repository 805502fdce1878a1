// The built plug-in's exports, the codec it serves and the module information.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>
#include <string>

#include "mp4v_test_helpers.h"

using namespace mp4vtest;

namespace {
const std::string kPlugin = std::string(KX_TEST_BIN_DIR) + "/plugins/libkxmp4v_dlg.so";
}

TEST(Mp4vPlugin, ExportsServeMpeg4venc)
{
    // The sets must match exactly, so a stray extra export fails as surely as a missing one.
    EXPECT_EQ(kxdlgtest::exportedSymbols(kPlugin),
              (std::set<std::string>{"codec_supported", "create_dlg", "get_config_api"}));
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call, and RTLD_LOCAL
    // keeps the plug-in's symbols out of the lookup for libraries loaded afterwards.
    void* lib = dlopen(kPlugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib) << dlerror();
    auto supported = reinterpret_cast<KxCodecSupportedFn>(dlsym(lib, "codec_supported"));
    auto configApi = reinterpret_cast<KxGetConfigApiFn>(dlsym(lib, "get_config_api"));
    auto create = reinterpret_cast<KxCreateDlgFn>(dlsym(lib, "create_dlg"));
    ASSERT_TRUE(supported && configApi && create);
    EXPECT_EQ(supported("mpeg4venc"), 0);
    // Each name misses by a little: case, a trailing space, a lost last letter. The match
    // therefore takes the whole name, case included.
    for (const char* name : {"MPEG4VENC", "mpeg4venc ", "mpeg4ven", "", "h264venc"})
        EXPECT_EQ(supported(name), -1) << name;
    EXPECT_EQ(supported(nullptr), -1);
    KxConfigApi* api = configApi();
    ASSERT_NE(api, nullptr);
    // Both calls give the same object, so the caller must not delete it.
    EXPECT_EQ(configApi(), api);
    EXPECT_TRUE(api->canExportSettings());
    EXPECT_FALSE(api->canImportSettings());
    SettingsDlg* dlg = create(nullptr);
    EXPECT_NE(dlg, nullptr);
    // The dialog goes before dlclose(), because its destructor's code lives in the library.
    delete dlg;
    dlclose(lib);
}

TEST(Mp4vPlugin, ModuleInformation)
{
    ASSERT_NO_FATAL_FAILURE(kxdlgtest::expectModuleInformation(
        &moduleInfo, "Corvanta MPEG-4 part 2 Video Encoder Configuration Module"));
    // Kind 6 writes nothing.
    char out[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 0};
    // The result is 1 although the buffer stays as it was, so the return value alone does not tell
    // that text was written.
    EXPECT_EQ(moduleInfo(6, out), 1);
    EXPECT_STREQ(out, "xxxxxxx");
    EXPECT_EQ(reinterpret_cast<void*>(getApiFunc(1)), reinterpret_cast<void*>(&Mp4vEntry::moduleInfo));
    EXPECT_EQ(reinterpret_cast<void*>(getApiFunc(0x2001)), reinterpret_cast<void*>(&Mp4vEntry::loadParamSet));
    EXPECT_EQ(reinterpret_cast<void*>(getApiFunc(0x2002)), reinterpret_cast<void*>(&Mp4vEntry::saveConfigFile));
    EXPECT_EQ(reinterpret_cast<void*>(getApiFunc(0x2008)), reinterpret_cast<void*>(&Mp4vEntry::showPages));
    for (int id : {0, 2, 0x2003, 0x2004})
        EXPECT_EQ(getApiFunc(id), nullptr) << id;
}

TEST(Mp4vPlugin, PalIsExactly25Or50)
{
    const struct {
        double rate;
        int pal;
    } cases[] = {{25.0, 1}, {50.0, 1}, {12.5, 0}, {24.999, 0}, {30000.0 / 1001, 0}, {0.0, 0}};
    // The comparison has no tolerance: 24.999 gives 0, as does 30000 / 1001, about 29.97.
    for (const auto& c : cases)
        EXPECT_EQ(mp4vPalFromFrameRate(c.rate), c.pal) << c.rate;
}
