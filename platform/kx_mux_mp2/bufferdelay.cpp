// How long a video stream's encoder let its decoder buffer fill before the first picture is
// decoded, read from the headers of the stream's first access unit.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "mux_internal.h"

namespace kxmp2 {

namespace {

constexpr int64_t kClock = 90000;
constexpr int64_t kMostTicks = 10 * kClock; // longer delays are taken as damage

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
    void skipSe() { ue(); } // a signed code, read past
    bool bad() const { return m_bad; }

private:
    const uint8_t* m_d;
    size_t m_bits;
    size_t m_pos = 0;
    bool m_bad = false;
};

// The hypothetical reference decoder of an AVC sequence parameter set (NAL or VCL): the
// length of its initial removal delays and its first schedule's rate and buffer.
struct AvcHrd {
    bool present = false;
    int delayBits = 24;
    int64_t bitRate = 0; // bit/s
    int64_t cpbBits = 0;
};

struct AvcSps {
    AvcHrd nal, vcl;
};

void readHrd(Bits& b, AvcHrd& h)
{
    const uint32_t schedules = b.ue() + 1;
    if (schedules > 32)
        return;
    const int rateScale = static_cast<int>(b.u(4));
    const int sizeScale = static_cast<int>(b.u(4));
    for (uint32_t i = 0; i < schedules; ++i) {
        const int64_t rate = static_cast<int64_t>(b.ue()) + 1;
        const int64_t size = static_cast<int64_t>(b.ue()) + 1;
        b.u(1); // cbr_flag
        if (i == 0) {
            h.bitRate = rate << (6 + rateScale);
            h.cpbBits = size << (4 + sizeScale);
        }
    }
    h.delayBits = static_cast<int>(b.u(5)) + 1;
    b.u(15); // the other delay and offset lengths
    h.present = !b.bad();
}

void skipScalingList(Bits& b, int size)
{
    int last = 8, next = 8;
    for (int j = 0; j < size && !b.bad(); ++j) {
        if (next != 0) {
            const uint32_t code = b.ue();
            const int delta = (code & 1) ? static_cast<int>((code + 1) / 2) : -static_cast<int>(code / 2);
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

// Reads a sequence parameter set (without its NAL header) as far as its HRD; false when
// it is not whole.
bool readSps(Bits& b, int& id, AvcSps& sps)
{
    const int profile = static_cast<int>(b.u(8));
    b.u(16); // constraint flags, level
    id = static_cast<int>(b.ue());
    static const int kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), profile) != std::end(kHighProfiles)) {
        const uint32_t chroma = b.ue();
        if (chroma == 3)
            b.u(1);
        b.ue();
        b.ue();
        b.u(1);
        if (b.u(1))
            for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i)
                if (b.u(1))
                    skipScalingList(b, i < 6 ? 16 : 64);
    }
    b.ue(); // log2_max_frame_num_minus4
    const uint32_t pocType = b.ue();
    if (pocType == 0) {
        b.ue();
    } else if (pocType == 1) {
        b.u(1);
        b.skipSe();
        b.skipSe();
        const uint32_t cycle = b.ue();
        for (uint32_t i = 0; i < cycle && i < 256 && !b.bad(); ++i)
            b.skipSe();
    }
    b.ue();      // max_num_ref_frames
    b.u(1);      // gaps_in_frame_num_value_allowed_flag
    b.ue();      // pic_width_in_mbs_minus1
    b.ue();      // pic_height_in_map_units_minus1
    if (!b.u(1)) // frame_mbs_only_flag
        b.u(1);
    b.u(1); // direct_8x8_inference_flag
    if (b.u(1))
        for (int i = 0; i < 4; ++i)
            b.ue();
    if (!b.u(1)) // no VUI: no HRD
        return !b.bad();
    if (b.u(1) && b.u(8) == 255) // aspect ratio
        b.u(32);
    if (b.u(1)) // overscan
        b.u(1);
    if (b.u(1)) { // video signal type
        b.u(4);
        if (b.u(1))
            b.u(24);
    }
    if (b.u(1)) { // chroma location
        b.ue();
        b.ue();
    }
    if (b.u(1)) // timing
        b.u(65);
    if (b.u(1))
        readHrd(b, sps.nal);
    if (b.u(1))
        readHrd(b, sps.vcl);
    return !b.bad();
}

// The first schedule's initial_cpb_removal_delay and initial_cpb_removal_delay_offset of a
// buffering period message, NAL HRD first; false when the message names no known parameter
// set with an HRD.
bool readBufferingPeriod(Bits& b, const std::map<int, AvcSps>& spsById, int64_t& delay, int64_t& offset)
{
    const auto sps = spsById.find(static_cast<int>(b.ue()));
    if (sps == spsById.end())
        return false;
    for (const AvcHrd* h : {&sps->second.nal, &sps->second.vcl}) {
        if (!h->present)
            continue;
        delay = b.u(h->delayBits);
        offset = b.u(h->delayBits);
        return !b.bad();
    }
    return false;
}

// The payload of a NAL unit without its emulation prevention bytes.
std::vector<uint8_t> rbspOf(const uint8_t* d, size_t size)
{
    std::vector<uint8_t> out;
    out.reserve(size);
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        if (zeros >= 2 && d[i] == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(d[i]);
        zeros = d[i] == 0 ? zeros + 1 : 0;
    }
    return out;
}

// The NAL units of an access unit in start-code form: (begin, end) of each after its
// start code.
std::vector<std::pair<size_t, size_t>> nalUnits(const uint8_t* d, size_t size)
{
    std::vector<std::pair<size_t, size_t>> units;
    size_t begin = size;
    for (size_t i = 0; i + 2 < size; ++i) {
        if (d[i] || d[i + 1] || d[i + 2] != 1)
            continue;
        if (begin < size) {
            size_t end = i;
            while (end > begin && d[end - 1] == 0)
                --end;
            units.emplace_back(begin, end);
        }
        begin = i + 3;
        i += 2;
    }
    if (begin < size)
        units.emplace_back(begin, size);
    return units;
}

// Reads the parameter sets of an access unit into `spsById` and its buffering period, if
// it has one that a known parameter set describes, into `delay` and `offset` (90 kHz).
bool avcBufferingPeriod(const uint8_t* d, size_t size, std::map<int, AvcSps>& spsById, int64_t& delay,
                        int64_t& offset)
{
    bool found = false;
    for (const auto& [begin, end] : nalUnits(d, size)) {
        if (end <= begin)
            continue;
        const int type = d[begin] & 0x1F;
        const std::vector<uint8_t> rbsp = rbspOf(d + begin + 1, end - begin - 1);
        if (type == 7) {
            Bits b(rbsp.data(), rbsp.size());
            int id = -1;
            AvcSps sps;
            if (readSps(b, id, sps))
                spsById[id] = sps;
        } else if (type == 6 && !found) {
            // SEI messages: type and size, each a run of 0xFF bytes and a last byte.
            size_t pos = 0;
            while (pos + 2 <= rbsp.size() && rbsp[pos] != 0x80) {
                int payloadType = 0, payloadSize = 0;
                while (pos < rbsp.size() && rbsp[pos] == 0xFF)
                    payloadType += rbsp[pos++];
                payloadType += pos < rbsp.size() ? rbsp[pos++] : 0;
                while (pos < rbsp.size() && rbsp[pos] == 0xFF)
                    payloadSize += rbsp[pos++];
                payloadSize += pos < rbsp.size() ? rbsp[pos++] : 0;
                if (pos + static_cast<size_t>(payloadSize) > rbsp.size())
                    break;
                if (payloadType == 0) {
                    Bits b(rbsp.data() + pos, static_cast<size_t>(payloadSize));
                    found = readBufferingPeriod(b, spsById, delay, offset);
                    break;
                }
                pos += static_cast<size_t>(payloadSize);
            }
        }
    }
    return found;
}

int64_t avcDelay(const uint8_t* d, size_t size)
{
    std::map<int, AvcSps> spsById;
    int64_t delay = -1, offset = 0;
    if (avcBufferingPeriod(d, size, spsById, delay, offset))
        return delay;
    // No buffering period: the whole buffer at its rate.
    for (const auto& [id, sps] : spsById)
        for (const AvcHrd* h : {&sps.nal, &sps.vcl})
            if (h->present && h->bitRate > 0)
                return h->cpbBits * kClock / h->bitRate;
    return -1;
}

int64_t mpegVideoDelay(const uint8_t* d, size_t size)
{
    int64_t rate = -1, buffer = -1; // in the headers' units: 400 bit/s, 16384 bits
    for (size_t i = 0; i + 12 <= size; ++i) {
        if (d[i] || d[i + 1] || d[i + 2] != 1)
            continue;
        Bits b(d + i + 4, size - i - 4);
        switch (d[i + 3]) {
        case 0xB3: // sequence header
            b.u(32);
            rate = b.u(18);
            b.u(1);
            buffer = b.u(10);
            break;
        case 0xB5: // sequence extension: the upper bits of both
            if ((d[i + 4] >> 4) == 1 && rate >= 0) {
                b.u(19);
                rate |= static_cast<int64_t>(b.u(12)) << 18;
                b.u(1);
                buffer |= static_cast<int64_t>(b.u(8)) << 10;
            }
            break;
        case 0x00: { // picture header: the delay itself, unless it is left open
            b.u(13);
            const int64_t vbvDelay = b.u(16);
            if (!b.bad() && vbvDelay != 0xFFFF)
                return vbvDelay;
            if (rate > 0 && rate != 0x3FFFF && buffer > 0)
                return buffer * 16384 * kClock / (rate * 400);
            return -1;
        }
        default: break;
        }
    }
    return -1;
}

} // namespace

int64_t initialBufferDelay(Codec codec, const uint8_t* data, size_t size)
{
    if (!data)
        return -1;
    int64_t ticks = -1;
    if (codec == Codec::H264)
        ticks = avcDelay(data, size);
    else if (codec == Codec::Mpeg1Video || codec == Codec::Mpeg2Video)
        ticks = mpegVideoDelay(data, size);
    return std::min(ticks, kMostTicks);
}

struct AvcArrival::Sets {
    std::map<int, AvcSps> byId;
};

AvcArrival::AvcArrival() : m_sets(std::make_shared<Sets>()) {}

int64_t AvcArrival::leadOf(const uint8_t* data, size_t size)
{
    int64_t delay = -1, offset = 0;
    if (!data || !avcBufferingPeriod(data, size, m_sets->byId, delay, offset))
        return m_rest;
    // The first access unit of a period may arrive its initial removal delay ahead, the
    // others that delay and its offset ahead: as far as the whole buffer takes to fill.
    m_rest = std::min(delay + offset, kMostTicks);
    return std::min(delay, kMostTicks);
}

} // namespace kxmp2
