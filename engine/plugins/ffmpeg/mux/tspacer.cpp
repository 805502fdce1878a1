#include "tspacer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kxff {

namespace {

constexpr size_t kTs = 188;
constexpr int64_t kTsBits = 188 * 8;
constexpr int64_t kClock = 27000000;
constexpr double kTableRate = 1e6;
constexpr int64_t kVbrRate = 60000000; // the closest spacing of a run at a variable rate
constexpr size_t kOutChunk = kTs * 348;
constexpr int kNullPid = 0x1FFF;

int pidOf(const uint8_t* p)
{
    return ((p[1] & 0x1F) << 8) | p[2];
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

bool carriesPcr(const uint8_t* p)
{
    return (p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10);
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

// Turns a packet's PCR into stuffing where nothing follows it in the adaptation field.
// False where something does (the PCR then stays).
bool stripPcr(uint8_t* p)
{
    if (!carriesPcr(p) || (p[5] & 0x0F))
        return false;
    p[5] &= static_cast<uint8_t>(~0x10);
    std::memset(p + 6, 0xFF, 6);
    return true;
}

int64_t pesTime(const uint8_t* t)
{
    return (int64_t(t[0] & 0x0E) << 29) | (int64_t(t[1]) << 22) | (int64_t(t[2] & 0xFE) << 14) |
           (int64_t(t[3]) << 7) | (t[4] >> 1);
}

// The PES header bytes at the start of a packet's payload (0: none).
int pesHeaderOf(const uint8_t* p)
{
    const size_t pos = payloadOf(p);
    if (!startsUnit(p) || pos + 9 > kTs || p[pos] || p[pos + 1] || p[pos + 2] != 1)
        return 0;
    return static_cast<int>(std::min<size_t>(kTs - pos, 9 + p[pos + 8]));
}

bool isVideoType(int t)
{
    return t == 0x01 || t == 0x02 || t == 0x1B;
}

// Which frames an audio stream of stream type `t` holds, by its first bytes where the type
// is a private one.
kxtstd::Audio audioKindOf(int t, const std::vector<uint8_t>& es)
{
    if (t == 0x03 || t == 0x04)
        return kxtstd::Audio::Mpeg;
    if (t == 0x0F)
        return kxtstd::Audio::Aac;
    if (t == 0x81 || t == 0x87 || (t == 0x06 && es.size() > 2 && es[0] == 0x0B && es[1] == 0x77))
        return kxtstd::Audio::Ac3;
    return kxtstd::Audio::Unknown;
}

} // namespace

void TsPacer::setLimits(int pcrMs, int tableMs, int64_t constantBps, int64_t sharedBps)
{
    m_constantBps = std::max<int64_t>(0, constantBps);
    m_sharedBps = std::max<int64_t>(0, sharedBps);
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

// ---- taking the writer's stream apart

bool TsPacer::isTable(int pid) const
{
    if (pid == 0 || (pid >= 0x10 && pid <= 0x1F))
        return true;
    for (const Program& p : m_programs)
        if (p.pmtPid == pid)
            return true;
    return false;
}

TsPacer::Stream* TsPacer::streamOf(int pid)
{
    const auto it = m_streams.find(pid);
    return it == m_streams.end() ? nullptr : &it->second;
}

int TsPacer::onPacket(const uint8_t* d)
{
    if (d[0] != 0x47) { // not a transport stream after all: hand it on as it is
        m_outBuf.insert(m_outBuf.end(), d, d + kTs);
        return 0;
    }
    Packet p;
    std::memcpy(p.data(), d, kTs);
    const int pid = pidOf(d);
    if (pid == kNullPid)
        return 0;
    if (isTable(pid)) {
        readSection(pid, p);
        return pump(false);
    }
    Stream* s = streamOf(pid);
    if (!s) {
        // Before its program's table: held until it comes.
        bool known = !m_programs.empty();
        for (const Program& pr : m_programs)
            known = known && pr.pcrPid >= 0;
        if (!known)
            m_early.push_back(p);
        return 0;
    }
    if (!(d[3] & 0x10))
        return 0; // the writer's PCR-only packets: the pacer writes its own
    if (startsUnit(d)) {
        if (!s->queue.empty())
            s->queue.back().complete = true;
        Pes pes;
        const size_t pos = payloadOf(d);
        if (pos + 14 <= kTs && !d[pos] && !d[pos + 1] && d[pos + 2] == 1) {
            const int flags = d[pos + 7] >> 6;
            if (flags >= 2)
                pes.pts = pesTime(d + pos + 9) * 300;
            pes.dts = flags == 3 && pos + 19 <= kTs ? pesTime(d + pos + 14) * 300 : pes.pts;
        }
        s->queue.push_back(std::move(pes));
    } else if (s->queue.empty() || s->queue.back().complete) {
        return 0; // no PES begun: nothing to add it to
    }
    s->queue.back().packets.push_back(p);
    return pump(false);
}

// Gathers a table's section; a whole one replaces the last, and the PAT and PMTs say what
// the stream holds.
void TsPacer::readSection(int pid, const Packet& p)
{
    Table& t = m_tables[pid];
    if (t.cc < 0)
        t.cc = (p[3] + 15) & 15;
    if (startsUnit(p.data()))
        t.collecting.clear();
    else if (t.collecting.empty())
        return;
    if (!(p[3] & 0x10))
        return;
    t.collecting.push_back(p);
    std::vector<uint8_t> bytes;
    for (size_t k = 0; k < t.collecting.size(); ++k) {
        const uint8_t* q = t.collecting[k].data();
        size_t pos = payloadOf(q);
        if (k == 0 && pos < kTs)
            pos += 1 + q[pos];
        if (pos < kTs)
            bytes.insert(bytes.end(), q + pos, q + kTs);
    }
    if (bytes.size() < 3)
        return;
    const size_t len = 3 + (((bytes[1] & 0x0F) << 8) | bytes[2]);
    if (bytes.size() < len)
        return;
    t.section = std::move(t.collecting);
    t.collecting.clear();
    bytes.resize(len);
    parseTable(pid, bytes);
}

void TsPacer::parseTable(int pid, const std::vector<uint8_t>& sec)
{
    if (sec.size() < 12)
        return;
    if (pid == 0 && sec[0] == 0x00) {
        for (size_t k = 8; k + 4 + 4 <= sec.size(); k += 4) {
            const int number = (sec[k] << 8) | sec[k + 1];
            const int pmt = ((sec[k + 2] & 0x1F) << 8) | sec[k + 3];
            if (!number)
                continue;
            bool known = false;
            for (const Program& p : m_programs)
                known |= p.pmtPid == pmt;
            if (!known) {
                Program p;
                p.number = number;
                p.pmtPid = pmt;
                m_programs.push_back(p);
            }
        }
        return;
    }
    if (sec[0] != 0x02 || sec.size() < 16)
        return;
    for (size_t i = 0; i < m_programs.size(); ++i) {
        Program& prog = m_programs[i];
        if (prog.pmtPid != pid)
            continue;
        prog.pcrPid = ((sec[8] & 0x1F) << 8) | sec[9];
        const size_t info = ((sec[10] & 0x0F) << 8) | sec[11];
        for (size_t k = 12 + info; k + 5 + 4 <= sec.size();) {
            const int es = ((sec[k + 1] & 0x1F) << 8) | sec[k + 2];
            Stream& s = m_streams[es];
            s.pid = es;
            s.type = sec[k];
            s.program = static_cast<int>(i);
            k += 5 + (((sec[k + 3] & 0x0F) << 8) | sec[k + 4]);
        }
    }
    // The packets that came before their program's table.
    bool known = true;
    for (const Program& p : m_programs)
        known = known && p.pcrPid >= 0;
    if (known && !m_early.empty()) {
        std::vector<Packet> early = std::move(m_early);
        m_early.clear();
        for (const Packet& p : early)
            onPacket(p.data());
    }
}

// ---- starting the clock

// The schedule may begin when every program's table is known and every stream has a whole
// PES (or the writer has finished).
bool TsPacer::ready(bool final)
{
    if (m_programs.empty())
        return final;
    for (const Program& p : m_programs)
        if (p.pcrPid < 0)
            return final;
    if (final)
        return true;
    for (const auto& [pid, s] : m_streams)
        if (s.queue.empty() || !s.queue.front().complete)
            return false;
    return true;
}

// The streams' buffers from their first PES, and the clock: it starts as long before the
// first decoding as the streams' buffers take to fill (a picture stream's elementary buffer
// at its rate), so the start of a stream whose encoder let its buffer fill is in time.
void TsPacer::start()
{
    m_started = true;
    int64_t first = INT64_MAX;
    double drains = 0;
    for (auto& [pid, s] : m_streams) {
        std::vector<uint8_t> es;
        if (!s.queue.empty())
            for (const Packet& p : s.queue.front().packets) {
                const size_t pos = payloadOf(p.data()) + static_cast<size_t>(pesHeaderOf(p.data()));
                if (pos < kTs)
                    es.insert(es.end(), p.begin() + static_cast<long>(pos), p.end());
            }
        kxtstd::Params params;
        s.video = isVideoType(s.type);
        if (s.type == 0x01 || s.type == 0x02) {
            params = kxtstd::mpegVideoParams(es.data(), es.size());
        } else if (s.type == 0x1B) {
            params = kxtstd::avcParams(es.data(), es.size());
        } else {
            s.audio = audioKindOf(s.type, es);
            if (s.audio != kxtstd::Audio::Unknown)
                params = kxtstd::audioParams(s.audio, es.data(), es.size());
        }
        s.model.setParams(params);
        s.modelKnown = params.rx > 0;
        drains += params.rx;
        if (s.queue.empty() || s.queue.front().dts < 0)
            continue;
        double lead = 0.1;
        if (params.rbx > 0 && params.eb > 0)
            lead += std::clamp(params.eb * 8 / params.rbx, 0.1, 1.5);
        first = std::min(first, s.queue.front().dts - static_cast<int64_t>(lead * kClock));
    }
    m_base = first == INT64_MAX ? 0 : std::max<int64_t>(0, first);
    m_count = 0;
    int clocks = 0;
    for (const Program& p : m_programs)
        clocks += p.pcrPid >= 0 && p.pcrPid != kNullPid;
    if (m_constantBps > 0) {
        m_cbr = true;
        m_rate = m_constantBps;
    } else if (clocks >= 2) {
        // A receiver of any one program times the stream by that program's PCRs alone: the
        // clock keeps one pace.
        m_cbr = true;
        m_rate = m_sharedBps > 0 ? m_sharedBps : std::max<int64_t>(1000000, static_cast<int64_t>(drains));
    } else {
        m_rate = std::max<int64_t>(kVbrRate, static_cast<int64_t>(drains));
    }
    m_spacing = runTicks(0);
    m_stretchEnd = -1;
}

// ---- the clock

int64_t TsPacer::now() const
{
    if (!m_cbr)
        return m_base + m_count * m_spacing;
    return m_base + m_count * kTsBits * kClock / m_rate;
}

int64_t TsPacer::tick() const
{
    return m_cbr ? kTsBits * kClock / m_rate : m_spacing;
}

// The closest spacing at a variable rate, or wider where a buffer drains more slowly.
int64_t TsPacer::runTicks(double drainRate) const
{
    int64_t ticks = (kTsBits * kClock + m_rate - 1) / m_rate;
    if (drainRate > 0)
        ticks = std::max(ticks, static_cast<int64_t>(std::ceil(kTsBits * 27e6 / drainRate)));
    return ticks;
}

// Moves the clock on to `target` at a constant rate: null packets, and the tables and
// PCRs that fall due.
void TsPacer::advanceTo(int64_t target)
{
    while (now() < target && !m_error) {
        service(-1, false);
        if (now() >= target)
            break;
        putNull();
    }
}

// ---- the variable rate
//
// The clock moves in stretches from one PCR to the next, each no longer than the PCR limit
// and of one spacing, so a receiver that interpolates between PCRs sees every packet when it
// was sent. A stretch's spacing is the rate its streams need: the most, over every PES
// waiting, of the bytes that must have gone by that PES's deadline, over the time until
// then (a tenth and more to spare, and the stretch's PCR and tables). A slot no stream's
// packet fits holds a null packet; where nothing fits before the stretch would end, the
// stretch is closed with a PCR and the clock jumps to when something does. A PES that needs
// more opens a faster stretch at once.

// When the last byte of each waiting PES must have entered its transport buffer, and how
// many bytes of packets go before: a picture's data must have leaked from the multiplex
// buffer into the elementary buffer by its decode time (pictures leak one after the other
// at Rbx), a sound's frame be whole by its time stamp.
std::vector<std::pair<int64_t, double>> TsPacer::deadlines() const
{
    std::vector<std::pair<int64_t, double>> dues;
    for (const auto& [pid, s] : m_streams) {
        if (s.queue.empty())
            continue;
        const kxtstd::Params& p = s.model.params();
        const double rbx = s.modelKnown && p.rbx > 0 ? p.rbx / 8 : 0; // bytes a second
        const int64_t drain = s.modelKnown ? static_cast<int64_t>(kTsBits * 27e6 / p.rx) : 0;
        int64_t leakFrom = INT64_MAX; // when the next picture's leak begins
        for (size_t k = s.queue.size(); k-- > 0;) {
            const Pes& pes = s.queue[k];
            if (!pes.complete || pes.packets.empty())
                continue;
            const size_t left = pes.packets.size() - (k == 0 ? s.sent : 0);
            const int64_t due = pes.dts >= 0 ? pes.dts : now();
            const int64_t end = std::min(due, leakFrom);
            const int64_t leak = rbx > 0 ? static_cast<int64_t>(static_cast<double>(pes.packets.size()) * 184 / rbx * kClock) : 0;
            leakFrom = end - leak;
            dues.emplace_back(end - leak - drain - kClock / 1000, static_cast<double>(left) * kTs);
        }
    }
    std::sort(dues.begin(), dues.end());
    return dues;
}

// The rate (bit/s) the waiting PESs need from now.
double TsPacer::demandRate() const
{
    double bytes = 0, rate = 0;
    for (const auto& [at, b] : deadlines()) {
        bytes += b;
        const double seconds = static_cast<double>(at - now()) / kClock;
        rate = std::max(rate, seconds <= 0.001 ? static_cast<double>(m_rate) : bytes * 8 / seconds);
    }
    return std::min(rate, static_cast<double>(m_rate));
}

// A new stretch from the next slot: its PCR there (the slot of the stretch before) and the
// spacing the streams need from it.
void TsPacer::openStretch()
{
    int tables = 0;
    for (const auto& [pid, t] : m_tables)
        tables += t.section.empty() ? 0 : 1;
    const double pcrTicks = m_pcrLimit;
    // The stretch's PCR and tables with the rate the streams need, a tenth to spare.
    const double rate = std::max(1.15, m_raise) * demandRate() + (2.0 + tables) * kTsBits * kClock / (pcrTicks / 2);
    m_raise = 0;
    int64_t ticks = std::max(runTicks(0), static_cast<int64_t>(kTsBits * 27e6 / std::max(rate, 1.0)));
    ticks = std::min<int64_t>(ticks, static_cast<int64_t>(pcrTicks / 8));
    for (Program& p : m_programs)
        if (p.pcrPid >= 0 && p.pcrPid != kNullPid) {
            for (int guard = 0; guard < 1000 && bufferReady(p.pcrPid, true) > now() && !m_error; ++guard)
                putNull();
            putPcrOnly(p);
        }
    // The next slot is the new spacing after the PCR.
    m_base = now() - m_spacing;
    m_count = 1;
    m_spacing = ticks;
    m_vbrRate = static_cast<double>(kTsBits) * kClock / static_cast<double>(ticks) -
                (2.0 + tables) * kTsBits * kClock / (pcrTicks / 2);
    // The stretch ends early enough for its last slots, the tables and the next PCR to keep
    // the PCR limit.
    int64_t lead = 0;
    for (const Program& p : m_programs)
        lead = std::max(lead, pcrLead(p));
    m_stretchEnd = now() - ticks + static_cast<int64_t>(pcrTicks) - (3 + tables) * ticks - lead - kClock / 1000;
}

// Closes the stretch with a PCR (unless its last packet carried one) and lets the clock jump
// to `at`, no later than the PCR limit allows.
void TsPacer::jumpTo(int64_t at)
{
    if (!m_lastHadPcr)
        for (Program& p : m_programs)
            if (p.pcrPid >= 0 && p.pcrPid != kNullPid) {
                for (int guard = 0; guard < 1000 && bufferReady(p.pcrPid, true) > now() && !m_error; ++guard)
                    putNull();
                putPcrOnly(p);
            }
    int64_t lead = 0;
    for (const Program& p : m_programs)
        lead = std::max(lead, pcrLead(p));
    at = std::min(at, now() - m_spacing + static_cast<int64_t>(m_pcrLimit) - lead - kClock / 1000);
    if (at > now()) {
        m_base = at;
        m_count = 0;
    }
    m_stretchEnd = now(); // the next slot opens a stretch
}

// Fills the next slot at a variable rate.
void TsPacer::vbrStep()
{
    if (m_stretchEnd < 0 || now() >= m_stretchEnd) {
        openStretch();
        return;
    }
    if (serviceTables())
        return;
    Stream* s = nextStream();
    if (s && mayGoAt(*s) <= now()) {
        if (!s->begun) {
            beginPes(*s);
            // A PES that needs more than the stretch gives opens a faster one, with room for
            // more.
            if (const double demand = demandRate(); demand > m_vbrRate) {
                m_raise = 1.3;
                m_stretchEnd = now();
                return;
            }
        }
        // PCRs come with the stretches: the writer's own go (or give this clock's time).
        Packet p = s->queue.front().packets[s->sent];
        if (!stripPcr(p.data()) && carriesPcr(p.data()))
            setPcrOf(p.data(), now());
        putPacket(p);
        if (++s->sent >= s->queue.front().packets.size()) {
            s->queue.pop_front();
            s->sent = 0;
            s->begun = false;
        }
        return;
    }
    int64_t next = s ? mayGoAt(*s) : INT64_MAX;
    if (m_psiWritten)
        next = std::min(next, psiDueAt(m_spacing) - tablesMargin());
    if (next >= m_stretchEnd)
        jumpTo(next);
    else
        putNull();
}

// The tables go again a margin before their limit: a packet of theirs may wait a little for
// its transport buffer, and the next slot may lie a spacing away.
int64_t TsPacer::tablesMargin() const
{
    return m_cbr ? kClock / 1000 + 2 * tick() : kClock / 500 + 2 * tick();
}

// At a variable rate: the tables when they fall due. True when they went.
bool TsPacer::serviceTables()
{
    if (m_psiWritten && now() + tablesMargin() < psiDueAt(m_spacing))
        return false;
    int tables = 0;
    for (const auto& [pid, t] : m_tables)
        tables += t.section.empty() ? 0 : 1;
    if (!tables)
        return false;
    m_psiWritten = true;
    writeTables();
    return true;
}

// ---- buffers and what goes next

void TsPacer::nextPayload(const Stream& s, int& payload, int& header)
{
    payload = 184;
    header = 0;
    if (s.queue.empty() || s.sent >= s.queue.front().packets.size())
        return;
    const uint8_t* p = s.queue.front().packets[s.sent].data();
    const size_t pos = payloadOf(p);
    payload = pos < kTs ? static_cast<int>(kTs - pos) : 0;
    header = pesHeaderOf(p);
}

// The earliest time the next packet of `pid` fits its buffers: a stream's, the PCR PID's
// payload keeping a packet's room for a PCR; a table's transport buffer.
int64_t TsPacer::bufferReady(int pid, bool pcrOnly) const
{
    const auto st = m_streams.find(pid);
    if (st == m_streams.end())
        return tableReady(pid);
    const Stream& s = st->second;
    if (!s.modelKnown)
        return now();
    int payload = 0, header = 0;
    if (!pcrOnly)
        nextPayload(s, payload, header);
    // Right after a PCR of its own the packet needs no room kept for one.
    bool pcrPid = false;
    for (const Program& p : m_programs)
        pcrPid |= p.pcrPid == pid;
    const bool reserve = pcrPid && !pcrOnly && m_lastPcrPid != pid;
    const int64_t at = s.model.earliestFit(now(), payload, header, reserve ? 188 : 0);
    return at == INT64_MAX ? now() : at;
}

int64_t TsPacer::tableReady(int pid) const
{
    const auto it = m_tables.find(pid);
    if (it == m_tables.end() || it->second.at < 0)
        return now();
    const Table& t = it->second;
    const double room = kxtstd::kTbBytes - 4 - 188;
    if (t.fill <= room)
        return t.at;
    return t.at + static_cast<int64_t>(std::ceil((t.fill - room) * 8 / kTableRate * 27e6));
}

int64_t TsPacer::mayGoAt(const Stream& s) const
{
    return bufferReady(s.pid, false);
}

// The stream whose packet goes next: of those whose next packet fits now, the one whose PES
// is due first; else the one whose packet fits first.
TsPacer::Stream* TsPacer::nextStream()
{
    Stream* best = nullptr;
    bool bestReady = false;
    int64_t bestKey = 0;
    for (auto& [pid, s] : m_streams) {
        if (s.queue.empty() || !s.queue.front().complete || s.queue.front().packets.empty())
            continue;
        const int64_t at = mayGoAt(s);
        const bool ready = at <= now();
        const int64_t key = ready ? s.queue.front().dts : at;
        if (!best || (ready && !bestReady) || (ready == bestReady && key < bestKey)) {
            best = &s;
            bestReady = ready;
            bestKey = key;
        }
    }
    return best;
}

// At a constant rate: lets the buffers of `pid` drain until its packet fits, with null
// packets (and the tables and PCRs that fall due); at a variable rate with null packets.
void TsPacer::waitBuffer(int pid, bool pcrOnly)
{
    bool waited = false;
    for (int guard = 0; guard < 10000000 && !m_error; ++guard) {
        if (m_cbr && (waited || bufferReady(pid, pcrOnly) > now()) && !m_waiting) {
            m_waiting = true;
            service(pid, false);
            m_waiting = false;
        }
        if (bufferReady(pid, pcrOnly) <= now())
            return;
        putNull();
        waited = true;
    }
}

// Before a packet of `pid` at a constant rate: waits for its buffers.
TsPacer::Program* TsPacer::prepare(int pid, bool hasPcrField)
{
    waitBuffer(pid, false);
    for (Program& p : m_programs)
        if (p.pcrPid == pid && hasPcrField)
            return &p;
    return nullptr;
}

// How much earlier than its limit a PCR is sent: the time its PID's transport buffer takes
// to drain one packet.
int64_t TsPacer::pcrLead(const Program& p) const
{
    const auto st = m_streams.find(p.pcrPid);
    if (st == m_streams.end() || !st->second.modelKnown)
        return 0;
    return static_cast<int64_t>(std::ceil(kTsBits * 27e6 / st->second.model.params().rx));
}

// The order the tables go out in, one group: the PAT, the PMTs, then the others.
std::vector<int> TsPacer::tableOrder() const
{
    std::vector<int> order = {0};
    for (const Program& p : m_programs)
        order.push_back(p.pmtPid);
    for (const auto& [pid, t] : m_tables)
        if (std::find(order.begin(), order.end(), pid) == order.end())
            order.push_back(pid);
    return order;
}

// The latest time the tables may begin, `ticks` apart, with each coming within its limit:
// they go in one group (the PAT, the PMTs, then the others) after the PCRs that may go
// first.
int64_t TsPacer::psiDueAt(int64_t ticks) const
{
    int64_t due = INT64_MAX;
    int64_t ahead = 1 + static_cast<int64_t>(m_programs.size());
    for (int pid : tableOrder()) {
        const auto it = m_tables.find(pid);
        if (it == m_tables.end() || it->second.sentAt < 0)
            continue;
        due = std::min(due, it->second.sentAt + static_cast<int64_t>(m_tableLimit) - ahead * ticks);
        ahead += std::max(1, it->second.packets);
    }
    return due;
}

// At a constant rate, before a packet of `nextPid`: the PCRs and the tables that fall due.
void TsPacer::service(int nextPid, bool carriesPcr)
{
    const bool psiDue = !m_psiWritten || now() + tablesMargin() >= psiDueAt(tick());
    int tables = 0;
    for (const auto& [pid, t] : m_tables)
        tables += t.section.empty() ? 0 : 1;
    const int64_t ahead = static_cast<int64_t>(std::max<size_t>(1, m_programs.size())) + (psiDue ? tables : 0);
    // The next packet carries its program's PCR only if it has a PCR field and its buffers
    // take it now.
    const bool nextGoes = carriesPcr && nextPid >= 0 && bufferReady(nextPid, false) <= now();
    for (Program& p : m_programs)
        if (p.pcrPid >= 0 && p.pcrPid != kNullPid && (psiDue || p.pcrPid != nextPid || !nextGoes) &&
            (p.lastPcr < 0 || now() + ahead * tick() + pcrLead(p) - p.lastPcr >= static_cast<int64_t>(m_pcrLimit)))
            writePcrOnly(p);
    if (psiDue && tables) {
        m_psiWritten = true;
        writeTables();
    }
}

// The access units of the PES that begins: a picture leaves its elementary buffer at its
// decode time, a sound's frames each at its own time (the PES header with the first).
void TsPacer::beginPes(Stream& s)
{
    s.begun = true;
    if (!s.modelKnown)
        return;
    const Pes& pes = s.queue.front();
    std::vector<uint8_t> es;
    int header = 0;
    for (const Packet& p : pes.packets) {
        const int h = pesHeaderOf(p.data());
        header += h;
        const size_t pos = payloadOf(p.data()) + static_cast<size_t>(h);
        if (pos < kTs)
            es.insert(es.end(), p.begin() + static_cast<long>(pos), p.end());
    }
    const int64_t at = pes.dts >= 0 ? pes.dts : now();
    if (s.video) {
        s.model.addUnit(at, static_cast<double>(es.size()));
        return;
    }
    const auto frames = kxtstd::audioFrames(s.audio, es.data(), es.size());
    if (frames.empty()) {
        s.model.addUnit(pes.pts >= 0 ? pes.pts : at, static_cast<double>(header + es.size()));
        return;
    }
    int64_t t = pes.pts >= 0 ? pes.pts : at;
    for (size_t k = 0; k < frames.size(); ++k) {
        const size_t end = k + 1 < frames.size() ? frames[k + 1].first : es.size();
        s.model.addUnit(t, static_cast<double>(end - frames[k].first) + (k ? 0 : header));
        t += frames[k].second;
    }
}

// At a constant rate: the next packet of `s`, after what falls due before it.
void TsPacer::sendPacket(Stream& s)
{
    const bool pcrField = carriesPcr(s.queue.front().packets[s.sent].data());
    service(s.pid, pcrField);
    prepare(s.pid, pcrField);
    Packet p = s.queue.front().packets[s.sent];
    if (pcrField) {
        // The writer's PCR field gives this clock's time.
        setPcrOf(p.data(), now());
        for (Program& pr : m_programs)
            if (pr.pcrPid == s.pid)
                pr.lastPcr = now();
    }
    putPacket(p);
    if (++s.sent >= s.queue.front().packets.size()) {
        s.queue.pop_front();
        s.sent = 0;
        s.begun = false;
    }
}

// ---- the schedule

int TsPacer::pump(bool final)
{
    if (!m_started) {
        if (!ready(final))
            return 0;
        start();
    }
    for (;;) {
        if (m_error)
            return m_error;
        // Every stream's next PES whole first, which keeps the writer's interleaving.
        bool any = false;
        for (const auto& [pid, s] : m_streams) {
            if (!final && (s.queue.empty() || !s.queue.front().complete))
                return m_outBuf.size() >= kOutChunk ? drain() : 0;
            any = any || (!s.queue.empty() && !s.queue.front().packets.empty());
        }
        if (!any)
            break;
        if (!m_cbr) {
            vbrStep();
            continue;
        }
        Stream* s = nextStream();
        if (!s)
            break;
        if (const int64_t at = mayGoAt(*s); at > now())
            advanceTo(at);
        if (!s->begun)
            beginPes(*s);
        sendPacket(*s);
    }
    return m_outBuf.size() >= kOutChunk ? drain() : 0;
}

int TsPacer::finish()
{
    if (m_error)
        return m_error;
    for (auto& [pid, s] : m_streams)
        if (!s.queue.empty())
            s.queue.back().complete = true;
    if (const int r = pump(true))
        return m_error = r;
    if (m_started) {
        if (!m_psiWritten) {
            if (m_cbr)
                service(-1, false);
            else
                serviceTables();
        }
        // A receiver times the packets after the last PCR by the rate before it: at a
        // variable rate a PCR closes the last stretch.
        if (!m_cbr && !m_lastHadPcr)
            for (Program& p : m_programs)
                if (p.pcrPid >= 0 && p.pcrPid != kNullPid)
                    putPcrOnly(p);
    }
    if (!m_in.empty()) {
        m_outBuf.insert(m_outBuf.end(), m_in.begin(), m_in.end());
        m_in.clear();
    }
    if (const int r = drain())
        return m_error = r;
    return m_error;
}

// ---- packets out

void TsPacer::writeTables()
{
    for (int pid : tableOrder()) {
        const auto it = m_tables.find(pid);
        if (it == m_tables.end() || it->second.section.empty())
            continue;
        const std::vector<Packet> section = it->second.section;
        for (size_t k = 0; k < section.size() && !m_error; ++k) {
            waitBuffer(pid, false);
            Table& t = m_tables[pid];
            if (k == 0)
                t.sentAt = now();
            t.packets = static_cast<int>(section.size());
            Packet p = section[k];
            t.cc = (t.cc + 1) & 15;
            p[3] = static_cast<uint8_t>((p[3] & 0xF0) | t.cc);
            putPacket(p);
        }
    }
}

// A PCR of `p` in a packet of its own, at a constant rate once its PID's buffer takes it.
void TsPacer::writePcrOnly(Program& p)
{
    waitBuffer(p.pcrPid, true);
    putPcrOnly(p);
}

void TsPacer::putPcrOnly(Program& p)
{
    Packet q;
    q.fill(0xFF);
    q[0] = 0x47;
    q[1] = static_cast<uint8_t>(p.pcrPid >> 8);
    q[2] = static_cast<uint8_t>(p.pcrPid);
    // Adaptation field only: the continuity counter stays the PID's last.
    q[3] = static_cast<uint8_t>(0x20 | ccBefore(p.pcrPid));
    q[4] = 183;
    q[5] = 0x10;
    setPcrOf(q.data(), now());
    p.lastPcr = now();
    putPacket(q);
}

void TsPacer::putNull()
{
    Packet q;
    q.fill(0xFF);
    q[0] = 0x47;
    q[1] = 0x1F;
    q[2] = 0xFF;
    q[3] = 0x10;
    putPacket(q);
}

// The counter a packet without payload carries on `pid`: the last one put out, or before
// any, one less than the first the PID's data will carry.
int TsPacer::ccBefore(int pid) const
{
    if (const auto it = m_lastCc.find(pid); it != m_lastCc.end())
        return it->second;
    const auto st = m_streams.find(pid);
    if (st != m_streams.end())
        for (const Pes& pes : st->second.queue)
            if (!pes.packets.empty())
                return (pes.packets.front()[3] + 15) & 15;
    return 15;
}

void TsPacer::putPacket(Packet p)
{
    const int pid = pidOf(p.data());
    m_lastHadPcr = carriesPcr(p.data());
    m_lastPcrPid = m_lastHadPcr ? pid : -1;
    const size_t pos = payloadOf(p.data());
    if (Stream* s = streamOf(pid)) {
        const int payload = pos < kTs ? static_cast<int>(kTs - pos) : 0;
        s->model.enter(now(), payload, pesHeaderOf(p.data()));
    } else if (const auto t = m_tables.find(pid); t != m_tables.end()) {
        Table& tb = t->second;
        if (tb.at >= 0)
            tb.fill = std::max(0.0, tb.fill - kTableRate / 8 * static_cast<double>(now() - tb.at) / 27e6);
        tb.fill += kTs;
        tb.at = now();
    }
    if (pid != kNullPid)
        m_lastCc[pid] = p[3] & 0x0F;
    m_outBuf.insert(m_outBuf.end(), p.begin(), p.end());
    ++m_count;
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

} // namespace kxff
