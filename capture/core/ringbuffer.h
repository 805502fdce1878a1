#pragma once
// The ring beneath a buffer stream, and the buffer stream itself.
//
// The ring proper is elements m .. e-1; elements 0 .. m-1 are a margin in which a wrapped
// stretch is made contiguous, so the writer can be handed a contiguous region of up to
// capacity elements and the reader a contiguous view of up to capacity - 1. Indices count
// elements. Straight (w >= r): data r .. w-1; wrapped (w < r): r .. e-1, then m .. w-1.
// A write never moves w onto r, so equal indices always mean empty.
//
// One writer and one reader; no locking (the capture library notifies the reader only
// after it has committed the data, from the same thread).

#include <cstddef>
#include <cstdint>

#include "kxcapture/grabhost.h"

struct KxRingBuffer {
    uint8_t* storage;
    size_t storageBytes;
    uint32_t elementSize;
    uint32_t m;       // margin
    uint32_t r;       // read index
    uint32_t w;       // write index
    uint32_t e;       // end
    uint32_t pending; // start of the last granted write region, 0 when none
};

// capacity a, margin b: null when a < b or out of memory. m = b - 1 (0 for b = 0).
KxRingBuffer* createRing(uint32_t a, uint32_t b, uint32_t elementSize);
int freeRing(KxRingBuffer* ring);

uint32_t ringReadable(const KxRingBuffer* ring);
uint32_t ringFree(const KxRingBuffer* ring);
uint32_t ringWrite(KxRingBuffer* ring, const void* src, uint32_t n);
void* ringRequest(KxRingBuffer* ring, uint32_t n);
uint32_t ringCommit(KxRingBuffer* ring, uint32_t n);
void* ringPeek(KxRingBuffer* ring, uint32_t n);
uint32_t ringConsume(KxRingBuffer* ring, uint32_t n);
uint32_t ringRead(KxRingBuffer* ring, void* dst, uint32_t n);

// A buffer stream with both tables filled and a ring of one-byte elements; null when the
// ring or the object cannot be made.
KxBufferStream* createBufferStream(uint32_t capacity, uint32_t margin, KxCaptureDataFn callback,
                                   void* user);
// Frees the ring (storage, then ring) and the object; null is ignored.
void freeBufferStream(KxBufferStream* stream);
