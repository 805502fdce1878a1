// The built plug-in's exports and the module information.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "avc_test_helpers.h"
#include "kx_dialog_test_helpers.h"

using namespace avctest;

namespace {

// Checks the plug-in from two sides: the built library is asked which codec names it serves, while
// the module information and the function table are tested through the entry linked into the test.
const std::string kPlugin = std::string(KX_TEST_BIN_DIR) + "/plugins/libkxavc_dlg.so";

} // namespace

TEST(AvcPlugin, ExportsServeTheThreeCodecsOnly)
{
    // Names must match exactly: a capital letter or a trailing space is enough for refusal.
    kxdlgtest::expectConfigPluginServes(kPlugin, {"stdh264venc", "h264venc", "bch264venc"},
                                        {"H264venc", "h264venc ", "", "mpegvenc"});
}

TEST(AvcPlugin, ModuleInformation)
{
    ASSERT_NO_FATAL_FAILURE(kxdlgtest::expectModuleInformation(
        &moduleInfo, "Corvanta AVC/H.264 Encoder Configuration Module"));
    char out[128] = {};
    EXPECT_EQ(moduleInfo(0, out), 1);
    EXPECT_EQ(reinterpret_cast<void*>(getApiFunc(1)), reinterpret_cast<void*>(&AvcEntry::moduleInfo));
    EXPECT_EQ(reinterpret_cast<void*>(getApiFunc(0x2008)), reinterpret_cast<void*>(&AvcEntry::showPages));
    // Unknown ids must give null.
    for (int id : {0, 2, 0x2003, 0x2004})
        EXPECT_EQ(getApiFunc(id), nullptr) << id;
}
