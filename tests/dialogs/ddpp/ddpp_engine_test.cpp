// The built plug-in, loaded by file name as the host loads it, editing the engine's
// "ddplusproaenc" inside an encode pipe: the output type, channel configuration, rate,
// dialogue level, bit-stream mode, the copyright and original flags, the downmix and its
// levels and the other metadata chosen in the window are read back from every sync frame
// of the file.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QSlider>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../common/kx_dialog_plugin_loader.h"
#include "../common/kx_audio_engine_pipe.h"
#include "../dolbycommon/dolby_shown_levels.h"
#include "../dolbycommon/dolby_sync_frames.h"
#include "ddpp_test_helpers.h"
#include "kx_frame_fixtures.h"
#include "kx_media_fixtures.h"
#include "kxdlg/dlgapi.h"
#include "kxplugcore/encodepipe.h"

namespace {

// The built plug-in, opened as the host opens it (after the engine's plug-ins).
::testing::AssertionResult openDdppPlugin(KxCodecSupportedFn& supported, KxCreateDlgFn& createDlg)
{
    kxfix::loadPlugins();
    void* handle = nullptr;
    return kxdlgtest::openDialogPlugin(std::string(KX_TEST_BIN_DIR) + "/plugins/libkxddpp_dlg.so", handle, supported,
                                       createDlg);
}

} // namespace

TEST(DdppEngine, EveryFieldTheEncoderWritesReachesTheStream)
{
    KxCodecSupportedFn supported = nullptr;
    KxCreateDlgFn createDlg = nullptr;
    ASSERT_TRUE(openDdppPlugin(supported, createDlg));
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
        std::unique_ptr<KxEncodePipe> pipe;
        KxCodec* engine = nullptr;
        ASSERT_TRUE(kxdlgtest::audioEnginePipe(pipe, "rawmux", "ddplusproaenc", 48000, supported, engine));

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
            // Dolby Digital carries this encoder's downmix and metadata fields in the
            // extended bit-stream information (the alternate syntax, bsid 6).
            wrong += f.bsid != (ac3 ? 6 : 16) || f.acmod != c.acmod || f.lfeon != c.lfeon ||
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

namespace {

// The engine's "ddplusproaenc" in an encode pipe, edited in the window by `act` (output
// type and configuration are chosen first), then one second of a tone through it into
// `out`: the sync frames of the file.
std::vector<dolbytest::SyncFrame> ddppEncodeEdited(KxCreateDlgFn createDlg, int type, int setup, int channels,
                                                   const std::function<void(QDialog*)>& act, const std::string& out)
{
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    EXPECT_EQ(pipe->setMuxer("rawmux"), 0) << pipe->errorDesc();
    EXPECT_GE(pipe->addStream(KX_STREAM_AUDIO, "ddplusproaenc"), 0) << pipe->errorDesc();
    KxCodec* engine = pipe->audioEncoder(0);
    if (!engine)
        return {};
    EXPECT_EQ(engine->setParam("samplerate", 48000), 0);
    std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
    {
        ddpptest::ModalDriver driver([&](QDialog* d) {
            d->findChild<QComboBox*>(QStringLiteral("comboType"))->setCurrentIndex(type);
            d->findChild<QComboBox*>(QStringLiteral("comboOutSetup"))->setCurrentIndex(setup);
            act(d);
            d->accept();
        });
        EXPECT_EQ(entry->edit(engine, nullptr), 0);
        EXPECT_EQ(driver.seen(), 1);
    }
    EXPECT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
    for (int64_t at = 0; at < 48000; at += 1536) {
        KxPcm pcm = kxfix::toneBlock(48000, channels, 1536, at);
        EXPECT_EQ(pipe->writeSamples(0, &pcm), 0) << pipe->errorDesc();
    }
    EXPECT_EQ(pipe->close(), 0) << pipe->errorDesc();
    return dolbytest::syncFrames(out);
}

// Picks `item` of a list the window shows enabled.
void ddppPick(QDialog* d, const char* name, int item)
{
    auto* list = d->findChild<QComboBox*>(QString::fromLatin1(name));
    ASSERT_NE(list, nullptr) << name;
    EXPECT_TRUE(list->isEnabled()) << name;
    list->setCurrentIndex(item);
}

} // namespace

// The preferred downmix and its Lt/Rt and Lo/Ro levels, Dolby Surround, Surround EX, the
// headphone mode, the mixing level, the room type and the A/D converter type chosen in the
// window reach every sync frame: Dolby Digital Plus frames carry them as mixing and
// informational metadata, Dolby Digital frames in the extended bit-stream information.
TEST(DdppEngine, DownmixAndMetadataReachTheStream)
{
    KxCodecSupportedFn supported = nullptr;
    KxCreateDlgFn createDlg = nullptr;
    ASSERT_TRUE(openDdppPlugin(supported, createDlg));
    struct Case {
        const char* what;
        int type, setup, channels;
        // Items chosen (-1: the list is not offered for the configuration).
        int dmix, centerLtRt, centerLoRo, surroundLtRt, surroundLoRo;
        int dsur, surroundEx, headphone, room, converter;
        int mixlevel; // dB above 80
        // What the frames carry (-1: no such field in them).
        int bsid, acmod, lfeon, dmixmod, ltrtc, loroc, ltrts, loros;
        int dsurmod, dsurexmod, dheadphonmod, roomtyp, adconvtyp;
    };
    const Case cases[] = {
        {"DD+ 3/2 + LFE, Pro Logic II, EX on", 0, 11, 6, 3, 4, 6, 0, 4, -1, 2, -1, 1, 1, 25,
         16, 7, 1, 3, 4, 6, 3, 7, -1, 2, -1, 1, 1},
        {"DD+ 3/1 + LFE, Lo/Ro", 0, 7, 5, 2, 7, 2, 3, 1, -1, -1, -1, 2, 0, 11, 16, 5, 1, 2, 7, 2, 6, 4, -1, -1, -1, 2, 0},
        {"DD+ 2/2, Lt/Rt, EX off", 0, 8, 4, 1, -1, -1, 2, 2, -1, 1, -1, 0, 1, 31,
         16, 6, 0, 1, -1, -1, 5, 5, -1, 1, -1, 0, 1},
        {"DD+ 3/0, no downmix", 0, 2, 3, 0, 3, 5, -1, -1, -1, -1, -1, 2, 0, 0, 16, 3, 0, 0, 3, 5, -1, -1, -1, -1, -1, 2, 0},
        {"DD+ 2/0, surround and headphone encoded", 0, 1, 2, -1, -1, -1, -1, -1, 2, -1, 2, 1, 1, 20,
         16, 2, 0, -1, -1, -1, -1, -1, 2, -1, 2, 1, 1},
        {"DD+ 2/0, not surround encoded, headphone off", 0, 1, 2, -1, -1, -1, -1, -1, 1, -1, 1, 0, 0, 5,
         16, 2, 0, -1, -1, -1, -1, -1, 1, -1, 1, 0, 0},
        {"DD 3/2, Lo/Ro, EX on, HDCD", 1, 10, 5, 2, 1, 5, 1, 3, -1, 2, -1, 2, 1, 25,
         6, 7, 0, 2, 1, 5, 4, 6, -1, 2, 0, 2, 1},
        {"DD 2/0, headphone", 1, 1, 2, -1, -1, -1, -1, -1, 2, -1, 2, 1, 0, 25, 6, 2, 0, -1, -1, -1, -1, -1, 2, 0, 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<dolbytest::SyncFrame> frames = ddppEncodeEdited(
            createDlg, c.type, c.setup, c.channels,
            [&](QDialog* d) {
                const std::pair<const char*, int> picks[] = {
                    {"comboBoxStereoDownmix", c.dmix},
                    {"comboBoxCenterT", c.centerLtRt},
                    {"comboBoxCenterO", c.centerLoRo},
                    {"comboBoxSurroundT", c.surroundLtRt},
                    {"comboBoxSurroundO", c.surroundLoRo},
                    {"comboBoxSurroundMode", c.dsur},
                    {"comboBoxSurroundEX", c.surroundEx},
                    {"comboBoxHead", c.headphone},
                    {"comboBoxRoom", c.room},
                    {"comboBoxAD", c.converter},
                };
                for (const auto& [name, item] : picks)
                    if (item >= 0)
                        ddppPick(d, name, item);
                d->findChild<QSlider*>(QStringLiteral("slideMix"))->setValue(80 + c.mixlevel);
            },
            kxfix::path(std::string("ddpp_metadata_") + std::to_string(&c - cases) + ".ac3"));
        EXPECT_GE(frames.size(), 31u);
        const bool ac3 = c.bsid == 6;
        int wrong = 0;
        for (const dolbytest::SyncFrame& f : frames)
            wrong += f.bsid != c.bsid || f.acmod != c.acmod || f.lfeon != c.lfeon || f.dmixmod != c.dmixmod ||
                     f.ltrtcmixlev != c.ltrtc || f.lorocmixlev != c.loroc || f.ltrtsurmixlev != c.ltrts ||
                     f.lorosurmixlev != c.loros || (c.dsurmod >= 0 && f.dsurmod != c.dsurmod) ||
                     f.dsurexmod != c.dsurexmod || f.dheadphonmod != c.dheadphonmod || f.audprodie != 1 ||
                     f.mixlevel != c.mixlevel || f.roomtyp != c.roomtyp || f.adconvtyp != c.adconvtyp ||
                     (ac3 && (f.xbsi2e != 1 || f.xbsi1e != int(c.dmixmod >= 0)));
        const dolbytest::SyncFrame first = frames.empty() ? dolbytest::SyncFrame() : frames[0];
        EXPECT_EQ(wrong, 0) << "frames of " << frames.size() << " that differ; the first: bsid " << first.bsid
                            << " acmod " << first.acmod << " lfeon " << first.lfeon << " dmixmod "
                            << first.dmixmod << " Lt/Rt " << first.ltrtcmixlev << "/" << first.ltrtsurmixlev
                            << " Lo/Ro " << first.lorocmixlev << "/" << first.lorosurmixlev << " dsurmod "
                            << first.dsurmod << " EX " << first.dsurexmod << " headphone " << first.dheadphonmod
                            << " mixlevel " << first.mixlevel << " room " << first.roomtyp << " converter "
                            << first.adconvtyp << " xbsi " << first.xbsi1e << first.xbsi2e;
    }
}

// The engine's own block, opened for 3/2 + LFE: each downmix level the window shows is the
// level every sync frame then carries, in Dolby Digital Plus and in Dolby Digital.
TEST(DdppEngine, EveryDownmixLevelShownIsTheLevelWritten)
{
    KxCodecSupportedFn supported = nullptr;
    KxCreateDlgFn createDlg = nullptr;
    ASSERT_TRUE(openDdppPlugin(supported, createDlg));
    for (int type : {0, 1}) {
        SCOPED_TRACE(type == 0 ? "Dolby Digital Plus" : "Dolby Digital");
        dolbytest::ShownLevels shown;
        const std::vector<dolbytest::SyncFrame> frames = ddppEncodeEdited(
            createDlg, type, 11, 6, [&](QDialog* d) { shown = dolbytest::shownLevels(d); },
            kxfix::path(std::string("ddpp_shown_levels_") + std::to_string(type) + ".ac3"));
        dolbytest::expectFramesCarryShownLevels(shown, frames);
    }
}
