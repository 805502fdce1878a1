// Real-world timing and picture shape: sources with late audio, holes, other frame rates,
// non-square pixels and broken timestamps, transcoded and measured from outside.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "../batch/kx_task_fixtures.h"
#include "kx_avsync.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/batch.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/log.h"
#include "kxplugcore/transcoder.h"

namespace {

namespace fs = std::filesystem;
using kxfix::loadPlugins;
using kxsync::SyncClipSpec;

constexpr int kMpeg1Ps = 0x1000001;     // MPEG-1 program stream, 25 fps
constexpr int kMpeg2Ts = 0x100000a;     // MPEG-2 transport stream (the suite's multiplexer)
constexpr int kAvcMp4 = 0x1000030;      // AVC/AAC in MP4
constexpr int kDvdPs = 0x1000002;       // DVD program stream (needs video)
constexpr int kDvdLpcmPs = 0x1000003;   // DVD program stream with LPCM
constexpr int kHdv720 = 0x2150001;      // HDV HD1 720p transport stream
constexpr int kBluRayTs = 0x2030001;    // Blu-ray transport stream, multiplex type 27
constexpr double kSyncLimit = 0.040;

std::string freshDir(const std::string& name)
{
    const std::string d = kxfix::path(name);
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

struct Job {
    std::unique_ptr<KxDecodePipe> in;
    std::unique_ptr<KxEncodePipe> out;
};

Job openJob(const std::string& src, int profile, const std::string& output)
{
    loadPlugins();
    Job j;
    j.in.reset(KxDecFactory::decodePipe(Any(src)));
    EXPECT_TRUE(j.in) << KxDecFactory::lastError();
    j.out.reset(KxEncodePipe::create());
    EXPECT_EQ(j.out->applyProfile(profile, 1), 0) << j.out->errorDesc();
    j.out->setParam("filename", Any(output));
    return j;
}

// Transcodes the first video and audio stream of `j` (those the output has); "" or the error.
std::string run(Job& j, const ProcessParams& p = ProcessParams(), bool video = true, bool audio = true)
{
    if (!j.in || !j.out)
        return "no job";
    KxTranscoder t;
    t.setEncoder(j.out.get());
    if (video && j.out->nrStreams(1) > 0 && t.link(j.in.get(), 1, 0, 0, p) != 0)
        return t.errorDesc();
    if (audio && j.out->nrStreams(2) > 0 && t.link(j.in.get(), 2, 0, 0, p) != 0)
        return t.errorDesc();
    return t.transcode(true) == 0 ? std::string() : std::string(t.errorDesc());
}

double outputFps(int profile)
{
    std::unique_ptr<KxEncodePipe> e(KxEncodePipe::create());
    e->applyProfile(profile, 1);
    const Any fr = e->videoEncoder(0)->getParam("framerate");
    return fr.type() == Any::Framerate ? fr.asFramerate().fps() : 25.0;
}

void expectInSync(const std::string& file, const SyncClipSpec& spec, double fps, double expectedLength)
{
    const kxsync::SyncReport r = kxsync::measureSync(file);
    const std::string info = kxsync::describe(r);
    ASSERT_EQ(r.flashes.size(), spec.events.size()) << info;
    ASSERT_EQ(r.beeps.size(), spec.events.size()) << info;
    for (size_t i = 0; i < r.offsets.size(); ++i)
        EXPECT_LE(std::fabs(r.offsets[i]), kSyncLimit) << "event " << i << ": " << info;
    // The events keep their distances: nothing was lost or added between them.
    for (size_t i = 1; i < spec.events.size(); ++i)
        EXPECT_NEAR(r.flashes[i] - r.flashes[0], spec.events[i] - spec.events[0], 1.5 / fps) << info;
    EXPECT_NEAR(r.videoDuration(), r.audioDuration(), 1.0 / fps + 0.03) << info;
    EXPECT_NEAR(r.videoDuration(), expectedLength, 1.0 / fps + 0.001) << info;
    EXPECT_NEAR(r.videoFrames, expectedLength * fps, 1.0) << info;
}

// ------------------------------------------------------------------ sync table

struct SyncCase {
    const char* name;
    SyncClipSpec spec;
    int profile;
};

void PrintTo(const SyncCase& c, std::ostream* os)
{
    *os << c.name;
}

SyncClipSpec variant(const std::string& name, void (*tweak)(SyncClipSpec&))
{
    SyncClipSpec s;
    s.name = name + ".mkv";
    tweak(s);
    return s;
}

class SyncTest : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SyncTest, BeepsMeetFlashesAndStreamsEndTogether)
{
    const SyncCase& c = GetParam();
    const std::string src = kxsync::makeSyncClip(c.spec);
    ASSERT_FALSE(src.empty());
    // The source itself is in sync (the fixture's own check).
    const kxsync::SyncReport in = kxsync::measureSync(src);
    ASSERT_EQ(in.offsets.size(), c.spec.events.size()) << kxsync::describe(in);
    ASSERT_LE(in.worst(), 0.002) << kxsync::describe(in);

    const char* ext = c.profile == kAvcMp4 ? "mp4" : c.profile == kMpeg2Ts ? "ts" : "mpg";
    const std::string out = freshDir(std::string("sync_") + c.name) + "/out." + ext;
    Job j = openJob(src, c.profile, out);
    ASSERT_EQ(run(j), "");
    expectInSync(out, c.spec, outputFps(c.profile), c.spec.duration);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SyncTest,
    ::testing::Values(
        SyncCase{"ps", variant("regular", [](SyncClipSpec&) {}), kMpeg1Ps},
        SyncCase{"ts", variant("regular", [](SyncClipSpec&) {}), kMpeg2Ts},
        SyncCase{"mp4", variant("regular", [](SyncClipSpec&) {}), kAvcMp4},
        SyncCase{"late_audio_ps", variant("late", [](SyncClipSpec& s) { s.audioDelay = 0.5; }), kMpeg1Ps},
        SyncCase{"late_audio_mp4", variant("late", [](SyncClipSpec& s) { s.audioDelay = 0.5; }), kAvcMp4},
        SyncCase{"audio_hole_ts", variant("ahole", [](SyncClipSpec& s) { s.audioHole = {2.0, 0.4}; }), kMpeg2Ts},
        SyncCase{"video_hole_ps", variant("vhole", [](SyncClipSpec& s) { s.videoHole = {1.9, 0.5}; }), kMpeg1Ps},
        SyncCase{"ntsc_to_25_ps", variant("ntsc", [](SyncClipSpec& s) { s.rate = "30000/1001"; s.duration = 8; s.events = {0.6, 2.6, 4.6, 7.4}; }), kMpeg1Ps},
        SyncCase{"ntsc_to_25_ts", variant("ntsc", [](SyncClipSpec& s) { s.rate = "30000/1001"; s.duration = 8; s.events = {0.6, 2.6, 4.6, 7.4}; }), kMpeg2Ts},
        SyncCase{"film_to_25_mp4", variant("film", [](SyncClipSpec& s) { s.rate = "24000/1001"; }), kAvcMp4},
        SyncCase{"surround_mp4", variant("surround", [](SyncClipSpec& s) { s.channels = 6; }), kAvcMp4}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ cuts and joins

TEST(Timing, InOutCutKeepsSyncAndLength)
{
    SyncClipSpec s;
    s.name = "cut.mkv";
    s.events = {0.6, 1.6, 2.6, 3.4};
    const std::string src = kxsync::makeSyncClip(s);
    ASSERT_FALSE(src.empty());
    const std::string out = freshDir("cut") + "/out.mpg";
    Job j = openJob(src, kMpeg1Ps, out);
    InOutPoints io;
    io.add(MediaTime::fromSeconds(0.3), MediaTime::fromSeconds(1.9));
    io.add(MediaTime::fromSeconds(2.3), MediaTime::fromSeconds(3.9));
    ProcessParams p;
    p.setInOutPoints(io);
    ASSERT_EQ(run(j, p), "");
    SyncClipSpec kept = s;   // 0.3..1.9 then 2.3..3.9 on the output: 0.3, 1.3, 1.9, 2.7
    kept.events = {0.3, 1.3, 1.9, 2.7};
    expectInSync(out, kept, 25, 3.2);
}

TEST(Timing, BatchJoinOfTwoSegmentsKeepsSync)
{
    SyncClipSpec a;
    a.name = "seg_a.mkv";
    a.duration = 2.0;
    a.events = {0.6, 1.4};
    SyncClipSpec b = a;
    b.name = "seg_b.mkv";
    b.audioDelay = 0.3;   // the second segment's sound starts late
    const std::string fa = kxsync::makeSyncClip(a), fb = kxsync::makeSyncClip(b);
    ASSERT_FALSE(fa.empty());
    ASSERT_FALSE(fb.empty());
    const std::string out = freshDir("join") + "/joined.mpg";
    KxBatchList list;
    list.append(kxtask::makeState({fa, fb}, out, kMpeg1Ps));
    KxBatchProcessor bp;
    ASSERT_EQ(bp.init(list), 0);
    KxBatchProcessCb cb;
    ASSERT_EQ(bp.start(true, &cb), 0);
    SyncClipSpec joined = a;
    joined.events = {0.6, 1.4, 2.6, 3.4};
    expectInSync(out, joined, 25, 4.0);
}

// ------------------------------------------------------------------ broken timestamps

TEST(Timing, TimestampsThatGoBackAreReadOnInOrderWithOneWarning)
{
    // Two transport streams glued together: the second half's clock starts again at zero.
    SyncClipSpec a;
    a.name = "half.ts";
    a.duration = 2.0;
    a.events = {0.6, 1.4};
    a.videoCodec = {"-c:v", "mpeg2video", "-q:v", "4", "-g", "12", "-bf", "0"};
    a.audioCodec = {"-c:a", "mp2", "-b:a", "192k"};
    const std::string half = kxsync::makeSyncClip(a);
    ASSERT_FALSE(half.empty());
    const std::string glued = kxfix::path("glued.ts");
    {
        std::ifstream f(half, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::ofstream o(glued, std::ios::binary);
        o << bytes << bytes;
    }
    const size_t logStart = kx_log()->size();
    const std::string out = freshDir("glued") + "/out.mpg";
    Job j = openJob(glued, kMpeg1Ps, out);
    ASSERT_EQ(run(j), "");
    SyncClipSpec whole = a;
    whole.events = {0.6, 1.4, 2.6, 3.4};
    const kxsync::SyncReport r = kxsync::measureSync(out);
    ASSERT_EQ(r.offsets.size(), 4u) << kxsync::describe(r);
    EXPECT_LE(r.worst(), kSyncLimit) << kxsync::describe(r);
    EXPECT_NEAR(r.videoDuration(), 4.0, 0.1) << kxsync::describe(r);
    int warnings = 0;
    for (const KxLogEntry& e : kx_log()->readFrom(logStart))
        if (e.level == 4 && e.text.find("timestamps are out of order") != std::string::npos) {
            ++warnings;
            EXPECT_NE(e.text.find("stream 0 of " + glued), std::string::npos) << e.text;
        }
    EXPECT_EQ(warnings, 2);   // once for the video, once for the audio
}

TEST(Timing, AStreamWithoutTimestampsGoesAtItsNominalRate)
{
    loadPlugins();
    const std::string src = kxfix::make("notimes.h264", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2",
                                                         "-c:v", "libx264", "-preset", "ultrafast", "-bf", "2",
                                                         "-f", "h264"});
    ASSERT_FALSE(src.empty());
    const size_t logStart = kx_log()->size();
    const std::string out = freshDir("notimes") + "/out.mpg";
    Job j = openJob(src, kMpeg1Ps, out);
    ASSERT_EQ(run(j, ProcessParams(), true, false), "");
    const kxsync::SyncReport r = kxsync::measureSync(out);
    EXPECT_NEAR(r.videoFrames, 50, 1);
    EXPECT_NEAR(r.videoDuration(), 2.0, 0.041);
    int warnings = 0;
    for (const KxLogEntry& e : kx_log()->readFrom(logStart))
        warnings += e.level == 4 && e.text.find("Video stream 0 of " + src) != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

// ------------------------------------------------------------------ picture shape

// Where the picture lies in a frame (cropdetect on the decoded output): "w:h:x:y".
std::vector<int> pictureBox(const std::string& file)
{
    // ffmpeg reports on its error stream: a shell only redirects it (the names are arguments).
    const std::string log = kxfix::path("cropdetect.log");
    kxfix::run({"sh", "-c", "ffmpeg -nostdin -i \"$0\" -vf cropdetect=limit=24:round=2:reset=0 -f null - 2> \"$1\"",
                file, log});
    std::ifstream f(log);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t at = text.rfind("crop=");
    if (at == std::string::npos)
        return {};
    int w = 0, h = 0, x = 0, y = 0;
    std::sscanf(text.c_str() + at, "crop=%d:%d:%d:%d", &w, &h, &x, &y);
    return {w, h, x, y};
}

TEST(Timing, FourByThreeKeepsItsShapeInsideSixteenByNine)
{
    loadPlugins();
    // 720x576 with 16:15 pixels: a 4:3 picture.
    const std::string src = kxfix::make("pal43.mkv", {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=1",
                                                      "-vf", "setsar=16/15", "-c:v", "mpeg4", "-q:v", "3"});
    ASSERT_FALSE(src.empty());
    const std::string out = freshDir("shape") + "/out.mp4";
    Job j = openJob(src, kAvcMp4, out);
    KxCodec* v = j.out->videoEncoder(0);
    ASSERT_EQ(v->setParam("width", 1280), 0);
    ASSERT_EQ(v->setParam("height", 720), 0);
    ASSERT_EQ(v->setParam("frameAspect", 16.0 / 9.0), 0);
    ASSERT_EQ(run(j, ProcessParams(), true, false), "");
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=display_aspect_ratio"), "16:9");
    const std::vector<int> box = pictureBox(out);
    ASSERT_EQ(box.size(), 4u);
    // Square pixels out: the 4:3 picture is 960 wide, centred, the full height.
    EXPECT_NEAR(box[0], 960, 8);
    EXPECT_NEAR(box[1], 720, 8);
    EXPECT_NEAR(box[2], 160, 8);
    EXPECT_NEAR(static_cast<double>(box[0]) / box[1], 4.0 / 3.0, 0.02);
}

TEST(Timing, SixteenByNineIsLetterboxedInAFourByThreeDvdPicture)
{
    loadPlugins();
    const std::string src = kxfix::make("wide.mkv", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=1",
                                                     "-c:v", "mpeg4", "-q:v", "3"});
    ASSERT_FALSE(src.empty());
    const std::string out = freshDir("letterbox") + "/out.mpg";
    Job j = openJob(src, kDvdPs, out);
    ASSERT_EQ(run(j, ProcessParams(), true, false), "");
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=display_aspect_ratio"), "4:3");
    const std::vector<int> box = pictureBox(out);
    ASSERT_EQ(box.size(), 4u);
    // 720x576 at 4:3: a 16:9 picture takes three quarters of the height.
    EXPECT_NEAR(box[0], 720, 8);
    EXPECT_NEAR(box[1], 432, 8);
}

TEST(Timing, ProgressiveHdvIsCodedProgressive)
{
    loadPlugins();
    const std::string src = kxfix::make("p720.mkv", {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=1",
                                                     "-c:v", "mpeg4", "-q:v", "3"});
    ASSERT_FALSE(src.empty());
    const std::string out = freshDir("hdv") + "/out.m2t";
    Job j = openJob(src, kHdv720, out);
    ASSERT_EQ(run(j, ProcessParams(), true, false), "");
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=width"), "1280");
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=field_order"), "progressive");
}

// ------------------------------------------------------------------ formats

TEST(Timing, BluRayTransportStreamHas192BytePackets)
{
    SyncClipSpec s;
    s.name = "bd.mkv";
    s.duration = 1.0;
    s.events = {0.4};
    const std::string src = kxsync::makeSyncClip(s);
    ASSERT_FALSE(src.empty());
    const std::string out = freshDir("bd") + "/out.m2ts";
    Job j = openJob(src, kBluRayTs, out);
    ASSERT_EQ(j.out->muxer()->getParam("type").asInt(), 27);
    ASSERT_EQ(run(j), "");
    std::ifstream f(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 192u * 10);
    EXPECT_EQ(bytes.size() % 192, 0u);
    for (size_t i = 4; i < bytes.size(); i += 192)
        ASSERT_EQ(static_cast<unsigned char>(bytes[i]), 0x47) << "packet at " << i - 4;
    EXPECT_EQ(kxfix::probe(out, "", "format=format_name"), "mpegts");
}

std::vector<std::string> frameHashes(const std::vector<std::string>& input)
{
    std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-v", "error"};
    cmd.insert(cmd.end(), input.begin(), input.end());
    cmd.insert(cmd.end(), {"-pix_fmt", "yuv420p", "-f", "framemd5", "-"});
    std::string out;
    kxfix::run(cmd, &out);
    std::vector<std::string> hashes;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            hashes.push_back(line.substr(line.rfind(',') + 1));
    return hashes;
}

TEST(Timing, LosslessMotionJpeg2000DecodesBitExact)
{
    loadPlugins();
    const std::string src = kxfix::make("j2ksrc.mkv", {"-f", "lavfi", "-i", "testsrc2=size=128x96:rate=25:duration=0.4",
                                                       "-pix_fmt", "yuv420p", "-c:v", "ffv1"});
    ASSERT_FALSE(src.empty());
    const std::string dir = freshDir("mj2k");
    std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(src)));
    ASSERT_TRUE(in);
    std::unique_ptr<KxEncodePipe> out(KxEncodePipe::create());
    ASSERT_EQ(out->setMuxer("rawmux"), 0);
    ASSERT_GE(out->addStream(1, "mj2kvenc"), 0);
    KxCodec* v = out->videoEncoder(0);
    ASSERT_EQ(v->setParam("type", 0x7000), 0);   // lossless
    ASSERT_EQ(v->setParam("width", 128), 0);
    ASSERT_EQ(v->setParam("height", 96), 0);
    ASSERT_EQ(v->setParam("frameAspect", 0.0), 0);
    out->setParam("filename", Any(dir + "/pic.j2k"));
    KxTranscoder t;
    t.setEncoder(out.get());
    ASSERT_EQ(t.link(in.get(), 1, 0, 0, ProcessParams()), 0) << t.errorDesc();
    ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
    const std::vector<std::string> want = frameHashes({"-i", src});
    const std::vector<std::string> got = frameHashes({"-i", dir + "/pic_%05d.j2k"});
    ASSERT_EQ(want.size(), 10u);
    EXPECT_EQ(got, want);
}

TEST(Timing, LossyMotionJpeg2000FollowsItsLayerRates)
{
    loadPlugins();
    const std::string src = kxfix::make("j2ksrc.mkv", {"-f", "lavfi", "-i", "testsrc2=size=128x96:rate=25:duration=0.4",
                                                       "-pix_fmt", "yuv420p", "-c:v", "ffv1"});
    auto sizeAt = [&](double percent) {
        const std::string dir = freshDir("mj2k_rate" + std::to_string(int(percent)));
        std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(src)));
        std::unique_ptr<KxEncodePipe> out(KxEncodePipe::create());
        out->setMuxer("rawmux");
        out->addStream(1, "mj2kvenc");
        KxCodec* v = out->videoEncoder(0);
        v->setParam("type", 0x7001);
        v->setParam("width", 128);
        v->setParam("height", 96);
        Any block = v->getParam("settings");
        auto* rates = reinterpret_cast<double*>(static_cast<uint8_t*>(block.asGeneric()) + 0x38);
        rates[0] = percent * 100;
        v->setParam("settings", block);
        out->setParam("filename", Any(dir + "/pic.j2k"));
        KxTranscoder t;
        t.setEncoder(out.get());
        t.link(in.get(), 1, 0, 0, ProcessParams());
        EXPECT_EQ(t.transcode(true), 0) << t.errorDesc();
        return fs::file_size(dir + "/pic_00000.j2k");
    };
    const auto small = sizeAt(2), large = sizeAt(20);
    // 2 % and 20 % of a 128x96 4:2:0 picture (18432 bytes), with room for the headers.
    EXPECT_LT(small, 18432 * 0.02 + 800);
    EXPECT_GT(large, 18432 * 0.2 * 0.7);
    EXPECT_LT(large, 18432 * 0.2 + 800);
}

TEST(Timing, PcmNamedWavIsAWaveFile)
{
    loadPlugins();
    const std::string src = kxfix::make("tone3.mkv", {"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000:duration=1.5",
                                                      "-ac", "2", "-c:a", "pcm_s16le"});
    ASSERT_FALSE(src.empty());
    const std::string dir = freshDir("wav");
    for (const char* name : {"out.wav", "OUT.WAV", "out.pcm"}) {
        std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(src)));
        std::unique_ptr<KxEncodePipe> out(KxEncodePipe::create());
        ASSERT_EQ(out->setMuxer("rawmux"), 0);
        ASSERT_GE(out->addStream(2, "rawaenc"), 0);
        out->setParam("filename", Any(dir + "/" + name));
        KxTranscoder t;
        t.setEncoder(out.get());
        ASSERT_EQ(t.link(in.get(), 2, 0, 0, ProcessParams()), 0);
        ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
        const std::string file = dir + "/" + name;
        if (std::string(name) == "out.pcm") {
            EXPECT_EQ(fs::file_size(file), 48000u * 3 / 2 * 4);   // raw samples, no header
            continue;
        }
        EXPECT_EQ(kxfix::probe(file, "", "format=format_name"), "wav") << name;
        EXPECT_NEAR(kxfix::probeDouble(file, "", "format=duration"), 1.5, 0.01) << name;
    }
}

TEST(Timing, DvdLpcmOffersOnlyChannelCountsItCanWriteAndSixWork)
{
    SyncClipSpec s;
    s.name = "lpcm51.mkv";
    s.channels = 6;
    s.duration = 1.0;
    s.events = {0.4};
    const std::string src = kxsync::makeSyncClip(s);
    ASSERT_FALSE(src.empty());
    const std::string out = freshDir("lpcm") + "/out.mpg";
    Job j = openJob(src, kDvdLpcmPs, out);
    KxCodec* a = j.out->audioEncoder(0);
    const AnyVector offered = a->getParam("channelsRange").asVector();
    for (const Any& c : offered)
        EXPECT_TRUE(c.asInt() == 1 || c.asInt() == 2 || c.asInt() == 6 || c.asInt() == 8) << c.asInt();
    EXPECT_NE(a->setParam("channels", 3), 0);
    ASSERT_EQ(a->setParam("channels", 6), 0) << a->errorDesc();
    ASSERT_EQ(run(j), "");
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=channels"), "6");
    const kxsync::SyncReport r = kxsync::measureSync(out);
    ASSERT_EQ(r.offsets.size(), 1u) << kxsync::describe(r);
    EXPECT_LE(r.worst(), kSyncLimit) << kxsync::describe(r);
}

// ------------------------------------------------------------------ refusals

TEST(Timing, DvdWithoutVideoIsRefusedBeforeAnyFileExists)
{
    loadPlugins();
    const std::string src = kxfix::make("tone2.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1"});
    ASSERT_FALSE(src.empty());
    const std::string out = freshDir("dvd_audio") + "/out.vob";
    Job j = openJob(src, kDvdPs, out);
    KxTranscoder t;
    t.setEncoder(j.out.get());
    ASSERT_EQ(t.link(j.in.get(), 2, 0, 0, ProcessParams()), 0);
    EXPECT_NE(t.transcode(true), 0);
    EXPECT_NE(std::string(t.errorDesc()).find("Video stream required"), std::string::npos) << t.errorDesc();
    EXPECT_FALSE(fs::exists(out));
}

TEST(Timing, PipedInputIsRefusedWithAMessage)
{
    loadPlugins();
    SyncClipSpec s;
    s.name = "piped.ts";
    s.duration = 1.0;
    s.events = {0.4};
    s.videoCodec = {"-c:v", "mpeg2video"};
    s.audioCodec = {"-c:a", "mp2"};
    const std::string src = kxsync::makeSyncClip(s);
    ASSERT_FALSE(src.empty());
    const std::string fifo = kxfix::path("input.fifo");
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The writer is a child process: it, not the test, gets the broken pipe.
    std::thread writer([&] { kxfix::run({"sh", "-c", "cat \"$0\" > \"$1\"", src, fifo}); });
    std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(fifo)));
    const std::string err = KxDecFactory::lastError();
    // Unblock a writer that is still waiting for a reader.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
    writer.join();
    EXPECT_FALSE(in);
    EXPECT_NE(err.find("pipe"), std::string::npos) << err;
}

}  // namespace
