// The main window's own reactions: its panels' and the hub's signals, the window, help
// and tool commands, the transcode look of the start action, the busy cursor of a file
// open, the stored preview and smart-render switches, and the window events.

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QWhatsThis>

#include <cstdio>

#include "about/about.h"
#include "batchedit/batchedit.h"
#include "capturehandoffserver.h"
#include "commandline.h"
#include "encode2/encode.h"
#include "halvexapp/appsettings.h"
#include "halvexapp/eventmapper.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "inputselector/inputselector.h"
#include "inputtree/qinputtreewidget.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/log.h"
#include "log.h"
#include "managepreset/managepreset.h"
#include "pluginsdlg/plugindlg.h"
#include "prefs/preferencesdlg.h"
#include "previewframe/preview.h"
#include "process/process.h"
#include "project/inputfile.h"
#include "project/outputfile.h"
#include "project/project.h"
#include "projectfiles.h"
#include "kxprompt.h"
#include "rawimport/rawimport.h"
#include "statusbar.h"
#include "halvexapp/qtranscoder.h"
#include "transcodermain.h"
#include "ui_transcodermain.h"
#include "update/updatereport.h"
#include "windowarrange.h"

namespace {

// This icon stands for two states, nothing running and a transcode on pause; the tooltip of the
// start action tells them apart.
const char* const StartIcon = ":/icons/images/start transcoding.png";
const char* const PauseIcon = ":/icons/images/tool_pause.png";

} // namespace

// Wires the panels to each other and to the window. The batch window, the log window and the
// status bar must exist before this runs: connect() with a null sender or receiver just prints a
// warning, and the link is then missing.
void TranscoderMain::connectPanels()
{
    InputSelector* input = ui->inputSelector;
    Encode* output = ui->outputBox;
    Preview* preview = ui->previewBox;
    Process* process = ui->process;

    connect(output, &Encode::encodingEnabled, process, &Process::enableTranscoding);
    connect(output, &Encode::fmtChanged, process, &Process::outFormatChanged);
    connect(output, &Encode::fmtChanged, this, &TranscoderMain::onOutFormatChanged);
    connect(output, &Encode::filenameChanged, this, &TranscoderMain::onOutFormatChanged);
    connect(output, &Encode::detailsToggled, this, &TranscoderMain::onDetailsToggled);

    // A window made without a plug-in folder (a test program's) leaves the output as it is.
    if (!m_pluginsDir.isEmpty())
        output->loadDialogPlugins(m_pluginsDir);
    preview->setFilterHolder(output->filterHolder());
    preview->setPreviewInputAction(ui->actionPreviewInput);
    preview->setPreviewOutputAction(ui->actionPreview);
    // Raw video files opened in the input panel go through the raw-import dialog.
    installRawImportDialog();

    connect(input, &InputSelector::newFileOpened, this, &TranscoderMain::onNewFileOpened);
    connect(input, &InputSelector::openStarted, this, &TranscoderMain::onOpenFileStarted);
    connect(input, &InputSelector::openFinished, this, &TranscoderMain::onOpenFileFinished);

    // Qt calls directly connected slots in the order they were connected, so the window rewires
    // its start action before the input, output and preview panels hear of the same toggle.
    connect(process, &Process::transcodeToggle, this, &TranscoderMain::onTranscodeToggle);
    connect(process, &Process::transcodeToggle, input, &InputSelector::transcodingToggle);
    connect(process, &Process::transcodeToggle, output, &Encode::transcodingToggle);
    connect(process, &Process::transcodeToggle, preview, &Preview::transcodingToggle);
    connect(process, &Process::transcodePaused, this, &TranscoderMain::onPauseToggle);
    connect(process, &Process::outputFrameUpdated, preview, &Preview::onOutputFrameUpdated);
    connect(process, &Process::transcodeProgress, this, &TranscoderMain::onTranscodeProgress);
    connect(process, &Process::transcodeProgress, preview, &Preview::update);

    // These links use the SIGNAL and SLOT macros, which turn the signatures into text. The
    // compiler doesn't notice when a slot here is renamed or its parameters change, so the text
    // has to be changed along with it.
    if (EventMapper* hub = eventMapper()) {
        hub->connectTo(SIGNAL(transcodePostProcess(QString)), this, SLOT(onTranscodePostProcess(QString)));
        hub->connectTo(SIGNAL(toggleLogWindow()), this, SLOT(onToggleLogWindow()));
        hub->connectTo(SIGNAL(arrangeWindows()), this, SLOT(onArrange()));
        hub->connectTo(SIGNAL(windowToggled(QWidget*, bool)), this, SLOT(onWindowToggled(QWidget*, bool)));
        hub->connectTo(SIGNAL(outputStreamsChanged()), this, SLOT(onOutputStreamsChanged()));
        // onClose() marks the project changed and refreshes the menu; it doesn't close the window.
        hub->connectTo(SIGNAL(inputFileRemoved()), this, SLOT(onClose()));
    }

    connect(batchWindow, &BatchEdit::openStarted, this, &TranscoderMain::onOpenFileStarted);
    connect(batchWindow, &BatchEdit::openFinished, this, &TranscoderMain::onOpenFileFinished);
    connect(batchWindow, &BatchEdit::batchExists, input, &InputSelector::batchExists);
    connect(batchWindow, &BatchEdit::batchModified, this, &TranscoderMain::enableMenu);
    connectBatch();
    connect(m_logWindow, &Log::statusChanged, m_mainStatusBar, &StatusBar::setStatus);
}

void TranscoderMain::onArrange()
{
    QScreen* where = screen();
    if (!where)
        return;
    // A window that was never made counts as hidden, so the layout is worked out without it.
    const bool logVisible = m_logWindow && m_logWindow->isVisible();
    const bool batchVisible = batchWindow && batchWindow->isVisible();
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    // The extents are the left and top border, then the width and height the frame adds in total.
    // A frame at (100,100) of 816x639 around a client area at (108,131) of 800x600 gives 8, 31, 16
    // and 39. They are needed because setGeometry() places the client area without its frame,
    // while the screen's free area has to hold both.
    const WindowFrameExtents extents{client.left() - frame.left(), client.top() - frame.top(),
                                     frame.width() - client.width(), frame.height() - client.height()};
    const WindowArrangement placed = arrangeWindows(where->availableGeometry(), extents, logVisible, batchVisible);
    if (!placed.arrange)
        return;
    setGeometry(placed.main);
    if (placed.placeLog)
        m_logWindow->setGeometry(placed.log);
    if (placed.placeBatch)
        batchWindow->setGeometry(placed.batch);
}

void TranscoderMain::onToggleLogWindow()
{
    if (!m_logWindow)
        return;
    if (m_logWindow->isVisible()) {
        m_logWindow->hide();
    } else {
        // The stored geometry is put back before the window is shown, so it doesn't appear in one
        // place and then jump to another. The check mark of the log action isn't touched here; it
        // follows in onWindowToggled().
        restoreWidgetGeometry("logWindow/size", m_logWindow);
        m_logWindow->show();
    }
}

void TranscoderMain::onWindowToggled(QWidget* window, bool visible)
{
    if (!window)
        return;
    if (window == m_logWindow)
        ui->actionLog->setChecked(visible);
    else if (window == batchWindow)
        ui->actionBatch->setChecked(visible);
}

void TranscoderMain::onShowModules()
{
    PluginDlg::showModal(this, pluginView);
}

void TranscoderMain::onAbout()
{
    showAboutBox(this);
}

void TranscoderMain::onManagePresets()
{
    ManagePreset dialog(this);
    KxPrompt::execDialog(&dialog, dialog.windowTitle());
    // The dialog lives on the stack and is still there after it has closed, so it can be asked
    // whether presets were changed. Listeners hear of it once per visit, not once per edit.
    if (dialog.presetsChanged()) {
        if (EventMapper* hub = eventMapper())
            emit hub->userPresetsChanged();
    }
}

void TranscoderMain::onUserguide()
{
    const QString path = KxHalvexApp::userManualPath();
    if (!path.isEmpty()) {
        openPdfFile(path, this);
        return;
    }
    // This path is built for the message alone, to tell the user where the manual was expected;
    // the search itself is done by userManualPath().
    const QString lookedFor = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("CorvantaHalvex.pdf"));
    KxPrompt::critical(this, tr("Manual file missing"), tr("Can not find manual file %1.").arg(lookedFor));
}

void TranscoderMain::onShowTutorialUri()
{
    shellOpen(QString::fromLatin1(kxTutorialsUrl), this);
}

void TranscoderMain::onCheckUpdate()
{
    checkForUpdateNow(updateChecker);
}

void TranscoderMain::onUpdateChecked(VersionInfo* info)
{
    reportUpdateCheck(info);
}

void TranscoderMain::toggleWhatsThis()
{
    if (QWhatsThis::inWhatsThisMode())
        QWhatsThis::leaveWhatsThisMode();
    else
        QWhatsThis::enterWhatsThisMode();
}

void TranscoderMain::onPreviewInput()
{
    // The state is read from the action, not flipped here, so the setting, the preview and the
    // check mark agree.
    const bool on = ui->actionPreviewInput->isChecked();
    appSettings()->setValue(QStringLiteral("action/previewInput"), on);
    ui->previewBox->onPreviewInput(on);
}

void TranscoderMain::onPreviewOut()
{
    const bool on = ui->actionPreview->isChecked();
    appSettings()->setValue(QStringLiteral("action/previewOut"), on);
    // Unlike the input preview, this switch goes to the process panel as well as to the preview.
    ui->process->onPreviewOut(on);
    ui->previewBox->onPreviewOut(on);
}

void TranscoderMain::onEnableSmartrender(bool on)
{
    appSettings()->setValue(QStringLiteral("action/enableSmartrender"), on);
    ui->process->setSmartRender(on);
}

void TranscoderMain::onScreenshot()
{
    ui->previewBox->takeScreenshot();
}

// Tries three sources and stops at the first that gives a name: the file behind the active video
// stream, the first input file of the project's target, then the stored source folder. If all are
// empty, nothing is opened.
void TranscoderMain::onShowInputFolder()
{
    if (InputStream* stream = ui->inputSelector->tree()->activeVideoStream()) {
        // A stream may have no file, and a file no decode pipe; both cases fall through to the
        // next source.
        KxDecodePipe* pipe = stream->file() ? stream->file()->decodePipe() : nullptr;
        if (pipe) {
            showInExplorer(anyToQString(pipe->getParam("filename")), this);
            return;
        }
    }
    Project* prj = project();
    if (OutputFile* target = prj ? prj->target() : nullptr) {
        AnyVector names;
        target->inputFilenames(names);
        if (!names.empty()) {
            showInExplorer(anyToQString(names[0]), this);
            return;
        }
    }
    const QString source = appSettings()->value(QStringLiteral("path/source")).toString();
    if (!source.isEmpty())
        showInExplorer(source, this);
}

void TranscoderMain::onShowOutputFolder()
{
    Project* prj = project();
    if (OutputFile* target = prj ? prj->target() : nullptr) {
        const Any name = target->filename();
        // The name is converted only when it holds one of the two string types; anything else
        // counts as no name and leads on to the stored destination folder.
        const QString file = (name.type() == Any::String || name.type() == Any::WString) ? anyToQString(name) : QString();
        if (!file.isEmpty()) {
            const QFileInfo info(file);
            // Before the first transcode the output file isn't there yet, so its folder is shown
            // instead: for /videos/out.mp4 that is /videos.
            showInExplorer(info.exists() ? file : info.absolutePath(), this);
            return;
        }
    }
    const QString destination = appSettings()->value(QStringLiteral("path/destination")).toString();
    if (!destination.isEmpty())
        showInExplorer(destination, this);
}

void TranscoderMain::onTranscodeToggle(bool started)
{
    Process* process = ui->process;
    // Drops whatever the start action was linked to in the process panel before linking it anew.
    // Without this a click during a transcode would reach both pause() and onTranscodeToggle(),
    // and the links would pile up with each run.
    disconnect(ui->actionStart, nullptr, process, nullptr);
    if (started) {
        ui->processHolder->show();
        transcodeTime.start();
        // A new run starts unpaused; this call gives the action its pause icon and tooltip.
        onPauseToggle(false);
        // While a transcode runs the start action pauses and resumes it.
        connect(ui->actionStart, &QAction::triggered, process, &Process::pause);
        if (batchWindow->isVisible())
            batchWindow->hide();
    } else {
        connect(ui->actionStart, &QAction::triggered, process, &Process::onTranscodeToggle);
        ui->actionStart->setIcon(QIcon(QString::fromLatin1(StartIcon)));
        ui->actionStart->setToolTip(tr("Start transcoding"));
        ui->processHolder->hide();
        // Skipping the overwrite question holds for one run. startAfterProjectLoad() turns it on
        // for a command-line project, and a later start by hand must ask again.
        process->setSkipOverwriteQuestion(false);
        // With cliQuit set, the end of the run also ends the program. A last result of 0 gives
        // CliDone, any other value CliFailed.
        if (cliQuit)
            endCommandLineRun(process->lastResult() == 0 ? CliDone : CliFailed);
    }
    // This flag is how startCommandLineJob() learns that its job really began.
    if (started)
        jobStarted = true;
    enableMenu();
}

void TranscoderMain::onPauseToggle(bool paused)
{
    if (paused) {
        ui->actionStart->setIcon(QIcon(QString::fromLatin1(StartIcon)));
        ui->actionStart->setToolTip(tr("Resume transcoding"));
    } else {
        ui->actionStart->setToolTip(tr("Pause transcoding"));
        ui->actionStart->setIcon(QIcon(QString::fromLatin1(PauseIcon)));
    }
}

// Both actions are disabled because the transcode is over for the user while the command runs.
// Escaping keeps a command such as "a<b" from being read as markup.
void TranscoderMain::onTranscodePostProcess(QString command)
{
    ui->actionStop->setEnabled(false);
    ui->actionStart->setEnabled(false);
    // The command is shown as written: the status line reads rich text.
    showStatusMessage(tr("Postprocess command <b>%1</b> started").arg(command.toHtmlEscaped()));
}

void TranscoderMain::onOpenFileStarted(QString)
{
    // The cursor is kept here and put back in onOpenFileFinished(), so every start of an open
    // needs its matching finish. The input panel and the batch window share this pair of slots.
    savedCursor = cursor();
    setCursor(Qt::WaitCursor);
    enableMenu();
}

void TranscoderMain::onOpenFileFinished(bool ok)
{
    setCursor(savedCursor);
    enableMenu();
    // During a project load the report drives the load chain.
    if (!m_projectFiles->onOpenFileFinished(ok))
        markProjectChanged();
    // The flag is cleared before the call so that one open answers one preset run. Files the user
    // opens later, or an open that happens while finishPresetRun() works, must not start the job
    // again.
    if (cliPresetRun) {
        cliPresetRun = false;
        finishPresetRun(ok);
    }
}

void TranscoderMain::onNewFileOpened()
{
    markProjectChanged();
}

// Handles the removal of an input file, reported by the hub.
void TranscoderMain::onClose()
{
    markProjectChanged();
    enableMenu();
}

void TranscoderMain::onOutFormatChanged()
{
    markProjectChanged();
    enableMenu();
}

void TranscoderMain::onCloseAll()
{
    markProjectChanged();
    ui->inputSelector->closeAll(true);
    enableMenu();
}

void TranscoderMain::onOutputStreamsChanged()
{
    enableMenu();
}

// The details tree shows and hides within the output panel's layout; the window keeps its own.
void TranscoderMain::onDetailsToggled(bool) {}

void TranscoderMain::onPreferences()
{
    PreferencesDlg dialog(this);
    KxPrompt::execDialog(&dialog, dialog.windowTitle());
}

void TranscoderMain::onAdvancedSettings()
{
    ui->outputBox->onAdvancedSettings();
}

// Reads the command line and starts the job it names. Called once, from the first showEvent(). A
// batch starts right here, while project and preset jobs only begin an open and go on from its
// report, in startAfterProjectLoad() and finishPresetRun().
void TranscoderMain::_processCli()
{
    m_projectFiles->setTranscodeAfterLoad(false);
    // File names as the bytes given: Qt reads a name that is not UTF-8 with U+FFFD.
    QByteArray cmdline;
    // This file exists on Linux; where it can't be opened, cmdline stays empty and
    // losslessArguments() has only Qt's own list to work from.
    if (QFile f(QStringLiteral("/proc/self/cmdline")); f.open(QIODevice::ReadOnly))
        cmdline = f.readAll();
    QStringList args = losslessArguments(QCoreApplication::arguments(), cmdline);
    // The first argument is the program's own name, not part of the job.
    if (!args.isEmpty())
        args.removeFirst();
    const CommandLine line = parseCommandLine(args, QDir::currentPath());
    if (line.kind == CommandLine::None)
        return;
    // Both flags must be set before the switch: onTranscodeToggle() reads cliQuit when a run ends,
    // and preparePresetRun() copies cliTranscode.
    cliQuit = line.quit;
    if (line.transcode)
        cliTranscode = true;
    switch (line.kind) {
    case CommandLine::Batch:
        // A list that does not load is reported by the batch window; the start is made
        // all the same (with the list the window holds), and the run counts as not started.
        if (batchWindow->loadBatch(line.jobFile) != 0 && line.transcode) {
            // The code is set directly, not through endCommandLineRun(), which would also queue
            // the closing of the window while the batch is still to be started. When the batch
            // later ends with CliDone, this code stays.
            cliExitCode = CliNotStarted;
            reportCommandLineError(tr("Batch list %1 did not load; nothing transcoded").arg(line.jobFile));
        }
        if (line.transcode) {
            // Both switches have to be set before onStart(), since an unattended run has nobody to
            // answer questions.
            batchWindow->overwriteAll = true;
            batchWindow->noInputCheck = true;
            startCommandLineJob([this] { batchWindow->onStart(); });
        }
        break;
    case CommandLine::Project:
        // Must come before openProject(), as the load may finish and look at this switch before
        // that call returns.
        m_projectFiles->setTranscodeAfterLoad(line.transcode);
        openProject(line.jobFile);
        break;
    case CommandLine::Preset:
        preparePresetRun(line.jobFile, line.presetName, line.inputFile, line.outputFile);
        break;
    default:
        KxPrompt::critical(this, tr("Invalid command line arguments."), commandLineUsage());
        // The window stays for a user; a job that was to end the program ends it here.
        if (line.unattended())
            endCommandLineRun(CliNotStarted, tr("The command line could not be read; nothing transcoded"));
        break;
    }
}

// Second half of a preset run, called once the input file has reported its open. It activates the
// preset, links the input's streams to it, sets the output name and starts the transcode; a step
// that fails ends the run with CliNotStarted.
void TranscoderMain::finishPresetRun(bool opened)
{
    // A failed open is reported by the input panel (box and user log).
    if (!opened) {
        endCommandLineRun(CliNotStarted, tr("Input file %1 did not open; nothing transcoded").arg(cliInputFile));
        return;
    }
    QString name = cliPresetName;
    // Takes out every quote mark, not just an enclosing pair: 'My "TV" preset' becomes My TV
    // preset. The bare name is also the one used in the messages below.
    name.remove(QLatin1Char('"')).remove(QLatin1Char('\''));
    // Without the named preset nothing is transcoded: the settings that happen to be
    // current are not what the user asked for. A container other than the user presets
    // must hold it itself (one that could not be read holds nothing).
    const bool containerOnly = cliPresetFile != app()->userPresetFile();
    if (ui->outputBox->activatePreset(name, containerOnly) != 0) {
        endCommandLineRun(CliNotStarted, tr("Preset '%1' not found or not usable in %2; nothing transcoded")
                                             .arg(name, cliPresetFile));
        return;
    }
    // The opened input fills the preset's streams (it is the last file of the project).
    InputFileList* files = project()->inputFiles();
    // With three files in the list, index 2 is taken. An empty list passes null, and the link
    // count below then decides whether the run goes on.
    ui->outputBox->linkPresetStreams(files->isEmpty() ? nullptr : files->at(files->size() - 1));
    if (project()->target()->nrLinkedStreams(nullptr, nullptr) < 1) {
        endCommandLineRun(CliNotStarted, tr("No stream of %1 fits the streams of preset '%2'; nothing transcoded")
                                             .arg(cliInputFile, name));
        return;
    }
    // Set after the preset is active, so the name from the command line is the last one given
    // before the start.
    ui->outputBox->setFilename(cliOutputFile);
    startCommandLineJob([this] { ui->process->onTranscodeToggle(); });
}

// Runs start() and checks at once whether a transcode began. The flag is set by
// onTranscodeToggle(true), so that signal has to arrive before start() returns; a start that was
// only queued would be taken for a failure and end the run.
void TranscoderMain::startCommandLineJob(const std::function<void()>& start)
{
    // An earlier transcode leaves the flag true, which would hide a job that doesn't start.
    jobStarted = false;
    start();
    if (!jobStarted)
        endCommandLineRun(CliNotStarted, tr("The job of the command line did not start; nothing transcoded"));
}

void TranscoderMain::reportCommandLineError(const QString& error)
{
    // The bytes are held in a local so that the pointers passed below stay valid. The text goes in
    // through "%s" because a file name such as 50%done.mp4 would otherwise be read as a format.
    const QByteArray text = error.toUtf8();
    kx_log()->error("%s", text.constData());
    kx_dbg()->log(KX_DBG_ERROR, "%s", text.constData());
    std::fprintf(stderr, "kxhalvex: %s\n", text.constData());
    std::fflush(stderr);
}

void TranscoderMain::endCommandLineRun(int code, const QString& error)
{
    if (!error.isEmpty())
        reportCommandLineError(error);
    // The first failure is kept. If a batch list didn't load and the code is already
    // CliNotStarted, a later CliDone or CliFailed doesn't replace it.
    if (cliExitCode == CliDone)
        cliExitCode = code;
    // Queued: the command line is read while the window is first shown, before the event
    // loop runs, and a close then would end no loop.
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void TranscoderMain::markProjectChanged()
{
    // The project files are made in connectProjectActions(); a change reported before that is
    // dropped.
    if (m_projectFiles)
        m_projectFiles->markProjectChanged();
}

void TranscoderMain::preparePresetRun(const QString& presetFile, const QString& presetName, const QString& inputFile,
                                      const QString& outputFile)
{
    // The user presets need no custom file. finishPresetRun() makes the same comparison to decide
    // whether the preset must come from the container itself, so the two tests have to stay alike.
    if (presetFile != app()->userPresetFile())
        ui->outputBox->setCustomPresetfile(presetFile);
    // All these fields must be filled before restoreFile(), because the open may report its end
    // before that call returns, and onOpenFileFinished() then goes straight to finishPresetRun().
    // Without a transcode asked for, the file is opened and nothing more follows.
    cliPresetRun = cliTranscode;
    cliPresetFile = presetFile;
    cliPresetName = presetName;
    cliInputFile = inputFile;
    cliOutputFile = outputFile;
    ui->inputSelector->restoreFile(qStringToAny(inputFile), AnyDict());
}

void TranscoderMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Qt sends a show event each time the window appears again, but the receiver and the command
    // line are for the first one only. The flag is cleared first because _processCli() can put up
    // a message box, and events handled meanwhile must not bring it back in here.
    if (firstShow) {
        firstShow = false;
        // Listens under the process id, the same number onStartCapture() gives to the capture
        // program, so several running windows each get their own captures.
        m_handoff->listen(handoffNumber());
        _processCli();
    }
}

void TranscoderMain::wheelEvent(QWheelEvent* event)
{
    // The test uses global coordinates because the event's local position is relative to the
    // window, not to the preview inside it. Elsewhere the wheel does nothing here.
    if (!widgetContainsGlobalPos(event->globalPosition().toPoint(), ui->previewBox))
        return;
    // One notch of a common mouse wheel gives 120 when turned away from the user, which zooms in,
    // and -120 when turned back, which zooms out.
    if (event->angleDelta().y() > 0)
        ui->previewBox->zoomIn();
    else
        ui->previewBox->zoomOut();
}

void TranscoderMain::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
}

void TranscoderMain::contextMenuEvent(QContextMenuEvent* event)
{
    // QMainWindow's own handler would pop up its menu for toggling toolbars and dock windows;
    // ignoring the event here keeps that menu away.
    event->ignore();
}
