// The filter chain holder: the FiltersState it collects from its panels and how it finds
// a panel by name.

#include <QPointer>

#include <memory>

#include <gtest/gtest.h>

#include "cropper/cropper.h"
#include "filterholder2/brightnessconfig.h"
#include "filterholder2/deinterlacer.h"
#include "filterholder2/flip.h"
#include "filterholder2/timecodeconfig.h"
#include "kx_filter_fixtures.h"

using kxfix::StatePanel;
using kxfix::TestHolder;

TEST(FilterHolder, GetStatePlacesEachPanelByKind)
{
    TestHolder holder;
    // The last argument of add() makes the panel a hidden one. Its state is off, so only being
    // hidden can keep it out of the first getState.
    StatePanel* hidden = holder.add(new StatePanel(kxfix::filterState("startstop-like", {{"_on", Any(0)}}), true), true);
    Flip* flip = holder.add(new Flip);
    holder.add(new Cropper);
    BrightnessConfig* bright = holder.add(new BrightnessConfig);
    holder.add(new StatePanel(AnyDict(), false)); // no "name": no state
    TimecodeConfig* timecode = holder.add(new TimecodeConfig);
    flip->setFilterOn(true);

    FiltersState state;
    holder.getState(state, false);
    EXPECT_FALSE(state.isSet("startstop-like")) << "hidden panels only when asked for";
    ASSERT_EQ(state.get("flipper").type(), Any::Dict);
    EXPECT_EQ(state.get("flipper").asDict().get("_on"), Any(1));
    ASSERT_EQ(state.get("cropper").type(), Any::Dict);
    EXPECT_EQ(state.get("cropper").asDict().get("_on"), Any(0)) << "every panel, on or off";
    EXPECT_FALSE(state.isSet("brightness")) << "a non-builtin panel goes among the custom filters";
    const AnyVector& custom = state.customFilters();
    // Three visible panels are not builtin, but the one without a name gives nothing, which leaves
    // brightness and timecode in the order they were added.
    ASSERT_EQ(custom.size(), 2) << "the panel without state is left out";
    EXPECT_EQ(custom[0].asDict().get("name"), Any("brightness"));
    EXPECT_EQ(custom[1].asDict().get("name"), Any("timecode"));
    // The expected dictionaries come from each panel's own store(), so the test shows that the
    // holder passes them on unchanged and does not depend on the panels' default values.
    AnyDict expectedBright;
    bright->store(expectedBright);
    EXPECT_EQ(custom[0].asDict(), expectedBright);
    AnyDict expectedTimecode;
    timecode->store(expectedTimecode);
    EXPECT_EQ(custom[1].asDict(), expectedTimecode);

    // A fresh state is used, so the hidden entry can only come from this call.
    FiltersState withHidden;
    holder.getState(withHidden, true);
    ASSERT_TRUE(withHidden.isSet("startstop-like"));
    EXPECT_EQ(withHidden.get("startstop-like").asDict(), kxfix::filterState("startstop-like", {{"_on", Any(0)}}));
    (void)hidden;

    // An empty holder still gives "customFilters".
    TestHolder empty;
    FiltersState none;
    empty.getState(none, true);
    ASSERT_TRUE(none.isSet("customFilters"));
    EXPECT_EQ(none.customFilters().size(), 0);
}

TEST(FilterHolder, FindFilterLooksAtHiddenPanelsFirstAndMatchesExactly)
{
    TestHolder holder;
    Flip* visible = holder.add(new Flip);
    StatePanel* hidden = holder.add(new StatePanel(kxfix::filterState("flipper"), true), true);
    Deinterlacer* dei = holder.add(new Deinterlacer);
    // Both panels answer to "flipper" and the hidden one was added later, so the order of adding
    // cannot explain the result.
    EXPECT_EQ(holder.findFilter("flipper"), hidden);
    EXPECT_EQ(holder.findFilter("deinterlace"), dei);
    // "flip" is only a prefix and "Flipper" differs in case; neither matches, and a null name
    // finds nothing.
    EXPECT_EQ(holder.findFilter("flip"), nullptr);
    EXPECT_EQ(holder.findFilter("Flipper"), nullptr);
    EXPECT_EQ(holder.findFilter(nullptr), nullptr);
    EXPECT_EQ(holder.menuFilters().size(), 2);
    EXPECT_EQ(holder.hiddenFilters().size(), 1);
    (void)visible;
}

TEST(FilterHolder, PanelsGoWithTheHolder)
{
    // The holder is on the heap so that it can be destroyed in mid-test. A QPointer turns null
    // when its object is deleted, which makes it possible to ask about one visible and one hidden
    // panel afterwards.
    auto holder = std::make_unique<TestHolder>();
    QPointer<FilterWidget> a = holder->add(new Flip);
    QPointer<FilterWidget> b = holder->add(new Cropper, true);
    holder.reset();
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());
}
