// Video encoder: MPEG-4 part 2 (and H.263 through the same block).

#include "videoenc.h"
#include "videoenc_p.h"

#include "avencoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/rational.h>
}

#include "kxblocks/m4_v_settings.h"
#include "kxplugcore/frame.h"
#include "mp4vpresets.h"

namespace kxff {

// ===================================================================== MPEG-4 part 2

// The MPEG-4 blocks come from the encoder library's preset rows (platform/kx_enc_mp4v),
// so video_type always holds a preset id. The engine's two types stand for the presets
// kKxbMpeg4EngineTypes names (kxblocks/m4_v_settings.h), shared with the settings dialog:
// 0 "MPEG-4" the general Advanced Simple block (100), 1 "H.263" H.263 profile 3 level 70
// (40); a block coded as H.263 (h263_mode set) reads back as type 1, any other as 0.
enum { kTypeMpeg4 = 0,
       kTypeH263 = 1 };
static_assert(kKxbMpeg4EngineTypes[kTypeMpeg4].type == kTypeMpeg4 && kKxbMpeg4EngineTypes[kTypeH263].type == kTypeH263);
const int kMpeg4PresetOfType[] = {kKxbMpeg4EngineTypes[kTypeMpeg4].preset, kKxbMpeg4EngineTypes[kTypeH263].preset};

void m4vDefaults(void* block, int type, int pal)
{
    m4_v_settings s;
    kxmp4v::presetDefaults(&s, kMpeg4PresetOfType[type == kTypeH263 ? kTypeH263 : kTypeMpeg4], pal);
    std::memcpy(block, &s, sizeof s);
}

const EncoderType kMpeg4Types[] = {{kKxbMpeg4EngineTypes[kTypeMpeg4].name, kTypeMpeg4},
                                   {kKxbMpeg4EngineTypes[kTypeH263].name, kTypeH263}};

class Mpeg4VEnc : public VideoBlockEncoder<m4_v_settings> {
public:
    Mpeg4VEnc() : VideoBlockEncoder(m4vDefaults, kMpeg4Types) {}

    // With deinterlacing_enable every picture is made progressive before it is coded: each
    // line is blended with halves of its neighbours (1-2-1), so where the two fields of an
    // interlaced picture differ no combs are left. Pictures of more than 8 bits per
    // sample go as they are.
    int writeFrame(const KxFrame* frame) override
    {
        const AVFrame* in = frame ? frame->avframe() : nullptr;
        const AVPixelFormat fmt = in ? static_cast<AVPixelFormat>(in->format) : AV_PIX_FMT_NONE;
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
        if (!m_s.deinterlacing_enable || !d || in->width <= 0 || in->height <= 0 || d->comp[0].depth > 8 ||
            (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)))
            return VideoBlockEncoder::writeFrame(frame);
        KxFrame blended = *frame;
        if (!blended.plane(0, true))
            return _setErr(-3, "%s: cannot deinterlace the picture (out of memory?)", name());
        AVFrame* out = blended.avframe();
        for (int p = 0; p < av_pix_fmt_count_planes(fmt); ++p) {
            const int bytes = av_image_get_linesize(fmt, in->width, p);
            const bool chroma = (p == 1 || p == 2) && !(d->flags & AV_PIX_FMT_FLAG_RGB);
            const int rows = chroma ? AV_CEIL_RSHIFT(in->height, d->log2_chroma_h) : in->height;
            kxBlendLines121(in->data[p], in->linesize[p], out->data[p], out->linesize[p], bytes, rows);
        }
        blended.fieldOrder = 0;
        return VideoBlockEncoder::writeFrame(&blended);
    }

protected:
    std::vector<BlockField> checkedFields() const override
    {
        using S = m4_v_settings;
        return {KX_PICTURE_FIELDS(S, width, height), KX_RATE_FIELD(S, target_bitrate), KX_RATE_FIELD(S, max_bitrate),
                KX_RATE_FIELD(S, vbv_buffer)};
    }
    const char* avCodecName() const override { return m_s.h263_mode ? "h263p" : "mpeg4"; }
    int muxMediatype() const override { return 16; }
    bool twoPassPossible() const override { return !m_s.h263_mode; }
    VideoModel model() const override
    {
        VideoModel m;
        m.type = m_s.h263_mode ? kTypeH263 : kTypeMpeg4;
        m.width = m_s.width;
        m.height = m_s.height;
        m.framerate = framerateOf(m_s.frame_rate > 0 ? m_s.frame_rate : 25.0,
                                  m_s.interlace_mode ? (m_s.field_order ? 1 : 2) : 0);
        switch (m_s.rc_mode) {
        case MP4V_RATE_CONSTANT: m.bitrate = KxBitrate(KxBitrate::Constant, 0, 0, m_s.target_bitrate, m_s.target_bitrate); break;
        case MP4V_RATE_VARIABLE: m.bitrate = KxBitrate(KxBitrate::Variable, 0, 0, m_s.max_bitrate, m_s.target_bitrate); break;
        case MP4V_RATE_CONST_QUALITY: m.bitrate = KxBitrate(KxBitrate::ConstantQuality, m_s.quality, 0, 0, m_s.target_bitrate); break;
        default: m.bitrate = KxBitrate(KxBitrate::ConstantQuantizer, m_s.quant_i, 0, 0, m_s.target_bitrate); break;
        }
        m.gop = m_s.max_key_interval;
        m.bframes = m_s.bvop_count;
        m.closedGop = m_s.closed_gov;
        static const double kPar[] = {1.0, 1.0, 12.0 / 11, 10.0 / 11, 16.0 / 11, 40.0 / 33};
        double par = 1.0;
        if (m_s.pixel_aspect_ratio >= 1 && m_s.pixel_aspect_ratio <= 5)
            par = kPar[m_s.pixel_aspect_ratio];
        else if (m_s.pixel_aspect_ratio == 15 && m_s.pixel_ar_height > 0)
            par = double(m_s.pixel_ar_width) / m_s.pixel_ar_height;
        m.frameAspect = m_s.pixel_aspect_ratio == 1 ? 0.0 : par * m.width / std::max(1, m.height);
        return m;
    }
    void setModel(const VideoModel& m) override
    {
        m_s.width = m.width;
        m_s.height = m.height;
        m_s.frame_rate = m.framerate.fps();
        m_s.interlace_mode = m.framerate.isInterlaced() ? 1 : 0;
        m_s.field_order = m.framerate.interlaced() == KxFramerate::BottomFirst ? 0 : 1;
        switch (m.bitrate.mode) {
        case KxBitrate::Constant:
            m_s.rc_mode = MP4V_RATE_CONSTANT;
            m_s.target_bitrate = m.bitrate.target;
            break;
        case KxBitrate::Variable:
            m_s.rc_mode = MP4V_RATE_VARIABLE;
            m_s.target_bitrate = m.bitrate.target;
            m_s.max_bitrate = std::max(m.bitrate.max, m.bitrate.target);
            break;
        case KxBitrate::ConstantQuality:
            m_s.rc_mode = MP4V_RATE_CONST_QUALITY;
            m_s.quality = m.bitrate.value;
            break;
        default:
            m_s.rc_mode = MP4V_RATE_CONST_QUANTIZER;
            m_s.quant_i = m_s.quant_p = m_s.quant_b = m.bitrate.value;
            break;
        }
        m_s.max_key_interval = m.gop;
        m_s.bvop_count = m.bframes;
        m_s.closed_gov = m.closedGop;
        if (m.frameAspect > 0 && m.width > 0) {
            AVRational par = av_d2q(m.frameAspect * m.height / m.width, 255);
            m_s.pixel_aspect_ratio = 15;
            m_s.pixel_ar_width = par.num;
            m_s.pixel_ar_height = par.den;
        } else {
            m_s.pixel_aspect_ratio = 1;
        }
    }
    // The stream's profile_and_level_indication: Simple or Advanced Simple with the
    // level's code (Simple levels 0 and 0b are codes 8 and 9; the library's level above
    // Advanced Simple 5 is written as 5).
    void setProfileLevel(AVCodecContext* ctx) const
    {
        const bool asp = m_s.profile_id == 1;
        ctx->profile = asp ? FF_PROFILE_MPEG4_ADVANCED_SIMPLE : FF_PROFILE_MPEG4_SIMPLE;
        int level = m_s.level_id;
        if (!asp && level == 0)
            level = 8;
        else if (!asp && level == 10)
            level = 9;
        else if (level < 0 || level > 6 || (asp && level > 5))
            level = 5;
        ctx->level = level;
    }
    void configure(AVCodecContext* ctx, AVDictionary** opts) override
    {
        if (m_s.h263_mode)
            ctx->max_b_frames = 0;
        else
            setProfileLevel(ctx);
        if (m_s.me_subpel == 2 && !m_s.h263_mode)
            ctx->flags |= AV_CODEC_FLAG_QPEL;
        if (m_s.quant_type)
            av_dict_set(opts, "mpeg_quant", "1", 0);
        if (m_s.max_quantizer > 0) {
            ctx->qmin = std::max(1, int(m_s.min_quantizer));
            ctx->qmax = m_s.max_quantizer;
        }
        if (m_s.me_4mv)
            ctx->flags |= AV_CODEC_FLAG_4MV;
        // MPEG-4 carries the scan order in the VOPs of an interlaced layer only; FFmpeg's
        // alternate scan makes the layer interlaced, so a progressive output keeps the
        // zigzag scan.
        if (m_s.alternative_scan && ctx->field_order != AV_FIELD_PROGRESSIVE)
            av_dict_set(opts, "alternate_scan", "1", 0);
        if (m_s.rc_mode == MP4V_RATE_CONST_QUALITY) {
            ctx->flags |= AV_CODEC_FLAG_QSCALE;
            ctx->global_quality = std::clamp(int(m_s.quality), 1, 31) * FF_QP2LAMBDA;
        }
        if (m_s.rc_mode == MP4V_RATE_CONST_QUANTIZER) {
            ctx->flags |= AV_CODEC_FLAG_QSCALE;
            ctx->global_quality = std::clamp(int(m_s.quant_i), 1, 31) * FF_QP2LAMBDA;
        }
        if (m_s.vbv_buffer > 0 && ctx->rc_max_rate > 0)
            ctx->rc_buffer_size = m_s.vbv_buffer;
        // Unless the block frees it, the rate stays within its level's (the encoder
        // library's check refuses more in the dialog; a rate set elsewhere is held to it).
        if (!m_s.no_limit_bitrate_by_level && !(ctx->flags & AV_CODEC_FLAG_QSCALE)) {
            const int64_t limit = kxmp4v::levelBitrateLimit(m_s);
            if (limit > 0) {
                ctx->bit_rate = std::min<int64_t>(ctx->bit_rate, limit);
                ctx->rc_min_rate = std::min<int64_t>(ctx->rc_min_rate, limit);
                ctx->rc_max_rate = std::min<int64_t>(ctx->rc_max_rate, limit);
            }
        }
        // Adaptive B-VOPs: the encoder weighs how well each picture predicts and codes up
        // to bvop_count B-VOPs in a row, fewer where they would not pay.
        if (m_s.bvop_auto && ctx->max_b_frames > 0)
            av_dict_set(opts, "b_strategy", "1", 0);
        // Without scene-change detection only the key interval starts an I-VOP.
        if (!m_s.scene_change)
            av_dict_set(opts, "sc_threshold", "1000000000", 0);
        // Adaptive quantisation: coarser where busy or moving texture hides it, finer in flat
        // areas, the picture's average kept.
        if (m_s.adapt_quant) {
            av_dict_set(opts, "scplx_mask", "0.3", 0);
            av_dict_set(opts, "tcplx_mask", "0.1", 0);
            av_dict_set(opts, "mpv_flags", "+naq", 0);
        }
        // The motion search: the speed optimisation keeps FFmpeg's quick one (the small
        // diamond around the neighbours' vectors); without it the search widens to a
        // hexagon and starts from the previous picture's vectors too.
        if (!m_s.me_fast) {
            av_dict_set(opts, "dia_size", "2", 0);
            av_dict_set(opts, "last_pred", "2", 0);
        }
    }
};

KxCodec* newMpeg4VEnc() { return new Mpeg4VEnc; }

} // namespace kxff
