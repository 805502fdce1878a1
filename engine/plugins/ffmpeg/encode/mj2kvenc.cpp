// Video encoders: Motion JPEG 2000, and raw video, written by the same encoder.

#include "videoenc.h"
#include "videoenc_p.h"

#include "avencoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "kxblocks/j2k_v_settings.h"

namespace kxff {

// ===================================================================== Motion JPEG 2000

const DefaultRow kJ2kDefaults[] = {
    KX_DEFAULT(j2k_v_settings, codeblock_width_exp, 6),
    KX_DEFAULT(j2k_v_settings, codeblock_height_exp, 6),
    KX_DEFAULT(j2k_v_settings, precinct_width_exp, 15),
    KX_DEFAULT(j2k_v_settings, precinct_height_exp, 15),
    KX_DEFAULT(j2k_v_settings, num_layers, 1),
    KX_DEFAULT(j2k_v_settings, max_bit_depth, 8),
    KX_DEFAULT(j2k_v_settings, dwt_levels, 5),
    KX_DEFAULT(j2k_v_settings, flags, J2K_FLAG_JPC | J2K_FLAG_LRCP | J2K_FLAG_WAVELET_97),
    KX_DEFAULT(j2k_v_settings, layer_rates, -1.0), // unused
    KX_DEFAULT_AT(j2k_v_settings, layer_rates, 0, 1000.0),
};

// Turns a settings block into options for FFmpeg's JPEG 2000 encoder, and reuses the same picture
// handling for raw video. Choosing a type resets the block and may set the picture too; setModel
// then stores the picture's properties in members, and configure translates the block's flags and
// layer rates into codec context fields and options. RawVEnc inherits the size, rate and aspect
// members with their accessors, but replaces whatever reads the block and keeps its type as a
// FOURCC.
class Mj2kVEnc : public AvVideoEncoder {
public:
    Mj2kVEnc() { defaults(); }

protected:
    void defaults() { BlockDefaults(kJ2kDefaults).apply(&m_s, sizeof m_s, 0, 1); }
    void declareBlock() override { declareBlockParam("settings", &m_s, sizeof m_s); }
    // Layer rates: -1 unused, else a percentage x 100 or a byte count.
    std::vector<BlockField> checkedFields() const override
    {
        return {KX_BLOCK_FIELD(j2k_v_settings, layer_rates, -1, kMaxBps)};
    }
    const char* avCodecName() const override { return "jpeg2000"; }
    int muxMediatype() const override { return 33; }
    AnyVector allowedTypes() const override
    {
        AnyVector types;
        for (const J2kProfile& p : kJ2kProfiles)
            types.append(typeRow(EncoderType{p.name, p.code}));
        return types;
    }
    void applyTypeDefaults(int type) override
    {
        // The reset comes first, so that flags of the type chosen before, such as lossless, do not
        // linger. Size and frame rate are not part of it: they change only for the two D-Cinema
        // types below.
        defaults();
        m_type = type;
        if (type == 0x7000)
            m_s.flags = J2K_FLAG_JPC | J2K_FLAG_LRCP | J2K_FLAG_WAVELET_53 | J2K_FLAG_LOSSLESS;
        if (type == 0x7100 || type == 0x7101) {
            m_s.flags = J2K_FLAG_JPC | J2K_FLAG_CPRL | J2K_FLAG_WAVELET_97 |
                        (type == 0x7100 ? J2K_FLAG_DCI_2K : J2K_FLAG_DCI_4K);
            m_width = type == 0x7100 ? 2048 : 4096;
            m_height = type == 0x7100 ? 1080 : 2160;
            m_fr = KxFramerate(24, 1);
        }
    }
    VideoModel model() const override
    {
        VideoModel m;
        m.type = m_type;
        m.width = m_width;
        m.height = m_height;
        m.framerate = m_fr;
        m.bitrate = m_br;
        m.gop = 1;
        m.bframes = 0;
        m.frameAspect = m_aspect;
        return m;
    }
    // The type, GOP length and B-frame count of the model are not taken: the type changes only
    // through applyTypeDefaults, and model() reports 1 and 0 for the others.
    void setModel(const VideoModel& m) override
    {
        m_width = m.width;
        m_height = m.height;
        m_fr = m.framerate;
        m_br = m.bitrate;
        m_aspect = m.frameAspect;
    }
    int pixFmt() const override { return AV_PIX_FMT_YUV420P; }
    void configure(AVCodecContext* ctx, AVDictionary** opts) override
    {
        // Every picture is coded on its own, so there are no groups or B-frames. The rate limits
        // and buffer are cleared because the size of a picture is governed by the layer rates or
        // the quantiser below.
        ctx->gop_size = 1;
        ctx->max_b_frames = 0;
        ctx->rc_min_rate = ctx->rc_max_rate = 0;
        ctx->rc_buffer_size = 0;
        ctx->flags &= ~AV_CODEC_FLAG_CLOSED_GOP;
        av_dict_set(opts, "format", (m_s.flags & J2K_FLAG_JP2) ? "jp2" : "j2k", 0);
        // Either flag selects the integer 5/3 wavelet, as lossless coding cannot work with the 9/7
        // one.
        const bool reversible = (m_s.flags & (J2K_FLAG_WAVELET_53 | J2K_FLAG_LOSSLESS)) != 0;
        av_dict_set(opts, "pred", reversible ? "dwt53" : "dwt97int", 0);
        av_dict_set(opts, "prog", (m_s.flags & J2K_FLAG_CPRL) ? "cprl" : "lrcp", 0);
        const std::string rates = layerRates(ctx);
        // Lossless is tested first and ignores the layer rates. This matters for type 0x7000,
        // whose defaults still hold the rate 1000 in the first layer, which would otherwise
        // truncate the picture. The 5/3 wavelet without the lossless flag does obey rates when
        // there are any.
        if ((m_s.flags & J2K_FLAG_LOSSLESS) || (reversible && rates.empty())) {
            // Reversible and untruncated: every picture decodes exactly as it came in.
            ctx->flags &= ~AV_CODEC_FLAG_QSCALE;
            ctx->global_quality = 0;
        } else if (!rates.empty()) {
            ctx->flags &= ~AV_CODEC_FLAG_QSCALE;
            ctx->global_quality = 0;
            av_dict_set(opts, "layer_rates", rates.c_str(), 0);
        } else {
            // With the 9/7 wavelet and no rates, a fixed quantiser of 5 is used, scaled to
            // FFmpeg's lambda units.
            ctx->flags |= AV_CODEC_FLAG_QSCALE;
            ctx->global_quality = 5 * FF_QP2LAMBDA;
        }
    }
    // The layers' compression ratios, lowest quality first, as FFmpeg's "layer_rates"
    // takes them (FFmpeg measures against one byte per sample of every component at full
    // size); "" when no layer has a rate.
    std::string layerRates(const AVCodecContext* ctx) const
    {
        // The layer count comes from the block, so it is held to 1 to 6 before it is used as an
        // index.
        const int layers = std::clamp(int(m_s.num_layers), 1, 6);
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(ctx->pix_fmt);
        const double reference = double(ctx->width) * ctx->height * (d ? d->nb_components : 3);
        const double pictureBytes = av_image_get_buffer_size(ctx->pix_fmt, ctx->width, ctx->height, 1);
        std::vector<double> ratios;
        for (int i = 0; i < layers; ++i) {
            const double v = m_s.layer_rates[i];
            // Skips unused layers (-1) and also keeps zero out of the division below.
            if (v <= 0)
                continue;
            // Relative rates are a percentage of the picture's size, times 100.
            const double bytes = (m_s.flags & J2K_FLAG_ABSOLUTE_RATES) ? v : pictureBytes * v / 10000.0;
            // The default rate 1000 means 10 percent. A 720x576 picture in 4:2:0 has 622080 bytes,
            // so the layer gets 62208; the reference is 720 x 576 x 3 = 1244160, which gives a
            // ratio of 20. A rate above the reference would give less than 1 and is raised to 1.
            const double ratio = reference / bytes;
            ratios.push_back(std::max(1.0, ratio));
        }
        // Sorting through reverse iterators puts the largest ratio first, so layers of 20 and 40
        // come out as "40,20" whatever their order in the block.
        std::sort(ratios.rbegin(), ratios.rend());
        std::string text;
        for (double r : ratios)
            text += (text.empty() ? "" : ",") + std::to_string(static_cast<int>(std::lround(r)));
        return text;
    }
    // D-Cinema types take the sizes of their format (the container first, as the type's
    // defaults set it); the others any size FFmpeg's encoder takes.
    Any sizeRange() const override
    {
        if (m_type == 0x7100)
            return AnyVector{Any(AnyDict{{"w", 2048}, {"h", 1080}, {"desc", "2K"}}),
                             Any(AnyDict{{"w", 1998}, {"h", 1080}, {"desc", "2K Flat"}}),
                             Any(AnyDict{{"w", 2048}, {"h", 858}, {"desc", "2K Scope"}})};
        if (m_type == 0x7101)
            return AnyVector{Any(AnyDict{{"w", 4096}, {"h", 2160}, {"desc", "4K"}}),
                             Any(AnyDict{{"w", 3996}, {"h", 2160}, {"desc", "4K Flat"}}),
                             Any(AnyDict{{"w", 4096}, {"h", 1716}, {"desc", "4K Scope"}})};
        return AvVideoEncoder::sizeRange();
    }

private:
    j2k_v_settings m_s;
    int m_type = 0;
    int m_width = 720;
    int m_height = 576;
    KxFramerate m_fr{25, 1};
    KxBitrate m_br{KxBitrate::ConstantQuality, 5, 0, 0, 0};
    double m_aspect = 0.0;
};

// ===================================================================== raw video

// "type" is the picture format as a FOURCC (0: planar 4:2:0), as the capture program sets it.
class RawVEnc : public Mj2kVEnc {
protected:
    // No storage stands behind this parameter, and the inherited JPEG 2000 block is not exposed.
    void declareBlock() override { declareBlockParam("settings", nullptr, 4096); }
    // The base's check of layer_rates must not apply, as this encoder's block has no such field.
    std::vector<BlockField> checkedFields() const override { return {}; }
    const char* avCodecName() const override { return "rawvideo"; }
    int muxMediatype() const override { return 0; }
    AnyVector allowedTypes() const override
    {
        AnyVector v{typeRow({"Raw", 0})};
        for (uint32_t f : kFourccs) {
            // A FOURCC holds its first character in the lowest byte, so the bytes are taken from
            // the low end up; the final 0 ends the string.
            const char name[5] = {char(f & 0xff), char((f >> 8) & 0xff), char((f >> 16) & 0xff), char(f >> 24), 0};
            v.append(typeRow({name, static_cast<int>(f)}));
        }
        return v;
    }
    AnyVector fourccs() const override
    {
        AnyVector v;
        for (uint32_t f : kFourccs)
            v.append(Any(static_cast<int>(f)));
        return v;
    }
    // Formats this encoder keeps as they are; other values leave the type alone.
    void applyTypeDefaults(int type) override
    {
        // Tests what KxFrame can map, not the kFourccs list, so a format outside the offered ones
        // is accepted too. Zero is let through by itself as the default.
        if (type == 0 || KxFrame::pixFmtFromFourcc(static_cast<uint32_t>(type)) != AV_PIX_FMT_NONE)
            m_fourcc = type;
    }
    VideoModel model() const override
    {
        // The base fills in the picture's properties, but its m_type is never set here, so the
        // type is replaced by the FOURCC.
        VideoModel m = Mj2kVEnc::model();
        m.type = m_fourcc;
        return m;
    }
    int pixFmt() const override
    {
        // Type 0 and a FOURCC without a pixel format both end as planar 4:2:0.
        const int f = m_fourcc ? KxFrame::pixFmtFromFourcc(static_cast<uint32_t>(m_fourcc)) : AV_PIX_FMT_NONE;
        return f != AV_PIX_FMT_NONE ? f : AV_PIX_FMT_YUV420P;
    }
    // Leaves the options alone, since those of the base are meant for the JPEG 2000 encoder. The
    // bit rate is zeroed because the size of raw pictures follows from their format and
    // dimensions.
    void configure(AVCodecContext* ctx, AVDictionary**) override
    {
        ctx->gop_size = 1;
        ctx->max_b_frames = 0;
        ctx->bit_rate = 0;
        ctx->rc_min_rate = ctx->rc_max_rate = 0;
    }
    Any sizeRange() const override { return AvVideoEncoder::sizeRange(); }

private:
    static constexpr uint32_t kFourccs[] = {KX_FOURCC_I420, KX_FOURCC_YV12, KX_FOURCC_YUY2, KX_FOURCC_UYVY};
    int m_fourcc = 0;
};

// ===================================================================== factories

KxCodec* newMj2kVEnc() { return new Mj2kVEnc; }
KxCodec* newRawVEnc() { return new RawVEnc; }

} // namespace kxff
