#include "transcodermain.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QTime>

#include <cmath>
#include <cstring>

#include "filemuxer/filemuxer.h"
#include "halvexapp/eventmapper.h"
#include "halvexapp/helpers.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/kxtypes.h"
#include "kxplugcore/registry.h"
#include "log.h"
#include "project/inputfile.h"
#include "project/outputfile.h"
#include "project/project.h"
#include "prompt/kxprompt.h"
#include "statusbar.h"

namespace {

constexpr double SecondsPerDay = 24.0 * 60.0 * 60.0;

// Whole seconds (truncated towards zero) as a time of day from 00:00:00, "H:mm:ss"; times
// of a day or more wrap around, negative ones count back from midnight.
QString timeOfDay(double seconds)
{
    double s = std::fmod(std::trunc(seconds), SecondsPerDay);
    if (s < 0)
        s += SecondsPerDay;
    return QTime(0, 0).addSecs(static_cast<int>(s)).toString(QStringLiteral("H:mm:ss"));
}

// The multiplexers whose modules remux elementary-stream files.
bool remuxesElementaryStreams(const char* muxer)
{
    for (const char* m : {"mpegpsmux", "mpegtsmux", "mptsmux", "mp4mux"})
        if (std::strcmp(muxer, m) == 0)
            return true;
    return false;
}

} // namespace

QString transcodeProgressText(double percent, qint64 elapsedMs, double durationSeconds,
                              const KxFramerate& rate, bool twoPass, bool secondPass)
{
    // No estimate without progress (and none from a value that is not a percentage).
    if (!(percent > 0.0) || !std::isfinite(percent))
        return QString();
    if (durationSeconds == 0.0 || !std::isfinite(durationSeconds))
        return QString();
    double elapsed = static_cast<double>(elapsedMs) / 1000.0;
    if (elapsed == 0.0)
        elapsed = 1.0;
    const double position = durationSeconds * percent / 100.0;
    const double total = elapsed * 100.0 / percent;
    const double remaining = total - elapsed;
    if (!std::isfinite(total) || !std::isfinite(position))
        return QString();
    const int64_t frames = MediaTime(position, MediaTime::TicksPerSecond).position(rate);
    const double fps = static_cast<double>(frames) / elapsed;

    QString pass;
    if (twoPass)
        pass = secondPass ? QStringLiteral(" - PASS 2") : QStringLiteral(" - PASS 1");
    return QStringLiteral("Elapsed %1, remaining %2, total: %3")
               .arg(timeOfDay(elapsed), timeOfDay(remaining), timeOfDay(total))
           + QString::asprintf(" FPS = %5.1f", fps) + pass;
}

QString transcodeProgressText(double percent, qint64 elapsedMs, const OutputFile* target,
                              bool twoPass, bool secondPass)
{
    if (!target || percent == 0.0)
        return QString();
    // The first video stream that is fed by something guides the estimate.
    const OutputStream* guide = nullptr;
    for (const OutputStream* os : *target->streams()) {
        if (os && os->type() == 1 && os->nrSources() > 0) {
            guide = os;
            break;
        }
    }
    if (!guide || !guide->source(0))
        return QString();
    return transcodeProgressText(percent, elapsedMs, target->duration().seconds(),
                                 guide->source(0)->framerate(), twoPass, secondPass);
}

TranscoderMain::TranscoderMain(const QString& pluginsDir, const QString& styleSheet, QWidget* parent,
                               Qt::WindowFlags flags)
    : QMainWindow(parent, flags), m_pluginsDir(pluginsDir)
{
    setObjectName(QStringLiteral("transcoderClass"));
    setWindowTitle(QStringLiteral("KXHalvex"));
    m_logWindow = new Log(this);
    m_mainStatusBar = new StatusBar(nullptr);
    setStatusBar(m_mainStatusBar);
    connect(m_logWindow, &Log::statusChanged, m_mainStatusBar, &StatusBar::setStatus);
    if (EventMapper* hub = eventMapper())
        hub->connectTo("2toggleLogWindow()", this, "1onToggleLogWindow()");
    if (!styleSheet.isEmpty())
        setStyleSheet(styleSheet);
    resize(1024, 720);
}

TranscoderMain::~TranscoderMain()
{
    // The log window goes first, while everything it reports to still exists.
    delete m_logWindow;
    m_logWindow = nullptr;
}

void TranscoderMain::closeEvent(QCloseEvent* event)
{
    if (m_logWindow && m_logWindow->isVisible()) {
        m_logWindow->hide();
        delete m_logWindow;
        m_logWindow = nullptr;
    }
    QMainWindow::closeEvent(event);
}

void TranscoderMain::onToggleLogWindow()
{
    if (!m_logWindow)
        return;
    if (m_logWindow->isVisible()) {
        m_logWindow->hide();
    } else {
        restoreWidgetGeometry("logWindow/size", m_logWindow);
        m_logWindow->show();
    }
}

void TranscoderMain::onTranscodeToggle(bool started)
{
    if (started) {
        transcodeTime.start();
        m_secondPass = false;
    }
}

void TranscoderMain::onTranscodeProgress(double percent)
{
    if (percent == 0.0)
        return;
    qint64 elapsedMs = 0;
    if (m_elapsedClock)
        elapsedMs = m_elapsedClock();
    else if (transcodeTime.isValid())
        elapsedMs = transcodeTime.elapsed();
    Project* prj = project();
    const QString text =
        transcodeProgressText(percent, elapsedMs, prj ? prj->target() : nullptr, m_twoPass, m_secondPass);
    if (!text.isEmpty() && m_mainStatusBar)
        m_mainStatusBar->showMessage(text, 0);
}

void TranscoderMain::elementaryMux()
{
    OutputFile* target = project()->target();
    KxEncodePipe* pipe = target ? target->encodePipe() : nullptr;
    KxMuxer* muxer = pipe ? pipe->muxer() : nullptr;
    const char* muxerName = muxer ? muxer->name() : "";
    if (!remuxesElementaryStreams(muxerName)) {
        KxPrompt::warning(this, tr("Invalid muxer"),
                          tr("Supported for mpeg and mp4 muxers only. Please select one of those in muxer tab"));
        return;
    }
    const KxModule* module = muxer->module() ? muxer->module() : kx_registry()->module(muxerName);
    FileMuxer muxDialog(QString::asprintf("Muxer: %s", module ? module->desc() : muxerName), this);

    int added = 0;
    InputFileList* files = project()->inputFiles();
    for (int i = 0; i < files->size(); ++i) {
        InputFile* file = files->at(i);
        KxAVS3plet<int> counts;
        const int total = file->nrStreamsPerType(&counts);
        if (total != 1 || (counts[1] != 1 && counts[2] != 1))
            continue;
        KxElementaryStream stream;
        stream.type = counts[1] == 1 ? 1 : 2;
        stream.name = file->filename();
        stream.text = qStringToAny(QFileInfo(anyToQString(stream.name)).fileName());
        stream.pid = 0;
        muxDialog.addStream(stream);
        ++added;
    }
    AnyDict state;
    muxer->store(state);
    muxDialog.setMuxerState(state);
    if (added > 0)
        KxPrompt::execDialog(&muxDialog, muxDialog.windowTitle());
    else
        KxPrompt::critical(this, tr("Error"),
                           tr("Only elementary streams can be muxed. Please open at least one elementary stream"));
}
