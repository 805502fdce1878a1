/*
 * Declares fixed-layout records through which the format block of a media type can be read as a
 * struct. Both MPEG video records begin with a video header and the MPEG audio record begins with
 * WAVEFORMATEX, so the common part stays at offset 0. The static_asserts at the end stop the build
 * if a changed member or type moves one of the checked offsets or sizes.
 */
#pragma once
// Video and audio format records as the media types carry them, with their Windows layouts
// (checked below): VIDEOINFOHEADER 88 bytes, VIDEOINFOHEADER2 112, MPEG1VIDEOINFO with the
// sequence header at 96, MPEG2VIDEOINFO at 132, WAVEFORMATEX packed to 18 bytes and
// MPEG1WAVEFORMAT to 40.

#include "kxwin/wintypes.h"

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    DWORD dwControlFlags;
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};

struct MPEG1VIDEOINFO {
    VIDEOINFOHEADER hdr;
    DWORD dwStartTimeCode;
    DWORD cbSequenceHeader;
    // First byte of a variable-length array: cbSequenceHeader bytes start here and run on past the
    // declared struct.
    BYTE bSequenceHeader[1];
};

struct MPEG2VIDEOINFO {
    VIDEOINFOHEADER2 hdr;
    DWORD dwStartTimeCode;
    DWORD cbSequenceHeader;
    DWORD dwProfile;
    DWORD dwLevel;
    DWORD dwFlags;
    DWORD dwSequenceHeader[1];
};

#pragma pack(push, 1)
// Without the packing this would be padded to 20 bytes, and fwHeadLayer in the next record would
// move from 18 to 20.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    // Counts the extra bytes after these 18; for an MPEG1WAVEFORMAT that is 40 - 18 = 22.
    WORD cbSize;
};

struct MPEG1WAVEFORMAT {
    WAVEFORMATEX wfx;
    WORD fwHeadLayer;
    DWORD dwHeadBitrate;
    WORD fwHeadMode;
    WORD fwHeadModeExt;
    WORD wHeadEmphasis;
    WORD fwHeadFlags;
    DWORD dwPTSLow;
    DWORD dwPTSHigh;
};
#pragma pack(pop)

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_MPEG = 0x50;
constexpr WORD WAVE_FORMAT_DOLBY_AC3 = 0x2000;
constexpr WORD ACM_MPEG_LAYER1 = 1;
constexpr WORD ACM_MPEG_LAYER2 = 2;
// The layer values are bit flags, so layer 3 is 4.
constexpr WORD ACM_MPEG_LAYER3 = 4;

// The fixed part ends here, not at sizeof, which also counts the one-element array and tail
// padding: 104 bytes against 96.
constexpr size_t kMpeg1SeqHeaderOffset = offsetof(MPEG1VIDEOINFO, bSequenceHeader);
constexpr size_t kMpeg2SeqHeaderOffset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);

static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(offsetof(MPEG1VIDEOINFO, cbSequenceHeader) == 92 && kMpeg1SeqHeaderOffset == 96);
static_assert(offsetof(MPEG2VIDEOINFO, cbSequenceHeader) == 116 && kMpeg2SeqHeaderOffset == 132);
static_assert(sizeof(WAVEFORMATEX) == 18 && sizeof(MPEG1WAVEFORMAT) == 40);
static_assert(offsetof(MPEG1WAVEFORMAT, fwHeadLayer) == 18);
