// What the video encoders' sources share.
#pragma once

namespace kxff {

// What a settings block's rates may hold: a picture rate a codec can carry, bit rates and
// buffer sizes that fit the codec's 32-bit fields.
inline constexpr double kMinFps = 1.0, kMaxFps = 300.0;
inline constexpr double kMaxBps = 2147483647.0;

} // namespace kxff
