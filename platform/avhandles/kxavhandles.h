#pragma once
// Owning handles of FFmpeg objects for the outside-library stand-ins, which do not link the
// engine: each frees its object with FFmpeg's own function when it goes out of scope, so no
// early return leaks one.
//
//     kxav::Packet pkt(av_packet_alloc());     // null when out of memory
//     if (!pkt || av_new_packet(pkt.get(), n) < 0) return false;
//
// Header only: the library using it links FFmpeg itself. The engine opens the files it is
// given through openFileInput too, so a name means the same file everywhere.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "kxutil/kxfourcc.h"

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

// `url` opened for reading with `format` (null: the format FFmpeg probes); null when it
// cannot be opened. For devices and other inputs named in FFmpeg's terms; a file a user
// named is opened with openFile.
inline Input openInput(const char* url, const AVInputFormat* format = nullptr)
{
    AVFormatContext* c = nullptr;
    return Input(avformat_open_input(&c, url, format, nullptr) < 0 ? nullptr : c);
}

// The URL that makes FFmpeg read the local file `path` and nothing else: "file:" and the
// absolute path. A name as it stands would be read as a protocol where it looks like one
// ("concat:a.mpg|b.mpg", "S01E01:Pilot.mpg", "subfile,,start,0,end,9,,:x.mpg"); the file
// protocol takes every byte after its prefix as the name, "?" and "#" too. A relative
// name is taken from the current folder (as it stands when that cannot be read).
inline std::string fileUrl(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return "file:" + path;
    std::vector<char> dir(4096);
    while (!::getcwd(dir.data(), dir.size())) {
        if (errno != ERANGE || dir.size() > (size_t(1) << 20))
            return "file:" + path;
        dir.resize(dir.size() * 2);
    }
    const std::string folder(dir.data());
    return "file:" + folder + (folder.size() > 1 ? "/" : "") + path;
}

// Opens the local file `path` for reading into `*c` (null, or a context made beforehand,
// which is freed when the open fails, as avformat_open_input does), with `format` (null:
// probed) and `options` (may be null; what FFmpeg did not take is left in it). Only the
// file protocol is allowed, also for the files a format opens beside it (a playlist's
// entries, say). FFmpeg's result.
inline int openFileInput(AVFormatContext** c, const std::string& path, const AVInputFormat* format,
                         AVDictionary** options)
{
    AVDictionary* own = nullptr;
    AVDictionary** opts = options ? options : &own;
    av_dict_set(opts, "protocol_whitelist", "file", 0);
    const int r = avformat_open_input(c, fileUrl(path).c_str(), format, opts);
    av_dict_free(&own);
    return r;
}

// The local file `path` opened for reading (openFileInput); null when it cannot be opened.
inline Input openFile(const std::string& path, const AVInputFormat* format = nullptr)
{
    AVFormatContext* c = nullptr;
    return Input(openFileInput(&c, path, format, nullptr) < 0 ? nullptr : c);
}

// FOURCC codes and the pixel formats they stand for. The first entry of a pixel format is
// the FOURCC reported for it; 'YV12' is I420 with its chroma planes swapped.
struct FourccFormat {
    uint32_t fourcc;
    AVPixelFormat format;
};
inline constexpr FourccFormat kFourccFormats[] = {
    {KX_FOURCC_I420, AV_PIX_FMT_YUV420P},
    {kxFourcc('I', 'Y', 'U', 'V'), AV_PIX_FMT_YUV420P},
    {KX_FOURCC_YV12, AV_PIX_FMT_YUV420P},
    {KX_FOURCC_YUY2, AV_PIX_FMT_YUYV422},
    {kxFourcc('Y', 'U', 'Y', 'V'), AV_PIX_FMT_YUYV422},
    {KX_FOURCC_UYVY, AV_PIX_FMT_UYVY422},
    {KX_FOURCC_BGR3, AV_PIX_FMT_BGR24},
    {KX_FOURCC_BGR4, AV_PIX_FMT_BGRA},
    {kxFourcc('B', 'G', 'R', 'U'), AV_PIX_FMT_BGR0},
    {kxFourcc('A', 'R', 'G', 'B'), AV_PIX_FMT_ARGB},
    {kxFourcc('B', 'G', 'R', '6'), AV_PIX_FMT_BGR48LE},
    {KX_FOURCC_Y422, AV_PIX_FMT_YUV422P},
    {KX_FOURCC_Y444, AV_PIX_FMT_YUV444P},
    {kxFourcc('Y', '8', '0', '0'), AV_PIX_FMT_GRAY8},
    {kxFourcc('N', 'V', '1', '2'), AV_PIX_FMT_NV12},
};

// The pixel format of a FOURCC; AV_PIX_FMT_NONE when it has none.
inline AVPixelFormat pixelFormatOf(uint32_t fourcc)
{
    for (const FourccFormat& m : kFourccFormats)
        if (m.fourcc == fourcc)
            return m.format;
    return AV_PIX_FMT_NONE;
}

// The FOURCC reported for a pixel format; 0 when it has none.
inline uint32_t fourccOf(AVPixelFormat format)
{
    for (const FourccFormat& m : kFourccFormats)
        if (m.format == format)
            return m.fourcc;
    return 0;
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

} // namespace kxav
