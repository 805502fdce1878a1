// Times one transcode through the engine: kxbench <profile> <input> <output>
// <profile> is an output profile code (hex or decimal). Prints the wall time in seconds on
// the first line, then the ffmpeg command-line arguments that set up the same encoders (the
// encoders' "_ffmpegArgs": video first, then audio), one argument per line.
// kxbench --preset <profile> <name> <file.kps> writes a user preset file holding one preset
// of that profile, for timing kxhalvex_cli in preset mode.
// kxbench --batch <tasks> <profile> <input> <folder> <file.kbl> writes a batch list of that
// many tasks, each writing the input into a file of its own in the folder.
// kxbench --builtins lists the built-in presets whose modules are loaded, one a line: the
// profile code, its multiplexer's module name, the file extensions of its output and the
// preset's name, tab-separated.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "kxplugcore/batch.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/registry.h"
#include "kxplugcore/task.h"
#include "kxplugcore/transcoder.h"

namespace {

int writePreset(const char* profileText, const char* name, const char* file)
{
    const int profile = static_cast<int>(std::strtol(profileText, nullptr, 0));
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    if (pipe->applyProfile(profile, 1) != 0) {
        std::fprintf(stderr, "profile 0x%x: %s\n", profile, pipe->errorDesc());
        return 1;
    }
    KxUserPresets presets;
    presets.append(KxPreset(pipe.get(), Any(name), true));
    if (presets.save(Any(file)) != 0) {
        std::fprintf(stderr, "cannot write %s\n", file);
        return 1;
    }
    return 0;
}

// A batch list of `count` tasks, each writing `input` with the profile into a file of its
// own in `folder` (none of which exists), as the batch window saves one.
int writeBatch(const char* countText, const char* profileText, const char* input, const char* folder,
               const char* file)
{
    const int count = static_cast<int>(std::strtol(countText, nullptr, 0));
    const int profile = static_cast<int>(std::strtol(profileText, nullptr, 0));
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(input)));
    if (pipe->applyProfile(profile, 1) != 0 || !in) {
        std::fprintf(stderr, "cannot set up profile 0x%x for %s\n", profile, input);
        return 1;
    }
    AnyDict decoder;
    in->store(decoder);
    auto stream = [&](int type) {
        AnyDict source{{"file", Any(input)}, {"stream", Any::pair(type, 0)}, {"process", Any(AnyDict())}};
        return Any(AnyDict{{"type", Any(type)}, {"sources", Any(AnyVector{Any(source)})}});
    };
    KxBatchList list;
    for (int i = 0; i < count; ++i) {
        const std::string out = std::string(folder) + "/task_" + std::to_string(i) + ".mpg";
        pipe->setParam("filename", Any(out));
        AnyDict encoder;
        pipe->store(encoder);
        AnyDict task{{"__version__", Any("2.0")},
                     {"__class__", Any("TranscodeTask")},
                     {"filename", Any(out)},
                     {"encoder", Any(encoder)},
                     {"streams", Any(AnyVector{stream(KX_STREAM_VIDEO), stream(KX_STREAM_AUDIO)})},
                     {"files", Any(AnyVector{Any(AnyDict{{"filename", Any(input)}, {"decoder", Any(decoder)}})})}};
        list.append(KxTaskState(task));
    }
    if (list.save(Any(file)) != 0) {
        std::fprintf(stderr, "cannot write %s\n", file);
        return 1;
    }
    return 0;
}

// The built-in presets, each as its PAL set-up gives it (the multiplexer, the extensions).
int listBuiltins()
{
    KxPresetMgr* mgr = kxPresetMgr();
    for (int i = 0; i < mgr->nrBuiltinPresets(); ++i) {
        const KxPreset p = mgr->builtinPreset(i);
        std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
        if (!p.isValid() || p.apply(pipe.get(), KX_MODE_PAL) != 0)
            continue;
        const Any ext = pipe->getParam("extension");
        std::printf("0x%x\t%s\t%s\t%s\n", p.profile(), pipe->muxer() ? pipe->muxer()->name() : "",
                    ext.isText() ? ext.asString().c_str() : "", p.name().c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--preset") {
        AnyDict start;
        start.set("userSettingsDir", ".KXHalvex2");
        init_wrapper(&start);
        kx_registry()->scanFolder(Any(KxFile::joinPath(KxUtil::libraryPath(), "plugins")));
        return writePreset(argv[2], argv[3], argv[4]);
    }
    if (argc == 2 && std::string(argv[1]) == "--builtins") {
        AnyDict start;
        start.set("userSettingsDir", ".KXHalvex2");
        init_wrapper(&start);
        kx_registry()->scanFolder(Any(KxFile::joinPath(KxUtil::libraryPath(), "plugins")));
        kxPresetMgr()->refresh();
        return listBuiltins();
    }
    if (argc == 7 && std::string(argv[1]) == "--batch") {
        AnyDict start;
        start.set("userSettingsDir", ".KXHalvex2");
        init_wrapper(&start);
        kx_registry()->scanFolder(Any(KxFile::joinPath(KxUtil::libraryPath(), "plugins")));
        return writeBatch(argv[2], argv[3], argv[4], argv[5], argv[6]);
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: kxbench <profile> <input> <output>\n"
                             "       kxbench --preset <profile> <name> <file.kps>\n"
                             "       kxbench --batch <tasks> <profile> <input> <folder> <file.kbl>\n"
                             "       kxbench --builtins\n");
        return 2;
    }
    const int profile = static_cast<int>(std::strtol(argv[1], nullptr, 0));
    AnyDict start;
    start.set("userSettingsDir", ".KXHalvex2");
    init_wrapper(&start);
    kx_registry()->scanFolder(Any(KxFile::joinPath(KxUtil::libraryPath(), "plugins")));

    std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(argv[2])));
    if (!in) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[2], KxDecFactory::lastError().c_str());
        return 1;
    }
    std::unique_ptr<KxEncodePipe> out(KxEncodePipe::create());
    if (out->applyProfile(profile, 1) != 0) {
        std::fprintf(stderr, "profile 0x%x: %s\n", profile, out->errorDesc());
        return 1;
    }
    out->setParam("filename", Any(argv[3]));

    KxTranscoder t;
    t.setEncoder(out.get());
    if (t.link(in.get(), 1, 0, 0, ProcessParams()) < 0 ||
        (in->nrStreams(2) > 0 && out->nrStreams(2) > 0 && t.link(in.get(), 2, 0, 0, ProcessParams()) < 0)) {
        std::fprintf(stderr, "link: %s\n", t.errorDesc());
        return 1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = t.transcode(true);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0) {
        std::fprintf(stderr, "transcode failed: %s\n", t.errorDesc());
        return 1;
    }
    std::printf("%.3f\n", secs);
    for (KxCodec* e : {out->videoEncoder(0), out->audioEncoder(0)})
        if (e) {
            const Any args = e->getParam("_ffmpegArgs");
            if (args.type() == Any::Vector)
                for (const Any& a : args.asVector())
                    std::printf("%s\n", a.asString().c_str());
        }
    return 0;
}
