// Profiles of the encode pipe, programs of the transport-stream multiplexer and the
// transport-stream rate adjustment of the video encoders.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "kx_media_fixtures.h"
#include "kxblocks/mp2muxer_settings.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/registry.h"

namespace {

using EncodePipePtr = std::unique_ptr<KxEncodePipe>;

// The plugin folder is scanned once per process, by the initialiser of a function-local static, so
// the first caller pays for it and later calls only create a pipe. Tests should get their pipes
// here: a pipe made before the scan has no plugin modules to pick from. The caller owns the
// result.
EncodePipePtr newProgramPipe()
{
    static const bool loaded = [] {
        kx_registry()->scanFolder(Any(std::string(KX_TEST_BIN_DIR) + "/plugins"));
        return true;
    }();
    (void)loaded;
    return EncodePipePtr(KxEncodePipe::create());
}

// One second of grey pictures (and silence for every audio stream), then close.
void writeOneSecond(KxEncodePipe& pipe, int w, int h)
{
    // Picture n is stamped n/25 s, and each sound block holds 1920 samples at 48000 Hz, which is
    // also 1/25 s, so both kinds of stream advance in step and end together at one second.
    // Changing one of the numbers means changing the others.
    for (int n = 0; n < 25; ++n) {
        KxFrame f;
        ASSERT_EQ(f.init(KX_FOURCC_I420, w, h), 0);
        // Plane 0 is the luma and grows from 16 to 16 + 24 * 8 = 208, within a byte; planes 1 and
        // 2 stay at 128, which is colourless. Rows are filled one by one because a stride may be
        // wider than the visible width.
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < f.height(p); ++y)
                std::memset(f.plane(p) + y * f.stride(p), p ? 128 : 16 + n * 8, static_cast<size_t>(f.width(p)));
        f.pts = MediaTime(int64_t(n), int64_t(25));
        // A failing ASSERT leaves only this helper, not the test that called it, so after a failed
        // write the caller still goes on to its own checks and the pipe has not been closed here.
        ASSERT_EQ(pipe.writeFrame(KX_STREAM_VIDEO, 0, &f), 0) << pipe.errorDesc();
        for (int a = 0; a < pipe.nrStreams(KX_STREAM_AUDIO); ++a) {
            KxPcm pcm;
            ASSERT_EQ(pcm.init(1920, 2, 2, 48000), 0);
            std::memset(pcm.ptr(0), 0, static_cast<size_t>(pcm.samples2bytes(1920)));
            pcm.samples = 1920;
            pcm.pts = MediaTime(int64_t(n) * 1920, 48000);
            ASSERT_EQ(pipe.writeSamples(a, &pcm), 0) << pipe.errorDesc();
        }
    }
    ASSERT_EQ(pipe.close(), 0) << pipe.errorDesc();
}

// "program_num pmt_pid stream-ids..." of every program, in PMT PID order, as one line.
std::string programs(const std::string& file)
{
    std::string out;
    // With p=0 and nk=1 ffprobe prints bare values, without section names or keys, separated by
    // '|' and line ends. The exit code is not looked at; a failed probe shows up as a string that
    // differs from the expected one.
    kxfix::run({"ffprobe", "-v", "error", "-show_entries", "program=program_num,pmt_pid:program_stream=id",
                "-of", "compact=p=0:nk=1", file},
               &out);
    std::string words;
    // Any run of separators becomes one space, and separators before the first value are dropped:
    // "1|1000|0x3f2\n" turns into "1 1000 0x3f2 ", whose last space the loop below removes.
    // Expected strings can therefore ignore how ffprobe breaks its lines.
    for (char c : out) {
        const bool gap = c == '|' || c == '\n' || c == ' ';
        if (gap && !words.empty() && words.back() != ' ')
            words += ' ';
        else if (!gap)
            words += c;
    }
    while (!words.empty() && words.back() == ' ')
        words.pop_back();
    return words;
}

// Builds a transport-stream pipe with one video stream and the given number of sound streams, not
// yet opened, so that a test can still change programs and PIDs. The checks are EXPECT because
// ASSERT cannot be used in a function that returns a value.
EncodePipePtr tsPipe(int audioStreams)
{
    EncodePipePtr pipe = newProgramPipe();
    EXPECT_EQ(pipe->setMuxer("mpegtsmux"), 0);
    EXPECT_GE(pipe->addStream(KX_STREAM_VIDEO, "mpegvenc"), 0);
    for (int a = 0; a < audioStreams; ++a)
        EXPECT_GE(pipe->addStream(KX_STREAM_AUDIO, "mpegaenc"), 0) << pipe->errorDesc();
    // The same size has to be passed to writeOneSecond, which makes its pictures from its own
    // arguments and does not ask the encoder.
    pipe->videoEncoder(0)->setParam("width", 352);
    pipe->videoEncoder(0)->setParam("height", 288);
    return pipe;
}

// ------------------------------------------------------------------ programs

TEST(TsPrograms, TwoProgramsAreWrittenWithTheirNumbersPmtPidsAndStreams)
{
    EncodePipePtr pipe = tsPipe(2);
    KxIProgramSetup* ps = pipe->programs();
    ASSERT_NE(ps, nullptr);
    // Choosing the multiplexer and adding streams is enough to have one program, at index 0; the
    // test never creates it.
    ASSERT_EQ(ps->nrPrograms(), 1);
    ProgramInfo first;
    ps->program(0, &first);
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.pid, 1000);

    ProgramInfo second; // all zero: the multiplexer chooses
    // The return value is the index of the new program, and the structure is also an output: the
    // number and PID chosen for it are written back into the zero fields.
    ASSERT_EQ(ps->addProgram(&second), 1);
    EXPECT_EQ(second.number, 2);
    EXPECT_EQ(second.pid, 1001) << "the first free PID from 1000 up";
    // Stream PIDs of our own keep clear of the program PIDs.
    ASSERT_EQ(pipe->muxer()->setParam("useDefaultPIDs", 0), 0);
    AnyDict vp;
    pipe->getStreamParams(KX_STREAM_VIDEO, 0, vp);
    // The stream numbering goes on after the PMT PIDs: 1000 and 1001 are taken by the two
    // programs, so the video is offered 1002.
    EXPECT_EQ(vp.get("PID"), Any(1002));
    ASSERT_EQ(pipe->setStreamParam(KX_STREAM_VIDEO, 0, "PID", 1010), 0);
    ASSERT_EQ(pipe->setStreamParam(KX_STREAM_AUDIO, 0, "PID", 1011), 0);
    ASSERT_EQ(pipe->setStreamParam(KX_STREAM_AUDIO, 1, "PID", 1012), 0);
    // A stream names its program by PMT PID, not by index or program number. 1001 moves the second
    // sound stream to the program at index 1; the 1234 that follows matches no program, and the
    // stream stays where it was, as programStreams shows below.
    ASSERT_EQ(pipe->setStreamParam(KX_STREAM_AUDIO, 1, "program_PID", 1001), 0);
    EXPECT_EQ(pipe->setStreamParam(KX_STREAM_AUDIO, 1, "program_PID", 1234), -12);
    EXPECT_STREQ(pipe->muxer()->errorDesc(), "Invalid program_PID 1234");

    AnyVector streams;
    ps->programStreams(1, streams);
    EXPECT_EQ(streams, AnyVector{Any::pair(KX_STREAM_AUDIO, 1)});
    const Any info = pipe->muxer()->getParam("programInfo");
    ASSERT_EQ(info.type(), Any::Vector);
    ASSERT_EQ(info.asVector().size(), 2);
    EXPECT_EQ(info.asVector()[0].asDict().get("streams"), Any(AnyVector{Any::pair(KX_STREAM_VIDEO, 0), Any::pair(KX_STREAM_AUDIO, 0)}));
    EXPECT_EQ(pipe->muxer()->getParam("programsSupported"), Any(1));

    const std::string out = kxfix::path("programs.ts");
    ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
    writeOneSecond(*pipe, 352, 288);
    // ffprobe prints stream IDs in hexadecimal and PMT PIDs in decimal: 0x3f2, 0x3f3 and 0x3f4 are
    // the 1010, 1011 and 1012 set above.
    EXPECT_EQ(programs(out), "1 1000 0x3f2 0x3f3 2 1001 0x3f4") << "program 1: video 1010 and audio 1011";
}

TEST(TsPrograms, PmtPidsFfmpegCannotWriteExactlyAreRefusedBeforeAnyFileExists)
{
    EncodePipePtr pipe = tsPipe(2);
    KxIProgramSetup* ps = pipe->programs();
    ProgramInfo gap{5, 1005, 0};
    ASSERT_EQ(ps->addProgram(&gap), 1);
    // The second program needs a stream for this check, since a program without any is left out of
    // the file and its PID would not cause a refusal.
    ps->addToProgram(1, KX_STREAM_AUDIO, 1);
    const std::string out = kxfix::path("gap.ts");
    // A file left by an earlier run would make the check for its absence fail even when open wrote
    // nothing.
    std::filesystem::remove(out);
    EXPECT_NE(pipe->open(Any(out)), 0);
    EXPECT_NE(std::string(pipe->errorDesc()).find("1000, 1005"), std::string::npos) << pipe->errorDesc();
    EXPECT_FALSE(std::filesystem::exists(out));

    // A program PID that one of FFmpeg's own stream PIDs (0x100 upwards) would take.
    ProgramInfo clash{1, 0x101, 0};
    // 0x101 is 257, the PID the first sound stream gets when numbering starts at 0x100 with the
    // video. The streams are assigned again after the change, and this time both sound streams go
    // to program 0; that empties the program on 1005, so the gap no longer decides the outcome and
    // the clash is what gets reported.
    ps->setProgram(0, &clash);
    ps->addToProgram(0, KX_STREAM_VIDEO, 0);
    ps->addToProgram(0, KX_STREAM_AUDIO, 0);
    ps->addToProgram(0, KX_STREAM_AUDIO, 1);
    EXPECT_NE(pipe->open(Any(out)), 0);
    EXPECT_NE(std::string(pipe->errorDesc()).find("PID 257 is used by a stream and a program"), std::string::npos)
        << pipe->errorDesc();
    EXPECT_FALSE(std::filesystem::exists(out));
    ProgramInfo back{1, 1000, 0};
    ps->setProgram(0, &back);
    ps->addToProgram(0, KX_STREAM_VIDEO, 0);
    ps->addToProgram(0, KX_STREAM_AUDIO, 0);

    // A program without streams is not written, so its PID does not matter.
    ps->addToProgram(0, KX_STREAM_AUDIO, 1);
    // This is the third open of the same pipe: the two refusals before it must leave the pipe in a
    // state where corrected programs can still be opened and written.
    ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
    writeOneSecond(*pipe, 352, 288);
    EXPECT_EQ(programs(out), "1 1000 0x100 0x101 0x102") << "one program, streams with FFmpeg's PIDs";
}

TEST(TsPrograms, RemovingAProgramKeepsItsStreamsAndTheLastProgramStays)
{
    EncodePipePtr pipe = tsPipe(1);
    KxIProgramSetup* ps = pipe->programs();
    // A null pointer is accepted like an all-zero structure, for a caller that does not need to
    // know the number and PID chosen.
    ASSERT_EQ(ps->addProgram(nullptr), 1);
    ps->addToProgram(1, KX_STREAM_AUDIO, 0);
    ps->removeProgram(1);
    EXPECT_EQ(ps->nrPrograms(), 1);
    EXPECT_EQ(pipe->nrStreams(KX_STREAM_AUDIO), 1);
    AnyDict sp;
    pipe->getStreamParams(KX_STREAM_AUDIO, 0, sp);
    // The sound stream of the removed program falls back to the remaining one, whose PMT PID is
    // 1000.
    EXPECT_EQ(sp.get("program_PID"), Any(1000));
    ps->removeProgram(0);
    EXPECT_EQ(ps->nrPrograms(), 1) << "the last program stays";

    // Programs are part of the stored state.
    ProgramInfo p{7, 1100, 0};
    ps->addProgram(&p);
    pipe->setStreamParam(KX_STREAM_AUDIO, 0, "program_PID", 1100);
    AnyDict state;
    ASSERT_EQ(pipe->store(state), 0);
    // The copy starts without a multiplexer or streams of its own choosing, so the two programs
    // and the stream's assignment to 1100 can only come from the stored state.
    EncodePipePtr copy = newProgramPipe();
    ASSERT_EQ(copy->restore(state), 0) << copy->errorDesc();
    ASSERT_NE(copy->programs(), nullptr);
    ASSERT_EQ(copy->programs()->nrPrograms(), 2);
    AnyDict csp;
    copy->getStreamParams(KX_STREAM_AUDIO, 0, csp);
    EXPECT_EQ(csp.get("program_PID"), Any(1100));
    // programs() returns null on a pipe whose multiplexer has no program setup, as here where
    // setMuxer was never called, so callers have to test the pointer.
    EXPECT_EQ(newProgramPipe()->programs(), nullptr) << "the program stream carries one program";
}

// ------------------------------------------------------------------ tsAdjust

TEST(TsAdjust, ConstantRateVideoLeavesRoomForTheTransportStreamOverhead)
{
    for (int adjust : {0, 1}) {
        EncodePipePtr pipe = tsPipe(0);
        KxCodec* v = pipe->videoEncoder(0);
        v->setParam("bitrate", KxBitrate(KxBitrate::Constant, 0, 0, 4000000, 4000000));
        v->setParam("tsAdjust", adjust);
        EXPECT_EQ(v->getParam("tsAdjust"), Any(adjust));
        ASSERT_EQ(pipe->open(Any(kxfix::path("tsadjust.ts"))), 0) << pipe->errorDesc();
        // The adjusted rate is read from the multiplexer's stream after open. With tsAdjust 1 it
        // is 4000000 * 184 / 188 = 3914893, less 19 bytes * 8 bits * 25 pictures = 3800, which
        // gives 3911093 bit/s; the tolerance of 2 absorbs rounding.
        const int64_t rate = pipe->muxer()->stream(KX_STREAM_VIDEO, 0)->format().bitrate;
        // 184 of every 188 bytes carry payload, and each picture has a PES header.
        const int64_t expected = adjust ? int64_t(4000000.0 * 184 / 188 - 19 * 8 * 25) : 4000000;
        EXPECT_NEAR(static_cast<double>(rate), static_cast<double>(expected), 2.0) << "tsAdjust " << adjust;
        EXPECT_EQ(v->getParam("bitrate").asBitrate().target, 4000000) << "the rate set stays";
        pipe->close();
    }
}

TEST(TsAdjust, ValuesOtherThanZeroOrOneThrowTheParameterException)
{
    EncodePipePtr pipe = tsPipe(0);
    EXPECT_THROW(pipe->videoEncoder(0)->setParam("tsAdjust", 2), KxParamException);
    // The type counts as well as the value: a string "1" is not converted to the number. Neither
    // rejected call changes the setting, which still reads 0 afterwards.
    EXPECT_THROW(pipe->videoEncoder(0)->setParam("tsAdjust", Any("1")), KxParamException);
    EXPECT_EQ(pipe->videoEncoder(0)->getParam("tsAdjust"), Any(0));
}

// ------------------------------------------------------------------ profiles

struct ProfileRowCase {
    int code;
    const char* muxer;
    const char* video;
    // Null for a profile without sound; the test then expects an empty audioName and a single
    // stream.
    const char* audio;
    int muxType; // -1: not checked
};

const ProfileRowCase kProfileRows[] = {
    {0x1000001, "mpegpsmux", "mpegvenc", "mpegaenc", 0},
    {0x1000002, "mpegpsmux", "mpegvenc", "ddproaenc", 4},
    {0x1000003, "mpegpsmux", "mpegvenc", "mpegpcmenc", 4},
    {0x1000050, "mpegtsmux", "mpegvenc", "mpegaenc", 5},
    {0x1000051, "mpegtsmux", "h264venc", "ddplusproaenc", 5},
    {0x1000030, "mp4mux", "h264venc", "aacaenc", -1},
    {0x1000031, "mp4mux", "mpeg4venc", "aacaenc", -1},
    {0x1000040, "rawmux", "mpegvenc", "mpegaenc", -1},
    {0x1000041, "rawmux", "mj2kvenc", nullptr, -1},
    {0x216000F, "rawmux", "rawvenc", "rawaenc", -1},
};

TEST(Profiles, EachBuiltinProfileSetsUpItsMultiplexerAndEncoders)
{
    for (const ProfileRowCase& c : kProfileRows) {
        // The trace prints the code in decimal, so a failure in the first row is reported as
        // 16777217, which is 0x1000001.
        SCOPED_TRACE(c.code);
        EncodePipePtr pipe = newProgramPipe();
        ASSERT_EQ(pipe->applyProfile(c.code, 1), 0) << pipe->errorDesc();
        EXPECT_TRUE(KxEncodePipe::isBuiltinProfile(c.code));
        EXPECT_EQ(pipe->getParam("profile"), Any(c.code));
        EXPECT_EQ(pipe->getParam("muxerName"), Any(c.muxer));
        EXPECT_EQ(pipe->getParam("videoName"), Any(c.video));
        EXPECT_EQ(pipe->getParam("audioName"), c.audio ? Any(c.audio) : Any());
        EXPECT_EQ(pipe->nrStreams(KX_STREAM_ALL), c.audio ? 2 : 1);
        if (c.muxType >= 0) {
            EXPECT_EQ(pipe->muxer()->getParam("type"), Any(c.muxType));
        }
    }
}

// The codes the suite's transport-stream multiplexer knows: with that module they select it
// (and its type follows the code); without it they fail with a text and change nothing.
TEST(Profiles, TransportStreamMultiplexerProfilesNeedThatModule)
{
    struct Row {
        int code;
    };
    const Row rows[] = {{0x100000a}, {0x100000d}, {0x100000f}, {0x1000010}, {0x1000021}, {0x2030001}, {0x2030002}, {0x2120001}, {0x2140001}, {0x2140002}, {0x2140003}, {0x2150001}, {0x2150002}, {0x2160000}, {0x2030005}};
    // The order matters: making a pipe first loads the plugins, and only then can the registry be
    // asked for the module. Asked the other way round, the lookup could miss a module that is
    // there.
    const bool present = newProgramPipe() && kx_registry()->module("mptsmux") != nullptr;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        EncodePipePtr pipe = newProgramPipe();
        // A known profile is applied first so that a refused one can be told from a half-applied
        // one: multiplexer, profile code and sound encoder must still be those of 0x1000001.
        ASSERT_EQ(pipe->applyProfile(0x1000001, 1), 0);
        const int rc = pipe->applyProfile(r.code, 1);
        if (present && rc != 0) {
            // The module refuses one of the profile's encoders: nothing changed.
            EXPECT_NE(std::string(pipe->errorDesc()).find("cannot carry"), std::string::npos) << pipe->errorDesc();
            EXPECT_EQ(pipe->getParam("muxerName"), Any("mpegpsmux"));
            EXPECT_EQ(pipe->getParam("profile"), Any(0x1000001));
            EXPECT_EQ(pipe->getParam("audioName"), Any("mpegaenc"));
        } else if (present) {
            EXPECT_EQ(pipe->getParam("muxerName"), Any("mptsmux"));
            EXPECT_EQ(pipe->getParam("profile"), Any(r.code));
        } else {
            EXPECT_NE(rc, 0);
            EXPECT_NE(std::string(pipe->errorDesc()).find("\"mptsmux\""), std::string::npos) << pipe->errorDesc();
            EXPECT_EQ(pipe->getParam("muxerName"), Any("mpegpsmux")) << "the pipe is left as it was";
            EXPECT_EQ(pipe->getParam("profile"), Any(0x1000001));
        }
    }
    EncodePipePtr pipe = newProgramPipe();
    EXPECT_NE(pipe->applyProfile(KX_PROFILE_USER, 1), 0) << "0x10000C8 matches no profile";
    EXPECT_FALSE(KxEncodePipe::isBuiltinProfile(KX_PROFILE_USER));
}

// The capture program sets the device's picture format as the video "type" (a FOURCC).
TEST(Profiles, CaptureProfileKeepsTheDevicesPictureFormat)
{
    EncodePipePtr pipe = newProgramPipe();
    ASSERT_EQ(pipe->applyProfile(0x216000F, 0), 0) << pipe->errorDesc();
    KxCodec* v = pipe->videoEncoder(0);
    KxCodec* a = pipe->audioEncoder(0);
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->setParam("framerate", 25.0), 0);
    EXPECT_EQ(v->setParam("type", static_cast<int>(KX_FOURCC_YUY2)), 0);
    EXPECT_EQ(v->setParam("width", 64), 0);
    EXPECT_EQ(v->setParam("height", 48), 0);
    EXPECT_EQ(a->setParam("samplerate", 48000), 0);
    EXPECT_EQ(a->setParam("channels", 2), 0);
    EXPECT_EQ(a->setParam("bitsPerSample", 16), 0);
    EXPECT_EQ(v->getParam("type"), Any(static_cast<int>(KX_FOURCC_YUY2)));
    EXPECT_TRUE(v->getParam("inFOURCC").asVector().contains(Any(static_cast<int>(KX_FOURCC_YUY2))));
    const std::string out = kxfix::path("capture.yuv");
    ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
    for (int n = 0; n < 3; ++n) {
        KxFrame f;
        ASSERT_EQ(f.init(KX_FOURCC_I420, 64, 48), 0);
        f.pts = MediaTime(int64_t(n), int64_t(25));
        // The pictures go in as I420 although the encoder's type is YUY2, so the size below proves
        // the conversion: 64 * 48 * 2 * 3 = 18432 bytes, where I420 would give 13824. No sound is
        // written, so pictures alone make up the file.
        ASSERT_EQ(pipe->writeFrame(KX_STREAM_VIDEO, 0, &f), 0) << pipe->errorDesc();
    }
    ASSERT_EQ(pipe->close(), 0) << pipe->errorDesc();
    EXPECT_EQ(std::filesystem::file_size(out), 64u * 48u * 2u * 3u) << "packed 4:2:2, two bytes a pixel";
}

// The GUI applies profiles with mode 0 and sets the norm itself afterwards.
TEST(Profiles, ModeZeroKeepsThePipesNorm)
{
    EncodePipePtr pipe = newProgramPipe();
    // The encoder is fetched anew on each call, because applying a profile sets up the encoders
    // again and a pointer kept from before might be stale.
    auto fps = [&] { return pipe->videoEncoder(0)->getParam("framerate").asFramerate().fps(); };
    ASSERT_EQ(pipe->applyProfile(0x1000002, KX_MODE_NTSC), 0);
    EXPECT_EQ(pipe->getParam("pal"), Any(0));
    EXPECT_NEAR(fps(), 30000.0 / 1001, 0.001);
    ASSERT_EQ(pipe->applyProfile(0x1000001, 0), 0);
    EXPECT_EQ(pipe->getParam("pal"), Any(0));
    EXPECT_NEAR(fps(), 30000.0 / 1001, 0.001);
    ASSERT_EQ(pipe->applyProfile(0x1000002, KX_MODE_PAL), 0);
    EXPECT_EQ(pipe->getParam("pal"), Any(1));
    EXPECT_NEAR(fps(), 25.0, 0.001);
    // A mode of -1 also leaves the norm alone, here the PAL set just before.
    ASSERT_EQ(pipe->applyProfile(0x1000002, -1), 0);
    EXPECT_EQ(pipe->getParam("pal"), Any(1));
}

TEST(Profiles, BuiltinPresetByIndexAndProfileByCodeAreTwoOperations)
{
    EncodePipePtr pipe = newProgramPipe();
    KxPresetMgr* mgr = kxPresetMgr();
    mgr->refresh();
    const int mp4 = mgr->findByProfile(0x1000030);
    ASSERT_GE(mp4, 0);
    // setBuiltinPreset takes an index into the preset list and applyProfile takes a profile code.
    // Valid indexes run from 0 to nrBuiltinPresets() - 1, so the count itself and -1 are both
    // refused below.
    ASSERT_EQ(pipe->setBuiltinPreset(mp4, 1), 0) << pipe->errorDesc();
    EXPECT_EQ(pipe->getParam("profile"), Any(0x1000030));
    EXPECT_EQ(pipe->getParam("muxerName"), Any("mp4mux"));
    // The same number as a profile code means nothing.
    EXPECT_NE(pipe->applyProfile(mp4, 1), 0);
    EXPECT_NE(pipe->setBuiltinPreset(mgr->nrBuiltinPresets(), 1), 0);
    EXPECT_NE(pipe->setBuiltinPreset(-1, 1), 0);
    // Every built-in profile has its preset, in the table's order of codes.
    EXPECT_FALSE(mgr->extendedPresets().empty());
    for (int i = 0; i < mgr->nrBuiltinPresets(); ++i)
        EXPECT_TRUE(KxEncodePipe::isBuiltinProfile(mgr->builtinPreset(i).profile())) << i;

    // A preset whose modules are missing is refused by applyPreset with a text.
    KxPreset broken = mgr->builtinPreset(mp4);
    broken.markInvalid(Any("required module 'nothing' not loaded"));
    EXPECT_NE(pipe->applyPreset(broken, 0, 0), 0);
    EXPECT_NE(std::string(pipe->errorDesc()).find("nothing"), std::string::npos);
    // A user preset applies its stored state and keeps the user-preset code.
    EncodePipePtr src = newProgramPipe();
    // The source differs from the target on purpose: the target pipe still has the mp4mux set up
    // above, so finding mpegpsmux and ddproaenc in it afterwards shows that they came from the
    // preset.
    ASSERT_EQ(src->applyProfile(0x1000002, 1), 0);
    KxPreset user(src.get(), Any("mine"), true);
    ASSERT_EQ(pipe->applyPreset(user, 1, 0), 0) << pipe->errorDesc();
    EXPECT_EQ(pipe->getParam("muxerName"), Any("mpegpsmux"));
    EXPECT_EQ(pipe->getParam("audioName"), Any("ddproaenc"));
    EXPECT_EQ(pipe->getParam("profile"), Any(KX_PROFILE_USER));
}

} // namespace

// ------------------------------------------------------------------ program-stream type

TEST(PsMuxType, ProgramStreamMuxerRefusesATransportStreamBlockBeforeAnyFileExists)
{
    EncodePipePtr pipe = newProgramPipe();
    ASSERT_EQ(pipe->setMuxer("mpegpsmux"), 0);
    ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, "mpegvenc"), 0);
    ASSERT_GE(pipe->addStream(KX_STREAM_AUDIO, "mpegaenc"), 0);
    pipe->videoEncoder(0)->setParam("width", 352);
    pipe->videoEncoder(0)->setParam("height", 288);
    Any block = pipe->muxer()->getParam("settings");
    // The cast below is unchecked, so the value must be known to be a settings block before its
    // memory is treated as the structure.
    ASSERT_EQ(block.type(), Any::Block);
    auto* s = static_cast<mp2muxer_set_struct*>(block.asGeneric());
    s->mplex_type = MPEG_DVB;
    // Editing the structure changes only the block held here; it is handed back to the multiplexer
    // with setParam. That call accepts the type, and the refusal comes from open, with MPEG_DVB
    // shown as the number 8 in the text.
    ASSERT_EQ(pipe->muxer()->setParam("settings", block), 0);
    const std::string out = kxfix::path("dvb-in-ps.mpg");
    std::filesystem::remove(out);
    EXPECT_NE(pipe->open(Any(out)), 0);
    EXPECT_NE(std::string(pipe->errorDesc()).find("multiplex type 8"), std::string::npos) << pipe->errorDesc();
    EXPECT_FALSE(std::filesystem::exists(out));
}
