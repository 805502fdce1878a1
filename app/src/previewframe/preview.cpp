// The preview box: its structure, the view modes and how it follows the project model.
// Position controls, in/out points, snapshots, zoom and the transcode display are in
// preview_controls.cpp.

#include "preview.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QPalette>
#include <QResizeEvent>

#include "filterholder2/filterholder2.h"
#include "filterwidget/filterwidget.h"
#include "halvexapp/eventmapper.h"
#include "halvexapp/helpers.h"
#include "icons/kxicons.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxhelpers.h"
#include "project/project.h"
#include "qstartstop/qstartstop.h"
#include "style/kxstyle.h"
#include "ui_preview.h"

namespace {

// The slot of a stream type among a video/audio/subtitle triple; another type is reported
// and takes the video slot.
template <class T>
T*& slotOf(T*& video, T*& audio, T*& subtitle, int type)
{
    switch (type) {
    case 1: return video;
    case 2: return audio;
    case 4: return subtitle;
    default:
        kxAssertFail("..\\release\\include\\kxutil(332)", "invalid stream type");
        return video;
    }
}

QString typeWord(int type)
{
    switch (type) {
    case 1: return QStringLiteral("video");
    case 2: return QStringLiteral("audio");
    case 4: return QStringLiteral("subtitle");
    default: return QStringLiteral("other");
    }
}

QString describe(const InputStream* s)
{
    if (!s)
        return QStringLiteral("NULL");
    QString label = typeWord(s->type()) + QStringLiteral(" #%1").arg(s->number());
    const InputFile* f = s->file();
    if (s->isCloned() && f && f->cloneParent())
        label += QStringLiteral(" (%1)").arg(f->cloneParent()->cloneIndex(f) + 1);
    return QStringLiteral("%1 %2").arg(anyToQString(s->filename()), label);
}

QString describe(const OutputStream* o)
{
    if (!o)
        return QStringLiteral("NULL");
    return typeWord(o->type()) + QStringLiteral(" #%1").arg(o->number());
}

double doubleParam(KxCodec* c, const char* name, double fallback)
{
    const Any v = c ? c->getParam(name) : Any();
    return v.isNumber() ? v.asDouble() : fallback;
}

// The encoder's output picture as the "last output format" dictionary.
AnyDict outputFormat(KxCodec* enc)
{
    AnyDict d;
    d.set("w", Any(intParam(enc, "width")));
    d.set("h", Any(intParam(enc, "height")));
    d.set("aspect", Any(doubleParam(enc, "frameAspect", 0.0)));
    d.set("interlaced", Any(doubleParam(enc, "interlaced", 0.0) != 0.0 ? 1 : 0));
    return d;
}

// Keeps the display view's update suspension for a scope, restoring the former state.
class SuspendUpdates {
public:
    // Scopes may nest: onOutputStreamsChanged holds one while setInputStream opens another. The
    // inner destructor then puts back true, so the view stays suspended until the outer scope
    // ends.
    explicit SuspendUpdates(QPreviewFrame* view) : m_view(view), m_was(view->updatesSuspended())
    {
        view->setUpdatesSuspended(true);
    }
    ~SuspendUpdates() { m_view->setUpdatesSuspended(m_was); }
    SuspendUpdates(const SuspendUpdates&) = delete;
    SuspendUpdates& operator=(const SuspendUpdates&) = delete;

private:
    QPreviewFrame* m_view;
    bool m_was;
};

} // namespace

Preview::Preview(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::PreviewClass>())
{
    kxInitIcons();
    ui->setupUi(this);
    Project* proj = project();
    m_encodePipe = proj && proj->target() ? proj->target()->encodePipe() : nullptr;
    if (!m_encodePipe)
        kxAssertFail("src\\preview2(98)", "Project.target not initialized");

    for (QLabel* l : {ui->position, ui->length}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::Window, Qt::white);
        l->setPalette(pal);
        l->setAutoFillBackground(true);
    }
    ui->previewInputBtn->setStyle(KxStyle::instance());
    ui->previewOutputBtn->setStyle(KxStyle::instance());
    QList<QWidget*> seekButtons{ui->setStart, ui->seekToStart, ui->seekToStop, ui->setStop, ui->resetStartStop};
    setSegmentedStyle(seekButtons, nullptr);

    // The unique_ptr owns the holder, so it is created without a Qt parent.
    m_inputHolder = std::make_unique<FilterHolder>(nullptr);
    m_inputHolder->createVideoFilters();

    connect(ui->zoom, &ZoomWidget::zoomChanged, ui->display_frm, &QPreviewFrame::setZoom);
    connect(ui->inaspectratio, &QInAspectRatio::aspectChanged, ui->display_frm, &QPreviewFrame::setImageAspect);
    // Slots of one signal run in the order they were connected, so onSliderChanged sees a move
    // before the chapter box does. movedToChapter feeds back into the slider; that loop ends
    // because QSlider emits valueChanged only when the value changes.
    connect(ui->seekPos, &QSlider::valueChanged, this, &Preview::onSliderChanged);
    connect(ui->seekPos, &QSlider::valueChanged, ui->chapterBox, &ChapterList::setCurrFrame);
    connect(ui->seekPos, &QSlider::sliderReleased, this, &Preview::onSliderReleased);
    connect(ui->chapterBox, &ChapterList::movedToChapter, ui->seekPos, &QSlider::setValue);
    connect(ui->chapterBox, &ChapterList::chapterSet, ui->display_frm, qOverload<>(&QPreviewFrame::update));
    connect(ui->chapterBox, &ChapterList::chapterDeleted, ui->display_frm, qOverload<>(&QPreviewFrame::update));
    connect(ui->setStart, &QToolButton::clicked, this, &Preview::onSetStart);
    connect(ui->setStop, &QToolButton::clicked, this, &Preview::onSetStop);
    connect(ui->seekToStart, &QToolButton::clicked, this, &Preview::onSeekToStart);
    connect(ui->seekToStop, &QToolButton::clicked, this, &Preview::onSeekToStop);
    connect(ui->resetStartStop, &QToolButton::clicked, this, &Preview::onStartStopReset);
    connect(ui->setPosition, &QToolButton::clicked, this, &Preview::onSetPosition);
    connect(ui->snapshotBtn, &QToolButton::clicked, this, &Preview::takeScreenshot);
    connect(ui->cropView, &QCheckBox::stateChanged, this, &Preview::onCropView);
    // These connections go by signature text, so the compiler does not check them. A slot that is
    // renamed or gets other argument types must be changed here too.
    if (EventMapper* em = eventMapper()) {
        em->connectTo(SIGNAL(inputStreamChecked(InputStream*, bool)), this,
                      SLOT(onInputStreamChecked(InputStream*, bool)));
        em->connectTo(SIGNAL(outputStreamChecked(OutputStream*, bool)), this,
                      SLOT(onOutputStreamChecked(OutputStream*, bool)));
        em->connectTo(SIGNAL(outputStreamsChanged()), this, SLOT(onOutputStreamsChanged()));
        em->connectTo(SIGNAL(streamFiltersChanged(InputStream*, void*)), this,
                      SLOT(onStreamFiltersChanged(InputStream*, void*)));
        em->connectTo(SIGNAL(streamFilterParamsChanged(InputStream*, AnyDict)), this,
                      SLOT(onStreamFilterParamsChanged(InputStream*, AnyDict)));
        em->connectTo(SIGNAL(inOutPointsChanged(InputStream*, void*)), this,
                      SLOT(onInOutPointsChanged(InputStream*, void*)));
        em->connectTo(SIGNAL(outputFormatChanged(OutputStream*)), this, SLOT(onOutputFormatChanged(OutputStream*)));
        em->connectTo(SIGNAL(inputStreamChanged(InputStream*, int, void*)), this,
                      SLOT(onInputStreamParamOverriden(InputStream*, int, void*)));
    }

    ui->inaspectratio->init(false);
    ui->output_frm->hide();
    m_streamIndex = -1;
    ui->seekPos->setChapterlist(ui->chapterBox);

    m_logo = new KxLogoWidget(ui->logoFrame);
    ui->logoFrame->setMinimumSize(m_logo->size() + QSize(1, 1));
    m_logo->moveToCorner();

    ui->output_frm->setZoom(0.0);
    ui->display_frm->setScrollBars(ui->horizontalPad, ui->verticalPad);
    ui->display_frm->setShowOverlays(true);
    ui->display_frm->setCropEditing(true);
    ui->display_frm->setFocusPolicy(Qt::StrongFocus);
    ui->cropView->hide();
    ui->seekPos->setPageStep(0);
    setDecodePipe(nullptr);
}

Preview::~Preview()
{
    // The views must not keep pointing at the holder or the frames that go away with the box.
    ui->display_frm->setFilterHolder(nullptr);
    ui->display_frm->setFrame(nullptr, 1.0);
    ui->output_frm->setFrame(nullptr, 1.0);
}

void Preview::setFilterHolder(FilterHolder* holder)
{
    // The holder is not owned. setViewMode hands it to the view and takes m_startStop from it, and
    // onStreamFiltersChanged reads it too, so it has to stay alive until another holder or null is
    // set here. In input view it is just stored for the next switch to an output mode.
    m_outputHolder = holder;
    if (m_viewMode != InputView) {
        // rebind the active holder
        const int mode = m_viewMode;
        // Makes the mode look changed, so that setViewMode passes it to the view again after
        // binding the new holder.
        m_viewMode = -1;
        setViewMode(mode);
    }
}

void Preview::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (m_logo)
        m_logo->moveToCorner();
}

void Preview::setDecodePipe(KxDecodePipe* pipe)
{
    // Values tied to the former pipe go back to their defaults. The stream index becomes -1, for
    // which pipeFrame gives null, so a caller has to set the index after this call, as showStream
    // does.
    m_frameRate = 25.0;
    m_rate = KxFramerate(25.0);
    m_frameCount = 0;
    m_pipe = pipe;
    m_streamIndex = -1;
    QList<QWidget*> controls{ui->seekPos, ui->seekBtnRow, ui->setPosition, ui->position,
                             ui->length, ui->inaspectratio, ui->snapshotBtn};
    if (pipe) {
        Any v;
        pipe->getParam("instantSeek", v);
        // A pipe counts as able to seek instantly unless it answers with the number 0; a missing
        // or non-numeric answer leaves the flag true.
        m_instantSeek = !(v.isNumber() && v.asInt() == 0);
        for (QWidget* w : controls)
            w->setEnabled(true);
        setEnabled(true);
        return;
    }
    setEnabled(false);
    ui->display_frm->setFrame(nullptr, 1.0);
    for (QWidget* w : controls)
        w->setEnabled(false);
    ui->seekPos->setValue(0);
    // Written directly, because setValue(0) emits nothing when the slider already stands at 0.
    writePosition(0);
    ui->inaspectratio->reset();
    ui->inaspectratio->setEnabled(false);
    ui->zoom->setEnabled(false);
}

KxFrame* Preview::pipeFrame() const
{
    if (!m_pipe || m_streamIndex < 0)
        return nullptr;
    std::lock_guard<std::mutex> g(m_pipe->frameLock());
    return m_pipe->currentFrame(m_streamIndex);
}

// While transcoding, the pipe's current frame is assigned to m_liveFrame under the frame lock and
// the address of that member is returned. The address is thus the same for every live frame, which
// updateImg relies on. Null means no pipe, no stream or no frame.
KxFrame* Preview::displayFrame()
{
    if (!m_transcoding)
        return pipeFrame();
    if (!m_pipe || m_streamIndex < 0)
        return nullptr;
    std::lock_guard<std::mutex> g(m_pipe->frameLock());
    const KxFrame* f = m_pipe->currentFrame(m_streamIndex);
    if (!f)
        return nullptr;
    m_liveFrame = *f;
    return &m_liveFrame;
}

void Preview::updateImg()
{
    if (m_transcoding) {
        KxFrame* f = displayFrame();
        // displayFrame has already refreshed m_liveFrame, so setFrame is needed just when the view
        // still holds another frame object. With no live frame the view keeps what it has.
        if (f && ui->display_frm->frame() != f)
            ui->display_frm->setFrame(f, m_aspect);
    }
    ui->display_frm->updateImg(false);
}

void Preview::readStreamFormat()
{
    // The rate comes from a valid framerate value, else from a positive number, else it stays at
    // 25. An aspect of 0.0 stands for a stream that reports none.
    m_rate = KxFramerate(25.0);
    m_aspect = 0.0;
    if (!m_pipe || m_streamIndex < 0)
        return;
    const Any v = m_pipe->videoParam(m_streamIndex, "framerate");
    if (v.type() == Any::Framerate && v.asFramerate().isValid())
        m_rate = v.asFramerate();
    else if (v.isNumber() && v.asDouble() > 0)
        m_rate = KxFramerate(v.asDouble());
    const Any a = m_pipe->streamInfo(KX_STREAM_VIDEO, m_streamIndex).get("frameAspect");
    m_aspect = a.isNumber() ? a.asDouble() : 0.0;
    m_frameRate = m_rate.fps();
}

QString Preview::frameNumberText(int frame, const KxFramerate& rate, qint64 frameCount)
{
    KxFramerate r = rate;
    r.setDf(r.is29p() || r.is59i());
    char tc[32];
    KxTimecode(frame, r).pprint(tc, r.df());
    int digits = 1;
    // The frame number is zero-padded to the width of the frame count: 250 passes the limits 10
    // and 100, giving three digits, so frame 7 reads 007. The limit is 64-bit because it can grow
    // beyond an int.
    for (qint64 limit = 10; digits < 10 && frameCount >= limit; limit *= 10)
        ++digits;
    if (digits > 9)
        return QString::asprintf("[<b>%d</b>] %s", frame, tc);
    return QString::asprintf("[<b>%.*d</b>] %s", digits, frame, tc);
}

QString Preview::frameNumberText(int frame, const KxFramerate& rate) const
{
    return frameNumberText(frame, rate, m_frameCount);
}

void Preview::writePosition(int frame)
{
    ui->position->setText(frameNumberText(frame, m_rate));
}

void Preview::writeLength()
{
    KxFramerate r = m_rate;
    r.setDf(r.is29p() || r.is59i());
    char tc[32];
    const qint64 last = m_frameCount - 1;
    KxTimecode(last, r).pprint(tc, r.df());
    ui->length->setText(QString::asprintf("[<b>%lld</b>] %s", static_cast<long long>(last), tc));
}

void Preview::setSliderRange()
{
    // setRange pulls the value into the new range and would emit valueChanged like a real move.
    // With signals blocked nobody hears of it, so both callers set the slider value and write the
    // position label afterwards.
    const QSignalBlocker block(ui->seekPos);
    ui->seekPos->setEnabled(false);
    ui->seekPos->setRange(0, static_cast<int>(qMax<qint64>(0, m_frameCount - 1)));
    ui->seekPos->setEnabled(!m_transcoding);
}

void Preview::setViewMode(int mode)
{
    // A request for an output mode can end in another one: without an active cropper, CropView
    // falls back to OutputView. Callers have to read m_viewMode afterwards instead of relying on
    // the mode they passed.
    FilterHolder* holder = mode == InputView ? m_inputHolder.get() : m_outputHolder;
    m_startStop = holder ? qobject_cast<QStartStop*>(holder->findFilter("startstop")) : nullptr;
    ui->display_frm->setFilterHolder(holder);
    if (mode != InputView) {
        FilterWidget* cropper = holder ? holder->findFilter("cropper") : nullptr;
        if (cropper && cropper->isFilterOn()) {
            ui->cropView->show();
        } else {
            const QSignalBlocker block(ui->cropView);
            ui->cropView->hide();
            ui->cropView->setChecked(false);
            mode = OutputView;
        }
    } else {
        const QSignalBlocker block(ui->cropView);
        ui->cropView->hide();
        ui->cropView->setChecked(false);
    }
    if (mode != m_viewMode) {
        m_viewMode = mode;
        ui->display_frm->setViewMode(mode);
    }
    updateTranscodeEnables();
}

void Preview::setInputStream(InputStream* s, int mode)
{
    // The same stream in the same mode just needs its picture updated; a full pass would also
    // reset the chapter list. The same stream in another mode does go through, which is how
    // onCropView switches.
    if (s && s == m_current.video && mode == m_viewMode) {
        ui->display_frm->updateImg(false);
        return;
    }
    // The state has to be saved first: saveViewState reads the slider, the zoom, the chapter box
    // and m_viewMode, which still belong to the old stream here and are overwritten by showStream.
    if (m_current.video)
        saveViewState(m_current.video);
    m_current.video = s;
    if (!s) {
        setDecodePipe(nullptr);
        return;
    }
    bool shown;
    {
        // The scope ends before updateImg, so the picture is updated once, after the suspension is
        // lifted.
        SuspendUpdates suspend(ui->display_frm);
        shown = showStream(s, mode);
    }
    if (shown)
        updateImg();
}

// Binds the view to the stream in a fixed order: mode and filters, pipe, first frame, picture
// format, slider range, chapters and last the saved view state. False means that no frame could be
// had; the caller then leaves the picture alone.
bool Preview::showStream(InputStream* s, int mode)
{
    setViewMode(mode);
    if (m_viewMode == InputView) {
        const bool was = m_inputHolder->setQuiet(true);
        m_inputHolder->setInputStream(s);
        m_inputHolder->setQuiet(was);
    }
    if (s->decodePipe() != m_pipe)
        setDecodePipe(s->decodePipe());
    // Set after setDecodePipe, which resets the index to -1.
    m_streamIndex = s->number();
    if (!m_pipe)
        return false;

    // A stream may have no current frame yet, so it is enabled and one frame decoded. The two
    // calls report failure in opposite ways: enableStream with 0, decodeFrame with anything but 0.
    KxFrame* frame = pipeFrame();
    if (!frame) {
        if (m_pipe->enableStream(KX_STREAM_VIDEO, m_streamIndex) == 0) {
            kxAssertFail("src\\preview2(992)", "enableStream failed");
            return false;
        }
        if (m_pipe->decodeFrame(m_streamIndex) != 0) {
            kxAssertFail("src\\preview2(997)", "decodeFrame failed");
            return false;
        }
        frame = pipeFrame();
        if (!frame) {
            kxAssertFail("src\\preview2(1002)", "no current frame");
            return false;
        }
    }
    AnyDict info;
    m_pipe->streamInfo(KX_STREAM_VIDEO, m_streamIndex, info);
    if (info.empty())
        kxAssertFail("src\\preview2(1010)", "empty stream information");
    readStreamFormat();
    const double aspect = m_aspect;
    ui->display_frm->setFrame(frame, aspect);

    // In output modes the picture takes the encoder's size and aspect, so the aspect control is
    // disabled. m_lastFormat records what was applied and lets applyOutputFormat skip an unchanged
    // format.
    if (m_viewMode != InputView && m_checked.video) {
        KxCodec* enc = m_checked.video->encoder();
        m_lastFormat = outputFormat(enc);
        const int w = m_lastFormat.get("w").asInt(), h = m_lastFormat.get("h").asInt();
        ui->display_frm->setTargetSize(QSize(w, h), m_lastFormat.get("aspect").asDouble(),
                                       m_lastFormat.get("interlaced").asBool());
        ui->inaspectratio->setAspect(m_lastFormat.get("aspect").asDouble(), w, h);
        ui->inaspectratio->setEnabled(false);
    } else {
        ui->display_frm->setTargetSize(QSize());
        ui->inaspectratio->setEnabled(!m_transcoding);
        ui->inaspectratio->setAspect(aspect, frame->width(0), frame->height(0));
    }

    m_frameCount = info.get("frames").isNumber() ? info.get("frames").asInt64() : 0;
    // The range must be set before the value, or the slider would clamp the position to the former
    // stream's range. A stream without a frame count gets the range 0 to 0.
    setSliderRange();
    ui->seekPos->setValue(static_cast<int>(qMax<int64_t>(0, frame->position)));
    ui->zoom->setEnabled(!m_transcoding);
    writePosition(ui->seekPos->value());
    writeLength();
    // reset drops all points, so it has to come before restoreViewState, which puts the stream's
    // points in.
    ui->chapterBox->reset(static_cast<int>(m_frameCount), m_rate);

    restoreViewState(s);
    return true;
}

void Preview::saveViewState(InputStream* s)
{
    if (!s)
        return;
    // In input view restoreViewState empties the chapter box, so storing its content there would
    // wipe the stream's chapter points.
    if (m_viewMode != InputView) {
        AnyVector points;
        ui->chapterBox->points(points);
        s->setChapterPoints(points);
    }
    // The stored state is extended, not rebuilt, so the zoom of the other mode survives: crop view
    // keeps its zoom under its own key.
    AnyDict state = s->viewState("preview");
    state.set("seekPos", Any(ui->seekPos->value()));
    state.set(m_viewMode == CropView ? "cropzoom" : "zoom", Any(ui->zoom->zoom()));
    double r = 0;
    int w = 0, h = 0;
    ui->inaspectratio->aspect(r, w, h);
    state.set("inAspectR", Any(r));
    state.set("inAspectW", Any(w));
    state.set("inAspectH", Any(h));
    s->setViewState("preview", state);
}

void Preview::restoreViewState(InputStream* s)
{
    const AnyDict state = s->viewState("preview");
    // With nothing saved, crop view starts at zoom 0.0. The other modes let the view pick its zoom
    // and copy the result to the zoom control, blocked so that zoomChanged does not send it back.
    if (state.empty()) {
        if (m_viewMode == CropView) {
            ui->zoom->setZoom(0.0);
            ui->display_frm->setZoom(ui->zoom->zoom());
        } else {
            ui->display_frm->setFitOr100();
            const QSignalBlocker block(ui->zoom);
            ui->zoom->setZoom(ui->display_frm->zoom(true));
        }
    } else {
        if (state.get("seekPos").isNumber())
            ui->seekPos->setValue(state.get("seekPos").asInt());
        if (m_viewMode == InputView && state.get("inAspectR").isNumber())
            ui->inaspectratio->setAspect(state.get("inAspectR").asDouble(),
                                         state.get("inAspectW").isNumber() ? state.get("inAspectW").asInt() : 0,
                                         state.get("inAspectH").isNumber() ? state.get("inAspectH").asInt() : 0);
        const Any& z = state.get(m_viewMode == CropView ? "cropzoom" : "zoom");
        const double zoom = z.type() == Any::Double ? z.asDouble() : 0.0;
        ui->zoom->setZoom(zoom);
        ui->display_frm->setZoom(ui->zoom->zoom());
    }
    if (m_viewMode != InputView) {
        ui->chapterBox->setEnabled(!m_transcoding);
        ui->chapterBox->setChapterPts(s->chapterPoints());
    } else {
        ui->chapterBox->setChapterPts(AnyVector());
        ui->chapterBox->setEnabled(false);
    }
    onInOutPointsChanged(s, nullptr);
}

void Preview::onCropView()
{
    // A switch starts when the box disagrees with the mode: checked in output view or unchecked in
    // crop view. Everything else returns, including changes made while the box is hidden.
    if (!ui->cropView->isVisible() || m_viewMode == InputView)
        return;
    int mode;
    if (!ui->cropView->isChecked() && m_viewMode == CropView)
        mode = OutputView;
    else if (ui->cropView->isChecked() && m_viewMode == OutputView)
        mode = CropView;
    else
        return;
    setInputStream(m_current.video, mode);
    // The mode is read back from m_viewMode because setViewMode may have fallen back to output
    // view.
    if (EventMapper* em = eventMapper())
        emit em->cropViewToggled(m_viewMode == CropView);
}

void Preview::reapplyInputFilters()
{
    InputStream* s = m_current.video;
    if (!s)
        return;
    // The quiet flag gets its former value back, not false, in case it was already set. The view
    // is told once, after the whole state has been loaded.
    const bool was = m_inputHolder->setQuiet(true);
    m_inputHolder->setFilterState(s->filters());
    m_inputHolder->setQuiet(was);
    ui->display_frm->filtersChanged();
}

void Preview::onInputStreamChecked(InputStream* s, bool on)
{
    QElapsedTimer timer;
    timer.start();
    qDebug().noquote() << "-> Preview::onInputStreamChecked" << describe(s) << on;
    if (s) {
        const int type = s->type();
        InputStream* taken = on ? s : nullptr;
        if (type == KX_STREAM_AUDIO) {
            m_current.audio = taken;
        } else if (type == KX_STREAM_VIDEO) {
            setInputStream(taken, InputView);
        } else if (type == KX_STREAM_SUBPIC) {
            // Subtitles affect the picture here in input view alone. For a text subtitle the
            // stream's filters are loaded again; a bitmap one just needs the picture updated.
            if (m_viewMode == InputView && m_current.video) {
                if (s->subtitleType() == KX_SUBTITLE_TEXT)
                    reapplyInputFilters();
                else if (s->subtitleType() == KX_SUBTITLE_BITMAP)
                    updateImg();
            }
        } else {
            slotOf(m_current.video, m_current.audio, m_current.subtitle, type);
        }
    }
    qDebug().noquote() << "<- Preview::onInputStreamChecked done" << describe(s) << timer.elapsed() << "ms";
}

void Preview::onOutputStreamChecked(OutputStream* o, bool on)
{
    QElapsedTimer timer;
    timer.start();
    qDebug().noquote() << "-> Preview::onOutputStreamChecked" << describe(o) << on;
    if (o) {
        // slotOf returns a reference, so this writes the m_checked member itself. It must happen
        // before setInputStream, because showStream reads the output format from the encoder of
        // m_checked.video.
        slotOf(m_checked.video, m_checked.audio, m_checked.subtitle, o->type()) = on ? o : nullptr;
        if (o->type() == KX_STREAM_VIDEO) {
            InputStream* q = o->nrSources() > 0 ? o->source(0) : nullptr;
            if (on && q) {
                // The first source and the first overlay count. With no overlay, subpicOverlay of
                // the source becomes -1 if its file has subpicture streams; a bitmap overlay puts
                // its number there, and a text overlay leaves the parameter alone.
                InputStream* overlay = o->nrOverlays() > 0 ? o->overlay(0) : nullptr;
                if (!overlay) {
                    if (q->file() && q->file()->nrStreams(KX_STREAM_SUBPIC) > 0)
                        q->setParam("subpicOverlay", Any(-1));
                } else if (overlay->type() != KX_STREAM_SUBPIC) {
                    kxAssertFail("src\\preview2(840)", "overlay is not a subtitle stream");
                } else if (overlay->subtitleType() == KX_SUBTITLE_BITMAP) {
                    q->setParam("subpicOverlay", Any(overlay->number()));
                }
            }
            setInputStream(on ? q : nullptr, OutputView);
        }
    }
    qDebug().noquote() << "<- Preview::onOutputStreamChecked done" << describe(o) << timer.elapsed() << "ms";
}

void Preview::onOutputStreamsChanged()
{
    if (m_viewMode == InputView)
        return;
    Project* proj = project();
    OutputStream* checked = proj ? proj->selection().checked.video : nullptr;
    if (checked) {
        // An empty format differs from whatever outputFormat returns, so onOutputFormatChanged
        // below applies the format even when setInputStream finds the same stream and mode and
        // returns early. If showStream ran, it has filled m_lastFormat again and an equal format
        // is skipped.
        m_lastFormat.clear();
        {
            SuspendUpdates suspend(ui->display_frm);
            onOutputStreamChecked(checked, true);
            onOutputFormatChanged(nullptr);
        }
        updateImg();
        return;
    }
    OutputFile* target = proj ? proj->target() : nullptr;
    // Nothing is checked now: the box is emptied if the stream it followed is no longer among the
    // target's streams. That stream is looked up by its address and not accessed.
    if (m_checked.video && (!target || target->streams()->indexOf(m_checked.video) < 0)) {
        m_checked.video = nullptr;
        setInputStream(nullptr, OutputView);
    }
}

void Preview::applyOutputFormat(OutputStream* os)
{
    KxCodec* enc = os->encoder();
    AnyDict format;
    {
        SuspendUpdates suspend(ui->display_frm);
        format = outputFormat(enc);
        if (format == m_lastFormat)
            return;
        const int w = format.get("w").asInt(), h = format.get("h").asInt();
        const double aspect = format.get("aspect").asDouble();
        ui->display_frm->setTargetSize(QSize(w, h), aspect, format.get("interlaced").asBool());
        ui->inaspectratio->setAspect(aspect, w, h);
        ui->display_frm->setImageAspect(aspect);
        ui->display_frm->filtersChanged();
        m_lastFormat = format;
    }
    updateImg();
}

void Preview::onOutputFormatChanged(OutputStream*)
{
    // The argument is unused: whichever stream changed, the checked one is compared with
    // m_lastFormat. This is why onOutputStreamsChanged can pass null.
    if (m_viewMode == InputView || !m_checked.video)
        return;
    applyOutputFormat(m_checked.video);
}

void Preview::onStreamFiltersChanged(InputStream* s, void*)
{
    if (!s || s != m_current.video)
        return;
    FilterWidget* cropper = m_outputHolder ? m_outputHolder->findFilter("cropper") : nullptr;
    const bool cropOn = cropper && cropper->isFilterOn();
    if (m_viewMode == OutputView) {
        ui->cropView->setVisible(cropOn);
    } else if (m_viewMode == CropView && !cropOn) {
        // Unchecking must come before hiding, because onCropView ignores a box that is not visible
        // and the view would stay in crop mode.
        ui->cropView->setChecked(false); // back to output view through onCropView
        ui->cropView->hide();
    }
    ui->display_frm->filtersChanged();
}

void Preview::onStreamFilterParamsChanged(InputStream* s, AnyDict params)
{
    if (!s || s != m_current.video || m_viewMode != OutputView)
        return;
    ui->display_frm->applyFilterParams(params);
}

bool Preview::readFrameCount()
{
    // A current frame proves that the pipe and the stream index are set, so m_pipe can be used
    // below.
    if (!pipeFrame()) {
        kxAssertFail("src\\preview2(1249)", "no current frame");
        return false;
    }
    m_frameCount = m_pipe->nrFrames(m_streamIndex);
    const int pos = ui->seekPos->value();
    setSliderRange();
    ui->seekPos->setValue(pos);
    readStreamFormat();
    // When 250 frames shrink to 200, a slider at 240 has moved to 199 with its signals blocked.
    // setValue(240) is then clamped to 199 and emits nothing, so the label is written directly.
    writePosition(ui->seekPos->value());
    writeLength();
    ui->chapterBox->reset(static_cast<int>(m_frameCount), m_rate);
    return true;
}

void Preview::onInputStreamParamOverriden(InputStream* s, int, void* paramName)
{
    if (!s || !m_current.video)
        return;
    // The change counts when it touches what is shown: in input view the current stream of that
    // type, in output modes a source of the checked output stream of that type.
    if (m_viewMode == InputView) {
        InputStream* cur = slotOf(m_current.video, m_current.audio, m_current.subtitle, s->type());
        if (s != cur)
            return;
    } else {
        OutputStream* o = slotOf(m_checked.video, m_checked.audio, m_checked.subtitle, s->type());
        if (!o || !o->sources().find(s))
            return;
    }
    // The name arrives as a C string behind a void pointer; null becomes an empty name, which
    // matches no branch.
    const QByteArray name(paramName ? static_cast<const char*>(paramName) : "");
    if (name == "FOURCC") {
        ui->display_frm->filtersChanged();
    } else if (name == "frameAspect") {
        if (m_viewMode == InputView) {
            const Any a = s->param("frameAspect");
            if (a.isNumber())
                ui->inaspectratio->setAspect(a.asDouble(), 0, 0);
        }
    } else if (name == "framerate" || name == "duration") {
        // Both parameters can alter the frame count, so the slider range, labels and chapter list
        // are renewed first, and the picture is updated if that worked.
        if (m_pipe && readFrameCount())
            updateImg();
    } else if (name == "text_subpic_framerate" || name == "text_subpic_encoding") {
        if (m_viewMode == InputView)
            reapplyInputFilters();
    }
}

#include "moc_preview.cpp"
