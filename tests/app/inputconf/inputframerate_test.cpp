// The frame-rate override widget: presets from a stream's rate, the user's choices in the
// rate list and the value handed back.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "inputframerate.h"
#include "kxplugcore/any.h"

namespace {

// Exercises InputFramerate on its own, without dialog, stream or decoder. A test builds Widgets,
// presets the form with setFramerate(), works the controls mostly through key presses, and checks
// framerate(), which gives an invalid Any when there is nothing to store. The lists are empty
// until setFramerate() has run, so pick() has to come after it. The parameterised suite covers the
// presets, the plain tests the user's choices and the value handed back.
struct Widgets {
    InputFramerate widget;
    QComboBox* fps = nullptr;
    QComboBox* interlaced = nullptr;
    QLineEdit* fpsCustom = nullptr;
    QCheckBox* df = nullptr;

    // The controls stay owned by the form, and these are borrowed pointers into it. A name that is
    // not found leaves null, which the first test checks for.
    Widgets()
    {
        fps = widget.findChild<QComboBox*>(QStringLiteral("fps"));
        interlaced = widget.findChild<QComboBox*>(QStringLiteral("interlaced"));
        fpsCustom = widget.findChild<QLineEdit*>(QStringLiteral("fpsCustom"));
        df = widget.findChild<QCheckBox*>(QStringLiteral("df"));
    }
    // Picks the rate-list entry with this text the way the keyboard does (emits activated).
    void pick(const QString& text)
    {
        const int target = fps->findText(text);
        ASSERT_GE(target, 0) << text.toStdString();
        fps->setFocus();
        // Home gives a known start, then each Down moves one entry and activates it. The entries
        // in between are therefore activated as well: the way to Reset to original leads through
        // Custom.
        QTest::keyClick(fps, Qt::Key_Home);
        while (fps->currentIndex() < target)
            QTest::keyClick(fps, Qt::Key_Down);
        ASSERT_EQ(fps->currentText(), text);
    }
};

// Compares numerator and denominator, not the quotient, so 2997/100 would not pass for 30000/1001.
// The validity check comes first and ends the helper before the rate is read from an empty value.
void expectRate(const Any& value, int num, int den, int fieldOrder, bool dropFrame)
{
    ASSERT_TRUE(value.isValid());
    const KxFramerate& rate = value.asFramerate();
    EXPECT_EQ(rate.num(), num);
    EXPECT_EQ(rate.den(), den);
    EXPECT_EQ(rate.interlaced(), fieldOrder);
    EXPECT_EQ(rate.df(), dropFrame);
}

} // namespace

TEST(InputFramerate, FormAndListsEmptyUntilSet)
{
    Widgets w;
    // Ends the test before a control that was not found could be dereferenced.
    ASSERT_TRUE(w.fps && w.interlaced && w.fpsCustom && w.df);
    EXPECT_EQ(w.widget.windowTitle(), QStringLiteral("InputFramerate"));
    EXPECT_EQ(w.df->text(), QStringLiteral("Drop frame timecode"));
    EXPECT_EQ(w.fps->count(), 0);
    EXPECT_EQ(w.interlaced->count(), 0);
    // Nothing set: nothing to store.
    EXPECT_FALSE(w.widget.framerate().isValid());
}

TEST(InputFramerate, ListsHoldTheRatesAndFieldOrders)
{
    Widgets w;
    w.widget.setFramerate(KxFramerate(25, 1));
    const struct {
        const char* text;
        double data;
    } rates[] = {
        {"7.6", 7.6},
        {"9.1", 9.1},
        {"10", 10},
        {"12.5", 12.5},
        {"12.8", 12.8},
        {"15", 15},
        {"23.98", 23.976023976023978},
        {"24", 24},
        {"25", 25},
        {"29.97", 29.970029970029973},
        {"30", 30},
        {"48", 48},
        {"50", 50},
        {"59.94", 59.940059940059946},
        {"60", 60},
        {"Custom", -1},
        {"Reset to original", -2},
    };
    // Has to be an ASSERT, as the loop below indexes rates with the list's own count.
    ASSERT_EQ(w.fps->count(), int(std::size(rates)));
    for (int i = 0; i < w.fps->count(); ++i) {
        EXPECT_EQ(w.fps->itemText(i), QString::fromLatin1(rates[i].text));
        EXPECT_DOUBLE_EQ(w.fps->itemData(i).toDouble(), rates[i].data) << rates[i].text;
    }
    const char* orders[] = {"Progressive", "Interlaced, Top First", "Interlaced, Bottom First"};
    ASSERT_EQ(w.interlaced->count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w.interlaced->itemText(i), QString::fromLatin1(orders[i]));
        // The item data equals the row and is the field order number that KxFramerate uses.
        EXPECT_EQ(w.interlaced->itemData(i).toInt(), i);
    }
}

struct PresetCase {
    // Becomes part of the test name, where GoogleTest allows letters, digits and underscores.
    const char* name;
    KxFramerate rate;
    const char* current;
    // True in the two 29.97 cases; at 59.94 a drop-frame flag in the rate is not taken over.
    bool dfEnabled;
    bool dfChecked;
    bool customEnabled;
    const char* customText;
    // Row of the field order list; an unknown order such as 7 falls back to row 0, Progressive.
    int fieldOrderIndex;
};

class InputFrameratePreset : public ::testing::TestWithParam<PresetCase> {};

TEST_P(InputFrameratePreset, PresetsFromTheStreamRate)
{
    const PresetCase& c = GetParam();
    Widgets w;
    w.widget.setFramerate(c.rate);
    EXPECT_EQ(w.fps->currentText(), QString::fromLatin1(c.current));
    EXPECT_EQ(w.df->isEnabled(), c.dfEnabled);
    EXPECT_EQ(w.df->isChecked(), c.dfChecked);
    EXPECT_EQ(w.fpsCustom->isEnabled(), c.customEnabled);
    EXPECT_EQ(w.fpsCustom->text(), QString::fromLatin1(c.customText));
    EXPECT_EQ(w.interlaced->currentIndex(), c.fieldOrderIndex);
}

// The cases fence in the tolerance for matching a listed rate: 23976/1000 is about 0.00002 away
// from 24000/1001 and still selects 23.98, while 250002/10000 = 25.0002 is 0.0002 away from 25 and
// becomes Custom. A custom rate is written with six decimals, so 239/10 is displayed as 23.900000.
INSTANTIATE_TEST_SUITE_P(
    Rates, InputFrameratePreset,
    ::testing::Values(
        PresetCase{"ntsc_df", KxFramerate(30000, 1001, KxFramerate::Progressive, true), "29.97", true, true, false, "", 0},
        PresetCase{"ntsc_top", KxFramerate(30000, 1001, KxFramerate::TopFirst, false), "29.97", true, false, false, "", 1},
        PresetCase{"ntsc60_df", KxFramerate(60000, 1001, KxFramerate::Progressive, true), "59.94", false, false, false, "", 0},
        PresetCase{"film_bottom", KxFramerate(24000, 1001, KxFramerate::BottomFirst, false), "23.98", false, false, false, "", 2},
        PresetCase{"film_decimal", KxFramerate(23976, 1000), "23.98", false, false, false, "", 0},
        PresetCase{"low_rate", KxFramerate(76, 10), "7.6", false, false, false, "", 0},
        PresetCase{"unknown_order", KxFramerate(25, 1, 7, false), "25", false, false, false, "", 0},
        PresetCase{"custom", KxFramerate(239, 10, KxFramerate::TopFirst, false), "Custom", false, false, true, "23.900000", 1},
        PresetCase{"beyond_tolerance", KxFramerate(250002, 10000), "Custom", false, false, true, "25.000200", 0},
        PresetCase{"zero", KxFramerate(0, 1), "Custom", false, false, true, "0.000000", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The first case takes the longest way: 239/10 matches no entry, is written into the custom field
// as 23.900000, and must be turned back into 239/10 from that text.
TEST(InputFramerate, ConfirmingUnchangedGivesTheRateBack)
{
    const struct {
        KxFramerate rate;
        int num, den;
    } cases[] = {
        {KxFramerate(239, 10, KxFramerate::TopFirst, false), 239, 10},
        {KxFramerate(30000, 1001, KxFramerate::BottomFirst, true), 30000, 1001},
        {KxFramerate(24000, 1001, KxFramerate::Progressive, false), 24000, 1001},
        {KxFramerate(50, 1, KxFramerate::TopFirst, false), 50, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate.desc());
        Widgets w;
        w.widget.setFramerate(c.rate);
        expectRate(w.widget.framerate(), c.num, c.den, c.rate.interlaced(), c.rate.df());
    }
}

TEST(InputFramerate, DropFrameOnlyCountsFor2997)
{
    Widgets w;
    w.widget.setFramerate(KxFramerate(30000, 1001, KxFramerate::Progressive, true));
    // Another rate: the still checked box is disabled and no longer counts.
    w.pick(QStringLiteral("30"));
    EXPECT_FALSE(w.df->isEnabled());
    EXPECT_TRUE(w.df->isChecked());
    expectRate(w.widget.framerate(), 30, 1, 0, false);
    // Back at 29.97 the box is offered again and the user unchecks it.
    w.pick(QStringLiteral("29.97"));
    ASSERT_TRUE(w.df->isEnabled());
    expectRate(w.widget.framerate(), 30000, 1001, 0, true);
    QTest::keyClick(w.df, Qt::Key_Space);
    EXPECT_FALSE(w.df->isChecked());
    expectRate(w.widget.framerate(), 30000, 1001, 0, false);
    // Checks the box again, so the last comparison can tell whether it still counts.
    QTest::keyClick(w.df, Qt::Key_Space);
    // A disabled owner (the dialog's group) does not make the box count less.
    w.widget.setEnabled(false);
    // In Qt a child of a disabled parent reports isEnabled() as false, so the form must not judge
    // the box by that alone.
    expectRate(w.widget.framerate(), 30000, 1001, 0, true);
}

TEST(InputFramerate, FieldOrderChoiceIsReturned)
{
    Widgets w;
    w.widget.setFramerate(KxFramerate(25, 1));
    w.interlaced->setFocus();
    // End jumps to the last row, whose data is 2, the BottomFirst order.
    QTest::keyClick(w.interlaced, Qt::Key_End);
    expectRate(w.widget.framerate(), 25, 1, KxFramerate::BottomFirst, false);
}

TEST(InputFramerate, CustomReplacesBadTextWith25)
{
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"abc", "25.0"},
        {"0", "25.0"},
        {"-5", "25.0"},
        {"", "25.0"},
        {"inf", "25.0"},
        {"30.5", "30.5"},
        {"0.5", "0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        Widgets w;
        w.widget.setFramerate(KxFramerate(25, 1));
        EXPECT_FALSE(w.fpsCustom->isEnabled());
        // Filled in while the field is still disabled; the replacement takes place when Custom is
        // activated. Text that parses as a finite number above zero is kept, which is why 0.5
        // survives and inf does not.
        w.fpsCustom->setText(QString::fromLatin1(c.before));
        w.pick(QStringLiteral("Custom"));
        EXPECT_TRUE(w.fpsCustom->isEnabled());
        EXPECT_TRUE(w.interlaced->isEnabled());
        EXPECT_FALSE(w.df->isEnabled());
        EXPECT_EQ(w.fpsCustom->text(), QString::fromLatin1(c.after));
        // A listed rate disables the field again.
        w.pick(QStringLiteral("50"));
        EXPECT_FALSE(w.fpsCustom->isEnabled());
    }
}

TEST(InputFramerate, TypedCustomRate)
{
    // A typed decimal becomes a reduced fraction, 17.5 = 35/2, but 29.97 is recognised as the NTSC
    // rate and gives 30000/1001 instead of 2997/100.
    const struct {
        const char* typed;
        bool valid;
        int num, den;
    } cases[] = {
        {"12", true, 12, 1},
        {"29.97", true, 30000, 1001},
        {"17.5", true, 35, 2},
        {"abc", false, 0, 0},
        {"0", false, 0, 0},
        {"-3", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Widgets w;
        w.widget.setFramerate(KxFramerate(25, 1, KxFramerate::TopFirst, false));
        w.pick(QStringLiteral("Custom"));
        // Activating Custom has put 25.0 into the empty field, so it is selected first and the
        // typed text replaces it.
        w.fpsCustom->selectAll();
        QTest::keyClicks(w.fpsCustom, QString::fromLatin1(c.typed));
        // Makes sure that each key press got through, so the result below is judged on the
        // intended text.
        ASSERT_EQ(w.fpsCustom->text(), QString::fromLatin1(c.typed));
        const Any value = w.widget.framerate();
        if (c.valid)
            expectRate(value, c.num, c.den, KxFramerate::TopFirst, false); // no drop frame outside the 29.97 entry
        else
            EXPECT_FALSE(value.isValid());
    }
}

TEST(InputFramerate, ResetToOriginalIgnoresEverythingElse)
{
    Widgets w;
    w.widget.setFramerate(KxFramerate(30000, 1001, KxFramerate::TopFirst, true));
    w.pick(QStringLiteral("Reset to original"));
    EXPECT_FALSE(w.interlaced->isEnabled());
    EXPECT_FALSE(w.fpsCustom->isEnabled());
    EXPECT_FALSE(w.df->isEnabled());
    EXPECT_FALSE(w.widget.framerate().isValid());
    // Whatever the other fields hold.
    w.fpsCustom->setText(QStringLiteral("40"));
    // Forces the disabled controls into a state that would mean something for another entry, to
    // show that the reset entry alone decides.
    w.df->setEnabled(true);
    w.df->setChecked(true);
    EXPECT_FALSE(w.widget.framerate().isValid());
    // Any other entry brings the field order back.
    w.pick(QStringLiteral("25"));
    EXPECT_TRUE(w.interlaced->isEnabled());
    // The field order was disabled but not changed by the reset, so TopFirst from the original
    // preset is returned again.
    expectRate(w.widget.framerate(), 25, 1, KxFramerate::TopFirst, false);
}

TEST(InputFramerate, SecondSetFramerateStartsAfresh)
{
    Widgets w;
    w.widget.setFramerate(KxFramerate(239, 10));
    w.widget.setFramerate(KxFramerate(30000, 1001, KxFramerate::Progressive, true));
    // 15 rates plus Custom and Reset to original. Lists that were appended to and not refilled
    // would hold 34 and 6 entries.
    EXPECT_EQ(w.fps->count(), 17);
    EXPECT_EQ(w.interlaced->count(), 3);
    EXPECT_EQ(w.fps->currentText(), QStringLiteral("29.97"));
    // The first call selected Custom and enabled this field; the second has to undo that.
    EXPECT_FALSE(w.fpsCustom->isEnabled());
    EXPECT_TRUE(w.df->isChecked());
}
