// The built plug-in, loaded by file name as the host loads it, editing the engine's
// "aacaenc" inside an encode pipe: every field the window offers and the engine writes
// arrives in the file (ffprobe, every ADTS header read here, and the coded band of white
// noise for the cut-off); the CRC, which the engine cannot write, is not offered.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QRadioButton>
#include <QSpinBox>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kx_read_file.h"
#include "../common/kx_dialog_plugin_fixture.h"
#include "aac_test_helpers.h"
#include "kx_frame_fixtures.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/transcoder.h"

using namespace aactest;

namespace {

const std::string kEnginePluginPath = std::string(KX_TEST_BIN_DIR) + "/plugins/libkxaac_dlg.so";

struct AacEnginePluginFile {
    static std::string path() { return kEnginePluginPath; }
    static constexpr const char* form = "AacEncDlgClass";
};

// The pipe's AAC encoder as the host hands it on, answering an output profile under which
// the dialog offers the header choice.
class PipeCodec : public KxCodec {
public:
    PipeCodec(KxCodec* inner, int profile) : inner(inner), profile(profile) {}
    using KxCodec::getParam;
    void getParam(const char* name, Any& v) override
    {
        if (std::strcmp(name, "profile") == 0)
            v = profile;
        else
            inner->getParam(name, v);
    }
    int setParam(const char* name, const Any& v) override { return inner->setParam(name, v); }
    const char* name() const override { return inner->name(); }
    KxCodec* inner;
    int profile;
};

// The first six bytes of every ADTS frame of a file, frame after frame from the first (the
// walk ends where a frame does not follow).
std::vector<std::array<uint8_t, 6>> adtsHeaders(const std::string& path)
{
    const std::vector<uint8_t> bytes = kxfix::wholeFileBytes(path);
    std::vector<std::array<uint8_t, 6>> headers;
    for (size_t at = 0; at + 7 <= bytes.size();) {
        const uint8_t* h = bytes.data() + at;
        const size_t length = size_t((h[3] & 0x03) << 11 | h[4] << 3 | h[5] >> 5);
        if (h[0] != 0xff || (h[1] & 0xf6) != 0xf0 || length < 7)
            break;
        headers.push_back({h[0], h[1], h[2], h[3], h[4], h[5]});
        at += length;
    }
    return headers;
}

std::vector<uint8_t> firstBytes(const std::string& path, size_t n)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(n);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(n));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

class AacEngine : public kxdlgtest::DialogPluginFixture<AacEnginePluginFile> {};

} // namespace

TEST_F(AacEngine, EveryFieldTheEncoderWritesReachesTheStream)
{
    kxfix::loadPlugins();
    struct Case {
        const char* what;
        int header, version; // the block as the window opens
        const char* headerButton;
        const char* versionButton;
        // What the file carries.
        const char* format;
        const char* codec;
        int id; // the ADTS headers' ID bit (ADTS only)
    };
    const Case cases[] = {
        {"LATM chosen, MPEG-4 to ADTS", 2, 6, "hdAdts", "mpeg4", "aac", "aac", 0},
        {"ADTS, MPEG-2 chosen", 1, 7, "hdAdts", "mpeg2", "aac", "aac", 1},
        {"LATM chosen", 1, 7, "hdLatm", "mpeg4", "loas", "aac_latm", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
        ASSERT_TRUE(pipe);
        ASSERT_EQ(pipe->setMuxer("rawmux"), 0) << pipe->errorDesc();
        ASSERT_GE(pipe->addStream(KX_STREAM_AUDIO, "aacaenc"), 0) << pipe->errorDesc();
        KxCodec* engine = pipe->audioEncoder(0);
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(supported(engine->name()), 0);
        ASSERT_EQ(engine->setParam("samplerate", 48000), 0);
        Any block = engine->getParam("settings");
        ASSERT_EQ(block.size(), AAC_A_SETTINGS_SIZE);
        kxb_set<int32_t>(block.asGeneric(), 16, c.header);
        kxb_set<int32_t>(block.asGeneric(), 4, c.version);
        kxb_set<int32_t>(block.asGeneric(), 36, 0);
        ASSERT_EQ(engine->setParam("settings", block), 0);

        PipeCodec host(engine, 0x2140001);
        bool crcOffered = true;
        EXPECT_TRUE(editOn(
            &host, [&](QDialog* d) {
                for (const char* button : {c.headerButton, c.versionButton}) {
                    auto* b = control<QRadioButton>(d, button);
                    ASSERT_TRUE(b->isEnabled()) << button;
                    b->click();
                }
                // The engine writes no CRC: not offered, whatever the header.
                crcOffered = control<QCheckBox>(d, "CRCcheck")->isEnabled();
                clickOk(d);
            },
            nullptr));
        EXPECT_FALSE(crcOffered);

        const std::string out = kxfix::path(std::string("aac_dialog_") + std::to_string(&c - cases) + ".aac");
        ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
        for (int64_t at = 0; at < 2 * 48000; at += 1024) {
            KxPcm pcm = kxfix::toneBlock(48000, 2, 1024, at);
            ASSERT_EQ(pipe->writeSamples(0, &pcm), 0) << pipe->errorDesc();
        }
        ASSERT_EQ(pipe->close(), 0) << pipe->errorDesc();

        EXPECT_EQ(kxfix::probe(out, "", "format=format_name"), c.format);
        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=codec_name"), c.codec);
        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=channels"), "2");
        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=sample_rate"), "48000");
        if (c.id < 0) {
            // An AudioSyncStream: 11 sync bits 0x2b7.
            const auto head = firstBytes(out, 2);
            ASSERT_EQ(head.size(), 2u);
            EXPECT_EQ(head[0], 0x56);
            EXPECT_EQ(head[1] & 0xe0, 0xe0);
            continue;
        }
        // Every frame carries the ID and no CRC (2 s of 1,024-sample frames at 48 kHz).
        const auto headers = adtsHeaders(out);
        EXPECT_GE(headers.size(), 90u);
        int otherId = 0, withCrc = 0;
        for (const auto& h : headers) {
            otherId += ((h[1] >> 3) & 1) != c.id;
            withCrc += (h[1] & 1) == 0;
        }
        EXPECT_EQ(otherId, 0) << "frames whose ID is not " << c.id;
        EXPECT_EQ(withCrc, 0) << "frames with a CRC";
    }
}

namespace {

// The level (dB) of what lies above `hz` in `file`, its channels mixed: the sound through
// three 12 dB/octave high-pass filters, decoded by ffmpeg. -200 for silence or a failure.
double levelAbove(const std::string& file, int hz)
{
    const std::string raw = file + "." + std::to_string(hz) + ".f32";
    const std::string f = "highpass=f=" + std::to_string(hz);
    if (kxfix::run({"ffmpeg", "-v", "error", "-y", "-i", file, "-af", f + "," + f + "," + f, "-ac", "1", "-f",
                    "f32le", raw}) != 0)
        return -200;
    std::ifstream in(raw, std::ios::binary);
    double sum = 0;
    size_t n = 0;
    float v = 0;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) {
        sum += double(v) * v;
        ++n;
    }
    return n == 0 || sum <= 0 ? -200 : 10 * std::log10(sum / double(n));
}

} // namespace

// The cut-off chosen in the window limits the coded band: white noise at 64 kbit/s, where
// FFmpeg's own cut-off lies near 9.5 kHz, keeps what lies above 15 kHz only when no cut-off
// is used, keeps what lies above 12 kHz under a 16 kHz cut-off and loses what lies above
// 8 kHz under a 5 kHz one. The noise is seeded, so every run codes the same samples (an
// unseeded one coded above 12 kHz under the 16 kHz cut-off lay from 6 to over 10 dB below its
// source, from one clip to the next).
TEST_F(AacEngine, TheCutOffChosenLimitsTheBandwidth)
{
    kxfix::loadPlugins();
    const std::string noise =
        kxfix::make("aac_noise.wav", {"-f", "lavfi", "-i", "anoisesrc=color=white:sample_rate=48000:amplitude=0.3:duration=2:seed=1",
                                      "-ac", "2", "-c:a", "pcm_s16le"});
    ASSERT_FALSE(noise.empty());
    struct Case {
        const char* what;
        const char* button; // the cut-off choice
        int hz;             // typed for a custom cut-off
        int above;          // the band judged (Hz up)
        bool kept;          // whether the band keeps the source's sound
    };
    const Case cases[] = {
        {"not used", "hfNotUsed", 0, 15000, true},
        {"FFmpeg's own", "hfDefault", 0, 15000, false},
        {"custom 5 kHz", "hfCustom", 5000, 8000, false},
        {"custom 16 kHz", "hfCustom", 16000, 12000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(noise)));
        ASSERT_TRUE(in) << KxDecFactory::lastError();
        std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
        ASSERT_EQ(pipe->setMuxer("rawmux"), 0) << pipe->errorDesc();
        ASSERT_GE(pipe->addStream(KX_STREAM_AUDIO, "aacaenc"), 0) << pipe->errorDesc();
        KxCodec* engine = pipe->audioEncoder(0);
        ASSERT_NE(engine, nullptr);
        Any block = engine->getParam("settings");
        ASSERT_EQ(block.size(), AAC_A_SETTINGS_SIZE);
        kxb_set<int32_t>(block.asGeneric(), 12, 15); // 64 kbit/s
        ASSERT_EQ(engine->setParam("settings", block), 0);
        PipeCodec host(engine, 0x2140001);
        EXPECT_TRUE(editOn(
            &host, [&](QDialog* d) {
                auto* b = control<QRadioButton>(d, c.button);
                ASSERT_TRUE(b->isEnabled()) << c.button;
                b->click();
                if (c.hz > 0) {
                    auto* typed = control<QSpinBox>(d, "hfText");
                    ASSERT_TRUE(typed->isEnabled());
                    typed->setValue(c.hz);
                }
                clickOk(d);
            },
            nullptr));

        const std::string out = kxfix::path(std::string("aac_cutoff_") + std::to_string(&c - cases) + ".aac");
        pipe->setParam("filename", Any(out));
        KxTranscoder t;
        t.setEncoder(pipe.get());
        ASSERT_EQ(t.link(in.get(), KX_STREAM_AUDIO, 0, 0, ProcessParams()), 0) << t.errorDesc();
        ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();

        const double source = levelAbove(noise, c.above), coded = levelAbove(out, c.above);
        ASSERT_GT(source, -40);
        if (c.kept) {
            EXPECT_GT(coded, source - 10) << "source " << source << " dB, coded " << coded << " dB";
        } else {
            EXPECT_LT(coded, source - 20) << "source " << source << " dB, coded " << coded << " dB";
        }
    }
}
