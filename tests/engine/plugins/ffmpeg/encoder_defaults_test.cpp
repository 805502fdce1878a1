// The settings blocks the FFmpeg plug-in's encoders hand out, fresh and after each of their
// types under both norms, byte for byte: presets saved with these defaults and dialogs that
// compare against them rely on every field and every padding byte staying as it is. The
// expected blocks are kept as FNV-1a checksums of their bytes.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kx_media_fixtures.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/registry.h"

namespace {

// One block: the encoder, the type set (-1: a fresh encoder, no type set), the norm (1 PAL,
// 0 NTSC), its size and checksum.
struct BlockRow {
    const char* encoder;
    int type;
    int pal;
    int size;
    uint64_t fnv;
};

const BlockRow kBlocks[] = {
#include "encoder_defaults_rows.inc"
};

uint64_t fnv1a(const void* data, size_t size)
{
    uint64_t h = 0xcbf29ce484222325ull;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

// A row as it is written in the rows file.
std::string rowText(const char* encoder, int type, int pal, int size, uint64_t fnv)
{
    char text[160];
    std::snprintf(text, sizeof text, "{\"%s\", %d, %d, %d, 0x%016" PRIx64 "ull},", encoder, type, pal, size, fnv);
    return text;
}

std::string rowText(const char* encoder, int type, int pal, const Any& block)
{
    return rowText(encoder, type, pal, block.size(), fnv1a(block.data(), static_cast<size_t>(block.size())));
}

// The block of `encoder` after setting the norm and the type (type -1: neither).
Any blockOf(const char* encoder, int type, int pal)
{
    std::unique_ptr<KxCodec> c(kx_registry()->newCodec(encoder));
    EXPECT_TRUE(c) << encoder;
    if (!c)
        return Any();
    if (type >= 0) {
        c->setParam("pal", pal);
        c->setParam("type", type);
    }
    return c->getParam("settings");
}

} // namespace

TEST(FfmpegEncoderDefaults, EveryBlockIsTheOneKept)
{
    kxfix::loadPlugins();
    for (const BlockRow& row : kBlocks) {
        const Any block = blockOf(row.encoder, row.type, row.pal);
        ASSERT_EQ(block.type(), Any::Block) << row.encoder;
        EXPECT_EQ(rowText(row.encoder, row.type, row.pal, block),
                  rowText(row.encoder, row.type, row.pal, row.size, row.fnv));
    }
}

// The rows cover every type each encoder offers, under both norms.
TEST(FfmpegEncoderDefaults, TheRowsCoverEveryOfferedType)
{
    kxfix::loadPlugins();
    std::vector<std::string> missing;
    for (const char* encoder : {"mpegvenc", "h264venc", "stdh264venc", "bch264venc", "mpeg4venc", "vc1venc",
                                "stdvc1venc", "mj2kvenc", "mpegaenc", "mpegpcmenc", "aacaenc", "ddproaenc",
                                "ddplusproaenc"}) {
        std::unique_ptr<KxCodec> c(kx_registry()->newCodec(encoder));
        ASSERT_TRUE(c) << encoder;
        std::vector<int> types;
        const Any offered = c->getParam("allowedTypes");
        if (offered.type() == Any::Vector)
            for (const Any& t : offered.asVector())
                types.push_back(t.asDict().get("type").asInt());
        std::vector<std::pair<int, int>> wanted{{-1, 1}};
        for (int t : types)
            for (int pal : {0, 1})
                wanted.emplace_back(t, pal);
        for (const auto& [type, pal] : wanted) {
            bool found = false;
            for (const BlockRow& row : kBlocks)
                found = found || (std::string(row.encoder) == encoder && row.type == type && row.pal == pal);
            if (!found)
                missing.push_back(rowText(encoder, type, pal, blockOf(encoder, type, pal)));
        }
    }
    std::string all;
    for (const std::string& m : missing)
        all += m + "\n";
    EXPECT_TRUE(missing.empty()) << "blocks without a row:\n"
                                 << all;
}
