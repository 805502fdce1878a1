#pragma once
// Internals shared by the sources of the multiplexer library.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kx_mux_mp2.h"

namespace kxmp2 {

// Writes a message through the host's "err_printf" (nothing without a callback).
void report(kxmp2_get_rc get_rc, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// One access unit of an elementary stream; times in 90 kHz (INT64_MIN: unknown).
struct AccessUnit {
    std::vector<uint8_t> data;
    int64_t pts = INT64_MIN;
    int64_t dts = INT64_MIN;
    int64_t duration = 0;
    bool key = false;
    // How long before its decode time it may be sent (27 MHz; -1: the stream's lead).
    int64_t lead27 = -1;
};

// Codec of an elementary stream as learned from its data.
enum class Codec { Unknown,
                   Mpeg1Video,
                   Mpeg2Video,
                   H264,
                   Hevc,
                   Mpeg4Video,
                   MpegAudio1,
                   MpegAudio2,
                   Aac,
                   Ac3,
                   Eac3,
                   Lpcm };

// Learns the codec from the first bytes of a stream (kind 1 video, 2 audio).
Codec detectCodec(int kind, const uint8_t* data, size_t size, int mediaTypeHint);
// Picture coding type of an MPEG-1/2 video access unit (1 I, 2 P, 3 B; 0 unknown).
int mpegPictureType(const uint8_t* data, size_t size);
// How long, in 90 kHz ticks, the encoder of a video stream lets the decoder's buffer fill
// before the first picture is decoded, read from the headers of the stream's first access
// unit: AVC's first buffering period (else its coded picture buffer over its rate), MPEG-1/2's
// vbv_delay (else its VBV buffer over its rate). At most 10 s; -1 when the headers do not
// tell.
int64_t initialBufferDelay(Codec codec, const uint8_t* data, size_t size);

// Reads an AVC stream's buffering periods access unit by access unit, in order: how long
// before its removal (decode) time the encoder's buffer model lets each access unit begin
// to arrive. The first of a period may come its initial_cpb_removal_delay ahead, the
// others that delay and its initial_cpb_removal_delay_offset ahead (x264 makes the two
// fill the whole buffer), so over a demanding stretch after an easy one the encoder counts
// on more of a lead than its first period states.
class AvcArrival {
public:
    AvcArrival();
    // The lead of this access unit in 90 kHz ticks (at most 10 s); -1 until a buffering
    // period has been read.
    int64_t leadOf(const uint8_t* data, size_t size);

private:
    struct Sets;
    std::shared_ptr<Sets> m_sets; // the parameter sets seen so far
    int64_t m_rest = -1;
};

// Splits an elementary-stream file into access units with time stamps. False with a
// reason when the file cannot be read or is not of a supported kind.
bool parseElementaryFile(const std::string& path, int kind, std::vector<AccessUnit>& out,
                         Codec& codec, std::string& error);

} // namespace kxmp2
