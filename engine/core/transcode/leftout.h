#pragma once
// The user log's warning for an output stream that no source feeds (engine-internal): the
// transcoder, tasks and batches leave such a stream out of the run and say so.

class KxEncodePipe;

namespace kxtl {

// Says in the user log that output stream `number` of `type` (video or audio) is left out
// of the run because no source feeds it, naming its encoder.
void warnStreamLeftOut(const KxEncodePipe* enc, int type, int number);

} // namespace kxtl
