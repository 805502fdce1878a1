// What the video encoders' sources share.
#pragma once

#include <vector>

#include "kxplugcore/blockfields.h"
#include "kxplugcore/kxtypes.h"

namespace kxff {

// What a settings block's rates may hold: a picture rate a codec can carry, bit rates and
// buffer sizes that fit the codec's 32-bit fields.
inline constexpr double kMinFps = 1.0, kMaxFps = 300.0;
inline constexpr double kMaxBps = 2147483647.0;

// A block's picture size and rate, and one of its bit rates or buffer sizes.
#define KX_PICTURE_FIELDS(S, w, h) \
    KX_BLOCK_FIELD(S, w, 16, 8192), KX_BLOCK_FIELD(S, h, 16, 8192), KX_BLOCK_FIELD(S, frame_rate, kMinFps, kMaxFps)
#define KX_RATE_FIELD(S, f) KX_BLOCK_FIELD(S, f, 0, kMaxBps)

// The checked fields of the blocks laid out as the AVC and VC-1 blocks are.
template <class S>
std::vector<kxblocks::BlockField> avcStyleFields()
{
    return {KX_PICTURE_FIELDS(S, def_horizontal_size, def_vertical_size), KX_RATE_FIELD(S, bit_rate),
            KX_RATE_FIELD(S, max_bit_rate), KX_RATE_FIELD(S, bit_rate_buffer_size)};
}

// A block's picture rate as the engine's, with its field order (KxFramerate::FieldOrder).
inline KxFramerate framerateOf(double fps, int interlaced)
{
    return KxFramerate(fps, interlaced, false, 0);
}

} // namespace kxff
