#pragma once
// Project files (.kpj) as the program saves them: real projects over clips made with
// ffmpeg, written by Project::save. The seeds of the project target and the project its
// recipes change.

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "inputfile.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/xmlparser.h"
#include "outputfile.h"
#include "project.h"

namespace kxfuzz {

// The project file's text: the dictionary under its root tag, as the program stores it.
inline std::string projectFile(const AnyDict& dict, const std::string& root = "HalvexProject")
{
    std::string xml;
    XmlParser::toString(xml, dict, root, Any(3));
    return xml;
}

// Clips in `dir`: video, two audio streams and a SubRip track; and
// video with one audio stream. Empty paths when ffmpeg fails. The video is motion JPEG, as
// cameras write it: its decoder starts no threads, so opening and closing a project costs
// the fuzzer little (a decoder with frame threads costs it most of a second under ASan).
inline std::pair<std::string, std::string> projectClips(const std::string& dir)
{
    std::filesystem::create_directories(dir);
    const std::string srt = dir + "/short.srt", avs = dir + "/avs.mkv", av = dir + "/av.mkv";
    std::ofstream(srt, std::ios::trunc) << "1\n00:00:00,100 --> 00:00:00,400\nOnly line\n\n";
    auto make = [](const std::string& out, std::vector<std::string> args) {
        std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
        cmd.insert(cmd.end(), args.begin(), args.end());
        cmd.push_back(out);
        return kxfix::run(cmd) == 0 ? out : std::string();
    };
    return {make(avs, {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.5", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=48000:duration=0.5", "-f", "lavfi", "-i",
                       "sine=frequency=880:sample_rate=48000:duration=0.5", "-i", srt, "-map", "0:v", "-map",
                       "1:a", "-map", "2:a", "-map", "3:s", "-ac", "2", "-c:v", "mjpeg", "-c:a", "pcm_s16le",
                       "-c:s", "srt", "-f", "matroska"}),
            make(av, {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=0.5", "-f", "lavfi", "-i",
                      "sine=frequency=660:sample_rate=44100:duration=0.5", "-c:v", "mjpeg", "-c:a", "pcm_s16le",
                      "-f", "matroska"})};
}

// The saved projects (name, file text) over the clips in `dir`; the engine's plug-ins must
// be loaded. Each project is made by `build` on a fresh project and saved by the program's
// own writer; one that cannot be made is left out.
inline std::vector<std::pair<std::string, std::string>> projectSeeds(const std::string& dir)
{
    const std::pair<std::string, std::string> clips = projectClips(dir);
    const std::string avs = clips.first, av = clips.second;
    std::vector<std::pair<std::string, std::string>> out;
    if (avs.empty() || av.empty())
        return out;
    auto open = [](Project& p, const std::string& path) -> InputFile* {
        KxDecodePipe* pipe = KxDecFactory::decodePipe(Any(path));
        if (!pipe)
            return nullptr;
        auto* f = new InputFile(pipe);
        p.inputFiles()->append(f);
        return f;
    };
    auto seed = [&](const char* name, const std::function<bool(Project&)>& build) {
        Project p;
        if (!build(p))
            return;
        AnyDict dict;
        p.save(dict);
        out.emplace_back(name, projectFile(dict));
    };
    // Two inputs; video with in/out points, chapters, filters and a subtitle overlay; audio
    // from each file, one with a channel map; a user preset and a post-process command.
    seed("full.kpj", [&](Project& p) {
        InputFile* f = open(p, avs);
        InputFile* g = open(p, av);
        if (!f || !g || p.target()->setBuiltinPreset(0x1000001, -1) != 0)
            return false;
        // The preset's video stream takes the source; the audio streams are added.
        OutputStream* v = p.target()->stream(KX_STREAM_VIDEO, 0);
        OutputStream* a = p.target()->addStream(g->stream(KX_STREAM_AUDIO, 0));
        OutputStream* a2 = p.target()->addStream(f->stream(KX_STREAM_AUDIO, 1));
        if (!v || !a || !a2 || v->setSource(f->stream(KX_STREAM_VIDEO, 0)) != 0)
            return false;
        InOutPoints points;
        points.add(MediaTime::fromSeconds(0.1), MediaTime::fromSeconds(0.3));
        points.add(MediaTime::fromSeconds(0.35), MediaTime::fromSeconds(0.45));
        v->source(0)->setInOutPoints(points);
        v->source(0)->setInOutPointsEnabled(true);
        v->source(0)->setChapterPoints(AnyVector{Any(5), Any(10)});
        v->source(0)->setFilters(
            AnyDict{{"flipper", Any(AnyDict{{"_on", Any(1)}})}, {"customFilters", Any(AnyVector())}});
        v->setOverlay(f->stream(KX_STREAM_SUBPIC, 0), 0);
        if (a2->encoder() && a2->channels() == 2)
            a2->source(0)->setAudioChannelMap(a2->encoder()->name(), 2, AnyVector{Any(1), Any(0)});
        p.target()->setPostProcess(Any("echo %o"));
        p.target()->setFilename(Any(dir + "/out.mpg"));
        p.target()->switchToUser(KxPreset(p.target()->encodePipe(), Any("My preset"), true));
        return true;
    });
    // The older project kind: its input files only.
    AnyDict full;
    if (!out.empty() && XmlParser::fromString(out.front().second, full) == 0)
        out.emplace_back("old.kpj", projectFile(AnyDict{{"inputFiles", full.get("inputFiles")}}, "KxProject"));
    // One input feeding two audio streams (two clones of the file) in another container.
    seed("clones.kpj", [&](Project& p) {
        InputFile* g = open(p, av);
        if (!g || p.target()->setBuiltinPreset(0x1000030, -1) != 0)
            return false;
        p.target()->addStream(g->stream(KX_STREAM_AUDIO, 0));
        p.target()->addStream(g->stream(KX_STREAM_AUDIO, 0));
        p.target()->setFilename(Any(dir + "/out.mp4"));
        return true;
    });
    // A project without input files.
    seed("empty.kpj", [](Project&) { return true; });
    return out;
}

} // namespace kxfuzz
