#pragma once
// The main window's side of the update check: the address asked, when the check runs
// (once a day at start when the user allows it, or on the menu's "Check for Update...")
// and the message box that reports the answer and lets the user switch the start-up
// check on or off.
//
//     checker = new UpdateChecker(this);
//     connect(checker, &UpdateChecker::remoteInfoRetrieved, this, &Main::onUpdateChecked);
//     checkForUpdateOnStart(checker);                // end of construction
//     void Main::onCheckUpdate() { checkForUpdateNow(checker); }
//     void Main::onUpdateChecked(VersionInfo* info) { reportUpdateCheck(info); }
//
// Settings: "misc/CheckUpdateOnStart" (bool, default true), "misc/lastChecked" (the date of
// the last reported check), "misc/updateUrl" (the address asked; default below) and
// UpdateChecker::TimeoutKey. GUI thread only.

#include <QDate>
#include <QMessageBox>
#include <QString>

#include <functional>

#include "kxversion.h"
#include "updatechecker.h"

// The program's version (major.minor.patch), compared against the server's.
inline constexpr const char* kxProgramVersion = kxProductVersion;
// Settings key and default of the update address.
inline constexpr const char* kxUpdateUrlKey = "misc/updateUrl";
inline constexpr const char* kxDefaultUpdateUrl = "https://www.corvanta.com/updates/halvex";
inline constexpr const char* kxLastCheckedKey = "misc/lastChecked";

// The address asked: "misc/updateUrl" when it holds a web address, else the default.
QString updateCheckUrl();

// Today's date as the update check sees it (tests replace the clock; null restores
// QDate::currentDate). Returns the previous clock.
using UpdateClock = std::function<QDate()>;
UpdateClock setUpdateClock(UpdateClock clock);
QDate updateCheckToday();

// The start-up check is due: it is switched on and "misc/lastChecked" does not hold
// today's date (missing, not a date, or another day).
bool updateCheckDueOnStart();
// Starts the start-up (not interactive) check when it is due; true when one started.
bool checkForUpdateOnStart(UpdateChecker* checker);
// The menu's check: unless a check is in flight, starts an interactive one; true when
// one started.
bool checkForUpdateNow(UpdateChecker* checker);

// What the report of one finished check does.
struct UpdateReport {
    bool show = false;       // a message box is shown
    bool recordDate = false; // "misc/lastChecked" becomes today
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
};
UpdateReport updateReportFor(const VersionInfo& info);

// Title and check-box text of the report's box.
QString updateReportTitle();
QString updateReportCheckText();

// Reports a finished check: records the date, shows the box through the prompt layer and
// stores its check box into "misc/CheckUpdateOnStart" (see updateReportFor for when).
// True when a box was shown.
bool reportUpdateCheck(const VersionInfo* info);

// Opens a link of the report in the browser, only when it is an http or https address.
// True when it was handed to the desktop.
bool openUpdateLink(const QString& link);
