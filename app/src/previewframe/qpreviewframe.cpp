// The frame view's processing side: the engine pipe, the filter chain for each view
// mode, processing a source frame into the shown image, and snapshots.

#include "qpreviewframe.h"

#include <cmath>
#include <vector>

#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/filterchain.h"
#include "kxplugcore/log.h"
#include "kxplugcore/process.h"
#include "kxplugcore/registry.h"

namespace {

// Runs a source frame through a "vprocess" filter chain and wraps the result, a 32-bit picture at
// display size, in a QImage. setFrame and filtersChanged read the holder's filter state and
// rebuild the chain with _setupFilters, then updateImg pushes the frame through it;
// applyFilterParams changes a filter in the existing chain without a rebuild. m_mutex guards the
// display chain and the image. updateImg and deleteImage take it themselves, so callers release it
// first. saveScreenshot builds a chain of its own and leaves the displayed picture alone.
constexpr uint32_t kFourccBGRA = 0x41524742; // "BGRA"
constexpr uint32_t kFourccBGR4 = 0x34524742; // "BGR4"

// A missing entry or one of another type reads as an empty dictionary, so callers can ask for
// "_on" without checking first. The result refers into `d` and must not outlive the entry.
const AnyDict& dictOf(const AnyDict& d, const char* key)
{
    const Any& v = d.get(key);
    return v.type() == Any::Dict ? v.asDict() : AnyDict::null();
}

int padValue(const AnyDict& cropper, const char* key)
{
    const Any& v = cropper.get(key);
    return v.type() == Any::Int32 ? v.asInt() : 0;
}

bool cropperPadding(const AnyDict& cropper)
{
    // One non-zero side is enough.
    return padValue(cropper, "padTop") != 0 || padValue(cropper, "padLeft") != 0 ||
           padValue(cropper, "padRight") != 0 || padValue(cropper, "padBottom") != 0;
}

// A null codec gives null, as does a codec that is no process pipe, so one check covers both.
KxProcessPipe* asPipe(KxCodec* c)
{
    return dynamic_cast<KxProcessPipe*>(c);
}

// "_previewMode" on a filter that may not know it.
void setPreviewMode(KxCodec* c)
{
    try {
        c->setParam("_previewMode", Any(1));
    } catch (const KxParamException&) {
    }
}

void setInt(KxCodec* c, const char* name, int v)
{
    c->setParam(name, Any(v));
}

} // namespace

QPreviewFrame::QPreviewFrame(QWidget* parent, Qt::WindowFlags flags)
    : QLabel(parent, flags), m_pipe(kx_registry()->newCodec("vprocess"))
{
    if (m_pipe) {
        m_pipe->init();
        m_pipe->open();
    } else {
        // The widget lives on without a pipe: asPipe then gives null, and the processing methods
        // return early.
        kxAssertFail("previewframe", "no \"vprocess\" module");
    }
    m_pattern = new PatternSrv(this);
    connect(m_pattern, &PatternSrv::changed, this, qOverload<>(&QWidget::update));
    // Queued, so that a doUpdate emitted on another thread is handled later in the widget's own
    // thread, where repainting is allowed.
    connect(this, &QPreviewFrame::doUpdate, this, &QPreviewFrame::_onDoUpdate, Qt::QueuedConnection);
}

QPreviewFrame::~QPreviewFrame()
{
    QMutexLocker lock(&m_mutex);
    // The image only wraps the pipe's output buffer, so it goes before the pipe is closed.
    delete m_image;
    m_image = nullptr;
    if (m_pipe)
        m_pipe->close();
}

void QPreviewFrame::setViewMode(int mode)
{
    if (mode != m_viewMode)
        m_lastState.clear();
    m_viewMode = mode;
}

void QPreviewFrame::setTargetSize(const QSize& size, double frameAspect, bool interlaced)
{
    m_targetWidth = std::max(0, size.width());
    m_targetHeight = std::max(0, size.height());
    // 0 stands for "no aspect given" and makes targetAspect fall back to the shape of the size.
    // Infinite, NaN and non-positive values end up here too.
    m_targetAspect = std::isfinite(frameAspect) && frameAspect > 0 && m_targetWidth > 0 ? frameAspect : 0.0;
    m_targetInterlaced = interlaced && m_targetWidth > 0;
}

double QPreviewFrame::targetAspect() const
{
    if (m_targetAspect > 0)
        return m_targetAspect;
    const QSize t = targetSize();
    // A 720x576 target without an aspect of its own gives 1.25; without any size the result is 0.
    return t.height() > 0 ? double(t.width()) / t.height() : 0.0;
}

KxFrame QPreviewFrame::chainInput() const
{
    KxFrame in = *m_frame; // a new reference: the source frame itself is not touched
    // The aspect given to setFrame travels with the pushed frame, 0 when it is unknown. Callers
    // have checked that m_frame is set.
    in.setDisplayAspect(m_frameAspect);
    return in;
}

QSize QPreviewFrame::targetSize() const
{
    // The set output size counts only in the output view; the input and crop views work at the
    // source's size.
    if (m_viewMode == OutputView && m_targetWidth > 0 && m_targetHeight > 0)
        return QSize(m_targetWidth, m_targetHeight);
    if (!m_frame)
        return QSize(0, 0);
    return QSize(m_frame->width(0), m_frame->height(0));
}

bool QPreviewFrame::hasPadding() const
{
    // Looks at the state last read from the holder, not at the holder itself.
    return cropperPadding(dictOf(m_filterState, "cropper"));
}

QImage QPreviewFrame::image() const
{
    QMutexLocker lock(&m_mutex);
    // A deep copy, because the next processing run writes into the buffer that m_image wraps.
    return m_image ? m_image->copy() : QImage();
}

bool QPreviewFrame::hasImage() const
{
    QMutexLocker lock(&m_mutex);
    return m_image != nullptr;
}

void QPreviewFrame::deleteImage()
{
    QMutexLocker lock(&m_mutex);
    delete m_image;
    m_image = nullptr;
}

void QPreviewFrame::readFilterState()
{
    // Emptied first, so that a view without a holder shows the plain source.
    m_filterState = FiltersState();
    if (m_holder)
        m_holder->getState(m_filterState, true);
}

// Builds the chain in a fixed order: flip, front custom filters, crop, deinterlace, other filters,
// output size, remaining custom filters, display size. `w` and `h` carry the picture size from
// step to step. A caller passing the display pipe holds m_mutex; the snapshot passes its own pipe
// and a null `cropRect`.
void QPreviewFrame::_setupFilters(const FiltersState& state, KxFrame* frame, KxCodec* codec, int outWidth,
                                  int outHeight, KxRect* cropRect)
{
    KxProcessPipe* pipe = asPipe(codec);
    if (cropRect)
        kx_dbg()->log(KX_DBG_VERBOSE, "QPreviewFrame::_setupFilters frame %p %dx%d", static_cast<void*>(frame),
                      outWidth, outHeight);
    // An unchanged state is only logged. The rebuild still goes on, as the frame may be a
    // different one.
    if (!m_lastState.empty() && m_lastState == static_cast<const AnyDict&>(state) && outWidth == m_lastWidth &&
        outHeight == m_lastHeight)
        kx_dbg()->log(KX_DBG_VERBOSE, "filters state not changed");
    m_lastState = state;
    m_lastWidth = outWidth;
    m_lastHeight = outHeight;

    if (!pipe)
        return;
    // Done before the frame check, so a null frame leaves a closed, empty chain.
    pipe->close();
    pipe->clearFilters();
    if (!frame)
        return;

    std::vector<KxCodec*> pre, post;
    makeCustomFilters(state, pre, post);

    // A working copy: the insert steps remove the entries they have handled, and
    // insertOtherFilters treats whatever is left as further filters.
    AnyDict work = state;
    int w = frame->width(0);
    int h = frame->height(0);
    if (!work.empty()) {
        insertFlipper(pipe, work);
        insertPreFilters(pipe, pre);
        insertCropper(pipe, work, w, h, cropRect);
        insertDeinterlacer(pipe, work, frame, h);
        // These were already created by makeCustomFilters, so the general loop must not meet them.
        work.remove("customFilters");
        insertOtherFilters(pipe, work);
    }

    for (KxCodec* c : pre) // a state without entries leaves them unused
        delete c;
    pre.clear();

    // Outside the state check, because the picture needs its output and display size even without
    // filters.
    insertOutputScaler(pipe, frame, post, w, h);
    insertPostFilters(pipe, post);
    insertDisplayScaler(pipe, frame, w, h, outWidth, outHeight);
    if (pipe->open() != 0)
        kxAssertFail("src\\previewframe(569)", nullptr);
}

// Custom filters, split into those before and those after the built-in ones, in the
// engine's chain order (the order the transcode uses).
void QPreviewFrame::makeCustomFilters(const FiltersState& state, std::vector<KxCodec*>& pre,
                                      std::vector<KxCodec*>& post)
{
    for (const KxChainEntry& e : kxFilterChain(state)) {
        // Built-in filters have insert steps of their own.
        if (e.place == KxChainEntry::Builtin)
            continue;
        KxCodec* c = kx_registry()->newCodec(e.module.c_str());
        if (!c) {
            kx_log()->error("Can not restore filter %s, non existent filter", e.module.c_str());
            continue;
        }
        c->init();
        // A filter that rejects its stored state is dropped with a log line, and the rest of the
        // chain is still built.
        if (c->restore(e.state) != 0) {
            kx_log()->error("Can not restore filter %s from state dict", e.module.c_str());
            delete c;
            continue;
        }
        (e.place == KxChainEntry::Front ? pre : post).push_back(c);
    }
}

// Flip.
void QPreviewFrame::insertFlipper(KxProcessPipe* pipe, AnyDict& work)
{
    const AnyDict& flip = dictOf(work, "flipper");
    if (flip.get("_on").asBool()) {
        if (KxCodec* c = kx_registry()->newCodec("flipper")) {
            c->init();
            c->restore(flip);
            pipe->insertFilter(c, -1);
        }
    }
    // `flip` refers into `work`, so the entry can go only after the restore.
    work.remove("flipper");
}

// Custom filters before the built-in ones.
void QPreviewFrame::insertPreFilters(KxProcessPipe* pipe, std::vector<KxCodec*>& pre)
{
    for (KxCodec* c : pre) {
        setPreviewMode(c);
        pipe->insertFilter(c, -1);
    }
    // Emptied so that the clean-up loop in _setupFilters does not delete filters the pipe now
    // uses.
    pre.clear();
}

// Cropper: run in the output view, or anywhere when it adds borders; otherwise its box is
// shown as a frame over the whole picture. `w` and `h` become the size it gives.
void QPreviewFrame::insertCropper(KxProcessPipe* pipe, AnyDict& work, int& w, int& h, KxRect* cropRect)
{
    const AnyDict cropper = dictOf(work, "cropper");
    const bool cropOn = cropper.get("_on").asBool();
    const bool padding = cropperPadding(cropper);
    if (cropRect) {
        const Any& box = cropper.get("cropBox");
        // A right edge one less than the left marks an empty box. There is no frame to draw when
        // the crop is off or when the cropper itself runs, because of borders or in the output
        // view.
        if (!cropOn || padding || m_viewMode == OutputView || box.type() != Any::Rect) {
            cropRect->right = cropRect->left - 1;
            cropRect->bottom = cropRect->top - 1;
        } else {
            // The edges are inclusive: a box at left 10 with width 100 ends at 109.
            const KxRect& b = box.asRect();
            *cropRect = KxRect(b.left, b.top, b.left + b.width() - 1, b.top + b.height() - 1);
        }
    }
    if (cropOn && (padding || m_viewMode == OutputView)) {
        if (KxCodec* c = kx_registry()->newCodec("cropper")) {
            c->init();
            setInt(c, "inputWidth", w);
            setInt(c, "inputHeight", h);
            const Any& aspect = cropper.get("inFrameAspect");
            if (aspect.isValid())
                c->setParam("inputFrameAspect", aspect);
            c->restore(cropper);
            // Read after the restore, when the cropper knows its box; the later steps must
            // calculate with the cropped size.
            w = intParam(c, "outputWidth");
            h = intParam(c, "outputHeight");
            pipe->insertFilter(c, -1);
        }
    }
    work.remove("cropper");
}

// Deinterlacer; half size halves the height (even for 4:2:0 pictures).
void QPreviewFrame::insertDeinterlacer(KxProcessPipe* pipe, AnyDict& work, KxFrame* frame, int& h)
{
    const AnyDict& dei = dictOf(work, "deinterlace");
    if (dei.get("_on").asBool()) {
        if (KxCodec* c = kx_registry()->newCodec("deinterlace")) {
            c->init();
            c->restore(dei);
            if (c->getParam("half_size").asBool()) {
                // In 4:2:0 two lines share one chroma line, so the halved height is made even: 486
                // gives 243, then 242.
                h /= 2;
                if (frame->is420())
                    h &= ~1;
            }
            pipe->insertFilter(c, -1);
        }
    }
    work.remove("deinterlace");
}

// Every other switched-on filter, only in the output view.
void QPreviewFrame::insertOtherFilters(KxProcessPipe* pipe, const AnyDict& work)
{
    // The input and crop views stop at the flip, front custom, crop and deinterlace steps.
    if (m_viewMode != OutputView)
        return;
    for (const auto& [key, value] : work) {
        if (value.type() != Any::Dict || !value.asDict().get("_on").asBool())
            continue;
        KxCodec* c = kx_registry()->newCodec(key.c_str());
        // A key that names no filter module is passed over without a message.
        if (!c)
            continue;
        c->init();
        c->restore(value.asDict());
        pipe->insertFilter(c, -1);
    }
}

// The output size before the filters that work on the encoded picture. With an output size
// set, the picture is brought to it the way the encoder brings it (fitted between black bars
// when its shape differs), so the view shows what is written. `w` and `h` become that size.
void QPreviewFrame::insertOutputScaler(KxProcessPipe* pipe, KxFrame* frame, const std::vector<KxCodec*>& post, int& w,
                                       int& h)
{
    const QSize target = targetSize();
    const bool outputFrame = m_viewMode == OutputView && m_targetWidth > 0 && m_targetHeight > 0;
    // Without a set output size, scaling is needed only when filters follow that expect the full
    // picture: a 1920x1080 source cropped to 1920x800 is brought back to 1920x1080 for them. With
    // none following, the display scaler does the whole job.
    if (m_viewMode == OutputView && (outputFrame || ((w != target.width() || h != target.height()) && !post.empty()))) {
        if (KxCodec* c = kx_registry()->newCodec("scaler")) {
            c->init();
            setInt(c, "outWidth", target.width());
            setInt(c, "outHeight", target.height());
            // Keeps the source's pixel format; the change to BGRA is left to the display scaler.
            setInt(c, "FOURCC", static_cast<int>(frame->four_cc()));
            if (outputFrame) {
                c->setParam("frameAspect", Any(targetAspect()));
                setInt(c, "interlaced", m_targetInterlaced ? 1 : 0);
            }
            pipe->insertFilter(c, -1);
            w = target.width();
            h = target.height();
        }
    }
}

// Custom filters after the built-in ones; the crop view leaves them out.
void QPreviewFrame::insertPostFilters(KxProcessPipe* pipe, std::vector<KxCodec*>& post)
{
    for (KxCodec* c : post) {
        if (m_viewMode == CropView) {
            // Not handed to the pipe, so it has to be deleted here.
            delete c;
            continue;
        }
        setPreviewMode(c);
        pipe->insertFilter(c, -1);
    }
    post.clear();
}

// The display picture: 32-bit BGRA at the display size.
void QPreviewFrame::insertDisplayScaler(KxProcessPipe* pipe, KxFrame* frame, int w, int h, int outWidth, int outHeight)
{
    const uint32_t fourcc = frame->four_cc();
    // A picture of the right size still needs the scaler when its format is not 32-bit, because
    // updateImg reads the result as 32-bit pixels.
    if (!(w == outWidth && h == outHeight && (fourcc == kFourccBGR4 || fourcc == kFourccBGRA))) {
        if (KxCodec* c = kx_registry()->newCodec("scaler")) {
            c->init();
            setInt(c, "outWidth", outWidth);
            setInt(c, "outHeight", outHeight);
            setInt(c, "FOURCC", static_cast<int>(kFourccBGRA));
            pipe->insertFilter(c, -1);
        }
    }
}

void QPreviewFrame::filtersChanged()
{
    bool paddingBefore;
    {
        QMutexLocker lock(&m_mutex);
        // Read before the state is renewed, to compare with the new state at the end.
        paddingBefore = hasPadding();
        readFilterState();
        const int width = m_frame ? displayWidth() : 0;
        const int height = m_frame ? displayHeight() : 0;
        _setupFilters(m_filterState, m_frame, m_pipe.get(), width, height, &m_cropRect);
    }
    updateImg(false);
    // updateImg recentres only when it makes a new image, so a switch between real borders and a
    // drawn crop box is handled here as well.
    if (paddingBefore != hasPadding())
        recenter();
}

void QPreviewFrame::updateImg(bool queued)
{
    // While updates are suspended there is neither processing nor a repaint.
    if (m_updatesSuspended)
        return;
    // With the preview off, processing is skipped and the existing picture is only repainted.
    if (m_previewEnabled) {
        if (!m_frame || !m_frame->valid) {
            deleteImage();
            return;
        }
        bool changed = false;
        {
            QMutexLocker lock(&m_mutex);
            KxProcessPipe* pipe = asPipe(m_pipe.get());
            if (!pipe)
                return;
            // Clears what the previous run left in the chain, as the same frame may be pushed
            // again after a seek or a changed parameter.
            pipe->resetPipe();
            const KxFrame in = chainInput();
            pipe->pushFrame(&in);
            pipe->processFrame(0, 0);
            const KxFrame* out = pipe->outputFrame();
            // When the chain gives no picture, the previous image stays.
            if (!out || !out->isValid())
                return;
            const uchar* bits = out->plane(0);
            const int w = out->width(0);
            const int h = out->height(0);
            // The QImage shares the pipe's buffer, so with the same address and size it already
            // shows the new pixels and is kept. constBits matters: bits() would detach the image
            // into a copy of its own.
            if (!m_image || m_image->width() != w || m_image->height() != h || m_image->constBits() != bits) {
                delete m_image;
                m_image = new QImage(bits, w, h, out->stride(0), QImage::Format_RGB32);
                changed = true;
            }
        }
        // Called after the lock is released.
        if (changed)
            recenter();
    }
    // The queued way is for callers outside the GUI thread, where QWidget::update must not be
    // called.
    if (queued)
        emit doUpdate();
    else
        update();
}

void QPreviewFrame::applyFilterParams(const AnyDict& params)
{
    KxProcessPipe* pipe = asPipe(m_pipe.get());
    const Any& name = params.get("_filterName_");
    if (!pipe || !name.isText())
        return;
    {
        QMutexLocker lock(&m_mutex);
        // A filter that is switched off or left out in this view mode is not in the chain, and the
        // change is then dropped.
        KxCodec* f = pipe->filterByName(name.asString().c_str());
        if (!f)
            return;
        for (const auto& [key, value] : params) {
            if (key == "_filterName_")
                continue;
            // Caught per parameter, so one refused value does not hold back the others.
            try {
                f->setParam(key.c_str(), value);
            } catch (const KxParamException& e) {
                kx_dbg()->log(KX_DBG_WARNING, "QPreviewFrame: %s", e.what());
            }
        }
    }
    // Only the live filter was changed, not m_filterState; the next rebuild takes its values from
    // the holder again.
    updateImg(false);
}

void QPreviewFrame::setFrame(KxFrame* frame, double displayAspect)
{
    // Only the pointer is kept: the caller must keep the frame alive until it sets another one or
    // null.
    m_frame = frame;
    if (!frame) {
        deleteImage();
        update();
        return;
    }
    const int fw = frame->width(0);
    const int fh = frame->height(0);
    if (std::isfinite(displayAspect) && displayAspect > 0 && fw > 0) {
        // The height-to-width scale of one pixel: 720x576 shown at 4:3 gives 576 * 1.3333 / 720 =
        // 1.0667.
        m_pixelAspect = fh * displayAspect / fw;
        m_frameAspect = displayAspect;
    } else {
        // Without a usable aspect the pixels count as square, and the frame aspect stays unknown.
        m_pixelAspect = 1.0;
        m_frameAspect = 0.0;
    }
    {
        QMutexLocker lock(&m_mutex);
        readFilterState();
        _setupFilters(m_filterState, m_frame, m_pipe.get(), displayWidth(), displayHeight(), &m_cropRect);
    }
    updateImg(false);
    recenter();
}

void QPreviewFrame::setImageAspect(double displayAspect)
{
    if (!m_frame)
        return;
    const QSize t = targetSize();
    if (!std::isfinite(displayAspect) || displayAspect <= 0 || t.width() <= 0)
        return;
    // Based on the target size, not the source's: an output of 720x576 at 16:9 gives 1.4222.
    // m_frameAspect stays, since the pushed source frame keeps its own shape.
    m_pixelAspect = t.height() * displayAspect / t.width();
    filtersChanged();
    recenter();
}

bool QPreviewFrame::saveScreenshot(const QString& path)
{
    if (!m_frame || !m_frame->valid)
        return false;
    const QSize t = targetSize();
    int h = t.height();
    if (m_viewMode == InputView) {
        const double pa = m_pixelAspect != 0 ? m_pixelAspect : 1.0;
        // Saves square pixels: 720x576 at 4:3 has a pixel aspect of 1.0667, so the height becomes
        // 540. The other views keep the height of the target size.
        h = static_cast<int>(h / pa + 0.5);
    }
    // A separate pipe, so the display chain and the buffer behind the shown image are not
    // disturbed.
    std::unique_ptr<KxCodec> codec(kx_registry()->newCodec("vprocess"));
    KxProcessPipe* pipe = asPipe(codec.get());
    if (!pipe)
        return false;
    pipe->init();
    // The width is rounded down to an even number and the height to a multiple of four, so 766
    // lines become 764. The null crop box leaves m_cropRect as it is.
    _setupFilters(m_filterState, m_frame, pipe, t.width() & ~1, h & ~3, nullptr);
    bool saved = false;
    const KxFrame in = chainInput();
    if (pipe->pushFrame(&in) == 0 && pipe->processFrame(0, 0) == 0) {
        const KxFrame* out = pipe->outputFrame();
        if (out && out->isValid()) {
            // Wraps the pipe's buffer without copying it, so it must be saved before the pipe is
            // closed.
            const QImage img(out->plane(0), out->width(0), out->height(0), out->stride(0), QImage::Format_RGB32);
            saved = img.save(path);
        }
    }
    pipe->close();
    return saved;
}

#include "moc_qpreviewframe.cpp"
