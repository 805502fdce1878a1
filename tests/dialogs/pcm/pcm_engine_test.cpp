// The built plug-in, loaded by file name as the host loads it, editing the engine's
// "mpegpcmenc": the channels chosen in the window are what the encoder writes.

#include <gtest/gtest.h>

#include "kx_dialog_plugin_loader.h"
#include "pcm_test_helpers.h"

TEST(PcmEngine, ChannelsChosenInTheWindowReachTheStream)
{
    void* handle = nullptr;
    KxCodecSupportedFn supported = nullptr;
    KxCreateDlgFn createDlg = nullptr;
    ASSERT_TRUE(kxdlgtest::openDialogPlugin(pcmtest::pluginPath(), handle, supported, createDlg));
    ASSERT_NE(createDlg, nullptr);

    kxfix::loadPlugins();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    ASSERT_TRUE(pipe);
    ASSERT_EQ(pipe->setMuxer("mpegpsmux"), 0) << pipe->errorDesc();
    ASSERT_GE(pipe->addStream(KX_STREAM_AUDIO, "mpegpcmenc"), 0) << pipe->errorDesc();
    KxCodec* engine = pipe->audioEncoder(0);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(supported(engine->name()), 0);
    ASSERT_EQ(engine->setParam("samplerate", 48000), 0);

    std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
    ASSERT_TRUE(entry);
    const auto windows = kxdlgtest::editAndAccept(*entry, engine, [](QDialog* d) {
        kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("layerList")), QStringLiteral("DVD  (LPCM)"));
        kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("modeList")), QStringLiteral("6 channels"));
        kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("quantList")), QStringLiteral("16 bit"));
    });
    ASSERT_EQ(windows, std::vector<QString>{"Corvanta PCM Encoder Dialog"});
    EXPECT_EQ(engine->getParam("samplerate").asInt(), 48000);

    // A stereo tone in; the encoder writes the six channels chosen.
    const std::string out = kxfix::path("pcm_dialog_6ch16.mpg");
    ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
    ASSERT_NO_FATAL_FAILURE(kxdlgtest::writeTone(*pipe, 48000, 2));
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=codec_name"), "pcm_dvd");
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=channels"), "6");
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=sample_rate"), "48000");
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=sample_fmt"), "s16");
}
