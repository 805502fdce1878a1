#pragma once
// libavfilter graphs behind the filter modules (internal to the core).

#include <string>
#include <vector>

#include "kxplugcore/avptr.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
}

namespace kxf {

// Clamps a value into what an FFmpeg filter option accepts (its AVOption minimum and
// maximum). Every value handed to a libavfilter graph goes through here.
double ffClamp(const char* filter, const char* option, double value);

// Escapes a text for use as an option value inside a filter-graph description.
std::string ffEscape(const std::string& text);

// One graph with a main input "in" (a buffer or abuffer source), optional extra video
// inputs fed once each, and one output.
class FfGraph {
public:
    FfGraph() = default;
    ~FfGraph() { reset(); }
    FfGraph(const FfGraph&) = delete;
    FfGraph& operator=(const FfGraph&) = delete;

    // Builds `desc` (labels: [in] main input, [x0], [x1]... extra inputs, [out] output)
    // for frames shaped like `shape` with time base 1/1000. Extra inputs are pictures
    // that stay for every frame. Returns 0 or an AVERROR; err receives a text.
    int build(const std::string& desc, const AVFrame* shape, const std::vector<const AVFrame*>& extra,
              std::string& err);
    bool isBuilt() const { return m_graph != nullptr; }
    const std::string& desc() const { return m_desc; }
    // True when a frame of that shape fits the built graph.
    bool matches(const AVFrame* f) const;
    // Pushes a frame (null: end of stream); 0 or an AVERROR.
    int push(const AVFrame* f);
    // Pulls every frame ready into out (owned by the caller).
    int pullAll(std::vector<KxAvFrame>& out);
    int command(const char* target, const char* cmd, const char* arg);
    void reset();

private:
    KxAvFilterGraph m_graph;
    AVFilterContext* m_src = nullptr;
    AVFilterContext* m_sink = nullptr;
    std::string m_desc;
    bool m_audio = false;
    int m_w = 0, m_h = 0, m_fmt = -1, m_rate = 0, m_channels = 0;
};

// True for planar 8-bit YUV or grey formats that the plain-code filters handle.
bool isPlanar8(int pixFmt);
// Chroma shifts of a pixel format.
void chromaShift(int pixFmt, int& sx, int& sy);
// A new writable video frame of w x h (null when out of memory).
KxAvFrame newVideoFrame(int pixFmt, int w, int h, int align = 32);

// Per-sample access to audio frames of the common formats.
double sampleAt(const AVFrame* f, int ch, int i);
void setSample(AVFrame* f, int ch, int i, double v);
KxAvFrame newAudioFrame(const AVFrame* shape, int samples);

} // namespace kxf
