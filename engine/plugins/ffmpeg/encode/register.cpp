// Registration of the encoder modules of the FFmpeg plug-in.

#include "blockcodec.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/registry.h"
#include "videoenc.h"

namespace {

// Encoders: one row each, in registry order.
const KxModuleRow kEncodeModules[] = {
    {"mpegvenc", "MPEG-1/2 video encoder", KX_MODULE_VENC, "MPEG-1/2 Video", kxff::newMpegVEnc},
    {"h264venc", "AVC/H.264 video encoder", KX_MODULE_VENC, "AVC/H.264 Video", kxff::newH264VEnc},
    {"stdh264venc", "AVC/H.264 video encoder (standard)", KX_MODULE_VENC, "AVC/H.264 Video (Standard)", kxff::newH264VEnc},
    {"bch264venc", "AVC/H.264 video encoder (broadcast)", KX_MODULE_VENC, "AVC/H.264 Video (Broadcast)", kxff::newH264VEnc},
    {"mpeg4venc", "MPEG-4 part 2 video encoder", KX_MODULE_VENC, "MPEG-4 Video", kxff::newMpeg4VEnc},
    {"vc1venc", "VC-1 video encoder", KX_MODULE_VENC, "VC-1 Video", kxff::newVc1VEnc},
    {"stdvc1venc", "VC-1 video encoder (standard)", KX_MODULE_VENC, "VC-1 Video (Standard)", kxff::newVc1VEnc},
    {"mj2kvenc", "Motion JPEG 2000 video encoder", KX_MODULE_VENC, "Motion JPEG 2000", kxff::newMj2kVEnc},
    {"rawvenc", "Uncompressed video", KX_MODULE_VENC, "Uncompressed Video", kxff::newRawVEnc},
    {"mpegaenc", "MPEG-1/2 audio encoder", KX_MODULE_AENC, "MPEG Audio", kxff::newMpegAEnc},
    {"mpegpcmenc", "PCM audio encoder", KX_MODULE_AENC, "PCM Audio", kxff::newPcmAEnc},
    {"aacaenc", "AAC audio encoder", KX_MODULE_AENC, "AAC Audio", kxff::newAacAEnc},
    {"ddproaenc", "Dolby Digital audio encoder", KX_MODULE_AENC, "Dolby Digital", kxff::newDdProAEnc},
    {"ddplusproaenc", "Dolby Digital Plus audio encoder", KX_MODULE_AENC, "Dolby Digital Plus", kxff::newDdPlusProAEnc},
    {"rawaenc", "Uncompressed audio", KX_MODULE_AENC, "Uncompressed Audio", kxff::newRawAEnc},
};

} // namespace

// Several rows share one factory: the three AVC names all reach newH264VEnc() and both VC-1 names
// newVc1VEnc(). The factories take no argument, so a new encoder starts with the same block
// whichever name was asked for.
void kxffRegisterEncodeModules(KxPlugin& plugin)
{
    // Covers the modules that addModules() hands back for this table; the block codecs are
    // registered after the loop, so neither step below reaches them.
    for (KxFactoryModule* m : plugin.addModules(kEncodeModules)) {
        // Audio rows skip this, as a picture format means nothing to them. Both formats are planar
        // 4:2:0 and differ only in the order of the chroma planes; H264VEnc::fourccs() returns the
        // same pair in the same order.
        if (m->type() == KX_MODULE_VENC)
            m->setAttr("inFOURCC", AnyVector{Any(static_cast<int>(KX_FOURCC_I420)),
                                             Any(static_cast<int>(KX_FOURCC_YV12))});
        // Outside the if, so audio modules get it too, and after setAttr(), so the format list is
        // already in place when a video module's defaults are frozen.
        m->freezeDefaults();
    }
    kxffRegisterBlockCodecs(plugin);
}
