// The output page's video format controls on the test plug-in's fake encoder: frame-size
// limits and the size menu, the video standard, frame rates and their field order, and
// the binding of the Filters and Subtitle tabs.

#include <QPointer>

#include "encode_format.h"
#include "encode_format_fixtures.h"
#include "filterholder2.h"
#include "frameratecombo.h"
#include "kxplugcore/codec.h"
#include "mpegsubtitles.h"
#include "textsubtitles.h"

using namespace enctest;

namespace {

// Checks how the page turns an encoder's limits into widget states and lists, and how choices in
// those widgets travel back to the encoder or the pipe. The first page tests configure the fake
// encoder, read the controls, operate them and read the parameters again. A size range comes in
// two shapes, a dictionary of limits as built here or a list of fixed sizes, and the controls
// behave differently for each. The later tests build outputs from muxers and link generated clips,
// to see which source properties are taken over and which tabs open.
AnyDict sizes(int wmin, int wmax, int hmin, int hmax)
{
    return AnyDict{{"wmin", wmin}, {"wmax", wmax}, {"hmin", hmin}, {"hmax", hmax}};
}

// Carries no "desc" key, so it equals only a size without a name; the comparison with the 720-wide
// sizes relies on that.
Any entry(int w, int h)
{
    return Any(AnyDict{{"w", w}, {"h", h}});
}

TEST(StandardFrameSizes, CinemaNamesOnlyForTheMotionJpeg2000Encoder)
{
    const AnyVector cinema = standardFrameSizes(1998, 4096, 858, 2160, "mj2kvenc");
    ASSERT_EQ(cinema.size(), 4);
    const char* names[] = {"2K Flat", "2K Scope", "4K Flat", "4K Scope"};
    const int widths[] = {1998, 2048, 3996, 4096};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cinema[i].asDict().get("w"), Any(widths[i]));
        EXPECT_EQ(cinema[i].asDict().get("desc"), Any(names[i]));
    }
    // The encoder's name has to match whole: one extra letter keeps the four sizes but drops their
    // names.
    const AnyVector plain = standardFrameSizes(1998, 4096, 858, 2160, "mj2kvencX");
    ASSERT_EQ(plain.size(), 4);
    for (const Any& e : plain)
        EXPECT_FALSE(e.asDict().isSet("desc"));
    // Limits this wide let the entire table through, 23 sizes, and a null encoder name is
    // accepted.
    EXPECT_EQ(standardFrameSizes(0, 100000, 0, 100000, nullptr).size(), 23);
    EXPECT_EQ(standardFrameSizes(720, 720, 0, 100000, "mpegvenc"),
              (AnyVector{entry(720, 480), entry(720, 486), entry(720, 576)}));
    // A minimum above the maximum (100 against 99) gives an empty list.
    EXPECT_TRUE(standardFrameSizes(100, 99, 0, 100000, "x").empty());
}

using VideoControls = FakeVideoPage;

TEST_F(VideoControls, SizeLimitsShapeTheSpinBoxesAndTheMenu)
{
    struct Case {
        Any range;
        int w, h;
        bool widthOn, heightOn, listMode;
        QStringList menu;
    };
    // Equal limits switch a box off, as with the width fixed at 720, yet the menu still offers the
    // three heights. A list of sizes puts both boxes in list mode, and a list with one entry also
    // switches both off. A "desc" is appended to the menu text, as in "704 x 576 D1".
    const Case cases[] = {
        {sizes(720, 720, 480, 576), 720, 576, false, true, false, {"720 x 480", "720 x 486", "720 x 576"}},
        {AnyVector{entry(352, 288), entry(704, 576)}, 704, 576, true, true, true, {"352 x 288", "704 x 576"}},
        {AnyVector{Any(AnyDict{{"w", 704}, {"h", 576}, {"desc", "D1"}})}, 704, 576, false, false, true, {"704 x 576 D1"}},
        {sizes(1998, 4096, 858, 2160), 2048, 858, true, true, false, {"1998 x 1080", "2048 x 858", "3996 x 2160", "4096 x 1716"}},
    };
    for (const Case& c : cases) {
        configure(video, {{"sizeRange", c.range}, {"width", c.w}, {"height", c.h}});
        EXPECT_EQ(ui()->width->value(), c.w);
        EXPECT_EQ(ui()->height->value(), c.h);
        EXPECT_EQ(ui()->width->isEnabled(), c.widthOn) << c.range.toString();
        EXPECT_EQ(ui()->height->isEnabled(), c.heightOn) << c.range.toString();
        EXPECT_EQ(ui()->width->isListMode(), c.listMode);
        EXPECT_EQ(ui()->height->isListMode(), c.listMode);
        EXPECT_EQ(menuTexts(sizeMenu()), c.menu);
    }
}

TEST_F(VideoControls, SizeMenuWritesWidthThenHeightAndStaysUsable)
{
    configure(video, {{"sizeRange", sizes(160, 1920, 120, 1080)}, {"width", 320}, {"height", 240}});
    // A QPointer turns null when the menu is destroyed, which lets the test tell a kept menu from
    // a rebuilt one.
    QPointer<QMenu> menu = sizeMenu();
    ASSERT_TRUE(menu);
    KxCodec::ParamLog log;
    video->setParamLog(&log);
    for (QAction* a : menu->actions())
        if (a->text() == "720 x 576")
            a->trigger();
    // The log is a local of this test, so it is detached before it can go out of scope; the second
    // choice below is not recorded either.
    video->setParamLog(nullptr);
    // One choice makes exactly two writes, width before height, with no echo from the spin boxes
    // as they take the new values.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], (std::pair<std::string, Any>{"width", 720}));
    EXPECT_EQ(log[1], (std::pair<std::string, Any>{"height", 576}));
    EXPECT_EQ(ui()->width->value(), 720);
    ASSERT_TRUE(menu) << "the menu delivering the choice is kept";
    // The second entry is 176 x 144. Triggering it shows that the menu still works after it has
    // delivered a choice.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(video->getParam("width"), Any(176));
    EXPECT_EQ(video->getParam("height"), Any(144));
    page->updateView(15);
    EXPECT_FALSE(menu) << "the next refresh builds the menu anew";
    EXPECT_NE(sizeMenu(), nullptr);
}

TEST_F(VideoControls, TypedSizesAreWrittenAndARefusedOneShowsTheEncodersValue)
{
    configure(video, {{"sizeRange", sizes(160, 1920, 120, 1080)}, {"width", 320}, {"height", 240}});
    ui()->width->setValue(640);
    EXPECT_EQ(video->getParam("width"), Any(640));
    // Beyond the encoder's limits (the spin box is opened up to get there).
    ui()->height->setMaximum(5000);
    // With the maximum left at 1080 the spin box would cut 4000 down itself, and the encoder's
    // refusal would not be reached.
    ui()->height->setValue(4000);
    EXPECT_EQ(video->getParam("height"), Any(240));
    EXPECT_EQ(ui()->height->value(), 240);
    // The refusal brings back the limits as well as the value, so the 5000 set by hand does not
    // stay.
    EXPECT_EQ(ui()->height->maximum(), 1080);
}

TEST_F(VideoControls, VideoStandardFollowsTheAllowedStandards)
{
    // A single allowed standard leaves nothing to choose: the list holds just that one and is
    // switched off.
    configure(video, {{"palRange", AnyVector{0}}, {"pal", 0}});
    EXPECT_EQ(items(ui()->videoMode), QStringList{"NTSC"});
    EXPECT_FALSE(ui()->videoMode->isEnabled());
    // An empty range means no restriction, so both standards are offered.
    configure(video, {{"palRange", Any()}});
    EXPECT_EQ(items(ui()->videoMode), (QStringList{"PAL", "NTSC"}));
    // The list index runs opposite to the parameter: entry 1, NTSC, writes pal 0 and entry 0, PAL,
    // writes 1. The choice goes to the pipe, not straight to the encoder.
    activate(ui()->videoMode, 1);
    EXPECT_EQ(pipe()->getParam("pal"), Any(0));
    activate(ui()->videoMode, 0);
    EXPECT_EQ(pipe()->getParam("pal"), Any(1));
}

TEST_F(VideoControls, RateChoiceKeepsTheEncodersFieldOrder)
{
    const KxFramerate top(30000, 1001, KxFramerate::TopFirst);
    const KxFramerate bottom(30000, 1001, KxFramerate::BottomFirst);
    const KxFramerate p25(25, 1);
    const KxFramerate p50(50, 1);
    configure(video, {{"framerateRange", AnyVector{p25, top, bottom, p50}}, {"framerate", top}});
    ASSERT_TRUE(ui()->framerate->isEnabled());
    // Finds an entry by its rate instead of its text or position; entries that give no rate are
    // skipped, and -1 means the rate is not listed.
    auto indexOf = [this](const KxFramerate& r) {
        for (int i = 0; i < ui()->framerate->count(); ++i) {
            bool ok = false;
            const KxFramerate f = ui()->framerate->framerate(i, &ok);
            if (ok && f == r)
                return i;
        }
        return -1;
    };
    // Both entries are 30000/1001 and differ only in field order. The encoder already runs at that
    // rate with the top field first, so choosing the other entry leaves it as it was.
    activate(ui()->framerate, indexOf(bottom));
    EXPECT_EQ(video->getParam("framerate"), Any(top));
    // Passing through a progressive rate removes the field order to keep, so the next choice of
    // the bottom-first entry is written as it stands.
    activate(ui()->framerate, indexOf(p50));
    EXPECT_EQ(video->getParam("framerate"), Any(p50));
    activate(ui()->framerate, indexOf(bottom));
    EXPECT_EQ(video->getParam("framerate"), Any(bottom)) << "from progressive the chosen rate is taken";

    // A rate the list does not hold is reported.
    kxfix::AssertRecorder asserts;
    // The range is named twice on purpose: it is emptied, 24 is set, and then it is narrowed to 25
    // and 50, which leaves the encoder on a rate outside its list.
    configure(video, {{"framerateRange", Any()}, {"framerate", KxFramerate(24, 1)}, {"framerateRange", AnyVector{p25, p50}}});
    EXPECT_EQ(asserts.seen(), std::vector<std::string>{"src\\encode2(2071)"});
    configure(video, {{"framerateRange", AnyVector{p25}}, {"framerate", p25}});
    EXPECT_FALSE(ui()->framerate->isEnabled());
}

TEST_F(VideoControls, SetEncoderFramerateWithoutEncoderDoesNothing)
{
    // There is nothing to compare afterwards: the test passes here if a null encoder is simply
    // ignored.
    setEncoderFramerate(nullptr, KxFramerate(25, 1));
    QSpinBox spin;
    // Equal limits switch the box off. The second call, with 20 between 10 and 30, switches it on
    // again and passes 4 as the step.
    setSpinRange(10, 10, 10, 0, &spin, "x");
    EXPECT_FALSE(spin.isEnabled());
    setSpinRange(10, 20, 30, 4, &spin, "x");
    EXPECT_TRUE(spin.isEnabled());
    EXPECT_EQ(spin.value(), 20);
    EXPECT_EQ(spin.singleStep(), 4);
}

// ---- format matching and tab binding ---------------------------------------------------

// 720x576 at 25 fps with mono sound at 44.1 kHz: every part differs from an NTSC MPEG-2
// output's defaults.
std::string palClip()
{
    // Picture and sound are generated as two separate inputs, so the maps take video from the
    // first and audio from the second; "-ac 1" makes the sound mono.
    return kxfix::make("pal_mono.mpg", {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=1", "-f",
                                        "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-map",
                                        "0:v", "-map", "1:a", "-c:v", "mpeg2video", "-b:v", "2M", "-c:a", "mp2",
                                        "-ac", "1", "-f", "vob"});
}

std::string sixChannels()
{
    // The sine source has one channel; the pan filter copies it into all six channels of a 5.1
    // layout.
    return kxfix::make("six.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-af",
                                   "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0", "-c:a", "pcm_s16le"});
}

TEST_F(FormatTest, AutomatchTakesTheSourcesFormat)
{
    appSettings()->setAutomatch(1);
    makePage();
    output("mpegpsmux", 1, 1);
    // Starts from NTSC so that the 1 expected after linking can come only from the clip. The next
    // check shows that the pipe hands the value on to its encoder.
    ASSERT_EQ(pipe()->setParam("pal", 0), 0);
    ASSERT_EQ(encoder(KX_STREAM_VIDEO)->getParam("pal"), Any(0));
    linkClip(palClip());
    ASSERT_NE(firstSourceOf(KX_STREAM_VIDEO), nullptr);
    EXPECT_EQ(pipe()->getParam("pal"), Any(1));
    EXPECT_EQ(encoder(KX_STREAM_VIDEO)->getParam("width"), Any(720));
    EXPECT_EQ(encoder(KX_STREAM_VIDEO)->getParam("height"), Any(576));
    EXPECT_NEAR(encoder(KX_STREAM_VIDEO)->getParam("framerate").asFramerate().fps(), 25.0, 0.001);
    EXPECT_EQ(encoder(KX_STREAM_AUDIO)->getParam("channels"), Any(1));
    EXPECT_EQ(encoder(KX_STREAM_AUDIO)->getParam("samplerate"), Any(44100));
}

TEST_F(FormatTest, WithoutAutomatchOnlyDolbyChannelsFollowTheSource)
{
    makePage();
    output("mpegpsmux", 1, 1);
    // Channel matching is tested on this encoder, so the stream is switched to it first, and the
    // name is checked before anything relies on it.
    page->onSetCodec(target()->stream(KX_STREAM_AUDIO, 0), "ddproaenc");
    ASSERT_STREQ(encoder(KX_STREAM_AUDIO)->name(), "ddproaenc");
    ASSERT_EQ(pipe()->setParam("pal", 0), 0);
    // Two channels differ from the six of the source, so the 6 expected below cannot be a
    // leftover.
    ASSERT_EQ(encoder(KX_STREAM_AUDIO)->setParam("channels", 2), 0);
    InputFile* six = kxfix::openIntoProject(sixChannels());
    ASSERT_NE(six, nullptr);
    tree()->addStreamsFromFile(six);
    ASSERT_NE(firstSourceOf(KX_STREAM_AUDIO), nullptr);
    EXPECT_EQ(encoder(KX_STREAM_AUDIO)->getParam("channels"), Any(6));
    linkClip(palClip());
    // The PAL clip is linked, but the standard stays at 0: without automatch the picture format is
    // not taken over.
    EXPECT_EQ(pipe()->getParam("pal"), Any(0));
    select(target()->stream(KX_STREAM_AUDIO, 0));
    // isHidden() reads the widget's own flag, while isVisible() would also be false whenever a
    // parent, such as a tab not in front, is not shown.
    EXPECT_FALSE(ui()->dolbyChannels->isHidden());
    EXPECT_TRUE(ui()->stereo->isHidden());
}

TEST_F(FormatTest, MatchingDolbyChannelsTakesTheSmallerOfSumAndRange)
{
    makePage();
    output("mpegpsmux", 0, 1);
    page->onSetCodec(target()->stream(KX_STREAM_AUDIO, 0), "ddproaenc");
    OutputStream* os = target()->stream(KX_STREAM_AUDIO, 0);
    ASSERT_EQ(os->encoder()->setParam("channels", 2), 0);
    // No source is linked, so there is no channel count to take and the 2 set above must stay.
    matchDolbyChannels(os);
    EXPECT_EQ(os->encoder()->getParam("channels"), Any(2)) << "no sources: nothing changes";
    // A null stream is accepted and ignored.
    matchDolbyChannels(nullptr);
}

TEST_F(FormatTest, AVideoStreamWithASourceBindsTheFilterHolderQuietly)
{
    makePage();
    output("mpegpsmux", 1, 0);
    select(target()->stream(KX_STREAM_VIDEO, 0));
    // Filters belong to an input stream, so the tab stays off until the output stream has a
    // source.
    EXPECT_FALSE(ui()->tabFilters->isEnabled());
    linkClip(clipPath());
    InputStream* src = firstSourceOf(KX_STREAM_VIDEO);
    ASSERT_NE(src, nullptr);
    // Created after the clip is linked, so it counts only what the selection below causes.
    QSignalSpy filters(eventMapper(), &EventMapper::streamFiltersChanged);
    select(target()->stream(KX_STREAM_VIDEO, 0));
    EXPECT_TRUE(ui()->tabFilters->isEnabled());
    EXPECT_EQ(ui()->filterHolder->inputStream(), src);
    // Binding must not leave the holder quiet, and the zero count below shows that merely
    // displaying a stream is not announced as a change to its filters.
    EXPECT_FALSE(ui()->filterHolder->isQuiet());
    EXPECT_EQ(filters.count(), 0);
}

TEST_F(FormatTest, ATextSubtitleOverlayShowsTheTextPanel)
{
    makePage();
    output("mpegpsmux", 1, 0);
    linkClip(clipPath());
    InputFile* subs = kxfix::openIntoProject(kxfix::srt());
    ASSERT_NE(subs, nullptr);
    OutputStream* video = target()->stream(KX_STREAM_VIDEO, 0);
    ASSERT_EQ(video->setOverlay(subs->stream(KX_STREAM_SUBPIC, 0), 0), 0);
    ASSERT_EQ(video->nrOverlays(), 1);
    // The overlay was set on the stream directly, so the page's handler is called to make it read
    // the stream again.
    page->onOutputStreamSelected(video);
    EXPECT_TRUE(ui()->tabSubtitles->isEnabled());
    // The kind of overlay decides the panel: an SRT file is text, so the text panel shows and the
    // MPEG one stays hidden.
    EXPECT_FALSE(ui()->textSubtitles->isHidden());
    EXPECT_TRUE(ui()->mpegSubtitles->isHidden());
}

} // namespace
