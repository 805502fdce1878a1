#pragma once
// Pictures as players show them: the display matrix of a video stream (a turn by a
// multiple of 90 degrees, a mirror image, or both, as phones and cameras store it) applied
// to its decoded pictures.
//
// A turn is read as three steps done in order: transpose (rows become columns), mirror left
// to right, mirror top to bottom. A stored picture of w x h becomes h x w when transposed,
// and its pixels' aspect becomes the inverse. Matrices of other angles or with a scaling
// are not applied.

#include <cstdint>

#include "kxplugcore/avptr.h"

struct AVFrame;

namespace kxff {

struct PictureTurn {
    bool transpose = false;
    bool hflip = false;
    bool vflip = false;
    bool none() const { return !transpose && !hflip && !vflip; }
};

// The turn a display matrix asks for: nine 32-bit values as stored in the file (16.16
// fixed point but for the third column); null gives none.
PictureTurn turnOfMatrix(const int32_t* matrix);

// `in` turned, as a new picture with the same properties (its sample aspect inverted when
// transposed). Formats whose pixels cannot be moved one by one (packed 4:2:2 and the like,
// or a transpose of a picture with unequal chroma subsampling) are converted to planar 4:4:4
// first. Null when out of memory or the format cannot be converted.
KxAvFrame turnPicture(const AVFrame* in, const PictureTurn& turn);

} // namespace kxff
