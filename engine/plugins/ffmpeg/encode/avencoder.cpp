// Encoders over libavcodec: the common encoder base.

#include "avencoder.h"
#include "avencoder_p.h"

#include "kxplugcore/exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "../averror.h"
#include "fieldorder.h"
#include "kxplugcore/log.h"

namespace kxff {

// Channel counts 3 to 6 share one table and use its first entries, so index 2 of 3 channels is
// "center". Other combinations, such as 8 channels or an index out of range, get a number counted
// from 1: index 6 of 8 is "channel 7".
std::string channelName(int channels, int index)
{
    static const char* const kStereo[] = {"left", "right"};
    static const char* const k51[] = {"left", "right", "center", "LFE", "left surround",
                                      "right surround"};
    if (channels == 1 && index == 0)
        return "mono";
    if (channels == 2 && index >= 0 && index < 2)
        return kStereo[index];
    if (channels >= 3 && channels <= 6 && index >= 0 && index < channels)
        return k51[index];
    return "channel " + std::to_string(index + 1);
}

// ===================================================================== base

AvEncoderBase::~AvEncoderBase()
{
    freeContext();
}

void AvEncoderBase::freeContext()
{
    // The first-pass statistics handed to pass two are ours to free, not the codec's.
    if (m_ctx) av_freep(&m_ctx->stats_in);
    m_ctx.reset();
    // The codec pointer goes with the context, so preOpen has to look it up again for the next
    // open.
    m_codec = nullptr;
}

// Flushes, saves the first-pass statistics, frees the context and returns to Initialised, from
// where the encoder can be opened again. In a state other than Open it does nothing and returns 0.
int AvEncoderBase::close()
{
    if (state() != Open)
        return 0;
    // Must run while the state is still Open and the context exists, as writeFrame needs both. It
    // is skipped if the caller has already ended the stream with a null frame.
    if (!m_flushed)
        writeFrame(nullptr);
    // Written after the flush because the packets drained there add their statistics too.
    if (m_pass == 1 && !m_passLog.empty() && !m_stats.empty()) {
        std::ofstream f(m_passLog, std::ios::binary);
        f << m_stats;
    }
    freeContext();
    _setState(Initialised);
    return 0;
}

// The common first half of opening: it checks state, capability, codec and output stream, then
// allocates the context. The caller fills in m_ctx and finishes with openContext, which sets the
// state to Open.
int AvEncoderBase::preOpen()
{
    if (state() != Initialised)
        return _setErr(-1, "%s: open - invalid state", name());
    const std::string missing = missingCapability();
    if (!missing.empty())
        return _setErr(-1, "%s", missing.c_str());
    m_codec = avcodec_find_encoder_by_name(avCodecName());
    if (!m_codec)
        return _setErr(-1, "%s: the FFmpeg encoder \"%s\" is not available", name(), avCodecName());
    // The output is needed before the encoder opens: openContextWith asks it whether headers
    // belong in the container, and later hands it the stream format.
    if (!m_out)
        return _setErr(-1, "%s: open - no output stream attached", name());
    // Passing the codec loads its own defaults into the context, and ffmpegArgs compares against a
    // second context made the same way.
    m_ctx.reset(avcodec_alloc_context3(m_codec));
    if (!m_ctx)
        return _setErr(-3, "%s: out of memory", name());
    // Lets endStream and close() flush again after a reopen.
    m_flushed = false;
    m_stats.clear();
    return 0;
}

// The ffmpeg command-line arguments that set an encoder up as this context is (settings
// that differ from the codec's defaults, and the private options), for comparisons with
// the ffmpeg program. Two-pass statistics files are left out.
AnyVector AvEncoderBase::ffmpegArgs(const AVDictionary* opts) const
{
    AnyVector a;
    const bool video = m_ctx->codec_type == AVMEDIA_TYPE_VIDEO;
    // Every option names its stream type, so that it reaches this encoder only.
    auto add = [&](const std::string& k, const std::string& v) {
        a.append(Any(k + (video ? ":v" : ":a")));
        a.append(Any(v));
    };
    // A fresh context with the codec's defaults serves as the yardstick, so that settings equal to
    // a default can be left out.
    const KxAvCodecContext def(avcodec_alloc_context3(m_codec));
    if (!def)
        return a;
    add("-c", m_codec->name);
    if (video) {
        add("-s", std::to_string(m_ctx->width) + "x" + std::to_string(m_ctx->height));
        if (const char* pf = av_get_pix_fmt_name(m_ctx->pix_fmt))
            add("-pix_fmt", pf);
        add("-r", std::to_string(m_ctx->framerate.num) + "/" + std::to_string(m_ctx->framerate.den));
        if (m_ctx->sample_aspect_ratio.num > 0 && m_ctx->height > 0) {
            AVRational dar;
            // The display aspect is the frame size times the pixel aspect. For 720x576 with pixels
            // of 16:15 that is 11520 to 8640, reduced to 4:3. The products are 64-bit so that
            // large frames do not overflow.
            av_reduce(&dar.num, &dar.den, int64_t(m_ctx->width) * m_ctx->sample_aspect_ratio.num,
                      int64_t(m_ctx->height) * m_ctx->sample_aspect_ratio.den, 1 << 20);
            add("-aspect", std::to_string(dar.num) + ":" + std::to_string(dar.den));
        }
        if (m_ctx->field_order == AV_FIELD_TT || m_ctx->field_order == AV_FIELD_BB)
            add("-top", m_ctx->field_order == AV_FIELD_TT ? "1" : "0");
        if (m_ctx->flags & AV_CODEC_FLAG_QSCALE)
            add("-qscale", std::to_string(m_ctx->global_quality / FF_QP2LAMBDA));
    } else {
        add("-ar", std::to_string(m_ctx->sample_rate));
        add("-ac", std::to_string(m_ctx->ch_layout.nb_channels));
        if (const char* sf = av_get_sample_fmt_name(m_ctx->sample_fmt))
            add("-sample_fmt", sf);
    }
    // Coding flags by their names: those the command line sets itself (global header from
    // the container, the passes, -qscale) are left to it.
    for (const char* unit : {"flags", "flags2"}) {
        // v is the value in use and d the default; the bits in which they differ are the ones to
        // name.
        int64_t v = 0, d = 0;
        if (av_opt_get_int(m_ctx.get(), unit, 0, &v) < 0 || av_opt_get_int(def.get(), unit, 0, &d) < 0)
            continue;
        const int64_t own = AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2 | AV_CODEC_FLAG_QSCALE;
        std::string list;
        const AVClass* cls = avcodec_get_class();
        // av_opt_next expects an object whose first member is a class pointer, and the address of
        // cls passes as one, so the options can be listed without a context.
        for (const AVOption* o = nullptr; (o = av_opt_next(&cls, o));) {
            const int64_t bit = o->default_val.i64;
            // Keeps the named constants of this unit whose bits have all changed. The mask of
            // flags left to the command line applies to "flags" alone, because the same bit means
            // something else in "flags2".
            if (o->type != AV_OPT_TYPE_CONST || !bit || !o->unit || std::strcmp(o->unit, unit) != 0 ||
                (std::strcmp(unit, "flags") == 0 && (bit & own)) || ((v ^ d) & bit) != bit)
                continue;
            // A bit that is set now but not by default gives "+name", the reverse gives "-name",
            // and the results are joined into one value.
            list += (v & bit ? "+" : "-") + std::string(o->name);
        }
        if (!list.empty())
            add(std::string("-") + unit, list);
    }
    // The whole-number settings the codecs' set-up may change, by their option names (a
    // private option of the same name, given below, wins). The DC precision, for one,
    // changes every intra block of an MPEG-2 picture, and the colour description is
    // written into the stream.
    static const char* const kIntOptions[] = {"g", "bf", "refs", "qmin", "qmax", "slices", "profile", "level", "dc",
                                              "bt", "rc_init_occupancy", "color_primaries", "color_trc",
                                              "colorspace", "cutoff"};
    // An option is skipped if the private options carry the same name, if the context does not
    // know it, or if it still has its default.
    for (const char* o : kIntOptions) {
        int64_t v = 0, d = 0;
        if (av_dict_get(opts, o, nullptr, 0) || av_opt_get_int(m_ctx.get(), o, 0, &v) < 0 ||
            av_opt_get_int(def.get(), o, 0, &d) < 0 || v == d)
            continue;
        add(std::string("-") + o, std::to_string(v));
    }
    // Quantiser matrices, as the command line's comma-separated lists.
    auto matrix = [&](const char* o, const uint16_t* m) {
        // A null matrix means the codec uses its own, so no argument is written.
        if (!m)
            return;
        std::string list;
        for (int i = 0; i < 64; ++i)
            list += (i ? "," : "") + std::to_string(m[i]);
        add(o, list);
    };
    matrix("-intra_matrix", m_ctx->intra_matrix);
    matrix("-inter_matrix", m_ctx->inter_matrix);
    if (m_ctx->bit_rate > 0 && m_ctx->bit_rate != def->bit_rate) add("-b", std::to_string(m_ctx->bit_rate));
    if (m_ctx->rc_min_rate != def->rc_min_rate) add("-minrate", std::to_string(m_ctx->rc_min_rate));
    if (m_ctx->rc_max_rate != def->rc_max_rate) add("-maxrate", std::to_string(m_ctx->rc_max_rate));
    if (m_ctx->rc_buffer_size != def->rc_buffer_size) add("-bufsize", std::to_string(m_ctx->rc_buffer_size));
    // Compared with 0 and not with the default context, so a single thread is still written out as
    // "-threads 1".
    if (m_ctx->thread_count != 0) add("-threads", std::to_string(m_ctx->thread_count));
    const AVDictionaryEntry* e = nullptr;
    // The empty key with AV_DICT_IGNORE_SUFFIX matches each entry in turn, and passing the last
    // one back continues from there.
    while ((e = av_dict_get(opts, "", e, AV_DICT_IGNORE_SUFFIX)))
        if (std::strcmp(e->key, "stats") != 0)
            add(std::string("-") + e->key, e->value);
    return a;
}

// Writes default values into a settings block from a table of rows. A row flagged as type takes
// the type argument; the others take their PAL or NTSC value by the pal argument. Values pass
// through a double, so 64-bit integers are exact up to 2^53.
void setDefaultRows(void* block, size_t size, const DefaultRow* rows, size_t count, int type, int pal)
{
    auto* bytes = static_cast<uint8_t*>(block);
    for (const DefaultRow* r = rows; r != rows + count; ++r) {
        const double v = r->type ? type : pal ? r->pal
                                              : r->ntsc;
        for (int i = 0; i < r->count; ++i) {
            // The type of x sets both the width and the step between elements. A U16 row at offset
            // 8 with count 3 writes at 8, 10 and 12; in a block of 13 bytes the last would end at
            // 14 and is left out. memcpy allows for unaligned offsets.
            const auto put = [&](const auto x) {
                const size_t at = r->offset + sizeof x * static_cast<size_t>(i);
                if (at + sizeof x <= size)
                    std::memcpy(bytes + at, &x, sizeof x);
            };
            switch (r->kind) {
            case BlockField::F64: put(v); break;
            case BlockField::I32: put(static_cast<int32_t>(v)); break;
            case BlockField::U16: put(static_cast<uint16_t>(v)); break;
            case BlockField::U8: put(static_cast<uint8_t>(v)); break;
            case BlockField::U32: put(static_cast<uint32_t>(v)); break;
            case BlockField::I64: put(static_cast<int64_t>(v)); break;
            }
        }
    }
}

// A fill function, if there is one, does the whole job, and neither the zeroing nor the rows below
// apply. It is not told the size.
void BlockDefaults::apply(void* block, size_t size, int type, int pal) const
{
    if (m_fill) {
        m_fill(block, type, pal);
        return;
    }
    // Clearing first gives fields without a row, and the padding between fields, a definite value
    // of 0.
    std::memset(block, 0, size);
    setDefaultRows(block, size, m_rows, m_count, type, pal);
}

// A value that is not a block passes with 0 and is left to the caller's next step. For a block, an
// empty fault text means that the checked fields were accepted.
int AvEncoderBase::checkSettingsBlock(const Any& block)
{
    if (block.type() != Any::Block)
        return 0;
    const std::string fault =
        blockFieldFault(block.asGeneric(), static_cast<size_t>(block.size()),
                        checkedFieldsOf(block.asGeneric(), static_cast<size_t>(block.size())));
    if (fault.empty())
        return 0;
    return _setErr(-2, "settings block refused: %s", fault.c_str());
}

bool AvEncoderBase::onSetParam(const char* n, const Any& v, int& rc)
{
    if (nameIs(n, "settings")) {
        // A refused block returns here as handled, with the error in rc, so KxEncoder does not get
        // to see it.
        rc = checkSettingsBlock(v);
        if (rc < 0)
            return true;
    }
    return KxEncoder::onSetParam(n, v, rc);
}

// The block is checked before KxEncoder::restore is called, so a refusal does not leave the state
// half restored.
int AvEncoderBase::restore(const AnyDict& state)
{
    if (const Any* block = state.find("settings"))
        if (checkSettingsBlock(*block) < 0)
            return -2;
    return KxEncoder::restore(state);
}

bool AvEncoderBase::onGetParam(const char* n, Any& v)
{
    if (nameIs(n, "_ffmpegArgs")) {
        // The list was made when the encoder was last set up, so reading it needs no live context.
        v = m_ffArgs;
        return true;
    }
    return KxEncoder::onGetParam(n, v);
}

// Takes over opts and frees it on success and failure alike, so the caller must not use it
// afterwards. The address is passed on because configure may add entries and avcodec_open2 leaves
// behind the options it did not use.
int AvEncoderBase::openContext(AVDictionary* opts)
{
    const int r = openContextWith(&opts);
    av_dict_free(&opts);
    return r;
}

int AvEncoderBase::openContextWith(AVDictionary** opts)
{
    // Has to be set before avcodec_open2, since the encoder decides there whether to put its
    // headers into extradata.
    const Any gh = m_out->param("globalHeader");
    if (gh.isNumber() && gh.asInt())
        m_ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (m_pass == 1)
        m_ctx->flags |= AV_CODEC_FLAG_PASS1;
    if (m_pass == 2) {
        m_ctx->flags |= AV_CODEC_FLAG_PASS2;
        std::ifstream f(m_passLog, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        const std::string s = ss.str();
        // A file that is missing or cannot be read also ends up here, as the text read from it is
        // empty.
        if (s.empty()) {
            freeContext();
            return _setErr(-1, "%s: second pass without the statistics of a first pass (\"%s\")",
                           name(), m_passLog.c_str());
        }
        // Allocated with av_malloc because freeContext releases it with av_freep. The extra byte
        // takes the terminating zero, as the codec reads the statistics as a string.
        m_ctx->stats_in = static_cast<char*>(av_malloc(s.size() + 1));
        std::memcpy(m_ctx->stats_in, s.c_str(), s.size() + 1);
    }
    // Runs after the flags and statistics are in place, so the codec's own set-up sees them and
    // can still change them.
    configure(m_ctx.get(), opts);
    // Must come before avcodec_open2, which takes the options it recognises out of the dictionary
    // and may adjust the context.
    m_ffArgs = ffmpegArgs(opts ? *opts : nullptr);
    const int r = avcodec_open2(m_ctx.get(), m_codec, opts);
    if (r < 0) {
        freeContext();
        return _setErr(-1, "%s: cannot open the %s encoder: %s", name(), avCodecName(),
                       avErr(r).c_str());
    }
    // Filled from the opened context, not from the settings, because opening can change values and
    // is what provides frame_size and extradata.
    KxStreamFormat f;
    f.type = m_ctx->codec_type == AVMEDIA_TYPE_VIDEO ? 1 : 2;
    f.codec = avcodec_get_name(m_ctx->codec_id);
    f.timeBase = KxRatio(m_ctx->time_base.num, m_ctx->time_base.den);
    f.width = m_ctx->width;
    f.height = m_ctx->height;
    f.sampleAspect = KxRatio(m_ctx->sample_aspect_ratio.num, m_ctx->sample_aspect_ratio.den);
    if (m_ctx->framerate.num > 0)
        f.framerate = KxFramerate(m_ctx->framerate.num, m_ctx->framerate.den);
    // 1 is top field first, 2 bottom field first, and 0 covers progressive, unknown and the
    // remaining orders.
    f.fieldOrder = m_ctx->field_order == AV_FIELD_TT ? 1 : m_ctx->field_order == AV_FIELD_BB ? 2
                                                                                             : 0;
    f.pixFmt = m_ctx->pix_fmt;
    f.sampleRate = m_ctx->sample_rate;
    f.channels = m_ctx->ch_layout.nb_channels;
    // If the encoder gives no raw depth, the codec id decides: 16 for 16-bit PCM, and 0 for codecs
    // without a fixed sample size.
    f.bitsPerSample = m_ctx->bits_per_raw_sample ? m_ctx->bits_per_raw_sample
                                                 : av_get_bits_per_sample(m_ctx->codec_id);
    f.frameSize = m_ctx->frame_size;
    f.sampleFmt = m_ctx->sample_fmt;
    f.bitrate = m_ctx->bit_rate;
    f.maxBitrate = m_ctx->rc_max_rate;
    f.bufferSize = m_ctx->rc_buffer_size;
    f.profile = m_ctx->profile;
    f.level = m_ctx->level;
    if (m_ctx->extradata && m_ctx->extradata_size > 0)
        f.extradata.assign(m_ctx->extradata, m_ctx->extradata + m_ctx->extradata_size);
    // The output gets the format before the state becomes Open, and thus before a first packet can
    // arrive.
    m_out->setFormat(f);
    m_framesIn = 0;
    _setState(Open);
    return 0;
}

// Ends the stream once. pending hands over what a subclass still has queued; if it fails, the
// encoder is not drained, but the output is ended all the same and the error returned.
int AvEncoderBase::endStream(const std::function<int()>& pending)
{
    if (m_flushed)
        return 0;
    // Set before the work starts, so that after a failure close() does not try the flush a second
    // time.
    m_flushed = true;
    int r = pending ? pending() : 0;
    if (r == 0)
        r = encodeAndDrain(nullptr);
    m_out->end();
    return r;
}

// Sends one frame and collects the packets that are ready; a null frame puts the encoder into
// draining. Since packets are read until it asks for more input, the next send finds room.
int AvEncoderBase::encodeAndDrain(AVFrame* f)
{
    int r = avcodec_send_frame(m_ctx.get(), f);
    // AVERROR_EOF means the encoder is already draining, which is no error here; the packets left
    // are still fetched below.
    if (r < 0 && r != AVERROR_EOF)
        return _setErr(-1, "%s: encoding failed: %s", name(), avErr(r).c_str());
    const KxAvPacket pkt = kxAvPacketAlloc();
    if (!pkt)
        return _setErr(-3, "%s: out of memory", name());
    // At the end the last packet is held back to take the stream's end code.
    const std::vector<uint8_t> endCode = f ? std::vector<uint8_t>() : streamEndCode();
    // Without an end code held stays empty, and packets go straight to the output.
    const KxAvPacket held = endCode.empty() ? KxAvPacket() : kxAvPacketAlloc();
    bool holding = false;
    for (;;) {
        r = avcodec_receive_packet(m_ctx.get(), pkt.get());
        // EAGAIN means the encoder needs another frame first, EOF that it is fully drained.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0)
            return _setErr(-1, "%s: encoding failed: %s", name(), avErr(r).c_str());
        // Each packet of a first pass may bring a piece of the statistics; close() writes the
        // collected text to the pass log.
        if (m_pass == 1 && m_ctx->stats_out)
            m_stats += m_ctx->stats_out;
        markPacket(pkt.get());
        if (!held) {
            m_out->putAVPacket(pkt.get());
            continue;
        }
        // Which packet is last shows only when no other follows, so output runs one behind. With
        // packets A, B and C, A goes out when B arrives, B when C arrives, and C stays held for
        // the end code.
        if (holding)
            m_out->putAVPacket(held.get());
        // av_packet_move_ref overwrites its target without releasing it, so the old contents must
        // be dropped first.
        av_packet_unref(held.get());
        av_packet_move_ref(held.get(), pkt.get());
        holding = true;
    }
    if (holding) {
        // The old size is noted because av_grow_packet raises held->size. It may also move the
        // data, which is why held->data is read after the call.
        const int size = held->size;
        if (av_grow_packet(held.get(), static_cast<int>(endCode.size())) < 0)
            return _setErr(-3, "%s: out of memory", name());
        std::memcpy(held->data + size, endCode.data(), endCode.size());
        m_out->putAVPacket(held.get());
    }
    return 0;
}

} // namespace kxff
