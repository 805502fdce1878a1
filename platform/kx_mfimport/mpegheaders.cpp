/*
 * Walks an MPEG-1/2 elementary stream from start code to start code and gathers header values into
 * one MpegHeaders. parseMpegHeaders gives each start code a fresh BitReader, hands sequence
 * headers and extensions to helpers, and decodes GOP and picture headers itself. Other headers are
 * ignored until a sequence header has been read in full, because extensions add high bits to its
 * values. Reads past the end yield zeros, so a group of fields can be read first and checked once
 * with over().
 */
#include "mpegheaders.h"

namespace {

// MSB-first bit reader that gives 0 past its end and remembers that it ran out.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint32_t read(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            v <<= 1;
            if (m_pos < m_size * 8) {
                // m_pos counts bits: at 11 this takes byte 1 and shifts it right by 4, giving the
                // fourth bit from the top.
                v |= (m_data[m_pos >> 3] >> (7 - (m_pos & 7))) & 1u;
                ++m_pos;
            } else {
                m_over = true;
            }
        }
        return v;
    }
    // Stays false when a read ends exactly on the last bit; once a bit beyond it is requested, it
    // stays true.
    bool over() const { return m_over; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_over = false;
};

// Maps transmission order to row order: the third weight read, i = 2, belongs at index 8, the
// start of the second row.
constexpr uint8_t kZigzag[64] = {
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Reads 64 zigzag-ordered weights into row order; false when an entry is 0 (no valid
// matrix) or the data ran out.
bool readMatrix(BitReader& br, int* rowOrder)
{
    // Weights collect here first, so a rejected matrix leaves rowOrder as it was.
    int m[64];
    bool ok = true;
    for (int i = 0; i < 64; ++i) {
        m[kZigzag[i]] = int(br.read(8));
        // A zero does not end the loop: all 64 bytes must be consumed for the caller's next field
        // to start at the right bit.
        if (m[kZigzag[i]] == 0)
            ok = false;
    }
    if (!ok || br.over())
        return false;
    for (int i = 0; i < 64; ++i)
        rowOrder[i] = m[i];
    return true;
}

void sequenceHeader(BitReader& br, MpegHeaders& h)
{
    const int width = int(br.read(12));
    const int height = int(br.read(12));
    const int aspect = int(br.read(4));
    const int rate = int(br.read(4));
    const int64_t bitRate = br.read(18);
    br.read(1);
    const int vbv = int(br.read(10));
    const int constrained = int(br.read(1));
    if (br.read(1))
        h.loadIntra = readMatrix(br, h.intra);
    if (br.read(1))
        h.loadNonIntra = readMatrix(br, h.nonIntra);
    // A truncated header leaves sequence false, so a later sequence header can still be taken.
    if (br.over())
        return;
    h.sequence = true;
    h.width = width;
    h.height = height;
    h.aspect = aspect;
    h.frameRateCode = rate;
    h.bitRateValue = bitRate;
    h.vbvBufferSize = vbv;
    h.constrained = constrained;
}

void extension(BitReader& br, MpegHeaders& h, bool firstPicture)
{
    switch (br.read(4)) {
    case 1: { // sequence extension
        br.read(1);
        const int profile = int(br.read(3));
        const int level = int(br.read(4));
        const int progressive = int(br.read(1));
        const int chroma = int(br.read(2));
        const int hExt = int(br.read(2));
        const int vExt = int(br.read(2));
        const int64_t rateExt = br.read(12);
        br.read(1);
        const int vbvExt = int(br.read(8));
        br.read(1);
        const int n = int(br.read(2));
        const int d = int(br.read(5));
        if (br.over())
            return;
        h.mpeg2 = true;
        h.profile = profile;
        h.level = level;
        h.progressiveSequence = progressive;
        h.chromaFormat = chroma;
        // The sequence header gave the low 12 bits and this adds bits 12 and 13: 1024 with hExt 1
        // becomes 5120. Bit rate and VBV size are extended the same way above their low 18 and 10
        // bits.
        h.width |= hExt << 12;
        h.height |= vExt << 12;
        h.bitRateValue |= rateExt << 18;
        h.vbvBufferSize |= vbvExt << 10;
        h.frameRateExtN = n;
        h.frameRateExtD = d;
        break;
    }
    case 2: { // sequence display extension
        h.videoFormat = int(br.read(3));
        h.colourDescription = br.read(1);
        if (h.colourDescription) {
            h.primaries = int(br.read(8));
            h.transfer = int(br.read(8));
            h.matrix = int(br.read(8));
        }
        h.displayWidth = int(br.read(14));
        br.read(1);
        h.displayHeight = int(br.read(14));
        h.sde = !br.over();
        break;
    }
    case 3: { // quant matrix extension
        // readMatrix stands first in the expression so that it runs even when a matrix is already
        // loaded; if it rejects the new one, the earlier matrix and flag remain.
        if (br.read(1))
            h.loadIntra = readMatrix(br, h.intra) || h.loadIntra;
        if (br.read(1))
            h.loadNonIntra = readMatrix(br, h.nonIntra) || h.loadNonIntra;
        break;
    }
    case 7: { // picture display extension
        if (!firstPicture)
            return;
        // The offset is a signed 16-bit value: 0xFFF0 becomes -16.
        const int hOff = int(int16_t(br.read(16)));
        br.read(1);
        const int vOff = int(int16_t(br.read(16)));
        if (br.over())
            return;
        h.pde = true;
        h.pdeOffsets = true;
        h.centreH = hOff;
        h.centreV = vOff;
        break;
    }
    case 8: { // picture coding extension
        for (int i = 0; i < 4; ++i)
            br.read(4);
        const int dc = int(br.read(2));
        const int structure = int(br.read(2));
        const int tff = int(br.read(1));
        const int fpfd = int(br.read(1));
        br.read(1);
        const int qst = int(br.read(1));
        const int vlc = int(br.read(1));
        const int alt = int(br.read(1));
        const int rff = int(br.read(1));
        br.read(1);
        const int progressive = int(br.read(1));
        if (br.over())
            return;
        if (firstPicture) {
            h.dcPrecision = dc;
            h.pictureStructure = structure;
            h.topFieldFirst = tff;
            h.framePredFrameDct = fpfd;
            h.qScaleType = qst;
            h.intraVlc = vlc;
            h.alternateScan = alt;
            h.progressiveFrame = progressive;
        }
        // In a progressive sequence the flag repeats whole frames, one extra with tff 0 and two
        // with tff 1; otherwise it adds one field. Both tallies are kept, and progressiveSequence
        // decides which applies.
        if (rff) {
            ++h.repeatedFields;
            h.repeatedFrames += 1 + tff;
        }
        if (!h.firstRepeatSeen) {
            h.firstRepeatSeen = true;
            h.firstRepeats = rff != 0;
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

// Expects a default-constructed h: the counters add to what it holds, and a sequence flag already
// set would keep the sequence header from being read.
void parseMpegHeaders(const uint8_t* data, size_t size, MpegHeaders& h)
{
    int gops = 0;
    int bRun = 0;
    int lastType = 0;
    for (size_t i = 0; i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const uint8_t code = data[i + 3];
        BitReader br(data + i + 4, size - (i + 4));
        if (code == 0xB3) {
            if (!h.sequence)
                sequenceHeader(br, h);
        } else if (code == 0xB5) {
            // A picture header raises pictureCount before its extensions arrive, so 1 still means
            // the first picture.
            if (h.sequence)
                extension(br, h, h.pictureCount <= 1);
        } else if (code == 0xB8 && h.sequence) {
            // Later GOP headers are only counted, which ends the first-GOP statistics below.
            ++gops;
            if (gops == 1) {
                h.dropFrame = int(br.read(1));
                h.hours = int(br.read(5));
                h.minutes = int(br.read(6));
                br.read(1);
                h.seconds = int(br.read(6));
                h.pictures = int(br.read(6));
                h.closedGop = int(br.read(1));
                h.gop = !br.over();
            }
        } else if (code == 0x00 && h.sequence) {
            br.read(10);
            const int type = int(br.read(3));
            const int vbvDelay = int(br.read(16));
            if (br.over())
                break;
            ++h.pictureCount;
            if (h.pictureCount == 1) {
                h.picture = true;
                h.vbvDelay = vbvDelay;
            }
            if (gops <= 1) {
                ++h.gopLength;
                // Type 3 is a B picture. For coded types I P B B P, bRun goes 0, 0, 1, 2, 0 and
                // pDistance ends at 3.
                bRun = type == 3 ? bRun + 1 : 0;
                if (bRun + 1 > h.pDistance)
                    h.pDistance = bRun + 1;
                lastType = type;
            }
        }
        // A picture's code byte is 0 and may itself begin the next 00 00 01 prefix, so only other
        // codes are skipped whole.
        if (code != 0x00)
            i += 3;
    }
    (void)lastType;
}
