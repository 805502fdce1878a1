#pragma once
// The state of the transport-stream writer, shared by mux.cpp (the writer), mux_tables.cpp
// (its tables) and mux_entries.cpp (the library's entry points).

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kx_mux_mp2.h"
#include "mux_internal.h"
#include "tstd.h"

namespace kxmp2 {

constexpr int64_t kNoTime = INT64_MIN;
constexpr int kNullPid = 0x1FFF;
constexpr int kFirstStreamPid = 0x100;
constexpr int kFirstProgramPid = 0x1000;
// The BDAV plan of 192-byte (Blu-ray and AVCHD) streams: PMT 0x0100, video from 0x1011,
// audio from 0x1100, subpictures from 0x1200, and the selection information table.
constexpr int kBdavProgramPid = 0x0100;
constexpr int kBdavVideoPid = 0x1011;
constexpr int kBdavAudioPid = 0x1100;
constexpr int kBdavSubpicPid = 0x1200;
constexpr int kSitPid = 0x001F;
constexpr int64_t kStartOffset90 = 45000;     // first decode time: 0.5 s
constexpr int64_t kLead27 = 36000LL * 300;    // data sent up to 0.4 s before decoding
constexpr int64_t kVbrNominalRate = 60000000; // packet spacing of variable-rate output
constexpr int64_t kBluRayRate = 48000000;     // the Blu-ray multiplex rate limit
constexpr int64_t kAvchdRate = 24000000;      // the AVCHD multiplex rate limit
constexpr double kTransportBuffer = 512;      // bytes, per PID
constexpr double kTableDrainRate = 1e6;       // bit/s, transport buffer of the tables
constexpr double kAudioDrainRate = 2e6;       // bit/s, transport buffer of audio
constexpr int64_t kTsBits = 188 * 8;
constexpr size_t kOutChunk = 188 * 348;

struct Stream {
    kxmp2_stream_rec rec{};
    kxmp2_pcm_desc pcm{};
    bool hasPcm = false;
    int kind = 1;     // 1 video, 2 audio, 4 subpicture
    int pid = 0;      // assigned PID (after the layout is fixed)
    int program = -1; // index into the program list
    bool live = false;
    KxInHandle in{};
    std::string file;
    std::deque<AccessUnit> queue;
    bool ended = false;
    Codec codec = Codec::Unknown;
    int streamType = 0;
    int streamId = 0xE0;
    int64_t delay90 = 0;
    int64_t lastDts = kNoTime;
    int64_t lastDuration = 0;
    uint8_t cc = 0;
    double drainRate = 0; // transport buffer drain rate, bit/s (0: not paced)
    // The stream's buffers in the system target decoder (TB, and MB and EB or B), which
    // its packets enter as they are sent and its access units leave at their decode times.
    kxtstd::Buffers model;
    // How long before its decoding time an access unit may be sent (27 MHz): a video
    // stream's as long as its encoder's buffer model starts with, at least kLead27.
    int64_t lead27 = kLead27;
    // An AVC stream's buffering periods, which give each access unit its own lead.
    AvcArrival arrival;
    // The PES being sent (begun from the queue's first access unit), how much of it has
    // gone, its decode time (90 kHz, mapped) and whether its access unit is a key one.
    std::vector<uint8_t> pes;
    size_t pesSent = 0;
    int64_t pesDts = 0;
    bool pesKey = false;
};

struct Program {
    int reqNumber = 0;
    int reqPid = 0;
    int number = 0;
    int pid = 0;
    int pcrPid = kNullPid;
    uint8_t cc = 0;
    int64_t lastPcr = -1;
    bool runPcr = false; // a new run has begun and its PCR is still to be written
};

// The transport buffer of a table's PID: its fill when the last packet entered.
struct TransportBuffer {
    double drainRate = 0; // bit/s
    double fill = 0;      // bytes
    int64_t at = -1;      // 27 MHz
};

} // namespace kxmp2

struct kxmp2_mux {
    std::mutex lock;
    kxmp2_get_rc get_rc = nullptr;
    mp2muxer_set_struct set{};
    mp2muxer_ext_struct ext{};
    KxOutHandle out{};
    bool haveOut = false;
    std::vector<kxmp2::Stream> streams;
    std::vector<kxmp2::Program> programs;
    bool frozen = false;
    bool finished = false;
    int failed = 0;
    int64_t t0 = 0;
    // The first decode time (90 kHz): the longest lead of the streams and 0.1 s for the
    // tables and clock references before it.
    int64_t startOffset90 = kxmp2::kStartOffset90;
    // Transmission clock (27 MHz): base + packets since base at the packet spacing (the
    // multiplex rate's at a constant rate, the run's at a variable rate).
    int64_t clockBase = 0;
    int64_t packetsSinceBase = 0;
    int64_t rate = 0;
    int64_t spacing = 0;
    int64_t slowestTicks = 0;                      // the widest spacing a run at a variable rate may take
    std::map<int, kxmp2::TransportBuffer> buffers; // the tables', by PID
    std::map<int, size_t> streamOfPid;             // elementary PID -> index into streams
    bool lastHadPcr = false;                       // the last packet put out carried a PCR
    int lastPcrPid = -1;                           // on this PID
    bool waiting = false;                          // in waitBuffer's null packets
    bool cbr = false;
    bool m2ts = false;
    // When the last section of each table began (27 MHz) and how many packets it took, by
    // PID.
    struct TableSent {
        int64_t at = 0;
        int packets = 0;
    };
    std::map<int, TableSent> tablesSent;
    bool psiWritten = false;
    uint8_t patCc = 0;
    uint8_t sitCc = 0;
    std::vector<uint8_t> outBuf;
    std::string error;

    int fail(int code, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    int checkNewPid(int pid, bool program) const;
    int addStreamRecord(const kxmp2_stream_rec* rec, kxmp2::Stream& s);
    int readInputs();
    int emit(bool final);
    int freeze();
    void shareOneClock();
    int64_t sharedRate() const;
    int64_t now() const;
    int64_t packetTicks() const { return kxmp2::kTsBits * 27000000 / rate; }
    int64_t tick() const { return cbr ? packetTicks() : spacing; }
    int64_t runTicks(double drainRate) const;
    void startRun(int64_t at, int64_t ticks);
    int64_t bufferReady(int pid, bool pcrOnly = false) const;
    int64_t pcrReady(const kxmp2::Program& p) const;
    void pinRun();
    static void nextPayload(const kxmp2::Stream& s, int& payload, int& header);
    int64_t pcrLead(const kxmp2::Program& p) const;
    void waitBuffer(int pid, bool pcrOnly = false);
    kxmp2::Program* prepare(int pid);
    int64_t mapped(const kxmp2::Stream& s, int64_t raw) const;
    // When the writer may begin to send an access unit of `s` (27 MHz).
    int64_t sendTime(const kxmp2::Stream& s, const kxmp2::AccessUnit& au) const
    {
        return mapped(s, au.dts) * 300 - (au.lead27 >= 0 ? au.lead27 : s.lead27);
    }
    void readLeads(kxmp2::Stream& s);
    int64_t psiDueAt(int64_t ticks) const;
    void service(int nextPid);
    void putPacket(const uint8_t* pkt);
    void writeSection(int pid, uint8_t& cc, const std::vector<uint8_t>& section);
    void writePsi();
    void writeSit();
    void writePcrOnly(kxmp2::Program& p);
    void putPcrPacket(kxmp2::Program& p);
    void writeNull();
    size_t writePayload(kxmp2::Stream& s, bool start, bool rai, kxmp2::Program* pcr, const uint8_t* data, size_t size);
    void advanceTo(int64_t target);
    int64_t mayGoAt(const kxmp2::Stream& s) const;
    kxmp2::Stream* nextStream();
    int64_t sharedTicks() const;
    void beginPes(kxmp2::Stream& s);
    void sendPacket(kxmp2::Stream& s);
    int flushOut();
    int finish();
};
