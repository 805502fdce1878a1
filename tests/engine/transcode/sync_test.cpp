// Sound and picture stay together: sources with late audio, holes, other frame rates and
// broken timestamps, transcoded, cut and joined, and measured from outside.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "kx_read_file.h"
#include "kx_task_fixtures.h"
#include "kx_avsync.h"
#include "kx_damaged_media.h"
#include "kx_fidelity.h"
#include "transcode_job.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/batch.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/log.h"
#include "kxplugcore/transcoder.h"

namespace {

namespace fs = std::filesystem;
using namespace kxjob;
using kxfix::loadPlugins;
using kxsync::SyncClipSpec;

double outputFps(int profile)
{
    std::unique_ptr<KxEncodePipe> e(KxEncodePipe::create());
    e->applyProfile(profile, 1);
    const Any fr = e->videoEncoder(0)->getParam("framerate");
    return fr.type() == Any::Framerate ? fr.asFramerate().fps() : 25.0;
}

void expectInSync(const kxsync::SyncReport& r, const SyncClipSpec& spec, double fps, double expectedLength)
{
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

void expectInSync(const std::string& file, const SyncClipSpec& spec, double fps, double expectedLength)
{
    expectInSync(kxsync::measureSync(file), spec, fps, expectedLength);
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

    const char* ext = c.profile == kAvcMp4 ? "mp4" : c.profile == kMpeg2Ts ? "ts"
                                                                           : "mpg";
    const std::string out = freshDir(std::string("sync_") + c.name) + "/out." + ext;
    Job j = openJob(src, c.profile, out);
    if (c.profile == kAvcMp4) {
        // A smaller picture than the preset's 720p: the timing is the same, the run shorter.
        ASSERT_EQ(j.out->videoEncoder(0)->setParam("width", 640), 0);
        ASSERT_EQ(j.out->videoEncoder(0)->setParam("height", 360), 0);
    }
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
        SyncCase{"short_audio_ps", variant("short", [](SyncClipSpec& s) { s.audioShort = 0.5; }), kMpeg1Ps},
        SyncCase{"audio_hole_ts", variant("ahole", [](SyncClipSpec& s) { s.audioHole = {2.0, 0.4}; }), kMpeg2Ts},
        SyncCase{"video_hole_ps", variant("vhole", [](SyncClipSpec& s) { s.videoHole = {1.9, 0.5}; }), kMpeg1Ps},
        SyncCase{"ntsc_to_25_ps", variant("ntsc", [](SyncClipSpec& s) { s.rate = "30000/1001"; s.duration = 6; s.events = {0.6, 2.6, 4.6, 5.4}; }), kMpeg1Ps},
        SyncCase{"ntsc_to_25_ts", variant("ntsc", [](SyncClipSpec& s) { s.rate = "30000/1001"; s.duration = 6; s.events = {0.6, 2.6, 4.6, 5.4}; }), kMpeg2Ts},
        SyncCase{"film_to_25_mp4", variant("film", [](SyncClipSpec& s) { s.rate = "24000/1001"; }), kAvcMp4},
        SyncCase{"surround_mp4", variant("surround", [](SyncClipSpec& s) { s.channels = 6; }), kAvcMp4}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ damaged sound

struct DamagedAudioCase {
    const char* codec;
    double frameSeconds; // the length of one of its frames
};

class DamagedAudio : public ::testing::TestWithParam<DamagedAudioCase> {};

// Two frames of a transport stream's sound damaged between the beeps, one with its header
// (its bytes reach the decoder behind the frame before it), one inside: the run ends
// well, the sound goes on to the end in step with the pictures, and the data the decoder
// refuses (FFmpeg's AAC decoder the one, its MP2 and AC-3 decoders the other) is left out
// with a note that names its time.
TEST_P(DamagedAudio, FramesAreLeftOutAndTheRunGoesOnInStep)
{
    const std::string codec = GetParam().codec;
    const double frame = GetParam().frameSeconds;
    const SyncClipSpec spec = variant("regular", [](SyncClipSpec&) {});
    std::vector<double> damagedAt;
    const std::string src = kxfix::damagedAudioTs("damaged_" + codec, kxsync::makeSyncClip(spec), codec,
                                                  {{1.11, true}, {2.11, false}}, &damagedAt);
    ASSERT_FALSE(src.empty());
    ASSERT_EQ(damagedAt.size(), 2u);
    const std::string out = freshDir("damaged_" + codec) + "/out.mpg";
    const size_t logFrom = kx_log()->size();
    Job j = openJob(src, kMpeg1Ps, out);
    ASSERT_EQ(run(j), "");
    // What came of the damaged frames (some sound, or silence where they were left out) is
    // no beep of the clip's: onsets there are not counted.
    kxsync::SyncReport r = kxsync::measureSync(out);
    ASSERT_FALSE(r.flashes.empty()) << kxsync::describe(r);
    const double shift = r.flashes[0] - spec.events[0];
    for (double t : damagedAt)
        r.beeps.erase(std::remove_if(r.beeps.begin(), r.beeps.end(),
                                     [&](double b) { return b >= t - frame + shift && b <= t + frame + shift + 0.05; }),
                      r.beeps.end());
    r.offsets.clear();
    for (size_t i = 0; i < std::min(r.flashes.size(), r.beeps.size()); ++i)
        r.offsets.push_back(r.beeps[i] - r.flashes[i]);
    expectInSync(r, spec, outputFps(kMpeg1Ps), spec.duration);
    // A note names the time (to a tenth of a second) of a damaged frame, or of the frame
    // whose packet brought its bytes.
    std::vector<std::string> times;
    for (double t : damagedAt)
        for (double at : {t, t - frame}) {
            char when[48];
            std::snprintf(when, sizeof when, "refused the data at 00:00:%04.1f", at);
            times.push_back(when);
        }
    bool noted = false;
    for (const KxLogEntry& e : kx_log()->readFrom(logFrom))
        for (const std::string& when : times)
            noted = noted || (e.level == KX_LOG_WARNING && e.text.find(when) != std::string::npos);
    EXPECT_TRUE(noted) << "no note of the refused data";
}

INSTANTIATE_TEST_SUITE_P(Codecs, DamagedAudio,
                         ::testing::Values(DamagedAudioCase{"aac", 1024 / 48000.0},
                                           DamagedAudioCase{"mp2", 1152 / 48000.0},
                                           DamagedAudioCase{"ac3", 1536 / 48000.0}),
                         [](const auto& info) { return std::string(info.param.codec); });

// More damaged frames than a decoder may refuse in a row without new data (64), spread over
// the file between the beeps: the run ends well and in step; the user log names the first
// ten refusals one by one, and no more of them, then one line sums up every refusal of the
// stream: how many, from when to when, and how long the sound left out lasts.
TEST(DamagedAudioSpread, ManyFramesAreLeftOutInStepTheFirstTenListedThenCounted)
{
    const SyncClipSpec spec = variant("regular", [](SyncClipSpec&) {});
    // Every other frame in the stretches clear of the beeps (0.6, 1.6, 2.6 and 3.4 s, each
    // 0.12 s long).
    std::vector<kxfix::AudioDamage> damage;
    const double frame = 1024 / 48000.0;
    for (const auto& [from, to] :
         std::vector<std::pair<double, double>>{{0.05, 0.5}, {0.8, 1.5}, {1.8, 2.5}, {2.8, 3.3}, {3.6, 3.9}})
        for (double t = from; t < to; t += 2 * frame)
            damage.push_back({t, false});
    ASSERT_GT(damage.size(), 64u);
    std::vector<double> damagedAt;
    const std::string src =
        kxfix::damagedAudioTs("damaged_spread", kxsync::makeSyncClip(spec), "aac", damage, &damagedAt);
    ASSERT_FALSE(src.empty());
    const std::string out = freshDir("damaged_spread") + "/out.mpg";
    const size_t logFrom = kx_log()->size();
    Job j = openJob(src, kMpeg1Ps, out);
    ASSERT_EQ(run(j), "");
    expectInSync(out, spec, outputFps(kMpeg1Ps), spec.duration);

    const std::string stream = "Audio stream 0 of \"" + src + "\": ";
    std::vector<std::string> listed, summed;
    for (const KxLogEntry& e : kx_log()->readFrom(logFrom)) {
        if (e.level != KX_LOG_WARNING || e.text.rfind(stream, 0) != 0)
            continue;
        if (e.text.find("decoder refused the data at") != std::string::npos)
            listed.push_back(e.text);
        else
            summed.push_back(e.text);
    }
    ASSERT_EQ(listed.size(), 10u);
    EXPECT_NE(listed.back().find("further refusals of this stream are not listed, only counted"), std::string::npos) << listed.back();
    ASSERT_EQ(summed.size(), 1u);
    // "<n> pieces of data the AAC decoder refused are left out from <first> to <last>, <s> s
    // in all (10 listed above, <n - 10> not)".
    std::smatch m;
    const std::string sum = summed[0].substr(stream.size());
    ASSERT_TRUE(std::regex_match(sum, m,
                                 std::regex("([0-9]+) pieces of data the AAC decoder refused are left out from "
                                            "00:00:0([0-9.]+) to 00:00:0([0-9.]+), ([0-9.]+) s in all "
                                            "\\(10 listed above, ([0-9]+) not\\)")))
        << summed[0];
    const int count = std::stoi(m[1]);
    EXPECT_GT(count, 64);
    EXPECT_LE(count, static_cast<int>(damagedAt.size()));
    EXPECT_EQ(std::stoi(m[5]), count - 10);
    EXPECT_NEAR(std::stod(m[2]), damagedAt.front(), 0.1);
    EXPECT_NEAR(std::stod(m[3]), damagedAt.back(), 0.1);
    EXPECT_NEAR(std::stod(m[4]), count * frame, 0.01);
}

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
    SyncClipSpec kept = s; // 0.3..1.9 then 2.3..3.9 on the output: 0.3, 1.3, 1.9, 2.7
    kept.events = {0.3, 1.3, 1.9, 2.7};
    expectInSync(out, kept, 25, 3.2);
}

// A 2 s clip with events at 0.6 and 1.4 s.
SyncClipSpec twoSeconds(const std::string& name)
{
    SyncClipSpec s;
    s.name = name;
    s.duration = 2.0;
    s.events = {0.6, 1.4};
    return s;
}

TEST(Timing, BatchJoinOfTwoSegmentsKeepsSync)
{
    const SyncClipSpec a = twoSeconds("seg_a.mkv");
    SyncClipSpec b = a;
    b.name = "seg_b.mkv";
    b.audioDelay = 0.3; // the second segment's sound starts late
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

// A clip of `seconds` with a mono tone of `hz` at sample rate `rate`, 160x120 at 25 fps.
std::string toneClip(const std::string& name, double seconds, int hz, int rate)
{
    const std::string d = std::to_string(seconds);
    return kxfix::make(name, {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=" + d, "-f", "lavfi", "-i",
                              "sine=frequency=" + std::to_string(hz) + ":sample_rate=" + std::to_string(rate) +
                                  ":duration=" + d,
                              "-c:v", "mpeg4", "-q:v", "5", "-c:a", "pcm_s16le"});
}

// The frequency of the tone in samples [from, to) of mono `s` at `rate`, from its rising
// zero crossings.
double toneHz(const std::vector<float>& s, int rate, size_t from, size_t to)
{
    to = std::min(to, s.size());
    int first = -1, last = -1, crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (first < 0)
                first = static_cast<int>(i);
            last = static_cast<int>(i);
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * double(rate) / (last - first) : 0.0;
}

// Segments whose sound has other sample rates (48 kHz, then 44.1 kHz) make one output of
// their whole length: the resampler follows the change, nothing is lost at the joint and
// each part keeps its pitch.
TEST(Timing, BatchJoinOfTwoSampleRatesKeepsLengthAndPitch)
{
    const std::string fa = toneClip("rate48k.mkv", 1.0, 500, 48000);
    const std::string fb = toneClip("rate44k.mkv", 2.0, 1000, 44100);
    ASSERT_FALSE(fa.empty());
    ASSERT_FALSE(fb.empty());
    const std::string out = freshDir("join_rates") + "/joined.mpg";
    KxBatchList list;
    list.append(kxtask::makeState({fa, fb}, out, kMpeg1Ps));
    KxBatchProcessor bp;
    ASSERT_EQ(bp.init(list), 0);
    KxBatchProcessCb cb;
    ASSERT_EQ(bp.start(true, &cb), 0);
    EXPECT_NEAR(kxfix::streamSeconds(out, "v:0"), 3.0, 0.041);
    EXPECT_NEAR(kxfix::streamSeconds(out, "a:0"), 3.0, 0.03);
    constexpr int kRate = 48000;
    const std::vector<float> sound = kxfix::decodeSound({"-i", out, "-ac", "1"}, kRate);
    EXPECT_NEAR(sound.size() / double(kRate), 3.0, 0.03);
    EXPECT_NEAR(toneHz(sound, kRate, kRate / 10, kRate * 9 / 10), 500.0, 2.0);
    EXPECT_NEAR(toneHz(sound, kRate, kRate * 11 / 10, kRate * 29 / 10), 1000.0, 4.0);
}

// A clip of 2 s at 25 fps whose picture n shows an edge (white left of it) at
// `base` + 4 (n + 1) pixels (the overlay counts its pictures from 1), 720x576 with 16:15
// pixels, with a tone.
std::string numberedClip(const std::string& name, int base)
{
    return kxfix::make(name, {"-f", "lavfi", "-i",
                              "color=c=white:s=720x576:r=25:d=2[w];color=c=black:s=720x576:r=25:d=2[b];[b][w]overlay=x='" +
                                  std::to_string(base) + "+4*n-720':eval=frame,setsar=16/15",
                              "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "ffv1",
                              "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-shortest"});
}

// A batch task joining two segments, each with its own in and out points: the output is
// the two ranges end to end, 1 s of each, and its second half holds the second segment's
// own pictures of its range. Uncompressed output pictures, read as they are written.
TEST(Timing, BatchJoinOfTwoRangesKeepsEachSegmentsFrames)
{
    const std::string fa = numberedClip("numbered_a.mkv", 20), fb = numberedClip("numbered_b.mkv", 300);
    ASSERT_FALSE(fa.empty());
    ASSERT_FALSE(fb.empty());
    constexpr int kCapture = 0x216000F; // uncompressed 720x576 pictures at 25 fps
    const std::string out = freshDir("join_ranges") + "/joined.yuv";
    AnyDict task = kxtask::transcodeTask({fa, fb}, out, kCapture, AnyDict{{"name", "avdec"}});
    task.set("postProcess", Any());
    // Segment a from 0.4 s to 1.4 s, segment b from 0.6 s to 1.6 s.
    const double ranges[2][2] = {{0.4, 1.4}, {0.6, 1.6}};
    AnyVector streams = task.get("streams").asVector();
    for (int i = 0; i < streams.size(); ++i) {
        AnyDict stream = streams[i].asDict();
        AnyVector sources = stream.get("sources").asVector();
        for (int k = 0; k < 2; ++k) {
            AnyDict source = sources[k].asDict();
            InOutPoints io;
            io.add(MediaTime::fromSeconds(ranges[k][0]), MediaTime::fromSeconds(ranges[k][1]));
            ProcessParams p;
            p.setInOutPoints(io);
            source.set("process", AnyDict(p));
            sources[k] = Any(source);
        }
        stream.set("sources", Any(sources));
        streams[i] = Any(stream);
    }
    task.set("streams", Any(streams));
    KxBatchList list;
    list.append(KxTaskState(task));
    KxBatchProcessor bp;
    ASSERT_EQ(bp.init(list), 0);
    KxBatchProcessCb cb;
    ASSERT_EQ(bp.start(true, &cb), 0);
    const std::string bytes = kxfix::contents(out);
    constexpr size_t kFrame = 720 * 576 * 3 / 2;
    ASSERT_EQ(bytes.size() % kFrame, 0u);
    EXPECT_EQ(bytes.size() / kFrame, 50u) << "2 s at 25 fps";
    std::ostringstream shown;
    int wrong = 0;
    for (size_t k = 0; (k + 1) * kFrame <= bytes.size(); ++k) {
        double white = 0;
        for (int x = 0; x < 720; ++x)
            white += std::clamp((static_cast<unsigned char>(bytes[k * kFrame + 288 * 720 + x]) - 16) / 219.0, 0.0, 1.0);
        // Segment a's picture 10 + k, then segment b's picture 15 + (k - 25).
        const double want = k < 25 ? 20 + 4 * (10 + k + 1) : 300 + 4 * (15 + (k - 25) + 1);
        shown << k << ":" << std::lround(white) << " ";
        wrong += std::fabs(white - want) > 1.0;
    }
    EXPECT_EQ(wrong, 0) << "output frame:edge " << shown.str();
}

// An MPEG-2 transport stream whose pictures grow from 352x288 to 720x576 after 2 s: two
// recordings joined, the second's clock going on from the first's but overlapping it, as
// joins do (its first picture and 56 ms of its sound have times the first one used). The
// change costs no sync and adds no frame.
TEST(Timing, PictureSizeChangeAtAJoinKeepsSyncAndFrames)
{
    SyncClipSpec small = twoSeconds("size_small.ts");
    small.width = 352;
    small.height = 288;
    small.videoCodec = {"-c:v", "mpeg2video", "-q:v", "3", "-g", "12", "-bf", "2"};
    small.audioCodec = {"-c:a", "mp2", "-b:a", "192k"};
    SyncClipSpec large = small;
    large.name = "size_large.ts";
    large.width = 720;
    large.height = 576;
    large.audioCodec.insert(large.audioCodec.end(), {"-output_ts_offset", "2"});
    const std::string a = kxsync::makeSyncClip(small), b = kxsync::makeSyncClip(large);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // Each part is in sync (ffmpeg's measurement starts its filters again at a change of
    // size, so the parts are measured one by one).
    for (const std::string& part : {a, b}) {
        const kxsync::SyncReport in = kxsync::measureSync(part);
        ASSERT_EQ(in.offsets.size(), 2u) << kxsync::describe(in);
        ASSERT_LE(in.worst(), 0.015) << kxsync::describe(in);
    }
    const double second = kxfix::probeDouble(b, "v:0", "stream=start_time") - kxfix::probeDouble(a, "v:0", "stream=start_time");
    const double secondSound = kxfix::probeDouble(b, "a:0", "stream=start_time") - kxfix::probeDouble(a, "a:0", "stream=start_time");
    // The second part's first picture takes the time of the first part's last one, its
    // sound starts before the first part's 2 s of sound end.
    ASSERT_GT(2.0 - second, 0.02);
    ASSERT_GT(2.0 - secondSound, 0.02);
    const std::string joined = kxfix::path("size_change.ts");
    {
        std::ofstream o(joined, std::ios::binary);
        o << kxfix::contents(a) << kxfix::contents(b);
    }
    ASSERT_EQ(kxfix::probe(joined, "v:0", "stream=width"), "352");
    SyncClipSpec whole = small;
    whole.events = {0.6, 1.4, second + 0.6, second + 1.4};
    for (int profile : {kMpeg1Ps, kDvdPs}) {
        SCOPED_TRACE(profile == kDvdPs ? "DVD" : "MPEG-1");
        const std::string out = freshDir("size_change_" + std::to_string(profile)) + "/out.mpg";
        Job j = openJob(joined, profile, out);
        ASSERT_EQ(run(j), "");
        expectInSync(out, whole, 25, second + 2.0);
    }
}

// ------------------------------------------------------------------ frame rates

// A 29.97 fps source made into 25 fps: every output frame shows the source picture nearest
// its time (either of two equally near ones), never one a frame early or late. The source's
// picture n shows an edge (white left of it) at 24 + 4n pixels (the overlay counts its
// pictures from 1); 720x576 with 16:15 pixels, the shape of the capture output's
// uncompressed pictures, which are read as they are written.
TEST(Timing, FrameRateConversionShowsTheNearestPicture)
{
    loadPlugins();
    const std::string src =
        kxfix::make("edge_2997.mkv", {"-f", "lavfi", "-i",
                                      "color=c=white:s=720x576:r=30000/1001:d=2[w];color=c=black:s=720x576:r=30000/"
                                      "1001:d=2[b];[b][w]overlay=x='20+4*n-720':eval=frame,setsar=16/15",
                                      "-c:v", "ffv1", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(src.empty());
    constexpr int kCapture = 0x216000F; // uncompressed 720x576 pictures at 25 fps
    const std::string out = freshDir("rate_2997") + "/out.yuv";
    Job j = openJob(src, kCapture, out);
    ASSERT_EQ(j.out->videoEncoder(0)->getParam("width").asInt(), 720);
    ASSERT_EQ(j.out->videoEncoder(0)->getParam("height").asInt(), 576);
    ASSERT_EQ(run(j, ProcessParams(), true, false), "");
    const std::string bytes = kxfix::contents(out);
    constexpr size_t kFrame = 720 * 576 * 3 / 2;
    ASSERT_NEAR(static_cast<double>(bytes.size() / kFrame), 50, 1);
    std::ostringstream shown;
    int wrong = 0;
    for (size_t k = 0; (k + 1) * kFrame <= bytes.size(); ++k) {
        double white = 0;
        for (int x = 0; x < 720; ++x)
            white += std::clamp((static_cast<unsigned char>(bytes[k * kFrame + 288 * 720 + x]) - 16) / 219.0, 0.0, 1.0);
        const double picture = (white - 24) / 4; // the source picture the frame shows
        const double nearest = k * 30000.0 / 1001 / 25;
        shown << k << ":" << std::lround(picture) << " ";
        const bool tie = std::fabs(nearest - std::floor(nearest) - 0.5) < 0.02;
        if (tie ? std::fabs(picture - nearest) > 0.6 : std::lround(picture) != std::lround(nearest))
            ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "output frame:source picture " << shown.str();
}

// ------------------------------------------------------------------ broken timestamps

TEST(Timing, TimestampsThatGoBackAreReadOnInOrderWithOneWarning)
{
    // Two transport streams glued together: the second half's clock starts again at zero.
    SyncClipSpec a = twoSeconds("half.ts");
    a.videoCodec = {"-c:v", "mpeg2video", "-q:v", "4", "-g", "12", "-bf", "0"};
    a.audioCodec = {"-c:a", "mp2", "-b:a", "192k"};
    const std::string half = kxsync::makeSyncClip(a);
    ASSERT_FALSE(half.empty());
    const std::string glued = kxfix::path("glued.ts");
    {
        const std::string bytes = kxfix::wholeFile(half);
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
    EXPECT_EQ(warnings, 2); // once for the video, once for the audio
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

} // namespace
