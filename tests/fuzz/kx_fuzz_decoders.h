#pragma once
// Shared parts of the fuzz targets of the MPEG decoder libraries and decoder filters.
//
// An input is a stream followed by control values (which step comes next, piece sizes,
// flags, times): its last byte b says that the 2 * b bytes before it are control values,
// the bytes before those the stream. Control values are read from the end backwards (the
// fuzzer's data provider); when they run out every value reads as its smallest: steps read
// as the first kind (hand over the next piece) and pieces are 4096 bytes long. So a seed is
// a whole elementary stream with a few control bytes and one length byte behind it.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kxmpgvdec.h"

namespace kxfuzz {

class Controls {
public:
    Controls(const uint8_t* data, size_t size)
        : m_size(size ? size - std::min<size_t>(size, 1 + 2 * size_t(data[size - 1])) : 0),
          m_stream(data),
          m_in(data + m_size, size ? size - m_size - 1 : 0)
    {
    }

    // Nothing of the stream left and no control value.
    bool done() { return m_pos >= m_size && m_in.remaining_bytes() == 0; }
    // 0 to n - 1.
    size_t pick(size_t n) { return m_in.ConsumeIntegralInRange<size_t>(0, n - 1); }
    int range(int lo, int hi) { return m_in.ConsumeIntegralInRange<int>(lo, hi); }
    bool flag() { return m_in.ConsumeBool(); }
    template <class T>
    T integral() { return m_in.ConsumeIntegral<T>(); }
    // Any time at all, now and then; mostly times of a stream (up to about a day).
    int64_t time()
    {
        if (m_in.ConsumeIntegralInRange<int>(0, 15) == 0)
            return m_in.ConsumeIntegral<int64_t>();
        return m_in.ConsumeIntegralInRange<int64_t>(-10000000, 864000000000);
    }
    // The next piece of the stream: up to 8191 bytes (4096 when the size reads as 0), less
    // at its end.
    std::vector<uint8_t> stream()
    {
        size_t n = m_in.ConsumeIntegral<uint16_t>() % 8192;
        if (n == 0)
            n = 4096;
        n = std::min(n, m_size - m_pos);
        std::vector<uint8_t> piece(m_stream + m_pos, m_stream + m_pos + n);
        m_pos += n;
        return piece;
    }
    // The whole stream, whatever has been handed over.
    const uint8_t* wholeStream() const { return m_stream; }
    size_t wholeStreamSize() const { return m_size; }
    bool streamLeft() const { return m_pos < m_size; }

private:
    size_t m_size;
    const uint8_t* m_stream;
    size_t m_pos = 0;
    FuzzedDataProvider m_in;
};

// The bytes a seed puts behind its stream: `values` are the control bytes in the order the
// target reads them (each 1-byte read takes one), then the length byte.
inline std::vector<uint8_t> controlTail(std::vector<uint8_t> values)
{
    if (values.size() % 2)
        values.push_back(0);
    values.resize(std::min<size_t>(values.size(), 510));
    std::vector<uint8_t> tail(values.rbegin(), values.rend());
    tail.push_back(static_cast<uint8_t>(values.size() / 2));
    return tail;
}

constexpr uint32_t fourcc(const char (&s)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// A buffer with guard bytes before and after it: the decoders write pictures with
// libswscale, which the sanitizer does not see, so a write past a buffer is caught by the
// guards instead.
class GuardedBuffer {
public:
    void assign(size_t size)
    {
        m_size = size;
        m_bytes.assign(size + 2 * kGuard, kPattern);
        std::fill(data(), data() + size, uint8_t(0));
    }
    uint8_t* data() { return m_bytes.data() + kGuard; }
    size_t size() const { return m_size; }
    bool intact() const
    {
        if (m_bytes.empty())
            return true; // never laid out
        for (size_t i = 0; i < kGuard; ++i)
            if (m_bytes[i] != kPattern || m_bytes[kGuard + m_size + i] != kPattern)
                return false;
        return true;
    }

private:
    static constexpr size_t kGuard = 256;
    static constexpr uint8_t kPattern = 0xA5;
    std::vector<uint8_t> m_bytes;
    size_t m_size = 0;
};

// Lays a picture of out.width x out.height in out.fourcc out over `buffer`, the way the
// video decoder filter describes its output buffers, with `buffer` sized to exactly the
// bytes that takes (RGB bottom-up when asked: the first line last, a negative pitch).
inline void layOut(KxVideoOutput& out, GuardedBuffer& buffer, bool bottomUp)
{
    const int w = out.width, h = out.height;
    const uint32_t f = out.fourcc;
    out.plane[0] = out.plane[1] = out.plane[2] = nullptr;
    out.pitch[0] = out.pitch[1] = out.pitch[2] = 0;
    if (f == fourcc("YV12") || f == fourcc("I420")) {
        buffer.assign(static_cast<size_t>(w * h + 2 * (w / 2) * (h / 2)));
        out.pitch[0] = w;
        out.pitch[1] = out.pitch[2] = w / 2;
        out.plane[0] = buffer.data();
        out.plane[1] = buffer.data() + w * h;
        out.plane[2] = buffer.data() + w * h + (w / 2) * (h / 2);
        return;
    }
    int pitch = 0;
    bool rgb = true;
    if (f == fourcc("YUY2") || f == fourcc("YuYv") || f == fourcc("UYVY")) {
        pitch = (2 * w + 2) & ~3;
        rgb = false;
    } else if (f == fourcc("BGR3")) {
        pitch = (3 * w + 3) & ~3;
    } else if (f == fourcc("BGR4") || f == fourcc("R32C") || f == fourcc("BGRA")) {
        pitch = 4 * w;
    } else if (f == fourcc("R565") || f == fourcc("R555")) {
        pitch = (2 * w + 2) & ~3;
    } else {
        buffer.assign(16); // a format the decoder does not write
        out.plane[0] = buffer.data();
        return;
    }
    buffer.assign(static_cast<size_t>(pitch) * static_cast<size_t>(h));
    if (rgb && bottomUp) {
        out.plane[0] = buffer.data() + static_cast<ptrdiff_t>(h - 1) * pitch;
        out.pitch[0] = -pitch;
    } else {
        out.plane[0] = buffer.data();
        out.pitch[0] = pitch;
    }
}

} // namespace kxfuzz
