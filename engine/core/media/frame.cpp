// KxFrame over reference-counted AVFrames, KxPcm buffers, and pictures fitted into output
// frames of another display aspect (picturefit.h).

#include "kxplugcore/frame.h"
#include "kxplugcore/picturefit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "kxavhandles.h"

namespace {

// Full-range JPEG formats decode like their limited-range twins for our purposes.
AVPixelFormat canonical(AVPixelFormat f)
{
    switch (f) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    default: return f;
    }
}

} // namespace

int KxFrame::pixFmtFromFourcc(uint32_t fourcc)
{
    return kxav::pixelFormatOf(fourcc);
}

uint32_t KxFrame::fourccFromPixFmt(int pixFmt)
{
    return kxav::fourccOf(canonical(static_cast<AVPixelFormat>(pixFmt)));
}

KxFrame::KxFrame() = default;

KxFrame::KxFrame(const KxFrame& o)
{
    *this = o;
}

KxFrame& KxFrame::operator=(const KxFrame& o)
{
    if (this == &o)
        return *this;
    destroy();
    valid = o.valid;
    position = o.position;
    pts = o.pts;
    framerate = o.framerate;
    fieldOrder = o.fieldOrder;
    m_fourcc = o.m_fourcc;
    if (o.m_frame) {
        m_frame = kxAvFrameAlloc();
        if (!m_frame || av_frame_ref(m_frame.get(), o.m_frame.get()) < 0) {
            m_frame.reset();
            valid = 0;
        }
    }
    return *this;
}

KxFrame::~KxFrame() = default;

void KxFrame::destroy()
{
    m_frame.reset();
    valid = 0;
    m_fourcc = 0;
}

int KxFrame::init(uint32_t fourcc, int width, int height, const uint8_t* const* planes,
                  const int* strides)
{
    int fmt = pixFmtFromFourcc(fourcc);
    if (fmt == AV_PIX_FMT_NONE || width <= 0 || height <= 0)
        return -1;
    KxAvFrame f = kxAvFrameAlloc();
    if (!f)
        return -1;
    f->format = fmt;
    f->width = width;
    f->height = height;
    // Alignment 1 for packed RGB so that a line is exactly width * bytes (the preview
    // lays an image over plane 0); 32 for the planar formats.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(fmt));
    bool packedRgb = d && (d->flags & AV_PIX_FMT_FLAG_RGB) && !(d->flags & AV_PIX_FMT_FLAG_PLANAR);
    if (av_frame_get_buffer(f.get(), packedRgb ? 1 : 32) < 0)
        return -1;
    m_frame = std::move(f);
    m_fourcc = fourcc;
    if (fourcc == KX_FOURCC_YV12)
        std::swap(m_frame->data[1], m_frame->data[2]);
    if (planes) {
        int n = nrPlanes();
        for (int p = 0; p < n; ++p) {
            if (!planes[p])
                continue;
            int lineBytes = av_image_get_linesize(static_cast<AVPixelFormat>(fmt), width, p);
            int srcStride = strides ? strides[p] : lineBytes;
            av_image_copy_plane(m_frame->data[p], m_frame->linesize[p], planes[p], srcStride,
                                lineBytes, this->height(p));
        }
    }
    valid = 1;
    return 0;
}

int KxFrame::copy(const KxFrame& o, bool verticalFlip)
{
    if (!o.m_frame)
        return -1;
    const AVFrame* s = o.m_frame.get();
    if (s->width <= 0 || s->height <= 0) {
        // Audio or empty: a plain deep copy.
        KxAvFrame f(av_frame_clone(s));
        if (!f || av_frame_make_writable(f.get()) < 0)
            return -1;
        m_frame = std::move(f);
    } else {
        KxAvFrame f = kxAvFrameAlloc();
        if (!f)
            return -1;
        f->format = s->format;
        f->width = s->width;
        f->height = s->height;
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(s->format));
        bool packedRgb = d && (d->flags & AV_PIX_FMT_FLAG_RGB) && !(d->flags & AV_PIX_FMT_FLAG_PLANAR);
        if (av_frame_get_buffer(f.get(), packedRgb ? 1 : 32) < 0 || av_frame_copy_props(f.get(), s) < 0)
            return -1;
        int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(s->format));
        for (int p = 0; p < planes; ++p) {
            int h = s->height;
            if (d && (p == 1 || p == 2) && !(d->flags & AV_PIX_FMT_FLAG_RGB))
                h = AV_CEIL_RSHIFT(s->height, d->log2_chroma_h);
            int lineBytes = av_image_get_linesize(static_cast<AVPixelFormat>(s->format), s->width, p);
            if (!verticalFlip) {
                av_image_copy_plane(f->data[p], f->linesize[p], s->data[p], s->linesize[p],
                                    lineBytes, h);
            } else {
                for (int y = 0; y < h; ++y)
                    std::memcpy(f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p],
                                s->data[p] + static_cast<ptrdiff_t>(h - 1 - y) * s->linesize[p],
                                lineBytes);
            }
        }
        m_frame = std::move(f);
    }
    valid = o.valid;
    position = o.position;
    pts = o.pts;
    framerate = o.framerate;
    fieldOrder = o.fieldOrder;
    m_fourcc = o.m_fourcc;
    return 0;
}

void KxFrame::setDisplayAspect(double aspect)
{
    AVFrame* f = m_frame.get();
    if (f && aspect > 0 && f->width > 0 && f->height > 0)
        f->sample_aspect_ratio = av_d2q(aspect * f->height / f->width, 100000);
}

void KxFrame::setAVFrame(const AVFrame* f)
{
    m_frame.reset();
    m_fourcc = 0;
    valid = 0;
    if (!f)
        return;
    m_frame = kxAvFrameAlloc();
    if (!m_frame || av_frame_ref(m_frame.get(), f) < 0) {
        m_frame.reset();
        return;
    }
    if (f->width > 0 && f->height > 0)
        m_fourcc = fourccFromPixFmt(f->format);
    valid = 1;
}

int KxFrame::width(int plane) const
{
    if (!m_frame)
        return 0;
    if (plane == 0)
        return m_frame->width;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(m_frame->format));
    if (!d || (d->flags & AV_PIX_FMT_FLAG_RGB) || plane == 3)
        return m_frame->width;
    return AV_CEIL_RSHIFT(m_frame->width, d->log2_chroma_w);
}

int KxFrame::height(int plane) const
{
    if (!m_frame)
        return 0;
    if (plane == 0)
        return m_frame->height;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(m_frame->format));
    if (!d || (d->flags & AV_PIX_FMT_FLAG_RGB) || plane == 3)
        return m_frame->height;
    return AV_CEIL_RSHIFT(m_frame->height, d->log2_chroma_h);
}

int KxFrame::stride(int plane) const
{
    if (!m_frame || plane < 0 || plane >= AV_NUM_DATA_POINTERS)
        return 0;
    return m_frame->linesize[plane];
}

uint8_t* KxFrame::plane(int plane, bool writable)
{
    if (!m_frame || plane < 0 || plane >= AV_NUM_DATA_POINTERS)
        return nullptr;
    if (writable && !av_frame_is_writable(m_frame.get())) {
        bool swapped = m_fourcc == KX_FOURCC_YV12;
        if (swapped)
            std::swap(m_frame->data[1], m_frame->data[2]);
        if (av_frame_make_writable(m_frame.get()) < 0)
            return nullptr;
        if (swapped)
            std::swap(m_frame->data[1], m_frame->data[2]);
    }
    return m_frame->data[plane];
}

const uint8_t* KxFrame::plane(int plane) const
{
    if (!m_frame || plane < 0 || plane >= AV_NUM_DATA_POINTERS)
        return nullptr;
    return m_frame->data[plane];
}

int KxFrame::nrPlanes() const
{
    if (!m_frame)
        return 0;
    if (m_frame->width <= 0)
        return m_frame->ch_layout.nb_channels > 0 && av_sample_fmt_is_planar(
                                                         static_cast<AVSampleFormat>(m_frame->format))
                   ? m_frame->ch_layout.nb_channels
                   : 1;
    int n = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(m_frame->format));
    return n < 0 ? 0 : n;
}

bool KxFrame::is420() const
{
    if (m_fourcc == KX_FOURCC_I420 || m_fourcc == KX_FOURCC_YV12 ||
        m_fourcc == kxFourcc('I', 'Y', 'U', 'V') || m_fourcc == kxFourcc('N', 'V', '1', '2'))
        return true;
    if (!m_frame || m_frame->width <= 0)
        return false;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(m_frame->format));
    return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3 &&
           d->log2_chroma_w == 1 && d->log2_chroma_h == 1;
}

// ---------------------------------------------------------------------------------------

KxPcm::KxPcm() = default;

KxPcm::KxPcm(const KxPcm& o)
{
    *this = o;
}

KxPcm& KxPcm::operator=(const KxPcm& o)
{
    if (this == &o)
        return *this;
    destroy();
    if (o.m_data && o.m_capacity > 0 &&
        init(o.m_capacity, o.m_channels, o.m_bytesPerSample, o.m_sampleRate) == 0)
        std::memcpy(m_data, o.m_data, static_cast<size_t>(o.samples2bytes(o.m_capacity)));
    m_channels = o.m_channels;
    m_bytesPerSample = o.m_bytesPerSample;
    m_sampleRate = o.m_sampleRate;
    samples = o.samples;
    pts = o.pts;
    position = o.position;
    return *this;
}

KxPcm::~KxPcm()
{
    destroy();
}

int KxPcm::init(int lengthSamples, int channels, int bytesPerSample, int sampleRate)
{
    if (lengthSamples < 0 || channels <= 0 || bytesPerSample <= 0)
        return -1;
    size_t bytes = static_cast<size_t>(lengthSamples) * channels * bytesPerSample;
    uint8_t* d = static_cast<uint8_t*>(av_mallocz(bytes ? bytes : 1));
    if (!d)
        return -1;
    av_freep(&m_data);
    m_data = d;
    m_capacity = lengthSamples;
    m_channels = channels;
    m_bytesPerSample = bytesPerSample;
    m_sampleRate = sampleRate;
    samples = 0;
    return 0;
}

void KxPcm::destroy()
{
    av_freep(&m_data);
    m_capacity = 0;
    samples = 0;
}

uint8_t* KxPcm::ptr(int offsetSamples)
{
    return m_data ? m_data + samples2bytes(offsetSamples) : nullptr;
}

const uint8_t* KxPcm::ptr(int offsetSamples) const
{
    return m_data ? m_data + samples2bytes(offsetSamples) : nullptr;
}

int KxPcm::bytes2samples(int bytes) const
{
    int frameBytes = m_channels * m_bytesPerSample;
    return frameBytes ? bytes / frameBytes : 0;
}

int KxPcm::samples2bytes(int samples) const
{
    return samples * m_channels * m_bytesPerSample;
}

// ------------------------------------------------------------------ fitted pictures

KxPictureRect kxFitPicture(double inAspect, double outAspect, int width, int height)
{
    KxPictureRect r{0, 0, width, height};
    if (inAspect <= 0 || outAspect <= 0 || std::fabs(inAspect / outAspect - 1.0) < 0.01)
        return r;
    if (inAspect < outAspect) {
        r.w = std::max(2, static_cast<int>(std::lround(width * inAspect / outAspect / 2.0)) * 2);
        r.x = (width - r.w) / 4 * 2;
    } else {
        r.h = std::max(2, static_cast<int>(std::lround(height * outAspect / inAspect / 2.0)) * 2);
        r.y = (height - r.h) / 4 * 2;
    }
    return r;
}

KxPictureRect kxFitFields(double inAspect, double outAspect, int width, int height)
{
    KxPictureRect r = kxFitPicture(inAspect, outAspect, width, height);
    if (r.h != height) {
        r.h = std::max(4, static_cast<int>(std::lround(r.h / 4.0)) * 4);
        r.y = (height - r.h) / 8 * 4;
    }
    return r;
}

namespace {

// The threads of one scaler: one for every kScalePixelsPerThread pixels it reads (a
// smaller picture is scaled in less time than it takes to wake a thread), at most
// kScaleThreads. With four, a field of 1080 lines is brought to standard definition in
// less time than an encoder takes for its frame; each thread holds buffers of its own
// (some 300 KB for such a picture).
constexpr int kScalePixelsPerThread = 250000;
constexpr int kScaleThreads = 4;

// True when `in` (of pixel format `fmt` out) can be scaled to height `h` field by field:
// planar or packed without a hardware surface, with as many lines in each field of every
// plane (of the input and the output).
bool fieldsFit(const AVFrame* in, int h, AVPixelFormat fmt)
{
    const AVPixFmtDescriptor* di = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(in->format));
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
    if (!di || !d || ((di->flags | d->flags) & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
        return false;
    const int inStep = 2 << di->log2_chroma_h, outStep = 2 << d->log2_chroma_h;
    return in->height != h && in->height >= 2 * inStep && h >= 2 * outStep && in->height % inStep == 0 &&
           h % outStep == 0;
}

// A vector that shifts a picture's lines by `shift` lines (positive: samples further down
// are taken), a Catmull-Rom cubic between the four lines around; null when out of memory.
SwsVector* shiftVector(double shift)
{
    constexpr int kCentre = 3;
    SwsVector* v = sws_allocVec(2 * kCentre + 1);
    if (!v)
        return nullptr;
    std::fill(v->coeff, v->coeff + v->length, 0.0);
    const double whole = std::floor(shift);
    const double t = shift - whole;
    const double w[4] = {(-t * t * t + 2 * t * t - t) / 2, (3 * t * t * t - 5 * t * t + 2) / 2,
                         (-3 * t * t * t + 4 * t * t + t) / 2, (t * t * t - t * t) / 2};
    for (int i = 0; i < 4; ++i) {
        const int at = kCentre + static_cast<int>(whole) + i - 1;
        if (at >= 0 && at < v->length)
            v->coeff[at] += w[i];
    }
    return v;
}

// Field `k` (0 top, 1 bottom) of picture `f` as a picture of its own: every other line of
// f's planes, in f's buffers (a new reference to them); null when out of memory.
KxAvFrame fieldOf(const AVFrame* f, int k)
{
    KxAvFrame v = kxAvFrameAlloc();
    if (!v || av_frame_ref(v.get(), f) < 0)
        return nullptr;
    v->height = f->height / 2;
    for (int p = 0; p < 4 && v->data[p]; ++p) {
        v->data[p] += static_cast<ptrdiff_t>(k) * v->linesize[p];
        v->linesize[p] *= 2;
    }
    return v;
}

} // namespace

KxPictureFitter::KxPictureFitter() = default;

KxPictureFitter::~KxPictureFitter()
{
    reset();
}

void KxPictureFitter::reset()
{
    for (KxSwsContext& c : m_sws)
        c.reset();
    m_placed.reset();
    // The pool goes when the last of its buffers comes back.
    av_buffer_pool_uninit(&m_pool);
}

SwsContext* KxPictureFitter::scaler(int k, const AVFrame* in, int w, int h, int pixFmt, int swsFlags)
{
    const int shape[6] = {in->width, in->height, in->format, w, h, pixFmt ^ (swsFlags << 8)};
    KxSwsContext& kept = m_sws[k + 1];
    if (kept && std::equal(shape, shape + 6, m_shape[k + 1]))
        return kept.get();
    kept.reset();
    const auto inFmt = static_cast<AVPixelFormat>(in->format);
    const auto outFmt = static_cast<AVPixelFormat>(pixFmt);
    const AVPixFmtDescriptor* di = av_pix_fmt_desc_get(inFmt);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(outFmt);
    KxSwsContext c(sws_alloc_context());
    if (!c)
        return nullptr;
    const int field = k < 0 ? 1 : 2;
    av_opt_set_int(c.get(), "srcw", in->width, 0);
    av_opt_set_int(c.get(), "srch", in->height / field, 0);
    av_opt_set_int(c.get(), "src_format", inFmt, 0);
    av_opt_set_int(c.get(), "dstw", w, 0);
    av_opt_set_int(c.get(), "dsth", h / field, 0);
    av_opt_set_int(c.get(), "dst_format", outFmt, 0);
    av_opt_set_int(c.get(), "sws_flags", swsFlags, 0);
    // Slices of the picture side by side, on no more threads than the process may use
    // cores.
    const int64_t pixels = int64_t(in->width) * (in->height / field);
    const int threads = static_cast<int>(std::min<int64_t>(pixels / kScalePixelsPerThread, kScaleThreads));
    av_opt_set_int(c.get(), "threads", std::clamp(threads, 1, std::max(1, av_cpu_count())), 0);
    SwsFilter filter{};
    if (k >= 0) {
        // Field k's lines lie at 2j + k of the frame; scaled as a picture of their own, its
        // line j would stand for the field's place (j + 1/2) / s - 1/2 instead of the frame's
        // (j + 1/4 + k/2) / s - 1/4 - k/2 (s: output height over input height). The
        // difference is taken back by a shift of the field's lines before it is scaled;
        // chroma lines of vertically halved chroma sit a quarter and three quarters of the
        // way between the field's luma lines of the top and the bottom field.
        const double shift = (k == 0 ? 0.25 : -0.25) * (1.0 - static_cast<double>(in->height) / h);
        if (di->log2_chroma_h == 1 && !(di->flags & AV_PIX_FMT_FLAG_RGB))
            av_opt_set_int(c.get(), "src_v_chr_pos", k == 0 ? 64 : 192, 0);
        if (d->log2_chroma_h == 1 && !(d->flags & AV_PIX_FMT_FLAG_RGB))
            av_opt_set_int(c.get(), "dst_v_chr_pos", k == 0 ? 64 : 192, 0);
        filter.lumV = shiftVector(shift);
        filter.chrV = shiftVector(shift / (1 << di->log2_chroma_h));
        if (!filter.lumV || !filter.chrV) {
            sws_freeVec(filter.lumV);
            sws_freeVec(filter.chrV);
            return nullptr;
        }
    }
    const bool ok = sws_init_context(c.get(), k >= 0 ? &filter : nullptr, nullptr) >= 0;
    sws_freeVec(filter.lumV);
    sws_freeVec(filter.chrV);
    if (!ok)
        return nullptr;
    std::copy(shape, shape + 6, m_shape[k + 1]);
    kept = std::move(c);
    return kept.get();
}

bool KxPictureFitter::scale(const AVFrame* in, AVFrame* dst, int swsFlags, bool byField)
{
    const auto fmt = static_cast<AVPixelFormat>(dst->format);
    if (!byField || !fieldsFit(in, dst->height, fmt)) {
        SwsContext* c = scaler(-1, in, dst->width, dst->height, dst->format, swsFlags);
        return c && sws_scale_frame(c, dst, in) >= 0;
    }
    for (int k = 0; k < 2; ++k) {
        SwsContext* c = scaler(k, in, dst->width, dst->height, dst->format, swsFlags);
        const KxAvFrame from = c ? fieldOf(in, k) : nullptr;
        const KxAvFrame to = from ? fieldOf(dst, k) : nullptr;
        if (!to || sws_scale_frame(c, to.get(), from.get()) < 0)
            return false;
    }
    return true;
}

KxAvFrame KxPictureFitter::newPicture(int width, int height, int pixFmt) const
{
    KxAvFrame f = kxAvFrameAlloc();
    if (!f)
        return nullptr;
    f->width = width;
    f->height = height;
    f->format = pixFmt;
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    return f;
}

KxAvFrame KxPictureFitter::outPicture(int width, int height, int pixFmt)
{
    const int shape[3] = {width, height, pixFmt};
    if (!m_pool || !std::equal(shape, shape + 3, m_poolShape)) {
        av_buffer_pool_uninit(&m_pool);
        // The planes' places and line sizes are those FFmpeg gives a picture of this shape,
        // pooled when it lays them out in one buffer (as for every format made here); else
        // each picture gets buffers of its own.
        KxAvFrame f = newPicture(width, height, pixFmt);
        const AVBufferRef* buf = f ? f->buf[0] : nullptr;
        bool one = buf && !f->buf[1] && !f->data[4];
        for (int p = 0; p < 4 && one; ++p) {
            one = !f->data[p] ||
                  (f->data[p] >= buf->data && f->data[p] < buf->data + buf->size && f->linesize[p] > 0);
            m_planeAt[p] = f->data[p] ? f->data[p] - buf->data : 0;
            m_lineSize[p] = f->data[p] ? f->linesize[p] : 0;
        }
        if (!one || !(m_pool = av_buffer_pool_init(static_cast<size_t>(buf->size), nullptr)))
            return f;
        std::copy(shape, shape + 3, m_poolShape);
    }
    KxAvFrame f = kxAvFrameAlloc();
    if (!f || !(f->buf[0] = av_buffer_pool_get(m_pool)))
        return nullptr;
    f->width = width;
    f->height = height;
    f->format = pixFmt;
    for (int p = 0; p < 4; ++p) {
        f->data[p] = m_lineSize[p] ? f->buf[0]->data + m_planeAt[p] : nullptr;
        f->linesize[p] = m_lineSize[p];
    }
    f->extended_data = f->data;
    return f;
}

KxAvFrame KxPictureFitter::fit(const AVFrame* in, int width, int height, int pixFmt, double outAspect, int swsFlags,
                               bool byField)
{
    const double inAspect = in->sample_aspect_ratio.num > 0 && in->sample_aspect_ratio.den > 0 && in->height > 0
                                ? av_q2d(in->sample_aspect_ratio) * in->width / in->height
                                : 0.0;
    const KxPictureRect rect = byField ? kxFitFields(inAspect, outAspect, width, height)
                                       : kxFitPicture(inAspect, outAspect, width, height);
    const bool whole = rect.w == width && rect.h == height;
    if (whole && in->width == width && in->height == height && in->format == pixFmt)
        return KxAvFrame(av_frame_clone(in));
    const auto fmt = static_cast<AVPixelFormat>(pixFmt);
    KxAvFrame f = outPicture(width, height, pixFmt);
    if (!f)
        return nullptr;
    if (whole)
        return scale(in, f.get(), swsFlags, byField) ? std::move(f) : nullptr;
    // The scaler writes whole blocks of pixels, past the end of a line narrower than its
    // buffer: scaled into a picture of its own size, the picture is then copied between
    // the black bars, which it would otherwise smear.
    if (!m_placed || m_placed->width != rect.w || m_placed->height != rect.h || m_placed->format != pixFmt) {
        m_placed = newPicture(rect.w, rect.h, pixFmt);
        if (!m_placed)
            return nullptr;
    }
    if (!scale(in, m_placed.get(), swsFlags, byField))
        return nullptr;
    const ptrdiff_t lines[4] = {f->linesize[0], f->linesize[1], f->linesize[2], f->linesize[3]};
    av_image_fill_black(f->data, lines, fmt, AVCOL_RANGE_MPEG, f->width, f->height);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
    uint8_t* dst[4] = {};
    for (int p = 0; p < 4 && f->data[p]; ++p) {
        const bool chroma = (p == 1 || p == 2) && !(d->flags & AV_PIX_FMT_FLAG_RGB);
        const int y = chroma ? rect.y >> d->log2_chroma_h : rect.y;
        const int xBytes = rect.x > 0 ? av_image_get_linesize(fmt, rect.x, p) : 0;
        dst[p] = f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p] + std::max(0, xBytes);
    }
    av_image_copy(dst, f->linesize, const_cast<const uint8_t**>(m_placed->data), m_placed->linesize, fmt, rect.w,
                  rect.h);
    return f;
}

void kxBlendLines121(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, int bytes, int rows)
{
    auto line = [&](int y) { return src + static_cast<ptrdiff_t>(std::clamp(y, 0, rows - 1)) * srcStride; };
    for (int y = 0; y < rows; ++y) {
        const uint8_t* a = line(y - 1);
        const uint8_t* b = line(y);
        const uint8_t* c = line(y + 1);
        uint8_t* o = dst + static_cast<ptrdiff_t>(y) * dstStride;
        for (int x = 0; x < bytes; ++x)
            o[x] = static_cast<uint8_t>((a[x] + 2 * b[x] + c[x] + 2) >> 2);
    }
}
