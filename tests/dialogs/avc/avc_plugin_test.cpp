// The built plug-in's exports and the module information.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <set>
#include <string>

#include "avc_test_helpers.h"
#include "kx_dialog_test_helpers.h"

using namespace avctest;

namespace {

const std::string kPlugin = std::string(KX_TEST_BIN_DIR) + "/plugins/libkxavc_dlg.so";

} // namespace

TEST(AvcPlugin, ExportsServeTheThreeCodecsOnly)
{
    EXPECT_EQ(kxdlgtest::exportedSymbols(kPlugin),
              (std::set<std::string>{"codec_supported", "create_dlg", "get_config_api"}));
    void* lib = dlopen(kPlugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib) << dlerror();
    auto supported = reinterpret_cast<KxCodecSupportedFn>(dlsym(lib, "codec_supported"));
    auto configApi = reinterpret_cast<KxGetConfigApiFn>(dlsym(lib, "get_config_api"));
    auto create = reinterpret_cast<KxCreateDlgFn>(dlsym(lib, "create_dlg"));
    ASSERT_TRUE(supported && configApi && create);
    for (const char* name : {"stdh264venc", "h264venc", "bch264venc"})
        EXPECT_EQ(supported(name), 0) << name;
    for (const char* name : {"H264venc", "h264venc ", "", "mpegvenc"})
        EXPECT_EQ(supported(name), -1) << name;
    EXPECT_EQ(supported(nullptr), -1);
    KxConfigApi* api = configApi();
    EXPECT_NE(api, nullptr);
    EXPECT_EQ(configApi(), api);
    EXPECT_TRUE(api->canExportSettings());
    SettingsDlg* dlg = create(nullptr);
    EXPECT_NE(dlg, nullptr);
    delete dlg;
    dlclose(lib);
}

TEST(AvcPlugin, ModuleInformation)
{
    ASSERT_NO_FATAL_FAILURE(kxdlgtest::expectModuleInformation(
        &moduleInfo, "Corvanta AVC/H.264 Encoder Configuration Module"));
    char out[128] = {};
    EXPECT_EQ(moduleInfo(0, out), 1);
    EXPECT_EQ(reinterpret_cast<void*>(getApiFunc(1)), reinterpret_cast<void*>(&AvcEntry::moduleInfo));
    EXPECT_EQ(reinterpret_cast<void*>(getApiFunc(0x2008)), reinterpret_cast<void*>(&AvcEntry::showPages));
    for (int id : {0, 2, 0x2003, 0x2004})
        EXPECT_EQ(getApiFunc(id), nullptr) << id;
}
