// The filter chain holder on the engine's filters, bound to streams of generated clips:
// where added filters are placed, moving and removing rows, binding, what is stored into
// the stream and announced, the default chains and the start/stop trimming.

#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>

#include <functional>

#include <gtest/gtest.h>

#include "chain_fixtures.h"
#include "cropper/cropper.h"
#include "kx_assert_recorder.h"
#include "kxprompt.h"
#include "qstartstop/qstartstop.h"

using chaintest::rows;

namespace {

// Edits a filter chain through its holder and checks that four views of it agree: the listed rows,
// the "_position" kept in each filter, the chain stored in the bound stream, and the announcements
// on the hub. Fixture tests start from a holder bound to a 4 s, 320x240 clip, while the tests at
// the end build their own holders, unbound or for audio. Spies and prompt scripts are created
// after the preparing steps, so they count just the action under test. The project is shared by
// the whole process, so a test that depends on its default chains has to reset them first.
class ChainTest : public ::testing::Test {
public:
    void SetUp() override
    {
        file = chaintest::openClip(chaintest::clip25());
        ASSERT_NE(file, nullptr);
        video = file->stream(KX_STREAM_VIDEO, 0);
        ASSERT_NE(video, nullptr);
        holder.createVideoFilters();
        // The panels exist before the stream is bound, so binding has something to load the chain
        // into. The quiet flag is put back afterwards, which lets later edits be announced.
        chaintest::bindQuietly(holder, video);
    }

    void add(const char* name) { holder.onActivateFilter(name); }
    // Relies on list row i being entry i of listedFilters(). A name that is not listed leaves the
    // current row as it was.
    void select(const char* name)
    {
        const auto listed = holder.listedFilters();
        for (int i = 0; i < listed.size(); ++i)
            if (std::string(listed[i]->filterName()) == name)
                holder.form().filterList->setCurrentRow(i);
    }

    // Both pointers are borrowed: the project owns the file and the file provides the stream, so
    // the fixture deletes neither.
    InputFile* file = nullptr;
    InputStream* video = nullptr;
    FilterHolder holder;
};

} // namespace

TEST_F(ChainTest, AddedFiltersTakeTheirPlaceInTheChain)
{
    struct Case {
        const char* name;
        std::vector<const char*> before;
        // The fixture is passed in as a ChainTest&. Its members are public because a test class
        // derived from it could not reach protected ones through a reference to the base.
        std::function<void(ChainTest&)> action;
        std::vector<std::string> after;
        // May be null when the order of the rows says enough.
        std::function<void(ChainTest&)> check;
    };
    const std::vector<Case> cases = {
        {"crop after flip", {"flipper"}, [](ChainTest& t) { t.add("cropper"); }, {"flipper", "cropper"}, nullptr},
        {"flip goes above crop", {}, [](ChainTest& t) { t.add("cropper"); t.add("flipper"); }, {"flipper", "cropper"}, nullptr},
        {"deinterlace after flip and crop", {"cropper"}, [](ChainTest& t) { t.add("deinterlace"); t.add("flipper"); }, {"flipper", "cropper", "deinterlace"}, nullptr},
        {"first unpinned filter at position 0", {}, [](ChainTest& t) { t.add("logo"); }, {"logo"}, [](ChainTest& t) { EXPECT_EQ(chaintest::position(t.holder.findFilter("logo")), 0); }},
        {"next filter one past the last row", {"flipper", "brightness"}, [](ChainTest& t) {
             EXPECT_EQ(chaintest::position(t.holder.findFilter("brightness")), 2) << "flip's position is 1";
             // Sets the last row's position apart from its row index. The next filter must then
             // get 5 + 1 = 6, while counting rows would give 2.
             t.holder.findFilter("brightness")->codec()->setParam("_position", Any(5));
             t.add("timecode"); }, {"flipper", "brightness", "timecode"}, [](ChainTest& t) { EXPECT_EQ(chaintest::position(t.holder.findFilter("timecode")), 6); }},
        {"move up swaps and renumbers", {"flipper", "logo", "timecode"}, [](ChainTest& t) {
             // Before the move the positions are 1, 2 and 3, since a first flipper takes 1 and the
             // others follow. Moving timecode up renumbers by row, giving timecode 1 and logo 2;
             // merely swapping the two values would give 2 and 3.
             t.select("timecode");
             t.holder.form().moveUp->click(); }, {"flipper", "timecode", "logo"}, [](ChainTest& t) {
             EXPECT_EQ(chaintest::position(t.holder.findFilter("timecode")), 1);
             EXPECT_EQ(chaintest::position(t.holder.findFilter("logo")), 2);
             EXPECT_EQ(t.holder.listedFilters().at(1), t.holder.findFilter("timecode")) << "the moved row stays current";
             EXPECT_EQ(t.holder.form().filterList->currentRow(), 1); }},
        {"a pinned row cannot be passed", {"flipper", "logo"}, [](ChainTest& t) {
             t.select("logo");
             // Calls the slot directly because a disabled button ignores click(). This shows that
             // the slot itself refuses to pass the pinned row, not just the button.
             t.holder._onMoveUp(); }, {"flipper", "logo"}, [](ChainTest& t) { EXPECT_FALSE(t.holder.form().moveUp->isEnabled()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one holder, so the previous chain has to go before the next one is
        // built.
        holder._onClear();
        for (const char* name : c.before)
            add(name);
        c.action(*this);
        EXPECT_EQ(rows(holder), c.after);
        if (c.check)
            c.check(*this);
        // The expected chain is read from the panels after the action and compared whole,
        // parameters included. The position written straight into the codec in one case also has
        // to be there, stored by the add that follows it.
        FiltersState stored;
        holder.getState(stored, true);
        EXPECT_EQ(AnyDict(video->filters()), AnyDict(stored)) << "every change is stored into the stream";
    }
}

TEST_F(ChainTest, AddingAFilterThatIsOnAsksNothingAndChangesNothing)
{
    add("brightness");
    // In place before the second add, so that the message is recorded and answered without a user.
    // The first add is counted by neither the script nor the spies.
    KxPrompt::Script script;
    chaintest::HubSpies hub;
    add("brightness");
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Information);
    EXPECT_EQ(script.records()[0].title, "Filter already added");
    // The message names the panel by its display name, not by the engine name used to add it.
    EXPECT_EQ(script.records()[0].text, "Filter <b>Brightness/Contrast/Gamma</b> already added.");
    EXPECT_EQ(rows(holder), std::vector<std::string>{"brightness"});
    EXPECT_EQ(hub.total(), 0);
}

TEST_F(ChainTest, RemoveAndClearFollowTheRows)
{
    const auto& f = holder.form();
    EXPECT_FALSE(f.remove->isEnabled());
    EXPECT_FALSE(f.clear->isEnabled());
    add("logo");
    EXPECT_TRUE(f.remove->isEnabled());
    EXPECT_TRUE(f.clear->isEnabled());
    chaintest::HubSpies hub;
    // No row is selected first: adding a filter leaves its row ready to be removed, as the enabled
    // button showed.
    f.remove->click();
    EXPECT_TRUE(rows(holder).empty());
    EXPECT_FALSE(f.clear->isEnabled()) << "removing the only row";
    EXPECT_FALSE(holder.findFilter("logo")->isFilterOn());
    EXPECT_EQ(hub.filters.count(), 1);
    // The list, the panel and the stream hold this state separately, so the stored chain is
    // checked as well as the two above.
    EXPECT_FALSE(FiltersState(video->filters()).findFilter("logo").get("_on").asBool());

    add("flipper");
    add("timecode");
    // An entry is disabled exactly while its panel is on. Here that covers flipper and timecode,
    // and the entries of the other panels must stay enabled.
    for (FilterAction* a : holder.filterActions())
        EXPECT_EQ(a->isEnabled(), !a->panel()->isFilterOn()) << a->text().toStdString();
    f.clear->click();
    EXPECT_TRUE(rows(holder).empty());
    EXPECT_FALSE(f.remove->isEnabled());
    EXPECT_FALSE(f.clear->isEnabled());
    for (FilterAction* a : holder.filterActions())
        EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(FiltersState(video->filters()).names(true).size(), 0) << "the cleared chain is stored";
}

TEST_F(ChainTest, ReAddedFiltersStartFromTheirDefaults)
{
    add("brightness");
    // The codec pointer is kept across the clear and used after the filter is added again, so
    // removing a row must not replace the panel's codec.
    KxCodec* bright = holder.findFilter("brightness")->codec();
    bright->setParam("brightness", Any(0.5));
    add("cropper");
    KxCodec* crop = holder.findFilter("cropper")->codec();
    crop->setParam("cropBox", Any(KxRect::fromSize(16, 16, 160, 120)));
    holder._onClear();
    add("brightness");
    add("cropper");
    const FiltersState defaults(*project()->defaultFilters(KX_STREAM_VIDEO));
    // The expected value comes from the project's default chain rather than a literal, so the test
    // follows a change of the engine's default.
    EXPECT_EQ(bright->getParam("brightness"), defaults.findFilter("brightness").get("brightness"));
    // The crop default depends on the bound picture: the box covers the full 320x240 frame instead
    // of coming from the default chain.
    EXPECT_EQ(crop->getParam("cropBox"), Any(KxRect::fromSize(0, 0, 320, 240))) << "the crop filter is reset";
}

TEST_F(ChainTest, BindingIsQuietAndKeepsTheCropBoxOfAChainWithoutOne)
{
    // The same clip opened again gives another stream with the same picture size, while the second
    // file is 176x144. That separates a change of stream from a change of size.
    InputFile* same = chaintest::openClip(chaintest::clip25());
    InputFile* other = chaintest::openClip(chaintest::clipNtsc());
    ASSERT_TRUE(same && other);
    add("cropper");
    KxCodec* crop = holder.findFilter("cropper")->codec();
    crop->setParam("cropBox", Any(KxRect::fromSize(8, 8, 96, 80)));
    const Any box = crop->getParam("cropBox");
    // A chain whose filter list is present but empty: it says nothing about cropping, so binding
    // to it has no box to load.
    FiltersState noCrop;
    noCrop.set("customFilters", Any(AnyVector()));
    for (InputFile* f : {same, other})
        f->stream(KX_STREAM_VIDEO, 0)->setFilters(noCrop);

    // Created after the chains are set, so the total covers the two bindings alone.
    chaintest::HubSpies hub;
    chaintest::bindQuietly(holder, same->stream(KX_STREAM_VIDEO, 0));
    EXPECT_EQ(crop->getParam("cropBox"), box) << "a picture of the same size keeps the box";
    EXPECT_TRUE(rows(holder).empty());
    chaintest::bindQuietly(holder, other->stream(KX_STREAM_VIDEO, 0));
    EXPECT_EQ(crop->getParam("inputWidth"), Any(176)) << "the crop filter gets the new size";
    EXPECT_EQ(crop->getParam("inputHeight"), Any(144));
    EXPECT_EQ(hub.total(), 0);
}

TEST_F(ChainTest, TheStartStopPanelFollowsTheStreamsTrimming)
{
    auto* ss = qobject_cast<QStartStop*>(holder.findFilter("startstop"));
    ASSERT_NE(ss, nullptr);
    EXPECT_FALSE(ss->isFilterOn());
    EXPECT_EQ(ss->start(), 0);
    // The clip has 4 * 25 = 100 frames, numbered from 0, and stop() is the last frame kept.
    EXPECT_EQ(ss->stop(), 99) << "4 s at 25 fps";
    EXPECT_EQ(ss->max(), 99);

    const KxFramerate rate = video->framerate();
    InOutPoints p;
    p.setInPoint(MediaTime(int64_t(10), rate));
    // The stream's out point is the first frame left out, while the panel shows the last one kept:
    // 51 here becomes a stop of 50.
    p.setOutPoint(MediaTime(int64_t(51), rate));
    video->setInOutPoints(p);
    video->setInOutPointsEnabled(true);
    // The points were set on the stream directly, so it is bound again for the panel to read them.
    chaintest::bindQuietly(holder, video);
    EXPECT_TRUE(ss->isFilterOn());
    EXPECT_EQ(ss->start(), 10);
    EXPECT_EQ(ss->stop(), 50);
}

TEST_F(ChainTest, UserEditsAreStoredAndAnnounced)
{
    chaintest::HubSpies hub;
    add("flipper");
    EXPECT_EQ(hub.filters.count(), 1);
    EXPECT_EQ(hub.filters.at(0).at(0).value<InputStream*>(), video);
    FiltersState stored;
    holder.getState(stored, true);
    EXPECT_EQ(AnyDict(video->filters()), AnyDict(stored));

    add("brightness");
    // Only this spy is emptied. The parameter spy still counts from the start of the test, so the
    // single entry expected below also means that adding the two filters announced no parameters.
    hub.filters.clear();
    auto* slider = holder.findFilter("brightness")->findChild<QSlider*>("brightness");
    ASSERT_NE(slider, nullptr);
    // Moves the panel's own slider, because a setParam on the codec would bypass the panel whose
    // signal is being tested.
    slider->setValue(slider->value() + 10);
    ASSERT_EQ(hub.params.count(), 1);
    const AnyDict params = hub.params.at(0).at(1).value<AnyDict>();
    EXPECT_EQ(params.get("_filterName_"), Any("brightness"));
    EXPECT_TRUE(params.isSet("brightness"));
    // A parameter edit is not announced as a change of the chain, but the stream must still
    // receive the new value, as the next check shows.
    EXPECT_EQ(hub.filters.count(), 0);
    EXPECT_EQ(video->filters().findFilter("brightness").get("brightness"), holder.findFilter("brightness")->codec()->getParam("brightness"));
}

TEST_F(ChainTest, StartStopThroughTheHolderSetsExclusiveOutPoints)
{
    InputFile* other = chaintest::openClip(chaintest::clipNtsc());
    ASSERT_NE(other, nullptr);
    // Run at 25 and at 30000/1001 fps. Expected times are built from a frame number and the
    // stream's own rate, so no rounded seconds enter the comparison.
    for (InputStream* s : {video, other->stream(KX_STREAM_VIDEO, 0)}) {
        SCOPED_TRACE(s->framerate().num());
        chaintest::bindQuietly(holder, s);
        auto* ss = qobject_cast<QStartStop*>(holder.findFilter("startstop"));
        ss->setFilterOn(true);
        EXPECT_TRUE(s->inOutPointsEnabled());
        // Switching the panel on comes before the spies, which leaves setStartStop as the one
        // action they count.
        chaintest::HubSpies hub;
        // Frames 25 to 74 are both kept, 50 in all, so the stored out point is 75, the first frame
        // dropped.
        ss->setStartStop(25, 74);
        ASSERT_EQ(hub.inOut.count(), 1);
        EXPECT_EQ(hub.total(), 1);
        EXPECT_EQ(s->inPoint(), MediaTime(int64_t(25), s->framerate()));
        EXPECT_EQ(s->outPoint(), MediaTime(int64_t(75), s->framerate()));
        EXPECT_TRUE(s->inOutPointsEnabled());
    }
}

TEST(FilterHolderDefaults, TheFirstVideoHolderAndEveryAudioHolderSetTheDefaultChains)
{
    // The project as a new one has it: no default chains yet (suites before this one in the
    // same process may have made holders).
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC})
        project()->setDefaultFilters(type, AnyDict());
    // A default chain set to an empty dictionary reads back as null, the same as one that was
    // never set.
    ASSERT_EQ(project()->defaultFilters(KX_STREAM_VIDEO), nullptr);
    FilterHolder first;
    first.createVideoFilters();
    FiltersState all;
    first.getState(all, true);
    ASSERT_NE(project()->defaultFilters(KX_STREAM_VIDEO), nullptr);
    EXPECT_EQ(*project()->defaultFilters(KX_STREAM_VIDEO), AnyDict(all));
    // Creating the video panels also fills the subtitle default, with the same "subtitle" entry
    // the video chain has.
    ASSERT_NE(project()->defaultFilters(KX_STREAM_SUBPIC), nullptr);
    const FiltersState subtitleChain(*project()->defaultFilters(KX_STREAM_SUBPIC));
    EXPECT_EQ(subtitleChain.findFilter("subtitle"), all.findFilter("subtitle"));
    EXPECT_TRUE(project()->defaultFilters(KX_STREAM_SUBPIC)->isSet("subtitle")) << "a named entry";
    EXPECT_EQ(all.customFilters().at(0).asDict().get("name"), Any("subtitle")) << "the hidden panel comes first";

    first.findFilter("flipper")->setFilterOn(true); // unbound: reported, not stored
    FilterHolder second;
    second.createVideoFilters();
    // The snapshot was taken before flipper was switched on, so neither that edit nor the second
    // holder may alter the project's default.
    EXPECT_EQ(*project()->defaultFilters(KX_STREAM_VIDEO), AnyDict(all)) << "only the first video holder sets it";

    AudioFilterHolder audio;
    audio.createAudioFilters();
    EXPECT_EQ(audio.type(), KX_STREAM_AUDIO);
    FiltersState audioAll;
    audio.getState(audioAll, true);
    ASSERT_NE(project()->defaultFilters(KX_STREAM_AUDIO), nullptr);
    EXPECT_EQ(*project()->defaultFilters(KX_STREAM_AUDIO), AnyDict(audioAll));
    EXPECT_NE(audio.findFilter("normalizer"), nullptr);
}

TEST(FilterHolderUnbound, SlotsReportTheMissingStream)
{
    FilterHolder holder;
    holder.createVideoFilters();
    // Starts after the panels are created, so the list holds reports from the four slot calls
    // alone, one for each and in call order.
    kxfix::AssertRecorder asserts;
    FilterWidget* flip = holder.findFilter("flipper");
    holder._filterOn(flip, true);
    holder._filterChanged(flip);
    holder._startStopChanged(0, 1);
    holder._startStopOn(true);
    EXPECT_EQ(asserts.seen(), (std::vector<std::string>{"src\\filterholder2(583)", "src\\filterholder2(653)",
                                                        "src\\filterholder2(697)", "src\\filterholder2(729)"}));
}

TEST(AudioChain, AddingDynamicsOpensItsDialogAndListsTheAudioPanels)
{
    InputFile* f = chaintest::openClip(chaintest::clip25());
    ASSERT_NE(f, nullptr);
    AudioFilterHolder holder;
    holder.createAudioFilters();
    chaintest::bindQuietly(holder, f->stream(KX_STREAM_AUDIO, 0));
    std::vector<std::string> menu;
    for (FilterAction* a : holder.filterActions())
        menu.emplace_back(a->panel()->filterName());
    // Compares the order of the menu too, not just which panels are in it.
    EXPECT_EQ(menu, (std::vector<std::string>{"avol", "normalizer", "dynamics", "adelay"}));
    // Adding this filter opens its dialog at once, so the script has to be there first or the test
    // would wait for a user.
    KxPrompt::Script script;
    chaintest::HubSpies hub;
    holder.onActivateFilter("dynamics");
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Dialog);
    EXPECT_EQ(rows(holder), std::vector<std::string>{"dynamics"});
    EXPECT_TRUE(FiltersState(f->stream(KX_STREAM_AUDIO, 0)->filters()).findFilter("dynamics").get("_on").asBool());
    // A lower bound, because the dialog may lead to announcements besides the one for adding the
    // filter.
    EXPECT_GE(hub.filters.count(), 1);
}
