/*
 * Scans a byte string for start codes and decodes the bits after each one into a plain record that
 * tests can compare. One pass does it all: sequence fields are overwritten by each later header,
 * while GOPs and pictures are appended. Picture extensions and slices are credited to the last
 * picture appended, so the order of the stream matters. Nothing reports an error; fields that were
 * not found keep their initial values, and bits beyond the end read as zero.
 */
#pragma once
// A small reader of MPEG-1/2 video elementary streams for the tests: the sequence header
// and its extensions, GOP headers, picture headers and picture coding extensions, the
// first slice quantiser of every picture and the stream's end, as the bytes carry them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mp2vtest {

// The fields from dcPrecision to progressiveFrame come from the picture coding extension, which
// MPEG-1 does not have. hasCodingExtension tells a coded 0 from one that was never read.
struct Mp2vPicture {
    int type = 0; // 1 I, 2 P, 3 B
    bool hasCodingExtension = false;
    int dcPrecision = 0;
    int structure = 0;
    int topFieldFirst = 0;
    int framePredFrameDct = 0;
    int qScaleType = 0;
    int intraVlc = 0;
    int alternateScan = 0;
    int repeatFirstField = 0;
    int progressiveFrame = 0;
    // -1 means no slice seen yet; a 5-bit code cannot produce it.
    int sliceQuantiser = -1; // quantiser_scale_code of the picture's first slice
    bool displayExtension = false;
};

struct Mp2vGop {
    int dropFrame = 0;
    int closed = 0;
};

struct Mp2vStream {
    int sequenceHeaders = 0;
    int width = 0, height = 0;
    int aspect = 0;
    int frameRateCode = 0;
    int64_t bitRateValue = 0; // units of 400 bit/s, with the extension's high bits
    int vbvBufferValue = 0;   // units of 16,384 bits, with the extension's high bits
    int constrained = 0;
    // When a flag is false the matrix below holds no data from that header, and the standard's
    // default matrix is not filled in.
    bool loadIntra = false, loadInter = false;
    uint8_t intra[64] = {}, inter[64] = {}; // in picture order (not zig-zag)
    bool sequenceExtension = false;
    int profileLevel = 0;
    int progressiveSequence = 0;
    int chromaFormat = 0;
    bool displayExtension = false;
    // Starts at -1 because 0 is a valid code.
    int videoFormat = -1;
    int colourDescription = 0;
    int colourPrimaries = 0, transfer = 0, matrix = 0;
    int displayWidth = 0, displayHeight = 0;
    std::vector<Mp2vGop> gops;
    std::vector<Mp2vPicture> pictures; // in coding order
    bool endCode = false;              // the stream ends with a sequence end code
};

// Reads bits from the highest of each byte down. It keeps just a pointer, so the bytes must
// outlive it.
class Mp2vBits {
public:
    Mp2vBits(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    // Takes up to 32 bits; with more, the first ones are shifted out. The bytes 2D 02 40 read as
    // two 12-bit values give 0x2D0 = 720 and 0x240 = 576.
    unsigned read(int bits)
    {
        unsigned v = 0;
        for (int i = 0; i < bits; ++i, ++m_at) {
            const size_t byte = m_at / 8;
            // Past the end each bit is 0, so a truncated header is decoded without reading outside
            // the buffer.
            const unsigned bit = byte < m_n ? (m_p[byte] >> (7 - m_at % 8)) & 1 : 0;
            v = (v << 1) | bit;
        }
        return v;
    }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_at = 0;
};

inline Mp2vStream readMp2v(const std::string& bytes)
{
    // Gives the row-by-row position of the k-th coded value: the third one, k = 2, goes to index
    // 8, the start of the second row.
    static const uint8_t kZigzag[64] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
                                        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
                                        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    Mp2vStream s;
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    // Written as a sum because n - 4 would wrap around for inputs under four bytes.
    for (size_t i = 0; i + 4 <= n; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
            continue;
        const uint8_t code = d[i + 3];
        Mp2vBits b(d + i + 4, n - i - 4);
        if (code == 0xB3) {
            ++s.sequenceHeaders;
            s.width = int(b.read(12));
            s.height = int(b.read(12));
            s.aspect = int(b.read(4));
            s.frameRateCode = int(b.read(4));
            s.bitRateValue = b.read(18);
            // A marker bit, skipped to keep the following fields aligned.
            b.read(1);
            s.vbvBufferValue = int(b.read(10));
            s.constrained = int(b.read(1));
            // The assignment in the condition is intended. The 64 bytes are present only when the
            // flag is set, and the inter flag comes after them.
            if ((s.loadIntra = b.read(1)))
                for (int k = 0; k < 64; ++k)
                    s.intra[kZigzag[k]] = uint8_t(b.read(8));
            if ((s.loadInter = b.read(1)))
                for (int k = 0; k < 64; ++k)
                    s.inter[kZigzag[k]] = uint8_t(b.read(8));
        } else if (code == 0xB5) {
            const unsigned id = b.read(4);
            if (id == 1) {
                s.sequenceExtension = true;
                s.profileLevel = int(b.read(8));
                s.progressiveSequence = int(b.read(1));
                s.chromaFormat = int(b.read(2));
                // Skips the high bits of width and height, so both stay the 12-bit values of the
                // sequence header.
                b.read(4);
                // Adds 12 high bits above the header's 18. The mask drops high bits from an
                // earlier extension, so a repeated one does not mix with them. 8 Mbit/s is 20,000
                // units and fits in the low part alone.
                s.bitRateValue = (s.bitRateValue & 0x3FFFF) | (int64_t(b.read(12)) << 18);
                b.read(1);
                s.vbvBufferValue = (s.vbvBufferValue & 0x3FF) | int(b.read(8) << 10);
            } else if (id == 2) {
                s.displayExtension = true;
                s.videoFormat = int(b.read(3));
                // The three colour bytes exist only when this flag is set, so the position of the
                // display size depends on it.
                if ((s.colourDescription = int(b.read(1)))) {
                    s.colourPrimaries = int(b.read(8));
                    s.transfer = int(b.read(8));
                    s.matrix = int(b.read(8));
                }
                s.displayWidth = int(b.read(14));
                b.read(1);
                s.displayHeight = int(b.read(14));
            } else if (id == 7 && !s.pictures.empty()) {
                s.pictures.back().displayExtension = true;
            } else if (id == 8 && !s.pictures.empty()) {
                Mp2vPicture& p = s.pictures.back();
                p.hasCodingExtension = true;
                // Four motion vector range codes of 4 bits each.
                b.read(16);
                p.dcPrecision = int(b.read(2));
                p.structure = int(b.read(2));
                p.topFieldFirst = int(b.read(1));
                p.framePredFrameDct = int(b.read(1));
                // The concealment motion vectors flag, not recorded.
                b.read(1);
                p.qScaleType = int(b.read(1));
                p.intraVlc = int(b.read(1));
                p.alternateScan = int(b.read(1));
                p.repeatFirstField = int(b.read(1));
                b.read(1);
                p.progressiveFrame = int(b.read(1));
            }
        } else if (code == 0xB8) {
            Mp2vGop g;
            g.dropFrame = int(b.read(1));
            b.read(24); // the time code's other fields
            g.closed = int(b.read(1));
            s.gops.push_back(g);
        } else if (code == 0x00) {
            Mp2vPicture p;
            // The temporal reference, which gives display order; the list stays in coding order.
            b.read(10);
            p.type = int(b.read(3));
            s.pictures.push_back(p);
        } else if (code >= 0x01 && code <= 0xAF && !s.pictures.empty() && s.pictures.back().sliceQuantiser < 0) {
            // Reached only while the value is still negative, so later slices of the picture do
            // not replace the first.
            s.pictures.back().sliceQuantiser = int(b.read(5));
        }
        // Together with the loop's own step this passes the four bytes of the start code. The
        // payload is still scanned, which is how the next code is found.
        i += 3;
    }
    // Only the last four bytes count, so padding after an end code gives false.
    s.endCode = n >= 4 && d[n - 4] == 0 && d[n - 3] == 0 && d[n - 2] == 1 && d[n - 1] == 0xB7;
    return s;
}

} // namespace mp2vtest
