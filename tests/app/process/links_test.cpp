// Transcoder links from the project model: one link per output stream with a source,
// deep clones where two links would read one decode pipe, the processing each link
// carries, and a failing link leaving the transcoder without links.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "halvexapp.h"
#include "helpers.h"
#include "inputfile.h"
#include "kx_app_fixtures.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/transcoder.h"
#include "outputfile.h"
#include "project.h"
#include "kx_stub_pipe.h"

namespace {

using kxfix::ensureApp;

// Video and two audio streams, 1 s.
std::string avaClip()
{
    // The "-map" options fix the stream order: the video first, then the 440 Hz tone as audio 0
    // and the 880 Hz tone as audio 1. Tests pick the tones by those numbers.
    return kxfix::make("links_ava.mkv",
                       {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=48000:duration=1", "-f", "lavfi", "-i",
                        "sine=frequency=880:sample_rate=48000:duration=1", "-map", "0:v", "-map", "1:a",
                        "-map", "2:a", "-ac", "2", "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-f", "matroska"});
}

// A decode pipe that only answers questions about its streams: the counts can change
// after the model has built its streams (a stream that went away), and its subtitle
// streams carry no subtitle type.
class StubPipe : public kxfix::StubDecodePipe {
public:
    // Public on purpose: a test keeps its raw pointer to the pipe after handing it to an InputFile
    // and changes these counts later.
    int video = 0, audio = 0, subs = 0;

    // The answer is computed from the counts at the time of the call, so setting audio to 0 lowers
    // both the audio count and the KX_STREAM_ALL sum at once.
    int nrStreams(int type) const override
    {
        switch (type) {
        case KX_STREAM_VIDEO: return video;
        case KX_STREAM_AUDIO: return audio;
        case KX_STREAM_SUBPIC: return subs;
        case KX_STREAM_ALL: return video + audio + subs;
        default: return 0;
        }
    }
    // The stream type and number are ignored, so each stream answers alike: two channels and a
    // duration of 1.0. Other names get a cleared value, which is how a subtitle stream ends up
    // without a type.
    void getStreamParam(int, int, const char* name, Any& v) override
    {
        if (std::strcmp(name, "channels") == 0)
            v = Any(2);
        else if (std::strcmp(name, "duration") == 0)
            v = Any(1.0);
        else
            v.clear();
    }
    int setStreamParam(int, int, const char*, const Any&) override { return 0; }
    int getStreamInfo(int, int, AnyDict&) override { return 0; }
    bool isStreamEnabled(int, int) const override { return true; }
    int enableStream(int, int) override { return 1; }
    // Names other than "filename" go to KxDecodePipe by a qualified call, which is not dispatched
    // virtually and so cannot come back here.
    void getParam(const char* name, Any& v) override
    {
        if (std::strcmp(name, "filename") == 0)
            v = Any(std::string("stub.mkv"));
        else
            KxDecodePipe::getParam(name, v);
    }
};

// A function-local static, because the hook is a plain function pointer that cannot capture the
// fixture. The list outlives a test, so SetUp clears it.
std::vector<std::string>& asserts()
{
    static std::vector<std::string> l;
    return l;
}
// A null message is stored as an empty string: the assertion still counts in asserts().size(), and
// no std::string is built from a null pointer.
void assertHook(const char*, const char* message)
{
    asserts().push_back(message ? message : "");
}

// Counts entries that contain the text anywhere, so callers pass a fixed fragment. SetUp clears
// the debug log, which makes the counts relative to the running test.
int dbgCount(const std::string& text)
{
    int n = 0;
    for (const KxLogEntry& e : kx_dbg()->recent())
        if (e.text.find(text) != std::string::npos)
            ++n;
    return n;
}

// Unlike dbgCount this wants the whole text and the level to match, so a message with something
// added to it does not count.
bool userLogHas(int level, const std::string& text)
{
    for (const KxLogEntry& e : kx_log()->readAll())
        if (e.level == level && e.text == text)
            return true;
    return false;
}

class LinksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Plugins and application come first, since the clip, the project and the pipes are made
        // afterwards. The hook is installed before the project is built, and the logs are cleared
        // last so that messages from the set-up itself do not enter the counts.
        kxfix::loadPlugins();
        ensureApp();
        ASSERT_FALSE(avaClip().empty());
        asserts().clear();
        kxSetAssertHook(&assertHook);
        prj = std::make_unique<Project>();
        kx_dbg()->clearRecent();
        kx_log()->clear();
    }
    void TearDown() override
    {
        // The transcoder goes first because its links point at decode pipes that belong to the
        // project's files. The hook is removed last, so assertions raised during the teardown
        // still land in the list.
        transcoder.reset();
        prj.reset();
        kxSetAssertHook(nullptr);
    }

    // Returns null when no decoder takes the path. Otherwise the file joins the project's list and
    // the returned pointer is only borrowed: it ends with the project.
    InputFile* open(const std::string& path)
    {
        KxDecodePipe* p = KxDecFactory::decodePipe(Any(path));
        if (!p)
            return nullptr;
        auto* f = new InputFile(p);
        prj->inputFiles()->append(f);
        return f;
    }
    InputFile* openStub(StubPipe* pipe)
    {
        auto* f = new InputFile(pipe);
        prj->inputFiles()->append(f);
        return f;
    }
    OutputFile* target() { return prj->target(); }
    // Valid only while a transcoder exists; the table-driven test below resets it at the end of
    // each round.
    KxTask* task() { return transcoder->task(); }

    // Members are destroyed in reverse order, so this declaration order also lets the transcoder
    // go before the project.
    std::unique_ptr<Project> prj;
    std::unique_ptr<KxTranscoder> transcoder = std::make_unique<KxTranscoder>();
};

TEST_F(LinksTest, VideoAndAudioOfOneFileShareOneShallowClone)
{
    InputFile* f = open(avaClip());
    ASSERT_NE(f, nullptr);
    OutputStream* v = target()->addStream(f->stream(KX_STREAM_VIDEO, 0));
    OutputStream* a = target()->addStream(f->stream(KX_STREAM_AUDIO, 0));
    ASSERT_TRUE(v && a);
    // Two different streams of one file can be read through one pipe, so both outputs get the same
    // source file object. Two outputs of the same stream do not, as the next test shows.
    EXPECT_EQ(v->source(0)->file(), a->source(0)->file());
    // The "%o" has to arrive in the task unexpanded, which the comparison after linking checks.
    target()->setPostProcess(Any("touch '%o.done'"));

    ASSERT_EQ(target()->makeTranscoderLinks(transcoder.get()), 0) << transcoder->errorDesc();
    ASSERT_EQ(task()->nrLinks(), 2);
    const KxLink& lv = task()->linkAt(0);
    const KxLink& la = task()->linkAt(1);
    EXPECT_EQ(std::make_pair(lv.type, lv.number), (std::pair<int, int>(KX_STREAM_VIDEO, 0)));
    EXPECT_EQ(std::make_pair(la.type, la.number), (std::pair<int, int>(KX_STREAM_AUDIO, 0)));
    EXPECT_EQ(lv.pipe, f->decodePipe());
    EXPECT_EQ(la.pipe, f->decodePipe());
    EXPECT_FALSE(lv.own || la.own);
    EXPECT_FALSE(v->source(0)->file()->isDeepClone());
    EXPECT_EQ(dbgCount("!!! Deep cloning"), 0);
    EXPECT_EQ(task()->postprocessCommand(), Any("touch '%o.done'"));
    EXPECT_TRUE(asserts().empty());

    // Linking again replaces the links instead of adding to them.
    ASSERT_EQ(target()->makeTranscoderLinks(transcoder.get()), 0);
    EXPECT_EQ(task()->nrLinks(), 2);
}

TEST_F(LinksTest, TwoOutputsOfOneAudioStreamDeepCloneTheSecondOnce)
{
    InputFile* f = open(avaClip());
    ASSERT_NE(f, nullptr);
    OutputStream* o1 = target()->addStream(f->stream(KX_STREAM_AUDIO, 0));
    OutputStream* o2 = target()->addStream(f->stream(KX_STREAM_AUDIO, 0));
    ASSERT_TRUE(o1 && o2);
    InputFile* c1 = o1->source(0)->file();
    InputFile* c2 = o2->source(0)->file();
    // The two outputs already have separate file objects, but both still return the same decode
    // pipe. The real copy is made during linking, and only for the second one.
    ASSERT_NE(c1, c2);
    ASSERT_EQ(c1->decodePipe(), c2->decodePipe());

    ASSERT_EQ(target()->makeTranscoderLinks(transcoder.get()), 0) << transcoder->errorDesc();
    EXPECT_FALSE(c1->isDeepClone());
    EXPECT_TRUE(c2->isDeepClone());
    EXPECT_EQ(dbgCount("!!! Deep cloning"), 1);
    ASSERT_EQ(task()->nrLinks(), 2);
    EXPECT_EQ(task()->linkAt(0).pipe, f->decodePipe());
    EXPECT_EQ(task()->linkAt(1).pipe, c2->decodePipe());
    // Both links read audio stream 0 of their pipe; outIndex tells the outputs apart, 0 for the
    // first and 1 for the second.
    EXPECT_EQ(task()->linkAt(0).outIndex, 0);
    EXPECT_EQ(task()->linkAt(1).outIndex, 1);
    // The model made the copy: the engine needed none of its own.
    EXPECT_FALSE(task()->linkAt(0).own || task()->linkAt(1).own);
    // The use counts moved with the copy.
    EXPECT_EQ(f->useCount(), 1);
    EXPECT_EQ(c2->useCount(), 1);

    // Again: nothing is shared any more, no further copy.
    KxDecodePipe* copy = c2->decodePipe();
    ASSERT_EQ(target()->makeTranscoderLinks(transcoder.get()), 0);
    EXPECT_EQ(dbgCount("!!! Deep cloning"), 1);
    EXPECT_EQ(c2->decodePipe(), copy);
    EXPECT_EQ(task()->nrLinks(), 2);
    EXPECT_TRUE(asserts().empty());
}

TEST_F(LinksTest, StreamsWithoutSourceAreReportedAndSkipped)
{
    InputFile* f = open(avaClip());
    auto* stub = new StubPipe;
    stub->subs = 1;
    InputFile* s = openStub(stub);
    ASSERT_TRUE(f && s);
    ASSERT_EQ(target()->setBuiltinPreset(0x1000001, -1), 0);
    OutputStream* v = target()->stream(KX_STREAM_VIDEO, 0);
    OutputStream* a = target()->stream(KX_STREAM_AUDIO, 0);
    ASSERT_TRUE(v && a);
    // Video 0 has only an overlay, a second audio stream has nothing; audio 0 is fed.
    ASSERT_EQ(v->setOverlay(s->stream(KX_STREAM_SUBPIC, 0), 0), 0);
    ASSERT_EQ(v->nrOverlays(), 1);
    ASSERT_EQ(v->nrSources(), 0);
    // Source stream 1 feeds output stream 0 on purpose: the link must then show number 1 and
    // outIndex 0, so mixing up the two would be noticed.
    ASSERT_EQ(a->setSource(f->stream(KX_STREAM_AUDIO, 1)), 0);
    ASSERT_NE(target()->addStream(KX_STREAM_AUDIO), nullptr);

    // Skipped streams are not an error: the call returns 0 with one link out of three output
    // streams, and the reasons appear in the debug log.
    ASSERT_EQ(target()->makeTranscoderLinks(transcoder.get()), 0) << transcoder->errorDesc();
    ASSERT_EQ(task()->nrLinks(), 1);
    EXPECT_EQ(task()->linkAt(0).type, KX_STREAM_AUDIO);
    EXPECT_EQ(task()->linkAt(0).number, 1);
    EXPECT_EQ(task()->linkAt(0).outIndex, 0);
    EXPECT_EQ(dbgCount("video #0: overlay defined, but source not defined"), 1);
    EXPECT_EQ(dbgCount("audio #1: source not defined for stream, ignoring"), 1);
    EXPECT_EQ(dbgCount("No connected streams"), 0);
    EXPECT_TRUE(asserts().empty());
}

TEST_F(LinksTest, NothingToLinkLeavesTheTranscoderEmpty)
{
    ASSERT_EQ(target()->setBuiltinPreset(0x1000001, -1), 0);
    // Set before linking, so that its absence from the task afterwards shows that the call ended
    // before handing anything over.
    target()->setPostProcess(Any("true"));
    ASSERT_EQ(target()->makeTranscoderLinks(transcoder.get()), 0);
    EXPECT_EQ(task()->nrLinks(), 0);
    EXPECT_EQ(dbgCount("No connected streams, ignoring"), 1);
    // Nothing else is set.
    EXPECT_FALSE(task()->postprocessCommand().isValid());
}

// One row of switches for the test below. The trim points are set in each row and trimming only
// enables them; clearFilters works the other way round, so false means that a filter is present.
struct ProcessCase {
    const char* what;
    bool trimming;
    bool chapters;
    bool clearFilters;
    bool channelMap;
};

TEST_F(LinksTest, EachLinkCarriesTheProcessingItsSourceHas)
{
    const ProcessCase cases[] = {
        {"nothing", false, false, true, false},
        {"trimming off, points set", false, false, false, false},
        {"trimming on", true, false, false, false},
        {"chapters", false, true, false, false},
        {"channel map", false, false, false, true},
        {"everything", true, true, false, true},
    };
    for (const ProcessCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh project and transcoder for each row keep the settings of one row out of the
        // next.
        prj = std::make_unique<Project>();
        transcoder = std::make_unique<KxTranscoder>();
        InputFile* f = open(avaClip());
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(target()->setBuiltinPreset(0x1000001, -1), 0);
        OutputStream* v = target()->stream(KX_STREAM_VIDEO, 0);
        OutputStream* a = target()->stream(KX_STREAM_AUDIO, 0);
        ASSERT_EQ(v->setSource(f->stream(KX_STREAM_VIDEO, 0)), 0);
        ASSERT_EQ(a->setSource(f->stream(KX_STREAM_AUDIO, 0)), 0);
        InputStream* vs = v->source(0);
        InputStream* as = a->source(0);

        InOutPoints points;
        // The range 0.2 to 0.6 s lies inside the one-second clip. The points are set even with
        // trimming off, so hasInOutPoints() has to follow the enabled switch and not the mere
        // presence of points.
        points.add(MediaTime::fromSeconds(0.2), MediaTime::fromSeconds(0.6));
        vs->setInOutPoints(points);
        vs->setInOutPointsEnabled(c.trimming);
        // Nothing is transcoded here, so the chapter values only need to arrive unchanged.
        const AnyVector chapters{Any(5), Any(12)};
        if (c.chapters)
            vs->setChapterPoints(chapters);
        FiltersState filters;
        AnyDict flip;
        flip.set("_on", Any(1));
        filters.set("flipper", Any(flip));
        // Both branches are spelled as AnyDict because the conditional operator needs one common
        // type.
        vs->setFilters(c.clearFilters ? AnyDict() : AnyDict(filters));
        as->setFilters(AnyDict());
        // The map swaps the two channels, so it cannot be mistaken for the plain order 0, 1.
        const AnyVector map{Any(1), Any(0)};
        KxEncoder* enc = a->encoder();
        ASSERT_NE(enc, nullptr);
        // The map is stored under an encoder name and a channel count. Both are read from the
        // encoder of this output, so the entry belongs to the combination that gets linked.
        const int outChannels = enc->getParam("channels").asInt();
        if (c.channelMap)
            as->setAudioChannelMap(enc->name(), outChannels, map);

        ASSERT_EQ(target()->makeTranscoderLinks(transcoder.get()), 0) << transcoder->errorDesc();
        ASSERT_EQ(task()->nrLinks(), 2);
        const ProcessParams& pv = task()->linkAt(0).params;
        const ProcessParams& pa = task()->linkAt(1).params;
        EXPECT_EQ(pv.hasInOutPoints(), c.trimming);
        if (c.trimming) {
            EXPECT_EQ(pv.inOutPoints().toVector(), points.toVector());
        }
        EXPECT_EQ(pv.hasChapterPoints(), c.chapters);
        if (c.chapters) {
            EXPECT_EQ(pv.chapterPoints(), chapters);
        }
        EXPECT_EQ(pv.hasFilters(), !c.clearFilters);
        if (!c.clearFilters) {
            EXPECT_EQ(AnyDict(pv.filters()), AnyDict(filters));
        }
        EXPECT_FALSE(pa.hasFilters());
        // The points belong to the file: the audio of the same file is trimmed alike.
        EXPECT_EQ(pa.hasInOutPoints(), c.trimming);
        EXPECT_EQ(pa.hasAudioChannelMap(), c.channelMap);
        if (c.channelMap) {
            EXPECT_EQ(pa.audioChannelMap(), map);
        }
        EXPECT_FALSE(pv.hasAudioChannelMap());
        // Same order as in TearDown: the links go before the files they point at.
        transcoder.reset();
        prj.reset();
    }
    EXPECT_TRUE(asserts().empty());
}

TEST_F(LinksTest, AFailingLinkLeavesNoLinksAndLogsTheEngineText)
{
    InputFile* f = open(avaClip());
    auto* stub = new StubPipe;
    stub->audio = 1;
    InputFile* s = openStub(stub);
    ASSERT_TRUE(f && s);
    ASSERT_EQ(target()->setBuiltinPreset(0x1000001, -1), 0);
    ASSERT_EQ(target()->stream(KX_STREAM_VIDEO, 0)->setSource(f->stream(KX_STREAM_VIDEO, 0)), 0);
    ASSERT_EQ(target()->stream(KX_STREAM_AUDIO, 0)->setSource(s->stream(KX_STREAM_AUDIO, 0)), 0);
    target()->setPostProcess(Any("true"));
    // The stub's stream goes away after the model took it: the engine refuses the link.
    stub->audio = 0;

    const int r = target()->makeTranscoderLinks(transcoder.get());
    EXPECT_LT(r, 0);
    // The video stream could be linked, the audio stream could not. Zero links shows that a
    // failure also drops what was linked before it.
    EXPECT_EQ(task()->nrLinks(), 0);
    const std::string why = transcoder->errorDesc();
    EXPECT_NE(why.find("no stream 0 of type 2"), std::string::npos) << why;
    EXPECT_TRUE(userLogHas(KX_LOG_ERROR, "Failed to create transcoder links: " + why));
    // The post-process command was set on the target, but a failed linking must not pass it on.
    EXPECT_FALSE(task()->postprocessCommand().isValid());
    EXPECT_EQ(asserts().size(), 1u);
}

} // namespace
