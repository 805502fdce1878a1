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
