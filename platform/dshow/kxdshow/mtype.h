#pragma once
// CMediaType: an AM_MEDIA_TYPE that owns its format block, and the task-memory helpers for
// media types handed across interfaces.

#include "kxdshow/interfaces.h"

void FreeMediaType(AM_MEDIA_TYPE& mt);
void DeleteMediaType(AM_MEDIA_TYPE* mt);
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);

class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    explicit CMediaType(const GUID* major);
    CMediaType(const AM_MEDIA_TYPE& mt); // NOLINT: copies like the base classes do
    CMediaType(const CMediaType& mt);
    CMediaType& operator=(const AM_MEDIA_TYPE& mt);
    CMediaType& operator=(const CMediaType& mt);
    ~CMediaType();

    // Same major type, subtype, format type and format bytes.
    bool operator==(const CMediaType& other) const;
    bool operator!=(const CMediaType& other) const { return !(*this == other); }

    HRESULT Set(const AM_MEDIA_TYPE& mt);
    bool IsValid() const { return !(majortype == GUID_NULL); }
    const GUID* Type() const { return &majortype; }
    const GUID* Subtype() const { return &subtype; }
    const GUID* FormatType() const { return &formattype; }
    ULONG FormatLength() const { return cbFormat; }
    BYTE* Format() const { return pbFormat; }
    void SetType(const GUID* g) { majortype = *g; }
    void SetSubtype(const GUID* g) { subtype = *g; }
    void SetFormatType(const GUID* g) { formattype = *g; }
    void SetTemporalCompression(BOOL b) { bTemporalCompression = b; }
    void SetSampleSize(ULONG size);
    void SetVariableSize() { bFixedSizeSamples = FALSE; }
    // Replaces the format block by a zeroed one of `length` bytes; null when out of memory.
    BYTE* AllocFormatBuffer(ULONG length);
    // Grows or shrinks the block keeping its start.
    BYTE* ReallocFormatBuffer(ULONG length);
    bool SetFormat(const BYTE* format, ULONG length);
    void ResetFormatBuffer();
    void InitMediaType();
    bool MatchesPartial(const CMediaType* partial) const;
    bool IsPartiallySpecified() const;
};

// Turns a VIDEOINFOHEADER type into a VIDEOINFOHEADER2 one (bytes after the header, such as
// colour masks, follow the new header); the picture aspect becomes |biWidth| : |biHeight|.
HRESULT ConvertVideoInfoToVideoInfo2(AM_MEDIA_TYPE* mt);
