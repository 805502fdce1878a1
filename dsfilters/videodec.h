#pragma once
// CMpegVideoDecoder: the MPEG-1/2 video decoder filter over kxmpgvdec.
//
// videodec.cpp: output-format table, media types, connection, format change.
// videosettings.cpp: registry values, the two settings interfaces, option word, persistence.
// videostream.cpp: streaming, time stamps, reordering, frame skipping, diagnostic files.
//
// Threads: connection calls under the filter lock (m_csFilter); Receive, EndOfStream and
// EndFlush on the upstream thread under the receive lock (m_csReceive); AlterQuality on
// the downstream thread without a lock (it writes only the atomic skip level and
// countdown). The output-format enable flags are process-wide.

#include <atomic>
#include <cstdio>
#include <optional>

#include "guids.h"
#include "kxdshow/persist.h"
#include "kxdshow/transform.h"
#include "kxmpgvdec.h"

namespace kxds {

// One row of the output-format table.
struct OutputFormat {
    DWORD fourcc;
    DWORD clampFourcc; // 0: none
    char name[8];
    bool halfSize;
    WORD bits;
    DWORD compression;
    DWORD masks[3];
    const GUID* subtype;
};
constexpr int kOutputFormats = 7;
extern const OutputFormat kOutputFormatTable[kOutputFormats];
// Process-wide enable flags of the rows.
extern std::atomic<int> g_outputFormatEnabled[kOutputFormats];

// Frame period in 27 MHz ticks of an MPEG frame_rate_code (0 when it has none).
int64_t framePeriod(int frameRateCode);
// A period in 27 MHz ticks as a DirectShow time, rounded.
REFERENCE_TIME periodToTime(int64_t period);

// The switches of Part settings, one field per registry value.
struct VideoSettings {
    int maxSkipFrames = 2, minSkipFrames = 0;
    int forceOverlayMixer = 0, suppressVideoInfo2 = 0, allowReordering = 1, forceOwnSplitter = 0;
    int deinterlacing = 0, showErrorFrames = 0, exportInterlaced = 0, skipBFrames = 0, skipPFrames = 0;
    int forceFrameOutput = 0, decrementStopTime = 0, decodeHalfSize = 0, useClampFormats = 0;
    int osdPictureTimeCode = 0, osdPictureType = 0, osdGopMarkerBit = 0, osdGopDropFrameFlag = 0;
    int osdAutoScale = 1, osdTextSizeScale = 0;
};

// What the filter knows about the stream; each group is valid when its flag is set.
struct StreamFormat {
    enum : DWORD {
        Coded = 0x01,
        Output = 0x02,
        Buffers = 0x04 | 0x08,
        Period = 0x10,
        BitRate = 0x20,
        Aspect = 0x40,
        Interlace = 0x80,
    };
    DWORD flags = 0;
    int codedWidth = 0, codedHeight = 0;
    LONG outWidth = 0, outHeight = 0;
    DWORD bufferSize = 0, bufferSizeRounded = 0;
    int64_t period = 0;
    bool film = false;
    DWORD bitRate = 0;
    DWORD aspectX = 0, aspectY = 0;
    DWORD interlace = 0;
};

} // namespace kxds

// The settings key path, formatted by the creation function.
extern char g_szVideoDecoderKey[128];

class CMpegVideoDecoder : public CTransformFilter,
                          public IKXMpegVideoDecoderSettings,
                          public IKXMpegVideoDecoderFilter,
                          public ISpecifyPropertyPages,
                          public CPersistStream {
public:
    CMpegVideoDecoder(const char* name, IUnknown* outer, HRESULT* hr);
    ~CMpegVideoDecoder() override;
    static INonDelegatingUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);
    // Replaces the decoder library's create function (tests); null restores it.
    static void SetDecoderFactory(KxMpgVCreateFn create);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT GetClassID(CLSID* clsid) override;

    CBasePin* GetPin(int n) override;
    HRESULT CheckInputType(const CMediaType* mt) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT AlterQuality(Quality q) override;
    HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) override;
    HRESULT BreakConnect(PIN_DIRECTION dir) override;
    HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pin) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;

    // IKXMpegVideoDecoderSettings
    HRESULT GetColorSpace(int index, DWORD* fourcc) override;
    HRESULT GetColorSpaceEnabled(DWORD fourcc, int* enabled) override;
    HRESULT SetColorSpaceEnabled(DWORD fourcc, int enabled) override;
    HRESULT GetSettings(KxMpegVideoDecoderSettings* settings) override;
    HRESULT SetSettings(const KxMpegVideoDecoderSettings* settings) override;
    // IKXMpegVideoDecoderFilter
    HRESULT GetOption(DWORD key, int* value) override;
    HRESULT SetOption(DWORD key, int value) override;
    HRESULT ApplyOptions() override;
    // ISpecifyPropertyPages
    HRESULT GetPages(CAUUID* pages) override;
    // Persistence
    HRESULT WriteToStream(IStream* stream) override;
    HRESULT ReadFromStream(IStream* stream) override;
    int SizeMax() override { return 168; }

    // For tests: the state the interfaces do not show.
    const kxds::StreamFormat& streamFormat() const { return m_fmt; }
    int skipLevel() const { return m_skipLevel; }
    int skipCountdown() const { return m_skipCountdown; }
    DWORD outputFourcc() const { return m_outFourcc; }
    bool reorderMode() const { return m_reorder; }
    DWORD optionWord() const;
    const kxds::VideoSettings& settings() const { return m_set; }

private:
    // Settings (videosettings.cpp).
    void readSettings();
    void writeSettings();
    void applySkipRule(int level);
    void applyDecoderOptions();
    bool outputConnected() const { return m_pOutput && m_pOutput->IsConnected(); }
    bool inputConnected() const { return m_pInput && m_pInput->IsConnected(); }

    // Formats and connection (videodec.cpp).
    KxMpgVDecoder* createDecoder() const;
    void releaseDecoder();
    bool ensureDecoder();
    int parseSequenceHeader(const BYTE* data, size_t length, KxMpgVDecoder* decoder, size_t* taken);
    void applySequenceInfo(const KxSequenceInfo& info, int mpegVersion);
    bool rowOffered(int row) const;
    void pictureSize(LONG& width, LONG& height) const;
    HRESULT buildOutputType(int row, bool videoInfo2, CMediaType* mt);
    void selectOutputFormat(const CMediaType* mt);
    void writeStreamIntoType(CMediaType& mt, bool allFields);
    void writeAspectAndInterlace(VIDEOINFOHEADER2* v2) const;
    HRESULT changeOutputFormat();

    // Streaming (videostream.cpp).
    void resetDecoding();
    HRESULT firstBuffer(const BYTE* data, size_t length, size_t* taken);
    HRESULT decodeStep(const BYTE* data, size_t length, size_t* taken);
    HRESULT drain();
    HRESULT getDeliveryBuffer(IMediaSample** sample);
    HRESULT newCurrentSample(KxVideoOutput& out);
    void describeOutput(IMediaSample* sample, KxVideoOutput& out);
    static int64_t describedBytes(const KxVideoOutput& out);
    HRESULT sequenceChangeCheck();
    HRESULT deliverPicture(bool notShown, const BYTE* info, std::optional<REFERENCE_TIME> start);
    HRESULT stampAndDeliver(IMediaSample* sample, std::optional<REFERENCE_TIME> start, bool onlyStamp);
    void releaseSamples();
    void openLogFiles();
    void closeLogFiles();
    bool payloadOf(IMediaSample* sample, const BYTE*& data, size_t& length);

    kxds::VideoSettings m_set;
    kxds::StreamFormat m_fmt;
    int m_mpegVersion = 2;
    bool m_packetised = false;
    KxMpgVDecoder* m_decoder = nullptr;
    DWORD m_outFourcc = 0;
    CMediaType m_outputType;
    bool m_outputTypeSet = false;
    bool m_formatChange = false;
    bool m_mixer = false;
    bool m_reorder = false;

    // Streaming state.
    bool m_started = false;
    IMediaSample* m_current = nullptr;
    IMediaSample* m_held = nullptr;
    std::optional<REFERENCE_TIME> m_heldStart;
    bool m_needBuffer = true;
    std::optional<int64_t> m_timeBase;
    int64_t m_accumulator = 0;
    bool m_inputTime = false;
    double m_rateFactor = 1.0;
    std::atomic<int> m_skipLevel{0};
    std::atomic<int> m_skipCountdown{0};
    int m_threshold = 0;
    uint32_t m_parseState = 0;
    bool m_attachType = false;
    FILE* m_dataFile = nullptr;
    FILE* m_logFile = nullptr;
    FILE* m_checkFile = nullptr;
};
