// The two entry points of the VC-1 encoder library. Nothing else leaves the library.

#include "vc1presets.h"

extern "C" {

// Fills the whole block with the defaults of a preset id for a frame-rate family.
__attribute__((visibility("default"))) int vc1OutVideoDefaults(vc1_v_settings* settings, int videoType, int pal)
{
    kxvc1::presetDefaults(settings, videoType, pal);
    return 0;
}

// Checks (and corrects) the block; 0 when valid. The two trailing integers are not used.
__attribute__((visibility("default"))) int vc1OutVideoChkSettings(void* (*getRc)(const char*),
                                                                  vc1_v_settings* settings, int, int)
{
    return kxvc1::checkSettings(getRc, settings);
}

} // extern "C"
