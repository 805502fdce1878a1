// The settings plug-in as the program meets it, wherever its build puts it (a folder of its
// own beside an engine plug-in of its codec, or the program's plug-ins with its codec a row
// of the FFmpeg plug-in): the registry finds it in its folder, and among the program's
// plug-ins exactly when it is built there; the engine knows its codec and a multiplexer
// carries it, so the output page offers it; the dialog shows the engine codec's block,
// takes an edit and gives the block back; the engine encodes at the bit rate of each
// preset.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "dialogpluginregistry.h"
#include "kx_media_fixtures.h"
#include "kx_muxer_offers.h"
#include "kxdlg/dlgapi.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"
#include "templateplugin.h"

namespace {

// The engine module the plug-in serves.
const char* module()
{
    return kTemplateDescriptor.codecNames[0];
}

QString pluginFile()
{
    return QFileInfo(QString::fromLocal8Bit(KX_TEMPLATE_PLUGIN_FILE)).absoluteFilePath();
}

QString pluginFolder()
{
    return QFileInfo(pluginFile()).absolutePath();
}

QString programFolder()
{
    return QString::fromLocal8Bit(KX_PROGRAM_PLUGIN_DIR);
}

// Whether the build puts the plug-in among the program's plug-ins.
bool amongThePrograms()
{
    return QDir(pluginFolder()).canonicalPath() == QDir(programFolder()).canonicalPath();
}

// The file names of a registry's plug-ins.
QStringList fileNames(const DialogPluginRegistry& r)
{
    QStringList names;
    for (const QString& path : r.libraries())
        names << QFileInfo(path).fileName();
    return names;
}

template_v_settings blockOf(KxCodec* codec)
{
    template_v_settings s{};
    const Any v = codec->getParam("settings");
    EXPECT_EQ(v.type(), Any::Block);
    EXPECT_EQ(v.size(), int(sizeof s));
    if (v.type() == Any::Block && v.size() == int(sizeof s))
        std::memcpy(&s, v.data(), sizeof s);
    return s;
}

class TemplatePlugin : public ::testing::Test {
protected:
    // The engine plug-ins of the program and of the plug-in's folder, as the program loads
    // its own (the same folder for a copy); the program's registry over its plug-in
    // folder, and one over the plug-in's.
    static void SetUpTestSuite()
    {
        kxfix::loadPlugins();
        kx_registry()->scanFolder(Any(pluginFolder().toStdString()));
        dialogPluginRegistry()->scan(programFolder());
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

TEST_F(TemplatePlugin, IsAmongTheProgramsPluginsExactlyWhenBuiltIntoTheirFolder)
{
    const QString file = QFileInfo(pluginFile()).fileName();
    EXPECT_TRUE(fileNames(*registry).contains(file)) << fileNames(*registry).join(' ').toStdString();
    EXPECT_TRUE(registry->hasDialog(module()));
    KxConfigApi* api = registry->configApi(module());
    ASSERT_NE(api, nullptr);
    EXPECT_TRUE(api->canExportSettings());

    const DialogPluginRegistry& program = *dialogPluginRegistry();
    EXPECT_EQ(fileNames(program).contains(file), amongThePrograms()) << fileNames(program).join(' ').toStdString();
    EXPECT_EQ(program.hasDialog(module()), amongThePrograms());
}

// The output page offers a video encoder a multiplexer carries; its settings button opens
// the plug-in's dialog on the pipe's encoder.
TEST_F(TemplatePlugin, TheOutputPageOffersItsCodecAndOpensItsDialog)
{
    ASSERT_NE(kx_registry()->module(module()), nullptr) << "no engine plug-in has " << module();
    const std::string muxer = kxfix::carrierOf(module(), {"vcodecs"});
    ASSERT_FALSE(muxer.empty()) << "no multiplexer carries " << module();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    ASSERT_EQ(pipe->setMuxer(muxer.c_str()), 0);
    pipe->removeStreams();
    ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, module()), 0) << pipe->errorDesc();
    KxCodec* encoder = pipe->videoEncoder(0);
    ASSERT_NE(encoder, nullptr);
    EXPECT_STREQ(encoder->name(), module());
    EXPECT_STREQ(pipe->muxer()->name(), muxer.c_str());

    std::unique_ptr<SettingsDlg> dlg(registry->createDialog(encoder->name(), nullptr));
    ASSERT_NE(dlg, nullptr);
    KxPrompt::Script script;
    int shown = 0;
    script.setFallback([&](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        if (r.kind == KxPrompt::Kind::Dialog && r.dialog) {
            ++shown;
            EXPECT_EQ(r.dialog->windowTitle(), QLatin1String(kTemplateDescriptor.windowTitle));
            a.result = QDialog::Rejected;
        }
        return a;
    });
    EXPECT_EQ(dlg->edit(encoder, nullptr), 0);
    EXPECT_EQ(shown, 1);
}

TEST_F(TemplatePlugin, EditsTheBlockInItsDialogAndGivesItBack)
{
    enum Act { NewRateOk,
               NewRateCancel,
               RefusedRateOkThenCancel,
               PresetOk };
    const template_v_settings start{1, 6000};
    template_v_settings standard{};
    template_v_defaults(&standard, 0);
    const struct Case {
        const char* name;
        Act act;
        int rate;
        template_v_settings back;
        const char* refusal;
    } cases[] = {
        {"a new bit rate, OK", NewRateOk, 8000, {1, 8000}, nullptr},
        {"a new bit rate, Cancel", NewRateCancel, 8000, {1, 6000}, nullptr},
        {"a bit rate the check refuses", RefusedRateOkThenCancel, 60000, {1, 6000}, "Bitrate 60000 kbit/s is outside 100 to 50000 kbit/s"},
        {"the encoder library's defaults of a preset", PresetOk, 0, standard, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KxCodec> codec(kx_registry()->newCodec(module()));
        ASSERT_NE(codec, nullptr);
        ASSERT_EQ(codec->setParam("settings", Any::block(&start, sizeof start)), 0);
        std::unique_ptr<SettingsDlg> dlg(registry->createDialog(module(), nullptr));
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
            EXPECT_EQ(r.text, QLatin1String(kTemplateDescriptor.textContext));
            EXPECT_EQ(d->windowTitle(), QLatin1String(kTemplateDescriptor.windowTitle));
            auto* rate = d->findChild<QSpinBox*>(QStringLiteral("bitRate"));
            auto* presets = d->findChild<QComboBox*>(QStringLiteral("presetList"));
            auto* ok = d->findChild<QPushButton*>(QStringLiteral("buttonOk"));
            auto* cancel = d->findChild<QPushButton*>(QStringLiteral("buttonCancel"));
            if (!rate || !presets || !ok || !cancel) {
                ADD_FAILURE() << "the dialog lacks a control";
                return a;
            }
            // The dialog shows the codec's block, its preset by the engine type's name.
            EXPECT_EQ(rate->value(), start.bit_rate);
            EXPECT_EQ(presets->currentText(), QLatin1String(kKxbTemplateEngineTypes[1].name));
            if (c.act == PresetOk) {
                presets->setCurrentIndex(presets->findText(QLatin1String(kKxbTemplateEngineTypes[0].name)));
                emit presets->textActivated(presets->currentText());
                EXPECT_EQ(rate->value(), standard.bit_rate);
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
        EXPECT_EQ(dlg->edit(codec.get(), nullptr), 0);
        EXPECT_EQ(runs, 1);
        const template_v_settings back = blockOf(codec.get());
        EXPECT_EQ(back.video_type, c.back.video_type);
        EXPECT_EQ(back.bit_rate, c.back.bit_rate);
        if (c.refusal)
            EXPECT_TRUE(refusals.join(QLatin1Char('\n')).contains(QLatin1String(c.refusal))) << refusals.join(QLatin1Char('\n')).toStdString();
        else
            EXPECT_TRUE(refusals.isEmpty()) << refusals.join(QLatin1Char('\n')).toStdString();
    }
}

// Two seconds of moving pictures through the output page's multiplexer, with the engine
// type given; the file written, or "" after a failure.
std::string encode(int type, const std::string& name)
{
    const std::string muxer = kxfix::carrierOf(module(), {"vcodecs"});
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    EXPECT_EQ(pipe->setMuxer(muxer.c_str()), 0);
    pipe->removeStreams();
    EXPECT_GE(pipe->addStream(KX_STREAM_VIDEO, module()), 0) << pipe->errorDesc();
    KxCodec* encoder = pipe->videoEncoder(0);
    if (!encoder)
        return {};
    EXPECT_EQ(encoder->setParam("type", Any(type)), 0);
    EXPECT_EQ(encoder->setParam("width", Any(720)), 0);
    EXPECT_EQ(encoder->setParam("height", Any(576)), 0);
    const std::string ext = pipe->getParam("extension").asString();
    const std::string out = kxfix::path(name + "." + (ext.empty() ? std::string("out") : ext));
    if (pipe->open(Any(out)) != 0) {
        ADD_FAILURE() << pipe->errorDesc();
        return {};
    }
    for (int n = 0; n < 50; ++n) {
        KxFrame f;
        EXPECT_EQ(f.init(KX_FOURCC_I420, 720, 576), 0);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < f.height(p); ++y)
                for (int x = 0; x < f.width(p); ++x)
                    f.plane(p)[y * f.stride(p) + x] = uint8_t(p ? 128 + ((x + y + n) & 31) : ((x + 4 * n) ^ (y + n)) & 0xff);
        EXPECT_EQ(pipe->writeFrame(KX_STREAM_VIDEO, 0, &f), 0) << pipe->errorDesc();
    }
    EXPECT_EQ(pipe->close(), 0) << pipe->errorDesc();
    return out;
}

TEST_F(TemplatePlugin, EncodesAtTheBitRateOfItsPreset)
{
    ASSERT_NE(kx_registry()->module(module()), nullptr) << "no engine plug-in has " << module();
    double kbps[2] = {};
    for (int i = 0; i < 2; ++i) {
        const KxbEngineType& t = kKxbTemplateEngineTypes[i];
        SCOPED_TRACE(t.name);
        const std::string file = encode(t.type, "preset" + std::to_string(i));
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(kxfix::probe(file, "v:0", "stream=codec_type"), "video");
        std::string frames;
        ASSERT_EQ(kxfix::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                              "stream=nb_read_frames", "-of", "csv=p=0", file},
                             &frames),
                  0);
        EXPECT_EQ(std::stoi(frames), 50);
        template_v_settings preset{};
        template_v_defaults(&preset, t.preset);
        kbps[i] = std::filesystem::file_size(file) * 8.0 / 2.0 / 1000.0;
        EXPECT_GT(kbps[i], preset.bit_rate / 2.0);
        EXPECT_LT(kbps[i], preset.bit_rate * 1.5);
    }
    EXPECT_LT(kbps[0], kbps[1]);
}

} // namespace
