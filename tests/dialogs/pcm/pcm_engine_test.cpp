// The built plug-in, loaded by file name as the host loads it, editing the engine's
// "mpegpcmenc": the channels and sample size chosen in the window are what the encoder
// writes into a program stream, and the emphasis, mute and dynamic range control are what
// every DVD LPCM packet header of a DVD program stream carries.

#include <gtest/gtest.h>

#include <QSpinBox>

#include "kx_dialog_plugin_loader.h"
#include "../common/kx_audio_engine_pipe.h"
#include "kx_ts_model.h"
#include "pcm_test_helpers.h"

namespace {

class PcmEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(kxdlgtest::openDialogPlugin(pcmtest::pluginPath(), handle, supported, createDlg));
        ASSERT_NE(createDlg, nullptr);
        kxfix::loadPlugins();
    }

    // A program stream of the multiplex type `muxType` whose one audio stream is the engine's
    // "mpegpcmenc" at 48 kHz, edited in the window by `act`.
    static void editedPipe(std::unique_ptr<KxEncodePipe>& pipe, int muxType, std::function<void(QDialog*)> act)
    {
        KxCodec* engine = nullptr;
        ASSERT_TRUE(kxdlgtest::audioEnginePipe(pipe, "mpegpsmux", "mpegpcmenc", 48000, supported, engine, muxType));

        std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
        ASSERT_TRUE(entry);
        const auto windows = kxdlgtest::editAndAccept(*entry, engine, act);
        ASSERT_EQ(windows, std::vector<QString>{"Corvanta PCM Encoder Dialog"});
        EXPECT_EQ(engine->getParam("samplerate").asInt(), 48000);
    }

    inline static void* handle = nullptr;
    inline static KxCodecSupportedFn supported = nullptr;
    inline static KxCreateDlgFn createDlg = nullptr;
};

} // namespace

TEST_F(PcmEngine, ChannelsAndSampleSizeChosenInTheWindowReachTheStream)
{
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
        std::unique_ptr<KxEncodePipe> pipe;
        ASSERT_NO_FATAL_FAILURE(editedPipe(pipe, 2, [&c](QDialog* d) {
            kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("layerList")), QStringLiteral("DVD  (LPCM)"));
            kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("modeList")), QString::fromUtf8(c.mode));
            kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("quantList")),
                              QString::fromUtf8(c.quantisation));
        }));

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

// The audio frame header of every LPCM packet of a DVD program stream, read with our own
// program-stream walk: the emphasis and mute flags and the dynamic range control byte
// (X in its top three bits, Y in the low five; X 4 with Y 0 is "no gain change").
TEST_F(PcmEngine, EmphasisMuteAndDynamicRangeReachEveryLpcmPacketHeader)
{
    struct Case {
        const char* emphasis;
        const char* mute;
        int x, y;
        // What every packet header carries.
        bool emphasisFlag;
        bool muteFlag;
        int dynamicRange;
    };
    const Case cases[] = {
        {"Off", "Off", 4, 0, false, false, 0x80},
        {"On", "Off", 2, 3, true, false, 2 * 32 + 3},
        {"Off", "On", 7, 31, false, true, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("emphasis ") + c.emphasis + ", mute " + c.mute + ", X " + std::to_string(c.x) +
                     ", Y " + std::to_string(c.y));
        std::unique_ptr<KxEncodePipe> pipe;
        // "MPEG-2 DVD", as the DVD LPCM preset multiplexes.
        ASSERT_NO_FATAL_FAILURE(editedPipe(pipe, 4, [&c](QDialog* d) {
            kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("layerList")), QStringLiteral("DVD  (LPCM)"));
            kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("emphasisList")), QString::fromUtf8(c.emphasis));
            kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("muteList")), QString::fromUtf8(c.mute));
            auto* x = d->findChild<QSpinBox*>(QStringLiteral("drcXSpin"));
            auto* y = d->findChild<QSpinBox*>(QStringLiteral("drcYSpin"));
            ASSERT_TRUE(x && y);
            x->setValue(c.x);
            y->setValue(c.y);
        }));

        const std::string out = kxfix::path("pcm_header_" + std::to_string(&c - cases) + ".vob");
        ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
        ASSERT_NO_FATAL_FAILURE(kxdlgtest::writeTone(*pipe, 48000, 2));
        std::vector<kxmodel::LpcmPacket> packets;
        const kxmodel::PsModel ps = kxmodel::walkPs(out, &packets);
        ASSERT_TRUE(ps.ok()) << ps.error;
        ASSERT_GT(packets.size(), 20u);
        size_t bytes = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            const kxmodel::LpcmPacket& p = packets[i];
            ASSERT_EQ(p.emphasis, c.emphasisFlag) << "packet " << i;
            ASSERT_EQ(p.mute, c.muteFlag) << "packet " << i;
            ASSERT_EQ(p.dynamicRange, c.dynamicRange) << "packet " << i;
            ASSERT_EQ(p.bytesPerFrame, 48000 / 600 * 2 * 2) << "48 kHz 16-bit stereo, packet " << i;
            bytes += p.payload;
        }
        EXPECT_NEAR(double(bytes) / (48000 * 4), 2.0, 0.05) << "two seconds of samples";
    }
}
