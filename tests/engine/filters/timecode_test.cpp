// The "timecode" filter prints what the engine prints: KxTimecode's "h:mm:ss:mmm", or the
// frame number. Checked against FFmpeg drawing the expected text itself.

#include <gtest/gtest.h>

#include <fstream>

#include "kx_read_file.h"
#include "filters_test_util.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/kxhelpers.h"

using namespace kxtest;

namespace {

// The picture of `in` (I420) with `text` drawn by the ffmpeg command line in the filter's
// style; an invalid frame when ffmpeg failed.
KxFrame drawnByFfmpeg(const KxFrame& in, const std::string& text)
{
    const int w = in.width(), h = in.height();
    // Both names are fixed, so each call overwrites the files of the one before; the -y below lets
    // ffmpeg do so without asking.
    const std::string src = kxfix::path("tc_in.yuv"), dst = kxfix::path("tc_out.yuv");
    {
        // The inner scope closes the file before ffmpeg reads it. Rows are written without their
        // stride padding, as rawvideo expects.
        std::ofstream f(src, std::ios::binary);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < in.height(p); ++y)
                f.write(reinterpret_cast<const char*>(in.plane(p) + static_cast<ptrdiff_t>(y) * in.stride(p)),
                        in.width(p));
    }
    std::string escaped;
    // A colon separates options inside a drawtext description, so each one in the text needs a
    // backslash before it.
    for (char c : text) {
        if (c == ':')
            escaped += "\\";
        escaped += c;
    }
    // Must match the filter's own layout, because the pictures are compared byte for byte. For 240
    // rows the font size and the bottom margin are 15 and the box border is 3; below 160 rows the
    // size stays at 10.
    const int size = std::max(10, h / 16);
    const std::string vf = "drawtext=text='" + escaped + "':fontsize=" + std::to_string(size) +
                           ":fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=" + std::to_string(size / 4) +
                           ":x=(w-tw)/2:y=h-th-" + std::to_string(size);
    const std::string dims = std::to_string(w) + "x" + std::to_string(h);
    if (kxfix::run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                    "-s", dims, "-i", src, "-vf", vf, "-f", "rawvideo", "-pix_fmt", "yuv420p", dst}) != 0)
        return KxFrame();
    const std::string bytes = kxfix::wholeFile(dst);
    // A short or overlong file would put the plane pointers in the wrong place. A 320x240 picture
    // needs exactly 115200 bytes.
    if (bytes.size() != static_cast<size_t>(w * h * 3 / 2))
        return KxFrame();
    const uint8_t* d = reinterpret_cast<const uint8_t*>(bytes.data());
    // The planes follow each other without gaps: at 320x240 the second starts at byte 76800 and
    // the third at 96000. Halving the sizes this way needs an even width and height.
    const uint8_t* planes[3] = {d, d + w * h, d + w * h + w * h / 4};
    const int strides[3] = {w, w / 2, w / 2};
    KxFrame out;
    out.init(KX_FOURCC_I420, w, h, planes, strides);
    return out;
}

struct TimecodeCase {
    const char* label;
    int64_t position;
    KxFramerate rate;
    bool frameNumber;
    const char* text;
};

class TimecodeText : public ::testing::TestWithParam<TimecodeCase> {};

TEST_P(TimecodeText, MatchesTheEnginesText)
{
    const TimecodeCase& c = GetParam();
    if (!c.frameNumber) {
        // Ties the expected text to the engine first, so that a later picture mismatch points at
        // the drawing and not at a wrong table entry. Frame numbers have no KxTimecode text to
        // compare.
        ASSERT_EQ(KxTimecode(c.position, c.rate).toString(c.rate.df()), c.text);
    }
    auto tc = makeFilter("timecode");
    ASSERT_TRUE(tc);
    if (c.frameNumber) {
        ASSERT_EQ(tc->setParam("mode", "Frame Number"), 0);
    }
    KxFrame in = rampFrame(320, 240, 40);
    in.position = c.position;
    in.framerate = c.rate;
    // Position, rate and pts are kept consistent, so the expected text holds whichever of them the
    // time is taken from.
    in.pts = MediaTime::fromFrame(c.position, c.rate);
    const KxFrame out = runOnce(*tc, in);
    ASSERT_TRUE(out.isValid());
    const KxFrame expected = drawnByFfmpeg(in, c.text);
    ASSERT_TRUE(expected.isValid()) << "ffmpeg could not draw " << c.text;
    EXPECT_TRUE(samePicture(out, expected)) << c.text;
}

// The hour case is 3661 seconds and 7 frames of 40 ms, hence 1:01:01:280. In the NTSC case frame
// 30 reads as one full second, although 30 frames at 30000/1001 last 1.001 seconds.
INSTANTIATE_TEST_SUITE_P(
    Frames, TimecodeText,
    ::testing::Values(TimecodeCase{"first", 0, KxFramerate(25, 1), false, "0:00:00:000"},
                      TimecodeCase{"frame1", 1, KxFramerate(25, 1), false, "0:00:00:040"},
                      TimecodeCase{"hour", 25 * 3661 + 7, KxFramerate(25, 1), false, "1:01:01:280"},
                      // Non-drop-frame NTSC counts 30 frames a second.
                      TimecodeCase{"ntsc", 30, KxFramerate(30000, 1001), false, "0:00:01:000"},
                      TimecodeCase{"number", 1234, KxFramerate(25, 1), true, "1234"}),
    [](const auto& i) { return std::string(i.param.label); });

TEST(TimecodeText, ManyFramesThroughOneFilter)
{
    // One filter over many frames: the text changes from frame to frame without a new
    // graph for each (the sanitizer build checks that nothing leaks).
    auto tc = makeFilter("timecode");
    ASSERT_TRUE(tc);
    ASSERT_EQ(tc->open(), 0);
    KxFrame prev;
    for (int i = 0; i < 60; ++i) {
        // The background is the same flat grey each time, so a difference from the previous output
        // can come only from the drawn text. Consecutive frames lie 40 ms apart, which changes the
        // printed milliseconds.
        KxFrame in = flatFrame(160, 120, 50);
        in.position = i;
        in.framerate = KxFramerate(25, 1);
        in.pts = MediaTime::fromFrame(i, in.framerate);
        KxFrame out = runOnce(*tc, in);
        ASSERT_TRUE(out.isValid());
        if (i > 0) {
            EXPECT_FALSE(samePicture(out, prev)) << i;
        }
        prev = out;
    }
}

} // namespace
