/*
 * Drives a transcode from the panel's buttons and reports how it went. A click on the transcode
 * button leads through checkOverwrite() and start(), which hands the settings and stream links to
 * the transcoder. From then on the transcoder reports back through queued signals, which update
 * the widgets and are passed on as the panel's own signals. The end arrives in _onTranscodeDone(),
 * which waits for the worker and lets transcodeFinished() log the result and reset the button. The
 * target file is looked up anew at each use, since there may be no project.
 */
#include "process.h"

#include <QDebug>
#include <QIcon>
#include <QStringList>

#include "eventmapper.h"
#include "halvexapp.h"
#include "helpers.h"
#include "appsettings.h"
#include "kxicons.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/outputfiles.h"
#include "kxprompt.h"
#include "log/log.h"
#include "outputfile.h"
#include "project.h"
#include "halvexapp/qtranscoder.h"
#include "ui_process.h"

namespace {

OutputFile* targetFile()
{
    // Null without a project, so each caller has to check the result.
    Project* p = project();
    return p ? p->target() : nullptr;
}

// Log entries are UTF-8; a text from outside is always an argument, never the format.
void logText(int level, const QString& text)
{
    kx_log()->log(level, "%s", text.toUtf8().constData());
}

// Only marked for translation here; tr() looks the text up at the point of use, so the context
// must stay "Process".
const char* const kErrorIntro = QT_TRANSLATE_NOOP("Process",
                                                  "An error occured. Sorry. Check log window (F3) for details.\n");

} // namespace

Process::Process(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::ProcessClass>())
{
    kxInitIcons();
    ui->setupUi(this);
    // Stays off until enableTranscoding() finds at least one linked stream in the target file.
    ui->transcode->setEnabled(false);
    ui->transcodeProgress->setValue(0);

    m_transcoder = new QTranscoder(this);
    if (OutputFile* t = targetFile())
        m_transcoder->setEncoder(t->encodePipe());
    m_transcoder->setParam("metaName", qStringToAny(KxHalvexApp::tempMetadataFile()));

    connect(ui->pause, &QPushButton::clicked, this, &Process::pause);
    connect(ui->transcode, &QPushButton::clicked, this, &Process::onTranscodeToggle);
    // The reports are queued, so these slots run from the event loop of the panel's thread, not
    // inside the transcoder's emitting call. Widgets may therefore be touched in them, but the
    // transcoder can have moved on by the time a report is handled.
    connect(m_transcoder, &QTranscoder::transcodeProgress, this, &Process::_onTranscodeProgress,
            Qt::QueuedConnection);
    connect(m_transcoder, &QTranscoder::transcodePostprocess, this, &Process::_onTranscodePostprocess,
            Qt::QueuedConnection);
    connect(m_transcoder, &QTranscoder::transcodeDone, this, &Process::_onTranscodeDone,
            Qt::QueuedConnection);
    connect(m_transcoder, &QTranscoder::transcodePaused, this, &Process::_onTranscodePaused,
            Qt::QueuedConnection);
    connect(m_transcoder, &QTranscoder::outputFrameUpdated, this, &Process::_onOutputFrameUpdated,
            Qt::QueuedConnection);
    // The signal and slot are given as text and matched at run time, so renaming the slot without
    // changing this line would still compile.
    if (EventMapper* hub = eventMapper())
        hub->connectTo(SIGNAL(outputStreamsChanged()), this, SLOT(_onOutputStreamsChanged()));
}

Process::~Process()
{
    // Nothing the transcoder reports from here on reaches this panel.
    m_transcoder->blockSignals(true);
    // The transcoder is a child of this widget, but waiting for the base class to delete it would
    // let it outlive ui and the other members. Stopping and deleting it here ends the run while
    // the panel is still whole.
    m_transcoder->stop();
    delete m_transcoder;
    m_transcoder = nullptr;
}

bool Process::isTranscoding() const
{
    return m_transcoder && m_transcoder->isTranscoding();
}

bool Process::secondPass() const
{
    const Any v = m_transcoder->getParam("secondPass");
    return v.isNumber() && v.asInt() != 0;
}

bool Process::setSmartRender(bool on)
{
    // The wish is only stored here and reaches the transcoder in start(). The return value says
    // whether smart rendering is possible, so switching it off returns false.
    m_smartRender = on;
    return srPossible();
}

bool Process::srPossible() const
{
    if (!m_transcoder || !m_smartRender)
        return false;
    // A parameter that is missing or not a number counts as "not possible".
    const Any v = m_transcoder->getParam("srPossible");
    return v.isNumber() && v.asInt() != 0;
}

// ------------------------------------------------------------------ slots

void Process::pause()
{
    if (m_transcoder->isPaused())
        m_transcoder->unpause();
    else
        m_transcoder->pause();
}

void Process::onPreviewOut(bool on)
{
    // Remembered as well as sent, because start() sets the parameter again for each run.
    m_previewOut = on;
    m_transcoder->setParam("getOut", Any(on ? 1 : 0));
}

void Process::onTranscodeToggle()
{
    // The same button starts and stops. A stop only asks stop() here; the button's text and icon
    // go back in transcodeFinished().
    if (m_transcoder->isTranscoding()) {
        stop();
        return;
    }
    ui->pause->setEnabled(true);
    ui->transcode->setEnabled(true);
    kx_log()->clearStatus();
    ui->transcodeProgress->setValue(0);

    // True means the user declined to overwrite, so nothing has been started and there is nothing
    // to undo.
    if (checkOverwrite(m_transcoder->encoder()))
        return;
    const int r = start();
    // A start that fails is reported here directly; the button keeps its "Transcode" face and
    // transcodeToggle() is not emitted.
    if (r != 0) {
        QString text = tr(kErrorIntro);
        const QString desc = QString::fromUtf8(m_transcoder->errorDesc());
        if (!desc.isEmpty())
            text += desc;
        KxPrompt::critical(this, tr("Transcoding failed"), text, QMessageBox::Ok);
        return;
    }
    // Called directly to put the pause button into its "Pause" state. It also posts "Transcoding
    // resumed", so the "started" message below has to come after it.
    _onTranscodePaused(false);
    ui->transcode->setIcon(QIcon(QStringLiteral(":/icons/images/stop transcoding.png")));
    ui->transcode->setText(QStringLiteral("Stop"));
    emit transcodeToggle(true);
    emit transcodeProgress(0.0);
    showStatusMessage(QStringLiteral("Transcoding started"));
}

bool Process::stop()
{
    // The result tells whether the caller may go on: true when nothing was running or the user
    // agreed to stop, false when the run continues.
    if (!m_transcoder->isTranscoding())
        return true;
    // While this is set, a pause report still changes the pause button but is not passed on as
    // transcodePaused(), so the pause made for the question is not announced as one the user asked
    // for. Both ways out must clear it.
    m_suppressPauseSignal = true;
    m_transcoder->pause();
    const QMessageBox::StandardButton answer =
        KxPrompt::question(this, tr("Stop transcoding?"), tr("Are you sure that you want to stop transcoding?"),
                           QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        m_transcoder->unpause();
        m_suppressPauseSignal = false;
        return false;
    }
    // The run may have ended by itself while the question was open.
    if (m_transcoder->isTranscoding())
        m_transcoder->stop();
    m_suppressPauseSignal = false;
    return true;
}

void Process::outFormatChanged()
{
    srPossible();
}

void Process::enableTranscoding(bool on)
{
    qDebug().nospace() << "Process:enableTranscoding(" << on << ")";
    OutputFile* t = targetFile();
    ui->transcode->setEnabled(t && t->nrLinkedStreams(nullptr, nullptr) > 0);
}

void Process::enableLogfile()
{
    AppSettings* s = appSettings();
    m_transcoder->setParam("writeLogfile", Any(s && s->writeLogfile() ? 1 : 0));
}

void Process::_onOutputStreamsChanged()
{
    // The links of a running transcode stay as they are; the next start rebuilds them.
    if (m_transcoder->isTranscoding())
        return;
    // Keeps the transcoder's links in step with the target's streams between runs.
    if (OutputFile* t = targetFile())
        t->makeTranscoderLinks(m_transcoder);
}

void Process::_onTranscodePaused(bool paused)
{
    if (paused) {
        ui->pause->setIcon(QIcon(QStringLiteral(":/icons/images/start transcoding.png")));
        ui->pause->setText(tr("Resume"));
        ui->pause->setToolTip(tr("Resume transcoding"));
        showStatusMessage(QStringLiteral("Transcoding paused"));
    } else {
        ui->pause->setToolTip(tr("Pause transcoding"));
        ui->pause->setText(tr("Pause"));
        ui->pause->setIcon(QIcon(QStringLiteral(":/icons/images/tool_pause.png")));
        showStatusMessage(QStringLiteral("Transcoding resumed"));
    }
    if (!m_suppressPauseSignal)
        emit transcodePaused(paused);
}

void Process::_onTranscodeProgress(double percent)
{
    // The bar shows whole per cents, cut off rather than rounded (99.9 shows 99); listeners get
    // the exact value.
    ui->transcodeProgress->setValue(static_cast<int>(percent));
    emit transcodeProgress(percent);
}

void Process::_onOutputFrameUpdated()
{
    emit outputFrameUpdated(m_transcoder);
}

void Process::_onTranscodePostprocess(const QString& command)
{
    // From here on the run can be neither paused nor stopped with these buttons.
    ui->pause->setEnabled(false);
    ui->transcode->setEnabled(false);
    if (EventMapper* hub = eventMapper())
        emit hub->transcodePostProcess(command);
}

void Process::_onTranscodeDone(QTranscoder*, int result, const QString& errorText)
{
    // The report comes while the engine's worker is still on its way out: wait for its end
    // (stop() returns when the worker has ended; the run is over, so nothing is cut short),
    // so that whoever hears of the end (a window closing after it) finds nothing running.
    if (m_transcoder->isTranscoding())
        m_transcoder->stop();
    transcodeFinished(result, errorText);
}

// ------------------------------------------------------------------ start

bool Process::checkOverwrite(KxEncodePipe* pipe)
{
    // Returns true only when the user refuses. Without a pipe or a file name there is nothing to
    // ask about, and the start goes ahead.
    if (!pipe)
        return false;
    // The name as its bytes: a text conversion could name another file.
    const std::string name = textOf(pipe->getParam("filename"));
    if (name.empty())
        return false;
    // Every file the name stands for (the engine's rule: elementary-stream lists, "_1"
    // names of further streams, the numbered pictures of a series).
    const std::vector<KxOutputFiles::Present> existing = KxOutputFiles::present(name, pipe);
    if (existing.empty() || m_skipOverwriteQuestion)
        return false;
    const QMessageBox::StandardButton answer =
        KxPrompt::question(this, tr("File exists"), tr("Overwrite '%1'?").arg(outputFilesText(existing)),
                           QMessageBox::Yes | QMessageBox::No);
    return answer != QMessageBox::Yes;
}

int Process::start()
{
    // Returns 0 once the transcode is running and another value when it did not start;
    // onTranscodeToggle() turns the latter into an error box. Parameters are set first, then the
    // links are built, then the engine is started.
    enableLogfile();
    m_transcoder->task()->clearProcessParams(0);
    KxEncodePipe* pipe = m_transcoder->encoder();
    const Any twoPass = pipe ? pipe->getParam("twoPass") : Any();
    // A missing or non-numeric setting becomes 0, so a value from an earlier run cannot linger.
    m_transcoder->setParam("twoPass", twoPass.isNumber() ? twoPass : Any(0));
    AnyDict progress;
    progress.set("absoluteTime", Any(1.0));
    m_transcoder->setParam("progress", Any(progress));
    m_transcoder->setParam("smartRender", Any(m_smartRender ? 1 : 0));
    m_transcoder->setParam("getOut", Any(m_previewOut ? 1 : 0));
    // The names as their bytes: a lossy conversion would protect another file.
    AnyVector reads;
    // The callback is optional. Without it an empty list is still sent, which replaces the list of
    // the run before.
    if (m_readFiles)
        for (const QString& f : m_readFiles())
            if (!f.isEmpty())
                reads.push_back(Any(textOf(qStringToAny(f))));
    m_transcoder->setParam("readFiles", Any(reads));

    OutputFile* t = targetFile();
    // The links are rebuilt for each run. No target counts as failure (-1), and any failure here
    // leaves before the timer is started.
    int r = t ? t->makeTranscoderLinks(m_transcoder) : -1;
    if (r != 0)
        return r;
    m_transcoder->debugOutLinks();
    kx_log()->heading("Transcoding started");
    // Started right before the engine, so building the links does not count in the reported time
    // and speed.
    m_startTime.start();
    r = m_transcoder->transcode(false);
    // This code is not 0, yet the run is under way. It is turned into 0, or the caller would show
    // an error for a running transcode.
    if (r == KxTranscoder::StartedWithWarning) {
        kx_log()->warning("%s", m_transcoder->errorDesc());
        return 0;
    }
    if (r != 0) {
        kx_log()->error("%s", m_transcoder->errorDesc());
        kx_log()->heading("Transcoding failed");
        return r;
    }
    return 0;
}

// ------------------------------------------------------------------ the end of a transcode

qint64 Process::elapsedMs() const
{
    // A clock function, when set, replaces the timer. Without one, the time is 0 as long as no run
    // has started the timer.
    if (m_elapsedClock)
        return m_elapsedClock();
    return m_startTime.isValid() ? m_startTime.elapsed() : 0;
}

QString Process::doneText(const QString& prefix, const QString& output, qint64 elapsedMs, double fps)
{
    // For 3723045 ms at 25 frames per second the ending reads "(1h 02m 03.045s, 25.0 FPS)"; the
    // precisions in the format pad with zeros.
    int h = 0, m = 0, s = 0, ms = 0;
    KxUtil::msec2hmsmsec(elapsedMs, h, m, s, ms);
    // The figures are filled first; the names go in afterwards in one substitution, so a
    // "%2" inside the input name is not taken for the output's place.
    const QString pattern = QStringLiteral("Done: %1%2") + QString::asprintf(" (%dh %2.2dm %2.2d.%3.3ds, %.1f FPS)", h, m, s, ms, fps);
    return pattern.arg(prefix, output);
}

QString Process::writtenFilesText(KxEncodePipe* pipe, const QString& outputName)
{
    KxMuxer* mux = pipe ? pipe->muxer() : nullptr;
    const Any written = mux ? mux->getParam("writtenFiles") : Any();
    // The muxer's own list is preferred, since one output name can stand for several files.
    // Without a pipe, a muxer or a usable list, the plain output name is returned.
    if (written.type() != Any::Vector || written.asVector().size() == 0)
        return outputName;
    std::vector<KxOutputFiles::Present> files;
    for (const Any& entry : written.asVector()) {
        if (entry.type() != Any::Dict)
            continue;
        const AnyDict& d = entry.asDict();
        // An entry without a numeric count stands for one file.
        files.push_back(KxOutputFiles::Present{textOf(d.get("first")), textOf(d.get("last")),
                                               d.get("count").isNumber() ? d.get("count").asInt() : 1});
    }
    return files.empty() ? outputName : outputFilesText(files);
}

void Process::transcodeFinished(int result, const QString& errorText)
{
    ui->transcode->setText(QStringLiteral("Transcode"));
    ui->transcode->setIcon(QIcon(QStringLiteral(":/icons/images/start transcoding.png")));
    ui->transcodeProgress->setValue(0);
    // Read before any message box opens, so the time a user takes to answer is not counted.
    const qint64 elapsed = elapsedMs();

    // Result 1 is an abort by the user, logged without an error box; 0 is success, and any other
    // value is a failure shown with its number.
    if (result == 1) {
        kx_log()->info("- Aborted by user");
        if (!errorText.isEmpty())
            logText(KX_LOG_WARNING, errorText);
        showStatusMessage(QStringLiteral("Transcoding aborted."));
    } else if (result != 0) {
        if (!errorText.isEmpty())
            logText(KX_LOG_ERROR, errorText);
        showStatusMessage(QStringLiteral("Transcoding failed."));
        kx_log()->heading("Transcoding failed");
        QString text = tr(kErrorIntro);
        if (!errorText.isEmpty())
            text += QStringLiteral("%1 (%2)").arg(errorText, QString::number(result));
        KxPrompt::critical(this, tr("Transcoding error"), text, QMessageBox::Ok);
    } else {
        reportSuccess(elapsed);
    }
    kx_log()->info("-------------------");
    m_lastResult = result;
    // Emitted last, so that a listener asking for the result already finds the one of this run.
    emit transcodeToggle(false);
}

void Process::reportSuccess(qint64 elapsed)
{
    OutputFile* t = targetFile();
    QString prefix;
    QString output;
    double durationSeconds = 0.0;
    // Used when no video stream with a source and a positive frame rate is found, such as for
    // audio alone.
    double rate = 25.0;
    if (t) {
        AnyVector inputs;
        t->inputFilenames(inputs);
        // With no inputs the prefix stays empty and the text names only the output.
        if (inputs.size() == 1)
            prefix = anyToQString(inputs[0]) + QStringLiteral(" -> ");
        else if (inputs.size() > 1)
            prefix = QStringLiteral("(multiple sources) - >");
        output = writtenFilesText(t->encodePipe(), anyToQString(t->filename()));
        durationSeconds = t->duration().seconds();
        // The first video stream that has a source decides, even if its rate is not usable; later
        // ones are not looked at.
        for (OutputStream* os : *t->streams()) {
            if (os->type() != KX_STREAM_VIDEO || !os->source(0))
                continue;
            const double fps = os->source(0)->framerate().fps();
            if (fps > 0)
                rate = fps;
            break;
        }
    }
    // An elapsed time of 0 is taken as one second to avoid dividing by zero. A 60-second clip at
    // 25 frames per second done in 30000 ms gives 60 * 25 / 30 = 50 FPS.
    const double seconds = elapsed > 0 ? static_cast<double>(elapsed) / 1000.0 : 1.0;
    const double fps = durationSeconds * rate / seconds;
    const QString text = doneText(prefix, output, elapsed, fps);

    showStatusMessage(text);
    kx_log()->heading("Transcoding results:");
    kx_log()->info("------------------");
    // The text contains file names, so it goes through logText() and a per cent sign in a name is
    // not read as a format.
    logText(KX_LOG_INFO, text);
    if (KxHalvexApp* a = app())
        a->playSound("finished.wav");
}

#include "moc_process.cpp"
