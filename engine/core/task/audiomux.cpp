// Audio channel maps.

#include "kxplugcore/audiomux.h"

#include <algorithm>

#include "kxplugcore/codec.h"
#include "kxplugcore/decodepipe.h"

// Keeps, for each output channel, the sorted list of input channels mixed into it. init finds the
// number of inputs from the pipe or from the map and passes it to initCounts, which sizes m_in and
// m_map and fills them from the map or a default. connect and disconnect then edit these lists,
// and channelMap writes them out in the form initCounts reads.
int AudioMuxer::init(KxDecodePipe* pipe, KxAudioEncoder*, int outChannels, const AnyVector* map,
                     int stream)
{
    int in = 0;
    if (pipe) {
        const int s = stream >= 0 ? stream : 0;
        const Any ch = pipe->audioParam(s, "channels");
        in = ch.isNumber() ? ch.asInt() : 0;
    } else if (map) {
        // Without a pipe the map itself tells the inputs used.
        for (const Any& e : *map) {
            // Inputs count from 0, so the count is the highest number plus one: the map 0, {2, 3}
            // gives 4, and a silent -1 adds nothing.
            if (e.isNumber())
                in = std::max(in, e.asInt() + 1);
            else if (e.type() == Any::Vector)
                for (const Any& x : e.asVector())
                    in = std::max(in, x.asInt() + 1);
        }
    }
    return initCounts(in, outChannels, map);
}

int AudioMuxer::initCounts(int inChannels, int outChannels, const AnyVector* map)
{
    m_in = std::max(0, inChannels);
    m_map.assign(std::max(0, outChannels), {});
    // The old map is already gone at this point: a failed call leaves the outputs without inputs.
    if (m_in <= 0 || outChannels <= 0)
        return -1;
    if (map) {
        // Outputs beyond the map's end stay silent, surplus map entries are ignored, and inputs
        // out of range are dropped without an error.
        for (int o = 0; o < outChannels && o < map->size(); ++o) {
            const Any& e = (*map)[o];
            if (e.isNumber()) {
                if (e.asInt() >= 0 && e.asInt() < m_in)
                    m_map[o].push_back(e.asInt());
            } else if (e.type() == Any::Vector) {
                // connect() drops repeats and sorts, so {1, 0, 1} is stored as 0, 1.
                for (const Any& x : e.asVector())
                    if (x.isNumber() && x.asInt() >= 0 && x.asInt() < m_in)
                        connect(x.asInt(), o);
            }
        }
        return 0;
    }
    // A single input feeds all outputs. With 2 inputs and 4 outputs this loop gives 0, 1, 1, 1,
    // and the loop below empties the last two.
    for (int o = 0; o < outChannels; ++o)
        m_map[o].push_back(m_in == 1 ? 0 : std::min(o, m_in - 1));
    // More outputs than inputs: the outputs beyond the inputs stay silent.
    if (m_in > 1)
        for (int o = m_in; o < outChannels; ++o)
            m_map[o].clear();
    return 0;
}

bool AudioMuxer::isConnected(int input, int output) const
{
    if (output < 0 || output >= nrOutChannels())
        return false;
    const auto& v = m_map[output];
    return std::find(v.begin(), v.end(), input) != v.end();
}

int AudioMuxer::connect(int input, int output)
{
    if (input < 0 || input >= m_in || output < 0 || output >= nrOutChannels())
        return -1;
    if (!isConnected(input, output)) {
        m_map[output].push_back(input);
        std::sort(m_map[output].begin(), m_map[output].end());
    }
    return 0;
}

int AudioMuxer::disconnect(int input, int output)
{
    if (output < 0 || output >= nrOutChannels())
        return -1;
    // Removing an input that is not connected changes nothing and still returns 0.
    auto& v = m_map[output];
    v.erase(std::remove(v.begin(), v.end(), input), v.end());
    return 0;
}

AnyVector AudioMuxer::connectedTo(int output) const
{
    AnyVector out;
    if (output >= 0 && output < nrOutChannels())
        for (int i : m_map[output])
            out.append(i);
    return out;
}

AnyVector AudioMuxer::channelMap() const
{
    AnyVector out;
    for (const auto& v : m_map) {
        // An output without inputs becomes -1, one input a plain number, several a nested list:
        // {0}, {}, {0, 1} gives 0, -1, {0, 1}.
        if (v.empty()) {
            out.append(-1);
        } else if (v.size() == 1) {
            out.append(v[0]);
        } else {
            AnyVector mix;
            for (int i : v)
                mix.append(i);
            out.append(mix);
        }
    }
    return out;
}
