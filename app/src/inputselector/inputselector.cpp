/*
 * Opens input files one at a time and keeps the project's file list, m_openFiles and the tree's
 * rows in the same order, so that one index serves all three. openFile() normally hands the work
 * to the opener, and _onOpenerFinished() adds the result and moves on; raw video and pipes rebuilt
 * by runRestore() are added directly. A queue run walks through m_queue in openNextQueued().
 * Restores, queue runs and calls that arrive while isBusy() holds wait in m_pending until
 * runPending() starts them in order of arrival.
 */
#include "inputselector.h"

#include <utility>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "halvexapp/appsettings.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "kxicons.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"
#include "log.h"
#include "opener.h"
#include "project/inputfile.h"
#include "project/project.h"
#include "inputtreedrag.h"
#include "qinputtreewidget.h"
#include "widgets/checkedmsgbox.h"
#include "ui_inputselector.h"

namespace {

const int kRecentLimit = 20;
const char* const kRecentKey = "input/recent";
const char* const kSourceDirKey = "path/source";

// A static inside the function is built on first use, so a runner can be set at any time, even
// during static initialisation. While it is empty, openAsRawVideo() leaves the file to the
// ordinary modules.
RawImportRunner& rawImportRunner()
{
    static RawImportRunner runner;
    return runner;
}

InputFileList* projectFiles()
{
    Project* p = project();
    return p ? p->inputFiles() : nullptr;
}

// In m_openFiles the key "decoder" holds a pointer to the live pipe, while in queue entries the
// same key may hold a dictionary of saved state. This function reads the first kind and yields
// null for the second.
KxDecodePipe* entryPipe(const Any& entry)
{
    if (entry.type() != Any::Dict)
        return nullptr;
    const Any& d = entry.asDict().get("decoder");
    return d.type() == Any::Pointer ? static_cast<KxDecodePipe*>(d.asPointer()) : nullptr;
}

void dbg(const char* text)
{
    kx_dbg()->write(KX_DBG_PROGRESS, text);
}

} // namespace

// Hands back the previous runner, so that a caller can replace it for a while and restore it.
RawImportRunner setRawImportRunner(RawImportRunner runner)
{
    RawImportRunner old = std::move(rawImportRunner());
    rawImportRunner() = std::move(runner);
    return old;
}

// ------------------------------------------------------------------ OpenUsingAction

OpenUsingAction::OpenUsingAction(QObject* parent, const Any& moduleName)
    : QAction(parent), m_module(moduleName)
{
    connect(this, &QAction::triggered, this, &OpenUsingAction::onTriggered);
}

void OpenUsingAction::onTriggered()
{
    emit selected(this);
}

// ------------------------------------------------------------------ InputSelector

InputSelector::InputSelector(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::InputSelectorClass>())
{
    kxInitIcons();
    ui->setupUi(this);
    QInputTreeWidget* t = ui->inputParams;
    t->setupHeader();
    t->setHeaderLabels({tr("Name"), tr("Value")});
    t->setWhatsThis(
        tr("<h4>List of opened input files</h4> You can drag & drop files form desktop or open files by selecting"
           "<img src=\":/icons/images/plus videoaudio 4.png\"/>"
           "<em>Open (Ctrl+O)</em> from the file menu. <br/>Here you choose which streams will be transcoded by "
           "checking respective checkbboxes. <br/> <em>Note:Selected video stream will be shown in the Preview "
           "window on the right</em>"));
    ui->watchFolder->hide();
    m_opener = new Opener(this);
    setAcceptDrops(true);
    connect(m_opener, &Opener::opened, this, &InputSelector::_onOpenerFinished);
    connect(t, &QInputTreeWidget::fileRemoved, this, &InputSelector::_removeFile);
    if (EventMapper* hub = eventMapper()) {
        // This connection is made by name, so a renamed slot would still compile and fail only at
        // run time.
        hub->connectTo(SIGNAL(aboutToLoadProject()), this, SLOT(onAboutToLoadProject()));
        // A restored task may have opened files of its own: give them their rows.
        connect(hub, &EventMapper::projectLoaded, this, &InputSelector::adoptRestoredFiles);
        connect(hub, &EventMapper::outputStreamsChanged, this, &InputSelector::adoptRestoredFiles);
    }
    m_batchList = false;
    // The settings file keeps a one-entry list as a plain text.
    const QVariant recent = appSettings()->value(QLatin1String(kRecentKey));
    if (recent.typeId() == QMetaType::QStringList)
        m_recent = recent.toStringList();
    else if (recent.typeId() == QMetaType::QString && !recent.toString().isEmpty())
        m_recent = QStringList{recent.toString()};
    // The newest name is at the front, so the oldest ones are dropped.
    while (m_recent.size() > kRecentLimit)
        m_recent.removeLast();
}

// The opener is a child object, but Qt deletes children only after the members of this class are
// gone. Deleting it here ends its work while they still exist.
InputSelector::~InputSelector()
{
    // The opener waits for a running open and drops a result nobody took.
    delete m_opener;
    m_opener = nullptr;
}

QInputTreeWidget* InputSelector::tree() const
{
    return ui->inputParams;
}

void InputSelector::setContextMenu(QMenu* menu)
{
    tree()->setContextMenu(menu);
}

// Restored files are given their rows first; otherwise they would show up as a difference between
// the two lists.
int InputSelector::fileCount()
{
    adoptRestoredFiles();
    InputFileList* files = projectFiles();
    if (!files || files->count() != m_openFiles.size())
        kxAssertFail("src\\inputselector(120)", "Input file lists not synced.");
    return m_openFiles.size();
}

// Gives a row to each project file whose decode pipe is not yet known here and returns how many
// were added. Because files are recognised by pipe, a second call adds nothing: with A and B in
// the project and only A listed, the first call adds B and returns 1, the next returns 0.
int InputSelector::adoptRestoredFiles()
{
    InputFileList* files = projectFiles();
    if (!files)
        return 0;
    const std::vector<InputFile*> restored = files->takeRestoredFiles();
    std::unordered_set<const KxDecodePipe*> known;
    for (const Any& e : m_openFiles)
        known.insert(entryPipe(e));
    int n = 0;
    // In the list's order, so that entry i stays the project's file i.
    for (int i = 0; i < files->count(); ++i) {
        InputFile* f = files->at(i);
        if (!f || known.count(f->decodePipe()))
            continue;
        // Such a file still gets its row, since the lists must match; only the log tells the
        // difference.
        if (std::find(restored.begin(), restored.end(), f) == restored.end())
            kx_dbg()->log(KX_DBG_WARNING, "InputSelector: input file %p was added behind the panel's back",
                          static_cast<void*>(f));
        const AnyDict entry{{"filename", f->filename()}, {"decoder", Any::pointer(f->decodePipe())}};
        m_openFiles.append(Any(entry));
        tree()->addFile(entry, true);
        ++n;
    }
    return n;
}

void InputSelector::closeAll(bool ask)
{
    // The number of rounds is fixed beforehand, because removal shrinks the list and a round that
    // removes nothing must not keep the loop going.
    const int n = fileCount();
    for (int i = 0; i < n; ++i)
        tree()->removeSelected(ask);
}

void InputSelector::onAboutToLoadProject()
{
    const int n = fileCount();
    for (int i = 0; i < n; ++i)
        tree()->removeSelected(false);
}

void InputSelector::removeSelected()
{
    tree()->removeSelected(true);
}

// ---- opening one file

int InputSelector::openFile(const Any& file, const AnyDict* decoderState, bool selectStreams, const char* hint)
{
    // Returns 0 when the file is already listed or was added at once, 1 when the opener was
    // started, and -1 when nothing was opened; openNextQueued() relies on these codes. The name is
    // replaced first, so that choosing a VOB whose IFO is already open finds the existing row.
    const QString name = alternativeFile(anyToQString(file));
    const Any nameAny = qStringToAny(name);

    const int open = tree()->findFile(nameAny);
    if (open >= 0) {
        tree()->scrollToFile(open);
        if (selectStreams) {
            KxDecodePipe* pipe = tree()->decodePipe(open);
            for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
                if (pipe && pipe->nrStreams(type) > 0)
                    tree()->selectStream(open, type, 0);
        }
        return 0;
    }

    // Another caller while the opener works (the main window's menus stay enabled): the
    // opener's own guard tells the user; nothing is announced for this file.
    if (m_opener->isBusy()) {
        m_opener->open(name, decoderState, hint);
        return -1;
    }

    // Saved decoder state goes straight to the opener, without the raw-video check.
    if (decoderState) {
        emit openStarted(name);
        startOpener(name, decoderState, nullptr);
        return 1;
    }

    // Without a hint the raw decoder is tried by file extension, with "rawdec" it is forced, and
    // with any other hint it is passed over.
    const bool rawHint = hint && qstrcmp(hint, "rawdec") == 0;
    if (!hint || rawHint) {
        // Starts as true because openAsRawVideo() leaves it alone when there is no raw decoder
        // module, and the ordinary modules must then get their turn.
        bool notRaw = true;
        if (openAsRawVideo(name, &notRaw, rawHint)) {
            addRecentFile(name);
            emit openStarted(name);
            emit openFinished(true);
            return 0;
        }
        // The raw import was ended without a result, so the file must not be opened in some other
        // way.
        if (!notRaw)
            return -1;
    }

    emit openStarted(name);
    startOpener(name, nullptr, hint);
    return 1;
}

void InputSelector::startOpener(const QString& name, const AnyDict* state, const char* hint)
{
    // Set before open(), so that a report arriving during that call would still clear the flag
    // last.
    setOpening(true);
    m_opener->open(name, state, hint);
}

void InputSelector::_onOpenerFinished(bool failed)
{
    setOpening(false);
    const QString name = m_opener->filename();
    // Read before the report: its receivers may start the next open.
    const bool callerReports = std::exchange(m_callerReportsFailure, false);
    const OpenDone done = std::exchange(m_restoreDone, OpenDone());
    if (!failed) {
        KxDecodePipe* pipe = m_opener->decodePipe();
        addInputFile(pipe, qStringToAny(name), true, true);
        addRecentFile(name);
        showStatusMessage(tr("Opened file ") + name);
    }
    emit openFinished(!failed);
    if (failed) {
        // A message box appears only for a single open whose caller does not report failures
        // itself. During a queue run the name is collected instead, and the run goes on without
        // stopping for each bad file.
        if (m_queue.empty() && !callerReports)
            KxPrompt::critical(this, tr("File open failed"), tr("Can not open ") + name, QMessageBox::Ok);
        else
            m_failed.append(qStringToAny(name));
        kx_log()->error("File open failed: %s", name.toUtf8().constData());
        showStatusMessage(tr("File open failed: ") + name);
    }
    if (done)
        done(!failed);
    // The running queue goes on before any waiting request: runPending() does nothing while the
    // next queued file keeps the panel busy. After a single open the queue is empty, and this call
    // only resets the position.
    openNextQueued();
    runPending();
}

// Takes over the pipe in every case: it is deleted here when it cannot be added, so callers must
// not use it after a failure.
void InputSelector::addInputFile(KxDecodePipe* pipe, const Any& name, bool checkFirstStreams, bool notify)
{
    InputFileList* files = projectFiles();
    if (!pipe || !files) {
        kxAssertFail("src\\inputselector(230)", "InputSelector.addInputFile: no pipe or no project");
        delete pipe;
        return;
    }
    // Files a restored task opened come first: they are already in the project's list.
    adoptRestoredFiles();
    auto* file = new InputFile(pipe);
    files->append(file);
    const AnyDict entry{{"filename", name}, {"decoder", Any::pointer(pipe)}};
    // Both lists hold the file before newFileOpened goes out. A receiver that calls fileCount()
    // therefore finds them equal, and adoptRestoredFiles() makes no second row; the tree's own row
    // follows only afterwards.
    m_openFiles.append(Any(entry));
    if (notify)
        emit newFileOpened(file);
    tree()->addFile(entry, checkFirstStreams);
}

void InputSelector::addRecentFile(const QString& name)
{
    // Removing the name first moves a known file to the front instead of listing it twice: a, b, c
    // with c opened again becomes c, a, b.
    m_recent.removeOne(name);
    m_recent.prepend(name);
    while (m_recent.size() > kRecentLimit)
        m_recent.removeLast();
    storeRecent();
}

void InputSelector::storeRecent()
{
    appSettings()->setValue(QLatin1String(kRecentKey), m_recent);
}

void InputSelector::clearRecent()
{
    m_recent.clear();
    storeRecent();
}

void InputSelector::openRecent(int index)
{
    if (index < 0 || index >= m_recent.size())
        return;
    openFile(qStringToAny(m_recent.at(index)), nullptr, true, nullptr);
}

// ---- requests of other windows and queue runs

bool InputSelector::isBusy() const
{
    // m_opening covers the time from startOpener() to the opener's report, and m_queuePos is not
    // negative for a whole queue run, including the moments between two files.
    return m_opening || m_opener->isBusy() || m_queuePos >= 0;
}

void InputSelector::restoreFile(const Any& file, const AnyDict& decoderState, bool callerReportsFailure,
                                OpenDone done)
{
    // Waiting requests count as well as running work; otherwise a new request could overtake older
    // ones in the moment between two opens.
    if (isBusy() || !m_pending.empty()) {
        Request r;
        r.kind = Request::Restore;
        r.file = file;
        r.state = decoderState;
        r.callerReportsFailure = callerReportsFailure;
        r.done = std::move(done);
        m_pending.push_back(std::move(r));
        kx_dbg()->log(KX_DBG_PROGRESS, "InputSelector: open of %s waits for the running one",
                      anyToQString(file).toUtf8().constData());
        return;
    }
    runRestore(file, decoderState, callerReportsFailure, std::move(done));
}

void InputSelector::whenIdle(std::function<void()> call)
{
    if (!call)
        return;
    // The call waits its turn behind earlier requests, so it runs after the files they open have
    // been dealt with or reported as failed.
    if (isBusy() || !m_pending.empty()) {
        Request r;
        r.kind = Request::Call;
        r.call = std::move(call);
        m_pending.push_back(std::move(r));
        dbg("InputSelector: a request waits for the running open");
        return;
    }
    call();
}

void InputSelector::runRestore(const Any& file, const AnyDict& decoderState, bool callerReportsFailure,
                               OpenDone done)
{
    const QString name = anyToQString(file);
    // Announced once for both ways below, as startOpener() emits nothing itself. The name is used
    // as given, without the questions of alternativeFile().
    emit openStarted(name);
    if (!decoderState.empty()) {
        KxDecodePipe* pipe = nullptr;
        try {
            // The saved state is tried first, directly and without the opener. An exception or a
            // null pipe is not yet a failure: the file is then opened afresh, without the state.
            pipe = KxDecFactory::restoreDecoder(file, decoderState, nullptr);
        } catch (const std::exception& e) {
            kx_dbg()->log(KX_DBG_ERROR, "InputSelector: restoring %s failed: %s", name.toUtf8().constData(),
                          e.what());
            pipe = nullptr;
        }
        if (pipe) {
            addInputFile(pipe, file, true, true);
            emit openFinished(true);
            if (done)
                done(true);
            return;
        }
    }
    // Both values have to be in place before the opener starts, because _onOpenerFinished() takes
    // them from here and resets them.
    m_callerReportsFailure = callerReportsFailure;
    m_restoreDone = std::move(done);
    startOpener(name, nullptr, nullptr);
}

int InputSelector::openFiles(const AnyVector& entries, int flags, OpenDone done)
{
    // An empty list starts no run, so neither lastFileOpened nor the callback follows.
    if (entries.empty())
        return 0;
    AnyVector queue;
    // Brings all entries into one form, a dictionary with "filename", so that openNextQueued()
    // needs no cases: a plain text "a.avi" becomes {"filename": "a.avi"}.
    for (const Any& e : entries) {
        if (e.type() == Any::Dict && e.asDict().isSet("filename")) {
            queue.append(e);
        } else if (e.isText()) {
            queue.append(Any(AnyDict{{"filename", e}}));
        } else {
            // Reported, and counted as a file that failed, so the run still ends with
            // lastFileOpened.
            kxAssertFail("src\\inputselector(316)", "InputSelector.openFiles: invalid entry");
            queue.append(Any(AnyDict{{"filename", e}}));
        }
    }
    if (isBusy() || !m_pending.empty()) {
        Request r;
        r.entries = queue;
        r.flags = flags;
        r.done = std::move(done);
        m_pending.push_back(std::move(r));
        dbg("InputSelector: queue run waits for the running open");
        return 0;
    }
    startQueue(queue, flags, std::move(done));
    return 0;
}

void InputSelector::startQueue(const AnyVector& entries, int flags, OpenDone done)
{
    m_queue = entries;
    m_failed.clear();
    m_queueFlags = flags;
    // From here on isBusy() is true, so anything requested during the run has to wait.
    m_queuePos = 0;
    m_queueDone = std::move(done);
    openNextQueued();
}

void InputSelector::openNextQueued()
{
    // Reached after each single open, and when a run is started with no entries.
    if (m_queue.empty()) {
        dbg("Finished opening files");
        m_queuePos = -1;
        return;
    }
    // Goes on as long as files are finished at once, and leaves when the opener takes one;
    // _onOpenerFinished() then calls again. With a missing file, a raw file and an ordinary one,
    // the first is noted as failed, the second returns 0 and the third returns 1. The next call
    // finds position 3 equal to the size and ends the run with false.
    while (true) {
        if (m_queuePos < 0)
            return;
        if (m_queuePos >= m_queue.size()) {
            // The outcome is read and the run's state cleared before anyone is told, because a
            // receiver may start the next run, which would reset m_failed and m_queueDone.
            const bool allOpened = m_failed.empty();
            m_queue.clear();
            m_queuePos = -1;
            const OpenDone done = std::exchange(m_queueDone, OpenDone());
            emit lastFileOpened(allOpened);
            if (done)
                done(allOpened);
            runPending();
            return;
        }
        // A copy, so that the references taken from it below stay valid if m_queue changes during
        // the open. The position moves on first, so that the next call does not take the same file
        // again.
        const Any entry = m_queue.at(m_queuePos++);
        const AnyDict& d = entry.asDict();
        const Any& name = d.get("filename");
        if (!name.isText() || !fileExists(anyToQString(name))) {
            m_failed.append(name);
            continue;
        }
        const Any& state = d.get("decoder");
        const int rc = openFile(name, state.type() == Any::Dict ? &state.asDict() : nullptr, false, nullptr);
        if (rc == -1) {
            m_failed.append(name);
            continue;
        }
        if (rc == 1)
            return;
    }
}

void InputSelector::runPending()
{
    // Requests that finish at once can lead back here through openNextQueued(). The inner call
    // returns and the outer loop takes the next request, which keeps their order and avoids ever
    // deeper calls.
    if (m_runningPending)
        return;
    m_runningPending = true;
    while (!isBusy() && !m_pending.empty()) {
        // Taken out of the list before it runs, because running it may append new requests.
        Request r = std::move(m_pending.front());
        m_pending.pop_front();
        // Any kind other than Restore and Call is treated as a queue run.
        if (r.kind == Request::Restore)
            runRestore(r.file, r.state, r.callerReportsFailure, std::move(r.done));
        else if (r.kind == Request::Call)
            r.call();
        else
            startQueue(r.entries, r.flags, std::move(r.done));
    }
    m_runningPending = false;
}

// ---- removal

void InputSelector::_removeFile(int index)
{
    InputFileList* files = projectFiles();
    if (index < 0 || index >= m_openFiles.size() || !files) {
        kxAssertFail("src\\inputselector(391)", "InputSelector._removeFile: invalid index");
        return;
    }
    // The pipe decides which project file goes, not the index, so a difference between the lists
    // is reported without removing the wrong file.
    KxDecodePipe* pipe = entryPipe(m_openFiles.at(index));
    InputFile* file = files->findByDecoder(pipe);
    if (!file || files->at(index) != file)
        kxAssertFail("src\\inputselector(397)", "InputSelector._removeFile: lists not synced");
    if (file) {
        // Sent while the file still exists, so that receivers can let go of it. inputFileRemoved
        // follows below, once both lists have lost the entry.
        if (EventMapper* hub = eventMapper())
            emit hub->aboutToRemoveInputFile(file);
        files->removeByDecoder(pipe);
    }
    m_openFiles.remove(index);
    if (EventMapper* hub = eventMapper())
        emit hub->inputFileRemoved();
}

// ---- dialogs and actions

void InputSelector::onBrowseFile()
{
    QStringList filters;
    const AnyVector exts = kx_registry()->inputExts(true, true);
    if (!exts.empty()) {
        QString movies = tr("Movies ");
        for (const Any& e : exts)
            movies += QLatin1Char(' ') + anyToQString(e);
        filters << movies;
    }
    filters << tr("Any file (*)");
    browse(filters.join(QLatin1Char('\n')), nullptr);
}

void InputSelector::onOpenFileUsing(OpenUsingAction* action)
{
    if (!action)
        return;
    // The local string keeps the hint's characters alive for the whole of browse(), which only
    // gets a pointer.
    const std::string hint = action->moduleName().asString();
    browse(tr("Any file (*)"), hint.c_str());
}

void InputSelector::browse(const QString& filter, const char* hint)
{
    const QString start = appSettings()->value(QLatin1String(kSourceDirKey)).toString();
    const QString chosen = KxPrompt::getOpenFileName(this, tr("Load file"), start, filter);
    if (chosen.isEmpty())
        return;
    const QFileInfo fi(chosen);
    if (!fi.exists())
        return;
    // Remembered before the open, so the folder is kept even when the file turns out to be
    // unreadable.
    appSettings()->setValue(QLatin1String(kSourceDirKey), fi.absolutePath());
    openFile(qStringToAny(chosen), nullptr, true, hint);
}

QList<OpenUsingAction*> InputSelector::openUsingActions()
{
    QList<OpenUsingAction*> actions;
    const AnyVector modules = kx_registry()->modules(KX_MODULE_DECODER);
    for (const Any& m : modules) {
        if (m.type() != Any::Dict)
            continue;
        const AnyDict& d = m.asDict();
        if (d.get("internal").asBool())
            continue;
        // Created without a parent, so whoever receives the list owns the actions. The module name
        // stored here comes back as the hint in onOpenFileUsing().
        auto* a = new OpenUsingAction(nullptr, d.get("name"));
        a->setText(tr("%1...").arg(anyToQString(d.get("desc"))));
        actions.append(a);
    }
    return actions;
}

void InputSelector::onRunInput()
{
    InputStream* stream = tree()->activeVideoStream();
    if (stream && stream->decodePipe()) {
        // The path comes from the pipe of the active video stream, so the file played is the one
        // being decoded.
        openWithAssociatedProgram(anyToQString(stream->decodePipe()->getParam("filename")), this);
        return;
    }
    KxPrompt::information(nullptr, tr("Open failed"), tr("Can not play input file, none selected."),
                          QMessageBox::Ok);
}

void InputSelector::transcodingToggle(bool running)
{
    m_transcoding = running;
    updateEnabled();
}

void InputSelector::batchExists(bool exists)
{
    m_batchList = exists;
}

void InputSelector::setOpening(bool on)
{
    m_opening = on;
    updateEnabled();
}

void InputSelector::updateEnabled()
{
    // Two independent reasons disable the panel: if transcoding ends during an open, it stays
    // disabled until the open has ended too.
    setEnabled(!m_opening && !m_transcoding);
}

// ---- drag and drop

void InputSelector::dragEnterEvent(QDragEnterEvent* e)
{
    if (tree()->acceptDrops())
        dbg("tree accepts drops!!");
    const QMimeData* data = e->mimeData();
    // Rows dragged out of the input tree are not files to open, so they are refused before the
    // URLs are looked at.
    if (hasInputTreeFormat(data)) {
        dbg("dragEnter: dragging inputFile/inputStream - refused");
        e->ignore();
        return;
    }
    if (!data->hasUrls()) {
        dbg("dragEnter: no urls in drag 'n' drop event");
        e->ignore();
        return;
    }
    // Only the first URL decides; the others are checked when the queue reaches them. For an empty
    // list value(0) gives an empty URL, which is no local file and is refused.
    const QUrl first = data->urls().value(0);
    if (first.isLocalFile() && QFileInfo::exists(first.toLocalFile())) {
        dbg("dragEnter: accept");
        e->acceptProposedAction();
        return;
    }
    dbg("dragEnter: non-existing file");
    e->ignore();
}

void InputSelector::dropEvent(QDropEvent* e)
{
    const QMimeData* data = e->mimeData();
    if (!data->hasUrls())
        return;
    // Every local file is queued; the queue reports those that do not exist.
    AnyVector entries;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            entries.append(Any(AnyDict{{"filename", qStringToAny(url.toLocalFile())}}));
    e->acceptProposedAction();
    if (isBusy() || !m_pending.empty()) {
        // A drop during an open waits like a call of openFiles(); one without local files leaves
        // no request behind.
        if (!entries.empty()) {
            Request r;
            r.entries = entries;
            m_pending.push_back(std::move(r));
        }
        return;
    }
    // With no local file the list is empty; openNextQueued() then puts the position back to -1 and
    // reports nothing.
    startQueue(entries, 0, OpenDone());
}

// ---- alternative files and raw video

QString InputSelector::alternativeFile(const QString& name)
{
    const QFileInfo fi(name);
    const QString suffix = fi.suffix();
    const QString lower = suffix.toLower();

    if (lower == QLatin1String("vob")) {
        const QString base = fi.baseName();
        // Cuts the part number off: VTS_01_1.VOB gives the prefix VTS_01 and the ending .IFO,
        // which finds VTS_01_0.IFO. A name without an underscore is used whole.
        const int cut = base.lastIndexOf(QLatin1Char('_'));
        const QString prefix = cut >= 0 ? base.left(cut) : base;
        const QString ext = suffix == QLatin1String("vob") ? QStringLiteral("ifo") : QStringLiteral("IFO");
        // The pattern <prefix>*.<ext>, matched without wildcards of the file's own name.
        const QDir dir = fi.absoluteDir();
        QStringList matches;
        const QStringList all =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDir::Name | QDir::IgnoreCase);
        const QString tail = QLatin1Char('.') + ext;
        for (const QString& entry : all)
            if (entry.size() >= prefix.size() + tail.size() && entry.startsWith(prefix, Qt::CaseInsensitive) &&
                entry.endsWith(tail, Qt::CaseInsensitive))
                matches << entry;
        if (matches.isEmpty())
            return name;
        const QString candidate = matches.first();
        // 1 stands for the alternative file and 2 for the given one; any other stored value means
        // to ask. The answer is stored only when the user ticks the box.
        int choice = appSettings()->warnOpenIFO();
        if (choice != 1 && choice != 2) {
            CheckedMsgBox box(QMessageBox::Information, tr("Alternative file open"),
                              tr("You are trying to open VOB file %1. I have found corresponding IFO file %2. "
                                 "Should i open this one instead (it is much faster)?")
                                  .arg(name, candidate),
                              tr("Remember my decision"), 1, false);
            // Plain text, so that characters such as < in a file name are shown and not read as
            // markup.
            box.setTextFormat(Qt::PlainText);
            choice = box.ask() == QMessageBox::Yes ? 1 : 2;
            if (box.isChecked())
                appSettings()->setWarnOpenIFO(choice);
        }
        return choice == 1 ? dir.filePath(candidate) : name;
    }

    if (lower == QLatin1String("mp4") || lower == QLatin1String("mxf")) {
        AnyDict p2;
        bool found = false;
        try {
            found = KxUtil::getP2FolderStructure(qStringToAny(name), p2);
        } catch (const std::exception& e) {
            kx_dbg()->log(KX_DBG_ERROR, "InputSelector: P2 lookup of %s failed: %s", name.toUtf8().constData(),
                          e.what());
        }
        // A failed lookup is no error for the user: the file is simply opened under its own name.
        if (!found || !p2.get("clip").isText())
            return name;
        const QString clip = QString::fromUtf8(p2.get("clip").asString().c_str());
        // Only words the question. An MXF file with a base name of six characters, such as 0001AB,
        // is called video; a longer one, such as 0001AB00, is called audio.
        const QString kind = lower == QLatin1String("mp4") ? tr("proxy")
                             : fi.baseName().size() == 6   ? tr("video essence")
                                                           : tr("audio essence");
        int choice = appSettings()->warnOpenP2();
        if (choice != 1 && choice != 2) {
            CheckedMsgBox box(QMessageBox::Information, tr("Alternative file open"),
                              tr("You are trying to open P2 <b>%1</b> file '%2'. Should i open whole P2 clip '%3'?")
                                  .arg(kind, name.toHtmlEscaped(), clip.toHtmlEscaped()),
                              tr("Remember my decision"), 1, false);
            // The bold part needs rich text, which is why the file and clip names are escaped
            // before they are inserted.
            box.setTextFormat(Qt::RichText);
            choice = box.ask() == QMessageBox::Yes ? 1 : 2;
            if (box.isChecked())
                appSettings()->setWarnOpenP2(choice);
        }
        return choice == 1 ? clip : name;
    }
    return name;
}

// Returns true when the file was added. After false, notRaw tells openFile() what to do: true lets
// the ordinary modules try, false ends the attempt.
bool InputSelector::openAsRawVideo(const QString& name, bool* notRaw, bool force)
{
    KxModule* module = kx_registry()->module("rawdec");
    if (!module)
        return false;
    const Any disabled = module->getAttr("disabled");
    // Checked before the force flag, so a disabled decoder is not used even when it was asked for
    // by name.
    if (disabled.type() == Any::Int32 && disabled.asInt() != 0) {
        *notRaw = true;
        return false;
    }
    // Forcing skips only the extension test; the import dialog is still needed to describe the
    // picture.
    if (!force) {
        const Any suffix = qStringToAny(QFileInfo(name).suffix().toLower());
        const Any exts = module->getAttr("exts");
        bool listed = false;
        if (exts.type() == Any::Vector)
            for (const Any& e : exts.asVector())
                if (e == suffix)
                    listed = true;
        if (!listed) {
            *notRaw = true;
            return false;
        }
    }

    // The import dialog describes the picture; without one the ordinary modules open it.
    const RawImportRunner& runner = rawImportRunner();
    if (!runner) {
        *notRaw = true;
        return false;
    }
    AnyDict params;
    const RawImportResult answer = runner(this, name, params);
    if (answer == RawImportResult::InitFailed) {
        *notRaw = true;
        return false;
    }
    *notRaw = false;
    if (answer != RawImportResult::Accepted) {
        // Choosing another importer passes the file on to the ordinary modules, while any other
        // answer short of acceptance, such as a cancelled dialog, stops here.
        if (answer == RawImportResult::OtherImporter)
            *notRaw = true;
        return false;
    }

    KxCodec* codec = module->newCodec();
    auto* pipe = dynamic_cast<KxDecodePipe*>(codec);
    if (!pipe) {
        // Nothing to add: let the ordinary modules try.
        kx_dbg()->log(KX_DBG_ERROR, "InputSelector: the raw decoder made no decode pipe");
        delete codec;
        *notRaw = true;
        return false;
    }
    // The results of the set-up are not relied on: the file is added all the same.
    try {
        // init() is called only for a codec still in its first state, as newCodec() may return one
        // that is further along.
        if (pipe->state() == KxCodec::Created)
            pipe->init();
        pipe->setParam("filename", qStringToAny(name));
        pipe->setParamDict(params);
        pipe->open();
        pipe->enableStream(KX_STREAM_VIDEO, 0);
        pipe->seekFrame(0, 0);
        pipe->enableStream(KX_STREAM_VIDEO, 0);
    } catch (const std::exception& e) {
        // The first exception skips the remaining steps of the set-up, not the adding below.
        kx_dbg()->log(KX_DBG_ERROR, "InputSelector: raw set-up of %s: %s", name.toUtf8().constData(), e.what());
    }
    addInputFile(pipe, qStringToAny(name), true, true);
    showStatusMessage(tr("Opened file ") + name);
    return true;
}

#include "moc_inputselector.cpp"
