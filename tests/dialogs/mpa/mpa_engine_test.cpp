// The built plug-in, loaded by file name as the host loads it, editing the engine's
// "mpegaenc": what the user picks in the window is what the encoder writes.

#include <gtest/gtest.h>

#include "kx_dialog_plugin_loader.h"
#include "mpa_test_helpers.h"

TEST(MpaEngine, LayerModeAndBitrateChosenInTheWindowReachTheStream)
{
    void* handle = nullptr;
    KxCodecSupportedFn supported = nullptr;
    KxCreateDlgFn createDlg = nullptr;
    ASSERT_TRUE(kxdlgtest::openDialogPlugin(mpatest::pluginPath(), handle, supported, createDlg));
    ASSERT_NE(createDlg, nullptr);

    kxfix::loadPlugins();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    ASSERT_TRUE(pipe);
    ASSERT_EQ(pipe->setMuxer("rawmux"), 0) << pipe->errorDesc();
    ASSERT_GE(pipe->addStream(KX_STREAM_AUDIO, "mpegaenc"), 0) << pipe->errorDesc();
    KxCodec* engine = pipe->audioEncoder(0);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(supported(engine->name()), 0);
    ASSERT_EQ(engine->setParam("samplerate", 44100), 0);

    std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
    ASSERT_TRUE(entry);
    const auto windows = kxdlgtest::editAndAccept(*entry, engine, [](QDialog* d) {
        kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("layerList")), QStringLiteral("Layer 2"));
        kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("modeList")), QStringLiteral("Mono"));
        kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("bitrateList")), QStringLiteral("64"));
    });
    ASSERT_EQ(windows, std::vector<QString>{"Corvanta MPEG-1/2 Audio Encoder Dialog"});
    EXPECT_EQ(engine->getParam("samplerate").asInt(), 44100);

    const std::string out = kxfix::path("mpa_dialog_mono64.mp2");
    ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
    ASSERT_NO_FATAL_FAILURE(kxdlgtest::writeTone(*pipe, 44100, 1));
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=codec_name"), "mp2");
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=channels"), "1");
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=sample_rate"), "44100");
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=bit_rate"), "64000");
}
