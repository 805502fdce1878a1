// The multiplexer sends AVC video as early as its encoder's buffer model lets the pictures
// arrive, buffering period by buffering period: a stream that keeps to its declared model
// is delivered in time however demanding its pictures.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kx_nal_writer.h"
#include "kx_ts_reader.h"
#include "mptsmux_test_util.h"

using namespace mptstest;

namespace {

using kxfix::NalBits;
using kxfix::putNalUnit;

constexpr int64_t kRate = 23200000;   // the declared peak, bit/s (a multiple of 64)
constexpr int64_t kBuffer = 24000000; // the declared buffer, bits (a multiple of 16)
constexpr int64_t kTicks = 3600;      // 90 kHz per picture: 25 a second

// Main profile, level 4.1, 1920x1088 pictures at 25 a second with a NAL HRD of one
// variable-rate schedule of kRate and kBuffer, delays of 24 bits.
std::vector<uint8_t> sequenceParameterSet()
{
    NalBits b;
    b.u(8, 77);
    b.u(8, 0);
    b.u(8, 41);
    b.ue(0); // seq_parameter_set_id
    b.ue(0); // log2_max_frame_num_minus4
    b.ue(2); // pic_order_cnt_type
    b.ue(1); // max_num_ref_frames
    b.u(1, 0);
    b.ue(119); // 120 macroblocks wide
    b.ue(67);  // 68 high
    b.u(1, 1); // frame_mbs_only_flag
    b.u(1, 1); // direct_8x8_inference_flag
    b.u(1, 0); // no cropping
    b.u(1, 1); // VUI
    b.u(4, 0); // no aspect ratio, overscan, video signal type, chroma location
    b.u(1, 1); // timing
    b.u(32, 1);
    b.u(32, 50);
    b.u(1, 1);
    b.u(1, 1); // NAL HRD
    b.ue(0);   // one schedule
    b.u(4, 0); // bit_rate_scale: units of 64 bit/s
    b.u(4, 0); // cpb_size_scale: units of 16 bits
    b.ue(static_cast<uint32_t>(kRate / 64 - 1));
    b.ue(static_cast<uint32_t>(kBuffer / 16 - 1));
    b.u(1, 0);  // variable rate
    b.u(5, 23); // initial_cpb_removal_delay_length_minus1
    b.u(5, 23);
    b.u(5, 23);
    b.u(5, 24);
    b.u(1, 0); // no VCL HRD
    b.u(1, 0); // low_delay_hrd_flag
    b.u(1, 0); // pic_struct_present_flag
    b.u(1, 0); // no bitstream restriction
    return b.trailing();
}

// A buffering period message's SEI payload.
std::vector<uint8_t> bufferingPeriod(int64_t delay, int64_t offset)
{
    NalBits p;
    p.ue(0);
    p.u(24, static_cast<uint64_t>(delay));
    p.u(24, static_cast<uint64_t>(offset));
    std::vector<uint8_t> payload = p.aligned() ? std::vector<uint8_t>() : p.trailing();
    std::vector<uint8_t> sei = {0, static_cast<uint8_t>(payload.size())};
    sei.insert(sei.end(), payload.begin(), payload.end());
    sei.push_back(0x80);
    return sei;
}

// An access unit of about `bytes`: the parameter set and a buffering period where one
// begins (`delay` >= 0), and a slice of filler (never a start code).
std::vector<uint8_t> hrdAccessUnit(size_t bytes, int64_t delay, int64_t offset)
{
    std::vector<uint8_t> au;
    if (delay >= 0) {
        putNalUnit(au, 0x67, sequenceParameterSet());
        putNalUnit(au, 0x06, bufferingPeriod(delay, offset));
    }
    putNalUnit(au, delay >= 0 ? 0x65 : 0x41, std::vector<uint8_t>(bytes > au.size() ? bytes - au.size() : 1, 0x5A));
    return au;
}

// Two seconds of small pictures, over which the buffer model fills up, then a second of
// pictures as large as the model allows from a full buffer (a hundredth less), then small
// ones again. The peak with its packet headers fits AVCHD's 24 Mbit/s. The pictures' bits arrive at the
// peak rate whenever the buffer has room: the first period begins nine tenths full, the
// second full, as an encoder that saved its bits over an easy start declares them.
TEST(MptsMuxArrival, DemandingStretchAfterAFullBufferIsInTime)
{
    const std::string path = kxfix::path("arrival.m2ts");
    std::unique_ptr<KxCodec> codec = newMux();
    KxMuxer* mux = asMuxer(codec.get());
    KxBufStream out;
    out.init(AnyDict{{"filename", path}});
    ASSERT_EQ(codec->setParam("type", 44), 0);
    mux->addStream(KX_STREAM_VIDEO, AnyDict());
    static_cast<KxEncoder*>(codec.get())->attachOutStream(&out);
    ASSERT_EQ(codec->open(), 0) << codec->errorDesc();
    KxBufStream* v = mux->stream(KX_STREAM_VIDEO, 0);
    ASSERT_NE(v, nullptr);
    KxStreamFormat f;
    f.type = KX_STREAM_VIDEO;
    f.codec = "h264";
    f.timeBase = KxRatio(1, 90000);
    v->setFormat(f);
    const int64_t whole = kBuffer * 90000 / kRate; // the buffer's filling time, 90 kHz
    constexpr int kEasy = 50, kHard = 25, kEnd = 10;
    const int64_t hardBits = (kBuffer + kRate * kTicks * (kHard - 1) / 90000) * 99 / 100 / kHard;
    for (int n = 0; n < kEasy + kHard + kEnd; ++n) {
        const bool hard = n >= kEasy && n < kEasy + kHard;
        const int64_t delay = n == 0 ? whole * 9 / 10 : n == kEasy ? whole
                                                                   : -1;
        const std::vector<uint8_t> au =
            hrdAccessUnit(hard ? static_cast<size_t>(hardBits / 8) : 2000, delay, n == 0 ? whole - delay : 0);
        const int64_t t = n * kTicks;
        KxPacket p{au.data(), static_cast<int>(au.size()), t, t, kTicks, delay >= 0 ? KX_PKT_KEY : 0, 0};
        v->putPacket(p);
    }
    v->end();
    ASSERT_GE(mux->process(), 0) << codec->errorDesc();
    ASSERT_EQ(codec->close(), 0) << codec->errorDesc();
    codec.reset();

    const kxts::Reader ts(path);
    ASSERT_TRUE(ts.ok()) << ts.error();
    const std::vector<std::string> late = ts.latePes();
    EXPECT_TRUE(late.empty()) << late.size() << " PES packets are whole only after their decode time, first "
                              << late.front() << ", last " << late.back();
}

} // namespace
