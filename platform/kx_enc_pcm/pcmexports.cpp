// The two entry points of the PCM encoder library. Nothing else leaves it.

#include "pcmdefaults.h"

extern "C" {

// Fills the whole block with the defaults of an audio type.
__attribute__((visibility("default"))) int pcmOutAudioDefaults(pcm_a_settings* settings, int audioType)
{
    kxpcm::typeDefaults(settings, audioType);
    return 0;
}

// Checks the block for the audio type and sample rate; 0 when valid. The two trailing
// integers are not used.
__attribute__((visibility("default"))) int pcmOutAudioChkSettings(void* (*getRc)(const char*),
                                                                  pcm_a_settings* settings, int audioType,
                                                                  int sampleRate, int, int)
{
    return kxpcm::checkSettings(getRc, settings, audioType, sampleRate);
}

} // extern "C"
