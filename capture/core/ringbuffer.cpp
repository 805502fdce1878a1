// The ring buffer and the two function tables of a buffer stream.

#include "ringbuffer.h"

#include <cstdlib>
#include <cstring>

namespace {

// Equal indices count as straight, so an empty ring reads as 0 elements and not as a full one.
inline bool wrapped(const KxRingBuffer* rb) { return rb->w < rb->r; }
inline uint8_t* at(const KxRingBuffer* rb, uint32_t index)
{
    // The index is widened before the multiplication, so a large ring of large elements does not
    // wrap in 32 bits.
    return rb->storage + static_cast<size_t>(index) * rb->elementSize;
}
inline size_t bytes(const KxRingBuffer* rb, uint32_t n) { return static_cast<size_t>(n) * rb->elementSize; }

// ---- the stream's slots: every function finds its stream through slot 13

KxBufferStream* streamOf(KxStreamTable* t) { return static_cast<KxBufferStream*>(t->slot[13]); }
KxRingBuffer* ringOf(KxStreamTable* t) { return streamOf(t)->ring; }

uint32_t wFree(KxStreamTable* t) { return ringFree(ringOf(t)); }
void* wRequest(KxStreamTable* t, uint32_t n) { return ringRequest(ringOf(t), n); }
uint32_t wCommit(KxStreamTable* t, uint32_t n) { return ringCommit(ringOf(t), n); }
uint32_t wWrite(KxStreamTable* t, const void* src, uint32_t n) { return ringWrite(ringOf(t), src, n); }
uint32_t anyMargin(KxStreamTable* t) { return ringOf(t)->m; }
intptr_t wNotify(KxStreamTable* t, intptr_t a, int32_t code, void* record, int32_t size)
{
    // The callback runs inside the notifying call and is handed the reader table, not the
    // writer's, so it can take the data just committed. Its result goes back to the notifier;
    // without a callback that is 0.
    KxBufferStream* s = streamOf(t);
    return s->callback ? s->callback(s->user, &s->reader, a, code, record, size) : 0;
}
uint32_t rReadable(KxStreamTable* t) { return ringReadable(ringOf(t)); }
void* rPeek(KxStreamTable* t, uint32_t n) { return ringPeek(ringOf(t), n); }
uint32_t rConsume(KxStreamTable* t, uint32_t n) { return ringConsume(ringOf(t), n); }
uint32_t rRead(KxStreamTable* t, void* dst, uint32_t n) { return ringRead(ringOf(t), dst, n); }
intptr_t rZero(KxStreamTable*, intptr_t, int32_t, void*, int32_t) { return 0; }
void noop(KxStreamTable*) {}

template <class F>
void* fn(F f) { return reinterpret_cast<void*>(f); }

} // namespace

// With a = 8 and b = 4, m is 3 and e is 11: indices 3 to 10 are the ring, 0 to 2 the margin, and r
// and w both start at 3. An element size of 0 or a total that 32-bit indices cannot hold is
// refused as well.
KxRingBuffer* createRing(uint32_t a, uint32_t b, uint32_t elementSize)
{
    if (a < b || elementSize == 0)
        return nullptr;
    const uint32_t m = b > 0 ? b - 1 : 0;
    if (static_cast<uint64_t>(a) + m > UINT32_MAX)
        return nullptr;
    auto* rb = static_cast<KxRingBuffer*>(std::calloc(1, sizeof(KxRingBuffer)));
    if (!rb)
        return nullptr;
    rb->storageBytes = static_cast<size_t>(elementSize) * (static_cast<size_t>(a) + m);
    // malloc(0) may return null, which would look like a failed allocation for a ring of no
    // elements.
    rb->storage = static_cast<uint8_t*>(std::malloc(rb->storageBytes ? rb->storageBytes : 1));
    if (!rb->storage) {
        std::free(rb);
        return nullptr;
    }
    rb->elementSize = elementSize;
    rb->m = m;
    rb->r = rb->w = m;
    rb->e = a + m;
    rb->pending = 0;
    return rb;
}

int freeRing(KxRingBuffer* ring)
{
    if (ring) {
        std::free(ring->storage);
        std::free(ring);
    }
    return 0;
}

uint32_t ringReadable(const KxRingBuffer* rb)
{
    return wrapped(rb) ? (rb->e - rb->r) + (rb->w - rb->m) : rb->w - rb->r;
}

// Once a write could come round to r, one element stays unused, because w landing on r would read
// as empty. With r at m or in the margin nothing can wrap, and the whole stretch up to e may be
// filled.
uint32_t ringFree(const KxRingBuffer* rb)
{
    if (wrapped(rb))
        return rb->r - rb->w - 1;
    if (rb->r > rb->m)
        return (rb->e - rb->w) + (rb->r - rb->m) - 1;
    return rb->e - rb->w;
}

// Writes what fits and returns that count, which may be less than n. With m = 3, e = 11, r = 7 and
// w = 9, four elements go to 9, 10, 3 and 4, and w becomes 5.
uint32_t ringWrite(KxRingBuffer* rb, const void* src, uint32_t n)
{
    const uint32_t room = ringFree(rb);
    if (n > room)
        n = room;
    const auto* s = static_cast<const uint8_t*>(src);
    if (wrapped(rb) || n <= rb->e - rb->w) {
        std::memcpy(at(rb, rb->w), s, bytes(rb, n));
        rb->w += n;
    } else {
        const uint32_t first = rb->e - rb->w;
        std::memcpy(at(rb, rb->w), s, bytes(rb, first));
        std::memcpy(at(rb, rb->m), s + bytes(rb, first), bytes(rb, n - first));
        rb->w = rb->m + n - first;
    }
    return n;
}

// With m = 3, e = 11, r = 7 and w = 9 the tail is 2, so a request for 4 gets the region 1 to 4.
// The tail must be shorter than m, which keeps that start above 0. Unread data in the margin is
// not overwritten: with r below m, ringFree gives just the tail.
void* ringRequest(KxRingBuffer* rb, uint32_t n)
{
    uint32_t start = 0;
    bool granted = false;
    if (!wrapped(rb)) {
        const uint32_t tail = rb->e - rb->w;
        if (tail >= n) {
            start = rb->w;
            granted = true;
        } else if (ringFree(rb) >= n && tail < rb->m) {
            // The region begins in the margin so that it ends at m + (n - tail).
            start = rb->m - tail;
            granted = true;
        }
    } else if (n < rb->r - rb->w) {
        start = rb->w;
        granted = true;
    }
    rb->pending = granted ? start : 0;
    return granted ? at(rb, start) : nullptr;
}

// n may be less than was granted but not more, as it is not checked here. For the region 1 to 4
// with w = 9, committing 4 copies 1 and 2 to 9 and 10 and sets w to 5; committing 1 copies one
// element to 9 and sets w to 10.
uint32_t ringCommit(KxRingBuffer* rb, uint32_t n)
{
    const uint32_t p = rb->pending;
    if (p == rb->w) {
        rb->w += n;
    } else if (p + n >= rb->m) {
        // The part in the margin goes to the end of the ring; the rest already lies at m.
        const uint32_t inMargin = rb->m - p;
        std::memcpy(at(rb, rb->w), at(rb, p), bytes(rb, inMargin));
        rb->w = p + n;
    } else {
        std::memcpy(at(rb, rb->w), at(rb, p), bytes(rb, n));
        rb->w += n;
    }
    rb->pending = 0;
    return n;
}

// Can return null although n elements are readable: the end stretch must fit into the margin. With
// m = 3, e = 11, r = 9 and w = 5, a peek of 4 moves 9 and 10 to 1 and 2 and returns the view 1 to
// 4.
void* ringPeek(KxRingBuffer* rb, uint32_t n)
{
    if (wrapped(rb)) {
        const uint32_t tail = rb->e - rb->r;
        if (tail >= n)
            return at(rb, rb->r);
        if (rb->m < tail)
            return nullptr;
        // Move the end stretch into the margin, just before m: the ring becomes straight.
        std::memmove(at(rb, rb->m - tail), at(rb, rb->r), bytes(rb, tail));
        rb->r = rb->m - tail;
    }
    if (rb->w - rb->r < n)
        return nullptr;
    return at(rb, rb->r);
}

uint32_t ringConsume(KxRingBuffer* rb, uint32_t n)
{
    if (wrapped(rb)) {
        const uint32_t avail = ringReadable(rb);
        if (n > avail)
            n = avail;
        const uint32_t tail = rb->e - rb->r;
        // Taking exactly the tail leaves r at e; the ring still counts as wrapped, with an end
        // stretch of 0.
        rb->r = n > tail ? rb->m + n - tail : rb->r + n;
    } else {
        if (n > rb->w - rb->r)
            n = rb->w - rb->r;
        rb->r += n;
    }
    return n;
}

// All or nothing: when ringPeek cannot give n elements in one piece, nothing is copied or
// consumed.
uint32_t ringRead(KxRingBuffer* rb, void* dst, uint32_t n)
{
    const void* p = ringPeek(rb, n);
    if (!p)
        return 0;
    std::memcpy(dst, p, bytes(rb, n));
    return ringConsume(rb, n);
}

KxBufferStream* createBufferStream(uint32_t capacity, uint32_t margin, KxCaptureDataFn callback,
                                   void* user)
{
    KxRingBuffer* ring = createRing(capacity, margin, 1);
    if (!ring)
        return nullptr;
    auto* s = static_cast<KxBufferStream*>(std::calloc(1, sizeof(KxBufferStream)));
    if (!s) {
        freeRing(ring);
        return nullptr;
    }
    // Slots not set here stay null from calloc. Slot 11 holds the plain number 1, not a function.
    void** w = s->writer.slot;
    w[0] = fn(&wFree);
    w[1] = fn(&wRequest);
    w[2] = fn(&wCommit);
    w[3] = fn(&wWrite);
    w[4] = fn(&anyMargin);
    w[5] = fn(&wNotify);
    w[7] = fn(&noop);
    w[11] = reinterpret_cast<void*>(intptr_t{1});
    w[13] = s;
    void** r = s->reader.slot;
    r[0] = fn(&rReadable);
    r[1] = fn(&rPeek);
    r[2] = fn(&rConsume);
    r[3] = fn(&rRead);
    r[4] = fn(&anyMargin);
    r[5] = fn(&rZero);
    r[7] = fn(&noop);
    r[13] = s;
    s->ring = ring;
    s->callback = callback;
    s->user = user;
    return s;
}

void freeBufferStream(KxBufferStream* stream)
{
    if (!stream)
        return;
    freeRing(stream->ring);
    std::free(stream);
}
