/*
 * Runs the built-in video filters on small generated frames and checks the pixels that come out. A
 * typical test makes a filter by name, sets its parameters, passes one frame through runOnce and
 * compares rows with those the input predicts. Since runOnce opens the filter on every call, a
 * filter can be changed and run again within a test. The logo and subtitle tests first write their
 * pictures and subtitle files into a temporary folder, which needs the ffmpeg command line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "filters_test_util.h"
#include "kx_frame_fixtures.h"
#include "kx_name_cases.h"
#include "kxplugcore/exceptions.h"

using namespace kxtest;

TEST(VideoFilters, BuiltinModulesLiveInTheCorePlugin)
{
    for (const char* n : {"flipper", "cropper", "deinterlace", "brightness", "logo", "animatedlogo", "timecode",
                          "subtitle", "scaler", "avol", "normalizer", "dynamics", "adelay", "vprocess", "aprocess"}) {
        // Both pointers are asserted before use, so a missing module fails with its name instead
        // of crashing the test program.
        KxModule* m = kx_registry()->module(n);
        ASSERT_NE(m, nullptr) << n;
        ASSERT_NE(m->plugin(), nullptr) << n;
        EXPECT_EQ(m->plugin()->getAttr("filename"), "builtin") << n;
    }
    // Pipes have module types of their own, 14 for video and 16 for audio, apart from the filter
    // types 12 and 13.
    EXPECT_EQ(kx_registry()->module("vprocess")->type(), 14);
    EXPECT_EQ(kx_registry()->module("aprocess")->type(), 16);
    EXPECT_EQ(kx_registry()->module("cropper")->type(), 12);
    EXPECT_EQ(kx_registry()->module("avol")->type(), 13);
}

TEST(VideoFilters, EveryFilterTakesTheCommonParameters)
{
    for (const char* n : {"flipper", "cropper", "deinterlace", "brightness", "logo", "animatedlogo", "timecode",
                          "subtitle", "avol", "normalizer", "dynamics", "adelay"}) {
        auto f = makeFilter(n);
        ASSERT_TRUE(f) << n;
        for (const char* p : {"_on", "_previewMode", "_position", "_front"})
            EXPECT_EQ(f->setParam(p, 1), 0) << n << " " << p;
        // An unknown name is reported by an exception, not by a non-zero result as with a value
        // that is refused.
        EXPECT_THROW(f->setParam("noSuchParameter", 1), KxParamException) << n;
        AnyDict state;
        f->store(state);
        EXPECT_EQ(state.get("name"), n);
        EXPECT_EQ(state.get("_on"), 1);
        // _previewMode was set above with the other common parameters, but it belongs to the
        // running filter and must not get into the saved state.
        EXPECT_FALSE(state.contains("_previewMode")) << n;
        // The state goes into a fresh filter and is stored again. Equal dictionaries show that
        // restore takes everything that store wrote.
        auto g = makeFilter(n);
        EXPECT_EQ(g->restore(state), 0) << n << ": " << g->errorDesc();
        AnyDict again;
        g->store(again);
        EXPECT_EQ(again, state) << n;
    }
}

TEST(VideoFilters, FlipperMirrorsRows)
{
    auto f = makeFilter("flipper");
    const KxFrame in = rampFrame(64, 48);
    const KxFrame out = runOnce(*f, in);
    ASSERT_TRUE(out.isValid());
    ASSERT_EQ(out.height(0), 48);
    // The ramp gives the 48 rows the distinct values 16 to 63, so a row taken from any wrong place
    // shows.
    for (int y = 0; y < 48; ++y)
        EXPECT_EQ(lumaRow(out, y), lumaRow(in, 47 - y)) << y;
}

TEST(VideoFilters, CropperBoxGivesItsSizeAndResetTheWholeFrame)
{
    auto f = makeFilter("cropper");
    ASSERT_EQ(f->setParam("inputWidth", 320), 0);
    ASSERT_EQ(f->setParam("inputHeight", 240), 0);
    ASSERT_EQ(f->setParam("mode", 1), 0);
    // The input size is set before the box, because the box and its limits are relative to it.
    ASSERT_EQ(f->setParam("cropBox", Any(KxRect::fromSize(32, 16, 160, 120))), 0);
    EXPECT_EQ(f->getParam("outputWidth"), 160);
    EXPECT_EQ(f->getParam("outputHeight"), 120);
    // The limits follow from the box: 320 - 160 leaves 160 as the largest left edge, and 320 - 32
    // leaves 288 columns to the right of the present one.
    EXPECT_EQ(f->getParam("maxX"), 160);
    EXPECT_EQ(f->getParam("maxWidth"), 288);
    // A picture that differs along its lines and down its columns, in every plane, and a
    // box off the centre both ways: a box taken from the wrong side shows.
    const KxFrame in = kxfix::movingPicture(320, 240, 0);
    KxFrame out = runOnce(*f, in);
    ASSERT_TRUE(out.isValid());
    EXPECT_EQ(out.width(0), 160);
    EXPECT_EQ(out.height(0), 120);
    for (int p = 0; p < 3; ++p) {
        // Chroma planes have half the size, so the box's origin of 32, 16 becomes 16, 8 there.
        const int sh = p ? 1 : 0;
        for (int y = 0; y < out.height(p); ++y) {
            const uint8_t* from = in.plane(p) + static_cast<ptrdiff_t>((16 >> sh) + y) * in.stride(p) + (32 >> sh);
            ASSERT_EQ(std::memcmp(out.plane(p) + static_cast<ptrdiff_t>(y) * out.stride(p), from, out.width(p)), 0)
                << "plane " << p << " line " << y << " is not the box's";
        }
    }

    ASSERT_EQ(f->setParam("reset", 1), 0);
    // The right and bottom edges of a KxRect are inclusive, so a full 320x240 frame ends at 319
    // and 239.
    EXPECT_EQ(f->getParam("cropBox").asRect(), KxRect(0, 0, 319, 239));
    out = runOnce(*f, in);
    EXPECT_EQ(out.width(0), 320);
    EXPECT_EQ(out.height(0), 240);
}

TEST(VideoFilters, CropperKeepsTheBoxInsideAndPadsForLetterbox)
{
    auto f = makeFilter("cropper");
    f->setParam("inputWidth", 720);
    f->setParam("inputHeight", 576);
    // The target lies outside the 720x576 input on both axes; the box has to be held inside it
    // rather than be refused or stick out.
    f->setParam("moveCropBox", Any(KxPoint(800, 900)));
    const KxRect box = f->getParam("cropBox").asRect();
    EXPECT_GE(box.left, 0);
    EXPECT_LE(box.right, 719);
    EXPECT_LE(box.bottom, 575);

    f->setParam("inputFrameAspect", 16.0 / 9.0);
    // Mode 5 keeps the whole picture and adds rows above and below, so the output grows beyond 576
    // rows by exactly the two paddings.
    f->setParam("mode", 5);
    AnyDict state;
    f->store(state);
    EXPECT_GT(state.get("padTop").asInt(), 0);
    EXPECT_GT(state.get("padBottom").asInt(), 0);
    // The state stores the aspect under inFrameAspect, while the parameter is called
    // inputFrameAspect. Both spellings matter to saved settings.
    EXPECT_EQ(state.get("inFrameAspect").asDouble(), 16.0 / 9.0);
    EXPECT_EQ(f->getParam("outputHeight").asInt(), 576 + state.get("padTop").asInt() + state.get("padBottom").asInt());
    const KxFrame out = runOnce(*f, rampFrame(720, 576));
    // The announced size and the size of the real output are worked out at different moments and
    // have to agree.
    EXPECT_EQ(out.height(0), f->getParam("outputHeight").asInt());

    // Mode 4 narrows the picture to 540 of its 720 columns instead of adding rows. The padding
    // left by mode 5 has to go back to 0.
    f->setParam("mode", 4);
    EXPECT_EQ(f->getParam("outputWidth"), 540);
    EXPECT_EQ(f->getParam("padTop"), 0);
}

TEST(VideoFilters, DeinterlaceHalfSizeHalvesTheHeight)
{
    struct Case {
        int h;
        int expect;
    };
    // The halved height is rounded down to an even number: 575 gives 287 and then 286.
    for (const Case& c : {Case{576, 288}, Case{575, 286}, Case{480, 240}}) {
        auto f = makeFilter("deinterlace");
        f->setParam("deinterlace", "top");
        f->setParam("half_size", 1);
        const KxFrame in = rampFrame(64, c.h);
        const KxFrame out = runOnce(*f, in);
        ASSERT_TRUE(out.isValid());
        EXPECT_EQ(out.height(0), c.expect) << c.h;
        // The top field consists of the even rows, so output row 3 is input row 6.
        EXPECT_EQ(lumaRow(out, 3), lumaRow(in, 6));
        int ow, oh;
        // outputSize has to predict the height that the filter really delivers, including the
        // rounding for odd input.
        f->outputSize(64, c.h, 0, ow, oh);
        EXPECT_EQ(oh, c.expect);
    }
}

TEST(VideoFilters, DeinterlaceMethodsKeepOrSwapFields)
{
    const KxFrame in = rampFrame(32, 16);
    struct Case {
        const char* method;
        int row;
        int source;
    };
    // At full height the kept field is doubled: "top" repeats row 2 in row 3, and "bottom" shows
    // row 3 in row 2. "reverse" swaps the two rows of each pair, so it is checked in both
    // directions.
    for (const Case& c : {Case{"top", 3, 2}, Case{"bottom", 2, 3}, Case{"reverse", 2, 3}, Case{"reverse", 3, 2}}) {
        auto f = makeFilter("deinterlace");
        f->setParam("deinterlace", c.method);
        const KxFrame out = runOnce(*f, in);
        EXPECT_EQ(out.height(0), 16);
        EXPECT_EQ(lumaRow(out, c.row), lumaRow(in, c.source)) << c.method;
    }
}

// "bob" at full height blends each line with halves of its neighbours (the first and last
// lines counting as their own neighbours); at half height it averages each pair of lines.
TEST(VideoFilters, DeinterlaceBobBlendsTheFields)
{
    // Lines that differ unevenly from each other (a blend of a ramp is the ramp again).
    KxFrame in;
    ASSERT_EQ(in.init(KX_FOURCC_I420, 32, 16), 0);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < in.height(p); ++y)
            for (int x = 0; x < in.width(p); ++x)
                in.plane(p)[y * in.stride(p) + x] = static_cast<uint8_t>(p ? 128 : ((x * 7) ^ (y * 37)) & 0xff);
    auto full = makeFilter("deinterlace");
    full->setParam("deinterlace", "bob");
    const KxFrame out = runOnce(*full, in);
    ASSERT_EQ(out.height(0), 16);
    // Takes both edge rows, a neighbour of each and one row in the middle, so the edge rule and
    // the general rule are both covered.
    for (int y : {0, 1, 7, 14, 15}) {
        const std::vector<uint8_t> a = lumaRow(in, std::max(y - 1, 0));
        const std::vector<uint8_t> b = lumaRow(in, y);
        const std::vector<uint8_t> c = lumaRow(in, std::min(y + 1, 15));
        std::vector<uint8_t> blended(b.size());
        for (size_t x = 0; x < b.size(); ++x)
            blended[x] = static_cast<uint8_t>((a[x] + 2 * b[x] + c[x] + 2) >> 2);
        EXPECT_EQ(lumaRow(out, y), blended) << y;
    }
    auto half = makeFilter("deinterlace");
    half->setParam("deinterlace", "bob");
    half->setParam("half_size", 1);
    const KxFrame halved = runOnce(*half, in);
    ASSERT_EQ(halved.height(0), 8);
    for (int y : {0, 3, 7}) {
        const std::vector<uint8_t> a = lumaRow(in, 2 * y);
        const std::vector<uint8_t> b = lumaRow(in, 2 * y + 1);
        std::vector<uint8_t> mean(a.size());
        for (size_t x = 0; x < a.size(); ++x)
            mean[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
        EXPECT_EQ(lumaRow(halved, y), mean) << y;
    }
}

TEST(VideoFilters, BrightnessRaisesMeanLuma)
{
    auto f = makeFilter("brightness");
    f->setParam("brightness", 0.5);
    const KxFrame in = flatFrame(64, 48, 80);
    const KxFrame out = runOnce(*f, in);
    ASSERT_TRUE(out.isValid());
    // A margin of 40 is asked for instead of an exact value, so the test does not depend on the
    // filter's precise curve.
    EXPECT_GT(meanLuma(out), meanLuma(in) + 40);
    EXPECT_EQ(out.four_cc(), in.four_cc());
    // Values beyond what the filter takes are clamped, not refused.
    EXPECT_EQ(f->setParam("contrast", 7.0), 0);
    EXPECT_EQ(f->getParam("contrast").asDouble(), 1.0);
}

TEST(VideoFilters, LogoAtRightBottomLandsInThatCorner)
{
    const std::string dir = tempDir();
    const std::string png = dir + "/logo.png";
    ASSERT_TRUE(run("ffmpeg -y -f lavfi -i color=c=white:s=32x16 -frames:v 1 " + png));
    auto f = makeFilter("logo");
    // A file that cannot be opened must be refused when the parameter is set, before any frame is
    // pushed.
    EXPECT_NE(f->setParam("filename", dir + "/missing.png"), 0);
    ASSERT_EQ(f->setParam("filename", png), 0) << f->errorDesc();
    EXPECT_EQ(f->getParam("w"), 32);
    EXPECT_EQ(f->getParam("h"), 16);
    f->setParam("right", 1);
    f->setParam("bottom", 1);
    // With right and bottom set, the positions are distances from those edges, so 0, 0 puts the
    // logo flush into the corner.
    f->setParam("xpos", 0);
    f->setParam("ypos", 0);
    const KxFrame in = flatFrame(160, 120, 16);
    const KxFrame out = runOnce(*f, in);
    ASSERT_TRUE(out.isValid());
    // The 32x16 logo covers columns 128 to 159 and rows 104 to 119. These two samples are its
    // opposite corners; row 103 just above it and column 100 to its left must keep the background.
    EXPECT_GT(lumaRow(out, 119)[159], 200);
    EXPECT_GT(lumaRow(out, 104)[128], 200);
    EXPECT_EQ(lumaRow(out, 0), lumaRow(in, 0));
    EXPECT_EQ(lumaRow(out, 103), lumaRow(in, 103));
    EXPECT_EQ(lumaRow(out, 119)[100], 16);
}

TEST(VideoFilters, ALogoLeavesThePictureAroundItAsItWas)
{
    // A picture with detail in every sample: converting it to another format and back
    // would change it.
    const std::string png = tempDir() + "/logo-detail.png";
    ASSERT_TRUE(run("ffmpeg -y -f lavfi -i color=c=white:s=32x16 -frames:v 1 " + png));
    KxFrame in = rampFrame(160, 120);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < in.height(p); ++y)
            for (int x = 0; x < in.width(p); ++x)
                in.plane(p)[static_cast<ptrdiff_t>(y) * in.stride(p) + x] =
                    static_cast<uint8_t>(16 + (x * 37 + y * 11 + p * 53) % 220);
    for (const char* module : {"logo", "animatedlogo"}) {
        auto f = makeFilter(module);
        ASSERT_EQ(f->setParam("filename", png), 0) << f->errorDesc();
        f->setParam("xpos", 0);
        f->setParam("ypos", 0);
        if (std::string(module) == "logo")
            f->setParam("right", 0);
        const KxFrame out = runOnce(*f, in);
        ASSERT_TRUE(out.isValid()) << module;
        // The logo is 16 rows high and sits at the top, so from row 16 on the luma must be
        // identical to the input and not merely close.
        for (int y = 16; y < 120; ++y)
            ASSERT_EQ(lumaRow(out, y), lumaRow(in, y)) << module << " line " << y;
        EXPECT_GT(lumaRow(out, 0)[0], 200) << module;
    }
}

namespace {

// The logo filter `module` shows the picture `file` (white) at the top left of a grey frame.
void expectLogoShown(const char* module, const std::string& file)
{
    // An assertion in here ends just this helper, which is why the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. The background of 60 lies between the white logo and a black decoy,
    // so the sample at the corner tells which picture was opened.
    auto f = makeFilter(module);
    ASSERT_EQ(f->setParam("filename", file), 0) << f->errorDesc();
    f->setParam("xpos", 0);
    f->setParam("ypos", 0);
    if (std::string(module) == "logo")
        f->setParam("right", 0);
    const KxFrame out = runOnce(*f, flatFrame(160, 120, 60));
    ASSERT_TRUE(out.isValid());
    EXPECT_GT(lumaRow(out, 0)[0], 200) << "the named logo";
}

} // namespace

// The files the filters read are the files of those names, whatever FFmpeg would read
// into a name: named without a folder, beside the decoy a misreading would open (a black
// logo, subtitles that show nothing yet).
TEST(VideoFilters, TheFilesTheyReadAreTheNamedOnes)
{
    const std::string dir = tempDir();
    ASSERT_TRUE(run("ffmpeg -y -f lavfi -i color=c=white:s=32x16 -frames:v 1 " + dir + "/white.png"));
    ASSERT_TRUE(run("ffmpeg -y -f lavfi -i color=c=black:s=32x16 -frames:v 1 " + dir + "/logo.png"));
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // filter reads it. This decoy shows its text from 1:40 on, long after the frame tested below.
    std::ofstream(dir + "/subs.srt") << "1\n00:01:40,000 --> 00:01:45,000\nLater\n\n";
    // The names used from here on carry no folder and are found relative to this one.
    const kxnames::InFolder here(dir);
    // FFmpeg takes "file:" at the start of a name as a protocol and would open the rest, here the
    // decoy logo.png. The second prefix also has a colon but is an ordinary part of a file name.
    for (const std::string name : {"file:", "S01E01:"}) {
        std::filesystem::copy_file(dir + "/white.png", dir + "/" + name + "logo.png");
        std::ofstream(dir + "/" + name + "subs.srt") << "1\n00:00:00,000 --> 00:00:05,000\nHello world\n\n";
        for (const char* module : {"logo", "animatedlogo"}) {
            SCOPED_TRACE(name + module);
            ASSERT_NO_FATAL_FAILURE(expectLogoShown(module, name + "logo.png"));
        }
        auto sub = makeFilter("subtitle");
        sub->setParam("subtitle_filename", Any(name + "subs.srt"));
        KxFrame in = flatFrame(320, 240, 60);
        // Position 10 at 25 fps is 0.4 seconds, inside the named file's subtitle of 0 to 5
        // seconds.
        in.position = 10;
        const KxFrame out = runOnce(*sub, in);
        ASSERT_TRUE(out.isValid()) << name;
        EXPECT_FALSE(changedRows(in, out).empty()) << name << ": the named subtitles";
    }
}

// A logo named as FFmpeg writes a pattern of numbered pictures is that picture, still or
// as a movie, never the numbered pictures beside it (black ones here).
TEST(VideoFilters, ALogoNamedLikeAPatternIsThatPicture)
{
    const std::string dir = tempDir() + "/pattern_logo";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(run("ffmpeg -y -f lavfi -i color=c=white:s=32x16 -frames:v 1 " + dir + "/white.png"));
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(run("ffmpeg -y -f lavfi -i color=c=black:s=32x16 -frames:v 1 " + dir + "/logo" +
                        std::to_string(k) + ".png"));
    // The white picture gets its name by renaming, because ffmpeg would also read %1d as a number
    // pattern in an output name. As an input pattern the name would match the black logo0.png to
    // logo2.png.
    std::filesystem::rename(dir + "/white.png", dir + "/logo%1d.png");
    const kxnames::InFolder here(dir);
    for (const char* module : {"logo", "animatedlogo"}) {
        SCOPED_TRACE(module);
        ASSERT_NO_FATAL_FAILURE(expectLogoShown(module, "logo%1d.png"));
    }
}

TEST(VideoFilters, TimecodeAndSubtitleChangeOnlyABand)
{
    const std::string dir = tempDir();
    const std::string srt = dir + "/subs.srt";
    std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:05,000\nHello world\n\n";
    auto tc = makeFilter("timecode");
    auto sub = makeFilter("subtitle");
    sub->setParam("subtitle_filename", Any(srt));
    for (KxFilter* f : {tc.get(), sub.get()}) {
        KxFrame in = flatFrame(320, 240, 60);
        in.position = 10;
        const KxFrame out = runOnce(*f, in);
        ASSERT_TRUE(out.isValid()) << f->name();
        const std::vector<int> rows = changedRows(in, out);
        ASSERT_FALSE(rows.empty()) << f->name();
        // The rows come in ascending order, so this places the whole text in the lower half, and
        // the next check keeps the band under 80 rows high.
        EXPECT_GT(rows.front(), 240 / 2) << f->name();
        EXPECT_LT(rows.back() - rows.front(), 240 / 3) << f->name();
    }
    // The frame number mode prints something else than the timecode.
    KxFrame in = flatFrame(320, 240, 60);
    // As a time this frame would be 49.36 seconds, which cannot look like the number 1234.
    in.position = 1234;
    const KxFrame a = runOnce(*tc, in);
    tc->setParam("mode", "Frame Number");
    const KxFrame b = runOnce(*tc, in);
    EXPECT_FALSE(samePicture(a, b));
}

TEST(VideoFilters, ScalerToDisplayFormat)
{
    struct Case {
        int w;
        int h;
    };
    // The second size has another shape than the input and a width that is no multiple of four, so
    // rows padded to an alignment would fail the stride check: 322 pixels must take exactly 1288
    // bytes.
    for (const Case& c : {Case{320, 240}, Case{322, 180}}) {
        auto f = makeFilter("scaler");
        f->setParam("outWidth", c.w);
        f->setParam("outHeight", c.h);
        f->setParam("FOURCC", 0x41524742);
        const KxFrame out = runOnce(*f, rampFrame(176, 144));
        ASSERT_TRUE(out.isValid());
        // The output frame reports a different code than the one requested through the parameter,
        // so the two must not be compared with each other.
        EXPECT_EQ(out.four_cc(), 0x34524742u);
        EXPECT_EQ(out.width(0), c.w);
        EXPECT_EQ(out.height(0), c.h);
        EXPECT_EQ(out.stride(0), c.w * 4);
    }
}

TEST(VideoFilters, AnimatedLogoWithoutMovieLeavesThePicture)
{
    auto f = makeFilter("animatedlogo");
    const KxFrame in = rampFrame(64, 48);
    // Without a movie the filter must still deliver a frame, equal to its input in every plane.
    EXPECT_TRUE(samePicture(runOnce(*f, in), in));
    // A scale below the lower limit is accepted and raised to 25, not refused.
    EXPECT_EQ(f->setParam("scale", 10), 0);
    EXPECT_EQ(f->getParam("scale"), 25);
}
