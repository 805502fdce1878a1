#pragma once
// Video frames and PCM buffers.
//
// A KxFrame wraps a reference-counted AVFrame: copies share the picture memory until one
// of them is written through init()/copy(); assignment is cheap. Audio travels in KxPcm
// buffers (interleaved samples) or as audio KxFrames.

#include <cstddef>
#include <cstdint>

#include "kxplugcore/avptr.h"
#include "kxplugcore/kxdefs.h"
#include "kxplugcore/kxtypes.h"
#include "kxutil/kxfourcc.h" // kxFourcc and the KX_FOURCC_ codes

struct AVFrame;

class KXCORE_API KxFrame {
public:
    // 0: no picture. Kept first so that a frame can be tested cheaply.
    int valid = 0;
    // Frame number in its stream (set by the decode pipe; capture sets its counter).
    int64_t position = -1;
    // Presentation time of the frame.
    MediaTime pts;
    KxFramerate framerate;
    // Field order of the picture (KxFramerate::FieldOrder).
    int fieldOrder = 0;

    KxFrame();
    KxFrame(const KxFrame& o);
    KxFrame& operator=(const KxFrame& o);
    ~KxFrame();

    // Allocates a picture of that format and size (planes of `planes` when given are
    // copied in, with `strides`); 0 on success.
    int init(uint32_t fourcc, int width, int height, const uint8_t* const* planes = nullptr,
             const int* strides = nullptr);
    // Deep copy of another frame, optionally flipped vertically; 0 on success.
    int copy(const KxFrame& o, bool verticalFlip = false);
    // Releases the picture (valid becomes 0).
    void destroy();
    bool isValid() const { return valid != 0 && m_frame != nullptr; }

    int width(int plane = 0) const;
    int height(int plane = 0) const;
    // Bytes per line of a plane.
    int stride(int plane = 0) const;
    // Pixel memory of a plane; `writable` makes the picture unshared first.
    uint8_t* plane(int plane = 0, bool writable = true);
    const uint8_t* plane(int plane = 0) const;
    int nrPlanes() const;
    uint32_t four_cc() const { return m_fourcc; }
    bool is420() const;

    // The wrapped frame (null when empty). The frame keeps its own reference.
    AVFrame* avframe() const { return m_frame.get(); }
    // Takes a new reference to `f` (the FOURCC is derived from its pixel format; 0 when
    // the format has no FOURCC of ours).
    void setAVFrame(const AVFrame* f);
    // States the shape of the picture's pixels so that the whole picture shows at display
    // aspect `aspect` (width over height); 0 or less changes nothing. Only this frame's
    // description changes, not the picture memory it may share.
    void setDisplayAspect(double aspect);

    // FOURCC <-> FFmpeg pixel format (AV_PIX_FMT_NONE = -1 when unknown).
    static int pixFmtFromFourcc(uint32_t fourcc);
    static uint32_t fourccFromPixFmt(int pixFmt);

private:
    KxAvFrame m_frame;
    uint32_t m_fourcc = 0;
};

// One plane of `rows` lines of `bytes` samples (8 bits each) with every line blended with
// halves of its neighbours (1-2-1; the first and last lines count as their own neighbours),
// from `src` into `dst`: the two fields of an interlaced picture made into one progressive
// picture without combs where they differ.
KXCORE_API void kxBlendLines121(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride,
                                int bytes, int rows);

// A buffer of interleaved PCM samples.
class KXCORE_API KxPcm {
public:
    KxPcm();
    KxPcm(const KxPcm& o);
    KxPcm& operator=(const KxPcm& o);
    ~KxPcm();

    // Room for `lengthSamples` samples of `channels` channels; 0 on success.
    int init(int lengthSamples, int channels, int bytesPerSample, int sampleRate);
    void destroy();

    uint8_t* ptr(int offsetSamples = 0);
    const uint8_t* ptr(int offsetSamples = 0) const;
    int bytes2samples(int bytes) const;
    int samples2bytes(int samples) const;

    int capacity() const { return m_capacity; }
    int channels() const { return m_channels; }
    int bytesPerSample() const { return m_bytesPerSample; }
    int sampleRate() const { return m_sampleRate; }
    // Valid samples in the buffer (per channel).
    int samples = 0;
    // Time of the first sample.
    MediaTime pts;
    // Position of the first sample in its stream.
    int64_t position = 0;

private:
    uint8_t* m_data = nullptr;
    int m_capacity = 0;
    int m_channels = 0;
    int m_bytesPerSample = 0;
    int m_sampleRate = 0;
};
