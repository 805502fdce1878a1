// The template settings plug-in as the program meets it: the registry finds it in its own
// folder and never in the program's plug-ins folder; its dialog shows the codec's block,
// takes an edit and gives the block back.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>

#include <cstdint>
#include <cstring>
#include <string>

#include "../common/kx_settings_codec.h"
#include "dialogpluginregistry.h"
#include "kxdlg/dlgapi.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"

namespace {

// The codec's block as the plug-in lays it out (templatesettings.h).
struct Block {
    int32_t videoType;
    int32_t bitRate;
};

constexpr const char* kModule = "templatevenc";

KxCodec* newTemplateCodec()
{
    return new kxdlgtest::SettingsCodec(Any(), kModule);
}

// The engine module the plug-in serves, which no engine plug-in has: the test's own,
// registered once for the program.
void registerTemplateModule()
{
    static const bool registered = [] {
        static const KxModuleRow rows[] = {
            {kModule, "Template video encoder", KX_MODULE_VENC, "Template Video", &newTemplateCodec}};
        auto* plugin = new KxPlugin("templatetest", "The engine module of the template plug-in");
        plugin->addModules(rows);
        kx_registry()->addPlugin(plugin, "templatetest");
        return true;
    }();
    (void)registered;
}

QString pluginFolder()
{
    return QFileInfo(QString::fromLocal8Bit(KX_TEMPLATE_PLUGIN_FILE)).absolutePath();
}

class TemplatePlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        registerTemplateModule();
        registry = new DialogPluginRegistry;
        registry->scan(pluginFolder());
    }
    static void TearDownTestSuite()
    {
        delete registry;
        registry = nullptr;
    }
    inline static DialogPluginRegistry* registry = nullptr;
};

TEST_F(TemplatePlugin, IsFoundInItsOwnFolderOnlyNeverAmongTheProgramsPlugins)
{
    const QString file = QFileInfo(QString::fromLocal8Bit(KX_TEMPLATE_PLUGIN_FILE)).fileName();
    EXPECT_NE(QDir(pluginFolder()).canonicalPath(), QDir(QString::fromLocal8Bit(KX_PROGRAM_PLUGIN_DIR)).canonicalPath());
    EXPECT_FALSE(QFileInfo::exists(QString::fromLocal8Bit(KX_PROGRAM_PLUGIN_DIR) + QLatin1Char('/') + file));
    EXPECT_EQ(registry->libraries(), QStringList{pluginFolder() + QLatin1Char('/') + file});
    EXPECT_TRUE(registry->hasDialog(kModule));
    KxConfigApi* api = registry->configApi(kModule);
    ASSERT_NE(api, nullptr);
    EXPECT_TRUE(api->canExportSettings());
}

TEST_F(TemplatePlugin, EditsTheBlockInItsDialogAndGivesItBack)
{
    enum Act { NewRateOk,
               NewRateCancel,
               RefusedRateOkThenCancel,
               PresetOk };
    const Block start{1, 6000};
    const struct Case {
        const char* name;
        Act act;
        int rate;
        Block back;
        const char* refusal;
    } cases[] = {
        {"a new bit rate, OK", NewRateOk, 8000, {1, 8000}, nullptr},
        {"a new bit rate, Cancel", NewRateCancel, 8000, {1, 6000}, nullptr},
        {"a bit rate the check refuses", RefusedRateOkThenCancel, 60000, {1, 6000}, "Bitrate 60000 kbit/s is outside 100 to 50000 kbit/s"},
        {"the encoder library's defaults of a preset", PresetOk, 0, {0, 4000}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxdlgtest::SettingsCodec codec(Any::block(&start, sizeof start), kModule);
        std::unique_ptr<SettingsDlg> dlg(registry->createDialog(kModule, nullptr));
        ASSERT_NE(dlg, nullptr);
        KxPrompt::Script script;
        int runs = 0;
        QStringList refusals;
        script.setFallback([&](const KxPrompt::Request& r) {
            KxPrompt::Answer a;
            if (r.kind == KxPrompt::Kind::Critical)
                refusals << r.text;
            if (r.kind != KxPrompt::Kind::Dialog || !r.dialog)
                return a;
            ++runs;
            QDialog* d = r.dialog;
            EXPECT_EQ(r.text, QStringLiteral("TemplateEncoderDlg"));
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Corvanta Template Encoder Dialog"));
            auto* rate = d->findChild<QSpinBox*>(QStringLiteral("bitRate"));
            auto* presets = d->findChild<QComboBox*>(QStringLiteral("presetList"));
            auto* ok = d->findChild<QPushButton*>(QStringLiteral("buttonOk"));
            auto* cancel = d->findChild<QPushButton*>(QStringLiteral("buttonCancel"));
            if (!rate || !presets || !ok || !cancel) {
                ADD_FAILURE() << "the dialog lacks a control";
                return a;
            }
            // The dialog shows the codec's block.
            EXPECT_EQ(rate->value(), 6000);
            EXPECT_EQ(presets->currentText(), QStringLiteral("High Quality"));
            if (c.act == PresetOk) {
                presets->setCurrentIndex(presets->findText(QStringLiteral("Standard")));
                emit presets->textActivated(presets->currentText());
                EXPECT_EQ(rate->value(), 4000);
            } else {
                rate->setValue(c.rate);
            }
            bool accepted = false;
            QObject::connect(d, &QDialog::accepted, d, [&accepted] { accepted = true; });
            (c.act == NewRateCancel ? cancel : ok)->click();
            if (c.act == RefusedRateOkThenCancel) {
                EXPECT_FALSE(accepted) << "OK closed the dialog";
                cancel->click();
            }
            a.result = d->result();
            return a;
        });
        EXPECT_EQ(dlg->edit(&codec, nullptr), 0);
        EXPECT_EQ(runs, 1);
        ASSERT_EQ(codec.settings.type(), Any::Block);
        ASSERT_EQ(codec.settings.size(), int(sizeof(Block)));
        Block back{};
        std::memcpy(&back, codec.settings.asGeneric(), sizeof back);
        EXPECT_EQ(back.videoType, c.back.videoType);
        EXPECT_EQ(back.bitRate, c.back.bitRate);
        if (c.refusal)
            EXPECT_TRUE(refusals.join(QLatin1Char('\n')).contains(QLatin1String(c.refusal))) << refusals.join(QLatin1Char('\n')).toStdString();
        else
            EXPECT_TRUE(refusals.isEmpty()) << refusals.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
