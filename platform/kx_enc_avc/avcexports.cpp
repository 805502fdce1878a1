// The two entry points of the AVC encoder library (KX_AVC_BROADCAST: the broadcast
// build kx_bc_enc_avc). Nothing else leaves the library.

#include "avcpresets.h"

namespace {
#ifdef KX_AVC_BROADCAST
constexpr kxavc::Build kBuild = kxavc::Build::Broadcast;
#else
constexpr kxavc::Build kBuild = kxavc::Build::Standard;
#endif
} // namespace

extern "C" {

// Fills the whole block with the defaults of a preset id for a frame-rate family.
__attribute__((visibility("default"))) int h264OutVideoDefaults(h264_v_settings* settings, int videoType, int pal)
{
    kxavc::presetDefaults(settings, videoType, pal, kBuild);
    return 0;
}

// Checks (and corrects) the block; 0 when valid. The two trailing integers are not used.
__attribute__((visibility("default"))) int h264OutVideoChkSettings(void* (*getRc)(const char*),
                                                                   h264_v_settings* settings, int, int)
{
    return kxavc::checkSettings(getRc, settings, kBuild);
}

} // extern "C"
