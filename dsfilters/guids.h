#pragma once
// Class and interface identifiers of kxdsmpeg, the video decoder's two settings
// interfaces and its settings record.

#include "kxdshow/interfaces.h"

#define KX_MPEG_GUID(d1) \
    GUID \
    { \
        (d1), 0x1D3B, 0x4E5F, { 0x8A, 0x2C, 0x5B, 0x7E, 0x9D, 0x10, 0x4F, 0x63 } \
    }
inline constexpr CLSID CLSID_KxMpegAudioDecoder = KX_MPEG_GUID(0x7A91C630);
inline constexpr CLSID CLSID_KxAudioDecoderProperties = KX_MPEG_GUID(0x7A91C638);
inline constexpr CLSID CLSID_KxMpegVideoDecoder = KX_MPEG_GUID(0x7A91C640);
inline constexpr IID IID_IKXMpegVideoDecoderSettings = KX_MPEG_GUID(0x7A91C641);
inline constexpr IID IID_IKXMpegVideoDecoderFilter = KX_MPEG_GUID(0x7A91C642);
inline constexpr CLSID CLSID_KxVideoDecoderProperties = KX_MPEG_GUID(0x7A91C648);
// The maker's MPEG splitter (outside this library; only compared against).
inline constexpr CLSID CLSID_KxMpegSplitter = KX_MPEG_GUID(0x7A91C620);

// 32-bit fields; a caller fills cbSize with the bytes it provides and only the fields it
// covers are read or written.
struct KxMpegVideoDecoderSettings {
    DWORD cbSize;
    int32_t forceOverlayMixer;   // 4
    int32_t allowReordering;     // 8
    int32_t forceOwnSplitter;    // 12
    int32_t deinterlacing;       // 16
    int32_t showErrorFrames;     // 20
    int32_t exportInterlaced;    // 24
    int32_t skipBFrames;         // 28
    int32_t skipPFrames;         // 32
    int32_t decodeHalfSize;      // 36
    int32_t useClampFormats;     // 40
    int32_t osdPictureTimeCode;  // 44
    int32_t osdPictureType;      // 48
    int32_t osdGopMarkerBit;     // 52
    int32_t osdGopDropFrameFlag; // 56
    int32_t osdAutoScale;        // 60
    int32_t osdTextSizeScale;    // 64
};
static_assert(sizeof(KxMpegVideoDecoderSettings) == 68);

struct IKXMpegVideoDecoderSettings : IUnknown {
    virtual HRESULT GetColorSpace(int index, DWORD* fourcc) = 0;
    virtual HRESULT GetColorSpaceEnabled(DWORD fourcc, int* enabled) = 0;
    virtual HRESULT SetColorSpaceEnabled(DWORD fourcc, int enabled) = 0;
    virtual HRESULT GetSettings(KxMpegVideoDecoderSettings* settings) = 0;
    virtual HRESULT SetSettings(const KxMpegVideoDecoderSettings* settings) = 0;
};

struct IKXMpegVideoDecoderFilter : IUnknown {
    virtual HRESULT GetOption(DWORD key, int* value) = 0;
    virtual HRESULT SetOption(DWORD key, int value) = 0;
    virtual HRESULT ApplyOptions() = 0;
};

// Option keys of GetOption beyond the settings: whether each pin is connected.
constexpr DWORD KX_OPTION_INPUT_CONNECTED = 0x8000;
constexpr DWORD KX_OPTION_OUTPUT_CONNECTED = 0x8010;
