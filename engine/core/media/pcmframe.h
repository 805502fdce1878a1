#pragma once
// PCM buffers as audio frames (engine-internal).

#include "kxplugcore/avptr.h"
#include "kxplugcore/frame.h"

// The samples of `pcm` as an audio frame of the matching packed format (8, 16 or 32 bits)
// and the default layout of its channel count; null when out of memory. The frame's pts
// is left to the caller.
KxAvFrame kxPcmFrame(const KxPcm& pcm);
