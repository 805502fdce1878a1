// The import modules of the FFmpeg plug-in.

#include "avpipe.h"
#include "kxplugcore/registry.h"
#include "p2pipe.h"
#include "testgen.h"

#include <iterator>
#include <vector>

namespace {

AnyVector exts(std::initializer_list<const char*> list)
{
    AnyVector v;
    for (const char* e : list)
        v.append(Any(e));
    return v;
}

// Import modules: one row each, in registry order.
const KxModuleRow kImportModules[] = {
    {"avimport", "Media files (FFmpeg)", KX_MODULE_DECODER, nullptr, kxCodecFactory<kxff::AvPipe>},
    {"rawdec", "Raw video", KX_MODULE_DECODER, nullptr, kxCodecFactory<kxff::RawPipe>},
    {"mj2kdec", "Motion JPEG 2000", KX_MODULE_DECODER, nullptr, kxCodecFactory<kxff::Mj2kPipe>},
    // P2 clips: the clip file opens the clip's video and audio essence files together.
    {"p2import", "P2 clips", KX_MODULE_DECODER, nullptr, kxCodecFactory<kxff::P2Pipe>},
    {"testgen", "Test generator", KX_MODULE_DECODER, nullptr, kxCodecFactory<kxff::TestGenPipe>},
};

// The attributes every import module has: its file extensions and priority.
void setImportAttrs(KxModule* m, const AnyVector& e, int priority)
{
    m->setAttr("exts", Any(e));
    m->setAttr("priority", Any(priority));
    m->setAttr("disabled", Any(0));
    m->setAttr("internal", Any(0));
}

} // namespace

void kxffRegisterImportModules(KxPlugin& p)
{
    const std::vector<KxFactoryModule*> m = p.addModules(kImportModules);
    if (m.size() != std::size(kImportModules))
        return;
    KxModule* general = m[0];
    setImportAttrs(general,
                   exts({"mpg", "mpeg", "m2p", "vob", "ps", "ts", "m2ts", "mts", "tp", "trp", "mp4", "m4v",
                         "mov", "qt", "3gp", "mxf", "avi", "wav", "m2v", "mpv", "m1v", "264", "h264", "avc",
                         "265", "hevc", "mp2", "mpa", "mp3", "ac3", "aac", "m4a", "mkv", "dv", "srt", "sub",
                         "*"}),
                   50);
    // Import options the user may change (module overrides).
    general->setAttr("removeIMXTopBlanking", Any(0));
    general->setAttr("joinMonoStreams", Any(0));
    general->setAttr("preferredSampleFormat", Any(0));
    setImportAttrs(m[1], exts({"yuv", "raw", "rgb"}), 80);
    setImportAttrs(m[2], exts({"mj2", "mjp2"}), 40);
    setImportAttrs(m[3], exts({"xml"}), 50);
    m[3]->setAttr("joinMonoStreams", Any(0));
    setImportAttrs(m[4], AnyVector(), 100);
    m[4]->setAttr("internal", Any(1));
    for (KxModule* x : m)
        x->freezeDefaults();
}
