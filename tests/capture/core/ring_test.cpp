// The ring beneath the buffer streams, and the streams' function tables.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "ringbuffer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Returns n bytes that count up from the given start. Writes with different starts can be told
// apart after they have been read back.
Bytes seq(uint8_t from, int n)
{
    Bytes b(static_cast<size_t>(n));
    std::iota(b.begin(), b.end(), from);
    return b;
}

// Gives the ring back through freeRing, the partner of createRing, also when a failed ASSERT
// leaves the test early.
struct RingDeleter {
    void operator()(KxRingBuffer* r) const { freeRing(r); }
};
using Ring = std::unique_ptr<KxRingBuffer, RingDeleter>;

TEST(Ring, CreationTable)
{
    // The second number is the size of the largest piece that must be available in one stretch. It
    // adds a margin of m = b - 1 bytes in front of the ring, or 0 when b is 0, so 8 and 8 give 7 +
    // 8 = 15 bytes of storage. A piece larger than the ring, 9 in 8, is refused.
    struct Case {
        uint32_t a, b;
        bool made;
        uint32_t m, storage;
    } cases[] = {
        {8, 8, true, 7, 15},
        {8, 0, true, 0, 8},
        {8, 1, true, 0, 8},
        {8, 9, false, 0, 0},
        {0, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        Ring r(createRing(c.a, c.b, 1));
        ASSERT_EQ(r != nullptr, c.made) << c.a << "/" << c.b;
        if (!r)
            continue;
        EXPECT_EQ(r->m, c.m);
        EXPECT_EQ(r->storageBytes, c.storage);
        // Both positions start behind the margin, and equal positions mean an empty ring.
        EXPECT_EQ(r->r, c.m);
        EXPECT_EQ(r->w, c.m);
        EXPECT_EQ(ringReadable(r.get()), 0u);
    }
}

TEST(Ring, WrapAndPeekThroughTheMargin)
{
    Ring r(createRing(8, 8, 1));
    Bytes out(8);
    ASSERT_EQ(ringWrite(r.get(), seq(1, 5).data(), 5), 5u);
    ASSERT_EQ(ringRead(r.get(), out.data(), 5), 5u);
    ASSERT_EQ(ringWrite(r.get(), seq(10, 6).data(), 6), 6u);
    // 3 at 12..14, 3 at 7..9.
    EXPECT_EQ(r->w, 10u);
    EXPECT_EQ(r->r, 12u);
    EXPECT_EQ(Bytes(r->storage + 12, r->storage + 15), seq(10, 3));
    EXPECT_EQ(Bytes(r->storage + 7, r->storage + 10), seq(13, 3));
    // The six bytes lie in two parts, so peek copies the three from the end into the margin at
    // 4..6, right in front of the three at 7..9. The caller gets one unbroken stretch starting at
    // 4.
    auto* p = static_cast<uint8_t*>(ringPeek(r.get(), 6));
    ASSERT_EQ(p, r->storage + 4);
    EXPECT_EQ(Bytes(p, p + 6), seq(10, 6));
    EXPECT_EQ(ringConsume(r.get(), 6), 6u);
    EXPECT_EQ(ringReadable(r.get()), 0u);
}

TEST(Ring, FillingAWrappedRingLeavesOneFree)
{
    Ring r(createRing(8, 8, 1));
    Bytes out(8);
    ringWrite(r.get(), seq(1, 6).data(), 6);
    ringRead(r.get(), out.data(), 4);
    ringWrite(r.get(), seq(20, 4).data(), 4); // wraps
    ASSERT_LT(r->w, r->r);
    // The positions are now w = 9 and r = 11, so one byte is free. One place has to stay empty, or
    // a full ring would look like an empty one. The write of 8 therefore takes just the value 40.
    const uint32_t room = ringFree(r.get());
    EXPECT_EQ(ringWrite(r.get(), seq(40, 8).data(), 8), room);
    EXPECT_EQ(ringFree(r.get()), 0u);
    EXPECT_EQ(ringReadable(r.get()), 7u);
    EXPECT_EQ(ringRead(r.get(), out.data(), 7), 7u);
    Bytes expect = {5, 6, 20, 21, 22, 23, 40};
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 7), expect);
}

TEST(Ring, RequestAndCommit)
{
    Ring r(createRing(8, 8, 1));
    Bytes out(8);
    // A region that does not fit at the end starts in the margin and is laid out on commit.
    ringWrite(r.get(), seq(1, 6).data(), 6);
    ringRead(r.get(), out.data(), 6); // r = w = 13
    auto* region = static_cast<uint8_t*>(ringRequest(r.get(), 5));
    ASSERT_EQ(region, r->storage + 5); // 2 in the margin, 3 from m on
    std::copy_n(seq(50, 5).begin(), 5, region);
    // Commit moves the two margin bytes to 13 and 14, where the reader expects them. The other
    // three are already in place at 7..9.
    EXPECT_EQ(ringCommit(r.get(), 5), 5u);
    EXPECT_EQ(ringRead(r.get(), out.data(), 5), 5u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), seq(50, 5));

    // While the reader's data lies in the margin (r < m), such a request is refused.
    Ring q(createRing(8, 8, 1));
    ringWrite(q.get(), seq(1, 5).data(), 5);
    ringRead(q.get(), out.data(), 5);
    ringWrite(q.get(), seq(10, 6).data(), 6);
    ASSERT_NE(ringPeek(q.get(), 6), nullptr); // r = 4
    ASSERT_LT(q->r, q->m);
    // Six bytes do not fit between w = 10 and the end at 15, and the margin they would need holds
    // unread data from position 4 on.
    EXPECT_EQ(ringRequest(q.get(), 6), nullptr);
    EXPECT_EQ(q->pending, 0u);
}

TEST(BufferStream, TablesReachTheRingAndTheCallback)
{
    struct Seen {
        void* user;
        KxStreamTable* reader;
        int32_t code;
        int32_t size;
    } seen{};
    // The lambda captures nothing, so it converts to a plain function pointer. Its state arrives
    // through the user pointer.
    auto cb = [](void* user, KxStreamTable* reader, intptr_t, int32_t code, void*, int32_t size) -> intptr_t {
        auto* s = static_cast<Seen*>(user);
        *s = {user, reader, code, size};
        return 77;
    };
    KxBufferStream* s = createBufferStream(16, 16, cb, &seen);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->writer.isWriter());
    EXPECT_FALSE(s->reader.isWriter());
    EXPECT_EQ(s->writer.slot[13], s);
    // The same call counts differently on the two sides: free room for the writer, here all 16
    // bytes, and waiting bytes for the reader.
    EXPECT_EQ(s->writer.count(), 16u);
    EXPECT_EQ(s->writer.write(seq(1, 4).data(), 4), 4u);
    EXPECT_EQ(s->reader.count(), 4u);
    EXPECT_EQ(s->reader.margin(), 15u);
    // 77 is the callback's own answer, so notify must pass the return value back to the writer.
    EXPECT_EQ(s->writer.notify(0, 5, nullptr, 9), 77);
    EXPECT_EQ(seen.reader, &s->reader);
    EXPECT_EQ(seen.size, 9);
    EXPECT_EQ(reinterpret_cast<KxStreamZeroFn>(s->reader.slot[5])(&s->reader, 0, 1, nullptr, 0), 0);
    Bytes out(4);
    EXPECT_EQ(s->reader.read(out.data(), 4), 4u);
    EXPECT_EQ(out, seq(1, 4));
    EXPECT_EQ(s->reader.read(out.data(), 1), 0u);
    freeBufferStream(s);
    freeBufferStream(nullptr);
    // A piece of 8 does not fit a ring of 4, so no stream is made, as in the creation table.
    EXPECT_EQ(createBufferStream(4, 8, cb, nullptr), nullptr);
}

} // namespace
