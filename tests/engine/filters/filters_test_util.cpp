/*
 * Builds test pictures and sound in memory, drives filters with them and measures what comes out.
 * Video tests pass a generated frame and a registry filter to runOnce, then compare rows, planes
 * or mean luma; audio tests pass a sine to runAudio and read levels from the joined result. Both
 * runners open the filter themselves. A failure inside them is recorded as a non-fatal test
 * failure, so the caller still gets a frame or PCM back and has to check it.
 */
#include "filters_test_util.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "kx_media_fixtures.h"

namespace kxtest {

KxFrame rampFrame(int w, int h, int base)
{
    KxFrame f;
    EXPECT_EQ(f.init(KX_FOURCC_I420, w, h), 0);
    // Rows are filled one at a time and only up to the width, because the stride may be larger.
    // The mask wraps the ramp: with base 16, row 239 holds 255 and row 240 starts again at 0.
    for (int y = 0; y < h; ++y)
        std::memset(f.plane(0) + static_cast<ptrdiff_t>(y) * f.stride(0), (base + y) & 0xff, static_cast<size_t>(w));
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < f.height(p); ++y)
            std::memset(f.plane(p) + static_cast<ptrdiff_t>(y) * f.stride(p), 128, static_cast<size_t>(f.width(p)));
    f.valid = 1;
    f.position = 0;
    f.framerate = KxFramerate(25, 1);
    return f;
}

KxFrame flatFrame(int w, int h, int luma)
{
    // The ramp supplies neutral chroma, the valid flag, position 0 and 25 fps; its luma is then
    // overwritten.
    KxFrame f = rampFrame(w, h);
    for (int y = 0; y < h; ++y)
        std::memset(f.plane(0) + static_cast<ptrdiff_t>(y) * f.stride(0), luma, static_cast<size_t>(w));
    return f;
}

std::vector<uint8_t> lumaRow(const KxFrame& f, int y)
{
    // Copies width(0) bytes, so stride padding stays out of comparisons. In a packed four-byte
    // format this is just the first quarter of the row.
    const uint8_t* p = f.plane(0) + static_cast<ptrdiff_t>(y) * f.stride(0);
    return std::vector<uint8_t>(p, p + f.width(0));
}

double meanLuma(const KxFrame& f)
{
    double sum = 0;
    for (int y = 0; y < f.height(0); ++y)
        for (uint8_t v : lumaRow(f, y))
            sum += v;
    return sum / (double(f.width(0)) * f.height(0));
}

std::vector<int> changedRows(const KxFrame& a, const KxFrame& b)
{
    std::vector<int> rows;
    // Rows are collected in ascending order, so callers can take front() and back() as the top and
    // bottom of the changed band.
    for (int y = 0; y < a.height(0) && y < b.height(0); ++y)
        if (lumaRow(a, y) != lumaRow(b, y))
            rows.push_back(y);
    return rows;
}

bool samePicture(const KxFrame& a, const KxFrame& b)
{
    if (a.nrPlanes() != b.nrPlanes() || a.four_cc() != b.four_cc())
        return false;
    for (int p = 0; p < a.nrPlanes(); ++p) {
        if (a.width(p) != b.width(p) || a.height(p) != b.height(p))
            return false;
        const int bytes = std::min(a.stride(p), b.stride(p));
        // Compares visible bytes row by row, four per pixel for BGR4 and one otherwise, since the
        // two strides may differ. Position, framerate and pts take no part.
        for (int y = 0; y < a.height(p); ++y)
            if (std::memcmp(a.plane(p) + static_cast<ptrdiff_t>(y) * a.stride(p),
                            b.plane(p) + static_cast<ptrdiff_t>(y) * b.stride(p),
                            static_cast<size_t>(std::min(bytes, a.width(p) * (a.four_cc() == KX_FOURCC_BGR4 ? 4 : 1)))))
                return false;
    }
    return true;
}

std::unique_ptr<KxFilter> makeFilter(const char* name)
{
    KxCodec* c = kx_registry()->newCodec(name);
    KxFilter* f = dynamic_cast<KxFilter*>(c);
    // A codec of another kind fails the cast and is freed here; the caller then gets a null
    // pointer.
    if (!f)
        delete c;
    return std::unique_ptr<KxFilter>(f);
}

KxFrame runOnce(KxFilter& f, const KxFrame& in)
{
    KxFrame out;
    if (f.open() != 0 || f.pushFrame(&in) != 0) {
        ADD_FAILURE() << f.name() << ": " << f.errorDesc();
        return out;
    }
    if (KxFrame* o = f.outputFrame())
        out = *o;
    return out;
}

KxPcm sine(double seconds, int rate, double amp, int bps, double freq)
{
    KxPcm p;
    const int n = static_cast<int>(seconds * rate);
    EXPECT_EQ(p.init(n, 2, bps, rate), 0);
    for (int i = 0; i < n; ++i) {
        const double v = amp * std::sin(2 * M_PI * freq * i / rate);
        for (int c = 0; c < 2; ++c) {
            uint8_t* s = p.ptr(i) + c * bps;
            // Scaling by 32767 keeps amplitude 1.0 inside int16_t. With amplitude 0.5, 1000 Hz and
            // 48000 Hz, sample 12 is the first peak and stores 16384.
            if (bps == 2)
                *reinterpret_cast<int16_t*>(s) = static_cast<int16_t>(std::lrint(v * 32767.0));
            else
                *reinterpret_cast<float*>(s) = static_cast<float>(v);
        }
    }
    p.samples = n;
    return p;
}

double sampleOf(const KxPcm& p, int n, int c)
{
    const uint8_t* s = p.ptr(n) + c * p.bytesPerSample();
    return p.bytesPerSample() == 2 ? *reinterpret_cast<const int16_t*>(s) / 32768.0
                                   : *reinterpret_cast<const float*>(s);
}

double rms(const KxPcm& p)
{
    double sum = 0;
    for (int i = 0; i < p.samples; ++i)
        for (int c = 0; c < p.channels(); ++c)
            sum += sampleOf(p, i, c) * sampleOf(p, i, c);
    return std::sqrt(sum / (double(p.samples) * p.channels()));
}

KxPcm runAudio(KxFilter& f, const KxPcm& in, int chunk)
{
    std::vector<uint8_t> bytes;
    KxPcm out;
    EXPECT_EQ(f.open(), 0);
    auto take = [&](KxPcm* o) {
        if (!o)
            return;
        const uint8_t* b = o->ptr(0);
        bytes.insert(bytes.end(), b, b + o->samples2bytes(o->samples));
    };
    // The last part may be shorter: 9600 samples in chunks of 1024 give nine full parts and one of
    // 384. Output is collected after each push, and a filter may have none yet.
    for (int at = 0; at < in.samples; at += chunk) {
        KxPcm part;
        const int n = std::min(chunk, in.samples - at);
        part.init(n, in.channels(), in.bytesPerSample(), in.sampleRate());
        std::memcpy(part.ptr(0), in.ptr(at), static_cast<size_t>(in.samples2bytes(n)));
        part.samples = n;
        part.position = at;
        EXPECT_EQ(f.pushPcm(&part), 0) << f.errorDesc();
        take(f.outputPcm());
    }
    // A null push marks the end of input, so that samples held back by the filter come out and are
    // counted.
    EXPECT_EQ(f.pushPcm(nullptr), 0) << f.errorDesc();
    take(f.outputPcm());
    const int frameBytes = in.channels() * in.bytesPerSample();
    const int n = static_cast<int>(bytes.size()) / frameBytes;
    // The buffer gets room for at least one sample even when nothing came out; the true count is
    // set below.
    out.init(std::max(n, 1), in.channels(), in.bytesPerSample(), in.sampleRate());
    if (n)
        std::memcpy(out.ptr(0), bytes.data(), bytes.size());
    out.samples = n;
    return out;
}

std::string tempDir()
{
    std::string t = kxfix::tempDir() + "/filtersXXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy of
    // the template.
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    const char* d = mkdtemp(buf.data());
    return d ? std::string(d) : kxfix::tempDir();
}

bool run(const std::string& cmd)
{
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace kxtest
