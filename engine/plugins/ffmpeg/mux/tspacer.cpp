#include "tspacer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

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

void setPcrOf(uint8_t* p, int64_t pcr)
{
    const int64_t base = (pcr / 300) & 0x1FFFFFFFFLL;
    const int ext = static_cast<int>(pcr % 300);
    p[6] = static_cast<uint8_t>(base >> 25);
    p[7] = static_cast<uint8_t>(base >> 17);
    p[8] = static_cast<uint8_t>(base >> 9);
    p[9] = static_cast<uint8_t>(base >> 1);
    p[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E | (ext >> 8));
    p[11] = static_cast<uint8_t>(ext);
}

bool startsUnit(const uint8_t* p)
{
    return (p[1] & 0x40) != 0;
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

void TsPacer::setLimits(int pcrMs, int tableMs, int64_t constantBps)
{
    m_constantBps = std::max<int64_t>(0, constantBps);
    if (pcrMs > 0)
        m_pcrLimit = pcrMs * 27000.0;
    if (tableMs > 0)
        m_tableLimit = tableMs * 27000.0;
}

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

// The packets the pacer adds to a stretch of `span` ticks whose writer's packets take
// `slots` slots (set to the stretch's slots with them), in slot order. Points split the
// stretch into parts no longer than the PCR limit (nor half the table limit); a point gets
// a PCR packet only where the next point would come later than the PCR limit after the
// last PCR, so that the PCRs keep the limit set and no shorter one. At every point, the
// stretch's first too, a table whose last section would be older than its limit before
// the next point may come (with room for the slots' rounding) goes again. The writer's own
// sections in the stretch count as sent at its start.
std::vector<TsPacer::Insert> TsPacer::planInserts(double span, size_t& slots) const
{
    const size_t data = slots;
    const double most = std::min(m_pcrLimit, m_tableLimit / 2);
    std::set<int> fresh;
    auto seen = [&](const Packet& c) {
        if (isTable(pidOf(c.data())) && startsUnit(c.data()))
            fresh.insert(pidOf(c.data()));
    };
    std::for_each(m_stretch.begin(), m_stretch.end(), seen);
    std::for_each(m_waiting.begin(), m_waiting.end(), seen);
    std::set<int> tables = fresh;
    for (const auto& [pid, section] : m_sections)
        tables.insert(pid);
    const double margin = most / 4 + 3 * span / static_cast<double>(data);
    const double due = m_tableLimit - most - margin;
    const size_t first = span > most ? static_cast<size_t>(std::ceil(span / (most - 13500))) - 1 : 0;
    for (size_t n = first;; ++n) {
        std::map<int, double> sent = m_tableAt;
        for (int pid : tables)
            if (fresh.count(pid) || !sent.count(pid))
                sent[pid] = static_cast<double>(m_pcr);
        // Per point: the tables that go again, and how many packets each takes.
        std::vector<std::vector<int>> again(n + 1);
        std::vector<bool> pcrAt(n + 1, false);
        size_t added = 0, lastPcr = 0;
        const double part = span / static_cast<double>(n + 1);
        for (size_t j = 0; j <= n; ++j) {
            if (j > 0 && span > m_pcrLimit && static_cast<double>(j + 1 - lastPcr) * part > m_pcrLimit - 13500) {
                pcrAt[j] = true;
                lastPcr = j;
                ++added;
            }
            const double at = static_cast<double>(m_pcr) + part * static_cast<double>(j);
            for (int pid : tables) {
                const auto section = m_sections.find(pid);
                if ((j == 0 && fresh.count(pid)) || at - sent[pid] < due)
                    continue;
                again[j].push_back(pid);
                added += section == m_sections.end() ? 1 : section->second.size();
                sent[pid] = at;
            }
        }
        size_t total = data + added;
        std::vector<Insert> plan;
        size_t last = 0;
        for (size_t j = 0; j <= n; ++j) {
            if (j > 0 && (pcrAt[j] || !again[j].empty())) {
                const size_t slot = static_cast<size_t>(std::lround(static_cast<double>(j * total) / static_cast<double>(n + 1)));
                last = std::max(slot, last + 1) - (pcrAt[j] ? 0 : 1);
                if (pcrAt[j])
                    plan.push_back({last, m_pcrPid, 0, true});
            }
            for (int pid : again[j]) {
                const auto section = m_sections.find(pid);
                const size_t parts = section == m_sections.end() ? 1 : section->second.size();
                for (size_t k = 0; k < parts; ++k)
                    plan.push_back({++last, pid, k, false});
            }
        }
        total = std::max(total, last + 1);
        // The longest time between two PCRs, the stretch's ends included.
        size_t widest = 0, prev = 0;
        for (const Insert& in : plan)
            if (in.pcr) {
                widest = std::max(widest, in.slot - prev);
                prev = in.slot;
            }
        widest = std::max(widest, total - prev);
        if (static_cast<double>(widest) * span / static_cast<double>(total) <= m_pcrLimit || n > data + 64) {
            slots = total;
            return plan;
        }
    }
}

// Puts an added packet into its slot at `t` when its PID's transport buffer has room:
// a PCR packet of the PCR PID (adaptation field only: its counter stays), or a packet of
// a table's last section (its counter going on). 0 when it went, 1 when it does not go,
// < 0 on a write error.
int TsPacer::insert(const Insert& in, double t)
{
    if (!fits(in.pid, t))
        return 1;
    if (in.pcr) {
        Packet p(kTs, 0xFF);
        p[0] = 0x47;
        p[1] = static_cast<uint8_t>(in.pid >> 8);
        p[2] = static_cast<uint8_t>(in.pid);
        p[3] = static_cast<uint8_t>(0x20 | (m_cc.count(in.pid) ? m_cc[in.pid] : 0));
        p[4] = 183;
        p[5] = 0x10;
        setPcrOf(p.data(), std::llround(t));
        return putAt(p, t, true);
    }
    const auto section = m_sections.find(in.pid);
    if (section == m_sections.end() || in.part >= section->second.size())
        return 1;
    Packet p = section->second[in.part];
    const int cc = ((m_cc.count(in.pid) ? m_cc[in.pid] : 15) + 1) & 15;
    p[3] = static_cast<uint8_t>((p[3] & 0xF0) | cc);
    m_ccShift[in.pid] = (m_ccShift[in.pid] + 1) & 15;
    return putAt(p, t, true);
}

// The stretch from the last PCR packet to the one with `nextPcr` is complete: its slots
// are filled in order of the writer as the buffers allow, with the packets the pacer adds
// in the slots planned for them.
int TsPacer::closeStretch(int64_t nextPcr)
{
    size_t slots = m_stretch.size();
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
    const std::vector<Insert> plan = planInserts(span, slots);
    // The PCR packet keeps its slot.
    if (const int r = putAt(m_stretch[0], static_cast<double>(m_pcr)))
        return r;
    std::deque<Packet> candidates = std::move(m_waiting);
    for (size_t i = 1; i < m_stretch.size(); ++i)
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
    size_t next = 0;
    bool pcrWaits = false; // an added PCR found no room in its slot: it takes the next that has
    int cutSection = -1;   // a table whose repeated section did not go whole: the rest stays out
    for (size_t slot = 1; slot < slots; ++slot) {
        const double t = static_cast<double>(m_pcr) + span * static_cast<double>(slot) / static_cast<double>(slots);
        if (next < plan.size() && plan[next].slot == slot) {
            const Insert& in = plan[next++];
            const int r = in.pcr || in.part == 0 || in.pid != cutSection ? insert(in, t) : 1;
            if (r < 0)
                return r;
            if (r == 0)
                continue;
            pcrWaits = pcrWaits || in.pcr;
            if (!in.pcr)
                cutSection = in.pid;
        }
        // Slots from this one on that no added packet holds.
        const size_t free = slots - slot - (plan.size() - next);
        if (pcrWaits && free > mustGo) {
            const int r = insert({slot, m_pcrPid, 0, true}, t);
            if (r < 0)
                return r;
            pcrWaits = r != 0;
            if (r == 0)
                continue;
        }
        blocked.clear();
        auto chosen = candidates.end();
        if (mustGo >= free)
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
            if (const int r = put(kNull, true))
                return r;
            continue;
        }
        mustGo -= pidOf(chosen->data()) == m_pcrPid;
        if (const int r = putAt(*chosen, t))
            return r;
        candidates.erase(chosen);
    }
    m_waiting = std::move(candidates);
    return 0;
}

// Puts a packet out at `t`: into its PID's transport buffer, and when it begins a table's
// section, as that table's last time.
int TsPacer::putAt(const Packet& p, double t, bool added)
{
    const int pid = pidOf(p.data());
    enter(pid, t);
    if (isTable(pid) && startsUnit(p.data()))
        m_tableAt[pid] = t;
    return put(p, added);
}

// Puts a packet out. The writer's packets of a table the pacer has repeated have their
// continuity counters moved on by as many packets; the last counter of every PID and the
// last section of every table are kept for the packets the pacer adds (`added`).
int TsPacer::put(const Packet& p, bool added)
{
    if (m_constantBps > 0 && !keepsRate(p, added))
        return 0;
    const size_t at = m_outBuf.size();
    m_outBuf.insert(m_outBuf.end(), p.begin(), p.end());
    uint8_t* q = m_outBuf.data() + at;
    const int pid = pidOf(q);
    if (m_constantBps > 0 && q[0] == 0x47 && pid == m_pcrPid && m_pcrPid >= 0) {
        if (const int64_t pcr = pcrOf(q); pcr >= 0)
            setPcrOf(q, constantPcr(m_packetsOut - 1, pcr));
    }
    if (q[0] == 0x47 && pid != 0x1FFF) {
        const auto shift = m_ccShift.find(pid);
        if (!added && shift != m_ccShift.end() && (q[3] & 0x10))
            q[3] = static_cast<uint8_t>((q[3] & 0xF0) | ((q[3] + shift->second) & 0x0F));
        m_cc[pid] = q[3] & 0x0F;
        if (!added && isTable(pid) && (q[3] & 0x10)) {
            std::vector<Packet>& section = m_sections[pid];
            if (startsUnit(q))
                section.clear();
            section.emplace_back(q, q + kTs);
        }
    }
    return m_outBuf.size() >= kOutChunk ? drain() : 0;
}

// At a constant rate the bytes are the clock: every packet the pacer adds (a PCR, a table
// again, a null holding a slot for a packet that waits) takes the place of one of the
// writer's later null packets, and every PCR put out is stamped with the time its
// packet's position gives at the rate, counted from the first. Where the writer has no
// nulls left to give (a multiplex carrying more than its rate) the clock goes on with the
// bytes all the same. False for a writer's null that gives its place.
bool TsPacer::keepsRate(const Packet& p, bool added)
{
    if (p[0] != 0x47)
        return true;
    const int pid = pidOf(p.data());
    if (pid == 0x1FFF && !added && m_nullsOwed > 0) {
        --m_nullsOwed;
        return false;
    }
    if (added)
        ++m_nullsOwed;
    ++m_packetsOut;
    return true;
}

// The PCR a constant-rate packet put out at `index` carries: `pcr` for the first one.
int64_t TsPacer::constantPcr(int64_t index, int64_t pcr)
{
    if (m_firstPcrIndex < 0) {
        m_firstPcrIndex = index;
        m_firstPcr = pcr;
        return pcr;
    }
    const double ticks = static_cast<double>(index - m_firstPcrIndex) * kTs * 8 * 27e6;
    return m_firstPcr + std::llround(ticks / static_cast<double>(m_constantBps));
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
