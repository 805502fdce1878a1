#pragma once
// A reader of the bits of a header, shared by the sources of the transport-stream decoder
// model and the multiplexer library that read video headers.

#include <cstddef>
#include <cstdint>

namespace kxtstd {

// Reads bits, most significant first; past the end every read gives 0 and marks the
// reader bad.
class Bits {
public:
    Bits(const uint8_t* d, size_t size) : m_d(d), m_bits(size * 8) {}

    uint32_t u(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (m_pos >= m_bits) {
                m_bad = true;
                return 0;
            }
            v = (v << 1) | ((m_d[m_pos >> 3] >> (7 - (m_pos & 7))) & 1);
            ++m_pos;
        }
        return v;
    }
    // Exp-Golomb codes.
    uint32_t ue()
    {
        int zeros = 0;
        while (!m_bad && u(1) == 0)
            if (++zeros > 31) {
                m_bad = true;
                return 0;
            }
        return zeros ? ((1u << zeros) - 1) + u(zeros) : 0;
    }
    bool bad() const { return m_bad; }

private:
    const uint8_t* m_d;
    size_t m_bits;
    size_t m_pos = 0;
    bool m_bad = false;
};

} // namespace kxtstd
