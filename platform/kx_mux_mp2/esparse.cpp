// Elementary-stream recognition and elementary-file parsing.

#include <cstdio>
#include <fstream>
#include <iterator>

#include "mux_internal.h"

namespace kxmp2 {

namespace {

// Position of the next start code prefix 00 00 01 at or after `from`, or `size`.
size_t nextStartCode(const uint8_t* d, size_t size, size_t from)
{
    // Stopping three bytes short means a returned position has a readable byte after the prefix,
    // so callers use d[p + 3] unchecked. A prefix that ends the data is not reported, and the sum
    // on the left keeps sizes under three, or a null pointer with size 0, from wrapping.
    for (size_t i = from; i + 3 < size; ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
            return i;
    return size;
}

struct MpaHeader {
    int version = 0; // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
    int layer = 0;
    int sampleRate = 0;
    int frameBytes = 0;
    int samples = 0;
};

// Fills `h` from the four header bytes alone. The frame length it derives includes the header, so
// parseAudioFrames() can step from one frame to the next by it.
bool parseMpaHeader(const uint8_t* d, size_t avail, MpaHeader& h)
{
    if (avail < 4 || d[0] != 0xFF || (d[1] & 0xE0) != 0xE0)
        return false;
    const int ver = (d[1] >> 3) & 3; // 3 v1, 2 v2, 0 v2.5
    const int lay = (d[1] >> 1) & 3; // 3 L1, 2 L2, 1 L3
    const int bri = d[2] >> 4;
    const int sri = (d[2] >> 2) & 3;
    const int pad = (d[2] >> 1) & 1;
    // Drops the reserved version, layer and sample rate codes, bit rate code 15, and code 0 (free
    // format), which gives no rate to compute a length from. This also keeps the table indices
    // below in range.
    if (ver == 1 || lay == 0 || bri == 0 || bri == 15 || sri == 3)
        return false;
    static const int v1[3][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    // Row 0 is Layer I, row 1 serves both Layer II and Layer III.
    static const int v2[2][15] = {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static const int sr[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    const int layer = 4 - lay;
    h.layer = layer;
    h.version = ver == 3 ? 1 : ver == 2 ? 2
                                        : 25;
    h.sampleRate = sr[ver == 3 ? 0 : ver == 2 ? 1
                                              : 2][sri];
    const int kbps = ver == 3 ? v1[layer - 1][bri] : v2[layer == 1 ? 0 : 1][bri];
    const int64_t br = static_cast<int64_t>(kbps) * 1000;
    if (layer == 1) {
        h.frameBytes = static_cast<int>((12 * br / h.sampleRate + pad) * 4);
        h.samples = 384;
    } else if (layer == 2 || ver == 3) {
        // 144 is 1152 samples over 8 bits. 128 kbit/s at 44.1 kHz gives 417 bytes after
        // truncation, 418 with the padding byte.
        h.frameBytes = static_cast<int>(144 * br / h.sampleRate + pad);
        h.samples = 1152;
    } else {
        // Layer III of MPEG-2 and 2.5 has half the samples, hence half the factor: 64 kbit/s at 24
        // kHz gives 192 bytes.
        h.frameBytes = static_cast<int>(72 * br / h.sampleRate + pad);
        h.samples = 576;
    }
    return h.frameBytes > 4;
}

bool parseAdtsHeader(const uint8_t* d, size_t avail, int& bytes, int& samples, int& rate)
{
    // The mask ignores the version and CRC bits but requires the layer bits to be 0, a value
    // parseMpaHeader() rejects, so no header passes both.
    if (avail < 7 || d[0] != 0xFF || (d[1] & 0xF6) != 0xF0)
        return false;
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                16000, 12000, 11025, 8000, 7350};
    const int sri = (d[2] >> 2) & 0xF;
    if (sri > 12)
        return false;
    rate = rates[sri];
    // A 13-bit length spread over three bytes, header included: 0, 0x2E and 0x60 give 368 + 3 =
    // 371.
    bytes = ((d[3] & 3) << 11) | (d[4] << 3) | (d[5] >> 5);
    samples = 1024 * ((d[6] & 3) + 1);
    // A length below the 7-byte header cannot be real, and refusing it keeps the caller moving
    // forward.
    return bytes >= 7;
}

// Works in two passes: the first cuts the buffer into one unit per picture, the second computes
// times, since the reordering delay depends on whether any B picture occurs in the whole file.
bool parseMpegVideo(const std::vector<uint8_t>& buf, std::vector<AccessUnit>& out, std::string& error)
{
    const uint8_t* d = buf.data();
    const size_t n = buf.size();
    int rateNum = 0, rateDen = 1;
    struct Au {
        size_t start, end;
        int tref = -1, type = 0;
        bool gop = false;
    };
    std::vector<Au> aus;
    Au cur{0, 0};
    bool seenPic = false;
    bool pendingGop = false;
    size_t first = nextStartCode(d, n, 0);
    if (first == n) {
        error = "no MPEG video start code";
        return false;
    }
    cur.start = first;
    for (size_t p = first; p < n; p = nextStartCode(d, n, p + 3)) {
        const uint8_t c = d[p + 3];
        // Headers belong to the picture that follows them, so a unit is cut only once it holds a
        // picture. Sequence header, GOP header, picture, picture makes two units, the first with
        // both headers.
        if ((c == 0xB3 || c == 0xB8 || c == 0x00) && seenPic) {
            cur.end = p;
            aus.push_back(cur);
            cur = Au{p, 0};
            seenPic = false;
        }
        // The first valid frame rate code sets the rate for the whole file; later sequence headers
        // do not change it.
        if (c == 0xB3 && p + 8 <= n && rateNum == 0) {
            static const int nums[] = {0, 24000, 24, 25, 30000, 30, 50, 60000, 60};
            static const int dens[] = {1, 1001, 1, 1, 1001, 1, 1, 1001, 1};
            const int code = d[p + 7] & 0x0F;
            if (code >= 1 && code <= 8) {
                rateNum = nums[code];
                rateDen = dens[code];
            }
        }
        if (c == 0xB8)
            pendingGop = true;
        if (c == 0x00 && p + 6 <= n) {
            // The temporal reference is 10 bits, eight here and two from the next byte; the
            // picture type is the three bits after it (1 I, 2 P, 3 B).
            cur.tref = (d[p + 4] << 2) | (d[p + 5] >> 6);
            cur.type = (d[p + 5] >> 3) & 7;
            cur.gop = pendingGop;
            pendingGop = false;
            seenPic = true;
        }
    }
    if (seenPic) {
        cur.end = n;
        aus.push_back(cur);
    }
    if (aus.empty() || rateNum == 0) {
        error = "no MPEG video pictures or sequence header";
        return false;
    }
    bool hasB = false;
    for (const Au& a : aus)
        hasB |= a.type == 3;
    // One picture of delay keeps display from preceding decoding. Coded order I P B B with
    // references 0 3 1 2 gets display slots 1 4 2 3 against decode slots 0 1 2 3.
    const int delay = hasB ? 1 : 0;
    int64_t gopBase = 0;
    for (size_t i = 0; i < aus.size(); ++i) {
        const Au& a = aus[i];
        // Temporal references restart at each GOP header, so they count from the coded index of
        // the GOP's first picture.
        if (a.gop || i == 0)
            gopBase = static_cast<int64_t>(i);
        AccessUnit au;
        au.data.assign(d + a.start, d + a.end);
        const int64_t dispIndex = gopBase + a.tref + delay;
        // Computed from the index rather than by adding durations, so truncation does not build
        // up: at 24000/1001 picture 4 is at 15015, while four durations of 3753 give 15012.
        au.dts = static_cast<int64_t>(i) * 90000 * rateDen / rateNum;
        au.pts = dispIndex * 90000 * rateDen / rateNum;
        if (au.pts < au.dts)
            au.pts = au.dts;
        au.duration = 90000LL * rateDen / rateNum;
        au.key = a.type == 1;
        out.push_back(std::move(au));
    }
    return true;
}

// `header` must yield a positive length and rate whenever it returns true, because the loop
// advances by the one and divides by the other.
template <class HeaderFn>
bool parseAudioFrames(const std::vector<uint8_t>& buf, std::vector<AccessUnit>& out, HeaderFn header,
                      std::string& error)
{
    const uint8_t* d = buf.data();
    const size_t n = buf.size();
    int64_t samples = 0;
    size_t p = 0;
    while (p + 4 <= n) {
        int bytes = 0, count = 0, rate = 0;
        // A frame reaching past the end counts as no frame, so a cut last frame is dropped.
        // Skipped bytes add no time.
        if (!header(d + p, n - p, bytes, count, rate) || p + static_cast<size_t>(bytes) > n) {
            ++p; // resynchronise
            continue;
        }
        AccessUnit au;
        au.data.assign(d + p, d + p + bytes);
        // Taken from the running sample count to avoid drift: ten AAC frames at 44.1 kHz end at
        // 20897, not at ten times 2089.
        au.pts = au.dts = samples * 90000 / rate;
        au.duration = static_cast<int64_t>(count) * 90000 / rate;
        au.key = true;
        out.push_back(std::move(au));
        samples += count;
        p += static_cast<size_t>(bytes);
    }
    if (out.empty()) {
        error = "no audio frames found";
        return false;
    }
    return true;
}

} // namespace

// The data decides first and `hint` fills in when it is missing or unrecognised; freeze() passes a
// null pointer with size 0 for an empty queue.
Codec detectCodec(int kind, const uint8_t* d, size_t size, int hint)
{
    if (kind == 1) {
        const size_t p = nextStartCode(d, size, 0);
        if (p < size) {
            const uint8_t c = d[p + 3];
            if (c == 0xB3) {
                // A sequence extension (identifier 1) anywhere later marks MPEG-2; without one the
                // stream is MPEG-1.
                for (size_t q = nextStartCode(d, size, p + 3); q < size; q = nextStartCode(d, size, q + 3))
                    if (d[q + 3] == 0xB5 && q + 4 < size && (d[q + 4] >> 4) == 1)
                        return Codec::Mpeg2Video;
                return Codec::Mpeg1Video;
            }
            if (c == 0xB0 || (c >= 0x20 && c <= 0x2F))
                return Codec::Mpeg4Video;
            // Comes before the H.264 test because one byte can fit both: 0x46, an HEVC access unit
            // delimiter, has 6 in its low five bits.
            if (hint == 36)
                return Codec::Hevc;
            const int h264 = c & 0x1F;
            const int hevc = (c >> 1) & 0x3F;
            if (!(c & 0x80) && (h264 == 9 || h264 == 7 || h264 == 6 || h264 == 5 || h264 == 1))
                return Codec::H264;
            if (!(c & 0x80) && (hevc == 35 || hevc == 32 || hevc == 33))
                return Codec::Hevc;
        }
        switch (hint) {
        case 1: return Codec::Mpeg1Video;
        case 16: return Codec::Mpeg4Video;
        case 27: return Codec::H264;
        default: return Codec::Mpeg2Video;
        }
    }
    if (kind == 2) {
        // The top five bits of the sixth byte are the bitstream id: 0x40 gives 8, AC-3, and 0x80
        // gives 16, E-AC-3.
        if (size >= 6 && d[0] == 0x0B && d[1] == 0x77)
            return (d[5] >> 3) > 10 ? Codec::Eac3 : Codec::Ac3;
        if (size >= 4 && d[0] == 0xFF && (d[1] & 0xF6) == 0xF0)
            return Codec::Aac;
        MpaHeader h;
        if (parseMpaHeader(d, size, h))
            return h.version == 1 ? Codec::MpegAudio1 : Codec::MpegAudio2;
        switch (hint) {
        case 4: return Codec::MpegAudio2;
        case 5: return Codec::Lpcm;
        case 6:
        case 7: return Codec::Ac3;
        case 15: return Codec::Aac;
        default: return Codec::MpegAudio1;
        }
    }
    return Codec::Unknown;
}

// Looks at the first complete picture header only. The 0 for none differs from the B type 3, so
// beginPes() still stamps such a unit.
int mpegPictureType(const uint8_t* d, size_t size)
{
    for (size_t p = nextStartCode(d, size, 0); p < size; p = nextStartCode(d, size, p + 3))
        if (d[p + 3] == 0x00 && p + 6 <= size)
            return (d[p + 5] >> 3) & 7;
    return 0;
}

bool parseElementaryFile(const std::string& path, int kind, std::vector<AccessUnit>& out, Codec& codec,
                         std::string& error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open \"" + path + "\"";
        return false;
    }
    std::vector<uint8_t> buf((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (buf.empty()) {
        error = "\"" + path + "\" is empty";
        return false;
    }
    // With hint 0, unrecognised data comes back as MPEG-2 video or MPEG-1 audio, so the result
    // alone does not prove the format.
    codec = detectCodec(kind, buf.data(), buf.size(), 0);
    switch (codec) {
    case Codec::Mpeg1Video:
    case Codec::Mpeg2Video:
        // Requires a sequence header at the very start, which filters out files that only got the
        // default answer.
        if (kind == 1 && buf.size() >= 4 && buf[0] == 0 && buf[1] == 0 && buf[2] == 1 && buf[3] == 0xB3)
            return parseMpegVideo(buf, out, error);
        break;
    case Codec::MpegAudio1:
    case Codec::MpegAudio2:
        // Adapts the header struct to the three outputs the frame loop expects; leading bytes that
        // are no frame are skipped there.
        return parseAudioFrames(
            buf, out, [](const uint8_t* d, size_t a, int& b, int& s, int& r) {
                MpaHeader h;
                if (!parseMpaHeader(d, a, h))
                    return false;
                b = h.frameBytes;
                s = h.samples;
                r = h.sampleRate;
                return true;
            },
            error);
    case Codec::Aac:
        return parseAudioFrames(buf, out, parseAdtsHeader, error);
    default:
        break;
    }
    error = "\"" + path + "\" is not an elementary stream of a supported kind";
    return false;
}

} // namespace kxmp2
