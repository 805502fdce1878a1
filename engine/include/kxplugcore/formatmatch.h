#pragma once
// Matching an encoder's format to a source stream: the parts named by the flags are
// taken over from the source where the encoder (and the preset's limits) allow them.

#include "kxplugcore/kxdefs.h"

class KxCodec;
class KxDecodePipe;
class KxPreset;

class KXCORE_API KxFormatMatcher {
public:
    enum Flags {
        Pal = 0x1, // handled by the caller
        Dimensions = 0x2,
        Framerate = 0x4,
        VideoBitrate = 0x8,
        Aspect = 0x10,
        Channels = 0x1000,
        Samplerate = 0x2000,
        AudioBitrate = 0x4000,
        BitsPerSample = 0x8000,
    };
    // reserved: pass 0. The preset (may be null) is kept for its limits.
    KxFormatMatcher(int flags, int reserved, const KxPreset* preset);
    KxFormatMatcher(int flags, int reserved, const KxPreset& preset) : KxFormatMatcher(flags, reserved, &preset) {}

    // The number of encoder parameters changed, or -1 without source or encoder.
    int matchVideo(KxDecodePipe* src, int number, KxCodec* encoder);
    int matchAudio(KxDecodePipe* src, int number, KxCodec* encoder);

private:
    int m_flags;
    const KxPreset* m_preset;
};
