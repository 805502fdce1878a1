// MessageTip, DiscreteSpinbox and CheckedMsgBox, driven by key and mouse events offscreen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "kxprompt.h"
#include "widgets/checkedmsgbox.h"
#include "widgets/discretespinbox.h"
#include "widgets/messagetip.h"

namespace {

// The application is built on the first call and kept in a static, so a test can run alone or in
// any order. It must be called before a widget is made, because Qt allows no QWidget without a
// QApplication.
void ensureApp()
{
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
    // static rather than locals that end with the call.
    static int argc = 1;
    static char name[] = "test_app_widgets";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

// QAbstractSpinBox::lineEdit() is protected, so the inner editor is found as a child object.
// Callers use the result without a null check.
QLineEdit* edit(const QAbstractSpinBox& box)
{
    return box.findChild<QLineEdit*>();
}

// Reads the Active group by name, so the answer does not depend on whether the offscreen window is
// active or the box enabled.
QColor textColor(const DiscreteSpinbox& box)
{
    return edit(box)->palette().color(QPalette::Active, QPalette::Text);
}

std::vector<int> ints(const AnyVector& v)
{
    std::vector<int> out;
    for (const Any& a : v)
        out.push_back(a.asInt());
    return out;
}

// Builds the list of dictionaries that setValueList reads, the height being half the width: 720
// gives w 720 and h 360.
AnyVector sizes(const std::vector<int>& widths)
{
    AnyVector v;
    for (int w : widths)
        v.append(Any(AnyDict{{"w", w}, {"h", w / 2}}));
    return v;
}

// ---- MessageTip

TEST(MessageTip, SitsBelowItsControlAndShowsAndHides)
{
    ensureApp();
    QWidget control;
    control.setGeometry(100, 80, 200, 30);
    control.show();
    MessageTip tip(&control);
    EXPECT_EQ(tip.windowType(), Qt::ToolTip);
    EXPECT_EQ(tip.control(), &control);
    // The control is 30 high and the tip's corner lies 21 below its top, so the tip starts over
    // the control's last 9 rows.
    EXPECT_EQ(tip.pos(), control.mapToGlobal(QPoint(0, 0)) + QPoint(2, 21));
    EXPECT_FALSE(tip.isVisible());

    tip.setTipText(QStringLiteral("Value must be <= 720"));
    EXPECT_EQ(tip.text(), QStringLiteral("Value must be <= 720"));
    // Setting the text must already have resized the tip, as it has not been shown yet.
    EXPECT_GE(tip.width(), tip.sizeHint().width() + 1);
    EXPECT_GE(tip.height(), tip.sizeHint().height());
    tip.show();
    EXPECT_TRUE(tip.isVisible());
    tip.grab(); // paints: panel, then the text
    tip.hide();
    EXPECT_FALSE(tip.isVisible());
}

// ---- DiscreteSpinbox: value lists

TEST(DiscreteSpinbox, ListKeepsDistinctValuesInFirstSeenOrderAndWrapsWhenStepping)
{
    ensureApp();
    DiscreteSpinbox box;
    EXPECT_EQ(box.objectName(), QStringLiteral("DiscreteSpinboxClass"));
    box.show();
    // The third argument picks the current value. The limits checked below come from the list
    // itself, its smallest and largest entries.
    box.setValueList(sizes({720, 704, 720, 352}), "w", 704);
    EXPECT_TRUE(box.isListMode());
    EXPECT_EQ(ints(box.valueList()), (std::vector<int>{720, 704, 352}));
    EXPECT_EQ(box.minimum(), 352);
    EXPECT_EQ(box.maximum(), 720);
    EXPECT_EQ(box.value(), 704);
    // Read-only, so typing cannot bring in a value that the list lacks.
    EXPECT_TRUE(edit(box)->isReadOnly());

    // Up moves towards the front of the list and goes round at either end.
    struct Step {
        Qt::Key key;
        int expected;
    };
    // Traced over {720, 704, 352} from 704 at index 1: up goes to index 0, wraps to 2 and returns
    // to 1; down then goes to 2, wraps to 0 and returns to 1.
    const Step steps[] = {
        {Qt::Key_Up, 720},
        {Qt::Key_Up, 352},
        {Qt::Key_Up, 704},
        {Qt::Key_Down, 352},
        {Qt::Key_Down, 720},
        {Qt::Key_Down, 704},
    };
    for (const Step& s : steps) {
        QTest::keyClick(&box, s.key);
        EXPECT_EQ(box.value(), s.expected) << (s.key == Qt::Key_Up ? "up" : "down");
    }

    // A value not in the list steps to the end of the list.
    box.setValue(500);
    // 500 lies between the limits 352 and 720, so setValue does not clamp it and the step really
    // starts from an unlisted value.
    box.stepBy(1);
    EXPECT_EQ(box.value(), 352);

    // The other key of the same dictionaries.
    box.setValueList(sizes({720, 704, 720, 352}), "h", 352);
    // The halves are 360, 352, 360 and 176, and the repeated 360 is dropped.
    EXPECT_EQ(ints(box.valueList()), (std::vector<int>{360, 352, 176}));

    box.clearValueList();
    EXPECT_FALSE(box.isListMode());
    EXPECT_TRUE(box.valueList().empty());
    EXPECT_FALSE(edit(box)->isReadOnly());
    EXPECT_FALSE(box.wrapping());
    // The list had set the limits to 352 and 720; a range of the test's own makes 10 a permitted
    // value.
    box.setRange(0, 1000);
    box.setValue(10);
    QTest::keyClick(&box, Qt::Key_Up);
    // Without a list, up adds one again instead of moving through entries.
    EXPECT_EQ(box.value(), 11);
}

TEST(DiscreteSpinbox, EmptyOrMalformedListsDoNotBreakStepping)
{
    ensureApp();
    DiscreteSpinbox box;
    AnyVector odd = sizes({640});
    odd.append(Any(5));                                   // not a dictionary
    odd.append(Any(AnyDict{{"h", 100}}));                 // no "w"
    odd.append(Any(AnyDict{{"w", std::string("wide")}})); // text, no number
    box.setValueList(odd, "w", 640);
    EXPECT_EQ(ints(box.valueList()), (std::vector<int>{640}));
    // With a single entry both neighbours are the entry itself, so a step wraps back to 640.
    box.stepBy(1);
    EXPECT_EQ(box.value(), 640);

    box.setValueList(AnyVector(), "w", 3);
    EXPECT_TRUE(box.valueList().empty());
    // The value is read here instead of assuming the requested 3, since the point is that stepping
    // through an empty list leaves it alone.
    const int before = box.value();
    box.stepBy(1);
    box.stepBy(-1);
    EXPECT_EQ(box.value(), before);
}

// ---- DiscreteSpinbox: typed values

struct TypedCase {
    // Becomes part of the test's name through the generator below, so it must be unique and hold
    // just letters, digits or underscores.
    const char* name;
    int minimum, maximum, multiple, start;
    const char* typed;
    const char* message; // empty: accepted
    // Fills %1 in the message; not read when the message is empty.
    int messageArg;
    // The value after Enter, once a wrong entry has been put right.
    int final;
};

class TypedValues : public ::testing::TestWithParam<TypedCase> {};

// Types a text over the start value, checks the warning while the text stands, then presses Enter
// and checks the corrected value and that the warning has gone.
TEST_P(TypedValues, AreMarkedAndPutRightWhenLeavingTheField)
{
    ensureApp();
    const TypedCase& c = GetParam();
    DiscreteSpinbox box;
    box.setRange(c.minimum, c.maximum);
    box.setMultiple(c.multiple);
    box.setValueCheck(true);
    box.setValue(c.start);
    box.show();
    // With the old text selected the first key replaces it; otherwise the digits would be added to
    // the start value.
    edit(box)->selectAll();
    QTest::keyClicks(&box, QString::fromLatin1(c.typed));
    // A wrong text has to stay in the field to be marked. If validate() answered Invalid, the spin
    // box would refuse the key and the text would differ.
    EXPECT_EQ(edit(box)->text(), QString::fromLatin1(c.typed));

    MessageTip* tip = box.messageTip();
    if (*c.message) {
        ASSERT_NE(tip, nullptr);
        EXPECT_TRUE(tip->isVisible());
        EXPECT_EQ(tip->text(), QString::fromLatin1(c.message).arg(c.messageArg));
        EXPECT_EQ(textColor(box), QColor(Qt::red));
    } else {
        // The tip may not have been created at all, so a null pointer counts as hidden.
        EXPECT_TRUE(!tip || !tip->isVisible());
        EXPECT_EQ(textColor(box), QColor(Qt::black));
    }

    QTest::keyClick(&box, Qt::Key_Enter); // editing finished
    EXPECT_EQ(box.value(), c.final);
    EXPECT_TRUE(!box.messageTip() || !box.messageTip()->isVisible());
    EXPECT_EQ(textColor(box), QColor(Qt::black));
}

// 721 falls to the maximum 720, 100 becomes 96 (6 times 16), and 5 rises to the minimum 16.
// Letters get the minimum's message but bring back the start value 500, not 1. 480 is 30 times 16
// and stays.
INSTANTIATE_TEST_SUITE_P(
    DiscreteSpinbox, TypedValues,
    ::testing::Values(
        TypedCase{"AboveMaximum", 1, 720, 1, 100, "721", "Value must be <= %1", 720, 720},
        TypedCase{"NotAMultiple", 16, 1920, 16, 64, "100", "Value must be multiple of %1", 16, 96},
        TypedCase{"BelowMinimum", 16, 1920, 16, 64, "5", "Value must be >= %1", 16, 16},
        TypedCase{"Letters", 1, 720, 1, 500, "abc", "Value must be >= %1", 1, 500},
        TypedCase{"Good", 16, 1920, 16, 64, "480", "", 0, 480}),
    [](const ::testing::TestParamInfo<TypedCase>& i) { return std::string(i.param.name); });

TEST(DiscreteSpinbox, AValueCorrectedWhileTypingIsKept)
{
    ensureApp();
    DiscreteSpinbox box;
    box.setRange(1, 720);
    box.setValueCheck(true);
    box.setValue(100);
    box.show();
    edit(box)->selectAll();
    QTest::keyClicks(&box, QStringLiteral("721"));
    ASSERT_NE(box.messageTip(), nullptr);
    EXPECT_TRUE(box.messageTip()->isVisible());
    // Leaves "72", which is in range, so the tip must go at once and not wait for Enter. The final
    // value is then 72, neither the start value 100 nor the maximum 720.
    QTest::keyClick(&box, Qt::Key_Backspace);
    EXPECT_FALSE(box.messageTip()->isVisible());
    QTest::keyClick(&box, Qt::Key_Enter);
    EXPECT_EQ(box.value(), 72);
    // A second finish without typing changes nothing.
    QTest::keyClick(&box, Qt::Key_Enter);
    EXPECT_EQ(box.value(), 72);
}

TEST(DiscreteSpinbox, LettersAreNeverAValueEvenWhereZeroIsAllowed)
{
    ensureApp();
    DiscreteSpinbox box;
    // Zero is in range on purpose: a failed conversion of letters also yields 0, so a check on the
    // number alone would accept "xy".
    box.setRange(0, 100);
    box.setValueCheck(true);
    box.setValue(42);
    QString text = QStringLiteral("xy");
    int pos = 2;
    // Leaves open whether the answer is Intermediate or Invalid.
    EXPECT_NE(box.validate(text, pos), QValidator::Acceptable);
    text = QStringLiteral("0");
    EXPECT_EQ(box.validate(text, pos), QValidator::Acceptable);
}

TEST(DiscreteSpinbox, MultipleBelowOneCountsAsOne)
{
    ensureApp();
    DiscreteSpinbox box;
    box.setRange(0, 100);
    box.setValueCheck(true);
    // A multiple of 0 would have no defined remainder, so it is stored as 1, and 37 then passes as
    // a multiple of 1.
    box.setMultiple(0);
    EXPECT_EQ(box.multipleOf(), 1);
    QString text = QStringLiteral("37");
    int pos = 2;
    EXPECT_EQ(box.validate(text, pos), QValidator::Acceptable);
}

TEST(DiscreteSpinbox, WithoutValueCheckTheSpinBoxRulesApply)
{
    ensureApp();
    DiscreteSpinbox box;
    box.setRange(0, 720);
    // 100 is no multiple of 16, yet it is accepted, because the multiple counts only while the
    // value check is on. No tip is created either.
    box.setMultiple(16);
    QString text = QStringLiteral("100");
    int pos = 3;
    EXPECT_EQ(box.validate(text, pos), QValidator::Acceptable);
    EXPECT_EQ(box.messageTip(), nullptr);
}

// The value check colours the text it judges while the box can be edited; a disabled box
// keeps the style's disabled text, as any disabled spin box, whichever value was checked.
TEST(DiscreteSpinbox, ADisabledBoxKeepsTheDisabledLook)
{
    ensureApp();
    QWidget parent;
    DiscreteSpinbox box(&parent);
    QSpinBox plain(&parent);
    // Equal sizes and a shared parent let the two boxes be compared pixel by pixel, and disabled
    // with one call.
    for (QAbstractSpinBox* b : {static_cast<QAbstractSpinBox*>(&box), static_cast<QAbstractSpinBox*>(&plain)})
        b->resize(120, 24);
    box.setRange(0, 720);
    box.setValueCheck(true);
    box.setMultiple(2);
    plain.setRange(0, 720);
    const QColor disabledText = edit(plain)->palette().color(QPalette::Disabled, QPalette::Text);
    // One good value, one that is no multiple of 2 and one that is no number, so that both
    // outcomes of the check have set their colour.
    for (const char* typed : {"352", "351", "x"}) {
        edit(box)->selectAll();
        QTest::keyClicks(edit(box), QString::fromLatin1(typed));
        EXPECT_NE(textColor(box), disabledText) << typed << ": an edited value is coloured";
        // The check may colour the groups used while editing, but a colour put into the Disabled
        // group would show once the box is disabled.
        EXPECT_EQ(edit(box)->palette().color(QPalette::Disabled, QPalette::Text), disabledText) << typed;
    }
    // Both boxes get the same value, so a difference between the images can come only from the way
    // they are drawn.
    box.setValue(352);
    plain.setValue(352);
    parent.setEnabled(false);
    EXPECT_TRUE(box.grab().toImage() == plain.grab().toImage()) << "drawn unlike a plain disabled spin box";
}

TEST(DiscreteSpinbox, ContextMenuOnlyWithAMenu)
{
    ensureApp();
    DiscreteSpinbox box;
    box.show();
    QContextMenuEvent none(QContextMenuEvent::Mouse, QPoint(2, 2), box.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&box, &none);
    // An ignored event lets Qt offer it to the parent widget.
    EXPECT_FALSE(none.isAccepted());

    QMenu menu;
    menu.addAction(QStringLiteral("Reset"));
    box.setMenu(&menu);
    bool shown = false;
    // Queued before the event is sent, because the menu runs its own event loop inside sendEvent.
    // The timer fires in that loop, notes that the menu is open and closes it; without the close
    // the call would not return.
    QTimer::singleShot(0, &menu, [&] {
        shown = menu.isVisible();
        menu.close();
    });
    QContextMenuEvent withMenu(QContextMenuEvent::Mouse, QPoint(2, 2), box.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&box, &withMenu);
    EXPECT_TRUE(withMenu.isAccepted());
    EXPECT_TRUE(shown);
}

// ---- CheckedMsgBox

TEST(CheckedMsgBox, ButtonsArgumentGivesTheStandardButtons)
{
    ensureApp();
    struct Case {
        int buttons;
        QMessageBox::StandardButtons expected;
        QMessageBox::StandardButton escape;
    };
    // 1 gives Yes and No, 2 gives Ok, and other numbers give no standard button. NoButton in the
    // last column means that the escape button is not checked.
    const Case cases[] = {
        {1, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton},
        {2, QMessageBox::Ok, QMessageBox::Ok},
        {0, QMessageBox::NoButton, QMessageBox::NoButton},
        {7, QMessageBox::NoButton, QMessageBox::NoButton},
    };
    for (const Case& c : cases) {
        CheckedMsgBox box(QMessageBox::Warning, QStringLiteral("Title"), QStringLiteral("Text"),
                          QStringLiteral("Do not show this warning again"), c.buttons, c.buttons == 2);
        EXPECT_EQ(box.standardButtons(), c.expected) << c.buttons;
        EXPECT_EQ(box.isChecked(), c.buttons == 2) << c.buttons;
        EXPECT_EQ(box.checkBox()->text(), QStringLiteral("Do not show this warning again"));
        // The check box is one of the message box's own buttons and has a role, though
        // standardButtons() does not list it.
        EXPECT_EQ(box.buttonRole(box.checkBox()), QMessageBox::YesRole);
        if (c.escape != QMessageBox::NoButton) {
            EXPECT_EQ(box.escapeButton(), box.button(c.escape)) << c.buttons;
        }
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Title"));
        EXPECT_EQ(box.parentWidget(), nullptr);
    }
}

TEST(CheckedMsgBox, CheckBoxOnlyTogglesAndEscapeClosesThroughOk)
{
    ensureApp();
    CheckedMsgBox box(QMessageBox::Information, QStringLiteral("Update"), QStringLiteral("Text"),
                      QStringLiteral("Check for latest version on start."), 2, false);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(box.checkBox(), Qt::LeftButton);
    EXPECT_TRUE(box.isChecked());
    EXPECT_TRUE(box.isVisible());
    QTest::mouseClick(box.checkBox(), Qt::LeftButton);
    EXPECT_FALSE(box.isChecked());
    EXPECT_TRUE(box.isVisible());
    // A click on a message box button normally closes the box and is recorded as the answer; the
    // check box must do neither.
    EXPECT_EQ(box.clickedButton(), nullptr);

    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }, 2000));
    EXPECT_EQ(box.clickedButton(), box.button(QMessageBox::Ok));
}

TEST(CheckedMsgBox, AskedThroughThePromptLayerKeepsTheCheckState)
{
    ensureApp();
    struct Case {
        bool startChecked;
        bool userToggles;
        QMessageBox::StandardButton answer;
    };
    // The four pairs of start state and toggle; the answer varies too, to show that it comes back
    // unchanged.
    const Case cases[] = {
        {false, true, QMessageBox::Yes},
        {true, false, QMessageBox::No},
        {true, true, QMessageBox::Yes},
        {false, false, QMessageBox::No},
    };
    for (const Case& c : cases) {
        // A new script for each case, so its records hold just the one request counted below.
        KxPrompt::Script script;
        script.setFallback([&](const KxPrompt::Request& r) {
            EXPECT_EQ(r.kind, KxPrompt::Kind::Dialog);
            auto* box = static_cast<CheckedMsgBox*>(r.dialog);
            // The click happens while the box is being asked, as a user's would, before the answer
            // is given.
            if (c.userToggles)
                box->checkBox()->click();
            KxPrompt::Answer a;
            a.result = c.answer;
            return a;
        });
        CheckedMsgBox box(QMessageBox::Question, QStringLiteral("Overwrite"), QStringLiteral("Replace it?"),
                          QStringLiteral("Remember my decision"), 1, c.startChecked);
        EXPECT_EQ(box.ask(), int(c.answer));
        // The final state is the start state flipped by a toggle: checked and toggled ends
        // unchecked, checked and left alone stays checked.
        EXPECT_EQ(box.isChecked(), c.startChecked != c.userToggles);
        ASSERT_EQ(script.records().size(), 1);
        EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Dialog);
        EXPECT_EQ(script.records()[0].title, QStringLiteral("Overwrite"));
    }
    // A scripted answer without interaction leaves the box as it started.
    KxPrompt::Script script;
    script.pushResult(QMessageBox::Yes);
    CheckedMsgBox box(QMessageBox::Question, QStringLiteral("T"), QStringLiteral("X"),
                      QStringLiteral("Remember my decision"), 1, true);
    EXPECT_EQ(box.ask(), int(QMessageBox::Yes));
    EXPECT_TRUE(box.isChecked());
}

} // namespace
