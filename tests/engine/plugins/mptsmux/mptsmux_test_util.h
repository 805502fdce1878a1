#pragma once
// Shared helpers of the transport-stream multiplexer tests: the plug-in's codec, assertion
// report counting, feeding buffer streams from FFmpeg-made clips and reading results.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "kx_media_fixtures.h"
#include "kx_read_file.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/registry.h"

namespace mptstest {

// Counts kxAssertFail reports while alive.
class AssertCounter {
public:
    AssertCounter()
    {
        s_count = 0;
        kxSetAssertHook(&AssertCounter::hook);
    }
    ~AssertCounter() { kxSetAssertHook(nullptr); }
    int count() const { return s_count; }
    static std::string last() { return s_last; }

private:
    static void hook(const char*, const char* msg)
    {
        ++s_count;
        s_last = msg ? msg : "";
    }
    static inline int s_count = 0;
    static inline std::string s_last;
};

inline KxModule* module()
{
    static KxModule* m = [] {
        kx_registry()->scanFolder(Any(std::string(KX_TEST_BIN_DIR) + "/plugins"));
        return kx_registry()->module("mptsmux");
    }();
    return m;
}

// A new initialised muxer of the plug-in (deleted with the pointer).
inline std::unique_ptr<KxCodec> newMux()
{
    KxModule* m = module();
    return std::unique_ptr<KxCodec>(m ? m->newCodec() : nullptr);
}

inline KxMuxer* asMuxer(KxCodec* c)
{
    return c ? static_cast<KxMuxer*>(static_cast<KxEncoder*>(c)->getInterface(KX_INTERFACE_MUXER)) : nullptr;
}

inline KxIProgramSetup* programs(KxCodec* c)
{
    return c ? static_cast<KxIProgramSetup*>(static_cast<KxEncoder*>(c)->getInterface(KX_INTERFACE_PROGRAM_SETUP)) : nullptr;
}

inline int streamPid(KxMuxer* m, int type, int index)
{
    Any v;
    m->getStreamParam(type, index, "PID", v);
    return v.isNumber() ? v.asInt() : -1;
}

// Clip: MPEG-2 video 320x240 25 fps (B-frames) and MP2 stereo 48 kHz, 2 s, in a TS.
inline std::string muxClip()
{
    return kxfix::make("mpts_src.ts", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi",
                                       "-i", "sine=frequency=440:duration=2:sample_rate=48000", "-c:v",
                                       "mpeg2video", "-bf", "2", "-g", "12", "-b:v", "1M", "-c:a", "mp2", "-b:a",
                                       "192k", "-ac", "2"});
}

// Two seconds of AVC pictures (640x360, 2 Mbit/s) and an MPEG audio tone.
inline std::string avcClip()
{
    return kxfix::make("mpts_avc.ts", {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=2", "-f", "lavfi",
                                       "-i", "sine=frequency=440:duration=2:sample_rate=48000", "-c:v", "libx264",
                                       "-preset", "ultrafast", "-b:v", "2M", "-c:a", "mp2", "-b:a", "192k", "-ac", "2"});
}

// Puts every packet of the clip's first stream of `mediaType` into `bs` (with its time base)
// and ends the stream: `times` times over, each time after the last (its time stamps moved
// on by the clip's length). Returns the number of packets.
inline int feed(KxBufStream* bs, const std::string& file, AVMediaType mediaType, int times = 1)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0)
        return -1;
    avformat_find_stream_info(fmt, nullptr);
    const int idx = av_find_best_stream(fmt, mediaType, -1, -1, nullptr, 0);
    if (idx < 0) {
        avformat_close_input(&fmt);
        return -1;
    }
    KxStreamFormat f;
    f.type = mediaType == AVMEDIA_TYPE_VIDEO ? KX_STREAM_VIDEO : KX_STREAM_AUDIO;
    f.codec = avcodec_get_name(fmt->streams[idx]->codecpar->codec_id);
    f.timeBase = KxRatio(fmt->streams[idx]->time_base.num, fmt->streams[idx]->time_base.den);
    bs->setFormat(f);
    std::vector<AVPacket*> packets;
    AVPacket* pkt = av_packet_alloc();
    int64_t first = INT64_MAX, end = INT64_MIN;
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == idx) {
            if (pkt->pts != AV_NOPTS_VALUE) {
                first = std::min(first, pkt->pts);
                end = std::max(end, pkt->pts + pkt->duration);
            }
            packets.push_back(av_packet_clone(pkt));
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    const int64_t length = end > first ? end - first : 0;
    int n = 0;
    for (int k = 0; k < times; ++k)
        for (AVPacket* q : packets) {
            const int64_t shift = k * length;
            KxPacket p{q->data, q->size, q->pts == AV_NOPTS_VALUE ? KX_NOPTS : q->pts + shift,
                       q->dts == AV_NOPTS_VALUE ? KX_NOPTS : q->dts + shift, q->duration,
                       (q->flags & AV_PKT_FLAG_KEY) ? KX_PKT_KEY : 0, 0};
            bs->putPacket(p);
            ++n;
        }
    for (AVPacket* q : packets)
        av_packet_free(&q);
    bs->end();
    return n;
}

inline std::vector<uint8_t> readFile(const std::string& path)
{
    return kxfix::wholeFileBytes(path);
}

// Output lines of ffprobe with the given arguments before the file.
inline std::string ffprobe(const std::vector<std::string>& args, const std::string& file)
{
    std::vector<std::string> cmd = {"ffprobe", "-v", "error"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    cmd.push_back(file);
    std::string out;
    kxfix::run(cmd, &out);
    return out;
}

// Decodes every stream of a file; returns ffmpeg's error output (empty when clean) and the
// exit code through `rc`.
inline std::string decodeErrors(const std::string& file, int& rc)
{
    std::string out;
    const std::string log = kxfix::path("decode.log");
    rc = kxfix::run({"sh", "-c", "ffmpeg -nostdin -v error -i \"$1\" -map 0 -f null - 2>\"$2\"", "sh", file, log}, &out);
    return kxfix::wholeFile(log);
}

} // namespace mptstest
