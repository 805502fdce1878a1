// File multiplexing of finished elementary-stream files (no re-encoding) for the MPEG
// program and transport stream and the MP4 multiplexers, written as those multiplexers'
// settings say.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "../averror.h"
#include "kxplugcore/avptr.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "remuxwriter.h"

namespace {

using kxff::avErr;

// Merges one stream from each input file into a single output, ordered by decode time. Each Input
// holds one packet ready; the loop writes the earliest of them and refills that input through
// fetch(), which also supplies the times and durations the merge relies on. The streams are added
// before the header is written, and the first packets are read after it. A static object registers
// the entry point under four multiplexer names.
struct Input {
    KxAvInputContext fmt;
    int index = -1; // the stream read in fmt
    AVStream* out = nullptr;
    KxAvPacket pending;
    bool ended = false;
    int64_t nextDts = AV_NOPTS_VALUE; // in the input's time base
    int64_t size = 0;
};

int fail(KxMuxer* m, const std::string& text)
{
    kx_log()->error("%s: %s", m->name(), text.c_str());
    return -1;
}

// Reads the next packet of the input into `pending` with a decode time; false at the end.
bool fetch(Input& in)
{
    if (in.ended)
        return false;
    KxAvPacket owned = kxAvPacketAlloc();
    AVPacket* p = owned.get();
    if (!p) {
        in.ended = true;
        return false;
    }
    for (;;) {
        const int r = av_read_frame(in.fmt.get(), p);
        if (r < 0) {
            in.ended = true;
            return false;
        }
        if (p->stream_index != in.index) {
            // The packet is reused for the next read, so the data of an unwanted stream is
            // released first.
            av_packet_unref(p);
            continue;
        }
        break;
    }
    // A first packet without a decode time starts at its presentation time; later ones continue
    // where the previous packet ended.
    if (p->dts == AV_NOPTS_VALUE)
        p->dts = p->pts != AV_NOPTS_VALUE && in.nextDts == AV_NOPTS_VALUE ? p->pts : in.nextDts;
    if (p->dts == AV_NOPTS_VALUE)
        p->dts = 0;
    // Decode times must not go back. After a packet at 100 lasting 40, nextDts is 140, so one
    // stamped 120 moves to 140, and a presentation time of 130 is raised with it below.
    if (in.nextDts != AV_NOPTS_VALUE && p->dts < in.nextDts)
        p->dts = in.nextDts;
    if (p->pts == AV_NOPTS_VALUE || p->pts < p->dts)
        p->pts = p->dts;
    int64_t dur = p->duration;
    // A missing duration comes from the frame rate or the audio frame size. In a 1/90000 time
    // base, video at 25 frames a second gives 3600 and 1152 samples at 48000 Hz give 2160.
    if (dur <= 0) {
        const AVStream* st = in.fmt->streams[in.index];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && st->avg_frame_rate.num > 0)
            dur = av_rescale_q(1, av_inv_q(st->avg_frame_rate), st->time_base);
        else if (st->codecpar->frame_size > 0 && st->codecpar->sample_rate > 0)
            dur = av_rescale_q(st->codecpar->frame_size, AVRational{1, st->codecpar->sample_rate}, st->time_base);
        // At least one tick, so that nextDts moves on and two packets never share a decode time.
        if (dur <= 0)
            dur = 1;
        p->duration = dur;
    }
    in.nextDts = p->dts + dur;
    in.pending = std::move(owned);
    return true;
}

// Returns 0 when the file is complete, -1 after a logged failure and 1 when the progress callback
// asks to stop.
int remuxElementary(KxMuxer* muxer, KxFileMuxConfig& cfg, KxBufStream& outStream)
{
    if (cfg.streams.empty())
        return fail(muxer, "no streams to multiplex");

    std::vector<std::unique_ptr<Input>> inputs;
    int64_t totalSize = 0;
    for (const KxElementaryStream& es : cfg.streams) {
        auto in = std::make_unique<Input>();
        const std::string name = es.name.isText() ? es.name.asString() : std::string();
        int r = kxAvOpenInput(in->fmt, name.c_str(), nullptr, nullptr);
        if (r < 0)
            return fail(muxer, "cannot open " + name + ": " + avErr(r));
        in->fmt->flags |= AVFMT_FLAG_GENPTS;
        if ((r = avformat_find_stream_info(in->fmt.get(), nullptr)) < 0)
            return fail(muxer, "cannot read " + name + ": " + avErr(r));
        const AVMediaType want = es.type == KX_STREAM_VIDEO ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
        in->index = av_find_best_stream(in->fmt.get(), want, -1, -1, nullptr, 0);
        if (in->index < 0)
            return fail(muxer, name + " holds no " + (es.type == KX_STREAM_VIDEO ? "video" : "audio") + " stream");
        in->size = in->fmt->pb ? avio_size(in->fmt->pb) : 0;
        // avio_size() gives a negative value where the size is unknown; such an input adds nothing
        // to the total.
        totalSize += std::max<int64_t>(in->size, 0);
        inputs.push_back(std::move(in));
    }

    // The multiplexer's settings (format, rates, delays, end code, index first, title) set
    // up the writer as they do for a transcode.
    std::string err;
    const std::unique_ptr<kxff::RemuxWriter> out = kxff::openRemuxWriter(muxer, outStream, err);
    if (!out)
        return fail(muxer, err);
    for (size_t i = 0; i < inputs.size(); ++i) {
        Input& in = *inputs[i];
        // PID 0 leaves the choice to the multiplexer.
        const int pid = cfg.streams[i].pid > 0 ? cfg.streams[i].pid : 0;
        in.out = out->addStream(in.fmt->streams[in.index], cfg.streams[i].type, pid);
        if (!in.out)
            return fail(muxer, "cannot add a stream");
    }
    if (out->writeHeader(err) != 0)
        return fail(muxer, err);

    // The merge can only choose the earliest packet once each input has offered its first.
    for (auto& in : inputs)
        fetch(*in);
    int lastReport = -1;
    int result = 0;
    for (;;) {
        Input* next = nullptr;
        for (auto& in : inputs) {
            if (!in->pending)
                continue;
            const AVStream* st = in->fmt->streams[in->index];
            // Time bases may differ between inputs: 3600 at 1/90000 equals 40 at 1/1000. On such a
            // tie the strict comparison keeps the input listed first.
            if (!next || av_compare_ts(in->pending->dts, st->time_base, next->pending->dts,
                                       next->fmt->streams[next->index]->time_base) < 0)
                next = in.get();
        }
        if (!next)
            break;
        // The loop counts on this move leaving pending empty: when fetch() then finds nothing
        // more, the input drops out of the merge.
        const KxAvPacket taken = std::move(next->pending);
        AVPacket* p = taken.get();
        p->stream_index = next->out->index;
        // The byte position belonged to the input file and means nothing in the output.
        p->pos = -1;
        if (out->write(p, err) != 0) {
            result = fail(muxer, "cannot write: " + err);
            break;
        }
        fetch(*next);
        if (totalSize > 0 && cfg.progress) {
            int64_t done = 0;
            for (auto& in : inputs)
                done += in->ended ? in->size : (in->fmt->pb ? avio_tell(in->fmt->pb) : 0);
            // Progress is in thousandths of the bytes read, so 3 MB of 4 MB gives 750. It stops at
            // 999 because finish() is still to come.
            const int pm = static_cast<int>(std::min<int64_t>(999, done * 1000 / totalSize));
            if (pm != lastReport) {
                lastReport = pm;
                if (!cfg.progress(cfg.progressCtx, pm)) {
                    result = 1;
                    break;
                }
            }
        }
    }
    // Skipped after a failed write or a stop, so the result already set is the one returned.
    if (result == 0 && out->finish(err) != 0)
        result = fail(muxer, err);
    return result;
}

struct Registrar {
    Registrar()
    {
        for (const char* m : {"mpegtsmux", "mpegpsmux", "mp4mux", "stdmp4mux"})
            kxRegisterElementaryMux(m, remuxElementary);
    }
} registrar;

} // namespace
