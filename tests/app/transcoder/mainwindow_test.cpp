// The main window's form (menus, tool bar, shortcuts), its recent projects, the project's
// change mark in the title, the look with and without a start-up style sheet, and closing
// while a batch runs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QToolBar>

#include "batchedit.h"
#include "eventmapper.h"
#include "halvexapp.h"
#include "kx_app_fixtures.h"
#include "kx_task_fixtures.h"
#include "kxstyle.h"
#include "project.h"
#include "kxprompt.h"
#include "transcodermain.h"
#include "ui_transcodermain.h"

namespace {

// Every test builds its own TranscoderMain in its body, after SetUp has emptied the settings. A
// test that needs a stored value at start-up therefore writes it before it constructs the window.
class MainWindowForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // clear() comes first because it wipes the whole store; run after setQuietSettings() it
        // would take away whatever that had stored.
        QSettings().clear();
        kxfix::setQuietSettings();
        // The project object is shared by the tests, and ChangeMarkOnlyWhenSaved leaves it in
        // ProjectModified, so the state is put back before each test.
        project()->setState(ProjectNone);
    }
};

// Object names of a menu's entries in order: separators "-", sub-menus by their menu's name.
QStringList entries(const QList<QAction*>& actions)
{
    // An action without an object name gives an empty string, and a sub-menu whose menu is unnamed
    // falls back to its action's name. The file menu check below relies on the empty strings to
    // find the foreign entries.
    QStringList out;
    for (QAction* a : actions) {
        if (a->isSeparator())
            out << QStringLiteral("-");
        else if (a->menu())
            out << (a->menu()->objectName().isEmpty() ? a->objectName() : a->menu()->objectName());
        else
            out << a->objectName();
    }
    return out;
}

TEST_F(MainWindowForm, MenusToolBarAndShortcuts)
{
    TranscoderMain win{QString(), QString()};
    EXPECT_EQ(win.windowTitle(), QStringLiteral("Corvanta Halvex"));
    EXPECT_EQ(win.objectName(), QStringLiteral("transcoderClass"));
    Ui::transcoderClass* ui = win.form();
    // The titles are compared raw, with the ampersand that marks the mnemonic letter. The order of
    // the rows counts too, because it becomes the expected order of the menu bar.
    struct Menu {
        QMenu* menu;
        const char* title;
        QStringList items;
    } menus[] = {
        {ui->menuFile, "&File", {"actionOpen", "actionOpenUsing", "menuOpenRecent", "actionOpenWatch", "actionClose", "actionCloseAll", "actionSelectOut", "actionSetSize", "actionCopyFormat", "-", "actionStartCapture", "-", "actionOpenBatch", "actionSaveBatch", "menuAdd_to_batch", "-", "actionOpenProject", "menuRecentProjects", "actionCloseProject", "actionSaveProject", "actionSaveProjectAs", "-", "menuExport", "-", "actionExit"}},
        {ui->menuTranscode, "T&ranscode", {"actionStart", "actionStop", "-", "actionEnableSmartrender"}},
        {ui->menuView, "&View", {"actionZoomIn", "actionZoomOut", "-", "actionPreviewInput", "actionPreview", "-", "actionGoTo", "actionGotoPreviousFrame", "actionGotoNextFrame", "actionGoBack25", "actionGoForward25", "actionGotoInPoint", "actionGotoOutPoint", "-", "actionPreviewIn", "actionShowInputFolder", "actionPreviewOut", "actionShowOutputFolder", "-", "actionScreenshot"}},
        {ui->menuSettings, "&Tools", {"actionModules", "actionBatch", "actionLog", "actionManagePresets", "actionPreferences", "-", "actionArrange", "-", "actionElementaryMux"}},
        {ui->menuHelp, "&Help", {"actionUserguide", "tutorialsUri", "actionCheckUpdate", "-", "actionAbout"}},
    };
    QStringList bar;
    for (const Menu& m : menus) {
        EXPECT_EQ(m.menu->title(), QString::fromLatin1(m.title));
        EXPECT_EQ(entries(m.menu->actions()), m.items) << m.title;
        bar << m.menu->objectName();
    }
    // Each action of the menu bar carries a menu, so entries() returns the menus' own names here,
    // which is what bar has gathered.
    EXPECT_EQ(entries(ui->menuBar->actions()), bar);
    EXPECT_EQ(entries(ui->menuAdd_to_batch->actions()), QStringList({"actionAddToBatch", "actionAddSourceToBatch"}));
    EXPECT_EQ(entries(ui->menuExport->actions()), QStringList({"actionExportTargetSettings"}));
    EXPECT_EQ(entries(ui->mainToolbar->actions()),
              QStringList({"actionOpen", "actionClose", "actionSelectOut", "-", "actionStart", "actionStop", "-",
                           "actionOpenBatch", "actionBatch", "actionAddToBatch", "actionAddSourceToBatch", "-",
                           "actionSetSize", "actionCopyFormat", "-", "contextHelpAction"}));
    // The input tree adds entries of its own (without object names) around the window's.
    QStringList fileMenu = entries(win.fileMenu()->actions());
    // Separators come out as "-" even when unnamed, so this drops only the foreign entries.
    // Separators that stood between them can then be left at the front and are stripped next; the
    // one before actionCloseAll stays and is compared.
    fileMenu.removeAll(QString());
    while (!fileMenu.isEmpty() && fileMenu.first() == QStringLiteral("-"))
        fileMenu.removeFirst();
    EXPECT_EQ(fileMenu,
              QStringList({"actionOpen", "actionOpenUsing", "menuOpenRecent", "actionOpenWatch", "actionOpenBatch",
                           "actionOpenProject", "-", "actionCloseAll"}));

    // An empty key stands for an action without a shortcut, since an empty key sequence turns into
    // an empty string.
    struct Key {
        QAction* action;
        const char* key;
    } keys[] = {
        {ui->actionOpen, "Ctrl+O"},
        {ui->actionSelectOut, "Ctrl+T"},
        {ui->actionOpenBatch, "Ctrl+B"},
        {ui->actionSaveProject, "Ctrl+S"},
        {ui->actionExit, "Alt+F4"},
        {ui->actionStart, "Ctrl+R"},
        {ui->actionStop, "Esc"},
        {ui->actionZoomIn, "Ctrl+Up"},
        {ui->actionZoomOut, "Ctrl+Down"},
        {ui->actionPreviewInput, "Ctrl+Shift+V"},
        {ui->actionGoTo, "Ctrl+P"},
        {ui->actionGotoPreviousFrame, "Ctrl+Left"},
        {ui->actionGotoNextFrame, "Ctrl+Right"},
        {ui->actionGoBack25, "Ctrl+PgUp"},
        {ui->actionGoForward25, "Ctrl+PgDown"},
        {ui->actionGotoInPoint, "Ctrl+Home"},
        {ui->actionGotoOutPoint, "Ctrl+End"},
        {ui->actionModules, "F4"},
        {ui->actionBatch, "F2"},
        {ui->actionLog, "F3"},
        {ui->actionManagePresets, "F6"},
        {ui->actionArrange, "F7"},
        {ui->actionUserguide, "F1"},
        {ui->actionOpenProject, ""},
        {ui->actionAbout, ""},
        {win.contextHelp(), "Shift+F1"},
        {win.advancedSettingsAction(), "Ctrl+A"},
        {win.multichannelAction(), "Ctrl+M"},
    };
    // toString() gives Qt's portable text by default, so the expected keys hold whatever the
    // platform or language.
    for (const Key& k : keys)
        EXPECT_EQ(k.action->shortcut().toString(), QString::fromLatin1(k.key)) << k.action->objectName().toStdString();
    // A window shortcut reacts while the action's window is active, not only while one particular
    // widget has the focus.
    EXPECT_EQ(win.advancedSettingsAction()->shortcutContext(), Qt::WindowShortcut);
    EXPECT_EQ(win.multichannelAction()->shortcutContext(), Qt::WindowShortcut);
    // Form defaults before any stored choice.
    EXPECT_TRUE(ui->actionPreviewInput->isChecked());
    EXPECT_FALSE(ui->actionPreview->isChecked());
    EXPECT_FALSE(win.smartRenderAction()->isChecked());
    // The window is never shown, so isVisible() would be false for every child; isHidden() is true
    // only for a widget that was hidden itself.
    EXPECT_TRUE(ui->processHolder->isHidden());
}

TEST_F(MainWindowForm, RecentProjectsKeepTwentyNewestFirst)
{
    TranscoderMain win{QString(), QString()};
    // Paths 0 to 20 make 21 entries for 20 places: /p/0.kpj, the oldest, falls out, which leaves
    // 20 at the front and 1 at the end.
    for (int i = 0; i < 21; ++i)
        win.addRecentProject(QStringLiteral("/p/%1.kpj").arg(i));
    ASSERT_EQ(win.recentProjectList().size(), 20);
    EXPECT_EQ(win.recentProjectList().first(), QStringLiteral("/p/20.kpj"));
    EXPECT_EQ(win.recentProjectList().last(), QStringLiteral("/p/1.kpj"));
    // This path is already in the list, so it moves to the front instead of being entered twice,
    // and the list stays at 20 entries.
    win.addRecentProject(QStringLiteral("/p/5.kpj"));
    EXPECT_EQ(win.recentProjectList().count(QStringLiteral("/p/5.kpj")), 1);
    EXPECT_EQ(win.recentProjectList().first(), QStringLiteral("/p/5.kpj"));
    EXPECT_EQ(appSettings()->recentProjects(), win.recentProjectList());
    win.enableMenu();
    QMenu* menu = win.form()->menuRecentProjects;
    EXPECT_TRUE(menu->isEnabled());
    // 20 projects and two further actions, the last of which is the clear entry.
    ASSERT_EQ(menu->actions().size(), 22);
    EXPECT_EQ(menu->actions().first()->shortcut().toString(), QStringLiteral("Ctrl+F12"));
    EXPECT_EQ(menu->actions().last()->text(), QStringLiteral("Clear Recent Projects"));
    // No list index can be -1, so the clear entry cannot be mistaken for a project. An action
    // without data would give 0 here.
    EXPECT_EQ(menu->actions().last()->data().toInt(), -1);
}

TEST_F(MainWindowForm, ChangeMarkOnlyWhenSaved)
{
    TranscoderMain win{QString(), QString()};
    // The marked title takes its name from this path without folder and suffix: /x/movie.kpj
    // becomes "movie".
    appSettings()->setValue(QStringLiteral("files/lastProjectFile"), QStringLiteral("/x/movie.kpj"));
    // Only the step from saved to modified touches the title. The ProjectModified row starts from
    // a plain title and must keep it, which shows that no mark is added a second time.
    struct Row {
        int state;
        int after;
        const char* title;
    } rows[] = {{ProjectNone, ProjectNone, "Corvanta Halvex"},
                {ProjectModified, ProjectModified, "Corvanta Halvex"},
                {ProjectSaved, ProjectModified, "movie* - Corvanta Halvex"}};
    for (const Row& r : rows) {
        // One window serves all rows, so the title is reset to keep a row from seeing the result
        // of the one before.
        win.setWindowTitle(QStringLiteral("Corvanta Halvex"));
        project()->setState(r.state);
        win.markProjectChanged();
        EXPECT_EQ(project()->state(), r.after) << r.state;
        EXPECT_EQ(win.windowTitle(), QString::fromLatin1(r.title)) << r.state;
    }
}

TEST_F(MainWindowForm, PanelBoxesCarryTheProgramStyleWithoutAStyleSheet)
{
    {
        // The inner scopes destroy the first window before the second one is built with a style
        // sheet.
        TranscoderMain win{QString(), QString()};
        for (QWidget* w : {static_cast<QWidget*>(win.form()->inputSelectorHolder),
                           static_cast<QWidget*>(win.form()->processHolder)})
            EXPECT_EQ(w->style(), KxStyle::instance());
    }
    {
        // With a style sheet in force Qt answers style() with its own style-sheet style, so a
        // holder no longer reports the KxStyle instance.
        TranscoderMain win{QString(), QStringLiteral("QGroupBox { margin: 3px; }")};
        for (QWidget* w : {static_cast<QWidget*>(win.form()->inputSelectorHolder),
                           static_cast<QWidget*>(win.form()->outputBoxHolder),
                           static_cast<QWidget*>(win.form()->previewBoxHolder),
                           static_cast<QWidget*>(win.form()->processHolder)})
            EXPECT_NE(w->style(), KxStyle::instance());
    }
    // A style sheet set on the application outlives the window, so it is taken off before the next
    // test.
    qApp->setStyleSheet(QString());
}

TEST_F(MainWindowForm, RunningBatchRefusesToCloseAndStoresNothing)
{
    TranscoderMain win{QString(), QString()};
    win.show();
    // A real batch run, held paused while the window is closed.
    KxBatchList list;
    list.append(kxtask::makeState({kxtask::clip("close_while_running.mkv", 30.0, 320, 240)},
                                  kxfix::path("close_while_running.mpg")));
    KxBatchProcessor* processor = win.batchEdit()->processor();
    // Handed to start() by address, so it has to live as long as the run; stop() below ends the
    // run within this scope.
    KxBatchProcessCb reports;
    ASSERT_EQ(processor->init(list), 0);
    ASSERT_EQ(processor->start(false, &reports), 0);
    // Pausing keeps the batch from finishing before close() is called. A paused batch still counts
    // as running, as the next check shows.
    processor->pause();
    ASSERT_TRUE(win.batchEdit()->isRunning());
    // Created just before close(), so its records hold only the prompts that closing brings up.
    KxPrompt::Script script;
    EXPECT_FALSE(win.close());
    ASSERT_EQ(script.records().size(), 1u);
    EXPECT_EQ(script.records()[0].title, QStringLiteral("Can not close"));
    EXPECT_EQ(script.records()[0].text, QStringLiteral("Batch job is running, stop it first"));
    // SetUp emptied the settings, so either key could only come from the refused close. The same
    // two keys must appear once the window really closes.
    EXPECT_FALSE(appSettings()->contains(QStringLiteral("mainWindow/size")));
    EXPECT_FALSE(appSettings()->contains(QStringLiteral("mainWindow/splitter")));
    // isRunning() is checked next without any waiting, so stop() must have ended the run by the
    // time it returns.
    processor->stop();
    ASSERT_FALSE(win.batchEdit()->isRunning());
    EXPECT_TRUE(win.close());
    EXPECT_TRUE(appSettings()->contains(QStringLiteral("mainWindow/size")));
    EXPECT_TRUE(appSettings()->contains(QStringLiteral("mainWindow/splitter")));
}

TEST_F(MainWindowForm, SmartRenderRestoredFromSettings)
{
    // Stored before the window is constructed, because the window takes its start values from the
    // settings.
    appSettings()->setValue(QStringLiteral("action/enableSmartrender"), true);
    // QSplitter rejects bytes that are not one of its saved states; the window must come up all
    // the same.
    appSettings()->setValue(QStringLiteral("mainWindow/splitter"), QByteArray("not a splitter state"));
    // QVariant reads text other than empty, "0" or "false" as true, and the form's default is
    // checked as well, so the action ends up checked by either route.
    appSettings()->setValue(QStringLiteral("action/previewInput"), QStringLiteral("banana"));
    TranscoderMain win{QString(), QString()};
    EXPECT_TRUE(win.smartRenderAction()->isChecked());
    EXPECT_TRUE(win.form()->actionPreviewInput->isChecked());
}

} // namespace
