#pragma once
// A test fixture over one built settings-dialog plug-in, loaded as the host loads it.

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kx_dialog_plugin_loader.h"
#include "kx_dialog_test_helpers.h"
#include "kx_media_fixtures.h"
#include "kxdlg/dlgapi.h"

namespace kxdlgtest {

// A fixture over one plug-in: opened once per suite, after the engine's plug-ins, and a
// fresh editing interface per test. File gives the plug-in's `path()` and its dialog's
// `form` name; Base is ::testing::Test or a TestWithParam.
template <class File, class Base = ::testing::Test>
class DialogPluginFixture : public Base {
protected:
    static void SetUpTestSuite()
    {
        kxfix::loadPlugins();
        ASSERT_TRUE(openDialogPlugin(File::path(), handle, supported, createDlg));
    }
    void SetUp() override
    {
        ASSERT_NE(handle, nullptr);
        ASSERT_NE(createDlg, nullptr);
        entry.reset(createDlg(nullptr));
        ASSERT_NE(entry, nullptr);
    }

    // Runs edit() on `codec` with `drive` acting on the shown dialog; true when it showed.
    bool editOn(KxCodec* codec, const std::function<void(QDialog*)>& drive, QWidget* parent)
    {
        return editShown(*entry, codec, File::form, drive, parent);
    }

    inline static void* handle = nullptr;
    inline static KxCodecSupportedFn supported = nullptr;
    inline static KxCreateDlgFn createDlg = nullptr;
    std::unique_ptr<SettingsDlg> entry;
};

} // namespace kxdlgtest
