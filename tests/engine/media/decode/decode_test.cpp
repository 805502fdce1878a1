// Decode pipes over generated clips, checked against what ffprobe reads.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>

#include <sys/stat.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "kx_read_file.h"
#include "decode_test_util.h"
#include "kxplugcore/log.h"
#include "kx_stub_pipe.h"

using kxtest::PipePtr;

namespace {

// One row of the table test: how to make a clip, how to open it and what the pipe must then
// report. The size, rate, field order and frame count hold for each video stream of the clip, and
// samplerate and channels for each audio stream, so a clip whose streams differ from one another
// does not fit in one row. Fields for a kind of stream the clip lacks are 0 and are not looked at,
// since the loops over streams then run zero times.
struct DecodeCase {
    const char* label;
    // Held as a function and not as a path, because the table is built before the tests run; the
    // clip is asked for when a test body calls it.
    std::function<std::string()> file;
    bool raw; // opened through "rawdec" with its settings
    int videos, audios, subtitles;
    int width, height;
    // fieldOrder is compared with what interlaced() gives for the rate: 1 is the value of the
    // top-field-first clip, 0 that of the other clips here.
    int rateNum, rateDen, fieldOrder;
    int frames;
    int samplerate, channels;
    const char* typeName;
    const char* moduleName;
};

// Makes a decode pipe from the "rawdec" module by hand. A raw I420 file has no header, so size,
// pixel format and rate must all be set before open(). The result is null only if the module gives
// no decode pipe; a setting or an open that fails is recorded as a test failure, but the pipe is
// still returned.
PipePtr openRaw(const std::string& file)
{
    kxtest::loadPlugins();
    std::unique_ptr<KxCodec> c(kx_registry()->newCodec("rawdec"));
    auto* p = dynamic_cast<KxDecodePipe*>(c.get());
    if (!p)
        return nullptr;
    // p and c point to the same object, so c must let go of it before PipePtr takes it, or it
    // would be deleted twice. On the early return above c still owns the codec and deletes it.
    c.release();
    PipePtr pipe(p);
    EXPECT_EQ(pipe->setParam("filename", Any(file)), 0);
    EXPECT_EQ(pipe->setParam("width", Any(176)), 0);
    EXPECT_EQ(pipe->setParam("height", Any(144)), 0);
    EXPECT_EQ(pipe->setParam("FOURCC", Any(static_cast<int>(KX_FOURCC_I420))), 0);
    EXPECT_EQ(pipe->setParam("framerate", Any(25.0)), 0);
    EXPECT_EQ(pipe->open(), 0) << pipe->errorDesc();
    return pipe;
}

const DecodeCase kCases[] = {
    {"mpeg2ps", kxfix::mpeg2Ps, false, 1, 1, 0, 720, 576, 25, 1, 1, 50, 48000, 2,
     "MPEG-2 Program Stream", "avimport"},
    {"mp4", kxfix::mp4, false, 1, 1, 0, 320, 240, 25, 1, 0, 50, 44100, 2, "MP4/QuickTime", "avimport"},
    {"ts", kxfix::twoProgramTs, false, 2, 2, 0, 320, 240, 25, 1, 0, 50, 48000, 1,
     "MPEG-2 Transport Stream", "avimport"},
    {"srt", kxfix::srt, false, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, "SubRip subtitles", "avimport"},
    {"raw", kxfix::rawI420, true, 1, 0, 0, 176, 144, 25, 1, 0, 10, 0, 0, "Raw video", "rawdec"},
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

// Checks one row from the outside in: the module chosen, the stream counts, the values of the
// whole file, then each video and audio stream. Types are checked as well as values, so a
// parameter that changes from Int32 to Int64 fails here even if its number stays the same.
TEST_P(DecodeTable, ReportsWhatFfprobeReads)
{
    const DecodeCase& c = GetParam();
    const std::string file = c.file();
    ASSERT_FALSE(file.empty()) << "fixture not made";
    PipePtr p = c.raw ? openRaw(file) : kxtest::open(file);
    ASSERT_TRUE(p) << KxDecFactory::lastError();

    EXPECT_STREQ(p->name(), c.moduleName);
    EXPECT_EQ(p->nrStreams(KX_STREAM_VIDEO), c.videos);
    EXPECT_EQ(p->nrStreams(KX_STREAM_AUDIO), c.audios);
    EXPECT_EQ(p->nrStreams(KX_STREAM_SUBPIC), c.subtitles);
    // KX_STREAM_ALL counts the three kinds together: 2 + 2 + 0 = 4 for the "ts" row, 0 + 0 + 1 = 1
    // for "srt".
    EXPECT_EQ(p->nrStreams(KX_STREAM_ALL), c.videos + c.audios + c.subtitles);

    Any typeName = p->getParam("typeName");
    EXPECT_EQ(typeName.type(), Any::String);
    EXPECT_EQ(typeName.asString(), c.typeName);
    Any size = p->getParam("filesize");
    EXPECT_EQ(size.type(), Any::Int64);
    EXPECT_EQ(size.asInt64(), static_cast<int64_t>(std::filesystem::file_size(file)));
    EXPECT_EQ(p->getParam("duration").type(), Any::Double);

    for (int v = 0; v < c.videos; ++v) {
        SCOPED_TRACE("video " + std::to_string(v));
        Any w = p->videoParam(v, "width"), h = p->videoParam(v, "height");
        Any fr = p->videoParam(v, "framerate"), frames = p->videoParam(v, "frames");
        Any dur = p->videoParam(v, "duration"), aspect = p->videoParam(v, "frameAspect");
        // These are ASSERTs because the lines below read the values through asInt(), asDouble()
        // and asFramerate(); with a wrong type the row ends here instead of comparing converted
        // values.
        ASSERT_EQ(w.type(), Any::Int32);
        ASSERT_EQ(h.type(), Any::Int32);
        ASSERT_EQ(fr.type(), Any::Framerate);
        ASSERT_EQ(frames.type(), Any::Int32);
        ASSERT_EQ(dur.type(), Any::Double);
        EXPECT_EQ(aspect.type(), Any::Double);
        EXPECT_EQ(w.asInt(), c.width);
        EXPECT_EQ(h.asInt(), c.height);
        EXPECT_EQ(fr.asFramerate().num(), c.rateNum);
        EXPECT_EQ(fr.asFramerate().den(), c.rateDen);
        EXPECT_EQ(fr.asFramerate().interlaced(), c.fieldOrder);
        EXPECT_EQ(frames.asInt(), c.frames);
        EXPECT_EQ(p->nrFrames(v), c.frames);
        // Length of one frame in seconds, 1 / 25 = 0.04 for the clips here. It is the tolerance
        // against ffprobe's duration, which may differ by up to a frame. A raw file has nothing
        // for ffprobe to read, so its duration is calculated: 10 * 0.04 = 0.4 s, nearly exact.
        const double frame = static_cast<double>(c.rateDen) / c.rateNum;
        if (!c.raw) {
            double probed = kxfix::probeDouble(file, "v:" + std::to_string(v), "stream=duration");
            EXPECT_NEAR(dur.asDouble(), probed, frame);
        } else {
            EXPECT_NEAR(dur.asDouble(), c.frames * frame, 1e-9);
        }
        // The path form reads the same value.
        EXPECT_EQ(p->getParam(("video" + std::to_string(v) + "/width").c_str()), w);
        // The stream's dictionary must agree with the single parameters read above; the frame
        // count is compared as a whole Any, type included.
        AnyDict info = p->streamInfo(KX_STREAM_VIDEO, v);
        EXPECT_EQ(info.get("frames"), frames);
        EXPECT_EQ(info.get("frameAspect").type(), Any::Double);
    }
    for (int a = 0; a < c.audios; ++a) {
        SCOPED_TRACE("audio " + std::to_string(a));
        Any rate = p->audioParam(a, "samplerate"), ch = p->audioParam(a, "channels");
        Any dur = p->audioParam(a, "duration");
        ASSERT_EQ(rate.type(), Any::Int32);
        ASSERT_EQ(ch.type(), Any::Int32);
        ASSERT_EQ(dur.type(), Any::Double);
        EXPECT_EQ(rate.asInt(), c.samplerate);
        EXPECT_EQ(ch.asInt(), c.channels);
        double probed = kxfix::probeDouble(file, "a:" + std::to_string(a), "stream=duration");
        // The tolerance of 0.04 s is 1920 samples at 48000 Hz and 1764 at 44100 Hz, so the two
        // durations may differ by a little padding at the ends but not by a noticeable piece of
        // sound.
        EXPECT_NEAR(dur.asDouble(), probed, 0.04);
        EXPECT_EQ(p->audioParam(a, "samples").type(), Any::Int64);
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, DecodeTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The clip is checked with ffprobe first: "tt" means top field coded and shown first. If the
// fixture changed, that line would fail and show that the clip and not the pipe is the cause.
TEST(DecodePipe, FieldOrderOfInterlacedMpeg2MatchesFfprobe)
{
    const std::string file = kxfix::mpeg2Ps();
    EXPECT_EQ(kxfix::probe(file, "v:0", "stream=field_order"), "tt");
    PipePtr p = kxtest::open(file);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->videoParam(0, "framerate").asFramerate().interlaced(), KxFramerate::TopFirst);
}

// Interlaced AVC without picture timing: the decoder shows its frames as interlaced with
// the bottom field first whatever the stream's order (its fields have one picture order
// count); the order the stream states holds, in both orders.
TEST(DecodePipe, FieldOrderOfInterlacedAvcMatchesFfprobe)
{
    for (const char* order : {"tt", "bb"}) {
        SCOPED_TRACE(order);
        const bool top = std::string(order) == "tt";
        // Makes 0.4 s at 50 pictures a second, 20 in all, and weaves each two into one interlaced
        // frame, which gives 10 frames at 25. The order is given in three places that have to
        // agree: tinterlace decides which lines come from the earlier picture, setfield marks the
        // frames, and tff or bff tells the encoder what to write. The order is also in the file
        // name, so that the two clips do not overwrite each other.
        const std::string file = kxfix::make(
            std::string("avc_fields_") + order + ".ts",
            {"-f", "lavfi", "-i",
             std::string("testsrc2=size=320x240:rate=50:duration=0.4,tinterlace=interleave_") +
                 (top ? "top" : "bottom") + ",setfield=" + (top ? "tff" : "bff"),
             "-c:v", "libx264", "-preset", "ultrafast", "-flags", "+ildct+ilme", "-x264opts", top ? "tff=1" : "bff=1"});
        // Stops here if the clip did not come out in the order asked for, since the comparison
        // below would then prove nothing about the pipe.
        ASSERT_EQ(kxfix::probe(file, "v:0", "stream=field_order"), order);
        PipePtr p = kxtest::open(file);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->videoParam(0, "framerate").asFramerate().interlaced(),
                  top ? KxFramerate::TopFirst : KxFramerate::BottomFirst);
    }
}

// "tsStructure" is a vector with one dictionary per program, and each holds the lists "vids",
// "auds" and "subs". Every entry ties a stream number of the pipe to its PID in the file.
TEST(DecodePipe, TransportStreamProgramsWithPids)
{
    PipePtr p = kxtest::open(kxfix::twoProgramTs());
    ASSERT_TRUE(p);
    Any ts = p->getParam("tsStructure");
    ASSERT_EQ(ts.type(), Any::Vector);
    ASSERT_EQ(ts.asVector().size(), 2);
    struct Expect {
        int program, videoNr, videoPid, audioNr, audioPid;
    } expected[] = {{1, 0, 0x101, 0, 0x102}, {2, 1, 0x201, 1, 0x202}};
    // "nr" counts through the whole file and does not start again in each program: the video of
    // program 2 is stream 1, with PID 0x201. It is thus the number to use in calls such as
    // videoParam().
    for (int i = 0; i < 2; ++i) {
        const AnyDict& prog = ts.asVector()[i].asDict();
        EXPECT_EQ(prog.get("program_number").asInt(), expected[i].program);
        const AnyVector& vids = prog.get("vids").asVector();
        const AnyVector& auds = prog.get("auds").asVector();
        ASSERT_EQ(vids.size(), 1);
        ASSERT_EQ(auds.size(), 1);
        EXPECT_EQ(prog.get("subs").asVector().size(), 0);
        EXPECT_EQ(vids[0].asDict().get("nr").asInt(), expected[i].videoNr);
        EXPECT_EQ(vids[0].asDict().get("pid").asInt(), expected[i].videoPid);
        EXPECT_EQ(auds[0].asDict().get("nr").asInt(), expected[i].audioNr);
        EXPECT_EQ(auds[0].asDict().get("pid").asInt(), expected[i].audioPid);
        // The PIDs agree with what ffprobe reads.
        EXPECT_EQ(kxfix::probe(kxfix::twoProgramTs(), "v:" + std::to_string(i), "stream=id"),
                  i == 0 ? "0x101" : "0x201");
    }
    // Other files have no transport-stream structure.
    PipePtr mp4 = kxtest::open(kxfix::mp4());
    ASSERT_TRUE(mp4);
    EXPECT_FALSE(mp4->getParam("tsStructure").isValid());
}

// "first" and "last" are both start times, while "duration" reaches to the end of the last
// subtitle. The last of the three runs from 5.5 s to 7.0 s, so "last" is 5.5 and "duration" 7.0.
TEST(DecodePipe, SubtitleCountFirstAndLast)
{
    PipePtr p = kxtest::open(kxfix::srt());
    ASSERT_TRUE(p);
    AnyDict info = p->streamInfo(KX_STREAM_SUBPIC, 0);
    EXPECT_EQ(info.get("type"), Any(KX_SUBTITLE_TEXT));
    EXPECT_EQ(info.get("format"), Any(1));
    EXPECT_EQ(info.get("count"), Any(3));
    ASSERT_EQ(info.get("first").type(), Any::Time);
    ASSERT_EQ(info.get("last").type(), Any::Time);
    EXPECT_NEAR(info.get("first").asMediaTime().seconds(), 1.0, 1e-3);
    EXPECT_NEAR(info.get("last").asMediaTime().seconds(), 5.5, 1e-3);
    EXPECT_NEAR(info.get("duration").asDouble(), 7.0, 1e-3);
    EXPECT_EQ(info.get("framerate").type(), Any::Framerate);
    EXPECT_EQ(info.get("encoding").type(), Any::Int32);
    AnyVector settable = p->settableStreamParams(KX_STREAM_SUBPIC, 0);
    EXPECT_TRUE(settable.contains(Any("encoding")));
    EXPECT_TRUE(settable.contains(Any("framerate")));
}

// Reads the events of one open pipe again after each change of a setting, so the settings must act
// on a file that is already open. The text has to follow the encoding, and the times have to
// follow the frame rate, because MicroDVD stores frame numbers and no times.
TEST(DecodePipe, SubtitleEventsFollowEncodingAndFramerate)
{
    // MicroDVD counts frames: {25}{50} at 25 fps is 1 s .. 2 s.
    const std::string sub = kxfix::writeText("latin.sub", "{25}{50}caf\xE9\n{100}{125}Zweite Zeile\n{150}{175}Dritte\n");
    PipePtr p = kxtest::open(sub);
    ASSERT_TRUE(p) << KxDecFactory::lastError();
    ASSERT_EQ(p->nrStreams(KX_STREAM_SUBPIC), 1);
    // The number tells the text formats apart: 2 here for MicroDVD, where the SubRip file in the
    // test above gives 1.
    EXPECT_EQ(p->streamInfo(KX_STREAM_SUBPIC, 0).get("format"), Any(2));
    EXPECT_EQ(p->streamInfo(KX_STREAM_SUBPIC, 0).get("count"), Any(3));
    ASSERT_EQ(p->setStreamParam(KX_STREAM_SUBPIC, 0, "encoding", Any(2)), 0); // Windows-1252
    auto ev = p->subtitleEvents(0);
    ASSERT_EQ(ev.size(), 3u);
    // The single byte E9 of the file is an e with an acute accent in Windows-1252 and comes out as
    // the two bytes C3 A9, its UTF-8 form.
    EXPECT_EQ(ev[0].text, "caf\xC3\xA9");
    // The second event starts at frame 100, which is 4 s at 25 frames a second and 2 s at 50.
    // Doubling the rate must therefore halve this time.
    const double start25 = ev[1].start.seconds();
    ASSERT_EQ(p->setStreamParam(KX_STREAM_SUBPIC, 0, "framerate", Any(KxFramerate(50, 1))), 0);
    // The list has to be fetched again: ev is a copy of its own, and a later change of the rate
    // does not reach it.
    ev = p->subtitleEvents(0);
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_NEAR(ev[1].start.seconds(), start25 / 2, 1e-3);

    // SubRip events keep their times; text streams only.
    PipePtr srt = kxtest::open(kxfix::srt());
    ASSERT_TRUE(srt);
    ev = srt->subtitleEvents(0);
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_NEAR(ev[2].start.seconds(), 5.5, 1e-3);
    EXPECT_NEAR(ev[2].end.seconds(), 7.0, 1e-3);
    EXPECT_NE(ev[0].text.find("First line"), std::string::npos);
    // A file without subtitle streams gives an empty list for stream 0. The pipe is a temporary
    // that lives until the end of this statement, long enough for the call.
    EXPECT_TRUE(kxtest::open(kxfix::mp4())->subtitleEvents(0).empty());
}

// Uses the form of getParam() that takes its question and returns its answer in the same Any. The
// question is the audio stream number shifted left by 8 plus the channel: stream 0, channel 1 is
// 1, and stream 1, channel 0 is 256.
TEST(DecodePipe, ChannelNamesByStreamAndChannel)
{
    PipePtr p = kxtest::open(kxfix::mp4());
    ASSERT_TRUE(p);
    struct {
        int key;
        const char* name;
    } rows[] = {{(0 << 8) | 0, "left"}, {(0 << 8) | 1, "right"}};
    for (const auto& r : rows) {
        // A fresh Any for each row, because the call replaces the key in it with the name. For a
        // stream that does not exist, the Any is left invalid, as the last lines check.
        Any v(r.key);
        p->getParam("channelName", v);
        ASSERT_EQ(v.type(), Any::String);
        EXPECT_EQ(v.asString(), r.name);
    }
    Any none((1 << 8) | 0); // no audio stream 1
    p->getParam("channelName", none);
    EXPECT_FALSE(none.isValid());
}

// --- Failures -----------------------------------------------------------------------------

TEST(DecodeFactory, UnreadableOrUnclaimedFilesGiveNoPipeAndAnError)
{
    kxtest::loadPlugins();
    const std::string junk = kxfix::writeText("junk.xyz", std::string(4096, '\x5a'));
    const std::string missing = kxfix::path("missing.mpg");
    KxModule* general = kx_registry()->module("avimport");
    ASSERT_TRUE(general);

    // The junk file appears twice on purpose. With the general module on, the error names the
    // file; with it off, no module is left for the extension, and the error has to name the
    // extension.
    struct Row {
        const char* label;
        std::string file;
        bool disableGeneral;
        const char* errorPart;
    } rows[] = {
        {"not media", junk, false, "junk.xyz"},
        {"missing", missing, false, "missing.mpg"},
        {"nobody claims .xyz", junk, true, ".xyz"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        general->setAttr("disabled", Any(r.disableGeneral ? 1 : 0));
        // The log is shared by the whole test program, so its size before the open marks where the
        // entries of this row begin.
        const size_t logBefore = kx_log()->size();
        PipePtr p(KxDecFactory::decodePipe(Any(r.file)));
        // Turned on again before the first check. An ASSERT below leaves the test at once, and a
        // module still disabled would make later tests fail.
        general->setAttr("disabled", Any(0));
        EXPECT_FALSE(p);
        EXPECT_FALSE(KxDecFactory::lastError().empty());
        EXPECT_NE(KxDecFactory::lastError().find(r.errorPart), std::string::npos)
            << KxDecFactory::lastError();
        // The user log names the file.
        auto entries = kx_log()->readFrom(logBefore);
        ASSERT_FALSE(entries.empty());
        // The last entry written must be the error itself, and it has to hold the full path, where
        // errorPart above asks only for a part of the name.
        EXPECT_EQ(entries.back().level, KX_LOG_ERROR);
        EXPECT_NE(entries.back().text.find(r.file), std::string::npos) << entries.back().text;
    }
}

TEST(DecodeFactory, DisabledGeneralModuleMakesPlainOpenFail)
{
    kxtest::loadPlugins();
    KxModule* general = kx_registry()->module("avimport");
    ASSERT_TRUE(general);
    const std::string file = kxfix::mp4();
    {
        // The guard lives only within these braces, so the attribute is back before the second
        // open. That open shows that the failure came from the disabled module and not from the
        // clip.
        kxtest::AttrGuard off(general, "disabled", Any(1));
        PipePtr p(KxDecFactory::decodePipe(Any(file)));
        EXPECT_FALSE(p);
    }
    PipePtr again(KxDecFactory::decodePipe(Any(file)));
    EXPECT_TRUE(again);
}

// --- Choosing a module ---------------------------------------------------------------------

// A pipe that opens anything and remembers which module made it.
class FakePipe : public kxfix::StubDecodePipe {
public:
    // Answers for the "filename" setting and for no other; rc is 0 either way. The value is not
    // looked at and no file is touched, so the tests can pass paths of files that were never
    // written.
    bool onSetParam(const char* name, const Any&, int& rc) override
    {
        rc = 0;
        return std::strcmp(name, "filename") == 0;
    }
};

// The test's import modules over FakePipe: "fake_any" claims every extension at priority
// 1, "fake_mpg" and "fake_mpg_early" claim .mpg at 50 and 30. Registered once; off by
// default, so that they stay out of every other test's choice, also after the module
// overrides are reset to the defaults.
KxPlugin* fakeImportPlugin()
{
    // The lambda runs once, at the first call, however many tests ask for the plugin. A second run
    // would register the same module names again.
    static KxPlugin* plugin = [] {
        auto* p = new KxPlugin("fakeimport", "test import modules");
        auto* any = new KxSimpleModule<FakePipe>("fake_any", "claims everything", KX_MODULE_DECODER);
        // "exts" holds extensions in lower case without the dot; "*" stands for all of them.
        any->setAttr("exts", Any(AnyVector{Any("*")}));
        any->setAttr("priority", Any(1));
        auto* mpg = new KxSimpleModule<FakePipe>("fake_mpg", "claims mpg", KX_MODULE_DECODER);
        mpg->setAttr("exts", Any(AnyVector{Any("mpg")}));
        mpg->setAttr("priority", Any(50));
        auto* mpg2 = new KxSimpleModule<FakePipe>("fake_mpg_early", "claims mpg first", KX_MODULE_DECODER);
        mpg2->setAttr("exts", Any(AnyVector{Any("mpg")}));
        mpg2->setAttr("priority", Any(30));
        for (KxModule* m : std::initializer_list<KxModule*>{any, mpg, mpg2}) {
            // Set before addPlugin(), so that there is no moment at which a fake module is
            // registered and switched on.
            m->setAttr("disabled", Any(1));
            p->addModule(m);
        }
        kx_registry()->addPlugin(p, "fakeimport");
        return p;
    }();
    return plugin;
}

// Shows the order of the rules for choosing a module: first whether it names the extension, and
// only then the priority, where the lower number wins. The general module is switched off, so the
// fakes alone compete.
TEST(DecodeFactory, ModuleNamingTheExtensionBeatsWildcardWithBetterPriority)
{
    kxtest::loadPlugins();
    KxPlugin* plugin = fakeImportPlugin();
    kxtest::AttrGuard anyOn(plugin->module("fake_any"), "disabled", Any(0));
    kxtest::AttrGuard mpgOn(plugin->module("fake_mpg"), "disabled", Any(0));
    // The rows change this attribute directly; the guard is here to put back the value from before
    // the test, also when an ASSERT ends it early.
    kxtest::AttrGuard early(plugin->module("fake_mpg_early"), "disabled", Any(1));
    KxModule* general = kx_registry()->module("avimport");
    ASSERT_TRUE(general);
    kxtest::AttrGuard quiet(general, "disabled", Any(1)); // leave the fakes alone in the choice

    // For "a.mpg" the candidates are fake_any at 1 and fake_mpg at 50. By priority alone fake_any
    // would win, but fake_mpg names the extension and is taken. For "d.mpg" fake_mpg_early joins
    // with 30; two modules now name the extension, and 30 beats 50.
    struct Row {
        const char* file;
        int earlyDisabled;
        const char* expected;
    } rows[] = {
        {"a.mpg", 1, "fake_mpg"},       // extension beats "*" at priority 1
        {"b.MPG", 1, "fake_mpg"},       // case does not matter
        {"c.mkv", 1, "fake_any"},       // only the wildcard claims it
        {"d.mpg", 0, "fake_mpg_early"}, // among equals the lower priority wins
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        plugin->module("fake_mpg_early")->setAttr("disabled", Any(r.earlyDisabled));
        PipePtr p(KxDecFactory::decodePipe(Any(kxfix::path(r.file))));
        ASSERT_TRUE(p) << KxDecFactory::lastError();
        EXPECT_STREQ(p->name(), r.expected);
    }
}

// Resetting the module overrides (as the module settings do when they are loaded) takes
// the test's import modules back to off: a file that no real module opens is still
// refused, not taken by the wildcard.
TEST(DecodeFactory, FakeImportModulesStayOffWhenTheOverridesAreReset)
{
    kxtest::loadPlugins();
    KxPlugin* plugin = fakeImportPlugin();
    ASSERT_TRUE(plugin);
    // The overrides belong to the shared registry, so they are kept here and put back at the end.
    // The check between is an EXPECT, which does not leave the test, so that last line is reached
    // even when the check fails.
    AnyDict kept;
    kx_registry()->getModuleOverrides(kept);
    kx_registry()->setModuleOverrides(AnyDict());
    const std::string empty = kxfix::path("fakes_off_empty.mkv");
    // Writes a file of zero bytes. No real module can make a stream of it, but fake_any opens
    // whatever it is given, so a pipe here would mean that the fakes are on.
    std::ofstream(empty, std::ios::binary).close();
    PipePtr p(KxDecFactory::decodePipe(Any(empty)));
    EXPECT_FALSE(p) << "opened by " << p->name();
    kx_registry()->setModuleOverrides(kept);
}

// --- Overrides, store/restore, clones --------------------------------------------------------

TEST(DecodePipe, OverridesAndTheirReset)
{
    PipePtr p = kxtest::open(kxfix::mp4());
    ASSERT_TRUE(p);
    // The decoder's own rate, read before any override, to compare with after the reset at the
    // end.
    const Any own = p->videoParam(0, "framerate");
    // The rate is kept as a fraction, 30000/1001 or about 29.97, and has to come back as the same
    // fraction and not as a rounded number.
    const KxFramerate ntsc(30000, 1001);
    EXPECT_EQ(p->setStreamParam(KX_STREAM_VIDEO, 0, "framerate", Any(ntsc)), 0);
    EXPECT_EQ(p->videoParam(0, "framerate").asFramerate(), ntsc);
    EXPECT_EQ(p->setStreamParam(KX_STREAM_VIDEO, 0, "frameAspect", Any(16.0 / 9)), 0);
    EXPECT_DOUBLE_EQ(p->videoParam(0, "frameAspect").asDouble(), 16.0 / 9);
    // A duration given as media time is kept as seconds.
    EXPECT_EQ(p->setStreamParam(KX_STREAM_VIDEO, 0, "duration", Any(MediaTime::fromSeconds(1.0))), 0);
    EXPECT_EQ(p->videoParam(0, "duration").type(), Any::Double);
    EXPECT_DOUBLE_EQ(p->videoParam(0, "duration").asDouble(), 1.0);
    // An invalid value returns to the decoder's own.
    EXPECT_EQ(p->setStreamParam(KX_STREAM_VIDEO, 0, "framerate", Any()), 0);
    EXPECT_EQ(p->videoParam(0, "framerate"), own);
    AnyVector keys = p->settableStreamParams(KX_STREAM_VIDEO, 0);
    for (const char* k : {"framerate", "frameAspect", "duration", "FOURCC"})
        EXPECT_TRUE(keys.contains(Any(k))) << k;
}

// Two overrides are set, and the pipe is then made anew in two ways: from the file and the stored
// state, and with clone(). Both must show the overrides next to the file's own values, such as the
// width of 320.
TEST(DecodePipe, StoredStateReopensWithTheSameOverrides)
{
    const std::string file = kxfix::mp4();
    PipePtr p = kxtest::open(file);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->setStreamParam(KX_STREAM_VIDEO, 0, "framerate", Any(KxFramerate(24, 1))), 0);
    ASSERT_EQ(p->setStreamParam(KX_STREAM_VIDEO, 0, "frameAspect", Any(16.0 / 9)), 0);
    AnyDict state;
    ASSERT_EQ(p->store(state), 0);
    EXPECT_EQ(state.get("name"), Any("avimport"));
    // Also the "store" parameter gives it.
    EXPECT_EQ(p->getParam("store").asDict(), state);

    std::vector<PipePtr> reopened;
    reopened.emplace_back(KxDecFactory::restoreDecoder(Any(file), state));
    reopened.emplace_back(p->clone());
    for (auto& q : reopened) {
        ASSERT_TRUE(q) << KxDecFactory::lastError();
        EXPECT_EQ(q->videoParam(0, "framerate").asFramerate(), KxFramerate(24, 1));
        EXPECT_DOUBLE_EQ(q->videoParam(0, "frameAspect").asDouble(), 16.0 / 9);
        EXPECT_EQ(q->videoParam(0, "width"), Any(320));
        EXPECT_NE(q.get(), p.get());
    }
    AnyDict bad = state;
    // A state that names an unknown module gives no pipe. There is no falling back to another
    // module, although "avimport" could open this very file.
    bad.set("name", Any("no-such-module"));
    EXPECT_FALSE(PipePtr(KxDecFactory::restoreDecoder(Any(file), bad)));
}

// --- Seeking ---------------------------------------------------------------------------------

class SeekFrame : public ::testing::TestWithParam<std::function<std::string()>> {};

// Decodes the file once from start to end and keeps a copy of every picture, then seeks in a
// second pipe and compares with those copies. Two pipes are used so that the seeks start from a
// fresh decoder and the sequential pass is not disturbed by them.
TEST_P(SeekFrame, GivesThePictureOfSequentialDecoding)
{
    const std::string file = GetParam()();
    ASSERT_FALSE(file.empty());
    PipePtr seq = kxtest::open(file);
    PipePtr seek = kxtest::open(file);
    ASSERT_TRUE(seq && seek);
    EXPECT_EQ(seq->currentFrame(0), nullptr) << "no frame before the first decode";
    // enableStream() returns 0 on failure, the reverse of seekFrame() and decodeFrame(), where 0
    // is success.
    ASSERT_NE(seq->enableStream(KX_STREAM_VIDEO, 0), 0);
    ASSERT_NE(seek->enableStream(KX_STREAM_VIDEO, 0), 0);
    std::vector<std::vector<uint8_t>> pictures;
    // Any result but 0 ends the loop, an error as well as the end of the file. The two counts
    // after the loop catch a pass that stopped too soon.
    for (int i = 0;; ++i) {
        if (seq->decodeFrame(0) != 0)
            break;
        // currentFrame() points into the pipe, so the bytes are copied out while the lock is held.
        // The lock ends with each pass of the loop, before the next decode.
        std::lock_guard<std::mutex> g(seq->frameLock());
        KxFrame* f = seq->currentFrame(0);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->position, i);
        pictures.push_back(kxtest::pictureBytes(*f));
    }
    // Every picture of the file, as many as ffprobe counts.
    EXPECT_EQ(static_cast<int64_t>(pictures.size()), seq->nrFrames(0));
    // Duration times 25 is the number of pictures: 2 s give 50. Rounding takes care of a duration
    // printed slightly above or below the whole frame.
    EXPECT_EQ(static_cast<int64_t>(pictures.size()),
              std::llround(kxfix::probeDouble(file, "v:0", "stream=duration") * 25));
    // The fixed targets below go up to frame 37, and they index into pictures; a shorter clip
    // would read past its end.
    ASSERT_GT(pictures.size(), 40u);
    const int64_t last = static_cast<int64_t>(pictures.size()) - 1;
    // Forwards far, backwards, and to the same frame again.
    for (int64_t target : {int64_t(37), int64_t(5), int64_t(37), int64_t(0), int64_t(36), last,
                           last - 1, int64_t(37)}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(seek->seekFrame(target, 0), 0);
        std::lock_guard<std::mutex> g(seek->frameLock());
        KxFrame* f = seek->currentFrame(0);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->position, target);
        EXPECT_TRUE(f->is420());
        EXPECT_TRUE(kxtest::pictureBytes(*f) == pictures[static_cast<size_t>(target)]);
    }
    // Decoding goes on from the frame sought.
    ASSERT_EQ(seek->seekFrame(20, 0), 0);
    ASSERT_EQ(seek->decodeFrame(0), 0);
    std::lock_guard<std::mutex> g(seek->frameLock());
    EXPECT_EQ(seek->currentFrame(0)->position, 21);
    EXPECT_TRUE(kxtest::pictureBytes(*seek->currentFrame(0)) == pictures[21]);
}

INSTANTIATE_TEST_SUITE_P(Clips, SeekFrame,
                         ::testing::Values(std::function<std::string()>(kxfix::mpeg2LongGop),
                                           std::function<std::string()>(kxfix::mp4)));

// --- Reading for the transcoder ----------------------------------------------------------------

// Every picture of an FFV1 stream coded in 16 slices with check sums, two of its slices
// damaged (each then taken from the picture before): the decode pipe, whose decoder works
// on the slices side by side, reads the pictures FFmpeg decodes on one thread, byte for
// byte.
TEST(DecodePipe, SlicedFfv1ReadsThePicturesOfOneThreadDamagedOrNot)
{
    const std::string clean = kxfix::make(
        "ffv1_slices.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "ffv1", "-level",
                            "3", "-slices", "16", "-slicecrc", "1", "-g", "10", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(clean.empty());
    std::string bytes = kxfix::contents(clean);
    // Changes two runs of 16 bytes, at 40 and 70 percent of the file. XOR with a value other than
    // 0 alters every byte it touches, and the length stays the same, so all positions stored in
    // the container still hold.
    for (size_t at : {bytes.size() * 2 / 5, bytes.size() * 7 / 10})
        for (size_t i = at; i < at + 16; ++i)
            bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    const std::string damaged = kxfix::writeText("ffv1_slices_damaged.mkv", bytes);
    // The reference pictures: index 0 for the clean file, 1 for the damaged one, chosen below by
    // the result of file == damaged.
    std::string want[2];
    for (const std::string& file : {clean, damaged}) {
        SCOPED_TRACE(file);
        // FFmpeg decodes the same file on one thread into plain yuv420p. "passthrough" keeps it
        // from repeating or dropping pictures to hold a steady rate, which would shift all the
        // bytes after that point.
        const std::string ref = kxfix::make(file == clean ? "ffv1_slices.yuv" : "ffv1_slices_damaged.yuv",
                                            {"-threads", "1", "-i", file, "-map", "0:v", "-fps_mode", "passthrough",
                                             "-f", "rawvideo", "-pix_fmt", "yuv420p"});
        ASSERT_FALSE(ref.empty());
        PipePtr p = kxtest::open(file);
        ASSERT_TRUE(p);
        ASSERT_NE(p->enableStream(KX_STREAM_VIDEO, 0), 0);
        std::string got;
        KxFrame f;
        int r;
        while ((r = p->readFrame(KX_STREAM_VIDEO, 0, f)) == 0) {
            ASSERT_TRUE(f.is420());
            const std::vector<uint8_t> picture = kxtest::pictureBytes(f);
            got.append(picture.begin(), picture.end());
        }
        // 1 is the end of the stream, and a failure would be negative. The damaged file must
        // therefore also be read to its end.
        EXPECT_EQ(r, 1);
        want[file == damaged] = kxfix::contents(ref);
        EXPECT_EQ(got.size(), want[file == damaged].size());
        EXPECT_TRUE(got == want[file == damaged]) << "pictures other than FFmpeg's";
    }
    // 50 pictures of 320 x 240 at one and a half bytes per pixel are 5,760,000 bytes. The next
    // check makes sure that the damage reached the pictures; otherwise both passes would have
    // tested the same thing.
    EXPECT_EQ(want[0].size(), 50u * 320 * 240 * 3 / 2);
    EXPECT_NE(want[0], want[1]) << "the damage changed no picture";
}

// Reads all the sound first and the pictures after it. Both come from one file, so the pipe must
// still hand out all 50 pictures although reading for the sound has gone past them. The seeks then
// begin with both streams at their end.
TEST(DecodePipe, ReadsAudioAsAudioFramesAndSeeksByTime)
{
    PipePtr p = kxtest::open(kxfix::mp4());
    ASSERT_TRUE(p);
    ASSERT_NE(p->enableStream(KX_STREAM_VIDEO, 0), 0);
    ASSERT_NE(p->enableStream(KX_STREAM_AUDIO, 0), 0);
    EXPECT_TRUE(p->isStreamEnabled(KX_STREAM_AUDIO, 0));
    EXPECT_EQ(p->enableStream(KX_STREAM_AUDIO, 5), 0) << "0 means failure";
    int64_t samples = 0;
    int videoFrames = 0;
    KxFrame f;
    int r;
    while ((r = p->readFrame(KX_STREAM_AUDIO, 0, f)) == 0) {
        ASSERT_TRUE(f.avframe());
        EXPECT_EQ(f.avframe()->sample_rate, 44100);
        EXPECT_EQ(f.avframe()->ch_layout.nb_channels, 2);
        samples += f.avframe()->nb_samples;
    }
    EXPECT_EQ(r, 1);
    while ((r = p->readFrame(KX_STREAM_VIDEO, 0, f)) == 0)
        ++videoFrames;
    EXPECT_EQ(r, 1);
    EXPECT_EQ(videoFrames, 50);
    // Two seconds are 88200 samples, and the tolerance of 0.05 s allows 2205 more or fewer.
    EXPECT_NEAR(samples / 44100.0, 2.0, 0.05);

    for (double t : {1.0, 0.3, 1.5}) {
        SCOPED_TRACE(t);
        ASSERT_EQ(p->seekTime(MediaTime::fromSeconds(t)), 0);
        ASSERT_EQ(p->readFrame(KX_STREAM_VIDEO, 0, f), 0);
        // The picture wanted is the one on show at time t: 0.3 s * 25 = 7.5 gives frame 7, and 1.5
        // s gives 37. The small addition keeps a product that falls just short of a whole number
        // from being rounded down to the frame before.
        EXPECT_EQ(f.position, static_cast<int64_t>(std::floor(t * 25 + 1e-9)));
        ASSERT_EQ(p->readFrame(KX_STREAM_AUDIO, 0, f), 0);
        // The sound has to begin within one sample of t, so a block that starts earlier must be
        // cut at t and not handed out from its beginning.
        EXPECT_NEAR(f.pts.seconds(), t, 1.0 / 44100);
    }
}

// Frame 55 at 25 frames a second is 2.2 s. One pipe gets there with seekFrame(), the other with
// seekTime(), and both must give the same bytes. Decoding that began between key pictures would
// lack the pictures the later ones are built on, and the comparison would show it.
TEST(DecodePipe, SeekTimeOnProgramStreamStartsAtAKeyPicture)
{
    const std::string file = kxfix::mpeg2LongGop();
    PipePtr ref = kxtest::open(file);
    PipePtr p = kxtest::open(file);
    ASSERT_TRUE(ref && p);
    ASSERT_NE(ref->enableStream(KX_STREAM_VIDEO, 0), 0);
    ASSERT_NE(p->enableStream(KX_STREAM_VIDEO, 0), 0);
    ASSERT_EQ(ref->seekFrame(55, 0), 0);
    std::vector<uint8_t> expected;
    {
        std::lock_guard<std::mutex> g(ref->frameLock());
        expected = kxtest::pictureBytes(*ref->currentFrame(0));
    }
    ASSERT_EQ(p->seekTime(MediaTime::fromFrame(55, KxFramerate(25, 1))), 0);
    KxFrame f;
    ASSERT_EQ(p->readFrame(KX_STREAM_VIDEO, 0, f), 0);
    EXPECT_EQ(f.position, 55);
    EXPECT_TRUE(kxtest::pictureBytes(f) == expected);
}

// --- Raw video -------------------------------------------------------------------------------

TEST(RawDecoder, PicturesAreTheFileBytes)
{
    const std::string file = kxfix::rawI420();
    PipePtr p = openRaw(file);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->getParam("framesFloat").type(), Any::Double);
    EXPECT_DOUBLE_EQ(p->getParam("framesFloat").asDouble(), 10.0);
    EXPECT_EQ(p->getParam("video0/frames"), Any(10));
    EXPECT_EQ(p->getParam("extendedFOURCC"), Any("I420"));
    // I420 has a full luma plane and two chroma planes of a quarter each: 176 * 144 * 3 / 2 =
    // 38016 bytes. Frame 7 is thus bytes 266112 up to 304128 of the file, with nothing between the
    // frames.
    const int frameBytes = 176 * 144 * 3 / 2;
    const std::vector<uint8_t> all = kxfix::wholeFileBytes(file);
    ASSERT_EQ(all.size(), 10u * frameBytes);
    // Forwards, back to the start, then the last frame: each position must be worked out from the
    // frame number and not from the one before.
    for (int64_t n : {7, 0, 9}) {
        ASSERT_EQ(p->seekFrame(n, 0), 0);
        std::lock_guard<std::mutex> g(p->frameLock());
        KxFrame* f = p->currentFrame(0);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->four_cc(), KX_FOURCC_I420);
        std::vector<uint8_t> expect(all.begin() + n * frameBytes, all.begin() + (n + 1) * frameBytes);
        EXPECT_TRUE(kxtest::pictureBytes(*f) == expect) << "frame " << n;
    }
}

// Takes the "video0" dictionary of an open pipe and gives it to a new codec, which must then hold
// the same size and rate. The file name is not passed that way and is set by itself.
TEST(RawDecoder, SettingsComeBackThroughTheStreamDictionary)
{
    const std::string file = kxfix::rawI420();
    PipePtr p = openRaw(file);
    ASSERT_TRUE(p);
    Any video0 = p->getParam("video0");
    ASSERT_EQ(video0.type(), Any::Dict);
    EXPECT_EQ(video0.asDict().get("framerate").type(), Any::Framerate);

    std::unique_ptr<KxCodec> c(kx_registry()->newCodec("rawdec"));
    ASSERT_TRUE(c);
    ASSERT_EQ(c->setParam("filename", Any(file)), 0);
    AnyDict params;
    params.set("video0", video0);
    EXPECT_EQ(c->setParamDict(params), 0);
    EXPECT_EQ(c->getParam("width"), Any(176));
    EXPECT_EQ(c->getParam("height"), Any(144));
    EXPECT_DOUBLE_EQ(c->getParam("framerate").asDouble(), 25.0);
    // The dialog's double and out-of-range values.
    EXPECT_EQ(c->setParam("framerate", Any(29.97)), 0);
    // A refused value gives a negative result, an accepted one 0.
    EXPECT_LT(c->setParam("framerate", Any(0.05)), 0);
    EXPECT_LT(c->setParam("width", Any(5000)), 0);

    // A stored raw pipe reopens with its settings.
    AnyDict state;
    ASSERT_EQ(p->store(state), 0);
    PipePtr q(KxDecFactory::restoreDecoder(Any(file), state));
    ASSERT_TRUE(q) << KxDecFactory::lastError();
    EXPECT_EQ(q->videoParam(0, "width"), Any(176));
    EXPECT_EQ(q->nrFrames(0), 10);
}

TEST(RawDecoder, InvertFlipsRows)
{
    const std::string file = kxfix::rawI420();
    PipePtr a = openRaw(file);
    std::unique_ptr<KxCodec> c(kx_registry()->newCodec("rawdec"));
    // Here c keeps the ownership, and b is only a view of the same object; c must outlive every
    // use of b. Only the settings this test needs are made, so the pixel format and the rate are
    // left at the module's defaults.
    auto* b = dynamic_cast<KxDecodePipe*>(c.get());
    ASSERT_TRUE(a && b);
    for (auto [k, v] : std::vector<std::pair<const char*, Any>>{
             {"filename", Any(file)}, {"width", Any(176)}, {"height", Any(144)}, {"invert", Any(1)}})
        ASSERT_EQ(b->setParam(k, v), 0);
    ASSERT_EQ(b->open(), 0) << b->errorDesc();
    ASSERT_EQ(a->seekFrame(3, 0), 0);
    ASSERT_EQ(b->seekFrame(3, 0), 0);
    const KxFrame* fa = a->currentFrame(0);
    const KxFrame* fb = b->currentFrame(0);
    // Row 0 of the plain picture must be row 143 of the inverted one, row 1 must be row 142, and
    // so on. The 176 bytes of each row are compared one row at a time, because a stride may be
    // longer than the width. Only the luma plane is checked.
    for (int y = 0; y < 144; ++y)
        ASSERT_EQ(std::memcmp(fa->plane(0) + y * fa->stride(0), fb->plane(0) + (143 - y) * fb->stride(0), 176), 0);
}

TEST(DecodePipe, ImxTopBlankingRemovedOnRequest)
{
    const std::string file = kxfix::imx608();
    ASSERT_FALSE(file.empty());
    kxtest::loadPlugins();
    KxModule* general = kx_registry()->module("avimport");
    ASSERT_TRUE(general);
    // The planes of the whole picture from the first pass, packed without the padding of the
    // stride, so row y starts at y * w. The order 0, 1 of the loop matters: the second pass
    // compares with what the first one stored.
    std::vector<uint8_t> plain[3];
    for (int on : {0, 1}) {
        SCOPED_TRACE(on);
        // The setting is needed only while the file is opened; the pipe keeps its result
        // afterwards. It is put back before the ASSERT, so that a failed open cannot leave it on
        // for other tests.
        general->setAttr("removeIMXTopBlanking", Any(on));
        PipePtr p = kxtest::open(file);
        general->setAttr("removeIMXTopBlanking", Any(0));
        ASSERT_TRUE(p);
        // 608 lines less the 32 blank ones at the top leave 576.
        EXPECT_EQ(p->videoParam(0, "height"), Any(on ? 576 : 608));
        ASSERT_EQ(p->seekFrame(2, 0), 0);
        std::lock_guard<std::mutex> g(p->frameLock());
        const KxFrame* f = p->currentFrame(0);
        ASSERT_EQ(f->height(), on ? 576 : 608);
        for (int pl = 0; pl < 3; ++pl) {
            const int w = f->width(pl);
            if (!on) {
                for (int y = 0; y < f->height(pl); ++y)
                    plain[pl].insert(plain[pl].end(), f->plane(pl) + y * f->stride(pl),
                                     f->plane(pl) + y * f->stride(pl) + w);
                continue;
            }
            // Line 0 of the cropped picture is line 32 of the whole one (4:2:2 chroma too).
            for (int y = 0; y < f->height(pl); ++y)
                ASSERT_EQ(std::memcmp(f->plane(pl) + y * f->stride(pl),
                                      plain[pl].data() + static_cast<size_t>(y + 32) * w, w),
                          0)
                    << "plane " << pl << " line " << y;
        }
    }
}

// --- Motion JPEG 2000 ------------------------------------------------------------------------

TEST(Mj2kDecoder, OpensItsFilesAndTakesAFrameRate)
{
    const std::string file = kxfix::mj2();
    ASSERT_FALSE(file.empty());
    PipePtr p = kxtest::open(file);
    ASSERT_TRUE(p) << KxDecFactory::lastError();
    EXPECT_STREQ(p->name(), "mj2kdec");
    EXPECT_EQ(p->videoParam(0, "frames"), Any(25));
    EXPECT_EQ(p->getParam("instantSeek"), Any(1)) << "intra-only pictures";
    // A new rate changes how long the pictures are shown, not how many there are: 25 frames at 50
    // a second last 0.5 s.
    ASSERT_EQ(p->setStreamParam(KX_STREAM_VIDEO, 0, "framerate", Any(KxFramerate(50, 1))), 0);
    EXPECT_EQ(p->videoParam(0, "frames"), Any(25));
    EXPECT_DOUBLE_EQ(p->videoParam(0, "duration").asDouble(), 0.5);
    ASSERT_EQ(p->seekFrame(12, 0), 0);
    EXPECT_EQ(p->currentFrame(0)->position, 12);

    // A file with its extension that is no Motion JPEG 2000 goes to the next module.
    const std::string fake = kxfix::path("h264.mj2");
    // An MP4 file under the extension of Motion JPEG 2000. "mj2kdec" has to turn it down by its
    // content, and "avimport" opens it. An existing copy from an earlier run is overwritten.
    std::filesystem::copy_file(kxfix::mp4(), fake, std::filesystem::copy_options::overwrite_existing);
    PipePtr q = kxtest::open(fake);
    ASSERT_TRUE(q) << KxDecFactory::lastError();
    EXPECT_STREQ(q->name(), "avimport");
    EXPECT_EQ(kxtest::open(kxfix::mpeg2LongGop())->getParam("instantSeek"), Any(0));
}

// --- Test generator ----------------------------------------------------------------------------

TEST(TestGenerator, DurationIsSettableAndFramesAndSamplesFollow)
{
    kxtest::loadPlugins();
    KxModule* m = kx_registry()->module("testgen");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getAttr("internal").asInt(), 1);
    // The generator has to be asked for by name, in the list of modules to try; the first argument
    // takes the place of a file.
    PipePtr p(KxDecFactory::decodePipeUsing(Any("testgen"), AnyVector{Any("testgen")}));
    ASSERT_TRUE(p) << KxDecFactory::lastError();
    EXPECT_STREQ(p->name(), "testgen");
    EXPECT_TRUE(p->settableStreamParams(KX_STREAM_VIDEO, 0).contains(Any("duration")));
    // Frames and samples are worked out from the duration: 4 s give 100 frames at 25 a second and
    // 192000 samples at 48000 Hz. Frames count from 0, so 99 is the last one that can be sought
    // and 100 is refused.
    ASSERT_EQ(p->setStreamParam(KX_STREAM_VIDEO, 0, "duration", Any(4.0)), 0);
    EXPECT_EQ(p->videoParam(0, "frames"), Any(100));
    EXPECT_EQ(p->audioParam(0, "samples"), Any(static_cast<long long>(4 * 48000)));
    EXPECT_DOUBLE_EQ(p->audioParam(0, "duration").asDouble(), 4.0);
    ASSERT_EQ(p->seekFrame(99, 0), 0);
    EXPECT_EQ(p->currentFrame(0)->position, 99);
    EXPECT_NE(p->seekFrame(100, 0), 0);
    // A plain open never picks the generator.
    PipePtr plain(KxDecFactory::decodePipe(Any(kxfix::path("nothing.testgen"))));
    // Both outcomes are right here: no pipe at all, or a pipe from another module.
    EXPECT_TRUE(!plain || std::string(plain->name()) != "testgen");
}

} // namespace

namespace {

// A stop reaches a blocking open or read: with "interrupt" set, FFmpeg gives up at once.
TEST(Interrupt, AnInterruptedOpenGivesUpAndAClearedOneGoesOn)
{
    kxtest::loadPlugins();
    std::unique_ptr<KxCodec> c(kx_registry()->newCodec("avimport"));
    auto* p = dynamic_cast<KxDecodePipe*>(c.get());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->setParam("filename", Any(kxfix::mpeg2Ps())), 0);
    ASSERT_EQ(p->setParam("interrupt", Any(1)), 0);
    // The same pipe object is opened twice. The failed open must leave it fit for another try,
    // with its file name kept, since only "interrupt" is set anew before the second open.
    EXPECT_NE(p->open(), 0);
    ASSERT_EQ(p->setParam("interrupt", Any(0)), 0);
    EXPECT_EQ(p->open(), 0) << p->errorDesc();
    EXPECT_EQ(p->nrStreams(KX_STREAM_VIDEO), 1);
}

// Opening a named pipe waits in the kernel until a writer comes, where no stop reaches
// it: a pipe without a writer is refused at once instead of hanging the open.
TEST(Interrupt, ANamedPipeWithoutWriterIsRefusedWithoutWaiting)
{
    kxtest::loadPlugins();
    const std::string fifo = kxfix::path("no_writer.fifo");
    // mkfifo() fails if the path exists, so a pipe left by a run that was broken off is removed
    // first.
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PipePtr p(KxDecFactory::decodePipe(Any(fifo)));
    EXPECT_FALSE(p);
    // The name of the file does not contain "pipe", so the word has to come from the reason given.
    // An open that did wait would hang the test here and not fail it.
    EXPECT_NE(KxDecFactory::lastError().find("pipe"), std::string::npos) << KxDecFactory::lastError();
    std::remove(fifo.c_str());
}

// A decoder record read from a file cannot choose the internal test-pattern source: the
// record names the file the user expects to be read.
TEST(TestGenerator, AStoredRecordCannotChooseIt)
{
    kxtest::loadPlugins();
    // The file is a good one that "avimport" opens, so the refusal is due to the module named in
    // the record alone, and no other module takes its place.
    kxtest::PipePtr p(KxDecFactory::restoreDecoder(Any(kxfix::mpeg2Ps()), AnyDict{{"name", Any("testgen")}}));
    EXPECT_FALSE(p);
    EXPECT_NE(KxDecFactory::lastError().find("internal source"), std::string::npos) << KxDecFactory::lastError();
    // Nor when a module settings file says the source is not internal.
    KxModule* gen = kx_registry()->module("testgen");
    ASSERT_NE(gen, nullptr);
    // With the attribute at 0 the generator no longer says that it is internal, and the record
    // must still be refused. The attribute is set back before the check, because the module is
    // shared with the other tests.
    gen->setAttr("internal", Any(0)); // what an override of the module settings file does
    kxtest::PipePtr again(KxDecFactory::restoreDecoder(Any(kxfix::mpeg2Ps()), AnyDict{{"name", Any("testgen")}}));
    gen->setAttr("internal", Any(1));
    EXPECT_FALSE(again);
}

} // namespace
