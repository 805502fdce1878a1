// The transport-stream presets whose multiplex runs at a fixed or limited rate deliver their
// video in time however long its encoder spends at its peak rate: every PES is whole in the
// decoder (its last byte arrived, on the PCR clock) by its decode time, and every picture
// in its elementary buffer. The constant-rate AVC preset's encoder starts its buffer 1.8 s
// full and spends it over the demanding stretch: the multiplexer must send that far ahead.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kx_frame_fixtures.h"
#include "kx_media_fixtures.h"
#include "kx_ts_model.h"
#include "kx_ts_reader.h"
#include "kxblocks/h264_v_settings.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/presets.h"

namespace {

// Two seconds of a still grey picture, then two of fresh noise in every picture. The
// variable-rate encoder saves its average's bits over the still part and lets its buffer
// fill up; over the noise it then spends at its peak rate from a full buffer, as it would
// on a long demanding stretch.
constexpr int kStillPictures = 50;
constexpr int kPictures = 100;

// Noise of +-32 around mid-grey, one row of it at a random place in a pool for every row
// of a picture, so nothing is predicted from one picture to the next.
KxFrame noisePicture(int w, int h, int n)
{
    static const std::vector<uint8_t> pool = [] {
        std::vector<uint8_t> v(size_t(1) << 22);
        uint32_t seed = 777u;
        for (uint8_t& b : v) {
            seed = seed * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(96 + (seed >> 16) % 64);
        }
        return v;
    }();
    KxFrame f;
    EXPECT_EQ(f.init(KX_FOURCC_I420, w, h), 0);
    uint32_t seed = 99u + 7919u * static_cast<uint32_t>(n);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < f.height(p); ++y) {
            seed = seed * 1664525u + 1013904223u;
            const size_t at = (seed >> 8) % (pool.size() - static_cast<size_t>(f.width(p)));
            std::memcpy(f.plane(p) + y * f.stride(p), pool.data() + at, static_cast<size_t>(f.width(p)));
        }
    return f;
}

struct PeakCase {
    const char* preset;
    double muxRate; // bit/s: the constant rate, or the format's limit
};

void PrintTo(const PeakCase& c, std::ostream* os)
{
    *os << c.preset;
}

// x264's rate control with frame threads plans each picture with the sizes its other
// threads have reached so far, so its stream differs from run to run (and more so on a busy
// machine); one thread codes the same stream every time.
void codeOnOneThread(KxCodec* video)
{
    Any block = video->getParam("settings");
    ASSERT_EQ(block.size(), static_cast<int>(sizeof(h264_v_settings)));
    kxb_set<int32_t>(block.asGeneric(), offsetof(h264_v_settings, num_threads), 1);
    ASSERT_EQ(video->setParam("settings", block), 0) << video->errorDesc();
}

class PresetPeakDelivery : public ::testing::TestWithParam<PeakCase> {};

// The preset's rates and buffer as they are, at half its picture size (the rates, not the
// pictures, are what the multiplex must carry). The transport buffers and the multiplex
// rate hold on the way.
TEST_P(PresetPeakDelivery, EveryPesIsWholeByItsDecodeTime)
{
    const char* preset = GetParam().preset;
    kxfix::loadPlugins();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    const int index = kxPresetMgr()->builtinIndexOf(Any(preset));
    ASSERT_GE(index, 0);
    ASSERT_EQ(pipe->applyPreset(kxPresetMgr()->builtinPreset(index), KX_MODE_PAL, 0), 0) << pipe->errorDesc();
    KxCodec* video = pipe->videoEncoder(0);
    const int w = video->getParam("width").asInt() / 2, h = video->getParam("height").asInt() / 2;
    ASSERT_EQ(video->setParam("width", w), 0);
    ASSERT_EQ(video->setParam("height", h), 0);
    codeOnOneThread(video);
    std::string name = std::string("peak_") + preset + "." + pipe->getParam("extension").asString();
    std::replace(name.begin(), name.end(), ' ', '_');
    const std::string out = kxfix::path(name);
    ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
    KxFrame still;
    ASSERT_EQ(still.init(KX_FOURCC_I420, w, h), 0);
    for (int p = 0; p < 3; ++p)
        std::memset(still.plane(p), 128, static_cast<size_t>(still.stride(p)) * static_cast<size_t>(still.height(p)));
    for (int n = 0; n < kPictures; ++n) {
        const KxFrame f = n < kStillPictures ? still : noisePicture(w, h, n);
        ASSERT_EQ(pipe->writeFrame(KX_STREAM_VIDEO, 0, &f), 0) << pipe->errorDesc();
        KxPcm p = kxfix::toneBlock(48000, 2, 1920, int64_t(n) * 1920);
        ASSERT_EQ(pipe->writeSamples(0, &p), 0) << pipe->errorDesc();
    }
    ASSERT_EQ(pipe->close(), 0) << pipe->errorDesc();

    const kxts::Reader ts(out);
    ASSERT_TRUE(ts.ok()) << ts.error();
    const std::vector<std::string> late = ts.latePes();
    std::printf("[peak] %s: %lld packets, %zu PES late\n", preset, static_cast<long long>(ts.packets()), late.size());
    EXPECT_TRUE(late.empty()) << late.size() << " PES packets are whole only after their decode time, first "
                              << late.front() << ", last " << late.back();
    const kxmodel::TsModel model = kxmodel::walkTs(out);
    ASSERT_TRUE(model.ok()) << model.error;
    for (const auto& [pid, m] : model.pids)
        EXPECT_LE(m.worstFill, kxmodel::kTbSize) << kxmodel::TsModel::hex(pid) << " at packet " << m.worstFillPacket;
    // Every buffer of the decoder model at the rates and sizes the streams declare: the
    // pictures whole in their elementary buffer by their decode times through the multiplex
    // buffer's leak, which the start of the stream fills as far as the encoder's buffer
    // model says.
    std::string faults;
    for (const std::string& f : model.bufferFaults())
        faults += "\n  " + f;
    EXPECT_EQ(faults, "");
    // One packet more than the rate holds may start inside a window.
    EXPECT_LE(model.worstRate, GetParam().muxRate + 188 * 8 * 10) << "a 100 ms window";
}

INSTANTIATE_TEST_SUITE_P(Builtin, PresetPeakDelivery,
                         ::testing::Values(PeakCase{"AVC ATSC HD", 19392658}, PeakCase{"AVCHD", 24e6},
                                           PeakCase{"Blu-ray AVC", 48e6}, PeakCase{"AVC TS CBR", 12e6}),
                         [](const ::testing::TestParamInfo<PeakCase>& info) {
                             std::string n;
                             for (const char* c = info.param.preset; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     n += *c;
                             return n;
                         });

} // namespace
