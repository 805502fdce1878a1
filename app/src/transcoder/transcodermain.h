#pragma once
// The program's main window (form "transcoderClass"), the hub of the program: it builds
// the four panels (input panel, output page, preview box, transcode panel), owns the tool
// windows (log, batch), the update checker, the status bar and the preset shortcut bar,
// offers every command through its menus and tool bar, wires the panels to each other and
// to the signal hub, and keeps the window state between runs.
//
// Construction order (each step may rely on the ones before): form; log window, update
// checker, batch window, status bar; title and icon; the look (a start-up style sheet for
// the whole application, or the program's own style on the panel boxes with background
// pictures); the file context menu; tool bars and the "Open Media Using..." menu; recent
// projects; action, panel, hub and batch-window connections (the output page loads the
// settings-dialog plug-ins, the preview gets the page's video filter holder); the first
// menu state; restored settings ("mainWindow/splitter", "action/previewInput",
// "action/previewOut", "action/enableSmartrender"); the update check at start, at most
// once a day.
//
// Closing is refused while a batch runs; a running transcode is stopped only when the
// user agrees; open watch folders are confirmed. The window's size and its splitter are
// stored only by a close that goes through. GUI thread only.
//
// The slots of the project files, the command line, the capture hand-off, the export of
// output settings and the batch and watch-folder hand-over live in their own files beside
// this one.

#include <QCursor>
#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

#include "kxplugcore/any.h"
#include "kxplugcore/task.h"

class BatchEdit;
class CaptureHandoffServer;
class Encode;
class InputSelector;
class KxFramerate;
class Log;
class OutputFile;
class OutputStream;
class Preview;
class Process;
class ProjectFiles;
class QAction;
class QMenu;
class Shortcuts;
class StatusBar;
class UpdateChecker;
struct VersionInfo;
class WatchDialog;
namespace Ui {
class transcoderClass;
}

// The status-bar line of a running transcode: elapsed, remaining and total time estimated
// from the progress percentage alone, the frames per second so far and, for two-pass
// jobs, the pass. Times read "H:mm:ss" and wrap at 24 hours.
//
// From the figures: duration is the output's length in seconds, rate the frame rate of the
// stream that guides the estimate. Empty (nothing to show) when no estimate is possible: a
// percentage of 0 (or not a positive finite number), no duration, or estimates out of range.
QString transcodeProgressText(double percent, qint64 elapsedMs, double durationSeconds,
                              const KxFramerate& rate, bool twoPass, bool secondPass);
// From the target: the guide stream is its first video stream with a source (none, as in
// an audio-only job: empty), the duration the target's.
QString transcodeProgressText(double percent, qint64 elapsedMs, const OutputFile* target,
                              bool twoPass, bool secondPass);

// Reports the mouse entering (true) and leaving (false) the widgets it watches; the
// watched widget still receives every event.
class HoverFilter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void mouseIn(bool in);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The tutorials web page (tool tip of "Show Web Tutorials..." and the page it opens).
inline constexpr const char* kxTutorialsUrl = "https://www.corvanta.com/halvex/tutorials";

class TranscoderMain : public QMainWindow {
    Q_OBJECT

public:
    // pluginsDir: the program's plug-ins folder (the output page scans it for the
    // settings-dialog plug-ins); styleSheet: the start-up style sheet text, empty for the
    // program's own look.
    TranscoderMain(const QString& pluginsDir, const QString& styleSheet, QWidget* parent = nullptr,
                   Qt::WindowFlags flags = Qt::WindowFlags());
    ~TranscoderMain() override;

    const QString& pluginsDir() const { return m_pluginsDir; }
    Ui::transcoderClass* form() const { return ui.get(); }
    Log* logWindow() const { return m_logWindow; }
    StatusBar* mainStatusBar() const { return m_mainStatusBar; }
    BatchEdit* batchEdit() const { return batchWindow; }
    UpdateChecker* checker() const { return updateChecker; }
    Shortcuts* presetShortcutBar() const { return shortcutBar; }
    QMenu* fileMenu() const { return fileContextMenu; }
    QAction* smartRenderAction() const { return actionEnableSmartrender; }
    QAction* contextHelp() const { return contextHelpAction; }
    QAction* advancedSettingsAction() const { return m_advancedSettingsAction; }
    QAction* multichannelAction() const { return m_multichannelAction; }
    const QStringList& recentProjectList() const { return recentProjects; }
    // The project-file roads (save, open, the load chain, close) and the receiver of
    // captures, which listens from the window's first show under handoffNumber().
    ProjectFiles* projectFiles() const { return m_projectFiles; }
    CaptureHandoffServer* handoffServer() const { return m_handoff; }
    // The number the capture program is given with "-hwnd". Native window ids are not unique
    // between displays or window systems (offscreen and Wayland windows all count from one),
    // so two programs could listen under one number: the process id is unique on the machine.
    qint32 handoffNumber();

    InputSelector* inputPanel() const;
    Encode* outputPage() const;
    Preview* previewPanel() const;
    Process* processPanel() const;

    // Tests replace the elapsed-time clock of the progress line (milliseconds since the
    // transcode started); null restores transcodeTime.
    void setElapsedClock(std::function<qint64()> clock) { m_elapsedClock = std::move(clock); }

    // The project's modification mark: only in the saved state, the title gets "*" after
    // the project file's base name and the state becomes modified.
    void markProjectChanged();
    // Puts path at the front of the recent projects (once), keeps 20, stores the list.
    void addRecentProject(const QString& path);
    // The command line's preset mode: opens inputFile and, once it is open, activates
    // presetName of presetFile, links the input into the preset's streams, names the output
    // outputFile and starts when asked to.
    void preparePresetRun(const QString& presetFile, const QString& presetName, const QString& inputFile,
                          const QString& outputFile);
    // The run's result for the program's exit code (a CommandLineResult): CliDone unless a
    // job of the command line could not start, or a run that "quit" ended failed.
    int commandLineResult() const { return cliExitCode; }

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

public slots:
    // Sets every action's enabled state from the program state and rebuilds the recent
    // menus.
    void enableMenu();

    void onArrange();
    void onToggleLogWindow();
    void onWindowToggled(QWidget* window, bool visible);
    void onShowModules();
    void onAbout();
    void onManagePresets();
    void onUserguide();
    void onShowTutorialUri();
    void onCheckUpdate();
    void onUpdateChecked(VersionInfo* info);
    void toggleWhatsThis();
    void onPreviewInput();
    void onPreviewOut();
    void onEnableSmartrender(bool on);
    void onScreenshot();
    void onShowInputFolder();
    void onShowOutputFolder();
    void onTranscodeToggle(bool started);
    void onPauseToggle(bool paused);
    void onTranscodePostProcess(QString command);
    void onOpenFileStarted(QString name);
    void onOpenFileFinished(bool ok);
    void onNewFileOpened();
    void onClose();
    void onOutFormatChanged();
    void onCloseAll();
    void onOutputStreamsChanged();
    void onRecent(QAction* action);
    void onDetailsToggled(bool shown);
    void onPreferences();
    void onAdvancedSettings();
    // Writes the progress line into the status bar.
    void onTranscodeProgress(double percent);
    // The elementary-stream remux command: the open files holding exactly one video or
    // audio stream, remuxed with the output's multiplexer (MPEG program or transport
    // stream, or MP4) in the remux dialog.
    void elementaryMux();

    // Batch and watch-folder hand-over.
    // Adds the current output job to the batch list (refused without a linked stream or an
    // output name); the batch window is shown when hidden.
    void onAddTaskToBatch();
    // Adds the first source of each output stream as a new segment of the selected task.
    void onAddSrcToBatch();
    // Highlights the sources that would be added while the pointer is over the button.
    void onAddSrcToBatchHover(bool on);
    void onToggleBatchWindow();
    // Locks the panels while a batch runs; clears the batch window's question-skipping
    // flags; quits after the run when the command line asked to.
    void onTranscodeBatch(bool running);
    // Reopens the input files of a batch task (its active segment's) and, once they are
    // open, restores the task into the project's output.
    void onEditBatchTask(KxTaskState* task);
    void onOpenWatchFolder();
    void onWatchFinished(WatchDialog* dialog);

    // The command line, read once at the first show.
    void _processCli();

    // Project files: save in place or as, open (menu, recent list, command line), close.
    void onSaveProject();
    void onSaveProjectAs();
    void onOpenProject();
    void openProject(const QString& path);
    void onCloseProject();
    // A "Recent Projects" entry (data: its index; negative clears the list).
    void onRecentProject(QAction* action);
    // A queue run of the input panel ended: the project changed, unless a project loads.
    void onLastFileOpened(bool allOpened);
    // Starts the capture program with this window's number.
    void onStartCapture();
    // Writes the output's codec settings to INI files (all: multiplexer and every
    // encoder; else the given stream's encoder, or the multiplexer without a stream).
    void onExportOutputSettings(bool all = true, OutputStream* stream = nullptr);

private:
    void setAppearance(const QString& styleSheet);
    void buildFileContextMenu();
    void buildToolBar();
    void buildOpenUsingMenu();
    void connectActions();
    // The project, capture and export actions and the capture receiver.
    void connectProjectActions();
    // A project loaded for the command line starts its transcode when it can; a project
    // that did not load (loaded false) or cannot start ends the run.
    void startAfterProjectLoad(bool loaded);
    // The preset mode's end once its input opened (or failed to).
    void finishPresetRun(bool opened);
    // Runs a start of the command line's job; when it announced no start (nothing to
    // transcode, a question answered No, a failed start) the run ends with CliNotStarted.
    void startCommandLineJob(const std::function<void()>& start);
    // Ends a run the command line drives: `error`, when given, is reported (below); the
    // first failure's code is kept for the exit code and the window closes (queued: the
    // event loop may not run yet).
    void endCommandLineRun(int code, const QString& error = QString());
    // An error of the command line's job, to the user log, the debug log and standard error.
    static void reportCommandLineError(const QString& error);
    void connectPanels();
    void restoreSettings();
    // The two recent menus from their lists; "Open Recent" stays disabled unless allowed.
    void rebuildRecentMenus(bool openRecentAllowed);
    bool closeWatchDialogs();
    void connectBatch();
    void showBatchWindowWhenHidden();
    int addSourcesToBatch();
    // The end of a copy-back (the end of its own run of opens in the input panel): ok false
    // when a file failed.
    void _restoreTaskFinish(bool ok);
    // Starts the first copy-back that waited for a running copy-back or project load.
    void startWaitingBatchTask();

    QString m_pluginsDir;

    // Members in the order they are made; destroyed in reverse (see the destructor).
    std::unique_ptr<Ui::transcoderClass> ui;
    BatchEdit* batchWindow = nullptr;
    UpdateChecker* updateChecker = nullptr;
    Log* m_logWindow = nullptr;
    QAction* actionEnableSmartrender = nullptr;
    StatusBar* m_mainStatusBar = nullptr;
    Shortcuts* shortcutBar = nullptr;
    // Started when a transcode starts; read by the progress line.
    QElapsedTimer transcodeTime;
    QCursor savedCursor;
    bool firstShow = false;
    // Project load state, the project file and the load-then-transcode flag live here.
    ProjectFiles* m_projectFiles = nullptr;
    CaptureHandoffServer* m_handoff = nullptr;
    bool cliTranscode = false;
    bool cliQuit = false;
    bool cliPresetRun = false;
    // A transcode or batch announced its start (set by their toggles).
    bool jobStarted = false;
    int cliExitCode = 0;
    QString cliPresetFile;
    QString cliPresetName;
    QString cliInputFile;
    QString cliOutputFile;
    QStringList recentProjects;
    QList<WatchDialog*> watchDialogs;
    bool editingBatchTask = false;
    KxTaskState batchTask;
    // Copy-backs asked for while another one or a project load ran, in arrival order.
    std::deque<KxTaskState> waitingBatchTasks;
    int pluginView = 0;

    QMenu* fileContextMenu = nullptr;
    HoverFilter* hoverFilter = nullptr;
    QAction* contextHelpAction = nullptr;
    QAction* m_advancedSettingsAction = nullptr;
    QAction* m_multichannelAction = nullptr;
    std::function<qint64()> m_elapsedClock;
};
