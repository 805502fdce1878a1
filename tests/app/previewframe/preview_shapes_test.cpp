// The preview's output view beside a real transcode of the same source, for pictures of
// another shape than the output's: the view must show the picture the output file gets
// (fitted between black bars, not stretched). The written frame is decoded by ffmpeg at
// the view's image size and compared with the image: the black bars on every side and the
// PSNR of each plane.

#include <QImage>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "filterholder2/filterholder2.h"
#include "halvexapp/eventmapper.h"
#include "kx_fidelity.h"
#include "kx_media_fixtures.h"
#include "kx_project_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/transcoder.h"
#include "preview.h"
#include "project/project.h"
#include "ui_preview.h"

namespace {

constexpr int kRawProfile = 0x216000F; // elementary streams, uncompressed video

// The black border of an RGB picture: the number of all-black columns at the left and the
// right, and of all-black rows at the top and the bottom.
struct Bars {
    int left = 0, right = 0, top = 0, bottom = 0;
};

Bars barsOf(const unsigned char* rgb, int w, int h, int stride)
{
    auto black = [&](int x, int y) {
        const unsigned char* p = rgb + y * stride + x * 3;
        return p[0] < 24 && p[1] < 24 && p[2] < 24;
    };
    auto column = [&](int x) {
        for (int y = 0; y < h; ++y)
            if (!black(x, y))
                return false;
        return true;
    };
    auto row = [&](int y) {
        for (int x = 0; x < w; ++x)
            if (!black(x, y))
                return false;
        return true;
    };
    Bars b;
    while (b.left < w && column(b.left))
        ++b.left;
    while (b.right < w - b.left && column(w - 1 - b.right))
        ++b.right;
    while (b.top < h && row(b.top))
        ++b.top;
    while (b.bottom < h - b.top && row(h - 1 - b.bottom))
        ++b.bottom;
    return b;
}

std::string barsText(const Bars& b)
{
    return "left " + std::to_string(b.left) + ", right " + std::to_string(b.right) + ", top " +
           std::to_string(b.top) + ", bottom " + std::to_string(b.bottom);
}

class PreviewShapes : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxfix::registerModelMetaTypes();
        clearModel();
    }
    void TearDown() override
    {
        box.reset();
        holder.reset();
        clearModel();
    }
    static void clearModel()
    {
        project()->target()->clearStreams();
        project()->inputFiles()->clearAll();
    }

    std::unique_ptr<FilterHolder> holder;
    std::unique_ptr<Preview> box;
};

} // namespace

TEST_F(PreviewShapes, TheOutputViewShowsThePictureTheTranscodeWrites)
{
    const struct {
        const char* name;
        int srcW, srcH;
        const char* sar; // of the source's pixels
        int outW, outH;
        double outAspect; // display aspect of the output frame
        Bars bars;        // what the output frame gets, in output pixels
    } cases[] = {
        {"4:3 in 16:9", 320, 240, "1/1", 384, 216, 16.0 / 9.0, {48, 48, 0, 0}},
        {"16:9 in 4:3", 384, 216, "1/1", 320, 240, 4.0 / 3.0, {0, 0, 30, 30}},
        // 16:9 on 352x288 pixels of 16:11 into the same frame at 4:3 (pixels of 12:11).
        {"non-square pixels", 352, 288, "16/11", 352, 288, 4.0 / 3.0, {0, 0, 36, 36}},
        {"equal", 320, 240, "1/1", 352, 288, 4.0 / 3.0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearModel();
        const std::string tag = std::to_string(c.srcW) + "x" + std::to_string(c.srcH) + "_" +
                                std::to_string(c.outW) + "x" + std::to_string(c.outH);
        const std::string clip = kxfix::make(
            "shape_" + tag + ".mkv",
            {"-f", "lavfi", "-i",
             "testsrc2=size=" + std::to_string(c.srcW) + "x" + std::to_string(c.srcH) + ":rate=25:duration=0.2",
             "-vf", std::string("setsar=") + c.sar, "-c:v", "ffv1", "-pix_fmt", "yuv420p"});
        ASSERT_FALSE(clip.empty());
        InputFile* file = kxfix::openIntoProject(clip);
        ASSERT_NE(file, nullptr);
        OutputFile* target = project()->target();
        ASSERT_EQ(target->setBuiltinPreset(kRawProfile, -1), 0);
        OutputStream* output = target->stream(KX_STREAM_VIDEO, 0);
        ASSERT_NE(output, nullptr);
        KxCodec* enc = output->encoder();
        ASSERT_EQ(enc->setParam("width", Any(c.outW)), 0);
        ASSERT_EQ(enc->setParam("height", Any(c.outH)), 0);
        ASSERT_EQ(enc->setParam("framerate", Any(KxFramerate(25, 1))), 0);
        ASSERT_EQ(enc->setParam("frameAspect", Any(c.outAspect)), 0);
        ASSERT_EQ(output->setSource(file->stream(KX_STREAM_VIDEO, 0)), 0);

        // The preview box on the output stream, as the window shows it.
        holder = std::make_unique<FilterHolder>(nullptr);
        holder->createVideoFilters();
        const bool was = holder->setQuiet(true);
        holder->setInputStream(output->source(0));
        holder->setQuiet(was);
        box = std::make_unique<Preview>();
        box->setFilterHolder(holder.get());
        box->resize(640, 560);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        emit eventMapper()->outputStreamChecked(output, true);
        const QImage shown = box->form()->display_frm->image().convertToFormat(QImage::Format_RGB888);
        ASSERT_FALSE(shown.isNull());
        const std::string png = kxfix::path("shape_" + tag + ".png");
        ASSERT_TRUE(shown.save(QString::fromStdString(png)));

        // The transcode of the same source.
        const std::string written = kxfix::path("shape_" + tag + ".yuv");
        std::filesystem::remove(written);
        ASSERT_EQ(target->setFilename(Any(written)), 0);
        {
            KxTranscoder t;
            t.setEncoder(target->encodePipe());
            ASSERT_EQ(target->makeTranscoderLinks(&t), 0);
            ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
        }
        const kxfix::Source frames = kxfix::rawPictures(written, c.outW, c.outH, 25);

        // The same frame at the view's image size: the same bars and the same picture.
        const std::string small = kxfix::path("shape_" + tag + "_shown.rgb");
        std::vector<std::string> decode = {"ffmpeg", "-v", "error", "-y"};
        decode.insert(decode.end(), frames.args.begin(), frames.args.end());
        decode.insert(decode.end(), {"-frames:v", "1", "-vf",
                                     "scale=" + std::to_string(shown.width()) + ":" + std::to_string(shown.height()),
                                     "-pix_fmt", "rgb24", "-f", "rawvideo", small});
        ASSERT_EQ(kxfix::run(decode), 0);
        const std::string smallRgb = kxfix::contents(small);
        ASSERT_EQ(smallRgb.size(), size_t(shown.width()) * shown.height() * 3);
        const Bars want = barsOf(reinterpret_cast<const unsigned char*>(smallRgb.data()), shown.width(),
                                 shown.height(), shown.width() * 3);
        const Bars got = barsOf(shown.constBits(), shown.width(), shown.height(), int(shown.bytesPerLine()));
        // The written frame is fitted as it should be (its bars scaled to the image's size).
        const double sx = double(shown.width()) / c.outW, sy = double(shown.height()) / c.outH;
        EXPECT_LE(std::abs(want.left - int(std::lround(c.bars.left * sx))) +
                      std::abs(want.right - int(std::lround(c.bars.right * sx))) +
                      std::abs(want.top - int(std::lround(c.bars.top * sy))) +
                      std::abs(want.bottom - int(std::lround(c.bars.bottom * sy))),
                  4)
            << "written: " << barsText(want);
        EXPECT_LE(std::abs(got.left - want.left), 1) << "shown: " << barsText(got) << "; written: " << barsText(want);
        EXPECT_LE(std::abs(got.right - want.right), 1) << "shown: " << barsText(got) << "; written: " << barsText(want);
        EXPECT_LE(std::abs(got.top - want.top), 1) << "shown: " << barsText(got) << "; written: " << barsText(want);
        EXPECT_LE(std::abs(got.bottom - want.bottom), 1)
            << "shown: " << barsText(got) << "; written: " << barsText(want);

        // Both pictures made RGB once, by the engine and by ffmpeg, then measured alike.
        const kxfix::Source writtenRgb = {{"-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                                           std::to_string(shown.width()) + "x" + std::to_string(shown.height()), "-i",
                                           small}};
        const std::vector<kxfix::FramePsnr> psnr = kxfix::picturePsnr(png, writtenRgb, shown.width(), shown.height());
        ASSERT_FALSE(psnr.empty()) << "ffmpeg could not compare the pictures";
        EXPECT_GE(psnr[0].y, 40.0);
        EXPECT_GE(psnr[0].u, 40.0);
        EXPECT_GE(psnr[0].v, 40.0);

        emit eventMapper()->outputStreamChecked(output, false);
        box.reset();
        holder.reset();
    }
}
