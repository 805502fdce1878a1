/*
 * Defines the contract that filters, pins, allocators and the graph share, so that each side can
 * call the other through abstract interfaces alone. Identifiers come from two numbered GUID
 * families plus a group derived from FourCC codes and wave format tags. In use, pins first agree
 * on a media type, then on an allocator; samples then flow from an allocator's GetBuffer to the
 * input pin's Receive, while state changes come from the graph and events go back to its sink.
 * Results are HRESULTs, and several queries use S_FALSE as a successful "no".
 */
#pragma once
// The DirectShow interfaces the filters and the test graph use, as pure-virtual structs,
// with the media type record and the GUIDs of the types they exchange. Only the methods
// the filters call are declared.

#include "kxcom/unknwn.h"
#include "kxwin/formats.h"

// Interface identifiers of this stand-in.
#define KX_DS_IID(n) \
    GUID \
    { \
        0x6B2E0000u + (n), 0x51C4, 0x4D0A, { 0x9E, 0x31, 0x27, 0x4F, 0x8B, 0x60, 0xC2, 0x15 } \
    }
// The number is added to the first GUID field and the rest stays the same, so KX_DS_IID(10) starts
// with 0x6B2E000A. Numbers must stay unique, because QueryInterface tells interfaces apart by
// these values alone.
inline constexpr IID IID_IPersist = KX_DS_IID(1);
inline constexpr IID IID_IMediaFilter = KX_DS_IID(2);
inline constexpr IID IID_IBaseFilter = KX_DS_IID(3);
inline constexpr IID IID_IPin = KX_DS_IID(4);
inline constexpr IID IID_IEnumPins = KX_DS_IID(5);
inline constexpr IID IID_IEnumMediaTypes = KX_DS_IID(6);
inline constexpr IID IID_IMemAllocator = KX_DS_IID(7);
inline constexpr IID IID_IMemInputPin = KX_DS_IID(8);
inline constexpr IID IID_IMediaSample = KX_DS_IID(9);
inline constexpr IID IID_IMediaSample2 = KX_DS_IID(10);
inline constexpr IID IID_IQualityControl = KX_DS_IID(11);
inline constexpr IID IID_IMediaEventSink = KX_DS_IID(12);
inline constexpr IID IID_IFilterGraph = KX_DS_IID(13);
inline constexpr IID IID_IFilterGraph2 = KX_DS_IID(14);
inline constexpr IID IID_IMediaSeeking = KX_DS_IID(15);
inline constexpr IID IID_IMixerPinConfig = KX_DS_IID(16);
inline constexpr IID IID_ISpecifyPropertyPages = KX_DS_IID(17);
inline constexpr IID IID_IPersistStream = KX_DS_IID(18);
inline constexpr IID IID_IStream = KX_DS_IID(19);
// IPropertyPage and its site are declared in proppage.h, but their identifiers take numbers here
// so that they cannot collide with the others.
inline constexpr IID IID_IPropertyPage = KX_DS_IID(20);
inline constexpr IID IID_IPropertyPageSite = KX_DS_IID(21);

// Major types, subtypes and format types.
#define KX_DS_TYPE(n) \
    GUID \
    { \
        0x6B2E1000u + (n), 0x51C4, 0x4D0A, { 0x9E, 0x31, 0x27, 0x4F, 0x8B, 0x60, 0xC2, 0x15 } \
    }
// MAKEFOURCC puts the first letter in the lowest byte, so 'vids' becomes 0x73646976.
inline constexpr GUID MEDIATYPE_Video = kxFourCCGuid(MAKEFOURCC('v', 'i', 'd', 's'));
inline constexpr GUID MEDIATYPE_Audio = kxFourCCGuid(MAKEFOURCC('a', 'u', 'd', 's'));
// This family starts at 0x6B2E1000, clear of the interface identifiers as long as their numbers
// stay below 0x1000. Major types, subtypes and format types share the one sequence, so a new entry
// needs a number unused in any of the three groups.
inline constexpr GUID MEDIATYPE_Stream = KX_DS_TYPE(1);
inline constexpr GUID MEDIATYPE_MPEG2_PES = KX_DS_TYPE(2);
inline constexpr GUID MEDIATYPE_DVD_ENCRYPTED_PACK = KX_DS_TYPE(3);

inline constexpr GUID MEDIASUBTYPE_MPEG1Packet = KX_DS_TYPE(0x10);
inline constexpr GUID MEDIASUBTYPE_MPEG1Payload = KX_DS_TYPE(0x11);
inline constexpr GUID MEDIASUBTYPE_MPEG1Video = KX_DS_TYPE(0x12);
inline constexpr GUID MEDIASUBTYPE_MPEG2_VIDEO = KX_DS_TYPE(0x13);
// Derived from the wave format tag rather than numbered, so passing the same tag through
// kxFourCCGuid gives an equal subtype.
inline constexpr GUID MEDIASUBTYPE_MPEG1AudioPayload = kxFourCCGuid(WAVE_FORMAT_MPEG);
inline constexpr GUID MEDIASUBTYPE_MPEG1Audio = KX_DS_TYPE(0x14);
inline constexpr GUID MEDIASUBTYPE_MPEG2_AUDIO = KX_DS_TYPE(0x15);
inline constexpr GUID MEDIASUBTYPE_DVD_LPCM_AUDIO = KX_DS_TYPE(0x16);
inline constexpr GUID MEDIASUBTYPE_DOLBY_AC3 = KX_DS_TYPE(0x17);
inline constexpr GUID MEDIASUBTYPE_PCM = kxFourCCGuid(WAVE_FORMAT_PCM);
// Comes from the FourCC itself: 'YV12' packs to 0x32315659, the value a bitmap header carries in
// biCompression.
inline constexpr GUID MEDIASUBTYPE_YV12 = kxFourCCGuid(MAKEFOURCC('Y', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_YUY2 = kxFourCCGuid(MAKEFOURCC('Y', 'U', 'Y', '2'));
inline constexpr GUID MEDIASUBTYPE_UYVY = kxFourCCGuid(MAKEFOURCC('U', 'Y', 'V', 'Y'));
// The RGB layouts are numbered because no FourCC tells them apart; several depths share the
// compression value BI_RGB.
inline constexpr GUID MEDIASUBTYPE_RGB24 = KX_DS_TYPE(0x20);
inline constexpr GUID MEDIASUBTYPE_RGB565 = KX_DS_TYPE(0x21);
inline constexpr GUID MEDIASUBTYPE_RGB555 = KX_DS_TYPE(0x22);
inline constexpr GUID MEDIASUBTYPE_RGB32 = KX_DS_TYPE(0x23);

// The format type says which structure pbFormat points to, so compare it, and check cbFormat,
// before casting the block.
inline constexpr GUID FORMAT_None = KX_DS_TYPE(0x30);
inline constexpr GUID FORMAT_VideoInfo = KX_DS_TYPE(0x31);
inline constexpr GUID FORMAT_VideoInfo2 = KX_DS_TYPE(0x32);
inline constexpr GUID FORMAT_MPEGVideo = KX_DS_TYPE(0x33);
inline constexpr GUID FORMAT_MPEG2Video = KX_DS_TYPE(0x34);
inline constexpr GUID FORMAT_WaveFormatEx = KX_DS_TYPE(0x35);

// The filter mapper's category of all registered filters.
inline constexpr GUID CLSID_FilterMapperInstances = {
    0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

// A plain record without constructor or destructor: a local one starts uninitialised, and plain
// assignment copies the pbFormat pointer, not the block. Use CopyMediaType or CMediaType where two
// records must each own their format.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    // Meaningful only while bFixedSizeSamples is set; CMediaType::SetVariableSize clears that flag
    // and leaves this number as it was.
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    // The byte length of the block at pbFormat; the two must change together.
    ULONG cbFormat;
    BYTE* pbFormat;
};

enum PIN_DIRECTION { PINDIR_INPUT = 0,
                     PINDIR_OUTPUT = 1 };
enum FILTER_STATE { State_Stopped = 0,
                    State_Paused = 1,
                    State_Running = 2 };

// Declared early because the records and IPin below use pointers to these types before their
// definitions.
struct IBaseFilter;
struct IFilterGraph;
struct IEnumMediaTypes;
struct IEnumPins;

struct PIN_INFO {
    IBaseFilter* pFilter; // with a reference added
    PIN_DIRECTION dir;
    // Room for 127 UTF-16 units and the terminator, so a longer name has to be cut when it is
    // copied in.
    WCHAR achName[128];
};

struct FILTER_INFO {
    WCHAR achName[128];
    IFilterGraph* pGraph; // with a reference added, or null
};

// The prefix lies in front of the address a sample reports and is not part of cbBuffer. An
// alignment of 1 places no demand on the address, while 0 is not a valid alignment.
struct ALLOCATOR_PROPERTIES {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    LONG cbPrefix;
};

enum QualityMessageType { Famine = 0,
                          Flood = 1 };
struct Quality {
    // Famine reports too little data and Flood too much. Proportion is in thousandths, so 800 asks
    // for 80 percent of the current rate; Late is in 100 ns units, so 400000 means 40 ms late.
    QualityMessageType Type;
    LONG Proportion;
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};

// The receiver of the array frees pElems with CoTaskMemFree.
struct CAUUID {
    ULONG cElems;
    GUID* pElems; // CoTaskMemAlloc'ed
};

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IMediaFilter : IPersist {
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    // The start value is the clock time at which stream time is zero, so a sample stamped 0 is due
    // exactly at start.
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    virtual HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) = 0;
};

struct IPin : IUnknown {
    // Called on the output pin, which offers a type to the other pin through ReceiveConnection.
    // The type may be null or partly filled in, leaving the pins to settle the rest.
    virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** e) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

struct IEnumPins : IUnknown {
    // Returned pins carry references that the caller releases. S_FALSE means fewer than count were
    // delivered, so a loop should test for S_OK and not use SUCCEEDED.
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
    virtual HRESULT Reset() = 0;
};

struct IEnumMediaTypes : IUnknown {
    // Each type is CoTaskMemAlloc'ed with its format block; free with DeleteMediaType.
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
    virtual HRESULT Reset() = 0;
};

struct IBaseFilter : IMediaFilter {
    virtual HRESULT EnumPins(IEnumPins** e) = 0;
    virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
};

struct IMediaSample : IUnknown {
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    // The capacity of the buffer; GetActualDataLength tells how much of it holds data.
    virtual LONG GetSize() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    // Yes is S_OK and no is S_FALSE, and both pass SUCCEEDED, so compare with S_OK. The preroll
    // and discontinuity queries work the same way.
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(BOOL sync) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL preroll) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0;
    // S_FALSE and null when the sample carries no type; else a copy to DeleteMediaType.
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** mt) = 0;
    // Attaching a type announces a format change that takes effect with this sample.
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
};

// Separate bits for dwTypeSpecificFlags: both together give 0xC, so test them with a mask, not for
// equality.
constexpr DWORD AM_VIDEO_FLAG_FIELD1FIRST = 0x4;
constexpr DWORD AM_VIDEO_FLAG_WEAVE = 0x8;

// Crosses IMediaSample2 as raw bytes with a separate count, so the field order and sizes are part
// of the contract.
struct AM_SAMPLE2_PROPERTIES {
    DWORD cbData;
    DWORD dwTypeSpecificFlags;
    DWORD dwSampleFlags;
    LONG lActual;
    REFERENCE_TIME tStart;
    REFERENCE_TIME tStop;
    DWORD dwStreamId;
    AM_MEDIA_TYPE* pMediaType;
    BYTE* pbBuffer;
    LONG cbBuffer;
};

struct IMediaSample2 : IMediaSample {
    virtual HRESULT GetProperties(DWORD cb, BYTE* props) = 0;
    virtual HRESULT SetProperties(DWORD cb, const BYTE* props) = 0;
};

// The order is SetProperties, Commit, GetBuffer, then Decommit. GetBuffer may wait for a free
// sample, and Decommit is what ends such a wait without one.
struct IMemAllocator : IUnknown {
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};

struct IMemInputPin : IUnknown {
    virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
    // Tells the input pin which allocator was finally chosen, which need not be the one
    // GetAllocator offered. With readOnly set, the receiver must not alter the samples in place.
    virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT Receive(IMediaSample* sample) = 0;
    virtual HRESULT ReceiveCanBlock() = 0;
};

struct IQualityControl : IUnknown {
    virtual HRESULT Notify(IBaseFilter* self, Quality q) = 0;
};

struct IMediaEventSink : IUnknown {
    virtual HRESULT Notify(long code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IFilterGraph : IUnknown {
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
    virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT Reconnect(IPin* pin) = 0;
    virtual HRESULT Disconnect(IPin* pin) = 0;
};

struct IFilterGraph2 : IFilterGraph {
    // Unlike Reconnect, this lets the caller name the type for the new connection, so the graph
    // has to be queried for IFilterGraph2 first.
    virtual HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* mt) = 0;
};

struct IMediaSeeking : IUnknown {
    virtual HRESULT GetRate(double* rate) = 0;
};

// Answered by overlay mixer input pins; the filters only ask whether it is there.
struct IMixerPinConfig : IUnknown {
    virtual HRESULT GetZOrder(DWORD* z) = 0;
};

struct ISpecifyPropertyPages : IUnknown {
    virtual HRESULT GetPages(CAUUID* pages) = 0;
};

struct IStream : IUnknown {
    // May deliver fewer bytes than asked at the end of the stream, so check the count as well as
    // the result.
    virtual HRESULT Read(void* data, ULONG cb, ULONG* read) = 0;
    virtual HRESULT Write(const void* data, ULONG cb, ULONG* written) = 0;
};

struct IPersistStream : IPersist {
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    // An upper bound for Save, used to reserve space beforehand; the data written may be shorter.
    virtual HRESULT GetSizeMax(uint64_t* size) = 0;
};

// Event codes.
constexpr long EC_COMPLETE = 1;
// Playback stops after this error, whereas EC_STREAM_ERROR_STILLPLAYING reports one that the
// stream survives.
constexpr long EC_ERRORABORT = 3;
constexpr long EC_STREAM_ERROR_STILLPLAYING = 7;
