// The "AVC Settings" files: export of an engine codec, save and load, missing keys,
// snapped frame rates, suffix rules and damaged values.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "../common/kx_dialog_test_files.h"
#include "avc_test_helpers.h"
#include "kx_dialog_test_helpers.h"
#include "avcini.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"

using namespace avctest;

using kxdlgtest::readText;
using kxdlgtest::writeText;

namespace {

// Each test gets its own fresh directory, made before it and removed after it, so fixed names such
// as round.ini or rate.ini cannot meet leftovers from another test or a parallel run.
class AvcFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/kxavc_filesXXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override
    {
        // With an error_code, remove_all reports a failed cleanup without throwing, so cleanup
        // cannot fail a test that has passed.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

// A block whose every table field holds a value of its own.
h264_v_settings patterned()
{
    // Fields are reached through the table's byte offsets, so a row added to the table is filled
    // without a change here. A count of 0 marks a single value.
    h264_v_settings s = zeroBlock();
    auto* bytes = reinterpret_cast<unsigned char*>(&s);
    for (size_t i = 0; i < kAvcIniRowCount; ++i) {
        const ConfigTableEntry& e = kAvcIniRows[i];
        const int n = e.count ? e.count : 1;
        for (int k = 0; k < n; ++k) {
            if (std::strcmp(e.type, "byte") == 0) {
                // Row 2, element 3 gives 7 * 2 + 3 + 1 = 18. Larger results wrap modulo 256 in the
                // cast.
                bytes[e.offset + k] = static_cast<unsigned char>(7 * i + k + 1);
            } else if (std::strcmp(e.type, "int") == 0) {
                // Every third row is negative, so signs are covered too: row 0 gives -1000, row 1
                // gives 2000, and element 2 of row 3 gives -4002.
                const int32_t v = static_cast<int32_t>((i + 1) * 1000 + k) * (i % 3 == 0 ? -1 : 1);
                std::memcpy(bytes + e.offset + 4 * k, &v, 4);
            }
        }
    }
    // The loop skips rows that are neither "byte" nor "int", so the rate is set by hand. 25 is a
    // rate that loading gives back unchanged; one near a snapped fraction might not compare equal
    // after a round trip.
    s.frame_rate = 25.0;
    return s;
}

} // namespace

// Starts from the block the codec itself supplies, changes a few fields to recognizable values,
// then holds the exported text against kAvcIniRows line by line.
TEST_F(AvcFilesTest, ExportOfAnEngineCodecWritesEveryKeyInTableOrder)
{
    kxfix::loadPlugins();
    std::unique_ptr<KxCodec> codec(kx_registry()->newCodec("h264venc"));
    ASSERT_TRUE(codec);
    h264_v_settings s = blockOf(codec->getParam("settings"));
    s.frame_rate = 25.0;
    s.max_frame_size[0] = 1;
    s.max_frame_size[1] = -2;
    s.max_frame_size[2] = 3;
    s.max_frame_size[3] = 400000;
    // The values 1 to 64 all differ, so a swapped, dropped or repeated element changes the list
    // expected below.
    for (int i = 0; i < 64; ++i)
        s.intra_y_8x8_scaling_list[i] = static_cast<uint8_t>(i + 1);
    ASSERT_EQ(codec->setParam("settings", Any::block(&s, sizeof s)), 0);

    AvcConfigApi api(&getApiFunc);
    const fs::path out = dir / "export.ini";
    ASSERT_EQ(api.exportSettings(codec.get(), out.c_str()), 0);
    const std::string text = readText(out);
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    ASSERT_EQ(text.rfind("# config file\n\n[AVC Settings]\n", 0), 0u) << text.substr(0, 80);

    std::istringstream lines(text);
    std::string line;
    // Skips the three header lines (comment, blank line, section name), so the loop starts at the
    // first key.
    std::getline(lines, line);
    std::getline(lines, line);
    std::getline(lines, line);
    for (size_t i = 0; i < kAvcIniRowCount; ++i) {
        ASSERT_TRUE(std::getline(lines, line)) << kAvcIniRows[i].key;
        char key[40];
        // Keys are padded to 31 columns, which lines up the equals signs. The prefix checks only
        // key and order; selected values are checked further down.
        std::snprintf(key, sizeof key, "%-31s = ", kAvcIniRows[i].key);
        EXPECT_EQ(line.rfind(key, 0), 0u) << line;
    }
    EXPECT_FALSE(std::getline(lines, line)) << "nothing after the table: " << line;
    EXPECT_NE(text.find("\nseq_scaling_matrix_present_flag = "), std::string::npos);
    // The leading line break ties the match to the start of a line, so a longer key with the same
    // ending cannot satisfy it.
    EXPECT_NE(text.find("\nmax_frame_size                  = {1,-2,3,400000}\n"), std::string::npos);
    EXPECT_NE(text.find("\nframe_rate                      = 25.0000000000\n"), std::string::npos);
    std::string list = "{";
    for (int i = 0; i < 64; ++i)
        list += std::to_string(i + 1) + (i < 63 ? "," : "}");
    // The "[16]" is part of the key's text and not the length of the list: all 64 values are
    // expected on this line.
    EXPECT_NE(text.find("\nintra_y_8x8_scaling_list[16]    = " + list + "\n"), std::string::npos);
}

TEST_F(AvcFilesTest, ExportRefusesABlockOfAnotherSize)
{
    // The log is shared by the process, so older entries are cleared; the message found below must
    // come from this export.
    kx_dbg()->clearRecent();
    // One byte less than the structure is the smallest mismatch, so this fails if the size check
    // is looser than an exact comparison.
    std::vector<unsigned char> bytes(sizeof(h264_v_settings) - 1, 0);
    AvcCodec codec("h264venc");
    codec.settings = Any::block(bytes.data(), int(bytes.size()));
    AvcConfigApi api(&getApiFunc);
    const fs::path out = dir / "short.ini";
    EXPECT_EQ(api.exportSettings(&codec, out.c_str()), -1);
    EXPECT_FALSE(fs::exists(out));
    bool logged = false;
    for (const KxLogEntry& e : kx_dbg()->recent())
        logged |= e.level == KX_DBG_ERROR &&
                  e.text.find("saveParamSet: invalid structure size passed for h264venc") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(AvcFilesTest, SaveThenLoadGivesEveryFieldBack)
{
    // The second pass fills two lists with 255, the largest byte and the longest text: 64 * 3
    // digits, 63 commas and 2 braces make 257 characters for one list.
    for (bool allOnes : {false, true}) {
        avc_param_set saved{};
        saved.settings = patterned();
        if (allOnes) {
            std::memset(saved.settings.intra_y_8x8_scaling_list, 255, 64);
            std::memset(saved.settings.inter_y_8x8_scaling_list, 255, 64);
        }
        const fs::path p = dir / "round.ini";
        // Without this, a save that wrote nothing in the second pass could go unnoticed, because
        // the load would find the first pass's file.
        fs::remove(p);
        ASSERT_EQ(saveConfigFile(&saved, p.c_str()), 0);
        avc_param_set loaded{};
        ASSERT_EQ(loadParamSet(&loaded, p.c_str()), 0);
        for (size_t i = 0; i < kAvcIniRowCount; ++i) {
            const ConfigTableEntry& e = kAvcIniRows[i];
            // The element width follows from the row's type: 1 for "byte", 8 for "dbl", otherwise
            // 4. An int row with count 4 therefore compares 16 bytes.
            const size_t width = std::strcmp(e.type, "byte") == 0 ? 1 : (std::strcmp(e.type, "dbl") == 0 ? 8 : 4);
            const size_t n = width * (e.count ? e.count : 1);
            EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&saved.settings) + e.offset,
                                  reinterpret_cast<const char*>(&loaded.settings) + e.offset, n),
                      0)
                << e.key;
        }
        // The library name is not among the settings, so loading leaves it empty.
        EXPECT_EQ(loaded.library_name[0], 0);
    }
}

TEST_F(AvcFilesTest, MissingKeysLeaveTheirFields)
{
    const fs::path p = dir / "part.ini";
    // The same key stands in a foreign section first, so a reader that ignores sections could pick
    // up 5. The list gives two values, which must replace only the first two elements.
    writeText(p, "[Other]\nbit_rate = 5\n\n[AVC Settings]\nbit_rate = 3000000\nmax_frame_size = {9,8}\n");
    avc_param_set set{};
    set.settings = patterned();
    const h264_v_settings before = set.settings;
    ASSERT_EQ(loadParamSet(&set, p.c_str()), 0);
    EXPECT_EQ(set.settings.bit_rate, 3000000);
    EXPECT_EQ(set.settings.max_frame_size[0], 9);
    EXPECT_EQ(set.settings.max_frame_size[1], 8);
    EXPECT_EQ(set.settings.max_frame_size[2], before.max_frame_size[2]);
    h264_v_settings expected = before;
    expected.bit_rate = 3000000;
    expected.max_frame_size[0] = 9;
    expected.max_frame_size[1] = 8;
    // Comparing the whole block also catches a stray write to a field that the file never
    // mentions.
    EXPECT_EQ(std::memcmp(&expected, &set.settings, sizeof expected), 0);
}

TEST_F(AvcFilesTest, FrameRatesSnapToTheirExactFractions)
{
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"23.976", 24000.0 / 1001},
        {"23.98", 24000.0 / 1001},
        {"29.97", 30000.0 / 1001},
        {"59.94", 60000.0 / 1001},
        {"25", 25.0},
        {"59.95", 59.95},
        {"1e300", 1e300},
        {"-1e300", -1e300},
    };
    const fs::path p = dir / "rate.ini";
    for (const auto& c : cases) {
        writeText(p, std::string("[AVC Settings]\nframe_rate = ") + c.text + "\n");
        avc_param_set set{};
        ASSERT_EQ(loadParamSet(&set, p.c_str()), 0) << c.text;
        // The comparison is exact on purpose: 29.97 must become 30000.0 / 1001, about 29.97003,
        // and not merely stay close. 59.95 is just too far from 59.94 to snap and comes back as
        // written.
        EXPECT_EQ(set.settings.frame_rate, c.expected) << c.text;
    }
    // Out of range for a double: read without running past the field.
    for (const char* text : {"1e999", "-1e999", "nan", "inf"}) {
        // The key after the rate shows that reading carries on past the odd value. The resulting
        // frame rate itself is left unchecked.
        writeText(p, std::string("[AVC Settings]\nframe_rate = ") + text + "\nlevel_id = 41\n");
        avc_param_set set{};
        ASSERT_EQ(loadParamSet(&set, p.c_str()), 0) << text;
        EXPECT_EQ(set.settings.level_id, 41) << text;
        EXPECT_EQ(set.settings.num_reference_frames, 0) << text;
    }
}

TEST_F(AvcFilesTest, SuffixRules)
{
    const fs::path lower = dir / "s.ini";
    writeText(lower, "");
    avc_param_set set{};
    set.settings.bit_rate = 77;
    // The dispatcher's load wants the suffix in lower case; an empty file loads nothing.
    EXPECT_EQ(loadParamSet(&set, lower.c_str()), 0);
    // A missing file counts as success, just like an empty one, and the 77 set above must survive
    // both loads.
    EXPECT_EQ(loadParamSet(&set, (dir / "missing.ini").c_str()), 0);
    EXPECT_EQ(set.settings.bit_rate, 77);
    const fs::path upper = dir / "s.INI";
    writeText(upper, "[AVC Settings]\nbit_rate = 5\n");
    // The file does hold a bit rate of 5, so the 77 still in place shows that it was refused by
    // its suffix and not read.
    EXPECT_EQ(loadParamSet(&set, upper.c_str()), 1);
    EXPECT_EQ(set.settings.bit_rate, 77);
    EXPECT_EQ(loadParamSet(&set, (dir / "noext").c_str()), 1);
    EXPECT_EQ(loadParamSet(nullptr, lower.c_str()), 1);
    EXPECT_EQ(loadParamSet(&set, nullptr), 1);
    // The file functions take either case.
    EXPECT_EQ(loadConfigFile(&set, upper.c_str()), 0);
    EXPECT_EQ(set.settings.bit_rate, 5);
    EXPECT_EQ(saveConfigFile(&set, (dir / "t.CFG").c_str()), 0);
    EXPECT_TRUE(fs::exists(dir / "t.CFG"));
    EXPECT_EQ(saveConfigFile(&set, (dir / "t.txt").c_str()), 1);
    EXPECT_FALSE(fs::exists(dir / "t.txt"));
    // The dispatcher hands out exactly these.
    EXPECT_EQ(reinterpret_cast<void*>(getApiFunc(0x2001)), reinterpret_cast<void*>(&AvcEntry::loadParamSet));
    EXPECT_EQ(reinterpret_cast<void*>(getApiFunc(0x2002)), reinterpret_cast<void*>(&AvcEntry::saveConfigFile));
}
