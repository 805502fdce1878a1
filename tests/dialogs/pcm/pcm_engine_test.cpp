// The built plug-in, loaded by file name as the host loads it, editing the engine's
// "mpegpcmenc": what the user picks in the window is what the encoder writes.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "kx_dialog_plugin_loader.h"
#include "kx_frame_fixtures.h"
#include "kxplugcore/encodepipe.h"
#include "kxprompt.h"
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
    ASSERT_GE(pipe->addStream(2, "mpegpcmenc"), 0) << pipe->errorDesc();
    KxCodec* engine = pipe->audioEncoder(0);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(supported(engine->name()), 0);
    ASSERT_EQ(engine->setParam("samplerate", 48000), 0);

    KxPrompt::Script script;
    std::vector<QString> windows;
    script.setFallback([&windows](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        if (r.kind != KxPrompt::Kind::Dialog || !r.dialog)
            return a;
        windows.push_back(r.dialog->windowTitle());
        QDialog* d = r.dialog;
        QTimer::singleShot(0, d, [d] {
            kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("layerList")), QStringLiteral("DVD  (LPCM)"));
            kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("modeList")), QStringLiteral("6 channels"));
            kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("quantList")), QStringLiteral("16 bit"));
            d->findChild<QPushButton*>(QStringLiteral("buttonOk"))->click();
            if (d->isVisible())
                d->reject();
        });
        a.result = d->exec();
        return a;
    });
    std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->edit(engine, nullptr), 0);
    ASSERT_EQ(windows, std::vector<QString>{"Corvanta PCM Encoder Dialog"});
    EXPECT_EQ(engine->getParam("samplerate").asInt(), 48000);

    // Two seconds of a stereo tone through the encoder, which writes the channels chosen.
    const std::string out = kxfix::path("pcm_dialog_6ch16.mpg");
    ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
    const int block = 960;
    for (int64_t at = 0; at < 2 * 48000; at += block) {
        KxPcm pcm = kxfix::toneBlock(48000, 2, block, at);
        ASSERT_EQ(pipe->writeSamples(0, &pcm), 0) << pipe->errorDesc();
    }
    ASSERT_EQ(pipe->close(), 0) << pipe->errorDesc();
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=codec_name"), "pcm_dvd");
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=channels"), "6");
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=sample_rate"), "48000");
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=sample_fmt"), "s16");
}
