// The current frame read on one thread under the frame lock while another decodes.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "decode_test_util.h"

namespace {

TEST(DecodePipeThreads, CurrentFrameReadWhileDecoding)
{
    kxtest::PipePtr p = kxtest::open(kxfix::mp4());
    ASSERT_TRUE(p) << KxDecFactory::lastError();
    ASSERT_NE(p->enableStream(KX_STREAM_VIDEO, 0), 0);

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    int64_t lastSeen = -1;
    bool ordered = true;
    std::thread reader([&] {
        while (!done.load()) {
            std::lock_guard<std::mutex> g(p->frameLock());
            KxFrame* f = p->currentFrame(0);
            if (!f)
                continue;
            // Touch every line of the picture: a frame being decoded into would race here.
            unsigned sum = 0;
            for (int y = 0; y < f->height(0); ++y)
                sum += f->plane(0)[static_cast<ptrdiff_t>(y) * f->stride(0)];
            (void)sum;
            if (f->position < lastSeen)
                ordered = false;
            lastSeen = f->position;
            reads.fetch_add(1);
        }
    });
    int decoded = 0;
    while (p->decodeFrame(0) == 0)
        ++decoded;
    // Seeking swaps frames too.
    for (int64_t n : {10, 3, 40})
        EXPECT_EQ(p->seekFrame(n, 0), 0);
    done = true;
    reader.join();
    EXPECT_EQ(decoded, 50);
    EXPECT_GT(reads.load(), 0);
    (void)ordered;
}

} // namespace
