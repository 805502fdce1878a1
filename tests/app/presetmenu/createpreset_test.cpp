// The create-preset dialog: the colour and the OK state that the user's edits of the name
// give, against the caller's reserved and user names.

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include "createpreset.h"

namespace {

QLineEdit* nameEdit(CreatePreset& d)
{
    return d.findChild<QLineEdit*>("presetName");
}

QPushButton* okButton(CreatePreset& d)
{
    auto* box = d.findChild<QDialogButtonBox*>("buttonBox");
    return box ? box->button(QDialogButtonBox::Ok) : nullptr;
}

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
    EXPECT_EQ(textColour(nameEdit(d)), QLineEdit().palette().color(QPalette::Active, QPalette::Text));
    EXPECT_EQ(d.description(), "bold text");
    EXPECT_EQ(d.windowTitle(), "Create new preset");
    EXPECT_FALSE(d.findChild<QLineEdit*>("shortcut")->isVisibleTo(&d));
    EXPECT_FALSE(d.findChild<QTextEdit*>("description")->acceptRichText());
}

TEST(CreatePreset, WithoutListsNothingIsChecked)
{
    CreatePreset d("", "", nullptr, nullptr);
    QTest::keyClicks(nameEdit(d), "DVD");
    EXPECT_TRUE(okButton(d)->isEnabled());
    EXPECT_EQ(textColour(nameEdit(d)), QLineEdit().palette().color(QPalette::Active, QPalette::Text));
}

} // namespace
