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
struct AVFrame;
struct AVPacket;
struct AVCodecContext;
struct AVFilterGraph;
struct SwrContext;
struct SwsContext;

struct KXCORE_API KxAvDeleter {
    void operator()(AVFrame* f) const;
    void operator()(AVPacket* p) const;
    void operator()(AVCodecContext* c) const;
    void operator()(AVFilterGraph* g) const;
    void operator()(SwrContext* s) const;
    void operator()(SwsContext* s) const;
};

using KxAvFrame = std::unique_ptr<AVFrame, KxAvDeleter>;
using KxAvPacket = std::unique_ptr<AVPacket, KxAvDeleter>;
using KxAvCodecContext = std::unique_ptr<AVCodecContext, KxAvDeleter>;
using KxAvFilterGraph = std::unique_ptr<AVFilterGraph, KxAvDeleter>;
using KxSwrContext = std::unique_ptr<SwrContext, KxAvDeleter>;
using KxSwsContext = std::unique_ptr<SwsContext, KxAvDeleter>;

// A new, empty frame or packet; null when out of memory.
KXCORE_API KxAvFrame kxAvFrameAlloc();
KXCORE_API KxAvPacket kxAvPacketAlloc();
// A resampler from one layout, sample format and rate to another, set up and initialised;
// null when FFmpeg refuses the conversion.
KXCORE_API KxSwrContext kxSwrAlloc(const AVChannelLayout* outLayout, int outFormat, int outRate,
                                   const AVChannelLayout* inLayout, int inFormat, int inRate);
