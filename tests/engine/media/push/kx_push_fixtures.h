#pragma once
// Pictures and sounds for pushing into encoders, and the probes the push tests share.

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "kx_media_fixtures.h"
#include "kx_text_lines.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/presets.h"

namespace kxpush {

// The chroma of tinted(): far apart, so that swapped planes show.
constexpr int kTintU = 96, kTintV = 176;

// A tinted picture (U kTintU, V kTintV) whose brightness follows its number.
inline KxFrame tinted(int w, int h, int n)
{
    KxFrame f;
    f.init(KX_FOURCC_I420, w, h);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < f.height(p); ++y)
            std::memset(f.plane(p, true) + y * f.stride(p), p == 0 ? (n * 7) % 220 + 16 : p == 1 ? kTintU
                                                                                                 : kTintV,
                        static_cast<size_t>(f.width(p)));
    return f;
}

// Mean U and V over every decoded picture of the file, as ffmpeg measures them.
inline std::pair<double, double> meanChroma(const std::string& file)
{
    std::string out;
    kxfix::run({"ffprobe", "-v", "error", "-f", "lavfi", "-i", "movie='" + file + "',signalstats", "-show_entries",
                "frame_tags=lavfi.signalstats.UAVG,lavfi.signalstats.VAVG", "-of", "csv=p=0"},
               &out);
    double u = 0, v = 0;
    int n = 0;
    for (const std::string& line : kxfix::lines(out)) {
        double a = 0, b = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &a, &b) == 2) {
            u += a;
            v += b;
            ++n;
        }
    }
    return n ? std::pair{u / n, v / n} : std::pair{-1.0, -1.0};
}

// `samples` samples of a sine, starting at sample `first`.
inline void sine(KxPcm& pcm, int64_t first, int samples)
{
    auto* s = reinterpret_cast<int16_t*>(pcm.ptr(0));
    for (int i = 0; i < samples; ++i) {
        const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * double(first + i) / pcm.sampleRate()));
        for (int c = 0; c < pcm.channels(); ++c)
            *s++ = v;
    }
    pcm.samples = samples;
}

// The built-in MPEG-2 program-stream preset ("DVD": MPEG-2 video 720x576 at 25 fps).
inline int mpeg2PsPreset() { return kxPresetMgr()->builtinIndexOf(Any("DVD")); }

inline int streamCount(const std::string& file, const char* type)
{
    std::string out;
    kxfix::run({"ffprobe", "-v", "error", "-select_streams", type, "-show_entries", "stream=index", "-of",
                "csv=p=0", file},
               &out);
    // One line per stream ("0," and an empty line follow each other).
    int n = 0;
    for (size_t i = 0; i < out.size(); ++i)
        n += out[i] == '\n' && i > 0 && out[i - 1] != '\n';
    return n;
}

} // namespace kxpush
