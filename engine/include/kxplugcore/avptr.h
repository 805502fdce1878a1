#pragma once
// Owning handles of FFmpeg objects: each frees its object with FFmpeg's own free function
// when it goes out of scope, so no early return leaks one.
//
//     KxAvFrame f = kxAvFrameAlloc();          // null when out of memory
//     if (!f || av_frame_ref(f.get(), src) < 0) return -1;
//     hand(f.release());                       // or let it free itself
//
// The deleters live in libkxplugcore (which links FFmpeg); users need FFmpeg's headers
// only for what they do with the objects.

#include <memory>

#include "kxplugcore/kxdefs.h"

struct AVChannelLayout;
struct AVDictionary;
struct AVFormatContext;
struct AVInputFormat;
struct AVIOContext;
struct AVFrame;
struct AVPacket;
struct AVCodecContext;
struct AVFilterGraph;
struct SwrContext;
struct SwsContext;
struct KxOutHandle;

struct KXCORE_API KxAvDeleter {
    void operator()(AVFrame* f) const;
    void operator()(AVPacket* p) const;
    void operator()(AVCodecContext* c) const;
    void operator()(AVFilterGraph* g) const;
    void operator()(SwrContext* s) const;
    void operator()(SwsContext* s) const;
    // A multiplexer's format context (avformat_alloc_output_context2); its I/O stays.
    void operator()(AVFormatContext* c) const;
    // An I/O context of our own (avio_alloc_context): what its buffer still holds is
    // written out, then the buffer and the context are freed.
    void operator()(AVIOContext* io) const;
};

// A demuxer's format context, as avformat_open_input made it: closing closes its input.
struct KXCORE_API KxAvInputCloser {
    void operator()(AVFormatContext* c) const;
};

using KxAvFrame = std::unique_ptr<AVFrame, KxAvDeleter>;
using KxAvPacket = std::unique_ptr<AVPacket, KxAvDeleter>;
using KxAvCodecContext = std::unique_ptr<AVCodecContext, KxAvDeleter>;
using KxAvFilterGraph = std::unique_ptr<AVFilterGraph, KxAvDeleter>;
using KxSwrContext = std::unique_ptr<SwrContext, KxAvDeleter>;
using KxSwsContext = std::unique_ptr<SwsContext, KxAvDeleter>;
using KxAvInputContext = std::unique_ptr<AVFormatContext, KxAvInputCloser>;
using KxAvOutputContext = std::unique_ptr<AVFormatContext, KxAvDeleter>;
using KxAvIoContext = std::unique_ptr<AVIOContext, KxAvDeleter>;

// A new, empty frame or packet; null when out of memory.
KXCORE_API KxAvFrame kxAvFrameAlloc();
KXCORE_API KxAvPacket kxAvPacketAlloc();
// A resampler from one layout, sample format and rate to another, set up and initialised;
// null when FFmpeg refuses the conversion.
// Opens the local file `path` for reading (`format` null: probed) into `ctx`, which may hold
// a context made beforehand (with an interrupt callback, say); FFmpeg's result. On failure
// `ctx` is null. The name is that file's whatever it holds (":", "|", "?", "#"), never a
// protocol of FFmpeg's, and the format may open files only beside it.
KXCORE_API int kxAvOpenInput(KxAvInputContext& ctx, const char* path, const AVInputFormat* format,
                             AVDictionary** options);
// An I/O context writing and seeking through `handle` (which must outlive it), with a
// buffer of 64 KiB; it cannot seek when the handle has no seek function. Null when out of
// memory.
KXCORE_API KxAvIoContext kxAvHandleIo(KxOutHandle* handle);
// The resampler's `matrix`, where given, mixes the channels instead of their speaker names:
// one row per output channel, the gain of each input channel in it.
KXCORE_API KxSwrContext kxSwrAlloc(const AVChannelLayout* outLayout, int outFormat, int outRate,
                                   const AVChannelLayout* inLayout, int inFormat, int inRate,
                                   const double* matrix = nullptr);
