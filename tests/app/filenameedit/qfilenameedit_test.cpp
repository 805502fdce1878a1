// The output file-name edit: its two faces, how editing ends, the folder structure, and
// the shortened path.

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "kx_app_fixtures.h"
#include "qfilenameedit.h"

#include "kx_qt_print.h"

namespace {

// Drives a real QFilenameEdit with focus changes and key presses, and checks what it shows, what
// filename() reports and how often textEdited fires. The fixture puts a plain line edit beside it
// in one active window, so that the focus has somewhere to go when editing ends. A test starts
// with the edit unfocused and this path set; it then calls focusEdit, types, and leaves by a key
// or by moving the focus. The checks turn on two different texts: the whole path without focus,
// the bare base name with it.
const QString Path = QStringLiteral("/media/out/clip.mpg");

class FilenameEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        edit = new QFilenameEdit(&window);
        other = new QLineEdit(&window);
        layout->addWidget(edit);
        layout->addWidget(other);
        window.resize(600, 80);
        window.show();
        window.activateWindow();
        // A widget has the focus only while its window is active, so the focus waits below depend
        // on this one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The edit must be unfocused before setText below, because a focused edit ignores a new
        // path, as NothingChangesUnderTheUsersHands shows.
        ASSERT_TRUE(leaveByClickingElsewhere());
        // Created once the focus has settled, so that the count holds nothing from the fixture's
        // own focus changes.
        edited = std::make_unique<QSignalSpy>(edit, &QFilenameEdit::textEdited);
        edit->setText(Path);
    }
    bool focusEdit()
    {
        edit->setFocus(Qt::OtherFocusReason);
        // Runs the event loop until the focus has arrived and gives false on time-out, so callers
        // wrap it in ASSERT_TRUE.
        return QTest::qWaitFor([&] { return edit->hasFocus(); });
    }
    void typeOver(const QString& text)
    {
        // Deleting is a step of its own, so that an empty text really leaves an empty edit instead
        // of the old base name.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        if (!text.isEmpty())
            QTest::keyClicks(edit, text);
    }
    bool leaveByClickingElsewhere()
    {
        other->setFocus(Qt::MouseFocusReason);
        return QTest::qWaitFor([&] { return !edit->hasFocus(); });
    }

    QWidget window;
    QFilenameEdit* edit = nullptr;
    QLineEdit* other = nullptr;
    std::unique_ptr<QSignalSpy> edited;
};

TEST_F(FilenameEditTest, ShowsThePathUnfocusedAndTheBaseNameFocused)
{
    EXPECT_EQ(edit->text(), Path);
    EXPECT_EQ(edit->toolTip(), Path);
    EXPECT_EQ(edit->filename(), Path);
    EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(edit->textElideMode(), Qt::ElideMiddle);
    ASSERT_TRUE(focusEdit());
    EXPECT_EQ(edit->text(), QStringLiteral("clip"));
}

TEST_F(FilenameEditTest, EscapeThrowsTheTypedTextAway)
{
    ASSERT_TRUE(focusEdit());
    typeOver(QStringLiteral("other"));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(edit->text(), Path);
    EXPECT_EQ(edit->filename(), Path);
    EXPECT_EQ(edited->count(), 0);
    // The next edit is taken again.
    ASSERT_TRUE(focusEdit());
    typeOver(QStringLiteral("next"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->filename(), QStringLiteral("/media/out/next.mpg"));
    EXPECT_EQ(edited->count(), 1);
}

TEST_F(FilenameEditTest, HowEditingEnds)
{
    struct Case {
        const char* what;
        QString typed;
        bool byReturn;
        QString path;
        int emitted;
    };
    // The typed text replaces the base name only; folder and extension come from the path set
    // before. So "a.b" over /media/out/clip.mpg gives /media/out/a.b.mpg, and "sub/name" adds a
    // folder level. Retyping "clip" counts as an edit although the path stays the same, while
    // empty text does not.
    const Case cases[] = {
        {"empty text keeps the base name", QString(), false, Path, 0},
        {"unchanged still emits", QStringLiteral("clip"), false, Path, 1},
        {"Return takes the text", QStringLiteral("take"), true, QStringLiteral("/media/out/take.mpg"), 1},
        {"sub-folder", QStringLiteral("sub/name"), true, QStringLiteral("/media/out/sub/name.mpg"), 1},
        {"dots stay in the name", QStringLiteral("a.b"), false, QStringLiteral("/media/out/a.b.mpg"), 1},
    };
    for (const Case& c : cases) {
        edit->setText(Path);
        // The spy adds up over the whole loop, so without this a case would also count the signals
        // of those before it.
        edited->clear();
        ASSERT_TRUE(focusEdit()) << c.what;
        typeOver(c.typed);
        if (c.byReturn)
            QTest::keyClick(edit, Qt::Key_Return);
        else
            ASSERT_TRUE(leaveByClickingElsewhere()) << c.what;
        EXPECT_FALSE(edit->hasFocus()) << c.what;
        EXPECT_EQ(edit->filename(), c.path) << c.what;
        EXPECT_EQ(edit->text(), c.path) << c.what;
        EXPECT_EQ(edited->count(), c.emitted) << c.what;
    }
}

TEST_F(FilenameEditTest, FolderStructureIsShownButIsNoPartOfTheFileName)
{
    edit->setFolderStructure(QStringLiteral("CLIP"));
    EXPECT_EQ(edit->text(), QStringLiteral("/media/out/[CLIP]/clip.mpg"));
    EXPECT_EQ(edit->toolTip(), QStringLiteral("/media/out/[CLIP]/clip.mpg"));
    EXPECT_EQ(edit->filename(), Path);
    edit->setFolderStructure(QString());
    EXPECT_EQ(edit->text(), Path);
}

TEST_F(FilenameEditTest, NothingChangesUnderTheUsersHands)
{
    ASSERT_TRUE(focusEdit());
    // Both calls are dropped, not put off until editing ends: after Return the old path is still
    // there, with no [CLIP] folder in it.
    edit->setText(QStringLiteral("/elsewhere/new.mp4"));
    edit->setFolderStructure(QStringLiteral("CLIP"));
    EXPECT_EQ(edit->text(), QStringLiteral("clip"));
    EXPECT_EQ(edit->filename(), Path);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->filename(), Path);
    EXPECT_EQ(edit->text(), Path);
}

TEST_F(FilenameEditTest, AWidePathIsShortenedInTheMiddle)
{
    const QString longPath = QStringLiteral("/media/") + QString(40, QLatin1Char('x')) + QStringLiteral("/") +
                             QString(40, QLatin1Char('y')) + QStringLiteral("/clip.mpg");
    // The path has 97 characters (7 + 40 + 1 + 40 + 9), too many for 120 pixels. Only text() is
    // shortened; the tool tip and filename() keep the full path.
    edit->setFixedWidth(120);
    edit->setText(longPath);
    EXPECT_NE(edit->text(), longPath);
    EXPECT_TRUE(edit->text().contains(QChar(0x2026))) << edit->text().toStdString();
    EXPECT_TRUE(edit->text().startsWith(QStringLiteral("/m"))) << edit->text().toStdString();
    EXPECT_TRUE(edit->text().endsWith(QStringLiteral("mpg"))) << edit->text().toStdString();
    EXPECT_EQ(edit->toolTip(), longPath);
    EXPECT_EQ(edit->filename(), longPath);
    // A new elide mode acts at once on the path already set, without another setText.
    edit->setTextElideMode(Qt::ElideLeft);
    EXPECT_TRUE(edit->text().startsWith(QChar(0x2026))) << edit->text().toStdString();
}

TEST_F(FilenameEditTest, AnEmptyNameTakesWhatIsTyped)
{
    // Without a base name the edit reports an empty file name, yet it remembers folder and
    // extension, so typing "fresh" gives /media/out/fresh.mpg.
    edit->setText(QStringLiteral("/media/out/.mpg"));
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(edit->filename(), QString());
    ASSERT_TRUE(focusEdit());
    EXPECT_EQ(edit->text(), QString());
    QTest::keyClicks(edit, QStringLiteral("fresh"));
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(edit->filename(), QStringLiteral("/media/out/fresh.mpg"));
    EXPECT_EQ(edited->count(), 1);
}

} // namespace
