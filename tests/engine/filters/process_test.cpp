/*
 * Checks filter pipes and the helper functions around them. The pipe tests insert configured
 * filters into a vprocess or aprocess pipe, open it, push input and read the output the pipe
 * holds; the video tests call processFrame between push and read, the audio test does not. The
 * other tests call the descriptor checks, effect sorting, filter state, in and out points, gamma
 * lookup and start-time corrections directly. Modules come from one shared registry, so a test
 * that alters a module attribute has to put it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "filters_test_util.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/muxer.h"

using namespace kxtest;

namespace {

std::unique_ptr<KxProcessPipe> makePipe(const char* name)
{
    KxCodec* c = kx_registry()->newCodec(name);
    // Works like makeFilter, but for pipes: a codec that is not a KxProcessPipe is freed and the
    // caller gets null.
    auto* p = dynamic_cast<KxProcessPipe*>(c);
    if (!p)
        delete c;
    return std::unique_ptr<KxProcessPipe>(p);
}

// Ownership goes to the caller as a raw pointer: the tests hand it to insertFilter or wrap it in a
// unique_ptr. The name must be that of a filter, because the result of makeFilter is used
// unchecked.
KxFilter* configured(const char* name, const AnyDict& params)
{
    auto f = makeFilter(name);
    for (const auto& [k, v] : params)
        EXPECT_EQ(f->setParam(k.c_str(), v), 0) << name << " " << k;
    return f.release();
}

} // namespace

TEST(ProcessPipe, PreviewOrderEqualsFiltersOneByOne)
{
    // The order of this chain matters. The crop box leaves 8 rows above it and 32 below, so
    // cropping before flipping would pick other rows. The height goes from 240 to 200 in the
    // cropper, to 100 at half size, and back to 240 in the scaler.
    const std::vector<std::pair<const char*, AnyDict>> chain = {
        {"flipper", {}},
        {"brightness", {{"brightness", Any(0.2)}}},
        {"cropper", {{"inputWidth", Any(320)}, {"inputHeight", Any(240)}, {"cropBox", Any(KxRect::fromSize(16, 8, 256, 200))}}},
        {"deinterlace", {{"deinterlace", Any("top")}, {"half_size", Any(1)}}},
        {"scaler", {{"outWidth", Any(320)}, {"outHeight", Any(240)}, {"FOURCC", Any(0x41524742)}}},
    };
    const KxFrame in = rampFrame(320, 240);
    auto pipe = makePipe("vprocess");
    ASSERT_TRUE(pipe);
    // Index -1 has to append: the comparison below runs the filters in list order, so any other
    // placement would give a different picture.
    for (const auto& [n, params] : chain)
        EXPECT_GE(pipe->insertFilter(configured(n, params), -1), 0);
    ASSERT_EQ(pipe->open(), 0);
    pipe->resetPipe();
    ASSERT_EQ(pipe->pushFrame(&in), 0);
    ASSERT_EQ(pipe->processFrame(0, 0), 0) << pipe->errorDesc();
    KxFrame* piped = pipe->outputFrame();
    ASSERT_NE(piped, nullptr);

    // Each filter's output becomes the next one's input. The assertion stops at the first filter
    // without a valid frame and names it.
    KxFrame step = in;
    for (const auto& [n, params] : chain) {
        std::unique_ptr<KxFilter> f(configured(n, params));
        step = runOnce(*f, step);
        ASSERT_TRUE(step.isValid()) << n;
    }
    EXPECT_TRUE(samePicture(*piped, step));
    EXPECT_EQ(piped->four_cc(), KX_FOURCC_BGR4);
    // The rows are expected to be packed, 1280 bytes each with no padding.
    EXPECT_EQ(piped->stride(0), 320 * 4);
}

TEST(ProcessPipe, ParameterChangeShowsInTheNextOutputWithoutRebuild)
{
    auto pipe = makePipe("vprocess");
    pipe->insertFilter(configured("brightness", {}), -1);
    pipe->insertFilter(configured("scaler", {{"FOURCC", Any(0x41524742)}}), -1);
    ASSERT_EQ(pipe->open(), 0);
    const KxFrame in = flatFrame(64, 48, 100);
    pipe->pushFrame(&in);
    pipe->processFrame(0, 0);
    // Kept as a frame of its own, because the pipe produces further output before the comparison.
    const KxFrame before = *pipe->outputFrame();
    KxCodec* b = pipe->filterByName("brightness");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pipe->filterByName("cropper"), nullptr);
    // Changes the filter already sitting in the opened pipe. The pipe is not opened again, so the
    // new value has to take effect on the next frame.
    b->setParam("brightness", 0.5);
    pipe->resetPipe();
    pipe->pushFrame(&in);
    ASSERT_EQ(pipe->processFrame(0, 0), 0);
    const KxFrame after = *pipe->outputFrame();
    // The picture is grey (chroma 128), so green follows luma and a brightness change shows in
    // this one byte.
    EXPECT_GT(after.plane(0)[1], before.plane(0)[1] + 40); // green of the first BGRA pixel
    pipe->clearFilters();
    EXPECT_EQ(pipe->nrFilters(), 0);
    pipe->pushFrame(&in);
    ASSERT_EQ(pipe->processFrame(0, 0), 0);
    // An empty pipe must hand its input through. The result is I420 again, which also shows that
    // the removed scaler no longer acts.
    EXPECT_TRUE(samePicture(*pipe->outputFrame(), in));
}

TEST(ProcessPipe, RefusesFiltersOfTheOtherKind)
{
    auto pipe = makePipe("vprocess");
    // An audio filter offered to a video pipe must be refused with a negative result, and the
    // filter count must stay as it was.
    EXPECT_LT(pipe->insertFilter(kx_registry()->newCodec("avol"), -1), 0);
    EXPECT_EQ(pipe->nrFilters(), 0);
}

TEST(ProcessPipe, AudioChain)
{
    auto pipe = makePipe("aprocess");
    pipe->insertFilter(configured("avol", {{"volume", Any(-6.0)}}), -1);
    pipe->insertFilter(configured("adelay", {{"delay", Any(100)}}), -1);
    ASSERT_EQ(pipe->open(), 0);
    const KxPcm in = sine(0.2, 48000, 0.5, 2);
    ASSERT_EQ(pipe->pushPcm(&in), 0) << pipe->errorDesc();
    KxPcm* out = pipe->outputPcm();
    ASSERT_NE(out, nullptr);
    // A delay of 100 ms at 48000 Hz adds 4800 samples, so the 9600 pushed come out as 14400.
    EXPECT_EQ(out->samples, in.samples + 4800);
}

TEST(ProcessUtil, AcceptsEveryPublishedDescriptor)
{
    int checked = 0;
    // These are the module types of video filters such as cropper (12) and audio filters such as
    // avol (13).
    for (int type : {12, 13}) {
        for (const Any& m : kx_registry()->modules(type)) {
            const std::string name = m.asDict().get("name").asString();
            std::unique_ptr<KxCodec> c(kx_registry()->newCodec(name.c_str()));
            ASSERT_TRUE(c) << name;
            const Any set = c->getParam("paramSet");
            // Modules that publish no parameter set are skipped, which is why the number of
            // checked descriptors is tested at the end: without that, a registry publishing
            // nothing would pass.
            if (!set.isValid())
                continue;
            ASSERT_EQ(set.type(), Any::Vector) << name;
            for (const Any& d : set.asVector()) {
                Any err;
                EXPECT_TRUE(KxProcessUtil::checkParamDesc(d.asDict(), &err)) << name << ": " << err.toString();
                // A well-formed descriptor is not enough: the filter must also answer getParam for
                // the name it publishes.
                EXPECT_TRUE(c->getParam(d.asDict().get("name").asString().c_str()).isValid()) << name;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 20);
}

TEST(ProcessUtil, RefusesBadDescriptors)
{
    const AnyDict range{{"min", Any(0)}, {"max", Any(10)}};
    // The descriptors break the rules in different ways: no name, a name in wide text, a type
    // outside the accepted range, or a control that does not fit the rest. The fifth and sixth
    // differ from the accepted one at the end by a single point each, the missing range and type 1
    // instead of 0.
    const std::vector<AnyDict> bad = {
        {{"type", Any(0)}},
        {{"name", Any(u"wide")}, {"type", Any(0)}},
        {{"name", Any("x")}, {"type", Any(4)}},
        {{"name", Any("x")}, {"type", Any(-1)}},
        {{"name", Any("x")}, {"type", Any(0)}, {"guiControl", Any(2)}},
        {{"name", Any("x")}, {"type", Any(1)}, {"guiControl", Any(2)}, {"range", Any(range)}},
        {{"name", Any("x")}, {"type", Any(2)}, {"guiControl", Any(6)}},
        {{"name", Any("x")}, {"type", Any(0)}, {"guiControl", Any(6)}, {"allowed", Any(AnyVector{Any("a")})}},
    };
    for (const AnyDict& d : bad) {
        Any err;
        EXPECT_FALSE(KxProcessUtil::checkParamDesc(d, &err)) << Any(d).toString();
        EXPECT_TRUE(err.isText());
    }
    // The accepted counterpart also shows that the error argument may be null.
    EXPECT_TRUE(KxProcessUtil::checkParamDesc({{"name", Any("x")}, {"type", Any(0)}, {"guiControl", Any(2)}, {"range", Any(range)}}, nullptr));
}

TEST(ProcessUtil, SortedEffectsSplitByFrontAndPosition)
{
    AnyVector all;
    auto fx = [](const char* n, int front, int pos) {
        return Any(AnyDict{{"name", Any(n)}, {"_on", Any(1)}, {"_front", Any(front)}, {"_position", Any(pos)}});
    };
    all.append(fx("a", 1, 3));
    all.append(fx("b", 0, 2));
    all.append(fx("c", 1, 1));
    all.append(fx("d", 0, 1));
    // An entry that is no dictionary must be left out of both lists rather than end the sorting.
    all.append(Any(5));
    AnyVector pre, post;
    KxUtil::getSortedEffects(all, pre, post, true);
    // The entries with _front 1 go to the first list and the others to the second, each ordered by
    // _position: a (3) and c (1) become c, a, while b (2) and d (1) become d, b.
    ASSERT_EQ(pre.size(), 2);
    ASSERT_EQ(post.size(), 2);
    EXPECT_EQ(pre[0].asDict().get("name"), "c");
    EXPECT_EQ(pre[1].asDict().get("name"), "a");
    EXPECT_EQ(post[0].asDict().get("name"), "d");
    EXPECT_EQ(post[1].asDict().get("name"), "b");
}

TEST(FiltersState, FindsNamedAndCustomFilters)
{
    FiltersState s;
    s.set("flipper", Any(AnyDict{{"name", Any("flipper")}, {"_on", Any(1)}}));
    s.addCustomFilter(AnyDict{{"name", Any("avol")}, {"_on", Any(0)}});
    // Starts at a value that neither lookup gives, so the test notices when the index is not
    // written. A filter stored under its own name reports -1, a custom one its place in the custom
    // list.
    int idx = 5;
    EXPECT_EQ(s.findFilter("flipper", &idx).get("_on"), 1);
    EXPECT_EQ(idx, -1);
    EXPECT_EQ(s.findFilter("avol", &idx).get("name"), "avol");
    EXPECT_EQ(idx, 0);
    EXPECT_TRUE(s.findFilter("cropper", nullptr).empty());
    EXPECT_EQ(s.names(false).size(), 2);
    // Passing true leaves out avol, whose _on is 0.
    EXPECT_EQ(s.names(true).size(), 1);
    // Even a state made from an empty dictionary has a customFilters vector, so callers can append
    // without creating it.
    EXPECT_EQ(FiltersState(AnyDict()).get("customFilters").type(), Any::Vector);
}

TEST(InOutPoints, FirstPointsAndValidity)
{
    InOutPoints p;
    EXPECT_TRUE(p.isEmpty());
    EXPECT_FALSE(p.isValid());
    p.setInPoint(MediaTime::fromSeconds(1.0));
    p.setOutPoint(MediaTime::fromSeconds(3.0));
    EXPECT_TRUE(p.isValid());
    EXPECT_EQ(p.inPoint().seconds(), 1.0);
    EXPECT_EQ(p.outPoint().seconds(), 3.0);
    // An out point before the in point makes the pair invalid, yet the pair must still survive the
    // trip through a vector unchanged.
    p.setOutPoint(MediaTime::fromSeconds(0.5));
    EXPECT_FALSE(p.isValid());
    EXPECT_EQ(InOutPoints::fromVector(p.toVector()), p);
}

TEST(ProcessUtil, GammaCorrectionIsNeutralWithoutAnAttribute)
{
    EXPECT_EQ(KxProcessUtil::getGammaCorrection("no such module", 0x02020001), 0.0);
    EXPECT_EQ(KxProcessUtil::getGammaCorrection(nullptr, 0x02020001), 0.0);
    KxModule* m = kx_registry()->module("brightness");
    ASSERT_NE(m, nullptr);
    // The module is shared through the registry, so its attribute is saved here and restored after
    // the loop; otherwise the last case would leak into later tests.
    const Any saved = m->getAttr("gammaCorrection");
    EXPECT_EQ(KxProcessUtil::getGammaCorrection("brightness", 0x02020001), 0.0);
    // The attribute ranges from -1 to 1; values outside are held at the ends.
    const struct {
        Any attr;
        double want;
    } cases[] = {
        {Any(0.25), 0.25},
        {Any(-0.4), -0.4},
        {Any(1), 1.0},
        {Any(1.8), 1.0},
        {Any(-3.0), -1.0},
        {Any(std::nan("")), 0.0},
        {Any(std::string("0.5")), 0.0},
    };
    // Integers count as numbers, while NaN and text fall back to 0.0, even text that reads as a
    // number.
    for (const auto& c : cases) {
        m->setAttr("gammaCorrection", c.attr);
        EXPECT_EQ(KxProcessUtil::getGammaCorrection("brightness", 0x02020001), c.want) << c.attr.toString();
    }
    m->setAttr("gammaCorrection", saved);
}

// --- start-time corrections of a multiplexer's streams

namespace {

// An encoder that reports where its first output lies.
class StartEncoder : public KxEncoder {
public:
    explicit StartEncoder(Any start) : m_start(std::move(start)) {}

protected:
    // Answers the start time and nothing else; returning false leaves other names unhandled. The
    // value may be of any type, so a case can also supply an unusable start.
    bool onGetParam(const char* name, Any& value) override
    {
        if (std::string(name) != "srStartTime")
            return false;
        value = m_start;
        return true;
    }

private:
    Any m_start;
};

class PlainMuxer : public BaseMuxer {};

// One stream of a case: its start (invalid: none), enabled or not, an encoder's start.
struct SrStream {
    // The defaults keep the case table short: {} is an enabled stream with neither a start nor an
    // encoder, and {0.25} is one that starts at a quarter second.
    SrStream(Any s = Any(), bool on = true, Any enc = Any())
        : start(std::move(s)), enabled(on), encoderStart(std::move(enc))
    {
    }
    Any start;
    bool enabled;
    Any encoderStart; // invalid: no encoder attached
};

struct SrCase {
    const char* name;
    std::vector<SrStream> video, audio;
    bool expectEmpty;
    // One entry per stream in the order added, disabled streams included. Both lists go unread
    // when expectEmpty is set.
    std::vector<double> video_s, audio_s; // expected corrections, seconds
};

} // namespace

TEST(ProcessUtil, DelayCorrectionsFollowTheEarliestStart)
{
    const Any nan(std::nan(""));
    // A correction is the stream's start minus the earliest start among enabled video and audio
    // streams. With video at 1.0 and audio at 0.96, video gets 0.04 and audio 0. The result stays
    // empty when fewer than two streams have a usable start or when all starts are equal.
    const std::vector<SrCase> cases = {
        {"no stream gives a start", {{}}, {{}}, true, {}, {}},
        {"audio a quarter second after video", {{0.0}}, {{0.25}}, false, {0.0}, {0.25}},
        {"tiny offset is kept exactly", {{MediaTime::fromSeconds(0.0)}}, {{MediaTime::fromSeconds(0.0004)}}, false, {0.0}, {0.0004}},
        {"video after audio", {{MediaTime::fromSeconds(1.0)}}, {{0.96}}, false, {0.04}, {0.0}},
        {"equal starts need nothing", {{0.5}}, {{0.5}, {0.5}}, true, {}, {}},
        {"a single start has nothing to follow", {{}}, {{0.25}}, true, {}, {}},
        {"disabled stream takes no part", {{0.5}}, {{0.0, false}, {0.75}}, false, {0.0}, {0.0, 0.25}},
        {"no time, NaN and text are ignored", {{0.2}}, {{nan}, {Any(std::string("0"))}, {0.3}}, false, {0.0}, {0.0, 0.0, 0.1}},
        {"encoder's start wins over the stream's", {{0.0}}, {{0.0, true, 0.12}}, false, {0.0}, {0.12}},
        {"streams without a start get no correction", {{}, {2.0}}, {{2.5}, {}}, false, {0.0, 0.0}, {0.5, 0.0}},
    };
    for (const SrCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlainMuxer mux;
        // Streams are given plain pointers to the encoders. Holding each encoder by unique_ptr
        // keeps its address fixed while this vector grows.
        std::vector<std::unique_ptr<StartEncoder>> encoders;
        for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
            for (const SrStream& s : type == KX_STREAM_VIDEO ? c.video : c.audio) {
                AnyDict p;
                // A stream without a start gets no srStartTime key at all, rather than an invalid
                // value under that key.
                if (s.start.isValid())
                    p.set("srStartTime", s.start);
                KxBufStream* bs = mux.addStream(type, p);
                ASSERT_NE(bs, nullptr);
                bs->setEnabled(s.enabled);
                if (s.encoderStart.isValid()) {
                    encoders.push_back(std::make_unique<StartEncoder>(s.encoderStart));
                    bs->setAtachee(encoders.back().get());
                }
            }
        }
        // A subpicture stream with the earliest start never counts.
        mux.addStream(KX_STREAM_SUBPIC, AnyDict{{"srStartTime", -5.0}});
        // The leftover key shows that the function replaces the dictionary's content, also when it
        // has no corrections to give.
        AnyDict out{{"stale", 1}};
        KxProcessUtil::calculateSRAudioDelayCorrections(&mux, out);
        if (c.expectEmpty) {
            EXPECT_TRUE(out.empty()) << Any(out).toString();
            continue;
        }
        EXPECT_FALSE(out.isSet("stale"));
        for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
            const Any& v = out.get(type == KX_STREAM_VIDEO ? "video" : "audio");
            const std::vector<double>& want = type == KX_STREAM_VIDEO ? c.video_s : c.audio_s;
            ASSERT_EQ(v.type(), Any::Vector);
            // Streams that take no part still hold a zero entry, so index i always means stream i
            // of that type. The size is asserted first because the loop indexes by the expected
            // list.
            ASSERT_EQ(v.asVector().size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                const Any& e = v.asVector().at(static_cast<int>(i));
                ASSERT_EQ(e.type(), Any::Time) << "type " << type << " entry " << i;
                // Times are compared as MediaTime, since differences of doubles are not exact: 1.0
                // - 0.96 is slightly more than 0.04.
                EXPECT_EQ(e.asMediaTime(), MediaTime::fromSeconds(want[i])) << "type " << type << " entry " << i;
            }
        }
    }
}

TEST(ProcessUtil, DelayCorrectionsWithoutMuxerAreEmpty)
{
    AnyDict out{{"video", AnyVector{Any(MediaTime::fromSeconds(1.0))}}};
    KxProcessUtil::calculateSRAudioDelayCorrections(nullptr, out);
    // Old corrections must not survive a call without a multiplexer.
    EXPECT_TRUE(out.empty());
}
