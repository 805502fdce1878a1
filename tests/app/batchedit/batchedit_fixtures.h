#pragma once
// Clips, task states and waiting helpers shared by the batch and watch-folder tests.

#include <QCoreApplication>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/task.h"
#include "outputfile.h"

namespace kxbatch {

constexpr int kMpeg1Profile = 0x1000001;   // MPEG-1 program stream: quick to encode

// A clip of `seconds` at 160x120, 25 fps, with a stereo tone.
inline std::string clip(const std::string& name, double seconds)
{
    const std::string d = std::to_string(seconds);
    return kxfix::make(name, {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=" + d, "-f",
                              "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + d, "-ac",
                              "2", "-c:v", "mpeg4", "-q:v", "5", "-c:a", "pcm_s16le"});
}

inline std::string freshDir(const std::string& name)
{
    const std::string d = kxfix::path(name);
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

// The project output's task record (as the main window makes it for a watch: flags 0)
// for a built-in profile.
// With module names, the multiplexer and then the first video stream's encoder are switched.
inline AnyDict outputTemplate(int profile = kMpeg1Profile, const char* videoEncoder = nullptr,
                              const char* muxer = nullptr)
{
    kxfix::loadPlugins();
    OutputFile out;
    if (out.setBuiltinPreset(profile, -1) != 0)
        return AnyDict();
    if (muxer && out.setMuxer(muxer) != 0)
        return AnyDict();
    if (videoEncoder && (!out.stream(1, 0) || out.setCodec(out.stream(1, 0), videoEncoder, -1) != 0))
        return AnyDict();
    AnyDict task;
    out.save(task, 0, nullptr);
    return task;
}

// A batch task: video 0 and audio 0 of `input` into `output`.
inline KxTaskState taskFor(const std::string& input, const std::string& output, int profile = kMpeg1Profile)
{
    kxfix::loadPlugins();
    std::unique_ptr<KxEncodePipe> enc(KxEncodePipe::create());
    enc->applyProfile(profile, 1);
    enc->setParam("filename", Any(output));
    AnyDict encState;
    enc->store(encState);
    AnyVector streams;
    for (int i = 0; i < enc->nrStreams(255); ++i) {
        const int type = enc->streamType(i);
        AnyVector sources;
        sources.append(AnyDict{{"file", Any(input)}, {"stream", Any::pair(type, enc->streamNumber(i))},
                               {"process", AnyDict()}});
        streams.append(AnyDict{{"type", type}, {"sources", sources}});
    }
    AnyDict dec;
    if (std::unique_ptr<KxDecodePipe> p{KxDecFactory::decodePipe(Any(input))})
        p->store(dec);
    AnyVector files;
    files.append(AnyDict{{"filename", Any(input)}, {"decoder", dec}});
    return KxTaskState(AnyDict{{"__version__", "2.0"},
                               {"__class__", "TranscodeTask"},
                               {"filename", Any(output)},
                               {"encoder", encState},
                               {"streams", streams},
                               {"files", files}});
}

// Runs the event loop until `done` holds (false after `ms`).
inline bool waitFor(const std::function<bool()>& done, int ms = 60000)
{
    return QTest::qWaitFor(done, ms);
}

}  // namespace kxbatch
