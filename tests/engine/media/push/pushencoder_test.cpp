// The push encoder: pictures and samples pushed from two threads into a built-in preset
// come out as a file of the pushed duration.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "kx_push_fixtures.h"
#include "kxplugcore/pushencoder.h"

namespace {

// One row of the Rates suite: the input picture rate as a fraction and the input sound rate. The
// name becomes part of the output file and of the test's own name, so it has to be unique and hold
// only letters, digits and underscores.
struct PushCase {
    const char* name;
    int num, den; // input picture rate
    int sampleRate;
};

class PushEncoderRun : public ::testing::TestWithParam<PushCase> {
protected:
    void SetUp() override { kxfix::loadPlugins(); }
};

TEST_P(PushEncoderRun, TwoSecondsGiveTwoSecondsOfEachStream)
{
    const PushCase c = GetParam();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    ASSERT_GE(kxpush::mpeg2PsPreset(), 0);
    ASSERT_EQ(pipe->setBuiltinPreset(kxpush::mpeg2PsPreset()), 0) << pipe->errorDesc();
    const std::string out = kxfix::path(std::string("push_") + c.name + ".mpg");
    pipe->setParam("filename", out);

    // pe gets a raw pointer to the pipe and is declared after it, so it is destroyed first, while
    // the pipe still exists.
    KxPushEncoder pe;
    pe.setEncoder(pipe.get());
    const KxFramerate rate(c.num, c.den);
    ASSERT_EQ(pe.addVideoStream({{"framerate", rate}, {"FOURCC", int64_t(KX_FOURCC_I420)}, {"width", 352}, {"height", 288}, {"bufferLength", 4}}),
              0);
    ASSERT_EQ(pe.addAudioStream({{"samplerate", c.sampleRate}, {"channels", 2}, {"bitsPerSample", 16}, {"bytesPerSample", 2}, {"bufferLength", 48000}}),
              0);
    ASSERT_EQ(pe.open(), 0) << pe.errorDesc();
    ASSERT_EQ(pe.start(), 0);

    // The division truncates: 25/1 gives 50 pictures and 15/1 gives 30, but 30000/1001 gives 59
    // (from 59.94), which last 1.969 seconds. That shortfall of 0.031 still fits the tolerance of
    // 0.04 below.
    const int frames = 2 * c.num / c.den;
    // Pictures and sound come from separate threads, and only this one calls process(). Each
    // thread passes null after its last piece, and both are joined before close(), so nothing is
    // pushed while the encoder is closing.
    std::thread video([&] {
        for (int i = 0; i < frames; ++i) {
            KxFrame f = kxpush::tinted(352, 288, i);
            EXPECT_EQ(pe.writeFrame(&f), 0);
            EXPECT_EQ(pe.process(), 0);
        }
        pe.writeFrame(nullptr);
    });
    std::thread audio([&] {
        KxPcm pcm;
        pcm.init(1000, 2, 2, c.sampleRate);
        for (int64_t at = 0; at < 2 * c.sampleRate;) {
            // The last block may be short: 44100 Hz needs 88200 samples, which makes 88 blocks of
            // 1000 and one of 200. sine() sets pcm.samples to n, and starting it at sample `at`
            // keeps the tone continuous from block to block.
            const int n = static_cast<int>(std::min<int64_t>(1000, 2 * c.sampleRate - at));
            kxpush::sine(pcm, at, n);
            EXPECT_EQ(pe.writeSamples(&pcm), 0);
            at += n;
        }
        pe.writeSamples(nullptr);
    });
    video.join();
    audio.join();
    ASSERT_EQ(pe.close(false), 0) << pe.errorDesc();

    EXPECT_EQ(kxpush::streamCount(out, "v"), 1);
    EXPECT_EQ(kxpush::streamCount(out, "a"), 1);
    // 0.04 seconds is one picture at the preset's 25 a second.
    EXPECT_NEAR(kxfix::streamSeconds(out, "v"), 2.0, 0.04);
    EXPECT_NEAR(kxfix::streamSeconds(out, "a"), 2.0, 0.04);
    // The pictures keep their tint: U and V reach the encoder each as itself.
    const auto [u, v] = kxpush::meanChroma(out);
    // Swapped planes would miss by 80, far beyond the tolerance of 4. meanChroma() returns -1 for
    // both when it could measure no picture, which fails here too.
    EXPECT_NEAR(u, kxpush::kTintU, 4);
    EXPECT_NEAR(v, kxpush::kTintV, 4);
}

INSTANTIATE_TEST_SUITE_P(Rates, PushEncoderRun,
                         ::testing::Values(PushCase{"same_rate", 25, 1, 48000},
                                           PushCase{"ntsc_into_pal", 30000, 1001, 44100},
                                           PushCase{"slow", 15, 1, 32000}),
                         [](const auto& i) { return std::string(i.param.name); });

// The encoder is opened but start() is never called, so the picture must be refused with an error
// text. close(true) then has to leave no output file behind, where the run above keeps its file
// with close(false).
TEST(PushEncoder, AbortRemovesTheOutputAndRefusesWithoutStart)
{
    kxfix::loadPlugins();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    ASSERT_EQ(pipe->setBuiltinPreset(kxpush::mpeg2PsPreset()), 0);
    const std::string out = kxfix::path("push_abort.mpg");
    pipe->setParam("filename", out);
    KxPushEncoder pe;
    pe.setEncoder(pipe.get());
    ASSERT_EQ(pe.addVideoStream({{"framerate", KxFramerate(25, 1)}, {"width", 64}, {"height", 48}}), 0);
    ASSERT_EQ(pe.open(), 0) << pe.errorDesc();
    // Only what is pushed goes into the output: the preset's audio stream is gone.
    EXPECT_EQ(pipe->nrStreams(KX_STREAM_AUDIO), 0);
    KxFrame f = kxpush::tinted(64, 48, 0);
    EXPECT_NE(pe.writeFrame(&f), 0);
    EXPECT_FALSE(pe.errorDesc().empty());
    pe.close(true);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(PushEncoder, RefusesWhatItCannotFeed)
{
    kxfix::loadPlugins();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    KxPushEncoder pe;
    EXPECT_NE(pe.open(), 0); // no pipe
    pe.setEncoder(pipe.get());
    EXPECT_NE(pe.addVideoStream({{"width", 64}, {"height", 48}}), 0); // no rate
    // Rate and channels are the kind accepted in the run above, so the 24 bits per sample are what
    // is refused.
    EXPECT_NE(pe.addAudioStream({{"samplerate", 48000}, {"channels", 2}, {"bitsPerSample", 24}}), 0);
    // A second encoder with a pipe but no add call at all, so the refusal cannot come from the
    // failed calls made on pe.
    KxPushEncoder none;
    none.setEncoder(pipe.get());
    EXPECT_NE(none.open(), 0); // no stream
}

} // namespace
