// The AVC encoders' rate-control buffer as the stream carries it: the settings block's
// buffer and initial fullness in the block's units (vbv_buffer_units 0: the buffer in
// bytes and the fullness in per cent of it; 1: both in bits; 2: the buffer in bits and
// the fullness in ticks of a 90 kHz clock), read back from the coded picture buffer of the
// sequence parameter set and the first buffering period libx264 writes; and the buffers
// of the encoder library's preset rows, which reach the stream as they always have.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "avcpresets.h"
#include "kx_frame_fixtures.h"
#include "kx_h264_syntax.h"
#include "kx_media_fixtures.h"
#include "kxblocks/h264_v_settings.h"
#include "kxplugcore/any.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/frame.h"

namespace {

// `pictures` moving pictures of the block's size through "h264venc" with `block` as its
// settings, into the MP4 file `out`.
void encodeAvcBlockPictures(const h264_v_settings& block, const std::string& out, int pictures)
{
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    ASSERT_TRUE(pipe);
    ASSERT_EQ(pipe->setMuxer("mp4mux"), 0) << pipe->errorDesc();
    ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, "h264venc"), 0) << pipe->errorDesc();
    ASSERT_EQ(pipe->videoEncoder(0)->setParam("settings", Any::block(&block, sizeof block)), 0);
    ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
    for (int n = 0; n < pictures; ++n) {
        KxFrame f = kxfix::movingPicture(block.def_horizontal_size, block.def_vertical_size, n);
        ASSERT_EQ(pipe->writeFrame(KX_STREAM_VIDEO, 0, &f), 0) << pipe->errorDesc();
    }
    ASSERT_EQ(pipe->close(), 0) << pipe->errorDesc();
}

// The coded picture buffer in bits and the first buffering period's initial removal delay
// in 90 kHz ticks (how full the buffer starts, in time at the HRD's rate).
struct AvcStreamBuffer {
    int64_t cpbBits = -1;
    int64_t initialDelay = -1;
};

AvcStreamBuffer streamBufferOf(const std::string& file)
{
    const std::map<std::string, int64_t> first = kxfix::h264Syntax(file, kxfix::H264Pick::First);
    AvcStreamBuffer b;
    b.cpbBits = kxfix::h264CpbBits(first);
    const auto delay = first.find("initial_cpb_removal_delay[0]");
    if (delay != first.end())
        b.initialDelay = delay->second;
    return b;
}

// libx264 derives the delay from a fraction of the buffer kept as a float and truncates it.
constexpr double kDelayTicks = 2;

} // namespace

TEST(FfmpegAvcBuffer, TheBlockUnitsReachTheStream)
{
    kxfix::loadPlugins();
    struct Case {
        const char* name;
        int mode;           // bit_rate_mode: constant, or variable (with the HRD signalled)
        int units;          // vbv_buffer_units
        int buffer;         // bit_rate_buffer_size, in the units' measure
        int initial;        // vbv_buffer_fullness, in the units' measure
        int64_t cpbBits;    // the stream's coded picture buffer
        int64_t delayTicks; // its first initial_cpb_removal_delay: the fullness at the HRD rate
    };
    // 1 Mbit/s at a constant rate; 1 Mbit/s, at most 2 Mbit/s at a variable one (the HRD's
    // rate is the maximum).
    const Case cases[] = {
        {"constant, buffer in bytes, fullness in per cent", AVC_RATE_CONSTANT, 0, 250000, 90, 2000000, 162000},
        {"constant, bits", AVC_RATE_CONSTANT, 1, 1500000, 1000000, 1500000, 90000},
        {"constant, bits and 90 kHz ticks", AVC_RATE_CONSTANT, 2, 2000000, 45000, 2000000, 45000},
        {"variable, buffer in bytes, fullness in per cent", AVC_RATE_VARIABLE, 0, 500000, 50, 4000000, 90000},
        {"variable, bits", AVC_RATE_VARIABLE, 1, 3000000, 1500000, 3000000, 67500},
        {"variable, bits and 90 kHz ticks", AVC_RATE_VARIABLE, 2, 3000000, 60000, 3000000, 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h264_v_settings s;
        kxavc::presetDefaults(&s, 6, 1, kxavc::Build::Standard);
        s.def_horizontal_size = 320;
        s.def_vertical_size = 240;
        s.bit_rate_mode = c.mode;
        s.bit_rate = 1000000;
        s.max_bit_rate = c.mode == AVC_RATE_CONSTANT ? 1000000 : 2000000;
        s.hrd_maintain = 1;
        s.vbv_buffer_units = c.units;
        s.bit_rate_buffer_size = c.buffer;
        s.vbv_buffer_fullness = c.initial;
        const std::string out = kxfix::path(std::string("avc_buffer_") + std::to_string(&c - cases) + ".mp4");
        ASSERT_NO_FATAL_FAILURE(encodeAvcBlockPictures(s, out, 25));
        const AvcStreamBuffer b = streamBufferOf(out);
        EXPECT_EQ(b.cpbBits, c.cpbBits);
        EXPECT_NEAR(double(b.initialDelay), double(c.delayTicks), kDelayTicks);
    }
}

// Preset rows with a buffer the stream signals (a constant rate, or a variable one with the
// HRD kept): the coded picture buffer and its initial fullness (nine tenths) as the rows
// have always written them.
TEST(FfmpegAvcBuffer, PresetBuffersReachTheStreamUnchanged)
{
    kxfix::loadPlugins();
    const struct {
        const char* name;
        int preset;
        int64_t cpbBits;
        int64_t delayTicks;
    } cases[] = {
        // The sequence parameter set says the rate as 1149952 bit/s, the nearest it can.
        {"CIF, constant 1.15 Mbit/s", 1, 1150000, 81003},
        {"AVC HD, at most 24 Mbit/s", 14, 24000000, 81000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h264_v_settings s;
        kxavc::presetDefaults(&s, c.preset, 1, kxavc::Build::Standard);
        const std::string out = kxfix::path(std::string("avc_preset_buffer_") + std::to_string(c.preset) + ".mp4");
        ASSERT_NO_FATAL_FAILURE(encodeAvcBlockPictures(s, out, 5));
        const AvcStreamBuffer b = streamBufferOf(out);
        EXPECT_EQ(b.cpbBits, c.cpbBits);
        EXPECT_NEAR(double(b.initialDelay), double(c.delayTicks), kDelayTicks);
    }
}
