// Picture shape and format fidelity: non-square pixels, turned (display matrix) pictures,
// progressive HD, Blu-ray packets, lossless Motion JPEG 2000, WAVE and LPCM outputs, and the
// refusals before any file exists.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

#include "kx_read_file.h"
#include "kx_avsync.h"
#include "kx_fidelity.h"
#include "transcode_job.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/log.h"
#include "kxplugcore/transcoder.h"

namespace {

namespace fs = std::filesystem;
using namespace kxjob;
using kxfix::loadPlugins;
using kxsync::SyncClipSpec;

// ------------------------------------------------------------------ picture shape

// Where the picture lies in a frame (cropdetect on the decoded output): "w:h:x:y".
std::vector<int> pictureBox(const std::string& file)
{
    // ffmpeg reports on its error stream: a shell only redirects it (the names are arguments).
    const std::string log = kxfix::path("cropdetect.log");
    kxfix::run({"sh", "-c", "ffmpeg -nostdin -i \"$0\" -vf cropdetect=limit=24:round=2:reset=0 -f null - 2> \"$1\"",
                file, log});
    const std::string text = kxfix::wholeFile(log);
    const size_t at = text.rfind("crop=");
    if (at == std::string::npos)
        return {};
    int w = 0, h = 0, x = 0, y = 0;
    std::sscanf(text.c_str() + at, "crop=%d:%d:%d:%d", &w, &h, &x, &y);
    return {w, h, x, y};
}

TEST(PictureAndFormat, FourByThreeKeepsItsShapeInsideSixteenByNine)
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

TEST(PictureAndFormat, SixteenByNineIsLetterboxedInAFourByThreeDvdPicture)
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

// A picture of another shape goes between black bars of the DVD's 4:3 frame; the output is
// the source scaled and padded the same way (by ffmpeg), bars included, on every frame. The
// sources are interlaced 576-line clips (fields of a 50 Hz picture, bottom field first as
// the DVD's: other orders are FieldOrder's), as a camera gives them, and pictures whose
// scaled width or height is no multiple of the scaler's blocks.
struct BarsCase {
    const char* name;
    int width, height;
    const char* sar;
    const char* placement; // scale and pad of the source into 720x576
};

class FramedPicture : public ::testing::TestWithParam<BarsCase> {};

TEST_P(FramedPicture, MatchesTheSourceBetweenBlackBars)
{
    const BarsCase& c = GetParam();
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string src = kxfix::make(std::string("bars_") + c.name + ".mkv",
                                        {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=50:duration=1.2", "-vf",
                                         std::string("tinterlace=interleave_bottom,fieldorder=bff,setsar=") + c.sar,
                                         "-c:v", "ffv1", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(src.empty());
    const std::string out = freshDir(std::string("bars_") + c.name) + "/out.mpg";
    Job j = openJob(src, kDvdPs, out);
    ASSERT_EQ(run(j, ProcessParams(), true, false), "");
    ASSERT_EQ(kxfix::probe(out, "v:0", "stream=display_aspect_ratio"), "4:3");
    const kxfix::Source framed{{"-f", "lavfi", "-i", "movie='" + src + "'," + c.placement}};
    EXPECT_TRUE(kxfix::picturesMatch(out, framed, 720, 576, kxfix::pictureLimits(kxfix::Family::Mpeg12, 0.5), 30));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FramedPicture,
    ::testing::Values(BarsCase{"squarePixels", 720, 576, "1", "scale=676:576,pad=720:576:22:0"},
                      BarsCase{"portrait", 480, 576, "1", "scale=450:576,pad=720:576:134:0"},
                      // Pictures of another height are scaled field by field, into a
                      // rectangle whose place and height keep every field's lines.
                      BarsCase{"wide", 720, 576, "64/45", "scale=720:432:interl=1,pad=720:576:0:72"},
                      BarsCase{"cinema", 720, 576, "2", "scale=720:308:interl=1,pad=720:576:0:132"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureAndFormat, ProgressiveHdvIsCodedProgressive)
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

// ------------------------------------------------------------------ display turn

// A portrait picture (testsrc2, 9:16 on screen) stored turned or mirrored, with the display
// matrix that shows it upright again, as phones and cameras write their clips.
struct TurnCase {
    const char* name;
    const char* stored;    // ffmpeg filters that make the stored picture of the upright one
    int a, b, c, d;        // the display matrix
    int width, height;     // the upright picture
    double pixelAspect;    // its pixels' aspect
    const char* storedSar; // the stored pixels' aspect (ffmpeg syntax)
    const char* pixFmt = "yuv420p";
};

void PrintTo(const TurnCase& c, std::ostream* os)
{
    *os << c.name;
}

class TurnedPicture : public ::testing::TestWithParam<TurnCase> {};

TEST_P(TurnedPicture, ComesOutUprightAndIsDescribedAsShown)
{
    const TurnCase& c = GetParam();
    const std::string upright = "testsrc2=size=" + std::to_string(c.width) + "x" + std::to_string(c.height) +
                                ":rate=25:duration=1";
    const std::string src = kxfix::make(std::string("turned_") + c.name + ".mp4",
                                        {"-f", "lavfi", "-i", upright, "-vf", std::string(c.stored) + ",setsar=" + c.storedSar,
                                         "-c:v", "libx264", "-qp", "0", "-pix_fmt", c.pixFmt});
    ASSERT_FALSE(src.empty());
    ASSERT_TRUE(kxfix::setDisplayMatrix(src, c.a, c.b, c.c, c.d));
    const kxfix::Source shown{{"-f", "lavfi", "-i", upright}};
    // The fixture: ffmpeg shows the clip as the upright picture (a picture the wrong way
    // round stays under 20 dB; ffmpeg's own chroma conversions of a 4:2:2 clip cost a few).
    ASSERT_TRUE(kxfix::picturesMatch(src, shown, c.width, c.height, kxfix::pictureLimits(kxfix::Family::Mpeg12, 0.5), 25));

    const std::string out = freshDir(std::string("turned_") + c.name) + "/out.mp4";
    Job j = openJob(src, kAvcMp4, out);
    ASSERT_TRUE(j.in);
    // The input is described as it is shown.
    EXPECT_EQ(j.in->videoParam(0, "width"), Any(c.width));
    EXPECT_EQ(j.in->videoParam(0, "height"), Any(c.height));
    EXPECT_NEAR(j.in->videoParam(0, "pixelAspect").asDouble(), c.pixelAspect, 0.001);
    EXPECT_NEAR(j.in->videoParam(0, "frameAspect").asDouble(), 9.0 / 16.0, 0.001);
    KxCodec* v = j.out->videoEncoder(0);
    ASSERT_EQ(v->setParam("width", 360), 0);
    ASSERT_EQ(v->setParam("height", 640), 0);
    ASSERT_EQ(v->setParam("frameAspect", 9.0 / 16.0), 0);
    ASSERT_EQ(run(j, ProcessParams(), true, false), "");
    EXPECT_TRUE(kxfix::picturesMatch(out, shown, 360, 640, kxfix::pictureLimits(kxfix::Family::Avc, 1), 25));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TurnedPicture,
    ::testing::Values(TurnCase{"rotated90", "transpose=cclock", 0, 1, -1, 0, 180, 320, 1.0, "1"},
                      TurnCase{"rotated180", "hflip,vflip", -1, 0, 0, -1, 180, 320, 1.0, "1"},
                      TurnCase{"rotated270", "transpose=clock", 0, -1, 1, 0, 180, 320, 1.0, "1"},
                      TurnCase{"mirrored", "hflip", -1, 0, 0, 1, 180, 320, 1.0, "1"},
                      TurnCase{"upsideDown", "vflip", 1, 0, 0, -1, 180, 320, 1.0, "1"},
                      TurnCase{"transposed", "transpose=cclock_flip", 0, 1, 1, 0, 180, 320, 1.0, "1"},
                      // 240x320 shown with pixels three quarters as wide as high (9:16 on
                      // screen): stored turned, 320x240 with pixels 4/3 as wide.
                      TurnCase{"rotated90NonSquare", "transpose=cclock", 0, 1, -1, 0, 240, 320, 0.75, "4/3"},
                      // Samples of two bytes; chroma halved across only, which a turn by 90
                      // degrees cannot keep.
                      TurnCase{"rotated90TenBits", "transpose=cclock", 0, 1, -1, 0, 180, 320, 1.0, "1", "yuv420p10le"},
                      TurnCase{"rotated270From422", "transpose=clock", 0, -1, 1, 0, 180, 320, 1.0, "1", "yuv422p"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ field order

// A 25i clip woven from 50 pictures a second of an edge moving 8 pixels to the right at every
// picture (white left of it): with `order` "tt" each frame's top field comes from the earlier
// of its two pictures, with "bb" its bottom field. 720x576 with 4:3 pixels, as DVD video is.
std::string movingEdgeClip(const std::string& order)
{
    return kxfix::make("edge_" + order + ".mkv",
                       {"-f", "lavfi", "-i",
                        "color=c=white:s=720x576:r=50:d=1.2[w];color=c=black:s=720x576:r=50:d=1.2[b];"
                        "[b][w]overlay=x='100+8*n-720':eval=frame,tinterlace=interleave_" +
                            std::string(order == "tt" ? "top" : "bottom") + ",setsar=16/15",
                        "-c:v", "ffv1", "-field_order", order, "-pix_fmt", "yuv420p"});
}

// The edge's place in every field of `file` in the order the fields are shown: ffmpeg's
// deinterlacer makes a picture of each field ("auto": in the order the frames are flagged).
std::vector<int> edgeInFields(const std::string& file, const std::string& parity)
{
    std::string bytes;
    if (kxfix::run({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-vf",
                    "yadif=mode=send_field:parity=" + parity + ",format=gray,crop=720:2:0:ih/2", "-f", "rawvideo", "-"},
                   &bytes) != 0)
        return {};
    std::vector<int> edges;
    for (size_t at = 0; at + 1440 <= bytes.size(); at += 1440)
        edges.push_back(static_cast<int>(std::count_if(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                       bytes.begin() + static_cast<std::ptrdiff_t>(at + 720),
                                                       [](char b) { return static_cast<unsigned char>(b) > 128; })));
    return edges;
}

// Every field shows the edge further right than the field before (by about 8 pixels).
::testing::AssertionResult movesForward(const std::vector<int>& edges, size_t fields)
{
    std::ostringstream all;
    for (int e : edges)
        all << e << " ";
    if (edges.size() != fields)
        return ::testing::AssertionFailure() << edges.size() << " fields, " << fields << " expected: " << all.str();
    for (size_t i = 1; i < edges.size(); ++i)
        if (edges[i] - edges[i - 1] < 4)
            return ::testing::AssertionFailure() << "field " << i << " goes from " << edges[i - 1] << " to " << edges[i]
                                                 << ": " << all.str();
    return ::testing::AssertionSuccess();
}

// A source of field order `order` ("tt", "bb") through the filters of the case.
struct FieldCase {
    const char* name;
    const char* order;
    const char* filter; // "", or a filter of the chain: "brightness", "reverse" (fields reversed)
};

void PrintTo(const FieldCase& c, std::ostream* os)
{
    *os << c.name;
}

class FieldOrder : public ::testing::TestWithParam<FieldCase> {};

// The DVD output is coded in its own field order (bottom field first); a source of the other
// order reaches it with its fields moved, so that motion still goes forward on an interlaced
// display. Filters keep the picture's order, but for reversed fields, which swap it.
TEST_P(FieldOrder, MotionGoesForwardInEveryFieldOfTheOutput)
{
    const FieldCase& c = GetParam();
    const std::string order = c.order;
    const std::string src = movingEdgeClip(order);
    ASSERT_FALSE(src.empty());
    ASSERT_TRUE(movesForward(edgeInFields(src, order == "tt" ? "tff" : "bff"), 60));
    const std::string out = freshDir(std::string("fields_") + c.name) + "/out.mpg";
    Job j = openJob(src, kDvdPs, out);
    ASSERT_TRUE(j.in);
    EXPECT_EQ(j.in->videoParam(0, "framerate").asFramerate().interlaced(), order == "tt" ? 1 : 2);
    ASSERT_EQ(j.out->videoEncoder(0)->getParam("framerate").asFramerate().interlaced(), 2);
    ProcessParams p;
    FiltersState filters;
    if (std::string(c.filter) == "brightness")
        filters.set("brightness", AnyDict{{"_on", 1}, {"brightness", 0.05}});
    if (std::string(c.filter) == "reverse")
        filters.set("deinterlace", AnyDict{{"_on", 1}, {"deinterlace", "reverse"}});
    if (*c.filter)
        p.setFilters(filters);
    ASSERT_EQ(run(j, p, true, false), "");
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=field_order"), "bb");
    EXPECT_TRUE(movesForward(edgeInFields(out, "auto"), 60));
}

INSTANTIATE_TEST_SUITE_P(Table, FieldOrder,
                         ::testing::Values(FieldCase{"topFirst", "tt", ""}, FieldCase{"bottomFirst", "bb", ""},
                                           FieldCase{"topFirstThroughAFilter", "tt", "brightness"},
                                           // Fields reversed by hand: bottom field first, not moved again.
                                           FieldCase{"topFirstReversed", "tt", "reverse"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ fields scaled

// A clip woven from 50 pictures a second of an edge (white left of it) moving `step`
// pixels to the right at every picture: each frame's earlier field (top with `order` "tt",
// bottom with "bb") holds the earlier picture.
std::string movingEdgeClip(int width, int height, const std::string& sar, const std::string& order, int step)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string shape = sar;
    std::replace(shape.begin(), shape.end(), '/', '-');
    return kxfix::make("edge_" + size + "_" + shape + "_" + order + "_" + std::to_string(step) + ".mkv",
                       {"-f", "lavfi", "-i",
                        "color=c=white:s=" + size + ":r=50:d=0.6[w];color=c=black:s=" + size +
                            ":r=50:d=0.6[b];[b][w]overlay=x='" + std::to_string(width / 8) + "+" +
                            std::to_string(step) + "*n-" + std::to_string(width) +
                            "':eval=frame,tinterlace=interleave_" + (order == "tt" ? "top" : "bottom") +
                            ",setsar=" + sar,
                        "-c:v", "ffv1", "-field_order", order, "-pix_fmt", "yuv420p"});
}

// The edge's place in every field of `file`, in the order the fields are shown: the width
// of white a line across the middle of the field sums to (a field's own lines, no
// deinterlacer between). Only those two lines of each frame are decoded out.
std::vector<double> edgeOfEachField(const std::string& file)
{
    const int w = std::atoi(kxfix::probe(file, "v:0", "stream=width").c_str());
    const int h = std::atoi(kxfix::probe(file, "v:0", "stream=height").c_str());
    const bool bottomFirst = kxfix::probe(file, "v:0", "stream=field_order") == "bb";
    const int top = h / 4 * 2; // a line of the top field in the middle, above one of the bottom field
    std::string bytes;
    if (w <= 0 || h <= 0 ||
        kxfix::run({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-vf",
                    "format=gray,crop=iw:2:0:" + std::to_string(top), "-f", "rawvideo", "-"},
                   &bytes) != 0)
        return {};
    const size_t frame = static_cast<size_t>(w) * 2;
    auto edge = [&](size_t at, int y) {
        double sum = 0;
        for (int x = 0; x < w; ++x)
            sum += std::clamp((static_cast<unsigned char>(bytes[at + static_cast<size_t>(y) * w + x]) - 16) / 219.0,
                              0.0, 1.0);
        return sum;
    };
    std::vector<double> edges;
    for (size_t at = 0; at + frame <= bytes.size(); at += frame) {
        edges.push_back(edge(at, bottomFirst ? 1 : 0));
        edges.push_back(edge(at, bottomFirst ? 0 : 1));
    }
    return edges;
}

// From field to field the edge moves on by `step` (within a quarter).
::testing::AssertionResult movesBy(const std::vector<double>& edges, double step, size_t fields)
{
    std::ostringstream all;
    for (double e : edges)
        all << std::lround(e) << " ";
    if (edges.size() < fields)
        return ::testing::AssertionFailure() << edges.size() << " fields, " << fields << " expected: " << all.str();
    for (size_t i = 1; i < edges.size(); ++i)
        if (std::fabs(edges[i] - edges[i - 1] - step) > step / 4)
            return ::testing::AssertionFailure() << "field " << i << " goes from " << edges[i - 1] << " to "
                                                 << edges[i] << ", " << step << " expected: " << all.str();
    return ::testing::AssertionSuccess();
}

// An interlaced source into an interlaced output of another height, by a built-in preset.
struct ScaleCase {
    const char* name;
    int width, height;
    const char* sar;
    const char* order;
    int step; // source pixels per field
    int profile;
    const char* outOrder;
    double outStep; // output pixels per field: the step at the output's horizontal scale
};

void PrintTo(const ScaleCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScaledFields : public ::testing::TestWithParam<ScaleCase> {};

// Each field of the output shows the edge at its own instant: from field to field the
// edge moves by the source's step at the output's scale. Scaled as one picture, both fields
// of a frame would show the same mix of its two instants. Through the black bars of a
// picture of another shape, in both field orders, moved into the output's order where the
// source's is the other.
TEST_P(ScaledFields, EachFieldShowsItsOwnInstant)
{
    const ScaleCase& c = GetParam();
    const std::string src = movingEdgeClip(c.width, c.height, c.sar, c.order, c.step);
    ASSERT_FALSE(src.empty());
    ASSERT_TRUE(movesBy(edgeOfEachField(src), c.step, 30)) << "the source";
    const std::string out = freshDir(std::string("scaled_fields_") + c.name) + "/out.mpg";
    Job j = openJob(src, c.profile, out);
    ASSERT_TRUE(j.in);
    ASSERT_EQ(run(j, ProcessParams(), true, false), "");
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=field_order"), c.outOrder);
    EXPECT_TRUE(movesBy(edgeOfEachField(out), c.outStep, 30));
}

constexpr int kAvcDvb = 0x2140003;   // AVC DVB: 720x576 4:3, coded interlaced (MBAFF)
constexpr int kHdv1080i = 0x2150002; // HDV 1080i: 1440x1080 16:9
constexpr int kAvchd = 0x2120001;    // AVCHD: 1920x1080 16:9 interlaced AVC
// The other built-in presets coded interlaced at a height of their own.
constexpr int kAvcAtsc = 0x2140001;        // AVC ATSC: standard definition, MBAFF
constexpr int kAvcAtscHd = 0x2140002;      // AVC ATSC HD: 1920x1080 interlaced
constexpr int kAvcDvbHd = 0x2140004;       // AVC DVB HD: 1920x1080 interlaced
constexpr int kBluRayAvc = 0x2030004;      // Blu-ray AVC: 1920x1080 interlaced
constexpr int kBluRayMpeg2 = 0x2030002;    // Blu-ray MPEG-2: 1920x1080 interlaced
constexpr int kOldBluRayMpeg2 = 0x1000010; // MPEG-2 Blu-ray: the older code of the same
constexpr int kAvcHdTs = 0x1000021;        // AVC HD TS: 1920x1080 interlaced AVC
constexpr int kMpeg2Dvb = 0x100000d;       // MPEG-2 DVB: 720x576
constexpr int kMpeg2TsCbr = 0x2160000;     // MPEG-2 TS CBR: 720x576 at a constant rate
constexpr int kMpeg2TsSingle = 0x1000050;  // MPEG-2 TS single program: FFmpeg's multiplexer
constexpr int kBluRayAvcHdmv = 0x2030003;  // Blu-ray AVC (HDMV): 1920x1080 interlaced
constexpr int kAvcTsCbr = 0x2160001;       // AVC TS CBR: 1920x1080, scanned as the source is
constexpr int kAvcTsEac3 = 0x1000051;      // AVC TS E-AC-3: 1920x1080, scanned as the source is
constexpr int kMpegEs = 0x1000040;         // MPEG elementary streams: 720x576 MPEG-2

INSTANTIATE_TEST_SUITE_P(
    Table, ScaledFields,
    ::testing::Values(
        // 1080i into the DVD's 4:3 frame: between bars, 3/8 across.
        ScaleCase{"hdTopFirstToDvd", 1920, 1080, "1", "tt", 16, kDvdPs, "bb", 6},
        ScaleCase{"hdBottomFirstToDvd", 1920, 1080, "1", "bb", 16, kDvdPs, "bb", 6},
        ScaleCase{"hdTopFirstToDvdLpcm", 1920, 1080, "1", "tt", 16, kDvdLpcmPs, "bb", 6},
        ScaleCase{"hdTopFirstToAvcDvb", 1920, 1080, "1", "tt", 16, kAvcDvb, "tt", 6},
        // 16:9 SD letterboxed into 4:3.
        ScaleCase{"wideSdTopFirstToDvd", 720, 576, "64/45", "tt", 8, kDvdPs, "bb", 8},
        // 576i up to the HD formats (bottom field first into top field first).
        ScaleCase{"sdBottomFirstToBluRay", 720, 576, "16/15", "bb", 8, kBluRayTs, "tt", 16},
        ScaleCase{"sdTopFirstToHdv", 720, 576, "16/15", "tt", 8, kHdv1080i, "tt", 12},
        ScaleCase{"sdBottomFirstToAvchd", 720, 576, "16/15", "bb", 8, kAvchd, "tt", 16},
        // 1080i down to the standard-definition transport and elementary streams.
        ScaleCase{"hdTopFirstToAvcAtsc", 1920, 1080, "1", "tt", 16, kAvcAtsc, "tt", 6},
        ScaleCase{"hdBottomFirstToMpeg2Ts", 1920, 1080, "1", "bb", 16, kMpeg2Ts, "bb", 6},
        ScaleCase{"hdTopFirstToMpeg2Dvb", 1920, 1080, "1", "tt", 16, kMpeg2Dvb, "bb", 6},
        ScaleCase{"hdTopFirstToMpeg2TsCbr", 1920, 1080, "1", "tt", 16, kMpeg2TsCbr, "bb", 6},
        ScaleCase{"hdTopFirstToMpeg2TsSingle", 1920, 1080, "1", "tt", 16, kMpeg2TsSingle, "bb", 6},
        ScaleCase{"hdBottomFirstToMpegEs", 1920, 1080, "1", "bb", 16, kMpegEs, "bb", 6},
        // 576i up to the HD transport streams.
        ScaleCase{"sdTopFirstToAvcAtscHd", 720, 576, "16/15", "tt", 8, kAvcAtscHd, "tt", 16},
        ScaleCase{"sdBottomFirstToAvcDvbHd", 720, 576, "16/15", "bb", 8, kAvcDvbHd, "tt", 16},
        ScaleCase{"sdTopFirstToBluRayAvc", 720, 576, "16/15", "tt", 8, kBluRayAvc, "tt", 16},
        ScaleCase{"sdBottomFirstToBluRayMpeg2", 720, 576, "16/15", "bb", 8, kBluRayMpeg2, "tt", 16},
        ScaleCase{"sdTopFirstToOldBluRayMpeg2", 720, 576, "16/15", "tt", 8, kOldBluRayMpeg2, "tt", 16},
        ScaleCase{"sdBottomFirstToAvcHdTs", 720, 576, "16/15", "bb", 8, kAvcHdTs, "tt", 16},
        ScaleCase{"sdTopFirstToBluRayAvcHdmv", 720, 576, "16/15", "tt", 8, kBluRayAvcHdmv, "tt", 16},
        // 576i up to the presets that code the source's scan in its own field order.
        ScaleCase{"sdTopFirstToAvcTsCbr", 720, 576, "16/15", "tt", 8, kAvcTsCbr, "tt", 16},
        ScaleCase{"sdBottomFirstToAvcTsEac3", 720, 576, "16/15", "bb", 8, kAvcTsEac3, "bb", 16}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ formats

TEST(PictureAndFormat, BluRayTransportStreamHas192BytePackets)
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
    const std::string bytes = kxfix::wholeFile(out);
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

TEST(PictureAndFormat, LosslessMotionJpeg2000DecodesBitExact)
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
    ASSERT_GE(out->addStream(KX_STREAM_VIDEO, "mj2kvenc"), 0);
    KxCodec* v = out->videoEncoder(0);
    ASSERT_EQ(v->setParam("type", 0x7000), 0); // lossless
    ASSERT_EQ(v->setParam("width", 128), 0);
    ASSERT_EQ(v->setParam("height", 96), 0);
    ASSERT_EQ(v->setParam("frameAspect", 0.0), 0);
    out->setParam("filename", Any(dir + "/pic.j2k"));
    KxTranscoder t;
    t.setEncoder(out.get());
    ASSERT_EQ(t.link(in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams()), 0) << t.errorDesc();
    ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
    const std::vector<std::string> want = frameHashes({"-i", src});
    const std::vector<std::string> got = frameHashes({"-i", dir + "/pic_%05d.j2k"});
    ASSERT_EQ(want.size(), 10u);
    EXPECT_EQ(got, want);
}

TEST(PictureAndFormat, LossyMotionJpeg2000FollowsItsLayerRates)
{
    loadPlugins();
    const std::string src = kxfix::make("j2ksrc.mkv", {"-f", "lavfi", "-i", "testsrc2=size=128x96:rate=25:duration=0.4",
                                                       "-pix_fmt", "yuv420p", "-c:v", "ffv1"});
    auto sizeAt = [&](double percent) {
        const std::string dir = freshDir("mj2k_rate" + std::to_string(int(percent)));
        std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(src)));
        std::unique_ptr<KxEncodePipe> out(KxEncodePipe::create());
        out->setMuxer("rawmux");
        out->addStream(KX_STREAM_VIDEO, "mj2kvenc");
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
        t.link(in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams());
        EXPECT_EQ(t.transcode(true), 0) << t.errorDesc();
        return fs::file_size(dir + "/pic_00000.j2k");
    };
    const auto small = sizeAt(2), large = sizeAt(20);
    // 2 % and 20 % of a 128x96 4:2:0 picture (18432 bytes), with room for the headers.
    EXPECT_LT(small, 18432 * 0.02 + 800);
    EXPECT_GT(large, 18432 * 0.2 * 0.7);
    EXPECT_LT(large, 18432 * 0.2 + 800);
}

TEST(PictureAndFormat, PcmNamedWavIsAWaveFile)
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
        ASSERT_GE(out->addStream(KX_STREAM_AUDIO, "rawaenc"), 0);
        out->setParam("filename", Any(dir + "/" + name));
        KxTranscoder t;
        t.setEncoder(out.get());
        ASSERT_EQ(t.link(in.get(), KX_STREAM_AUDIO, 0, 0, ProcessParams()), 0);
        ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
        const std::string file = dir + "/" + name;
        if (std::string(name) == "out.pcm") {
            EXPECT_EQ(fs::file_size(file), 48000u * 3 / 2 * 4); // raw samples, no header
            continue;
        }
        EXPECT_EQ(kxfix::probe(file, "", "format=format_name"), "wav") << name;
        EXPECT_NEAR(kxfix::probeDouble(file, "", "format=duration"), 1.5, 0.01) << name;
    }
}

TEST(PictureAndFormat, DvdLpcmOffersOnlyChannelCountsItCanWriteAndSixWork)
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

TEST(PictureAndFormat, DvdWithoutVideoIsRefusedBeforeAnyFileExists)
{
    loadPlugins();
    const std::string src = kxfix::make("tone2.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1"});
    ASSERT_FALSE(src.empty());
    const std::string out = freshDir("dvd_audio") + "/out.vob";
    Job j = openJob(src, kDvdPs, out);
    KxTranscoder t;
    t.setEncoder(j.out.get());
    ASSERT_EQ(t.link(j.in.get(), KX_STREAM_AUDIO, 0, 0, ProcessParams()), 0);
    EXPECT_NE(t.transcode(true), 0);
    EXPECT_NE(std::string(t.errorDesc()).find("Video stream required"), std::string::npos) << t.errorDesc();
    EXPECT_FALSE(fs::exists(out));
}

TEST(PictureAndFormat, PipedInputIsRefusedWithAMessage)
{
    loadPlugins();
    const std::string fifo = kxfix::path("input.fifo");
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Nobody writes to the pipe: an open for reading would wait for a writer for ever, so the
    // input has to be refused before it is opened.
    std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(fifo)));
    const std::string err = KxDecFactory::lastError();
    EXPECT_FALSE(in);
    EXPECT_NE(err.find("pipe"), std::string::npos) << err;
}

} // namespace
