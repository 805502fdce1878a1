// The preview box's position controls, in/out points, position dialog, snapshots, zoom,
// the two preview choices and the display during a transcode.

#include <QAction>
#include <QDir>
#include <QIcon>
#include <QWheelEvent>

#include "filterholder2/filterholder2.h"
#include "halvexapp/appsettings.h"
#include "halvexapp/halvexapp.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "positionedit.h"
#include "preview.h"
#include "project/inputfile.h"
#include "kxprompt.h"
#include "qstartstop/qstartstop.h"
#include "halvexapp/qtranscoder.h"
#include "ui_preview.h"

namespace {

// Turns the box's controls into calls on the decode pipe, the zoom control and the two frame
// views. The position controls set only the slider's value and leave the seek to onSliderChanged,
// which seeks at once or, during a drag, waits for the release. The in/out buttons write to the
// start/stop filter, and onInOutPointsChanged carries a stream's points back to the slider and the
// display view. transcodingToggle saves position and zoom when a run starts and restores them when
// it ends; in between, update() and onOutputFrameUpdated() drive the display.
const char kToolButtonSheet[] =
    "QToolButton { border: 1px; }\n"
    "QToolButton:hover { border: 1px solid #cecec3; border-radius: 3px; background: #f4f4ee;}\n";

const char kScreenshotKey[] = "files/screenshot";

} // namespace

// --- seeking

void Preview::setPositionColor(const QColor& c)
{
    QPalette pal = ui->position->palette();
    pal.setColor(QPalette::WindowText, c);
    ui->position->setPalette(pal);
}

// While the handle is dragged without instant seek, only the position text follows. It turns red
// to show that the picture is still at the old frame; the seek on release turns it black again.
void Preview::onSliderChanged(int value)
{
    if (!m_pipe)
        return;
    writePosition(value);
    if (m_instantSeek || !ui->seekPos->isSliderDown())
        onSeek(value);
    else
        setPositionColor(Qt::red);
}

void Preview::onSliderReleased()
{
    // With instant seek on, the drag has already sought to each value, so the release has nothing
    // left to do.
    if (!m_instantSeek)
        onSeek(ui->seekPos->value());
}

void Preview::onSeek(int frame)
{
    // The slider's enabled state doubles as the seek lock: transcodingToggle disables it, so no
    // seek reaches the pipe while a run is reading it.
    if (!ui->seekPos->isEnabled() || !m_pipe || m_streamIndex < 0)
        return;
    m_pipe->seekFrame(frame, m_streamIndex);
    setPositionColor(Qt::black);
    // The seek changed the pipe's frame in place, so the view holds the same pointer and must be
    // told to process it again.
    updateImg();
}

void Preview::onSeekDelta(int delta)
{
    if (!ui->seekPos->isEnabled())
        return;
    // The sum is not limited here; keeping it inside the range is left to the slider.
    ui->seekPos->setValue(ui->seekPos->value() + delta);
}

void Preview::onSeekToStart()
{
    ui->seekPos->setValue(m_start);
}

void Preview::onSeekToStop()
{
    ui->seekPos->setValue(m_stop);
}

void Preview::onSetPosition()
{
    if (!m_pipe || !pipeFrame())
        return;
    PositionEdit dlg(this);
    dlg.setup(m_frameRate, static_cast<int>(m_frameCount), ui->seekPos->value(), QString());
    if (KxPrompt::execDialog(&dlg, dlg.windowTitle()) == QDialog::Accepted)
        ui->seekPos->setValue(dlg.selectedFrame());
}

// --- in/out points

void Preview::onInOutPointsChanged(InputStream* s, void*)
{
    // Changes to streams other than the previewed one are ignored.
    if (!s || s != m_current.video)
        return;
    const KxFramerate rate = s->framerate();
    m_startStopOn = s->inOutPointsEnabled();
    m_start = static_cast<int>(s->inPoint().position(rate));
    // The out point is the first frame after the range, while m_stop is the last frame inside it:
    // an in point at 0 and an out point at 100 give 0 and 99.
    m_stop = static_cast<int>(s->outPoint().position(rate)) - 1;
    ui->seekPos->startStopOn(m_startStopOn);
    ui->seekPos->setStartStop(m_start, m_stop);
    ui->display_frm->setStartStop(m_start, m_stop);
}

QStartStop* Preview::startStopSwitchedOn()
{
    // Setting a point by button also switches the filter on. Callers must still check for null,
    // which means that there is no start/stop filter.
    if (m_startStop && !m_startStop->isFilterOn())
        m_startStop->setFilterOn(true);
    return m_startStop;
}

void Preview::onSetStart()
{
    QStartStop* ss = startStopSwitchedOn();
    if (!ss)
        return;
    const int start = ui->seekPos->value();
    const int stop = ss->stop();
    // A start beyond the old stop would turn the range round, so the stop then moves to the
    // maximum: with stop 100 and the slider at 150, the range becomes 150 to max.
    ss->setStartStop(start, stop < start ? ss->max() : stop);
}

void Preview::onSetStop()
{
    QStartStop* ss = startStopSwitchedOn();
    if (!ss)
        return;
    const int stop = ui->seekPos->value();
    const int start = ss->start();
    // The mirror case of onSetStart: with start 200 and the slider at 150, the range becomes 0 to
    // 150.
    ss->setStartStop(stop < start ? 0 : start, stop);
}

void Preview::onStartStopReset()
{
    // Widens the range to the whole stream but leaves the filter switched on or off as it was.
    if (m_startStop)
        m_startStop->setStartStop(0, m_startStop->max());
}

// --- snapshots and zoom

void Preview::takeScreenshot()
{
    AppSettings* settings = appSettings();
    const QString last = settings ? settings->value(kScreenshotKey).toString() : QString();
    const QString name =
        KxPrompt::getSaveFileName(this, tr("Select png snapshot destination"), last, tr("Png files (*.png)"));
    // A cancelled dialog gives an empty name, and four characters hold no more than the bare
    // ".png".
    if (name.size() <= 4)
        return;
    if (!ui->display_frm->saveScreenshot(name)) {
        // The chosen name stays as it was stored: the user may want to pick another folder.
        KxPrompt::warning(this, tr("Snapshot not saved"),
                          tr("The snapshot could not be written to\n%1").arg(QDir::toNativeSeparators(name)));
        return;
    }
    if (settings)
        settings->setValue(kScreenshotKey, name);
}

void Preview::zoomIn()
{
    if (m_pipe)
        ui->zoom->onZoomIn();
}

void Preview::zoomOut()
{
    if (m_pipe)
        ui->zoom->onZoomOut();
}

void Preview::wheelEvent(QWheelEvent* e)
{
    // Zoom is locked during a transcode; the base class then ignores the event, so a parent widget
    // can use it.
    if (!ui->zoom->isEnabled()) {
        QWidget::wheelEvent(e);
        return;
    }
    if (e->angleDelta().y() > 0)
        ui->zoom->onZoomIn();
    else
        ui->zoom->onZoomOut();
    e->accept();
}

// --- transcoding

KxCodec* Preview::firstVideoEncoder() const
{
    return m_encodePipe ? m_encodePipe->videoEncoder(0) : nullptr;
}

void Preview::setEncoderGetOut(bool on)
{
    KxCodec* enc = firstVideoEncoder();
    if (!enc)
        return;
    try {
        enc->setParam("getOut", Any(on ? 1 : 0));
    } catch (const KxParamException&) {
        // an encoder without encoded frames for the preview: the output view stays empty
    }
}

// In/out and chapter editing needs both no running transcode and the output or crop view.
void Preview::updateTranscodeEnables()
{
    const bool editing = !m_transcoding;
    const bool outputSide = editing && m_viewMode != InputView;
    ui->setStart->setEnabled(outputSide);
    ui->setStop->setEnabled(outputSide);
    ui->resetStartStop->setEnabled(outputSide);
    ui->chapterBox->setEnabled(outputSide);
}

void Preview::transcodingToggle(bool on)
{
    // Set before anything else, because updateTranscodeEnables reads it.
    m_transcoding = on;
    const bool editing = !on;
    ui->seekPos->setEnabled(editing && m_pipe);
    ui->inaspectratio->setEnabled(editing && m_pipe && m_viewMode == InputView);
    ui->seekToStart->setEnabled(editing);
    ui->seekToStop->setEnabled(editing);
    ui->setPosition->setEnabled(editing);
    ui->cropView->setEnabled(editing);
    updateTranscodeEnables();

    KxCodec* enc = firstVideoEncoder();
    if (!on || !m_encodePipe) {
        ui->display_frm->smartRenderOn(false);
        ui->output_frm->smartRenderOn(false);
        ui->display_frm->setPreviewEnabled(true);
        ui->output_frm->hide();
        // Lets go of the transcoder's frame, which the view knows only by pointer.
        ui->output_frm->setFrame(nullptr, 1.0);
        // Back to the pipe's own frame, at the position held when the transcode started.
        if (m_pipe && m_streamIndex >= 0) {
            // Progress steps may have moved the slider. The seek that follows is explicit because
            // setting an unchanged value need not bring a change signal.
            ui->seekPos->setValue(m_savedPos);
            m_pipe->seekFrame(ui->seekPos->value(), m_streamIndex);
            if (KxFrame* f = pipeFrame())
                ui->display_frm->setFrame(f, m_aspect);
            // Cleared only after the view has been given the pipe's own frame, since until then it
            // points at m_liveFrame.
            m_liveFrame = KxFrame();
            updateImg();
            writePosition(ui->seekPos->value());
        }
        ui->zoom->setEnabled(m_pipe != nullptr);
        ui->zoom->setZoom(m_savedZoom);
        ui->display_frm->setZoom(ui->zoom->zoom());
        ui->display_frm->setCropEditing(true);
        return;
    }

    // Taken before the views are fitted, so the end of the run can restore the user's zoom.
    m_savedZoom = ui->zoom->zoom();
    bool possible = false;
    bool smart = false;
    if (enc) {
        // The running encoder is not told "getOut" from here: the transcode panel gives the
        // choice to the transcoder, which hands it to the encoder as the run starts, and the
        // encoder reads it on the worker thread from then on.
        possible = enc->getParam("previewPossible").isNumber() && enc->getParam("previewPossible").asInt() != 0;
        smart = enc->getParam("smartRenderingOn").asBool();
    }
    ui->display_frm->setPreviewEnabled(m_previewInput);
    ui->output_frm->setPreviewEnabled(m_previewInput);
    // From here on the display view shows the box's own reference to the pipe's frame
    // (processed only while the input preview is on; the shown picture is the view's own).
    if (KxFrame* f = displayFrame())
        ui->display_frm->setFrame(f, m_aspect);
    ui->display_frm->setCropEditing(false);
    ui->display_frm->smartRenderOn(smart);
    ui->output_frm->smartRenderOn(smart);
    if (m_previewOut && possible) {
        ui->output_frm->show();
        ui->display_frm->setFitOr100();
        ui->output_frm->setFitOr100();
    }
    // If the run starts at frame 1200 and ends at 5000, the box goes back to 1200.
    m_savedPos = ui->seekPos->value();
    ui->zoom->setEnabled(false);
}

void Preview::update()
{
    // Comes first: while transcoding it renews m_liveFrame, whose position is read below.
    updateImg();
    if (!m_pipe)
        return;
    if (const KxFrame* f = m_transcoding ? &m_liveFrame : pipeFrame()) {
        const int pos = static_cast<int>(qMax<int64_t>(0, f->position));
        writePosition(pos);
        if (m_previewInput) {
            // Blocked so that onSliderChanged does not take the progress step for a move by the
            // user.
            const QSignalBlocker block(ui->seekPos);
            ui->seekPos->setValue(pos);
            ui->chapterBox->setCurrFrame(pos);
        }
    }
}

void Preview::onOutputFrameUpdated(QTranscoder* t)
{
    if (!m_previewOut || !t)
        return;
    // Held until unlockFrame at the end; a return in between would leave the transcoder's frame
    // locked.
    KxFrame* frame = t->lockFrame();
    // The view is hidden here when the choice was switched on during the run; the first frame
    // after that shows it.
    if (ui->output_frm->isHidden()) {
        ui->output_frm->show();
        ui->output_frm->setFitOr100();
        if (ui->zoom->zoom() != 0) {
            m_savedZoom = ui->zoom->zoom();
            ui->display_frm->setFitOr100();
        }
    }
    // setFrame rebuilds the filter chain, so it runs only when the frame pointer changes;
    // otherwise processing the new picture is enough.
    if (frame != ui->output_frm->frame()) {
        KxCodec* enc = firstVideoEncoder();
        const Any a = enc ? enc->getParam("frameAspect") : Any();
        ui->output_frm->setFrame(frame, a.isNumber() && a.asDouble() > 0 ? a.asDouble() : 1.0);
    }
    if (frame)
        ui->output_frm->updateImg(false);
    t->unlockFrame();
}

void Preview::onPreviewInput(bool on)
{
    // Outside a run the choice is only remembered; transcodingToggle applies it at the next start.
    m_previewInput = on;
    if (m_transcoding) {
        ui->display_frm->setPreviewEnabled(on);
        ui->output_frm->setPreviewEnabled(on);
    }
}

void Preview::onPreviewOut(bool on)
{
    m_previewOut = on;
    if (!on) {
        ui->output_frm->hide();
        ui->output_frm->setFrame(nullptr, 1.0);
    }
    if (m_transcoding)
        return; // the running encoder is the transcoder's (see transcodingToggle)
    KxCodec* enc = firstVideoEncoder();
    const Any possible = enc ? enc->getParam("previewPossible") : Any();
    // An encoder that does not report "previewPossible" as a non-zero number is not told anything.
    if (possible.isNumber() && possible.asInt() != 0)
        setEncoderGetOut(on);
}

void Preview::setPreviewButton(QAction* action, bool input)
{
    QToolButton* button = input ? ui->previewInputBtn : ui->previewOutputBtn;
    button->setStyleSheet(QString::fromLatin1(kToolButtonSheet));
    ui->snapshotBtn->setStyleSheet(QString::fromLatin1(kToolButtonSheet));
    if (!action)
        return;
    // One icon holds both pictures, so the button follows the action's checked state without
    // further code.
    QIcon icon;
    icon.addFile(input ? QStringLiteral(":/icons/images/preview.png") : QStringLiteral(":/icons/images/split.png"),
                 QSize(), QIcon::Normal, QIcon::On);
    icon.addFile(input ? QStringLiteral(":/icons/images/preview_disabled.png")
                       : QStringLiteral(":/icons/images/split_disabled.png"),
                 QSize(), QIcon::Normal, QIcon::Off);
    action->setIcon(icon);
    button->setDefaultAction(action);
    button->setIcon(icon);
}

void Preview::setPreviewInputAction(QAction* action)
{
    setPreviewButton(action, true);
}

void Preview::setPreviewOutputAction(QAction* action)
{
    setPreviewButton(action, false);
}
