#pragma once
// Schedules the packets of libavformat's transport-stream writer anew on their way out, so
// the system target decoder's buffers of every stream keep their bounds and every PES is
// whole in its decoder by its decode time.
//
// The writer puts every PES out as one run of packets and times its PCRs by the decode
// times (at a variable rate) or by its bytes (at a constant rate), so a picture arrives in
// a burst far above the rate its buffers drain at, and a sound's frames bunch. The pacer
// takes the writer's packets apart: each stream's PESs, kept whole and in order with their
// continuity counters; the tables' last sections; nothing else (null packets and PCR-only
// packets go). It then sends them again on a clock of its own, as the multiplexer library
// does (tstd.h): a packet goes only when it fits its stream's transport buffer and the
// multiplex and elementary buffers behind it (a sound's main buffer), whose access units
// (pictures, audio frames) leave at their decode times; of the streams whose next packet
// fits, the one whose PES is due first. The tables go again within their limit with a
// margin to spare. At a constant rate every slot holds a packet (null packets where no
// stream's fits), every PCR is its slot's time and comes within the PCR limit (in a packet
// of its own on the PCR PID, or in the writer's own PCR field, restamped). At a variable
// rate the clock moves in stretches from one PCR to the next, each as long as the PCR limit
// allows (the writer's own PCR fields go) and of one spacing, the rate its waiting PESs'
// decode times need, with null packets where no packet fits; a stretch the clock leaves by
// a jump is closed by a PCR, so receivers that interpolate between PCRs see every packet
// when it was scheduled. Several programs share one clock at one constant rate.
//
// The time stamps stay as the writer wrote them; the clock starts as far before the first
// decoding as the streams' buffers take to fill. Single-threaded, like the writer that
// feeds it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "kxio/iohandles.h"
#include "tstd.h"

namespace kxff {

class TsPacer {
public:
    explicit TsPacer(const KxOutHandle& out) : m_out(out) {}

    // The handle to give the writer (it calls back into this object).
    KxOutHandle handle();
    // The longest time between two PCRs and between two sections of one table, in ms (40
    // and 100 unless set), and the multiplex's constant rate in bit/s (0: a variable rate).
    // `sharedBps`: the constant rate several programs share (0: the pacer's estimate).
    void setLimits(int pcrMs, int tableMs, int64_t constantBps = 0, int64_t sharedBps = 0);
    // Schedules and writes out everything still held. < 0 on a write error.
    int finish();

private:
    using Packet = std::array<uint8_t, 188>;

    struct Pes {
        std::vector<Packet> packets;
        int64_t pts = -1, dts = -1; // 27 MHz
        bool complete = false;
    };
    struct Stream {
        int pid = 0;
        int type = 0;          // stream_type
        int program = -1;      // index into m_programs
        std::deque<Pes> queue; // the last one may still be incomplete
        size_t sent = 0;       // packets of queue.front() put out
        bool begun = false;    // queue.front()'s access units are in the model
        bool modelKnown = false;
        bool video = false;
        kxtstd::Audio audio = kxtstd::Audio::Unknown;
        kxtstd::Buffers model;
    };
    struct Program {
        int number = 0;
        int pmtPid = -1;
        int pcrPid = -1;
        int64_t lastPcr = -1;
    };
    struct Table {
        std::vector<Packet> section; // the last one the writer wrote
        std::vector<Packet> collecting;
        int cc = -1;
        int64_t sentAt = -1;
        int packets = 0; // of its last section
        double fill = 0; // transport buffer
        int64_t at = -1;
    };

    int write(const uint8_t* d, int n);
    int onPacket(const uint8_t* p);
    void readSection(int pid, const Packet& p);
    void parseTable(int pid, const std::vector<uint8_t>& section);
    bool isTable(int pid) const;
    Stream* streamOf(int pid);
    bool ready(bool final);
    void start();
    int pump(bool final);

    // The clock.
    int64_t now() const;
    int64_t tick() const;
    int64_t runTicks(double drainRate) const;
    void advanceTo(int64_t target);
    // The variable rate.
    std::vector<std::pair<int64_t, double>> deadlines() const;
    double demandRate() const;
    void openStretch();
    void jumpTo(int64_t at);
    void vbrStep();
    int64_t tablesMargin() const;
    bool serviceTables();

    // Buffers and what goes next.
    static void nextPayload(const Stream& s, int& payload, int& header);
    int64_t bufferReady(int pid, bool pcrOnly) const;
    int64_t tableReady(int pid) const;
    int64_t mayGoAt(const Stream& s) const;
    Stream* nextStream();
    void waitBuffer(int pid, bool pcrOnly);
    Program* prepare(int pid, bool carriesPcr);
    int64_t pcrLead(const Program& p) const;
    std::vector<int> tableOrder() const;
    int64_t psiDueAt(int64_t ticks) const;
    void service(int nextPid, bool carriesPcr);
    void beginPes(Stream& s);
    void sendPacket(Stream& s);

    // Packets out.
    void writeTables();
    void writePcrOnly(Program& p);
    void putPcrOnly(Program& p);
    void putNull();
    void putPacket(Packet p);
    int ccBefore(int pid) const;
    int drain();

    KxOutHandle m_out;
    std::vector<uint8_t> m_in; // bytes of a packet not yet whole
    std::vector<uint8_t> m_outBuf;
    int m_error = 0;

    std::vector<Program> m_programs;
    std::map<int, Stream> m_streams; // by PID
    std::map<int, Table> m_tables;   // by PID
    std::vector<Packet> m_early;     // packets before the programs are known
    std::map<int, int> m_lastCc;     // the last continuity counter put out, by PID

    double m_pcrLimit = 40 * 27000.0;    // 27 MHz
    double m_tableLimit = 100 * 27000.0; // 27 MHz
    int64_t m_constantBps = 0;
    int64_t m_sharedBps = 0;

    bool m_started = false;
    bool m_cbr = false;
    int64_t m_rate = 0;        // bit/s: the constant rate, or the fastest a run may go
    int64_t m_base = 0;        // 27 MHz
    int64_t m_count = 0;       // packets since m_base
    int64_t m_spacing = 0;     // of the stretch (variable rate)
    int64_t m_stretchEnd = -1; // when the stretch's next PCR must go (-1: none begun)
    double m_vbrRate = 0;      // bit/s of the stretch for the streams
    double m_raise = 0;        // the next stretch's room above the rate the streams need
    bool m_lastHadPcr = false; // the last packet put out carried a PCR
    int m_lastPcrPid = -1;     // on this PID
    bool m_psiWritten = false;
    bool m_waiting = false;
};

} // namespace kxff
