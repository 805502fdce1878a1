#pragma once
// The headers of the sync frames of an AC-3 or E-AC-3 elementary stream, read here for the
// Dolby dialogs' engine tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kx_read_file.h"

namespace dolbytest {

// What one AC-3 or E-AC-3 sync frame's header says.
struct SyncFrame {
    int bsid = 0;
    int acmod = -1, lfeon = -1, dialnorm = -1;
    int bsmod = -1, copyrightb = -1, origbs = -1;
    int dsurmod = -1, audprodie = -1, mixlevel = -1, roomtyp = -1;
    // The downmix and its levels (AC-3: the extended bit-stream information's first part;
    // E-AC-3: the mixing metadata), -1 where the frame carries none.
    int dmixmod = -1, ltrtcmixlev = -1, ltrtsurmixlev = -1, lorocmixlev = -1, lorosurmixlev = -1;
    // Surround EX, headphone mode and converter type (AC-3: the second part; E-AC-3: the
    // informational metadata).
    int dsurexmod = -1, dheadphonmod = -1, adconvtyp = -1;
    int xbsi1e = -1, xbsi2e = -1; // AC-3 with the alternate syntax (bsid 6) only
    int bytes = 0;
};

class Bits {
public:
    Bits(const uint8_t* p, size_t size) : m_p(p), m_size(size) {}
    int read(int n)
    {
        int v = 0;
        for (int i = 0; i < n; ++i, ++m_at)
            v = v << 1 | (m_at / 8 < m_size ? (m_p[m_at / 8] >> (7 - m_at % 8)) & 1 : 0);
        return v;
    }
    void skip(int n) { m_at += size_t(n); }

private:
    const uint8_t* m_p;
    size_t m_size;
    size_t m_at = 0;
};

// Every sync frame of a 48 kHz AC-3 or E-AC-3 file, from the first (the walk ends where a
// frame does not follow).
inline std::vector<SyncFrame> syncFrames(const std::string& path)
{
    static const int kAc3Kbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160,
                                   192, 224, 256, 320, 384, 448, 512, 576, 640};
    const std::vector<uint8_t> data = kxfix::wholeFileBytes(path);
    std::vector<SyncFrame> frames;
    for (size_t at = 0; at + 8 <= data.size();) {
        const uint8_t* p = data.data() + at;
        if (p[0] != 0x0b || p[1] != 0x77)
            break;
        Bits b(p + 2, data.size() - at - 2);
        SyncFrame f;
        f.bsid = p[5] >> 3;
        if (f.bsid == 16) { // E-AC-3
            b.skip(5);
            f.bytes = (b.read(11) + 1) * 2;
            b.skip(4); // fscod, numblkscod
            f.acmod = b.read(3);
            f.lfeon = b.read(1);
            b.skip(5);
            f.dialnorm = b.read(5);
            if (b.read(1)) // compre
                b.skip(8);
            const bool center = (f.acmod & 1) && f.acmod != 1, surround = (f.acmod & 4) != 0;
            if (b.read(1)) { // mixmdate, as FFmpeg's encoder writes it (no scales, no mixing data)
                if (f.acmod > 2)
                    f.dmixmod = b.read(2);
                if (center) {
                    f.ltrtcmixlev = b.read(3);
                    f.lorocmixlev = b.read(3);
                }
                if (surround) {
                    f.ltrtsurmixlev = b.read(3);
                    f.lorosurmixlev = b.read(3);
                }
                if (f.lfeon && b.read(1))
                    b.skip(5);
                if (b.read(1)) // pgmscle
                    b.skip(6);
                if (b.read(1)) // extpgmscle
                    b.skip(6);
                if (b.read(2) != 0) // mixdef
                    break;
                if (f.acmod < 2 && b.read(1))
                    b.skip(14);
                if (b.read(1)) // frmmixcfginfoe
                    break;
            }
            if (b.read(1)) { // infomdate
                f.bsmod = b.read(3);
                f.copyrightb = b.read(1);
                f.origbs = b.read(1);
                if (f.acmod == 2) {
                    f.dsurmod = b.read(2);
                    f.dheadphonmod = b.read(2);
                }
                if (f.acmod >= 6)
                    f.dsurexmod = b.read(2);
                f.audprodie = b.read(1);
                if (f.audprodie) {
                    f.mixlevel = b.read(5);
                    f.roomtyp = b.read(2);
                    f.adconvtyp = b.read(1);
                }
            }
        } else if (f.bsid <= 8) { // AC-3
            b.skip(16);
            const int fscod = b.read(2), frmsizecod = b.read(6);
            if (fscod != 0 || frmsizecod / 2 > 18)
                break;
            f.bytes = kAc3Kbps[frmsizecod / 2] * 4;
            b.skip(5);
            f.bsmod = b.read(3);
            f.acmod = b.read(3);
            if ((f.acmod & 1) && f.acmod != 1)
                b.skip(2);
            if (f.acmod & 4)
                b.skip(2);
            if (f.acmod == 2)
                f.dsurmod = b.read(2);
            f.lfeon = b.read(1);
            f.dialnorm = b.read(5);
            if (b.read(1)) // compre
                b.skip(8);
            if (b.read(1)) // langcode
                b.skip(8);
            f.audprodie = b.read(1);
            if (f.audprodie) {
                f.mixlevel = b.read(5);
                f.roomtyp = b.read(2);
            }
            f.copyrightb = b.read(1);
            f.origbs = b.read(1);
            if (f.bsid == 6) { // the alternate syntax: extended bit-stream information
                f.xbsi1e = b.read(1);
                if (f.xbsi1e) {
                    f.dmixmod = b.read(2);
                    f.ltrtcmixlev = b.read(3);
                    f.ltrtsurmixlev = b.read(3);
                    f.lorocmixlev = b.read(3);
                    f.lorosurmixlev = b.read(3);
                }
                f.xbsi2e = b.read(1);
                if (f.xbsi2e) {
                    f.dsurexmod = b.read(2);
                    f.dheadphonmod = b.read(2);
                    f.adconvtyp = b.read(1);
                }
            }
        } else {
            break;
        }
        frames.push_back(f);
        at += size_t(f.bytes);
    }
    return frames;
}

} // namespace dolbytest
