// The console transcoder with user presets of the transport-stream multiplexer that name
// their programs: the PMT goes on the PID the preset names, and a preset whose stream names
// a program the multiplexer does not have is refused before any file exists.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "cli_runner.h"
#include "kx_media_fixtures.h"
#include "kx_ts_reader.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/presets.h"

namespace {

namespace fs = std::filesystem;

// The presets: "TS two programs" (stream PIDs 481/482 in the program of PMT PID 480, default
// PIDs off) as saved now and as a file written before the multiplexer kept its programs,
// and, in a file of its own (the reader refuses a file holding it), one whose streams name a
// program the preset does not list.
std::string programPresets(bool missingProgram = false)
{
    kxfix::loadPlugins();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    EXPECT_EQ(pipe->applyProfile(0x100000a, 1), 0) << pipe->errorDesc();
    pipe->muxer()->setParam("useDefaultPIDs", 0);
    ProgramInfo second{2, 480, 0};
    KxIProgramSetup* progs = pipe->programs();
    progs->addProgram(&second);
    EXPECT_EQ(pipe->setStreamParam(KX_STREAM_VIDEO, 0, "PID", 481), 0);
    EXPECT_EQ(pipe->setStreamParam(KX_STREAM_AUDIO, 0, "PID", 482), 0);
    EXPECT_EQ(pipe->setStreamParam(KX_STREAM_VIDEO, 0, "program_PID", 480), 0);
    EXPECT_EQ(pipe->setStreamParam(KX_STREAM_AUDIO, 0, "program_PID", 480), 0);
    KxUserPresets presets;
    presets.append(KxPreset(pipe.get(), Any("TS two programs"), true));

    AnyDict state;
    pipe->store(state);
    AnyDict older = state;
    AnyDict mux = older.get("muxer").asDict();
    mux.remove("programs");
    older.set("muxer", mux);
    KxPreset old;
    old.fromDict(AnyDict{{"name", "TS two programs, older file"}, {"custom", 1}, {"encoder", older}});
    presets.append(old);

    AnyDict missing = state;
    AnyDict oneProgram = missing.get("muxer").asDict();
    oneProgram.set("programs", AnyVector{AnyDict{{"number", 1}, {"PID", 1000}}});
    missing.set("muxer", oneProgram);
    KxPreset bad;
    bad.fromDict(AnyDict{{"name", "TS missing program"}, {"custom", 1}, {"encoder", missing}});
    KxUserPresets badFile;
    badFile.append(bad);

    const std::string path = kxfix::path(missingProgram ? "missing.kps" : "programs.kps");
    EXPECT_EQ((missingProgram ? badFile : presets).save(Any(path)), 0);
    return path;
}

std::string clip()
{
    return kxfix::make("prog_in.mpg", {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25:duration=1", "-f",
                                       "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:v",
                                       "mpeg2video", "-c:a", "mp2", "-ac", "2", "-f", "vob"});
}

clitest::Result runPreset(const std::string& preset, const std::string& out, bool missingProgram = false)
{
    return clitest::runProgram(clitest::kCli, {programPresets(missingProgram), preset, clip(), out},
                               clitest::cliEnv(), kxfix::tempDir());
}

TEST(CliPrograms, PmtGoesOnThePidThePresetNames)
{
    for (const char* preset : {"TS two programs", "TS two programs, older file"}) {
        SCOPED_TRACE(preset);
        const std::string out = kxfix::path(std::string(preset).substr(0, 13) + (preset[15] ? "old" : "") + ".ts");
        const clitest::Result r = runPreset(preset, out);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        kxts::Reader ts(out);
        ASSERT_TRUE(ts.ok()) << ts.error();
        ASSERT_EQ(ts.programs().count(480), 1u) << "PMT on PID 480";
        const kxts::Program& p = ts.programs().at(480);
        ASSERT_EQ(p.streams.size(), 2u);
        EXPECT_EQ(p.streams[0].pid, 481);
        EXPECT_EQ(p.streams[1].pid, 482);
        EXPECT_FALSE(ts.hasPid(0x1000)) << "nothing on the library's default PMT PID";
    }
}

TEST(CliPrograms, StreamOfAProgramThePresetLacksIsRefused)
{
    const std::string out = kxfix::path("missing.ts");
    const clitest::Result r = runPreset("TS missing program", out, true);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.out.find("Fail. Can not open user preset file"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("'program_PID' is 480, not one of the multiplexer's programs (1000)"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(out));
}

} // namespace
