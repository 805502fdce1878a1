// The import modules of the FFmpeg plug-in.

#include "avpipe.h"
#include "kxplugcore/registry.h"
#include "p2pipe.h"
#include "testgen.h"

namespace {

AnyVector exts(std::initializer_list<const char*> list)
{
    AnyVector v;
    for (const char* e : list)
        v.append(Any(e));
    return v;
}

template <class Pipe>
KxModule* importModule(const char* name, const char* desc, const AnyVector& e, int priority)
{
    auto* m = new KxSimpleModule<Pipe>(name, desc, KX_MODULE_DECODER);
    m->setAttr("exts", Any(e));
    m->setAttr("priority", Any(priority));
    m->setAttr("disabled", Any(0));
    m->setAttr("internal", Any(0));
    return m;
}

}  // namespace

void kxffRegisterImportModules(KxPlugin& p)
{
    KxModule* general = importModule<kxff::AvPipe>(
        "avimport", "Media files (FFmpeg)",
        exts({"mpg", "mpeg", "m2p", "vob", "ps", "ts", "m2ts", "mts", "tp", "trp", "mp4", "m4v",
              "mov", "qt", "3gp", "mxf", "avi", "wav", "m2v", "mpv", "m1v", "264", "h264", "avc",
              "265", "hevc", "mp2", "mpa", "mp3", "ac3", "aac", "m4a", "mkv", "dv", "srt", "sub",
              "*"}),
        50);
    // Import options the user may change (module overrides).
    general->setAttr("removeIMXTopBlanking", Any(0));
    general->setAttr("joinMonoStreams", Any(0));
    general->setAttr("preferredSampleFormat", Any(0));
    p.addModule(general);

    KxModule* raw = importModule<kxff::RawPipe>("rawdec", "Raw video", exts({"yuv", "raw", "rgb"}), 80);
    p.addModule(raw);

    KxModule* mj2 = importModule<kxff::Mj2kPipe>("mj2kdec", "Motion JPEG 2000",
                                                 exts({"mj2", "mjp2"}), 40);
    p.addModule(mj2);

    // P2 clips: the clip file opens the clip's video and audio essence files together.
    KxModule* p2 = importModule<kxff::P2Pipe>("p2import", "P2 clips", exts({"xml"}), 50);
    p2->setAttr("joinMonoStreams", Any(0));
    p.addModule(p2);

    KxModule* gen = importModule<kxff::TestGenPipe>("testgen", "Test generator", AnyVector(), 100);
    gen->setAttr("internal", Any(1));
    p.addModule(gen);

    for (KxModule* m : {general, raw, mj2, p2, gen})
        m->freezeDefaults();
}
