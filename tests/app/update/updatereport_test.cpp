// The main window's side of the update check: the once-a-day start-up rule, the menu
// check, the report box with its exact texts and its check box, and the opening of links.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QNetworkProxy>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <optional>

#include "fakeupdateserver.h"
#include "halvexapp/appsettings.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "kx_app_fixtures.h"
#include "kxprompt.h"
#include "updatereport.h"

using kxfix::FakeUpdateServer;
using kxfix::versionDocument;

namespace {

// Checks how an update result becomes a decision, a box and stored settings, and how those
// settings steer the next start. Records built by infoOf go straight to the report functions; the
// other tests run a real UpdateChecker against a local server whose address is stored in the
// settings. A BoxScript answers the boxes in place of a user and keeps what they showed. The
// fixture empties the settings and replaces the clock around each test, so the day is this fixed
// date until a test moves it.
const QDate kToday(2026, 12, 14);

// Gives each test empty settings and a clock it controls. The settings are written through with
// sync(), because some tests read them with a separate QSettings object.
class Report : public ::testing::Test {
protected:
    void SetUp() override
    {
        appSettings()->clear();
        appSettings()->sync();
        // The clock reads the member at each call, so a test moves to another day just by
        // assigning today. The previous clock is returned and kept for TearDown.
        m_oldClock = setUpdateClock([this] { return today; });
    }
    void TearDown() override
    {
        // The installed lambda holds a pointer to this fixture, so it has to be replaced before
        // the fixture is destroyed.
        setUpdateClock(m_oldClock);
        appSettings()->clear();
        appSettings()->sync();
    }
    QDate today = kToday;

private:
    UpdateClock m_oldClock;
};

// Builds a record without a check. The status is taken as given and not worked out from the
// versions, so a caller must pass a latest version that fits it; current is always 2.1.0.
VersionInfo infoOf(int status, bool interactive, const char* latest = "", const char* uri = "",
                   const char* whatsnew = "")
{
    VersionInfo info;
    info.status = status;
    info.interactive = interactive;
    info.latest = QString::fromLatin1(latest);
    info.uri = QString::fromLatin1(uri);
    info.whatsnew = QString::fromLatin1(whatsnew);
    info.current = QStringLiteral("2.1.0");
    return info;
}

// What the report's box showed, and the answer given to it.
struct Shown {
    // If the dialog is not a QMessageBox, only the title is filled in and the other members keep
    // these defaults, which the comparisons in the tests would then show.
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString checkText;
    bool checkedAtStart = false;
    Qt::TextFormat format = Qt::AutoText;
};

// Answers every box: optionally toggles its check box, then presses OK.
class BoxScript {
public:
    explicit BoxScript(bool toggle = false)
    {
        // The fallback keeps a pointer to this object, so a BoxScript has to stay where it was
        // created for as long as boxes can appear.
        m_script.setFallback([this, toggle](const KxPrompt::Request& r) {
            Shown s;
            s.title = r.title;
            if (auto* box = qobject_cast<QMessageBox*>(r.dialog)) {
                s.text = box->text();
                s.icon = box->icon();
                s.format = box->textFormat();
                if (QCheckBox* check = box->findChild<QCheckBox*>()) {
                    s.checkText = check->text();
                    // Read before the toggle below, so it holds the state the box opened with and
                    // not the one the scripted user leaves behind.
                    s.checkedAtStart = check->isChecked();
                    if (toggle)
                        check->setChecked(!check->isChecked());
                }
                // Runs while the box is still open and before its entry is added to shown, which
                // lets a test act on the live widgets.
                if (onBox)
                    onBox(box);
            }
            shown.push_back(s);
            KxPrompt::Answer a;
            a.result = QMessageBox::Ok;
            a.button = QMessageBox::Ok;
            return a;
        });
    }
    std::vector<Shown> shown;
    std::function<void(QMessageBox*)> onBox;

private:
    // Declared last and therefore destroyed first, before the two members its fallback uses.
    KxPrompt::Script m_script;
};

// Tests the decision alone: updateReportFor returns what to show and whether to record the date,
// and no box is opened.
TEST_F(Report, TextsAndDecisionsPerOutcome)
{
    const QString newer = QStringLiteral(
        "New Halvex version <b>2.1.1</b> is available. <a href='http://dl.example/halvex'>Get it here!</a><br/>"
        "Your Halvex version is 2.1.0.<br/>");
    const QString notes = QStringLiteral("<whatsnew><b>Faster</b></whatsnew>\n");
    struct Case {
        const char* what;
        VersionInfo info;
        bool show;
        bool recordDate;
        QMessageBox::Icon icon;
        QString text;
    };
    // A failed check at start-up is silent and leaves the date alone, so the next start tries
    // again; a failed menu check is shown and does record it. An up-to-date result is shown only
    // for the menu, a newer version in both cases. In the last row & and ' are escaped, because
    // the address stands inside an href in single quotes.
    const Case cases[] = {
        {"failed, start-up", infoOf(-1, false), false, false, QMessageBox::NoIcon, QString()},
        {"failed, menu", infoOf(-1, true), true, true, QMessageBox::Critical,
         QStringLiteral("Failed to check for update, please check your network connection.")},
        {"up to date, start-up", infoOf(3, false, "2.1.0", "http://dl.example/"), false, true, QMessageBox::NoIcon,
         QString()},
        {"up to date, menu", infoOf(3, true, "2.1.0", "http://dl.example/"), true, true, QMessageBox::Information,
         QStringLiteral("You already have latest Halvex version <b>2.1.0</b> installed.")},
        {"newer, start-up", infoOf(2, false, "2.1.1", "http://dl.example/halvex"), true, true,
         QMessageBox::Information, newer},
        {"newer, menu", infoOf(2, true, "2.1.1", "http://dl.example/halvex"), true, true, QMessageBox::Information,
         newer},
        {"newer with notes", infoOf(2, true, "2.1.1", "http://dl.example/halvex", "<whatsnew><b>Faster</b></whatsnew>\n"),
         true, true, QMessageBox::Information, newer + QStringLiteral("<br/>What's new:<hr/>") + notes + QStringLiteral("<hr/>")},
        {"address quoted", infoOf(2, true, "2.1.1", "http://dl.example/a?x=1&y='2'"), true, true,
         QMessageBox::Information,
         QStringLiteral("New Halvex version <b>2.1.1</b> is available. "
                        "<a href='http://dl.example/a?x=1&amp;y=&#39;2&#39;'>Get it here!</a><br/>"
                        "Your Halvex version is 2.1.0.<br/>")},
    };
    for (const Case& c : cases) {
        const UpdateReport r = updateReportFor(c.info);
        EXPECT_EQ(r.show, c.show) << c.what;
        EXPECT_EQ(r.recordDate, c.recordDate) << c.what;
        // Icon and text matter only for a box that is shown; the silent rows carry placeholders
        // there.
        if (c.show) {
            EXPECT_EQ(r.icon, c.icon) << c.what;
            EXPECT_EQ(r.text, c.text) << c.what;
        }
    }
    EXPECT_EQ(updateReportTitle(), QStringLiteral("Version Update Check"));
    EXPECT_EQ(updateReportCheckText(), QStringLiteral("Check for latest version on start."));
}

// Takes the same decisions through reportUpdateCheck, which opens the box, and then looks at what
// is left in the settings.
TEST_F(Report, TheBoxStoresTheDateAndItsCheckBox)
{
    struct Case {
        const char* what;
        VersionInfo info;
        bool switchedOn; // "misc/CheckUpdateOnStart" before
        bool toggle;     // the user flips the check box
        bool shown;
        bool dateStored;
        bool switchedOnAfter;
    };
    // The check box starts with the stored setting, and its state when the box closes is stored.
    // In the "switched off, ticked" row it opens unticked, the toggle ticks it, and the setting
    // goes from false to true. Without a box the setting stays as it was.
    const Case cases[] = {
        {"failed start-up check: nothing", infoOf(-1, false), true, false, false, false, true},
        {"failed menu check", infoOf(-1, true), true, false, true, true, true},
        {"up to date after start-up: only the date", infoOf(3, false, "2.1.0", "http://d.example/"), true, false,
         false, true, true},
        {"up to date, menu, box unticked", infoOf(3, true, "2.1.0", "http://d.example/"), true, true, true, true, false},
        {"newer, start-up", infoOf(2, false, "2.1.1", "http://d.example/"), true, false, true, true, true},
        {"newer, menu, switched off, ticked", infoOf(2, true, "2.1.1", "http://d.example/"), false, true, true, true,
         true},
        {"newer, menu, stays off", infoOf(2, true, "2.1.1", "http://d.example/"), false, false, true, true, false},
    };
    for (const Case& c : cases) {
        appSettings()->clear();
        appSettings()->setCheckUpdateOnStart(c.switchedOn);
        BoxScript script(c.toggle);
        // The return value tells whether a box was shown, so it must agree with the number of
        // boxes the script answered.
        EXPECT_EQ(reportUpdateCheck(&c.info), c.shown) << c.what;
        ASSERT_EQ(script.shown.size(), c.shown ? 1u : 0u) << c.what;
        if (c.shown) {
            const Shown& s = script.shown[0];
            EXPECT_EQ(s.title, QStringLiteral("Version Update Check")) << c.what;
            EXPECT_EQ(s.text, updateReportFor(c.info).text) << c.what;
            EXPECT_EQ(s.icon, updateReportFor(c.info).icon) << c.what;
            EXPECT_EQ(s.checkText, QStringLiteral("Check for latest version on start.")) << c.what;
            EXPECT_EQ(s.checkedAtStart, c.switchedOn) << c.what;
            EXPECT_EQ(s.format, Qt::RichText) << c.what;
        }
        // Reads the date by its plain key through a new QSettings, so the test also fixes the key
        // name and the place of storage, not just what appSettings() returns.
        QSettings plain;
        EXPECT_EQ(plain.contains(QStringLiteral("misc/lastChecked")), c.dateStored) << c.what;
        if (c.dateStored) {
            EXPECT_EQ(plain.value(QStringLiteral("misc/lastChecked")).toDate(), kToday) << c.what;
        }
        EXPECT_EQ(appSettings()->checkUpdateOnStart(), c.switchedOnAfter) << c.what;
    }
    // A null record is accepted and shows nothing.
    EXPECT_FALSE(reportUpdateCheck(nullptr));
}

TEST_F(Report, StartUpCheckRunsOncePerDay)
{
    struct Case {
        const char* what;
        // Without a value the setting is not written at all, which tests the default: a fresh user
        // gets the check.
        std::optional<bool> switchedOn;
        QVariant lastChecked;
        bool due;
    };
    // Only a stored date equal to today holds the check back. Tomorrow's date, left by a clock
    // that was ahead, does not block it, and a value that is no date, such as "soon" or 42, counts
    // as not checked. The text "2026-12-14" converts to a date and counts as today.
    const Case cases[] = {
        {"fresh user", std::nullopt, QVariant(), true},
        {"checked today", true, QVariant(kToday), false},
        {"checked yesterday", true, QVariant(kToday.addDays(-1)), true},
        {"checked tomorrow", true, QVariant(kToday.addDays(1)), true},
        {"today as text", true, QVariant(QStringLiteral("2026-12-14")), false},
        {"not a date", true, QVariant(QStringLiteral("soon")), true},
        {"a number", true, QVariant(42), true},
        {"switched off", false, QVariant(), false},
        {"switched off, checked long ago", false, QVariant(QDate(2000, 1, 1)), false},
    };
    for (const Case& c : cases) {
        appSettings()->clear();
        if (c.switchedOn)
            appSettings()->setCheckUpdateOnStart(*c.switchedOn);
        if (c.lastChecked.isValid())
            appSettings()->setValue(QStringLiteral("misc/lastChecked"), c.lastChecked);
        EXPECT_EQ(updateCheckDueOnStart(), c.due) << c.what;

        FakeUpdateServer server([](const QByteArray&) {
            return FakeUpdateServer::answer(200, versionDocument("2.1.0", "http://dl.example/"));
        });
        // Has to follow clear(), which would remove it. It sends the check to the local server and
        // not to the default address.
        appSettings()->setValue(QLatin1String(kxUpdateUrlKey), server.url("/updates/halvex"));
        UpdateChecker checker(nullptr);
        QSignalSpy spy(&checker, &UpdateChecker::remoteInfoRetrieved);
        EXPECT_EQ(checkForUpdateOnStart(&checker), c.due) << c.what;
        // Busy right after the call means that a request was started, and idle means that the rule
        // stopped it before anything was sent.
        EXPECT_EQ(checker.isBusy(), c.due) << c.what;
        if (c.due) {
            ASSERT_TRUE(spy.wait(10000)) << c.what;
            EXPECT_FALSE(checker.info().interactive) << c.what;
            EXPECT_EQ(checker.info().current, QStringLiteral("2.1.0")) << c.what;
            EXPECT_EQ(server.paths(), QList<QByteArray>{"/updates/halvex"}) << c.what;
        } else {
            // Gives a request sent by mistake time to reach the server, so that the empty path
            // list means something.
            QTest::qWait(20);
            EXPECT_TRUE(server.paths().isEmpty()) << c.what;
        }
    }
}

TEST_F(Report, StartsOfOneDayAskOnceAndTheNextDayAgain)
{
    FakeUpdateServer server([](const QByteArray&) {
        return FakeUpdateServer::answer(200, versionDocument("2.1.0", "http://dl.example/"));
    });
    appSettings()->setValue(QLatin1String(kxUpdateUrlKey), server.url("/updates/halvex"));
    BoxScript script;
    // One program start: a checker wired to the report, the start-up check.
    auto start = [&] {
        UpdateChecker checker(nullptr);
        // Closes the circle: the report stores the date that checkForUpdateOnStart compares with
        // today at the next start.
        QObject::connect(&checker, &UpdateChecker::remoteInfoRetrieved, [](VersionInfo* info) { reportUpdateCheck(info); });
        QSignalSpy spy(&checker, &UpdateChecker::remoteInfoRetrieved);
        if (checkForUpdateOnStart(&checker)) {
            EXPECT_TRUE(spy.wait(10000));
        }
    };
    start();
    EXPECT_EQ(server.paths().size(), 1);
    start();
    EXPECT_EQ(server.paths().size(), 1); // the same day: nothing sent
    // The fixture's clock returns this from now on, so the stored date is yesterday's and the
    // third start asks again.
    today = kToday.addDays(1);
    start();
    EXPECT_EQ(server.paths().size(), 2);
    // An up-to-date answer after a start-up check shows nothing.
    EXPECT_TRUE(script.shown.empty());
    EXPECT_EQ(QSettings().value(QStringLiteral("misc/lastChecked")).toDate(), kToday.addDays(1));
}

TEST_F(Report, UntickingTheBoxStopsTheNextStartUpCheck)
{
    FakeUpdateServer server([](const QByteArray&) {
        return FakeUpdateServer::answer(200, versionDocument("2.2.0", "https://dl.example/halvex"));
    });
    appSettings()->setValue(QLatin1String(kxUpdateUrlKey), server.url("/updates/halvex"));
    // Flips the check box in each box it answers. The setting starts at its default, on, so the
    // first box turns it off.
    BoxScript script(true);
    {
        UpdateChecker checker(nullptr);
        QObject::connect(&checker, &UpdateChecker::remoteInfoRetrieved, [](VersionInfo* info) { reportUpdateCheck(info); });
        QSignalSpy spy(&checker, &UpdateChecker::remoteInfoRetrieved);
        ASSERT_TRUE(checkForUpdateOnStart(&checker));
        ASSERT_TRUE(spy.wait(10000));
    }
    // A newer version is reported also after the start-up check.
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_TRUE(script.shown[0].checkedAtStart);
    EXPECT_TRUE(script.shown[0].text.startsWith(QStringLiteral("New Halvex version <b>2.2.0</b> is available. ")));
    EXPECT_FALSE(appSettings()->checkUpdateOnStart());
    // Three days later the date no longer holds the check back, so only the setting switched off
    // in the box can be the reason for the false below.
    today = kToday.addDays(3);
    UpdateChecker checker(nullptr);
    EXPECT_FALSE(checkForUpdateOnStart(&checker));
    EXPECT_EQ(server.paths().size(), 1);
}

// Starts a silent start-up check and then asks for a menu check on the same checker. The menu
// check is dropped rather than replacing the running one, although check() itself would replace
// it.
TEST_F(Report, MenuCheckIsIgnoredWhileOneRuns)
{
    FakeUpdateServer silent([](const QByteArray&) { return QByteArray(); });
    appSettings()->setValue(QLatin1String(kxUpdateUrlKey), silent.url("/updates/halvex"));
    UpdateChecker checker(nullptr);
    ASSERT_TRUE(checkForUpdateOnStart(&checker));
    // Makes sure the first request has been counted, so that a second one would show as 2 below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.paths().size() == 1; }, 5000));
    EXPECT_FALSE(checkForUpdateNow(&checker));
    QTest::qWait(50);
    EXPECT_EQ(silent.paths().size(), 1);
    // The ignored call must leave the record of the running check untouched, or its result would
    // be reported as if the user had asked for it.
    EXPECT_FALSE(checker.info().interactive);

    UpdateChecker idle(nullptr);
    EXPECT_TRUE(checkForUpdateNow(&idle));
    // The record is filled as soon as the check starts, so these values can be read without
    // waiting for the silent server.
    EXPECT_TRUE(idle.info().interactive);
    EXPECT_EQ(idle.info().url, silent.url("/updates/halvex"));
    EXPECT_FALSE(checkForUpdateNow(nullptr));
}

TEST_F(Report, UpdateAddressSetting)
{
    struct Case {
        QVariant stored;
        QString used;
    };
    const QString def = QStringLiteral("https://www.corvanta.com/updates/halvex");
    const Case cases[] = {
        {QVariant(), def},
        {QVariant(QStringLiteral("http://mirror.example/updates/halvex")), QStringLiteral("http://mirror.example/updates/halvex")},
        {QVariant(QStringLiteral(" https://m.example/u ")), QStringLiteral("https://m.example/u")},
        {QVariant(QStringLiteral("file:///etc/passwd")), def},
        {QVariant(QStringLiteral("")), def},
        {QVariant(7), def},
    };
    EXPECT_EQ(QString::fromLatin1(kxDefaultUpdateUrl), def);
    EXPECT_TRUE(QUrl(def).path() == QStringLiteral("/updates/halvex"));
    for (const Case& c : cases) {
        appSettings()->clear();
        // An invalid QVariant stands for a setting that is missing altogether, which differs from
        // the stored empty text tested further down the table.
        if (c.stored.isValid())
            appSettings()->setValue(QLatin1String(kxUpdateUrlKey), c.stored);
        EXPECT_EQ(updateCheckUrl(), c.used) << c.stored.toString().toStdString();
    }
}

TEST_F(Report, LinksOpenOnlyWhenClickedAndOnlyWebAddresses)
{
    QList<QUrl> opened;
    // Replaces the desktop's opener, so that the test records the addresses and starts no browser.
    // It returns true as a real success would, so the false results below come from openUpdateLink
    // refusing the link.
    const KxDesktopOpener old = setDesktopOpener([&](const QUrl& u) {
        opened.append(u);
        return true;
    });
    struct Case {
        const char* link;
        bool opens;
    };
    const Case cases[] = {
        {"https://dl.example/halvex", true},
        {"http://dl.example/a?b=1", true},
        {"file:///bin/sh", false},
        {"javascript:alert(1)", false},
        {"/relative", false},
        {"mailto:x@example.org", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(openUpdateLink(QString::fromLatin1(c.link)), c.opens) << c.link;
    // Two of the six links pass. The assertion also protects the two element accesses that follow.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://dl.example/halvex")));
    EXPECT_EQ(opened[1], QUrl(QStringLiteral("http://dl.example/a?b=1")));

    // In the box: showing it opens nothing; a click on its link opens the address.
    opened.clear();
    BoxScript script;
    script.onBox = [&](QMessageBox* box) {
        EXPECT_TRUE(opened.isEmpty());
        // This is the object name Qt gives the text label inside a QMessageBox.
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        // If the label opened links by itself, a click would go straight to the desktop and past
        // the check for web addresses.
        EXPECT_FALSE(label->openExternalLinks());
        // Emitting the signal stands in for a click. The second link is a local file and must be
        // dropped, which is why one address is expected after the box closes.
        emit label->linkActivated(QStringLiteral("https://dl.example/halvex"));
        emit label->linkActivated(QStringLiteral("file:///bin/sh"));
    };
    const VersionInfo info = infoOf(2, true, "2.1.1", "https://dl.example/halvex");
    EXPECT_TRUE(reportUpdateCheck(&info));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://dl.example/halvex")));
    // The installed opener refers to the local list, so the old one has to be back before the test
    // returns.
    setDesktopOpener(old);
}

} // namespace

// Needs its own main because the message boxes, settings and sockets used here require a running
// application object; RUN_ALL_TESTS is called from inside the callback for that reason.
int main(int argc, char** argv)
{
    return kxfix::runAppTests(argc, argv, [](KxHalvexApp&) {
        // The local server is reached directly, whatever proxy the environment names.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        return RUN_ALL_TESTS();
    });
}
