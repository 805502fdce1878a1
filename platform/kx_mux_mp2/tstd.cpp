/*
 * Turns the headers of a video or audio stream into the drain rates and buffer sizes of a
 * transport stream decoder, then simulates those buffers so that a multiplexer can ask when a
 * packet may be sent. The header readers fill a Params, whose zero fields steer the simulation: no
 * rx means nothing is modelled, and no rbx means audio, with TB feeding one main buffer. Buffers
 * keeps one state that only enter moves forward, while earliestFit tries times on a copy. Access
 * units must be added in decode order, and before the packets whose room depends on their leaving.
 */
#include "tstd.h"

#include "bitreader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace kxtstd {

namespace {

// Keeps the rate and buffer size of the first schedule but reads every schedule, because the
// fields after them can only be found by consuming all the bits. With more than 32 schedules it
// returns early and leaves the outputs, `present` among them, as they were.
void readHrd(Bits& b, double& rate, double& cpb, int& delayBits, bool& present)
{
    const uint32_t schedules = b.ue() + 1;
    if (schedules > 32)
        return;
    const int rateScale = static_cast<int>(b.u(4));
    const int sizeScale = static_cast<int>(b.u(4));
    for (uint32_t i = 0; i < schedules; ++i) {
        const double r = static_cast<double>(b.ue()) + 1;
        const double s = static_cast<double>(b.ue()) + 1;
        b.u(1); // cbr_flag
        if (i == 0) {
            // The stored value is scaled by a power of two: a value of 15625 with scale 0 gives
            // 15625 x 2^6 = 1,000,000 bit/s. The buffer size works alike from 2^4.
            rate = std::ldexp(r, 6 + rateScale);
            cpb = std::ldexp(s, 4 + sizeScale);
        }
    }
    delayBits = static_cast<int>(b.u(5)) + 1;
    // Three lengths of 5 bits each. They must be consumed because a VCL HRD may follow this one
    // directly.
    b.u(15); // the other delay and offset lengths
    present = !b.bad();
}

// A scaling list carries no length, so its deltas have to be decoded just to learn where it ends.
void skipScalingList(Bits& b, int size)
{
    int last = 8, next = 8;
    for (int j = 0; j < size && !b.bad(); ++j) {
        if (next != 0) {
            const uint32_t code = b.ue();
            // Signed Exp-Golomb mapping: codes 1, 2, 3, 4 stand for 1, -1, 2, -2.
            const int delta = (code & 1) ? static_cast<int>((code + 1) / 2) : -static_cast<int>(code / 2);
            // Adding 256 keeps the sum from going negative for deltas down to -128. A result of 0
            // ends the coded part: starting from 8, a delta of -8 gives 0 and no further code is
            // read for this list.
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

} // namespace

// ---- MPEG-1/2 video

Params mpegVideoParams(const uint8_t* d, size_t size, double* vbvBitsOut, double* vbvMaxOut)
{
    int64_t vbvUnits = -1, rateUnits = 0;
    int profile = -1, level = -1;
    // Twelve bytes from the start code on cover the longest read below, 61 bits after the 4-byte
    // code. Null data skips the loop and yields the MPEG-1 defaults.
    for (size_t i = 0; d && i + 12 <= size; ++i) {
        if (d[i] || d[i + 1] || d[i + 2] != 1)
            continue;
        // Only the first sequence header counts, and an extension is accepted only after it, since
        // the extension supplies just the high bits of the values read here.
        if (d[i + 3] == 0xB3 && vbvUnits < 0) {
            Bits b(d + i + 4, size - i - 4);
            b.u(12 + 12 + 4 + 4);
            rateUnits = b.u(18);
            b.u(1);
            vbvUnits = b.u(10);
        } else if (d[i + 3] == 0xB5 && (d[i + 4] >> 4) == 1 && vbvUnits >= 0) {
            Bits b(d + i + 4, size - i - 4);
            b.u(4 + 1);
            profile = static_cast<int>(b.u(3));
            level = static_cast<int>(b.u(4));
            b.u(1 + 2 + 2 + 2);
            // The extension's 12 bits sit above the header's 18, as its 8 VBV bits sit above the
            // header's 10.
            rateUnits |= static_cast<int64_t>(b.u(12)) << 18;
            b.u(1);
            vbvUnits |= static_cast<int64_t>(b.u(8)) << 10;
            break;
        } else if (d[i + 3] == 0x00 && vbvUnits >= 0) {
            break; // a picture before any extension: MPEG-1
        }
    }
    // Rmax and VBVmax (bits) of the profiles and levels.
    struct Limit {
        int profile, level;
        double rmax, vbv;
        const char* name;
    };
    static const Limit kLimits[] = {
        {5, 8, 15e6, 1835008, "SP@ML"},
        {4, 10, 4e6, 475136, "MP@LL"},
        {4, 8, 15e6, 1835008, "MP@ML"},
        {4, 6, 60e6, 7340032, "MP@H14"},
        {4, 4, 80e6, 9781248, "MP@HL"},
        {1, 8, 20e6, 2441216, "HP@ML"},
        {1, 6, 80e6, 9781248, "HP@H14"},
        {1, 4, 100e6, 12222464, "HP@HL"},
    };
    double rmax = 1.856e6, vbvMax = 20 * 16384.0;
    std::string name = "MPEG-1 video";
    // A profile is known only if an extension was found, which is what marks MPEG-2. A profile and
    // level missing from the table keep the MP@ML figures, without a suffix in the name.
    if (profile >= 0) {
        rmax = 15e6;
        vbvMax = 1835008;
        name = "MPEG-2 video";
        for (const Limit& l : kLimits)
            if (l.profile == profile && l.level == level) {
                rmax = l.rmax;
                vbvMax = l.vbv;
                name += std::string(" ") + l.name;
            }
    }
    // The header counts in units of 16384 bits: 112 units are 1,835,008 bits, the MP@ML maximum.
    // Zero or no header at all falls back to the maximum.
    const double vbv = vbvUnits > 0 ? static_cast<double>(vbvUnits) * 16384 : vbvMax;
    if (vbvBitsOut)
        *vbvBitsOut = vbv;
    if (vbvMaxOut)
        *vbvMaxOut = vbvMax;
    Params p;
    p.rx = 1.2 * rmax;
    p.rbx = rmax;
    p.eb = vbv / 8;
    // A VBV beyond the level leaves MB its multiplex and header share only.
    p.mb = (0.004 * rmax + rmax / 750 + std::max(0.0, vbvMax - vbv)) / 8;
    // A peak above the level's is none (MPEG-1's 0x3FFFF says the rate is variable).
    p.declared = static_cast<double>(rateUnits) * 400 > rmax ? 0 : static_cast<double>(rateUnits) * 400;
    p.what = name;
    return p;
}

// ---- AVC

std::vector<uint8_t> avcRbsp(const uint8_t* d, size_t size)
{
    std::vector<uint8_t> out;
    out.reserve(size);
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        // A 3 after two zeros is dropped, so 00 00 03 01 becomes 00 00 01. The zero count starts
        // again afterwards, so a second 3 right behind it is kept as data.
        if (zeros >= 2 && d[i] == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(d[i]);
        zeros = d[i] == 0 ? zeros + 1 : 0;
    }
    return out;
}

// Each unit ends where the next start code begins, so it can only be stored once that code is
// found; the last one runs to the end of the data. Until the first start code `begin` equals
// `size`, and bytes before it belong to no unit.
std::vector<std::pair<size_t, size_t>> avcNalUnits(const uint8_t* d, size_t size)
{
    std::vector<std::pair<size_t, size_t>> units;
    size_t begin = size;
    for (size_t i = 0; i + 2 < size; ++i) {
        if (d[i] || d[i + 1] || d[i + 2] != 1)
            continue;
        if (begin < size) {
            size_t end = i;
            // Zeros before a start code are padding or the first byte of its four-byte form, not
            // part of the unit. Two adjacent start codes give an empty unit, which callers must
            // expect.
            while (end > begin && d[end - 1] == 0)
                --end;
            units.emplace_back(begin, end);
        }
        begin = i + 3;
        // Together with the loop's own increment this resumes at the first byte after the start
        // code.
        i += 2;
    }
    if (begin < size)
        units.emplace_back(begin, size);
    return units;
}

// The fields have variable lengths, so each one is consumed in order even where its value is
// unused; one wrong bit would shift everything up to the HRD. Reading stops after the VCL HRD, as
// nothing later in the set is needed.
bool readAvcSps(const uint8_t* rbsp, size_t size, AvcSps& s)
{
    Bits b(rbsp, size);
    s.profile = static_cast<int>(b.u(8));
    const uint32_t constraints = b.u(8);
    s.level = static_cast<int>(b.u(8));
    // These profiles signal level 1b as level 11 plus a constraint flag. Mapping it to 9 makes
    // avcLevelMaxima pick 128 instead of 192.
    if (s.level == 11 && (constraints & 0x10) && (s.profile == 66 || s.profile == 77 || s.profile == 88))
        s.level = 9; // level 1b
    s.id = static_cast<int>(b.ue());
    // Only these profiles carry the chroma format, bit depths and scaling lists; for the others
    // the next field follows the id at once.
    static const int kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), s.profile) != std::end(kHighProfiles)) {
        const uint32_t chroma = b.ue();
        if (chroma == 3)
            b.u(1);
        b.ue();
        b.ue();
        b.u(1);
        if (b.u(1))
            for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i)
                if (b.u(1))
                    skipScalingList(b, i < 6 ? 16 : 64);
    }
    b.ue(); // log2_max_frame_num_minus4
    const uint32_t pocType = b.ue();
    if (pocType == 0) {
        b.ue();
    } else if (pocType == 1) {
        b.u(1);
        b.ue();
        b.ue();
        const uint32_t cycle = b.ue();
        // The count comes from the stream, so the limit of 256 and the error check keep a damaged
        // one from causing a very long loop.
        for (uint32_t i = 0; i < cycle && i < 256 && !b.bad(); ++i)
            b.ue();
    }
    b.ue();      // max_num_ref_frames
    b.u(1);      // gaps_in_frame_num_value_allowed_flag
    b.ue();      // pic_width_in_mbs_minus1
    b.ue();      // pic_height_in_map_units_minus1
    if (!b.u(1)) // frame_mbs_only_flag
        b.u(1);
    b.u(1); // direct_8x8_inference_flag
    if (b.u(1))
        for (int i = 0; i < 4; ++i)
            b.ue();
    if (!b.u(1)) // no VUI: no HRD
        return !b.bad();
    // The value 255 means that an explicit width and height of 16 bits each follow.
    if (b.u(1) && b.u(8) == 255) // aspect ratio
        b.u(32);
    if (b.u(1)) // overscan
        b.u(1);
    if (b.u(1)) { // video signal type
        b.u(4);
        if (b.u(1))
            b.u(24);
    }
    if (b.u(1)) { // chroma location
        b.ue();
        b.ue();
    }
    // Two 32-bit values and one flag make 65 bits.
    if (b.u(1)) // timing
        b.u(65);
    if (b.u(1))
        readHrd(b, s.nalRate, s.nalCpbBits, s.nalDelayBits, s.nalHrd);
    if (b.u(1))
        readHrd(b, s.vclRate, s.vclCpbBits, s.vclDelayBits, s.vclHrd);
    return !b.bad();
}

// Multiplies the table by the profile's factor: High profile at level 40 gives 1500 x 20,000 = 30
// Mbit/s and 1500 x 25,000 = 37.5 Mbit. An unlisted level leaves both outputs untouched, which
// lets avcParams set its fallback values beforehand.
bool avcLevelMaxima(int profile, int level, double& nalRate, double& nalCpbBits)
{
    // MaxBR and MaxCPB in 1000 bits (level_idc 9: level 1b).
    struct L {
        int idc;
        double br, cpb;
    };
    static const L kLevels[] = {{9, 128, 350}, {10, 64, 175}, {11, 192, 500}, {12, 384, 1000}, {13, 768, 2000}, {20, 2000, 2000}, {21, 4000, 4000}, {22, 4000, 4000}, {30, 10000, 10000}, {31, 14000, 14000}, {32, 20000, 20000}, {40, 20000, 25000}, {41, 50000, 62500}, {42, 50000, 62500}, {50, 135000, 135000}, {51, 240000, 240000}, {52, 240000, 240000}};
    const double factor = profile == 100                                                       ? 1500
                          : profile == 110                                                     ? 3600
                          : profile == 122 || profile == 244 || profile == 44 || profile > 244 ? 4800
                                                                                               : 1200;
    for (const L& l : kLevels)
        if (l.idc == level) {
            nalRate = factor * l.br;
            nalCpbBits = factor * l.cpb;
            return true;
        }
    return false;
}

// The first sequence parameter set that reads whole decides. If there is none, the result keeps rx
// at 0 and the stream is not modelled.
Params avcParams(const uint8_t* d, size_t size)
{
    Params p;
    if (!d)
        return p;
    for (const auto& [begin, end] : avcNalUnits(d, size)) {
        if (end <= begin + 1 || (d[begin] & 0x1F) != 7)
            continue;
        const std::vector<uint8_t> rbsp = avcRbsp(d + begin + 1, end - begin - 1);
        AvcSps sps;
        if (!readAvcSps(rbsp.data(), rbsp.size(), sps))
            continue;
        double levelRate = 240000 * 1500.0, levelCpb = 240000 * 1500.0;
        avcLevelMaxima(sps.profile, sps.level, levelRate, levelCpb);
        // Asking with profile 66 selects the factor 1200, which MB is defined by whatever the
        // stream's own profile. It stays 0 for an unlisted level, and the level rate then stands
        // in.
        double maxBr = 0, unused = 0;
        avcLevelMaxima(66, sps.level, maxBr, unused); // 1200 x MaxBR
        // Only a NAL HRD is used; a stream with just a VCL HRD is treated by its level.
        const bool hrd = sps.nalHrd && sps.nalRate > 0 && sps.nalCpbBits > 0;
        p.rbx = hrd ? sps.nalRate : levelRate;
        p.rx = 1.2 * p.rbx;
        p.eb = (hrd ? sps.nalCpbBits : levelCpb) / 8;
        // Level 40 gives 24 Mbit/s x 0.005333 / 8 = 16,000 bytes. Level 10 has only 76,800 bit/s,
        // so the 2 Mbit/s floor applies and gives about 1,333 bytes.
        p.mb = (0.004 + 1.0 / 750) * std::max(maxBr > 0 ? maxBr : levelRate, 2e6) / 8;
        p.declared = hrd ? sps.nalRate : 0;
        char text[96];
        std::snprintf(text, sizeof text, "AVC video, %s %.2f Mbit/s", hrd ? "NAL HRD" : "level", p.rbx / 1e6);
        p.what = text;
        return p;
    }
    return p;
}

// ---- audio

Frame audioFrame(Audio kind, const uint8_t* p, size_t n)
{
    Frame f;
    // Seven bytes cover every index used below, up to p[6].
    if (!p || n < 7)
        return f;
    if (kind == Audio::Mpeg && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0) {
        const int version = (p[1] >> 3) & 3, layer = (p[1] >> 1) & 3, bri = p[2] >> 4, sri = (p[2] >> 2) & 3,
                  pad = (p[2] >> 1) & 1;
        // Besides the reserved codes this refuses bit rate index 0, the free format, from which no
        // frame size can be computed.
        if (version == 1 || layer == 0 || bri == 0 || bri == 15 || sri == 3)
            return f;
        static const int kRates1[3][15] = {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                           {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                           {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
        static const int kRates2[2][15] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                           {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
        const int l = 4 - layer;
        const bool mpeg1 = version == 3;
        const int64_t br = 1000LL * (mpeg1 ? kRates1[l - 1][bri] : kRates2[l == 1 ? 0 : 1][bri]);
        const int64_t sr = (sri == 0 ? 44100 : sri == 1 ? 48000
                                                        : 32000) /
                           (mpeg1 ? 1 : version == 2 ? 2
                                                     : 4);
        int64_t samples = 1152;
        if (l == 1) {
            f.size = static_cast<size_t>((12 * br / sr + pad) * 4);
            samples = 384;
        } else if (l == 3 && !mpeg1) {
            f.size = static_cast<size_t>(72 * br / sr + pad);
            samples = 576;
        } else {
            f.size = static_cast<size_t>(144 * br / sr + pad);
        }
        // A frame of 1152 samples at 48 kHz lasts 648,000 ticks. At 44.1 kHz the division is not
        // exact and the fraction is cut off.
        f.duration = samples * kClock / sr;
        f.channels = (p[3] >> 6) == 3 ? 1 : 2;
    } else if (kind == Audio::Aac && p[0] == 0xFF && (p[1] & 0xF6) == 0xF0) {
        static const int kSr[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
        const int sri = (p[2] >> 2) & 15;
        if (sri > 12)
            return f;
        // The 13-bit frame length, header included, is spread over three bytes as 2, 8 and 3 bits.
        f.size = static_cast<size_t>(((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5));
        // The header stores the number of raw data blocks less one; a single block at 48 kHz lasts
        // 576,000 ticks.
        f.duration = 1024LL * ((p[6] & 3) + 1) * kClock / kSr[sri];
        f.channels = ((p[2] & 1) << 2) | (p[3] >> 6);
    } else if (kind == Audio::Ac3 && p[0] == 0x0B && p[1] == 0x77) {
        // The bit stream id sits at the same place in AC-3 and E-AC-3, so it can be read before
        // knowing which layout the other bytes have.
        const int bsid = p[5] >> 3;
        if (bsid <= 10) {
            const int fscod = p[4] >> 6, code = p[4] & 0x3F;
            if (fscod == 3 || code > 37)
                return f;
            static const int kKbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
            const int64_t sr = fscod == 0 ? 48000 : fscod == 1 ? 44100
                                                               : 32000;
            // Size in 16-bit words: 384 kbit/s at 48 kHz gives 768 words, 1536 bytes. At 44.1 kHz
            // the quotient is 835.9, so the even code means 835 words and the odd one 836.
            const int64_t words = kKbps[code / 2] * 1000LL * 1536 / (sr * 16) + (fscod == 1 ? (code & 1) : 0);
            f.size = static_cast<size_t>(words * 2);
            f.duration = 1536 * kClock / sr;
        } else if (bsid <= 16) {
            f.enhanced = true;
            f.size = static_cast<size_t>((((p[2] & 7) << 8) | p[3]) + 1) * 2;
            const int fscod = p[4] >> 6, code2 = (p[4] >> 4) & 3;
            // A frame has 1, 2, 3 or 6 blocks of 256 samples. With fscod 3 the block bits select a
            // reduced sample rate instead, and the count is fixed at 6.
            const int blocks = fscod == 3 ? 6 : code2 == 3 ? 6
                                                           : code2 + 1;
            const int64_t sr = fscod == 3   ? (code2 == 0 ? 24000 : code2 == 1 ? 22050
                                                                               : 16000)
                               : fscod == 0 ? 48000
                               : fscod == 1 ? 44100
                                            : 32000;
            f.duration = 256LL * blocks * kClock / sr;
        }
    }
    return f;
}

std::vector<std::pair<size_t, int64_t>> audioFrames(Audio kind, const uint8_t* data, size_t size)
{
    std::vector<std::pair<size_t, int64_t>> frames;
    // Steps from header to header. One position without a valid header discards the whole list,
    // while a last frame running past the end is still listed, as only its header is checked.
    for (size_t pos = 0; pos < size;) {
        const Frame f = audioFrame(kind, data + pos, size - pos);
        if (!f.size)
            return {};
        frames.emplace_back(pos, f.duration);
        pos += f.size;
    }
    return frames;
}

Params audioParams(Audio kind, const uint8_t* first, size_t size, double lpcmBitsPerSecond)
{
    Params p;
    p.rx = 2e6;
    // When the frame does not parse, its defaults of two channels and not enhanced choose the
    // smaller buffers.
    const Frame f = audioFrame(kind, first, size);
    switch (kind) {
    case Audio::Mpeg:
        p.eb = 3584;
        p.what = "MPEG audio";
        break;
    case Audio::Aac:
        p.eb = f.channels <= 2 ? 3584 : 8976;
        p.rx = f.channels <= 2 ? 2e6 : 5.529e6;
        p.what = "AAC";
        break;
    case Audio::Ac3:
        p.eb = f.enhanced ? 5696 : 2592;
        p.what = f.enhanced ? "E-AC-3" : "AC-3";
        break;
    case Audio::Lpcm:
        // At 2.304 Mbit/s this gives a drain of 2.7648 Mbit/s and a buffer of 28,800 bytes. Slower
        // streams keep the 2 Mbit/s drain.
        p.rx = std::max(2e6, 1.2 * lpcmBitsPerSecond);
        p.eb = lpcmBitsPerSecond / 8 / 10;
        p.what = "LPCM";
        break;
    case Audio::Unknown:
        p.what = "audio";
        break;
    }
    return p;
}

// ---- the buffers in time

void Buffers::setParams(const Params& p)
{
    m_p = p;
}

void Buffers::addUnit(int64_t t, double bytes)
{
    // A unit timed before its predecessor is moved up to it, since advance looks only at the next
    // unit and relies on times that never fall.
    if (!m_units.empty())
        t = std::max(t, m_units.back().first);
    m_units.emplace_back(t, bytes);
}

double Buffers::tbFill(int64_t t) const
{
    if (!modelled())
        return 0;
    return std::max(0.0, m_s.tb - m_p.rx / 8 * static_cast<double>(t - m_s.at) / kClock);
}

// Moves a state on to `to`: TB drains, each packet's data reaching MB (or B) as its last
// byte leaves TB, MB's data leaking into EB while EB has room, units leaving at their times
// (a unit leaving before a packet reaches the buffer at the same moment).
void Buffers::advance(State& s, int64_t to) const
{
    if (to <= s.at)
        return;
    const double rbx = m_p.rbx / 8 / kClock; // bytes a tick
    const double ebSize = m_p.eb > 0 ? m_p.eb : 1e18;
    // Goes from event to event, an event being a unit leaving or a packet's data arriving. Between
    // two events the flow from MB to EB has a constant rate, so one subtraction covers the whole
    // span.
    for (int64_t t = s.at;;) {
        int64_t next = to;
        if (!s.pending.empty())
            next = std::min(next, s.pending.front().done);
        if (s.next < unitEnd())
            next = std::min(next, unitTime(s.next));
        // A unit added after its time has passed would otherwise turn the clock back; it leaves at
        // once instead.
        next = std::max(next, t);
        if (video() && next > t) {
            // Bounded by what MB holds, what Rbx carries in the span and what EB can take. At 15
            // Mbit/s a millisecond, 27,000 ticks, carries at most 1,875 bytes.
            const double moved = std::min({s.mb, rbx * static_cast<double>(next - t), std::max(0.0, ebSize - s.eb)});
            s.mb -= moved;
            s.eb += moved;
        }
        t = next;
        for (; s.next < unitEnd() && unitTime(s.next) <= t; ++s.next)
            (video() ? s.eb : s.mb) -= unitBytes(s.next);
        for (; !s.pending.empty() && s.pending.front().done <= t; s.pending.pop_front())
            s.mb += s.pending.front().bytes;
        // Tested after the events, so that those falling exactly on `to` are still handled.
        if (t >= to)
            break;
    }
    // Nothing enters TB during an advance, so its drain can be taken in one step for the whole
    // span.
    s.tb = std::max(0.0, s.tb - m_p.rx / 8 * static_cast<double>(to - s.at) / kClock);
    s.at = to;
}

void Buffers::enter(int64_t t, int payload, int header)
{
    if (!modelled())
        return;
    advance(m_s, std::max(t, m_s.at));
    m_s.tb += 188;
    // The whole 188 bytes pass through TB, whatever the payload: at 18 Mbit/s that takes 2,256
    // ticks. The packet starts draining only after the ones ahead of it, hence the running
    // lastDone.
    const int64_t drain = static_cast<int64_t>(std::ceil(188 * 8.0 * kClock / m_p.rx));
    m_s.lastDone = std::max(m_s.lastDone, m_s.at) + drain;
    // A video PES header never reaches EB, so it is left out; audio units are counted with theirs.
    const double bytes = video() ? std::max(0, payload - header) : payload;
    if (bytes > 0)
        m_s.pending.push_back({m_s.lastDone, bytes});
    // Units every state has passed go.
    while (m_unitBase < m_s.next && !m_units.empty()) {
        m_units.pop_front();
        // The base moves with each removal so that the absolute indices in the state keep naming
        // the same units.
        ++m_unitBase;
    }
}

// Works on a copy of the state: it advances to a candidate time, tests both buffers, and moves to
// the time at which the failing one could have room, until neither asks for a delay. The real
// state changes only when enter is called.
int64_t Buffers::earliestFit(int64_t from, int payload, int header, double reserve) const
{
    if (!modelled())
        return from;
    State s = m_s;
    int64_t t = std::max(from, s.at);
    // With no reserve, TB may hold at most 320 bytes before the packet enters.
    const double tbRoom = kTbBytes - 4 - reserve - 188;
    const double data = video() ? std::max(0, payload - header) : payload;
    // MB keeps a little room for the PES headers the walk counts and this model does not.
    const double mbRoom = video() ? m_p.mb - 64 : m_p.eb > 0 ? m_p.eb
                                                             : 1e18;
    for (int guard = 0; guard < 64; ++guard) {
        advance(s, t);
        int64_t later = t;
        // With 400 bytes in TB and room for 320, draining the 80 in excess at 18 Mbit/s takes 960
        // ticks.
        if (s.tb > tbRoom)
            later = std::max(later, t + static_cast<int64_t>(std::ceil((s.tb - tbRoom) * 8 * kClock / m_p.rx)));
        double inFlight = s.mb;
        // Data still in TB will arrive in MB or B, so it counts as taking space there already.
        for (const Pending& p : s.pending)
            inFlight += p.bytes;
        if (payload > 0 && inFlight + data > mbRoom) {
            const double over = inFlight + data - mbRoom;
            const double ebSize = m_p.eb > 0 ? m_p.eb : 1e18;
            if (video() && s.eb < ebSize - 1 && s.mb > 0) {
                // MB drains into EB; until EB fills, at Rbx.
                const double ticks = std::min(over, ebSize - s.eb) * 8 * kClock / m_p.rbx;
                later = std::max(later, t + std::max<int64_t>(1, static_cast<int64_t>(std::ceil(ticks))));
            } else if (!s.pending.empty() && video() && s.eb < ebSize - 1) {
                // MB itself is empty and the space is claimed by data still in TB, so the next
                // change comes when the first of it arrives.
                later = std::max(later, std::max(t + 1, s.pending.front().done));
            } else if (s.next < unitEnd()) {
                // With EB full, or for audio, only a departing unit frees space.
                later = std::max(later, std::max(t + 1, unitTime(s.next)));
            } else {
                return INT64_MAX; // nothing will make room
            }
        }
        if (later == t)
            return t;
        t = later;
    }
    return t;
}

} // namespace kxtstd
