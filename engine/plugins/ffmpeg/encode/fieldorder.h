#pragma once
// Interlaced pictures brought to the output's field order.
//
// A picture whose fields are in the other order than the output codes them (a top field
// first source made into bottom field first video, or the reverse) is moved by one line, so
// that each field takes the other's lines and the field that comes first in time is the one
// shown first: motion keeps going forward on an interlaced display. Only relabelling the
// picture would show every pair of fields the wrong way round in time.

struct AVFrame;

namespace kxff {

// The picture of field order `from` as it goes out in field order `to` (KxFramerate's
// field orders: 0 progressive, 1 top field first, 2 bottom field first): moved one line down
// (1 to 2) or up (2 to 1); left as it is otherwise. The line left over repeats the nearest
// line of its own field. 0, or a negative AVERROR when the picture could not be made
// writable.
int toFieldOrder(AVFrame* f, int from, int to);

} // namespace kxff
