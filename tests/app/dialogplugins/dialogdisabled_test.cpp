// Every control a settings dialog shows disabled says why, in the words of the one table
// (kxdlg/unwritten.h), and no control the user can set carries such a reason: each dialog
// the program's registry finds, run as the output page runs it, on a fresh codec, on one of each type the output page
// offers and on the codecs of every built-in preset. A disabled field the engine writes one
// value of shows that value (an encoder's, or a multiplexer's where it names the field); one
// the engine writes as another field's value shows that field's.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QRadioButton>
#include <QSet>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include <cstring>
#include <set>
#include <string>

#include "dialogwalk.h"
#include "hostdialog.h"
#include "kxdlg/unwritten.h"

namespace {

// Checks every control `d` shows now: a disabled one says why (a row of `dialog` naming it),
// an enabled one does not; adds the names of the dialog's widgets to `names`. `when` says
// what the user did first.
void checkControls(QDialog* d, const char* dialog, const std::string& when, std::set<std::string>& names)
{
    SCOPED_TRACE(when);
    QSet<QString> reasons;
    for (const KxUnwrittenField& row : kKxUnwrittenFields)
        if (std::strcmp(row.dialog, dialog) == 0)
            reasons.insert(QString::fromStdString(kxUnwrittenTip(row)));
    int controls = 0;
    for (QWidget* w : d->findChildren<QWidget*>()) {
        const QString name = dlgwalk::nameOf(w);
        names.insert(name.toStdString());
        names.insert(w->objectName().toStdString());
        if (!dlgwalk::isControl(w) || !dlgwalk::shownByItsRules(w, d) || qobject_cast<QTabBar*>(w->parentWidget()))
            continue;
        ++controls;
        if (w->isEnabled()) {
            EXPECT_FALSE(reasons.contains(w->toolTip()))
                << name.toStdString() << " can be set but says \"" << w->toolTip().toStdString() << "\"";
            continue;
        }
        // The reason is one of the rows that name the control.
        std::string tips;
        const KxUnwrittenField* pinned = nullptr;
        const KxUnwrittenField* following = nullptr;
        for (const KxUnwrittenField& row : kKxUnwrittenFields) {
            if (std::strcmp(row.dialog, dialog) != 0)
                continue;
            const QStringList rowNames = QString::fromStdString(kxUnwrittenControlNames(row)).split(QLatin1Char('|'));
            if (!rowNames.contains(name) && !rowNames.contains(w->objectName()))
                continue;
            if (w->toolTip().toStdString() == kxUnwrittenTip(row) &&
                (kxUnwrittenAlways(row) || row.by == KxNotWrittenBy::Multiplexer) && row.shows)
                pinned = &row;
            if (w->toolTip().toStdString() == kxUnwrittenTip(row) && kxUnwrittenAlways(row) && row.follows)
                following = &row;
            tips += "\n  \"" + kxUnwrittenTip(row) + "\"";
        }
        if (tips.empty()) {
            ADD_FAILURE() << name.toStdString() << " is disabled and the table gives no reason"
                          << " (its tooltip: \"" << w->toolTip().toStdString() << "\")";
            continue;
        }
        EXPECT_NE(tips.find("\"" + w->toolTip().toStdString() + "\""), std::string::npos)
            << name.toStdString() << " says \"" << w->toolTip().toStdString() << "\", not one of:" << tips;
        if (pinned)
            EXPECT_EQ(dlgwalk::shownValue(w).toStdString(), pinned->shows)
                << name.toStdString() << " shows another value than the engine writes";
        if (following) {
            const QWidget* followed = nullptr;
            for (const QWidget* other : d->findChildren<QWidget*>())
                if (dlgwalk::nameOf(other) == QLatin1String(following->follows))
                    followed = other;
            if (!followed)
                ADD_FAILURE() << name.toStdString() << " follows " << following->follows << ", which is not shown";
            else
                EXPECT_EQ(dlgwalk::shownValue(w).toStdString(), dlgwalk::shownValue(followed).toStdString())
                    << name.toStdString() << " shows another value than " << following->follows
                    << ", whose value the engine writes";
        }
    }
    EXPECT_GT(controls, 0);
}

// Chooses the tab and page that hold `w`, as a user does before using it.
void showPageOf(QWidget* w, QWidget* dialog)
{
    for (QWidget* at = w; at && at != dialog; at = at->parentWidget())
        if (auto* stack = qobject_cast<QStackedWidget*>(at->parentWidget()))
            stack->setCurrentWidget(at);
    QApplication::processEvents();
}

// Whether the user can use `w` now (its page chosen).
bool usable(QWidget* w, QWidget* dialog)
{
    return w->isEnabled() && dlgwalk::shownByItsRules(w, dialog);
}

// Checks one run of a dialog as it opens; with `explore`, also after each change a user can
// make to one switch or list (every check box ticked and unticked, every other radio button
// chosen, every list stepped through its items with the keyboard), each from the state the
// one before left.
void checkRun(const dlgwalk::Run& run, bool explore, std::set<std::string>& names)
{
    SCOPED_TRACE(run.what);
    const std::string found = dlgwalk::dialogOf(run.module);
    ASSERT_FALSE(found.empty()) << run.module << " has no dialog";
    const char* dialog = found.c_str();
    bool shown = false;
    hostdlg::edit(
        run.module.c_str(), run.codec,
        [&](QDialog* d) {
            checkControls(d, dialog, "as it opens", names);
            if (!explore)
                return hostdlg::End::Cancel;
            for (QCheckBox* box : d->findChildren<QCheckBox*>()) {
                for (int i = 0; i < 2; ++i) {
                    if (!usable(box, d))
                        break;
                    showPageOf(box, d);
                    box->click();
                    QApplication::processEvents();
                    checkControls(d, dialog, "after a click on " + dlgwalk::nameOf(box).toStdString(), names);
                }
            }
            for (QRadioButton* radio : d->findChildren<QRadioButton*>()) {
                if (!usable(radio, d) || radio->isChecked())
                    continue;
                showPageOf(radio, d);
                radio->click();
                QApplication::processEvents();
                checkControls(d, dialog, "after a click on " + dlgwalk::nameOf(radio).toStdString(), names);
            }
            for (QComboBox* combo : d->findChildren<QComboBox*>()) {
                for (int i = 0; i < combo->count(); ++i) {
                    if (!usable(combo, d))
                        break;
                    showPageOf(combo, d);
                    QTest::keyClick(combo, i == 0 ? Qt::Key_Home : Qt::Key_Down);
                    QApplication::processEvents();
                    checkControls(d, dialog,
                                  "after choosing \"" + combo->currentText().toStdString() + "\" in " +
                                      dlgwalk::nameOf(combo).toStdString(),
                                  names);
                }
            }
            return hostdlg::End::Cancel;
        },
        &shown);
    EXPECT_TRUE(shown);
}

class DisabledControls : public ::testing::TestWithParam<std::string> {};

TEST_P(DisabledControls, SayWhyFromTheTableAndOnlyThey)
{
    const char* dialog = GetParam().c_str();
    const std::vector<dlgwalk::Run> runs = dlgwalk::runs(dialog);
    ASSERT_FALSE(runs.empty());
    std::set<std::string> names;
    for (const dlgwalk::Run& run : runs)
        checkRun(run, !run.pipe && &run == &runs.front(), names);
    // Every control a row of the dialog names is one of the dialog's.
    for (const KxUnwrittenField& row : kKxUnwrittenFields) {
        if (std::strcmp(row.dialog, dialog) != 0)
            continue;
        for (const QString& name : QString::fromStdString(kxUnwrittenControlNames(row)).split(QLatin1Char('|')))
            EXPECT_TRUE(names.count(name.toStdString())) << row.field << ": the dialog has no control " << name.toStdString();
        if (row.follows) {
            EXPECT_TRUE(names.count(row.follows)) << row.field << ": the dialog has no field " << row.follows;
        }
    }
}

// Every dialog the program's registry finds.
INSTANTIATE_TEST_SUITE_P(Dialogs, DisabledControls, ::testing::ValuesIn(dlgwalk::dialogs()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

} // namespace
