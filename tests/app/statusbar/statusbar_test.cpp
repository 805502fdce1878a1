// The status bar: its message line (no time-outs, reached by name), the log-status icon
// with its tool tips, and the icon's click to the signal hub.

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "eventmapper.h"
#include "halvexapp.h"
#include "statusbar.h"
#include "statuswidget.h"
#include "kx_app_fixtures.h"
#include "ui_statuswidget.h"

namespace {

// Renders at one fixed size so that two icons can be compared pixel by pixel; QIcon itself has no
// comparison.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage();
}

// Loads the expected picture from the program's resources and renders it the same way as the shown
// icon. A wrong name gives a null image, which would equal another null image, so the table test
// checks for that first.
QImage fileImage(const char* name)
{
    return iconImage(QIcon(QStringLiteral(":/icons/images/") + QLatin1String(name)));
}

// Sends a text through a signal, so a connection by name can be checked.
class Sender : public QObject {
    Q_OBJECT
signals:
    // The three signals match the slot forms under test: text alone, text with a time-out, and no
    // argument.
    void text(const QString& t);
    void textAndTime(const QString& t, int ms);
    void cleared();
};

TEST(StatusBar, StartsEmptyWithTheIconHidden)
{
    StatusBar bar(nullptr);
    StatusWidget* w = bar.statusWidget();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), QStringLiteral("statusWidget"));
    EXPECT_EQ(w->parentWidget(), &bar);
    // isHidden() reports the widget's own hidden state and so works although this bar is never
    // shown. isVisible() would be false for each child here and prove nothing.
    EXPECT_TRUE(w->form().icon->isHidden());
    EXPECT_TRUE(w->form().message->text().isEmpty());
    EXPECT_TRUE(w->form().icon->text().isEmpty());
    EXPECT_TRUE(w->form().icon->isFlat());
    // Equal minimum and maximum sizes fix the icon at 18 by 18, while the message line may grow
    // from 100 to 2000.
    EXPECT_EQ(w->form().icon->minimumSize(), QSize(18, 18));
    EXPECT_EQ(w->form().icon->maximumSize(), QSize(18, 18));
    EXPECT_EQ(w->form().message->minimumWidth(), 100);
    EXPECT_EQ(w->form().message->maximumWidth(), 2000);
    // currentMessage() is the base class's temporary message, while text() is the bar's own
    // message line. Both start empty.
    EXPECT_TRUE(bar.currentMessage().isEmpty());
    EXPECT_TRUE(bar.text().isEmpty());
}

// Each step's status and what the icon shows afterwards.
TEST(StatusBar, StatusTable)
{
    StatusBar bar(nullptr);
    // Needed because isVisible() below is true only when the parent is shown too.
    bar.show();
    StatusWidget* w = bar.statusWidget();
    const QString error = QStringLiteral("Error - see log (F3) for details");
    const QString warning = QStringLiteral("Warning - see log (F3) for details");
    struct Step {
        int status;
        bool visible;
        const char* image; // the icon shown (null: not checked)
        QString toolTip;
    };
    // The steps run on one bar, so each depends on the one before. Status 1 keeps the warning when
    // it follows 4, but keeps the icon hidden when it follows 0. Only 2 and 4 choose an icon and
    // tool tip, and only 0 hides the icon.
    const Step steps[] = {
        {2, true, "status_error.png", error},
        {4, true, "status_warning.png", warning},
        {1, true, "status_warning.png", warning}, // other values change nothing
        {2, true, "status_error.png", error},
        {3, true, "status_error.png", error},
        {0, false, nullptr, error}, // hidden, tool tip unchanged
        {1, false, nullptr, error},
        {-1, false, nullptr, error},
        {4, true, "status_warning.png", warning},
        {0, false, nullptr, warning},
    };
    const QImage errorImage = fileImage("status_error.png");
    const QImage warningImage = fileImage("status_warning.png");
    // Without these two checks, missing or identical pictures would let the image comparisons pass
    // whatever the icon showed.
    ASSERT_FALSE(errorImage.isNull());
    ASSERT_NE(errorImage, warningImage);
    int n = 0;
    for (const Step& s : steps) {
        bar.setStatus(s.status);
        EXPECT_EQ(w->form().icon->isVisible(), s.visible) << n;
        EXPECT_EQ(w->form().icon->toolTip(), s.toolTip) << n;
        if (s.image) {
            EXPECT_EQ(iconImage(w->form().icon->icon()), fileImage(s.image)) << n;
        }
        // Counts the steps so that a failure names the row of the table.
        ++n;
    }
}

// A message stays until the next one, whatever time-out it came with, and never becomes
// the base class's temporary message.
TEST(StatusBar, MessagesIgnoreTimeouts)
{
    StatusBar bar(nullptr);
    bar.show();
    bar.showMessage(QStringLiteral("first"), 1);
    // Runs the event loop far beyond the 1 ms time-out, so a timer that cleared the message would
    // have fired by now.
    QTest::qWait(50);
    EXPECT_EQ(bar.text(), QStringLiteral("first"));
    EXPECT_TRUE(bar.currentMessage().isEmpty());
    bar.showMessage(QStringLiteral("second"));
    EXPECT_EQ(bar.statusWidget()->form().message->text(), QStringLiteral("second"));
    bar.clearMessage();
    EXPECT_TRUE(bar.text().isEmpty());
}

// Calls by name and connections by name reach the status bar's own slots, also through a
// QStatusBar pointer.
TEST(StatusBar, SlotsByNameReachTheMessageLine)
{
    StatusBar bar(nullptr);
    // The base class's showMessage() and clearMessage() are not virtual, so a direct call through
    // this pointer would run the base versions. A lookup by name uses the object's real class and
    // finds the bar's own slots first.
    QStatusBar* base = &bar;
    ASSERT_TRUE(QMetaObject::invokeMethod(base, "showMessage", Q_ARG(QString, QStringLiteral("by name"))));
    EXPECT_EQ(bar.text(), QStringLiteral("by name"));
    // Lookup by name also matches the argument types, so the form with a time-out has to be found
    // separately from the one with text alone.
    ASSERT_TRUE(QMetaObject::invokeMethod(base, "showMessage", Q_ARG(QString, QStringLiteral("timed")),
                                          Q_ARG(int, 1)));
    EXPECT_EQ(bar.text(), QStringLiteral("timed"));
    EXPECT_TRUE(bar.currentMessage().isEmpty());

    Sender sender;
    // The string form of connect is resolved at run time and returns an invalid connection when no
    // slot matches, which the assertion catches. Connecting to a pointer to the base class's
    // member function would bypass the bar's slots.
    ASSERT_TRUE(QObject::connect(&sender, SIGNAL(text(QString)), base, SLOT(showMessage(QString))));
    ASSERT_TRUE(QObject::connect(&sender, SIGNAL(textAndTime(QString, int)), base, SLOT(showMessage(QString, int))));
    ASSERT_TRUE(QObject::connect(&sender, SIGNAL(cleared()), base, SLOT(clearMessage())));
    emit sender.text(QStringLiteral("connected"));
    EXPECT_EQ(bar.text(), QStringLiteral("connected"));
    emit sender.textAndTime(QStringLiteral("connected timed"), 2000);
    EXPECT_EQ(bar.text(), QStringLiteral("connected timed"));
    EXPECT_TRUE(bar.currentMessage().isEmpty());
    emit sender.cleared();
    EXPECT_TRUE(bar.text().isEmpty());

    // The status slot is reachable by name as well. This bar is never shown, so the icon's own
    // hidden state is checked.
    ASSERT_TRUE(QMetaObject::invokeMethod(base, "setStatus", Q_ARG(int, 2)));
    EXPECT_FALSE(bar.statusWidget()->form().icon->isHidden());
}

TEST(StatusBar, IconClickAsksForTheLogWindow)
{
    StatusBar bar(nullptr);
    bar.show();
    // The icon starts hidden, so a status that shows it must be set before it can be clicked.
    bar.setStatus(2);
    // Listens on the shared hub before the click. The test connects nothing itself, so the one
    // signal counted must come from the bar's own wiring.
    QSignalSpy spy(eventMapper(), &EventMapper::toggleLogWindow);
    QTest::mouseClick(bar.statusWidget()->form().icon, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
}

// The widget handles text and status without a bar around it, with the same tool tip and the same
// hiding on 0. It is never shown, hence isHidden() again.
TEST(StatusWidget, SetTextAndStatusOnItsOwn)
{
    StatusWidget w;
    EXPECT_EQ(w.parent(), nullptr);
    w.setText(QStringLiteral("hello"));
    EXPECT_EQ(w.form().message->text(), QStringLiteral("hello"));
    w.setStatus(4);
    EXPECT_FALSE(w.form().icon->isHidden());
    EXPECT_EQ(w.form().icon->toolTip(), QStringLiteral("Warning - see log (F3) for details"));
    w.setStatus(0);
    EXPECT_TRUE(w.form().icon->isHidden());
}

} // namespace


#include "statusbar_test.moc"
