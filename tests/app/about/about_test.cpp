// The About box: its form, its version text and how it closes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QTest>
#include <QVBoxLayout>

#include "about.h"
#include "kxprompt.h"
#include "ui_about.h"

namespace {

// Checks the box as constructed, without showing it: the form's properties first, then the version
// text, then the nesting of the layouts.
TEST(About, FormAndVersionText)
{
    About box(nullptr);
    EXPECT_EQ(box.objectName(), QStringLiteral("AboutClass"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(box.size(), QSize(435, 280));
    EXPECT_EQ(box.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(box.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    EXPECT_EQ(box.form().label->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    EXPECT_EQ(box.form().label->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    EXPECT_FALSE(box.form().label->pixmap().isNull());
    // Loads the picture by its resource path as well, since a QPixmap made from a path that cannot
    // be loaded is null.
    EXPECT_FALSE(QPixmap(QStringLiteral(":/icons/images/productbox.png")).isNull());

    EXPECT_EQ(box.form().label_2->textFormat(), Qt::RichText);
    EXPECT_TRUE(box.form().label_2->wordWrap());
    EXPECT_FALSE(box.form().label_2->hasScaledContents());
    EXPECT_EQ(box.form().label_2->text(), aboutVersionText());
    EXPECT_TRUE(aboutVersionText().startsWith(QStringLiteral(
        "<html><body><p><font size=\"+1\"><b>Corvanta Halvex</b></font>   v2.1.0.3389</p>")));
    EXPECT_TRUE(aboutVersionText().endsWith(QStringLiteral("</body></html>")));
    // Made once for the whole program.
    EXPECT_EQ(&aboutVersionText(), &aboutVersionText());

    EXPECT_EQ(box.form().line->frameShape(), QFrame::HLine);
    EXPECT_EQ(box.form().line->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(box.form().ok->text(), QStringLiteral("OK"));

    // Layouts: picture and text side by side, the line, then the button pushed right.
    ASSERT_EQ(box.form().vboxLayout->count(), 3);
    // layout(), widget() and spacerItem() return null for an item of another kind, so each
    // comparison checks the kind of item as well as its identity.
    EXPECT_EQ(box.form().vboxLayout->itemAt(0)->layout(), box.form().hboxLayout);
    EXPECT_EQ(box.form().vboxLayout->itemAt(1)->widget(), box.form().line);
    EXPECT_EQ(box.form().vboxLayout->itemAt(2)->layout(), box.form().hboxLayout1);
    ASSERT_EQ(box.form().hboxLayout->count(), 2);
    EXPECT_EQ(box.form().hboxLayout->itemAt(0)->widget(), box.form().label);
    EXPECT_EQ(box.form().hboxLayout->itemAt(1)->widget(), box.form().label_2);
    ASSERT_EQ(box.form().hboxLayout1->count(), 2);
    QSpacerItem* spacer = box.form().hboxLayout1->itemAt(0)->spacerItem();
    // Stops the test here if the first item is no spacer, before the pointer is used below.
    ASSERT_NE(spacer, nullptr);
    EXPECT_EQ(spacer->sizeHint(), QSize(40, 20));
    EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(box.form().hboxLayout1->itemAt(1)->widget(), box.form().ok);
}

// Sends real mouse and key events to a shown box, and expects each way of closing to hide it and
// leave its own result code.
TEST(About, OkAndEscapeClose)
{
    struct Case {
        const char* what;
        std::function<void(About&)> act;
        int result;
    };
    const Case cases[] = {
        {"OK", [](About& b) { QTest::mouseClick(b.form().ok, Qt::LeftButton); }, QDialog::Accepted},
        {"Escape", [](About& b) { QTest::keyClick(&b, Qt::Key_Escape); }, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        // A new box for each case, so that neither visibility nor result carries over from the one
        // before.
        About box(nullptr);
        box.show();
        // Waits until the window is on screen before any input is sent to it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box)) << c.what;
        c.act(box);
        // A new QDialog's result is already 0, the value of Rejected, so in the Escape case this
        // check is the one that shows the key had an effect.
        EXPECT_FALSE(box.isVisible()) << c.what;
        EXPECT_EQ(box.result(), c.result) << c.what;
    }
}

// Calls showAboutBox twice with a scripted answer in place of the user. The handler notes each
// dialog while it exists; the checks afterwards expect both to be gone.
TEST(About, EveryShowIsAFreshBoxDeletedAfterwards)
{
    QWidget mainWindow;
    // A QPointer turns null when its object is deleted, so the dialogs can be checked after
    // showAboutBox returns without touching freed memory.
    std::vector<QPointer<QDialog>> seen;
    KxPrompt::Script script;
    // The lambda captures by reference; seen and mainWindow are declared before script and
    // therefore outlive it.
    script.setFallback([&](const KxPrompt::Request& r) {
        seen.emplace_back(r.dialog);
        EXPECT_EQ(r.dialog->parentWidget(), &mainWindow);
        EXPECT_NE(qobject_cast<About*>(r.dialog), nullptr);
        KxPrompt::Answer a;
        // Expected back as the return value of showAboutBox below.
        a.result = QDialog::Accepted;
        return a;
    });
    EXPECT_EQ(showAboutBox(&mainWindow), QDialog::Accepted);
    EXPECT_EQ(showAboutBox(&mainWindow), QDialog::Accepted);
    // Must hold before the two elements are indexed.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].isNull());
    EXPECT_TRUE(seen[1].isNull());
    ASSERT_EQ(script.records().size(), 2);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Dialog);
    EXPECT_EQ(script.records()[0].title, QStringLiteral("About"));
    // The parent would otherwise keep a leftover box as a child until its own destruction.
    EXPECT_TRUE(mainWindow.findChildren<About*>().isEmpty());
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the tests run, since they create widgets and pixmaps. It keeps a reference
    // to argc, which as main's own parameter outlives it.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
