#include "tspacer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace kxff {

namespace {

constexpr size_t kTs = 188;
constexpr double kRoom = 512 - 4; // the transport buffer, less the receiver's rounding
constexpr double kTableRate = 1e6;
constexpr double kAudioRate = 2e6;
constexpr size_t kOutChunk = kTs * 348;

int pidOf(const uint8_t* p)
{
    return ((p[1] & 0x1F) << 8) | p[2];
}

// The PCR of a packet (27 MHz), or -1.
int64_t pcrOf(const uint8_t* p)
{
    if (!(p[3] & 0x20) || p[4] < 7 || !(p[5] & 0x10))
        return -1;
    const int64_t base = (int64_t(p[6]) << 25) | (int64_t(p[7]) << 17) | (int64_t(p[8]) << 9) |
                         (int64_t(p[9]) << 1) | (p[10] >> 7);
    return base * 300 + (((p[10] & 1) << 8) | p[11]);
}

// Where a packet's payload begins (188: none).
size_t payloadOf(const uint8_t* p)
{
    if (!(p[3] & 0x10))
        return kTs;
    return (p[3] & 0x20) ? std::min(kTs, size_t(5) + p[4]) : 4;
}

bool isVideoType(int t)
{
    return t == 0x01 || t == 0x02 || t == 0x1B;
}

bool isAudioType(int t)
{
    return t == 0x03 || t == 0x04 || t == 0x0F || t == 0x11 || t == 0x81 || t == 0x87 || t == 0x06;
}

// 1.2 times the maximum rate of the video's profile and level, from an MPEG-2 sequence
// extension or an AVC sequence parameter set in `es`; 0 when neither is there yet.
double videoDrainRate(int type, const std::vector<uint8_t>& es)
{
    for (size_t i = 0; i + 7 < es.size(); ++i) {
        if (es[i] || es[i + 1] || es[i + 2] != 1)
            continue;
        if (type != 0x1B && es[i + 3] == 0xB5 && (es[i + 4] >> 4) == 1) {
            switch (es[i + 5] >> 4) {
            case 4: return 1.2 * 80e6;
            case 6: return 1.2 * 60e6;
            case 10: return 1.2 * 4e6;
            default: return 1.2 * 15e6;
            }
        }
        if (type == 0x1B && (es[i + 3] & 0x1F) == 7) {
            static const std::map<int, double> kMaxBr = {
                {9, 128}, {10, 64}, {11, 192}, {12, 384}, {13, 768}, {20, 2000}, {21, 4000}, {22, 4000}, {30, 10000}, {31, 14000}, {32, 20000}, {40, 20000}, {41, 50000}, {42, 50000}, {50, 135000}, {51, 240000}, {52, 240000}};
            const int profile = es[i + 4];
            const auto level = kMaxBr.find(es[i + 6]);
            const double factor = profile == 100                                      ? 1500
                                  : profile == 110                                    ? 3600
                                  : profile == 122 || profile == 244 || profile == 44 ? 4800
                                                                                      : 1200;
            return 1.2 * factor * (level == kMaxBr.end() ? 240000 : level->second);
        }
    }
    return 0;
}

} // namespace

KxOutHandle TsPacer::handle()
{
    KxOutHandle h = m_out;
    h.opaque = this;
    h.write = [](void* o, const uint8_t* d, int n) { return static_cast<TsPacer*>(o)->write(d, n); };
    // The transport-stream writer never seeks; an output that cannot be paced in place
    // is no output for it.
    h.seek = nullptr;
    return h;
}

int TsPacer::write(const uint8_t* d, int n)
{
    if (m_error)
        return m_error;
    m_in.insert(m_in.end(), d, d + n);
    size_t done = 0;
    while (m_in.size() - done >= kTs) {
        if (const int r = onPacket(m_in.data() + done))
            return m_error = r;
        done += kTs;
    }
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<long>(done));
    return n;
}

int TsPacer::onPacket(const uint8_t* p)
{
    if (p[0] != 0x47) // not a transport stream after all: hand it on as it is
        return put(Packet(p, p + kTs));
    const int pid = pidOf(p);
    if (pid == 0 || pid == m_pmtPid)
        readTables(pid, p);
    else if (isTable(pid))
        m_buffers[pid].drainRate = kTableRate;
    else if (m_streamTypes.count(pid) && isVideoType(m_streamTypes[pid]))
        learnVideoRate(pid, p);
    const int64_t pcr = pid == m_pcrPid ? pcrOf(p) : -1;
    if (!m_started) {
        if (pcr < 0)
            return put(Packet(p, p + kTs));
        m_started = true;
    } else if (pcr >= 0) {
        if (const int r = closeStretch(pcr))
            return r;
    }
    if (pcr >= 0) {
        m_stretch.clear();
        m_pcr = pcr;
    }
    m_stretch.emplace_back(p, p + kTs);
    return 0;
}

// The PAT and the first program's PMT (each in one packet, as the writer makes them).
void TsPacer::readTables(int pid, const uint8_t* p)
{
    if (!(p[1] & 0x40))
        return;
    size_t pos = payloadOf(p);
    if (pos >= kTs)
        return;
    pos += 1 + p[pos];
    if (pos + 12 > kTs)
        return;
    const uint8_t* s = p + pos;
    const size_t len = std::min(kTs - pos, size_t(3) + (((s[1] & 0x0F) << 8) | s[2]));
    if (pid == 0 && s[0] == 0x00) {
        for (size_t k = 8; k + 4 + 4 <= len; k += 4)
            if ((s[k] << 8 | s[k + 1]) != 0) {
                m_pmtPid = ((s[k + 2] & 0x1F) << 8) | s[k + 3];
                break;
            }
        m_buffers[0].drainRate = kTableRate;
    } else if (s[0] == 0x02 && len >= 16) {
        m_pcrPid = ((s[8] & 0x1F) << 8) | s[9];
        m_buffers[pid].drainRate = kTableRate;
        const size_t info = ((s[10] & 0x0F) << 8) | s[11];
        for (size_t k = 12 + info; k + 5 + 4 <= len;) {
            const int type = s[k];
            const int es = ((s[k + 1] & 0x1F) << 8) | s[k + 2];
            m_streamTypes[es] = type;
            if (isAudioType(type))
                m_buffers[es].drainRate = kAudioRate;
            k += 5 + (((s[k + 3] & 0x0F) << 8) | s[k + 4]);
        }
    }
}

void TsPacer::learnVideoRate(int pid, const uint8_t* p)
{
    Buffer& b = m_buffers[pid];
    std::vector<uint8_t>& es = m_videoStart[pid];
    if (b.drainRate > 0 || es.size() >= 4 * kTs)
        return;
    const size_t pos = payloadOf(p);
    es.insert(es.end(), p + pos, p + kTs);
    b.drainRate = videoDrainRate(m_streamTypes[pid], es);
}

// The PAT, the PMT and the service information tables (SDT and the like, PIDs 0x10..0x1F).
bool TsPacer::isTable(int pid) const
{
    return pid == 0 || pid == m_pmtPid || (pid >= 0x10 && pid <= 0x1F);
}

bool TsPacer::fits(int pid, double t) const
{
    const auto it = m_buffers.find(pid);
    if (it == m_buffers.end() || it->second.drainRate <= 0 || it->second.at < 0)
        return true;
    const Buffer& b = it->second;
    const double fill = std::max(0.0, b.fill - b.drainRate / 8 * (t - b.at) / 27e6);
    return fill + kTs <= kRoom;
}

void TsPacer::enter(int pid, double t)
{
    const auto it = m_buffers.find(pid);
    if (it == m_buffers.end() || it->second.drainRate <= 0)
        return;
    Buffer& b = it->second;
    if (b.at >= 0)
        b.fill = std::max(0.0, b.fill - b.drainRate / 8 * (t - b.at) / 27e6);
    b.fill += kTs;
    b.at = t;
}

// The stretch from the last PCR packet to the one with `nextPcr` is complete: its slots
// are filled in order of the writer as the buffers allow.
int TsPacer::closeStretch(int64_t nextPcr)
{
    const size_t slots = m_stretch.size();
    const double span = static_cast<double>(nextPcr - m_pcr);
    if (slots == 0)
        return 0;
    if (span <= 0) { // a clock that runs back: nothing to pace by
        for (Packet& w : m_waiting)
            if (const int r = put(w))
                return r;
        m_waiting.clear();
        for (const Packet& s : m_stretch)
            if (const int r = put(s))
                return r;
        return 0;
    }
    // The PCR packet keeps its slot.
    enter(pidOf(m_stretch[0].data()), static_cast<double>(m_pcr));
    if (const int r = put(m_stretch[0]))
        return r;
    std::deque<Packet> candidates = std::move(m_waiting);
    for (size_t i = 1; i < slots; ++i)
        candidates.push_back(std::move(m_stretch[i]));
    static const Packet kNull = [] {
        Packet n(kTs, 0xFF);
        n[0] = 0x47;
        n[1] = 0x1F;
        n[2] = 0xFF;
        n[3] = 0x10;
        return n;
    }();
    // The packets of the PCR's PID all go before the next PCR packet, which keeps its slot.
    size_t mustGo = 0;
    for (const Packet& c : candidates)
        mustGo += pidOf(c.data()) == m_pcrPid;
    std::vector<int> blocked;
    for (size_t slot = 1; slot < slots; ++slot) {
        const double t = static_cast<double>(m_pcr) + span * static_cast<double>(slot) / static_cast<double>(slots);
        blocked.clear();
        auto chosen = candidates.end();
        if (mustGo >= slots - slot)
            chosen = std::find_if(candidates.begin(), candidates.end(),
                                  [this](const Packet& c) { return pidOf(c.data()) == m_pcrPid; });
        // The tables go as soon as they fit: their repetition is counted in milliseconds.
        if (chosen == candidates.end())
            chosen = std::find_if(candidates.begin(), candidates.end(), [this, t](const Packet& c) {
                const int pid = pidOf(c.data());
                return isTable(pid) && fits(pid, t);
            });
        for (auto it = candidates.begin(); chosen == candidates.end() && it != candidates.end(); ++it) {
            const int pid = pidOf(it->data());
            if (std::find(blocked.begin(), blocked.end(), pid) != blocked.end())
                continue; // an earlier packet of its PID waits
            if (fits(pid, t)) {
                chosen = it;
                break;
            }
            blocked.push_back(pid);
        }
        if (chosen == candidates.end()) {
            if (const int r = put(kNull))
                return r;
            continue;
        }
        enter(pidOf(chosen->data()), t);
        mustGo -= pidOf(chosen->data()) == m_pcrPid;
        if (const int r = put(*chosen))
            return r;
        candidates.erase(chosen);
    }
    m_waiting = std::move(candidates);
    return 0;
}

int TsPacer::put(const Packet& p)
{
    m_outBuf.insert(m_outBuf.end(), p.begin(), p.end());
    return m_outBuf.size() >= kOutChunk ? drain() : 0;
}

int TsPacer::drain()
{
    size_t off = 0;
    while (off < m_outBuf.size()) {
        const int w = m_out.write(m_out.opaque, m_outBuf.data() + off, static_cast<int>(m_outBuf.size() - off));
        if (w <= 0) {
            m_outBuf.clear();
            return w < 0 ? w : -5; // EIO
        }
        off += static_cast<size_t>(w);
    }
    m_outBuf.clear();
    return 0;
}

int TsPacer::finish()
{
    if (m_error)
        return m_error;
    // After the last PCR: its packet first, then what waited, then the rest.
    if (!m_stretch.empty()) {
        if (const int r = put(m_stretch.front()))
            return m_error = r;
        m_stretch.erase(m_stretch.begin());
    }
    for (const Packet& w : m_waiting)
        if (const int r = put(w))
            return m_error = r;
    m_waiting.clear();
    for (const Packet& s : m_stretch)
        if (const int r = put(s))
            return m_error = r;
    m_stretch.clear();
    if (!m_in.empty()) {
        m_outBuf.insert(m_outBuf.end(), m_in.begin(), m_in.end());
        m_in.clear();
    }
    if (const int r = drain())
        return m_error = r;
    return 0;
}

} // namespace kxff
