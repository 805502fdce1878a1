// The two entry points of the MPEG audio encoder library. Nothing else leaves it.

#include "mpadefaults.h"

extern "C" {

// Fills the whole block with the defaults of an audio type.
__attribute__((visibility("default"))) int mpegOutAudioDefaults(mpeg_a_settings* settings, int audioType)
{
    kxmpa::typeDefaults(settings, audioType);
    return 0;
}

// Checks the block for the audio type and sample rate; 0 when valid. The two trailing
// integers are not used.
__attribute__((visibility("default"))) int mpegOutAudioChkSettings(void* (*getRc)(const char*),
                                                                   mpeg_a_settings* settings, int audioType,
                                                                   int sampleRate, int, int)
{
    return kxmpa::checkSettings(getRc, settings, audioType, sampleRate);
}

} // extern "C"
