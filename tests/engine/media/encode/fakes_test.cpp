// Paths of the encode pipe that the FFmpeg modules never take, through the test plug-in's
// fake encoders and fake P2 multiplexer: subtitle output streams and P2 folder output.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "kx_read_file.h"
#include "kx_media_fixtures.h"
#include "kx_plugin_copy.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/registry.h"
#include "kxplugcore/transcoder.h"

namespace fs = std::filesystem;

namespace {

using EncodePipePtr = std::unique_ptr<KxEncodePipe>;

// The fake plug-in is loaded from a folder of its own, next to the FFmpeg plug-in.
EncodePipePtr newFakesPipe()
{
    // Both plug-ins are needed: some tests switch from the fake multiplexer to an FFmpeg one or
    // decode a real file.
    kxfix::loadPlugins();
    kxfix::loadPluginCopy(KX_TEST_FAKES_PLUGIN_FILE, "libkxtestfakes_plugin.so");
    return EncodePipePtr(KxEncodePipe::create());
}

std::string readAll(const fs::path& p)
{
    return kxfix::wholeFile(p.string());
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; a failed setMuxer
// is reported and the pipe is returned anyway.
EncodePipePtr p2Pipe()
{
    EncodePipePtr pipe = newFakesPipe();
    EXPECT_EQ(pipe->setMuxer("testp2mux"), 0) << pipe->errorDesc();
    return pipe;
}

// A 64x48 picture whose time is n / 25 s, so n = 2 stands at 80 ms. Its pixels are not filled in,
// as the tests look at times and counts.
KxFrame picture(int n)
{
    KxFrame f;
    EXPECT_EQ(f.init(KX_FOURCC_I420, 64, 48), 0);
    f.pts = MediaTime(int64_t(n), int64_t(25));
    return f;
}

TEST(FakeModules, SubtitleOutputStreamsFollowVideoAndAudioAndAreWritten)
{
    EncodePipePtr pipe = p2Pipe();
    EXPECT_GT(pipe->canAddStreams(KX_STREAM_SUBPIC), 0);
    // The subtitle stream is added first on purpose: the checks below show that it still comes
    // after video and audio in the pipe.
    ASSERT_EQ(pipe->addStream(KX_STREAM_SUBPIC), 0) << pipe->errorDesc();
    ASSERT_EQ(pipe->addStream(KX_STREAM_VIDEO), 0) << pipe->errorDesc();
    ASSERT_EQ(pipe->addStream(KX_STREAM_AUDIO), 0) << pipe->errorDesc();
    EXPECT_EQ(pipe->nrStreams(KX_STREAM_SUBPIC), 1);
    EXPECT_EQ(pipe->streamType(0), KX_STREAM_VIDEO);
    EXPECT_EQ(pipe->streamType(1), KX_STREAM_AUDIO);
    EXPECT_EQ(pipe->streamType(2), KX_STREAM_SUBPIC);
    EXPECT_STREQ(pipe->encoder(KX_STREAM_SUBPIC, 0)->name(), "testsubenc");
    const Any codecs = pipe->getParam("availableCodecs");
    EXPECT_EQ(codecs.asDict().get("scodecs"), Any(AnyVector{"testsubenc"}));

    // Stored and restored with the other streams.
    AnyDict state;
    ASSERT_EQ(pipe->store(state), 0);
    EncodePipePtr copy = newFakesPipe();
    ASSERT_EQ(copy->restore(state), 0) << copy->errorDesc();
    EXPECT_EQ(copy->nrStreams(KX_STREAM_SUBPIC), 1);

    const std::string out = kxfix::path("subs.mxf");
    ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
    for (int n = 0; n < 3; ++n) {
        KxFrame f = picture(n);
        ASSERT_EQ(pipe->writeFrame(KX_STREAM_VIDEO, 0, &f), 0) << pipe->errorDesc();
    }
    KxFrame cue = picture(1);
    ASSERT_EQ(pipe->writeFrame(KX_STREAM_SUBPIC, 0, &cue), 0) << pipe->errorDesc();
    ASSERT_EQ(pipe->close(), 0) << pipe->errorDesc();
    const std::string text = readAll(out);
    // The fake output is text with one line per item: stream type, stream index, then time in
    // milliseconds. The cue made by picture(1) gives 4 0 40, and the third picture, n = 2, gives 1
    // 0 80.
    EXPECT_NE(text.find("4 0 40 "), std::string::npos) << text;
    EXPECT_NE(text.find("1 0 80 "), std::string::npos) << text;

    // Multiplexers without subtitle encoders refuse the type and drop such streams.
    ASSERT_EQ(pipe->setMuxer("mpegtsmux"), 0);
    // A negative value means that the type itself is refused, unlike zero, which means no room is
    // left.
    EXPECT_LT(pipe->canAddStreams(KX_STREAM_SUBPIC), 0);
    EXPECT_EQ(pipe->nrStreams(KX_STREAM_SUBPIC), 0);
    EXPECT_EQ(pipe->nrStreams(KX_STREAM_VIDEO), 1);
    EXPECT_STREQ(pipe->encoder(KX_STREAM_VIDEO, 0)->name(), "mpegvenc");
}

TEST(FakeModules, P2FolderOutputAndBaseNames)
{
    EncodePipePtr pipe = p2Pipe();
    ASSERT_EQ(pipe->addStream(KX_STREAM_VIDEO), 0);
    KxMuxer* mux = pipe->muxer();
    const Any text = mux->getParam("folderStructureText");
    ASSERT_EQ(text.type(), Any::Dict);
    EXPECT_TRUE(text.asDict().get("text").isText());
    // A value that is not accepted throws, and the parameter must keep its old value, as the next
    // line checks.
    EXPECT_THROW(mux->setParam("createFolderStructure", 5), KxParamException);
    EXPECT_EQ(mux->getParam("createFolderStructure"), Any(0));

    struct NameCase {
        const char* in;
        const char* out;
    };
    // The expected names are six characters long: the dash is dropped, letters become capitals,
    // letters among the first four places become 0 (ab12cd gives 0012CD), and short names are
    // filled with zeros (12 gives 120000).
    for (const NameCase& c : {NameCase{"0001AB", "0001AB"}, NameCase{"ab12cd", "0012CD"},
                              NameCase{"12", "120000"}, NameCase{"1234-5z", "12345Z"}}) {
        Any v(c.in);
        mux->getParam("correctBasename", v);
        EXPECT_EQ(v, Any(c.out)) << c.in;
    }

    ASSERT_EQ(mux->setParam("createFolderStructure", 1), 0);
    const fs::path card = fs::path(kxfix::tempDir()) / "card";
    // Removes what an earlier run left, so the folders found below were made by this one.
    fs::remove_all(card);
    fs::create_directories(card);
    // The name supplies the folder and the clip's base name. With the folder structure on, no file
    // of that name is written, which the last check confirms.
    ASSERT_EQ(pipe->open(Any((card / "0001AB.mxf").string())), 0) << pipe->errorDesc();
    KxFrame f = picture(0);
    ASSERT_EQ(pipe->writeFrame(KX_STREAM_VIDEO, 0, &f), 0);
    ASSERT_EQ(pipe->close(), 0);
    EXPECT_TRUE(fs::is_directory(card / "CONTENTS" / "VIDEO"));
    EXPECT_TRUE(fs::is_directory(card / "CONTENTS" / "AUDIO"));
    EXPECT_EQ(readAll(card / "CONTENTS" / "CLIP" / "0001AB.XML"), "1 0 0 11\n");
    EXPECT_FALSE(fs::exists(card / "0001AB.mxf"));
}

// The fake encoders take ranges set by a test and then refuse values outside them; with
// no range set they take anything, and the parameters are unset until a test sets them.
TEST(FakeModules, EncodersRefuseValuesOutsideTheRangesATestSets)
{
    EncodePipePtr pipe = p2Pipe();
    ASSERT_EQ(pipe->addStream(KX_STREAM_VIDEO), 0);
    ASSERT_EQ(pipe->addStream(KX_STREAM_AUDIO), 0);
    KxCodec* video = pipe->encoder(KX_STREAM_VIDEO, 0);
    KxCodec* audio = pipe->encoder(KX_STREAM_AUDIO, 0);
    ASSERT_TRUE(video && audio);
    EXPECT_FALSE(video->getParam("width").isValid());
    EXPECT_FALSE(video->getParam("sizeRange").isValid());
    ASSERT_EQ(video->setParam("width", 99), 0);

    const AnyDict sizes{{"wmin", 320}, {"wmax", 720}, {"hmin", 240}, {"hmax", 576}};
    const AnyVector listedSizes{AnyDict{{"w", 352}, {"h", 288}}, AnyDict{{"w", 704}, {"h", 576}}};
    struct RangeCase {
        KxCodec* codec;
        const char* range;
        Any limits;
        const char* param;
        Any taken;
        Any refused;
    };
    // The rows run in order on the same two encoders, and a later range replaces an earlier one.
    // Limits are inclusive: 720 and 240 are taken. Width and height are judged apart: 704 is taken
    // from the listed sizes while the height is still 240.
    const RangeCase cases[] = {
        {video, "sizeRange", sizes, "width", 720, 722},
        {video, "sizeRange", sizes, "height", 240, 238},
        {video, "sizeRange", listedSizes, "width", 704, 720},
        {video, "sizeRange", listedSizes, "height", 288, 480},
        {video, "palRange", AnyVector{0}, "pal", 0, 1},
        {video, "framerateRange", AnyVector{KxFramerate(25, 1), KxFramerate(30000, 1001, 1)}, "framerate",
         KxFramerate(30000, 1001, 2), KxFramerate(24, 1)},
        {video, "performanceRange", AnyVector{0, 15}, "performance", -1, 16},
        {audio, "samplerateRange", AnyVector{32000, 48000}, "samplerate", 48000, 44100},
        {audio, "channelsRangeDesc", AnyVector{AnyDict{{"value", 2}, {"name", "Stereo"}}}, "channels", 2, 6},
    };
    for (const RangeCase& c : cases) {
        // The limits are set first and must read back unchanged. The accepted value is set before
        // the refused one, so the final read shows that a refusal leaves the earlier value in
        // place.
        ASSERT_EQ(c.codec->setParam(c.range, c.limits), 0) << c.range;
        EXPECT_EQ(c.codec->getParam(c.range), c.limits) << c.range;
        EXPECT_EQ(c.codec->setParam(c.param, c.taken), 0) << c.param << " " << c.taken.toString();
        EXPECT_LT(c.codec->setParam(c.param, c.refused), 0) << c.param << " " << c.refused.toString();
        EXPECT_EQ(c.codec->getParam(c.param), c.taken) << c.param;
    }
    // A count list without names limits the channels too.
    ASSERT_EQ(audio->setParam("channelsRangeDesc", Any()), 0);
    // The named list was cleared just before, so the plain list is what now allows 1 and refuses
    // 6.
    ASSERT_EQ(audio->setParam("channelsRange", AnyVector{1, 2}), 0);
    EXPECT_EQ(audio->setParam("channels", 1), 0);
    EXPECT_LT(audio->setParam("channels", 6), 0);
}

// A transcode whose output has a subtitle stream nobody feeds still ends.
TEST(FakeModules, TranscodeEndsUnfedSubtitleStreams)
{
    EncodePipePtr pipe = p2Pipe();
    ASSERT_EQ(pipe->addStream(KX_STREAM_VIDEO), 0);
    ASSERT_EQ(pipe->addStream(KX_STREAM_SUBPIC), 0);
    const std::string out = kxfix::path("transcoded.mxf");
    // The output name is given as a parameter because this test does not open the pipe itself; the
    // transcoder does that.
    pipe->setParam("filename", Any(out));
    std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(kxfix::mp4())));
    ASSERT_TRUE(in);
    KxTranscoder t;
    // The transcoder gets a plain pointer, and the pipe is declared before it, so the pipe is
    // destroyed after it.
    t.setEncoder(pipe.get());
    // The video stream alone is linked. The subtitle stream gets no source, and the transcode must
    // still come to its end.
    ASSERT_EQ(t.link(in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams()), 0) << t.errorDesc();
    ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
    std::istringstream lines(readAll(out));
    int video = 0;
    std::string line;
    // rfind with position 0 tests for a prefix, so lines of video stream 0 are counted and lines
    // of other streams are not.
    while (std::getline(lines, line))
        video += line.rfind("1 0 ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(video, 50);
}

} // namespace
