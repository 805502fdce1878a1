// A plug-in built on the framework, as a host sees it: loaded by file name from a
// "plugins" folder, bound by export name, editing a codec through its dialog.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <functional>

#include <QDialog>
#include <QPlainTextEdit>
#include <QSpinBox>

#include "../common/kx_settings_codec.h"
#include "kxdlg/dlgapi.h"
#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxprompt.h"

namespace {

struct TestBlock {
    int32_t value;
    int32_t defaults;
};

struct SettingsCodec : kxdlgtest::SettingsCodec {
    explicit SettingsCodec(const TestBlock& b) : kxdlgtest::SettingsCodec(Any::block(&b, sizeof(b)), "testvenc") {}
    TestBlock block() const
    {
        TestBlock b{};
        std::memcpy(&b, const_cast<Any&>(settings).asGeneric(), sizeof(b));
        return b;
    }
};

void* plugin()
{
    static void* handle = dlopen((std::string(KX_DLGFW_LIBS) + "/plugins/libkxdlgtest_dlg.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// Runs edit; `drive` works the dialog and says whether to accept it.
int editWith(SettingsCodec& codec, const std::function<bool(QDialog*)>& drive)
{
    auto create = reinterpret_cast<KxCreateDlgFn>(dlsym(plugin(), "create_dlg"));
    SettingsDlg* dlg = create(nullptr);
    KxPrompt::Script script;
    script.setFallback([&](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        if (r.kind == KxPrompt::Kind::Dialog && r.dialog) {
            if (drive(r.dialog))
                r.dialog->accept(); // OK: the dialog hands its working copy back
            else
                r.dialog->reject();
            a.result = r.dialog->result();
        }
        return a;
    });
    const int result = dlg->edit(&codec, nullptr);
    delete dlg;
    return result;
}

} // namespace

TEST(FrameworkPlugin, ExportsOnlyTheThreeEntryPoints)
{
    ASSERT_NE(plugin(), nullptr) << dlerror();
    for (const char* name : {"codec_supported", "create_dlg", "get_config_api"})
        EXPECT_NE(dlsym(plugin(), name), nullptr) << name;
    for (const char* name : {"get_rc", "err_printf", "_ZN12KxConfigPage16staticMetaObjectE",
                             "_Z10kxRunModalPvjS_RK13KxRunnerHooksPFP7QDialogS_jP7QWidgetE",
                             "_Z15kxLibraryFolderv"})
        EXPECT_EQ(dlsym(plugin(), name), nullptr) << name;
    auto supported = reinterpret_cast<KxCodecSupportedFn>(dlsym(plugin(), "codec_supported"));
    EXPECT_EQ(supported("testvenc"), 0);
    EXPECT_EQ(supported("Testvenc"), -1);
}

TEST(FrameworkPlugin, EditRunsTheDialogWithTheLibraryFromTheProgramFolder)
{
    ASSERT_NE(plugin(), nullptr) << dlerror();
    SettingsCodec codec(TestBlock{10, 0});
    QString info;
    const int r = editWith(codec, [&](QDialog* d) {
        auto* spin = d->findChild<QSpinBox*>("value");
        auto* log = d->findChild<QPlainTextEdit*>("errorLog");
        if (!spin || !log)
            return false;
        EXPECT_EQ(spin->value(), 10); // the dialog's pages show the settings
        spin->setValue(-5);           // the library's check reports through get_rc
        info = log->toPlainText();
        spin->setValue(250);
        EXPECT_TRUE(log->toPlainText().isEmpty());
        return true;
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(info, "value -5 is below 0\n");
    EXPECT_EQ(codec.writes, 1);
    EXPECT_EQ(codec.block().value, 250);
    // The encoder library beside the "plugins" folder gave the defaults, not the built-ins.
    EXPECT_EQ(codec.block().defaults, 4242);
}

TEST(FrameworkPlugin, CancelledEditKeepsTheSettings)
{
    ASSERT_NE(plugin(), nullptr) << dlerror();
    SettingsCodec codec(TestBlock{10, 0});
    EXPECT_EQ(editWith(codec, [](QDialog* d) {
                  d->findChild<QSpinBox*>("value")->setValue(99);
                  return false;
              }),
              0);
    EXPECT_EQ(codec.writes, 0);
    EXPECT_EQ(codec.block().value, 10);
}
