// The project model on generated clips: input files and clones, output streams, the
// "TranscodeTask" and "HalvexProject" dictionaries, the structure viewer and the encoder
// tree items.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "anytree.h"
#include "anytreedlg.h"
#include "codectreeitem.h"
#include "halvexapp.h"
#include "helpers.h"
#include "inputfile.h"
#include "kx_app_fixtures.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/registry.h"
#include "kxplugcore/transcoder.h"
#include "kxplugcore/xmlparser.h"
#include "kxprompt.h"
#include "kxutil/kxutf.h"
#include "outputfile.h"
#include "project.h"

namespace {

// The function-local static makes the plugin scan run once per process, on the first call. Fixture
// tests and plain tests both call it, so a test can run alone or in a different order and still
// find the engine's modules registered.
void ensureEngine()
{
    static const bool done = [] {
        kx_registry()->scanFolder(Any(std::string(KX_TEST_BIN_DIR) + "/plugins"));
        return true;
    }();
    (void)done;
}

using kxfix::ensureApp;

// Video, two audio streams and a SubRip track, muxed audio first so that the pipe's order
// (video, audio, subtitle) differs from the container's.
std::string avsClip()
{
    // The single cue runs from 0.2 s to 0.8 s, inside the one-second clip, so the subtitle track
    // does not stretch the file's duration.
    const std::string srt = kxfix::writeText("short.srt", "1\n00:00:00,200 --> 00:00:00,800\nOnly line\n\n");
    // Inputs are numbered 0 video, 1 the 440 Hz tone, 2 the 880 Hz tone, 3 the subtitle file. The
    // -map options write them as audio, video, subtitle, audio, so audio stream 0 is the 440 Hz
    // tone and audio stream 1 the 880 Hz one. Tests rely on both numbers.
    return kxfix::make("avs.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-f", "lavfi",
                                   "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-f", "lavfi", "-i",
                                   "sine=frequency=880:sample_rate=48000:duration=1", "-i", srt, "-map", "1:a",
                                   "-map", "0:v", "-map", "3:s", "-map", "2:a", "-ac", "2", "-c:v", "mpeg4", "-c:a",
                                   "pcm_s16le", "-c:s", "srt", "-f", "matroska"});
}

// Video and one audio stream, 2 s.
std::string avClip()
{
    return kxfix::make("av.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi",
                                  "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "2", "-c:v",
                                  "mpeg4", "-c:a", "pcm_s16le", "-f", "matroska"});
}

// The engine must be loaded before the factory is asked for a pipe, so the call is made here and
// not left to the caller. The result can be null, which open() checks for.
KxDecodePipe* openPipe(const std::string& path)
{
    ensureEngine();
    return KxDecFactory::decodePipe(Any(path));
}

// The engine's assertion reports. The fixture records them for every test and fails a
// test that reports one it did not announce with an AssertRecorder.
std::vector<std::string>& assertList()
{
    // The hook is a plain function pointer and cannot carry state, so the list and the flag below
    // live in function-local statics that the hook, the fixture and AssertRecorder all reach.
    static std::vector<std::string> l;
    return l;
}
bool& assertsExpected()
{
    // SetUp clears this flag and an AssertRecorder sets it. While it is false, a recorded report
    // makes TearDown fail the test.
    static bool b = false;
    return b;
}
void recordProjectAssert(const char*, const char* message)
{
    // A null message is stored as empty text, because building a std::string from a null pointer
    // is undefined. The report still adds to the count.
    assertList().push_back(message ? message : "");
}

// Create this just before the step that is expected to report. The constructor empties the list,
// so count() starts at zero, and it raises a flag that stays up until the next SetUp, even after
// the recorder goes out of scope. TearDown then skips its own check, so the test has to assert on
// has() or count() itself.
struct AssertRecorder {
    AssertRecorder()
    {
        assertList().clear();
        assertsExpected() = true;
        kxSetAssertHook(&recordProjectAssert);
    }
    bool has(const std::string& m) const
    {
        // The whole message has to match, unlike dbgHas(), which accepts a part of a log line.
        return std::find(assertList().begin(), assertList().end(), m) != assertList().end();
    }
    size_t count() const { return assertList().size(); }
};

// Searches the recent engine log for a substring. SetUp clears that log, so a hit comes from the
// running test; a test that repeats a step in a loop has to clear it again, or a line from an
// earlier pass would satisfy the check.
bool dbgHas(const std::string& text)
{
    for (const KxLogEntry& e : kx_dbg()->recent())
        if (e.text.find(text) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> keysOf(const AnyDict& d)
{
    // The keys come in the order the dictionary holds them, so comparing this result with a list
    // checks the order of writing as well as the set of keys.
    return d.keys();
}

class ProjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureEngine();
        ensureApp();
        // Building both clips here makes a failure of the clip generator show up as such. A fatal
        // failure in SetUp makes googletest skip the test body but still run TearDown, which copes
        // with a project that was not created.
        ASSERT_FALSE(avsClip().empty());
        ASSERT_FALSE(avClip().empty());
        assertList().clear();
        assertsExpected() = false;
        // The hook goes in before the project is built, so that assertions reported during its
        // construction are recorded too.
        kxSetAssertHook(&recordProjectAssert);
        prj = std::make_unique<Project>();
        // Cleared after the project is built, so that log lines from its construction cannot
        // satisfy a later dbgHas().
        kx_dbg()->clearRecent();
    }
    void TearDown() override
    {
        // The project is destroyed before the list is examined and while the hook is still
        // installed, so that a report from its destruction also fails the test.
        prj.reset();
        if (!assertsExpected()) {
            // The streamed text is evaluated only when the expectation fails, which means the list
            // has an entry, so front() is not called on an empty vector.
            EXPECT_TRUE(assertList().empty()) << "unexpected assertion: " << assertList().front();
        }
        kxSetAssertHook(nullptr);
    }

    // Opens a clip and puts it into the project's input list, as most tests need it there for
    // linking and saving. Returns null when no pipe could be made, so callers assert on the result
    // before using it. The tests keep the raw pointer but do not delete it.
    InputFile* open(const std::string& path)
    {
        KxDecodePipe* p = openPipe(path);
        if (!p)
            return nullptr;
        auto* f = new InputFile(p);
        prj->inputFiles()->append(f);
        return f;
    }
    OutputFile* target() { return prj->target(); }

    std::unique_ptr<Project> prj;
};

// ------------------------------------------------------------------ input files

TEST_F(ProjectTest, StreamsAreListedVideoAudioSubtitleInPipeOrder)
{
    InputFile* f = open(avsClip());
    ASSERT_NE(f, nullptr);
    std::vector<std::pair<int, int>> got;
    for (InputStream* s : f->streams())
        got.emplace_back(s->type(), s->number());
    // The container holds audio, video, subtitle, audio. The expected list is grouped by type
    // instead, and the numbers restart at 0 within each type.
    const std::vector<std::pair<int, int>> want = {{KX_STREAM_VIDEO, 0}, {KX_STREAM_AUDIO, 0}, {KX_STREAM_AUDIO, 1}, {KX_STREAM_SUBPIC, 0}};
    EXPECT_EQ(got, want);
    KxAVS3plet<int> c;
    EXPECT_EQ(f->nrStreamsPerType(&c), 4);
    EXPECT_EQ(c, KxAVS3plet<int>(1, 2, 1));
    // Stream types combine as bit masks: two audio streams plus one subtitle stream give 3.
    EXPECT_EQ(f->nrStreams(KX_STREAM_AUDIO | KX_STREAM_SUBPIC), 3);
    EXPECT_EQ(f->stream(KX_STREAM_SUBPIC, 0)->subtitleType(), KX_SUBTITLE_TEXT);
    // The clip has audio streams 0 and 1, so number 2 is the first one out of range and yields
    // null.
    EXPECT_EQ(f->stream(KX_STREAM_AUDIO, 2), nullptr);
    // In/out points: none set gives 0 .. duration.
    InputStream* v = f->stream(KX_STREAM_VIDEO, 0);
    EXPECT_TRUE(v->inPoint().isZero());
    EXPECT_EQ(v->outPoint(), v->duration());
    // The tolerance of 0.05 s is a little more than one frame at 25 frames per second (0.04 s),
    // since the container's duration need not be exactly one second.
    EXPECT_NEAR(v->duration().seconds(), 1.0, 0.05);
    // A file is not counted among its own clones, so looking itself up gives -1.
    EXPECT_EQ(f->cloneIndex(f), -1);
}

TEST_F(ProjectTest, TwoLinksToOneAudioStreamUseTwoShallowClonesAndDupMakesOneDeep)
{
    InputFile* f = open(avsClip());
    ASSERT_NE(f, nullptr);
    InputStream* a0 = f->stream(KX_STREAM_AUDIO, 0);
    // Linking goes through a shallow clone: a separate InputFile that shares the original's decode
    // pipe. Two links to the same stream therefore get two distinct files, and their settings can
    // differ.
    OutputStream* o1 = target()->addStream(a0);
    OutputStream* o2 = target()->addStream(a0);
    ASSERT_TRUE(o1 && o2);
    InputStream* s1 = o1->source(0);
    InputStream* s2 = o2->source(0);
    ASSERT_TRUE(s1 && s2);
    EXPECT_NE(s1->file(), s2->file());
    EXPECT_TRUE(s1->isCloned() && s2->isCloned());
    EXPECT_TRUE(s1->isSame(a0) && s2->isSame(a0));
    EXPECT_EQ(f->clones().count(), 2);
    // The original file counts the two clones that share its pipe, while the links themselves are
    // counted on the cloned streams. That is why a0, the stream passed in, stays at 0.
    EXPECT_EQ(f->useCount(), 2);
    EXPECT_EQ(s1->useCount(), 1);
    EXPECT_EQ(s2->useCount(), 1);
    EXPECT_EQ(a0->useCount(), 0);
    EXPECT_EQ(s1->file()->decodePipe(), f->decodePipe());
    EXPECT_EQ(f->cloneIndex(s2->file()), 1);

    // setSource with the same stream (or its clone) changes nothing.
    EXPECT_EQ(o1->setSource(a0), 0);
    EXPECT_EQ(o1->source(0), s1);
    EXPECT_EQ(f->useCount(), 2);

    InputFile* c2 = s2->file();
    // dup() turns a shallow clone into a deep one with a decode pipe of its own. The original
    // loses one user of its pipe, going from 2 to 1, and the clone starts counting for itself.
    ASSERT_EQ(c2->dup(), 0);
    EXPECT_TRUE(c2->isDeepClone());
    EXPECT_NE(c2->decodePipe(), f->decodePipe());
    EXPECT_EQ(f->useCount(), 1);
    EXPECT_EQ(c2->useCount(), 1);
    EXPECT_EQ(c2->dup(), 0); // already has its own pipe
    EXPECT_FALSE(f->isUnreferenced());
    // With o1 cleared, the remaining link is o2's, which runs through the deep clone. The original
    // must still count as referenced, so isUnreferenced() has to look at deep clones and not just
    // at users of the shared pipe. It becomes true once o2 is cleared as well.
    o1->clearSources();
    EXPECT_FALSE(f->isUnreferenced());
    EXPECT_TRUE(dbgHas("Deep clone"));
    o2->clearSources();
    EXPECT_TRUE(f->isUnreferenced());
    EXPECT_EQ(f->useCount(), 0);
}

TEST_F(ProjectTest, BrokenInvariantsAreReportedAndTheOperationGoesOn)
{
    InputFile* f = open(avsClip());
    ASSERT_NE(f, nullptr);
    AssertRecorder rec;
    // The stream is not linked, so its count is already 0. The call is reported and the count
    // stays at 0 and does not go negative.
    f->stream(KX_STREAM_AUDIO, 0)->unref();
    EXPECT_TRUE(rec.has("InputStream.unref: trying to unref object with no references"));
    EXPECT_EQ(f->stream(KX_STREAM_AUDIO, 0)->useCount(), 0);
    // dup() applies to clones. On an original it reports an assertion, returns -1 and leaves the
    // file as it is.
    EXPECT_EQ(f->dup(), -1);
    EXPECT_TRUE(rec.has("This instance is not a clone -> dup() not allowed"));
    // This file was not appended to the list, so removing it must log a line and leave the one
    // real entry in place.
    InputFile stray(nullptr);
    prj->inputFiles()->remove(&stray);
    EXPECT_TRUE(dbgHas("not in list"));
    EXPECT_EQ(prj->inputFiles()->count(), 1);
    target()->addStream(f->stream(KX_STREAM_SUBPIC, 0)); // subtitle streams cannot be added here
    OutputStream* a = target()->addStream(f->stream(KX_STREAM_AUDIO, 0));
    ASSERT_NE(a, nullptr);
    const size_t before = rec.count();
    // The call returns 0 although nothing gets attached, so the return value does not tell a
    // caller that the overlay was refused. The overlay count and the report do.
    EXPECT_EQ(a->setOverlay(f->stream(KX_STREAM_SUBPIC, 0), 0), 0);
    EXPECT_TRUE(rec.has("Only overlay to video supported"));
    EXPECT_EQ(a->nrOverlays(), 0);
    EXPECT_GT(rec.count(), before);
}

TEST_F(ProjectTest, RemovalByDecoderKeepsTheListInStep)
{
    InputFile* a = open(avsClip());
    InputFile* b = open(avClip());
    ASSERT_TRUE(a && b);
    KxDecodePipe* pb = b->decodePipe();
    EXPECT_EQ(prj->inputFiles()->findByDecoder(pb), b);
    // The first call removes the entry, the second finds nothing for the same pipe and says so
    // with false. The other file must stay at index 0, so the list and the lookup by decoder
    // agree.
    EXPECT_TRUE(prj->inputFiles()->removeByDecoder(pb));
    EXPECT_FALSE(prj->inputFiles()->removeByDecoder(pb));
    ASSERT_EQ(prj->inputFiles()->count(), 1);
    EXPECT_EQ(prj->inputFiles()->at(0), a);
}

// ------------------------------------------------------------------ output file

TEST_F(ProjectTest, StreamsFollowThePipeAfterPresetsMuxersAndExtraEngineStreams)
{
    ASSERT_EQ(target()->setBuiltinPreset(0x1000001, 1), 0);
    EXPECT_EQ(target()->nrStreams(KX_STREAM_ALL), 2);
    EXPECT_EQ(target()->streamAt(0)->type(), KX_STREAM_VIDEO);
    EXPECT_EQ(target()->streamAt(1)->type(), KX_STREAM_AUDIO);
    EXPECT_EQ(target()->preset()->profile(), 0x1000001);
    // A stream the pipe adds by itself gets an output stream on the next resync.
    ASSERT_GE(target()->encodePipe()->addStream(KX_STREAM_AUDIO), 0);
    target()->resyncStreams();
    EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 2);
    EXPECT_EQ(target()->stream(KX_STREAM_AUDIO, 1)->number(), 1);
    // The pointer is kept to show that removing audio 0 renumbers the following stream and does
    // not replace it: the same object moves from number 1 to number 0. Code that holds an
    // OutputStream must not cache its number across a removal.
    OutputStream* a1 = target()->stream(KX_STREAM_AUDIO, 1);
    target()->removeStream(target()->stream(KX_STREAM_AUDIO, 0));
    EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 1);
    EXPECT_EQ(target()->stream(KX_STREAM_AUDIO, 0), a1);
    EXPECT_EQ(a1->number(), 0);
    ASSERT_EQ(target()->setMuxer("mp4mux"), 0);
    // A change of multiplexer may change the streams, so this compares the count with the length
    // of the list and does not expect a fixed number.
    EXPECT_EQ(target()->nrStreams(KX_STREAM_ALL), target()->streams()->count());
    EXPECT_FALSE(target()->hasPrograms());
    // Without a stream, a video encoder name has nothing to be applied to, and the call returns
    // -1.
    EXPECT_EQ(target()->setCodec(nullptr, "mpegvenc", -1), -1);
}

TEST_F(ProjectTest, FreeStreamsPalAndPresetSwitches)
{
    // A fresh pipe has no streams: one free stream per type it allows.
    ASSERT_EQ(target()->nrStreams(KX_STREAM_ALL), 0);
    // A stream without a source counts as free, so the second call below finds one per type
    // already there and adds nothing: the total stays at 2.
    target()->ensureFreeStreams();
    KxAVS3plet<int> c;
    EXPECT_EQ(target()->nrStreamsPerType(&c), 2);
    EXPECT_EQ(c, KxAVS3plet<int>(1, 1, 0));
    EXPECT_EQ(target()->nrUnlinkedStreams(KX_STREAM_AUDIO), 1);
    target()->ensureFreeStreams();
    EXPECT_EQ(target()->nrStreams(KX_STREAM_ALL), 2);

    ASSERT_EQ(target()->setBuiltinPreset(0x1000001, 0), 0);
    OutputStream* v = target()->stream(KX_STREAM_VIDEO, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->encoder()->getParam("pal"), Any(0));
    // setPal() returns whether it changed something. 0 is the value already set, -1 leaves the
    // setting alone and an audio stream has no such setting, so these three return false. A null
    // stream stands for the target's video, which then goes from 0 to 1.
    EXPECT_FALSE(target()->setPal(0, v));
    EXPECT_FALSE(target()->setPal(-1, v));
    EXPECT_FALSE(target()->setPal(1, target()->stream(KX_STREAM_AUDIO, 0)));
    EXPECT_TRUE(target()->setPal(1, nullptr));
    EXPECT_EQ(v->encoder()->getParam("pal"), Any(1));

    AssertRecorder rec;
    // This switch is refused: one assertion is reported and the previous preset stays in force.
    // Passing -1 is accepted quietly as no change, so the count stays at 1.
    target()->switchToBuiltin(0x1000002);
    EXPECT_EQ(rec.count(), 1u);
    EXPECT_EQ(target()->preset()->profile(), 0x1000001);
    target()->switchToBuiltin(-1);
    EXPECT_EQ(rec.count(), 1u);
    EXPECT_FALSE(target()->preset()->isCustom());
}

TEST_F(ProjectTest, DurationIsTheShortestVideoElseAudio)
{
    InputFile* f = open(avsClip()); // 1 s
    InputFile* g = open(avClip());  // 2 s
    ASSERT_TRUE(f && g);
    // Audio alone decides the duration as long as no video is linked, which gives 2 s. Once the
    // one-second video is added, it takes over and the result drops to 1 s although the audio is
    // longer.
    OutputStream* a = target()->addStream(g->stream(KX_STREAM_AUDIO, 0));
    ASSERT_NE(a, nullptr);
    EXPECT_NEAR(target()->duration().seconds(), 2.0, 0.05);
    OutputStream* v = target()->addStream(f->stream(KX_STREAM_VIDEO, 0));
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(target()->duration().seconds(), 1.0, 0.05);
    target()->addStream(KX_STREAM_AUDIO); // no source: not counted
    KxAVS3plet<int> c;
    OutputStreamList linked;
    // Three output streams exist, but the audio stream without a source is left out, so the count
    // is 2. The list is in pipe order, with video first although the audio was linked before it.
    EXPECT_EQ(target()->nrLinkedStreams(&c, &linked), 2);
    EXPECT_EQ(c, KxAVS3plet<int>(1, 1, 0));
    EXPECT_EQ(linked.at(0), v);
    AnyVector names;
    // The return value is 3 while the list receives two names, so it must not be used as the
    // length of the list. The names follow the stream order: the video's file first, then the
    // audio's.
    EXPECT_EQ(target()->inputFilenames(names), 3);
    EXPECT_EQ(names, (AnyVector{f->filename(), g->filename()}));
    // The name is passed as a wide string here, to check that the lookup does not depend on the
    // text form in which a file name arrives.
    EXPECT_EQ(prj->inputFiles()->findByFilename(Any(f->filename().asWString())), f);
    InOutPoints p;
    // One range from 0.2 s to 0.6 s leaves 0.4 s of video. The range is set on the cloned source,
    // because that is the stream the target reads from, and it takes effect on the duration at
    // once.
    p.add(MediaTime::fromSeconds(0.2), MediaTime::fromSeconds(0.6));
    v->source(0)->setInOutPoints(p);
    EXPECT_NEAR(target()->duration().seconds(), 0.4, 1e-6);
}

TEST_F(ProjectTest, AudioChannelMapsFollowTheCodecOnSetSource)
{
    InputFile* f = open(avsClip());
    InputFile* g = open(avClip());
    ASSERT_TRUE(f && g);
    OutputStream* a = target()->addStream(f->stream(KX_STREAM_AUDIO, 0));
    ASSERT_NE(a, nullptr);
    // The map is stored under an encoder name and a channel count, and {1, 0} swaps the two
    // channels of a stereo stream.
    a->source(0)->setAudioChannelMap("mpegaenc", 2, AnyVector{Any(1), Any(0)});
    // Same decoder codec (pcm_s16le): the maps go along.
    a->setSource(g->stream(KX_STREAM_AUDIO, 0));
    EXPECT_EQ(a->source(0)->audioChannelMaps()->size(), 1);
    // Replacing the source must release the old file's clone as well as take a new one: the first
    // file drops to 0 users and the second has 1.
    EXPECT_EQ(f->useCount(), 0);
    EXPECT_EQ(g->useCount(), 1);
}

TEST_F(ProjectTest, SetErrorTakesThePipeTextAsAnArgument)
{
    // The message itself contains % signs. If it were used as a format string, its %s and %d would
    // read arguments that were not passed, so it has to go in as the argument of a plain "%s" and
    // come out unchanged.
    const int rc = target()->setError(-5, "%s", "cannot open \"100%s_%d.mpg\"");
    EXPECT_EQ(rc, -5);
    EXPECT_STREQ(target()->errorText(), "cannot open \"100%s_%d.mpg\"");
    EXPECT_EQ(target()->errorCode(), -5);
    ASSERT_EQ(target()->setBuiltinPreset(0x1000001, -1), 0);
    // The same rule applies inside setCodec(): a codec name with %s in it has to reach the error
    // text literally.
    EXPECT_NE(target()->setCodec(target()->stream(KX_STREAM_VIDEO, 0), "no%sSuchCodec", -1), 0);
    EXPECT_NE(std::string(target()->errorText()).find("no%sSuchCodec"), std::string::npos);
}

// ------------------------------------------------------------------ the task dictionary

struct SaveCase {
    // Two bits matter here: 1 adds the descriptive entries such as "videoInfo" and each source's
    // "info", and 4 leaves out streams without a source. 5 does both.
    int flags;
    // Expected keys of the task, in the order in which they must be written.
    std::vector<std::string> keys;
    int streams;
};

TEST_F(ProjectTest, SaveWritesTheKeysOfEachFlagInOrder)
{
    InputFile* f = open(avsClip());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(target()->setBuiltinPreset(0x1000001, -1), 0);
    target()->stream(KX_STREAM_VIDEO, 0)->setSource(f->stream(KX_STREAM_VIDEO, 0)); // audio 0 stays empty
    target()->setFilename(Any(kxfix::path("out.mpg")));
    const std::vector<std::string> plain = {"__version__", "__class__", "filename", "encoder", "streams", "files",
                                            "postProcess"};
    const std::vector<std::string> info = {"__version__", "__class__", "filename", "encoder", "presetName",
                                           "muxerName", "videoInfo", "audioInfo", "streams", "files",
                                           "postProcess"};
    // The preset gives a video and an audio stream but only the video is linked. Flags 0 and 1
    // therefore save 2 streams, while 4 and 5 drop the empty audio stream and save 1.
    const SaveCase cases[] = {{0, plain, 2}, {1, info, 2}, {4, plain, 1}, {5, info, 1}};
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.flags);
        AnyDict task;
        // A key left over from an earlier use of the dictionary must be gone after save(), which
        // the exact comparison of keys below checks.
        task.set("stale", Any(1));
        target()->save(task, c.flags, nullptr);
        EXPECT_EQ(keysOf(task), c.keys);
        EXPECT_EQ(task.get("__class__"), Any("TranscodeTask"));
        EXPECT_EQ(task.get("__version__"), Any("2.0"));
        EXPECT_EQ(task.get("streams").asVector().size(), c.streams);
        // The task has two parallel lists, its own "streams" and the encoder's "streams". A stream
        // that is left out has to be left out of both, or the entries would no longer match up by
        // index.
        EXPECT_EQ(task.get("encoder").asDict().get("streams").asVector().size(), c.streams);
        const AnyDict& v = task.get("streams").asVector()[0].asDict();
        const AnyDict& src = v.get("sources").asVector()[0].asDict();
        EXPECT_EQ(src.get("stream"), Any::pair(KX_STREAM_VIDEO, 0));
        // "info" has to be present exactly when bit 1 is set, so the comparison covers its absence
        // too.
        EXPECT_EQ(src.isSet("info"), (c.flags & 1) != 0);
        EXPECT_EQ(src.get("process").type(), Any::Dict);
        ASSERT_EQ(task.get("files").asVector().size(), 1);
        EXPECT_EQ(task.get("files").asVector()[0].asDict().get("filename"), f->filename());
        if (c.flags & 1) {
            EXPECT_EQ(src.get("info").asDict().get("resolution"), Any::pair(160, 120));
            EXPECT_NE(task.get("videoInfo").asString().find(", "), std::string::npos);
        }
    }
}

TEST_F(ProjectTest, PerTypeLimitKeepsOnlyTheAllowedStreams)
{
    InputFile* f = open(avsClip());
    ASSERT_NE(f, nullptr);
    target()->addStream(f->stream(KX_STREAM_VIDEO, 0));
    target()->addStream(f->stream(KX_STREAM_AUDIO, 0));
    target()->addStream(f->stream(KX_STREAM_AUDIO, 1));
    AnyDict task;
    // One stream per type is allowed. The target has one video and two audio streams, so the
    // second audio stream is dropped and two entries remain, in the task's list and in the
    // encoder's list alike.
    const KxAVS3plet<int> limit(1, 1, 1);
    target()->save(task, 1, &limit);
    const AnyVector& streams = task.get("streams").asVector();
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams[1].asDict().get("sources").asVector()[0].asDict().get("stream"), Any::pair(KX_STREAM_AUDIO, 0));
    EXPECT_EQ(task.get("encoder").asDict().get("streams").asVector().size(), 2);
}

TEST_F(ProjectTest, RestoreOpensMissingFilesWithFlagsZeroAndFailsWithFlagsTwo)
{
    AnyDict task;
    {
        InputFile* f = open(avsClip());
        ASSERT_NE(f, nullptr);
        target()->addStream(f->stream(KX_STREAM_VIDEO, 0));
        // Output audio 0 is linked to input audio 1 on purpose, so that a restore which mixed up
        // the two numberings would be noticed.
        target()->addStream(f->stream(KX_STREAM_AUDIO, 1));
        target()->save(task, 0, nullptr);
    }
    for (int flags : {0, 2}) {
        SCOPED_TRACE(flags);
        // A new project starts with an empty input list, so the file named by the task is missing
        // in both passes: flags 0 lets restore() open it, flags 2 forbids that.
        Project fresh;
        kx_dbg()->clearRecent();
        const int rc = fresh.target()->restore(task, flags, fresh.inputFiles());
        if (flags == 0) {
            EXPECT_EQ(rc, 0);
            ASSERT_EQ(fresh.inputFiles()->count(), 1);
            // Files that restore() opened by itself are remembered separately, so that a caller
            // can learn of them. takeRestoredFiles() hands them over and empties that list.
            EXPECT_EQ(fresh.inputFiles()->restoredFiles().size(), 1u);
            OutputStream* a = fresh.target()->stream(KX_STREAM_AUDIO, 0);
            ASSERT_TRUE(a && a->source(0));
            EXPECT_EQ(a->source(0)->number(), 1);
            EXPECT_TRUE(a->source(0)->isCloned());
            EXPECT_TRUE(dbgHas("opened 1 file(s)"));
            const std::vector<InputFile*> shown = fresh.inputFiles()->takeRestoredFiles();
            EXPECT_EQ(shown.size(), 1u);
            EXPECT_TRUE(fresh.inputFiles()->restoredFiles().empty());
        } else {
            // The message uses the numbers of the output streams: the source is input audio 1, but
            // it feeds audio #0.
            EXPECT_EQ(rc, OutputFile::RestoreSourcesMissing);
            // The failure names the input that is missing and what it feeds.
            EXPECT_EQ(std::string(fresh.target()->errorText()),
                      "the input file \"" + avsClip() + "\" is not open (it feeds video #0, audio #0)");
            EXPECT_EQ(fresh.inputFiles()->count(), 0);
            EXPECT_TRUE(dbgHas("*** Cannot restore source " + avsClip()));
            EXPECT_TRUE(dbgHas("*** Failed to restore 2 streams"));
            // The encoder state was applied before the sources failed, so the target keeps its two
            // streams, without sources, after the error.
            EXPECT_EQ(fresh.target()->nrStreams(KX_STREAM_ALL), 2);
        }
    }
}

TEST_F(ProjectTest, RestoreRefusesATaskWithoutEncoderState)
{
    AnyDict task{{"__version__", Any("2.0")}, {"__class__", Any("TranscodeTask")}};
    // The header entries are right but "encoder" is missing, and that alone makes the format
    // invalid.
    EXPECT_EQ(target()->restore(task, 0, prj->inputFiles()), -13);
    EXPECT_STREQ(target()->errorText(), "Invalid structure format");
    AnyDict bad = task;
    // Here "encoder" exists but names a pipe that cannot be restored. Whatever is left afterwards,
    // the stream list and the count taken from the target must still agree.
    bad.set("encoder", Any(AnyDict{{"name", Any("nosuchpipe")}}));
    EXPECT_LT(target()->restore(bad, 0, prj->inputFiles()), 0);
    EXPECT_EQ(target()->nrStreams(KX_STREAM_ALL), target()->streams()->count());
}

TEST_F(ProjectTest, ActiveSegmentRestoresOnlyThatSegmentsSources)
{
    InputFile* f = open(avsClip());
    InputFile* g = open(avClip());
    ASSERT_TRUE(f && g);
    AnyDict task;
    OutputStream* v = target()->addStream(f->stream(KX_STREAM_VIDEO, 0));
    OutputStream* a = target()->addStream(f->stream(KX_STREAM_AUDIO, 0));
    target()->save(task, 0, nullptr);
    // A second segment read from the other file.
    AnyVector& streams = task["streams"].asVector();
    for (Any& s : streams) {
        AnyVector& src = s.asDict()["sources"].asVector();
        AnyDict second = src[0].asDict();
        second.set("file", g->filename());
        src.append(Any(second));
    }
    AnyVector files = task.get("files").asVector();
    AnyDict grec;
    // The second file was not linked when the task was saved, so its record has to be added by
    // hand for the sources that now name it.
    g->save(grec);
    files.append(Any(grec));
    task.set("files", Any(files));
    (void)v;
    (void)a;
    // -1 stands for a task without "#activeSegment", which restores both segments. With 0 or 1, a
    // single source per stream is restored, taken from the first or the second file.
    for (int seg : {-1, 0, 1}) {
        SCOPED_TRACE(seg);
        AnyDict t = task;
        if (seg >= 0)
            t.set("#activeSegment", Any(seg));
        Project fresh;
        ASSERT_EQ(fresh.target()->restore(t, 0, fresh.inputFiles()), 0);
        OutputStream* fv = fresh.target()->stream(KX_STREAM_VIDEO, 0);
        ASSERT_NE(fv, nullptr);
        if (seg < 0) {
            EXPECT_EQ(fv->nrSources(), 2);
        } else {
            ASSERT_EQ(fv->nrSources(), 1);
            EXPECT_EQ(fv->source(0)->filename(), seg == 0 ? f->filename() : g->filename());
        }
    }
}

TEST_F(ProjectTest, AudioChannelMapTravelsInProcessAndIsKeptOnlyForTheSameChannelCount)
{
    InputFile* f = open(avsClip());
    ASSERT_NE(f, nullptr);
    OutputStream* a = target()->addStream(f->stream(KX_STREAM_AUDIO, 0));
    ASSERT_NE(a, nullptr);
    const int ch = a->channels();
    ASSERT_GT(ch, 0);
    // The channels are reversed, for example {1, 0} for stereo. An identity map could not be told
    // apart from no map at all.
    AnyVector map;
    for (int i = 0; i < ch; ++i)
        map.append(Any(ch - 1 - i));
    a->source(0)->setAudioChannelMap(a->encoder()->name(), ch, map);
    AnyDict task;
    target()->save(task, 0, nullptr);
    const AnyDict& src = task.get("streams").asVector()[0].asDict().get("sources").asVector()[0].asDict();
    EXPECT_EQ(ProcessParams(src.get("process").asDict()).audioChannelMap(), map);

    Project same;
    ASSERT_EQ(same.target()->restore(task, 0, same.inputFiles()), 0);
    InputStream* s = same.target()->stream(KX_STREAM_AUDIO, 0)->source(0);
    ASSERT_NE(s, nullptr);
    // The map is looked up by encoder name, encoder channels and source channels, so it has to
    // come back under the same key as it was set.
    EXPECT_EQ(lookupChannelMap(*s->audioChannelMaps(), a->encoder()->name(), ch, s->channels()), map);

    // A map of another length does not fit the encoder and is dropped.
    AnyDict other = task;
    AnyDict& osrc = other["streams"].asVector()[0].asDict()["sources"].asVector()[0].asDict();
    ProcessParams p(osrc.get("process").asDict());
    // One entry more than the encoder has channels, for example {1, 0, 0} for stereo.
    AnyVector longer = map;
    longer.append(Any(0));
    p.setAudioChannelMap(longer);
    // ProcessParams is turned back into its plain dictionary part here, because that is the form
    // in which the task stores it.
    osrc.set("process", Any(static_cast<const AnyDict&>(p)));
    Project dropped;
    AssertRecorder rec;
    // A map that does not fit is no reason to refuse the task: the restore succeeds, the map is
    // left out and one assertion is reported.
    ASSERT_EQ(dropped.target()->restore(other, 0, dropped.inputFiles()), 0);
    EXPECT_TRUE(dropped.target()->stream(KX_STREAM_AUDIO, 0)->source(0)->audioChannelMaps()->empty());
    EXPECT_EQ(rec.count(), 1u);
}

// A filter chain with the text subtitle filter present but switched off. Attaching a text overlay
// has to switch it on, and removing the overlay has to switch it off again.
AnyDict subtitleFilters()
{
    return AnyDict{{"subtitle", Any(AnyDict{{"_on", Any(0)}})}, {"customFilters", Any(AnyVector())}};
}

TEST_F(ProjectTest, TextSubtitleOverlaysAreRestored)
{
    // The defaults must be in place before the file is opened, since new input streams copy their
    // filters from them. The second project below needs the same for that reason.
    prj->setDefaultFilters(KX_STREAM_VIDEO, subtitleFilters());
    InputFile* f = open(avsClip());
    ASSERT_NE(f, nullptr);
    OutputStream* v = target()->addStream(f->stream(KX_STREAM_VIDEO, 0));
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->setOverlay(f->stream(KX_STREAM_SUBPIC, 0), 0), 0);
    ASSERT_EQ(v->nrOverlays(), 1);
    EXPECT_EQ(v->source(0)->filters().findFilter("subtitle").get("_on"), Any(1));
    EXPECT_EQ(v->source(0)->textSubtitle(), v->overlay(0));
    // A linked output stream reports the filters of its source, so the change made by the overlay
    // is visible from both sides.
    EXPECT_EQ(v->filters(), v->source(0)->filters());
    AnyDict task;
    target()->save(task, 0, nullptr);
    ASSERT_TRUE(task.get("streams").asVector()[0].asDict().isSet("overlays"));

    Project fresh;
    fresh.setDefaultFilters(KX_STREAM_VIDEO, subtitleFilters());
    AssertRecorder rec;
    ASSERT_EQ(fresh.target()->restore(task, 0, fresh.inputFiles()), 0);
    EXPECT_EQ(rec.count(), 0u);
    OutputStream* rv = fresh.target()->stream(KX_STREAM_VIDEO, 0);
    ASSERT_EQ(rv->nrOverlays(), 1);
    EXPECT_EQ(rv->overlay(0)->type(), KX_STREAM_SUBPIC);
    EXPECT_EQ(rv->source(0)->textSubtitle(), rv->overlay(0));
    const AnyDict& sub = rv->source(0)->filters().findFilter("subtitle");
    EXPECT_EQ(sub.get("_on"), Any(1));
    // The subtitle track lies inside the clip itself, so the filter has to read the clip and not a
    // separate text file.
    EXPECT_EQ(sub.get("subtitle_filename"), Any(f->filename().asWString()));
    AnyDict again;
    fresh.target()->save(again, 0, nullptr);
    // Saving the restored project must give the same task again, which covers the overlay and the
    // filter state it changed.
    EXPECT_EQ(again, task);

    // The overlay goes when the sources are cleared; the video's subtitle filter is off.
    InputStream* src = rv->source(0);
    // Clearing the sources also detaches the overlay. The source pointer was taken beforehand,
    // because the output stream no longer leads to it afterwards.
    rv->clearSources();
    EXPECT_EQ(rv->nrOverlays(), 0);
    EXPECT_EQ(src->filters().findFilter("subtitle").get("_on"), Any(0));
    EXPECT_EQ(src->textSubtitle(), nullptr);
    EXPECT_TRUE(fresh.inputFiles()->at(0)->isUnreferenced());
}

TEST_F(ProjectTest, OverlayRecordsThatCannotBeAttachedAreSkipped)
{
    InputFile* f = open(avsClip());
    ASSERT_NE(f, nullptr);
    AnyDict sub;
    // Saving the subtitle stream directly gives a valid overlay record without attaching it to a
    // video first.
    f->stream(KX_STREAM_SUBPIC, 0)->save(sub, 0);
    ASSERT_EQ(target()->setBuiltinPreset(0x1000001, -1), 0);
    target()->stream(KX_STREAM_AUDIO, 0)->setSource(f->stream(KX_STREAM_AUDIO, 0));
    AnyDict task;
    target()->save(task, 0, nullptr);
    // An overlay on the audio stream and one on the video stream that has no source.
    AnyVector& streams = task["streams"].asVector();
    for (Any& s : streams)
        s.asDict().set("overlays", Any(AnyVector{Any(sub)}));
    Project fresh;
    AssertRecorder rec;
    kx_dbg()->clearRecent();
    EXPECT_EQ(fresh.target()->restore(task, 0, fresh.inputFiles()), 0);
    // Records that cannot be attached are skipped with a log line. They must neither fail the
    // restore nor count as assertions, because they come from the data and not from a wrong call.
    EXPECT_EQ(rec.count(), 0u);
    EXPECT_EQ(fresh.target()->stream(KX_STREAM_VIDEO, 0)->nrOverlays(), 0);
    EXPECT_EQ(fresh.target()->stream(KX_STREAM_AUDIO, 0)->nrOverlays(), 0);
    EXPECT_TRUE(dbgHas("no video source"));
    EXPECT_TRUE(dbgHas("output stream is not video"));
}

// ------------------------------------------------------------------ the project

TEST_F(ProjectTest, ProjectSavedToAFileRestoresIntoAnEqualProject)
{
    InputFile* f = open(avsClip());
    InputFile* g = open(avClip());
    ASSERT_TRUE(f && g);
    OutputStream* v = target()->addStream(f->stream(KX_STREAM_VIDEO, 0));
    OutputStream* a = target()->addStream(g->stream(KX_STREAM_AUDIO, 0));
    ASSERT_TRUE(v && a);
    InOutPoints p;
    p.add(MediaTime::fromSeconds(0.2), MediaTime::fromSeconds(0.8));
    v->source(0)->setInOutPoints(p);
    v->source(0)->setInOutPointsEnabled(true);
    v->source(0)->setChapterPoints(AnyVector{Any(5), Any(10)});
    v->source(0)->setFilters(AnyDict{{"flipper", Any(AnyDict{{"_on", Any(1)}})}, {"customFilters", Any(AnyVector())}});
    target()->setPostProcess(Any("echo %o"));
    target()->setFilename(Any(kxfix::path("project out.mpg")));
    // Built from the current encoder settings and marked as the user's own, which is what makes
    // the project write a "userPreset" entry.
    KxPreset user(target()->encodePipe(), Any("My preset"), true);
    target()->switchToUser(user);
    ASSERT_TRUE(target()->preset()->isCustom());

    AnyDict dict;
    // Project::save() adds its entries and leaves foreign ones alone, unlike the task's save(),
    // which drops a stale key. "keep" is taken out again further down so that the file and the
    // comparisons contain the project alone.
    dict.set("keep", Any(7));
    prj->save(dict);
    EXPECT_EQ(keysOf(dict), (std::vector<std::string>{"keep", "inputFiles", "target", "userPreset", "__class__",
                                                      "__version__"}));
    EXPECT_EQ(dict.get("__class__"), Any("HalvexProject"));
    EXPECT_EQ(dict.get("__version__"), Any("2.0"));
    dict.remove("keep");
    const QString path = QString::fromStdString(kxfix::path("p.kpj"));
    ASSERT_EQ(storeXmlDict(path, dict, "HalvexProject"), 0);

    AnyDict read;
    Any root;
    ASSERT_EQ(restoreXmlDict(path, read, root), 0);
    ASSERT_EQ(root, Any("HalvexProject"));
    // Checked before loading, so that a loss in the XML form is told apart from a loss in load().
    EXPECT_EQ(read, dict);
    Project fresh;
    ASSERT_EQ(fresh.load(read, root.asString()), 0);
    EXPECT_EQ(fresh.inputFiles()->count(), 2);
    EXPECT_EQ(fresh.target()->preset()->name(), "My preset");
    AnyDict again;
    fresh.save(again);
    // Saving the loaded project and comparing whole dictionaries catches a setting that is lost on
    // either way, including those not checked one by one below.
    EXPECT_EQ(again, dict);
    OutputStream* rv = fresh.target()->stream(KX_STREAM_VIDEO, 0);
    ASSERT_NE(rv, nullptr);
    EXPECT_TRUE(rv->source(0)->inOutPointsEnabled());
    EXPECT_EQ(rv->source(0)->inOutPoints(), p);
    EXPECT_EQ(*fresh.target()->postProcess(), Any("echo %o"));
}

TEST_F(ProjectTest, OlderKxProjectReopensOnlyItsInputFiles)
{
    InputFile* f = open(avsClip());
    ASSERT_NE(f, nullptr);
    target()->addStream(f->stream(KX_STREAM_VIDEO, 0));
    AnyDict dict;
    prj->save(dict);
    // The old form gets a "target" too, to show that it is ignored: the file is opened again, but
    // nothing is linked to the output.
    AnyDict old{{"inputFiles", dict.get("inputFiles")}, {"target", dict.get("target")}};
    const QString path = QString::fromStdString(kxfix::path("old.kpj"));
    ASSERT_EQ(storeXmlDict(path, old, "KxProject"), 0);
    AnyDict read;
    Any root;
    ASSERT_EQ(restoreXmlDict(path, read, root), 0);
    Project fresh;
    ASSERT_EQ(fresh.load(read, root.asString()), 0);
    EXPECT_EQ(fresh.inputFiles()->count(), 1);
    EXPECT_EQ(fresh.target()->nrLinkedStreams(nullptr, nullptr), 0);
    // Without input files an old project is refused; so is a new one without "target".
    Project other;
    // The root name decides what is required: "KxProject" needs "inputFiles" and "HalvexProject"
    // needs "target". Both refusals happen before a file is opened, so the input list stays empty.
    EXPECT_EQ(other.load(AnyDict{{"target", dict.get("target")}}, "KxProject"), -1);
    EXPECT_EQ(other.load(AnyDict{{"inputFiles", dict.get("inputFiles")}}, "HalvexProject"), -1);
    EXPECT_EQ(other.inputFiles()->count(), 0);
}

// A project written by hand for the console transcoder: a "HalvexProject" whose target's
// streams name their source files, without "inputFiles", the task's "files" or the other
// entries of a saved project. The inputs are the files the sources name, as the console
// opens them, and the target is linked to them.
TEST_F(ProjectTest, AHandWrittenProjectTakesItsInputsFromTheTargetsSources)
{
    InputFile* f = open(avClip());
    ASSERT_NE(f, nullptr);
    target()->addStream(f->stream(KX_STREAM_VIDEO, 0));
    target()->addStream(f->stream(KX_STREAM_AUDIO, 0));
    AnyDict saved;
    prj->save(saved);
    AnyDict task = saved.get("target").asDict();
    const Any fileRecord = task.get("files").asVector().at(0);
    task.remove("files");
    const AnyDict hand{{"target", Any(task)}};

    std::string why = "unchanged";
    EXPECT_EQ(Project::dictForm(hand, "HalvexProject", &why), ProjectDictForm::Full);
    EXPECT_EQ(why, "");
    // Video and audio name the same file, so a single record has to come out. With no "files"
    // entry to draw on, the record consists of the file name alone.
    EXPECT_EQ(Project::inputFileRecords(hand, "HalvexProject"),
              (AnyVector{Any(AnyDict{{"filename", Any(avClip())}})}));
    Project fresh;
    ASSERT_EQ(fresh.load(hand, "HalvexProject"), 0) << fresh.target()->errorText();
    ASSERT_EQ(fresh.inputFiles()->count(), 1);
    EXPECT_EQ(fresh.inputFiles()->at(0)->filename(), Any(avClip()));
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
        OutputStream* os = fresh.target()->stream(type, 0);
        ASSERT_TRUE(os && os->source(0)) << type;
        EXPECT_EQ(os->source(0)->file()->filename(), Any(avClip())) << type;
    }

    // Listed inputs come first, as they stand; a source's file among them is not listed
    // again (also when one name is narrow text and the other wide); the others follow with
    // the task's record of them.
    AnyDict withInputs = hand;
    AnyDict taskWithFiles = task;
    // With the saved record present in the task, the file found through the sources comes with
    // that record and not just with its name.
    taskWithFiles.set("files", AnyVector{fileRecord});
    withInputs.set("target", Any(taskWithFiles));
    const Any other(AnyDict{{"filename", Any(avsClip())}});
    withInputs.set("inputFiles", AnyVector{other});
    EXPECT_EQ(Project::inputFileRecords(withInputs, "HalvexProject"), (AnyVector{other, fileRecord}));
    const Any wide(AnyDict{{"filename", Any(kxutf::nameToUtf16(avClip()))}});
    withInputs.set("inputFiles", AnyVector{wide});
    EXPECT_EQ(Project::inputFileRecords(withInputs, "HalvexProject"), (AnyVector{wide}));
    // An older project reopens its own list alone.
    EXPECT_EQ(Project::inputFileRecords(withInputs, "KxProject"), (AnyVector{wide}));
}

// Dictionaries that are no project say what they lack.
TEST_F(ProjectTest, RefusedDictionariesSayWhatTheyLack)
{
    const AnyVector inputs{Any(AnyDict{{"filename", Any(avClip())}})};
    // A task with a stream but no "sources", so no input file can be derived from it.
    const AnyDict sourceless{{"__class__", Any("TranscodeTask")},
                             {"streams", AnyVector{Any(AnyDict{{"type", Any(KX_STREAM_VIDEO)}})}}};
    // Each case gives the dictionary, the name of its root element, the form it must be recognised
    // as and the exact reason. The reason is empty for the forms that can be loaded.
    const struct {
        const char* name;
        AnyDict dict;
        const char* root;
        ProjectDictForm form;
        const char* why;
    } cases[] = {
        {"old without inputs", AnyDict{{"target", Any(sourceless)}}, "KxProject", ProjectDictForm::Invalid,
         "It has no \"inputFiles\" entry."},
        {"old with inputs", AnyDict{{"inputFiles", Any(inputs)}}, "KxProject", ProjectDictForm::InputsOnly, ""},
        {"new without target", AnyDict{{"inputFiles", Any(inputs)}}, "HalvexProject", ProjectDictForm::Invalid,
         "It has no \"target\" task."},
        {"new, no inputs and no sources", AnyDict{{"target", Any(sourceless)}}, "HalvexProject",
         ProjectDictForm::Invalid,
         "It names no input file: it has no \"inputFiles\" entry, and no stream of its \"target\" task has a source "
         "file."},
        {"new, empty input list", AnyDict{{"inputFiles", Any(AnyVector())}, {"target", Any(sourceless)}}, "HalvexProject",
         ProjectDictForm::Full, ""},
        {"other root", AnyDict{{"inputFiles", Any(inputs)}, {"target", Any(sourceless)}}, "Something",
         ProjectDictForm::Invalid, "Its root element is \"Something\", not \"HalvexProject\"."},
        {"nothing read", AnyDict(), "", ProjectDictForm::Invalid, "No XML dictionary could be read from it."},
    };
    for (const auto& c : cases) {
        // The text is filled beforehand, so that a valid form has to clear it and not merely leave
        // it untouched.
        std::string why = "unchanged";
        EXPECT_EQ(Project::dictForm(c.dict, c.root, &why), c.form) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
        // load() must agree with dictForm() and refuse what it calls invalid. The other forms are
        // not loaded here.
        if (c.form == ProjectDictForm::Invalid)
            EXPECT_EQ(prj->load(c.dict, c.root), -1) << c.name;
    }
}

// An encoder the engine does not know fails the restore with the pipe's reason, which
// names it.
TEST_F(ProjectTest, AnUnknownEncoderIsNamedByTheFailedRestore)
{
    InputFile* f = open(avClip());
    ASSERT_NE(f, nullptr);
    target()->addStream(f->stream(KX_STREAM_VIDEO, 0));
    AnyDict task;
    target()->save(task, 0, nullptr);
    AnyDict& encoder = task["encoder"].asDict();
    // Just the first stream's encoder is replaced. The pipe itself is still known, so the failure
    // comes from inside the pipe's own restore and its text has to be passed up to the target.
    encoder["streams"].asVector()[0].asDict().set("encoder", Any(AnyDict{{"name", Any("nosuchvenc")}}));
    Project fresh;
    EXPECT_LT(fresh.target()->restore(task, 0, fresh.inputFiles()), 0);
    EXPECT_NE(std::string(fresh.target()->errorText()).find("\"nosuchvenc\""), std::string::npos)
        << fresh.target()->errorText();
}

// Numbers that fit no integer in the encoder state or the saved user preset (a damaged
// file): the load fails, says which value is at fault, and the project still saves.
TEST_F(ProjectTest, NumberOutOfRangeInTheTargetOrUserPresetFailsTheLoadWithItsName)
{
    InputFile* f = open(avClip());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(target()->setBuiltinPreset(0x1000001, -1), 0);
    ASSERT_NE(target()->addStream(f->stream(KX_STREAM_AUDIO, 0)), nullptr);
    AnyDict saved;
    prj->save(saved);
    // 2 to the power of 40 fits a 64-bit integer but not a 32-bit one, so it survives in the
    // dictionary and fails only when the reader asks for an int.
    const Any huge(static_cast<long long>(1) << 40);
    // Returns a reference into the given project, so that the damage functions write into that
    // dictionary.
    auto encoder = [](AnyDict& project) -> AnyDict& { return project["target"].asDict()["encoder"].asDict(); };
    struct Case {
        const char* key;
        std::function<void(AnyDict& project)> damage;
    };
    // Each case names the text the error must contain and damages one value. 1e20 is a double too
    // large even for 64 bits. The last case carries a prefix that tells the user preset's
    // "profile" apart from the encoder's.
    const Case cases[] = {
        {"\"type\"", [&](AnyDict& p) { encoder(p)["streams"].asVector()[0].asDict().set("type", huge); }},
        {"\"twoPass\"", [&](AnyDict& p) { encoder(p).set("twoPass", Any(1e20)); }},
        {"\"profile\"", [&](AnyDict& p) { encoder(p).set("profile", huge); }},
        {"userPreset: \"profile\"",
         [&](AnyDict& p) { p.set("userPreset", Any(AnyDict{{"name", Any("Mine")}, {"profile", huge}})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A fresh copy for each case, so that one damaged value does not hide the effect of the
        // next.
        AnyDict dict = saved;
        c.damage(dict);
        Project fresh;
        int rc = 0;
        // The conversion error has to be turned into a negative return value inside load(); an
        // exception must not reach the caller.
        EXPECT_NO_THROW(rc = fresh.load(dict, "HalvexProject"));
        EXPECT_LT(rc, 0);
        EXPECT_NE(std::string(fresh.target()->errorText()).find(c.key), std::string::npos)
            << fresh.target()->errorText();
        // After a failed load the project still has to be consistent enough to be saved.
        AnyDict again;
        EXPECT_NO_THROW(fresh.save(again));
    }
}

TEST_F(ProjectTest, BuiltinPresetIsNotSavedAsUserPreset)
{
    AnyDict none;
    prj->save(none);
    EXPECT_FALSE(none.isSet("userPreset"));
    ASSERT_EQ(target()->setBuiltinPreset(0x1000001, -1), 0);
    AnyDict dict;
    prj->save(dict);
    EXPECT_FALSE(dict.isSet("userPreset"));
}

TEST_F(ProjectTest, ValidateSelectionFollowsTheTargetsStreams)
{
    ASSERT_EQ(target()->setBuiltinPreset(0x1000001, -1), 0);
    StreamSelection& sel = prj->selection();
    // The return value says whether the selection had to be changed. The first call makes the
    // existing video stream the current one, and a second call with nothing to do returns false.
    EXPECT_TRUE(prj->validateSelection());
    OutputStream* v = target()->stream(KX_STREAM_VIDEO, 0);
    EXPECT_EQ(sel.current.get(KX_STREAM_VIDEO), v);
    sel.checked.set(KX_STREAM_VIDEO, v);
    sel.selected = v;
    EXPECT_FALSE(prj->validateSelection());
    // The selection still holds pointers to this stream. validateSelection() has to run after the
    // removal and reset current, checked and selected, since the stream is no longer part of the
    // target. The test itself only compares pointers from here on.
    target()->removeStream(v);
    EXPECT_TRUE(prj->validateSelection());
    EXPECT_EQ(sel.current.get(KX_STREAM_VIDEO), nullptr);
    EXPECT_EQ(sel.checked.get(KX_STREAM_VIDEO), nullptr);
    EXPECT_EQ(sel.selected, nullptr);
    EXPECT_FALSE(prj->validateSelection());
}

TEST_F(ProjectTest, DefaultFiltersPerTypeAndNewStreamsStartWithThem)
{
    const AnyDict chain{{"flipper", Any(AnyDict{{"_on", Any(1)}})}, {"customFilters", Any(AnyVector())}};
    // 8 is not accepted as a stream type, so the call stores nothing, neither under 8 nor under
    // video.
    prj->setDefaultFilters(8, chain);
    EXPECT_EQ(prj->defaultFilters(8), nullptr);
    EXPECT_EQ(prj->defaultFilters(KX_STREAM_VIDEO), nullptr);
    // Set before the file is opened, because streams pick up the defaults when they are created.
    // The video stream, which has none set, must not receive the audio chain.
    prj->setDefaultFilters(KX_STREAM_AUDIO, chain);
    ASSERT_NE(prj->defaultFilters(KX_STREAM_AUDIO), nullptr);
    EXPECT_EQ(*prj->defaultFilters(KX_STREAM_AUDIO), chain);
    InputFile* f = open(avsClip());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->stream(KX_STREAM_AUDIO, 0)->filters(), chain);
    EXPECT_NE(f->stream(KX_STREAM_VIDEO, 0)->filters(), chain);
    OutputStream* a = target()->addStream(KX_STREAM_AUDIO);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->filters(), chain);
}

TEST_F(ProjectTest, NewVideoStreamsGetTheirCropperReset)
{
    std::unique_ptr<KxCodec> crop(kx_registry()->newCodec("cropper"));
    ASSERT_NE(crop, nullptr);
    // The default describes an active crop for a 640x480 picture, which would be wrong for the
    // 160x120 clip opened below.
    crop->setParam("inputWidth", Any(640));
    crop->setParam("inputHeight", Any(480));
    crop->setParam("cropBox", Any(KxRect(10, 10, 329, 249)));
    crop->setParam("_on", Any(1));
    AnyDict state;
    ASSERT_EQ(crop->store(state), 0);
    prj->setDefaultFilters(KX_STREAM_VIDEO, AnyDict{{"cropper", Any(state)}, {"customFilters", Any(AnyVector())}});
    InputFile* f = open(avsClip());
    ASSERT_NE(f, nullptr);
    const AnyDict& c = f->stream(KX_STREAM_VIDEO, 0)->filters().findFilter("cropper");
    EXPECT_EQ(c.get("_on"), Any(0));
    // The corners are inclusive, so the full 160x120 picture is (0, 0) to (159, 119). The reset
    // both switches the filter off and fits the box to the new stream's size.
    EXPECT_EQ(c.get("cropBox"), Any(KxRect(0, 0, 159, 119)));
    // The project's defaults stay as they were.
    EXPECT_EQ(prj->defaultFilters(KX_STREAM_VIDEO)->get("cropper").asDict().get("_on"), Any(1));
}

TEST(ProjectAccessor, CreatesTheApplicationsProjectWhenMissing)
{
    // This is a plain test without the fixture, because it needs the project that belongs to the
    // application and not one made for the test.
    KxHalvexApp* a = ensureApp();
    Project* p = project();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, a->projectObject());
    EXPECT_EQ(project(), p);
    // With a project already there, this must keep it, or pointers handed out by project() would
    // go stale.
    a->createProject();
    EXPECT_EQ(a->projectObject(), p);
}

// ------------------------------------------------------------------ subpicture overlays

// A decode pipe with one video and one MPEG subpicture stream.
class SubpicPipe : public KxDecodePipe {
public:
    // Video and subpicture have one stream each, so asking for all types together gives 2. The two
    // numbers have to stay in step.
    int nrStreams(int type) const override { return type == KX_STREAM_VIDEO || type == KX_STREAM_SUBPIC ? 1 : type == KX_STREAM_ALL ? 2
                                                                                                                                    : 0; }
    // The value is cleared first, so a parameter this pipe does not know comes back invalid and
    // not with the caller's old content.
    void getStreamParam(int type, int number, const char* name, Any& value) override
    {
        value.clear();
        if (type == KX_STREAM_VIDEO && std::strcmp(name, "subpicOverlay") == 0)
            value = Any(overlay);
        else if (std::strcmp(name, "duration") == 0)
            value = Any(1.0);
    }
    // The overlay number is kept where the test can read it, and other parameters are accepted
    // without effect.
    int setStreamParam(int type, int, const char* name, const Any& value) override
    {
        if (type == KX_STREAM_VIDEO && std::strcmp(name, "subpicOverlay") == 0)
            overlay = value.asInt();
        return 0;
    }
    int getStreamInfo(int type, int, AnyDict& info) override
    {
        info.clear();
        // The bitmap type sends the overlay down the path that sets the decode pipe's overlay, in
        // place of the text path, which uses the subtitle filter.
        if (type == KX_STREAM_SUBPIC)
            info.set("type", Any(KX_SUBTITLE_BITMAP));
        return 0;
    }
    AnyVector settableStreamParams(int, int) override { return {}; }
    bool isStreamEnabled(int, int) const override { return true; }
    int enableStream(int, int) override { return 1; }
    int64_t nrFrames(int) override { return 25; }
    // Decoding and seeking fail and there is no current frame. The overlay test needs the
    // bookkeeping around the streams, not pictures.
    int decodeFrame(int) override { return -1; }
    int seekFrame(int64_t, int) override { return -1; }
    KxFrame* currentFrame(int) override { return nullptr; }
    int readFrame(int, int, KxFrame&) override { return 1; }
    int seekTime(const MediaTime&) override { return 0; }
    // No second pipe can be made from this one, so sources linked from it have to work as shallow
    // clones sharing the pipe.
    KxDecodePipe* clone() override { return nullptr; }
    // Index of the subpicture stream laid over the video, with -1 for none.
    int overlay = -1;
};

TEST_F(ProjectTest, SubpictureOverlaySetsTheVideoPipesOverlayAndRemovalResetsIt)
{
    auto* pipe = new SubpicPipe();
    auto* f = new InputFile(pipe);
    prj->inputFiles()->append(f);
    ASSERT_EQ(target()->setBuiltinPreset(0x1000001, -1), 0);
    OutputStream* v = target()->stream(KX_STREAM_VIDEO, 0);
    v->setSource(f->stream(KX_STREAM_VIDEO, 0));
    ASSERT_EQ(v->setOverlay(f->stream(KX_STREAM_SUBPIC, 0), 0), 0);
    ASSERT_EQ(v->nrOverlays(), 1);
    // Subpicture 0 was attached, and that number must arrive in the pipe, as the picture is
    // blended there.
    EXPECT_EQ(pipe->overlay, 0);
    EXPECT_EQ(v->source(0)->subpicOverlay(), 0);
    // Decoded by the same pipe as the video: the video source's clone.
    EXPECT_EQ(v->overlay(0)->file(), v->source(0)->file());
    v->removeOverlay(0);
    EXPECT_EQ(v->nrOverlays(), 0);
    EXPECT_EQ(pipe->overlay, -1);
    // The overlay's reference is gone, while the video link still holds the file.
    EXPECT_EQ(f->useCount(), 1);
}

// ------------------------------------------------------------------ programs

// A multiplexer that carries several programs.
class ProgramMuxer : public BaseMuxer, public KxIProgramSetup {
public:
    void* getInterface(int id) override
    {
        // The cast to KxIProgramSetup has to come before the conversion to void*. With two base
        // classes that part of the object may lie at another address, and the caller casts the
        // plain pointer back to the interface. Other ids go on to BaseMuxer.
        return id == KX_INTERFACE_PROGRAM_SETUP ? static_cast<KxIProgramSetup*>(this) : BaseMuxer::getInterface(id);
    }
    AnyVector videoCodecs() const override { return {Any("mpegvenc")}; }
    AnyVector audioCodecs() const override { return {Any("mpegaenc")}; }
    int nrPrograms() override { return static_cast<int>(m_list.size()); }
    int addProgram(ProgramInfo* info) override
    {
        // A null info is allowed and gives a program with default values. The new program goes to
        // the end, so its index is the count minus one.
        m_list.push_back({info ? *info : ProgramInfo(), AnyVector()});
        return nrPrograms() - 1;
    }
    // The index must be below nrPrograms(), as with the other calls that take one. Programs behind
    // the removed one move down by one.
    void removeProgram(int i) override { m_list.erase(m_list.begin() + i); }
    int setProgram(int i, const ProgramInfo* info) override
    {
        m_list[i].first = *info;
        return 0;
    }
    void program(int i, ProgramInfo* out) override { *out = m_list[i].first; }
    void addToProgram(int program, int type, int index) override
    {
        // A stream is stored as a pair of type and number within that type, which the output file
        // has to translate back to its own OutputStream objects.
        m_list[program].second.append(Any::pair(type, index));
    }
    void programStreams(int program, AnyVector& out) override { out = m_list[program].second; }

private:
    // One entry per program: its description and the streams assigned to it. The position in the
    // vector is the program index.
    std::vector<std::pair<ProgramInfo, AnyVector>> m_list;
};

TEST_F(ProjectTest, ProgramsMapTheirEngineStreamsToOutputStreams)
{
    // The static guard registers the module once per process, even when the test is repeated in
    // the same run.
    static const bool registered = [] {
        kx_registry()->addBuiltinModule(
            new KxSimpleModule<ProgramMuxer>("testprogmux", "Test program multiplexer", KX_MODULE_MUXER));
        return true;
    }();
    (void)registered;
    AssertRecorder rec;
    EXPECT_FALSE(target()->hasPrograms());
    // Asking for the count without a multiplexer that supports programs reports one assertion and
    // gives 0; hasPrograms() is the quiet way to ask. The last line of the test expects the count
    // still at 1, so the steps after the switch must not report.
    EXPECT_EQ(target()->nrPrograms(), 0);
    EXPECT_EQ(rec.count(), 1u);
    ASSERT_EQ(target()->setMuxer("testprogmux"), 0);
    ASSERT_TRUE(target()->hasPrograms());
    target()->ensureFreeStreams();
    ASSERT_EQ(target()->nrStreams(KX_STREAM_ALL), 2);
    ProgramInfo info;
    info.number = 7;
    info.pid = 0x100;
    EXPECT_EQ(target()->addProgram(&info), 0);
    OutputStream* a = target()->stream(KX_STREAM_AUDIO, 0);
    EXPECT_EQ(target()->addToProgram(0, a), 0);
    OutputStreamList out;
    target()->programStreams(out, 0);
    ASSERT_EQ(out.count(), 1);
    EXPECT_EQ(out.at(0), a);
    ProgramInfo back;
    EXPECT_EQ(target()->program(0, &back), 0);
    EXPECT_EQ(back.number, 7);
    // Removing a program drops the grouping but not the streams in it: both output streams stay,
    // and the audio stream is still the same object.
    target()->removeProgram(0);
    EXPECT_EQ(target()->nrPrograms(), 0);
    EXPECT_EQ(target()->nrStreams(KX_STREAM_ALL), 2);
    EXPECT_EQ(target()->stream(KX_STREAM_AUDIO, 0), a);
    EXPECT_EQ(rec.count(), 1u);
}

// ------------------------------------------------------------------ structure viewer

struct ViewerCase {
    // Becomes the key in the dictionary and so the text of the row's first column.
    const char* name;
    Any value;
    QString text;
    // Child rows expected under the entry: one per element for lists and dictionaries, none for
    // plain values.
    int children;
};

TEST(AnyTreeDlgTest, RowsShowValuesAsTheViewerDescribes)
{
    ensureApp();
    ensureEngine();
    // A dictionary is labelled by its "name", else by its "__class__", else by its size. An
    // integer that is a known profile shows its symbol followed by the decimal value (0x1000001 is
    // 16777217), while -42 is shown as it is. A type the viewer has no text for ends up as
    // "<unknown>".
    const ViewerCase cases[] = {
        {"named", Any(AnyDict{{"name", Any("x")}, {"__class__", Any("y")}}), "{x}", 2},
        {"classed", Any(AnyDict{{"__class__", Any("y")}}), "{y}", 1},
        {"plain", Any(AnyDict{{"a", Any(1)}, {"b", Any(2)}, {"c", Any(3)}}), "{} size = 3", 3},
        {"list", Any(AnyVector{Any(1), Any("two")}), "[] size = 2", 2},
        {"profile", Any(0x1000001), QString::fromStdString(kxProfileToSym(0x1000001)) + " (16777217)", 0},
        {"int", Any(-42), "-42", 0},
        {"double", Any(0.1), "0.1", 0},
        {"text", Any("abc"), "abc", 0},
        {"int64", Any(static_cast<long long>(1) << 40), "1099511627776", 0},
        {"block", Any::block("abcd", 4), "{struct}", 0},
        {"rate", Any(KxFramerate(25, 1)), QString::fromStdString(KxFramerate(25, 1).desc(true, true)), 0},
        {"pair", Any::pair(3, 4), "(3, 4)", 0},
        {"time", Any(MediaTime::fromSeconds(1.5)), "1.500000", 0},
        {"invalid", Any(), "Invalid", 0},
        {"ratio", Any(KxRatio(1, 2)), "<unknown>", 0},
    };
    AnyDict dict;
    // Rows follow the order in which keys are added, so row i belongs to case i. The loop below
    // relies on it, as does the use of row 3 as the list.
    for (const ViewerCase& c : cases)
        dict.set(c.name, c.value);
    AnyTreeDlg dlg(dict, nullptr);
    EXPECT_EQ(dlg.windowTitle(), "Structure viewer");
    AnyTree* tree = dlg.tree();
    ASSERT_EQ(tree->topLevelItemCount(), static_cast<int>(std::size(cases)));
    EXPECT_EQ(tree->columnCount(), 3);
    EXPECT_EQ(tree->headerItem()->text(2), "Type");
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const ViewerCase& c = cases[i];
        SCOPED_TRACE(c.name);
        QTreeWidgetItem* row = tree->topLevelItem(i);
        EXPECT_EQ(row->text(0), c.name);
        EXPECT_EQ(row->text(1), c.text);
        EXPECT_EQ(row->text(2), QString::fromLatin1(Any::typeName(c.value.type())));
        EXPECT_EQ(row->childCount(), c.children);
        EXPECT_FALSE(row->isExpanded());
    }
    QTreeWidgetItem* list = tree->topLevelItem(3);
    // List elements have no key, so their index serves as the name.
    EXPECT_EQ(list->child(0)->text(0), "0");
    EXPECT_EQ(list->child(1)->text(0), "1");
    dlg.onExpand();
    EXPECT_TRUE(list->isExpanded());
    dlg.onCollapse();
    EXPECT_FALSE(list->isExpanded());

    AnyTreeDlg empty(AnyDict(), nullptr);
    EXPECT_EQ(empty.tree()->topLevelItemCount(), 0);
}

TEST(AnyTreeDlgTest, ShowRunsThroughThePromptLayer)
{
    ensureApp();
    // A result is queued in advance, so the dialog returns 1 at once and does not wait for a user.
    // Without the script the test would block.
    KxPrompt::Script script;
    script.pushResult(1);
    EXPECT_EQ(AnyTreeDlg::showModal(AnyDict{{"a", Any(1)}}, nullptr), 1);
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Dialog);
}

// ------------------------------------------------------------------ encoder tree items

TEST(EncoderTreeItemsTest, PipeRowMakesThreeChildRowsOnceAndFollowsTheEncoders)
{
    ensureApp();
    ensureEngine();
    QTreeWidget tree;
    tree.setColumnCount(2);
    // The tree takes ownership of an item created with it as parent, so the row is not deleted
    // here.
    auto* row = new EncodePipeTreeItem(&tree);
    EXPECT_EQ(row->setCodec(nullptr), -1);
    EXPECT_EQ(row->text(0), "No encoder");
    EXPECT_EQ(row->childCount(), 0);

    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    // Just a video stream at first, so that the audio row has no encoder behind it: it exists but
    // stays collapsed until an audio stream is added.
    ASSERT_EQ(pipe->addStream(KX_STREAM_VIDEO), 0);
    EXPECT_EQ(row->setCodec(pipe.get()), 0);
    EXPECT_EQ(row->text(0), "output settings");
    ASSERT_EQ(row->childCount(), 3);
    QTreeWidgetItem* video = row->child(0);
    QTreeWidgetItem* audio = row->child(1);
    auto* mux = static_cast<CodecTreeItem*>(row->child(2));
    EXPECT_NE(dynamic_cast<VideoEncTreeItem*>(video), nullptr);
    EXPECT_NE(dynamic_cast<AudioEncTreeItem*>(audio), nullptr);
    EXPECT_EQ(mux->codec(), pipe->muxer());
    EXPECT_TRUE(row->isExpanded());
    EXPECT_FALSE(audio->isExpanded());
    ASSERT_EQ(pipe->addStream(KX_STREAM_AUDIO), 0);
    // After the pipe has changed, refresh() has to reuse the three rows and give them the new
    // encoders. The pointer comparison below shows that the audio row was not made anew.
    EXPECT_EQ(row->refresh(), 0);
    EXPECT_EQ(row->childCount(), 3);
    EXPECT_EQ(row->child(1), audio);
    EXPECT_EQ(static_cast<CodecTreeItem*>(audio)->codec(), pipe->audioEncoder(0));
    EXPECT_TRUE(audio->isExpanded());
    // Null again: "No encoder", child rows untouched.
    EXPECT_EQ(row->setCodec(nullptr), -1);
    EXPECT_EQ(row->childCount(), 3);
    EXPECT_EQ(row->text(1), "");
    EXPECT_EQ(mux->refresh(), 0);
}

} // namespace
