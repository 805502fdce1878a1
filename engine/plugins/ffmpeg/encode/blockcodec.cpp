// Video encoders made from a row of a block-codec table.

#include "blockcodec.h"

#include <new>
#include <vector>

#include "avencoder.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/registry.h"
#include "videoenc_p.h"

namespace kxff {

namespace {

// Builds encoders and their modules from table rows, so a codec needs no class of its own. The
// settings live in a raw byte buffer whose layout the row alone describes: the preset id and the
// bit rate are reached by offset, and the row's function fills the rest. Picture size, rate and
// aspect are kept in members beside the buffer, so refilling it leaves them alone. addBlockCodecs
// makes a module per row, and newCodec makes an encoder from the same row.
class BlockVEnc : public AvVideoEncoder {
public:
    explicit BlockVEnc(const BlockCodecRow& row) : m_row(row), m_block(row.blockSize, 0)
    {
        // The block starts filled with the first type's preset. A row without types passes 0,
        // which matches nothing, so the block stays all zero.
        applyTypeDefaults(m_row.typeCount ? m_row.types[0].type : 0);
    }

protected:
    void declareBlock() override { declareBlockParam("settings", m_block.data(), int(m_block.size())); }
    const char* avCodecName() const override { return m_row.avCodec; }
    std::vector<BlockField> checkedFields() const override
    {
        BlockField preset{"video_type", m_row.typeOffset, BlockField::I32, 1, 0, 0, {}};
        for (size_t i = 0; i < m_row.typeCount; ++i)
            preset.codes.push_back(m_row.types[i].preset);
        // The block counts in kbit/s, so the limit is divided by 1000 to match.
        return {preset, BlockField{"bit_rate", m_row.bitRateOffset, BlockField::I32, 1, 0, kMaxBps / 1000, {}}};
    }
    AnyVector allowedTypes() const override
    {
        AnyVector v;
        for (size_t i = 0; i < m_row.typeCount; ++i)
            v.append(Any(AnyDict{{"name", m_row.types[i].name}, {"type", m_row.types[i].type}}));
        return v;
    }
    // A type's preset fills the block; a type the row does not name leaves it alone.
    void applyTypeDefaults(int type) override
    {
        for (size_t i = 0; i < m_row.typeCount; ++i)
            if (m_row.types[i].type == type)
                m_row.defaults(m_block.data(), m_row.types[i].preset);
    }
    // The block's bit rate is an average one: the only mode offered.
    Any bitrateRange() const override
    {
        return AnyVector{Any(AnyDict{{"type", KxBitrate::Variable}, {"range", Any::pair(64000, 80000000)}})};
    }
    VideoModel model() const override
    {
        VideoModel m;
        const int32_t preset = kxb_get<int32_t>(m_block.data(), m_row.typeOffset);
        m.type = m_row.typeCount ? m_row.types[0].type : 0;
        // The type is not stored but found again from the block's preset id, so a preset changed
        // in the block changes the type too. An id that no type has reads as the first type.
        for (size_t i = 0; i < m_row.typeCount; ++i)
            if (m_row.types[i].preset == preset)
                m.type = m_row.types[i].type;
        m.width = m_width;
        m.height = m_height;
        m.framerate = m_fr;
        m.bitrate = KxBitrate(KxBitrate::Variable, 0, 0, 0, kxb_get<int32_t>(m_block.data(), m_row.bitRateOffset) * 1000);
        m.frameAspect = m_aspect;
        return m;
    }
    void setModel(const VideoModel& m) override
    {
        m_width = m.width;
        m_height = m.height;
        m_fr = m.framerate;
        m_aspect = m.frameAspect;
        // Only the target rate is kept, and whole kbit/s at that: 1234567 is stored as 1234 and
        // model() gives back 1234000.
        kxb_set<int32_t>(m_block.data(), m_row.bitRateOffset, int32_t(m.bitrate.target / 1000));
    }

private:
    // A reference into the table, not a copy: the row must outlive the encoder.
    const BlockCodecRow& m_row;
    std::vector<unsigned char> m_block;
    int m_width = 720;
    int m_height = 576;
    KxFramerate m_fr{25, 1};
    double m_aspect = 0.0;
};

class BlockCodecModule : public KxModule {
public:
    explicit BlockCodecModule(const BlockCodecRow& row) : m_row(row)
    {
        m_attrs.set("type", KX_MODULE_VENC);
        m_attrs.set("displayName", row.displayName);
        m_attrs.set("elementaryFormat", row.format);
        m_attrs.set("extension", row.extension);
        m_attrs.set("inFOURCC", AnyVector{Any(static_cast<int>(KX_FOURCC_I420)), Any(static_cast<int>(KX_FOURCC_YV12))});
    }
    KxCodec* newCodec() override
    {
        KxCodec* c = _setAttrs(new (std::nothrow) BlockVEnc(m_row));
        // An encoder that fails to initialise is deleted here, so the caller gets either a usable
        // one or null.
        if (c && c->init() != 0) {
            delete c;
            return nullptr;
        }
        return c;
    }
    const char* desc() const override { return m_row.description; }
    const char* name() const override { return m_row.module; }

private:
    const BlockCodecRow& m_row;
};

} // namespace

void addBlockCodecs(KxPlugin& plugin, const BlockCodecRow* rows)
{
    // The modules keep references to these rows, so the table must live as long as they do. A null
    // table adds nothing.
    for (const BlockCodecRow* row = rows; row && row->module; ++row) {
        auto* m = new BlockCodecModule(*row);
        m->freezeDefaults();
        plugin.addModule(m);
    }
}

} // namespace kxff
