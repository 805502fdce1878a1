/*
 * Runs frames through libavfilter graphs and gives the filters helpers to make frames and read or
 * write samples. FfGraph::build() creates the source and sink, parses the description between
 * them, configures the graph and feeds the extra pictures; after that push() and pullAll() move
 * frames through it. The source is fixed to one frame shape, so matches() should be asked before a
 * push and the graph built anew when it says no. The graph owns its filter contexts, and m_src and
 * m_sink just point into it. Library calls go through the table of avfilterLib(), which is null
 * when libavfilter could not be loaded.
 */
#include "ffgraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "avfilterlib.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

namespace kxf {

// Options that FFmpeg takes as expressions carry no numeric limits of their own; these are
// the limits their filters document.
struct ExprLimit {
    const char* filter;
    const char* option;
    double min, max, def;
};
static const ExprLimit kExprLimits[] = {
    {"eq", "brightness", -1.0, 1.0, 0.0},
    {"eq", "contrast", -1000.0, 1000.0, 1.0},
    {"eq", "gamma", 0.1, 10.0, 1.0},
};

// Looks in the table above first, so the eq options listed there need no libavfilter. An eq gamma
// of 0.05 becomes 0.1, and a NaN becomes the default 1.0. For other options the limits come from
// the filter's own option list. If the library, filter or option is not found, the value comes
// back unchanged.
double ffClamp(const char* filter, const char* option, double value)
{
    for (const ExprLimit& l : kExprLimits)
        if (!std::strcmp(l.filter, filter) && !std::strcmp(l.option, option))
            return std::isfinite(value) ? std::clamp(value, l.min, l.max) : l.def;
    const AvFilterLib* lib = avfilterLib();
    const AVFilter* f = lib ? lib->get_by_name(filter) : nullptr;
    if (!f || !f->priv_class)
        return value;
    const AVClass* cls = f->priv_class;
    // AV_OPT_SEARCH_FAKE_OBJ lets the search work on a pointer to the class pointer, so no filter
    // instance has to be created just to read its limits.
    const AVOption* o = av_opt_find(&cls, option, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
    if (!o)
        return value;
    switch (o->type) {
    case AV_OPT_TYPE_INT:
    case AV_OPT_TYPE_INT64:
    case AV_OPT_TYPE_UINT64:
    case AV_OPT_TYPE_DOUBLE:
    case AV_OPT_TYPE_FLOAT:
    case AV_OPT_TYPE_BOOL:
        break;
    // Options of other types, such as strings and expressions, have no usable numeric limits here,
    // so the value passes through as it is.
    default:
        return value;
    }
    if (!std::isfinite(value))
        value = o->default_val.dbl;
    return std::clamp(value, o->min, o->max);
}

// The text is parsed twice on its way into a filter, so it is escaped twice, innermost level
// first. "a:b" becomes "a\:b" at the first level and "a\\:b" at the second, because the added
// backslash is itself special there. A comma matters to the graph text alone and gets its
// backslash in the second pass. An empty result can also mean that av_escape failed.
std::string ffEscape(const std::string& text)
{
    // Two levels: the option value inside the filter's arguments, then the graph text.
    char* lvl1 = nullptr;
    if (av_escape(&lvl1, text.c_str(), "':\\", AV_ESCAPE_MODE_BACKSLASH, 0) < 0)
        return {};
    char* lvl2 = nullptr;
    const int rc = av_escape(&lvl2, lvl1, "'[],;\\", AV_ESCAPE_MODE_BACKSLASH, 0);
    // Freed before rc is tested, so the error return below does not leak the first level.
    av_free(lvl1);
    if (rc < 0)
        return {};
    std::string s(lvl2);
    av_free(lvl2);
    return s;
}

// Freeing the graph frees the contexts behind m_src and m_sink, so both are cleared with it. The
// remembered shape stays, which does no harm because matches() tests m_graph first.
void FfGraph::reset()
{
    m_graph.reset();
    m_src = m_sink = nullptr;
    m_desc.clear();
}

// Compares with the shape given to build(). Audio frames are told from video by nb_samples above
// zero, and their length may differ from frame to frame. A 1280x720 picture does not match a graph
// built for 1920x1080.
bool FfGraph::matches(const AVFrame* f) const
{
    if (!m_graph || !f)
        return false;
    if (m_audio)
        return f->nb_samples > 0 && f->format == m_fmt && f->sample_rate == m_rate &&
               f->ch_layout.nb_channels == m_channels;
    return f->nb_samples == 0 && f->width == m_w && f->height == m_h && f->format == m_fmt;
}

static AVFilterInOut* makeInOut(const AvFilterLib& lib, const char* name, AVFilterContext* ctx,
                                AVFilterInOut* next)
{
    AVFilterInOut* io = lib.inout_alloc();
    io->name = av_strdup(name);
    io->filter_ctx = ctx;
    io->pad_idx = 0;
    io->next = next;
    return io;
}

// Drops any former graph first, so after a failure the object is empty and isBuilt() is false.
// shape is read for its properties, not its content; its nb_samples decides between an audio and a
// video graph. The steps depend on each other: ends, extra sources, parsing, configuration, then
// feeding the extras.
int FfGraph::build(const std::string& desc, const AVFrame* shape, const std::vector<const AVFrame*>& extra,
                   std::string& err)
{
    reset();
    const AvFilterLib* lib = avfilterLib();
    if (!lib) {
        err = avfilterLoadError();
        return AVERROR(ENOSYS);
    }
    m_graph.reset(lib->graph_alloc());
    if (!m_graph)
        return AVERROR(ENOMEM);
    // Has to come before the first filter is created, as the graph sets up its threads at that
    // point.
    m_graph->nb_threads = 1;
    m_audio = shape->nb_samples > 0;
    char args[512];
    int rc;
    if (m_audio) {
        char layout[128] = {0};
        AVChannelLayout ch = {};
        // A layout known just by its channel count has no name that the source could be given, so
        // the default for that count is used; two channels give "stereo".
        if (shape->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&ch, shape->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&ch, &shape->ch_layout);
        av_channel_layout_describe(&ch, layout, sizeof(layout));
        av_channel_layout_uninit(&ch);
        // Audio timestamps count samples: at 48000 Hz the time base is 1/48000, so a pts of 24000
        // is half a second. The video branch below counts milliseconds instead.
        snprintf(args, sizeof(args), "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s",
                 shape->sample_rate, shape->sample_rate,
                 av_get_sample_fmt_name(static_cast<AVSampleFormat>(shape->format)), layout);
        rc = lib->graph_create_filter(&m_src, lib->get_by_name("abuffer"), "in", args, nullptr,
                                      m_graph.get());
        if (rc >= 0)
            rc = lib->graph_create_filter(&m_sink, lib->get_by_name("abuffersink"), "out", nullptr,
                                          nullptr, m_graph.get());
        m_fmt = shape->format;
        m_rate = shape->sample_rate;
        m_channels = shape->ch_layout.nb_channels;
    } else {
        // A numerator of zero means an unknown pixel aspect; square pixels are assumed then.
        const AVRational sar = shape->sample_aspect_ratio.num > 0 ? shape->sample_aspect_ratio
                                                                  : AVRational{1, 1};
        snprintf(args, sizeof(args), "video_size=%dx%d:pix_fmt=%d:time_base=1/1000:pixel_aspect=%d/%d",
                 shape->width, shape->height, shape->format, sar.num, sar.den);
        rc = lib->graph_create_filter(&m_src, lib->get_by_name("buffer"), "in", args, nullptr,
                                      m_graph.get());
        if (rc >= 0)
            rc = lib->graph_create_filter(&m_sink, lib->get_by_name("buffersink"), "out", nullptr,
                                          nullptr, m_graph.get());
        m_w = shape->width;
        m_h = shape->height;
        m_fmt = shape->format;
    }
    if (rc < 0) {
        err = "cannot create the graph's ends";
        // Also frees a source that was created before the sink failed.
        reset();
        return rc;
    }
    std::vector<AVFilterContext*> extraSrc;
    // The names are seen from the parser's side: our source is an open output that feeds [in], and
    // the sink further down is an open input that takes [out]. The main source heads the list and
    // the extra sources are linked behind it.
    AVFilterInOut* outputs = makeInOut(*lib, "in", m_src, nullptr);
    AVFilterInOut* tail = outputs;
    for (size_t i = 0; i < extra.size(); ++i) {
        const AVFrame* e = extra[i];
        snprintf(args, sizeof(args), "video_size=%dx%d:pix_fmt=%d:time_base=1/1000:pixel_aspect=1/1",
                 e->width, e->height, e->format);
        AVFilterContext* c = nullptr;
        // The label is the index in extra, so extra[0] is [x0] in the description and extra[1] is
        // [x1].
        const std::string label = "x" + std::to_string(i);
        rc = lib->graph_create_filter(&c, lib->get_by_name("buffer"), label.c_str(), args, nullptr,
                                      m_graph.get());
        if (rc < 0) {
            // Frees the whole list built so far. The filter contexts it names belong to the graph
            // and go with reset().
            lib->inout_free(&outputs);
            err = "cannot create an extra input";
            reset();
            return rc;
        }
        extraSrc.push_back(c);
        tail->next = makeInOut(*lib, label.c_str(), c, nullptr);
        tail = tail->next;
    }
    AVFilterInOut* inputs = makeInOut(*lib, "out", m_sink, nullptr);
    // The parser takes both lists and leaves in the two pointers what it did not connect, so both
    // are freed afterwards whether it succeeded or not.
    rc = lib->graph_parse_ptr(m_graph.get(), desc.c_str(), &inputs, &outputs, nullptr);
    lib->inout_free(&inputs);
    lib->inout_free(&outputs);
    if (rc >= 0)
        rc = lib->graph_config(m_graph.get(), nullptr);
    if (rc < 0) {
        char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
        av_strerror(rc, buf, sizeof(buf));
        err = std::string("filter graph \"") + desc + "\": " + buf;
        reset();
        return rc;
    }
    for (size_t i = 0; i < extraSrc.size(); ++i) {
        // The clone is a separate frame structure, so setting pts to 0 does not touch the caller's
        // picture. rc is preset to out of memory for the case that no clone could be made.
        KxAvFrame c(av_frame_clone(extra[i]));
        rc = AVERROR(ENOMEM);
        if (c) {
            c->pts = 0;
            rc = lib->buffersrc_add_frame_flags(extraSrc[i], c.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
        }
        if (rc >= 0)
            rc = lib->buffersrc_add_frame_flags(extraSrc[i], nullptr, 0);
        if (rc < 0) {
            err = "cannot feed an extra input";
            reset();
            return rc;
        }
    }
    // Set last, so desc() is non-empty just for a graph that was built completely.
    m_desc = desc;
    return 0;
}

// KEEP_REF makes the source take its own reference and leave the caller's frame intact, which is
// what makes the const_cast acceptable. A null frame has nothing to keep and marks the end of the
// stream.
int FfGraph::push(const AVFrame* f)
{
    if (!m_graph)
        return AVERROR(EINVAL);
    // A graph exists only once the library is loaded.
    const AvFilterLib* lib = avfilterLib();
    return lib->buffersrc_add_frame_flags(m_src, const_cast<AVFrame*>(f), f ? AV_BUFFERSRC_FLAG_KEEP_REF : 0);
}

// Appends to out without clearing it. Running dry (EAGAIN) and the end of the stream both count as
// success, so 0 does not promise that a frame was added. On another error the frames appended
// before it stay in out.
int FfGraph::pullAll(std::vector<KxAvFrame>& out)
{
    if (!m_graph)
        return AVERROR(EINVAL);
    for (;;) {
        KxAvFrame f = kxAvFrameAlloc();
        if (!f)
            return AVERROR(ENOMEM);
        const int rc = avfilterLib()->buffersink_get_frame(m_sink, f.get());
        if (rc < 0)
            return (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) ? 0 : rc;
        out.push_back(std::move(f));
    }
}

int FfGraph::command(const char* target, const char* cmd, const char* arg)
{
    if (!m_graph)
        return AVERROR(EINVAL);
    // libavfilter wants room for a reply; its text is dropped and the result code alone goes back.
    char res[256] = {0};
    return avfilterLib()->graph_send_command(m_graph.get(), target, cmd, arg, res, sizeof(res), 0);
}

// Decides by memory layout, so that a filter can step through a plane one byte per sample. yuv420p
// passes; nv12 fails because its chroma samples lie two bytes apart, and 10-bit formats fail on
// depth. A single-component format needs no planar flag, which lets gray8 through.
bool isPlanar8(int pixFmt)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixFmt));
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)))
        return false;
    if (d->nb_components != 1 && !(d->flags & AV_PIX_FMT_FLAG_PLANAR))
        return false;
    for (int i = 0; i < d->nb_components; ++i)
        if (d->comp[i].depth != 8 || d->comp[i].step != 1)
            return false;
    return true;
}

// The shifts give the chroma plane size: 4:2:0 yields 1 and 1, 4:2:2 yields 1 and 0, 4:4:4 yields
// 0 and 0. An unknown format gives 0 and 0.
void chromaShift(int pixFmt, int& sx, int& sy)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixFmt));
    sx = d ? d->log2_chroma_w : 0;
    sy = d ? d->log2_chroma_h : 0;
}

KxAvFrame newVideoFrame(int pixFmt, int w, int h, int align)
{
    KxAvFrame f = kxAvFrameAlloc();
    if (!f)
        return f;
    f->format = pixFmt;
    f->width = w;
    f->height = h;
    // The buffer size is worked out from format, width and height, so those are set first. The
    // pixels are not filled in here.
    if (av_frame_get_buffer(f.get(), align) < 0)
        f.reset();
    return f;
}

static bool planarAudio(const AVFrame* f)
{
    return av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format));
}

// Brings a sample to a scale where full level is 1.0: 16384 in 16-bit becomes 0.5, and 8-bit audio
// has its silence at 128. ch and i are not range-checked. Formats outside the five cases read as
// 0.0.
double sampleAt(const AVFrame* f, int ch, int i)
{
    const int nch = f->ch_layout.nb_channels;
    const bool planar = planarAudio(f);
    // extended_data also reaches channels beyond the eight that data[] can hold.
    const uint8_t* base = planar ? f->extended_data[ch] : f->extended_data[0];
    // Interleaved samples lie channel by channel within each time step: in stereo, sample 10 of
    // channel 1 is at 10 * 2 + 1 = 21.
    const int idx = planar ? i : i * nch + ch;
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(f->format))) {
    case AV_SAMPLE_FMT_U8: return (base[idx] - 128) / 128.0;
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(base)[idx] / 32768.0;
    case AV_SAMPLE_FMT_S32: return reinterpret_cast<const int32_t*>(base)[idx] / 2147483648.0;
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(base)[idx];
    case AV_SAMPLE_FMT_DBL: return reinterpret_cast<const double*>(base)[idx];
    default: return 0.0;
    }
}

// The inverse of sampleAt(). Integer formats round and then clamp, because 1.0 scales to 32768 in
// 16-bit, one above the largest value, and would wrap to full negative. Float and double are
// stored unclamped, so levels above 1.0 survive to the next filter.
void setSample(AVFrame* f, int ch, int i, double v)
{
    const int nch = f->ch_layout.nb_channels;
    const bool planar = planarAudio(f);
    uint8_t* base = planar ? f->extended_data[ch] : f->extended_data[0];
    const int idx = planar ? i : i * nch + ch;
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(f->format))) {
    case AV_SAMPLE_FMT_U8:
        base[idx] = static_cast<uint8_t>(std::clamp(std::lrint(v * 128.0) + 128, 0L, 255L));
        break;
    case AV_SAMPLE_FMT_S16:
        reinterpret_cast<int16_t*>(base)[idx] =
            static_cast<int16_t>(std::clamp(std::lrint(v * 32768.0), -32768L, 32767L));
        break;
    case AV_SAMPLE_FMT_S32:
        reinterpret_cast<int32_t*>(base)[idx] = static_cast<int32_t>(
            std::clamp(std::llrint(v * 2147483648.0), -2147483648LL, 2147483647LL));
        break;
    case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(base)[idx] = static_cast<float>(v); break;
    case AV_SAMPLE_FMT_DBL: reinterpret_cast<double*>(base)[idx] = v; break;
    default: break;
    }
}

// Takes format, rate, layout and pts from shape but not its samples. With samples at 0 the frame
// has these properties and no buffer, so its data must not be touched.
KxAvFrame newAudioFrame(const AVFrame* shape, int samples)
{
    KxAvFrame f = kxAvFrameAlloc();
    if (!f)
        return f;
    f->format = shape->format;
    f->sample_rate = shape->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &shape->ch_layout);
    f->nb_samples = samples;
    if (samples > 0 && av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    if (samples > 0)
        av_samples_set_silence(f->extended_data, 0, samples, f->ch_layout.nb_channels,
                               static_cast<AVSampleFormat>(f->format));
    f->pts = shape->pts;
    return f;
}

} // namespace kxf
