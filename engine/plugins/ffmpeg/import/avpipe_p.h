#pragma once
// Shared by the files of the libavformat import pipes: avpipe.cpp (the "avdec" pipe and
// what the others build on), avpipe_seek.cpp and avpipe_audio.cpp (its seeking and its
// audio), avpipe_subtitles.cpp (subtitle scan, subpicture overlay and text subtitle
// events), rawpipe.cpp ("rawdec") and mj2kpipe.cpp ("mj2kdec").

#include "avpipe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"

namespace kxff {
namespace {

inline std::string averr(int e)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(e, buf, sizeof buf);
    return buf;
}

constexpr int kImxBlanking = 32;

inline double q2d(AVRational r)
{
    return r.den ? static_cast<double>(r.num) / r.den : 0.0;
}

inline bool isTextSubtitle(AVCodecID id)
{
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    return d && (d->props & AV_CODEC_PROP_TEXT_SUB);
}

} // namespace
} // namespace kxff
