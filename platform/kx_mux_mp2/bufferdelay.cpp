// How long a video stream's encoder let its decoder buffer fill before the first picture is
// decoded, read from the headers of the stream's first access unit.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "bitreader.h"
#include "mux_internal.h"
#include "tstd.h"

namespace kxmp2 {

namespace {

constexpr int64_t kClock = 90000;
constexpr int64_t kMostTicks = 10 * kClock; // longer delays are taken as damage

using kxtstd::Bits;

// The first schedule's initial_cpb_removal_delay and initial_cpb_removal_delay_offset of a
// buffering period message, NAL HRD first; false when the message names no known parameter
// set with an HRD.
bool readBufferingPeriod(Bits& b, const std::map<int, kxtstd::AvcSps>& spsById, int64_t& delay, int64_t& offset)
{
    const auto sps = spsById.find(static_cast<int>(b.ue()));
    if (sps == spsById.end())
        return false;
    const kxtstd::AvcSps& s = sps->second;
    for (const auto& [present, bits] : {std::make_pair(s.nalHrd, s.nalDelayBits), std::make_pair(s.vclHrd, s.vclDelayBits)}) {
        if (!present)
            continue;
        delay = b.u(bits);
        offset = b.u(bits);
        return !b.bad();
    }
    return false;
}

// Reads the parameter sets of an access unit into `spsById` and its buffering period, if
// it has one that a known parameter set describes, into `delay` and `offset` (90 kHz).
bool avcBufferingPeriod(const uint8_t* d, size_t size, std::map<int, kxtstd::AvcSps>& spsById, int64_t& delay,
                        int64_t& offset)
{
    bool found = false;
    for (const auto& [begin, end] : kxtstd::avcNalUnits(d, size)) {
        if (end <= begin)
            continue;
        const int type = d[begin] & 0x1F;
        const std::vector<uint8_t> rbsp = kxtstd::avcRbsp(d + begin + 1, end - begin - 1);
        if (type == 7) {
            kxtstd::AvcSps sps;
            if (kxtstd::readAvcSps(rbsp.data(), rbsp.size(), sps))
                spsById[sps.id] = sps;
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
    std::map<int, kxtstd::AvcSps> spsById;
    int64_t delay = -1, offset = 0;
    if (avcBufferingPeriod(d, size, spsById, delay, offset))
        return delay;
    // No buffering period: the whole buffer at its rate.
    for (const auto& [id, sps] : spsById) {
        if (sps.nalHrd && sps.nalRate > 0)
            return static_cast<int64_t>(sps.nalCpbBits * kClock / sps.nalRate);
        if (sps.vclHrd && sps.vclRate > 0)
            return static_cast<int64_t>(sps.vclCpbBits * kClock / sps.vclRate);
    }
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
    std::map<int, kxtstd::AvcSps> byId;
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
