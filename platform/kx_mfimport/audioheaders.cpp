/*
 * Scans a byte buffer for the first audio header whose fields pass the checks and unpacks its bits
 * into a plain struct. Both finders test one byte offset after another, so the buffer may start in
 * the middle of a packet. When nothing matches they return the struct's defaults with found false.
 * They share no state.
 */
#include "audioheaders.h"

namespace {

bool startCodeAt(const uint8_t* d, size_t size, size_t at, uint8_t code)
{
    return at + 4 <= size && d[at] == 0 && d[at + 1] == 0 && d[at + 2] == 1 && d[at + 3] == code;
}

} // namespace

MpegAudioHeader findMpegAudioHeader(const uint8_t* d, size_t size)
{
    MpegAudioHeader h;
    for (size_t at = 0; at + 4 <= size; ++at) {
        // 11 sync bits, version (MPEG-2.5 not taken), layer, protection.
        if (d[at] != 0xFF || (d[at + 1] & 0xE0) != 0xE0)
            continue;
        const int version = (d[at + 1] >> 3) & 3;
        const int layerCode = (d[at + 1] >> 1) & 3;
        const int bitrate = (d[at + 2] >> 4) & 15;
        const int frequency = (d[at + 2] >> 2) & 3;
        // A chance sync pattern is passed over when a field holds a code refused here; bitrate
        // index 0, free format, is accepted.
        if (version == 0 || version == 1 || layerCode == 0 || bitrate == 15 || frequency == 3)
            continue;
        h.found = true;
        h.id = version == 3 ? 1 : 0;
        h.layer = 4 - layerCode;
        h.protectionBit = d[at + 1] & 1;
        h.bitrateIndex = bitrate;
        h.samplingFrequency = frequency;
        h.padding = (d[at + 2] >> 1) & 1;
        h.privateBit = d[at + 2] & 1;
        h.mode = (d[at + 3] >> 6) & 3;
        h.modeExtension = (d[at + 3] >> 4) & 3;
        h.copyright = (d[at + 3] >> 3) & 1;
        h.original = (d[at + 3] >> 2) & 1;
        h.emphasis = d[at + 3] & 3;
        return h;
    }
    return h;
}

LpcmHeader findLpcmHeader(const uint8_t* d, size_t size)
{
    LpcmHeader h;
    for (size_t at = 0; at + 9 <= size; ++at) {
        if (!startCodeAt(d, size, at, 0xBD))
            continue;
        // MPEG-2 PES header: flags, flags, header data length.
        if ((d[at + 6] & 0xC0) != 0x80)
            continue;
        // d[at + 8] counts the header bytes after the nine fixed ones: with 5 of them the payload
        // starts at at + 14. The seven bytes required next reach from the substream id to p[2].
        const size_t payload = at + 9 + d[at + 8];
        if (payload + 7 > size)
            break;
        const uint8_t substream = d[payload];
        if (substream < 0xA0 || substream > 0xA7)
            continue;
        const uint8_t* p = d + payload + 4;
        h.found = true;
        h.emphasis = (p[0] >> 7) & 1;
        h.mute = (p[0] >> 6) & 1;
        h.quantization = (p[1] >> 6) & 3;
        h.frequency = (p[1] >> 4) & 3;
        h.channelsMinusOne = p[1] & 7;
        h.dynamicRange = p[2];
        return h;
    }
    return h;
}
