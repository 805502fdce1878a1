// The FFmpeg plug-in's AVC encoders hand out the AVC encoder library's preset rows, and
// a block of those defaults encodes to the profile and level it names.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "avcpresets.h"
#include "kx_media_fixtures.h"
#include "kxblocks/h264_v_settings.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/registry.h"

namespace {

// Copies the settings out of `v`. The EXPECTs record a mismatch but do not stop the function, so
// the copy is guarded again: a shorter block would be read past its end. On a mismatch the caller
// gets an all-zero block.
h264_v_settings avcBlockOf(const Any& v)
{
    h264_v_settings s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    EXPECT_EQ(v.type(), Any::Block);
    EXPECT_EQ(v.size(), int(sizeof s));
    if (v.type() == Any::Block && v.size() == int(sizeof s))
        std::memcpy(static_cast<void*>(&s), v.data(), sizeof s);
    return s;
}

// Looks up the library row by the block's own video_type, so this proves that the block equals
// some row under the given norm, not that a particular preset was chosen. memcmp covers the
// padding bytes as well as the fields.
void expectLibraryRow(const h264_v_settings& block, int pal)
{
    h264_v_settings row;
    kxavc::presetDefaults(&row, block.video_type, pal, kxavc::Build::Standard);
    EXPECT_TRUE(kxavc::isPresetId(block.video_type)) << block.video_type;
    EXPECT_EQ(std::memcmp(&row, &block, sizeof row), 0) << "preset " << block.video_type;
    // checkSettings() takes a pointer it may write through, so it works on a copy.
    h264_v_settings checked = block;
    EXPECT_EQ(kxavc::checkSettings(nullptr, &checked, kxavc::Build::Standard), 0) << block.video_type;
}

} // namespace

TEST(FfmpegAvcBlocks, EveryTypeHandsOutALibraryRow)
{
    kxfix::loadPlugins();
    for (const char* name : {"h264venc", "stdh264venc", "bch264venc"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<KxCodec> fresh(kx_registry()->newCodec(name));
        ASSERT_TRUE(fresh);
        // An encoder with neither pal nor type set must hand out a PAL row, hence the 1.
        expectLibraryRow(avcBlockOf(fresh->getParam("settings")), 1);
        for (int pal : {0, 1}) {
            for (int type = 0; type < 8; ++type) {
                SCOPED_TRACE("type " + std::to_string(type) + " pal " + std::to_string(pal));
                // A new encoder for each pair keeps settings of an earlier type from leaking into
                // the next. The norm is set before the type, so it is already in place when the
                // type is applied.
                std::unique_ptr<KxCodec> c(kx_registry()->newCodec(name));
                c->setParam("pal", pal);
                c->setParam("type", type);
                const h264_v_settings block = avcBlockOf(c->getParam("settings"));
                expectLibraryRow(block, pal);
                EXPECT_EQ(c->getParam("type"), type) << "the type reads back";
            }
        }
    }
}

TEST(FfmpegAvcBlocks, DvdDefaultsEncodeToTheirProfileAndLevel)
{
    kxfix::loadPlugins();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    ASSERT_TRUE(pipe);
    ASSERT_EQ(pipe->setMuxer("mp4mux"), 0) << pipe->errorDesc();
    ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, "h264venc"), 0) << pipe->errorDesc();
    h264_v_settings dvd;
    // Row 6 under PAL. Its size is used for the pictures below and must come out as 720x576.
    kxavc::presetDefaults(&dvd, 6, 1, kxavc::Build::Standard);
    ASSERT_EQ(pipe->videoEncoder(0)->setParam("settings", Any::block(&dvd, sizeof dvd)), 0);
    const std::string out = kxfix::path("avc_dvd.mp4");
    ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
    for (int n = 0; n < 25; ++n) {
        KxFrame f;
        ASSERT_EQ(f.init(KX_FOURCC_I420, dvd.def_horizontal_size, dvd.def_vertical_size), 0);
        // Brightness runs past 255 and wraps in the cast: x = 100, y = 0, n = 0 gives 300, stored
        // as 44. Both chroma planes stay within 128 to 143. Adding n shifts the pattern, so
        // successive pictures differ.
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < f.height(p); ++y)
                for (int x = 0; x < f.width(p); ++x)
                    f.plane(p)[y * f.stride(p) + x] = static_cast<uint8_t>(p ? 128 + ((x + n) & 15) : (x * 3 + y + 5 * n));
        ASSERT_EQ(pipe->writeFrame(KX_STREAM_VIDEO, 0, &f), 0) << pipe->errorDesc();
    }
    // The probes have to wait for close(), because an MP4 file cannot be read before its index is
    // written.
    ASSERT_EQ(pipe->close(), 0) << pipe->errorDesc();
    // Keeps the first line of a probe's answer. Without a line break find() gives npos, and
    // substr() then returns the whole text.
    auto first = [](const std::string& v) { return v.substr(0, v.find('\n')); };
    EXPECT_EQ(first(kxfix::probe(out, "v:0", "stream=codec_name")), "h264");
    EXPECT_EQ(first(kxfix::probe(out, "v:0", "stream=profile")), "Main");
    // ffprobe prints an H.264 level as ten times its number, 3.1 as 31, so level_id must use the
    // same scale.
    EXPECT_EQ(first(kxfix::probe(out, "v:0", "stream=level")), std::to_string(dvd.level_id));
    EXPECT_EQ(first(kxfix::probe(out, "v:0", "stream=width")), "720");
    EXPECT_EQ(first(kxfix::probe(out, "v:0", "stream=height")), "576");
}
