// Capture sources: devices through libavdevice and the built-in test source.

#include "sources.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "kxavhandles.h"

namespace grabhost {

namespace {

// Lists capture devices and opens them as sources that fill a caller's buffer with one picture or
// a given number of samples per call. Real devices are read through libavdevice, with video
// decoded and, if needed, converted to the format announced at opening. A generated pattern and
// tone stand beside them, listed with an empty URL, which is what the open functions use to choose
// them. Environment variables decide whether these are listed and shape the pattern, and each
// source keeps its own position in the stream.
enum class TestSwitch { Auto,
                        On,
                        Off };

// An unset variable and an unknown value both count as Auto.
TestSwitch testSwitch()
{
    const char* v = std::getenv("KX_GRABHOST_TESTSOURCE");
    if (!v)
        return TestSwitch::Auto;
    if (std::strcmp(v, "on") == 0 || std::strcmp(v, "1") == 0)
        return TestSwitch::On;
    if (std::strcmp(v, "off") == 0 || std::strcmp(v, "0") == 0)
        return TestSwitch::Off;
    return TestSwitch::Auto;
}

void registerDevices()
{
    static std::once_flag once;
    // Both opening and listing come through here, possibly from different threads; call_once makes
    // the later callers wait until the registration is complete.
    std::call_once(once, [] { avdevice_register_all(); });
}

AVPixelFormat pixFmt(uint32_t fourcc) { return kxav::pixelFormatOf(fourcc); }

// Packs a picture given as planes into `dst`.
void pack(uint8_t* dst, const VideoFormat& f, const uint8_t* const* planes, const int* strides)
{
    // Alignment 1 drops the padding that decoder lines may carry, so the result takes exactly
    // pictureBytes() bytes, which dst must have room for.
    av_image_copy_to_buffer(dst, static_cast<int>(f.pictureBytes()), planes, strides, pixFmt(f.fourcc),
                            f.width, f.height, 1);
}

// ---- the test pattern: a red band on top, a blue band at the bottom, and colour bars
// between them that move two pixels to the left with every picture.

const uint8_t kBars[8][3] = { // B, G, R
    {255, 255, 255},
    {0, 255, 255},
    {255, 255, 0},
    {0, 255, 0},
    {255, 0, 255},
    {0, 0, 255},
    {255, 0, 0},
    {16, 16, 16}};

void drawPattern(uint8_t* bgr, int w, int h, int64_t n)
{
    // At least one pixel, because a width below 8 would otherwise cause a division by zero further
    // down.
    const int barWidth = std::max(1, w / 8);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = bgr + static_cast<size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            uint8_t b, g, r;
            if (y < h / 4) {
                b = 0;
                g = 0;
                r = 220;
            } else if (y >= h - h / 4) {
                b = 220;
                g = 0;
                r = 0;
            } else {
                // At width 320 a bar is 40 pixels wide. In picture 20 the pixel x = 0 gives (0 +
                // 40) / 40 = 1, the bar that began at x = 40 in picture 0. The modulo repeats the
                // eight colours without end.
                const uint8_t* c = kBars[((x + 2 * n) / barWidth) % 8];
                b = c[0];
                g = c[1];
                r = c[2];
            }
            row[3 * x] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
        }
    }
}

class TestPattern : public VideoSource {
public:
    TestPattern()
    {
        m_format = testPatternFormat();
        // Lets a test imitate a lost device: 3 delivers three pictures and then fails, 0 fails at
        // once, and the default of -1 never fails.
        if (const char* v = std::getenv("KX_GRABHOST_FAIL_AFTER"))
            m_failAfter = std::atoll(v);
    }
    bool next(uint8_t* dst) override
    {
        if (m_failAfter >= 0 && m_n >= m_failAfter)
            return false;
        // The picture depends only on the format and its number, so the same count gives the same
        // bytes in every run.
        const std::vector<uint8_t> p = testPicture(m_format, m_n++);
        std::memcpy(dst, p.data(), p.size());
        return true;
    }

private:
    int64_t m_n = 0;
    int64_t m_failAfter = -1;
};

class TestTone : public AudioSource {
public:
    TestTone() { m_format = AudioFormat{48000, 2, 16}; }
    bool next(uint8_t* dst, int samples) override
    {
        // The ring hands out regions at any byte: samples are stored byte-wise.
        for (int i = 0; i < samples; ++i, ++m_n) {
            // m_n runs on across calls, which keeps the sine free of jumps where one chunk meets
            // the next. The peak is 0.3 * 32767, about 9830, and all channels get the same value.
            const double v = 0.3 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(m_n) / m_format.sampleRate);
            const auto s = static_cast<int16_t>(std::lround(v * 32767.0));
            for (int c = 0; c < m_format.channels; ++c, dst += sizeof s)
                std::memcpy(dst, &s, sizeof s);
        }
        return true;
    }

private:
    int64_t m_n = 0;
};

// ---- devices

using InputPtr = kxav::Input;

InputPtr openInput(const char* format, const std::string& url, std::string& error)
{
    registerDevices();
    const AVInputFormat* f = av_find_input_format(format);
    // An input format this libavdevice build does not have ends in the same error as a device that
    // cannot be opened.
    InputPtr c = f ? kxav::openInput(url.c_str(), f) : nullptr;
    if (!c) {
        error = "cannot open " + url;
        return nullptr;
    }
    // Reads some of the input to fill in the codec parameters and frame rates that the callers
    // take from the stream.
    if (avformat_find_stream_info(c.get(), nullptr) < 0 || c->nb_streams == 0) {
        error = "no stream in " + url;
        return nullptr;
    }
    return c;
}

// A video4linux2 node: compressed formats are decoded; the picture is handed on as YUY2
// when the device gives that, else as I420.
class V4l2Source : public VideoSource {
public:
    bool open(const std::string& url, std::string& error)
    {
        m_in = openInput("video4linux2", url, error);
        if (!m_in)
            return false;
        AVStream* st = m_in->streams[0];
        const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
        m_dec.reset(avcodec_alloc_context3(dec));
        if (!dec || !m_dec || avcodec_parameters_to_context(m_dec.get(), st->codecpar) < 0 ||
            avcodec_open2(m_dec.get(), dec, nullptr) < 0) {
            error = "no decoder for " + url;
            return false;
        }
        m_format.width = m_dec->width;
        m_format.height = m_dec->height;
        // The format is fixed here for the whole capture; next() converts whatever the decoder
        // gives later to match it.
        m_format.fourcc = m_dec->pix_fmt == AV_PIX_FMT_YUYV422 ? KX_FOURCC_YUY2 : KX_FOURCC_I420;
        // The average rate is preferred, then the stream's base rate, and 25/1 when neither is
        // known, so duration() never has to work with a zero rate.
        const AVRational r = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        m_format.rateNum = r.num > 0 ? r.num : 25;
        m_format.rateDen = r.num > 0 ? r.den : 1;
        m_frame.reset(av_frame_alloc());
        m_pkt.reset(av_packet_alloc());
        if (!m_frame || !m_pkt) {
            error = "out of memory";
            return false;
        }
        return m_format.width > 0 && m_format.height > 0;
    }
    bool live() const override { return true; }
    bool next(uint8_t* dst) override
    {
        // The decoder is asked first and a packet is read only when it wants more input, since one
        // packet need not yield exactly one picture. Any other decoder result, or a failed read,
        // ends the source.
        for (;;) {
            const int r = avcodec_receive_frame(m_dec.get(), m_frame.get());
            if (r == 0)
                break;
            if (r != AVERROR(EAGAIN))
                return false;
            if (av_read_frame(m_in.get(), m_pkt.get()) < 0)
                return false;
            avcodec_send_packet(m_dec.get(), m_pkt.get());
            av_packet_unref(m_pkt.get());
        }
        const AVPixelFormat out = pixFmt(m_format.fourcc);
        // The size is compared with every picture, so a decoder that changes its output midway
        // goes through the scaler and dst still gets pictureBytes() bytes.
        if (m_frame->format == out && m_frame->width == m_format.width && m_frame->height == m_format.height) {
            pack(dst, m_format, m_frame->data, m_frame->linesize);
        } else {
            // release() gives up ownership first because sws_getCachedContext either reuses the
            // old context or frees it; if m_sws still held it, reset() would free it a second
            // time.
            m_sws.reset(sws_getCachedContext(m_sws.release(), m_frame->width, m_frame->height,
                                             static_cast<AVPixelFormat>(m_frame->format), m_format.width,
                                             m_format.height, out, SWS_BILINEAR, nullptr, nullptr, nullptr));
            uint8_t* planes[4];
            int strides[4];
            // The plane pointers lead straight into dst, so the scaler writes the packed picture
            // without a further copy.
            if (!m_sws || av_image_fill_arrays(planes, strides, dst, out, m_format.width, m_format.height, 1) < 0)
                return false;
            sws_scale(m_sws.get(), m_frame->data, m_frame->linesize, 0, m_frame->height, planes, strides);
        }
        av_frame_unref(m_frame.get());
        return true;
    }

private:
    InputPtr m_in;
    kxav::CodecContext m_dec;
    kxav::Frame m_frame;
    kxav::Packet m_pkt;
    kxav::Scaler m_sws;
};

// An ALSA capture device: 16-bit interleaved samples as the device gives them.
class AlsaSource : public AudioSource {
public:
    bool open(const std::string& url, std::string& error)
    {
        m_in = openInput("alsa", url, error);
        if (!m_in)
            return false;
        const AVCodecParameters* p = m_in->streams[0]->codecpar;
        // The format below states 16 bits and next() passes the bytes on unconverted, so any other
        // sample layout is refused.
        if (p->codec_id != AV_CODEC_ID_PCM_S16LE) {
            error = url + " does not give 16-bit samples";
            return false;
        }
        m_format = AudioFormat{p->sample_rate, p->ch_layout.nb_channels, 16};
        m_pkt.reset(av_packet_alloc());
        if (!m_pkt) {
            error = "out of memory";
            return false;
        }
        return m_format.sampleRate > 0 && m_format.channels > 0;
    }
    bool live() const override { return true; }
    bool next(uint8_t* dst, int samples) override
    {
        const size_t want = static_cast<size_t>(samples) * m_format.blockAlign();
        // Packets come in the device's own sizes. What is left over after this request stays in
        // m_fifo for the next one, and dst is untouched if a read fails before enough has arrived.
        while (m_fifo.size() < want) {
            if (av_read_frame(m_in.get(), m_pkt.get()) < 0)
                return false;
            m_fifo.insert(m_fifo.end(), m_pkt->data, m_pkt->data + m_pkt->size);
            av_packet_unref(m_pkt.get());
        }
        std::memcpy(dst, m_fifo.data(), want);
        m_fifo.erase(m_fifo.begin(), m_fifo.begin() + static_cast<std::ptrdiff_t>(want));
        return true;
    }

private:
    InputPtr m_in;
    kxav::Packet m_pkt;
    std::vector<uint8_t> m_fifo;
};

std::vector<Device> v4l2Nodes()
{
    std::vector<Device> list;
    // Node numbers may have gaps, so a node that does not open is skipped and does not end the
    // search.
    for (int i = 0; i < 64; ++i) {
        const std::string path = "/dev/video" + std::to_string(i);
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability cap{};
        if (::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
            // The capabilities field covers the whole physical device, device_caps just this node.
            // Using the latter where present keeps out a camera's extra nodes, such as those for
            // metadata, which cannot capture pictures.
            const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
            if (caps & V4L2_CAP_VIDEO_CAPTURE)
                list.push_back({reinterpret_cast<const char*>(cap.card), path});
        }
        ::close(fd);
    }
    return list;
}

std::vector<Device> alsaDevices()
{
    std::vector<Device> list;
    // Without the sound device folder the list is empty straight away, which in Auto mode leads to
    // the test tone.
    if (::access("/dev/snd", F_OK) != 0)
        return list;
    registerDevices();
    const AVInputFormat* f = av_find_input_format("alsa");
    AVDeviceInfoList* devs = nullptr;
    if (f && avdevice_list_input_sources(f, nullptr, nullptr, &devs) >= 0 && devs) {
        for (int i = 0; i < devs->nb_devices; ++i) {
            const AVDeviceInfo* d = devs->devices[i];
            // The description is shown to the user and falls back to the name; the name is always
            // the URL that openAudio() later gets.
            list.push_back({d->device_description ? d->device_description : d->device_name, d->device_name});
        }
    }
    avdevice_free_list_devices(&devs);
    return list;
}

template <class List>
List withTestSource(List devices, const char* testName)
{
    const TestSwitch s = testSwitch();
    // Auto adds the test source only when no real device was found, while On appends it after the
    // real ones. The empty URL is its mark for openVideo() and openAudio().
    if (s == TestSwitch::On || (s == TestSwitch::Auto && devices.empty()))
        devices.push_back({testName, std::string()});
    return devices;
}

} // namespace

uint32_t VideoFormat::pictureBytes() const
{
    const int n = av_image_get_buffer_size(pixFmt(fourcc), width, height, 1);
    // FFmpeg reports an unknown pixel format or bad size as a negative number, which becomes 0
    // here rather than a huge unsigned size.
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

int32_t VideoFormat::duration() const
{
    // Counted in units of 100 ns: 25/1 gives 400000, and 30000/1001 gives 333666.67, rounded to
    // 333667. A missing rate gives 0.
    return rateNum > 0 ? static_cast<int32_t>(std::llround(1e7 * rateDen / rateNum)) : 0;
}

VideoFormat testPatternFormat()
{
    VideoFormat f;
    f.fourcc = KX_FOURCC_I420;
    f.width = 320;
    f.height = 240;
    const char* v = std::getenv("KX_GRABHOST_TESTFORMAT");
    if (!v)
        return f;
    int w = 0, h = 0, num = 0, den = 1;
    char cc[5] = {};
    const char* at = std::strchr(v, '@');
    const char* colon = std::strchr(v, ':');
    // The three parts are read independently, so a bad one leaves its default in place. For
    // example, 640x480@30000/1001:YUY2 sets size, rate and format, while @25 changes the rate
    // alone.
    if (std::sscanf(v, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 4096 && h <= 4096) {
        f.width = w;
        f.height = h;
    }
    // One number is enough: @25 leaves den at its initial 1, giving 25/1.
    if (at && std::sscanf(at + 1, "%d/%d", &num, &den) >= 1 && num > 0 && den > 0) {
        f.rateNum = num;
        f.rateDen = den;
    }
    if (colon && std::strlen(colon + 1) >= 4) {
        std::memcpy(cc, colon + 1, 4);
        const uint32_t fourcc = kxFourcc(cc[0], cc[1], cc[2], cc[3]);
        // A code without a matching pixel format is ignored, as neither the picture size nor the
        // conversion could be worked out for it.
        if (pixFmt(fourcc) != AV_PIX_FMT_NONE)
            f.fourcc = fourcc;
    }
    // Chroma-subsampled formats need even sizes.
    f.width &= ~1;
    f.height &= ~1;
    return f;
}

// The pattern is always drawn as top-down BGR, then either flipped for BGR3 or converted to the
// wanted format.
std::vector<uint8_t> testPicture(const VideoFormat& f, int64_t n)
{
    std::vector<uint8_t> bgr(static_cast<size_t>(f.width) * f.height * 3);
    drawPattern(bgr.data(), f.width, f.height, n);
    std::vector<uint8_t> out(f.pictureBytes());
    if (f.fourcc == KX_FOURCC_BGR3) {
        // 'BGR3' pictures travel bottom line first, as devices give them.
        const size_t line = static_cast<size_t>(f.width) * 3;
        for (int y = 0; y < f.height; ++y)
            std::memcpy(out.data() + line * static_cast<size_t>(f.height - 1 - y), bgr.data() + line * y, line);
        return out;
    }
    const kxav::Scaler sws(sws_getContext(f.width, f.height, AV_PIX_FMT_BGR24, f.width, f.height,
                                          pixFmt(f.fourcc), SWS_POINT, nullptr, nullptr, nullptr));
    const uint8_t* src[4] = {bgr.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {f.width * 3, 0, 0, 0};
    uint8_t* planes[4];
    int strides[4];
    // Laid out with alignment 1, matching the size from pictureBytes() that out was allocated
    // with.
    av_image_fill_arrays(planes, strides, out.data(), pixFmt(f.fourcc), f.width, f.height, 1);
    if (sws)
        sws_scale(sws.get(), src, srcStride, 0, f.height, planes, strides);
    return out;
}

std::vector<Device> videoDevices() { return withTestSource(v4l2Nodes(), "Test pattern"); }
std::vector<Device> audioDevices() { return withTestSource(alsaDevices(), "Test tone"); }

std::unique_ptr<VideoSource> openVideo(const Device& d, std::string& error)
{
    // The test source needs no opening and cannot fail here. For a real device a null result means
    // failure, and the half-opened source is released on return.
    if (d.url.empty())
        return std::make_unique<TestPattern>();
    auto s = std::make_unique<V4l2Source>();
    if (!s->open(d.url, error))
        return nullptr;
    return s;
}

std::unique_ptr<AudioSource> openAudio(const Device& d, std::string& error)
{
    if (d.url.empty())
        return std::make_unique<TestTone>();
    auto s = std::make_unique<AlsaSource>();
    if (!s->open(d.url, error))
        return nullptr;
    return s;
}

} // namespace grabhost
