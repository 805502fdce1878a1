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
// path. A name as it stands would be read as a protocol where it looks like one
// ("concat:a.mpg|b.mpg", "S01E01:Pilot.mpg", "subfile,,start,0,end,9,,:x.mpg"); the file
// protocol takes every byte after its prefix as the name, "?" and "#" too. A relative
// name stays relative: it is taken from the current folder, however long that folder's
// own path is (the system reads no path longer than 4096 bytes at once), and a playlist
// beside it finds its entries the same way.
inline std::string fileUrl(const std::string& path)
{
    return "file:" + path;
}

// The demuxer options that make FFmpeg read the file it is given as that one file and
// nothing else, added to `opts`: only the file protocol, also for the files a format opens
// beside it (a playlist's entries); a picture's name is that picture's, never a pattern of
// numbered pictures ("photo%1d.jpg", "shot%03d.png") or a glob ("photo*.jpg") that names
// others beside it.
inline void setFileOnly(AVDictionary** opts)
{
    av_dict_set(opts, "protocol_whitelist", "file", 0);
    av_dict_set(opts, "pattern_type", "none", 0);
}

// The same options as setFileOnly as the text of a filter's "format_opts" (the "movie"
// source opens its file through them).
inline const char* fileOnlyFilterOptions()
{
    return "protocol_whitelist=file:pattern_type=none";
}

// The format of the file `path` as its bytes show it, for a name FFmpeg would take for a
// pattern of several pictures ("%d", "*", "?", "[", "{"): FFmpeg chooses its picture-sequence
// reader by such a name alone, before it looks at the file, and would read the picture as
// the type its extension names. Any other name, or one whose bytes no format takes: null
// (FFmpeg probes it as it does every file). `c`: the context the open will use (its stop
// callback), or null.
inline const AVInputFormat* patternNameFormat(const AVFormatContext* c, const std::string& path)
{
    if (path.find_first_of("%*?[{") == std::string::npos)
        return nullptr;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    AVIOContext* pb = nullptr;
    const int r = avio_open2(&pb, fileUrl(path).c_str(), AVIO_FLAG_READ, c ? &c->interrupt_callback : nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0)
        return nullptr;
    // The name as FFmpeg's probes see it, without the characters that make it a pattern:
    // the extension still counts where the bytes alone say too little.
    std::string plain = path;
    for (char& ch : plain)
        if (ch == '%' || ch == '*' || ch == '?' || ch == '[' || ch == '{')
            ch = '_';
    const AVInputFormat* found = nullptr;
    if (av_probe_input_buffer2(pb, &found, plain.c_str(), nullptr, 0, 0) < 0)
        found = nullptr;
    avio_closep(&pb);
    return found;
}

// Opens the local file `path` for reading into `*c` (null, or a context made beforehand,
// which is freed when the open fails, as avformat_open_input does), with `format` (null:
// probed; a name FFmpeg would take for a pattern is probed by its bytes, patternNameFormat)
// and `options` (may be null; what FFmpeg did not take is left in it), as that one file
// (setFileOnly). FFmpeg's result.
inline int openFileInput(AVFormatContext** c, const std::string& path, const AVInputFormat* format,
                         AVDictionary** options)
{
    AVDictionary* own = nullptr;
    AVDictionary** opts = options ? options : &own;
    setFileOnly(opts);
    if (!format)
        format = patternNameFormat(c ? *c : nullptr, path);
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
