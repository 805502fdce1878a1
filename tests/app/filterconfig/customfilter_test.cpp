// The panel of any engine filter module, on the test plug-in's filters: how it is listed,
// the parameters it sets on its filter, its place in the chain, its signals, a module the
// engine does not have, and filters that refuse the panel or describe no parameters.

#include <QComboBox>
#include <QTest>

#include "filterconfig_fixtures.h"
#include "kx_filter_fixtures.h"
#include "ui_customfilterwidget.h"

namespace {

using cfgtest::boxes;

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new cfgtest::Environment);

// Builds CustomFilterWidget panels by engine module name and compares three views of one state:
// the parameters on the panel's codec, the two place lists in its form, and the dictionary that
// store() fills. The constructor takes the module, the side, the place and an audio flag, and
// writes side and place to the filter. Later changes come from the form's lists, setFilterOn or
// restore, and signal spies check which of them are announced. Message boxes are caught by a
// KxPrompt script, which has to exist before the call that raises them.
const QString kHint = QStringLiteral("\n\nPlease use wrench icon on the right \nto open filter configure dialog.");

TEST(CustomPanel, IsListedUnderItsDescriptionWhenItsDisplayNameIsItsEngineName)
{
    struct Case {
        const char* module;
        int audio;
        QString listed;
        QString description;
    };
    // The two modules cover both outcomes: the video filter is listed by its description, while
    // the audio filter has a display name of its own, "Test Gain", which wins over the
    // description. The description label shows the engine's description in both cases.
    for (const Case& c : {Case{"testvfilter", 0, "Test video filter (inverts luma)", "Test video filter (inverts luma)"},
                          Case{"testafilter", 1, "Test Gain", "Test audio gain filter"}}) {
        SCOPED_TRACE(c.module);
        CustomFilterWidget panel(c.module, true, 1, nullptr, c.audio);
        EXPECT_EQ(panel.displayName(), c.listed);
        EXPECT_EQ(panel.form().description->text(), c.description + kHint);
        EXPECT_STREQ(panel.filterName(), c.module);
        EXPECT_FALSE(panel.isBuiltin());
    }
}

TEST(CustomPanel, PutsItsFilterOffInPreviewModeAtTheGivenPlace)
{
    struct Case {
        const char* module;
        bool front;
        int position;
        int audio;
        int previewMode;
        int positionIndex;
        int frontIndex;
    };
    // List indexes count from 0 and places from 1, so place 3 is index 2 and place 19 is the last
    // entry, index 18. Place 999 has no entry and gives index -1. The side list holds 1 at index 0
    // and 0 at index 1, so a true front selects index 0. Preview mode starts at 1 for video and 0
    // for audio.
    const Case cases[] = {
        {"testvfilter", true, 3, 0, 1, 2, 0},
        {"testafilter", false, 19, 1, 0, 18, 1},
        {"testvfilter", false, 999, 0, 1, -1, 1}, // no list entry; the filter keeps 999
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        CustomFilterWidget panel(c.module, c.front, c.position, nullptr, c.audio);
        KxCodec* f = panel.codec();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->getParam("_on"), Any(0));
        EXPECT_FALSE(panel.isFilterOn());
        EXPECT_EQ(f->getParam("_previewMode"), Any(c.previewMode));
        EXPECT_EQ(f->getParam("_position"), Any(c.position));
        EXPECT_EQ(f->getParam("_front"), Any(c.front ? 1 : 0));
        EXPECT_EQ(panel.form().position->currentIndex(), c.positionIndex);
        EXPECT_EQ(panel.form().front->currentIndex(), c.frontIndex);
        EXPECT_EQ(panel.form().position->count(), 19);
        EXPECT_EQ(panel.form().front->itemData(0), QVariant(1));
        EXPECT_EQ(panel.form().front->itemData(1), QVariant(0));
        EXPECT_TRUE(panel.form().positionGroup->isHidden());
        AnyDict state;
        // A filter that is off can still be stored, and place 999 comes out unchanged although the
        // list cannot show it.
        panel.store(state);
        EXPECT_EQ(state.get("name"), Any(c.module));
        EXPECT_EQ(state.get("_position"), Any(c.position));
    }
}

TEST(CustomPanel, AModuleTheEngineDoesNotHaveIsReported)
{
    // Both catchers must be in place before the panel is built, since the constructor itself makes
    // the report.
    cfgtest::AssertLog asserts;
    KxPrompt::Script script;
    CustomFilterWidget panel("no-such-filter", true, 1, nullptr, 0);
    EXPECT_EQ(asserts.positions, std::vector<std::string>{"src\\filterwidget(92)"});
    EXPECT_EQ(panel.codec(), nullptr);
    // The name becomes a placeholder instead of the requested module, so filterName() can be
    // compared even when codec() is null.
    EXPECT_STREQ(panel.filterName(), "N/A");
    EXPECT_FALSE(panel.isFilterOn());
    AnyDict state;
    panel.store(state);
    EXPECT_TRUE(state.empty());
    QSignalSpy on(&panel, &FilterWidget::filterOn), changed(&panel, &FilterWidget::filterChanged);
    // Without a codec both calls must do nothing: no signal is sent and the panel stays off.
    panel.setFilterOn(true);
    panel.restore(kxfix::filterState("testvfilter"));
    EXPECT_EQ(on.count() + changed.count(), 0);
    EXPECT_EQ(panel.form().position->count(), 0) << "the lists stay empty";
    EXPECT_TRUE(script.records().isEmpty());
}

TEST(CustomPanel, SwitchingAnnouncesOnlyAChangeOfState)
{
    CustomFilterWidget panel("testvfilter", true, 1, nullptr, 0);
    QSignalSpy on(&panel, &FilterWidget::filterOn), changed(&panel, &FilterWidget::filterChanged);
    // A new panel is off, so this asks for the state it already has and must stay silent. Of the
    // two calls with true below, only the first changes anything.
    panel.setFilterOn(false);
    EXPECT_EQ(on.count(), 0);
    panel.setFilterOn(true);
    panel.setFilterOn(true);
    ASSERT_EQ(on.count(), 1);
    // The second argument of filterOn carries the new state.
    EXPECT_EQ(on[0][1].toBool(), true);
    EXPECT_TRUE(panel.isFilterOn());
    EXPECT_EQ(changed.count(), 0);
}

TEST(CustomPanel, RestoreShowsThePlaceWithoutWritingItAgain)
{
    CustomFilterWidget panel("testvfilter", true, 1, nullptr, 0);
    QSignalSpy changed(&panel, &FilterWidget::filterChanged);
    // Attached before restore, so that it would catch a write made by the lists when their index
    // is set to show the restored place.
    kxfix::ParamRecorder rec(panel);
    panel.restore(kxfix::filterState("testvfilter", {{"_position", Any(7)}, {"_front", Any(0)}, {"count", Any(42)}}));
    EXPECT_EQ(panel.codec()->getParam("count"), Any(42));
    // Place 7 is entry 6, and side 0 is entry 1 of the side list.
    EXPECT_EQ(panel.form().position->currentIndex(), 6);
    EXPECT_EQ(panel.form().front->currentIndex(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(rec.writes.empty()) << "showing the place writes nothing";
}

TEST(CustomPanel, ChoosingAPlaceWritesItAndAnnouncesItWhileOn)
{
    CustomFilterWidget panel("testvfilter", true, 2, nullptr, 0);
    QSignalSpy changed(&panel, &FilterWidget::filterChanged);
    {
        kxfix::ParamRecorder rec(panel);
        panel.form().position->setCurrentIndex(4);
        // Moving one list writes both parameters, place first and then side, though only the place
        // has changed.
        EXPECT_EQ(kxfix::paramNames(rec.writes), (std::vector<std::string>{"_position", "_front"}));
    }
    // Index 4 stands for place 5. The filter takes it even while off; only the announcement waits
    // for a filter that is on.
    EXPECT_EQ(panel.codec()->getParam("_position"), Any(5));
    EXPECT_EQ(changed.count(), 0) << "an off filter changes no chain";
    panel.setFilterOn(true);
    panel.form().front->setCurrentIndex(1);
    EXPECT_EQ(panel.codec()->getParam("_front"), Any(0));
    EXPECT_EQ(changed.count(), 1);

    // A place outside the list stays in the filter when only the side changes.
    CustomFilterWidget far("testvfilter", true, 999, nullptr, 0);
    // The place list has no current entry here. Writing the side must therefore not put a value
    // from the list in place of 999.
    far.form().front->setCurrentIndex(1);
    EXPECT_EQ(far.codec()->getParam("_position"), Any(999));
    EXPECT_EQ(far.codec()->getParam("_front"), Any(0));
}

TEST(CustomPanel, ARefusedPlaceIsAlwaysReportedHoweverLongItsTexts)
{
    // The name has 600 characters (10 + 590) and the message below 1101 (8 + 1093). Both exceed
    // their limits of 512 and 1024, so the expected text shows each of them cut.
    const std::string name = "testrefuse" + std::string(590, 'x');
    KxPrompt::Script script;
    CustomFilterWidget panel(name.c_str(), false, 4, nullptr, 0);
    ASSERT_NE(panel.codec(), nullptr);
    // The two parameters are set independently: place 4 is accepted although side 0 is refused,
    // and the side remains 1.
    EXPECT_EQ(panel.codec()->getParam("_position"), Any(4));
    EXPECT_EQ(panel.codec()->getParam("_front"), Any(1)) << "the refused value is not set";
    const QString message = QStringLiteral("_front: ") + QString(1093, QLatin1Char('m'));
    const QString expected = QStringLiteral("Error in filter ") + QString::fromStdString(name).left(512) +
                             QStringLiteral(", ") + message.left(1024);
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, cfgtest::Kind::Information);
    EXPECT_EQ(script.records()[0].title, QStringLiteral("Invalid custom filter"));
    EXPECT_EQ(script.records()[0].text, expected);
    EXPECT_EQ(panel.form().position->currentIndex(), 3) << "construction went on";

    // The same box when the user moves the filter.
    script.clear();
    panel.form().front->setCurrentIndex(0);
    EXPECT_EQ(script.records().size(), 1);
}

TEST(CustomPanel, AFilterWithoutUsableDescriptionsCannotBeConfigured)
{
    struct Case {
        const char* module;
        std::vector<std::string> boxes;
    };
    // Entries have the form kind|title|text, as boxes() builds them. The filter with the bad
    // description raises two critical boxes first and then the same final notice as the one
    // without descriptions, so the order matters too.
    const std::string cannot = "information|Can not configure filter|Filter does not support configuration interface";
    const Case cases[] = {
        {"testbarefilter", {cannot}},
        {"testbaddesc",
         {"critical|Invalid param spec|parameter \"amount\": a slider needs a \"range\"",
          "critical|Invalid param spec|Filter error. Filter \"testbaddesc\" Error for \"amount\"", cannot}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        CustomFilterWidget panel(c.module, true, 1, nullptr, 0);
        AnyDict before;
        // Taken before configure(), to show that the failed attempt leaves the stored state as it
        // was, side and place included.
        panel.store(before);
        QSignalSpy changed(&panel, &FilterWidget::filterChanged);
        // Created after the panel, so that the list holds only what configure() raises.
        KxPrompt::Script script;
        panel.configure();
        EXPECT_EQ(boxes(script), c.boxes) << "and no dialog";
        EXPECT_EQ(changed.count(), 0);
        AnyDict after;
        panel.store(after);
        EXPECT_EQ(after, before);
    }
}

} // namespace
