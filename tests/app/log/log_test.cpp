// The log window against the engine's user log: markup per level, the status it reports
// while hidden, showing and hiding, keys, the scroll position; and the status-bar message
// helper.

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <string>
#include <vector>

#include "eventmapper.h"
#include "halvexapp.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "log.h"
#include "statusbar.h"
#include "kx_app_fixtures.h"

namespace {

// Positions reported to the assert hook since the last clear. The hook is a plain function pointer
// and can capture nothing, so it reaches its storage through this function.
std::vector<std::string>& asserts()
{
    static std::vector<std::string> positions;
    return positions;
}

void recordAssert(const char* position, const char*)
{
    // A null position is kept as an empty string, since building a std::string from null is
    // undefined; the assert still counts in size().
    asserts().push_back(position ? position : "");
}

// The user log, the assert hook and the settings are shared by the whole process, so each test
// starts by resetting them. While the hook is set, an assert in the tested code becomes an entry
// in asserts() that the test can count.
class LogWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        kx_log()->clear();
        asserts().clear();
        kxSetAssertHook(&recordAssert);
        // Hiding the log window stores "logWindow/size". A value left by an earlier test would
        // satisfy the check for it without any hiding.
        QSettings().clear();
    }
    void TearDown() override
    {
        // Unhooked here so that asserts raised after the test no longer land in asserts().
        kxSetAssertHook(nullptr);
        kx_log()->clear();
    }

    // Looked up by object name, so the result is null if the name changes. FormAsBuilt tests for
    // that; the other tests dereference it directly.
    static QTextEdit* area(Log& log) { return log.findChild<QTextEdit*>(QStringLiteral("logArea")); }
    static QTextDocument* doc(Log& log) { return area(log)->document(); }
};

// The colour a block's text is drawn in (invalid when the text has no colour of its own).
QColor blockColour(const QTextBlock& block)
{
    // The first fragment speaks for the whole block, because an entry's font tag encloses its full
    // text, the "Error: " prefix included.
    const QTextCharFormat f = block.begin().fragment().charFormat();
    if (!f.hasProperty(QTextFormat::ForegroundBrush))
        return QColor();
    // Reached only with a foreground property set. Without that test a format with no colour would
    // give the default brush's black, which differs from the invalid QColor the cases expect.
    return f.foreground().color();
}

TEST_F(LogWindow, FormAsBuilt)
{
    Log log(nullptr);
    EXPECT_EQ(log.windowTitle(), QStringLiteral("Log"));
    EXPECT_FALSE(log.isVisible());
    ASSERT_NE(area(log), nullptr);
    EXPECT_TRUE(area(log)->isReadOnly());
    EXPECT_EQ(doc(log)->defaultStyleSheet(), QStringLiteral("h4 { margin: 2px; } p { margin: 1px; }"));
    auto* clear = log.findChild<QPushButton*>(QStringLiteral("clear"));
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text(), QStringLiteral("Clear"));
    EXPECT_EQ(clear->toolTip(), QStringLiteral("Clear log"));
    EXPECT_FALSE(clear->icon().isNull());
}

// Every entry becomes one paragraph, in order, marked up by its level.
TEST_F(LogWindow, EachLevelRendersAsItsParagraph)
{
    struct Case {
        int level;
        const char* text;   // as written to the log (UTF-8)
        const char* shown;  // the paragraph's text (U+2028 is a line break)
        const char* colour; // null: no colour of its own
        int heading;
    };
    // Besides the named levels, the rows cover levels without markup (1 and 32), a newline inside
    // one entry, percent signs that QString::arg would take for placeholders, and text outside
    // ASCII.
    const Case cases[] = {
        {KX_LOG_ERROR, "disk full", "Error: disk full", "red", 0},
        {KX_LOG_WARNING, "low space", "Warning: low space", "orange", 0},
        {KX_LOG_HEADING, "Transcoding results:", "Transcoding results:", nullptr, 4},
        {KX_LOG_SUCCESS, "Done", "Done", "green", 0},
        {KX_LOG_INFO, "plain info", "plain info", nullptr, 0},
        {1, "level one", "level one", nullptr, 0},
        {32, "level thirty-two", "level thirty-two", nullptr, 0},
        {KX_LOG_ERROR, "line one\nline two", "Error: line one\u2028line two", "red", 0},
        {KX_LOG_INFO, "50% of %1 and %2", "50% of %1 and %2", nullptr, 0},
        {KX_LOG_WARNING, "Fichier caf\xc3\xa9 \xe2\x9c\x93", "Warning: Fichier caf\u00e9 \u2713", "orange", 0},
    };
    for (const Case& c : cases)
        kx_log()->logs(c.level, c.text);
    // Built after the entries were written, so onUpdate() has to pick up what was already in the
    // buffer and not just later additions.
    Log log(nullptr);
    log.onUpdate();
    // Must hold before the loop, which walks blocks and cases in step. It also shows that the
    // entry with a newline stays one block: its line break is U+2028 inside the paragraph, not a
    // new paragraph.
    ASSERT_EQ(doc(log)->blockCount(), int(std::size(cases)));
    QTextBlock block = doc(log)->begin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(block.text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(blockColour(block), c.colour ? QColor(QString::fromLatin1(c.colour)) : QColor());
        EXPECT_EQ(block.blockFormat().headingLevel(), c.heading);
        block = block.next();
    }
}

TEST_F(LogWindow, MarkupInsideATextIsRendered)
{
    kx_log()->logs(KX_LOG_INFO, "plain <b>strong</b> end");
    Log log(nullptr);
    log.onUpdate();
    const QTextBlock block = doc(log)->begin();
    EXPECT_EQ(block.text(), QStringLiteral("plain strong end"));
    std::vector<std::pair<QString, bool>> fragments;
    // Qt splits a block into fragments wherever the character format changes, so the bold word
    // gives three: "plain ", "strong" and " end". Had the tags been escaped, there would be a
    // single fragment with the tags visible.
    for (auto it = block.begin(); !it.atEnd(); ++it)
        fragments.emplace_back(it.fragment().text(), it.fragment().charFormat().fontWeight() >= QFont::Bold);
    const std::vector<std::pair<QString, bool>> want = {
        {"plain ", false}, {"strong", true}, {" end", false}};
    EXPECT_EQ(fragments, want);
}

// Levels are given as bare numbers, which ties entryHtml() to the values themselves and not to the
// KX_LOG_ constants. The last row would lose its "%2%1" if the text were used as a pattern for
// QString::arg.
TEST_F(LogWindow, EntryMarkupTable)
{
    EXPECT_EQ(Log::entryHtml(2, "a\nb"), QStringLiteral("<p><font color='red'>Error: a<br />b</font></p>"));
    EXPECT_EQ(Log::entryHtml(4, "w"), QStringLiteral("<p><font color='orange'>Warning: w</font></p>"));
    EXPECT_EQ(Log::entryHtml(16, "h"), QStringLiteral("<h4>h</h4>"));
    EXPECT_EQ(Log::entryHtml(64, "s"), QStringLiteral("<p><font color='green'>s</font></p>"));
    EXPECT_EQ(Log::entryHtml(8, "%2%1"), QStringLiteral("<p>%2%1</p>"));
}

TEST_F(LogWindow, EmptyBufferClearsTheText)
{
    kx_log()->info("something");
    Log log(nullptr);
    log.onUpdate();
    EXPECT_FALSE(area(log)->toPlainText().isEmpty());
    kx_log()->clear();
    // Emptying the buffer has to count as a change as well; otherwise this update would be skipped
    // and the old entry would stay on screen.
    log.onUpdate();
    EXPECT_TRUE(area(log)->toPlainText().isEmpty());
}

// The text is rebuilt only when the buffer's write counter moved, and always on showing.
TEST_F(LogWindow, RebuildsOnlyWhenTheBufferChanged)
{
    kx_log()->info("first");
    Log log(nullptr);
    log.onUpdate();
    // The marker replaces the rendered text behind the window's back: it survives an update that
    // skips the rebuild and vanishes in one that does it.
    area(log)->setPlainText(QStringLiteral("marker"));
    log.onUpdate();
    EXPECT_EQ(area(log)->toPlainText(), QStringLiteral("marker"));
    kx_log()->info("second");
    log.onUpdate();
    EXPECT_EQ(area(log)->toPlainText(), QStringLiteral("first\nsecond"));
    area(log)->setPlainText(QStringLiteral("marker"));
    // No entry was written since the last update, so onUpdate() would keep the marker here;
    // showing rebuilds regardless of the counter.
    log.show();
    EXPECT_EQ(area(log)->toPlainText(), QStringLiteral("first\nsecond"));
}

TEST_F(LogWindow, ErrorsWhileHiddenRaiseTheStatusOnce)
{
    Log log(nullptr);
    QSignalSpy spy(&log, &Log::statusChanged);
    log.onUpdate();
    EXPECT_EQ(spy.count(), 0); // nothing to report yet
    kx_log()->error("first error");
    log.onUpdate();
    // The second call sees the same error count and must not emit again, hence one signal for two
    // updates.
    log.onUpdate();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 2);
    // A warning changes nothing while errors remain.
    kx_log()->warning("a warning");
    log.onUpdate();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(log.status(), 2);
}

TEST_F(LogWindow, WarningsAloneRaiseStatusFour)
{
    Log log(nullptr);
    QSignalSpy spy(&log, &Log::statusChanged);
    kx_log()->warning("careful");
    log.onUpdate();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 4);
    // A later error raises the higher status.
    kx_log()->error("broken");
    log.onUpdate();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 2);
}

TEST_F(LogWindow, ShowingClearsTheStatusAndHidingForgetsSeenErrors)
{
    Log log(nullptr);
    QSignalSpy spy(&log, &Log::statusChanged);
    // The event mapper is shared, so this spy sees toggles of every window; the checks below
    // confirm that the widget sent is this log.
    QSignalSpy toggled(eventMapper(), &EventMapper::windowToggled);
    kx_log()->error("seen later");
    log.onUpdate();
    ASSERT_EQ(spy.count(), 1);

    log.show();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 0);
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_EQ(toggled.at(0).at(0).value<QWidget*>(), &log);
    EXPECT_TRUE(toggled.at(0).at(1).toBool());

    // While visible nothing is reported.
    kx_log()->error("while open");
    kx_log()->warning("while open");
    log.onUpdate();
    EXPECT_EQ(spy.count(), 2);

    log.hide();
    ASSERT_EQ(toggled.count(), 2);
    EXPECT_FALSE(toggled.at(1).at(1).toBool());
    // Hiding resets the two counters but not the buffer: the three entries are "seen later" and
    // the two written while open. With the counters at 0, the next update has nothing to report,
    // and one new error is enough to raise status 2 again.
    EXPECT_EQ(kx_log()->nrErrors(), 0);
    EXPECT_EQ(kx_log()->nrWarnings(), 0);
    EXPECT_EQ(kx_log()->size(), 3u); // the entries stay
    EXPECT_FALSE(QSettings().value(QStringLiteral("logWindow/size")).toByteArray().isEmpty());
    // The errors seen while open do not light the status again; a new one does.
    log.onUpdate();
    EXPECT_EQ(spy.count(), 2);
    kx_log()->error("new");
    log.onUpdate();
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(2).at(0).toInt(), 2);

    // Showing always sends 0, even with nothing to report.
    kx_log()->clear();
    log.show();
    // The hide in between makes the second show() a real one, since show() on a visible window
    // sends no show event.
    log.hide();
    log.show();
    EXPECT_EQ(spy.at(spy.count() - 1).at(0).toInt(), 0);
}

TEST_F(LogWindow, DeleteKeyAndClearButtonEmptyTheLog)
{
    Log log(nullptr);
    log.show();
    // Way 0 presses Delete in the window, way 1 clicks the button. The log is refilled in each
    // round because the first one leaves it empty.
    for (int way = 0; way < 2; ++way) {
        kx_log()->info("entry");
        kx_log()->error("failure");
        log.onUpdate();
        ASSERT_FALSE(area(log)->toPlainText().isEmpty());
        if (way == 0)
            QTest::keyClick(&log, Qt::Key_Delete);
        else
            QTest::mouseClick(log.findChild<QPushButton*>(QStringLiteral("clear")), Qt::LeftButton);
        EXPECT_EQ(kx_log()->size(), 0u) << way;
        EXPECT_EQ(kx_log()->nrErrors(), 0) << way;
        EXPECT_TRUE(area(log)->toPlainText().isEmpty()) << way;
    }
}

// F2, F3 and F7 go to the hub as in the main window; Escape hides; other keys do nothing
// there.
TEST_F(LogWindow, GlobalKeysAndEscape)
{
    Log log(nullptr);
    log.show();
    QSignalSpy batch(eventMapper(), &EventMapper::toggleBatchWindow);
    QSignalSpy logToggle(eventMapper(), &EventMapper::toggleLogWindow);
    QSignalSpy arrange(eventMapper(), &EventMapper::arrangeWindows);
    struct Case {
        Qt::Key key;
        int batch, log, arrange;
        bool visible;
    };
    // Counts are running totals, as the spies live through the whole loop: the F3 row still
    // expects batch 1 from F2. Escape comes last because it hides the window, and the rows before
    // it expect a visible one.
    const Case cases[] = {
        {Qt::Key_F2, 1, 0, 0, true},
        {Qt::Key_F3, 1, 1, 0, true},
        {Qt::Key_F7, 1, 1, 1, true},
        {Qt::Key_A, 1, 1, 1, true},
        {Qt::Key_F5, 1, 1, 1, true},
        {Qt::Key_Escape, 1, 1, 1, false},
    };
    for (const Case& c : cases) {
        QTest::keyClick(&log, c.key);
        EXPECT_EQ(batch.count(), c.batch) << c.key;
        EXPECT_EQ(logToggle.count(), c.log) << c.key;
        EXPECT_EQ(arrange.count(), c.arrange) << c.key;
        EXPECT_EQ(log.isVisible(), c.visible) << c.key;
    }
}

// The newest entry comes into view, unless the user holds the scroll bar's slider.
TEST_F(LogWindow, ScrollFollowsTheEndUnlessTheSliderIsHeld)
{
    Log log(nullptr);
    // A small fixed size makes 200 entries overflow the view. If they fitted, maximum would be 0
    // and "value equals maximum" would hold without any scrolling.
    log.resize(300, 200);
    log.show();
    for (int i = 0; i < 200; ++i)
        kx_log()->info("entry %d", i);
    log.onUpdate();
    QScrollBar* bar = area(log)->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // The middle differs from both ends, so a jump to the top fails the check as surely as a jump
    // to the end.
    const int middle = bar->maximum() / 2;
    bar->setValue(middle);
    // Stands for a user dragging the slider, without mouse events. The 50 further entries raise
    // the maximum while the value must stay put.
    bar->setSliderDown(true);
    for (int i = 0; i < 50; ++i)
        kx_log()->info("more %d", i);
    log.onUpdate();
    EXPECT_EQ(bar->value(), middle);

    bar->setSliderDown(false);
    kx_log()->info("last");
    log.onUpdate();
    EXPECT_EQ(bar->value(), bar->maximum());
}

// ------------------------------------------------------------------ status messages

TEST_F(LogWindow, StatusMessageWithoutMainWindowAsserts)
{
    showStatusMessage(QStringLiteral("lost"));
    ASSERT_EQ(asserts().size(), 1u);
    // The position text tells the two failures apart: this one means that no main window was
    // found, while the next test expects another for a window without a status bar.
    EXPECT_EQ(asserts()[0], "src\\log(21)");
}

TEST_F(LogWindow, StatusMessageWithoutStatusBarAsserts)
{
    // A bare QWidget under the object name the helper looks for: the lookup succeeds, but there is
    // no status bar to find in it.
    QWidget notMain;
    notMain.setObjectName(QStringLiteral("transcoderClass"));
    showStatusMessage(QStringLiteral("lost"));
    ASSERT_EQ(asserts().size(), 1u);
    EXPECT_EQ(asserts()[0], "src\\log(26)");
}

// The message reaches the status bar's own slot, never the base class's temporary message.
TEST_F(LogWindow, StatusMessageReachesTheStatusBarsOwnSlot)
{
    QMainWindow window;
    window.setObjectName(QStringLiteral("transcoderClass"));
    auto* bar = new StatusBar(nullptr);
    // The window takes ownership of the bar, so the test does not delete it.
    window.setStatusBar(bar);
    showStatusMessage(QStringLiteral("Saved project \u00e9"));
    EXPECT_EQ(bar->text(), QStringLiteral("Saved project \u00e9"));
    // QStatusBar::showMessage() would have filled currentMessage(); its being empty shows that the
    // text took the other route.
    EXPECT_TRUE(bar->currentMessage().isEmpty());
    showStatusMessage(QStringLiteral("next"));
    EXPECT_EQ(bar->text(), QStringLiteral("next"));
    EXPECT_TRUE(asserts().empty());
}

TEST_F(LogWindow, StatusMessageOnAPlainStatusBar)
{
    QMainWindow window;
    window.setObjectName(QStringLiteral("transcoderClass"));
    showStatusMessage(QStringLiteral("plain"));
    // statusBar() creates an empty bar when there is none, so finding the text here means the
    // helper had already obtained this bar and written to it.
    EXPECT_EQ(window.statusBar()->currentMessage(), QStringLiteral("plain"));
    EXPECT_TRUE(asserts().empty());
}

} // namespace
