// Owning handles of FFmpeg objects.

#include "kxplugcore/avptr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

void KxAvDeleter::operator()(AVFrame* f) const
{
    av_frame_free(&f);
}

void KxAvDeleter::operator()(AVPacket* p) const
{
    av_packet_free(&p);
}

void KxAvDeleter::operator()(AVCodecContext* c) const
{
    avcodec_free_context(&c);
}

void KxAvDeleter::operator()(AVFilterGraph* g) const
{
    avfilter_graph_free(&g);
}

void KxAvDeleter::operator()(SwrContext* s) const
{
    swr_free(&s);
}

void KxAvDeleter::operator()(SwsContext* s) const
{
    sws_freeContext(s);
}

KxAvFrame kxAvFrameAlloc()
{
    return KxAvFrame(av_frame_alloc());
}

KxAvPacket kxAvPacketAlloc()
{
    return KxAvPacket(av_packet_alloc());
}

KxSwrContext kxSwrAlloc(const AVChannelLayout* outLayout, int outFormat, int outRate,
                        const AVChannelLayout* inLayout, int inFormat, int inRate)
{
    // FFmpeg 5.1 declares the layouts non-const; it only reads them.
    SwrContext* s = nullptr;
    if (swr_alloc_set_opts2(&s, const_cast<AVChannelLayout*>(outLayout), static_cast<AVSampleFormat>(outFormat),
                            outRate, const_cast<AVChannelLayout*>(inLayout), static_cast<AVSampleFormat>(inFormat),
                            inRate, 0, nullptr) < 0)
        return nullptr;
    KxSwrContext owned(s);
    if (swr_init(s) < 0)
        return nullptr;
    return owned;
}
