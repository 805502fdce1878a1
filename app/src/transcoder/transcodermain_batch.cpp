// The main window's hand-over to the batch window and to watch folders: the current job
// or the current sources added to the batch list, a batch task copied back into the
// window for editing, the batch window shown and hidden, the panels locked while a batch
// runs, and watch-folder windows started with the current output settings.
#include <QPointer>
#include <QThread>

#include "appsettings.h"
#include "batchedit/batchedit.h"
#include "batchedit/watchdialog.h"
#include "commandline.h"
#include "encode.h"
#include "eventmapper.h"
#include "halvexapp.h"
#include "helpers.h"
#include "inputselector.h"
#include "kxplugcore/log.h"
#include "kxprompt.h"
#include "outputfile.h"
#include "preview.h"
#include "process.h"
#include "project.h"
#include "projectfiles.h"
#include "transcodermain.h"
#include "ui_transcodermain.h"

// Both the actionBatch command and the hub's toggleBatchWindow signal end in onToggleBatchWindow.
// The hover connection is made only when hoverFilter already exists, so the filter has to be
// created before this call for the sources to be marked.
void TranscoderMain::connectBatch()
{
    connect(batchWindow, &BatchEdit::copyTaskToGui, this, &TranscoderMain::onEditBatchTask);
    connect(batchWindow, &BatchEdit::transcodeToggle, this, &TranscoderMain::onTranscodeBatch);
    connect(ui->actionAddToBatch, &QAction::triggered, this, &TranscoderMain::onAddTaskToBatch);
    connect(ui->actionAddSourceToBatch, &QAction::triggered, this, &TranscoderMain::onAddSrcToBatch);
    connect(ui->actionBatch, &QAction::triggered, this, &TranscoderMain::onToggleBatchWindow);
    connect(ui->actionOpenWatch, &QAction::triggered, this, &TranscoderMain::onOpenWatchFolder);
    if (hoverFilter)
        connect(hoverFilter, &HoverFilter::mouseIn, this, &TranscoderMain::onAddSrcToBatchHover);
    eventMapper()->connectTo(SIGNAL(toggleBatchWindow()), this, SLOT(onToggleBatchWindow()));
}

// Goes through onToggleBatchWindow rather than calling show(), so the stored geometry, the input
// panel and the menu state are brought up to date too. The visibility test is essential: on a
// visible window the toggle would hide it.
void TranscoderMain::showBatchWindowWhenHidden()
{
    if (!batchWindow->isVisible())
        onToggleBatchWindow();
}

void TranscoderMain::onAddTaskToBatch()
{
    OutputFile* target = project()->target();
    if (target->nrLinkedStreams(nullptr, nullptr) < 1) {
        KxPrompt::warning(this, tr("Error"),
                          tr("Cannot add current task to batch, transcoding not possible (missing sources or not allowed?)."));
        return;
    }
    if (anyToQString(target->filename()).isEmpty()) {
        KxPrompt::warning(this, tr("Error"), tr("Cannot add current task to batch, output file is not specified"));
        return;
    }
    // Anything but 0 from addTask counts as a failure. It is only logged, and the project is
    // neither marked as changed nor the window shown.
    if (batchWindow->addTask(target) != 0) {
        kx_dbg()->log(KX_DBG_ERROR, "*** Failed to add task to batch");
        return;
    }
    showBatchWindowWhenHidden();
    markProjectChanged();
    enableMenu();
}

// Takes source 0 of each output stream and skips streams without a source: streams with 2, 0 and 1
// sources give a list of two. Returns 0 on success and -1 when addSource reports anything but 0.
// An empty list is passed on as well, so addSource decides about it.
int TranscoderMain::addSourcesToBatch()
{
    InputStreamList sources;
    for (OutputStream* os : *project()->target()->streams())
        if (os->nrSources() > 0)
            sources.append(os->source(0));
    return batchWindow->addSource(sources) != 0 ? -1 : 0;
}

void TranscoderMain::onAddSrcToBatch()
{
    if (addSourcesToBatch() != 0)
        return;
    showBatchWindowWhenHidden();
    markProjectChanged();
    enableMenu();
}

void TranscoderMain::onAddSrcToBatchHover(bool on)
{
    // The action is enabled only while no transcode runs and the batch list holds a task (see
    // enableMenu), so with an empty list hovering marks nothing.
    if (ui->actionAddSourceToBatch->isEnabled())
        outputPage()->markSources(on);
}

void TranscoderMain::onToggleBatchWindow()
{
    if (batchWindow->isVisible()) {
        batchWindow->hide();
        return;
    }
    // The geometry is restored before show(), so the window appears in its place instead of
    // jumping there.
    restoreWidgetGeometry("batchEdit/size", batchWindow);
    batchWindow->show();
    inputPanel()->batchExists(batchWindow->nrTasks() > 0);
    enableMenu();
}

void TranscoderMain::onTranscodeBatch(bool running)
{
    for (QWidget* panel : {static_cast<QWidget*>(processPanel()), static_cast<QWidget*>(inputPanel()),
                           static_cast<QWidget*>(previewPanel()), static_cast<QWidget*>(outputPage())})
        if (panel)
            panel->setEnabled(!running);
    // Both flags are cleared at the start and at the end of a run, so a choice made for one run
    // does not carry over to the next.
    batchWindow->overwriteAll = false;
    batchWindow->noInputCheck = false;
    // jobStarted records that a run was announced. At the end only a run with cliQuit set closes
    // the window, and the processor's result decides the code: 0 gives CliDone, any other value
    // CliFailed.
    if (running)
        jobStarted = true;
    else if (cliQuit)
        endCommandLineRun(batchWindow->processor()->result() == 0 ? CliDone : CliFailed);
    enableMenu();
}

// First half of a copy-back: picks the task's files, opens them through the input panel and leaves
// the rest to _restoreTaskFinish, which runs when that opening ends. Only copies of the task
// (batchTask or a queue entry) are kept after the call, so the pointer needs to be valid only
// during it; startWaitingBatchTask relies on this and passes a local.
void TranscoderMain::onEditBatchTask(KxTaskState* task)
{
    if (!task) {
        kxAssertFail("src\\transcoder(1431)", "TranscoderMain.onEditBatchTask: null argument");
        return;
    }
    // One load at a time: the task waits for the copy-back or project load that runs, so
    // that each restore takes its own files.
    if (editingBatchTask || m_projectFiles->projectLoading()) {
        kx_dbg()->log(KX_DBG_PROGRESS, "TranscoderMain.onEditBatchTask: waits for the running load");
        waitingBatchTasks.push_back(*task);
        return;
    }
    AnyVector files;
    int segment = -1;
    if (task->nrSegments() > 1) {
        // A task with several segments opens one of them. If "#activeSegment" is not an Int32,
        // segment 0 is used, and that number is also written into batchTask below. With one
        // segment or none, segment stays -1 and all input files are opened.
        const Any& active = task->get("#activeSegment");
        segment = active.type() == Any::Int32 ? active.asInt() : 0;
        if (task->getFilesForSegment(segment, files) != 0) {
            kx_dbg()->log(KX_DBG_ERROR, "TranscoderMain.onEditBatchTask: getFilesForSegment %d failed.", segment);
            kx_dbg()->write(KX_DBG_ERROR, Any(static_cast<const AnyDict&>(*task)).toString());
            return;
        }
    } else {
        files = task->inputFiles();
    }
    // Leaves before editingBatchTask is set; otherwise the flag would stay on with no opening to
    // clear it, and later tasks would wait.
    if (files.empty()) {
        kx_dbg()->log(KX_DBG_ERROR, "TranscoderMain.onEditBatchTask: No input files?");
        kx_dbg()->write(KX_DBG_ERROR, Any(static_cast<const AnyDict&>(*task)).toString());
        return;
    }
    kx_dbg()->log(KX_DBG_PROGRESS, "TranscoderMain: Restoring batch task for editing, need following input files thread=%p",
                  static_cast<void*>(QThread::currentThread()));
    AnyVector entries;
    for (const Any& name : files) {
        kx_dbg()->write(KX_DBG_PROGRESS, name.asString());
        // The file's stored decoder settings come along when the task has them.
        const AnyDict& record = task->fileRecord(name);
        // An entry is thus either a plain file name or a dictionary with the file's record.
        // _restoreTaskFinish has to handle both forms when it lists the files that failed.
        entries.append(record.empty() ? name : Any(record));
    }
    // The flag and the task copy must be in place before openFiles: the callback refuses to work
    // without the flag and restores from batchTask.
    editingBatchTask = true;
    batchTask = *task;
    // Only the chosen segment's files are opened: the restore must take its sources from that
    // segment too (without a segment it looks for every segment's files).
    if (segment >= 0)
        batchTask.set("#activeSegment", Any(segment));
    // The restore follows this run's own end, not any run's lastFileOpened.
    QPointer<TranscoderMain> self(this);
    // The callback may come after the window is gone; the QPointer is null by then and the call
    // does nothing.
    inputPanel()->openFiles(entries, 4, [self](bool ok) {
        if (self)
            self->_restoreTaskFinish(ok);
    });
    kx_dbg()->log(KX_DBG_PROGRESS, "TranscoderMain.onEditBatchTask: thread=%p", static_cast<void*>(QThread::currentThread()));
}

void TranscoderMain::_restoreTaskFinish(bool ok)
{
    if (!editingBatchTask) {
        kxAssertFail("src\\transcoder(1481)", "TranscoderMain._restoreTaskFinish: invalid state, not in restore.");
        return;
    }
    kx_dbg()->log(KX_DBG_VERBOSE, "TranscoderMain._restoreTaskFinish: enter thread=%p",
                  static_cast<void*>(QThread::currentThread()));
    // Cleared before any of the exits below, because startWaitingBatchTask does nothing while the
    // flag is set.
    editingBatchTask = false;
    int flags = OutputFile::RestoreNoMissingFiles;
    if (!ok) {
        QStringList failed;
        for (const Any& f : inputPanel()->failedFiles())
            failed << (f.type() == Any::Dict ? anyToQString(f.asDict().get("filename")) : anyToQString(f));
        KxPrompt::critical(this, tr("Cannot restore batch job..."),
                           tr("Failed to open required file(s):\n\n%1\n").arg(failed.join(QLatin1Char('\n'))));
        // A failed file does not end the copy-back: the user is told, and the restore is still
        // tried with this additional flag.
        flags |= OutputFile::RestoreEncoderOnly;
    }
    if (batchTask.empty()) {
        kxAssertFail("src\\transcoder(1498)", "TranscoderMain._restoreTaskFinish: no task");
        KxPrompt::critical(this, tr("Cannot restore task..."), tr("Output settings could not be restored."));
        startWaitingBatchTask();
        return;
    }
    Encode* page = outputPage();
    // The automatic output name is remembered here and switched off once the task's name is set,
    // so the stream change announced below cannot replace that name. The earlier setting comes
    // back afterwards.
    const bool autoName = page->isOutNameChangeEnabled();
    OutputFile* target = project()->target();
    if (target->restore(batchTask, flags, project()->inputFiles()) != 0) {
        KxPrompt::critical(this, tr("Cannot restore task..."),
                           tr("Output settings could not be restored:\n %1").arg(QString::fromUtf8(target->errorText())));
    } else {
        page->setFilename(anyToQString(target->filename()));
        page->enableOutNameChange(false);
    }
    batchTask.clear();
    kx_dbg()->log(KX_DBG_PROGRESS, "Batch task restored for editing.");
    project()->validateSelection();
    emit eventMapper()->outputStreamsChanged();
    page->enableOutNameChange(autoName);
    // Comes last, when batchTask is empty again and the page has its naming mode back, since the
    // next task overwrites batchTask.
    startWaitingBatchTask();
}

void TranscoderMain::startWaitingBatchTask()
{
    if (editingBatchTask || m_projectFiles->projectLoading() || waitingBatchTasks.empty())
        return;
    // The task is moved out and removed from the queue before it is started. One call starts one
    // task: with A and B waiting, A starts now and B only when A's _restoreTaskFinish comes back
    // here.
    KxTaskState task = std::move(waitingBatchTasks.front());
    waitingBatchTasks.pop_front();
    onEditBatchTask(&task);
}

void TranscoderMain::onOpenWatchFolder()
{
    OutputFile* target = project()->target();
    if (target->nrStreams(255) == 0) {
        KxPrompt::critical(this, tr("Can not start watching folder"),
                           tr("Please add at least one video or audio stream to output"));
        return;
    }
    AppSettings* settings = appSettings();
    const QString key = QStringLiteral("files/watchFolder");
    // The last chosen folder is the starting point of the dialog. An empty result leaves the
    // stored folder as it was and opens nothing.
    const QString folder = browseForFolder(this, tr("Please select folder to watch"), settings->value(key).toString());
    if (folder.isEmpty())
        return;
    settings->setValue(key, folder);
    // The output settings are written into a separate dictionary at this moment, and the watch
    // dialog is built from that, not from the live target.
    AnyDict taskTemplate;
    target->save(taskTemplate, 0, nullptr);
    auto* dialog = new WatchDialog(folder, taskTemplate, this);
    // Qt deletes the dialog when it closes, so watchDialogs must not keep its pointer;
    // onWatchFinished takes it out when imDone is emitted.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    watchDialogs.append(dialog);
    connect(dialog, &WatchDialog::imDone, this, &TranscoderMain::onWatchFinished);
    dialog->show();
}

void TranscoderMain::onWatchFinished(WatchDialog* dialog) { watchDialogs.removeAll(dialog); }
