// The built plug-in, loaded by file name as the host loads it, editing the engine's
// "mpegpcmenc": the channels and sample size chosen in the window are what the encoder
// writes into a program stream.

#include <gtest/gtest.h>

#include "kx_dialog_plugin_loader.h"
#include "pcm_test_helpers.h"

TEST(PcmEngine, ChannelsAndSampleSizeChosenInTheWindowReachTheStream)
{
    void* handle = nullptr;
    KxCodecSupportedFn supported = nullptr;
    KxCreateDlgFn createDlg = nullptr;
    ASSERT_TRUE(kxdlgtest::openDialogPlugin(pcmtest::pluginPath(), handle, supported, createDlg));
    ASSERT_NE(createDlg, nullptr);
    kxfix::loadPlugins();

    struct Case {
        const char* mode;
        const char* quantisation;
        // What the stream carries.
        int channels;
        const char* sampleFormat;
        const char* bitsPerSample; // "bits_per_raw_sample"
    };
    const Case cases[] = {
        {"6 channels", "16 bit", 6, "s16", "16"},
        {"2 channels", "24 bit", 2, "s32", "24"},
        {"1 channel", "16 bit", 1, "s16", "16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + ", " + c.quantisation);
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
        const auto windows = kxdlgtest::editAndAccept(*entry, engine, [&c](QDialog* d) {
            kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("layerList")), QStringLiteral("DVD  (LPCM)"));
            kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("modeList")), QString::fromUtf8(c.mode));
            kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("quantList")),
                              QString::fromUtf8(c.quantisation));
        });
        ASSERT_EQ(windows, std::vector<QString>{"Corvanta PCM Encoder Dialog"});
        EXPECT_EQ(engine->getParam("samplerate").asInt(), 48000);

        // A stereo tone in; the encoder writes the channels and sample size chosen.
        const std::string out = kxfix::path("pcm_dialog_" + std::to_string(&c - cases) + ".mpg");
        ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
        ASSERT_NO_FATAL_FAILURE(kxdlgtest::writeTone(*pipe, 48000, 2));
        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=codec_name"), "pcm_dvd");
        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=channels"), std::to_string(c.channels));
        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=sample_rate"), "48000");
        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=sample_fmt"), c.sampleFormat);
        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=bits_per_raw_sample"), c.bitsPerSample);
    }
}
