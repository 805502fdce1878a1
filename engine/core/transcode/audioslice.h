#pragma once
// Cutting a piece out of an audio frame and picking its channels (engine-internal).
//
// The transcoder keeps the samples of a range that the output needs and leaves out the
// rest; a link may also map its input channels onto the output's. Works on any FFmpeg
// sample format, packed or planar. Not thread-safe: one per link.

#include <vector>

#include "kxplugcore/avptr.h"

struct AVFrame;

namespace kxtl {

// A new audio frame of `count` samples in the format and rate of `like`, with its channel
// layout (channels 0) or the default layout of `channels`; null when out of memory.
KxAvFrame audioFrameLike(const AVFrame* like, int count, int channels = 0);

class AudioSlicer {
public:
    // Per output channel: its inputs. An empty entry (or one that only names inputs out of
    // range) is silence; several inputs are mixed (summed and clipped). An empty map keeps
    // the input's channels as they are.
    void setChannelMap(std::vector<std::vector<int>> map) { m_map = std::move(map); }
    bool mapsChannels() const { return !m_map.empty(); }

    // A new frame with samples [from, from + count) of `in`, its channels picked by the
    // map; pts is the input's. Null when out of memory.
    KxAvFrame slice(const AVFrame* in, int from, int count) const;

private:
    std::vector<std::vector<int>> m_map;
};

} // namespace kxtl
