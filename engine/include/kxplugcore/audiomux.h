#pragma once
// Audio channel mapping: which input channels feed each output channel of an audio
// encoder. The channel map handed to the transcoder (ProcessParams::setAudioChannelMap)
// has one entry per output channel: the input channel index that feeds it, -1 for
// silence, or, when several inputs are mixed into it, a vector of their indexes.

#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/kxdefs.h"

class KxCodec;
class KxDecodePipe;
typedef KxCodec KxAudioEncoder;

class KXCORE_API AudioMuxer {
public:
    AudioMuxer() = default;

    // With a map: that map (entries beyond the input channels are dropped). Without one:
    // the default for audio stream `stream` of the pipe: outputs take the inputs of the
    // same index; one input feeds every output; surplus inputs are not used.
    // 0, or -1 without pipe / channels.
    int init(KxDecodePipe* pipe, KxAudioEncoder* encoder, int outChannels, const AnyVector* map,
             int stream);
    // The same for a known input channel count.
    int initCounts(int inChannels, int outChannels, const AnyVector* map = nullptr);

    int nrInChannels() const { return m_in; }
    int nrOutChannels() const { return static_cast<int>(m_map.size()); }
    bool isConnected(int input, int output) const;
    int connect(int input, int output);
    int disconnect(int input, int output);
    AnyVector connectedTo(int output) const;
    // The map as described at the top of this file.
    AnyVector channelMap() const;

private:
    int m_in = 0;
    std::vector<std::vector<int>> m_map;
};
