// Frame-exact seeking over a table of clips (program and transport streams, MP4, open GOPs,
// B-pyramids, interlaced pictures, late and jumping timestamps, a clock that steps back, key
// flags that lie or are missing): every seek gives the picture a sequential decode gives at
// that position, bit for bit, and says so; steps forward and back do too; damaged, cut and
// overrun streams end their seeks and never label another picture as the one sought.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include "decode_test_util.h"
#include "kx_damaged_media.h"

using kxtest::PipePtr;

namespace seektest {

// --- Clips ------------------------------------------------------------------------------------

std::string lavfi(int w, int h, double seconds)
{
    return "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25:duration=" +
           std::to_string(seconds);
}

// MPEG-2 program stream, GOP 15 with two B pictures, interlaced (field motion and DCT),
// half a minute long.
std::string ps15()
{
    return kxfix::make("seek_ps15.mpg", {"-f", "lavfi", "-i", lavfi(176, 144, 30), "-c:v", "mpeg2video", "-q:v",
                                         "5", "-g", "15", "-bf", "2", "-flags", "+ilme+ildct", "-top", "1",
                                         "-an", "-f", "vob"});
}

// MPEG-2 program stream with GOPs of 298 pictures.
std::string ps298()
{
    return kxfix::make("seek_ps298.mpg", {"-f", "lavfi", "-i", lavfi(160, 120, 14), "-c:v", "mpeg2video",
                                          "-q:v", "5", "-g", "298", "-bf", "2", "-an", "-f", "vob"});
}

// H.264 with GOPs of 250 pictures and a pyramid of three B pictures, in MP4.
std::string h264Mp4()
{
    return kxfix::make("seek_h264.mp4", {"-f", "lavfi", "-i", lavfi(160, 120, 12), "-c:v", "libx264",
                                         "-preset", "veryfast", "-bf", "3", "-x264-params", "b-pyramid=normal",
                                         "-g", "250", "-keyint_min", "250", "-sc_threshold", "0", "-pix_fmt",
                                         "yuv420p", "-an"});
}

// The same pictures in a transport stream.
std::string h264Ts()
{
    const std::string mp4 = h264Mp4();
    return mp4.empty() ? std::string() : kxfix::make("seek_h264.ts", {"-i", mp4, "-c", "copy", "-f", "mpegts"});
}

// MPEG-2 in a transport stream with open GOPs: the B pictures coded after each I picture
// show before it and refer to the GOP before.
std::string mpeg2OpenGopTs()
{
    return kxfix::make("seek_open.ts", {"-f", "lavfi", "-i", lavfi(176, 144, 4), "-c:v", "mpeg2video", "-q:v",
                                        "5", "-g", "12", "-bf", "2", "-an", "-f", "mpegts"});
}

// H.264 with open GOPs: I pictures that are recovery points, not IDR pictures.
std::string h264OpenGopTs()
{
    return kxfix::make("seek_h264open.ts", {"-f", "lavfi", "-i", lavfi(160, 120, 8), "-c:v", "libx264",
                                            "-preset", "veryfast", "-g", "50", "-x264-params", "open-gop=1",
                                            "-pix_fmt", "yuv420p", "-an", "-f", "mpegts"});
}

// MPEG-2 with open GOPs whose GOP headers say they are closed (as some encoders write
// them): after a seek to an I picture the decoder shows the B pictures coded after it and
// shown before it, made from a grey picture in place of the GOP before. A seek must not
// keep them as the pictures of their places (for the steps back that follow).
std::string mpeg2FlaggedClosedTs()
{
    const std::string es = kxfix::make("seek_flagged.m2v", {"-f", "lavfi", "-i", lavfi(176, 144, 4), "-c:v",
                                                            "mpeg2video", "-q:v", "5", "-g", "12", "-bf", "2",
                                                            "-an", "-f", "mpeg2video"});
    if (es.empty())
        return {};
    const std::string closed = kxfix::path("seek_flagged_closed.m2v");
    if (!std::filesystem::exists(closed)) {
        std::string bytes = kxfix::contents(es);
        const std::string gop("\x00\x00\x01\xB8", 4);
        // The closed_gop bit follows the header's 25-bit time code.
        for (size_t at = bytes.find(gop); at != std::string::npos && at + 7 < bytes.size();
             at = bytes.find(gop, at + 4))
            bytes[at + 7] = static_cast<char>(bytes[at + 7] | 0x40);
        std::ofstream(closed, std::ios::binary) << bytes;
    }
    return kxfix::make("seek_flagged.ts",
                       {"-fflags", "+genpts", "-r", "25", "-i", closed, "-c", "copy", "-f", "mpegts"});
}

// Interlaced H.264 (field and frame macroblock pairs), top field first.
std::string h264InterlacedTs()
{
    return kxfix::make("seek_h264i.ts", {"-f", "lavfi", "-i", lavfi(176, 144, 4), "-c:v", "libx264", "-preset",
                                         "veryfast", "-g", "25", "-flags", "+ildct", "-x264-params", "tff=1",
                                         "-pix_fmt", "yuv420p", "-an", "-f", "mpegts"});
}

// Sound from the start, the pictures half a second later, the whole stream ten minutes in.
std::string lateStartTs()
{
    return kxfix::make("seek_late.ts",
                       {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=5", "-itsoffset",
                        "0.52", "-f", "lavfi", "-i", lavfi(160, 120, 4), "-map", "1:v", "-map", "0:a", "-c:v",
                        "mpeg2video", "-q:v", "5", "-g", "15", "-bf", "2", "-c:a", "mp2", "-output_ts_offset",
                        "600", "-f", "mpegts"});
}

// Timestamps that wrap (33 bits at 90 kHz) two seconds in.
std::string wrapTs()
{
    return kxfix::make("seek_wrap.ts", {"-f", "lavfi", "-i", lavfi(160, 120, 5), "-c:v", "mpeg2video", "-q:v",
                                        "5", "-g", "15", "-bf", "2", "-output_ts_offset", "95441.5", "-an", "-f",
                                        "mpegts"});
}

// Timestamps that jump: a second missing after picture 60 (the pictures are not repeated).
std::string jumpTs()
{
    return kxfix::make("seek_jump.ts", {"-f", "lavfi", "-i", lavfi(160, 120, 5), "-vf",
                                        "setpts=PTS+gte(N\\,60)*25", "-fps_mode", "passthrough", "-c:v",
                                        "libx264", "-preset", "veryfast", "-g", "40", "-pix_fmt", "yuv420p",
                                        "-an", "-f", "mpegts"});
}

// H.264 with intra refresh: after the first picture no picture is coded whole, and the
// recovery points flagged as key pictures are P pictures.
std::string intraRefreshTs()
{
    return kxfix::make("seek_refresh.ts", {"-f", "lavfi", "-i", lavfi(160, 120, 6), "-c:v", "libx264",
                                           "-preset", "veryfast", "-g", "30", "-x264-params", "intra-refresh=1",
                                           "-pix_fmt", "yuv420p", "-an", "-f", "mpegts"});
}

// Elementary streams: no container times, no index.
std::string mpeg2Es()
{
    return kxfix::make("seek_es.m2v", {"-f", "lavfi", "-i", lavfi(176, 144, 4), "-c:v", "mpeg2video", "-q:v", "5",
                                       "-g", "12", "-bf", "2", "-f", "mpeg2video"});
}

std::string h264Es()
{
    return kxfix::make("seek_es.h264", {"-f", "lavfi", "-i", lavfi(160, 120, 6), "-c:v", "libx264", "-preset",
                                        "veryfast", "-g", "50", "-pix_fmt", "yuv420p", "-f", "h264"});
}

// A transport stream without its first fifth (cut at a packet boundary).
std::string withoutHead(const std::string& name, const std::string& src)
{
    const std::string out = kxfix::path(name);
    if (std::filesystem::exists(out))
        return out;
    if (src.empty())
        return {};
    const std::string bytes = kxfix::contents(src);
    const size_t cut = bytes.size() / 5 / 188 * 188;
    std::ofstream(out, std::ios::binary) << bytes.substr(cut);
    return out;
}

// The intra-refresh stream without its first second: no clean key picture at all.
std::string noKeyTs()
{
    return withoutHead("seek_nokey.ts", intraRefreshTs());
}

// The same without its recovery points (SEI units dropped): no packet is flagged as key,
// and nothing tells the decoder where a picture is whole again.
std::string noKeyFlagTs()
{
    return withoutHead("seek_nokeyflag.ts",
                       kxfix::make("seek_refresh_nosei.ts",
                                   {"-f", "lavfi", "-i", lavfi(160, 120, 6), "-c:v", "libx264", "-preset",
                                    "veryfast", "-g", "30", "-x264-params", "intra-refresh=1", "-pix_fmt",
                                    "yuv420p", "-bsf:v", "filter_units=remove_types=6", "-an", "-f", "mpegts"}));
}

// A transport stream whose video is stamped anew from a time on: the PES packets of its
// first video stream timed more than `after` after its first one (90 kHz ticks) have their
// times moved by `by`, the rest of the file kept as it is.
std::string restamped(const std::string& name, const std::string& src, int64_t after, int64_t by)
{
    const std::string out = kxfix::path(name);
    if (std::filesystem::exists(out))
        return out;
    if (src.empty())
        return {};
    std::string bytes = kxfix::contents(src);
    auto* b = reinterpret_cast<unsigned char*>(bytes.data());
    auto timeAt = [&](size_t at) {
        return (int64_t(b[at] & 0x0E) << 29) | (int64_t(b[at + 1]) << 22) | (int64_t(b[at + 2] & 0xFE) << 14) |
               (int64_t(b[at + 3]) << 7) | (b[at + 4] >> 1);
    };
    auto move = [&](size_t at) {
        const int64_t t = (timeAt(at) + by) & ((int64_t(1) << 33) - 1);
        b[at] = static_cast<unsigned char>((b[at] & 0xF0) | ((t >> 29) & 0x0E) | 1);
        b[at + 1] = static_cast<unsigned char>(t >> 22);
        b[at + 2] = static_cast<unsigned char>(((t >> 14) & 0xFE) | 1);
        b[at + 3] = static_cast<unsigned char>(t >> 7);
        b[at + 4] = static_cast<unsigned char>(((t << 1) & 0xFE) | 1);
    };
    int pid = -1;
    int64_t first = -1;
    for (size_t p = 0; p + 188 <= bytes.size(); p += 188) {
        const int control = (b[p + 3] >> 4) & 3;
        const size_t pes = p + ((control & 2) ? 5 + size_t(b[p + 4]) : 4);
        if (b[p] != 0x47 || !(b[p + 1] & 0x40) || !(control & 1) || pes + 19 > p + 188)
            continue;
        const unsigned char* h = b + pes;
        const int thisPid = ((b[p + 1] & 0x1F) << 8) | b[p + 2];
        // A video PES header with its presentation time (and its decoding time, when flagged).
        if (h[0] != 0 || h[1] != 0 || h[2] != 1 || (h[3] & 0xF0) != 0xE0 || !(h[7] & 0x80) ||
            (pid >= 0 && thisPid != pid))
            continue;
        pid = thisPid;
        if (first < 0)
            first = timeAt(pes + 9);
        if (timeAt(pes + 9) - first <= after)
            continue;
        move(pes + 9);
        if (h[7] & 0x40)
            move(pes + 14);
    }
    std::ofstream(out, std::ios::binary) << bytes;
    return out;
}

// A capture whose clock stepped back by 9.5 pictures right after the key picture at one
// second: the pictures after that one are stamped before it, among pictures shown earlier.
std::string clockStepTs()
{
    const std::string src = kxfix::make("seek_step_src.ts", {"-f", "lavfi", "-i", lavfi(160, 120, 3), "-c:v",
                                                             "libx264", "-preset", "veryfast", "-bf", "0", "-g",
                                                             "25", "-sc_threshold", "0", "-pix_fmt", "yuv420p",
                                                             "-an", "-f", "mpegts"});
    return restamped("seek_step.ts", src, 90000, -(9 * 3600 + 1800));
}

// A clip cut at three fifths of its length (in the middle of a GOP).
std::string cutAt(const std::string& name, const std::string& src)
{
    const std::string out = kxfix::path(name);
    if (std::filesystem::exists(out))
        return out;
    if (src.empty())
        return {};
    const std::string bytes = kxfix::contents(src);
    std::ofstream(out, std::ios::binary) << bytes.substr(0, bytes.size() * 3 / 5);
    return out;
}

// --- Reference: the sequential decode -------------------------------------------------------

struct Picture {
    int64_t position;
    bool key;
    std::vector<uint8_t> bytes;
};

std::vector<Picture> decodeAll(const std::string& file)
{
    std::vector<Picture> out;
    PipePtr p = kxtest::open(file);
    if (!p || !p->enableStream(KX_STREAM_VIDEO, 0))
        return out;
    // A bound far above every clip's length.
    while (out.size() < 5000 && p->decodeFrame(0) == 0) {
        std::lock_guard<std::mutex> g(p->frameLock());
        const KxFrame* f = p->currentFrame(0);
        if (!f)
            break;
        const AVFrame* av = f->avframe();
        out.push_back({f->position, av && av->pict_type == AV_PICTURE_TYPE_I, kxtest::pictureBytes(*f)});
    }
    return out;
}

// Where a seek left the pipe: its result, the current picture's position and bytes.
struct Landing {
    int result;
    int64_t position;
    std::vector<uint8_t> bytes;
};

Landing seekTo(KxDecodePipe& p, int64_t target)
{
    Landing l{p.seekFrame(target, 0), -1, {}};
    std::lock_guard<std::mutex> g(p.frameLock());
    if (const KxFrame* f = p.currentFrame(0)) {
        l.position = f->position;
        l.bytes = kxtest::pictureBytes(*f);
    }
    return l;
}

Landing next(KxDecodePipe& p)
{
    Landing l{p.decodeFrame(0), -1, {}};
    std::lock_guard<std::mutex> g(p.frameLock());
    if (const KxFrame* f = p.currentFrame(0)) {
        l.position = f->position;
        l.bytes = kxtest::pictureBytes(*f);
    }
    return l;
}

// Index of the reference picture at a position, -1 when none has it.
int indexOf(const std::vector<Picture>& ref, int64_t position)
{
    auto it = std::lower_bound(ref.begin(), ref.end(), position,
                               [](const Picture& p, int64_t v) { return p.position < v; });
    return it != ref.end() && it->position == position ? static_cast<int>(it - ref.begin()) : -1;
}

// The picture at reference index i, exactly.
::testing::AssertionResult exact(const Landing& l, const std::vector<Picture>& ref, int i)
{
    if (l.result != 0)
        return ::testing::AssertionFailure() << "seek to " << ref[i].position << " failed (" << l.result << ")";
    if (l.position != ref[i].position)
        return ::testing::AssertionFailure() << "sought " << ref[i].position << ", got " << l.position;
    if (l.bytes != ref[i].bytes)
        return ::testing::AssertionFailure() << "picture " << ref[i].position << " differs from the sequential decode";
    return ::testing::AssertionSuccess();
}

// Never another picture labelled as the target: whatever the result, a current picture
// carrying a position is the reference's picture at that position (bit for bit where it
// is one of the reference's first `exactUpTo` pictures).
::testing::AssertionResult honest(const Landing& l, const std::vector<Picture>& ref, int64_t target,
                                  size_t exactUpTo = SIZE_MAX)
{
    if (l.result == 0 && l.position != target) {
        // A target with no picture (a hole in the timestamps): the next one that exists.
        auto it = std::lower_bound(ref.begin(), ref.end(), target,
                                   [](const Picture& p, int64_t v) { return p.position < v; });
        if (it == ref.end() || it->position != l.position)
            return ::testing::AssertionFailure() << "sought " << target << ", reported success with " << l.position;
    }
    if (l.position < 0)
        return ::testing::AssertionSuccess();
    const int i = indexOf(ref, l.position);
    if (i < 0)
        return ::testing::AssertionFailure() << "sought " << target << ", got a picture labelled " << l.position
                                             << " that the sequential decode does not have";
    if (l.bytes != ref[i].bytes && static_cast<size_t>(i) < exactUpTo)
        return ::testing::AssertionFailure() << "sought " << target << ", the picture labelled " << l.position
                                             << " differs from the sequential decode";
    return ::testing::AssertionSuccess();
}

// --- Good clips -------------------------------------------------------------------------------

struct SeekClip {
    const char* name;
    std::function<std::string()> file;
    bool gaps; // the positions have holes (jumping timestamps)
    // The clock steps back: the sequential decode gives pictures timed before one it gave
    // earlier, which no position stands for (they are left out of the reference).
    bool stepsBack = false;
};

void PrintTo(const SeekClip& c, std::ostream* os)
{
    *os << c.name;
}

const SeekClip kSeekClips[] = {
    {"Mpeg2PsGop15Interlaced", ps15, false},
    {"Mpeg2PsGop298", ps298, false},
    {"H264Mp4Gop250Pyramid", h264Mp4, false},
    {"H264TsGop250Pyramid", h264Ts, false},
    {"Mpeg2TsOpenGop", mpeg2OpenGopTs, false},
    {"H264TsOpenGop", h264OpenGopTs, false},
    {"Mpeg2TsLeadingPicturesShown", mpeg2FlaggedClosedTs, false},
    {"H264TsInterlaced", h264InterlacedTs, false},
    {"Mpeg2TsLateStart", lateStartTs, false},
    {"Mpeg2TsWrappingTimestamps", wrapTs, false},
    {"H264TsJumpingTimestamps", jumpTs, true},
    {"Mpeg2ElementaryStream", mpeg2Es, false},
    {"H264ElementaryStream", h264Es, false},
    {"H264TsIntraRefresh", intraRefreshTs, false},
    {"H264TsWithoutCleanKey", noKeyTs, false},
    {"H264TsClockStepsBack", clockStepTs, false, true},
};

// The sequential decode of each clip, made once per test program.
const std::vector<Picture>& reference(const std::string& file)
{
    static std::map<std::string, std::vector<Picture>> decoded;
    auto it = decoded.find(file);
    if (it == decoded.end())
        it = decoded.emplace(file, decodeAll(file)).first;
    return it->second;
}

class SeekClipTest : public ::testing::TestWithParam<SeekClip> {
protected:
    void SetUp() override
    {
        file = GetParam().file();
        ASSERT_FALSE(file.empty()) << "ffmpeg could not make the clip";
        for (const Picture& p : reference(file))
            if (!GetParam().stepsBack || ref.empty() || p.position > ref.back().position)
                ref.push_back(p);
        ASSERT_GT(ref.size(), 30u);
        if (GetParam().stepsBack) {
            ASSERT_LT(ref.size(), reference(file).size()) << "the sequential decode goes back";
        }
        for (size_t i = 1; i < ref.size(); ++i)
            ASSERT_LT(ref[i - 1].position, ref[i].position) << "sequential positions rise";
        if (!GetParam().gaps) {
            ASSERT_EQ(ref.back().position, static_cast<int64_t>(ref.size()) - 1) << "no holes";
        }
        seek = kxtest::open(file);
        ASSERT_TRUE(seek && seek->enableStream(KX_STREAM_VIDEO, 0));
    }

    // Seeded random indexes, and those around intra pictures (the last pictures of a GOP,
    // the intra picture, the pictures shown before it in an open GOP; of a dozen intra
    // pictures spread over the clip, the last one among them), in random order.
    std::vector<int> targets(unsigned seed, int randomCount) const
    {
        std::mt19937 rng(seed);
        std::vector<int> out, intra;
        const int n = static_cast<int>(ref.size());
        for (int i = 0; i < n; ++i)
            if (ref[i].key)
                intra.push_back(i);
        const size_t every = intra.size() / 12 + 1;
        for (size_t k = 0; k < intra.size(); ++k)
            if (k % every == 0 || k + 1 == intra.size())
                for (int d = -3; d <= 1; ++d)
                    if (intra[k] + d >= 0 && intra[k] + d < n)
                        out.push_back(intra[k] + d);
        std::uniform_int_distribution<int> pick(0, n - 1);
        for (int k = 0; k < randomCount; ++k)
            out.push_back(pick(rng));
        out.push_back(0);
        out.push_back(n - 1);
        std::shuffle(out.begin(), out.end(), rng);
        return out;
    }

    std::string file;
    std::vector<Picture> ref;
    PipePtr seek;
};

class SeekExact : public SeekClipTest {};
class SeekSteps : public SeekClipTest {};
class SeekPastTheEnd : public SeekClipTest {};

TEST_P(SeekExact, EveryTargetGivesThePictureOfTheSequentialDecode)
{
    int64_t before = -1;
    for (int i : targets(20240611u, 30)) {
        SCOPED_TRACE(::testing::Message() << "from " << before << " to " << ref[i].position);
        ASSERT_TRUE(exact(seekTo(*seek, ref[i].position), ref, i));
        before = ref[i].position;
    }
}

TEST_P(SeekSteps, ForwardAndBackAndDecodingOnStayExact)
{
    std::mt19937 rng(7u);
    const int n = static_cast<int>(ref.size());
    std::uniform_int_distribution<int> pick(3, n - 4);
    for (int round = 0; round < 6; ++round) {
        const int i = pick(rng);
        SCOPED_TRACE(ref[i].position);
        // There forward by three, decoding on past two pictures (which are left out when
        // nothing refers to them: the steps back below come to them).
        ASSERT_TRUE(exact(seekTo(*seek, ref[i - 3].position), ref, i - 3));
        ASSERT_TRUE(exact(seekTo(*seek, ref[i].position), ref, i));
        // Forward by one and two, back by one, two and three.
        for (int j : {i + 1, i + 3, i + 2, i + 1, i, i - 1, i - 2, i - 3}) {
            ASSERT_TRUE(exact(seekTo(*seek, ref[j].position), ref, j)) << "step to " << ref[j].position;
        }
        // Decoding goes on from a picture reached by stepping back.
        for (int j = i - 2; j <= i + 2; ++j) {
            const Landing l = next(*seek);
            ASSERT_EQ(l.result, 0);
            EXPECT_EQ(l.position, ref[j].position);
            ASSERT_TRUE(l.bytes == ref[j].bytes) << "decoded on to " << ref[j].position;
        }
    }
    // Stepping back over a whole GOP, one picture at a time.
    const int from = std::min(n - 1, 40);
    ASSERT_TRUE(exact(seekTo(*seek, ref[from].position), ref, from));
    for (int j = from - 1; j >= 0; --j)
        ASSERT_TRUE(exact(seekTo(*seek, ref[j].position), ref, j));
}

TEST_P(SeekPastTheEnd, EndsTheSeekWithoutALabelledPictureAndSeekingGoesOn)
{
    const int64_t last = ref.back().position;
    const int mid = static_cast<int>(ref.size()) / 2;
    for (int64_t target : {last + 1, last + 40, int64_t(1) << 40}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(exact(seekTo(*seek, ref[mid].position), ref, mid));
        const Landing l = seekTo(*seek, target);
        EXPECT_NE(l.result, 0);
        EXPECT_TRUE(honest(l, ref, target));
        // The pipe still seeks exactly afterwards, also a few pictures on from where it was.
        EXPECT_TRUE(exact(seekTo(*seek, ref[mid + 3].position), ref, mid + 3));
        EXPECT_TRUE(exact(seekTo(*seek, ref[mid - 1].position), ref, mid - 1));
    }
    EXPECT_NE(seek->seekFrame(-1, 0), 0);
}

std::string clipName(const ::testing::TestParamInfo<SeekClip>& i)
{
    return i.param.name;
}

INSTANTIATE_TEST_SUITE_P(Clips, SeekExact, ::testing::ValuesIn(kSeekClips), clipName);
INSTANTIATE_TEST_SUITE_P(Clips, SeekSteps, ::testing::ValuesIn(kSeekClips), clipName);
INSTANTIATE_TEST_SUITE_P(Clips, SeekPastTheEnd, ::testing::ValuesIn(kSeekClips), clipName);

TEST(SeekGaps, ATargetInAHoleGivesTheNextPicture)
{
    const std::string file = jumpTs();
    ASSERT_FALSE(file.empty());
    const std::vector<Picture>& ref = reference(file);
    ASSERT_GT(ref.size(), 100u);
    // The second missing after picture 60.
    ASSERT_EQ(ref[59].position, 59);
    ASSERT_EQ(ref[60].position, 85);
    PipePtr p = kxtest::open(file);
    ASSERT_TRUE(p && p->enableStream(KX_STREAM_VIDEO, 0));
    for (int64_t target : {70, 61, 84, 75}) {
        SCOPED_TRACE(target);
        const Landing l = seekTo(*p, target);
        EXPECT_EQ(l.result, 0);
        EXPECT_EQ(l.position, 85);
        EXPECT_TRUE(l.bytes == ref[60].bytes);
        // And back before the hole.
        EXPECT_TRUE(exact(seekTo(*p, 57), ref, 57));
    }
}

// --- Leading pictures shown after a seek ------------------------------------------------------

// The table's clip with GOPs flagged closed does what it is there for: read and decoded
// from its second key packet on, the first pictures its decoder gives are shown before
// that key picture.
TEST(SeekLeadingPictures, TheDecoderShowsThemAfterASeekToTheirKey)
{
    const std::string file = mpeg2FlaggedClosedTs();
    ASSERT_FALSE(file.empty());
    AVFormatContext* opened = nullptr;
    ASSERT_EQ(avformat_open_input(&opened, file.c_str(), nullptr, nullptr), 0);
    const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> fmt(
        opened, [](AVFormatContext* c) { avformat_close_input(&c); });
    ASSERT_GE(avformat_find_stream_info(fmt.get(), nullptr), 0);
    const int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(index, 0);
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id);
    ASSERT_TRUE(codec);
    const std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> dec(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    ASSERT_TRUE(dec);
    ASSERT_GE(avcodec_parameters_to_context(dec.get(), fmt->streams[index]->codecpar), 0);
    ASSERT_EQ(avcodec_open2(dec.get(), codec, nullptr), 0);
    const std::unique_ptr<AVPacket, void (*)(AVPacket*)> pkt(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    const std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    ASSERT_TRUE(pkt && frame);
    int keys = 0;
    int64_t keyPts = AV_NOPTS_VALUE;
    std::vector<int64_t> shown;
    while (shown.size() < 4 && av_read_frame(fmt.get(), pkt.get()) >= 0) {
        const bool mine = pkt->stream_index == index;
        if (mine && (pkt->flags & AV_PKT_FLAG_KEY) && ++keys == 2)
            keyPts = pkt->pts;
        if (mine && keys >= 2 && avcodec_send_packet(dec.get(), pkt.get()) >= 0)
            while (avcodec_receive_frame(dec.get(), frame.get()) == 0)
                shown.push_back(frame->best_effort_timestamp);
        av_packet_unref(pkt.get());
    }
    ASSERT_NE(keyPts, AV_NOPTS_VALUE) << "a second key picture";
    ASSERT_GE(shown.size(), 3u);
    EXPECT_LT(shown[0], keyPts) << "the first picture the decoder gives is shown before its key picture";
    EXPECT_LT(shown[1], keyPts);
}

// --- A stream without any key flag -----------------------------------------------------------

TEST(SeekWithoutKeyFlags, EverySeekEndsAndNoneLabelsAPictureItDoesNotHave)
{
    const std::string file = noKeyFlagTs();
    ASSERT_FALSE(file.empty());
    std::string flags;
    ASSERT_EQ(kxfix::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags",
                          "-of", "csv=p=0", file},
                         &flags),
              0);
    ASSERT_NE(flags.find('_'), std::string::npos) << "the clip has packets";
    ASSERT_EQ(flags.find('K'), std::string::npos) << "no packet is flagged as key";
    // Whatever the sequential decode gives (with nothing flagged, the decoder may give no
    // picture at all), a seek gives that or says it cannot.
    const std::vector<Picture> ref = decodeAll(file);
    PipePtr p = kxtest::open(file);
    if (!p)
        return; // refused on opening: said so
    ASSERT_TRUE(p->enableStream(KX_STREAM_VIDEO, 0));
    const int64_t frames = p->nrFrames(0);
    for (int64_t target : {int64_t(0), int64_t(1), frames / 2, int64_t(12), frames - 1, frames + 5,
                           int64_t(1) << 40, frames / 3}) {
        SCOPED_TRACE(target);
        const Landing l = seekTo(*p, target);
        EXPECT_TRUE(honest(l, ref, target));
        if (ref.empty()) {
            EXPECT_NE(l.result, 0);
        }
    }
}

// --- Damaged, cut and overrun streams --------------------------------------------------------

// How far a seek's pictures are compared bit for bit with the sequential decode. A
// decoder on one thread (MPEG-2) conceals damage the same way every time. One decoding
// pictures on several threads (H.264, MPEG-4) conceals it depending on which thread had
// which picture before, and does not flag it: pictures it may have concealed are compared
// by their labels only.
enum class Concealed {
    Repeatably, // every picture, bit for bit
    AtTheCut,   // all but the last pictures (the cut ones and those shown around them)
    Anywhere,   // labels only
};

struct DamagedClip {
    const char* name;
    std::function<std::string()> file;
    Concealed concealed;
};

// The last pictures a cut may have left concealed: the cut one and the B pictures shown
// before it.
constexpr size_t kCutTail = 8;

void PrintTo(const DamagedClip& c, std::ostream* os)
{
    *os << c.name;
}

const kxfix::DamagedFile& damagedFile(const std::string& name)
{
    static const std::vector<kxfix::DamagedFile> files = kxfix::damagedFiles();
    for (const kxfix::DamagedFile& f : files)
        if (f.name == name)
            return f;
    static const kxfix::DamagedFile none;
    return none;
}

const DamagedClip kDamagedClips[] = {
    {"ProgramStreamCut", [] { return cutAt("seek_cut.mpg", ps298()); }, Concealed::Repeatably},
    {"TransportStreamCut", [] { return cutAt("seek_cut.ts", h264Ts()); }, Concealed::AtTheCut},
    {"ProgramStreamCorrupt", [] { return damagedFile("psCorruptMiddle").path; }, Concealed::Repeatably},
    {"Mp4Corrupt", [] { return damagedFile("mp4CorruptMiddle").path; }, Concealed::Anywhere},
    {"Mp4IndexPromisesMore", [] { return damagedFile("mp4IndexPromisesMore").path; }, Concealed::AtTheCut},
    {"MatroskaCut", [] { return damagedFile("mkvCutAt50").path; }, Concealed::AtTheCut},
};

class SeekDamaged : public ::testing::TestWithParam<DamagedClip> {};

TEST_P(SeekDamaged, EverySeekEndsAndNeverLabelsAnotherPicture)
{
    const std::string file = GetParam().file();
    ASSERT_FALSE(file.empty());
    const std::vector<Picture> ref = decodeAll(file);
    ASSERT_FALSE(ref.empty()) << "the sequential decode reads some pictures";
    PipePtr p = kxtest::open(file);
    ASSERT_TRUE(p && p->enableStream(KX_STREAM_VIDEO, 0));
    // Positions the sequential decode gave (seeded, at random; the last ones), then beyond
    // its end and the promised end.
    std::vector<int64_t> targets;
    std::mt19937 rng(3u);
    std::uniform_int_distribution<size_t> pick(0, ref.size() - 1);
    for (int k = 0; k < 40; ++k)
        targets.push_back(ref[pick(rng)].position);
    for (size_t k = ref.size() > 3 ? ref.size() - 3 : 0; k < ref.size(); ++k)
        targets.push_back(ref[k].position);
    const int64_t last = ref.back().position;
    for (int64_t t : {last + 1, last + 30, static_cast<int64_t>(p->nrFrames(0)) - 1, last, int64_t(0)})
        targets.push_back(t);
    const Concealed concealed = GetParam().concealed;
    const size_t exactUpTo = concealed == Concealed::Repeatably ? SIZE_MAX
                             : concealed == Concealed::AtTheCut ? ref.size() - std::min(ref.size(), kCutTail)
                                                                : 0;
    int exactCount = 0;
    for (int64_t t : targets) {
        SCOPED_TRACE(t);
        const Landing l = seekTo(*p, t);
        ASSERT_TRUE(honest(l, ref, t, exactUpTo));
        if (l.result == 0 && l.position == t)
            ++exactCount;
    }
    // Most of what the sequential decode reads is found again.
    EXPECT_GE(exactCount, 20);
}

INSTANTIATE_TEST_SUITE_P(Clips, SeekDamaged, ::testing::ValuesIn(kDamagedClips),
                         [](const ::testing::TestParamInfo<DamagedClip>& i) { return std::string(i.param.name); });

} // namespace seektest
