#pragma once
// The system target decoder of a transport stream as a multiplexer keeps it: the buffers of
// one elementary stream, the rates and sizes its own headers declare, and the earliest time
// a packet may enter them. Shared by the multiplexer library and the FFmpeg plug-in's
// transport-stream pacer, so both roads deliver to the same model.
//
// Per stream:
//   - the transport buffer TB, 512 bytes, drained at Rx;
//   - video: the multiplex buffer MB, fed from TB, passing the elementary data on to the
//     elementary buffer EB at Rbx while EB is not full (a full EB holds the data in MB),
//     PES headers leaving as they reach its end; access units leave EB whole at their
//     decode times.
//       MPEG-1/2: Rmax of the profile and level (MPEG-1: 1.856 Mbit/s), Rx = 1.2 Rmax,
//       Rbx = Rmax, EB = vbv_buffer_size, MB = 0.004 s Rmax + Rmax / 750 s + VBVmax - EB.
//       AVC: with a NAL HRD in the sequence parameter set, Rbx = its first schedule's
//       BitRate, EB = its CpbSize, Rx = 1.2 Rbx; without one the level's NAL maxima
//       (cpbBrNalFactor x MaxBR and x MaxCPB). MB = (0.004 s + 1/750 s) x max(1200 x
//       MaxBR, 2 Mbit/s).
//   - audio: TB drains at 2 Mbit/s straight into the main buffer B, whose access units
//     (frames) leave whole at their time stamps: MPEG audio and AAC of up to two channels
//     3,584 bytes (AAC of up to eight: 8,976 at 5.529 Mbit/s), AC-3 2,592, E-AC-3 5,696,
//     Blu-ray LPCM a tenth of a second of it at 1.2 times its rate.
// Times are in ticks of the 27 MHz system clock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace kxtstd {

constexpr double kTbBytes = 512;
constexpr int64_t kClock = 27000000;

// The buffers of one elementary stream and how they drain.
struct Params {
    double rx = 0;       // TB drain, bit/s (0: not modelled)
    double rbx = 0;      // MB to EB, bit/s (0: no MB: TB feeds B)
    double mb = 0;       // MB, bytes
    double eb = 0;       // EB (video) or B (audio), bytes (0: no limit)
    double declared = 0; // the peak rate the video's headers declare, bit/s (0: none)
    std::string what;    // "MPEG-2 video MP@ML", ...
};

// ---- what a stream declares

// An MPEG-1/2 video stream's buffers from the headers of its first access unit (its
// sequence header and extension). `vbvBits` (if given) receives its VBV buffer in bits
// and `vbvMaxBits` the largest its profile and level allow.
Params mpegVideoParams(const uint8_t* data, size_t size, double* vbvBits = nullptr, double* vbvMaxBits = nullptr);

// What an AVC sequence parameter set declares.
struct AvcSps {
    int id = -1;
    int profile = 0;
    int level = 0; // level_idc; 9 for level 1b
    bool nalHrd = false, vclHrd = false;
    double nalRate = 0, nalCpbBits = 0; // the first schedule of the NAL HRD
    double vclRate = 0, vclCpbBits = 0;
    int nalDelayBits = 24, vclDelayBits = 24; // initial_cpb_removal_delay lengths
};
// Reads a sequence parameter set's payload (after its NAL header byte, emulation
// prevention bytes removed) as far as its HRD; false when it is not whole.
bool readAvcSps(const uint8_t* rbsp, size_t size, AvcSps& out);
// A NAL unit's payload without its emulation prevention bytes.
std::vector<uint8_t> avcRbsp(const uint8_t* data, size_t size);
// The NAL units of an access unit in start-code form: (begin, end) of each after its start
// code.
std::vector<std::pair<size_t, size_t>> avcNalUnits(const uint8_t* data, size_t size);
// An AVC stream's buffers from the sequence parameter set in its first access unit.
Params avcParams(const uint8_t* data, size_t size);
// The most an AVC level allows: the NAL rate and coded picture buffer of the profile and
// level (bit/s, bits). False for a level that does not exist.
bool avcLevelMaxima(int profile, int level, double& nalRate, double& nalCpbBits);

enum class Audio { Unknown,
                   Mpeg,
                   Aac,
                   Ac3, // AC-3 and E-AC-3, told apart by their bit stream id
                   Lpcm };

// One audio frame: its bytes (0: no frame begins here) and duration.
struct Frame {
    size_t size = 0;
    int64_t duration = 0; // 27 MHz
    int channels = 2;
    bool enhanced = false; // E-AC-3
};
Frame audioFrame(Audio kind, const uint8_t* p, size_t n);
// An audio stream's buffers from its first frame; Blu-ray LPCM from its rate in bit/s.
Params audioParams(Audio kind, const uint8_t* firstFrame, size_t size, double lpcmBitsPerSecond = 0);
// The frames of an audio payload beginning with a frame: (offset, duration) of each; empty
// when the data does not parse as `kind`.
std::vector<std::pair<size_t, int64_t>> audioFrames(Audio kind, const uint8_t* data, size_t size);

// ---- the buffers in time

class Buffers {
public:
    void setParams(const Params& p);
    const Params& params() const { return m_p; }
    bool modelled() const { return m_p.rx > 0; }
    bool video() const { return m_p.rbx > 0; }

    // An access unit of `bytes` (its elementary data; audio: with its PES header's) that
    // leaves EB or B at `t`. Units are added in decode order.
    void addUnit(int64_t t, double bytes);
    // A packet enters TB at `t` (not before the last one): `payload` bytes after its
    // transport header and adaptation field, `header` of them a PES header's.
    void enter(int64_t t, int payload, int header);
    // The earliest time from `from` at which a packet with `payload` bytes (`header` of them
    // a PES header's) fits TB with `reserve` bytes to spare, and MB or B; INT64_MAX when it
    // never will with the units known so far.
    int64_t earliestFit(int64_t from, int payload, int header, double reserve = 0) const;
    // TB's content at `t` (bytes).
    double tbFill(int64_t t) const;

private:
    struct Pending {
        int64_t done; // when its last byte leaves TB
        double bytes; // what it gives MB or B
    };
    struct State {
        int64_t at = 0;
        double tb = 0;   // TB at `at`
        double mb = 0;   // MB (video) or B (audio)
        double eb = 0;   // EB (video)
        size_t next = 0; // the next unit to leave (absolute)
        std::deque<Pending> pending;
        int64_t lastDone = 0;
    };
    void advance(State& s, int64_t to) const;
    double unitBytes(size_t i) const { return m_units[i - m_unitBase].second; }
    int64_t unitTime(size_t i) const { return m_units[i - m_unitBase].first; }
    size_t unitEnd() const { return m_unitBase + m_units.size(); }

    Params m_p;
    State m_s;
    std::deque<std::pair<int64_t, double>> m_units;
    size_t m_unitBase = 0; // absolute index of m_units.front()
};

} // namespace kxtstd
