// The console transcoder with a user preset whose MP4 multiplexer puts the index in front
// of the media data ("MOOV before MDAT"): the run succeeds and the file it leaves has its
// boxes in that order, whether the name is new or replaces a file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "kx_media_fixtures.h"
#include "kxblocks/kxblock_common.h"
#include "kx_mp4_boxes.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/presets.h"

namespace {

// "MP4 fast start": AVC/AAC in MP4 with the atom order "MOOV before MDAT".
std::string fastStartPresets()
{
    kxfix::loadPlugins();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    EXPECT_EQ(pipe->applyProfile(0x1000030, 1), 0) << pipe->errorDesc();
    pipe->videoEncoder(0)->setParam("width", 320); // the clip's own size: a quick encode
    pipe->videoEncoder(0)->setParam("height", 240);
    Any block = pipe->muxer()->getParam("settings");
    EXPECT_EQ(block.size(), 4096);
    kxb_set<int32_t>(block.asGeneric(), 60, 1);
    EXPECT_EQ(pipe->muxer()->setParam("settings", block), 0);
    KxUserPresets presets;
    presets.append(KxPreset(pipe.get(), Any("MP4 fast start"), true));
    const std::string path = kxfix::path("faststart.kps");
    EXPECT_EQ(presets.save(Any(path)), 0);
    return path;
}


TEST(CliFastStart, TheIndexComesFirstInANewAndAReplacedFile)
{
    const std::string presets = fastStartPresets();
    const std::string clip = kxfix::mp4();
    const std::string replaced = kxfix::writeText("faststart-old.mp4", "the earlier output");
    for (const std::string& out : {kxfix::path("faststart-new.mp4"), replaced}) {
        SCOPED_TRACE(out);
        const clitest::Result r =
            clitest::runProgram(clitest::kCli, {presets, "MP4 fast start", clip, out}, clitest::cliEnv(),
                                kxfix::tempDir());
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        const std::vector<std::string> b = kxfix::mp4TopBoxes(out);
        const auto moov = std::find(b.begin(), b.end(), "moov");
        ASSERT_NE(moov, b.end());
        EXPECT_LT(moov, std::find(b.begin(), b.end(), "mdat")) << "the index follows the media data";
        EXPECT_EQ(kxfix::probe(out, "v:0", "stream=codec_name"), "h264");
        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=codec_name"), "aac");
    }
}

} // namespace
