/*
 * Runs generated sine signals through audio filters made by name and judges the PCM that comes out
 * by its level, sample count or sample positions. Parameters are set before the run, and each run
 * gets a freshly made filter, so no setting or buffered audio carries over from one case to the
 * next.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "filters_test_util.h"

using namespace kxtest;

TEST(AudioFilters, VolumeMinusSixDbHalvesTheRms)
{
    for (int bps : {2, 4}) {
        auto f = makeFilter("avol");
        f->setParam("volume", -6.0);
        const KxPcm in = sine(0.5, 48000, 0.5, bps);
        const KxPcm out = runAudio(*f, in, 4800);
        ASSERT_EQ(out.samples, in.samples);
        // -6 dB is a factor of 10^(-6/20) = 0.501; the tolerance is one percent of that.
        EXPECT_NEAR(rms(out) / rms(in), 0.501, 0.00501) << bps;
    }
}

TEST(AudioFilters, MuteGivesSilence)
{
    auto f = makeFilter("avol");
    f->setParam("mute", 1);
    const KxPcm out = runAudio(*f, sine(0.2, 48000, 0.8, 2), 1000);
    // Without this an empty output would skip the loop and pass as silence.
    ASSERT_GT(out.samples, 0);
    for (int i = 0; i < out.samples; ++i)
        ASSERT_EQ(sampleOf(out, i, 0), 0.0) << i;
}

TEST(AudioFilters, DelayAddsOrDropsSamples)
{
    const KxPcm in = sine(0.5, 48000, 0.5, 2, 440.0);
    struct Case {
        int ms;
        int diff;
    };
    // At 48000 Hz, 100 ms is 4800 samples: a positive delay lengthens the output, a negative one
    // shortens it.
    for (const Case& c : {Case{100, 4800}, Case{-100, -4800}, Case{0, 0}}) {
        auto f = makeFilter("adelay");
        f->setParam("delay", c.ms);
        const KxPcm out = runAudio(*f, in, 1024);
        ASSERT_EQ(out.samples, in.samples + c.diff) << c.ms;
        if (c.diff > 0) {
            for (int i = 0; i < c.diff; ++i)
                ASSERT_EQ(sampleOf(out, i, 1), 0.0) << i;
            EXPECT_EQ(sampleOf(out, c.diff + 7, 0), sampleOf(in, 7, 0));
        } else {
            // diff is zero or negative here, so for -100 ms output sample 7 must be input sample 7
            // + 4800 = 4807.
            EXPECT_EQ(sampleOf(out, 7, 0), sampleOf(in, 7 - c.diff, 0));
        }
    }
}

TEST(AudioFilters, LimiterKeepsPeaksBelowItsLevel)
{
    auto f = makeFilter("dynamics");
    ASSERT_EQ(f->setParam("limiterActive", 1), 0);
    ASSERT_EQ(f->setParam("limiterLevel", -6.0), 0);
    const KxPcm in = sine(1.0, 48000, 1.0, 4);
    const KxPcm out = runAudio(*f, in, 4800);
    ASSERT_GT(out.samples, 40000);
    double peak = 0;
    for (int i = 0; i < out.samples; ++i)
        for (int c = 0; c < 2; ++c)
            peak = std::max(peak, std::fabs(sampleOf(out, i, c)));
    // The two bounds hold the peak between about 0.447 and 0.507 of full scale.
    EXPECT_LT(20 * std::log10(peak), -5.9);
    EXPECT_GT(20 * std::log10(peak), -7.0); // not re-normalised, not muted
}

TEST(AudioFilters, EveryDynamicsDefaultOpens)
{
    const char* stages[] = {"limiterActive", "compressorActive", "expanderActive", "noisegateActive"};
    // Bit i of mask switches stages[i], so 5 (binary 0101) runs limiter and expander; starting at
    // 1 leaves out the case with no stage active.
    for (int mask = 1; mask < 16; ++mask) {
        auto f = makeFilter("dynamics");
        for (int i = 0; i < 4; ++i)
            f->setParam(stages[i], (mask >> i) & 1);
        const KxPcm out = runAudio(*f, sine(0.2, 48000, 0.5, 2), 2400);
        EXPECT_GT(out.samples, 0) << mask << ": " << f->errorDesc();
    }
    // Values the dialog allows but FFmpeg does not are clamped, not refused.
    auto f = makeFilter("dynamics");
    f->setParam("limiterActive", 1);
    f->setParam("limiterLevel", -50.0);
    f->setParam("compressorActive", 1);
    f->setParam("compressorAttack", 100000.0);
    EXPECT_GT(runAudio(*f, sine(0.1, 44100, 0.5, 2), 2048).samples, 0) << f->errorDesc();
}

TEST(AudioFilters, NormalizerProcessesAndDrains)
{
    auto f = makeFilter("normalizer");
    const KxPcm in = sine(1.0, 48000, 0.1, 4);
    const KxPcm out = runAudio(*f, in, 4800);
    // Equal counts show that nothing the filter buffers is still held back at the end.
    EXPECT_EQ(out.samples, in.samples);
}
