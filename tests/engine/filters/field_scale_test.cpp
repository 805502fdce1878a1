// Interlaced pictures scaled field by field: each field keeps its own instant and its
// place in the frame, in the picture fitter of the encoders and in the "scaler" filter the
// preview shows the output with.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "filters_test_util.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/picturefit.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A 4:2:0 picture of w x h whose luma and chroma are functions of the picture's position:
// luma(x, y) at its line y, chroma(x, y) at the frame position its line takes (chroma line
// c lies at luma position 2c + 1/2: the top field's chroma a quarter of the way between its
// two luma lines, the bottom field's three quarters, which is the place of progressive
// chroma as well).
KxAvFrame picture(int w, int h, const std::function<double(double, double)>& luma,
                  const std::function<double(double, double)>& chroma)
{
    KxAvFrame f = kxAvFrameAlloc();
    f->width = w;
    f->height = h;
    f->format = AV_PIX_FMT_YUV420P;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(std::lround(luma(x, y)));
    for (int c = 0; c < h / 2; ++c)
        for (int x = 0; x < w / 2; ++x) {
            const auto v = static_cast<uint8_t>(std::lround(chroma(2 * x + 0.5, 2 * c + 0.5)));
            f->data[1][c * f->linesize[1] + x] = v;
            f->data[2][c * f->linesize[2] + x] = static_cast<uint8_t>(255 - v);
        }
    return f;
}

// Mean absolute difference between the picture's plane (0 luma, 1 chroma) and `want` at
// the places of its lines, the source's coordinates of an output line found by `toSource`.
double planeError(const AVFrame* f, int plane, const std::function<double(double)>& want,
                  const std::function<double(double)>& toSource, int margin)
{
    const int h = plane ? f->height / 2 : f->height;
    const int w = plane ? f->width / 2 : f->width;
    double sum = 0;
    int n = 0;
    for (int y = margin; y < h - margin; ++y) {
        const double at = toSource(plane ? 2 * y + 0.5 : y);
        for (int x = 0; x < w; x += 7) {
            sum += std::fabs(f->data[plane][y * f->linesize[plane] + x] - want(at));
            ++n;
        }
    }
    return n ? sum / n : 1e9;
}

struct StillCase {
    const char* name;
    int inH, outH;
};

void PrintTo(const StillCase& c, std::ostream* os)
{
    *os << c.name;
}

class FieldScaling : public ::testing::TestWithParam<StillCase> {};

// A still picture scaled field by field shows what it shows scaled as one picture: every
// line of either field (luma and chroma) holds the picture at the place the line takes in
// the frame. Lines of gentle waves in the vertical, so that a field's line taken from a
// fraction of a line away (its phase lost) stands out.
TEST_P(FieldScaling, StillPictureKeepsItsPlaceInBothFields)
{
    const StillCase& c = GetParam();
    const auto luma = [](double y) { return 128 + 90 * std::sin(2 * kPi * y / 36); };
    const auto chroma = [](double y) { return 128 + 90 * std::sin(2 * kPi * y / 72); };
    const KxAvFrame in = picture(
        64, c.inH, [&](double, double y) { return luma(y); },
        [&](double, double y) { return chroma(y); });
    const double s = double(c.outH) / c.inH;
    const auto toSource = [s](double y) { return (y + 0.5) / s - 0.5; };
    const int margin = 12;
    KxPictureFitter fields, frames;
    const KxAvFrame byField = fields.fit(in.get(), 64, c.outH, AV_PIX_FMT_YUV420P, 0, SWS_BICUBIC, true);
    const KxAvFrame whole = frames.fit(in.get(), 64, c.outH, AV_PIX_FMT_YUV420P, 0, SWS_BICUBIC, false);
    ASSERT_TRUE(byField && whole);
    // What scaling costs the picture as one (the kernel's own softening).
    const double lumaFloor = planeError(whole.get(), 0, luma, toSource, margin);
    const double chromaFloor = planeError(whole.get(), 1, chroma, toSource, margin / 2);
    EXPECT_LT(planeError(byField.get(), 0, luma, toSource, margin), lumaFloor + 0.3) << "luma";
    EXPECT_LT(planeError(byField.get(), 1, chroma, toSource, margin / 2), chromaFloor + 0.3) << "chroma";
}

INSTANTIATE_TEST_SUITE_P(Table, FieldScaling,
                         ::testing::Values(StillCase{"hdToSd", 1080, 576}, StillCase{"sdToHd", 576, 1080},
                                           StillCase{"sdToLetterbox", 576, 432}),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame whose top field shows an edge (white left of it) at `top` and whose bottom field
// shows it at `bottom`.
KxAvFrame twoInstants(int w, int h, double top, double bottom)
{
    return picture(
        w, h, [&](double x, double y) { return x < ((static_cast<int>(y) & 1) ? bottom : top) ? 235.0 : 16.0; },
        [](double, double) { return 128.0; });
}

// Where the edge lies in line y: the width of white its luma sums to.
double edgeAt(const uint8_t* line, int w)
{
    double sum = 0;
    for (int x = 0; x < w; ++x)
        sum += std::clamp((line[x] - 16) / 219.0, 0.0, 1.0);
    return sum;
}

// The edge of each field of a picture scaled from 1920x1080 to 720x576 (3/8 across): each
// field shows it at its own instant, three eighths of the way, in the encoders' fitter and
// in the scaler filter of the preview's output view, as black bars or none.
TEST(FieldScaling, EachFieldKeepsItsInstant)
{
    const KxAvFrame in = twoInstants(1920, 1080, 800, 960);
    const double wantTop = 800 * 720.0 / 1920, wantBottom = 960 * 720.0 / 1920;
    const auto check = [&](const AVFrame* out, const char* what) {
        ASSERT_TRUE(out) << what;
        ASSERT_EQ(out->height, 576) << what;
        for (int y : {200, 288, 360}) {
            EXPECT_NEAR(edgeAt(out->data[0] + y * out->linesize[0], 720), wantTop, 1.0) << what << " line " << y;
            EXPECT_NEAR(edgeAt(out->data[0] + (y + 1) * out->linesize[0], 720), wantBottom, 1.0)
                << what << " line " << y + 1;
        }
    };
    KxPictureFitter fit;
    check(fit.fit(in.get(), 720, 576, AV_PIX_FMT_YUV420P, 0, SWS_BICUBIC, true).get(), "fitter");
    // 16:9 square pixels into a 4:3 frame: between black bars.
    in->sample_aspect_ratio = AVRational{1, 1};
    check(fit.fit(in.get(), 720, 576, AV_PIX_FMT_YUV420P, 4.0 / 3.0, SWS_BICUBIC, true).get(), "fitter with bars");

    for (const double aspect : {0.0, 4.0 / 3.0}) {
        std::unique_ptr<KxFilter> scaler = kxtest::makeFilter("scaler");
        ASSERT_TRUE(scaler);
        scaler->setParam("outWidth", 720);
        scaler->setParam("outHeight", 576);
        scaler->setParam("frameAspect", aspect);
        ASSERT_EQ(scaler->setParam("interlaced", 1), 0);
        KxFrame frame;
        frame.setAVFrame(in.get());
        frame.valid = 1;
        frame.position = 0;
        frame.framerate = KxFramerate(25, 1);
        frame.fieldOrder = 1;
        const KxFrame out = kxtest::runOnce(*scaler, frame);
        ASSERT_TRUE(out.isValid());
        check(out.avframe(), aspect > 0 ? "scaler with bars" : "scaler");
        EXPECT_EQ(out.fieldOrder, 1);
    }
}

// The fitter hands out the only reference to each picture, so its taker may change it in
// place (as the encoders do to move fields); a picture still held keeps what it shows while
// the next is made, and the buffer of one let go is filled again.
TEST(FitterPictures, APictureStillHeldKeepsItsPictureAndOneLetGoIsFilledAgain)
{
    const KxAvFrame a = twoInstants(1920, 1080, 800, 960), b = twoInstants(1920, 1080, 240, 320);
    for (const double aspect : {0.0, 4.0 / 3.0}) {
        SCOPED_TRACE(aspect > 0 ? "between bars" : "whole frame");
        a->sample_aspect_ratio = b->sample_aspect_ratio = AVRational{1, 1};
        KxPictureFitter fit;
        const auto edge = [](const AVFrame* f) { return edgeAt(f->data[0] + 288 * f->linesize[0], 720); };
        KxAvFrame first = fit.fit(a.get(), 720, 576, AV_PIX_FMT_YUV420P, aspect, SWS_BICUBIC, true);
        ASSERT_TRUE(first);
        EXPECT_TRUE(av_frame_is_writable(first.get()));
        const double firstEdge = edge(first.get());
        const KxAvFrame second = fit.fit(b.get(), 720, 576, AV_PIX_FMT_YUV420P, aspect, SWS_BICUBIC, true);
        ASSERT_TRUE(second);
        EXPECT_TRUE(av_frame_is_writable(second.get()));
        EXPECT_NE(second->data[0], first->data[0]);
        EXPECT_EQ(edge(first.get()), firstEdge) << "the picture held was written over";
        EXPECT_LT(edge(second.get()), firstEdge - 100);

        const uint8_t* const firstBuffer = first->data[0];
        first.reset();
        const KxAvFrame third = fit.fit(a.get(), 720, 576, AV_PIX_FMT_YUV420P, aspect, SWS_BICUBIC, true);
        ASSERT_TRUE(third);
        EXPECT_EQ(third->data[0], firstBuffer) << "the buffer let go was not used again";
        EXPECT_EQ(edge(third.get()), firstEdge);
        // Another shape: buffers of its own.
        const KxAvFrame other = fit.fit(a.get(), 704, 576, AV_PIX_FMT_YUV420P, aspect, SWS_BICUBIC, true);
        ASSERT_TRUE(other);
        EXPECT_EQ(other->width, 704);
        EXPECT_NE(other->data[0], third->data[0]);
    }
}

// A picture of w x h in `fmt` whose samples follow no pattern (a seeded generator), so that
// every line of an output stands apart from its neighbours.
KxAvFrame noisePicture(int w, int h, AVPixelFormat fmt, AVRational sar)
{
    KxAvFrame f = kxAvFrameAlloc();
    f->width = w;
    f->height = h;
    f->format = fmt;
    f->sample_aspect_ratio = sar;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    uint32_t seed = 7u;
    for (int p = 0; p < 3; ++p) {
        const int lines = p ? AV_CEIL_RSHIFT(h, av_pix_fmt_desc_get(fmt)->log2_chroma_h) : h;
        for (int y = 0; y < lines; ++y)
            for (int x = 0; x < av_image_get_linesize(fmt, w, p); ++x) {
                seed = seed * 1103515245u + 12345u;
                f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>(seed >> 16);
            }
    }
    return f;
}

// The bytes of every line of every plane of a picture (padding left out).
std::string planeBytes(const AVFrame* f)
{
    std::string out;
    const auto fmt = static_cast<AVPixelFormat>(f->format);
    for (int p = 0; p < 4 && f->data[p]; ++p) {
        const int lines = p == 1 || p == 2 ? AV_CEIL_RSHIFT(f->height, av_pix_fmt_desc_get(fmt)->log2_chroma_h)
                                           : f->height;
        for (int y = 0; y < lines; ++y)
            out.append(reinterpret_cast<const char*>(f->data[p] + y * f->linesize[p]),
                       static_cast<size_t>(av_image_get_linesize(fmt, f->width, p)));
    }
    return out;
}

// FFmpeg counts this many cores while it lives (0: the cores the process may use).
class CoreCount {
public:
    explicit CoreCount(int n) { av_cpu_force_count(n); }
    ~CoreCount() { av_cpu_force_count(0); }
    CoreCount(const CoreCount&) = delete;
    CoreCount& operator=(const CoreCount&) = delete;
};

struct ThreadCase {
    const char* name;
    int inW, inH;
    AVPixelFormat inFmt;
    AVRational sar; // of the input (0/1: unstated)
    int outW, outH;
    double outAspect;
    bool byField;
};

void PrintTo(const ThreadCase& c, std::ostream* os)
{
    *os << c.name;
}

class FitterThreads : public ::testing::TestWithParam<ThreadCase> {};

// The fitter scales in slices on as many threads as there are cores: the pictures are the
// same bytes as those of one thread, in every road through the fitter (fields or the whole
// picture, the whole frame or between bars).
TEST_P(FitterThreads, PicturesAreTheSameOnOneCoreAndOnMany)
{
    const ThreadCase& c = GetParam();
    const KxAvFrame in = noisePicture(c.inW, c.inH, c.inFmt, c.sar);
    std::string bytes[2];
    for (int i = 0; i < 2; ++i) {
        const CoreCount cores(i == 0 ? 1 : 4);
        KxPictureFitter fit;
        // Twice: the second picture goes through the scalers and buffers the first made.
        for (int k = 0; k < 2; ++k) {
            const KxAvFrame out =
                fit.fit(in.get(), c.outW, c.outH, AV_PIX_FMT_YUV420P, c.outAspect, SWS_BICUBIC, c.byField);
            ASSERT_TRUE(out);
            bytes[i] = planeBytes(out.get());
        }
    }
    EXPECT_TRUE(bytes[0] == bytes[1]) << "the pictures of one and of four threads differ";
}

INSTANTIATE_TEST_SUITE_P(
    Table, FitterThreads,
    ::testing::Values(
        ThreadCase{"hdFieldsIntoSd", 1920, 1080, AV_PIX_FMT_YUV422P, {0, 1}, 720, 576, 0, true},
        ThreadCase{"hdFieldsBetweenBars", 1920, 1080, AV_PIX_FMT_YUV422P, {1, 1}, 720, 576, 4.0 / 3.0, true},
        ThreadCase{"sdFieldsIntoHd", 720, 576, AV_PIX_FMT_YUV420P, {0, 1}, 1920, 1080, 0, true},
        ThreadCase{"sdFieldsBesideBars", 720, 576, AV_PIX_FMT_YUV422P, {1, 1}, 720, 576, 4.0 / 3.0, true},
        ThreadCase{"progressiveBetweenBars", 1280, 720, AV_PIX_FMT_YUV420P, {1, 1}, 720, 576, 4.0 / 3.0, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
