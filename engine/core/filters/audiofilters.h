#pragma once
// Audio filter modules of the core (internal declarations).

#include <string>
#include <vector>

#include "kxplugcore/filters.h"
#include "ffgraph.h"

namespace kxf {

// An audio filter over a libavfilter graph (rebuilt when its description changes; what
// the old graph still holds is drained first).
class GraphAudioFilter : public KxFilter {
public:
    GraphAudioFilter() : KxFilter(Audio) {}

protected:
    // The graph for samples shaped like `in`; empty passes them through.
    virtual std::string graphDesc(const AVFrame* in) = 0;
    // The tail that keeps the input's sample format, rate and layout.
    static std::string keepFormat(const AVFrame* in);
    int filterFrame(const AVFrame* in, std::vector<KxAvFrame>& out) override;
    void onReset() override
    {
        m_graph.reset();
        m_next = 0;
    }
    void settingsChanged(const char*) override { m_dirty = true; }

    FfGraph m_graph;
    bool m_dirty = true;
    int64_t m_next = 0;
};

class Avol : public KxFilter {
public:
    Avol();
protected:
    int filterFrame(const AVFrame* in, std::vector<KxAvFrame>& out) override;
};

class Normalizer : public GraphAudioFilter {
public:
    Normalizer();
protected:
    std::string graphDesc(const AVFrame* in) override;
};

class Dynamics : public GraphAudioFilter {
public:
    Dynamics();
protected:
    std::string graphDesc(const AVFrame* in) override;
};

class Adelay : public KxFilter {
public:
    Adelay();
protected:
    int filterFrame(const AVFrame* in, std::vector<KxAvFrame>& out) override;
    void onReset() override
    {
        m_started = false;
        m_toDrop = 0;
    }
private:
    bool m_started = false;
    int64_t m_toDrop = 0;
};

} // namespace kxf
