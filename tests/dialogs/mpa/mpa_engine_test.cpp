// The built plug-in, loaded by file name as the host loads it, editing the engine's
// "mpegaenc": every field the window offers and the encoder writes arrives in the file
// (ffprobe, and the first frame's header read here); the fields the encoder cannot write
// are disabled.

#include <gtest/gtest.h>

#include <QCheckBox>

#include <array>

#include "kx_read_file.h"
#include "kx_dialog_plugin_loader.h"
#include "../common/kx_audio_engine_pipe.h"
#include "mpa_test_helpers.h"

namespace {

// The four header bytes of every Layer II frame of an MPEG-1 audio file, frame after
// frame from the first (the walk ends where a frame does not follow).
std::vector<std::array<uint8_t, 4>> frameHeaders(const std::string& path)
{
    const std::vector<uint8_t> bytes = kxfix::wholeFileBytes(path);
    static const int kKbps[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const int kRates[] = {44100, 48000, 32000, 0};
    std::vector<std::array<uint8_t, 4>> headers;
    for (size_t at = 0; at + 4 <= bytes.size();) {
        const uint8_t* h = bytes.data() + at;
        const int index = h[2] >> 4, rate = kRates[(h[2] >> 2) & 3];
        if (h[0] != 0xff || (h[1] & 0xfe) != 0xfc || index < 1 || index > 14 || !rate)
            break;
        headers.push_back({h[0], h[1], h[2], h[3]});
        at += size_t(144000 * kKbps[index] / rate + ((h[2] >> 1) & 1));
    }
    return headers;
}

void check(QDialog* d, const char* name, bool on)
{
    auto* box = d->findChild<QCheckBox*>(QString::fromLatin1(name));
    ASSERT_NE(box, nullptr) << name;
    ASSERT_TRUE(box->isEnabled()) << name;
    box->setChecked(on);
}

} // namespace

TEST(MpaEngine, EveryFieldTheEncoderWritesReachesTheStream)
{
    void* handle = nullptr;
    KxCodecSupportedFn supported = nullptr;
    KxCreateDlgFn createDlg = nullptr;
    ASSERT_TRUE(kxdlgtest::openDialogPlugin(mpatest::pluginPath(), handle, supported, createDlg));
    ASSERT_NE(createDlg, nullptr);
    kxfix::loadPlugins();

    struct Case {
        const char* what;
        const char* mode;
        const char* bitrate;
        const char* emphasis;
        bool privateBit, copyright, original;
        // What the file carries.
        int channels;
        int bitrateKbps;
        int emphasisCode; // the header's two emphasis bits
    };
    const Case cases[] = {
        {"mono 64, all flags off", "Mono", "64", "Off", false, false, false, 1, 64, 0},
        {"stereo 256, private and 50/15", "Stereo", "256", "50/15 µs", true, false, false, 2, 256, 1},
        {"stereo 192, copyright, original, J.17", "Stereo", "192", "CCITT J.17", false, true, true, 2, 192, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<KxEncodePipe> pipe;
        KxCodec* engine = nullptr;
        ASSERT_TRUE(kxdlgtest::audioEnginePipe(pipe, "rawmux", "mpegaenc", 44100, supported, engine));

        std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
        ASSERT_TRUE(entry);
        bool crcEnabled = true, psychEnabled = true;
        const auto windows = kxdlgtest::editAndAccept(*entry, engine, [&](QDialog* d) {
            kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("layerList")), QStringLiteral("Layer 2"));
            kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("modeList")), QString::fromUtf8(c.mode));
            kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("bitrateList")), QString::fromUtf8(c.bitrate));
            kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("emphasisList")), QString::fromUtf8(c.emphasis));
            check(d, "privateCheck", c.privateBit);
            check(d, "copyrightCheck", c.copyright);
            check(d, "originalCheck", c.original);
            // No CRC and one psychoacoustic model in the engine's encoder: not offered.
            crcEnabled = d->findChild<QCheckBox*>(QStringLiteral("crcCheck"))->isEnabled();
            psychEnabled = d->findChild<QComboBox*>(QStringLiteral("psychList"))->isEnabled();
        });
        ASSERT_EQ(windows, std::vector<QString>{"Corvanta MPEG-1/2 Audio Encoder Dialog"});
        EXPECT_FALSE(crcEnabled);
        EXPECT_FALSE(psychEnabled);

        const std::string out = kxfix::path(std::string("mpa_dialog_") + std::to_string(&c - cases) + ".mp2");
        ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
        ASSERT_NO_FATAL_FAILURE(kxdlgtest::writeTone(*pipe, 44100, 2));
        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=codec_name"), "mp2");
        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=channels"), std::to_string(c.channels));
        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=sample_rate"), "44100");
        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=bit_rate"), std::to_string(c.bitrateKbps * 1000));
        // Every frame carries the flags (2 s of 1,152-sample frames at 44.1 kHz).
        const auto headers = frameHeaders(out);
        EXPECT_GE(headers.size(), 76u);
        for (const auto& h : headers) {
            ASSERT_EQ(h[2] & 0x01, c.privateBit ? 1 : 0) << "private bit";
            ASSERT_EQ((h[3] >> 3) & 1, c.copyright ? 1 : 0) << "copyright";
            ASSERT_EQ((h[3] >> 2) & 1, c.original ? 1 : 0) << "original";
            ASSERT_EQ(h[3] & 0x03, c.emphasisCode) << "emphasis";
        }
    }
}
