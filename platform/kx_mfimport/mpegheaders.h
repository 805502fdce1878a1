#pragma once
// The MPEG-1/2 video headers of a stream's start, read with a bounded bit reader: the
// sequence header and its extensions, the first GOPs and their pictures. FFmpeg keeps
// these values to itself, so the import library reads them from the elementary stream.

#include <cstddef>
#include <cstdint>
#include <vector>

struct MpegHeaders {
    bool sequence = false; // a sequence header was read
    bool mpeg2 = false;    // sequence extension present
    int width = 0, height = 0, aspect = 0, frameRateCode = 0;
    int64_t bitRateValue = 0; // units of 400 bit/s, extension included
    int vbvBufferSize = 0;    // units of 16 kbit, extension included
    int constrained = 0;
    bool loadIntra = false, loadNonIntra = false;
    int intra[64] = {}, nonIntra[64] = {}; // row order
    int profile = 0, level = 0, progressiveSequence = 1, chromaFormat = 1;
    int frameRateExtN = 0, frameRateExtD = 0;
    bool sde = false, colourDescription = false;
    int videoFormat = 5, primaries = 0, transfer = 0, matrix = 0, displayWidth = 0, displayHeight = 0;
    bool gop = false;
    int dropFrame = 0, hours = 0, minutes = 0, seconds = 0, pictures = 0, closedGop = 0;
    // First picture.
    bool picture = false;
    int vbvDelay = 0xFFFF, dcPrecision = 0, pictureStructure = 3, topFieldFirst = 0;
    int framePredFrameDct = 1, intraVlc = 0, qScaleType = 0, alternateScan = 0, progressiveFrame = 1;
    bool pde = false, pdeOffsets = false;
    int centreH = 0, centreV = 0;
    // Counted over the pictures read.
    int gopLength = 0; // pictures of the first GOP
    int pDistance = 1; // longest run of B pictures + 1 in the first GOP
    int pictureCount = 0, repeatedFields = 0, repeatedFrames = 0;
    bool firstRepeats = false; // the first coded frame repeats a field (3:2)
    bool firstRepeatSeen = false;
};

// Parses an elementary-stream prefix; never reads past data + size.
void parseMpegHeaders(const uint8_t* data, size_t size, MpegHeaders& out);
