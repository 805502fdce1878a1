#pragma once
// FOURCC codes of picture formats, as the engine's frames and the capture library's
// formats carry them.

#include <cstdint>

// The first character is the lowest byte.
constexpr uint32_t kxFourcc(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
           (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24);
}

constexpr uint32_t KX_FOURCC_I420 = kxFourcc('I', '4', '2', '0');
constexpr uint32_t KX_FOURCC_YV12 = kxFourcc('Y', 'V', '1', '2');
constexpr uint32_t KX_FOURCC_YUY2 = kxFourcc('Y', 'U', 'Y', '2');
constexpr uint32_t KX_FOURCC_UYVY = kxFourcc('U', 'Y', 'V', 'Y');
constexpr uint32_t KX_FOURCC_BGR3 = kxFourcc('B', 'G', 'R', '3'); // 24-bit BGR
constexpr uint32_t KX_FOURCC_BGR4 = kxFourcc('B', 'G', 'R', '4'); // 32-bit BGRA
constexpr uint32_t KX_FOURCC_Y422 = kxFourcc('4', '2', '2', 'P'); // planar 4:2:2
constexpr uint32_t KX_FOURCC_Y444 = kxFourcc('4', '4', '4', 'P'); // planar 4:4:4
