// kx_mfimport: fills the 77,400-byte stream information record for the first MPEG-1/2
// video stream of a file (a program or transport stream, an elementary stream, a VOB;
// for a DVD ".ifo" the first VOB of its title set). Demuxing is FFmpeg's; the header
// values come from our own bounded reader of the stream's first packets.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "mpegheaders.h"

#define KX_MFIMPORT_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t kRecordSize = 77400;
constexpr size_t kMaxBytes = 8u << 20;      // stream prefix parsed
constexpr int kMaxPackets = 2000;

void putInt(void* record, size_t at, int32_t v)
{
    std::memcpy(static_cast<uint8_t*>(record) + at, &v, sizeof v);
}

void putDouble(void* record, size_t at, double v)
{
    std::memcpy(static_cast<uint8_t*>(record) + at, &v, sizeof v);
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool endsWithIgnoringCase(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i])
            return false;
    return true;
}

// "VTS_01_0.IFO" names the title set whose first VOB is "VTS_01_1.VOB"; empty when the
// name does not follow that form or the VOB is not there.
std::string firstVobOf(const std::string& ifo)
{
    if (ifo.size() < 6 || !endsWithIgnoringCase(ifo, "0.ifo"))
        return std::string();
    const std::string stem = ifo.substr(0, ifo.size() - 5);
    for (const char* tail : {"1.VOB", "1.vob"}) {
        const std::string vob = stem + tail;
        if (exists(vob))
            return vob;
    }
    return std::string();
}

struct Input {
    AVFormatContext* ctx = nullptr;
    ~Input() { avformat_close_input(&ctx); }
};

double nominalRate(int code)
{
    static const double kRates[] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
    return code >= 1 && code <= 8 ? kRates[code] : 0.0;
}

void fillRecord(void* r, const MpegHeaders& h)
{
    putInt(r, 36, 1);
    if (h.width > 0)
        putInt(r, 44, h.width);
    if (h.height > 0)
        putInt(r, 48, h.height);
    putInt(r, 52, h.mpeg2 ? 1 : 0);
    putDouble(r, 56, double(h.bitRateValue) * 400.0);
    const double rate = nominalRate(h.frameRateCode) * (h.frameRateExtN + 1) / (h.frameRateExtD + 1);
    putDouble(r, 64, rate);
    // The rate the pictures stand for once repeated fields or frames are taken out.
    double shown = rate;
    if (h.pictureCount > 0 && (h.repeatedFields > 0 || h.repeatedFrames > 0)) {
        if (h.progressiveSequence)
            shown = rate * h.pictureCount / double(h.pictureCount + h.repeatedFrames);
        else
            shown = rate * 2.0 * h.pictureCount / double(2 * h.pictureCount + h.repeatedFields);
    }
    putDouble(r, 72, shown);
    putInt(r, h.progressiveSequence ? 232 : 200, h.firstRepeats ? 1 : 0);
    putInt(r, 344, h.profile);
    putInt(r, 348, h.level);
    putInt(r, 360, h.pDistance);
    putInt(r, 364, h.gopLength);
    putInt(r, 368, h.closedGop);
    putInt(r, 372, h.aspect);
    putInt(r, 376, h.frameRateCode);
    putInt(r, 384, h.vbvBufferSize);
    putInt(r, 388, h.constrained);
    putInt(r, 396, h.progressiveSequence);
    putInt(r, 400, h.chromaFormat);
    putInt(r, 408, h.frameRateExtN);
    putInt(r, 412, h.frameRateExtD);
    putInt(r, 416, h.videoFormat);
    putInt(r, 420, h.colourDescription ? 1 : 0);
    putInt(r, 424, h.primaries);
    putInt(r, 428, h.transfer);
    putInt(r, 432, h.matrix);
    if (h.displayWidth > 0)
        putInt(r, 436, h.displayWidth);
    if (h.displayHeight > 0)
        putInt(r, 440, h.displayHeight);
    putInt(r, 456, h.vbvDelay);
    putInt(r, 492, h.dcPrecision);
    putInt(r, 496, h.pictureStructure);
    putInt(r, 500, h.topFieldFirst);
    putInt(r, 504, h.framePredFrameDct);
    putInt(r, 512, h.intraVlc);
    putInt(r, 524, h.progressiveFrame);
    putInt(r, 552, h.centreH);
    putInt(r, 564, h.centreV);
    putInt(r, 600, h.dropFrame);
    putInt(r, 604, h.hours);
    putInt(r, 608, h.minutes);
    putInt(r, 612, h.seconds);
    putInt(r, 616, h.pictures);
    for (int i = 0; i < 64; ++i) {
        putInt(r, 628 + 4 * size_t(i), h.intra[i]);
        putInt(r, 884 + 4 * size_t(i), h.nonIntra[i]);
    }
    putInt(r, 1652, h.loadIntra ? 1 : 0);
    putInt(r, 1656, h.loadNonIntra ? 1 : 0);
    putInt(r, 1668, h.qScaleType);
    putInt(r, 1672, h.alternateScan);
    putInt(r, 1676, h.pdeOffsets ? 1 : 0);
    putInt(r, 1680, h.sde ? 1 : 0);
    putInt(r, 1684, h.pde ? 1 : 0);
    putInt(r, 3304, h.mpeg2 ? 2 : 0);
}

} // namespace

KX_MFIMPORT_API void mpegInInfoInit(void* record)
{
    if (record)
        std::memset(record, 0, kRecordSize);
}

// 0 when the file was read (offset 36 tells whether it holds MPEG-1/2 video), 1 when it
// cannot be opened or its video headers are damaged.
KX_MFIMPORT_API int mpegInGetInfo(void* record)
{
    if (!record)
        return 1;
    const char* name = nullptr;
    std::memcpy(&name, record, sizeof name);
    if (!name || !*name)
        return 1;
    std::string path = name;
    if (endsWithIgnoringCase(path, ".ifo")) {
        path = firstVobOf(path);
        if (path.empty())
            return 1;
    }
    Input in;
    if (avformat_open_input(&in.ctx, path.c_str(), nullptr, nullptr) < 0)
        return 1;
    if (avformat_find_stream_info(in.ctx, nullptr) < 0)
        return 1;
    int index = -1;
    for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
        const AVCodecID id = in.ctx->streams[i]->codecpar->codec_id;
        if (id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO) {
            index = int(i);
            break;
        }
    }
    if (index < 0)
        return 0;   // no MPEG-1/2 video: offset 36 stays 0

    std::vector<uint8_t> es;
    AVPacket* pkt = av_packet_alloc();
    int packets = 0;
    while (es.size() < kMaxBytes && packets < kMaxPackets && av_read_frame(in.ctx, pkt) >= 0) {
        if (pkt->stream_index == index) {
            ++packets;
            es.insert(es.end(), pkt->data, pkt->data + std::min<size_t>(size_t(pkt->size), kMaxBytes - es.size()));
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);

    MpegHeaders h;
    parseMpegHeaders(es.data(), es.size(), h);
    if (!h.sequence || !h.picture)
        return 1;
    fillRecord(record, h);
    return 0;
}
