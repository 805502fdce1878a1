// The flip, deinterlace, brightness and timecode panels on the engine's own filters: what
// they write (names, kinds, order), what they show, and the signals they give.

#include <QSignalSpy>
#include <QTest>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filterholder2/brightnessconfig.h"
#include "filterholder2/deinterlacer.h"
#include "filterholder2/flip.h"
#include "filterholder2/timecodeconfig.h"
#include "kx_filter_fixtures.h"
#include "ui_brightnessconfig.h"
#include "ui_deinterlacer.h"
#include "ui_timecodeconfig.h"

namespace {

using Writes = KxCodec::ParamLog;
using Recorder = kxfix::ParamRecorder;
using kxfix::paramNames;

// A panel's state with some parameters laid over it.
AnyDict stateOf(FilterWidget& panel, const AnyDict& params)
{
    // Storing first gives a complete state, and the update then replaces just the named keys, so a
    // restore with the result differs from the present state in those keys alone. With empty
    // `params` it is the panel's own state handed back.
    AnyDict d;
    panel.store(d);
    d.update(params);
    return d;
}

} // namespace

// ------------------------------------------------------------------ flip

TEST(FlipPanel, RestoringOnTurnsItOnWithOneChange)
{
    Flip panel;
    ASSERT_NE(panel.codec(), nullptr);
    EXPECT_EQ(panel.codec()->getParam("_on"), Any(0));
    EXPECT_EQ(panel.displayName(), QStringLiteral("Flip Image"));
    EXPECT_STREQ(panel.filterName(), "flipper");
    EXPECT_TRUE(panel.isBuiltin());
    // The spies are attached after construction, so signals given while the panel was being built
    // are not in the counts.
    QSignalSpy changed(&panel, &FilterWidget::filterChanged), on(&panel, &FilterWidget::filterOn);
    panel.restore(stateOf(panel, {{"_on", Any(1)}}));
    EXPECT_TRUE(panel.isFilterOn());
    EXPECT_EQ(changed.count(), 1);
    // Switching writes "_on" and says so, also when nothing changes.
    Recorder rec(panel);
    // The restore above left the filter on, so this call sets a value already there, and the
    // recorder still expects its write.
    panel.setFilterOn(true);
    panel.setFilterOn(false);
    EXPECT_EQ(rec.writes, (Writes{{"_on", Any(1)}, {"_on", Any(0)}}));
    // The spy is not cleared in this test: one signal from the restore plus one for each
    // `setFilterOn` call makes 3.
    EXPECT_EQ(changed.count(), 3);
    // `filterOn` stays silent when the filter is switched from code, whether by `restore` or by
    // `setFilterOn`.
    EXPECT_EQ(on.count(), 0);
    EXPECT_FALSE(panel.isFilterOn());
}

// ------------------------------------------------------------------ deinterlace

TEST(DeinterlacerPanel, ANewPanelKeepsTheTopFieldAndIsDisabled)
{
    Deinterlacer panel;
    ASSERT_NE(panel.codec(), nullptr);
    EXPECT_EQ(panel.codec()->getParam("_on"), Any(0));
    EXPECT_EQ(panel.codec()->getParam("deinterlace"), Any("top"));
    EXPECT_FALSE(panel.form().type->isEnabled());
    EXPECT_EQ(panel.displayName(), QStringLiteral("Deinterlacing"));
    const char* const texts[] = {"Keep top field", "Keep bottom field", "Reverse fields", "Bob and merge"};
    ASSERT_EQ(panel.form().type->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(panel.form().type->itemText(i), QString::fromLatin1(texts[i]));
}

TEST(DeinterlacerPanel, MethodsSwitchingAndRestore)
{
    Deinterlacer panel;
    QSignalSpy changed(&panel, &FilterWidget::filterChanged);
    panel.setFilterOn(true);
    // The call is repeated on purpose: the second one changes no state but must still be
    // announced.
    panel.setFilterOn(true);
    EXPECT_EQ(changed.count(), 2) << "also when the state does not change";
    EXPECT_TRUE(panel.form().type->isEnabled());

    // The position in this array is the list index, so it has to keep the order of the item texts
    // checked in the test above.
    const char* const values[] = {"top", "bottom", "reverse", "bob"};
    // A combo box signals only when its index really changes. The list starts at 0, so 0 comes
    // last and each step is a true move. Ending at 0 also makes the later restore of "reverse" a
    // visible change to index 2.
    for (int i : {3, 1, 2, 0}) {
        // A fresh recorder for each step holds that step's writes alone, so one selection must
        // give exactly one write.
        Recorder rec(panel);
        changed.clear();
        panel.form().type->setCurrentIndex(i);
        EXPECT_EQ(rec.writes, (Writes{{"deinterlace", Any(values[i])}}));
        EXPECT_EQ(changed.count(), 1);
    }

    panel.setFilterOn(false);
    EXPECT_FALSE(panel.form().type->isEnabled());
    // A restored "_on" 1 enables the list and selects the method.
    changed.clear();
    // The state is taken while the filter is off and the method is "top", so both overlaid keys
    // differ from what the panel holds, yet a single change signal is expected.
    panel.restore(stateOf(panel, {{"_on", Any(1)}, {"deinterlace", Any("reverse")}}));
    EXPECT_TRUE(panel.form().type->isEnabled());
    EXPECT_EQ(panel.form().type->currentIndex(), 2);
    EXPECT_EQ(changed.count(), 1);

    // An unknown method: "Keep top field", and "top" in the filter.
    panel.form().type->setCurrentIndex(0);
    // Selecting index 0 just before gives its own signal, which must not be counted with the
    // restore.
    changed.clear();
    panel.restore(stateOf(panel, {{"deinterlace", Any("xyz")}}));
    EXPECT_EQ(panel.form().type->currentIndex(), 0);
    // The unknown text must not stay in the filter either: after the restore the list and the
    // parameter agree again.
    EXPECT_EQ(panel.codec()->getParam("deinterlace"), Any("top"));
    EXPECT_EQ(changed.count(), 1);
}

// ------------------------------------------------------------------ brightness

TEST(BrightnessPanel, SlidersMapToParametersAndTexts)
{
    BrightnessConfig panel;
    ASSERT_NE(panel.codec(), nullptr);
    EXPECT_EQ(panel.displayName(), QStringLiteral("Brightness/Contrast/Gamma"));
    EXPECT_FALSE(panel.isBuiltin());
    EXPECT_EQ(panel.codec()->getParam("_on"), Any(0));
    EXPECT_EQ(panel.form().brightness->maximum(), 100);
    EXPECT_EQ(panel.form().brightnessText->text(), QStringLiteral("0"));
    // The slider runs from 0 to 100 with its neutral point at 50, and the value is slider / 50 -
    // 1: 75 gives 0.5 and 0 gives -1.0. The texts are pinned as shown: 1.0 and 0.0 appear without
    // decimals, the others with three.
    const struct {
        int slider;
        double value;
        const char* text;
    } cases[] = {{75, 0.5, "0.500"}, {0, -1.0, "-1.000"}, {100, 1.0, "1"}, {50, 0.0, "0"}};
    for (const auto& c : cases) {
        // Setting a slider to the value it already has gives no signal, so the slider is first
        // moved elsewhere: to 49 when the case is 50, otherwise to 50. This happens before the
        // recorder and the spies exist and so is not counted.
        panel.form().contrast->setValue(c.slider == 50 ? 49 : 50);
        Recorder rec(panel);
        QSignalSpy params(&panel, &FilterWidget::filterParamsChanged), changed(&panel, &FilterWidget::filterChanged);
        panel.form().contrast->setValue(c.slider);
        // Moving one slider writes all three parameters in this fixed order, which is why index 1
        // below is the contrast.
        EXPECT_EQ(paramNames(rec.writes), (std::vector<std::string>{"brightness", "contrast", "gamma"})) << c.slider;
        EXPECT_EQ(rec.writes[1].second, Any(c.value));
        EXPECT_EQ(panel.form().contrastText->text(), QString::fromLatin1(c.text));
        ASSERT_EQ(params.count(), 1);
        // A slider move is announced through `filterParamsChanged` alone; `filterChanged` is left
        // to restoring, resetting and switching.
        EXPECT_EQ(changed.count(), 0);
        // The parameters travel as the second argument of the signal.
        const AnyDict d = params.at(0).at(1).value<AnyDict>();
        std::set<std::string> keys;
        for (const auto& [k, v] : d)
            keys.insert(k);
        // The set is compared as a whole, so an extra key such as "_on" in the message would fail
        // the test.
        EXPECT_EQ(keys, (std::set<std::string>{"brightness", "contrast", "gamma", "_filterName_"}));
        EXPECT_EQ(d.get("contrast"), Any(c.value));
        EXPECT_EQ(d.get("_filterName_"), Any("brightness"));
    }
}

TEST(BrightnessPanel, RestoreAndResetAnnounceAChangeOnly)
{
    BrightnessConfig panel;
    QSignalSpy params(&panel, &FilterWidget::filterParamsChanged), changed(&panel, &FilterWidget::filterChanged);
    // Values go back to the sliders by (value + 1) * 50, rounded: 0.25 gives 62.5 and so 63, while
    // -0.34 gives 33. The text keeps the restored 0.250, not the 0.260 that position 63 would
    // stand for.
    panel.restore(stateOf(panel, {{"brightness", Any(0.25)}, {"gamma", Any(-0.34)}}));
    EXPECT_EQ(panel.form().brightness->value(), 63);
    EXPECT_EQ(panel.form().brightnessText->text(), QStringLiteral("0.250"));
    EXPECT_EQ(panel.form().gamma->value(), 33);
    EXPECT_EQ(panel.form().gammaText->text(), QStringLiteral("-0.340"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(params.count(), 0);

    Recorder rec(panel);
    changed.clear();
    QTest::mouseClick(panel.form().reset, Qt::LeftButton);
    // The reset moves several sliders but must write each parameter once, not all three again for
    // every slider that moves.
    EXPECT_EQ(rec.writes, (Writes{{"brightness", Any(0.0)}, {"contrast", Any(0.0)}, {"gamma", Any(0.0)}}));
    for (QSlider* s : {panel.form().brightness, panel.form().contrast, panel.form().gamma})
        EXPECT_EQ(s->value(), 50);
    EXPECT_EQ(panel.form().gammaText->text(), QStringLiteral("0"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(params.count(), 0);
    // Switching on leaves the sliders as they were.
    panel.setFilterOn(true);
    EXPECT_TRUE(panel.isFilterOn());
    EXPECT_TRUE(panel.form().brightness->isEnabled());
}

// ------------------------------------------------------------------ timecode

TEST(TimecodePanel, OneSwitchWritesTheModeOnce)
{
    TimecodeConfig panel;
    ASSERT_NE(panel.codec(), nullptr);
    EXPECT_EQ(panel.displayName(), QStringLiteral("Timecode"));
    EXPECT_FALSE(panel.isBuiltin());
    EXPECT_TRUE(panel.form().timecode->isChecked()) << "the filter's own mode";
    QSignalSpy changed(&panel, &FilterWidget::filterChanged);
    {
        Recorder rec(panel);
        // The click goes through the button as a user's would, and must give one write and one
        // signal for the whole switch.
        panel.form().frameNumber->click();
        EXPECT_EQ(rec.writes, (Writes{{"mode", Any("Frame Number")}}));
        EXPECT_EQ(changed.count(), 1);
    }
    // A filter that renders frame numbers shows them and the panel sends nothing.
    TimecodeConfig other;
    // The mode is set on the codec directly, before the recorder is attached, so `rec` sees only
    // what the restore causes.
    other.codec()->setParam("mode", Any("Frame Number"));
    Recorder rec(other);
    QSignalSpy otherChanged(&other, &FilterWidget::filterChanged);
    other.restore(stateOf(other, {}));
    EXPECT_TRUE(other.form().frameNumber->isChecked());
    // Showing the mode must not echo it back to the filter, although the restore is still
    // announced once.
    EXPECT_TRUE(rec.writes.empty());
    EXPECT_EQ(otherChanged.count(), 1);

    // Restoring "Timecode" checks that button, with one change.
    changed.clear();
    // The click above left this panel on "Frame Number", so the restore really has to move the
    // choice.
    panel.restore(stateOf(panel, {{"mode", Any("Timecode")}}));
    EXPECT_TRUE(panel.form().timecode->isChecked());
    EXPECT_EQ(changed.count(), 1);
}
