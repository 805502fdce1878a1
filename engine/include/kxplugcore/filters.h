#pragma once
// Filter modules: the base of every video and audio filter codec, filter states and
// in/out points.
//
// A filter is a KxCodec with the common parameters "_on", "_previewMode", "_position"
// and "_front", a "paramSet" description of its own parameters (one descriptor per
// declared parameter with a control, see KxParamDesc::shown), and a frame path:
// open(), pushFrame() (or pushPcm() for audio), outputFrame() (outputPcm()), resetPipe(),
// close(). The processing pipes ("vprocess", "aprocess") chain filters through that path.

#include <memory>
#include <string>
#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/avptr.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/kxdefs.h"

class KxPlugin;
struct AVFrame;

class KXCORE_API KxFilter : public KxCodec {
public:
    enum Kind { Video = KX_STREAM_VIDEO,
                Audio = KX_STREAM_AUDIO };

    explicit KxFilter(int kind);
    ~KxFilter() override;

    int kind() const { return m_kind; }
    bool isVideo() const { return m_kind == Video; }
    // The filter's "_on".
    bool isOn() const;

    int open() override;
    int close() override;

    // Video frame path. pushFrame: 0 when the frame was taken (the filter keeps its own
    // reference). outputFrame: the filtered frame, owned by the filter and valid until the
    // next push or reset; null when none is ready. A null push drains the filter.
    virtual int pushFrame(const KxFrame* frame);
    virtual KxFrame* outputFrame();
    // Audio path over interleaved PCM: 2 bytes per sample are signed 16-bit, 4 bytes are
    // 32-bit float. outputPcm gives every sample ready so far (null when none); a null
    // push drains the filter (delays and look-ahead give their tail).
    virtual int pushPcm(const KxPcm* pcm);
    virtual KxPcm* outputPcm();
    // Forgets frames in flight and the stream position (a new stream starts).
    virtual void resetPipe();

    // Size of the output for an input of w x h (video); the default keeps the size.
    virtual void outputSize(int w, int h, int pixFmt, int& outW, int& outH);

    // Sets a parameter; numbers are clamped into a declared "min"/"max" range first.
    int setParam(const char* name, const Any& value) override;
    using KxCodec::getParam;

protected:
    // One input frame (video: a picture; audio: samples) to zero or more outputs, as
    // AVFrames. Implementations append their frames to `out`; `in` null drains.
    virtual int filterFrame(const AVFrame* in, std::vector<KxAvFrame>& out) = 0;
    virtual void onReset() {}

    bool onGetParam(const char* name, Any& value) override;
    void paramChanged(const char* name) override;
    // Called when one of the filter's own parameters changed (not the common ones).
    virtual void settingsChanged(const char* name) {}

    // Context of the frame being filtered (set by pushFrame / pushPcm). The output frames
    // take it; a filter that changes the picture's fields sets m_curFieldOrder.
    int64_t m_curPosition = -1;
    KxFramerate m_curRate;
    MediaTime m_curPts;
    int m_curFieldOrder = 0;

private:
    void clearOutput();

    int m_kind;
    std::vector<KxAvFrame> m_pending;
    KxFrame m_outFrame;
    KxPcm m_outPcm;
};

// The filter state of one stream: builtin filters under their names, the others in the
// vector "customFilters" (always present).
class KXCORE_API FiltersState : public AnyDict {
public:
    FiltersState();
    FiltersState(const AnyDict& d);
    FiltersState& operator=(const AnyDict& d);

    // The state dictionary of a filter (a named entry, or the element of "customFilters"
    // with that "name"); AnyDict::null() when absent. `customIndex` receives the index in
    // "customFilters" (-1 for a named entry or when absent).
    const AnyDict& findFilter(const char* name, int* customIndex = nullptr) const;
    // Filter names in the state: the named entries, then the custom filters. With
    // onlyActive, only filters whose "_on" is true.
    AnyVector names(bool onlyActive = false) const;
    // The "customFilters" vector.
    const AnyVector& customFilters() const;
    void addCustomFilter(const AnyDict& state);
};

// In and out points of a stream (out points exclusive), kept as media times.
class KXCORE_API InOutPoints {
public:
    InOutPoints() = default;

    void setInPoint(const MediaTime& t);
    void setOutPoint(const MediaTime& t);
    // Adds a range [in, out).
    void add(const MediaTime& in, const MediaTime& out);
    void clear();
    bool isEmpty() const { return m_in.empty() && m_out.empty(); }
    // Valid when there is at least one in point and each range ends after it starts.
    bool isValid() const;
    int size() const { return static_cast<int>(m_in.size() > m_out.size() ? m_in.size() : m_out.size()); }
    // First in point (zero when none) and first out point (zero when none).
    MediaTime inPoint(int i = 0) const;
    MediaTime outPoint(int i = 0) const;
    bool hasOutPoint(int i = 0) const { return i >= 0 && i < static_cast<int>(m_out.size()); }
    // As a vector of pairs of media times {in, out}.
    AnyVector toVector() const;
    static InOutPoints fromVector(const AnyVector& v);

    bool operator==(const InOutPoints& o) const { return m_in == o.m_in && m_out == o.m_out; }
    bool operator!=(const InOutPoints& o) const { return !(*this == o); }

private:
    std::vector<MediaTime> m_in;
    std::vector<MediaTime> m_out;
};
