// kxddp_dlg as the GUI program sees it: loaded by file name, bound by export name, and
// editing the "settings" block of a codec, down to an AC-3 stream encoded with it.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../common/kx_dialog_plugin_loader.h"
#include "../dolbycommon/dolby_shown_levels.h"
#include "../dolbycommon/dolby_sync_frames.h"
#include "ddp_test_helpers.h"
#include "dolbyrules.h"
#include "kx_frame_fixtures.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/registry.h"
#include "kxplugcore/transcoder.h"

using namespace ddptest;

namespace {

const std::string kPluginPath = std::string(KX_TEST_BIN_DIR) + "/plugins/libkxddp_dlg.so";
// The object name by which the helpers recognise the settings window once it appears. It must
// match the name in the form, which the dialog test checks as well.
constexpr const char* kForm = "DdpEncDlgClass";

// A codec that carries the name "ddproaenc" and a settings value but encodes nothing. It records
// the name of each parameter written, so a test can tell no write from a write of unchanged data,
// which the engine's codec would not reveal.
struct FakeCodec : SettingsOnlyCodec {
    explicit FakeCodec(Any s) : SettingsOnlyCodec(std::move(s), "ddproaenc") {}
};

// Wraps the bytes as the same block type the engine uses, with the explicit length that the plugin
// checks before it opens a window.
Any blockAny(const Block& b)
{
    return Any::block(b.data(), int(b.size()));
}

// Clicks the real button, so the button box's own signal ends the dialog as it does for a user.
// Its signature lets it be passed to editShown as the whole action.
void pressOk(QDialog* d)
{
    control<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Ok)->click();
}

// An encode pipe writing the engine's "ddproaenc" at 48 kHz to an elementary stream, and in
// `encoder` that encoder (null, with a failure, when it cannot be made).
std::unique_ptr<KxEncodePipe> ddpPipe(KxCodec*& encoder)
{
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    // Cleared before anything can fail, so callers only need to test `encoder`. They must also
    // keep the returned pipe alive while they use that pointer, since it is obtained from the pipe
    // and they never free it.
    encoder = nullptr;
    if (!pipe) {
        ADD_FAILURE() << "no encode pipe";
        return pipe;
    }
    // The muxer and the stream come first, because the encoder is fetched as the encoder of stream
    // 0. These checks do not stop the function; a failed step shows up as a null encoder.
    EXPECT_EQ(pipe->setMuxer("rawmux"), 0) << pipe->errorDesc();
    EXPECT_GE(pipe->addStream(KX_STREAM_AUDIO, "ddproaenc"), 0) << pipe->errorDesc();
    encoder = pipe->audioEncoder(0);
    if (encoder)
        EXPECT_EQ(encoder->setParam("samplerate", 48000), 0);
    return pipe;
}

// Looks the rate up by its kbit/s item data. If it is not in the list, findData gives -1, the list
// loses its selection, and the dialog would store index 14, 384 kbit/s.
void pickRate(QDialog* d, int kbps)
{
    auto* rates = control<QComboBox>(d, "comboBitrate");
    rates->setCurrentIndex(rates->findData(kbps));
}

// Opens the plugin once for a suite and makes a new dialog entry for each test. The derived
// DdpEncode is a suite of its own, so the suite setup runs again for it and fills the same static
// members.
class DdpPlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        kxfix::loadPlugins();
        ASSERT_TRUE(kxdlgtest::openDialogPlugin(kPluginPath, handle, supported, createDlg));
    }
    void SetUp() override
    {
        // Tested before use, so that a plugin that did not load gives a failed assertion here
        // instead of a call through a null function pointer.
        ASSERT_NE(supported, nullptr);
        ASSERT_NE(createDlg, nullptr);
        // The factory hands back a raw pointer, created here without a parent. The unique_ptr
        // takes it over and deletes it when the test ends.
        entry.reset(createDlg(nullptr));
        ASSERT_NE(entry, nullptr);
    }

    static void* handle;
    static KxCodecSupportedFn supported;
    static KxCreateDlgFn createDlg;
    std::unique_ptr<SettingsDlg> entry;
};

void* DdpPlugin::handle = nullptr;
KxCodecSupportedFn DdpPlugin::supported = nullptr;
KxCreateDlgFn DdpPlugin::createDlg = nullptr;

} // namespace

// The name has to match in full: a longer name, a trailing blank, another case and a missing last
// letter are all refused. The result is 0 for yes and -1 for no, so it must not be read as a
// boolean.
TEST_F(DdpPlugin, ServesExactlyDdproaencAndExportsNothingElse)
{
    EXPECT_EQ(supported("ddproaenc"), 0);
    for (const char* other : {"ddplusproaenc", "ddproaencx", "ddproaenc ", "DDPROAENC", "ddproaen", ""})
        EXPECT_EQ(supported(other), -1) << other;
    EXPECT_EQ(supported(nullptr), -1);
    // The GUI program finds the two functions by their unmangled names. Comparing the whole set
    // also catches a symbol that becomes visible by accident.
    EXPECT_EQ(exportedSymbols(kPluginPath), (std::set<std::string>{"codec_supported", "create_dlg"}));
}

// Each way of leaving the window without OK is tried after two controls have been changed, so
// there is something to discard. The changed configuration would also have altered the rate and
// the routing.
TEST_F(DdpPlugin, CancelEscapeAndCloseWriteNothing)
{
    const std::function<void(QDialog*)> endings[] = {
        [](QDialog* d) { control<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Cancel)->click(); },
        [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); },
        [](QDialog* d) { d->close(); },
    };
    for (const auto& end : endings) {
        FakeCodec codec(blockAny(baseBlock()));
        const bool shown = editShown(*entry, &codec, kForm, [&](QDialog* d) {
            control<QComboBox>(d, "comboOutSetup")->setCurrentIndex(1); // changes to drop
            control<QCheckBox>(d, "checkBoxCopyright")->setChecked(true);
            end(d);
        });
        EXPECT_TRUE(shown);
        // Stricter than comparing the block: even writing the old settings back would count as a
        // write.
        EXPECT_TRUE(codec.writes.empty());
        EXPECT_EQ(blockAs<ddpro_a_settings>(codec.settings).copyrightb, 0);
    }
}

TEST_F(DdpPlugin, OkWritesOneBlockOfSeventyFiveBytes)
{
    FakeCodec codec(blockAny(baseBlock()));
    QString shownConfiguration;
    const bool shown = editShown(*entry, &codec, kForm, [&](QDialog* d) {
        shownConfiguration = control<QComboBox>(d, "comboOutSetup")->currentText();
        // The list items follow the bsmod codes, so item 7 must be stored as 7.
        control<QComboBox>(d, "comboBoxBitstreamMode")->setCurrentIndex(7);
        pressOk(d);
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(shownConfiguration, QStringLiteral("6 = 3/2 + LFE"));
    // Exactly one write, of the whole block under one name. A write per field would let the codec
    // see a half-updated block.
    EXPECT_EQ(codec.writes, std::vector<std::string>{"settings"});
    ASSERT_EQ(codec.settings.type(), Any::Block);
    // This size check must stop the test on failure, because std::equal below reads 75 bytes from
    // the result without looking at its length.
    ASSERT_EQ(codec.settings.size(), DDPRO_A_SETTINGS_SIZE);
    ddpro_a_settings want = baseFields();
    want.bsmod = 7;
    EXPECT_EQ(blockAs<ddpro_a_settings>(codec.settings).bsmod, 7);
    EXPECT_TRUE(std::equal(codec.settings.data(), codec.settings.data() + DDPRO_A_SETTINGS_SIZE,
                           bytes(want).begin()));
}

// Type and exact length decide whether a window opens at all. One byte less, one byte more, an
// empty block, the number 75 and a 75-character string must each give -1, with the codec left as
// it was.
TEST_F(DdpPlugin, RefusesAnythingButASeventyFiveByteBlock)
{
    // Larger than any block made from it, so the 76-byte case still reads inside the array.
    const unsigned char raw[80] = {7, 15, 1};
    const Any refused[] = {
        Any(),
        Any::block(raw, DDPRO_A_SETTINGS_SIZE - 1),
        Any::block(raw, DDPRO_A_SETTINGS_SIZE + 1),
        Any::block(raw, 0),
        Any(75),
        Any(std::string(75, 'x')),
    };
    int shown = 0;
    for (const Any& settings : refused) {
        FakeCodec codec(settings);
        bool seen = false;
        // Queued before edit() runs, since a modal window would block the test. If one does appear
        // it is rejected and `seen` records it, so the test fails instead of hanging.
        whenShown(
            kForm, [](QDialog* d) { d->reject(); }, &seen);
        EXPECT_EQ(entry->edit(&codec, nullptr), -1) << int(settings.type()) << "/" << settings.size();
        QApplication::processEvents(); // runs the queued look-out: no dialog
        shown += seen;
        EXPECT_TRUE(codec.writes.empty());
        EXPECT_EQ(codec.settings, settings);
    }
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(entry->edit(nullptr, nullptr), -1);
}

// Repeats the round trip with the engine's own codec, where setParam and getParam may check or
// convert the block. A full comparison is made for the base block, and selected fields are
// compared for the engine's defaults.
TEST_F(DdpPlugin, EngineCodecGetsBackWhatTheDialogDoesNotOwn)
{
    std::unique_ptr<KxCodec> codec(kx_registry()->newCodec("ddproaenc"));
    ASSERT_NE(codec, nullptr);
    // Kept before the first setParam, because the codec holds only its current settings and the
    // defaults are needed again further down.
    const Any engineDefaults = codec->getParam("settings");
    ASSERT_EQ(engineDefaults.size(), DDPRO_A_SETTINGS_SIZE);
    ASSERT_EQ(codec->setParam("settings", blockAny(baseBlock())), 0);
    ASSERT_TRUE(editShown(*entry, codec.get(), kForm, pressOk));
    EXPECT_EQ(codec->getParam("settings"), blockAny(baseBlock()));

    // The engine's own defaults open and come back as they are.
    ASSERT_EQ(codec->setParam("settings", engineDefaults), 0);
    QString rate;
    // The rate text is copied out while the window is open, as its widgets cannot be relied on
    // after edit() returns.
    ASSERT_TRUE(editShown(*entry, codec.get(), kForm, [&](QDialog* d) {
        rate = control<QComboBox>(d, "comboBitrate")->currentText();
        pressOk(d);
    }));
    EXPECT_EQ(rate, QStringLiteral("384.000"));
    const ddpro_a_settings before = blockAs<ddpro_a_settings>(engineDefaults);
    const ddpro_a_settings after = blockAs<ddpro_a_settings>(codec->getParam("settings"));
    EXPECT_EQ(after.acmod, before.acmod);
    EXPECT_EQ(after.bitrateIndex, before.bitrateIndex);
    EXPECT_EQ(after.dialnorm, before.dialnorm);
    EXPECT_EQ(after.mixlevel, before.mixlevel);
    EXPECT_EQ(after.dcFilter, before.dcFilter);
}

// The dialog's configuration and rate, chosen as a user does, and what ffprobe reads of
// the AC-3 stream the engine encodes with them from a stereo tone.
struct Ac3Case {
    const char* name;
    int configuration;
    int kbps;
    // The bitrateIndex that `kbps` must turn into, for example 10 for 192. It is checked in the
    // block before encoding, so a wrong rate can be traced to the dialog or to the encoder.
    int rateIndex;
    const char* channels;
};

// Joins the plugin fixture with a parameter, so each case gets its own entry object and is
// reported as a test of its own.
class DdpEncode : public DdpPlugin, public ::testing::WithParamInterface<Ac3Case> {};

// Runs the whole chain: a generated WAV file is decoded, the encoder's block is edited through the
// window, the transcoder links the two pipes, and ffprobe reads the result. The source is always
// stereo, so the mono and 5.1 cases also need the engine to convert the channel count.
TEST_P(DdpEncode, SettingsFromTheDialogReachTheAc3Stream)
{
    const Ac3Case& c = GetParam();
    const std::string tone = kxfix::make(
        "tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "2",
                     "-c:a", "pcm_s16le"});
    ASSERT_FALSE(tone.empty());
    std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(tone)));
    ASSERT_TRUE(in) << KxDecFactory::lastError();
    std::unique_ptr<KxEncodePipe> out(KxEncodePipe::create());
    ASSERT_EQ(out->setMuxer("rawmux"), 0) << out->errorDesc();
    ASSERT_GE(out->addStream(KX_STREAM_AUDIO, "ddproaenc"), 0) << out->errorDesc();
    KxCodec* encoder = out->audioEncoder(0);
    ASSERT_NE(encoder, nullptr);

    ASSERT_TRUE(editShown(*entry, encoder, kForm, [&](QDialog* d) {
        // The configuration must come before the rate, because changing it selects a default rate.
        // In the other order 192 kbit/s for 2/0 could be replaced by 256.
        control<QComboBox>(d, "comboOutSetup")->setCurrentIndex(c.configuration);
        pickRate(d, c.kbps);
        pressOk(d);
    }));
    // Read back from the encoder and not from the dialog, so this proves that the edit reached the
    // object that will do the encoding.
    const ddpro_a_settings s = blockAs<ddpro_a_settings>(encoder->getParam("settings"));
    ASSERT_EQ(s.acmod, kxdolby::acmodOfConfiguration(c.configuration));
    ASSERT_EQ(s.bitrateIndex, c.rateIndex);

    const std::string file = kxfix::path(std::string(c.name) + ".ac3");
    out->setParam("filename", Any(file));
    KxTranscoder t;
    t.setEncoder(out.get());
    ASSERT_EQ(t.link(in.get(), KX_STREAM_AUDIO, 0, 0, ProcessParams()), 0) << t.errorDesc();
    ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();

    EXPECT_EQ(kxfix::probe(file, "a:0", "stream=codec_name"), "ac3");
    EXPECT_EQ(kxfix::probe(file, "a:0", "stream=channels"), c.channels);
    // ffprobe reports bit/s, so 192 kbit/s must read 192000.
    EXPECT_EQ(kxfix::probe(file, "a:0", "stream=bit_rate"), std::to_string(c.kbps * 1000));
    // A stream consists of whole frames of 1536 samples. Two seconds at 48 kHz is 62.5 frames, so
    // the duration cannot be exactly 2.0.
    EXPECT_NEAR(kxfix::probeDouble(file, "", "format=duration"), 2.0, 0.1);
}

// The name goes into the test name and also into the output file name, so it must be unique and
// use only characters that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Ac3, DdpEncode,
                         ::testing::Values(Ac3Case{"Stereo192", 1, 192, 10, "2"},
                                           Ac3Case{"Mono96", 0, 96, 6, "1"},
                                           Ac3Case{"Surround448", 11, 448, 15, "6"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every field the window offers and FFmpeg's AC-3 encoder writes, chosen in the window,
// encoded through the engine and read back from every sync frame's header.
TEST_F(DdpPlugin, EveryFieldTheEncoderWritesReachesTheStream)
{
    struct Case {
        const char* what;
        // List items and field values as the header has them: dialnorm is positive here and is
        // negated for the slider, and bsmod is both the list item and the code.
        int configuration, kbps, dialnorm, bsmod;
        bool copyright, original;
        int dsurmod;                // item of the Dolby Surround list (2/0 only)
        int mixlevel, roomtyp;      // -1: no production information
        int channels, acmod, lfeon; // what the file carries
    };
    const Case cases[] = {
        {"2/0, surround encoded, studio", 1, 192, 18, 0, true, false, 2, 25, 2, 2, 2, 0},
        {"1/0, voice over", 0, 96, 31, 7, false, true, 0, -1, -1, 1, 1, 0},
        {"3/0 + LFE, music and effects, large room", 3, 384, 24, 1, true, true, 0, 5, 1, 4, 3, 1},
        {"3/1, visually impaired", 6, 320, 9, 2, false, false, 0, -1, -1, 4, 5, 0},
        {"3/2 + LFE, hearing impaired", 11, 448, 27, 3, false, true, 0, 31, 0, 6, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxCodec* encoder = nullptr;
        const std::unique_ptr<KxEncodePipe> pipe = ddpPipe(encoder);
        ASSERT_NE(encoder, nullptr);
        ASSERT_TRUE(editShown(*entry, encoder, kForm, [&](QDialog* d) {
            control<QComboBox>(d, "comboOutSetup")->setCurrentIndex(c.configuration);
            pickRate(d, c.kbps);
            control<QSlider>(d, "slideDialnorm")->setValue(-c.dialnorm);
            control<QComboBox>(d, "comboBoxBitstreamMode")->setCurrentIndex(c.bsmod);
            control<QCheckBox>(d, "checkBoxCopyright")->setChecked(c.copyright);
            control<QCheckBox>(d, "checkBoxOriginal")->setChecked(c.original);
            control<QComboBox>(d, "comboBoxSurroundMode")->setCurrentIndex(c.dsurmod);
            // Switched first, because it governs the group that holds the mixing level and the
            // room type. For -1 it is turned off and the two fields are left alone.
            control<QCheckBox>(d, "checkBoxPIEnable")->setChecked(c.mixlevel >= 0);
            if (c.mixlevel >= 0) {
                // The slider works in dB from 80 to 111 and the header field from 0 to 31, so
                // mixlevel 25 is set as 105.
                control<QSlider>(d, "slideMix")->setValue(80 + c.mixlevel);
                control<QComboBox>(d, "comboBoxRoom")->setCurrentIndex(c.roomtyp);
            }
            pressOk(d);
        }));

        // The distance from the start of the array is the case number, which gives each case its
        // own file.
        const std::string out = kxfix::path(std::string("ddp_fields_") + std::to_string(&c - cases) + ".ac3");
        ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
        // Runs 32 times, since 48000 / 1536 is 31.25 and the last block goes past one second. Each
        // block is one AC-3 frame long, which is why at least 31 sync frames are expected below.
        for (int64_t at = 0; at < 48000; at += 1536) {
            KxPcm pcm = kxfix::toneBlock(48000, c.channels, 1536, at);
            ASSERT_EQ(pipe->writeSamples(0, &pcm), 0) << pipe->errorDesc();
        }
        ASSERT_EQ(pipe->close(), 0) << pipe->errorDesc();

        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=codec_name"), "ac3");
        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=channels"), std::to_string(c.channels));
        const std::vector<dolbytest::SyncFrame> frames = dolbytest::syncFrames(out);
        EXPECT_GE(frames.size(), 31u);
        int wrong = 0;
        // Counts frames with any difference, not single differences. The frame size follows from
        // 1536 samples lasting 32 ms at 48 kHz: 192 kbit/s gives 6144 bits, or 768 bytes, which is
        // kbps * 4. The Dolby Surround mode is compared only for 2/0, and mixing level and room
        // type only when production information is present.
        for (const dolbytest::SyncFrame& f : frames)
            wrong += f.bsid != 8 || f.acmod != c.acmod || f.lfeon != c.lfeon || f.dialnorm != c.dialnorm ||
                     f.bytes != c.kbps * 4 || f.bsmod != c.bsmod || f.copyrightb != int(c.copyright) ||
                     f.origbs != int(c.original) || (c.acmod == 2 && f.dsurmod != c.dsurmod) ||
                     f.audprodie != (c.mixlevel >= 0) ||
                     (c.mixlevel >= 0 && (f.mixlevel != c.mixlevel || f.roomtyp != c.roomtyp));
        // A default frame stands in when the file has none, so building the message never reads an
        // empty vector. In that case `wrong` is 0 and the frame count check above reports the
        // failure.
        const dolbytest::SyncFrame first = frames.empty() ? dolbytest::SyncFrame() : frames[0];
        EXPECT_EQ(wrong, 0) << "frames of " << frames.size() << " that differ; the first: acmod " << first.acmod
                            << " lfeon " << first.lfeon << " dialnorm " << first.dialnorm << " bytes "
                            << first.bytes << " bsmod " << first.bsmod << " copyright " << first.copyrightb
                            << " original " << first.origbs << " dsurmod " << first.dsurmod << " audprodie "
                            << first.audprodie << " mixlevel " << first.mixlevel << " roomtyp " << first.roomtyp;
    }
}

namespace {

// One second of a tone through `pipe` (an AC-3 encoder chosen and edited) into `out`.
void ddpEncodeOneSecond(KxEncodePipe& pipe, int channels, const std::string& out)
{
    // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore test
    // HasFatalFailure() before they read the file.
    ASSERT_EQ(pipe.open(Any(out)), 0) << pipe.errorDesc();
    for (int64_t at = 0; at < 48000; at += 1536) {
        KxPcm pcm = kxfix::toneBlock(48000, channels, 1536, at);
        ASSERT_EQ(pipe.writeSamples(0, &pcm), 0) << pipe.errorDesc();
    }
    // Closing completes the file, so it has to happen before ffprobe or the frame reader opens it.
    ASSERT_EQ(pipe.close(), 0) << pipe.errorDesc();
}

// Picks `item` of a list the window shows enabled.
void pickEnabled(QDialog* d, const char* name, int item)
{
    auto* list = control<QComboBox>(d, name);
    // Needed as a check of its own, because setCurrentIndex would also succeed on a disabled list
    // and the test would then choose something no user can.
    EXPECT_TRUE(list->isEnabled()) << name;
    list->setCurrentIndex(item);
}

} // namespace

// The extended bit-stream information: the preferred downmix, its Lt/Rt and Lo/Ro levels,
// Surround EX, the headphone mode and the A/D converter type, chosen in the window where it
// enables them, reach every sync frame (the alternate syntax, bsid 6). A headphone mode
// chosen without "Extended bitstream parameters" is written there too.
TEST_F(DdpPlugin, ExtendedBitstreamFieldsReachTheStream)
{
    struct Case {
        const char* what;
        int configuration;
        bool extended;
        // For the centre levels and the downmix the item equals the code in the frame. The
        // surround items are 3 lower than their codes: items 0 and 4 in the first case are
        // expected as 3 and 7.
        int dmix, centerLtRt, centerLoRo, surroundLtRt, surroundLoRo; // items; -1: not offered
        int surroundEx, headphone, converter;                         // items; -1: not offered
        int channels, acmod, lfeon;
        // What the frames carry.
        int xbsi1e, dmixmod, ltrtc, loroc, ltrts, loros;
        // The second group is present in each case, even the last one, where only the headphone
        // mode was chosen and the converter is 0. The first group is absent for 2/0, and its
        // fields are then expected as -1.
        int dsurexmod, dheadphonmod, adconvtyp;
    };
    const Case cases[] = {
        {"3/2, Lt/Rt, EX on, HDCD", 10, true, 1, 4, 6, 0, 4, 2, -1, 1, 5, 7, 0, 1, 1, 4, 6, 3, 7, 2, 0, 1},
        {"3/2 + LFE, Lo/Ro, EX off", 11, true, 2, 0, 3, 2, 1, 1, -1, 0, 6, 7, 1, 1, 2, 0, 3, 5, 4, 1, 0, 0},
        {"3/1 + LFE, no downmix", 7, true, 0, 7, 2, 3, 0, -1, -1, 1, 5, 5, 1, 1, 0, 7, 2, 6, 3, 0, 0, 1},
        {"2/1, Lt/Rt", 4, true, 1, -1, -1, 4, 2, -1, -1, 0, 3, 4, 0, 1, 1, 0, 0, 7, 5, 0, 0, 0},
        {"2/0, headphone, HDCD", 1, true, -1, -1, -1, -1, -1, -1, 2, 1, 2, 2, 0, 0, -1, -1, -1, -1, -1, 0, 2, 1},
        {"2/0, headphone without extended", 1, false, -1, -1, -1, -1, -1, -1, 1, -1, 2, 2, 0, 0, -1, -1, -1, -1, -1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxCodec* encoder = nullptr;
        const std::unique_ptr<KxEncodePipe> pipe = ddpPipe(encoder);
        ASSERT_NE(encoder, nullptr);
        ASSERT_TRUE(editShown(*entry, encoder, kForm, [&](QDialog* d) {
            // The configuration and the switch decide which lists are enabled, so both must be set
            // before pickEnabled checks and uses them.
            control<QComboBox>(d, "comboOutSetup")->setCurrentIndex(c.configuration);
            control<QCheckBox>(d, "checkExtendedBitstream")->setChecked(c.extended);
            const std::pair<const char*, int> picks[] = {
                {"comboBoxStereoDownmix", c.dmix},
                {"comboBoxCenterT", c.centerLtRt},
                {"comboBoxCenterO", c.centerLoRo},
                {"comboBoxSurroundT", c.surroundLtRt},
                {"comboBoxSurroundO", c.surroundLoRo},
                {"comboBoxSurroundEX", c.surroundEx},
                {"comboBoxHead", c.headphone},
                {"comboBoxAD", c.converter},
            };
            for (const auto& [name, item] : picks)
                if (item >= 0)
                    pickEnabled(d, name, item);
            pressOk(d);
        }));
        const std::string out = kxfix::path(std::string("ddp_xbsi_") + std::to_string(&c - cases) + ".ac3");
        ddpEncodeOneSecond(*pipe, c.channels, out);
        ASSERT_FALSE(HasFatalFailure());

        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=channels"), std::to_string(c.channels));
        const std::vector<dolbytest::SyncFrame> frames = dolbytest::syncFrames(out);
        EXPECT_GE(frames.size(), 31u);
        int wrong = 0;
        // bsid 6 marks the alternate syntax that carries these fields; the test without them
        // expects 8. xbsi2e must be 1 in each case, while xbsi1e depends on the case.
        for (const dolbytest::SyncFrame& f : frames)
            wrong += f.bsid != 6 || f.acmod != c.acmod || f.lfeon != c.lfeon || f.xbsi1e != c.xbsi1e ||
                     f.dmixmod != c.dmixmod || f.ltrtcmixlev != c.ltrtc || f.lorocmixlev != c.loroc ||
                     f.ltrtsurmixlev != c.ltrts || f.lorosurmixlev != c.loros || f.xbsi2e != 1 ||
                     f.dsurexmod != c.dsurexmod || f.dheadphonmod != c.dheadphonmod || f.adconvtyp != c.adconvtyp;
        const dolbytest::SyncFrame first = frames.empty() ? dolbytest::SyncFrame() : frames[0];
        EXPECT_EQ(wrong, 0) << "frames of " << frames.size() << " that differ; the first: bsid " << first.bsid
                            << " acmod " << first.acmod << " xbsi1e " << first.xbsi1e << " dmixmod "
                            << first.dmixmod << " Lt/Rt " << first.ltrtcmixlev << "/" << first.ltrtsurmixlev
                            << " Lo/Ro " << first.lorocmixlev << "/" << first.lorosurmixlev << " xbsi2e "
                            << first.xbsi2e << " EX " << first.dsurexmod << " headphone " << first.dheadphonmod
                            << " converter " << first.adconvtyp;
    }
}

// The engine's own block, opened for 3/2 + LFE with the extended bit-stream information:
// each downmix level the window shows is the level every sync frame then carries.
TEST_F(DdpPlugin, EveryDownmixLevelShownIsTheLevelWritten)
{
    KxCodec* encoder = nullptr;
    const std::unique_ptr<KxEncodePipe> pipe = ddpPipe(encoder);
    ASSERT_NE(encoder, nullptr);
    // Filled inside the callback and compared after encoding, so it has to outlive the window.
    dolbytest::ShownLevels shown;
    ASSERT_TRUE(editShown(*entry, encoder, kForm, [&](QDialog* d) {
        control<QComboBox>(d, "comboOutSetup")->setCurrentIndex(11);
        control<QCheckBox>(d, "checkExtendedBitstream")->setChecked(true);
        // Read after the configuration and the switch are set, so it records the levels for 3/2 +
        // LFE, and before OK closes the window. No level is chosen here: the engine's own codes
        // are what is shown.
        shown = dolbytest::shownLevels(d);
        pressOk(d);
    }));
    const std::string out = kxfix::path("ddp_shown_levels.ac3");
    ddpEncodeOneSecond(*pipe, 6, out);
    ASSERT_FALSE(HasFatalFailure());
    dolbytest::expectFramesCarryShownLevels(shown, dolbytest::syncFrames(out));
}

namespace {

// The level (dB) of each channel of `file` decoded by ffmpeg, in the decoder's order (for
// Dolby Digital FL, FR, FC, LFE, SL, SR of the channels it has), after its first 0.2 s.
std::vector<double> ddpChannelLevels(const std::string& file, int channels)
{
    const std::string raw = file + ".f32";
    // An empty result reports a failed decode. The caller notices because it compares the number
    // of levels with the number of channels it expects.
    if (kxfix::run({"ffmpeg", "-v", "error", "-y", "-i", file, "-f", "f32le", "-c:a", "pcm_f32le", raw}) != 0)
        return {};
    std::ifstream in(raw, std::ios::binary);
    // Holds one sample per channel, as the raw file is interleaved. `channels` must match the
    // decoded file, or the samples would be credited to the wrong channels.
    std::vector<float> frame(size_t(channels), 0.0f);
    std::vector<double> sums(size_t(channels), 0.0);
    size_t n = 0, skipped = 0;
    while (in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frame.size() * sizeof(float)))) {
        // 9600 sample frames are 0.2 s at 48 kHz. They are left out so that the start of the
        // decoded signal does not affect the average.
        if (skipped++ < 9600)
            continue;
        for (size_t c = 0; c < frame.size(); ++c)
            sums[c] += double(frame[c]) * frame[c];
        ++n;
    }
    std::vector<double> levels;
    // Ten times the logarithm of the mean square is the RMS level relative to 1.0. A sine of
    // amplitude 0.5 has a mean square of 0.125, about -9 dB. A silent channel, or no samples at
    // all, gives -200 and avoids the logarithm of zero.
    for (double s : sums)
        levels.push_back(n == 0 || s <= 0 ? -200 : 10 * std::log10(s / double(n)));
    return levels;
}

} // namespace

// The channel routing chosen in the window (a preset, or a custom map it was opened with)
// takes each coded channel from the input channel it names; "Default" goes by the speaker
// names. Each input channel carries a 50 Hz tone of its own level, read back per channel
// from the decoded stream.
TEST_F(DdpPlugin, ChannelRoutingChosenReachesTheStream)
{
    // The level identifies the input a decoded channel came from, so the steps must stay well
    // above the 1 dB tolerance below. The 50 Hz tone is low enough for the LFE channel to carry it
    // too.
    const double kAmplitudes[6] = {0.5, 0.35, 0.25, 0.18, 0.125, 0.09}; // 3 dB apart
    std::string levels;
    // The aevalsrc filter takes one expression per channel, separated by '|', so the position in
    // the string is the input channel number.
    for (int k = 0; k < 6; ++k)
        levels += (k ? "|" : "") + std::to_string(kAmplitudes[k]) + "*sin(2*PI*50*t)";
    const std::string surround = kxfix::make(
        "routing51.wav", {"-f", "lavfi", "-i", "aevalsrc=" + levels + ":s=48000:d=1:c=5.1", "-c:a", "pcm_s16le"});
    const std::string stereo = kxfix::make(
        "routing20.wav",
        {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*50*t)|0.25*sin(2*PI*50*t):s=48000:d=1:c=stereo", "-c:a",
         "pcm_s16le"});
    ASSERT_FALSE(surround.empty() || stereo.empty());
    struct Case {
        const char* what;
        bool sixInputs;
        // Item 0 is Default and item 1 is Custom, so a preset's item is its number plus 1: Preset
        // 6 is item 7.
        int configuration, routingItem;   // routingItem -1: the custom map below, as stored
        std::array<uint8_t, 6> storedMap; // L, C, R, Ls, Rs, LFE
        // The input channel (1-based) each decoded channel carries: FL, FR, FC, LFE, SL, SR.
        std::vector<int> carries;
    };
    // `carries` follows from the preset's input order. In Preset 1 the inputs are L, R, Ls, Rs, C,
    // LFE, so the centre is input 5, LFE is 6 and the surrounds are 3 and 4. In decoder order that
    // reads 1, 2, 5, 6, 3, 4.
    const Case cases[] = {
        {"Preset 1: L, R, Ls, Rs, C, LFE", true, 11, 2, {}, {1, 2, 5, 6, 3, 4}},
        {"Preset 6: C, L, R, Ls, Rs, LFE", true, 11, 7, {}, {2, 3, 1, 6, 4, 5}},
        {"Default by speaker names", true, 11, 0, {}, {1, 2, 3, 4, 5, 6}},
        {"custom: left and right swapped", false, 1, -1, {2, 0, 1, 0, 0, 0}, {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(c.sixInputs ? surround : stereo)));
        ASSERT_TRUE(in) << KxDecFactory::lastError();
        std::unique_ptr<KxEncodePipe> out(KxEncodePipe::create());
        ASSERT_EQ(out->setMuxer("rawmux"), 0) << out->errorDesc();
        ASSERT_GE(out->addStream(KX_STREAM_AUDIO, "ddproaenc"), 0) << out->errorDesc();
        KxCodec* encoder = out->audioEncoder(0);
        ASSERT_NE(encoder, nullptr);
        // The block as the window opens: the source's channel count, and the stored routing.
        ddpro_a_settings s = blockAs<ddpro_a_settings>(encoder->getParam("settings"));
        // The channel count must be right before the window opens, because the presets are offered
        // only when the inputs fit the output rows.
        s.inputChannels = c.sixInputs ? 6 : 2;
        s.acmod = uint8_t(kxdolby::acmodOfConfiguration(c.configuration));
        s.lfeon = kxdolby::lfeonOfConfiguration(c.configuration);
        if (c.routingItem < 0) {
            // The custom map is stored beforehand and not touched in the window, so this case also
            // shows that opening and accepting keeps it.
            s.routing = 1; // custom
            std::memcpy(s.channelMap, c.storedMap.data(), 6);
        }
        ASSERT_EQ(encoder->setParam("settings", Any::block(&s, int(sizeof s))), 0);
        ASSERT_TRUE(editShown(*entry, encoder, kForm, [&](QDialog* d) {
            // The configuration comes from the block and is only checked here. Changing it in the
            // window would reroute the inputs and replace the stored map.
            EXPECT_EQ(control<QComboBox>(d, "comboOutSetup")->currentIndex(), c.configuration);
            if (c.routingItem >= 0)
                control<QComboBox>(d, "comboOutChannelRouting")->setCurrentIndex(c.routingItem);
            pickRate(d, c.sixInputs ? 448 : 192);
            pressOk(d);
        }));
        const std::string file = kxfix::path(std::string("ddp_routing_") + std::to_string(&c - cases) + ".ac3");
        out->setParam("filename", Any(file));
        KxTranscoder t;
        t.setEncoder(out.get());
        ASSERT_EQ(t.link(in.get(), KX_STREAM_AUDIO, 0, 0, ProcessParams()), 0) << t.errorDesc();
        ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();

        const std::vector<double> got = ddpChannelLevels(file, int(c.carries.size()));
        ASSERT_EQ(got.size(), c.carries.size());
        for (size_t k = 0; k < got.size(); ++k) {
            // Input numbers are 1-based and the amplitude array is 0-based. The stereo source has
            // its own two amplitudes: 0.5 for input 1 and 0.25 for input 2.
            const double amplitude = c.sixInputs ? kAmplitudes[c.carries[k] - 1] : (c.carries[k] == 1 ? 0.5 : 0.25);
            // The RMS value of a sine is its amplitude divided by the square root of 2, which
            // matches what ddpChannelLevels measures: 0.5 gives about -9 dB and 0.35 about -12 dB.
            const double want = 20 * std::log10(amplitude / std::sqrt(2.0));
            EXPECT_NEAR(got[k], want, 1.0) << "decoded channel " << k << " should carry input " << c.carries[k];
        }
    }
}
