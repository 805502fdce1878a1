// Video encoder: VC-1 (its parameters and block only; FFmpeg has no VC-1 encoder).

#include "videoenc.h"
#include "videoenc_p.h"

#include "avencoder.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kxblocks/vc1_v_settings.h"
#include "vc1presets.h"

namespace kxff {

// ===================================================================== VC-1

// The VC-1 blocks come from the encoder library's preset rows (platform/kx_enc_vc1), so
// video_type always holds a preset id. The engine's one type "VC-1" stands for the preset
// kKxbVc1EngineTypes names (kxblocks/vc1_v_settings.h), shared with the settings dialog:
// VC1_SILVERLIGHT (10: Advanced, 1280x720 at 25 or 29.97).
constexpr int kVc1PresetOfType = kKxbVc1EngineTypes[0].preset;

void vc1Defaults(void* block, int /*type*/, int pal)
{
    vc1_v_settings s;
    kxvc1::presetDefaults(&s, kVc1PresetOfType, pal);
    std::memcpy(block, &s, sizeof s);
}

// Registered with its parameters and block so that presets and the settings dialog work;
// FFmpeg has no VC-1 encoder, so open() refuses.
const EncoderType kVc1Types[] = {{kKxbVc1EngineTypes[0].name, kKxbVc1EngineTypes[0].type}};

class Vc1VEnc : public VideoBlockEncoder<vc1_v_settings> {
public:
    Vc1VEnc() : VideoBlockEncoder(vc1Defaults, kVc1Types) {}

protected:
    std::vector<BlockField> checkedFields() const override { return avcStyleFields<vc1_v_settings>(); }
    const char* avCodecName() const override { return "vc1"; }
    std::string missingCapability() const override
    {
        return "VC-1 encoding is not available: FFmpeg has no VC-1 encoder";
    }
    int muxMediatype() const override { return 24; }
    VideoModel model() const override
    {
        VideoModel m;
        m.type = 0; // every preset is the engine's one type
        m.width = m_s.def_horizontal_size;
        m.height = m_s.def_vertical_size;
        m.framerate = framerateOf(m_s.frame_rate > 0 ? m_s.frame_rate : 25.0,
                                  m_s.interlace_mode ? (m_s.field_order ? 2 : 1) : 0);
        switch (m_s.bit_rate_mode) {
        case VC1_RATE_CONST_QUANTIZER: m.bitrate = KxBitrate(KxBitrate::ConstantQuantizer, m_s.quant_i, 0, 0, m_s.bit_rate); break;
        case VC1_RATE_CONSTANT: m.bitrate = KxBitrate(KxBitrate::Constant, 0, 0, m_s.bit_rate, m_s.bit_rate); break;
        default: m.bitrate = KxBitrate(KxBitrate::Variable, 0, 0, m_s.max_bit_rate, m_s.bit_rate); break;
        }
        m.gop = m_s.key_frame_interval;
        m.bframes = m_s.b_frame_distance;
        m.closedGop = m_s.closed_entry;
        return m;
    }
    void setModel(const VideoModel& m) override
    {
        m_s.def_horizontal_size = m.width;
        m_s.def_vertical_size = m.height;
        m_s.frame_rate = m.framerate.fps();
        m_s.interlace_mode = m.framerate.isInterlaced() ? 2 : 0;
        m_s.field_order = m.framerate.interlaced() == KxFramerate::BottomFirst ? 1 : 0;
        switch (m.bitrate.mode) {
        case KxBitrate::Constant:
            m_s.bit_rate_mode = VC1_RATE_CONSTANT;
            m_s.bit_rate = m_s.max_bit_rate = m.bitrate.target;
            break;
        case KxBitrate::Variable:
            m_s.bit_rate_mode = VC1_RATE_VARIABLE;
            m_s.bit_rate = m.bitrate.target;
            m_s.max_bit_rate = std::max(m.bitrate.max, m.bitrate.target);
            break;
        default:
            m_s.bit_rate_mode = VC1_RATE_CONST_QUANTIZER;
            m_s.quant_i = m_s.quant_p = m_s.quant_b = m.bitrate.value;
            break;
        }
        m_s.key_frame_interval = m.gop;
        m_s.b_frame_distance = m.bframes;
        m_s.closed_entry = m.closedGop;
    }
};

KxCodec* newVc1VEnc() { return new Vc1VEnc; }

} // namespace kxff
