// Video encoders: MPEG-1/2 and AVC (MPEG-4 part 2: mpeg4venc.cpp, VC-1: vc1venc.cpp, Motion JPEG
// 2000 and raw video: mj2kvenc.cpp).

#include "videoenc.h"
#include "videoenc_p.h"

#include "avencoder.h"

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/dict.h>
}

#include "kxblocks/h264_v_settings.h"
#include "kxblocks/mp2muxer_settings.h"
#include "kxblocks/mpeg_v_settings.h"
#include "avcpresets.h"
#include "mp2vdefaults.h"
#include "kxplugcore/frame.h"

namespace kxff {

namespace {

// Display aspect of the MPEG-2 aspect_ratio_information codes (1 = square pixels).
double mpeg2Aspect(int code)
{
    switch (code) {
    case 2: return 4.0 / 3.0;
    case 3: return 16.0 / 9.0;
    case 4: return 2.21;
    default: return 0.0;
    }
}

int mpeg2AspectCode(double dar)
{
    if (dar <= 0) return 1;
    if (std::fabs(dar - 16.0 / 9.0) < 0.01) return 3;
    if (std::fabs(dar - 2.21) < 0.01) return 4;
    return 2;
}

// The largest VBV (bits) an MPEG-2 profile and level allow (the block's codes: profiles
// 1 High, 4 Main, 5 Simple, 7 4:2:2; levels 4 High, 6 High 1440, 8 Main, 10 Low); 0 for a
// pair the table does not hold.
int64_t mpeg2VbvMax(int profile, int level)
{
    static const struct {
        int profile, level;
        int64_t bits;
    } kMax[] = {{5, 8, 1835008}, {4, 10, 475136}, {4, 8, 1835008}, {4, 6, 7340032}, {4, 4, 9781248}, {1, 8, 2441216}, {1, 6, 9781248}, {1, 4, 12222464}, {7, 8, 9437184}, {7, 4, 47185920}};
    for (const auto& m : kMax)
        if (m.profile == profile && m.level == level)
            return m.bits;
    return 0;
}

int frameRateCode(const KxFramerate& fr)
{
    static const int num[] = {24000, 24, 25, 30000, 30, 50, 60000, 60};
    static const int den[] = {1001, 1, 1, 1001, 1, 1, 1001, 1};
    for (int i = 0; i < 8; ++i)
        if (std::fabs(fr.fps() - double(num[i]) / den[i]) < 0.001)
            return i + 1;
    return 3;
}

} // namespace

Any typeRow(const EncoderType& row)
{
    return Any(AnyDict{{"name", row.name}, {"type", row.code}});
}

AnyVector typeList(const EncoderType* rows, size_t count)
{
    AnyVector v;
    for (size_t i = 0; i < count; ++i)
        v.append(typeRow(rows[i]));
    return v;
}

// ===================================================================== mpegvenc

static const EncoderType kMpegTypes[] = {
    {"MPEG-1", 0},
    {"MPEG-1 VideoCD", 1},
    {"MPEG-2", 2},
    {"MPEG-2 SuperVCD", 3},
    {"MPEG-2 DVD", 4},
    {"MPEG-2 DVB", 8},
    {"MPEG-2 MICROMV", 9},
    {"MPEG-2 DVHS", 10},
    {"MPEG-2 ATSC", 11},
    {"MPEG-2 ATSC high", 12},
    {"MPEG-1 DVD", 13},
    {"MPEG-2 DVD-VR", 14},
    {"MPEG-1 DVD-VR", 15},
    {"MPEG-2 HDV HD1", 18},
    {"MPEG-2 HDV HD2", 19},
    {"MPEG-2 D10 30Mbps", 21},
    {"MPEG-2 D10 40Mbps", 22},
    {"MPEG-2 D10 50Mbps", 23},
    {"MPEG-2 CableLabs", 24},
    {"MPEG-2 HD DVD", 25},
    {"MPEG-2 Blu-ray Disc", 26},
    {"MPEG-2 Blu-ray Disc (HDMV)", 27},
};

// Code 17 has no name of its own; the encoder codes it as MPEG-1.
constexpr int kMpeg1Unnamed = 17;

bool mpegvIsMpeg1(int type)
{
    switch (type) {
    case MPEG_MPEG1:
    case MPEG_VCD:
    case MPEG_MPEG1_DVD:
    case MPEG_MPEG1_DVD_VR:
    case kMpeg1Unnamed:
        return true;
    default:
        return false;
    }
}

void mpegvDefaults(void* block, int type, int pal)
{
    // The encoder library's defaults table, shared with the settings dialog, so every
    // block handed out passes the dialog's check unchanged.
    mpeg_v_settings s;
    builtinVideoDefaults(&s, type, pal);
    std::memcpy(block, &s, sizeof s);
}

class MpegVEnc : public VideoBlockEncoder<mpeg_v_settings> {
public:
    // A new encoder holds the DVD type.
    MpegVEnc() : VideoBlockEncoder(mpegvDefaults, kMpegTypes) { applyDefaults(MPEG_DVD, 1); }

protected:
    std::vector<BlockField> checkedFields() const override
    {
        using S = mpeg_v_settings;
        // The GOP within the encoder's limits (at most 128 pictures, at most 7 B pictures
        // between references), the DC precision, chroma format (4:2:0 and 4:2:2 are coded)
        // and video format codes.
        return {KX_PICTURE_FIELDS(S, def_horizontal_size, def_vertical_size), KX_RATE_FIELD(S, bit_rate),
                KX_RATE_FIELD(S, max_bit_rate), KX_RATE_FIELD(S, avg_bit_rate), KX_RATE_FIELD(S, min_bit_rate),
                KX_BLOCK_FIELD(S, N, 1, 128), KX_BLOCK_FIELD(S, M, 1, 8), KX_BLOCK_FIELD(S, dc_prec, 0, 3),
                KX_BLOCK_FIELD(S, chroma_format, 1, 2), KX_BLOCK_FIELD(S, video_format, 0, 5),
                KX_BLOCK_FIELD(S, constant_bitrate, MP2V_RATE_VARIABLE, MP2V_RATE_CONST_QUANTIZER_STRICT), KX_BLOCK_FIELD(S, frame_rate_code, 1, 8),
                // Switches, the colour codes of the sequence display extension (8 bits each),
                // its display size (14 bits each), the time code's first frame.
                KX_BLOCK_FIELD(S, prog_seq, 0, 1), KX_BLOCK_FIELD(S, topfirst, 0, 1),
                KX_BLOCK_FIELD(S, drop_frame_tc, 0, 1), KX_BLOCK_FIELD(S, write_sde, 0, 1),
                KX_BLOCK_FIELD(S, write_sec, 0, 1), KX_BLOCK_FIELD(S, user_iquant, 0, 3),
                KX_BLOCK_FIELD(S, user_niquant, 0, 3), KX_BLOCK_FIELD(S, qscale_tab, 0, 1),
                KX_BLOCK_FIELD(S, intravlc_tab, 0, 1), KX_BLOCK_FIELD(S, altscan_tab, 0, 1),
                KX_BLOCK_FIELD(S, color_primaries, 0, 255), KX_BLOCK_FIELD(S, transfer_characteristics, 0, 255),
                KX_BLOCK_FIELD(S, matrix_coefficients, 0, 255), KX_BLOCK_FIELD(S, display_horizontal_size, 0, 16383),
                KX_BLOCK_FIELD(S, display_vertical_size, 0, 16383), KX_BLOCK_FIELD(S, tc0, 0, kMaxBps),
                // The GOP limits as the settings dialog sets them, and the picture structure.
                KX_BLOCK_FIELD(S, min_N, 0, 128), KX_BLOCK_FIELD(S, ClosedGOP_Interval, 0, 99),
                KX_BLOCK_FIELD(S, fieldpic, 0, 1),
                // The constant quantisers, one per byte (byte 0 for every picture type, or
                // bytes 1 to 3 for I, P and B): MPEG's quantiser scale codes, 0 for unset.
                BlockField{"mquant_value", offsetof(S, mquant_value), BlockField::U8, 4, 0, 31, {}}};
    }
    // The aspect code is MPEG-1's pel aspect code or MPEG-2's aspect ratio information, and
    // only MPEG-2 streams carry a profile and level, as the block's own type says.
    std::vector<BlockField> checkedFieldsOf(const void* block, size_t size) const override
    {
        using S = mpeg_v_settings;
        std::vector<BlockField> fields = checkedFields();
        int32_t type = 0;
        if (!block || size < offsetof(S, video_type) + sizeof type)
            return fields;
        std::memcpy(&type, static_cast<const uint8_t*>(block) + offsetof(S, video_type), sizeof type);
        // The VBV buffer in units of 16,384 bits: MPEG-1 codes 10 bits of it; for MPEG-2 the
        // buffer in bits must fit the 32-bit signed fields of the encoder and the readers.
        if (mpegvIsMpeg1(type)) {
            fields.push_back(KX_BLOCK_FIELD(S, aspectratio, 1, 14));
            fields.push_back(KX_BLOCK_FIELD(S, vbv_buffer_size, 0, 1023));
        } else {
            fields.push_back(KX_BLOCK_FIELD(S, aspectratio, 1, 4));
            fields.push_back(KX_BLOCK_FIELD(S, vbv_buffer_size, 0, 2147483647 / 16384));
            fields.push_back(KX_BLOCK_CODES(S, profile, 1, 4, 5, 7));
            fields.push_back(KX_BLOCK_CODES(S, level, 4, 6, 8, 10, 15));
        }
        return fields;
    }
    const char* avCodecName() const override
    {
        return mpegvIsMpeg1(m_s.video_type) ? "mpeg1video" : "mpeg2video";
    }
    // Values inside the block's ranges that FFmpeg's MPEG-1/2 encoder refuses when it
    // opens, named as the output page and the settings dialog name them.
    std::string missingCapability() const override
    {
        const bool mpeg1 = mpegvIsMpeg1(m_s.video_type);
        const char* kind = mpeg1 ? "MPEG-1" : "MPEG-2";
        char text[320];
        const struct {
            const char* page;
            const char* dialog;
            int32_t value;
        } sides[] = {{"Width", "Horizontal Size", m_s.def_horizontal_size},
                     {"Height", "Vertical Size", m_s.def_vertical_size}};
        for (const auto& side : sides) {
            const char* why = mpeg1 && side.value > 4095         ? "MPEG-1 pictures are at most 4095 wide and high"
                              : !mpeg1 && side.value % 4096 == 0 ? "no side of an MPEG-2 picture may be a multiple of 4096"
                                                                 : nullptr;
            if (why) {
                std::snprintf(text, sizeof text, "%s video cannot be coded with %s %d (%s): %s", kind, side.page,
                              static_cast<int>(side.value), side.dialog, why);
                return text;
            }
        }
        if (m_s.drop_frame_tc && frameRateCode(model().framerate) != 4) {
            std::snprintf(text, sizeof text,
                          "%s video cannot carry a drop-frame time code at Frame Rate %.2f: the drop-frame time code "
                          "(Frame Rate \"29.97 (DF)\") counts 29.97 pictures per second only",
                          kind, model().framerate.fps());
            return text;
        }
        return {};
    }
    int pixFmt() const override
    {
        return m_s.chroma_format == 2 && !mpegvIsMpeg1(m_s.video_type) ? AV_PIX_FMT_YUV422P
                                                                       : AV_PIX_FMT_YUV420P;
    }
    int muxMediatype() const override { return mpegvIsMpeg1(m_s.video_type) ? 1 : 2; }
    bool twoPassPossible() const override { return true; }
    // An MPEG-2 interlaced sequence whose pictures are coded with frame prediction and
    // frame DCT only: progressive frames, or interlaced ones predicted as frames.
    bool frameCodedInterlaced() const
    {
        return !mpegvIsMpeg1(m_s.video_type) && !m_s.prog_seq && (m_s.prog_frame || m_s.frame_pred_dct_tab[0]);
    }
    // The pictures of frameCodedInterlaced() come from FFmpeg as a progressive sequence;
    // their headers are set to what the block asks: an interlaced sequence, the pictures'
    // progressive_frame (and chroma_420_type, which follows it) and their field order.
    void markPacket(AVPacket* pkt) const override
    {
        if (!frameCodedInterlaced() || !pkt->data)
            return;
        uint8_t* d = pkt->data;
        const int n = pkt->size;
        const bool progressive = m_s.prog_frame != 0;
        for (int i = 0; i + 8 < n; ++i) {
            if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1 || d[i + 3] != 0xB5)
                continue;
            const int id = d[i + 4] >> 4;
            if (id == 1) {
                d[i + 5] &= uint8_t(~0x08); // progressive_sequence
            } else if (id == 8) {
                d[i + 7] = uint8_t((d[i + 7] & ~0x81) | (m_s.topfirst && !progressive ? 0x80 : 0) |
                                   (progressive && m_s.chroma_format != 2 ? 0x01 : 0));
                d[i + 8] = uint8_t((d[i + 8] & ~0x80) | (progressive ? 0x80 : 0));
            }
            i += 3;
        }
    }
    // The sequence end code, when the block asks for it: decoders show the last pictures
    // only once the sequence has ended.
    std::vector<uint8_t> streamEndCode() const override
    {
        return m_s.write_sec ? std::vector<uint8_t>{0x00, 0x00, 0x01, 0xB7} : std::vector<uint8_t>();
    }

    VideoModel model() const override
    {
        VideoModel m;
        m.type = m_s.video_type;
        m.width = m_s.def_horizontal_size;
        m.height = m_s.def_vertical_size;
        const double fps = m_s.frame_rate > 0 ? m_s.frame_rate : 25.0;
        const int fo = m_s.prog_seq ? 0 : (m_s.topfirst ? 1 : 2);
        m.framerate = framerateOf(fps, fo);
        switch (m_s.constant_bitrate) {
        case MP2V_RATE_CONSTANT:
            m.bitrate = KxBitrate(KxBitrate::Constant, 0, 0, int32_t(m_s.bit_rate), int32_t(m_s.bit_rate));
            break;
        case MP2V_RATE_VARIABLE: {
            const double avg = m_s.avg_bit_rate > 0 ? m_s.avg_bit_rate : m_s.bit_rate;
            m.bitrate = KxBitrate(KxBitrate::Variable, 0, 0, int32_t(m_s.max_bit_rate), int32_t(avg));
            break;
        }
        default: {
            const uint32_t q = m_s.mquant_value;
            const int qi = (q & 0xff) ? int(q & 0xff) : int((q >> 8) & 0xff);
            m.bitrate = KxBitrate(m_s.constant_bitrate == MP2V_RATE_CONST_QUANTIZER_STRICT ? KxBitrate::StrictCQT
                                                                                           : KxBitrate::ConstantQuantizer,
                                  qi, 0, int32_t(m_s.max_bit_rate), int32_t(m_s.bit_rate));
            break;
        }
        }
        m.gop = m_s.N;
        m.bframes = m_s.M > 0 ? m_s.M - 1 : 0;
        m.closedGop = m_s.ClosedGOP_Interval != 0;
        if (mpegvIsMpeg1(m_s.video_type)) {
            // MPEG-1 pel aspect codes of the 16:9 and 4:3 pictures.
            const int a = m_s.aspectratio;
            m.frameAspect = (a == 3 || a == 6) ? 16.0 / 9.0 : (a == 8 || a == 12) ? 4.0 / 3.0
                                                                                  : 0.0;
        } else {
            m.frameAspect = mpeg2Aspect(m_s.aspectratio);
        }
        return m;
    }

    void setModel(const VideoModel& m) override
    {
        m_s.def_horizontal_size = m.width;
        m_s.def_vertical_size = m.height;
        m_s.frame_rate = m.framerate.fps();
        m_s.frame_rate_code = frameRateCode(m.framerate);
        if (!mpegvIsMpeg1(m_s.video_type)) {
            // A progressive block made interlaced codes interlaced pictures, predicted
            // field-wise; a progressive one has progressive frames only.
            if (m.framerate.isInterlaced() && m_s.prog_seq) {
                m_s.prog_frame = 0;
                for (int k = 0; k < 3; ++k)
                    m_s.frame_pred_dct_tab[k] = 0;
            } else if (!m.framerate.isInterlaced()) {
                m_s.prog_frame = 1;
                for (int k = 0; k < 3; ++k)
                    m_s.frame_pred_dct_tab[k] = 1;
            }
            m_s.prog_seq = m.framerate.isInterlaced() ? 0 : 1;
            if (m.framerate.isInterlaced())
                m_s.topfirst = m.framerate.interlaced() == KxFramerate::TopFirst ? 1 : 0;
        }
        switch (m.bitrate.mode) {
        case KxBitrate::Constant:
            m_s.constant_bitrate = MP2V_RATE_CONSTANT;
            m_s.bit_rate = m.bitrate.target;
            m_s.avg_bit_rate = m.bitrate.target;
            if (m_s.max_bit_rate < m.bitrate.target)
                m_s.max_bit_rate = m.bitrate.target;
            break;
        case KxBitrate::Variable:
            m_s.constant_bitrate = MP2V_RATE_VARIABLE;
            m_s.bit_rate = m.bitrate.target;
            m_s.avg_bit_rate = m.bitrate.target;
            m_s.max_bit_rate = std::max(m.bitrate.max, m.bitrate.target);
            break;
        default:
            m_s.constant_bitrate = m.bitrate.mode == KxBitrate::StrictCQT ? MP2V_RATE_CONST_QUANTIZER_STRICT
                                                                          : MP2V_RATE_CONST_QUANTIZER;
            m_s.mquant_value = uint32_t(std::clamp(m.bitrate.value > 0 ? m.bitrate.value : 4, 1, 31));
            break;
        }
        m_s.N = m.gop;
        m_s.M = m.bframes + 1;
        m_s.ClosedGOP_Interval = m.closedGop ? std::max(1, int(m_s.ClosedGOP_Interval)) : 0;
        if (mpegvIsMpeg1(m_s.video_type)) {
            const bool pal = m_s.def_vertical_size % 288 == 0 || m_s.def_vertical_size == 576;
            m_s.aspectratio = m.frameAspect <= 0                             ? 1
                              : std::fabs(m.frameAspect - 16.0 / 9.0) < 0.01 ? (pal ? 3 : 6)
                                                                             : (pal ? 8 : 12);
        } else {
            m_s.aspectratio = mpeg2AspectCode(m.frameAspect);
        }
    }

    void configure(AVCodecContext* ctx, AVDictionary** opts) override
    {
        const bool mpeg1 = mpegvIsMpeg1(m_s.video_type);
        if (m_s.vbv_buffer_size > 0 && (ctx->rc_max_rate > 0))
            ctx->rc_buffer_size = static_cast<int>(std::min<int64_t>(
                static_cast<int64_t>(m_s.vbv_buffer_size) * 16384, std::numeric_limits<int>::max()));
        // No larger VBV than the profile and level the stream declares allow: a decoder of
        // that level has no more (the rate's own default would be 4 Mbit at 8 Mbit/s).
        // 4:2:2 keeps its levels' own codes (the block's 4 and 6 stand for High).
        if (!mpeg1) {
            const int level = m_s.profile == 7 && m_s.level == 6 ? 4 : m_s.level;
            if (const int64_t most = mpeg2VbvMax(m_s.profile, level); most > 0 && ctx->rc_buffer_size > most)
                ctx->rc_buffer_size = static_cast<int>(most);
        }
        if (m_s.constant_bitrate == MP2V_RATE_CONSTANT) {
            // Constant rate: hold the rate tightly around the target and pad the rest.
            ctx->rc_initial_buffer_occupancy = static_cast<int>(static_cast<int64_t>(ctx->rc_buffer_size) * 3 / 4);
            ctx->bit_rate_tolerance = int(m_s.bit_rate / 20);
        }
        if (m_s.constant_bitrate >= MP2V_RATE_CONST_QUANTIZER) {
            const uint32_t q = m_s.mquant_value;
            const int qi = (q & 0xff) ? int(q & 0xff) : int((q >> 8) & 0xff);
            ctx->global_quality = std::max(1, qi) * FF_QP2LAMBDA;
        }
        if (!mpeg1) {
            static const struct {
                int code;
                int ff;
            } kProfiles[] = {{1, 1}, {4, 4}, {5, 5}, {7, 0}};
            for (const auto& p : kProfiles)
                if (p.code == m_s.profile)
                    ctx->profile = p.ff;
            if (m_s.level == 4 || m_s.level == 6 || m_s.level == 8 || m_s.level == 10)
                ctx->level = m_s.level;
            // The 4:2:2 profile has levels of its own: Main is 5 and High 2 (written after
            // the escape bit), the others' codes do not apply to it.
            if (m_s.profile == 7)
                ctx->level = m_s.level == 4 || m_s.level == 6 ? 2 : 5;
            ctx->intra_dc_precision = std::clamp(int(m_s.dc_prec), 0, 3);
            if (m_s.qscale_tab[0]) {
                // FFmpeg's non-linear quantiser scale only goes up to 28.
                av_dict_set(opts, "non_linear_quant", "1", 0);
                ctx->qmax = std::min(ctx->qmax, 28);
            }
            if (frameCodedInterlaced()) {
                // FFmpeg codes an interlaced sequence's pictures with field or frame DCT
                // chosen per macroblock; frame-only prediction, or progressive frames, are
                // coded as a progressive sequence whose headers say interlaced (markPacket).
                ctx->flags &= ~(AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME);
            }
            // FFmpeg's alternate scan makes every picture an interlaced one with field or
            // frame DCT per macroblock, so it is used for such pictures only.
            if (m_s.altscan_tab[0] && !m_s.prog_seq && !frameCodedInterlaced())
                av_dict_set(opts, "alternate_scan", "1", 0);
            av_dict_set(opts, "intra_vlc", m_s.intravlc_tab[0] ? "1" : "0", 0);
            if (m_s.video_format >= 0 && m_s.video_format <= 5) {
                static const char* const kFormats[] = {"component", "pal", "ntsc", "secam", "mac", "unspecified"};
                av_dict_set(opts, "video_format", kFormats[m_s.video_format], 0);
            }
            // FFmpeg writes the sequence display extension of its own accord whenever the
            // colours or the video format are set; the block's switch decides.
            av_dict_set(opts, "seq_disp_ext", m_s.write_sde ? "always" : "never", 0);
        }
        if (m_s.color_primaries > 0) ctx->color_primaries = AVColorPrimaries(m_s.color_primaries);
        if (m_s.transfer_characteristics > 0) ctx->color_trc = AVColorTransferCharacteristic(m_s.transfer_characteristics);
        if (m_s.matrix_coefficients > 0) ctx->colorspace = AVColorSpace(m_s.matrix_coefficients);
        if (m_s.drop_frame_tc)
            av_dict_set(opts, "drop_frame_timecode", "1", 0);
        if (m_s.tc0 > 0)
            av_dict_set_int(opts, "timecode_frame_start", m_s.tc0, 0);
        auto matrix = [](const uint8_t* q) {
            uint16_t* m = static_cast<uint16_t*>(av_malloc(64 * sizeof(uint16_t)));
            for (int i = 0; i < 64; ++i)
                m[i] = q[i] ? q[i] : 16;
            return m;
        };
        if (m_s.user_iquant & 1)
            ctx->intra_matrix = matrix(m_s.intra_q);
        if (m_s.user_niquant & 1)
            ctx->inter_matrix = matrix(m_s.inter_q);
        if (m_s.fieldpic)
            ctx->flags |= AV_CODEC_FLAG_INTERLACED_ME;
    }
};

// ===================================================================== AVC

// The AVC blocks come from the encoder library's preset rows (platform/kx_enc_avc), so
// video_type always holds a preset id. The engine's types stand for the presets that
// kKxbAvcEngineTypes names (kxblocks/h264_v_settings.h), shared with the settings dialog:
// 0 "AVC" Silverlight (26: High, 1280x720 at 25 or 29.97), 1 "AVC Baseline" Baseline (0),
// 2 "AVC Main" Main (2), 3 "AVC High" High (5), and the disc and broadcast formats:
// 4 "AVC Blu-ray" Blu-ray HD (9), 5 "AVCHD" AVC HD (14), 6 "AVC SD interlaced" D1 (4),
// 7 "AVC HD interlaced" HDTV 1080i (12); any other preset reads back as type 0.
int avcPresetOfType(int type)
{
    for (const KxbEngineType& t : kKxbAvcEngineTypes)
        if (t.type == type)
            return t.preset;
    return kKxbAvcEngineTypes[0].preset;
}

int avcTypeOfPreset(int preset)
{
    for (const KxbEngineType& t : kKxbAvcEngineTypes)
        if (t.preset == preset)
            return t.type;
    return 0;
}

// Presets of disc formats (Blu-ray SD and HD, AVC HD), coded within the Blu-ray and AVCHD
// constraints.
bool avcIsDiscPreset(int preset)
{
    return preset == 8 || preset == 9 || preset == 14;
}

// The units of the block's buffer fields (vbv_buffer_units), as the settings dialog shows
// them: the buffer in bytes and its fullness in per cent of it; both in bits; the buffer in
// bits and its fullness as the time the buffer takes to fill that far, in ticks of a
// 90 kHz clock.
enum AvcBufferUnits { kAvcBytesPercent = 0,
                      kAvcBits = 1,
                      kAvcBitsClock = 2 };

// The block's rate-control buffer in bits (bytes times eight in units 0; 0: none given).
int64_t avcBufferBits(const h264_v_settings& s)
{
    const int64_t size = std::max(0, s.bit_rate_buffer_size);
    return s.vbv_buffer_units == kAvcBytesPercent ? size * 8 : size;
}

// The initial fullness in bits of a buffer of `bufferBits` filled at `rate` bit/s, from the
// block's vbv_buffer_fullness in its units; 0 where the block gives none (the encoder keeps
// its own, nine tenths for libx264).
int64_t avcInitialFullnessBits(const h264_v_settings& s, int64_t bufferBits, int64_t rate)
{
    const int64_t v = s.vbv_buffer_fullness;
    if (v <= 0 || bufferBits <= 0)
        return 0;
    int64_t bits = 0;
    switch (s.vbv_buffer_units) {
    case kAvcBytesPercent: bits = bufferBits * std::min<int64_t>(v, 100) / 100; break;
    case kAvcBits: bits = v; break;
    case kAvcBitsClock: bits = v * std::max<int64_t>(rate, 0) / 90000; break;
    default: return 0;
    }
    return std::clamp<int64_t>(bits, 1, bufferBits);
}

int avcIntOf(int64_t v)
{
    return static_cast<int>(std::min<int64_t>(v, std::numeric_limits<int>::max()));
}

bool avcTenBit(const h264_v_settings& s)
{
    return s.bit_depth_luma == 10;
}

// The block's motion search, GOP, B-frame, weighting, adaptive quantisation, deblocking
// and field-order choices as x264's own parameters (the ':'-separated "x264-params").
std::string avcX264Params(const h264_v_settings& s)
{
    std::vector<std::string> p;
    auto add = [&p](const char* key, const std::string& value) { p.push_back(std::string(key) + "=" + value); };
    if (s.interlace_mode)
        add(s.field_order ? "bff" : "tff", "1");
    // Scene-change detection at x264's own threshold, or none.
    add("scenecut", s.vcsd_mode ? "40" : "0");
    // The shortest distance between IDR pictures.
    if (s.min_idr_interval > 0)
        add("min-keyint", std::to_string(s.min_idr_interval));
    add("b-adapt", s.adaptive_b_frames ? "1" : "0");
    // Macroblocks searched whole (16x16) or down to 8x8 partitions.
    add("partitions", s.inter_search_shape ? "p8x8,b8x8,i8x8,i4x4" : "i8x8,i4x4");
    // Full-pel search only; otherwise x264 refines to quarter pel.
    if (s.me_subpel_mode == 0)
        add("subme", "0");
    // The search range; above 16 the hexagon search stops short, so the uneven
    // multi-hexagon search covers it.
    if (s.search_range > 0) {
        if (s.search_range > 16)
            add("me", "umh");
        add("merange", std::to_string(std::max(4, s.search_range)));
    }
    add("weightp", s.me_weighted_p_mode ? "2" : "0");
    // Complexity-based adaptive quantisation is x264's variance AQ; a strength of 50 is
    // x264's 1.0. None (or a negative strength) turns it off.
    const int complexity = s.adaptive_quant_strength[2];
    if (complexity > 0) {
        add("aq-mode", "1");
        char strength[16];
        std::snprintf(strength, sizeof strength, "%.2f", complexity / 50.0);
        add("aq-strength", strength);
    } else {
        add("aq-mode", "0");
    }
    if (s.use_deblocking_filter)
        add("deblock", std::to_string(std::clamp(s.deblocking_alphaC0_offset, -6, 6)) + "," +
                           std::to_string(std::clamp(s.deblocking_beta_offset, -6, 6)));
    else
        add("no-deblock", "1");
    std::string out;
    for (const std::string& kv : p)
        out += (out.empty() ? "" : ":") + kv;
    return out;
}

void h264Defaults(void* block, int type, int pal)
{
    h264_v_settings s;
    kxavc::presetDefaults(&s, avcPresetOfType(type), pal, kxavc::Build::Standard);
    std::memcpy(block, &s, sizeof s);
}

// The types as the output page offers them, by the shared table's names.
const EncoderType kAvcTypes[] = {
    {kKxbAvcEngineTypes[0].name, kKxbAvcEngineTypes[0].type},
    {kKxbAvcEngineTypes[1].name, kKxbAvcEngineTypes[1].type},
    {kKxbAvcEngineTypes[2].name, kKxbAvcEngineTypes[2].type},
    {kKxbAvcEngineTypes[3].name, kKxbAvcEngineTypes[3].type},
    {kKxbAvcEngineTypes[4].name, kKxbAvcEngineTypes[4].type},
    {kKxbAvcEngineTypes[5].name, kKxbAvcEngineTypes[5].type},
    {kKxbAvcEngineTypes[6].name, kKxbAvcEngineTypes[6].type},
    {kKxbAvcEngineTypes[7].name, kKxbAvcEngineTypes[7].type},
};
static_assert(std::size(kAvcTypes) == std::size(kKxbAvcEngineTypes));

class H264VEnc : public VideoBlockEncoder<h264_v_settings> {
public:
    H264VEnc() : VideoBlockEncoder(h264Defaults, kAvcTypes) {}

protected:
    std::vector<BlockField> checkedFields() const override
    {
        using S = h264_v_settings;
        // The rate-control mode, quantisers (H.264 QP), reference frames, sample aspect
        // (16 bits each in the stream) and switches the encoder reads.
        std::vector<BlockField> fields = avcStyleFields<S>();
        fields.insert(fields.end(),
                      {KX_BLOCK_FIELD(S, bit_rate_mode, AVC_RATE_CONSTANT, AVC_RATE_VARIABLE), KX_BLOCK_FIELD(S, quant_pI, 0, 51),
                       KX_BLOCK_FIELD(S, quant_pP, 0, 51), KX_BLOCK_FIELD(S, quant_pB, 0, 51),
                       KX_BLOCK_FIELD(S, min_quant, 0, 51), KX_BLOCK_FIELD(S, max_quant, 0, 51),
                       KX_BLOCK_FIELD(S, num_reference_frames, 0, 16), KX_BLOCK_FIELD(S, sar_width, 0, 65535),
                       KX_BLOCK_FIELD(S, sar_height, 0, 65535), KX_BLOCK_FIELD(S, entropy_coding_mode, 0, 1),
                       KX_BLOCK_FIELD(S, use_b_slices, 0, 1), KX_BLOCK_FIELD(S, field_order, 0, 1),
                       KX_BLOCK_FIELD(S, num_threads, 0, 128),
                       // The I-frame interval and slices per picture as the settings dialog
                       // sets them; the level: none (0) or ten times a level of the standard.
                       KX_BLOCK_FIELD(S, idr_interval, 0, 300), KX_BLOCK_FIELD(S, slice_arg, 0, 99999),
                       KX_BLOCK_CODES(S, level_id, 0, 10, 11, 12, 13, 16, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51)});
        return fields;
    }
    const char* avCodecName() const override { return "libx264"; }
    // x264 codes luma and chroma at one depth, and 10 bits in the High 10 profile (or
    // above) only.
    std::string missingCapability() const override
    {
        if (m_s.bit_depth_luma != m_s.bit_depth_chroma && m_s.bit_depth_luma > 0 && m_s.bit_depth_chroma > 0)
            return "AVC with luma and chroma of different bit depths is not available: x264 codes both at one depth";
        if (avcTenBit(m_s) && m_s.profile_id < 4)
            return "10-bit AVC needs the High 10 profile: x264 codes 10 bits in High 10 and above only";
        return {};
    }
    int pixFmt() const override { return avcTenBit(m_s) ? AV_PIX_FMT_YUV420P10 : AV_PIX_FMT_YUV420P; }
    int muxMediatype() const override { return 27; }
    bool twoPassPossible() const override { return true; }
    Any bitrateRange() const override
    {
        return AnyVector{Any(AnyDict{{"type", KxBitrate::Constant}, {"range", Any::pair(32000, 100000000)}}),
                         Any(AnyDict{{"type", KxBitrate::Variable}, {"range", Any::pair(32000, 100000000)}}),
                         Any(AnyDict{{"type", KxBitrate::ConstantQuantizer}, {"range", Any::pair(0, 51)}})};
    }
    VideoModel model() const override
    {
        VideoModel m;
        m.type = avcTypeOfPreset(m_s.video_type);
        m.width = m_s.def_horizontal_size;
        m.height = m_s.def_vertical_size;
        const int fo = m_s.interlace_mode ? (m_s.field_order ? 2 : 1) : 0;
        m.framerate = framerateOf(m_s.frame_rate > 0 ? m_s.frame_rate : 25.0, fo);
        switch (m_s.bit_rate_mode) {
        case AVC_RATE_CONSTANT: m.bitrate = KxBitrate(KxBitrate::Constant, 0, 0, m_s.bit_rate, m_s.bit_rate); break;
        case AVC_RATE_CONST_QUANTIZER: m.bitrate = KxBitrate(KxBitrate::ConstantQuantizer, m_s.quant_pI, 0, 0, m_s.bit_rate); break;
        default: m.bitrate = KxBitrate(KxBitrate::Variable, 0, 0, m_s.max_bit_rate, m_s.bit_rate); break;
        }
        m.gop = m_s.idr_interval;
        m.bframes = m_s.use_b_slices ? std::max(0, m_s.reordering_delay - 1) : 0;
        m.closedGop = m_s.isolated_gops;
        m.frameAspect = (m_s.sar_width > 0 && m_s.sar_height > 0 && m.height > 0)
                            ? double(m_s.sar_width) * m.width / (double(m_s.sar_height) * m.height)
                            : 0.0;
        return m;
    }
    void setModel(const VideoModel& m) override
    {
        m_s.def_horizontal_size = m.width;
        m_s.def_vertical_size = m.height;
        m_s.frame_rate = m.framerate.fps();
        m_s.interlace_mode = m.framerate.isInterlaced() ? 1 : 0;
        m_s.field_order = m.framerate.interlaced() == KxFramerate::BottomFirst ? 1 : 0;
        switch (m.bitrate.mode) {
        case KxBitrate::Constant:
            m_s.bit_rate_mode = AVC_RATE_CONSTANT;
            m_s.bit_rate = m.bitrate.target;
            m_s.max_bit_rate = m.bitrate.target;
            break;
        case KxBitrate::Variable:
            m_s.bit_rate_mode = AVC_RATE_VARIABLE;
            m_s.bit_rate = m.bitrate.target;
            m_s.max_bit_rate = std::max(m.bitrate.max, m.bitrate.target);
            break;
        default:
            m_s.bit_rate_mode = AVC_RATE_CONST_QUANTIZER;
            m_s.quant_pI = m_s.quant_pP = m_s.quant_pB = m.bitrate.value;
            break;
        }
        m_s.idr_interval = std::clamp(m.gop, 0, 300);
        m_s.use_b_slices = m.bframes > 0;
        m_s.reordering_delay = m.bframes + 1;
        m_s.isolated_gops = m.closedGop;
        if (m.frameAspect > 0 && m.width > 0) {
            AVRational sar = av_d2q(m.frameAspect * m.height / m.width, 1000);
            m_s.sar_width = sar.num;
            m_s.sar_height = sar.den;
        } else {
            m_s.sar_width = m_s.sar_height = 1;
        }
    }
    // The stream-structure switches of the block that a profile sets by name, 0 or 1: an
    // access unit delimiter before every picture ("accessUnitDelimiters") and the HRD
    // signalled with its buffering periods ("hrdSignalled").
    int32_t* streamSwitch(const char* n)
    {
        if (std::strcmp(n, "accessUnitDelimiters") == 0)
            return &m_s.write_au_delimiters;
        if (std::strcmp(n, "hrdSignalled") == 0)
            return &m_s.hrd_maintain;
        return nullptr;
    }
    bool onGetParam(const char* n, Any& v) override
    {
        if (const int32_t* field = streamSwitch(n)) {
            v = *field;
            return true;
        }
        if (std::strcmp(n, "bufferSize") == 0) {
            v = avcIntOf(avcBufferBits(m_s));
            return true;
        }
        return VideoBlockEncoder::onGetParam(n, v);
    }
    // "bufferSize": the rate-control buffer in bits, which the block holds in its own units
    // (a whole number of bytes in units 0).
    bool onSetParam(const char* n, const Any& v, int& rc) override
    {
        if (std::strcmp(n, "bufferSize") == 0) {
            rc = 0;
            if (!v.isNumber() || v.asInt() < 8 || (m_s.vbv_buffer_units == kAvcBytesPercent && v.asInt() % 8 != 0))
                rc = _setErr(-2, "setParam - 'bufferSize' takes a buffer of whole bytes, in bits");
            else
                m_s.bit_rate_buffer_size = m_s.vbv_buffer_units == kAvcBytesPercent ? v.asInt() / 8 : v.asInt();
            return true;
        }
        int32_t* field = streamSwitch(n);
        if (!field)
            return VideoBlockEncoder::onSetParam(n, v, rc);
        rc = 0;
        if (!v.isNumber() || v.asInt() < 0 || v.asInt() > 1)
            rc = _setErr(-2, "setParam - '%s' takes 0 or 1", n);
        else
            *field = v.asInt();
        return true;
    }
    void configure(AVCodecContext* ctx, AVDictionary** opts) override
    {
        static const char* const kProfiles[] = {"baseline", "main", "main", "high", "high10", "high422"};
        if (m_s.profile_id >= 0 && m_s.profile_id <= 5)
            av_dict_set(opts, "profile", kProfiles[m_s.profile_id], 0);
        if (m_s.level_id > 0) {
            char lv[16];
            std::snprintf(lv, sizeof lv, "%d.%d", m_s.level_id / 10, m_s.level_id % 10);
            av_dict_set(opts, "level", lv, 0);
        }
        if (m_s.num_reference_frames > 0)
            ctx->refs = m_s.num_reference_frames;
        av_dict_set(opts, "coder", m_s.entropy_coding_mode ? "cabac" : "cavlc", 0);
        // The buffer and its initial fullness in the block's units; libx264 has no target
        // for the fullness at the end, so vbv_buffer_fullness_trg is carried, not coded.
        const int64_t bufferBits = avcBufferBits(m_s);
        if (m_s.bit_rate_mode == AVC_RATE_CONSTANT) {
            ctx->rc_buffer_size = avcIntOf(bufferBits > 0 ? bufferBits : m_s.bit_rate);
            av_dict_set(opts, "nal-hrd", "cbr", 0);
        } else if (m_s.bit_rate_mode == AVC_RATE_CONST_QUANTIZER) {
            ctx->flags &= ~AV_CODEC_FLAG_QSCALE;
            av_dict_set_int(opts, "qp", m_s.quant_pI, 0);
            ctx->bit_rate = 0;
        } else if (bufferBits > 0 && ctx->rc_max_rate > 0) {
            ctx->rc_buffer_size = avcIntOf(bufferBits);
        }
        if (m_s.bit_rate_mode != AVC_RATE_CONST_QUANTIZER && ctx->rc_buffer_size > 0) {
            // The buffer fills at the peak rate (the target at a constant rate).
            const int64_t fillRate = ctx->rc_max_rate > 0 ? ctx->rc_max_rate : ctx->bit_rate;
            const int64_t initial = avcInitialFullnessBits(m_s, ctx->rc_buffer_size, fillRate);
            if (initial > 0)
                ctx->rc_initial_buffer_occupancy = avcIntOf(initial);
        }
        if (m_s.max_quant > 0) {
            ctx->qmin = m_s.min_quant;
            ctx->qmax = m_s.max_quant;
        }
        if (m_s.slice_arg > 1)
            ctx->slices = m_s.slice_arg;
        if (m_s.interlace_mode == 0)
            ctx->flags &= ~(AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME);
        // The block's stream-structure fields: HRD signalling, B pyramid, access unit
        // delimiters, field order and the disc formats' constraints. The block's pulldown is
        // not coded: FFmpeg's x264 interface cannot set a picture's field repeats (x264 has
        // pulldown in its command-line program only), so the block's frame rate holds and a
        // source of another rate has pictures repeated or dropped.
        if (m_s.hrd_maintain && m_s.bit_rate_mode == AVC_RATE_VARIABLE && ctx->rc_max_rate > 0)
            av_dict_set(opts, "nal-hrd", "vbr", 0);
        // B pictures kept as references: in a strict hierarchy (the pyramid) or, without
        // it, wherever x264 places them.
        av_dict_set(opts, "b-pyramid", m_s.b_slice_pyramid ? "strict" : m_s.b_slice_reference ? "normal"
                                                                                              : "none",
                    0);
        if (m_s.write_au_delimiters)
            av_dict_set(opts, "aud", "1", 0);
        const std::string params = avcX264Params(m_s);
        if (!params.empty())
            av_dict_set(opts, "x264-params", params.c_str(), 0);
        if (avcIsDiscPreset(m_s.video_type))
            av_dict_set(opts, "bluray-compat", "1", 0);
        if (m_s.num_threads > 0)
            ctx->thread_count = m_s.num_threads;
        if (m_pass && !m_passLog.empty())
            av_dict_set(opts, "stats", m_passLog.c_str(), 0);
        av_dict_set(opts, "preset", "fast", 0);
    }
    AnyVector fourccs() const override
    {
        return {Any(static_cast<int>(KX_FOURCC_I420)), Any(static_cast<int>(KX_FOURCC_YV12))};
    }
};

// ===================================================================== factories

KxCodec* newMpegVEnc() { return new MpegVEnc; }
KxCodec* newH264VEnc() { return new H264VEnc; }

} // namespace kxff
