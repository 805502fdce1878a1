#pragma once
// How many frames the small queues between the stages of a pass hold (engine-internal):
// the read-ahead's (readahead.h) and the encoders' (encodestage.h).
//
// A queue holds up to kQueueFrames frames, but a frame of kLargeFrameBytes or more (a
// picture of 1080 lines and over) waits in it alone. Where one stage waits for the next,
// each of its queues stays full: four such pictures in each would add a quarter to the
// memory of a run, and they would wait longer without the run going faster.

#include <cstddef>

#include "kxplugcore/frame.h"

namespace kxtl {

constexpr size_t kQueueFrames = 4;
constexpr size_t kLargeFrameBytes = size_t(5) << 19; // 2.5 MB

// The bytes of the buffers a frame holds (its pictures or samples).
size_t frameBytes(const KxFrame& frame);

// True when `queue` (of items that hold a `frame`, the newest at the back) takes another.
template <class Queue>
bool queueHasRoom(const Queue& queue)
{
    return queue.empty() || (queue.size() < kQueueFrames && frameBytes(queue.back().frame) < kLargeFrameBytes);
}

} // namespace kxtl
