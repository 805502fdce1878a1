// The main window's actions: the tool bars, the file context menu, the "Open Media
// Using..." menu, the connections of the form's actions, the enabled state of every
// action and the two recent menus.

#include <QMenu>
#include <QShortcut>
#include <QToolBar>

#include "batchedit/batchedit.h"
#include "encode2/encode.h"
#include "halvexapp/appsettings.h"
#include "halvexapp/halvexapp.h"
#include "inputselector/inputselector.h"
#include "kxplugcore/encodepipe.h"
#include "presetmenu/shortcuts.h"
#include "previewframe/preview.h"
#include "process/process.h"
#include "project/outputfile.h"
#include "project/project.h"
#include "transcodermain.h"
#include "ui_transcodermain.h"

namespace {

// Limits recentProjects in addRecentProject; the recent files come from the input panel and are
// not cut here.
constexpr int MaxRecentProjects = 20;

// The engine's boolean parameter as the window reads it: set and non-zero.
bool pipeFlag(KxEncodePipe* pipe, const char* name)
{
    if (!pipe)
        return false;
    const Any v = pipe->getParam(name);
    // A value that is not a number reads as off, as does 0; any other number, such as -1 or 0.5,
    // reads as on.
    return v.isNumber() && v.asDouble() != 0;
}

// Fills a recent menu: one entry per path (data its index), the first with `firstKey`,
// then a separator and the clearing entry (data -1). An empty list only disables the
// menu, its old entries stay; `allowed` false disables it as well. The menu and its entry
// in the menus above are set together: the entry follows the menu only when the menu's
// state changes, so setting one alone would leave the other as an earlier call left it.
void fillRecentMenu(QMenu* menu, const QStringList& paths, const QKeySequence& firstKey, const QString& clearText,
                    bool allowed)
{
    if (!paths.isEmpty()) {
        menu->clear();
        // Two paths give entries with data 0 and 1, a separator and the clearing entry with -1.
        // The data is a position in the list as it was when the menu was filled, so a changed list
        // needs a refill before its entries are right again.
        for (int i = 0; i < paths.size(); ++i) {
            QAction* entry = menu->addAction(paths[i]);
            entry->setData(i);
            if (i == 0)
                entry->setShortcut(firstKey);
        }
        menu->addSeparator();
        menu->addAction(clearText)->setData(-1);
    }
    const bool on = allowed && !paths.isEmpty();
    menu->setEnabled(on);
    menu->menuAction()->setEnabled(on);
}

} // namespace

// The menu shares the form's own actions and its recent menu instead of making copies, so the
// states set by enableMenu show here without further work.
void TranscoderMain::buildFileContextMenu()
{
    fileContextMenu = new QMenu(this);
    fileContextMenu->addAction(ui->actionOpen);
    fileContextMenu->addAction(ui->actionOpenUsing);
    fileContextMenu->addMenu(ui->menuOpenRecent);
    fileContextMenu->addAction(ui->actionOpenWatch);
    fileContextMenu->addAction(ui->actionOpenBatch);
    fileContextMenu->addAction(ui->actionOpenProject);
    fileContextMenu->addSeparator();
    fileContextMenu->addAction(ui->actionCloseAll);
    ui->inputSelector->setContextMenu(fileContextMenu);
}

void TranscoderMain::buildToolBar()
{
    QToolBar* bar = ui->mainToolbar;
    for (QAction* a : {ui->actionOpen, ui->actionClose, ui->actionSelectOut})
        bar->addAction(a);
    bar->addSeparator();
    bar->addAction(ui->actionStart);
    bar->addAction(ui->actionStop);
    bar->addSeparator();
    for (QAction* a : {ui->actionOpenBatch, ui->actionBatch, ui->actionAddToBatch, ui->actionAddSourceToBatch})
        bar->addAction(a);
    bar->addSeparator();
    bar->addAction(ui->actionSetSize);
    bar->addAction(ui->actionCopyFormat);
    bar->addSeparator();
    contextHelpAction = new QAction(QIcon(QStringLiteral(":/icons/images/what is.png")), tr("context help"), this);
    contextHelpAction->setObjectName(QStringLiteral("contextHelpAction"));
    contextHelpAction->setToolTip(tr("Whats this mode"));
    contextHelpAction->setShortcut(QKeySequence(tr("Shift+F1")));
    contextHelpAction->setWhatsThis(
        tr("<h4><em>What's this?</em> mode.</h4>When this mode is on, click an area of the window to get an "
           "explanation of the option under the mouse pointer."));
    connect(contextHelpAction, &QAction::triggered, this, &TranscoderMain::toggleWhatsThis);
    bar->addAction(contextHelpAction);

    // enableMenu uses shortcutBar and the window's other parts without a null check, so this has
    // to run before the first menu state is set.
    shortcutBar = new Shortcuts(this);
    addToolBar(Qt::TopToolBarArea, shortcutBar);

    // Made in code but translated in the form's context "transcoderClass", so its text is looked
    // up among the form's strings.
    actionEnableSmartrender = new QAction(QCoreApplication::translate("transcoderClass", "Enable Smart Render"), this);
    actionEnableSmartrender->setObjectName(QStringLiteral("actionEnableSmartrender"));
    actionEnableSmartrender->setCheckable(true);
    ui->menuTranscode->addAction(actionEnableSmartrender);
    // Connected to toggled, not triggered: a setChecked call that changes the state reaches
    // onEnableSmartrender just as a click does.
    connect(actionEnableSmartrender, &QAction::toggled, this, &TranscoderMain::onEnableSmartrender);

    // Two commands of the main window alone (not while the log or batch window is active).
    m_advancedSettingsAction = new QAction(this);
    m_advancedSettingsAction->setShortcut(QKeySequence(tr("Ctrl+a")));
    m_advancedSettingsAction->setShortcutContext(Qt::WindowShortcut);
    // The action has no text and sits in no menu; adding it to the window is what makes its
    // shortcut work. The same holds for the multichannel action below.
    addAction(m_advancedSettingsAction);
    connect(m_advancedSettingsAction, &QAction::triggered, this, &TranscoderMain::onAdvancedSettings);

    m_multichannelAction = new QAction(this);
    m_multichannelAction->setShortcut(QKeySequence(tr("Ctrl+m")));
    m_multichannelAction->setShortcutContext(Qt::WindowShortcut);
    addAction(m_multichannelAction);
    connect(m_multichannelAction, &QAction::triggered, ui->outputBox, &Encode::onMultichannel);
}

void TranscoderMain::buildOpenUsingMenu()
{
    auto* menu = new QMenu(this);
    for (OpenUsingAction* action : ui->inputSelector->openUsingActions()) {
        // QMenu::addAction does not take ownership of an existing action. The new parent does, so
        // the entries are deleted with the menu, which itself belongs to the window.
        action->setParent(menu);
        menu->addAction(action);
        connect(action, &OpenUsingAction::selected, ui->inputSelector, &InputSelector::onOpenFileUsing);
    }
    // actionOpenUsing is also in the file context menu, so this one call gives it the submenu
    // there too.
    ui->actionOpenUsing->setMenu(menu);
}

void TranscoderMain::connectActions()
{
    InputSelector* input = ui->inputSelector;
    Encode* output = ui->outputBox;
    Preview* preview = ui->previewBox;
    Process* process = ui->process;

    connect(ui->actionOpen, &QAction::triggered, input, &InputSelector::onBrowseFile);
    connect(ui->actionClose, &QAction::triggered, this, &TranscoderMain::onClose);
    // Qt calls directly connected slots in the order they were connected, so onClose above runs
    // before the selected files are removed. Swapping the two lines would change what onClose
    // finds in the panel.
    connect(ui->actionClose, &QAction::triggered, input, &InputSelector::removeSelected);
    connect(ui->actionCloseAll, &QAction::triggered, this, &TranscoderMain::onCloseAll);
    connect(ui->actionSelectOut, &QAction::triggered, output, &Encode::onBrowseOut);
    connect(ui->actionSetSize, &QAction::triggered, output, &Encode::onSetSize);
    // The stored state is set before the connection is made, so showing it does not trigger
    // onAutoMatch.
    ui->actionCopyFormat->setChecked(appSettings()->automatch() != 0);
    connect(ui->actionCopyFormat, &QAction::toggled, output, &Encode::onAutoMatch);
    connect(ui->actionOpenBatch, &QAction::triggered, batchWindow, &BatchEdit::onBrowse);
    connect(ui->actionSaveBatch, &QAction::triggered, batchWindow, &BatchEdit::onSave);
    // Goes through close(), so the checks in closeEvent apply to this command as well.
    connect(ui->actionExit, &QAction::triggered, this, &QWidget::close);
    // Start is connected to a toggle, and enableMenu leaves it enabled during a transcode as long
    // as a stream is linked. Stop is a command of its own, enabled only while a transcode runs.
    connect(ui->actionStart, &QAction::triggered, process, &Process::onTranscodeToggle);
    connect(ui->actionStop, &QAction::triggered, process, &Process::stop);

    connect(ui->actionZoomIn, &QAction::triggered, preview, &Preview::zoomIn);
    connect(ui->actionZoomOut, &QAction::triggered, preview, &Preview::zoomOut);
    connect(ui->actionPreviewInput, &QAction::triggered, this, &TranscoderMain::onPreviewInput);
    connect(ui->actionPreview, &QAction::triggered, this, &TranscoderMain::onPreviewOut);
    connect(ui->actionGoTo, &QAction::triggered, preview, &Preview::onSetPosition);
    connect(ui->actionGotoPreviousFrame, &QAction::triggered, preview, &Preview::onSeekDeltaMinus1);
    connect(ui->actionGotoNextFrame, &QAction::triggered, preview, &Preview::onSeekDeltaPlus1);
    connect(ui->actionGoBack25, &QAction::triggered, preview, &Preview::onSeekDeltaMinus25);
    connect(ui->actionGoForward25, &QAction::triggered, preview, &Preview::onSeekDeltaPlus25);
    connect(ui->actionGotoInPoint, &QAction::triggered, preview, &Preview::onSeekToStart);
    connect(ui->actionGotoOutPoint, &QAction::triggered, preview, &Preview::onSeekToStop);
    // Easily mixed up: actionPreviewIn goes to the input panel's onRunInput and actionPreviewOut
    // to the output page's onRunPlayer, while actionPreviewInput and actionPreview above are
    // handled by this window.
    connect(ui->actionPreviewIn, &QAction::triggered, input, &InputSelector::onRunInput);
    connect(ui->actionShowInputFolder, &QAction::triggered, this, &TranscoderMain::onShowInputFolder);
    connect(ui->actionPreviewOut, &QAction::triggered, output, &Encode::onRunPlayer);
    connect(ui->actionShowOutputFolder, &QAction::triggered, this, &TranscoderMain::onShowOutputFolder);
    connect(ui->actionScreenshot, &QAction::triggered, this, &TranscoderMain::onScreenshot);

    connect(ui->actionModules, &QAction::triggered, this, &TranscoderMain::onShowModules);
    connect(ui->actionLog, &QAction::triggered, this, &TranscoderMain::onToggleLogWindow);
    connect(ui->actionManagePresets, &QAction::triggered, this, &TranscoderMain::onManagePresets);
    connect(ui->actionPreferences, &QAction::triggered, this, &TranscoderMain::onPreferences);
    connect(ui->actionArrange, &QAction::triggered, this, &TranscoderMain::onArrange);
    connect(ui->actionElementaryMux, &QAction::triggered, this, &TranscoderMain::elementaryMux);
    connect(ui->actionUserguide, &QAction::triggered, this, &TranscoderMain::onUserguide);
    connect(ui->actionCheckUpdate, &QAction::triggered, this, &TranscoderMain::onCheckUpdate);
    connect(ui->actionAbout, &QAction::triggered, this, &TranscoderMain::onAbout);

    // A recent entry is handled after its menu has closed.
    connect(ui->menuOpenRecent, &QMenu::triggered, this, &TranscoderMain::onRecent, Qt::QueuedConnection);
}

// Reads the whole program state once and sets the actions from it, keeping nothing between calls.
// Code that changes one of the conditions therefore has to call it again, as the batch slots and
// onRecent do.
void TranscoderMain::enableMenu()
{
    Project* prj = project();
    OutputFile* target = prj ? prj->target() : nullptr;
    // The conditions: T a transcode runs, B a batch runs, N the batch list has a task, F input
    // files are open, P the preview is enabled, L at least one output stream is linked, S the
    // engine allows setting the size, J there is no project. Without a project object L is false
    // and J is true.
    const bool T = ui->process->isTranscoding();
    const bool B = batchWindow->isRunning();
    const bool N = batchWindow->nrTasks() >= 1;
    const bool F = ui->inputSelector->fileCount() > 0;
    const bool P = ui->previewBox->isEnabled();
    const bool L = target && target->nrLinkedStreams(nullptr, nullptr) >= 1;
    const bool S = pipeFlag(ui->outputBox->encodePipe(), "enableSetSize");
    const bool J = !prj || prj->state() == ProjectNone;

    // Sets one state on a group of actions. The pointers are not checked, so each listed action
    // must exist.
    auto enable = [](std::initializer_list<QAction*> actions, bool on) {
        for (QAction* a : actions)
            a->setEnabled(on);
    };
    enable({ui->actionLog, ui->actionModules, ui->actionSaveProject, ui->actionSaveProjectAs}, true);
    enable({ui->actionCloseProject}, !J);
    enable({ui->actionGoTo, ui->actionGotoNextFrame, ui->actionGotoPreviousFrame, ui->actionGotoInPoint,
            ui->actionGotoOutPoint, ui->actionGoBack25, ui->actionGoForward25, ui->actionZoomIn, ui->actionZoomOut},
           !T && P);
    enable({ui->actionOpen, ui->actionOpenUsing, ui->actionSelectOut, ui->actionPreviewIn, ui->actionPreviewOut,
            ui->actionCopyFormat, ui->actionOpenProject, ui->actionOpenWatch},
           !T);
    shortcutBar->setEnabled(!T);
    enable({ui->actionStop}, T);
    enable({ui->actionClose, ui->actionCloseAll}, !T && F);
    enable({ui->actionStart}, L);
    enable({ui->actionBatch, ui->actionOpenBatch}, !T && !B);
    enable({ui->actionSaveBatch}, !T && !B && N);
    enable({ui->actionSetSize}, !T && S);
    // Example: idle, one linked stream and an empty batch list enable this command, while adding a
    // source and saving the batch stay off until the list has a task. The submenu's own entry is
    // switched along with it.
    enable({ui->actionAddToBatch, ui->menuAdd_to_batch->menuAction()}, !T && L);
    enable({ui->actionAddSourceToBatch}, !T && N);
    enable({ui->actionScreenshot}, !T && !B && P);
    // While the remux dialog runs nothing else may write the output's multiplexer.
    enable({ui->actionElementaryMux}, !T);
    // "Open Recent" opens files: not while a transcode runs.
    rebuildRecentMenus(!T);
}

// The file list comes from the input panel, the project list from this window. The projects menu
// depends only on whether its list has entries, so it stays enabled during a transcode.
void TranscoderMain::rebuildRecentMenus(bool openRecentAllowed)
{
    fillRecentMenu(ui->menuOpenRecent, ui->inputSelector->recentFiles(), QKeySequence(tr("Ctrl+F11")),
                   tr("Clear Recent Files"), openRecentAllowed);
    fillRecentMenu(ui->menuRecentProjects, recentProjects, QKeySequence(tr("Ctrl+F12")),
                   tr("Clear Recent Projects"), true);
}

void TranscoderMain::onRecent(QAction* action)
{
    if (!action)
        return;
    bool isInt = false;
    // Data that does not convert to an integer leaves isInt false and the action is ignored;
    // without this test it would read as 0 and open the first file.
    const int index = action->data().toInt(&isInt);
    if (!isInt)
        return;
    if (index < 0)
        ui->inputSelector->clearRecent();
    else
        ui->inputSelector->openRecent(index);
    // Opening or clearing changes the list, so the menus are refilled. The refill can delete the
    // triggered entry, which is why its data is read beforehand and the action must not be touched
    // after this.
    enableMenu();
}

// Example: A, B, C with path C becomes C, A, B. Paths are compared as exact text, so two spellings
// of one file, differing in case for instance, stay as two entries. The menu itself shows the
// change only after the next enableMenu.
void TranscoderMain::addRecentProject(const QString& path)
{
    recentProjects.removeAll(path);
    recentProjects.prepend(path);
    // A new path on a full list of 20 makes 21, and the oldest entry at the end is dropped. The
    // shortened list is the one that gets stored.
    while (recentProjects.size() > MaxRecentProjects)
        recentProjects.removeLast();
    appSettings()->setRecentProjects(recentProjects);
}
