#pragma once
// The input panel: where media files are opened (Open dialog, "Open Media Using...", the
// recent list, drops from the desktop; project loading, batch-task editing and the capture
// hand-off through restoreFile and openFiles) and closed again. Each opened file becomes
// an InputFile of the project's input file list and a file row of the input tree.
//
// Files open on the panel's Opener thread, one at a time. Requests of other windows
// (restoreFile, openFiles, whenIdle) that arrive while an open or a queue run is going on
// wait in arrival order and run when it ends; none is dropped. A caller that needs the
// result of its own request passes a completion: the signals openFinished and
// lastFileOpened report every open and run, whoever asked for it.

#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>

#include <memory>

#include "halvexapp/eventmapper.h"
#include "kxplugcore/any.h"

class InputFile;
class KxDecodePipe;
class Opener;
class QDragEnterEvent;
class QDropEvent;
class QMenu;
class QInputTreeWidget;

// An entry of the "Open Media Using..." menu: opens a file with one import module.
class OpenUsingAction : public QAction {
    Q_OBJECT

public:
    OpenUsingAction(QObject* parent, const Any& moduleName);
    const Any& moduleName() const { return m_module; }

signals:
    void selected(OpenUsingAction* action);

public slots:
    void onTriggered();

private:
    Any m_module;
};

// What the raw video import dialog answered for a file.
enum class RawImportResult {
    InitFailed,    // the dialog could not take the file
    Cancelled,     // the user gave the file up
    OtherImporter, // the user wants the file opened by the ordinary import modules
    Accepted,      // params hold the picture description for the raw decoder
};
// Runs the raw video import dialog for a file (parent: the panel). Until one is
// installed, raw-video files go to the ordinary import modules.
using RawImportRunner = std::function<RawImportResult(QWidget* parent, const QString& fileName, AnyDict& params)>;
// Installs the runner (null removes it); returns the previous one.
RawImportRunner setRawImportRunner(RawImportRunner runner);

namespace Ui {
class InputSelectorClass;
}

class InputSelector : public QWidget {
    Q_OBJECT

public:
    // The result of one request: for restoreFile whether the file opened, for openFiles
    // whether every file of the run opened (failedFiles() names the others meanwhile).
    using OpenDone = std::function<void(bool ok)>;

    explicit InputSelector(QWidget* parent = nullptr);
    ~InputSelector() override;

    QInputTreeWidget* tree() const;
    Opener* opener() const { return m_opener; }

    // Hands the main window's file context menu to the input tree.
    void setContextMenu(QMenu* menu);
    // Number of open input files.
    int fileCount();
    // Closes every file open at the start of the call, one at a time (asking first for a
    // file that the current task uses when ask is set).
    void closeAll(bool ask);
    // Reopens a file of a project or of the capture hand-off, from its decoder state when
    // the engine takes it, else in the background. A caller that reports a failed open
    // itself (from openFinished) sets callerReportsFailure: the panel then shows no box of
    // its own for it (the user log and status line still tell).
    // done, when given, is called once with this open's result, after openFinished.
    void restoreFile(const Any& file, const AnyDict& decoderState, bool callerReportsFailure = false,
                     OpenDone done = OpenDone());
    // Opens several files one after another; entries are {"filename", optional "decoder"}
    // dictionaries or file names. Always 0: lastFileOpened and failedFiles tell the result,
    // and done, when given, is called once with it after lastFileOpened (never for an empty
    // vector, which starts no run).
    int openFiles(const AnyVector& entries, int flags, OpenDone done = OpenDone());
    // Runs `call` once every open and run asked for before it has ended: at once when the
    // panel is idle, else when the requests before it are done.
    void whenIdle(std::function<void()> call);
    // The files that failed during the last queue run.
    AnyVector& failedFiles() { return m_failed; }
    // Most recent first.
    const QStringList& recentFiles() const { return m_recent; }
    void clearRecent();
    void openRecent(int index);
    // One action per import module the user may choose (made without parent: the caller
    // owns them).
    QList<OpenUsingAction*> openUsingActions();

    // Gives the files the project's input file list opened by itself (a restored task's
    // sources) their entries and rows. Returns how many were taken.
    int adoptRestoredFiles();

    // True while an open or a queue run is going on (new requests then wait).
    bool isBusy() const;
    int pendingRequests() const { return static_cast<int>(m_pending.size()); }
    int queueFlags() const { return m_queueFlags; }
    bool batchListExists() const { return m_batchList; }
    const AnyVector& openFileEntries() const { return m_openFiles; }

    // The steps of opening one file. openFile: 0 handled at once, 1 opener started, -1
    // failed or given up.
    int openFile(const Any& file, const AnyDict* decoderState, bool selectStreams, const char* hint);
    QString alternativeFile(const QString& name);
    bool openAsRawVideo(const QString& name, bool* notRaw, bool force);
    void addInputFile(KxDecodePipe* pipe, const Any& name, bool checkFirstStreams, bool notify);
    void addRecentFile(const QString& name);
    void openNextQueued();

signals:
    void openStarted(QString name);
    void openFinished(bool opened);
    void lastFileOpened(bool allOpened);
    void newFileOpened(InputFile* file);

public slots:
    void removeSelected();
    void onRunInput();
    void onBrowseFile();
    void onOpenFileUsing(OpenUsingAction* action);
    void transcodingToggle(bool running);
    void batchExists(bool exists);
    void _onOpenerFinished(bool failed);
    void _removeFile(int index);
    void onAboutToLoadProject();

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    struct Request {
        enum Kind { Queue,
                    Restore,
                    Call };
        Kind kind = Queue; // openFiles (or a drop), restoreFile, whenIdle
        Any file;
        AnyDict state;
        AnyVector entries;
        int flags = 0;
        bool callerReportsFailure = false;
        OpenDone done;
        std::function<void()> call;
    };

    void browse(const QString& filter, const char* hint);
    void startOpener(const QString& name, const AnyDict* state, const char* hint);
    void runRestore(const Any& file, const AnyDict& decoderState, bool callerReportsFailure, OpenDone done);
    void startQueue(const AnyVector& entries, int flags, OpenDone done);
    void runPending();
    void setOpening(bool on);
    void updateEnabled();
    void storeRecent();

    std::unique_ptr<Ui::InputSelectorClass> ui;
    AnyVector m_queue;
    int m_queuePos = -1;
    AnyVector m_failed;
    int m_queueFlags = 0;
    AnyVector m_openFiles;
    bool m_batchList = false;
    Opener* m_opener = nullptr;
    QStringList m_recent;

    std::deque<Request> m_pending;
    bool m_runningPending = false;
    bool m_opening = false;
    bool m_transcoding = false;
    // The running open is a restore whose caller reports its failure.
    bool m_callerReportsFailure = false;
    // The completions of the running restore and of the running queue run.
    OpenDone m_restoreDone;
    OpenDone m_queueDone;
};
