// The create-preset dialog: the colour and the OK state that the user's edits of the name
// give, against the caller's reserved and user names.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include <string>
#include <vector>

#include "createpreset.h"
#include "kx_qt_print.h"

namespace {

// Drives the dialog with simulated key presses, because the name check depends on edits and not on
// the text the dialog opens with. Small helpers find the name box and the OK button by object name
// and read the text colour, which are what most checks compare. The name lists are handed over by
// pointer, so each test keeps them alive longer than the dialog, or passes null for no list. One
// test shows the dialog and sends its keys to the window, which brings focus and selection into
// play.
QLineEdit* nameEdit(CreatePreset& d)
{
    return d.findChild<QLineEdit*>("presetName");
}

QPushButton* okButton(CreatePreset& d)
{
    auto* box = d.findChild<QDialogButtonBox*>("buttonBox");
    return box ? box->button(QDialogButtonBox::Ok) : nullptr;
}

// The colour group is named outright, so the result does not depend on whether the dialog's window
// is active.
QColor textColour(QLineEdit* e)
{
    return e->palette().color(QPalette::Active, QPalette::Text);
}

struct NameCase {
    const char* typed;
    Qt::GlobalColor colour;
    bool okEnabled;
};

TEST(CreatePreset, TypedNamesAreCheckedAgainstBothLists)
{
    const QStringList reserved{"DVD", "MPEG-1 PS"};
    const QStringList users{"Mine"};
    // The comparison ignores outer blanks but not case: "  DVD  " matches the reserved "DVD",
    // "dvd" does not. A reserved name disables OK, while a user's own name changes just the
    // colour.
    const NameCase cases[] = {
        {"  DVD  ", Qt::red, false},
        {"dvd", Qt::black, true},
        {"Mine", Qt::darkYellow, true},
        {" Mine", Qt::darkYellow, true},
        {"mine", Qt::black, true},
        {"", Qt::black, true},
        {"Fresh", Qt::black, true},
    };
    for (const NameCase& c : cases) {
        CreatePreset d("proposed", "about", &reserved, &users);
        QLineEdit* edit = nameEdit(d);
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(okButton(d), nullptr);
        edit->clear();
        // Typing a blank first makes an edit also for the empty name.
        QTest::keyClicks(edit, " ");
        // Takes the blank away again, so that the box holds exactly the typed text of the case.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(textColour(edit), QColor(c.colour)) << c.typed;
        EXPECT_EQ(okButton(d)->isEnabled(), c.okEnabled) << c.typed;
        EXPECT_EQ(d.name(), QString(c.typed)) << "the name is given as typed";
    }
}

TEST(CreatePreset, ProposedNameIsNotCheckedBeforeTheFirstEdit)
{
    const QStringList reserved{"DVD"};
    CreatePreset d("DVD", "<b>bold</b> text", &reserved, nullptr);
    EXPECT_EQ(nameEdit(d)->text(), "DVD");
    EXPECT_TRUE(okButton(d)->isEnabled());
    // A new line edit supplies the expected colour, so the check holds under whatever palette is
    // in use.
    EXPECT_EQ(textColour(nameEdit(d)), QLineEdit().palette().color(QPalette::Active, QPalette::Text));
    EXPECT_EQ(d.description(), "bold text");
    EXPECT_EQ(d.windowTitle(), "Create new preset");
    // The dialog is never shown here, so isVisible() would be false for its widgets in any case.
    // isVisibleTo() tells whether the box would appear with the dialog.
    EXPECT_FALSE(d.findChild<QLineEdit*>("shortcut")->isVisibleTo(&d));
    EXPECT_FALSE(d.findChild<QTextEdit*>("description")->acceptRichText());
}

// The dialog opens with the proposal selected in the focused name box: keys typed into the
// window replace it; a key that moves the cursor first keeps it, and typing extends it.
TEST(CreatePreset, TypingReplacesTheSelectedProposal)
{
    const struct {
        const char* name;
        std::vector<Qt::Key> first;
        const char* result;
    } cases[] = {
        {"typed at once", {}, "mine1"},
        {"after End", {Qt::Key_End}, "DVD_custommine1"},
    };
    for (const auto& c : cases) {
        CreatePreset d("DVD_custom", "", nullptr, nullptr);
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d)) << c.name;
        EXPECT_EQ(QApplication::focusWidget(), nameEdit(d)) << c.name;
        // Keys sent to the window go to whichever widget has the focus, so the name changes only
        // if the name box really has it.
        QWindow* window = d.windowHandle();
        for (Qt::Key k : c.first)
            QTest::keyClick(window, k);
        for (char ch : std::string("mine1"))
            QTest::keyClick(window, ch);
        EXPECT_EQ(d.name().toStdString(), c.result) << c.name;
        QTest::keyClick(window, Qt::Key_Return);
        EXPECT_EQ(d.result(), QDialog::Accepted) << c.name;
    }
}

TEST(CreatePreset, WithoutListsNothingIsChecked)
{
    CreatePreset d("", "", nullptr, nullptr);
    QTest::keyClicks(nameEdit(d), "DVD");
    EXPECT_TRUE(okButton(d)->isEnabled());
    EXPECT_EQ(textColour(nameEdit(d)), QLineEdit().palette().color(QPalette::Active, QPalette::Text));
}

} // namespace
