// Opening callbacks, subtitle tracks inside containers, the import module's options
// ("joinMonoStreams", "preferredSampleFormat") and P2 card folders.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <tuple>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include "decode_test_util.h"
#include "kxplugcore/kxhelpers.h"

using kxtest::PipePtr;

namespace {

// --- Opening progress ------------------------------------------------------------------------

struct Recorder : KxFileOpenCb {
    // One callback as it arrived. The values are kept here so that the checks can run after the
    // open has returned.
    struct Call {
        char what; // 's' started, 'p' progress, 'f' finished
        double progress;
        int result;
        std::string module, error, file;
    };
    std::vector<Call> calls;
    // Start and progress calls have no result of their own and are recorded with 0; only the
    // finish brings one. The 0 returned by add goes back to the opener from all three.
    int fileOpenStarted(KxFileOpenCbData& d) override { return add('s', d, 0); }
    int fileOpenProgress(KxFileOpenCbData& d) override { return add('p', d, 0); }
    int fileOpenFinished(int result, KxFileOpenCbData& d) override { return add('f', d, result); }
    int add(char w, const KxFileOpenCbData& d, int result)
    {
        calls.push_back({w, d.progress, result, d.module, d.error, d.filename.asString()});
        return 0;
    }
};

TEST(FileOpenCallback, ReportsStartRisingProgressAndTheEnd)
{
    // Needed because the factory is called directly below; kxtest::open would load the plug-ins
    // itself.
    kxtest::loadPlugins();
    // A clip with a subtitle track: opening it reads the whole file once.
    const std::string file = kxfix::make(
        "cb.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-i", kxfix::srt(), "-c:v",
                   "mpeg4", "-c:s", "srt"});
    ASSERT_FALSE(file.empty());
    Recorder rec;
    PipePtr p(KxDecFactory::decodePipe(Any(file), Any(), &rec));
    ASSERT_TRUE(p);
    // Stops the test here if too little was recorded, since the checks below index the first,
    // second and last call.
    ASSERT_GE(rec.calls.size(), 4u);
    EXPECT_EQ(rec.calls.front().what, 's');
    EXPECT_EQ(rec.calls.front().file, file);
    EXPECT_EQ(rec.calls.back().what, 'f');
    EXPECT_EQ(rec.calls.back().result, 0);
    EXPECT_EQ(rec.calls.back().module, "avimport");
    bool middle = false;
    double last = -1;
    // Walks everything between the start and the finish: only progress calls may stand there, and
    // their values may repeat but not fall. Since last begins at -1, a first report of 0.0 passes.
    for (size_t i = 1; i + 1 < rec.calls.size(); ++i) {
        const auto& c = rec.calls[i];
        EXPECT_EQ(c.what, 'p');
        EXPECT_GE(c.progress, last);
        last = c.progress;
        middle = middle || (c.progress > 0 && c.progress < 1);
    }
    EXPECT_EQ(rec.calls[1].progress, 0.0);
    // After the loop last holds the final progress report, which has to be the full 1.0.
    EXPECT_EQ(last, 1.0);
    // A bare 0.0 followed by 1.0 would satisfy the checks above; this one asks for at least one
    // report strictly between them.
    EXPECT_TRUE(middle);

    // A failure ends with -1 and the reason, without a full progress report.
    const std::string bad = kxfix::writeText("garbage.mpg", std::string(4096, '\x5a'));
    Recorder fail;
    // The temporary PipePtr owns whatever comes back, so a pipe returned against expectation is
    // still freed.
    EXPECT_FALSE(PipePtr(KxDecFactory::decodePipe(Any(bad), Any(), &fail)));
    ASSERT_GE(fail.calls.size(), 2u);
    EXPECT_EQ(fail.calls.front().what, 's');
    EXPECT_EQ(fail.calls.back().what, 'f');
    EXPECT_EQ(fail.calls.back().result, -1);
    EXPECT_FALSE(fail.calls.back().error.empty());
    for (const auto& c : fail.calls)
        EXPECT_LT(c.progress, 1.0);
}

// --- Subtitle tracks inside containers -------------------------------------------------------

struct SubtitleTrackCase {
    // Becomes part of the gtest name, so it may hold only letters, digits and underscores and must
    // differ between the cases.
    const char* label;
    // The two Matroska cases have different names, so that the SRT and the ASS variant remain two
    // files.
    const char* file;
    const char* codec;
};

class SubtitleTrack : public ::testing::TestWithParam<SubtitleTrackCase> {};

// Opens the same three subtitles from three containers and expects the same answers, first from
// the stream's information and then from the events themselves.
TEST_P(SubtitleTrack, CountFirstLastAndEventTexts)
{
    const SubtitleTrackCase& c = GetParam();
    const std::string file =
        kxfix::make(c.file, {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=8", "-i", kxfix::srt(),
                             "-c:v", "mpeg4", "-c:s", c.codec});
    ASSERT_FALSE(file.empty());
    PipePtr p = kxtest::open(file);
    ASSERT_TRUE(p) << KxDecFactory::lastError();
    ASSERT_EQ(p->nrStreams(KX_STREAM_SUBPIC), 1);
    AnyDict info = p->streamInfo(KX_STREAM_SUBPIC, 0);
    EXPECT_EQ(info.get("type"), Any(KX_SUBTITLE_TEXT));
    EXPECT_EQ(info.get("count"), Any(3));
    ASSERT_EQ(info.get("first").type(), Any::Time);
    ASSERT_EQ(info.get("last").type(), Any::Time);
    // "first" and "last" are both start times: the third event starts at 5.5 s. The 2 ms leave
    // room for times rounded to a container's time base.
    EXPECT_NEAR(info.get("first").asMediaTime().seconds(), 1.0, 0.002);
    EXPECT_NEAR(info.get("last").asMediaTime().seconds(), 5.5, 0.002);
    // The picture runs for 8 s, so 7.0 cannot be taken from the video.
    EXPECT_NEAR(info.get("duration").asDouble(), 7.0, 0.002);

    const auto events = p->subtitleEvents(0);
    ASSERT_EQ(events.size(), 3u);
    // The texts alone: no length prefix (MP4) and no dialogue fields (ASS).
    const char* const texts[] = {"First line", "Second line", "Third line"};
    for (int i = 0; i < 3; ++i) {
        // rfind with position 0 is a test for a prefix: the event must begin with the text, so
        // stray bytes in front of it fail while anything behind it is allowed.
        EXPECT_EQ(events[i].text.rfind(texts[i], 0), 0u) << events[i].text;
        EXPECT_LT(events[i].start.seconds(), events[i].end.seconds());
    }
    EXPECT_NEAR(events[1].start.seconds(), 3.0, 0.002);

    // Reading the video is not disturbed by the scan of the subtitles.
    ASSERT_EQ(p->decodeFrame(0), 0);
    std::lock_guard<std::mutex> g(p->frameLock());
    ASSERT_NE(p->currentFrame(0), nullptr);
    // Position 0 means that the first decode after the scan still delivers the first picture.
    EXPECT_EQ(p->currentFrame(0)->position, 0);
}

INSTANTIATE_TEST_SUITE_P(Containers, SubtitleTrack,
                         ::testing::Values(SubtitleTrackCase{"mp4_mov_text", "subs.mp4", "mov_text"},
                                           SubtitleTrackCase{"mkv_srt", "subs.mkv", "srt"},
                                           SubtitleTrackCase{"mkv_ass", "subs_ass.mkv", "ass"}),
                         [](const auto& i) { return std::string(i.param.label); });

// A plain TEST can use this suite name beside the TEST_P, because the parameterised cases run
// under the name Containers/SubtitleTrack.
TEST(SubtitleTrack, ReadFrameOnASubtitleStreamFailsWithAReason)
{
    PipePtr p = kxtest::open(kxfix::srt());
    ASSERT_TRUE(p);
    KxFrame f;
    EXPECT_LT(p->readFrame(KX_STREAM_SUBPIC, 0, f), 0);
    // The reason has to name the method that does deliver subtitles, so a caller can find the way
    // from the message alone.
    EXPECT_NE(std::string(p->errorDesc()).find("subtitleEvents"), std::string::npos) << p->errorDesc();
    EXPECT_FALSE(f.isValid());
}

TEST(SubtitleTrack, FrameCountedTimesFollowAFramerateOverride)
{
    // The numbers in braces are frames, not times, so a start depends on the rate. At 50 fps frame
    // 25 falls at 0.5 s and frame 150 at 3 s, half of what 25 fps gives.
    const std::string sub = kxfix::writeText("frames.sub", "{25}{50}one\n{100}{125}two\n{150}{175}three\n");
    PipePtr p = kxtest::open(sub);
    ASSERT_TRUE(p);
    const AnyDict before = p->streamInfo(KX_STREAM_SUBPIC, 0);
    ASSERT_EQ(p->setStreamParam(KX_STREAM_SUBPIC, 0, "framerate", Any(KxFramerate(50, 1))), 0);
    const AnyDict after = p->streamInfo(KX_STREAM_SUBPIC, 0);
    EXPECT_NEAR(after.get("first").asMediaTime().seconds(), before.get("first").asMediaTime().seconds() / 2, 1e-3);
    EXPECT_NEAR(after.get("last").asMediaTime().seconds(), before.get("last").asMediaTime().seconds() / 2, 1e-3);
    EXPECT_NEAR(after.get("duration").asDouble(), before.get("duration").asDouble() / 2, 1e-3);
    // Back to the file's own rate.
    ASSERT_EQ(p->setStreamParam(KX_STREAM_SUBPIC, 0, "framerate", Any()), 0);
    // Compared exactly, not within a tolerance: an empty value has to bring back the very time
    // reported before the override.
    EXPECT_EQ(p->streamInfo(KX_STREAM_SUBPIC, 0).get("first"), before.get("first"));
}

// --- Import options ----------------------------------------------------------------------------

// Every sample of one channel of an audio stream, as read through readFrame (16-bit).
std::vector<int16_t> channelSamples(KxDecodePipe& p, int stream, int channel)
{
    std::vector<int16_t> out;
    KxFrame f;
    // Reads until readFrame gives anything but 0, so the end of the stream and an error look
    // alike; callers check the length or compare with another list. The pipe is used up
    // afterwards: another channel needs a seek back or a new pipe.
    while (p.readFrame(KX_STREAM_AUDIO, stream, f) == 0) {
        const AVFrame* a = f.avframe();
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns a vector.
        EXPECT_TRUE(a->format == AV_SAMPLE_FMT_S16 || a->format == AV_SAMPLE_FMT_S16P) << a->format;
        // Planar audio has one plane for each channel, so the channel's samples lie side by side.
        // Interleaved audio has them all in plane 0, with sample i of a channel at i * channels +
        // channel: for channel 1 of stereo that is 1, 3, 5 and so on.
        if (a->format == AV_SAMPLE_FMT_S16P) {
            const auto* d = reinterpret_cast<const int16_t*>(a->extended_data[channel]);
            out.insert(out.end(), d, d + a->nb_samples);
        } else {
            const auto* d = reinterpret_cast<const int16_t*>(a->data[0]);
            for (int i = 0; i < a->nb_samples; ++i)
                out.push_back(d[i * a->ch_layout.nb_channels + channel]);
        }
    }
    return out;
}

// Each track has a tone of its own, so a swapped track shows when samples are compared. The sine
// source is mono; "-ac:3" acts on output stream 3, the fourth track, and makes that one stereo.
std::string monoTracks()
{
    // Two mono tracks at 48 kHz, a mono track at 44.1 kHz and a stereo one.
    // (MOV keeps sample-exact times: a seek lands on the very sample.)
    return kxfix::make("mono.mov",
                       {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-f", "lavfi",
                        "-i", "sine=frequency=1000:sample_rate=48000:duration=1", "-f", "lavfi", "-i",
                        "sine=frequency=300:sample_rate=44100:duration=1", "-f", "lavfi", "-i",
                        "sine=frequency=500:sample_rate=48000:duration=1", "-map", "0", "-map", "1", "-map", "2",
                        "-map", "3", "-ac:3", "2", "-c:a", "pcm_s16le"});
}

TEST(ImportOptions, JoinMonoStreamsMakesOneStreamOfTheMonoTracks)
{
    // The registry is asked for the module before any file is opened, so the plug-ins must be
    // loaded first.
    kxtest::loadPlugins();
    const std::string file = monoTracks();
    ASSERT_FALSE(file.empty());
    KxModule* general = kx_registry()->module("avimport");
    ASSERT_TRUE(general);
    ASSERT_TRUE(general->getAttr("joinMonoStreams").isValid());

    // The reference pipes are opened before the guard below turns the option on. Each reads one
    // stream to its end, which is why the second track gets a second pipe.
    PipePtr plain = kxtest::open(file);
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->nrStreams(KX_STREAM_AUDIO), 4);
    const std::vector<int16_t> a = channelSamples(*plain, 0, 0);
    PipePtr plain2 = kxtest::open(file);
    const std::vector<int16_t> b = channelSamples(*plain2, 1, 0);
    // One second at 48 kHz. The fixed length also rules out that two empty lists compare as equal
    // later.
    ASSERT_EQ(a.size(), 48000u);
    ASSERT_EQ(b.size(), 48000u);

    // Stays on until the end of the test, so every pipe opened from here on joins the mono tracks.
    kxtest::AttrGuard on(general, "joinMonoStreams", Any(1));
    PipePtr joined = kxtest::open(file);
    ASSERT_TRUE(joined);
    // The two 48 kHz mono tracks are one stream; the 44.1 kHz and the stereo track stay.
    ASSERT_EQ(joined->nrStreams(KX_STREAM_AUDIO), 3);
    struct Row {
        int stream, channels, samplerate;
    } rows[] = {{0, 2, 48000}, {1, 1, 44100}, {2, 2, 48000}};
    // Joining closes the gap in the numbering: what were streams 2 and 3 in the plain file are
    // streams 1 and 2 here.
    for (const Row& r : rows) {
        EXPECT_EQ(joined->audioParam(r.stream, "channels"), Any(r.channels)) << r.stream;
        EXPECT_EQ(joined->audioParam(r.stream, "samplerate"), Any(r.samplerate)) << r.stream;
    }
    // The question goes in and the answer comes back in the same Any. The stream number is shifted
    // above the low eight bits and the channel sits in them, so this asks for channel 1 of stream
    // 0.
    Any channel((0 << 8) | 1);
    joined->getParam("channelName", channel);
    EXPECT_EQ(channel, Any("right"));
    // Channel k of the joined stream is mono track k, sample for sample.
    EXPECT_EQ(channelSamples(*joined, 0, 0), a);
    PipePtr joined2 = kxtest::open(file);
    EXPECT_EQ(channelSamples(*joined2, 0, 1), b);

    // A seek lands both channels at the same sample.
    PipePtr j3 = kxtest::open(file);
    ASSERT_EQ(j3->enableStream(KX_STREAM_AUDIO, 0), 1);
    ASSERT_EQ(j3->seekTime(MediaTime::fromSeconds(0.5)), 0);
    KxFrame f;
    ASSERT_EQ(j3->readFrame(KX_STREAM_AUDIO, 0, f), 0);
    const AVFrame* af = f.avframe();
    ASSERT_EQ(af->ch_layout.nb_channels, 2);
    EXPECT_NEAR(f.pts.seconds(), 0.5, 1e-3);
    // 0.5 s at 48 kHz is sample 24000. Both channels are compared with their own track, so a seek
    // that moved only one of them would fail. The channels are read from separate planes, which
    // takes the joined audio as planar.
    EXPECT_EQ(reinterpret_cast<const int16_t*>(af->extended_data[0])[0], a[24000]);
    EXPECT_EQ(reinterpret_cast<const int16_t*>(af->extended_data[1])[0], b[24000]);
}

TEST(ImportOptions, PreferredSampleFormatDecidesTheDeliveredSamples)
{
    kxtest::loadPlugins();
    KxModule* general = kx_registry()->module("avimport");
    ASSERT_TRUE(general);
    const std::string file = kxfix::mp4(); // AAC: decoded as planar float
    // Code 0 leaves the decoder's planar float alone, 3 gives 16-bit integers, and 7 gives 24-bit
    // samples carried in 32-bit integers, which is why its format and its bit count differ.
    struct Row {
        int code;
        int format;
        int bits; // "bitsPerSample" (0: as before)
    } rows[] = {{0, AV_SAMPLE_FMT_FLTP, 0}, {3, AV_SAMPLE_FMT_S16, 16}, {7, AV_SAMPLE_FMT_S32, 24}};
    // The reference: the float samples.
    PipePtr ref = kxtest::open(file);
    ASSERT_TRUE(ref);
    KxFrame rf;
    // Goes to the fifth audio frame; the loop in each row below must read equally many, or
    // different frames would be compared.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(ref->readFrame(KX_STREAM_AUDIO, 0, rf), 0);
    ASSERT_EQ(rf.avframe()->format, AV_SAMPLE_FMT_FLTP);
    // Points into the buffer held by rf, so rf must not be read into again while the rows run.
    const float* left = reinterpret_cast<const float*>(rf.avframe()->extended_data[0]);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        // Set before the open and put back at the end of each turn, so no row starts with the code
        // of the one before.
        kxtest::AttrGuard pref(general, "preferredSampleFormat", Any(r.code));
        PipePtr p = kxtest::open(file);
        ASSERT_TRUE(p);
        if (r.bits) {
            EXPECT_EQ(p->audioParam(0, "bitsPerSample"), Any(r.bits));
        }
        KxFrame f;
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(p->readFrame(KX_STREAM_AUDIO, 0, f), 0);
        const AVFrame* a = f.avframe();
        ASSERT_EQ(a->format, r.format);
        // Equal lengths are a precondition of the loop below, which uses one index for both
        // frames.
        ASSERT_EQ(a->nb_samples, rf.avframe()->nb_samples);
        EXPECT_EQ(f.pts, rf.pts);
        // A sparse check: in an AAC frame of 1024 samples the step of 97 looks at 11 places.
        for (int i = 0; i < a->nb_samples; i += 97) {
            if (r.format == AV_SAMPLE_FMT_S16) {
                // The delivered audio is interleaved stereo, so left sample i lies at 2 * i. A
                // float of 0.5 becomes 16384, and one step is allowed for rounding.
                EXPECT_NEAR(reinterpret_cast<const int16_t*>(a->data[0])[2 * i], left[i] * 32768.0, 1.0);
            } else if (r.format == AV_SAMPLE_FMT_S32) {
                const int32_t v = reinterpret_cast<const int32_t*>(a->data[0])[2 * i];
                // The 24 bits fill the upper three bytes of the integer, so the lowest byte has to
                // be zero.
                EXPECT_EQ(v & 0xff, 0);
                // Scaled by 2^31 because the value sits at the top of 32 bits. The tolerance of
                // 2^-22 is two steps of a 24-bit sample.
                EXPECT_NEAR(v / 2147483648.0, left[i], 1.0 / (1 << 22));
            }
        }
    }
}

// --- P2 card folders ------------------------------------------------------------------------

void touch(const std::filesystem::path& p)
{
    // A file stream does not create folders, so the parents have to be there first. The one byte
    // of content is enough where only names and places count.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

TEST(P2Folder, RecognisesTheFilesOfAClip)
{
    namespace fs = std::filesystem;
    // The first card holds one full clip, 0001AB, next to a video without a clip file and a video
    // whose name is no clip name.
    const fs::path card = fs::path(kxfix::path("p2card"));
    const fs::path c = card / "CONTENTS";
    // 0001AB01 is created before 0001AB00, the reverse of the order in which the audio list is
    // expected further down.
    for (const char* f : {"CLIP/0001AB.XML", "VIDEO/0001AB.MXF", "AUDIO/0001AB01.MXF", "AUDIO/0001AB00.MXF",
                          "PROXY/0001AB.MP4", "VIDEO/0002CD.MXF", "VIDEO/clip.mxf"})
        touch(c / f);
    // A copy whose names lost their case.
    const fs::path lower = fs::path(kxfix::path("p2lower")) / "contents";
    for (const char* f : {"clip/0003ef.xml", "video/0003ef.mxf"})
        touch(lower / f);
    // The same file name as on the card, but with no CONTENTS folder above it, so the name alone
    // must not be enough.
    touch(fs::path(kxfix::path("notp2")) / "VIDEO" / "0001AB.MXF");

    struct Row {
        fs::path file;
        bool ok;
        const char* kind;
        // Expected in the spelling found on the disk: the lower-case card has to answer with
        // clip/0003ef.xml. Rows that are refused leave it empty.
        fs::path clip;
    } rows[] = {
        {c / "VIDEO/0001AB.MXF", true, "video", c / "CLIP/0001AB.XML"},
        {c / "AUDIO/0001AB01.MXF", true, "audio", c / "CLIP/0001AB.XML"},
        {c / "PROXY/0001AB.MP4", true, "proxy", c / "CLIP/0001AB.XML"},
        {c / "CLIP/0001AB.XML", true, "clip", c / "CLIP/0001AB.XML"},
        {lower / "video/0003ef.mxf", true, "video", lower / "clip/0003ef.xml"},
        {c / "VIDEO/0002CD.MXF", false, "", {}},                                  // its clip file is missing
        {c / "VIDEO/clip.mxf", false, "", {}},                                    // not a clip name
        {c / "VIDEO/0009ZZ.MXF", false, "", {}},                                  // no such file
        {fs::path(kxfix::path("notp2")) / "VIDEO" / "0001AB.MXF", false, "", {}}, // no CONTENTS
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file.string());
        AnyDict out;
        // An entry left from earlier use. A refused path has to empty the dictionary, so that a
        // caller does not take old content for an answer.
        out.set("stale", Any(1));
        EXPECT_EQ(KxUtil::getP2FolderStructure(Any(r.file.string()), out), r.ok);
        if (!r.ok) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        EXPECT_EQ(out.get("clip"), Any(r.clip.string()));
        EXPECT_EQ(out.get("kind"), Any(r.kind));
        // The path has to come back as text.
        EXPECT_EQ(out.get("clip").type(), Any::String);
    }

    AnyDict out;
    // Any file of the clip leads to the whole clip: asked with one audio file, the answer also
    // names the video, the proxy and both audio files.
    ASSERT_TRUE(KxUtil::getP2FolderStructure(Any((c / "AUDIO/0001AB00.MXF").string()), out));
    // The id leaves out the two digits that number an audio file: 0001AB00 belongs to clip 0001AB.
    EXPECT_EQ(out.get("id"), Any("0001AB"));
    // The root is the folder that holds CONTENTS, not CONTENTS itself.
    EXPECT_EQ(out.get("root"), Any(card.string()));
    EXPECT_EQ(out.get("video"), Any((c / "VIDEO/0001AB.MXF").string()));
    EXPECT_EQ(out.get("proxy"), Any((c / "PROXY/0001AB.MP4").string()));
    // Audio is a list even though video and proxy are single texts, because a clip can have
    // several audio files.
    ASSERT_EQ(out.get("audio").type(), Any::Vector);
    const AnyVector& audio = out.get("audio").asVector();
    ASSERT_EQ(audio.size(), 2);
    EXPECT_EQ(audio[0], Any((c / "AUDIO/0001AB00.MXF").string()));
    EXPECT_EQ(audio[1], Any((c / "AUDIO/0001AB01.MXF").string()));
    // Not a text: no answer.
    EXPECT_FALSE(KxUtil::getP2FolderStructure(Any(5), out));
}


TEST(P2Folder, TheClipFileOpensVideoAndAudioEssenceTogether)
{
    namespace fs = std::filesystem;
    kxtest::loadPlugins();
    const fs::path c = fs::path(kxfix::path("p2media")) / "CONTENTS";
    // Made by hand because the fixtures below are written straight into these folders.
    fs::create_directories(c / "VIDEO");
    fs::create_directories(c / "AUDIO");
    // The clip file holds a single "x" and the clip still has to open, so the essence must be
    // found by file names and not by reading XML.
    touch(c / "CLIP/0005AB.XML");
    const std::string video = kxfix::make(
        "p2media/CONTENTS/VIDEO/0005AB.MXF",
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-c:v", "mpeg2video", "-f", "mxf"});
    ASSERT_FALSE(video.empty());
    // FFmpeg writes no MXF of audio alone; the essence files hold WAV data (the content,
    // not the name, decides how a file is read).
    std::vector<std::string> audio;
    // The list is still empty while the first file is made, which gives it 440 Hz and the second
    // one 1000 Hz. Different tones make swapped audio files show up.
    for (const char* a : {"0005AB00.MXF", "0005AB01.MXF"}) {
        audio.push_back(kxfix::make(std::string("p2media/CONTENTS/AUDIO/") + a,
                                    {"-f", "lavfi", "-i",
                                     std::string("sine=frequency=") + (audio.empty() ? "440" : "1000") +
                                         ":sample_rate=48000:duration=1",
                                     "-c:a", "pcm_s16le", "-f", "wav"}));
        ASSERT_FALSE(audio.back().empty());
    }

    Recorder rec;
    PipePtr clip(KxDecFactory::decodePipe(Any((c / "CLIP/0005AB.XML").string()), Any(), &rec));
    ASSERT_TRUE(clip) << KxDecFactory::lastError();
    // The clip is handled by a module of its own, while the video file opened alone below reports
    // "avimport".
    EXPECT_STREQ(clip->name(), "p2import");
    EXPECT_EQ(clip->getParam("typeName"), Any("P2 clip"));
    EXPECT_EQ(rec.calls.back().result, 0);
    ASSERT_EQ(clip->nrStreams(KX_STREAM_VIDEO), 1);
    ASSERT_EQ(clip->nrStreams(KX_STREAM_AUDIO), 2);
    EXPECT_EQ(clip->videoParam(0, "frames"), Any(25));
    EXPECT_EQ(clip->videoParam(0, "width"), Any(320));
    EXPECT_EQ(clip->audioParam(1, "channels"), Any(1));

    // The same pictures and samples as the essence files opened one by one.
    PipePtr v = kxtest::open(video);
    ASSERT_TRUE(v);
    EXPECT_STREQ(v->name(), "avimport");
    ASSERT_EQ(clip->seekFrame(12, 0), 0);
    ASSERT_EQ(v->seekFrame(12, 0), 0);
    {
        // Each pipe has its own lock, and both are held while the two current frames are compared.
        // The block ends before the audio is read, so neither lock is kept longer than needed.
        std::lock_guard<std::mutex> g1(clip->frameLock()), g2(v->frameLock());
        ASSERT_NE(clip->currentFrame(0), nullptr);
        EXPECT_EQ(clip->currentFrame(0)->position, 12);
        EXPECT_EQ(kxtest::pictureBytes(*clip->currentFrame(0)), kxtest::pictureBytes(*v->currentFrame(0)));
    }
    PipePtr a1 = kxtest::open(audio[1]);
    ASSERT_TRUE(a1);
    // Audio stream 1 is the second file. The video of this clip was moved to frame 12 above, so
    // being equal to a freshly opened file also shows that the audio still starts at its first
    // sample.
    EXPECT_EQ(channelSamples(*clip, 1, 0), channelSamples(*a1, 0, 0));

    // Overrides go to the essence and come back with what follows from them; a clone
    // keeps them.
    ASSERT_EQ(clip->setStreamParam(KX_STREAM_VIDEO, 0, "framerate", Any(KxFramerate(50, 1))), 0);
    // The 25 frames stay the same and only the rate changes: 25 / 50 = 0.5 s.
    EXPECT_NEAR(clip->videoParam(0, "duration").asDouble(), 0.5, 1e-6);
    // The caller owns the clone, so it goes straight into a unique_ptr.
    std::unique_ptr<KxDecodePipe> copy(clip->clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->videoParam(0, "framerate").asFramerate().num(), 50);

    // With "joinMonoStreams" the two mono files are one stereo stream, channel by file.
    {
        // This is the option of the p2import module; the earlier test sets one of the same name on
        // avimport. The block limits the guard, so the option is back to its old value before the
        // last checks.
        KxModule* m = kx_registry()->module("p2import");
        ASSERT_TRUE(m);
        kxtest::AttrGuard join(m, "joinMonoStreams", Any(1));
        PipePtr joined(KxDecFactory::decodePipe(Any((c / "CLIP/0005AB.XML").string())));
        ASSERT_TRUE(joined);
        ASSERT_EQ(joined->nrStreams(KX_STREAM_AUDIO), 1);
        EXPECT_EQ(joined->audioParam(0, "channels"), Any(2));
        PipePtr a0 = kxtest::open(audio[0]);
        PipePtr a1b = kxtest::open(audio[1]);
        const std::vector<int16_t> left = channelSamples(*a0, 0, 0);
        const std::vector<int16_t> right = channelSamples(*a1b, 0, 0);
        // Without a known length, two empty lists would pass as equal.
        ASSERT_EQ(left.size(), 48000u);
        EXPECT_EQ(channelSamples(*joined, 0, 0), left);
        // Reading the left channel ran the stream to its end, so it has to go back to the start
        // before the right one is read.
        ASSERT_EQ(joined->seekTime(MediaTime()), 0);
        EXPECT_EQ(channelSamples(*joined, 0, 1), right);
    }

    // A clip whose clip file is not there opens nothing.
    fs::remove(c / "CLIP/0005AB.XML");
    // Only p2import may try here. With a free choice avimport would open the same MXF by itself,
    // as it did above.
    EXPECT_FALSE(PipePtr(KxDecFactory::decodePipeUsing(Any(video), AnyVector{Any("p2import")})));
    EXPECT_NE(KxDecFactory::lastError().find("P2"), std::string::npos) << KxDecFactory::lastError();
}

} // namespace

// --- Subpicture overlay ------------------------------------------------------------------------

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// A file of 2 s of video with one subpicture: a red 64x32 box with a blue border at
// (40, 60) of a 320x240 canvas, shown from 0.5 s to 1.5 s. Made here: FFmpeg cannot turn text into bitmap
// subtitles on the command line. Matroska with a DVD subpicture, or a transport stream
// with a DVB subtitle.
std::string subpictureClip(bool ts)
{
    const std::string out = kxfix::path(ts ? "subpic.ts" : "subpic.mkv");
    if (std::filesystem::exists(out))
        return out;
    // MPEG-2 video can go into both Matroska and a transport stream, so its packets are copied
    // into either one without encoding again.
    const std::string video = kxfix::make(
        "subpic_video.mkv",
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "mpeg2video", "-q:v", "3"});
    if (video.empty())
        return {};
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, video.c_str(), nullptr, nullptr) < 0)
        return {};
    avformat_find_stream_info(in, nullptr);
    AVFormatContext* o = nullptr;
    avformat_alloc_output_context2(&o, nullptr, ts ? "mpegts" : "matroska", out.c_str());
    AVStream* vs = avformat_new_stream(o, nullptr);
    avcodec_parameters_copy(vs->codecpar, in->streams[0]->codecpar);
    // The tag belongs to the source container; 0 lets the new muxer choose one that suits its own
    // format.
    vs->codecpar->codec_tag = 0;
    vs->time_base = in->streams[0]->time_base;

    const AVCodec* enc = avcodec_find_encoder(ts ? AV_CODEC_ID_DVB_SUBTITLE : AV_CODEC_ID_DVD_SUBTITLE);
    AVCodecContext* sc = avcodec_alloc_context3(enc);
    // The subtitle canvas is as large as the video, so the box's coordinates are also pixels of
    // the picture.
    sc->width = 320;
    sc->height = 240;
    sc->time_base = AVRational{1, 1000};
    // Stays empty on every path that fails. It is set only after the trailer is written and all
    // expected subpicture packets went in, so callers need to test only for an empty name.
    std::string result;
    if (avcodec_open2(sc, enc, nullptr) >= 0) {
        AVStream* ss = avformat_new_stream(o, nullptr);
        avcodec_parameters_from_context(ss->codecpar, sc);
        ss->time_base = AVRational{1, 1000};
        avio_open(&o->pb, out.c_str(), AVIO_FLAG_WRITE);
        // Writing the header may replace the time bases asked for above (a transport stream uses
        // 1/90000). Packet times are therefore converted only after this call, with the values the
        // streams have then.
        if (avformat_write_header(o, nullptr) >= 0) {
            // The subpicture: a red box with a blue border, opaque (colours whose U and V
            // differ, so that swapped chroma planes show).
            AVSubtitleRect rect{};
            rect.x = 40;
            rect.y = 60;
            rect.w = 64;
            rect.h = 32;
            rect.nb_colors = 4;
            rect.type = SUBTITLE_BITMAP;
            // One palette index per pixel. Everything starts as 1, the border colour, and the
            // loops set x 2 to 61 and y 2 to 29 to 2, which leaves a border two pixels wide on all
            // four sides.
            std::vector<uint8_t> bitmap(64 * 32, 1);
            for (int y = 2; y < 30; ++y)
                for (int x = 2; x < 62; ++x)
                    bitmap[y * 64 + x] = 2;
            // Entries are alpha, red, green, blue from the top byte down: index 1 is opaque blue,
            // index 2 opaque red, and index 0 fully transparent.
            uint32_t palette[4] = {0x00000000, 0xff0000ff, 0xffff0000, 0xff808080};
            rect.data[0] = bitmap.data();
            rect.linesize[0] = 64;
            rect.data[1] = reinterpret_cast<uint8_t*>(palette);
            AVSubtitleRect* rects[1] = {&rect};
            // Built on local variables and the bitmap vector, so it must not be given to
            // avsubtitle_free, which would try to free them.
            AVSubtitle sub{};
            sub.num_rects = 1;
            sub.rects = rects;
            sub.start_display_time = 0;
            // In milliseconds counted from pts, which is in microseconds: the box is shown from
            // 0.5 s to 1.5 s.
            sub.end_display_time = 1000;
            sub.pts = 500 * 1000; // AV_TIME_BASE
            // The packets: the box at 0.5 s; a transport stream clears its page at 1.5 s
            // (DVB pages last until the next one).
            struct Due {
                int64_t ms;
                std::vector<uint8_t> bytes;
            };
            // Must stay in rising order of time, because the loop below takes the entries from the
            // front and looks only at the next one.
            std::vector<Due> due;
            std::vector<uint8_t> buf(1 << 16);
            int n = avcodec_encode_subtitle(sc, buf.data(), static_cast<int>(buf.size()), &sub);
            // If encoding fails nothing is queued; written then cannot reach wanted, and the
            // function returns an empty name.
            if (n > 0)
                due.push_back({500, std::vector<uint8_t>(buf.begin(), buf.begin() + n)});
            if (ts) {
                // A subtitle without rectangles encodes to an empty page, which takes the box off
                // the screen.
                AVSubtitle clear{};
                clear.pts = 1500 * 1000;
                n = avcodec_encode_subtitle(sc, buf.data(), static_cast<int>(buf.size()), &clear);
                if (n > 0)
                    due.push_back({1500, std::vector<uint8_t>(buf.begin(), buf.begin() + n)});
            }
            const size_t wanted = ts ? 2 : 1;
            size_t written = 0;
            AVPacket* pkt = av_packet_alloc();
            while (av_read_frame(in, pkt) >= 0) {
                if (pkt->stream_index != 0) {
                    av_packet_unref(pkt);
                    continue;
                }
                const int64_t ms = av_rescale_q(pkt->dts, in->streams[0]->time_base, AVRational{1, 1000});
                // Puts a subpicture in front of the first video packet that is at most 100 ms
                // before its time. The box for 500 ms goes in at 400 ms or later, so a reader
                // going forward meets it before the pictures it covers.
                if (written < due.size() && ms >= due[written].ms - 100) {
                    const Due& d = due[written++];
                    AVPacket* sp = av_packet_alloc();
                    av_new_packet(sp, static_cast<int>(d.bytes.size()));
                    memcpy(sp->data, d.bytes.data(), d.bytes.size());
                    sp->stream_index = 1;
                    sp->pts = sp->dts = av_rescale_q(d.ms, AVRational{1, 1000}, ss->time_base);
                    // The Matroska packet carries how long the box is shown. In the transport
                    // stream the empty page at 1.5 s ends it instead.
                    if (!ts)
                        sp->duration = av_rescale_q(1000, AVRational{1, 1000}, ss->time_base);
                    // The muxer takes over the packet's data here, so the free that follows
                    // releases only the emptied packet structure.
                    av_interleaved_write_frame(o, sp);
                    av_packet_free(&sp);
                }
                av_packet_rescale_ts(pkt, in->streams[0]->time_base, vs->time_base);
                pkt->stream_index = 0;
                // This call also takes the data and leaves pkt blank for the next read, which is
                // why only the skipped packets above need an unref.
                av_interleaved_write_frame(o, pkt);
            }
            const bool subWritten = written == wanted;
            av_packet_free(&pkt);
            if (av_write_trailer(o) >= 0 && subWritten)
                result = out;
        }
        // Freeing the format context does not close its output file, so that is done here, also
        // when the header could not be written.
        avio_closep(&o->pb);
    }
    avcodec_free_context(&sc);
    avformat_free_context(o);
    avformat_close_input(&in);
    return result;
}

// Luma of a picture at (x, y).
int lumaAt(const KxFrame& f, int x, int y)
{
    // Steps by the stride and not by the width, because lines can be longer than the visible
    // picture.
    return f.plane(0)[static_cast<ptrdiff_t>(y) * f.stride(0) + x];
}

// Y, U and V of a 4:2:0 picture at (x, y).
std::array<int, 3> yuvAt(const KxFrame& f, int x, int y)
{
    // One chroma sample covers 2x2 luma pixels, so both coordinates are halved: (70, 75) reads
    // chroma at (35, 37).
    return {lumaAt(f, x, y), f.plane(1)[static_cast<ptrdiff_t>(y / 2) * f.stride(1) + x / 2],
            f.plane(2)[static_cast<ptrdiff_t>(y / 2) * f.stride(2) + x / 2]};
}

// The parameter chooses the container: true is a transport stream with a DVB subtitle, false is
// Matroska with a DVD subpicture.
class SubpictureOverlay : public ::testing::TestWithParam<bool> {};

TEST_P(SubpictureOverlay, DrawsTheChosenSubpictureStreamIntoThePictures)
{
    const std::string file = subpictureClip(GetParam());
    ASSERT_FALSE(file.empty()) << "fixture not made";
    // The same file is opened twice: plain stays without the overlay and serves as the reference
    // for every comparison.
    PipePtr plain = kxtest::open(file);
    PipePtr over = kxtest::open(file);
    ASSERT_TRUE(plain && over);
    ASSERT_EQ(over->nrStreams(KX_STREAM_SUBPIC), 1);
    EXPECT_EQ(over->streamInfo(KX_STREAM_SUBPIC, 0).get("type"), Any(KX_SUBTITLE_BITMAP));
    const AnyDict info = over->streamInfo(KX_STREAM_SUBPIC, 0);
    const bool ts = GetParam();
    // The empty page that clears the box counts as an event of its own in the transport stream.
    // That makes two there, and explains why "last" is 1.5 s below and not 0.5 s.
    EXPECT_EQ(info.get("count"), Any(ts ? 2 : 1));
    // Times from the start of the file (a transport stream starts later than zero).
    EXPECT_NEAR(info.get("first").asMediaTime().seconds(), 0.5, 0.002);
    EXPECT_NEAR(info.get("last").asMediaTime().seconds(), ts ? 1.5 : 0.5, 0.002);
    if (ts) {
        // The subtitle's PID, in the stream and in the program structure, as ffprobe reads it.
        const int pid = std::stoi(kxfix::probe(file, "s:0", "stream=id"), nullptr, 16);
        EXPECT_EQ(info.get("pid"), Any(pid));
        const Any structure = over->getParam("tsStructure");
        ASSERT_EQ(structure.type(), Any::Vector);
        ASSERT_EQ(structure.asVector().size(), 1);
        const AnyVector& subs = structure.asVector()[0].asDict().get("subs").asVector();
        ASSERT_EQ(subs.size(), 1);
        EXPECT_EQ(subs[0].asDict().get("pid"), Any(pid));
    }
    ASSERT_EQ(over->setStreamParam(KX_STREAM_VIDEO, 0, "subpicOverlay", Any(0)), 0) << over->errorDesc();

    // The frames must rise, because the overlay pipe only moves forward through them. At 25 fps
    // frame 5 is at 0.2 s, 20 at 0.8 s, 30 at 1.2 s and 45 at 1.8 s, so the middle two lie within
    // the box's time.
    struct Row {
        int frame;
        bool shown;
    } rows[] = {{5, false}, {20, true}, {30, true}, {45, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.frame);
        // Decoded in order: each subpicture packet is read before the pictures it covers.
        while (true) {
            ASSERT_EQ(over->decodeFrame(0), 0);
            // Taken only to look at the position and released at the end of each turn, before the
            // next decode.
            std::lock_guard<std::mutex> g(over->frameLock());
            if (over->currentFrame(0)->position >= r.frame)
                break;
        }
        // The reference pipe may jump to the frame, since its picture does not depend on any
        // subpicture packet read earlier.
        ASSERT_EQ(plain->seekFrame(r.frame, 0), 0);
        // Held for the rest of the turn, because a and b refer directly to the current frames of
        // the two pipes.
        std::lock_guard<std::mutex> g1(over->frameLock()), g2(plain->frameLock());
        const KxFrame& a = *over->currentFrame(0);
        const KxFrame& b = *plain->currentFrame(0);
        ASSERT_EQ(a.position, r.frame);
        if (!r.shown) {
            // Without a box on screen the whole picture, chroma included, has to match the
            // reference byte for byte.
            EXPECT_EQ(kxtest::pictureBytes(a), kxtest::pictureBytes(b));
            continue;
        }
        // Red inside the box, blue on its border (BT.601, studio range), the picture
        // itself elsewhere.
        for (const auto& [x, y, yuv] : {std::tuple{70, 75, std::array{81, 90, 240}},
                                        std::tuple{40, 60, std::array{41, 240, 110}}}) {
            // Relative to the corner of the box, (70, 75) is pixel (30, 15) in the red area, and
            // (40, 60) is pixel (0, 0) on the blue border. Having all three planes right also
            // proves that U and V are not swapped.
            const std::array<int, 3> got = yuvAt(a, x, y);
            for (int p = 0; p < 3; ++p)
                EXPECT_NEAR(got[p], yuv[p], 3) << "plane " << p << " at (" << x << ", " << y << ")";
        }
        int inside = 0, changedInside = 0, changedOutside = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                // The box covers x 40 to 103 and y 60 to 91, which is 64 x 32 = 2048 pixels.
                const bool in = x >= 40 && x < 104 && y >= 60 && y < 92;
                const bool changed = lumaAt(a, x, y) != lumaAt(b, x, y);
                inside += in;
                (in ? changedInside : changedOutside) += changed;
            }
        EXPECT_EQ(changedOutside, 0);
        // Some pixels of the test picture may have the luma of the box already, so only more than
        // half of them (1024) must differ. Outside, not a single one may.
        EXPECT_GT(changedInside, inside / 2);
    }

    // -1 turns the overlay off again.
    ASSERT_EQ(over->setStreamParam(KX_STREAM_VIDEO, 0, "subpicOverlay", Any(-1)), 0);
    // Frame 25 is at 1.0 s, in the middle of the box's time, so a picture equal to the reference
    // shows that the overlay is really off.
    ASSERT_EQ(over->seekFrame(25, 0), 0);
    ASSERT_EQ(plain->seekFrame(25, 0), 0);
    std::lock_guard<std::mutex> g1(over->frameLock()), g2(plain->frameLock());
    EXPECT_EQ(kxtest::pictureBytes(*over->currentFrame(0)), kxtest::pictureBytes(*plain->currentFrame(0)));
}

// The names replace the plain true and false in the test list, so a failure tells which container
// it belongs to.
INSTANTIATE_TEST_SUITE_P(Containers, SubpictureOverlay, ::testing::Values(false, true),
                         [](const auto& i) { return std::string(i.param ? "ts_dvb" : "mkv_dvd"); });

} // namespace
