// Times one transcode through the engine: kxbench <profile> <input> <output>
// <profile> is an output profile code (hex or decimal). Prints the wall time in seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/kxutil.h"
#include "kxplugcore/registry.h"
#include "kxplugcore/transcoder.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: kxbench <profile> <input> <output>\n");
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
    return 0;
}
