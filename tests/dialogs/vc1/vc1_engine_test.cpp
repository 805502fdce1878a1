// The built plug-in, loaded by file name as the host loads it, editing the engine's
// "vc1venc" inside the host's application, and exporting it: what the window chose is
// what the codec holds, and the exported file gives the codec's block back.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <memory>

#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include "kx_dialog_plugin_loader.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/registry.h"
#include "vc1_test_helpers.h"

using namespace vc1test;

namespace {

using kxdlgtest::chooseText;

vc1_v_settings withoutCarriedRegions(vc1_v_settings s)
{
    std::memset(s.reserved_144, 0, sizeof s.reserved_144);
    std::memset(s.reserved_296, 0, sizeof s.reserved_296);
    std::memset(s.reserved_356, 0, sizeof s.reserved_356);
    std::memset(s.reserved_1796, 0, sizeof s.reserved_1796);
    return s;
}

} // namespace

TEST(Vc1Engine, TheBuiltPluginEditsAndExportsTheEngineEncoder)
{
    const std::string path = std::string(KX_TEST_BIN_DIR) + "/plugins/libkxvc1_dlg.so";
    void* handle = nullptr;
    KxCodecSupportedFn supported = nullptr;
    KxCreateDlgFn createDlg = nullptr;
    ASSERT_TRUE(kxdlgtest::openDialogPlugin(path, handle, supported, createDlg));
    ASSERT_TRUE(supported && createDlg);
    auto configApi = reinterpret_cast<KxGetConfigApiFn>(dlsym(handle, "get_config_api"));
    ASSERT_NE(configApi, nullptr);

    kxfix::loadPlugins();
    std::unique_ptr<KxCodec> engine(kx_registry()->newCodec("vc1venc"));
    ASSERT_TRUE(engine);
    EXPECT_EQ(supported(engine->name()), 0);
    const vc1_v_settings before = blockOf(engine->getParam("settings"));
    ASSERT_EQ(before.profile_id, 3);

    KxPrompt::Script script;
    std::vector<QString> windows;
    script.setFallback([&windows](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        if (r.kind != KxPrompt::Kind::Dialog || !r.dialog)
            return a;
        windows.push_back(r.dialog->windowTitle());
        QDialog* d = r.dialog;
        QTimer::singleShot(0, d, [d] {
            chooseText(d, "levelList", "Level 3");
            chooseText(d, "meModeList", "Full");
            d->findChild<QSlider*>(QStringLiteral("adaptiveContrastSlider"))->setValue(-20);
            d->findChild<QPushButton*>(QStringLiteral("buttonOk"))->click();
            if (d->isVisible())
                d->reject();
        });
        a.result = d->exec();
        return a;
    });

    std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->edit(engine.get(), nullptr), 0);
    ASSERT_EQ(windows, std::vector<QString>{"Corvanta VC-1 Video Encoder Dialog"});
    const vc1_v_settings after = blockOf(engine->getParam("settings"));
    EXPECT_EQ(after.level_id, 3);
    EXPECT_EQ(after.me_mode, 2);
    EXPECT_EQ(after.adaptive_quant_strength[1], -20);
    EXPECT_EQ(after.def_horizontal_size, before.def_horizontal_size);
    EXPECT_EQ(after.video_pulldown_flag, 0);

    // The export of the codec loads back with every field of the file equal to it.
    QTemporaryDir dir;
    const QByteArray out = dir.filePath(QStringLiteral("vc1venc.ini")).toUtf8();
    KxConfigApi* api = configApi();
    ASSERT_NE(api, nullptr);
    ASSERT_EQ(api->exportSettings(engine.get(), out.constData()), 0);
    auto loaded = std::make_unique<vc1_param_set>();
    std::memset(static_cast<void*>(loaded.get()), 0, sizeof *loaded);
    ASSERT_EQ(loadParamSet(loaded.get(), out.constData()), 0);
    const vc1_v_settings expected = withoutCarriedRegions(after);
    EXPECT_EQ(std::memcmp(&loaded->settings, &expected, sizeof expected), 0);
    // A name the plug-in does not write is refused.
    EXPECT_EQ(api->exportSettings(engine.get(), dir.filePath(QStringLiteral("x.INI")).toUtf8().constData()), -1);
    entry.reset(); // the plug-in's object goes before the plug-in
    dlclose(handle);
}
