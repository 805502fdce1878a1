#pragma once
// Task states over generated clips, for the task, batch and remux tests.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/registry.h"
#include "kxplugcore/task.h"

namespace kxtask {

using kxfix::loadPlugins;

// A clip of `seconds`, 160x120, 25 fps, with a stereo tone.
inline std::string clip(const std::string& name, double seconds, int width = 160, int height = 120)
{
    const std::string d = std::to_string(seconds);
    return kxfix::make(name, {"-f", "lavfi", "-i",
                              "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                  ":rate=25:duration=" + d,
                              "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + d,
                              "-ac", "2", "-c:v", "mpeg4", "-q:v", "5", "-c:a", "pcm_s16le"});
}

inline std::string freshDir(const std::string& name)
{
    const std::string d = kxfix::path(name);
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

// A "TranscodeTask" writing `output` with a built-in profile: one stream record per stream
// of the profile's pipe, segment k reading file k (stream n of the type for output n).
inline KxTaskState makeState(const std::vector<std::string>& segmentFiles, const std::string& output,
                             int profile = 0x1000001)
{
    loadPlugins();
    std::unique_ptr<KxEncodePipe> enc(KxEncodePipe::create());
    enc->applyProfile(profile, 1);
    enc->setParam("filename", Any(output));
    AnyDict encState;
    enc->store(encState);
    AnyVector streams;
    for (int i = 0; i < enc->nrStreams(255); ++i) {
        const int type = enc->streamType(i);
        AnyVector sources;
        for (const std::string& f : segmentFiles)
            sources.append(AnyDict{{"file", Any(f)}, {"stream", Any::pair(type, enc->streamNumber(i))},
                                   {"process", AnyDict()}});
        streams.append(AnyDict{{"type", type}, {"sources", sources}});
    }
    AnyVector files;
    for (const std::string& f : segmentFiles) {
        AnyDict dec;
        if (std::unique_ptr<KxDecodePipe> p{KxDecFactory::decodePipe(Any(f))})
            p->store(dec);
        else
            dec = AnyDict{{"name", "avdec"}};
        files.append(AnyDict{{"filename", Any(f)}, {"decoder", dec}});
    }
    return KxTaskState(AnyDict{{"__version__", "2.0"},
                               {"__class__", "TranscodeTask"},
                               {"filename", Any(output)},
                               {"encoder", encState},
                               {"streams", streams},
                               {"files", files},
                               {"postProcess", Any()}});
}

// Decode times of every packet of one stream, in file order.
inline std::vector<double> packetDts(const std::string& file, const std::string& select)
{
    std::string out;
    kxfix::run({"ffprobe", "-v", "error", "-select_streams", select, "-show_entries", "packet=dts_time",
                "-of", "csv=p=0", file},
               &out);
    std::vector<double> v;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t nl = out.find('\n', pos);
        if (nl == std::string::npos)
            nl = out.size();
        const std::string line = out.substr(pos, nl - pos);
        if (!line.empty() && line != "N/A")
            v.push_back(std::atof(line.c_str()));
        pos = nl + 1;
    }
    return v;
}

}  // namespace kxtask
