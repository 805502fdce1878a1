#pragma once
// Reading a video dialog's fields back from an encoded file: an engine pipe with one video
// encoder, pictures written through it, the video rate measured over the file, the syntax elements of an H.264
// stream (FFmpeg's header trace) and an MPEG-4 part 2 stream's video object layer.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include "kx_h264_syntax.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/frame.h"
#include "kxprompt.h"

namespace kxvideofields {

// Answers each settings dialog the prompt layer shows: `choose` sets its fields, then OK is
// clicked (and the dialog cancelled if it stays open, so the test cannot hang). Each
// dialog's window title is added to `titles` when one is given.
inline void answerWithOk(KxPrompt::Script& script, std::function<void(QDialog*)> choose,
                         std::vector<QString>* titles = nullptr)
{
    script.setFallback([choose, titles](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        if (r.kind != KxPrompt::Kind::Dialog || !r.dialog)
            return a;
        if (titles)
            titles->push_back(r.dialog->windowTitle());
        QDialog* d = r.dialog;
        QTimer::singleShot(0, d, [d, choose] {
            choose(d);
            d->findChild<QPushButton*>(QStringLiteral("buttonOk"))->click();
            if (d->isVisible())
                d->reject();
        });
        a.result = d->exec();
        return a;
    });
}

// A new encode pipe in `pipe` writing one video stream of the engine's `encoder` into an
// MP4 file; `engine` is that encoder, given the settings block `settings` (when there is
// one), then each of `params` in order, as the output page sets them. A refused step fails
// the test.
inline void makeVideoPipe(std::unique_ptr<KxEncodePipe>& pipe, KxCodec*& engine, const char* encoder,
                          const Any& settings = Any(), const std::vector<std::pair<const char*, Any>>& params = {})
{
    pipe.reset(KxEncodePipe::create());
    ASSERT_TRUE(pipe);
    ASSERT_EQ(pipe->setMuxer("mp4mux"), 0) << pipe->errorDesc();
    ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, encoder), 0) << pipe->errorDesc();
    engine = pipe->videoEncoder(0);
    ASSERT_NE(engine, nullptr);
    if (settings.type() == Any::Block)
        ASSERT_EQ(engine->setParam("settings", settings), 0) << engine->errorDesc();
    for (const auto& [name, value] : params)
        ASSERT_EQ(engine->setParam(name, value), 0) << name;
}

// A source picture by picture: the sample of plane p (0 luma) at x, y of picture n.
using Source = std::function<uint8_t(int p, int x, int y, int n)>;

// `pictures` pictures of `source` (a Source, or any callable of its form: called directly,
// which the unoptimised tests need for pictures of some size) through the pipe's video
// encoder into `out`.
template <typename SourceFn>
inline void encodePictures(KxEncodePipe& pipe, const std::string& out, int width, int height, int pictures,
                           const SourceFn& source)
{
    ASSERT_EQ(pipe.open(Any(out)), 0) << pipe.errorDesc();
    for (int n = 0; n < pictures; ++n) {
        KxFrame f;
        ASSERT_EQ(f.init(KX_FOURCC_I420, width, height), 0);
        for (int p = 0; p < 3; ++p) {
            uint8_t* const d = f.plane(p);
            const int w = f.width(p), h = f.height(p);
            const ptrdiff_t stride = f.stride(p);
            for (int y = 0; y < h; ++y) {
                uint8_t* const line = d + y * stride;
                for (int x = 0; x < w; ++x)
                    line[x] = source(p, x, y, n);
            }
        }
        ASSERT_EQ(pipe.writeFrame(KX_STREAM_VIDEO, 0, &f), 0) << pipe.errorDesc();
    }
    ASSERT_EQ(pipe.close(), 0) << pipe.errorDesc();
}

// `pictures` moving pictures through the pipe's video encoder into `out`.
inline void encodePictures(KxEncodePipe& pipe, const std::string& out, int width, int height, int pictures)
{
    encodePictures(pipe, out, width, height, pictures, [](int p, int x, int y, int n) {
        return uint8_t(p ? 128 + ((x - n) & 15) : ((x + 4 * n) ^ y) & 0xff);
    });
}

// The first video stream's packet bytes in bit/s over `seconds`.
inline double measuredRate(const std::string& file, double seconds)
{
    std::string sizes;
    EXPECT_EQ(kxfix::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=size", "-of",
                          "csv=p=0", file},
                         &sizes),
              0);
    double bytes = 0;
    for (size_t at = 0; at < sizes.size();) {
        bytes += std::atof(sizes.c_str() + at);
        const size_t nl = sizes.find('\n', at);
        at = nl == std::string::npos ? sizes.size() : nl + 1;
    }
    return bytes * 8 / seconds;
}

// The H.264 syntax elements of a file's first video stream as FFmpeg's header trace names
// them, each with the largest value it takes anywhere in the stream.
inline std::map<std::string, int64_t> h264Syntax(const std::string& file)
{
    return kxfix::h264Syntax(file, kxfix::H264Pick::Largest);
}

// What an MPEG-4 part 2 video object layer header says, and the first coded VOP's
// interlace fields.
struct Mpeg4Vol {
    bool found = false;
    int aspectInfo = 0; // aspect_ratio_info: 1 square, 2-5 the table's, 15 own
    int parWidth = 0, parHeight = 0;
    int width = 0, height = 0;
    int interlaced = 0;
    int quarterSample = -1; // -1: the header could not be read that far (sprites, shapes)
    int topFieldFirst = -1; // of the first coded VOP of an interlaced layer, else -1
    int alternateScan = -1; // alternate_vertical_scan_flag, likewise
};

namespace detail {

// A reader of the bits after the start code at `at`; bits past the end read as 0.
struct BitReader {
    const uint8_t* d;
    size_t n;
    size_t bit;
    unsigned operator()(int bits)
    {
        unsigned v = 0;
        for (int k = 0; k < bits; ++k, ++bit)
            v = (v << 1) | (bit / 8 < n ? (d[bit / 8] >> (7 - bit % 8)) & 1 : 0);
        return v;
    }
};

// Skips a quantiser matrix of the layer header (up to 64 values, ended by a zero).
inline void skipQuantMatrix(BitReader& read)
{
    if (!read(1))
        return;
    for (int k = 0; k < 64 && read(8); ++k) {
    }
}

// The top-field-first and alternate-scan flags of the first coded VOP after byte `from`
// of a rectangular, interlaced layer whose time increments take `incrementBits` bits.
inline void readFirstVop(const uint8_t* d, size_t n, size_t from, int incrementBits, Mpeg4Vol& vol)
{
    for (size_t i = from; i + 4 < n; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1 || d[i + 3] != 0xB6)
            continue;
        BitReader read{d, n, (i + 4) * 8};
        const unsigned type = read(2);
        while (read(1)) { // modulo_time_base
        }
        read(1);
        read(incrementBits);
        read(1);
        if (!read(1)) // vop_coded
            continue;
        if (type == 1)
            read(1); // vop_rounding_type
        read(3);     // intra_dc_vlc_thr
        vol.topFieldFirst = int(read(1));
        vol.alternateScan = int(read(1));
        return;
    }
}

} // namespace detail

inline Mpeg4Vol readMpeg4Vol(const std::string& bytes)
{
    Mpeg4Vol vol;
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i + 4 < n; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1 || (d[i + 3] & 0xF0) != 0x20)
            continue;
        detail::BitReader read{d, n, (i + 4) * 8};
        read(1); // random_accessible_vol
        read(8); // video_object_type_indication
        int verid = 1;
        if (read(1)) {
            verid = int(read(4));
            read(3);
        }
        vol.aspectInfo = int(read(4));
        if (vol.aspectInfo == 15) {
            vol.parWidth = int(read(8));
            vol.parHeight = int(read(8));
        }
        if (read(1)) { // vol_control_parameters
            read(3);
            if (read(1)) // vbv_parameters
                read(79);
        }
        const unsigned shape = read(2);
        if (shape == 3 && verid != 1)
            read(4);
        read(1);
        const unsigned resolution = read(16);
        read(1);
        int incrementBits = 1;
        while ((1u << incrementBits) < resolution)
            ++incrementBits;
        if (read(1)) // fixed_vop_rate
            read(incrementBits);
        if (shape == 0) {
            read(1);
            vol.width = int(read(13));
            read(1);
            vol.height = int(read(13));
            read(1);
        }
        vol.interlaced = int(read(1));
        vol.found = true;
        read(1); // obmc_disable
        if (read(verid == 1 ? 1 : 2) || shape != 0)
            return vol; // sprites and other shapes are not read further
        if (read(1))    // not_8_bit
            read(8);
        if (read(1)) { // quant_type
            detail::skipQuantMatrix(read);
            detail::skipQuantMatrix(read);
        }
        vol.quarterSample = verid == 1 ? 0 : int(read(1));
        if (vol.interlaced)
            detail::readFirstVop(d, n, read.bit / 8, incrementBits, vol);
        return vol;
    }
    return vol;
}

// The MPEG-4 part 2 video of a file's first video stream as an elementary stream.
inline std::string mpeg4Elementary(const std::string& file)
{
    const std::string m4v = file + ".m4v";
    EXPECT_EQ(kxfix::run({"ffmpeg", "-v", "error", "-y", "-i", file, "-map", "0:v:0", "-c", "copy", "-bsf:v", "dump_extra", "-f", "m4v", m4v}),
              0);
    return kxfix::contents(m4v);
}

} // namespace kxvideofields
