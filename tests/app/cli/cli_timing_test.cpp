// kxhalvex_cli with a user preset on irregular sources: the output measured from outside
// keeps sound and picture together.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

#include "cli_runner.h"
#include "kx_avsync.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/registry.h"

namespace {

namespace fs = std::filesystem;

using clitest::cliEnv;
using clitest::kCli;

// A user preset file with one preset per built-in profile, named after it.
std::string presetFile(const std::vector<std::pair<std::string, int>>& profiles)
{
    kxfix::loadPlugins();
    KxUserPresets presets;
    for (const auto& [name, profile] : profiles) {
        std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
        EXPECT_EQ(pipe->applyProfile(profile, 1), 0) << pipe->errorDesc();
        // A fresh pipe for each profile keeps the settings of one from carrying over into the next
        // preset, and the preset takes the name under which the command line later asks for it.
        presets.append(KxPreset(pipe.get(), Any(name), true));
    }
    const std::string path = kxfix::path("timing.kps");
    EXPECT_EQ(presets.save(Any(path)), 0);
    return path;
}

// `name` ends up in the test name, the clip name and the output name, so it has to differ between
// cases. `preset` must be one of the names given to `presetFile`. `rate` is text so that
// 30000/1001 stays an exact fraction.
struct CliSyncCase {
    const char* name;
    const char* preset;
    const char* ext;
    double audioDelay;
    const char* rate;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const CliSyncCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliSyncTest : public ::testing::TestWithParam<CliSyncCase> {};

TEST_P(CliSyncTest, UserPresetOutputKeepsSync)
{
    const CliSyncCase& c = GetParam();
    const std::string kps = presetFile({{"PS", 0x1000001}, {"TS", 0x100000a}, {"MP4", 0x1000030}});
    kxsync::SyncClipSpec s;
    s.name = std::string("cli_") + c.name + ".mkv";
    s.audioDelay = c.audioDelay;
    s.rate = c.rate;
    const std::string src = kxsync::makeSyncClip(s);
    ASSERT_FALSE(src.empty());
    const std::string out = kxfix::path(std::string("cli_out_") + c.name + "." + c.ext);
    // With any earlier output gone, a run that writes nothing cannot pass on an old file.
    fs::remove(out);
    const clitest::Result r = clitest::runProgram(kCli, {kps, c.preset, src, out}, cliEnv(), kxfix::tempDir());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_NE(r.out.find("Transcoding done"), std::string::npos) << r.out;
    const kxsync::SyncReport m = kxsync::measureSync(out);
    // The counts must agree first, because the worst offset says nothing about an event that was
    // lost from the output.
    ASSERT_EQ(m.offsets.size(), s.events.size()) << kxsync::describe(m);
    EXPECT_LE(m.worst(), 0.040) << kxsync::describe(m);
    // One frame at 25 fps lasts 0.040 s, so the picture may be off by a single frame. The sound is
    // held against the measured picture length, not the nominal one, with 0.03 more allowed.
    EXPECT_NEAR(m.videoDuration(), s.duration, 0.041) << kxsync::describe(m);
    EXPECT_NEAR(m.audioDuration(), m.videoDuration(), 0.041 + 0.03) << kxsync::describe(m);
}

INSTANTIATE_TEST_SUITE_P(Table, CliSyncTest,
                         ::testing::Values(CliSyncCase{"late_ps", "PS", "mpg", 0.5, "25"},
                                           CliSyncCase{"late_ts", "TS", "ts", 0.5, "25"},
                                           CliSyncCase{"ntsc_mp4", "MP4", "mp4", 0.0, "30000/1001"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
