// KxFrame, KxPcm and KxText.

#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "kxplugcore/decodepipe.h"
#include "kxplugcore/frame.h"

namespace {

// Checks the picture, sound and text types on values built in memory, with no media file opened.
// One table ties every FOURCC it lists to its pixel format, plane count and 4:2:0 flag, and the
// first test runs each row through the lookup and through a new frame. The other tests fill
// buffers with known bytes and read them back through copies, flips or an adopted AVFrame. Where a
// picture must stay shared it is read through a const reference, since a call to plane for writing
// gives a frame its own buffer.
struct FourccRow {
    uint32_t fourcc;
    uint32_t literal; // the same code written out
    AVPixelFormat fmt;
    int planes;
    bool is420;
};

// I420 and YV12 have the same pixel format, so the way back from format to FOURCC is not one to
// one and is checked apart from the rows. The literals hold the first letter in the lowest byte:
// 0x30323449 is 'I' (49), '4', '2', '0'.
const FourccRow kFourccs[] = {
    {KX_FOURCC_I420, 0x30323449, AV_PIX_FMT_YUV420P, 3, true},
    {KX_FOURCC_YV12, 0x32315659, AV_PIX_FMT_YUV420P, 3, true},
    {KX_FOURCC_YUY2, 0x32595559, AV_PIX_FMT_YUYV422, 1, false},
    {KX_FOURCC_UYVY, 0x59565955, AV_PIX_FMT_UYVY422, 1, false},
    {KX_FOURCC_BGR3, 0x33524742, AV_PIX_FMT_BGR24, 1, false},
    {KX_FOURCC_BGR4, 0x34524742, AV_PIX_FMT_BGRA, 1, false},
    {KX_FOURCC_Y422, kxFourcc('4', '2', '2', 'P'), AV_PIX_FMT_YUV422P, 3, false},
    {KX_FOURCC_Y444, kxFourcc('4', '4', '4', 'P'), AV_PIX_FMT_YUV444P, 3, false},
};

TEST(KxFrame, FourccTable)
{
    for (const FourccRow& r : kFourccs) {
        SCOPED_TRACE(r.literal);
        EXPECT_EQ(r.fourcc, r.literal);
        EXPECT_EQ(KxFrame::pixFmtFromFourcc(r.fourcc), r.fmt);
        KxFrame f;
        ASSERT_EQ(f.init(r.fourcc, 64, 48), 0);
        EXPECT_TRUE(f.isValid());
        EXPECT_EQ(f.four_cc(), r.fourcc);
        EXPECT_EQ(f.nrPlanes(), r.planes);
        EXPECT_EQ(f.is420(), r.is420);
        EXPECT_EQ(f.width(), 64);
        EXPECT_EQ(f.height(), 48);
        if (r.is420) {
            // Both chroma sides are halved: 64x48 gives 32x24. Width is asked of plane 1 and
            // height of plane 2, so both chroma planes are covered.
            EXPECT_EQ(f.width(1), 32);
            EXPECT_EQ(f.height(2), 24);
        }
    }
    // A decoded picture reports the first FOURCC of its format.
    EXPECT_EQ(KxFrame::fourccFromPixFmt(AV_PIX_FMT_YUV420P), KX_FOURCC_I420);
    EXPECT_EQ(KxFrame::fourccFromPixFmt(AV_PIX_FMT_YUVJ420P), KX_FOURCC_I420);
    EXPECT_EQ(KxFrame::fourccFromPixFmt(AV_PIX_FMT_BGRA), KX_FOURCC_BGR4);
    EXPECT_EQ(KxFrame::pixFmtFromFourcc(kxFourcc('X', 'X', 'X', 'X')), AV_PIX_FMT_NONE);
    KxFrame bad;
    // The same object goes through both refused calls and must still be invalid after them.
    EXPECT_NE(bad.init(kxFourcc('X', 'X', 'X', 'X'), 16, 16), 0);
    EXPECT_NE(bad.init(KX_FOURCC_I420, 0, 16), 0);
    EXPECT_FALSE(bad.isValid());
}

TEST(KxFrame, PackedRgbLinesHaveNoPadding)
{
    // Odd widths reveal rounding: 17 pixels of BGR3 must give exactly 51 bytes, which a line size
    // aligned to 4 or more would miss.
    for (int w : {320, 321, 17}) {
        KxFrame f;
        ASSERT_EQ(f.init(KX_FOURCC_BGR4, w, 10), 0);
        EXPECT_EQ(f.stride(0), w * 4);
        ASSERT_EQ(f.init(KX_FOURCC_BGR3, w, 10), 0);
        EXPECT_EQ(f.stride(0), w * 3);
    }
}

TEST(KxFrame, CopiesShareUntilWritten)
{
    KxFrame a;
    ASSERT_EQ(a.init(KX_FOURCC_I420, 32, 16), 0);
    std::memset(a.plane(0), 50, static_cast<size_t>(a.stride(0)) * 16);
    a.position = 7;
    KxFrame b = a;
    EXPECT_EQ(b.position, 7);
    EXPECT_EQ(static_cast<const KxFrame&>(b).plane(0), static_cast<const KxFrame&>(a).plane(0));
    uint8_t* w = b.plane(0, true); // unshares
    EXPECT_NE(w, static_cast<const KxFrame&>(a).plane(0));
    w[0] = 99;
    EXPECT_EQ(static_cast<const KxFrame&>(a).plane(0)[0], 50);
    // The untouched neighbour still holds 50, so unsharing copied the picture and did not hand out
    // a blank buffer.
    EXPECT_EQ(w[1], 50);
    b.destroy();
    EXPECT_FALSE(b.isValid());
    EXPECT_TRUE(a.isValid());
}

TEST(KxFrame, DeepCopyWithVerticalFlip)
{
    KxFrame a;
    ASSERT_EQ(a.init(KX_FOURCC_I420, 16, 8), 0);
    for (int y = 0; y < 8; ++y)
        std::memset(a.plane(0) + y * a.stride(0), y * 10, 16);
    for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < 4; ++y)
            std::memset(a.plane(p) + y * a.stride(p), 100 + y, 8);
    for (bool flip : {false, true}) {
        KxFrame b;
        ASSERT_EQ(b.copy(a, flip), 0);
        EXPECT_NE(static_cast<const KxFrame&>(b).plane(0), static_cast<const KxFrame&>(a).plane(0));
        for (int y = 0; y < 8; ++y)
            EXPECT_EQ(b.plane(0)[y * b.stride(0)], (flip ? 7 - y : y) * 10);
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(b.plane(1)[y * b.stride(1)], 100 + (flip ? 3 - y : y));
    }
}

TEST(KxFrame, TakesAnAVFrameReference)
{
    AVFrame* av = av_frame_alloc();
    av->format = AV_PIX_FMT_UYVY422;
    av->width = 8;
    av->height = 4;
    ASSERT_EQ(av_frame_get_buffer(av, 0), 0);
    KxFrame f;
    f.setAVFrame(av);
    EXPECT_TRUE(f.isValid());
    EXPECT_EQ(f.four_cc(), KX_FOURCC_UYVY);
    // The same data pointer means that the pixels were not copied.
    EXPECT_EQ(static_cast<const KxFrame&>(f).plane(0), av->data[0]);
    av_frame_free(&av); // the frame keeps its own reference
    EXPECT_EQ(f.width(), 8);
    // Written after the AVFrame is gone; without a reference of its own the frame would touch
    // freed memory here.
    f.plane(0)[0] = 1;
}

TEST(KxPcm, SizesAndCopies)
{
    KxPcm p;
    ASSERT_EQ(p.init(480, 2, 2, 48000), 0);
    EXPECT_EQ(p.samples2bytes(480), 1920);
    EXPECT_EQ(p.bytes2samples(1920), 480);
    // One sample is 2 x 2 = 4 bytes, hence 480 samples in 1920 bytes.
    EXPECT_EQ(p.ptr(1) - p.ptr(0), 4);
    p.ptr()[3] = 42;
    p.samples = 100;
    KxPcm q = p;
    EXPECT_EQ(q.samples, 100);
    EXPECT_EQ(q.capacity(), 480);
    // Unlike a KxFrame, a copied KxPcm has its own buffer at once.
    EXPECT_NE(q.ptr(), p.ptr());
    EXPECT_EQ(q.ptr()[3], 42);
    EXPECT_NE(p.init(10, 0, 2, 48000), 0);
}

TEST(KxText, EncodingsAndConversion)
{
    AnyVector all = KxText::availableEncodings();
    ASSERT_GT(all.size(), 3);
    for (const Any& e : all) {
        const AnyDict& d = e.asDict();
        ASSERT_EQ(d.get("identifier").type(), Any::Int32);
        ASSERT_EQ(d.get("name").type(), Any::String);
        EXPECT_EQ(KxText::encodingName(d.get("identifier").asInt()), d.get("name").asString());
    }
    EXPECT_EQ(KxText::encodingName(-5), "");
    struct {
        std::string in;
        int encoding;
        std::string out;
    } rows[] = {
        {"caf\xE9", 2, "caf\xC3\xA9"},
        {"\xEF\xBB\xBFok", 0, "ok"},
        {"\xCF\xF0\xE8", 7, "\xD0\x9F\xD1\x80\xD0\xB8"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(KxText::toUtf8(r.in, r.encoding), r.out);
}

} // namespace
