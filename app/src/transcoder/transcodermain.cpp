/*
 * Builds the main window and handles its look, its saved state, its closing, the progress line and
 * the elementary-stream muxer dialog. The constructor sets up the form first, then the tool
 * windows and status bar, then the actions and connections, and restores the settings once all of
 * these exist. Progress runs from onTranscodeProgress through two transcodeProgressText functions:
 * one picks the video stream that supplies the frame rate, the other does the arithmetic. Closing
 * is a chain of checks, each of which can refuse before anything is saved.
 */
#include "transcodermain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QFileInfo>
#include <QStyleFactory>
#include <QTime>
#include <QToolBar>

#include <cmath>
#include <cstring>

#include "batchedit/batchedit.h"
#include "batchedit/watchdialog.h"
#include "encode2/encode.h"
#include "filemuxer/filemuxer.h"
#include "halvexapp/eventmapper.h"
#include "halvexapp/appsettings.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "inputselector/inputselector.h"
#include "kxicons.h"
#include "kxstyle.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/kxtypes.h"
#include "kxplugcore/registry.h"
#include "log.h"
#include "previewframe/preview.h"
#include "process/process.h"
#include "project/inputfile.h"
#include "project/outputfile.h"
#include "project/project.h"
#include "kxprompt.h"
#include "rawimport/rawimport.h"
#include "statusbar.h"
#include "ui_transcodermain.h"
#include "update/updatereport.h"

namespace {

constexpr double SecondsPerDay = 24.0 * 60.0 * 60.0;

// Whole seconds (truncated towards zero) as a time of day from 00:00:00, "H:mm:ss"; times
// of a day or more wrap around, negative ones count back from midnight.
QString timeOfDay(double seconds)
{
    // For example 90061.7 is cut to 90061, the remainder after one day is 3661, and the text is
    // "1:01:01". For -5 the remainder is -5, which becomes 86395, or "23:59:55".
    double s = std::fmod(std::trunc(seconds), SecondsPerDay);
    if (s < 0)
        s += SecondsPerDay;
    return QTime(0, 0).addSecs(static_cast<int>(s)).toString(QStringLiteral("H:mm:ss"));
}

// The multiplexers whose modules remux elementary-stream files.
bool remuxesElementaryStreams(const char* muxer)
{
    // Compares the text, not the pointers, so muxer must not be null; elementaryMux passes "" when
    // there is no muxer.
    for (const char* m : {"mpegpsmux", "mpegtsmux", "mptsmux", "mp4mux"})
        if (std::strcmp(muxer, m) == 0)
            return true;
    return false;
}

} // namespace

// Assumes that progress goes on at the average speed so far. At 25 percent after 30000 ms of a 200
// second target, elapsed is 30, total 30 * 100 / 25 = 120 and remaining 90. The position is 50
// seconds, about 1250 frames at 25 a second, so the text ends with 41.7 FPS. An empty string means
// that no estimate can be made.
QString transcodeProgressText(double percent, qint64 elapsedMs, double durationSeconds,
                              const KxFramerate& rate, bool twoPass, bool secondPass)
{
    // No estimate without progress (and none from a value that is not a percentage).
    if (!(percent > 0.0) || !std::isfinite(percent))
        return QString();
    // Without a usable length there is no position in the target, and so no frame count.
    if (durationSeconds == 0.0 || !std::isfinite(durationSeconds))
        return QString();
    double elapsed = static_cast<double>(elapsedMs) / 1000.0;
    // Counts a zero time as one second, since the frame rate below is divided by it.
    if (elapsed == 0.0)
        elapsed = 1.0;
    const double position = durationSeconds * percent / 100.0;
    const double total = elapsed * 100.0 / percent;
    const double remaining = total - elapsed;
    // A tiny percentage can push the total to infinity. This has to be caught before the values
    // are turned into frames and times of day.
    if (!std::isfinite(total) || !std::isfinite(position))
        return QString();
    const int64_t frames = MediaTime(position, MediaTime::TicksPerSecond).position(rate);
    const double fps = static_cast<double>(frames) / elapsed;

    QString pass;
    if (twoPass)
        pass = secondPass ? QStringLiteral(" - PASS 2") : QStringLiteral(" - PASS 1");
    return QStringLiteral("Elapsed %1, remaining %2, total: %3")
               .arg(timeOfDay(elapsed), timeOfDay(remaining), timeOfDay(total)) +
           QString::asprintf(" FPS = %5.1f", fps) + pass;
}

QString transcodeProgressText(double percent, qint64 elapsedMs, const OutputFile* target,
                              bool twoPass, bool secondPass)
{
    if (!target || percent == 0.0)
        return QString();
    // The first video stream that is fed by something guides the estimate.
    const OutputStream* guide = nullptr;
    for (const OutputStream* os : *target->streams()) {
        // The list may hold null entries, and a video stream without a source has no frame rate to
        // offer.
        if (os && os->type() == KX_STREAM_VIDEO && os->nrSources() > 0) {
            guide = os;
            break;
        }
    }
    // A source count above zero does not rule out a null first source, so that is tested
    // separately before its frame rate is read.
    if (!guide || !guide->source(0))
        return QString();
    return transcodeProgressText(percent, elapsedMs, target->duration().seconds(),
                                 guide->source(0)->framerate(), twoPass, secondPass);
}

bool HoverFilter::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Enter)
        emit mouseIn(true);
    else if (event->type() == QEvent::Leave)
        emit mouseIn(false);
    // Returning false lets the event go on to the watched widget, so its own hover drawing still
    // works.
    return false;
}

TranscoderMain::TranscoderMain(const QString& pluginsDir, const QString& styleSheet, QWidget* parent,
                               Qt::WindowFlags flags)
    : QMainWindow(parent, flags), m_pluginsDir(pluginsDir), ui(std::make_unique<Ui::transcoderClass>())
{
    if (Project* prj = project())
        prj->setState(ProjectNone);

    // Registers the icon resource before the window icon below is loaded from it.
    kxInitIcons();
    ui->setupUi(this);

    m_logWindow = new Log(this);
    updateChecker = new UpdateChecker(this);
    connect(updateChecker, &UpdateChecker::remoteInfoRetrieved, this, &TranscoderMain::onUpdateChecked);
    batchWindow = new BatchEdit(this);
    // Made without a parent because setStatusBar takes ownership. It has to exist before
    // setAppearance, which gives it a style and a palette.
    m_mainStatusBar = new StatusBar(nullptr);
    setStatusBar(m_mainStatusBar);

    setWindowTitle(QCoreApplication::translate("transcoderClass", "Corvanta Halvex"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/images/app_icon.png")));

    setAppearance(styleSheet);
    buildFileContextMenu();
    buildToolBar();
    buildOpenUsingMenu();
    recentProjects = appSettings()->recentProjects();
    hoverFilter = new HoverFilter(this);
    connectActions();
    connectProjectActions();
    // widgetForAction gives null when the action has no widget on the toolbar; there is then
    // nothing to watch.
    if (QWidget* attach = ui->mainToolbar->widgetForAction(ui->actionAddSourceToBatch))
        attach->installEventFilter(hoverFilter);
    connectPanels();

    enableMenu();

    ui->tutorialsUri->setToolTip(QString::fromLatin1(kxTutorialsUrl));
    connect(ui->tutorialsUri, &QAction::triggered, this, &TranscoderMain::onShowTutorialUri);
    ui->processHolder->hide();

    // Comes after the actions are built and connected, because it sets their checked state and
    // runs the preview slots.
    restoreSettings();
    firstShow = true;
    // A run that nobody attends asks no server and waits for no reply.
    if (!KxPrompt::unattended())
        checkForUpdateOnStart(updateChecker);
}

TranscoderMain::~TranscoderMain()
{
    // The tool windows and the update checker go first, while everything they report to
    // still exists; the panels and the rest of the form go with the QMainWindow base.
    delete batchWindow;
    batchWindow = nullptr;
    delete m_logWindow;
    // The pointers are set to null so that code run by the later deletions finds null and not a
    // deleted window. closeEvent may already have deleted the log window; deleting null does
    // nothing.
    m_logWindow = nullptr;
    delete updateChecker;
    updateChecker = nullptr;
}

InputSelector* TranscoderMain::inputPanel() const
{
    return ui->inputSelector;
}

Encode* TranscoderMain::outputPage() const
{
    return ui->outputBox;
}

Preview* TranscoderMain::previewPanel() const
{
    return ui->previewBox;
}

Process* TranscoderMain::processPanel() const
{
    return ui->process;
}

// There are two separate ways to a look. A style sheet is set on the whole application and ends
// the work here; without one, the styles, palettes and pictures below are set on single widgets.
void TranscoderMain::setAppearance(const QString& styleSheet)
{
    if (!styleSheet.isEmpty()) {
        qApp->setStyleSheet(styleSheet);
        return;
    }
    // setStyle neither takes ownership nor passes the style on to child widgets. One shared
    // instance can therefore serve all four holders, and it applies to the holders alone.
    for (QWidget* holder : {static_cast<QWidget*>(ui->inputSelectorHolder), static_cast<QWidget*>(ui->outputBoxHolder),
                            static_cast<QWidget*>(ui->previewBoxHolder), static_cast<QWidget*>(ui->processHolder)})
        holder->setStyle(KxStyle::instance());

    const QBrush background(kxMainBackground());
    QPalette central = ui->centralWidget->palette();
    central.setBrush(QPalette::All, QPalette::Window, background);
    ui->centralWidget->setPalette(central);
    ui->centralWidget->setAutoFillBackground(true);

    // The status bar draws in a plain style of its own, white text on the background.
    if (QStyle* barStyle = QStyleFactory::create(QStringLiteral("Windows"))) {
        // setStyle leaves ownership with the caller, so the status bar is made the parent and the
        // style is deleted with it. If the "Windows" style is not available, the bar keeps the
        // style it has.
        barStyle->setParent(m_mainStatusBar);
        m_mainStatusBar->setStyle(barStyle);
    }
    QPalette bar;
    bar.setBrush(QPalette::All, QPalette::Window, background);
    bar.setColor(QPalette::All, QPalette::WindowText, Qt::white);
    // Light and Dark are the roles used for raised and sunken edges. With alpha 0 such edges leave
    // no visible line over the picture.
    bar.setColor(QPalette::All, QPalette::Light, QColor(255, 255, 255, 0));
    bar.setColor(QPalette::All, QPalette::Dark, QColor(255, 255, 255, 0));
    m_mainStatusBar->setPalette(bar);
    m_mainStatusBar->setAutoFillBackground(true);

    // The output page keeps the application's plain window colour over the picture.
    QPalette page = ui->outputBox->palette();
    page.setBrush(QPalette::All, QPalette::Window, QApplication::palette().brush(QPalette::Window));
    ui->outputBox->setPalette(page);
    // setPalette has just raised this attribute, so it can only be cleared afterwards. The page
    // then no longer counts as having a palette of its own.
    ui->outputBox->setAttribute(Qt::WA_SetPalette, false);

    QPalette toolbar;
    // The fill goes to whichever role the toolbar uses for its background, because auto-fill
    // paints with that role and it need not be Window.
    toolbar.setBrush(QPalette::All, ui->mainToolbar->backgroundRole(),
                     ui->mainToolbar->palette().brush(QPalette::Window));
    ui->mainToolbar->setPalette(toolbar);
    ui->mainToolbar->setAutoFillBackground(true);

    // winId() does more than supply the number: it makes Qt create the native window now if there
    // is none yet.
    qDebug() << "HWND" << winId();
}

void TranscoderMain::restoreSettings()
{
    AppSettings* settings = appSettings();
    const QVariant splitter = settings->value(QStringLiteral("mainWindow/splitter"));
    // A state the splitter rejects leaves it as it is.
    if (splitter.isValid() && splitter.canConvert<QByteArray>())
        ui->mainSplitter->restoreState(splitter.toByteArray());

    // Only a stored bool (or its text form) counts; anything else leaves the default.
    auto storedBool = [settings](const char* key, bool* out) {
        const QVariant v = settings->value(QLatin1String(key));
        if (!v.isValid())
            return false;
        if (v.typeId() == QMetaType::Bool) {
            *out = v.toBool();
            return true;
        }
        // A settings store kept as text returns strings instead of bools. " TRUE " and "1" are
        // read as true, while "yes" is rejected and the default stays.
        const QString text = v.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1")) {
            *out = true;
            return true;
        }
        if (text == QLatin1String("false") || text == QLatin1String("0")) {
            *out = false;
            return true;
        }
        return false;
    };
    bool on = false;
    if (storedBool("action/previewInput", &on)) {
        // setChecked emits toggled but not triggered, so the slot is called directly afterwards.
        ui->actionPreviewInput->setChecked(on);
        onPreviewInput();
    }
    if (storedBool("action/previewOut", &on)) {
        ui->actionPreview->setChecked(on);
        onPreviewOut();
    }
    if (storedBool("action/enableSmartrender", &on))
        actionEnableSmartrender->setChecked(on);
}

// Returns true when closing may go on, at once and without a question if no watch dialog is open.
// No is the default button, and any answer but Yes leaves all the dialogs open.
bool TranscoderMain::closeWatchDialogs()
{
    if (watchDialogs.isEmpty())
        return true;
    const QMessageBox::StandardButton answer = KxPrompt::question(
        this, tr("Confirm exit"), tr("Are you sure that you want to exit, there are still watch folders active?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;
    // The last opened first; each ends its folder's watching.
    while (!watchDialogs.isEmpty())
        delete watchDialogs.takeLast();
    return true;
}

// The order of the checks matters. The running batch and the process panel can refuse first; the
// watch dialogs come last because a Yes destroys them, and after that nothing may cancel the
// closing. Settings are saved only once all three have agreed.
void TranscoderMain::closeEvent(QCloseEvent* event)
{
    if (batchWindow && batchWindow->isRunning()) {
        KxPrompt::information(this, tr("Can not close"), tr("Batch job is running, stop it first"));
        event->ignore();
        return;
    }
    if (!ui->process->stop()) {
        event->ignore();
        return;
    }
    if (!closeWatchDialogs()) {
        event->ignore();
        return;
    }
    if (m_logWindow && m_logWindow->isVisible()) {
        // Only a visible log window is deleted here; a hidden one is left to the destructor. The
        // null keeps the destructor from deleting it a second time.
        m_logWindow->hide();
        delete m_logWindow;
        m_logWindow = nullptr;
    }
    if (batchWindow && batchWindow->isVisible())
        batchWindow->hide();
    // Saved here, and not in the destructor, while the window still has its final size and
    // splitter position.
    saveWidgetGeometry("mainWindow/size", this);
    appSettings()->setValue(QStringLiteral("mainWindow/splitter"), ui->mainSplitter->saveState());
    QMainWindow::closeEvent(event);
}

void TranscoderMain::onTranscodeProgress(double percent)
{
    if (percent == 0.0)
        return;
    // m_elapsedClock, when set, takes the place of the timer. If neither gives a time, 0 is passed
    // on, which the text function counts as one second.
    qint64 elapsedMs = 0;
    if (m_elapsedClock)
        elapsedMs = m_elapsedClock();
    else if (transcodeTime.isValid())
        elapsedMs = transcodeTime.elapsed();
    Project* prj = project();
    const QString text = transcodeProgressText(percent, elapsedMs, prj ? prj->target() : nullptr,
                                               ui->outputBox->isTwoPass(), ui->process->secondPass());
    // An empty text leaves the previous message in place. The timeout of 0 keeps a message until
    // another one replaces it.
    if (!text.isEmpty() && m_mainStatusBar)
        m_mainStatusBar->showMessage(text, 0);
}

void TranscoderMain::elementaryMux()
{
    OutputFile* target = project()->target();
    KxEncodePipe* pipe = target ? target->encodePipe() : nullptr;
    KxMuxer* muxer = pipe ? pipe->muxer() : nullptr;
    // A missing target, pipe or muxer becomes an empty name, which fails the check below and gives
    // the same warning as an unsuitable muxer. Past that check muxer cannot be null.
    const char* muxerName = muxer ? muxer->name() : "";
    if (!remuxesElementaryStreams(muxerName)) {
        KxPrompt::warning(this, tr("Invalid muxer"),
                          tr("Supported for mpeg and mp4 muxers only. Please select one of those in muxer tab"));
        return;
    }
    // The muxer's own module comes first, then the registry's entry for its name. If neither
    // exists, the plain name goes into the title.
    const KxModule* module = muxer->module() ? muxer->module() : kx_registry()->module(muxerName);
    FileMuxer muxDialog(QString::asprintf("Muxer: %s", module ? module->desc() : muxerName), this);

    int added = 0;
    InputFileList* files = project()->inputFiles();
    for (int i = 0; i < files->size(); ++i) {
        InputFile* file = files->at(i);
        KxAVS3plet<int> counts;
        const int total = file->nrStreamsPerType(&counts);
        // Takes files with exactly one stream, of type 1 or 2. A file with one stream of each has
        // a total of 2 and is passed over, as is a single stream of another type.
        if (total != 1 || (counts[1] != 1 && counts[2] != 1))
            continue;
        KxElementaryStream stream;
        stream.type = counts[1] == 1 ? 1 : 2;
        stream.name = file->filename();
        // The label shows the file name without its folder, while stream.name keeps the full name.
        stream.text = qStringToAny(QFileInfo(anyToQString(stream.name)).fileName());
        stream.pid = 0;
        muxDialog.addStream(stream);
        ++added;
    }
    // The muxer's present settings are handed over through a dictionary, so the dialog starts with
    // them.
    AnyDict state;
    muxer->store(state);
    muxDialog.setMuxerState(state);
    // The dialog opens only if at least one file qualified. Otherwise it is dropped unseen at the
    // end of the function and the user gets the error message.
    if (added > 0)
        KxPrompt::execDialog(&muxDialog, muxDialog.windowTitle());
    else
        KxPrompt::critical(this, tr("Error"),
                           tr("Only elementary streams can be muxed. Please open at least one elementary stream"));
}

#include "moc_transcodermain.cpp"
