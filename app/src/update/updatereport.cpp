/*
 * Connects the update checker to the settings and a message box. A start-up or menu request picks
 * the address and calls check(); the finished record comes back through reportUpdateCheck(), which
 * lets updateReportFor() decide what to show and record, then writes the date and runs the box.
 * The replaceable clock is the only state held here, and it serves both the due test and the
 * recorded date.
 */
#include "updatereport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QUrl>
#include <QVariant>

#include "halvexapp/appsettings.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "widgets/checkedmsgbox.h"

namespace {

// The main window's own texts are translated in its context.
QString trMain(const char* text)
{
    return QCoreApplication::translate("TranscoderMain", text);
}

// Returned by reference so that setUpdateClock() can replace the stored function; an empty one
// means the real date.
UpdateClock& clockSlot()
{
    static UpdateClock clock;
    return clock;
}

// Text from the server set into an attribute quoted with '.
QString attributeText(const QString& text)
{
    // toHtmlEscaped() leaves the single quote alone, so it is replaced here. This has to come
    // second, or the ampersand of the new entity would be escaped again.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

} // namespace

QString updateCheckUrl()
{
    // A missing key reads as an empty string, which isWebAddress() refuses, so the default
    // applies.
    const QString stored = appSettings()->value(QLatin1String(kxUpdateUrlKey)).toString().trimmed();
    if (isWebAddress(stored))
        return stored;
    return QString::fromLatin1(kxDefaultUpdateUrl);
}

UpdateClock setUpdateClock(UpdateClock clock)
{
    UpdateClock old = std::move(clockSlot());
    clockSlot() = std::move(clock);
    return old;
}

QDate updateCheckToday()
{
    // Calling an empty std::function throws, hence the test first.
    return clockSlot() ? clockSlot()() : QDate::currentDate();
}

bool updateCheckDueOnStart()
{
    AppSettings* settings = appSettings();
    if (!settings->checkUpdateOnStart())
        return false;
    const QDate last = settings->value(QLatin1String(kxLastCheckedKey)).toDate();
    // Only an equal date blocks the check; a stored date in the future still counts as due.
    return !(last.isValid() && last == updateCheckToday());
}

bool checkForUpdateOnStart(UpdateChecker* checker)
{
    if (!checker || !updateCheckDueOnStart())
        return false;
    checker->check(updateCheckUrl(), QString::fromLatin1(kxProgramVersion), false);
    return true;
}

bool checkForUpdateNow(UpdateChecker* checker)
{
    // check() would abort a request in flight and take its place, so a busy checker is left to
    // finish.
    if (!checker || checker->isBusy())
        return false;
    checker->check(updateCheckUrl(), QString::fromLatin1(kxProgramVersion), true);
    return true;
}

QString updateReportTitle()
{
    return trMain("Version Update Check");
}

QString updateReportCheckText()
{
    return trMain("Check for latest version on start.");
}

UpdateReport updateReportFor(const VersionInfo& info)
{
    UpdateReport report;
    switch (info.status) {
    case 2:
        // A newer version is reported after every check, the start-up check's included.
        report.show = true;
        report.recordDate = true;
        report.icon = QMessageBox::Information;
        // Each arg() applies to its own piece before the pieces are joined, so a "%1" in the
        // server's address or notes is never taken for a placeholder. The notes go in unescaped
        // because they are markup already filtered by releaseNotesXml().
        report.text = trMain("New Halvex version <b>%1</b> is available. ").arg(info.latest.toHtmlEscaped()) + QStringLiteral("<a href='") + attributeText(info.uri) + QStringLiteral("'>") + trMain("Get it here!") + QStringLiteral("</a><br/>") + trMain("Your Halvex version is %1.<br/>").arg(QLatin1String(kxProgramVersion));
        if (!info.whatsnew.isEmpty())
            report.text += trMain("<br/>What's new:<hr/>") + info.whatsnew + QStringLiteral("<hr/>");
        break;
    case 3:
        // Recorded even when nothing is shown, so a silent start-up check does not run again that
        // day.
        report.recordDate = true;
        if (info.interactive) {
            report.show = true;
            report.icon = QMessageBox::Information;
            report.text = trMain("You already have latest Halvex version <b>%1</b> installed.")
                              .arg(QLatin1String(kxProgramVersion));
        }
        break;
    default:
        // A failed start-up check stays silent and records nothing, so the next start
        // tries again the same day.
        if (info.interactive) {
            report.show = true;
            // A failure the user has been told about also uses up the day's start-up check.
            report.recordDate = true;
            report.icon = QMessageBox::Critical;
            report.text = trMain("Failed to check for update, please check your network connection.");
        }
        break;
    }
    return report;
}

bool openUpdateLink(const QString& link)
{
    if (!isWebAddress(link))
        return false;
    shellOpen(QUrl(link, QUrl::StrictMode).toString(QUrl::FullyEncoded), nullptr);
    return true;
}

bool reportUpdateCheck(const VersionInfo* info)
{
    if (!info)
        return false;
    const UpdateReport report = updateReportFor(*info);
    AppSettings* settings = appSettings();
    // Must come before the early return below, since a silent up-to-date result still records its
    // date.
    if (report.recordDate)
        settings->setValue(QLatin1String(kxLastCheckedKey), updateCheckToday());
    if (!report.show)
        return false;

    CheckedMsgBox box(report.icon, updateReportTitle(), report.text, updateReportCheckText(), 2,
                      settings->checkUpdateOnStart());
    box.setTextFormat(Qt::RichText);
    // Links in the text open in the browser only when the user clicks them, and only web
    // addresses.
    if (QLabel* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        // If the label opened links itself it would not emit linkActivated, and openUpdateLink()
        // could not test the address.
        label->setOpenExternalLinks(false);
        QObject::connect(label, &QLabel::linkActivated, &box, [](const QString& link) { openUpdateLink(link); });
    }
    box.ask();
    // Stored whatever answer closed the box.
    appSettings()->setCheckUpdateOnStart(box.isChecked());
    return true;
}
