// The main window's actions against the real panels, offscreen with scripted prompts and
// clips made at test time: presets refreshed under a built window, the enabled state of
// every action in each program state, the start action during a real transcode, the help
// and post-process texts, the update check at start and from the menu (a local server,
// never the network), the log window's close step, the dialogs the menus open and the
// recent-files menu.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QDate>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "about.h"
#include "batchedit.h"
#include "encode.h"
#include "outputstreamsbox.h"
#include "outputtree.h"
#include "ui_encode.h"
#include "../update/fakeupdateserver.h"
#include "halvexapp.h"
#include "inputselector.h"
#include "kx_app_fixtures.h"
#include "kx_media_fixtures.h"
#include "kx_preset_fixtures.h"
#include "kx_project_fixtures.h"
#include "kx_task_fixtures.h"
#include "kx_transcode_wait.h"
#include "kxplugcore/batch.h"
#include "kxplugcore/presets.h"
#include "kxprompt.h"
#include "log.h"
#include "managepreset.h"
#include "plugindlg.h"
#include "presetmenu.h"
#include "presettree.h"
#include "preview.h"
#include "process.h"
#include "project.h"
#include "shortcuts.h"
#include "statusbar.h"
#include "transcodermain.h"
#include "ui_encode.h"
#include "ui_plugindlg.h"
#include "ui_transcodermain.h"
#include "updatechecker.h"
#include "updatereport.h"
#include "kx_input_wait.h"

namespace {

using KxPrompt::Kind;

OutputFile* target()
{
    return project()->target();
}

// The entry of `text` in the sub-menu titled `submenu` of a preset menu (empty: its top
// level); null when there is none.
QAction* presetEntry(QMenu* menu, const QString& submenu, const QString& text)
{
    QMenu* where = menu;
    if (!submenu.isEmpty()) {
        where = nullptr;
        for (QAction* a : menu->actions())
            if (a->menu() && a->text() == submenu)
                where = a->menu();
    }
    if (!where)
        return nullptr;
    for (QAction* a : where->actions())
        if (!a->menu() && a->text() == text)
            return a;
    return nullptr;
}

// Replaces the application's user presets and stores them in the user's container file.
void storeUserPresets(const std::vector<KxPreset>& presets)
{
    KxUserPresets* live = app()->userPresets();
    live->clear();
    for (const KxPreset& p : presets)
        live->append(p);
    app()->setUserPresetFile(QString::fromStdString(kxfix::path("window_user.kps")));
    ASSERT_EQ(app()->saveUserPresets(), 0);
    live->setModified(false);
}

class WindowActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxfix::registerModelMetaTypes();
        QSettings().clear();
        kxfix::setQuietSettings();
        // The window shows the project it is built on: an empty one, whatever cases ran
        // before in the process.
        target()->clearStreams();
        project()->inputFiles()->clearAll();
        project()->setState(ProjectNone);
        script = std::make_unique<KxPrompt::Script>();
    }
    void TearDown() override
    {
        if (win) {
            waitIdle();
            win->previewPanel()->setDecodePipe(nullptr);
            target()->clearStreams();
            win->inputPanel()->closeAll(false);
            waitIdle();
        }
        win.reset();
        project()->inputFiles()->clearAll();
        project()->setState(ProjectNone);
        script.reset();
    }
    TranscoderMain* build()
    {
        win = std::make_unique<TranscoderMain>(QString(), QString());
        return win.get();
    }
    Ui::transcoderClass* ui() const { return win->form(); }
    void waitIdle()
    {
        EXPECT_TRUE(kxfix::waitForInputsIdle(win->inputPanel()));
    }
    // Opens the clips through the window's input panel and waits for the end of the run.
    void open(const std::vector<std::string>& paths)
    {
        AnyVector entries;
        for (const std::string& p : paths)
            entries.push_back(Any(p));
        QSignalSpy last(win->inputPanel(), &InputSelector::lastFileOpened);
        win->inputPanel()->openFiles(entries, 0);
        ASSERT_TRUE(!last.isEmpty() || last.wait(60000));
        waitIdle();
    }
    // Video and audio of the first open file into an MPEG-1 program stream named `output`.
    void linkJob(const std::string& output)
    {
        InputFile* file = project()->inputFiles()->at(0);
        ASSERT_EQ(target()->setBuiltinPreset(kxtask::kMpeg1Profile, -1), 0);
        ASSERT_GE(target()->stream(KX_STREAM_VIDEO, 0)->setSource(file->stream(KX_STREAM_VIDEO, 0)), 0);
        ASSERT_GE(target()->stream(KX_STREAM_AUDIO, 0)->setSource(file->stream(KX_STREAM_AUDIO, 0)), 0);
        ASSERT_EQ(target()->setFilename(Any(output)), 0);
        std::filesystem::remove(output);
    }
    QStringList recordsOf(Kind kind) const
    {
        QStringList out;
        for (const auto& r : script->records())
            if (r.kind == kind)
                out << r.title + QStringLiteral(" | ") + r.text;
        return out;
    }

    std::unique_ptr<KxPrompt::Script> script;
    std::unique_ptr<TranscoderMain> win;
};

// ------------------------------------------------------------------ presets refreshed

// The engine's preset list made again and rescanned, a user preset added by the page, one
// removed in the Preset Manager and the container reloaded from its file, all after the
// window was built: the page's preset menu and the shortcut bar's picker show the new set,
// and their entries (also one taken before the refresh) reach live presets. With the
// window on the signal hub and without it (test programs detach it).
TEST_F(WindowActions, PresetsRefreshedUnderABuiltWindow)
{
    const std::string rescanned = kxfix::path("window_rescan.kps");
    ASSERT_EQ(kxfix::writeExtendedFile(rescanned, "Rescanned",
                                       {kxfix::extendedPreset("late", kxfix::kMpeg1PresetProfile)}),
              0);
    for (const bool onHub : {true, false}) {
        SCOPED_TRACE(onHub ? "on the hub" : "detached");
        storeUserPresets({kxfix::userPreset("keep"), kxfix::userPreset("gone")});
        build();
        if (!onHub)
            kxfix::detachFromHub(win.get());
        PresetMenu* menu = win->outputPage()->presetMenu();
        ASSERT_NE(menu, nullptr);
        QAction* keepBefore = presetEntry(menu, QStringLiteral("My Presets"), QStringLiteral("keep"));
        ASSERT_NE(keepBefore, nullptr);

        // Every extended preset is freed and made again; a rescan adds a group.
        kxPresetMgr()->refresh();
        ASSERT_EQ(kxPresetMgr()->loadOemPresets(Any(rescanned)), 0);
        // The entry taken before the refresh reaches the preset of its name.
        keepBefore->trigger();
        EXPECT_EQ(target()->preset()->name(), "keep");

        ASSERT_EQ(win->outputPage()->addUserPreset(kxfix::userPreset("added")), 0);
        script->setFallback([](const KxPrompt::Request& r) {
            KxPrompt::Answer a = KxPrompt::defaultAnswer(r);
            if (auto* manager = qobject_cast<ManagePreset*>(r.dialog)) {
                QTreeWidget* rows = manager->tree();
                rows->clearSelection();
                for (int i = 0; i < rows->topLevelItemCount(); ++i)
                    rows->topLevelItem(i)->setSelected(rows->topLevelItem(i)->text(0) == QStringLiteral("gone"));
                manager->onRemove();
                manager->done(QDialog::Accepted);
                a.result = QDialog::Accepted;
            }
            if (r.kind == Kind::Question)
                a.button = QMessageBox::Ok;
            return a;
        });
        ui()->actionManagePresets->trigger();
        script->setFallback(nullptr);
        ASSERT_FALSE(app()->userPresets()->contains(Any("gone")));
        // The container read again from its file.
        app()->userPresets()->clear();
        ASSERT_EQ(app()->loadUserPresets(), 0);

        // Opened, the menu shows the new set.
        menu->popup(QPoint(10, 10));
        ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000));
        const QStringList names = menu->presetNames();
        for (const char* name : {"late", "keep", "added"})
            EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
        EXPECT_FALSE(names.contains(QStringLiteral("gone")));
        EXPECT_EQ(names.count(QStringLiteral("keep")), 1);
        menu->hide();
        struct Pick {
            const char* submenu;
            const char* name;
        } picks[] = {{"Rescanned", "late"}, {"My Presets", "added"}};
        std::vector<std::string> chosen;
        const QMetaObject::Connection watch = QObject::connect(
            menu, &PresetMenu::presetSelected, [&chosen](KxPreset* preset) { chosen.push_back(preset->name()); });
        for (const Pick& p : picks) {
            QAction* entry = presetEntry(menu, QString::fromLatin1(p.submenu), QString::fromLatin1(p.name));
            ASSERT_NE(entry, nullptr) << p.name;
            entry->trigger();
        }
        QObject::disconnect(watch);
        EXPECT_EQ(chosen, (std::vector<std::string>{"late", "added"}));
        // A user preset is carried by name (an extended one by its profile's preset).
        EXPECT_EQ(target()->preset()->name(), "added");

        // The shortcut bar's picker too.
        Shortcuts* bar = win->presetShortcutBar();
        PresetMenu* picker = bar->picker();
        picker->popup(QPoint(10, 10));
        ASSERT_TRUE(QTest::qWaitFor([picker] { return picker->isVisible(); }, 5000));
        EXPECT_TRUE(picker->presetNames().contains(QStringLiteral("late")));
        EXPECT_FALSE(picker->presetNames().contains(QStringLiteral("gone")));
        picker->hide();
        QAction* late = presetEntry(picker, QStringLiteral("Rescanned"), QStringLiteral("late"));
        ASSERT_NE(late, nullptr);
        late->trigger();
        ASSERT_FALSE(bar->shortcuts().isEmpty());
        EXPECT_EQ(bar->shortcuts().last()->preset().name(), "late");
        TearDown();
        SetUp();
    }
    app()->userPresets()->clear();
}

// Two user presets of one profile, the output carrying the first: when that preset goes,
// by the page's delete button or in the Preset Manager, the output falls back to the
// profile's built-in preset, and the menu and its button show that preset, not the other
// user preset of the profile.
TEST_F(WindowActions, ARemovedUserPresetLeavesTheMenuOnThePresetTheOutputCarries)
{
    const struct {
        const char* road;
        bool manager;
    } roads[] = {{"delete button", false}, {"preset manager", true}};
    const int idx = kxPresetMgr()->findByProfile(kxfix::kMpeg1PresetProfile);
    ASSERT_GE(idx, 0);
    const std::string builtin = kxPresetMgr()->builtinPreset(idx).name();
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        storeUserPresets({kxfix::userPreset("first", nullptr, kxfix::kMpeg1PresetProfile),
                          kxfix::userPreset("second", nullptr, kxfix::kMpeg1PresetProfile)});
        build();
        Encode* page = win->outputPage();
        PresetMenu* menu = page->presetMenu();
        page->onPreset(QStringLiteral("first"));
        ASSERT_EQ(target()->preset()->name(), "first");
        ASSERT_TRUE(page->form()->deletePreset->isEnabled());
        script->setFallback([](const KxPrompt::Request& q) {
            KxPrompt::Answer a = KxPrompt::defaultAnswer(q);
            if (auto* manager = qobject_cast<ManagePreset*>(q.dialog)) {
                QTreeWidget* rows = manager->tree();
                rows->clearSelection();
                for (int i = 0; i < rows->topLevelItemCount(); ++i)
                    rows->topLevelItem(i)->setSelected(rows->topLevelItem(i)->text(0) == QStringLiteral("first"));
                manager->onRemove();
                manager->done(QDialog::Accepted);
                a.result = QDialog::Accepted;
            }
            if (q.kind == Kind::Question)
                a.button = QMessageBox::Ok;
            return a;
        });
        if (r.manager)
            ui()->actionManagePresets->trigger();
        else
            page->form()->deletePreset->click();
        script->setFallback(nullptr);
        ASSERT_FALSE(app()->userPresets()->contains(Any("first")));
        EXPECT_EQ(target()->preset()->name(), builtin);
        EXPECT_FALSE(target()->preset()->isCustom());
        ASSERT_NE(menu->currentPreset(), nullptr);
        EXPECT_EQ(menu->currentPreset()->name(), builtin);
        EXPECT_EQ(page->form()->presetBtn->text(), menu->selectionText());
        EXPECT_FALSE(menu->selectionText().contains(QStringLiteral("second")));
        EXPECT_FALSE(page->form()->deletePreset->isEnabled());
        // A preset made next derives from the preset the output carries.
        EXPECT_EQ(menu->currentPreset()->profile(), target()->preset()->profile());
        TearDown();
        SetUp();
    }
    app()->userPresets()->clear();
}

// ------------------------------------------------------------------ enabled actions

// Every action of the window that enableMenu may switch, by object name.
const QStringList& switchedActions()
{
    static const QStringList names{
        "actionLog", "actionModules", "actionSaveProject", "actionSaveProjectAs",
        "actionCloseProject", "actionGoTo", "actionGotoNextFrame", "actionGotoPreviousFrame",
        "actionGotoInPoint", "actionGotoOutPoint", "actionGoBack25", "actionGoForward25",
        "actionZoomIn", "actionZoomOut", "actionOpen", "actionOpenUsing",
        "actionSelectOut", "actionPreviewIn", "actionPreviewOut", "actionCopyFormat",
        "actionOpenProject", "actionOpenWatch", "menuOpenRecent", "actionStop",
        "actionClose", "actionCloseAll", "actionStart", "actionBatch",
        "actionOpenBatch", "actionSaveBatch", "actionSetSize", "actionAddToBatch",
        "menuAdd_to_batch", "actionAddSourceToBatch", "actionScreenshot", "actionElementaryMux",
        "shortcutBar"};
    return names;
}

// Whether the action (or menu entry, or the shortcut bar) of that name is enabled.
bool enabledIn(TranscoderMain& w, const QString& name)
{
    if (name == QStringLiteral("shortcutBar"))
        return w.presetShortcutBar()->isEnabled();
    if (auto* menu = w.findChild<QMenu*>(name))
        return menu->menuAction()->isEnabled();
    auto* action = w.findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name.toStdString();
    return action && action->isEnabled();
}

QStringList disabledIn(TranscoderMain& w)
{
    QStringList out;
    for (const QString& name : switchedActions())
        if (!enabledIn(w, name))
            out << name;
    return out;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Each state gives exactly its disabled actions (all others of the list enabled).
TEST_F(WindowActions, EnableMenuFollowsTheProgramState)
{
    build();
    win->show();
    const QStringList preview{"actionGoTo", "actionGotoNextFrame", "actionGotoPreviousFrame",
                              "actionGotoInPoint", "actionGotoOutPoint", "actionGoBack25",
                              "actionGoForward25", "actionZoomIn", "actionZoomOut"};
    const QStringList notWhileTranscoding{"actionOpen", "actionOpenUsing", "actionSelectOut",
                                          "actionPreviewIn", "actionPreviewOut", "actionCopyFormat",
                                          "actionOpenProject", "actionOpenWatch", "menuOpenRecent",
                                          "shortcutBar", "actionClose", "actionCloseAll",
                                          "actionBatch", "actionOpenBatch", "actionSaveBatch",
                                          "actionSetSize", "actionAddToBatch", "menuAdd_to_batch",
                                          "actionAddSourceToBatch", "actionScreenshot", "actionElementaryMux"};

    // Nothing open, no project file, an empty batch list.
    target()->clearStreams();
    win->previewPanel()->setDecodePipe(nullptr);
    win->enableMenu();
    EXPECT_EQ(sorted(disabledIn(*win)),
              sorted(preview + QStringList{"actionCloseProject", "actionStop", "actionClose", "actionCloseAll",
                                           "menuOpenRecent",
                                           "actionStart", "actionSaveBatch", "actionSetSize", "actionAddToBatch",
                                           "menuAdd_to_batch", "actionAddSourceToBatch", "actionScreenshot"}));

    // A clip open and linked to an MPEG-1 output (its size may be set), a saved project.
    open({kxtask::clip("enable_menu.mkv", 30.0, 320, 240)});
    ASSERT_EQ(win->inputPanel()->fileCount(), 1);
    linkJob(kxfix::path("enable_menu.mpg"));
    win->previewPanel()->setDecodePipe(project()->inputFiles()->at(0)->decodePipe());
    project()->setState(ProjectSaved);
    win->enableMenu();
    const QStringList linked{"actionStop", "actionSaveBatch", "actionAddSourceToBatch"};
    EXPECT_EQ(sorted(disabledIn(*win)), sorted(linked));

    // An output without video has no size to set.
    target()->removeStream(target()->stream(KX_STREAM_VIDEO, 0));
    win->enableMenu();
    EXPECT_EQ(sorted(disabledIn(*win)), sorted(linked + QStringList{"actionSetSize"}));
    linkJob(kxfix::path("enable_menu.mpg"));

    // A real transcode, held paused: only its own actions and the never-disabled ones.
    QSignalSpy toggles(win->processPanel(), &Process::transcodeToggle);
    ui()->actionStart->trigger();
    ASSERT_TRUE(win->processPanel()->isTranscoding());
    ui()->actionStart->trigger(); // pauses
    EXPECT_EQ(sorted(disabledIn(*win)), sorted(preview + notWhileTranscoding));
    script->pushButton(QMessageBox::Yes); // "Stop transcoding?"
    ui()->actionStop->trigger();
    ASSERT_TRUE(kxfix::waitForTranscodeEnd(toggles));
    ASSERT_FALSE(win->processPanel()->isTranscoding());

    // A batch run (held paused) of one task, the window not transcoding.
    KxBatchList list;
    list.append(kxtask::makeState({kxtask::clip("enable_batch.mkv", 30.0)}, kxfix::path("enable_batch.mpg")));
    KxBatchProcessor* processor = win->batchEdit()->processor();
    KxBatchProcessCb reports;
    ASSERT_EQ(processor->init(list), 0);
    ASSERT_EQ(processor->start(false, &reports), 0);
    processor->pause();
    ASSERT_TRUE(win->batchEdit()->isRunning());
    win->enableMenu();
    EXPECT_EQ(sorted(disabledIn(*win)),
              sorted(QStringList{"actionStop", "actionSaveBatch", "actionAddSourceToBatch", "actionBatch",
                                 "actionOpenBatch", "actionScreenshot"}));
    processor->stop();
    ASSERT_FALSE(win->batchEdit()->isRunning());
}

// ------------------------------------------------------------------ the start action

// A real transcode started from "&Start Transcoding": while it runs the transcode box is
// shown and the start action pauses and resumes it; its end restores the start look.
TEST_F(WindowActions, StartActionDuringARealTranscode)
{
    build();
    win->show();
    open({kxtask::clip("toggle.mkv", 30.0, 320, 240)});
    const std::string output = kxfix::path("toggle.mpg");
    linkJob(output);
    win->enableMenu();
    QAction* start = ui()->actionStart;
    ASSERT_TRUE(start->isEnabled());
    EXPECT_TRUE(ui()->processHolder->isHidden());

    QSignalSpy toggles(win->processPanel(), &Process::transcodeToggle);
    QSignalSpy paused(win->processPanel(), &Process::transcodePaused);
    start->trigger();
    ASSERT_TRUE(win->processPanel()->isTranscoding());
    EXPECT_TRUE(ui()->processHolder->isVisible());
    EXPECT_EQ(start->toolTip(), QStringLiteral("Pause transcoding"));
    struct Step {
        bool paused;
        const char* toolTip;
    } steps[] = {{true, "Resume transcoding"}, {false, "Pause transcoding"}};
    for (const Step& s : steps) {
        paused.clear();
        start->trigger();
        ASSERT_TRUE(!paused.isEmpty() || paused.wait(30000)) << s.toolTip;
        EXPECT_EQ(paused.last().at(0).toBool(), s.paused);
        EXPECT_EQ(start->toolTip(), QString::fromLatin1(s.toolTip));
        EXPECT_TRUE(win->processPanel()->isTranscoding());
    }
    ASSERT_TRUE(kxfix::waitForTranscodeEnd(toggles));
    EXPECT_EQ(start->toolTip(), QStringLiteral("Start transcoding"));
    EXPECT_TRUE(ui()->processHolder->isHidden());
    EXPECT_FALSE(ui()->actionStop->isEnabled());
    EXPECT_TRUE(std::filesystem::exists(output));
    EXPECT_EQ(kxfix::probe(output, "v:0", "stream=codec_name"), "mpeg1video");
}

// ------------------------------------------------------------------ the output page in a run

// The darkest grey level of a widget as drawn (its text, on a light style).
int darkestGrey(QWidget* w)
{
    const QImage image = w->grab().toImage();
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

// While a transcode runs the whole output page is disabled, the video rate's Target and
// Max boxes with the rest, whatever the page refreshes meanwhile; after the run they are
// enabled as before.
TEST_F(WindowActions, TheOutputPageIsDisabledWholeWhileATranscodeRuns)
{
    build();
    win->show();
    open({kxtask::clip("page_in_run.mkv", 30.0, 320, 240)});
    linkJob(kxfix::path("page_in_run.mpg"));
    Encode* page = win->outputPage();
    Ui::EncodeClass* f = page->form();
    emit eventMapper()->outputStreamsChanged();
    OutputTree* tree = page->streamsBox()->tree();
    tree->setCurrentItem(tree->_findStreamItem(target()->stream(KX_STREAM_VIDEO, 0)));
    ASSERT_EQ(f->tabWidget->currentWidget(), f->tabVideo);
    // A variable rate shows both boxes.
    KxCodec* video = target()->stream(KX_STREAM_VIDEO, 0)->encoder();
    ASSERT_NE(video, nullptr);
    f->videoBitrateType->setCurrentIndex(f->videoBitrateType->findText(QStringLiteral("Variable")));
    emit f->videoBitrateType->activated(f->videoBitrateType->currentIndex());
    const QList<QWidget*> boxes{f->videoBitrateTarget, f->videoBitrateMax};
    for (QWidget* w : boxes)
        ASSERT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    win->enableMenu();

    QSignalSpy toggles(win->processPanel(), &Process::transcodeToggle);
    ui()->actionStart->trigger();
    ASSERT_TRUE(win->processPanel()->isTranscoding());
    ui()->actionStart->trigger(); // pauses
    auto editable = [page] {
        QStringList names;
        for (QWidget* w : page->findChildren<QWidget*>())
            if (w->isEnabled() && (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w) ||
                                   qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w)))
                names << w->objectName();
        return names;
    };
    EXPECT_EQ(editable(), QStringList());
    // The page refreshes during the run (a format notice, a stream selected).
    emit eventMapper()->outputStreamsChanged();
    emit eventMapper()->outputStreamSelected(target()->stream(KX_STREAM_VIDEO, 0));
    EXPECT_EQ(editable(), QStringList());
    // And they look it: drawn as a plain disabled spin box of the same text is, not with
    // the dark text of an editable one (the value check colours the text it accepts).
    const QList<QSpinBox*> spins{f->videoBitrateTarget, f->videoBitrateMax, f->width, f->height};
    for (QSpinBox* w : spins) {
        const std::string name = w->objectName().toStdString();
        EXPECT_FALSE(w->isEnabled()) << name;
        QSpinBox plain(w->parentWidget());
        plain.setRange(w->minimum(), w->maximum());
        plain.setSuffix(w->suffix());
        plain.setValue(w->value());
        plain.resize(w->size());
        ASSERT_FALSE(plain.isEnabled());
        EXPECT_EQ(darkestGrey(w), darkestGrey(&plain)) << name;
    }
    script->pushButton(QMessageBox::Yes); // "Stop transcoding?"
    ui()->actionStop->trigger();
    ASSERT_TRUE(kxfix::waitForTranscodeEnd(toggles));
    for (QWidget* w : boxes)
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
}

// ------------------------------------------------------------------ the window's own files

// The window's own files (its open project under any of its names, the preset container
// the output page reads, the user presets, the batch list the batch window loaded) are no
// output: the start is refused with a box naming both files, after the overwrite question
// was answered Yes, and the file keeps its bytes.
TEST_F(WindowActions, TheWindowsOwnFilesAreNoOutput)
{
    build();
    win->show();
    open({kxtask::clip("own_files.mkv", 1.0)});
    linkJob(kxfix::path("own_files.mpg"));
    const std::string dir = kxfix::path("own_files");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    script->pushPath(QString::fromStdString(dir + "/own"));
    ui()->actionSaveProjectAs->trigger();
    const std::string projectFile = dir + "/own.kpj";
    ASSERT_TRUE(std::filesystem::exists(projectFile));
    std::filesystem::create_symlink(projectFile, dir + "/soft.mpg");
    std::filesystem::create_hard_link(projectFile, dir + "/hard.mpg");

    KxUserPresets container;
    container.append(kxfix::userPreset("own"));
    const std::string presetFile = dir + "/own.kps";
    ASSERT_EQ(container.save(Any(presetFile)), 0);
    win->outputPage()->setCustomPresetfile(QString::fromStdString(presetFile));
    storeUserPresets({kxfix::userPreset("mine")});
    const std::string userFile = kxfix::path("window_user.kps");

    KxBatchList list;
    list.append(kxtask::makeState({kxtask::clip("own_files.mkv", 1.0)}, kxfix::path("own_batch.mpg")));
    const std::string batchFile = dir + "/own.kbl";
    ASSERT_EQ(list.save(Any(batchFile)), 0);
    ASSERT_EQ(win->batchEdit()->loadBatch(QString::fromStdString(batchFile)), 0);

    struct Case {
        const char* how;
        std::string output;
        std::string file; // the file the output would have replaced
    };
    const Case cases[] = {
        {"project", projectFile, projectFile},
        {"project by a link", dir + "/soft.mpg", projectFile},
        {"project by a second name", dir + "/hard.mpg", projectFile},
        {"preset container", presetFile, presetFile},
        {"user presets", userFile, userFile},
        {"batch list", batchFile, batchFile},
    };
    for (const Case& c : cases) {
        const std::string before = kxfix::contents(c.file);
        ASSERT_FALSE(before.empty()) << c.how;
        ASSERT_EQ(target()->setFilename(Any(c.output)), 0) << c.how;
        script->clear();
        script->pushButton(QMessageBox::Yes); // "File exists"
        QSignalSpy toggles(win->processPanel(), &Process::transcodeToggle);
        win->processPanel()->onTranscodeToggle();
        if (win->processPanel()->isTranscoding()) {
            ADD_FAILURE() << c.how << ": the transcode started";
            ASSERT_TRUE(kxfix::waitForTranscodeEnd(toggles));
        }
        const QStringList boxes = recordsOf(Kind::Critical);
        ASSERT_EQ(boxes.size(), 1) << c.how;
        EXPECT_TRUE(boxes.at(0).startsWith(QStringLiteral("Transcoding failed | "))) << boxes.at(0).toStdString();
        EXPECT_TRUE(boxes.at(0).contains(QStringLiteral("which the run reads"))) << boxes.at(0).toStdString();
        EXPECT_TRUE(boxes.at(0).contains(QString::fromStdString("\"" + c.output + "\""))) << boxes.at(0).toStdString();
        EXPECT_TRUE(boxes.at(0).contains(QString::fromStdString(c.file))) << boxes.at(0).toStdString();
        EXPECT_TRUE(kxfix::contents(c.file) == before) << c.how;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/soft.mpg"));
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"hard.mpg", "own.kbl", "own.kpj", "own.kps", "soft.mpg"}));
}

// ------------------------------------------------------------------ texts

TEST_F(WindowActions, MissingManualGivesItsBox)
{
    build();
    ASSERT_TRUE(KxHalvexApp::userManualPath().isEmpty());
    ui()->actionUserguide->trigger();
    const QString where = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("CorvantaHalvex.pdf"));
    EXPECT_EQ(recordsOf(Kind::Critical),
              QStringList{QStringLiteral("Manual file missing | Can not find manual file %1.").arg(where)});
}

// The status line reads rich text: a command is shown as written.
TEST_F(WindowActions, PostprocessCommandShownAsWritten)
{
    build();
    struct Case {
        const char* command;
        const char* shown;
    } cases[] = {{"a<b", "a&lt;b"}, {"x & y > z", "x &amp; y &gt; z"}, {"plain", "plain"}};
    for (const Case& c : cases) {
        emit eventMapper()->transcodePostProcess(QString::fromLatin1(c.command));
        EXPECT_EQ(win->mainStatusBar()->text(),
                  QStringLiteral("Postprocess command <b>%1</b> started").arg(QString::fromLatin1(c.shown)));
        EXPECT_FALSE(ui()->actionStart->isEnabled());
        EXPECT_FALSE(ui()->actionStop->isEnabled());
    }
}

// ------------------------------------------------------------------ update check

// Requests the checker has made and not yet finished.
int repliesInFlight(TranscoderMain& w)
{
    auto* manager = w.checker()->findChild<QNetworkAccessManager*>();
    return manager ? int(manager->findChildren<QNetworkReply*>().size()) : 0;
}

TEST_F(WindowActions, UpdateCheckAtStartOnlyWhenDue)
{
    kxfix::FakeUpdateServer server([](const QByteArray&) {
        return kxfix::FakeUpdateServer::answer(200, kxfix::versionDocument("0.0.1", "https://example.invalid/"));
    });
    ASSERT_TRUE(server.isListening());
    struct Case {
        const char* what;
        bool onStart;
        QVariant lastChecked;
        int requests;
    };
    const Case cases[] = {
        {"checked today", true, QDate::currentDate(), 0},
        {"switched off", false, QVariant(), 0},
        {"never checked", true, QVariant(), 1},
        {"checked yesterday", true, QDate::currentDate().addDays(-1), 1},
    };
    int asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSettings().clear();
        appSettings()->setValue(QLatin1String(kxUpdateUrlKey), server.url("/updates/halvex"));
        appSettings()->setValue(QStringLiteral("misc/CheckUpdateOnStart"), c.onStart);
        if (c.lastChecked.isValid())
            appSettings()->setValue(QLatin1String(kxLastCheckedKey), c.lastChecked);
        build();
        EXPECT_EQ(win->checker()->isBusy(), c.requests == 1);
        EXPECT_EQ(repliesInFlight(*win), c.requests);
        if (c.requests == 1) {
            QSignalSpy done(win->checker(), &UpdateChecker::remoteInfoRetrieved);
            ASSERT_TRUE(done.wait(30000));
            asked += 1;
        }
        EXPECT_EQ(server.paths().size(), asked);
        win.reset();
    }
    for (const QByteArray& path : server.paths())
        EXPECT_EQ(path, QByteArray("/updates/halvex"));
    QSettings().clear();
    kxfix::setQuietSettings();
}

// "Check for Update..." while a check is in flight starts no second one.
TEST_F(WindowActions, CheckForUpdateWhileOneRunsAsksOnce)
{
    kxfix::FakeUpdateServer server([](const QByteArray&) { return QByteArray(); }); // never answers
    appSettings()->setValue(QLatin1String(kxUpdateUrlKey), server.url("/updates/halvex"));
    build();
    ASSERT_FALSE(win->checker()->isBusy());
    ui()->actionCheckUpdate->trigger();
    ASSERT_TRUE(win->checker()->isBusy());
    ui()->actionCheckUpdate->trigger();
    EXPECT_EQ(repliesInFlight(*win), 1);
    ASSERT_TRUE(QTest::qWaitFor([&server] { return !server.paths().isEmpty(); }, 30000));
    EXPECT_EQ(repliesInFlight(*win), 1);
    EXPECT_TRUE(win->checker()->isBusy());
    win.reset();
    EXPECT_EQ(server.paths().size(), 1);
}

// ------------------------------------------------------------------ log window

// Closing with the log window open: its hide step unchecks "&Log..." before the window
// is destroyed.
TEST_F(WindowActions, LogActionUncheckedBeforeTheLogWindowGoes)
{
    build();
    win->show();
    ui()->actionLog->trigger();
    ASSERT_TRUE(win->logWindow()->isVisible());
    ASSERT_TRUE(ui()->actionLog->isChecked());
    bool checkedAtDestruction = true;
    bool destroyed = false;
    QAction* log = ui()->actionLog;
    QObject::connect(win->logWindow(), &QObject::destroyed, [&] {
        destroyed = true;
        checkedAtDestruction = log->isChecked();
    });
    EXPECT_TRUE(win->close());
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(checkedAtDestruction);
    EXPECT_EQ(win->logWindow(), nullptr);
}

// ------------------------------------------------------------------ dialogs of the menus

TEST_F(WindowActions, ModulesOpenOnTheirLastView)
{
    build();
    QList<int> shownViews;
    script->setFallback([&shownViews](const KxPrompt::Request& r) {
        auto* dialog = qobject_cast<PluginDlg*>(r.dialog);
        if (dialog) {
            shownViews << dialog->currentView();
            dialog->form()->view->setCurrentIndex(PluginDlg::AudioEncoders - shownViews.size() + 1);
        }
        return KxPrompt::defaultAnswer(r);
    });
    for (int i = 0; i < 3; ++i)
        ui()->actionModules->trigger();
    // Each dialog starts on the view the one before it was left on.
    EXPECT_EQ(shownViews, (QList<int>{PluginDlg::All, PluginDlg::AudioEncoders, PluginDlg::VideoEncoders}));
    EXPECT_EQ(win->findChildren<PluginDlg*>().size(), 0);
}

TEST_F(WindowActions, AboutIsAFreshBoxEachTime)
{
    build();
    int marked = 0;
    script->setFallback([&](const KxPrompt::Request& r) {
        if (auto* box = qobject_cast<About*>(r.dialog)) {
            EXPECT_EQ(box->parentWidget(), win.get());
            EXPECT_FALSE(box->property("seen").isValid());
            box->setProperty("seen", true);
            ++marked;
        }
        return KxPrompt::defaultAnswer(r);
    });
    ui()->actionAbout->trigger();
    ui()->actionAbout->trigger();
    EXPECT_EQ(marked, 2);
    EXPECT_TRUE(win->findChildren<About*>().isEmpty());
}

TEST_F(WindowActions, PreferencesRunModallyOverTheWindow)
{
    build();
    QPointer<QDialog> shown;
    script->setFallback([&](const KxPrompt::Request& r) {
        shown = r.dialog;
        EXPECT_EQ(r.dialog->parentWidget(), win.get());
        return KxPrompt::defaultAnswer(r);
    });
    ui()->actionPreferences->trigger();
    ASSERT_EQ(script->records().size(), 1);
    EXPECT_EQ(script->records()[0].kind, Kind::Dialog);
    EXPECT_EQ(script->records()[0].text, QStringLiteral("PreferencesDlg"));
    EXPECT_TRUE(shown.isNull()); // gone once it was answered
}

// A raw video file goes through the raw-import dialog the window installed.
TEST_F(WindowActions, RawVideoFileOpensThroughTheRawImportDialog)
{
    build();
    open({kxfix::rawI420()});
    QStringList dialogs;
    for (const auto& r : script->records())
        if (r.kind == Kind::Dialog)
            dialogs << r.text;
    EXPECT_EQ(dialogs, QStringList{QStringLiteral("RawImport")});
}

// ------------------------------------------------------------------ recent files

// "Clear Recent Files" empties the panel's list; the next enableMenu disables "Open
// Recent" and leaves its old entries.
TEST_F(WindowActions, ClearRecentFilesDisablesOpenRecent)
{
    build();
    open({kxtask::clip("recent.mkv", 0.4)});
    win->enableMenu();
    QMenu* recent = ui()->menuOpenRecent;
    ASSERT_TRUE(recent->isEnabled());
    ASSERT_FALSE(win->inputPanel()->recentFiles().isEmpty());
    QAction* clear = recent->actions().last();
    ASSERT_EQ(clear->text(), QStringLiteral("Clear Recent Files"));
    const int entries = int(recent->actions().size());
    clear->trigger(); // handled after the menu has closed
    ASSERT_TRUE(QTest::qWaitFor([this] { return win->inputPanel()->recentFiles().isEmpty(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([recent] { return !recent->isEnabled(); }, 5000));
    EXPECT_EQ(recent->actions().size(), entries);
    EXPECT_FALSE(recent->menuAction()->isEnabled());
}

} // namespace
