// Joined segments as one stream: seeking on the joined time line lands in the right
// segment, at the right place within its kept ranges, and reading goes on across joints.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "../../../engine/core/batch/concatpipe.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/frame.h"

namespace {

// Two clips of one picture size with different content, 25 fps, every picture a key frame
// in the first and a short GOP in the second.
std::string clipA()
{
    return kxfix::make("concat_a.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2",
                                        "-c:v", "mpeg4", "-q:v", "2", "-g", "1"});
}

std::string clipB()
{
    return kxfix::make("concat_b.mkv", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1",
                                        "-c:v", "mpeg4", "-q:v", "2", "-g", "6", "-bf", "2"});
}

std::unique_ptr<KxDecodePipe> open(const std::string& file)
{
    kxfix::loadPlugins();
    std::unique_ptr<KxDecodePipe> p(KxDecFactory::decodePipe(Any(file)));
    EXPECT_TRUE(p) << KxDecFactory::lastError();
    if (p && !p->isStreamEnabled(KX_STREAM_VIDEO, 0))
        p->enableStream(KX_STREAM_VIDEO, 0);
    return p;
}

bool sameYuvPicture(const KxFrame& a, const KxFrame& b)
{
    for (int p = 0; p < 3; ++p) {
        if (a.width(p) != b.width(p) || a.height(p) != b.height(p))
            return false;
        for (int y = 0; y < a.height(p); ++y)
            if (std::memcmp(a.plane(p) + y * a.stride(p), b.plane(p) + y * b.stride(p),
                            static_cast<size_t>(a.width(p))) != 0)
                return false;
    }
    return true;
}

// The picture a file shows at `seconds`, read through a pipe of its own.
KxFrame pictureAt(const std::string& file, double seconds)
{
    auto p = open(file);
    KxFrame f;
    EXPECT_EQ(p->seekTime(MediaTime::fromSeconds(seconds)), 0) << p->errorDesc();
    EXPECT_EQ(p->readFrame(KX_STREAM_VIDEO, 0, f), 0) << p->errorDesc();
    return f;
}

struct ConcatSeek : ::testing::Test {
    void SetUp() override
    {
        a = open(clipA());
        b = open(clipB());
        ASSERT_TRUE(a && b);
        // Of the first clip only 0.4 .. 1.4 s is kept: the joined line is 1 s of it, then
        // the whole second clip.
        InOutPoints kept;
        kept.add(MediaTime::fromSeconds(0.4), MediaTime::fromSeconds(1.4));
        joined = std::make_unique<KxConcatPipe>(1, std::vector<KxConcatPipe::Segment>{{a.get(), 0, kept}, {b.get(), 0, {}}});
    }
    std::unique_ptr<KxDecodePipe> a, b;
    std::unique_ptr<KxConcatPipe> joined;
};

TEST_F(ConcatSeek, LandsInTheSegmentAndKeptRangeOfTheTarget)
{
    const std::vector<double> starts = joined->segmentStarts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NEAR(starts[1], 1.0, 0.001);
    struct Case {
        double joinedAt;
        int segment;
        double sourceAt; // in the segment's own file
    };
    // Out of order on purpose: every seek starts from wherever the last one left off.
    const Case cases[] = {{1.2, 1, 0.2}, {0.52, 0, 0.92}, {1.96, 1, 0.96}, {0.0, 0, 0.4}, {1.0, 1, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joinedAt);
        ASSERT_EQ(joined->seekTime(MediaTime::fromSeconds(c.joinedAt)), 0) << joined->errorDesc();
        KxFrame f;
        ASSERT_EQ(joined->readFrame(KX_STREAM_VIDEO, 0, f), 0) << joined->errorDesc();
        EXPECT_EQ(joined->currentSegment(), c.segment);
        EXPECT_NEAR(f.pts.seconds(), c.joinedAt, 0.041);
        EXPECT_TRUE(sameYuvPicture(f, pictureAt(c.segment ? clipB() : clipA(), c.sourceAt)));
    }
}

TEST_F(ConcatSeek, ReadingGoesOnAcrossTheJointAfterASeek)
{
    ASSERT_EQ(joined->seekTime(MediaTime::fromSeconds(0.8)), 0) << joined->errorDesc();
    KxFrame f;
    double last = -1;
    int inFirst = 0;
    while (joined->readFrame(KX_STREAM_VIDEO, 0, f) == 0 && joined->currentSegment() == 0) {
        EXPECT_GT(f.pts.seconds(), last);
        last = f.pts.seconds();
        ++inFirst;
    }
    // 0.8 .. 1.0 s of the joined line: five pictures of the first clip's 1.2 .. 1.4 s.
    EXPECT_EQ(inFirst, 5);
    ASSERT_EQ(joined->currentSegment(), 1);
    EXPECT_NEAR(f.pts.seconds(), 1.0, 0.001);
    EXPECT_TRUE(sameYuvPicture(f, pictureAt(clipB(), 0.0)));
}

TEST_F(ConcatSeek, TargetsOffTheJoinedLineAreRefusedWithAReason)
{
    for (double at : {-0.5, 2.5}) {
        SCOPED_TRACE(at);
        EXPECT_NE(joined->seekTime(MediaTime::fromSeconds(at)), 0);
        EXPECT_NE(std::string(joined->errorDesc()).find("cannot seek"), std::string::npos) << joined->errorDesc();
    }
    // And a refused seek leaves the stream readable from where it was.
    KxFrame f;
    ASSERT_EQ(joined->readFrame(KX_STREAM_VIDEO, 0, f), 0);
    EXPECT_EQ(joined->currentSegment(), 0);
    EXPECT_NEAR(f.pts.seconds(), 0.0, 0.001);
}

} // namespace
