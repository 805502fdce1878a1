// The transport-stream writer of the multiplexer library: PES packets, PCR, constant-rate
// padding and 192-byte packets for the "m2ts" type (the tables: mux_tables.cpp).
//
// Packets are scheduled on a 27 MHz transmission clock that follows the system target
// decoder (tstd.h): a packet goes only when it fits every buffer of its stream, the
// 512-byte transport buffer (drained at 1.2 times the rate the stream declares, 2 Mbit/s
// for audio, 1 Mbit/s for the tables) and the multiplex and elementary buffers behind it
// (a sound's main buffer), whose access units leave at their decode times. A PES goes
// packet by packet between the other streams' packets, so while one stream waits for its
// buffers to drain the others use the multiplex. At a constant rate null packets fill the
// gaps no stream can use. At a variable rate the clock of a single program moves in runs:
// a run's packets follow one another at one spacing (as fast as the transport buffers of
// the streams with something to send drain together, never closer than the format's
// multiplex rate), every run begins with a PCR, and a run the clock leaves by a jump ends
// with one, so a receiver that times packets by interpolating between PCRs, or by their
// arrival stamps, sees every packet when it was scheduled. The PCR PID keeps a packet's
// room in its transport buffer for those PCRs. Several programs share one clock at one
// constant rate (shareOneClock()).

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "kx_mux_mp2.h"
#include "mux_internal.h"
#include "mux_writer.h"

using namespace kxmp2;

namespace {

bool pidInRange(int pid)
{
    return pid >= 16 && pid <= 8190;
}

// The frames of which codec an audio stream's access units hold.
kxtstd::Audio audioKindOf(Codec codec)
{
    switch (codec) {
    case Codec::MpegAudio1:
    case Codec::MpegAudio2: return kxtstd::Audio::Mpeg;
    case Codec::Aac: return kxtstd::Audio::Aac;
    case Codec::Ac3:
    case Codec::Eac3: return kxtstd::Audio::Ac3;
    default: return kxtstd::Audio::Unknown;
    }
}

} // namespace

int kxmp2_mux::fail(int code, const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    error = buf;
    report(get_rc, "%s", buf);
    return code;
}

int kxmp2_mux::checkNewPid(int pid, bool program) const
{
    if (pid == 0)
        return KXMP2_OK;
    if (!pidInRange(pid))
        return KXMP2_ERR_PID_RANGE;
    for (const Stream& s : streams)
        if (s.rec.pid == pid)
            return KXMP2_ERR_PID_USED;
    for (const Program& p : programs)
        if (p.reqPid == pid)
            return KXMP2_ERR_PID_USED;
    const int32_t tables[] = {ext.NIT_PID, ext.SDT_PID, ext.EIT_PID, ext.TDT_PID};
    for (int32_t t : tables)
        if (t == pid)
            return KXMP2_ERR_PID_USED;
    (void)program;
    return KXMP2_OK;
}

int kxmp2_mux::addStreamRecord(const kxmp2_stream_rec* rec, Stream& s)
{
    if (frozen || finished)
        return fail(KXMP2_ERR_STATE, "Streams cannot be added once writing has started");
    if (rec->kind != KXMP2_KIND_VIDEO && rec->kind != KXMP2_KIND_AUDIO && rec->kind != KXMP2_KIND_SUBPIC)
        return fail(KXMP2_ERR_ARG, "Unknown stream kind 0x%x", static_cast<unsigned>(rec->kind));
    if (const int r = checkNewPid(rec->pid, false))
        return fail(r, r == KXMP2_ERR_PID_RANGE ? "Stream PID %d outside 16..8190" : "Stream PID %d already in use",
                    rec->pid);
    if (rec->parent_program_pid != 0) {
        bool found = false;
        for (const Program& p : programs)
            found |= p.reqPid == rec->parent_program_pid;
        if (!found)
            return fail(KXMP2_ERR_PROGRAM, "No program with PID %d", rec->parent_program_pid);
    }
    if (rec->delay_ms < 0 || rec->delay_ms > 10000)
        return fail(KXMP2_ERR_DELAY, "Stream delay %d ms out of range", rec->delay_ms);
    s.rec = *rec;
    s.kind = rec->kind == KXMP2_KIND_VIDEO ? 1 : rec->kind == KXMP2_KIND_AUDIO ? 2
                                                                               : 4;
    if (rec->pcm && s.kind == 2) {
        s.pcm = *rec->pcm;
        s.hasPcm = true;
    }
    s.rec.pcm = nullptr;
    int64_t delay = rec->delay_ms;
    if (s.kind == 1)
        delay += set.video_delay_ms;
    else if (s.kind == 2)
        delay += set.audio_delay_ms;
    s.delay90 = delay * 90;
    return KXMP2_OK;
}

int64_t kxmp2_mux::now() const
{
    if (!cbr)
        return clockBase + packetsSinceBase * spacing;
    return clockBase + packetsSinceBase * kTsBits * 27000000 / rate;
}

// The spacing of a run of packets at a variable rate: the multiplex rate's, or wider where
// the PID's transport buffer drains more slowly.
int64_t kxmp2_mux::runTicks(double drainRate) const
{
    int64_t ticks = (kTsBits * 27000000 + rate - 1) / rate;
    if (drainRate > 0)
        ticks = std::max(ticks, static_cast<int64_t>(std::ceil(kTsBits * 27e6 / drainRate)));
    return ticks;
}

// Variable rate: a new run of packets from `at` (not before the clock) at `ticks` apart.
// The run's first packets carry the programs' PCRs (prepare()).
void kxmp2_mux::startRun(int64_t at, int64_t ticks)
{
    if (cbr)
        return;
    at = std::max(at, now());
    if (at == now() && ticks == spacing && packetsSinceBase > 0)
        return; // the run goes on
    // A receiver spreads a run's packets evenly up to the next PCR: a run the clock leaves
    // by a jump is closed by a PCR in its next slot.
    if (at > now() && packetsSinceBase > 0 && !lastHadPcr)
        pinRun();
    at = std::max(at, now());
    clockBase = at;
    packetsSinceBase = 0;
    spacing = ticks;
    for (Program& p : programs)
        p.runPcr = p.pcrPid != kNullPid;
}

// The payload of the next packet of `s` and the PES header bytes among it.
void kxmp2_mux::nextPayload(const Stream& s, int& payload, int& header)
{
    header = 0;
    if (!s.pes.empty()) {
        payload = static_cast<int>(std::min<size_t>(184, s.pes.size() - s.pesSent));
        if (s.pesSent == 0)
            header = 9 + s.pes[8];
        return;
    }
    header = 19;
    payload = s.queue.empty() ? 184 : static_cast<int>(std::min<size_t>(184, 19 + s.queue.front().data.size()));
}

// The earliest time a packet of `pid` fits into its buffers: a table's into its transport
// buffer, a stream's into all of its own, the PCR PID's payload keeping a packet's room in
// its transport buffer for a PCR. `pcrOnly`: a packet with a PCR and no payload.
int64_t kxmp2_mux::bufferReady(int pid, bool pcrOnly) const
{
    if (const auto st = streamOfPid.find(pid); st != streamOfPid.end()) {
        const Stream& s = streams[st->second];
        int payload = 0, header = 0;
        if (!pcrOnly)
            nextPayload(s, payload, header);
        // Right after a PCR of its own the packet needs no room kept for one.
        bool pcrPid = false;
        for (const Program& p : programs)
            pcrPid |= p.pcrPid == pid;
        const bool reserve = pcrPid && !pcrOnly && lastPcrPid != pid;
        const int64_t at = s.model.earliestFit(now(), payload, header, reserve ? 188 : 0);
        return at == INT64_MAX ? now() : at;
    }
    const auto it = buffers.find(pid);
    if (it == buffers.end() || it->second.drainRate <= 0 || it->second.at < 0)
        return INT64_MIN;
    const TransportBuffer& b = it->second;
    // A little room for the receiver's rounding of interpolated times.
    const double room = kTransportBuffer - 4 - 188;
    if (b.fill <= room)
        return b.at;
    return b.at + static_cast<int64_t>(std::ceil((b.fill - room) * 8 / b.drainRate * 27e6));
}

// How much earlier than its limit a PCR of `p` is sent: the time its PID's transport buffer
// takes to drain one packet, the longest a full buffer holds the PCR's packet back.
int64_t kxmp2_mux::pcrLead(const Program& p) const
{
    double rate = 0;
    if (const auto st = streamOfPid.find(p.pcrPid); st != streamOfPid.end())
        rate = streams[st->second].model.params().rx;
    if (rate <= 0)
        return 0;
    return static_cast<int64_t>(std::ceil(kTsBits * 27e6 / rate));
}

// Closes the run: null packets until the PCR PID's transport buffer takes a PCR, then a
// PCR of every program in the run's next slots.
void kxmp2_mux::pinRun()
{
    for (Program& p : programs) {
        if (p.pcrPid == kNullPid)
            continue;
        for (int guard = 0; guard < 1000 && bufferReady(p.pcrPid, true) > now() && !failed; ++guard)
            writeNull();
        putPcrPacket(p);
    }
}

// Lets the transport buffer of `pid` drain until a packet fits: null packets (and the
// tables and PCRs that fall due) at a constant rate, a later run at a variable rate.
void kxmp2_mux::waitBuffer(int pid, bool pcrOnly)
{
    bool waited = false;
    while (!failed) {
        const int64_t ready = bufferReady(pid, pcrOnly);
        if (!cbr) {
            if (ready > now())
                startRun(ready, spacing);
            return;
        }
        // After a wait, what fell due meanwhile goes before the packet.
        if ((waited || ready > now()) && !waiting) {
            waiting = true;
            service(pid);
            waiting = false;
        }
        if (bufferReady(pid, pcrOnly) <= now())
            return;
        writeNull();
        waited = true;
    }
}

// Before a packet of `pid`: waits for its transport buffer and writes the PCRs a new run
// still needs. Returns the program whose PCR the packet itself must carry (its PCR PID).
Program* kxmp2_mux::prepare(int pid)
{
    for (;;) {
        waitBuffer(pid);
        Program* pending = nullptr;
        for (Program& p : programs)
            if (p.runPcr && p.pcrPid != pid) {
                pending = &p;
                break;
            }
        if (!pending || failed)
            break;
        writePcrOnly(*pending);
    }
    for (Program& p : programs)
        if (p.runPcr && p.pcrPid == pid)
            return &p;
    return nullptr;
}

int64_t kxmp2_mux::mapped(const Stream& s, int64_t raw) const
{
    return raw - t0 + startOffset90 + s.delay90;
}

int kxmp2_mux::readInputs()
{
    for (Stream& s : streams) {
        if (!s.live || s.ended || !s.in.read)
            continue;
        for (;;) {
            KxPacket p{};
            const int r = s.in.read(s.in.opaque, &p);
            if (r == KX_READ_WOULD_BLOCK)
                break;
            if (r == KX_READ_END) {
                s.ended = true;
                break;
            }
            if (r != KX_READ_DATA || (p.size > 0 && !p.data) || p.size < 0)
                return fail(KXMP2_ERR_INPUT, "Reading stream PID %d failed", s.rec.pid);
            if (p.size == 0)
                continue;
            AccessUnit au;
            au.data.assign(p.data, p.data + p.size);
            int64_t dts = p.dts != KX_NOPTS ? p.dts : p.pts;
            if (dts == KX_NOPTS)
                dts = s.lastDts == kNoTime ? 0 : s.lastDts + s.lastDuration;
            if (s.lastDts != kNoTime && dts <= s.lastDts)
                dts = s.lastDts + 1; // decode times must rise
            au.dts = dts;
            au.pts = p.pts != KX_NOPTS ? std::max(p.pts, dts) : dts;
            au.duration = p.duration;
            au.key = (p.flags & KX_PKT_KEY) != 0;
            s.lastDts = dts;
            if (p.duration > 0)
                s.lastDuration = p.duration;
            s.queue.push_back(std::move(au));
        }
    }
    return KXMP2_OK;
}

int kxmp2_mux::freeze()
{
    if (streams.empty())
        return fail(KXMP2_ERR_STATE, "No streams to multiplex");
    if (programs.empty())
        programs.push_back(Program{});
    std::set<int> used = {kNullPid};
    if (m2ts)
        used.insert(kSitPid);
    for (const Stream& s : streams)
        if (s.rec.pid)
            used.insert(s.rec.pid);
    for (const Program& p : programs)
        if (p.reqPid)
            used.insert(p.reqPid);
    for (int32_t t : {ext.NIT_PID, ext.SDT_PID, ext.EIT_PID, ext.TDT_PID})
        if (t)
            used.insert(t);
    auto freePid = [&](int from) {
        for (int pid = from; pid <= 8190; ++pid)
            if (!used.count(pid)) {
                used.insert(pid);
                return pid;
            }
        for (int pid = 32; pid < from; ++pid)
            if (!used.count(pid)) {
                used.insert(pid);
                return pid;
            }
        return 0;
    };
    std::set<int> numbers;
    for (const Program& p : programs)
        if (p.reqNumber)
            numbers.insert(p.reqNumber);
    for (Program& p : programs) {
        p.pid = p.reqPid ? p.reqPid : freePid(m2ts ? kBdavProgramPid : kFirstProgramPid);
        p.number = p.reqNumber;
        if (!p.number) {
            int n = 1;
            while (numbers.count(n))
                ++n;
            p.number = n;
            numbers.insert(n);
        }
    }
    int videoIds = 0, audioIds = 0;
    for (Stream& s : streams) {
        s.program = 0;
        if (s.rec.parent_program_pid) {
            s.program = -1;
            for (size_t i = 0; i < programs.size(); ++i)
                if (programs[i].reqPid == s.rec.parent_program_pid)
                    s.program = static_cast<int>(i);
            if (s.program < 0)
                return fail(KXMP2_ERR_PROGRAM, "No program with PID %d", s.rec.parent_program_pid);
        }
        const int firstPid = !m2ts ? kFirstStreamPid : s.kind == 1 ? kBdavVideoPid
                                                   : s.kind == 2   ? kBdavAudioPid
                                                                   : kBdavSubpicPid;
        s.pid = s.rec.pid ? s.rec.pid : freePid(firstPid);
        const AccessUnit* first = s.queue.empty() ? nullptr : &s.queue.front();
        if (s.kind == 2 && s.hasPcm)
            s.codec = Codec::Lpcm;
        else if (s.codec == Codec::Unknown && s.kind != 4)
            s.codec = detectCodec(s.kind, first ? first->data.data() : nullptr, first ? first->data.size() : 0,
                                  s.rec.media_type);
        switch (s.codec) {
        case Codec::Mpeg1Video: s.streamType = 0x01; break;
        case Codec::Mpeg2Video: s.streamType = 0x02; break;
        case Codec::Mpeg4Video: s.streamType = 0x10; break;
        case Codec::H264: s.streamType = 0x1B; break;
        case Codec::Hevc: s.streamType = 0x24; break;
        case Codec::MpegAudio1: s.streamType = 0x03; break;
        case Codec::MpegAudio2: s.streamType = 0x04; break;
        case Codec::Aac: s.streamType = 0x0F; break;
        case Codec::Ac3: s.streamType = set.mplex_type == MPEG_DVB ? 0x06 : 0x81; break;
        case Codec::Eac3: s.streamType = set.mplex_type == MPEG_DVB ? 0x06 : 0x87; break;
        case Codec::Lpcm: s.streamType = 0x80; break;
        default: s.streamType = 0x06; break;
        }
        if (s.kind == 1)
            s.streamId = 0xE0 + (videoIds++ & 15);
        else if (s.kind == 2 && (s.codec == Codec::MpegAudio1 || s.codec == Codec::MpegAudio2 || s.codec == Codec::Aac))
            s.streamId = 0xC0 + (audioIds++ & 31);
        else
            s.streamId = 0xBD;
    }
    for (size_t i = 0; i < programs.size(); ++i) {
        Program& p = programs[i];
        for (const Stream& s : streams)
            if (s.program == static_cast<int>(i) && s.kind == 1) {
                p.pcrPid = s.pid;
                break;
            }
        if (p.pcrPid == kNullPid)
            for (const Stream& s : streams)
                if (s.program == static_cast<int>(i)) {
                    p.pcrPid = s.pid;
                    break;
                }
    }
    // Transport buffers: the tables'; each stream's buffers, from what it declares.
    buffers.clear();
    streamOfPid.clear();
    buffers[0].drainRate = kTableDrainRate;
    if (m2ts)
        buffers[kSitPid].drainRate = kTableDrainRate;
    for (const Program& p : programs)
        buffers[p.pid].drainRate = kTableDrainRate;
    startOffset90 = kStartOffset90;
    for (Stream& s : streams) {
        if (s.kind == 1 && !s.queue.empty()) {
            // The encoder's buffer model starts with its buffer this long filled: the
            // writer sends that far ahead, so every access unit is whole by its decoding
            // time as the encoder expects.
            const std::vector<uint8_t>& first = s.queue.front().data;
            s.lead27 = std::max(kLead27, initialBufferDelay(s.codec, first.data(), first.size()) * 300);
            startOffset90 = std::max(startOffset90, kStartOffset90 + (s.lead27 - kLead27) / 300);
        }
        const uint8_t* first = s.queue.empty() ? nullptr : s.queue.front().data.data();
        const size_t size = s.queue.empty() ? 0 : s.queue.front().data.size();
        kxtstd::Params model;
        if (s.codec == Codec::Mpeg1Video || s.codec == Codec::Mpeg2Video)
            model = kxtstd::mpegVideoParams(first, size);
        else if (s.codec == Codec::H264)
            model = kxtstd::avcParams(first, size);
        else if (s.codec == Codec::MpegAudio1 || s.codec == Codec::MpegAudio2)
            model = kxtstd::audioParams(kxtstd::Audio::Mpeg, first, size);
        else if (s.codec == Codec::Aac)
            model = kxtstd::audioParams(kxtstd::Audio::Aac, first, size);
        else if (s.codec == Codec::Ac3 || s.codec == Codec::Eac3)
            model = kxtstd::audioParams(kxtstd::Audio::Ac3, first, size);
        else if (s.codec == Codec::Lpcm)
            // The samples as carried: an odd channel count gets an empty channel.
            model = kxtstd::audioParams(kxtstd::Audio::Lpcm, nullptr, 0,
                                        8.0 * s.pcm.bytes_per_sec * ((s.pcm.channels + 1) & ~1) /
                                            std::max<int>(1, s.pcm.channels));
        else if (s.kind == 2)
            model = kxtstd::audioParams(kxtstd::Audio::Unknown, nullptr, 0);
        s.model = kxtstd::Buffers();
        s.model.setParams(model);
        s.drainRate = model.rx;
        if (model.rx > 0)
            streamOfPid[s.pid] = static_cast<size_t>(&s - streams.data());
    }
    slowestTicks = runTicks(0);
    for (const Stream& s : streams)
        slowestTicks = std::max(slowestTicks, runTicks(s.drainRate));
    bool any = false;
    t0 = 0;
    for (const Stream& s : streams)
        if (!s.queue.empty() && (!any || s.queue.front().dts < t0)) {
            t0 = s.queue.front().dts;
            any = true;
        }
    shareOneClock();
    frozen = true;
    return KXMP2_OK;
}

// A receiver of any one program times every packet by interpolating between that
// program's PCRs, so with two programs or more the clock may neither jump nor change its
// pace anywhere: between two PCRs of one program lie PCRs of the others, which must give
// their packets' times on the same line. Such a stream runs at one constant rate, null
// packets filling the waits: its own rate, or, at a variable rate, sharedRate().
void kxmp2_mux::shareOneClock()
{
    int clocks = 0;
    for (const Program& p : programs)
        clocks += p.pcrPid != kNullPid ? 1 : 0;
    if (cbr || clocks < 2)
        return;
    cbr = true;
    if (set.user_mux_rate_bps <= 0)
        rate = sharedRate();
}

// The constant rate of the streams' content: the rate each declares (a video stream's
// record, else its headers' peak rate; an audio stream's first frames, or its PCM format),
// or, where it declares none, what its queued data takes (a video's with half again) or the
// most it may carry (a video level's maximum rate, an audio transport buffer's drain rate),
// with the packet headers, a PES header and a partly filled last packet for each
// access unit, the tables and the PCR packets, and a tenth to spare. Never above the
// format's rate, which it keeps when nothing else is known.
int64_t kxmp2_mux::sharedRate() const
{
    const double limit = static_cast<double>(rate);
    double bits = 0;
    for (const Stream& s : streams) {
        double perSecond = 50, payload = 0;
        for (const AccessUnit& au : s.queue)
            if (au.duration > 0) {
                perSecond = 90000.0 / static_cast<double>(au.duration);
                payload = std::max(payload, 8.0 * static_cast<double>(au.data.size()) * perSecond);
            }
        if (s.kind == 1) {
            // A video that declares no rate: what its queued pictures take, with half again
            // to spare where they span a second or more, else its largest picture's rate;
            // never above its level's.
            double estimate = payload;
            if (!s.queue.empty()) {
                double bytes = 0;
                for (const AccessUnit& au : s.queue)
                    bytes += static_cast<double>(au.data.size());
                const double span =
                    static_cast<double>(s.queue.back().dts - s.queue.front().dts + s.queue.back().duration) / 90000;
                if (span >= 1)
                    estimate = 1.5 * 8 * bytes / span;
            }
            const double level = s.drainRate / 1.2;
            payload = s.rec.stream_rate_bps > 0       ? s.rec.stream_rate_bps
                      : s.model.params().declared > 0 ? s.model.params().declared
                      : estimate > 0                  ? std::min(estimate, level)
                                                      : level;
        } else if (s.codec == Codec::Lpcm) {
            payload = 8.0 * s.pcm.bytes_per_sec;
        }
        if (payload <= 0)
            payload = s.kind == 2 ? kAudioDrainRate : limit;
        bits += (payload + perSecond * 8 * (19 + 184)) * 188 / 184;
    }
    const double psiMs = ext.PSI_LIMIT > 0 ? ext.PSI_LIMIT : 100;
    const double pcrMs = ext.PCR_LIMIT > 0 ? ext.PCR_LIMIT : 40;
    const double tables = static_cast<double>(programs.size() + 2) * 1000 / psiMs;
    const double pcrs = static_cast<double>(programs.size()) * 1000 / pcrMs;
    bits += (tables + pcrs) * kTsBits;
    return static_cast<int64_t>(std::min(limit, std::ceil(bits * 1.1)));
}

void kxmp2_mux::putPacket(const uint8_t* pkt)
{
    const int pid = ((pkt[1] & 0x1F) << 8) | pkt[2];
    const bool af = pkt[3] & 0x20;
    lastHadPcr = af && pkt[4] >= 7 && (pkt[5] & 0x10);
    lastPcrPid = lastHadPcr ? pid : -1;
    if (const auto st = streamOfPid.find(pid); st != streamOfPid.end()) {
        const int pos = af ? 5 + pkt[4] : 4;
        const int payload = (pkt[3] & 0x10) && pos < 188 ? 188 - pos : 0;
        const bool pes = payload >= 9 && (pkt[1] & 0x40) && !pkt[pos] && !pkt[pos + 1] && pkt[pos + 2] == 1;
        streams[st->second].model.enter(now(), payload, pes ? std::min(payload, 9 + pkt[pos + 8]) : 0);
    }
    const auto buffer = buffers.find(pid);
    if (buffer != buffers.end() && buffer->second.drainRate > 0) {
        TransportBuffer& b = buffer->second;
        if (b.at >= 0)
            b.fill = std::max(0.0, b.fill - b.drainRate / 8 * static_cast<double>(now() - b.at) / 27e6);
        b.fill += 188;
        b.at = now();
    }
    if (m2ts) {
        const uint32_t ats = static_cast<uint32_t>(now() & 0x3FFFFFFF);
        const uint8_t pre[4] = {static_cast<uint8_t>(ats >> 24), static_cast<uint8_t>(ats >> 16),
                                static_cast<uint8_t>(ats >> 8), static_cast<uint8_t>(ats)};
        outBuf.insert(outBuf.end(), pre, pre + 4);
    }
    outBuf.insert(outBuf.end(), pkt, pkt + 188);
    ++packetsSinceBase;
    if (outBuf.size() >= kOutChunk)
        flushOut();
}

int kxmp2_mux::flushOut()
{
    size_t off = 0;
    while (off < outBuf.size() && !failed) {
        const size_t chunk = std::min<size_t>(outBuf.size() - off, 1 << 20);
        const int w = out.write ? out.write(out.opaque, outBuf.data() + off, static_cast<int>(chunk)) : -1;
        if (w < 0)
            failed = fail(KXMP2_ERR_IO, "Writing the output failed: %s", std::strerror(-w));
        else if (w == 0)
            failed = fail(KXMP2_ERR_IO, "Writing the output failed");
        else
            off += static_cast<size_t>(w);
    }
    outBuf.clear();
    return failed;
}

namespace {

void putPcr(uint8_t* d, int64_t pcr27)
{
    const int64_t base = (pcr27 / 300) & 0x1FFFFFFFFLL;
    const int ext = static_cast<int>(pcr27 % 300);
    d[0] = static_cast<uint8_t>(base >> 25);
    d[1] = static_cast<uint8_t>(base >> 17);
    d[2] = static_cast<uint8_t>(base >> 9);
    d[3] = static_cast<uint8_t>(base >> 1);
    d[4] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E | (ext >> 8));
    d[5] = static_cast<uint8_t>(ext);
}

void putTimestamp(uint8_t* d, int marker, int64_t ts)
{
    ts &= 0x1FFFFFFFFLL;
    d[0] = static_cast<uint8_t>((marker << 4) | (((ts >> 30) & 7) << 1) | 1);
    d[1] = static_cast<uint8_t>(ts >> 22);
    d[2] = static_cast<uint8_t>(((ts >> 15) & 0x7F) << 1 | 1);
    d[3] = static_cast<uint8_t>(ts >> 7);
    d[4] = static_cast<uint8_t>((ts & 0x7F) << 1 | 1);
}

} // namespace

// A PCR of `p` in a packet of its own. Within a run of a variable rate the clock may not
// jump for it (the run's packets would be spread over the jump): null packets keep the run
// while the PCR PID's transport buffer drains.
void kxmp2_mux::writePcrOnly(Program& p)
{
    if (!cbr && packetsSinceBase > 0) {
        for (int guard = 0; guard < 1000 && bufferReady(p.pcrPid, true) > now() && !failed; ++guard)
            writeNull();
    } else {
        waitBuffer(p.pcrPid, true);
    }
    putPcrPacket(p);
}

void kxmp2_mux::putPcrPacket(Program& p)
{
    uint8_t pkt[188];
    std::memset(pkt, 0xFF, sizeof pkt);
    pkt[0] = 0x47;
    pkt[1] = static_cast<uint8_t>(p.pcrPid >> 8);
    pkt[2] = static_cast<uint8_t>(p.pcrPid);
    // Adaptation field only: the continuity counter does not advance. Use the counter of
    // the stream that carries the PCR.
    uint8_t cc = 0;
    for (const Stream& s : streams)
        if (s.pid == p.pcrPid)
            cc = static_cast<uint8_t>((s.cc + 15) & 15);
    pkt[3] = static_cast<uint8_t>(0x20 | cc);
    pkt[4] = 183;
    pkt[5] = 0x10;
    const int64_t t = now();
    putPcr(pkt + 6, t);
    p.lastPcr = t;
    p.runPcr = false;
    putPacket(pkt);
}

void kxmp2_mux::writeNull()
{
    uint8_t pkt[188];
    std::memset(pkt, 0xFF, sizeof pkt);
    pkt[0] = 0x47;
    pkt[1] = 0x1F;
    pkt[2] = 0xFF;
    pkt[3] = 0x10;
    putPacket(pkt);
}

// The latest time the tables may begin, `ticks` apart, with every one of them coming within
// its limit of its last section: they go in one group, the PAT, the PMTs and the SIT in
// that order, after the PCRs that may go first, so a table later in the group has the less
// time (however far apart its packets followed one another the last time).
int64_t kxmp2_mux::psiDueAt(int64_t ticks) const
{
    const int64_t psiTicks = static_cast<int64_t>(ext.PSI_LIMIT > 0 ? ext.PSI_LIMIT : 100) * 27000;
    std::vector<int> order = {0};
    for (const Program& p : programs)
        order.push_back(p.pid);
    if (m2ts)
        order.push_back(kSitPid);
    int64_t due = INT64_MAX;
    int64_t ahead = 1 + static_cast<int64_t>(programs.size());
    for (int pid : order) {
        const auto it = tablesSent.find(pid);
        if (it == tablesSent.end())
            continue;
        due = std::min(due, it->second.at + psiTicks - ahead * ticks);
        ahead += it->second.packets;
    }
    return due;
}

void kxmp2_mux::service(int nextPid)
{
    const int64_t pcrTicks = static_cast<int64_t>(ext.PCR_LIMIT > 0 ? ext.PCR_LIMIT : 40) * 27000;
    // A table is due when waiting one more packet would put it past its limit, counting the
    // PCRs and the tables that go before it, with a margin: a millisecond and two packets
    // (the packets that wait for their transport buffers, and the last byte of the packet
    // a receiver may time the section by); at a variable rate they are reckoned at the
    // slowest spacing a run may take, as the next packet may begin such a run, with two
    // milliseconds to spare for a transport buffer's wait.
    const int64_t margin = cbr ? 27000 + 2 * tick() : 2 * 27000;
    const int64_t ticks = cbr ? tick() : std::max(tick(), slowestTicks);
    const bool psiDue = !psiWritten || (!set.ts_write_PSI_only_once && now() + margin >= psiDueAt(ticks));
    // A PCR that falls due while the tables are written goes first, so the tables never
    // push it past its limit; otherwise the next packet of its PID carries it, if its
    // buffers take it now. The other programs' PCRs may go before it.
    const int64_t ahead = static_cast<int64_t>(std::max<size_t>(1, programs.size())) +
                          (psiDue ? 1 + static_cast<int64_t>(programs.size()) + (m2ts ? 1 : 0) : 0);
    const bool nextGoes = nextPid >= 0 && bufferReady(nextPid) <= now();
    for (Program& p : programs)
        if (p.pcrPid != kNullPid && (psiDue || p.pcrPid != nextPid || !nextGoes) &&
            (p.lastPcr < 0 || now() + ahead * tick() + (cbr ? 0 : margin) + pcrLead(p) - p.lastPcr >= pcrTicks))
            writePcrOnly(p);
    if (psiDue) {
        psiWritten = true;
        writePsi();
        // At a variable rate the clock may jump after the tables, and a receiver would
        // spread them over the gap: a PCR right after them pins their time.
        if (!cbr)
            for (Program& p : programs)
                if (p.pcrPid != kNullPid)
                    writePcrOnly(p);
    }
}

size_t kxmp2_mux::writePayload(Stream& s, bool start, bool rai, Program* pcr, const uint8_t* data, size_t size)
{
    uint8_t pkt[188];
    pkt[0] = 0x47;
    pkt[1] = static_cast<uint8_t>((start ? 0x40 : 0) | (s.pid >> 8));
    pkt[2] = static_cast<uint8_t>(s.pid);
    bool hasAf = false;
    int afBody = 0;
    if (pcr || rai) {
        hasAf = true;
        afBody = 1 + (pcr ? 6 : 0);
    }
    size_t space = 184 - (hasAf ? 1 + afBody : 0);
    int stuffing = 0;
    if (size < space) {
        if (!hasAf) {
            hasAf = true;
            space = 183;
        }
        stuffing = static_cast<int>(space - size);
        if (stuffing > 0 && afBody == 0) {
            afBody = 1;
            --stuffing;
        }
        afBody += stuffing;
        space = size;
    }
    pkt[3] = static_cast<uint8_t>((hasAf ? 0x30 : 0x10) | s.cc);
    s.cc = (s.cc + 1) & 15;
    size_t pos = 4;
    if (hasAf) {
        pkt[pos++] = static_cast<uint8_t>(afBody);
        if (afBody > 0) {
            pkt[pos++] = static_cast<uint8_t>((rai ? 0x40 : 0) | (pcr ? 0x10 : 0));
            if (pcr) {
                const int64_t t = now();
                putPcr(pkt + pos, t);
                pcr->lastPcr = t;
                pcr->runPcr = false;
                pos += 6;
            }
            std::memset(pkt + pos, 0xFF, static_cast<size_t>(stuffing));
            pos += static_cast<size_t>(stuffing);
        }
    }
    std::memcpy(pkt + pos, data, space);
    putPacket(pkt);
    return space;
}

namespace {

// Blu-ray LPCM access unit: a 4-byte header, then the big-endian 16-bit samples with an
// empty channel added to odd channel counts.
std::vector<uint8_t> bdLpcm(const kxmp2_pcm_desc& d, const std::vector<uint8_t>& in)
{
    const int ch = std::max<int>(1, d.channels);
    const int stored = (ch + 1) & ~1;
    const size_t frames = in.size() / (2 * static_cast<size_t>(ch));
    std::vector<uint8_t> out(4 + frames * static_cast<size_t>(stored) * 2, 0);
    static const int layouts[] = {0, 1, 3, 4, 7, 8, 9, 10, 11};
    const int rateCode = d.sample_rate == 96000 ? 4 : d.sample_rate == 192000 ? 5
                                                                              : 1;
    const size_t payload = out.size() - 4;
    out[0] = static_cast<uint8_t>(payload >> 8);
    out[1] = static_cast<uint8_t>(payload);
    out[2] = static_cast<uint8_t>((layouts[std::min(ch, 8)] << 4) | rateCode);
    out[3] = 1 << 6; // 16 bits per sample
    for (size_t f = 0; f < frames; ++f)
        std::memcpy(out.data() + 4 + f * stored * 2, in.data() + f * ch * 2, static_cast<size_t>(ch) * 2);
    return out;
}

} // namespace

// Moves the clock on to `target` (27 MHz) for the next packet: null packets, and the tables
// and PCRs that fall due, at a constant rate; at a variable rate the clock moves on,
// stopping wherever a PCR or the tables fall due on the way (each stop a run of its own).
void kxmp2_mux::advanceTo(int64_t target)
{
    if (cbr) {
        while (now() < target && !failed) {
            service(-1);
            if (now() >= target)
                break;
            writeNull();
        }
        return;
    }
    const int64_t pcrLimit = static_cast<int64_t>(ext.PCR_LIMIT > 0 ? ext.PCR_LIMIT : 40) * 27000;
    const int64_t lead = 4 * 27000 + (2 + static_cast<int64_t>(programs.size())) * runTicks(0);
    while (now() < target && !failed) {
        int64_t due = target;
        if (psiWritten && !set.ts_write_PSI_only_once)
            due = std::min(due, psiDueAt(slowestTicks) - lead);
        for (const Program& p : programs)
            if (p.pcrPid != kNullPid && p.lastPcr >= 0)
                due = std::min(due, p.lastPcr + pcrLimit - lead);
        if (due >= target)
            break;
        if (due > now())
            startRun(due, runTicks(0));
        const int64_t before = now();
        service(-1);
        if (now() == before) // nothing was due after all: move on
            startRun(now() + runTicks(0), runTicks(0));
    }
    startRun(std::max(now(), target), runTicks(0));
}

// When the next packet of `s` may go (27 MHz): its access unit's send time when its PES is
// still to begin, and not before its transport buffer has room.
int64_t kxmp2_mux::mayGoAt(const Stream& s) const
{
    const int64_t begin = s.pes.empty() ? sendTime(s, s.queue.front()) : INT64_MIN;
    return std::max(begin, bufferReady(s.pid));
}

// The stream whose packet goes next: of those whose next packet may go now, the one whose
// PES is due first; else the one that may go first. A PES is sent packet by packet between
// the others', so while one stream waits for its transport buffer to drain (a sound's
// drains at 2 Mbit/s) the others use the multiplex.
Stream* kxmp2_mux::nextStream()
{
    Stream* best = nullptr;
    bool bestReady = false;
    int64_t bestKey = 0;
    for (Stream& s : streams) {
        if (s.pes.empty() && s.queue.empty())
            continue;
        const int64_t at = mayGoAt(s);
        const bool ready = at <= now();
        const int64_t key = !ready ? at : s.pes.empty() ? mapped(s, s.queue.front().dts)
                                                        : s.pesDts;
        if (!best || (ready && !bestReady) || (ready == bestReady && key < bestKey)) {
            best = &s;
            bestReady = ready;
            bestKey = key;
        }
    }
    return best;
}

// At a variable rate, the spacing of the run that carries the streams with something to
// send now: as fast as their transport buffers drain together, never faster than the
// multiplex rate.
int64_t kxmp2_mux::sharedTicks() const
{
    double drain = 0;
    for (const Stream& s : streams)
        if ((!s.pes.empty() || !s.queue.empty()) && mayGoAt(s) <= now())
            drain += s.drainRate > 0 ? s.drainRate : static_cast<double>(rate);
    return runTicks(std::min(drain, static_cast<double>(rate)));
}

// Gives the access units of an AVC stream that came since the last call the leads of their
// buffering periods (never less than kLead27).
void kxmp2_mux::readLeads(Stream& s)
{
    if (s.codec != Codec::H264)
        return;
    auto it = s.queue.end();
    while (it != s.queue.begin() && std::prev(it)->lead27 < 0)
        --it;
    for (; it != s.queue.end(); ++it) {
        const int64_t lead = s.arrival.leadOf(it->data.data(), it->data.size());
        it->lead27 = lead < 0 ? s.lead27 : std::max(kLead27, lead * 300);
    }
}

// Begins the PES of the first access unit of `s`.
void kxmp2_mux::beginPes(Stream& s)
{
    const AccessUnit& au = s.queue.front();
    const int64_t dts = mapped(s, au.dts);
    const int64_t pts = mapped(s, au.pts);
    bool stamp = true;
    if (s.kind == 1 && set.frame_timestamps == 2)
        stamp = au.key;
    else if (s.kind == 1 && set.frame_timestamps == 1 &&
             (s.codec == Codec::Mpeg1Video || s.codec == Codec::Mpeg2Video))
        stamp = mpegPictureType(au.data.data(), au.data.size()) != 3;
    const bool withDts = stamp && dts != pts;
    // Start code, stream id, length (filled in below), flags and the time stamps, if any.
    uint8_t head[19] = {0, 0, 1, static_cast<uint8_t>(s.streamId), 0, 0,
                        static_cast<uint8_t>(s.kind == 1 ? 0x84 : 0x80),
                        static_cast<uint8_t>(!stamp ? 0 : withDts ? 0xC0
                                                                  : 0x80),
                        static_cast<uint8_t>(!stamp ? 0 : withDts ? 10
                                                                  : 5)};
    if (stamp) {
        putTimestamp(head + 9, withDts ? 3 : 2, pts);
        if (withDts)
            putTimestamp(head + 14, 1, dts);
    }
    s.pes.assign(head, head + 9 + head[8]);
    const std::vector<uint8_t> lpcm = s.codec == Codec::Lpcm ? bdLpcm(s.pcm, au.data) : std::vector<uint8_t>();
    const std::vector<uint8_t>& payload = s.codec == Codec::Lpcm ? lpcm : au.data;
    const size_t pesLen = s.pes.size() - 6 + payload.size();
    if (pesLen <= 0xFFFF) {
        s.pes[4] = static_cast<uint8_t>(pesLen >> 8);
        s.pes[5] = static_cast<uint8_t>(pesLen);
    }
    // The access unit leaves the decoder's buffers at its decode time: a picture's data,
    // a sound's frames (each at its own time, with the PES header in the first).
    if (s.model.modelled()) {
        const double head = static_cast<double>(s.pes.size());
        std::vector<std::pair<size_t, int64_t>> frames;
        if (s.kind == 2)
            frames = kxtstd::audioFrames(audioKindOf(s.codec), payload.data(), payload.size());
        if (s.kind == 1)
            s.model.addUnit(dts * 300, static_cast<double>(payload.size()));
        else if (frames.empty())
            s.model.addUnit(pts * 300, head + static_cast<double>(payload.size()));
        int64_t at = pts * 300;
        for (size_t k = 0; k < frames.size(); ++k) {
            const size_t end = k + 1 < frames.size() ? frames[k + 1].first : payload.size();
            s.model.addUnit(at, static_cast<double>(end - frames[k].first) + (k ? 0 : head));
            at += frames[k].second;
        }
    }
    s.pes.insert(s.pes.end(), payload.begin(), payload.end());
    s.pesSent = 0;
    s.pesDts = dts;
    s.pesKey = au.key;
    s.queue.pop_front();
}

// Sends the next packet of the PES of `s`, with the PCR its program needs.
void kxmp2_mux::sendPacket(Stream& s)
{
    Program* prog = s.program >= 0 && s.program < static_cast<int>(programs.size()) ? &programs[s.program] : nullptr;
    const int64_t pcrTicks = static_cast<int64_t>(ext.PCR_LIMIT > 0 ? ext.PCR_LIMIT : 40) * 27000;
    service(s.pid);
    Program* pcr = prepare(s.pid);
    // Before the next packet of this PID the other programs' PCRs may go: a PCR that falls
    // due within that many packets goes now.
    const int64_t pcrAhead = std::max<int64_t>(1, static_cast<int64_t>(programs.size())) * tick();
    if (!pcr && prog && prog->pcrPid == s.pid &&
        (prog->lastPcr < 0 || now() + pcrAhead + pcrLead(*prog) - prog->lastPcr >= pcrTicks))
        pcr = prog;
    const bool first = s.pesSent == 0;
    s.pesSent += writePayload(s, first, first && s.pesKey, pcr, s.pes.data() + s.pesSent, s.pes.size() - s.pesSent);
    if (s.pesSent >= s.pes.size()) {
        s.pes.clear();
        s.pesSent = 0;
    }
}

int kxmp2_mux::emit(bool final)
{
    for (;;) {
        if (failed)
            return failed;
        for (const Stream& s : streams)
            if (s.queue.empty() && !s.ended && !final)
                return KXMP2_OK; // wait for this input to keep the interleaving
        if (!frozen) {
            if (const int r = freeze())
                return failed = r;
        }
        for (Stream& st : streams)
            readLeads(st);
        Stream* s = nextStream();
        if (!s)
            return KXMP2_OK;
        if (const int64_t at = mayGoAt(*s); at > now())
            advanceTo(at);
        startRun(now(), sharedTicks());
        if (s->pes.empty())
            beginPes(*s);
        sendPacket(*s);
    }
}

int kxmp2_mux::finish()
{
    if (const int r = readInputs())
        return failed = r;
    for (Stream& s : streams)
        s.ended = true;
    if (const int r = emit(true))
        return r;
    if (!psiWritten && frozen)
        service(-1);
    // A receiver times the packets after the last PCR by the rate before it: at a variable
    // rate a PCR closes the last run.
    if (!cbr && frozen && packetsSinceBase > 0 && !lastHadPcr)
        pinRun();
    flushOut();
    finished = true;
    return failed;
}
