// Tasks built from task states over generated clips; channel maps, format matching and
// bitrates for a wanted size.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kx_task_fixtures.h"
#include "kxplugcore/audiomux.h"
#include "kxplugcore/formatmatch.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/transcoder.h"

namespace {

using kxtask::clip;
using kxtask::freshDir;
using kxtask::makeState;

TEST(TaskFromState, OpensTheActiveSegmentAndLinksEveryStream)
{
    const std::string a = clip("a1.mkv", 1.0);
    const std::string b = clip("b2.mkv", 2.0);
    KxTaskState st = makeState({a, b}, freshDir("fromstate") + "/out.mpg");
    // Segments count from 0, so 1 selects the second file. Just one pipe is expected below, which
    // shows that the other segment is not opened.
    st.set("#activeSegment", 1);
    std::vector<KxDecodePipe*> pipes;
    KxEncodePipe* enc = nullptr;
    std::unique_ptr<KxTask> task(KxTask::fromState(st, pipes, enc, 0, nullptr));
    ASSERT_TRUE(task) << KxTask::lastError();
    // The decode pipes and the encode pipe handed out through the arguments belong to the caller,
    // who has to delete them.
    std::unique_ptr<KxEncodePipe> encOwner(enc);
    ASSERT_EQ(pipes.size(), 1u);
    EXPECT_EQ(pipes[0]->getParam("filename").asString(), b);
    // One link for video and one for audio.
    EXPECT_EQ(task->nrLinks(), 2);
    EXPECT_EQ(task->encoder(), enc);
    EXPECT_EQ(enc->getParam("filename").asString(), st.outputFilename().asString());
    // The task goes first, since it works with pipes it does not own. Without this line, encOwner,
    // declared later, would be destroyed before the task.
    task.reset();
    for (KxDecodePipe* p : pipes)
        delete p;
}

TEST(TaskFromState, AMissingFileGivesNoTaskAndAText)
{
    KxTaskState st = makeState({kxfix::path("not-there.mkv")}, freshDir("fromstate_missing") + "/o.mpg");
    std::vector<KxDecodePipe*> pipes;
    KxEncodePipe* enc = nullptr;
    // On failure nothing is handed out: the list stays empty and enc stays null, so the caller has
    // nothing to free. The reason is read from the static lastError(), as there is no task to ask.
    EXPECT_EQ(KxTask::fromState(st, pipes, enc, 0, nullptr), nullptr);
    EXPECT_FALSE(KxTask::lastError().empty());
    EXPECT_TRUE(pipes.empty());
    EXPECT_EQ(enc, nullptr);
}

TEST(TaskFromStateWithSource, DropsOutputStreamsTheInputCannotFeed)
{
    const std::string av = clip("av1.mkv", 1.0);
    // A source without audio, for which the template's audio stream has nothing to encode.
    const std::string videoOnly = kxfix::make("vonly.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1",
                                                            "-c:v", "mpeg4"});
    const KxTaskState tmpl = makeState({av}, freshDir("withsource") + "/t.mpg");
    ASSERT_EQ(tmpl.nrStreams(), 2);

    struct Case {
        std::string input;
        int links;
        int videoStreams;
        int audioStreams;
    };
    // The same template serves both inputs. The full clip gives 2 links; the silent one gives 1,
    // and the encoder must have lost its audio stream rather than keep it unlinked.
    for (const Case& c : {Case{av, 2, 1, 1}, Case{videoOnly, 1, 1, 0}}) {
        std::unique_ptr<KxDecodePipe> pipe(KxDecFactory::decodePipe(Any(c.input)));
        ASSERT_TRUE(pipe);
        // Here the caller brings the opened source and keeps owning it. The task is declared after
        // the pipe, so it is destroyed first at the end of each round.
        std::unique_ptr<KxTask> task(KxTask::fromStateWithSource(tmpl, pipe.get(), 3));
        ASSERT_TRUE(task) << KxTask::lastError();
        EXPECT_EQ(task->nrLinks(), c.links) << c.input;
        ASSERT_TRUE(task->encoder());
        EXPECT_EQ(task->encoder()->nrStreams(KX_STREAM_VIDEO), c.videoStreams);
        EXPECT_EQ(task->encoder()->nrStreams(KX_STREAM_AUDIO), c.audioStreams);
        EXPECT_EQ(task->decodePipes(), std::vector<KxDecodePipe*>{pipe.get()});
        EXPECT_TRUE(task->encoder()->getParam("extension").isText());
    }
}

TEST(EncodePipeState, DescribesTheStoredStreams)
{
    const KxTaskState st = makeState({clip("a1.mkv", 1.0)}, freshDir("pipestate") + "/o.mpg");
    const KxEncodePipeState es = st.encoderState();
    EXPECT_EQ(es.muxerName(), "mpegpsmux");
    EXPECT_FALSE(es.muxerDisplayName().empty());
    EXPECT_EQ(es.presetName(), "None");
    EXPECT_EQ(es.nrStreams(KX_STREAM_VIDEO), 1);
    EXPECT_EQ(es.nrStreams(KX_STREAM_AUDIO), 1);
    const KxEncodePipeStreamState v = es.stream(KX_STREAM_VIDEO, 0);
    EXPECT_EQ(v.type(), KX_STREAM_VIDEO);
    EXPECT_EQ(v.codecName(), "mpegvenc");
    EXPECT_GT(v.width(), 0);
    EXPECT_TRUE(v.framerate().isValid());
    // The first entry is the codec's display name and the second the picture size, such as 720x576
    // for a width of 720 and a height of 576.
    const AnyVector d = v.description();
    ASSERT_GE(d.size(), 2);
    EXPECT_EQ(d[0].asString(), v.codecDisplayName());
    EXPECT_EQ(d[1].asString(), std::to_string(v.width()) + "x" + std::to_string(v.height()));
    const KxEncodePipeStreamState a = es.stream(KX_STREAM_AUDIO, 0);
    EXPECT_GT(a.samplerate(), 0);
    EXPECT_EQ(a.channels(), 2);
    // An index past the last stream gives an empty state, whose description is empty too, so
    // callers can ask without checking the count first.
    EXPECT_TRUE(es.stream(KX_STREAM_VIDEO, 1).empty());
    EXPECT_TRUE(es.stream(KX_STREAM_VIDEO, 1).description().empty());
}

// ------------------------------------------------------------------ channel maps

TEST(AudioMuxer, DefaultMapsConnectAndDisconnect)
{
    AudioMuxer m;
    // Counts are given as inputs, then outputs, and the map has one entry per output naming its
    // input. Six into two takes the first two, one into two feeds both outputs from input 0, and
    // two into six leaves the last four at -1, which means unconnected.
    ASSERT_EQ(m.initCounts(6, 2), 0);
    EXPECT_EQ(m.channelMap(), (AnyVector{0, 1}));
    ASSERT_EQ(m.initCounts(1, 2), 0);
    EXPECT_EQ(m.channelMap(), (AnyVector{0, 0}));
    ASSERT_EQ(m.initCounts(2, 6), 0);
    EXPECT_EQ(m.channelMap(), (AnyVector{0, 1, -1, -1, -1, -1}));

    ASSERT_EQ(m.initCounts(6, 2), 0);
    // connect() adds to what an output already has. Output 0 held input 0 and now mixes 0 and 2,
    // so its entry becomes a nested list, while an output with one input stays a plain number.
    EXPECT_EQ(m.connect(2, 0), 0);
    EXPECT_TRUE(m.isConnected(2, 0));
    EXPECT_EQ(m.connectedTo(0), (AnyVector{0, 2}));
    EXPECT_EQ(m.channelMap(), (AnyVector{AnyVector{0, 2}, 1}));
    // Taking away the last input of an output leaves -1 in its place; the entry itself stays, so
    // the map keeps its length.
    EXPECT_EQ(m.disconnect(1, 1), 0);
    EXPECT_EQ(m.channelMap(), (AnyVector{AnyVector{0, 2}, -1}));
    // With six inputs the valid numbers are 0 to 5, so input 7 is refused.
    EXPECT_EQ(m.connect(7, 0), -1);

    // A map passed in takes the place of the default one, here with left and right exchanged.
    const AnyVector stored{1, 0};
    ASSERT_EQ(m.initCounts(6, 2, &stored), 0);
    EXPECT_EQ(m.channelMap(), stored);
}

// RMS of each channel of the decoded audio of a file, as 16-bit stereo.
std::vector<double> channelRms(const std::string& file)
{
    std::string pcm;
    kxfix::run({"ffmpeg", "-v", "error", "-i", file, "-vn", "-f", "s16le", "-ac", "2", "-"}, &pcm);
    std::vector<double> sum(2, 0.0);
    // A frame is 4 bytes: two channels of 2 bytes each. A trailing part of a frame is dropped by
    // the division.
    const size_t frames = pcm.size() / 4;
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            int16_t s;
            // Copied rather than cast, since the text buffer promises no alignment for 16-bit
            // values. The right sample of frame 3 lies at 3 * 4 + 1 * 2 = 14.
            std::memcpy(&s, pcm.data() + i * 4 + c * 2, 2);
            sum[c] += double(s) * s;
        }
    // Turns each sum of squares into a root mean square. With no decoded audio the result is 0 for
    // both channels instead of a division by zero.
    for (double& s : sum)
        s = frames ? std::sqrt(s / frames) : 0;
    return sum;
}

// One channel map and the output channel, 0 for left and 1 for right, where the tone must arrive.
// map is not used when useDefault is set.
struct MapCase {
    const char* name;
    bool useDefault;
    AnyVector map;
    int loudChannel;
};

class ChannelMapTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(ChannelMapTest, ALeftOnlyToneEndsWhereTheMapSends)
{
    kxtask::loadPlugins();
    // Six channels, a tone in the first only.
    const std::string six = kxfix::make("left6.wav", {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=1",
                                                      "-af", "pan=5.1|FL=c0", "-c:a", "pcm_s16le"});
    ASSERT_FALSE(six.empty());
    std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(six)));
    ASSERT_TRUE(in);
    ASSERT_EQ(in->audioParam(0, "channels").asInt(), 6);

    std::unique_ptr<KxEncodePipe> out(KxEncodePipe::create());
    ASSERT_EQ(out->applyProfile(0x1000001, 1), 0);
    // Removing stream 0 moves the next one into its place, so the index stays 0 until none is
    // left. Only audio is linked below, and a video stream would have no source.
    while (out->nrStreams(KX_STREAM_VIDEO) > 0)
        out->removeStream(KX_STREAM_VIDEO, 0);
    ASSERT_EQ(out->nrStreams(KX_STREAM_AUDIO), 1);
    KxCodec* aenc = out->audioEncoder(0);
    // The maps in the table have two entries, so they fit only a stereo encoder.
    ASSERT_EQ(aenc->getParam("channels").asInt(), 2);
    const std::string file = freshDir(std::string("map_") + GetParam().name) + "/out.mpg";
    out->setParam("filename", Any(file));

    AudioMuxer m;
    // The default case passes no map and 0 as the last argument; the other cases pass their own
    // map and -1.
    ASSERT_EQ(m.init(in.get(), aenc, 2, GetParam().useDefault ? nullptr : &GetParam().map,
                     GetParam().useDefault ? 0 : -1),
              0);
    ProcessParams p;
    p.setAudioChannelMap(m.channelMap());

    KxTranscoder t;
    t.setEncoder(out.get());
    ASSERT_EQ(t.link(in.get(), KX_STREAM_AUDIO, 0, 0, p), 0) << t.errorDesc();
    ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
    const std::vector<double> rms = channelRms(file);
    ASSERT_EQ(rms.size(), 2u);
    const int loud = GetParam().loudChannel;
    // The wide gap between the limits leaves room for the loss of the audio codec, while a tone
    // that leaks into the wrong channel still fails. 1 - loud is the other of the two channels.
    EXPECT_GT(rms[loud], 1000.0);
    EXPECT_LT(rms[1 - loud], 50.0);
}

// The source has its tone in input 0 and silence elsewhere. In the last row the left output is
// unconnected and the right one mixes inputs 0 and 2, so the tone must be heard on the right only.
INSTANTIATE_TEST_SUITE_P(Table, ChannelMapTest,
                         ::testing::Values(MapCase{"default", true, {}, 0},
                                           MapCase{"swapped", false, AnyVector{1, 0}, 1},
                                           MapCase{"mixedIntoRight", false, AnyVector{-1, AnyVector{0, 2}}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ format matching

struct MatchCase {
    const char* name;
    // In the table, 0x2 takes the size from the source and 0x4 the frame rate; the two can be
    // combined.
    int flags;
    // A 0 here or in fps means that the value must stay as it was before the matching.
    int width, height;
    double fps;
};

class FormatMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FormatMatchTest, TheFlaggedPartsComeFromTheSource)
{
    kxtask::loadPlugins();
    const std::string src = kxfix::mpeg2Ps(); // 720x576, 25 fps
    std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(src)));
    ASSERT_TRUE(in);
    std::unique_ptr<KxEncodePipe> out(KxEncodePipe::create());
    ASSERT_EQ(out->applyProfile(0x1000030, 0), 0) << out->errorDesc(); // MP4, H.264
    KxCodec* v = out->videoEncoder(0);
    ASSERT_TRUE(v);
    // The starting values differ from the source in every matched part: 320x240 at about 29.97 fps
    // against 720x576 at 25. A part that was matched by mistake, or left out, therefore shows.
    v->setParam("width", 320);
    v->setParam("height", 240);
    v->setParam("framerate", KxFramerate(30000, 1001));
    // Read back from the codec instead of assuming 320, 240 and 29.97, so the unchanged cases hold
    // even if the codec adjusts what it is given.
    const int w0 = v->getParam("width").asInt(), h0 = v->getParam("height").asInt();
    const double f0 = v->getParam("framerate").asFramerate().fps();

    KxFormatMatcher m(GetParam().flags, 0, nullptr);
    EXPECT_GE(m.matchVideo(in.get(), 0, v), 0);
    const MatchCase& c = GetParam();
    EXPECT_EQ(v->getParam("width").asInt(), c.width ? c.width : w0);
    EXPECT_EQ(v->getParam("height").asInt(), c.height ? c.height : h0);
    EXPECT_NEAR(v->getParam("framerate").asFramerate().fps(), c.fps > 0 ? c.fps : f0, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Table, FormatMatchTest,
                         ::testing::Values(MatchCase{"sizeAndRate", 0x2 | 0x4, 720, 576, 25.0},
                                           MatchCase{"sizeOnly", 0x2, 720, 576, 0},
                                           MatchCase{"rateOnly", 0x4, 0, 0, 25.0},
                                           MatchCase{"nothing", 0x1, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ size to bitrates

TEST(TargetBitrate, AWantedSizeGivesAFileWithinTenPercent)
{
    kxtask::loadPlugins();
    const std::string src = clip("rate4.mkv", 4.0, 352, 288);
    std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(src)));
    ASSERT_TRUE(in);
    std::unique_ptr<KxEncodePipe> out(KxEncodePipe::create());
    ASSERT_EQ(out->applyProfile(0x1000001, 1), 0);
    const std::string file = freshDir("target") + "/out.mpg";
    out->setParam("filename", Any(file));

    const double seconds = 4.0;
    const int64_t wantedBytes = 700 * 1024;
    // The total for all streams together: 700 * 1024 = 716800 bytes, times 8 bits, over 4 seconds
    // gives 1433600 bits per second. seconds has to agree with the length of the clip made above.
    const int wantedBps = static_cast<int>(wantedBytes * 8 / seconds);
    AnyVector video, audio;
    // Splits the total into one bitrate for each video and audio stream, in stream order. The
    // sizes are checked next, because the loops use the position in the list as the stream index.
    ASSERT_TRUE(KxUtil::targetBitrate(out.get(), wantedBps, video, audio));
    ASSERT_EQ(video.size(), out->nrStreams(KX_STREAM_VIDEO));
    ASSERT_EQ(audio.size(), out->nrStreams(KX_STREAM_AUDIO));
    for (int i = 0; i < video.size(); ++i)
        ASSERT_EQ(out->videoEncoder(i)->setParam("bitrate", video[i]), 0);
    for (int i = 0; i < audio.size(); ++i)
        ASSERT_EQ(out->audioEncoder(i)->setParam("bitrate", audio[i]), 0);

    KxTranscoder t;
    t.setEncoder(out.get());
    // Both streams are linked, since the wanted size was shared out between them; with one
    // missing, the file would come out too small.
    ASSERT_EQ(t.link(in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams()), 0);
    ASSERT_EQ(t.link(in.get(), KX_STREAM_AUDIO, 0, 0, ProcessParams()), 0);
    ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
    const double size = static_cast<double>(KxFile::fileSize(file));
    // The ratio may lie between 0.9 and 1.1, so about 645120 to 788480 bytes pass. This includes
    // what the container adds to the streams.
    EXPECT_NEAR(size / wantedBytes, 1.0, 0.1) << size;

    // A total of 0 and a null encode pipe are both answered with false.
    EXPECT_FALSE(KxUtil::targetBitrate(out.get(), 0, video, audio));
    EXPECT_FALSE(KxUtil::targetBitrate(nullptr, wantedBps, video, audio));
}

} // namespace
