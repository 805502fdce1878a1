// kx_mfimport: fills the 77,400-byte stream information record for the first MPEG-1/2
// video stream and the first audio stream of a file (a program or transport stream, an
// elementary stream, a VOB; for a DVD ".ifo" the first VOB of its title set). Demuxing
// is FFmpeg's; the header values come from our own bounded readers of the streams' first
// packets.
//
// Record fields read by the settings dialogs (int32 unless said otherwise):
//   32 the stream kind (StreamKind below); 36 whether MPEG-1/2 video was found;
//   3304 a type code: the video's type (0 MPEG-1, 2 MPEG-2; 1 in a VideoCD stream, 3 in
//        a SuperVCD stream, 4 in a stream with DVD navigation packets), or without video
//        0 for audio at 32, 44.1 or 48 kHz and 2 for lower rates;
//   the first audio stream: 128 an audio stream was analysed, 140 sample rate (Hz),
//        148 bits per sample (0 when the codec has none), 156 channel mode (the MPEG
//        audio header's, else 3 for one channel and 0 for more), 3232 channels;
//   MPEG audio (3320 set): its first frame header's layer 3260, protection bit 3264,
//        bitrate index 3268, sampling frequency code 3272, padding 3276, private bit
//        3280, mode extension 3284, copyright 3288, original 3292, emphasis 3296;
//   PCM with a stream descriptor (20048 set): format 20056 (4 DVD LPCM, 13 HDMV LPCM,
//        10 AES3), emphasis 20060, mute 20064, word length code 20068 (0 16, 1 20,
//        2 24 bit), sampling frequency code 20072, channels - 1 20076, dynamic range
//        control 20080 (DVD LPCM: from the packet header; else 128, no gain change);
//   20992 set for audio without such a descriptor (MPEG audio, AC-3, anything else).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "audioheaders.h"
#include "kxavhandles.h"
#include "mpegheaders.h"

#define KX_MFIMPORT_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t kRecordSize = 77400;
constexpr size_t kMaxBytes = 8u << 20; // stream prefix parsed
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

// What kind of stream a file holds (record offset 32).
enum StreamKind {
    KIND_VIDEO_ES = 0,      // elementary video
    KIND_MPEG1_SYSTEM = 1,  // MPEG-1 system stream
    KIND_MPEG2_PROGRAM = 2, // MPEG-2 program stream
    KIND_TS_188 = 3,        // transport stream, 188-byte packets
    KIND_AUDIO_ES = 4,      // elementary audio
    KIND_OTHER = 5,         // another container
    KIND_TS_192 = 6,        // transport stream, 192-byte packets
};

// What the first bytes of a file tell of its multiplex.
struct Multiplex {
    bool ts188 = false, ts192 = false;
    bool pack = false; // starts with an MPEG pack header
    bool mpeg2Pack = false;
    bool packs2324 = false;     // every pack seen starts 2324 bytes after the one before
    bool dvdNavigation = false; // private stream 2 (navigation) packets
};

bool syncEvery(const std::vector<uint8_t>& b, size_t first, size_t step)
{
    if (b.size() < first + 4 * step)
        return false;
    for (size_t at = first; at + step <= b.size() && at < first + 16 * step; at += step)
        if (b[at] != 0x47)
            return false;
    return true;
}

bool startCode(const std::vector<uint8_t>& b, size_t at, uint8_t code)
{
    return at + 4 <= b.size() && b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1 && b[at + 3] == code;
}

// The first `bytes` of a file (fewer when it is shorter; none when it cannot be read).
std::vector<uint8_t> readPrefix(const std::string& path, size_t bytes)
{
    std::vector<uint8_t> b(bytes);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    b.resize(std::fread(b.data(), 1, b.size(), f));
    std::fclose(f);
    return b;
}

Multiplex sniff(const std::string& path)
{
    Multiplex m;
    const std::vector<uint8_t> b = readPrefix(path, 256 * 1024);
    m.ts188 = syncEvery(b, 0, 188);
    m.ts192 = !m.ts188 && syncEvery(b, 4, 192);
    m.pack = startCode(b, 0, 0xBA) && b.size() > 4;
    if (!m.pack)
        return m;
    m.mpeg2Pack = (b[4] & 0xC0) == 0x40;
    size_t previous = 0;
    int packs = 0;
    bool all2324 = true;
    for (size_t at = 1; at + 4 <= b.size(); ++at) {
        if (startCode(b, at, 0xBF))
            m.dvdNavigation = true;
        if (startCode(b, at, 0xBA)) {
            all2324 = all2324 && at - previous == 2324;
            previous = at;
            ++packs;
        }
    }
    m.packs2324 = packs > 0 && all2324;
    return m;
}

// Raw video bitstreams; "mpeg" here names an MPEG video stream without pack headers.
bool isElementaryVideoFormat(const char* name)
{
    if (std::strstr(name, "video"))
        return true;
    for (const char* n : {"mpeg", "h264", "hevc", "m4v", "vc1", "mjpeg"})
        if (std::strcmp(name, n) == 0)
            return true;
    return false;
}

bool isElementaryAudioFormat(const char* name)
{
    for (const char* n : {"mp3", "mp2", "ac3", "eac3", "aac", "dts", "truehd", "mlp", "flac"})
        if (std::strcmp(name, n) == 0)
            return true;
    return false;
}

StreamKind kindOf(const Multiplex& m, const AVFormatContext* ctx)
{
    if (m.ts188)
        return KIND_TS_188;
    if (m.ts192)
        return KIND_TS_192;
    if (m.pack)
        return m.mpeg2Pack ? KIND_MPEG2_PROGRAM : KIND_MPEG1_SYSTEM;
    const char* name = ctx->iformat ? ctx->iformat->name : "";
    if (ctx->nb_streams == 1 && ctx->streams[0]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        isElementaryVideoFormat(name))
        return KIND_VIDEO_ES;
    if (ctx->nb_streams == 1 && isElementaryAudioFormat(name))
        return KIND_AUDIO_ES;
    return KIND_OTHER;
}

// The video type of the multiplexed formats that fix one: VideoCD and SuperVCD by their
// 2324-byte packs, DVD by its navigation packets; else the stream's own.
int videoTypeOf(const Multiplex& m, bool mpeg2)
{
    if (m.pack && !m.mpeg2Pack && m.packs2324)
        return 1;
    if (m.pack && m.mpeg2Pack && m.packs2324)
        return 3;
    if (m.pack && m.mpeg2Pack && m.dvdNavigation)
        return 4;
    return mpeg2 ? 2 : 0;
}

double nominalRate(int code)
{
    static const double kRates[] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
    return code >= 1 && code <= 8 ? kRates[code] : 0.0;
}

void fillRecord(void* r, const MpegHeaders& h, const Multiplex& m)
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
    putInt(r, 3304, videoTypeOf(m, h.mpeg2));
}

// Reads the video stream's first bytes (up to kMaxBytes or kMaxPackets packets) and the
// audio stream's first packet; either index may be -1. False when no packet can be had.
bool readPackets(AVFormatContext* ctx, int video, int audio, std::vector<uint8_t>& es,
                 std::vector<uint8_t>& firstAudio)
{
    const kxav::Packet owned(av_packet_alloc());
    AVPacket* pkt = owned.get();
    if (!pkt)
        return false;
    int videoPackets = 0;
    int packets = 0;
    auto videoDone = [&] { return video < 0 || es.size() >= kMaxBytes || videoPackets >= kMaxPackets; };
    auto audioDone = [&] { return audio < 0 || !firstAudio.empty(); };
    while (!(videoDone() && audioDone()) && packets < 4 * kMaxPackets && av_read_frame(ctx, pkt) >= 0) {
        ++packets;
        if (pkt->stream_index == video && !videoDone()) {
            ++videoPackets;
            es.insert(es.end(), pkt->data, pkt->data + std::min<size_t>(size_t(pkt->size), kMaxBytes - es.size()));
        } else if (pkt->stream_index == audio && firstAudio.empty() && pkt->size > 0) {
            firstAudio.assign(pkt->data, pkt->data + pkt->size);
        }
        av_packet_unref(pkt);
    }
    return true;
}

bool isMpeg1AudioRate(int rate)
{
    return rate == 32000 || rate == 44100 || rate == 48000;
}

bool isMpegAudio(AVCodecID id)
{
    return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3;
}

constexpr int kNoGainChange = 128;

int wordLengthCode(int bits)
{
    return bits >= 24 ? 2 : bits >= 20 ? 1
                                       : 0;
}

int lpcmFrequencyCode(int rate)
{
    switch (rate) {
    case 96000: return 1;
    case 44100: return 2;
    case 32000: return 3;
    default: return 0;
    }
}

// The PCM stream descriptor: the format code, and for DVD LPCM the packet header of the
// program stream when there is one.
void fillPcmDescriptor(void* r, int format, const AVCodecParameters* par, int bits, const std::string& path)
{
    putInt(r, 20048, 1);
    putInt(r, 20056, format);
    LpcmHeader lpcm;
    if (format == 4) {
        const std::vector<uint8_t> prefix = readPrefix(path, 1024 * 1024);
        lpcm = findLpcmHeader(prefix.data(), prefix.size());
    }
    if (!lpcm.found) {
        lpcm.quantization = wordLengthCode(bits);
        lpcm.frequency = lpcmFrequencyCode(par->sample_rate);
        lpcm.channelsMinusOne = std::max(par->ch_layout.nb_channels, 1) - 1;
        lpcm.dynamicRange = kNoGainChange;
    }
    putInt(r, 20060, lpcm.emphasis);
    putInt(r, 20064, lpcm.mute);
    putInt(r, 20068, lpcm.quantization);
    putInt(r, 20072, lpcm.frequency);
    putInt(r, 20076, lpcm.channelsMinusOne);
    putInt(r, 20080, lpcm.dynamicRange);
}

void fillAudio(void* r, const AVCodecParameters* par, const std::vector<uint8_t>& firstPacket,
               const std::string& path)
{
    const int channels = par->ch_layout.nb_channels;
    int bits = par->bits_per_raw_sample ? par->bits_per_raw_sample : par->bits_per_coded_sample;
    if (isMpegAudio(par->codec_id))
        bits = 0;
    putInt(r, 128, 1);
    putInt(r, 140, par->sample_rate);
    putInt(r, 148, bits);
    putInt(r, 156, channels == 1 ? 3 : 0);
    putInt(r, 3232, channels);
    switch (par->codec_id) {
    case AV_CODEC_ID_PCM_DVD: fillPcmDescriptor(r, 4, par, bits, path); return;
    case AV_CODEC_ID_PCM_BLURAY: fillPcmDescriptor(r, 13, par, bits, path); return;
    case AV_CODEC_ID_S302M: fillPcmDescriptor(r, 10, par, bits, path); return;
    default: break;
    }
    putInt(r, 20992, 1);
    if (!isMpegAudio(par->codec_id))
        return;
    const MpegAudioHeader h = findMpegAudioHeader(firstPacket.data(), firstPacket.size());
    if (!h.found)
        return;
    putInt(r, 156, h.mode);
    putInt(r, 3260, h.layer);
    putInt(r, 3264, h.protectionBit);
    putInt(r, 3268, h.bitrateIndex);
    putInt(r, 3272, h.samplingFrequency);
    putInt(r, 3276, h.padding);
    putInt(r, 3280, h.privateBit);
    putInt(r, 3284, h.modeExtension);
    putInt(r, 3288, h.copyright);
    putInt(r, 3292, h.original);
    putInt(r, 3296, h.emphasis);
    putInt(r, 3320, 1);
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
    const kxav::Input in = kxav::openFile(path);
    if (!in)
        return 1;
    // A file in which FFmpeg finds no stream at all is damaged or not media.
    if (avformat_find_stream_info(in.get(), nullptr) < 0 || in->nb_streams == 0)
        return 1;
    const Multiplex multiplex = sniff(path);
    putInt(record, 32, kindOf(multiplex, in.get()));
    int video = -1;
    int audio = -1;
    for (unsigned i = 0; i < in.get()->nb_streams; ++i) {
        const AVCodecParameters* par = in.get()->streams[i]->codecpar;
        if (video < 0 && (par->codec_id == AV_CODEC_ID_MPEG1VIDEO || par->codec_id == AV_CODEC_ID_MPEG2VIDEO))
            video = int(i);
        if (audio < 0 && par->codec_type == AVMEDIA_TYPE_AUDIO)
            audio = int(i);
    }
    if (video < 0 && audio < 0)
        return 0; // nothing to describe: offsets 36 and 128 stay 0

    std::vector<uint8_t> es;
    std::vector<uint8_t> firstAudio;
    if (!readPackets(in.get(), video, audio, es, firstAudio))
        return 1;
    if (audio >= 0)
        fillAudio(record, in.get()->streams[audio]->codecpar, firstAudio, path);
    if (video < 0) {
        putInt(record, 3304, isMpeg1AudioRate(in.get()->streams[audio]->codecpar->sample_rate) ? 0 : 2);
        return 0;
    }
    MpegHeaders h;
    parseMpegHeaders(es.data(), es.size(), h);
    if (!h.sequence || !h.picture)
        return 1;
    fillRecord(record, h, multiplex);
    return 0;
}
