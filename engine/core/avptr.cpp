// Owning handles of FFmpeg objects.

#include "kxplugcore/avptr.h"

#include "filters/avfilterlib.h"
#include "kxavhandles.h"
#include "kxio/iohandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Releases FFmpeg objects through the matching library calls and builds the handles that take
// several steps to set up. Each deleter overload serves one type, so the owning pointer frees its
// object by going out of scope. An opened input goes to KxAvInputCloser, which also closes it,
// while a plain format context is only freed. An output context keeps a bare pointer to its
// KxOutHandle, which must outlive it.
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
    // A graph exists only where the library could be loaded.
    if (const kxf::AvFilterLib* lib = g ? kxf::avfilterLib() : nullptr)
        lib->graph_free(&g);
}

void KxAvDeleter::operator()(SwrContext* s) const
{
    swr_free(&s);
}

void KxAvDeleter::operator()(SwsContext* s) const
{
    sws_freeContext(s);
}

void KxAvDeleter::operator()(AVFormatContext* c) const
{
    avformat_free_context(c);
}

void KxAvDeleter::operator()(AVIOContext* io) const
{
    if (!io)
        return;
    // Pushes the buffered bytes out through writeHandle, so the KxOutHandle must still be alive
    // here.
    avio_flush(io);
    // avio_context_free leaves the buffer alone, and FFmpeg may have replaced the one first given,
    // so the current one is freed through the context.
    av_freep(&io->buffer);
    avio_context_free(&io);
}

void KxAvInputCloser::operator()(AVFormatContext* c) const
{
    avformat_close_input(&c);
}

int kxAvOpenInput(KxAvInputContext& ctx, const char* path, const AVInputFormat* format, AVDictionary** options)
{
    // avformat_open_input frees a context it was given when it fails.
    AVFormatContext* c = ctx.release();
    const int r = kxav::openFileInput(&c, path ? path : "", format, options);
    ctx.reset(r < 0 ? nullptr : c);
    return r;
}

namespace {

int writeHandle(void* opaque, uint8_t* buf, int size)
{
    auto* h = static_cast<KxOutHandle*>(opaque);
    return h->write(h->opaque, buf, size);
}

int64_t seekHandle(void* opaque, int64_t offset, int whence)
{
    auto* h = static_cast<KxOutHandle*>(opaque);
    // A size query, not a move; -1 tells FFmpeg the size is not known.
    if (whence & AVSEEK_SIZE)
        return -1;
    return h->seek(h->opaque, offset, whence & ~AVSEEK_FORCE);
}

} // namespace

KxAvIoContext kxAvHandleIo(KxOutHandle* handle)
{
    constexpr int kBufferSize = 65536;
    auto* buf = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buf)
        return nullptr;
    KxAvIoContext io(avio_alloc_context(buf, kBufferSize, 1, handle, nullptr, writeHandle,
                                        handle->seek ? seekHandle : nullptr));
    // A failed call has not taken the buffer; after a success the deleter frees it.
    if (!io)
        av_free(buf);
    return io;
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
                        const AVChannelLayout* inLayout, int inFormat, int inRate, const double* matrix)
{
    // FFmpeg 5.1 declares the layouts non-const; it only reads them.
    SwrContext* s = nullptr;
    if (swr_alloc_set_opts2(&s, const_cast<AVChannelLayout*>(outLayout), static_cast<AVSampleFormat>(outFormat),
                            outRate, const_cast<AVChannelLayout*>(inLayout), static_cast<AVSampleFormat>(inFormat),
                            inRate, 0, nullptr) < 0)
        return nullptr;
    // Owned from here on, so the failure returns below free it.
    KxSwrContext owned(s);
    // Must come before swr_init. The stride is the input channel count: with 2 inputs, the second
    // output's weights start at index 2.
    if (matrix && swr_set_matrix(s, matrix, inLayout->nb_channels) < 0)
        return nullptr;
    if (swr_init(s) < 0)
        return nullptr;
    return owned;
}
