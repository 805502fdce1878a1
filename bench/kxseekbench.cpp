// Times frame-exact seeks: kxseekbench <file> [targets] [seed]
// The same seeded random targets go, one after the other, through the engine's decode pipe
// (seekFrame) and through a small libav driver that knows every clean key picture of the
// file beforehand (read once before the clock starts) and goes straight to the last one at
// or before the target, decoding from there with the pictures that nothing refers to left
// out until the target: the key-first limit. Both sides decode with the same threading.
// Each target's two pictures are compared (a seek that gives another picture than the
// driver's is counted as a mismatch). After each seek the engine steps one frame forward,
// back to the target, and one frame back before it: each step's time is given in
// frame-decode times (the median time of one decodeFrame in a sequential run).
// Prints one line per figure ("name value"), read by bench/seek.sh.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "kxplugcore/decodepipe.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/registry.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Whether a packet flagged as key starts a clean decode: MPEG-1/2 video by the coding type
// of its first picture header, H.264 and HEVC by the parser (an IDR or recovery point
// coded as an intra picture); other codecs by the flag alone.
bool cleanStart(AVCodecParserContext* parser, AVCodecContext* pctx, AVCodecID id, const AVPacket* p)
{
    if (id == AV_CODEC_ID_MPEG2VIDEO || id == AV_CODEC_ID_MPEG1VIDEO) {
        for (int i = 0; i + 5 < p->size; ++i)
            if (p->data[i] == 0 && p->data[i + 1] == 0 && p->data[i + 2] == 1 && p->data[i + 3] == 0)
                return ((p->data[i + 5] >> 3) & 7) == 1;
        return false;
    }
    if (!parser)
        return true;
    uint8_t* out = nullptr;
    int outSize = 0;
    parser->pict_type = AV_PICTURE_TYPE_NONE;
    parser->key_frame = -1;
    av_parser_parse2(parser, pctx, &out, &outSize, p->data, p->size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    return parser->key_frame == 1 && parser->pict_type == AV_PICTURE_TYPE_I;
}

struct Driver {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    int vi = -1;
    AVRational tb{1, 1};
    AVRational frameDur{1, 25};
    int64_t firstPts = 0;
    bool byBytes = false;
    struct Key {
        int64_t pts, dts, pos;
    };
    std::vector<Key> keys; // in presentation order

    ~Driver()
    {
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
    }

    bool open(const char* file)
    {
        if (avformat_open_input(&fmt, file, nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0)
            return false;
        vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (vi < 0)
            return false;
        const AVStream* st = fmt->streams[vi];
        tb = st->time_base;
        AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        frameDur = av_inv_q(av_d2q(av_q2d(rate), 1 << 20));
        const char* n = fmt->iformat->name;
        byBytes = std::strcmp(n, "mpeg") == 0 || std::strcmp(n, "mpegts") == 0;
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, st->codecpar);
        dec->pkt_timebase = tb;
        dec->thread_count = 0;
        dec->thread_type = FF_THREAD_FRAME; // as the engine's pipe
        if (avcodec_open2(dec, codec, nullptr) < 0)
            return false;
        pkt = av_packet_alloc();
        frame = av_frame_alloc();
        // Every clean key picture of the file.
        AVCodecParserContext* parser = av_parser_init(st->codecpar->codec_id);
        AVCodecContext* pctx = avcodec_alloc_context3(nullptr);
        avcodec_parameters_to_context(pctx, st->codecpar);
        if (parser)
            parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == vi && (pkt->flags & AV_PKT_FLAG_KEY) && pkt->pts != AV_NOPTS_VALUE &&
                cleanStart(parser, pctx, st->codecpar->codec_id, pkt))
                keys.push_back({pkt->pts, pkt->dts, pkt->pos});
            av_packet_unref(pkt);
        }
        av_parser_close(parser);
        avcodec_free_context(&pctx);
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.pts < b.pts; });
        if (keys.empty())
            return false;
        // The first picture's time, as the engine takes it.
        go(keys.front());
        firstPts = AV_NOPTS_VALUE;
        while (firstPts == AV_NOPTS_VALUE && av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == vi) {
                avcodec_send_packet(dec, pkt);
                if (avcodec_receive_frame(dec, frame) == 0)
                    firstPts = frame->best_effort_timestamp;
                av_frame_unref(frame);
            }
            av_packet_unref(pkt);
        }
        return firstPts != AV_NOPTS_VALUE;
    }

    void go(const Key& k)
    {
        if (byBytes)
            av_seek_frame(fmt, -1, k.pos, AVSEEK_FLAG_BYTE);
        else
            av_seek_frame(fmt, vi, k.dts != AV_NOPTS_VALUE ? k.dts : k.pts, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(dec);
    }

    // Picture n in `frame`; false when there is none.
    bool seek(int64_t n)
    {
        const int64_t target = firstPts + av_rescale_q(n, frameDur, tb);
        auto it = std::upper_bound(keys.begin(), keys.end(), target,
                                   [](int64_t t, const Key& k) { return t < k.pts; });
        if (it == keys.begin())
            return false;
        const Key& k = *std::prev(it);
        go(k);
        bool started = false, flushed = false;
        for (;;) {
            int r = avcodec_receive_frame(dec, frame);
            if (r == 0) {
                const int64_t ts = frame->best_effort_timestamp;
                if (ts != AV_NOPTS_VALUE && ts >= target) {
                    dec->skip_frame = AVDISCARD_DEFAULT;
                    return ts == target;
                }
                av_frame_unref(frame);
                continue;
            }
            if (r == AVERROR_EOF || (r != AVERROR(EAGAIN)))
                break;
            if (flushed)
                break;
            if (av_read_frame(fmt, pkt) < 0) {
                avcodec_send_packet(dec, nullptr);
                flushed = true;
                continue;
            }
            if (pkt->stream_index == vi) {
                if (!started)
                    started = pkt->pts == k.pts;
                if (started) {
                    dec->skip_frame = pkt->pts != AV_NOPTS_VALUE && pkt->pts < target ? AVDISCARD_NONREF
                                                                                      : AVDISCARD_DEFAULT;
                    avcodec_send_packet(dec, pkt);
                }
            }
            av_packet_unref(pkt);
        }
        dec->skip_frame = AVDISCARD_DEFAULT;
        return false;
    }
};

bool samePicture(const KxFrame& k, const AVFrame* f)
{
    if (k.width(0) != f->width || k.height(0) != f->height)
        return false;
    for (int p = 0; p < 3; ++p) {
        const int w = k.width(p), h = k.height(p);
        for (int y = 0; y < h; ++y)
            if (std::memcmp(k.plane(p) + static_cast<ptrdiff_t>(y) * k.stride(p),
                            f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p], static_cast<size_t>(w)) != 0)
                return false;
    }
    return true;
}

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5));
    return v[i];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kxseekbench <file> [targets] [seed]\n");
        return 2;
    }
    const char* file = argv[1];
    const int count = argc > 2 ? std::atoi(argv[2]) : 100;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 0)) : 1u;
    av_log_set_level(AV_LOG_ERROR);
    AnyDict start;
    start.set("userSettingsDir", ".KXHalvex2");
    init_wrapper(&start);
    kx_registry()->scanFolder(Any(KxFile::joinPath(KxUtil::libraryPath(), "plugins")));

    std::unique_ptr<KxDecodePipe> pipe(KxDecFactory::decodePipe(Any(file)));
    if (!pipe || !pipe->enableStream(1, 0)) {
        std::fprintf(stderr, "cannot open %s: %s\n", file, KxDecFactory::lastError().c_str());
        return 1;
    }
    Driver drv;
    if (!drv.open(file)) {
        std::fprintf(stderr, "the libav driver cannot read %s\n", file);
        return 1;
    }
    const int64_t frames = pipe->nrFrames(0);
    if (frames < 3) {
        std::fprintf(stderr, "%s: too few frames\n", file);
        return 1;
    }
    // One frame's decode: sequential decodeFrame from the middle of the file.
    std::vector<double> decode;
    pipe->seekFrame(frames / 2, 0);
    for (int i = 0; i < 100; ++i) {
        const auto t0 = Clock::now();
        if (pipe->decodeFrame(0) != 0)
            break;
        decode.push_back(msSince(t0));
    }
    const double frameMs = quantile(decode, 0.5);

    std::mt19937 rng(seed);
    std::uniform_int_distribution<int64_t> pick(1, frames - 2);
    std::vector<double> engine, limit, forward, back, backBefore;
    int mismatches = 0, engineFailed = 0, driverFailed = 0;
    for (int i = 0; i < count; ++i) {
        const int64_t n = pick(rng);
        auto t0 = Clock::now();
        const int er = pipe->seekFrame(n, 0);
        engine.push_back(msSince(t0));
        t0 = Clock::now();
        const bool dok = drv.seek(n);
        limit.push_back(msSince(t0));
        KxFrame* cur = pipe->currentFrame(0);
        if (er != 0 || !cur || cur->position != n) {
            ++engineFailed;
            std::fprintf(stderr, "engine: frame %" PRId64 ": result %d, position %" PRId64 "\n", n, er,
                         cur ? cur->position : int64_t(-1));
        }
        if (!dok) {
            ++driverFailed;
            std::fprintf(stderr, "driver: frame %" PRId64 " not found\n", n);
        }
        if (er == 0 && dok && cur && !samePicture(*cur, drv.frame)) {
            ++mismatches;
            std::fprintf(stderr, "frame %" PRId64 ": the engine's picture differs from the driver's\n", n);
        }
        av_frame_unref(drv.frame);
        // Steps from the position sought.
        t0 = Clock::now();
        pipe->seekFrame(n + 1, 0);
        forward.push_back(msSince(t0) / frameMs);
        t0 = Clock::now();
        pipe->seekFrame(n, 0);
        back.push_back(msSince(t0) / frameMs);
        t0 = Clock::now();
        pipe->seekFrame(n - 1, 0);
        backBefore.push_back(msSince(t0) / frameMs);
    }
    std::printf("frames %" PRId64 "\n", frames);
    std::printf("keys %zu\n", drv.keys.size());
    std::printf("frame_ms %.3f\n", frameMs);
    std::printf("engine_median %.2f\nengine_p95 %.2f\n", quantile(engine, 0.5), quantile(engine, 0.95));
    std::printf("limit_median %.2f\nlimit_p95 %.2f\n", quantile(limit, 0.5), quantile(limit, 0.95));
    std::printf("step_forward %.2f\nstep_back %.2f\nstep_back_before %.2f\n", quantile(forward, 0.5),
                quantile(back, 0.5), quantile(backBefore, 0.5));
    std::printf("step_forward_p95 %.2f\nstep_back_p95 %.2f\nstep_back_before_p95 %.2f\n", quantile(forward, 0.95),
                quantile(back, 0.95), quantile(backBefore, 0.95));
    std::printf("mismatches %d\nengine_failed %d\ndriver_failed %d\n", mismatches, engineFailed, driverFailed);
    return 0;
}
