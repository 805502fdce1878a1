// The built plug-in, loaded by file name as the host loads it, editing the engine's
// "ddplusproaenc" inside an encode pipe: the output type, channel configuration, rate,
// dialogue level, bit-stream mode and the copyright and original flags chosen in the window
// are read back from every sync frame of the file.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QSlider>

#include <memory>
#include <string>
#include <vector>

#include "../common/kx_dialog_plugin_loader.h"
#include "../dolbycommon/dolby_sync_frames.h"
#include "ddpp_test_helpers.h"
#include "kx_frame_fixtures.h"
#include "kx_media_fixtures.h"
#include "kxdlg/dlgapi.h"
#include "kxplugcore/encodepipe.h"


TEST(DdppEngine, EveryFieldTheEncoderWritesReachesTheStream)
{
    kxfix::loadPlugins();
    void* handle = nullptr;
    KxCodecSupportedFn supported = nullptr;
    KxCreateDlgFn createDlg = nullptr;
    ASSERT_TRUE(kxdlgtest::openDialogPlugin(std::string(KX_TEST_BIN_DIR) + "/plugins/libkxddpp_dlg.so", handle,
                                            supported, createDlg));
    struct Case {
        const char* what;
        int type;  // item of the output type list
        int setup; // item of the channel configuration list
        int kbps, dialnorm, bsmod;
        bool copyright, original;
        // What the file carries.
        const char* codec;
        int channels, acmod, lfeon;
    };
    const Case cases[] = {
        {"DD+ 2/0, music and effects, copyright", 0, 1, 192, 20, 1, true, false, "eac3", 2, 2, 0},
        {"DD+ 3/0, hearing impaired, original", 0, 2, 256, 31, 3, false, true, "eac3", 3, 3, 0},
        {"DD+ 3/1 + LFE, dialogue", 0, 7, 384, 1, 4, true, true, "eac3", 5, 5, 1},
        {"DD 1/0, commentary, copyright", 1, 0, 96, 27, 5, true, false, "ac3", 1, 1, 0},
        {"DD 2/1, visually impaired", 1, 4, 224, 12, 2, false, false, "ac3", 3, 4, 0},
        {"DD 2/2, dialogue, original", 1, 8, 384, 10, 4, false, true, "ac3", 4, 6, 0},
        {"DD 3/1, voice over", 1, 6, 320, 5, 7, false, false, "ac3", 4, 5, 0},
        {"DD 3/2 + LFE, hearing impaired", 1, 11, 448, 24, 3, true, true, "ac3", 6, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
        ASSERT_TRUE(pipe);
        ASSERT_EQ(pipe->setMuxer("rawmux"), 0) << pipe->errorDesc();
        ASSERT_GE(pipe->addStream(KX_STREAM_AUDIO, "ddplusproaenc"), 0) << pipe->errorDesc();
        KxCodec* engine = pipe->audioEncoder(0);
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(supported(engine->name()), 0);
        ASSERT_EQ(engine->setParam("samplerate", 48000), 0);

        std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
        ASSERT_TRUE(entry);
        int rateItem = -2;
        {
            ddpptest::ModalDriver driver([&](QDialog* d) {
                d->findChild<QComboBox*>(QStringLiteral("comboType"))->setCurrentIndex(c.type);
                d->findChild<QComboBox*>(QStringLiteral("comboOutSetup"))->setCurrentIndex(c.setup);
                auto* rates = d->findChild<QComboBox*>(QStringLiteral("comboBitrate"));
                rateItem = rates->findData(c.kbps);
                rates->setCurrentIndex(rateItem);
                d->findChild<QSlider*>(QStringLiteral("slideDialnorm"))->setValue(-c.dialnorm);
                d->findChild<QComboBox*>(QStringLiteral("comboBoxBitstreamMode"))->setCurrentIndex(c.bsmod);
                d->findChild<QCheckBox*>(QStringLiteral("checkBoxCopyright"))->setChecked(c.copyright);
                d->findChild<QCheckBox*>(QStringLiteral("checkBoxOriginal"))->setChecked(c.original);
                d->accept();
            });
            EXPECT_EQ(entry->edit(engine, nullptr), 0);
            ASSERT_EQ(driver.seen(), 1);
        }
        ASSERT_GE(rateItem, 0);

        const std::string out = kxfix::path(std::string("ddpp_dialog_") + std::to_string(&c - cases) + ".ac3");
        ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
        for (int64_t at = 0; at < 48000; at += 1536) {
            KxPcm pcm = kxfix::toneBlock(48000, c.channels, 1536, at);
            ASSERT_EQ(pipe->writeSamples(0, &pcm), 0) << pipe->errorDesc();
        }
        ASSERT_EQ(pipe->close(), 0) << pipe->errorDesc();

        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=codec_name"), c.codec);
        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=channels"), std::to_string(c.channels));
        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=sample_rate"), "48000");
        // Every frame carries the choices (1 s of 1,536-sample frames).
        const std::vector<dolbytest::SyncFrame> frames = dolbytest::syncFrames(out);
        EXPECT_GE(frames.size(), 31u);
        int wrong = 0;
        for (const dolbytest::SyncFrame& f : frames) {
            const bool ac3 = std::string(c.codec) == "ac3";
            wrong += f.bsid != (ac3 ? 8 : 16) || f.acmod != c.acmod || f.lfeon != c.lfeon ||
                     f.dialnorm != c.dialnorm || f.bytes != c.kbps * 4 ||
                     f.bsmod != c.bsmod || f.copyrightb != int(c.copyright) || f.origbs != int(c.original);
        }
        EXPECT_EQ(wrong, 0) << "frames of " << frames.size() << " that differ; the first: bsid "
                            << (frames.empty() ? -1 : frames[0].bsid) << " acmod "
                            << (frames.empty() ? -1 : frames[0].acmod) << " lfeon "
                            << (frames.empty() ? -1 : frames[0].lfeon) << " dialnorm "
                            << (frames.empty() ? -1 : frames[0].dialnorm) << " bytes "
                            << (frames.empty() ? -1 : frames[0].bytes) << " bsmod "
                            << (frames.empty() ? -1 : frames[0].bsmod) << " copyright "
                            << (frames.empty() ? -1 : frames[0].copyrightb) << " original "
                            << (frames.empty() ? -1 : frames[0].origbs);
    }
}
