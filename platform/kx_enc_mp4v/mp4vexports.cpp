// The two entry points of the MPEG-4 part 2 / H.263 encoder library. Nothing else leaves
// the library.

#include "mp4vpresets.h"

extern "C" {

// Fills the whole block with the defaults of a preset id for a frame-rate family.
__attribute__((visibility("default"))) int m4OutVideoDefaults(m4_v_settings* settings, int videoType, int pal)
{
    kxmp4v::presetDefaults(settings, videoType, pal);
    return 0;
}

// Checks (and corrects) the block; 0 when valid. The two trailing integers are not used.
__attribute__((visibility("default"))) int m4OutVideoChkSettings(void* (*getRc)(const char*),
                                                                 m4_v_settings* settings, int, int)
{
    return kxmp4v::checkSettings(getRc, settings);
}

} // extern "C"
