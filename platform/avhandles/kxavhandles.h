#pragma once
// Owning handles of FFmpeg objects for the outside-library stand-ins, which do not link the
// engine: each frees its object with FFmpeg's own function when it goes out of scope, so no
// early return leaks one.
//
//     kxav::Packet pkt(av_packet_alloc());     // null when out of memory
//     if (!pkt || av_new_packet(pkt.get(), n) < 0) return false;
//
// Header only: the library using it links FFmpeg itself.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace kxav {

struct Free {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
    void operator()(SwrContext* s) const { swr_free(&s); }
    void operator()(SwsContext* s) const { sws_freeContext(s); }
    // A demuxer's context, as avformat_open_input made it.
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

using Frame = std::unique_ptr<AVFrame, Free>;
using Packet = std::unique_ptr<AVPacket, Free>;
using CodecContext = std::unique_ptr<AVCodecContext, Free>;
using Parser = std::unique_ptr<AVCodecParserContext, Free>;
using Resampler = std::unique_ptr<SwrContext, Free>;
using Scaler = std::unique_ptr<SwsContext, Free>;
using Input = std::unique_ptr<AVFormatContext, Free>;

// `url` opened for reading with the format FFmpeg probes; null when it cannot be opened.
inline Input openInput(const char* url)
{
    AVFormatContext* c = nullptr;
    return Input(avformat_open_input(&c, url, nullptr, nullptr) < 0 ? nullptr : c);
}

// A decoder context of `codec`, set up by `setUp(AVCodecContext*)` and opened; null when
// the codec is missing or refuses.
template <class SetUp>
CodecContext openDecoder(const AVCodec* codec, SetUp setUp)
{
    CodecContext ctx(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!ctx)
        return nullptr;
    setUp(ctx.get());
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return nullptr;
    return ctx;
}

}  // namespace kxav
