// The tables of the transport-stream writer: the PAT, the PMTs and, in 192-byte streams,
// the selection information table.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "mux_writer.h"

using namespace kxmp2;

namespace {

uint32_t crc32Mpeg(const uint8_t* d, size_t n)
{
    static uint32_t table[256];
    static std::once_flag once;
    std::call_once(once, [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 24;
            for (int k = 0; k < 8; ++k)
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            table[i] = c;
        }
    });
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ d[i]) & 0xFF];
    return crc;
}

// Completes a PSI section: length field and CRC. `flags`: the bits above the length
// (0xB0 for the MPEG tables, 0xF0 for the DVB-style selection information table).
void finishSection(std::vector<uint8_t>& s, uint8_t flags = 0xB0)
{
    const size_t len = s.size() - 3 + 4;
    s[1] = static_cast<uint8_t>(flags | ((len >> 8) & 0x0F));
    s[2] = static_cast<uint8_t>(len);
    const uint32_t crc = crc32Mpeg(s.data(), s.size());
    for (int i = 3; i >= 0; --i)
        s.push_back(static_cast<uint8_t>(crc >> (8 * i)));
}

} // namespace

void kxmp2_mux::writeSection(int pid, uint8_t& cc, const std::vector<uint8_t>& section)
{
    // A section longer than one packet goes on in the following packets of the PID.
    size_t off = 0;
    bool first = true;
    TableSent& sent = tablesSent[pid];
    sent.packets = 0;
    while (first || off < section.size()) {
        prepare(pid);
        if (first)
            sent.at = now();
        ++sent.packets;
        uint8_t pkt[188];
        std::memset(pkt, 0xFF, sizeof pkt);
        pkt[0] = 0x47;
        pkt[1] = static_cast<uint8_t>((first ? 0x40 : 0) | (pid >> 8));
        pkt[2] = static_cast<uint8_t>(pid);
        pkt[3] = static_cast<uint8_t>(0x10 | (cc & 15));
        cc = (cc + 1) & 15;
        size_t pos = 4;
        if (first)
            pkt[pos++] = 0; // pointer field
        const size_t n = std::min(section.size() - off, sizeof pkt - pos);
        std::memcpy(pkt + pos, section.data() + off, n);
        off += n;
        first = false;
        putPacket(pkt);
    }
}

void kxmp2_mux::writePsi()
{
    const int tsid = ext.transport_id > 0 && ext.transport_id <= 65535 ? ext.transport_id : 1;
    std::vector<uint8_t> pat = {0x00, 0, 0, static_cast<uint8_t>(tsid >> 8), static_cast<uint8_t>(tsid), 0xC1, 0, 0};
    for (const Program& p : programs) {
        pat.push_back(static_cast<uint8_t>(p.number >> 8));
        pat.push_back(static_cast<uint8_t>(p.number));
        pat.push_back(static_cast<uint8_t>(0xE0 | (p.pid >> 8)));
        pat.push_back(static_cast<uint8_t>(p.pid));
    }
    finishSection(pat);
    writeSection(0, patCc, pat);
    // The HDMV registration marks the Blu-ray movie and AVCHD streams; the plain Blu-ray
    // type is the recorders' BDAV stream, which carries none.
    const bool hdmv = set.mplex_type == MPEG_BLURAY_HDMV || set.mplex_type == MPEG_AVCHD;
    for (size_t i = 0; i < programs.size(); ++i) {
        Program& p = programs[i];
        std::vector<uint8_t> pmt = {0x02, 0, 0, static_cast<uint8_t>(p.number >> 8), static_cast<uint8_t>(p.number),
                                    0xC1, 0, 0, static_cast<uint8_t>(0xE0 | (p.pcrPid >> 8)),
                                    static_cast<uint8_t>(p.pcrPid)};
        if (hdmv)
            pmt.insert(pmt.end(), {0xF0, 0x06, 0x05, 0x04, 'H', 'D', 'M', 'V'});
        else
            pmt.insert(pmt.end(), {0xF0, 0x00});
        for (const Stream& s : streams) {
            if (s.program != static_cast<int>(i))
                continue;
            std::vector<uint8_t> desc;
            if (s.codec == Codec::Ac3)
                desc = set.mplex_type == MPEG_DVB ? std::vector<uint8_t>{0x6A, 0x01, 0x00}
                                                  : std::vector<uint8_t>{0x05, 0x04, 'A', 'C', '-', '3'};
            else if (s.codec == Codec::Eac3)
                desc = set.mplex_type == MPEG_DVB ? std::vector<uint8_t>{0x7A, 0x01, 0x00}
                                                  : std::vector<uint8_t>{0x05, 0x04, 'E', 'A', 'C', '3'};
            pmt.push_back(static_cast<uint8_t>(s.streamType));
            pmt.push_back(static_cast<uint8_t>(0xE0 | (s.pid >> 8)));
            pmt.push_back(static_cast<uint8_t>(s.pid));
            pmt.push_back(static_cast<uint8_t>(0xF0 | (desc.size() >> 8)));
            pmt.push_back(static_cast<uint8_t>(desc.size()));
            pmt.insert(pmt.end(), desc.begin(), desc.end());
        }
        finishSection(pmt);
        writeSection(p.pid, p.cc, pmt);
    }
    if (m2ts)
        writeSit();
}

// The selection information table of 192-byte streams: the peak rate of the partial
// transport stream and one entry per program.
void kxmp2_mux::writeSit()
{
    const int64_t peak = rate / 400;
    std::vector<uint8_t> sit = {0x7F, 0, 0, 0xFF, 0xFF, 0xC1, 0, 0, 0xF0, 10,
                                // partial_transport_stream_descriptor
                                0x63, 8, static_cast<uint8_t>(0xC0 | ((peak >> 16) & 0x3F)),
                                static_cast<uint8_t>(peak >> 8), static_cast<uint8_t>(peak), 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF};
    for (const Program& p : programs) {
        sit.push_back(static_cast<uint8_t>(p.number >> 8));
        sit.push_back(static_cast<uint8_t>(p.number));
        sit.push_back(0x80); // running status undefined, no descriptors
        sit.push_back(0x00);
    }
    finishSection(sit, 0xF0);
    writeSection(kSitPid, sitCc, sit);
}
