// The "MP4V Settings" files: export of an engine codec, save and load of every key,
// missing keys, snapped frame rates, other sections kept, and the suffix rules.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kx_media_fixtures.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"
#include "mp4v_test_helpers.h"
#include "mp4vini.h"

using namespace mp4vtest;

namespace {

using kxdlgtest::readText;
using kxdlgtest::writeText;
using Mp4vFilesTest = kxdlgtest::TempFolderTest;

// A set whose every table field holds a value of its own.
mp4v_param_set patterned()
{
    mp4v_param_set set{};
    auto* bytes = reinterpret_cast<unsigned char*>(&set.settings);
    for (size_t i = 0; i < mp4vIniTableRowCount; ++i) {
        const ConfigTableEntry& e = mp4vIniTableRows[i];
        // Row 0 gets -1007, row 1 gets 2007, row 2 gets 3007 and row 3 gets -4007. Each value is
        // non-zero and differs from the others, so two swapped rows or a lost sign show up after a
        // round trip.
        const int32_t v = static_cast<int32_t>((i + 1) * 1000 + 7) * (i % 3 == 0 ? -1 : 1);
        // The copy goes through bytes because a row gives its place as an offset. An eight-byte
        // row gets just its first four bytes here, which is why the frame rate is written again in
        // full below.
        std::memcpy(bytes + e.offset, &v, 4);
    }
    // The loader turns a rate close to this quotient into the exact double, so the set can be
    // compared bit for bit after a save and load, though the file holds ten decimals.
    const double rate = 30000.0 / 1001;
    std::memcpy(bytes + offsetof(m4_v_settings, frame_rate), &rate, sizeof rate);
    return set;
}

// The order here is the order expected in the file. The names are spelled out and not taken from
// the table, so a row that is moved, renamed or dropped there is noticed.
const char* const kKeys[] = {
    "profile_id", "level_id", "width", "height", "video_type", "deinterlacing_enable", "field_order",
    "alternative_scan", "quant_type", "quant_i", "quality", "max_quantizer", "min_quantizer", "adapt_quant",
    "quant_p", "quant_b", "interlace_mode", "video_pulldown_flag", "no_limit_bitrate_by_level", "target_bitrate",
    "rc_mode", "bvop_auto", "bvop_count", "scene_change", "max_key_interval", "max_bitrate", "vbv_buffer",
    "write_vbv_params", "frame_rate", "out_fps", "h263_mode", "data_partitioned", "resync_marker", "slice_count",
    "closed_gov", "vol_every_i_vop", "user_data_low_delay", "pixel_aspect_ratio", "pixel_ar_width",
    "pixel_ar_height", "gov_every_i_vop", "h263_unrestricted_mv", "h263_advanced_intra_coding",
    "h263_deblocking_filter", "h263_slice_structured", "h263_modified_quantization", "me_4mv", "me_subpel",
    "me_f_code", "rounding_control", "me_fast", "me_extended_predictors", "ac_prediction", "send_b_vop_mode",
    "calc_quality", "num_threads"};

} // namespace

TEST_F(Mp4vFilesTest, ExportOfAnEngineCodecWritesTheKeysInOrder)
{
    kxfix::loadPlugins();
    std::unique_ptr<KxCodec> codec(kx_registry()->newCodec("mpeg4venc"));
    ASSERT_TRUE(codec);
    // Nothing changes the codec's settings before the export, so the 720 and the 25.0000000000
    // looked for at the end are the engine's own defaults.
    const m4_v_settings engine = blockOf(codec->getParam("settings"));
    ASSERT_EQ(engine.video_type, 100);
    Mp4vConfigApi api(&getApiFunc);
    const fs::path out = dir / "export.ini";
    ASSERT_EQ(api.exportSettings(codec.get(), out.c_str()), 0);
    const std::string text = readText(out);
    ASSERT_EQ(text.rfind("# config file\n\n[MP4V Settings]\n", 0), 0u) << text.substr(0, 80);
    std::istringstream lines(text);
    std::string line;
    for (int i = 0; i < 3; ++i)
        std::getline(lines, line);
    ASSERT_EQ(std::size(kKeys), 56u);
    for (const char* key : kKeys) {
        ASSERT_TRUE(std::getline(lines, line)) << key;
        char start[40];
        // The key is padded to 31 columns and followed by three characters, 34 in all, which fits
        // the buffer as long as no key is longer than 36.
        std::snprintf(start, sizeof start, "%-31s = ", key);
        EXPECT_EQ(line.rfind(start, 0), 0u) << line;
    }
    EXPECT_FALSE(std::getline(lines, line)) << "nothing after the table: " << line;
    EXPECT_NE(text.find("\nframe_rate                      = 25.0000000000\n"), std::string::npos);
    EXPECT_NE(text.find("\nwidth                           = 720\n"), std::string::npos);
}

TEST_F(Mp4vFilesTest, ExportRefusesABlockOfAnotherSize)
{
    // Entries left by an earlier test could otherwise satisfy the search at the end.
    kx_dbg()->clearRecent();
    std::vector<unsigned char> bytes(sizeof(m4_v_settings) - 1, 0);
    Mp4vCodec codec(Any::block(bytes.data(), int(bytes.size())));
    Mp4vConfigApi api(&getApiFunc);
    const fs::path out = dir / "short.ini";
    // The refusal comes before the output file is created, so a block one byte short leaves no
    // empty file behind.
    EXPECT_EQ(api.exportSettings(&codec, out.c_str()), -1);
    EXPECT_FALSE(fs::exists(out));
    bool logged = false;
    for (const KxLogEntry& e : kx_dbg()->recent())
        logged |= e.level == KX_DBG_ERROR &&
                  e.text.find("saveParamSet: invalid structure size passed for mpeg4venc") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(Mp4vFilesTest, SaveThenLoadGivesEveryKeyBackAndNothingElse)
{
    mp4v_param_set saved = patterned();
    // The table has no row for these bytes. They are filled so that a save or load that copied the
    // whole block would be caught by the last check.
    std::memset(saved.settings.reserved_732, 0x77, sizeof saved.settings.reserved_732);
    const fs::path p = dir / "round.ini";
    ASSERT_EQ(saveConfigFile(&saved, p.c_str()), 0);
    EXPECT_NE(readText(p).find("\nframe_rate                      = 29.9700299700\n"), std::string::npos);
    mp4v_param_set loaded{};
    ASSERT_EQ(loadParamSet(&loaded, p.c_str()), 0);
    for (size_t i = 0; i < mp4vIniTableRowCount; ++i) {
        const ConfigTableEntry& e = mp4vIniTableRows[i];
        // A "dbl" row takes eight bytes. Comparing four would miss half of the double, and
        // comparing eight for the other rows would run into the next field.
        const size_t width = std::strcmp(e.type, "dbl") == 0 ? 8 : 4;
        EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&saved.settings) + e.offset,
                              reinterpret_cast<const char*>(&loaded.settings) + e.offset, width),
                  0)
            << e.key;
    }
    EXPECT_EQ(loaded.settings.reserved_732[0], 0) << "the encoder's bytes are not in the file";
}

TEST_F(Mp4vFilesTest, ASectionOfOnlyTheSizeGivesABlockZeroElsewhere)
{
    const fs::path p = dir / "size.ini";
    writeText(p, "[MP4V Settings]\nwidth = 352\nheight = 288\n");
    mp4v_param_set set{};
    ASSERT_EQ(loadParamSet(&set, p.c_str()), 0);
    m4_v_settings expected;
    // memset clears any padding too, which a comparison of all bytes would otherwise trip over.
    // The frame rate is expected as zero as well: a missing key gets no default.
    std::memset(static_cast<void*>(&expected), 0, sizeof expected);
    expected.width = 352;
    expected.height = 288;
    EXPECT_EQ(kxdlgtest::bytesOf(set.settings), kxdlgtest::bytesOf(expected));
}

TEST_F(Mp4vFilesTest, FrameRatesSnapAtTheirUnalignedPlace)
{
    // The rates are compared exactly. 23.97 and 23.98 both become 24000/1001, about 23.976, while
    // 29.969 is a thousandth below 29.97 and stays as written.
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"23.97", 24000.0 / 1001},
        {"23.98", 24000.0 / 1001},
        {"29.97", 30000.0 / 1001},
        {"59.94", 60000.0 / 1001},
        {"25", 25.0},
        {"29.969", 29.969},
    };
    const fs::path p = dir / "rate.ini";
    for (const auto& c : cases) {
        // out_fps lies directly behind the frame rate: the double takes bytes 332 to 339 and the
        // next field starts at 340, so a write that is too wide would damage the 3.
        writeText(p, std::string("[MP4V Settings]\nframe_rate = ") + c.text + "\nout_fps = 3\n");
        mp4v_param_set set{};
        ASSERT_EQ(loadParamSet(&set, p.c_str()), 0) << c.text;
        double rate = 0;
        // 332 is no multiple of 8, so the double is copied out instead of being read through a
        // pointer, which would need alignment.
        std::memcpy(&rate, reinterpret_cast<const char*>(&set) + 332, sizeof rate);
        EXPECT_EQ(rate, c.expected) << c.text;
        EXPECT_EQ(set.settings.out_fps, 3) << "the neighbour at 340 stays whole";
    }
}

TEST_F(Mp4vFilesTest, SavingKeepsOtherSectionsAndComments)
{
    const fs::path p = dir / "shared.ini";
    writeText(p, "# my settings\n[AVC Settings] # theirs\nbit_rate = 5\n\n[MP4V Settings]\nwidth = 1\nunknown_key = 9\n");
    mp4v_param_set set = patterned();
    set.settings.width = 640;
    ASSERT_EQ(saveConfigFile(&set, p.c_str()), 0);
    const std::string text = readText(p);
    EXPECT_EQ(text.rfind("# my settings\n", 0), 0u);
    EXPECT_NE(text.find("[AVC Settings]"), std::string::npos) << text;
    EXPECT_NE(text.find("theirs"), std::string::npos) << text;
    // The foreign key keeps its value but is written again in the padded layout, so other sections
    // survive in content and not byte for byte.
    EXPECT_NE(text.find("bit_rate                        = 5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("unknown_key"), std::string::npos);
    EXPECT_NE(text.find("width                           = 640\n"), std::string::npos);
    EXPECT_EQ(text.find("width = 1\n"), std::string::npos);
    mp4v_param_set loaded{};
    ASSERT_EQ(loadParamSet(&loaded, p.c_str()), 0);
    EXPECT_EQ(loaded.settings.width, 640);
}

TEST_F(Mp4vFilesTest, OnlyLowerCaseSuffixesLoadAndSave)
{
    const fs::path good = dir / "s.ini";
    writeText(good, "[MP4V Settings]\nwidth = 5\n");
    struct Case {
        const char* name;
        int result;
    };
    // The suffix is compared with its case, and the dot in dir.ini/x belongs to the folder and
    // does not count. The result is 0 for done and 1 for refused.
    const Case cases[] = {{"a.ini", 0}, {"a.cfg", 0}, {"a.CFG", 1}, {"a.Ini", 1}, {"a.INI", 1}, {"a.txt", 1}, {"noext", 1}, {"dir.ini/x", 1}};
    for (const Case& c : cases) {
        const fs::path p = dir / c.name;
        mp4v_param_set set{};
        set.settings.width = 5;
        EXPECT_EQ(saveConfigFile(&set, p.c_str()), c.result) << c.name;
        EXPECT_EQ(fs::exists(p), c.result == 0) << c.name;
        if (c.result)
            writeText(dir / "other.ini", "");
        mp4v_param_set loaded{};
        // The refused names have no file on disk, yet a missing file alone would give 0, so this 1
        // comes from the suffix.
        EXPECT_EQ(loadParamSet(&loaded, p.c_str()), c.result) << c.name;
        EXPECT_EQ(loaded.settings.width, c.result ? 0 : 5) << c.name;
    }
    mp4v_param_set set{};
    EXPECT_EQ(loadParamSet(nullptr, good.c_str()), 1);
    EXPECT_EQ(loadParamSet(&set, nullptr), 1);
    EXPECT_EQ(saveConfigFile(nullptr, good.c_str()), 1);
    EXPECT_EQ(loadConfigFile(&set, (dir / "s.INI").c_str()), 1);
    // A missing file loads nothing and counts as done.
    set.settings.width = 77;
    EXPECT_EQ(loadParamSet(&set, (dir / "missing.ini").c_str()), 0);
    // The 77 tells a set that was left alone from one that was cleared before the file was looked
    // for.
    EXPECT_EQ(set.settings.width, 77);
}
