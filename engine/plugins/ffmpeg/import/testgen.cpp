// "testgen": a synthetic source (a moving pattern and a 1 kHz tone) of settable length.

#include "testgen.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include "kxplugcore/avptr.h"

namespace kxff {

namespace {
// Samples per channel in one audio read: 40 ms at 48 kHz, the length of one picture at 25 fps.
constexpr int kAudioChunk = 1920;
constexpr double kToneHz = 1000.0;
constexpr double kToneAmplitude = 0.5; // -6 dBFS
} // namespace

TestGenPipe::TestGenPipe()
{
    declareParam("width", Any::Int32, Any(320));
    declareParam("height", Any::Int32, Any(240));
    declareParam("framerate", Any::Framerate, Any(KxFramerate(25, 1)));
    declareParam("samplerate", Any::Int32, Any(48000));
    declareParam("channels", Any::Int32, Any(2));
    declareParam("duration", Any::Double, Any(10.0));
}

// StreamPipe::open() refuses an empty file name, so a placeholder is filled in; openFile() never
// reads it.
int TestGenPipe::open()
{
    if (filename().empty())
        value("filename") = Any("testgen");
    return StreamPipe::open();
}

double TestGenPipe::duration() const
{
    return value("duration").asDouble();
}

KxFramerate TestGenPipe::rate() const
{
    return value("framerate").asFramerate();
}

// Rounded to the nearest whole picture: 10 seconds at 30000/1001 fps is 299.7, so 300 frames.
int64_t TestGenPipe::totalFrames() const
{
    return std::llround(duration() * rate().fps());
}

// Counted per channel: 10 seconds at 48 kHz gives 480000, whatever the number of channels.
int64_t TestGenPipe::totalSamples() const
{
    return std::llround(duration() * value("samplerate").asInt());
}

// Rewrites the decoder values of both streams from the pipe's parameters. It runs on opening and
// again when the length changes, and does nothing until both streams exist.
void TestGenPipe::describe()
{
    StreamEntry* v = stream(KX_STREAM_VIDEO, 0);
    StreamEntry* a = stream(KX_STREAM_AUDIO, 0);
    if (!v || !a)
        return;
    const int w = value("width").asInt(), h = value("height").asInt();
    // Derived from whole frames, so it can differ slightly from the audio length: 300 frames at
    // 30000/1001 fps last 10.01 seconds against 10 for the tone.
    v->info.set("duration", Any(totalFrames() / rate().fps()));
    v->info.set("videoCodec", Any("testgen"));
    v->info.set("codec", Any("testgen"));
    v->info.set("framerate", Any(rate()));
    v->info.set("FOURCC", Any(static_cast<int>(KX_FOURCC_I420)));
    v->info.set("width", Any(w));
    v->info.set("height", Any(h));
    v->info.set("frames", Any(static_cast<int>(totalFrames())));
    v->info.set("frameAspect", Any(static_cast<double>(w) / h));
    v->info.set("pixelAspect", Any(1.0));
    v->info.set("pal", Any(rate().is25() ? 1 : 0));
    v->info.set("proxy", Any(0));
    v->info.set("subpicOverlay", Any(-1));
    a->info.set("codec", Any("pcm_s16le"));
    a->info.set("duration", Any(duration()));
    a->info.set("samplerate", value("samplerate"));
    a->info.set("samples", Any(static_cast<long long>(totalSamples())));
    a->info.set("channels", value("channels"));
    a->info.set("bitsPerSample", Any(16));
    a->info.set("proxy", Any(0));
}

int TestGenPipe::openFile()
{
    const int w = value("width").asInt(), h = value("height").asInt();
    // Both sides must be even because I420 keeps its colour planes at half width and half height.
    if (w < 16 || h < 16 || w > 4096 || h > 4096 || (w & 1) || (h & 1))
        return _setErr(-1, "test picture size %dx%d not supported", w, h);
    // Checked before describe(), which divides by the frame rate.
    if (!rate().isValid() || duration() <= 0)
        return _setErr(-1, "invalid frame rate or duration");
    addStream(KX_STREAM_VIDEO, 0);
    addStream(KX_STREAM_AUDIO, 1);
    describe();
    m_videoPos = 0;
    m_audioPos = 0;
    return 0;
}

// Before opening there is nothing to refresh, as openFile() describes the streams itself.
void TestGenPipe::paramChanged(const char* name)
{
    if (state() == Open && std::strcmp(name, "duration") == 0)
        describe();
}

// Carries a new duration from one stream to the pipe parameter and to the other stream. Removing
// the override brings the length back to 10 seconds, the default declared in the constructor.
void TestGenPipe::overrideChanged(StreamEntry& s, const std::string& key)
{
    if (key != "duration")
        return;
    // The length of the generator is one for both streams.
    const Any* d = s.overrides.find("duration");
    double len = d ? d->asDouble() : 10.0;
    value("duration") = Any(len);
    // The other entry is written directly, not through setStreamParam(), which would call this
    // method again. The changed stream is skipped, so the pointer into its overrides stays good.
    for (auto& e : streams())
        if (e.get() != &s) {
            if (d)
                e->overrides.set("duration", *d);
            else
                e->overrides.remove("duration");
        }
    describe();
}

// Returns 1 on success and 0 on failure, unlike the decode methods, where 0 means success.
int TestGenPipe::enableStream(int type, int number)
{
    StreamEntry* s = stream(type, number);
    if (!s || state() != Open) {
        _setErr(-1, "enableStream - no stream %d/%d", type, number);
        return 0;
    }
    s->enabled = true;
    return 1;
}

// The picture depends only on the position and the parameters, so seeking to a frame gives the
// same image as playing up to it.
void TestGenPipe::makePicture(int64_t pos, KxFrame& out)
{
    const int w = value("width").asInt(), h = value("height").asInt();
    out.init(KX_FOURCC_I420, w, h);
    uint8_t* y = out.plane(0);
    const int ys = out.stride(0);
    // The square moves 4 pixels per frame and wraps before leaving the picture: at width 320 it is
    // back at the left edge on frame 72. The lower bound of 1 avoids a zero or negative divisor
    // when the width is 32 or less.
    const int bx = static_cast<int>((pos * 4) % std::max(1, w - 32));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            // The remainder runs from 0 to 219, which keeps luma between 16 and 235.
            int v = 16 + static_cast<int>((i + 2 * j + 4 * pos) % 220);
            // A white square moving along the middle band.
            if (i >= bx && i < bx + 32 && j >= h / 2 - 16 && j < h / 2 + 16)
                v = 235;
            y[static_cast<ptrdiff_t>(j) * ys + i] = static_cast<uint8_t>(v);
        }
    // Plane 1 rises from left to right and plane 2 from top to bottom. Both start at 16 and stay
    // below 240.
    for (int p = 1; p <= 2; ++p) {
        uint8_t* c = out.plane(p);
        const int cs = out.stride(p), cw = out.width(p), ch = out.height(p);
        for (int j = 0; j < ch; ++j)
            for (int i = 0; i < cw; ++i)
                c[static_cast<ptrdiff_t>(j) * cs + i] =
                    static_cast<uint8_t>(p == 1 ? 16 + (i * 224) / cw : 16 + (j * 224) / ch);
    }
    out.position = pos;
    out.framerate = rate();
    out.fieldOrder = rate().interlaced();
    out.pts = MediaTime::fromFrame(pos, rate());
}

// Returns 0 with a new current frame, 1 at the end and -1 without such a stream. The position is
// shared with readFrame(), so a picture taken by one is not repeated by the other.
int TestGenPipe::decodeFrame(int number)
{
    StreamEntry* s = stream(KX_STREAM_VIDEO, number);
    if (!s)
        return -1;
    if (m_videoPos >= totalFrames())
        return 1;
    KxFrame f;
    makePicture(m_videoPos++, f);
    setCurrent(*s, f);
    return 0;
}

int TestGenPipe::seekFrame(int64_t frame, int number)
{
    StreamEntry* s = stream(KX_STREAM_VIDEO, number);
    if (!s || frame < 0)
        return -1;
    if (frame >= totalFrames())
        return 1;
    KxFrame f;
    makePicture(frame, f);
    setCurrent(*s, f);
    // The target has already been shown, so decoding goes on with the one after it. A seek past
    // the end returns earlier and leaves the position alone.
    m_videoPos = frame + 1;
    return 0;
}

// Hands the data to the caller and leaves the current frame untouched. Video and audio advance
// separate positions.
int TestGenPipe::readFrame(int type, int number, KxFrame& out)
{
    if (!stream(type, number))
        return -1;
    if (type == KX_STREAM_VIDEO) {
        if (m_videoPos >= totalFrames())
            return 1;
        makePicture(m_videoPos++, out);
        return 0;
    }
    if (type != KX_STREAM_AUDIO)
        return -1;
    const int64_t total = totalSamples();
    if (m_audioPos >= total)
        return 1;
    const int rateHz = value("samplerate").asInt();
    const int channels = value("channels").asInt();
    // The last block may be shorter: 441000 samples at 44.1 kHz make 229 full blocks and one of
    // 1320.
    const int n = static_cast<int>(std::min<int64_t>(kAudioChunk, total - m_audioPos));
    const KxAvFrame owned = kxAvFrameAlloc();
    AVFrame* f = owned.get();
    if (!f)
        return -1;
    f->format = AV_SAMPLE_FMT_S16;
    f->sample_rate = rateHz;
    f->nb_samples = n;
    av_channel_layout_default(&f->ch_layout, channels);
    // FFmpeg sizes the buffer from the format, sample count and channel layout, so these must be
    // set first.
    if (av_frame_get_buffer(f, 0) < 0)
        return -1;
    auto* d = reinterpret_cast<int16_t*>(f->data[0]);
    for (int i = 0; i < n; ++i) {
        // Time comes from the absolute sample position, so the sine continues without a jump from
        // one block to the next.
        const double t = static_cast<double>(m_audioPos + i) / rateHz;
        const auto v = static_cast<int16_t>(std::lround(32767.0 * kToneAmplitude *
                                                        std::sin(2 * M_PI * kToneHz * t)));
        // The format is interleaved, so all channels lie in the first data plane; each gets the
        // same sample.
        for (int c = 0; c < channels; ++c)
            d[i * channels + c] = v;
    }
    f->pts = m_audioPos;
    out.setAVFrame(f);
    out.position = m_audioPos;
    out.pts = MediaTime(m_audioPos, static_cast<int64_t>(rateHz));
    m_audioPos += n;
    return 0;
}

// Moves both positions without making a picture. Negative times go to the start; a time past the
// end is accepted, and the next read reports the end.
int TestGenPipe::seekTime(const MediaTime& t)
{
    m_videoPos = std::max<int64_t>(0, t.position(rate()));
    m_audioPos = std::max<int64_t>(0, t.position(static_cast<double>(value("samplerate").asInt())));
    return 0;
}

} // namespace kxff
