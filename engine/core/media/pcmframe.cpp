// PCM buffers as audio frames.

#include "pcmframe.h"

#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

KxAvFrame kxPcmFrame(const KxPcm& pcm)
{
    // The width picks the sample format, for example 4 bytes S32 and 1 byte U8.
    const int bps = pcm.bytesPerSample();
    KxAvFrame f = kxAvFrameAlloc();
    if (!f)
        return nullptr;
    f->nb_samples = pcm.samples;
    f->sample_rate = pcm.sampleRate();
    f->format = bps == 4 ? AV_SAMPLE_FMT_S32 : bps == 1 ? AV_SAMPLE_FMT_U8
                                                        : AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&f->ch_layout, pcm.channels());
    // The buffer is sized from sample count, format and channel layout, so all three must be set
    // first.
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    // Packed formats interleave the channels in the first plane, so one copy is enough.
    std::memcpy(f->data[0], pcm.ptr(0), static_cast<size_t>(pcm.samples2bytes(pcm.samples)));
    return f;
}
