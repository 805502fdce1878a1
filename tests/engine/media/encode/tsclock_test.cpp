// The clock references and tables of FFmpeg's transport-stream multiplexer ("mpegtsmux"),
// read from outside: whatever streams it carries, a PCR at least every 40 ms and every
// table within 100 ms, on the PCR clock, with every decoder buffer of every stream keeping
// its bounds, at a variable and at a constant rate.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kx_frame_fixtures.h"
#include "kx_media_fixtures.h"
#include "kx_ts_model.h"
#include "kx_ts_reader.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/frame.h"

namespace {

struct ClockCase {
    const char* name;
    const char* video; // encoder, or null for sound only
    KxFramerate framerate;
    int videoRate; // bit/s
    const char* audio;
    int audioRate;   // bit/s
    int sampleRate;  // Hz
    int muxRate = 0; // bit/s of a constant-rate multiplex; 0: a variable rate
};

void PrintTo(const ClockCase& c, std::ostream* os)
{
    *os << c.name;
}

// Four seconds of the case's streams: moving pictures at its frame rate and a tone.
std::string writeFourSeconds(const ClockCase& c)
{
    kxfix::loadPlugins();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    EXPECT_EQ(pipe->setMuxer("mpegtsmux"), 0) << pipe->errorDesc();
    if (c.video) {
        EXPECT_GE(pipe->addStream(KX_STREAM_VIDEO, c.video), 0) << pipe->errorDesc();
        KxCodec* v = pipe->videoEncoder(0);
        EXPECT_EQ(v->setParam("width", 352), 0);
        EXPECT_EQ(v->setParam("height", 288), 0);
        EXPECT_EQ(v->setParam("framerate", c.framerate), 0);
        EXPECT_EQ(v->setParam("bitrate", KxBitrate(KxBitrate::Constant, 0, 0, c.videoRate, c.videoRate)), 0)
            << v->errorDesc();
    }
    if (c.muxRate > 0) {
        EXPECT_EQ(pipe->muxer()->setParam("muxRate", c.muxRate), 0) << pipe->muxer()->errorDesc();
    }
    EXPECT_GE(pipe->addStream(KX_STREAM_AUDIO, c.audio), 0) << pipe->errorDesc();
    KxCodec* a = pipe->audioEncoder(0);
    EXPECT_EQ(a->setParam("samplerate", c.sampleRate), 0);
    EXPECT_EQ(a->setParam("bitrate", c.audioRate), 0) << a->errorDesc();
    const std::string out = kxfix::path(std::string("clock_") + c.name + ".ts");
    if (pipe->open(Any(out)) != 0) {
        ADD_FAILURE() << pipe->errorDesc();
        return {};
    }
    // Pictures at the case's rate (or 25 blocks of sound a second without them).
    const double fps = c.video ? c.framerate.fps() : 25.0;
    const int pictures = static_cast<int>(4 * fps);
    int64_t samples = 0;
    for (int n = 0; n < pictures; ++n) {
        if (c.video) {
            KxFrame f = kxfix::movingPicture(352, 288, n);
            f.pts = MediaTime(int64_t(n) * c.framerate.den(), c.framerate.num());
            EXPECT_EQ(pipe->writeFrame(KX_STREAM_VIDEO, 0, &f), 0) << pipe->errorDesc();
        }
        const int64_t upTo = static_cast<int64_t>((n + 1) * c.sampleRate / fps);
        KxPcm p = kxfix::toneBlock(c.sampleRate, 2, static_cast<int>(upTo - samples), samples);
        p.pts = MediaTime(samples, c.sampleRate);
        EXPECT_EQ(pipe->writeSamples(0, &p), 0) << pipe->errorDesc();
        samples = upTo;
    }
    EXPECT_EQ(pipe->close(), 0) << pipe->errorDesc();
    return out;
}

class FfmpegTsClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(FfmpegTsClock, PcrsAndTablesComeInTime)
{
    const std::string out = writeFourSeconds(GetParam());
    ASSERT_FALSE(out.empty());
    const kxts::Reader ts(out);
    ASSERT_TRUE(ts.ok()) << ts.error();
    EXPECT_TRUE(ts.continuityFaults().empty()) << ts.continuityFaults().front();
    ASSERT_GE(ts.pcrs().size(), 2u);
    EXPECT_LE(ts.maxPcrGapMs(), 40.0);
    // Every table within its 100 ms, with a millisecond to spare for a receiver that
    // recovers the clock less finely.
    std::string tables;
    for (int pid : ts.tablePids()) {
        EXPECT_LE(ts.maxTableGapMs(pid), 99.0) << kxts::Reader::hex(pid) << " repetition";
        tables += " " + kxts::Reader::hex(pid) + " " + std::to_string(ts.maxTableGapMs(pid)) + " ms";
    }
    std::printf("[clock] %s: %lld packets, longest PCR interval %.1f ms, tables:%s\n", GetParam().name,
                static_cast<long long>(ts.packets()), ts.maxPcrGapMs(), tables.c_str());
    const std::vector<std::string> late = ts.latePes();
    EXPECT_TRUE(late.empty()) << late.size() << " PES packets late, first " << late.front();
    // FFmpeg reads and decodes every stream without a complaint.
    std::string log;
    EXPECT_EQ(kxfix::run({"sh", "-c", "ffmpeg -nostdin -v error -i \"$1\" -map 0 -f null - 2>&1", "sh", out}, &log), 0);
    EXPECT_EQ(log, "");
    // On that clock every buffer of every stream keeps its bounds (a sound's transport and
    // main buffers, a picture's transport, multiplex and elementary ones), timed from the
    // first byte of one section to the last byte of the packet that begins the next the
    // tables too.
    const kxmodel::TsModel model = kxmodel::walkTs(out);
    ASSERT_TRUE(model.ok()) << model.error;
    for (const auto& [pid, m] : model.pids)
        EXPECT_LE(m.worstFill, kxmodel::kTbSize) << kxmodel::TsModel::hex(pid) << " at packet " << m.worstFillPacket;
    std::string faults;
    for (const std::string& f : model.bufferFaults())
        faults += "\n  " + f;
    EXPECT_EQ(faults, "");
    EXPECT_LE(model.worstTableGapMs, 99.0) << kxmodel::TsModel::hex(model.worstTablePid);
    if (GetParam().muxRate > 0) {
        // A constant rate holds over the whole stream, from its first packet to its last,
        // and in every 100 ms of it (one packet more or less where a window begins).
        const double rate = GetParam().muxRate;
        std::printf("[clock] %s: %.0f bit/s over the whole stream, %.0f to %.0f in 100 ms windows\n",
                    GetParam().name, model.wholeRate, model.leastRate, model.worstRate);
        EXPECT_NEAR(model.wholeRate, rate, rate * 0.001);
        EXPECT_NEAR(model.worstRate, rate, 188 * 8 * 10);
        EXPECT_NEAR(model.leastRate, rate, 188 * 8 * 10);
        EXPECT_GT(ts.pids().count(0x1FFF) ? ts.pids().at(0x1FFF).packets : 0, 0) << "null packets fill the rate";
    }
}

// Sound alone at low rates, whose PESs FFmpeg fills with several frames, and pictures at
// 23.976 a second, one PES (and at most one PCR) every 41.7 ms.
const ClockCase kClockCases[] = {
    {"Mp2At64k", nullptr, KxFramerate(), 0, "mpegaenc", 64000, 48000},
    {"AacAt32kHz", nullptr, KxFramerate(), 0, "aacaenc", 48000, 32000},
    {"Film23976", "mpegvenc", KxFramerate(24000, 1001), 600000, "mpegaenc", 128000, 48000},
    // A constant rate far above what the streams need: its null packets, PCRs and tables
    // fill it, and the sound's frames still come at the pace its buffers drain.
    {"ConstantRate3M", "mpegvenc", KxFramerate(25, 1), 800000, "mpegaenc", 192000, 48000, 3000000},
};

INSTANTIATE_TEST_SUITE_P(Table, FfmpegTsClock, ::testing::ValuesIn(kClockCases),
                         [](const ::testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

} // namespace
