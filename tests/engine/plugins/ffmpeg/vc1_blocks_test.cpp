// The FFmpeg plug-in's VC-1 encoders hand out the VC-1 encoder library's preset rows, and
// refuse to encode before any file exists.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "kx_media_fixtures.h"
#include "kxblocks/vc1_v_settings.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/registry.h"
#include "vc1presets.h"

namespace {

// Returns an all-zero block when type or size is wrong. The failure is recorded without leaving
// the function, so the second test of both is what keeps memcpy within the data.
vc1_v_settings vc1BlockOf(const Any& v)
{
    vc1_v_settings s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    EXPECT_EQ(v.type(), Any::Block);
    EXPECT_EQ(v.size(), int(sizeof s));
    if (v.type() == Any::Block && v.size() == int(sizeof s))
        std::memcpy(static_cast<void*>(&s), v.data(), sizeof s);
    return s;
}

} // namespace

TEST(FfmpegVc1Blocks, EveryBlockIsALibraryRowThatPassesItsCheck)
{
    kxfix::loadPlugins();
    for (const char* name : {"vc1venc", "stdvc1venc"}) {
        // -1 stands for a fresh encoder on which neither pal nor type is set; it is expected to
        // match the PAL row, as 1 does.
        for (int pal : {-1, 0, 1}) {
            SCOPED_TRACE(std::string(name) + " pal " + std::to_string(pal));
            std::unique_ptr<KxCodec> c(kx_registry()->newCodec(name));
            ASSERT_TRUE(c);
            if (pal >= 0) {
                c->setParam("pal", pal);
                c->setParam("type", 0);
            }
            const vc1_v_settings block = vc1BlockOf(c->getParam("settings"));
            vc1_v_settings row;
            kxvc1::presetDefaults(&row, block.video_type, pal == 0 ? 0 : 1);
            EXPECT_EQ(std::memcmp(&row, &block, sizeof row), 0) << "preset " << block.video_type;
            // The encoder's type and the block's video_type are different numbers: type 0 reads
            // back as 0 below, while the block carries preset 10, under both norms and on a fresh
            // encoder.
            EXPECT_EQ(block.video_type, 10);
            vc1_v_settings checked = block;
            EXPECT_EQ(kxvc1::checkSettings(nullptr, &checked), 0);
            EXPECT_EQ(c->getParam("type"), 0);
        }
    }
}

// Choosing the multiplexer and adding the VC-1 stream both succeed; the refusal is due only at
// open(), with a text that names VC-1.
TEST(FfmpegVc1Blocks, OpeningRefusesWithATextAndWritesNothing)
{
    kxfix::loadPlugins();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    ASSERT_TRUE(pipe);
    ASSERT_EQ(pipe->setMuxer("mpegtsmux"), 0) << pipe->errorDesc();
    ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, "vc1venc"), 0) << pipe->errorDesc();
    const std::string out = kxfix::path("vc1_refused.ts");
    // A file left by an earlier run would make the last check fail. Removing one that does not
    // exist is no error.
    std::filesystem::remove(out);
    EXPECT_NE(pipe->open(Any(out)), 0);
    EXPECT_NE(std::string(pipe->errorDesc()).find("VC-1"), std::string::npos) << pipe->errorDesc();
    EXPECT_FALSE(std::filesystem::exists(out));
}
