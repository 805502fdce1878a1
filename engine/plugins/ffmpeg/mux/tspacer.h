#pragma once
// Paces the packets of a transport stream on their way out so the system target decoder's
// transport buffers never overflow.
//
// libavformat's transport-stream writer puts every PES packet out as one run of TS
// packets; at a variable rate a receiver times the packets between two PCRs evenly, so a
// PES of several audio frames arrives far faster than the 2 Mbit/s at which an audio
// transport buffer drains. The pacer holds the packets from one PCR to the next and then
// hands them on in as many slots as there were packets: the PCR packet keeps its slot (so
// every PCR keeps its value and place), and each other slot takes the first packet, in the
// writer's order, whose PID's 512-byte buffer has room at the slot's time (1.2 times the
// video level's maximum rate, 2 Mbit/s for audio, 1 Mbit/s for the tables), a table before
// any other packet. A PID's packets keep their order, so continuity counters stay right. A
// packet with no room yet waits for the next PCR's stretch, and a slot no packet may take
// holds a null packet.
//
// The writer puts a PCR only into the first packet of a PES of its PCR stream, and its
// tables only before a PES: where those come further apart than the limits set (pictures
// at 23.976 a second, one PES each 41.7 ms; a sound alone, whose PESs carry several frames
// each), the pacer splits the stretch with PCR packets of its own (adaptation field only,
// the PCR on the line between the writer's two) and repeats the tables' last sections (their
// continuity counters going on, the writer's later ones following), so that PCRs come
// within the PCR limit and every table within its limit.
//
// Single-threaded, like the writer that feeds it. Packets before the first PCR pass as
// they come; those after the last one go out unchanged at finish().

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "kxio/iohandles.h"

namespace kxff {

class TsPacer {
public:
    explicit TsPacer(const KxOutHandle& out) : m_out(out) {}

    // The handle to give the writer (it calls back into this object).
    KxOutHandle handle();
    // The longest time between two PCRs and between two sections of one table, in ms (40
    // and 100 unless set), and the multiplex's constant rate in bit/s (0: a variable rate).
    void setLimits(int pcrMs, int tableMs, int64_t constantBps = 0);
    // Writes out everything still held. < 0 on a write error.
    int finish();

private:
    using Packet = std::vector<uint8_t>;
    struct Buffer {
        double drainRate = 0; // bit/s; 0: not paced
        double fill = 0;      // bytes
        double at = -1;       // 27 MHz
    };

    // A packet the pacer adds to a stretch: a PCR packet, or a table's last section again.
    struct Insert {
        size_t slot = 0;
        int pid = 0;     // the table's PID; the PCR PID for a PCR packet
        size_t part = 0; // which packet of the table's section
        bool pcr = false;
    };

    int write(const uint8_t* d, int n);
    int onPacket(const uint8_t* p);
    void readTables(int pid, const uint8_t* p);
    void learnVideoRate(int pid, const uint8_t* p);
    int closeStretch(int64_t nextPcr);
    std::vector<Insert> planInserts(double span, size_t& slots) const;
    int insert(const Insert& in, double t);
    bool isTable(int pid) const;
    bool fits(int pid, double t) const;
    void enter(int pid, double t);
    int putAt(const Packet& p, double t, bool added = false);
    int put(const Packet& p, bool added = false);
    bool keepsRate(const Packet& p, bool added);
    int64_t constantPcr(int64_t index, int64_t pcr);
    int drain();

    KxOutHandle m_out;
    std::vector<uint8_t> m_in; // bytes of a packet not yet whole
    std::vector<uint8_t> m_outBuf;
    int m_pmtPid = -1;
    int m_pcrPid = -1;
    std::map<int, int> m_streamTypes;                 // elementary PID -> stream_type
    std::map<int, Buffer> m_buffers;                  // by PID
    std::map<int, std::vector<uint8_t>> m_videoStart; // first payload bytes of video PIDs
    bool m_started = false;                           // a PCR has been seen
    int64_t m_pcr = 0;                                // of the stretch's first packet, 27 MHz
    std::vector<Packet> m_stretch;                    // from the last PCR packet on
    std::deque<Packet> m_waiting;                     // packets that found no room in their stretch
    double m_pcrLimit = 40 * 27000.0;                 // 27 MHz
    double m_tableLimit = 100 * 27000.0;              // 27 MHz
    std::map<int, int> m_cc;                          // the last continuity counter put out, by PID
    std::map<int, int> m_ccShift;                     // added to the writer's counters of a PID
    std::map<int, std::vector<Packet>> m_sections;    // each table's last section, as put out
    std::map<int, double> m_tableAt;                  // when it went (27 MHz)
    int64_t m_constantBps = 0;                        // 0: a variable rate
    int64_t m_packetsOut = 0;                         // at a constant rate
    int64_t m_nullsOwed = 0;                          // writer's nulls the added packets replace
    int64_t m_firstPcrIndex = -1;                     // the first PCR's packet put out
    int64_t m_firstPcr = 0;
    int m_error = 0;
};

} // namespace kxff
