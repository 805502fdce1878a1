/*
 * Runs a dialog around a batch list that lives in its task tree: buttons, menus and keys change,
 * save, load or start the list, and updateButtons works out from the list, the selection, the
 * project and the run state what may be pressed. A start goes through the processor's init, then
 * the questions about files, then the relay's start. From there queued reports drive the window:
 * task and segment slots set statuses and progress in the tree, pause reports relabel the Start
 * button, and _onBatchFinished opens the window for editing again. Whether a run is on is asked of
 * the processor; the window keeps no flag of its own.
 */
#include "batchedit.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMetaObject>

#include <memory>

#include "appsettings.h"
#include "batchprocesscb.h"
#include "batchtree.h"
#include "eventmapper.h"
#include "halvexapp.h"
#include "helpers.h"
#include "kxicons.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/outputfiles.h"
#include "kxplugcore/readcheck.h"
#include "kxutil/kxutf.h"
#include "kxprompt.h"
#include "log.h"
#include "outputfile.h"
#include "project.h"
#include "ui_batchedit.h"

namespace {

const QString kBatchFilter = QStringLiteral("Batch nrTasks (*.kbl)");

// A name shorter than this counts as a cancelled file dialog.
constexpr int kMinFileName = 3;

// Settings: the folder of the last saved or loaded batch list, and smart rendering of
// batch runs (read at each start; missing = off).
const QString kBatchDirKey = QStringLiteral("path/batch");
const QString kSmartRenderKey = QStringLiteral("action/enableSmartrender");

QString batchDir() { return app()->settings()->value(kBatchDirKey).toString(); }
void setBatchDir(const QString& dir) { app()->settings()->setValue(kBatchDirKey, dir); }

// Result codes of the engine's task and segment reports to the tree's status codes.
int statusOfResult(int result)
{
    // Results without a case pass through unchanged, so a 1 stays 1. _onTaskFinished and
    // _onBatchFinished compare the outcome with 3 to choose a sound, so a renumbering has to cover
    // them too.
    switch (result) {
    case -1: return 3; // failed
    case 0: return 2;  // done
    case 2: return 5;  // aborted
    default: return result;
    }
}

} // namespace

BatchEdit::BatchEdit(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::BatchEditClass>())
{
    kxInitIcons();
    ui->setupUi(this);
    setObjectName(QStringLiteral("BatchEdit"));
    ui->messages->hide();
    ui->batchTree->setHeaderLabels({QStringLiteral("Task"), QStringLiteral("Description"), QStringLiteral("Process")});
    _bp = new KxBatchProcessor;
    m_cb = new BatchProcessCb(this);

    BatchTree* tree = ui->batchTree;
    connect(tree, &BatchTree::menuAddSource, this, &BatchEdit::onAddSourceEx);
    connect(tree, &BatchTree::menuCopyToGui, this, &BatchEdit::onCopy);
    connect(tree, &BatchTree::menuDelete, this, &BatchEdit::onDelete);
    connect(tree, &BatchTree::modified, this, &BatchEdit::onModified);
    connect(tree, &BatchTree::taskSelected, this, &BatchEdit::onSelected);
    connect(tree, &BatchTree::openStarted, this, &BatchEdit::openStarted);
    connect(tree, &BatchTree::openFinished, this, &BatchEdit::openFinished);
    connect(ui->moveUp, &QAbstractButton::clicked, tree, &BatchTree::moveSelectedUp);
    connect(ui->moveDown, &QAbstractButton::clicked, tree, &BatchTree::moveSelectedDown);
    connect(ui->addCurrent, &QAbstractButton::clicked, this, &BatchEdit::onAddEx);
    connect(ui->save, &QAbstractButton::clicked, this, &BatchEdit::onSave);
    connect(ui->load, &QAbstractButton::clicked, this, &BatchEdit::onBrowse);
    connect(ui->deleteJob, &QAbstractButton::clicked, this, &BatchEdit::onDelete);
    connect(ui->clear, &QAbstractButton::clicked, this, &BatchEdit::onClear);
    connect(ui->updateJob, &QAbstractButton::clicked, this, &BatchEdit::onUpdateTask);
    connect(ui->start, &QAbstractButton::clicked, this, &BatchEdit::onStart);
    connect(ui->stop, &QAbstractButton::clicked, this, &BatchEdit::onStop);

    // A queued slot runs when the GUI event loop gets to it, later than the emit. The processor
    // may have moved on by then, so a slot should work from the indexes and codes it is handed and
    // not assume the processor is still in the reported state.
    const auto q = Qt::QueuedConnection;
    connect(m_cb, &BatchProcessCb::qtaskStarted, this, &BatchEdit::_onTaskStarted, q);
    connect(m_cb, &BatchProcessCb::qtaskFinished, this, &BatchEdit::_onTaskFinished, q);
    connect(m_cb, &BatchProcessCb::qtaskSkipped, this, &BatchEdit::_onTaskSkipped, q);
    connect(m_cb, &BatchProcessCb::qsegmentInitStatus, this, &BatchEdit::_onSegmentInitStatus, q);
    connect(m_cb, &BatchProcessCb::qsegmentStarted, this, &BatchEdit::_onSegmentStarted, q);
    connect(m_cb, &BatchProcessCb::qsegmentFinished, this, &BatchEdit::_onSegmentFinished, q);
    connect(m_cb, &BatchProcessCb::qtaskProgress, this, &BatchEdit::_onTaskProgress, q);
    connect(m_cb, &BatchProcessCb::qbatchPaused, this, &BatchEdit::_onBatchPaused, q);
    connect(m_cb, &BatchProcessCb::qbatchStarted, this, &BatchEdit::_onBatchStarted, q);
    connect(m_cb, &BatchProcessCb::qbatchFinished, this, &BatchEdit::_onBatchFinished, q);
    // SIGNAL and SLOT are matched as text at run time: renaming onOutputStreamsChanged would still
    // compile, and this connection would fail with just a warning in the log.
    if (EventMapper* hub = eventMapper())
        hub->connectTo(SIGNAL(outputStreamsChanged()), this, SLOT(onOutputStreamsChanged()));

    setWindowTitle(QStringLiteral("Batch Jobs"));
    updateButtons();
}

BatchEdit::~BatchEdit()
{
    // The relay stops a run it started while the processor is still there.
    delete m_cb;
    m_cb = nullptr;
    delete _bp;
}

// ---- queries --------------------------------------------------------------------------------

int BatchEdit::nrTasks() const { return ui->batchTree->list().size(); }
bool BatchEdit::isRunning() const { return _bp->isRunning(); }
// This is the tree's own list, not a copy. Code that changes a task through the reference has to
// tell the tree and the listeners afterwards, as onUpdateTask does with taskUpdated and
// onModified.
KxBatchList& BatchEdit::batchList() { return ui->batchTree->list(); }
BatchTree* BatchEdit::tree() const { return ui->batchTree; }

// ---- buttons --------------------------------------------------------------------------------

void BatchEdit::updateButtons()
{
    // The states of an idle window are worked out first; during a run the branch further down
    // locks the editing buttons and returns early. Start is not locked there, because the same
    // button then pauses and resumes.
    BatchTree* tree = ui->batchTree;
    const bool hasTask = nrTasks() > 0;
    // Neither index has a value until selectedIndexes returns true, so t may be read only behind a
    // test of `selected`.
    int t, s;
    const bool selected = tree->selectedIndexes(t, s);
    ui->save->setEnabled(hasTask);
    ui->clear->setEnabled(hasTask);
    ui->deleteJob->setEnabled(selected);
    ui->start->setEnabled(tree->enabledTaskCount() > 0);

    // Without a project there is no output, which turns off both adding and updating. Adding needs
    // at least one linked stream, the same condition on which addTask refuses.
    const OutputFile* out = project() ? project()->target() : nullptr;
    ui->addCurrent->setEnabled(out && out->nrLinkedStreams(nullptr, nullptr) > 0);
    bool canUpdate = false;
    if (selected && out) {
        // More streams than the task needs are accepted, fewer are not: for a task with 1 video
        // and 2 audio streams, an output with 1 and 3 enables the button and one with 1 and 1 does
        // not. onUpdateTask makes its own check over KX_STREAM_TYPES.
        KxAVS3plet<int> have, need;
        out->nrStreamsPerType(&have);
        tree->list().at(t).nrStreams(&need);
        canUpdate = have.video >= need.video && have.audio >= need.audio;
    }
    ui->updateJob->setEnabled(canUpdate);

    // This must follow the idle states set above; placed before them, it would be undone and the
    // list could be edited during a run.
    if (isRunning()) {
        for (QWidget* w : {static_cast<QWidget*>(ui->load), static_cast<QWidget*>(ui->save),
                           static_cast<QWidget*>(ui->clear), static_cast<QWidget*>(ui->addCurrent),
                           static_cast<QWidget*>(ui->updateJob), static_cast<QWidget*>(ui->deleteJob),
                           static_cast<QWidget*>(ui->moveUp), static_cast<QWidget*>(ui->moveDown)})
            w->setEnabled(false);
        ui->stop->setEnabled(true);
        return;
    }
    ui->stop->setEnabled(false);
    ui->load->setEnabled(true);
    bool up, down;
    tree->canMove(up, down);
    ui->moveUp->setEnabled(up);
    ui->moveDown->setEnabled(down);
}

void BatchEdit::setStartLook(const char* text, const char* icon)
{
    // One button serves three purposes, and its text and icon tell which: "Start" when idle,
    // "Pause" during a run, "Resume" while paused. onStart chooses its action from the processor's
    // state, not from this text.
    ui->start->setText(QString::fromLatin1(text));
    ui->start->setIcon(QIcon(QString::fromLatin1(icon)));
}

// ---- small slots ----------------------------------------------------------------------------

void BatchEdit::onModified()
{
    // The task updates also call this directly after writing into a task. batchExists goes out on
    // each change, not just when the list becomes empty or gets its first task.
    updateButtons();
    emit batchExists(nrTasks() > 0);
    emit batchModified();
}

void BatchEdit::onSelected(bool)
{
    // During a run the selection has no say in the buttons; _onBatchFinished calls updateButtons,
    // which then takes up whatever is selected.
    if (!isRunning())
        updateButtons();
}

void BatchEdit::onOutputStreamsChanged() { updateButtons(); }

// The tree's menu, the button and the Delete key all end here, and no question is asked first,
// unlike in onClear.
void BatchEdit::onDelete() { ui->batchTree->deleteSelected(); }

namespace {

// Calls a slot of the main window (the window's parent) when it has one.
bool callParent(QObject* parent, const char* slot)
{
    // The lookup needs the full signature, so "onAddTaskToBatch" is searched as
    // "onAddTaskToBatch()" and a method that takes arguments is not found. With a direct
    // connection the slot has finished when this returns; true means that it was called, not that
    // it succeeded.
    if (!parent)
        return false;
    const QByteArray signature = QByteArray(slot) + "()";
    if (parent->metaObject()->indexOfMethod(signature.constData()) < 0)
        return false;
    return QMetaObject::invokeMethod(parent, slot, Qt::DirectConnection);
}

} // namespace

void BatchEdit::onAddEx()
{
    // The main window's slot comes first; the project's output is added directly only when the
    // parent has no such slot or the call fails.
    if (!callParent(parent(), "onAddTaskToBatch"))
        addTask(nullptr);
}

void BatchEdit::onAddSourceEx() { callParent(parent(), "onAddSrcToBatch"); }

// ---- files ----------------------------------------------------------------------------------

void BatchEdit::onSave()
{
    // A hidden window is shown while the file dialog is open and hidden again at the end, after a
    // cancel as well as after a save. Both steps pass through showEvent and hideEvent, so
    // listeners hear of them.
    const bool wasHidden = !isVisible();
    if (wasHidden)
        show();
    QString name = KxPrompt::getSaveFileName(this, QStringLiteral("Save as"), batchDir(), kBatchFilter);
    if (name.size() >= kMinFileName) {
        const QFileInfo info(name);
        setBatchDir(info.absolutePath());
        // Only the part after the last dot counts, in either case: "jobs.KBL" stays as it is,
        // while "jobs.night" becomes "jobs.night.kbl".
        if (info.suffix().compare(QLatin1String("kbl"), Qt::CaseInsensitive) != 0)
            name += QStringLiteral(".kbl");
        if (batchList().save(qStringToAny(name)) != 0) {
            KxPrompt::warning(this, QStringLiteral("Save batch failed"),
                              QStringLiteral("Can not save batch job %1. Please check permissions").arg(name));
        } else {
            showStatusMessage(QStringLiteral("Batch job stored to %1.").arg(name));
        }
    }
    if (wasHidden)
        hide();
}

void BatchEdit::onBrowse()
{
    // Unlike in onSave, a window that was hidden stays open once a file was chosen, even one that
    // fails to load; only a cancelled dialog hides it again.
    const bool wasHidden = !isVisible();
    if (wasHidden)
        show();
    const QString name = KxPrompt::getOpenFileName(this, QStringLiteral("Load batch"), batchDir(),
                                                   kBatchFilter);
    if (name.size() >= kMinFileName)
        loadBatch(name);
    else if (wasHidden)
        hide();
}

int BatchEdit::loadBatch(const QString& path)
{
    if (!isVisible())
        show();
    // The folder is remembered before the file is read, so a file that turns out invalid still
    // sets where the next dialog opens.
    setBatchDir(QFileInfo(path).absolutePath());
    // Reading goes into a separate list, which reaches the tree only after success; a file that
    // fails halfway leaves the window's list untouched.
    KxBatchList loaded;
    if (loaded.load(qStringToAny(path)) < 0) {
        // The reader's reason (the task, the key and its value) follows on a line of its own.
        QString text = QStringLiteral("File %1 is not a valid batch description file").arg(path);
        if (const std::string why = KxReadCheck::lastError(); !why.empty())
            text += QLatin1Char('\n') + QString::fromUtf8(kxutf::shownBytes(why));
        KxPrompt::information(this, QStringLiteral("Invalid file"), text);
        return -1;
    }
    showStatusMessage(QStringLiteral("Batch job loaded from %1.").arg(path));
    ui->batchTree->setBatchList(loaded);
    updateButtons();
    ui->stop->setEnabled(false);
    return 0;
}

void BatchEdit::onClear()
{
    // "No" is the default button, so pressing Enter by habit keeps the list.
    if (KxPrompt::question(this, QStringLiteral("Confirm delete"),
                           QStringLiteral("Are you sure that you want to delete all batch job items?"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
        ui->batchTree->clearAll();
}

// ---- run control ----------------------------------------------------------------------------

namespace {

// The files a task's output would replace that exist now, as the question names them (the
// engine's rule: every file of an elementary-stream output, the numbered pictures of a
// series); empty when none exists.
QString existingOutputs(const KxTaskState& task)
{
    // The encoder is rebuilt from the settings stored in the task, because the file names can
    // depend on it. If it cannot be created or restored, the lookup gets a null pipe.
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    if (pipe && pipe->restore(task.encoder()) != 0)
        pipe.reset();
    return outputFilesText(KxOutputFiles::present(textOf(task.outputFilename()), pipe.get()));
}

} // namespace

bool BatchEdit::checkBeforeStart()
{
    // A local copy, so that "Yes to All" holds for the remaining tasks of this start and leaves
    // the member overwriteAll as it was.
    bool overwrite = overwriteAll;
    const bool skipInputs = noInputCheck;
    const KxBatchList& list = batchList();
    for (int t = 0; t < list.size(); ++t) {
        const KxTaskState& task = list.at(t);
        if (!task.isEnabled())
            continue;
        const QString output = anyToQString(task.outputFilename());
        // Once overwriting is settled the lookup is skipped altogether. With three tasks whose
        // files exist, "Yes to All" at the first spares the other two questions, but their input
        // files are still checked.
        const QString existing = overwrite ? QString() : existingOutputs(task);
        if (!existing.isEmpty()) {
            const QMessageBox::StandardButton answer = KxPrompt::question(nullptr, QStringLiteral("File exists"),
                                                                          QStringLiteral("Target file '%1' already exist, overwrite?").arg(existing),
                                                                          QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No, QMessageBox::No);
            if (answer == QMessageBox::YesToAll)
                overwrite = true;
            else if (answer != QMessageBox::Yes)
                return false;
        }
        if (skipInputs)
            continue;
        // Each missing file gets its own question, so two missing inputs mean two boxes; the first
        // answer other than Yes calls off the whole start, not just this task.
        for (const Any& file : task.inputFiles()) {
            const QString input = anyToQString(file);
            if (fileExists(input))
                continue;
            if (KxPrompt::question(this, QStringLiteral("No input file"),
                                   QStringLiteral("Input file '%1' needed for target %2 not found, do you want to continue?")
                                       .arg(input, output),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
                return false;
        }
    }
    return true;
}

void BatchEdit::onStart()
{
    // While a batch runs the button toggles between pause and resume. Its new look is not set here
    // but in _onBatchPaused, when the processor reports the change.
    if (isRunning()) {
        if (_bp->isPaused()) {
            ui->messages->append(QStringLiteral("Batch resumed."));
            showStatusMessage(QStringLiteral("Batch resumed."));
            _bp->resume();
        } else {
            ui->messages->append(QStringLiteral("Batch paused."));
            showStatusMessage(QStringLiteral("Batch paused."));
            _bp->pause();
        }
        updateButtons();
        return;
    }
    // The list's own faults come before any question about its files: the processor's
    // reason follows on a line of its own (a task writing the list itself, another task's
    // input or one of the program's own files, two tasks writing one file).
    if (_bp->init(batchList()) != 0) {
        QString text = QStringLiteral("Batch list is invalid, possibly corrupt batch file or batch file created with older "
                                      "version of Halvex loaded");
        if (const QString why = anyToQString(Any(_bp->errorDesc())); !why.isEmpty())
            text += QLatin1Char('\n') + why;
        KxPrompt::critical(this, QStringLiteral("Cannot process batch..."), text);
        return;
    }
    // The processor already holds the list at this point, but nothing has been started, so
    // returning needs no cleanup: the next attempt calls init again.
    if (!checkBeforeStart())
        return;
    setStartLook("Pause", ":/icons/images/tool_pause.png");
    ui->batchTree->clearIcons();
    // Without the reset, a failure at the end of the previous run would still silence the closing
    // sound of a run in which no task finishes, for example because they were all skipped.
    lastTaskStatus = 0;
    _bp->setSmartRender(app()->settings()->value(kSmartRenderKey, false).toBool());
    if (m_cb->start(_bp, false) != 0) {
        // Nothing runs, and no report will end the run: the window stays as it was.
        setStartLook("Start", ":/icons/images/batch_start.png");
        KxPrompt::critical(this, QStringLiteral("Cannot process batch..."),
                           QStringLiteral("Batch processing could not be started."));
        return;
    }
    // Sent only once the start has succeeded, and answered by transcodeToggle(false) in
    // _onBatchFinished. The tree, locked below, is released there as well.
    emit transcodeToggle(true);
    ui->addCurrent->setEnabled(false);
    ui->deleteJob->setEnabled(false);
    showStatusMessage(QStringLiteral("Batch processing started."));
    ui->batchTree->setEditable(false);
    updateButtons();
}

void BatchEdit::onStop()
{
    if (!isRunning())
        return;
    // The run is held while the question is open, so that it does not go on working during the
    // decision. Buttons and tree are not reset here; that is left to _onBatchFinished.
    _bp->pause();
    if (KxPrompt::question(this, QStringLiteral("Cancel transcoding?"),
                           QStringLiteral("Are you sure that you want to cancel transcoding?"),
                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        _bp->stop();
    else
        _bp->resume();
}

// ---- engine reports -------------------------------------------------------------------------

// Each task marks its own row when it starts (_onTaskStarted); the batch's start adds nothing.
void BatchEdit::_onBatchStarted() {}

void BatchEdit::_onTaskStarted(int task) { ui->batchTree->markTaskRunning(task); }

void BatchEdit::_onTaskFinished(int task, int result)
{
    // The latest code replaces the one before. A result of -1 becomes 3 and sounds the error at
    // once; if a later task then finishes with 0, the stored status is 2 and the batch still ends
    // with the normal sound.
    const int code = statusOfResult(result);
    ui->batchTree->doneTarget(task, code);
    lastTaskStatus = code;
    if (code == 3)
        app()->playSound("error.wav");
}

// lastTaskStatus is left alone, so a skipped task after a failed one does not bring back the
// closing sound.
void BatchEdit::_onTaskSkipped(int task) { ui->batchTree->doneTarget(task, 4); }

void BatchEdit::_onSegmentInitStatus(int task, int segment, int status)
{
    // A failed check (-1) goes through doneSource, the call that also closes a finished segment,
    // with the same code 3 that statusOfResult gives for failure. The other two only mark the row,
    // and unknown values change nothing.
    switch (status) {
    case 0: ui->batchTree->markSource(task, segment, 6); break;
    case 1: ui->batchTree->markSource(task, segment, 4); break;
    case -1: ui->batchTree->doneSource(task, segment, 3); break;
    default: break;
    }
}

void BatchEdit::_onSegmentStarted(int task, int segment) { ui->batchTree->markSource(task, segment, 1); }

void BatchEdit::_onSegmentFinished(int task, int segment, int result)
{
    ui->batchTree->doneSource(task, segment, statusOfResult(result));
}

void BatchEdit::_onTaskProgress(int task, int segment, double fraction)
{
    // Fractions become percent, so 0.25 is passed on as 25. The value -1 is a marker and must stay
    // exactly -1; scaled, it would arrive as -100.
    ui->batchTree->setProgress(task, segment, fraction == -1.0 ? -1.0 : fraction * 100.0);
}

void BatchEdit::_onBatchPaused(bool paused)
{
    if (paused)
        setStartLook("Resume", ":/icons/images/batch_start.png");
    else
        setStartLook("Pause", ":/icons/images/tool_pause.png");
}

void BatchEdit::_onBatchFinished()
{
    // The report comes while the worker is still on its way out: wait for its end (stop()
    // returns when the worker has ended; the run is over, so nothing is cut short), so that
    // whoever hears of the end finds the batch no longer running.
    if (_bp->isRunning())
        _bp->stop();
    // The error sound was already played when the last task failed, so the closing sound is left
    // out in that case.
    if (lastTaskStatus != 3)
        app()->playSound("finished.wav");
    // The wait above has to come first: updateButtons asks isRunning, and with the worker still
    // alive it would keep the editing buttons locked, with no later report to free them.
    setStartLook("Start", ":/icons/images/batch_start.png");
    ui->batchTree->setEditable(true);
    updateButtons();
    emit transcodeToggle(false);
    showStatusMessage(QStringLiteral("Batch job processing done."));
}

// ---- window events --------------------------------------------------------------------------

void BatchEdit::showEvent(QShowEvent* event)
{
    if (EventMapper* hub = eventMapper())
        emit hub->windowToggled(this, true);
    QDialog::showEvent(event);
}

void BatchEdit::hideEvent(QHideEvent* event)
{
    // Runs for each way of hiding, be it F2, closing or the end of a save from a hidden window, so
    // the stored geometry is that of the last time the window was visible.
    saveWidgetGeometry("batchEdit/size", this);
    if (EventMapper* hub = eventMapper())
        emit hub->windowToggled(this, false);
    QDialog::hideEvent(event);
}

void BatchEdit::closeEvent(QCloseEvent* event)
{
    // Only closing is refused. F2 calls hide(), which does not come through here, so the window
    // can still be put away during a run.
    if (isRunning()) {
        KxPrompt::information(this, QStringLiteral("Can not close"), QStringLiteral("Batch job is running, stop it first"));
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void BatchEdit::keyPressEvent(QKeyEvent* event)
{
    // The window's own keys are tried first, then the application-wide ones, and what is left goes
    // to QDialog with its usual handling of Escape and Enter.
    const int key = event->key();
    if (key == Qt::Key_F2) {
        hide();
        return;
    }
    // Delete, and Ctrl+B below, go by the state of their buttons, so the rules of updateButtons
    // hold for the keyboard too: neither works during a run, and Delete also needs a selection.
    if (key == Qt::Key_Delete && ui->deleteJob->isEnabled()) {
        onDelete();
        return;
    }
    if (key == Qt::Key_B && (event->modifiers() & Qt::ControlModifier) && ui->load->isEnabled()) {
        onBrowse();
        return;
    }
    if (EventMapper* hub = eventMapper(); hub && hub->handleGlobalKey(key))
        return;
    QDialog::keyPressEvent(event);
}

#include "moc_batchedit.cpp"
