// The "VC1 Settings" files: the table's keys and order, save and load of every field,
// missing keys, snapped frame rates, the suffix rule, other sections kept, and the export
// of a block of the wrong size.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "kxplugcore/log.h"
#include "vc1_test_helpers.h"
#include "vc1ini.h"

using namespace vc1test;

namespace {

using kxdlgtest::readText;
using kxdlgtest::writeText;

class Vc1FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/kxvc1_filesXXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::unique_ptr<vc1_param_set> emptySet()
    {
        // The memset covers padding as well as members, which matters because the tests compare
        // whole blocks and sets with memcmp.
        auto set = std::make_unique<vc1_param_set>();
        std::memset(static_cast<void*>(set.get()), 0, sizeof *set);
        return set;
    }
    fs::path dir;
};

// A block whose every table field holds a value of its own, and whose unlisted regions
// hold bytes that must never reach a file.
std::unique_ptr<vc1_param_set> patterned()
{
    auto set = std::make_unique<vc1_param_set>();
    // The fill reaches every byte first, so bytes that no table row covers are non-zero and would
    // show up if a save and load carried them.
    std::memset(static_cast<void*>(set.get()), 0x5A, sizeof *set);
    auto* bytes = reinterpret_cast<unsigned char*>(&set->settings);
    for (size_t i = 0; i < kVc1IniRowCount; ++i) {
        const ConfigTableEntry& e = kVc1IniRows[i];
        const int n = e.count ? e.count : 1;
        for (int k = 0; k < n && std::strcmp(e.type, "int") == 0; ++k) {
            // Element k of row i gets (i + 1) * 1000 + k, negated when i is divisible by 3: row 0
            // starts at -1000, row 1 at 2000. Values that differ by row expose keys that are mixed
            // up, and negative ones expose a lost sign.
            const int32_t v = static_cast<int32_t>((i + 1) * 1000 + k) * (i % 3 == 0 ? -1 : 1);
            std::memcpy(bytes + e.offset + 4 * k, &v, 4);
        }
    }
    // The loop above skips rows of a type other than int, so the frame rate is set by hand; 12.8
    // is written with ten decimals and reads back as the same double, without being snapped.
    set->settings.frame_rate = 12.8;
    return set;
}

} // namespace

TEST_F(Vc1FilesTest, SaveWritesTheSectionInTableOrderAndLoadGivesEveryFieldBack)
{
    auto saved = patterned();
    const fs::path p = dir / "round.ini";
    ASSERT_EQ(saveConfigFile(saved.get(), p.c_str()), 0);
    const std::string text = readText(p);
    std::istringstream lines(text);
    std::string line;
    for (const char* expected : {"# config file", "", "[VC1 Settings]"}) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, expected);
    }
    ASSERT_EQ(kVc1IniRowCount, 58u);
    EXPECT_STREQ(kVc1IniRows[0].key, "video_type");
    for (size_t i = 0; i < kVc1IniRowCount; ++i) {
        ASSERT_TRUE(std::getline(lines, line)) << i;
        char key[40];
        // The key is padded to 31 columns before the equals sign, and rfind with position 0
        // accepts a match only at the very start of the line.
        std::snprintf(key, sizeof key, "%-31s = ", kVc1IniRows[i].key);
        EXPECT_EQ(line.rfind(key, 0), 0u) << line;
    }
    EXPECT_FALSE(std::getline(lines, line)) << line;
    EXPECT_NE(text.find("\nframe_rate                      = 12.8000000000\n"), std::string::npos);
    // This is the row with index 55: 56 * 1000 + k for its eight elements, positive because 55 is
    // not divisible by 3.
    EXPECT_NE(text.find("\nadaptive_quant_strength         = {56000,56001,56002,56003,56004,56005,56006,56007}\n"),
              std::string::npos);

    auto loaded = emptySet();
    ASSERT_EQ(loadParamSet(loaded.get(), p.c_str()), 0);
    // Every listed field comes back; the unlisted regions stay zero.
    vc1_v_settings expected = saved->settings;
    // The saved set still holds the fill bytes in these regions while the file has no keys for
    // them, so they are cleared in the expected copy before the bytes are compared.
    std::memset(expected.reserved_144, 0, sizeof expected.reserved_144);
    std::memset(expected.reserved_296, 0, sizeof expected.reserved_296);
    std::memset(expected.reserved_356, 0, sizeof expected.reserved_356);
    std::memset(expected.reserved_1796, 0, sizeof expected.reserved_1796);
    EXPECT_EQ(std::memcmp(&loaded->settings, &expected, sizeof expected), 0);
    EXPECT_EQ(loaded->reserved[0], 0);
}

TEST_F(Vc1FilesTest, LoadTakesWhatTheFileHasAndSnapsFrameRates)
{
    struct Case {
        const char* name;
        const char* file;
        int result;
        std::function<void(const vc1_v_settings&)> then;
    };
    // The exact comparisons hold only because loading replaces a near rate by the true fraction:
    // 59.9400599401 and 29.97 do not parse to the doubles 60000/1001 and 30000/1001. The 29.97
    // case also shows that section and key names match in either letter case.
    const Case cases[] = {
        {"bit rate only", "[VC1 Settings]\nbit_rate = 7000000\n", 0,
         [](const vc1_v_settings& s) {
             // Comparing the whole block shows that keys absent from the file leave their fields
             // as they were, with no defaults filled in.
             vc1_v_settings only = zeroBlock();
             only.bit_rate = 7000000;
             EXPECT_EQ(std::memcmp(&s, &only, sizeof s), 0);
         }},
        {"59.94", "[VC1 Settings]\nframe_rate = 59.9400599401\n", 0,
         [](const vc1_v_settings& s) { EXPECT_EQ(s.frame_rate, 60000.0 / 1001.0); }},
        {"29.97", "[vc1 settings]\nFRAME_RATE = 29.97\n", 0,
         [](const vc1_v_settings& s) { EXPECT_EQ(s.frame_rate, 30000.0 / 1001.0); }},
        {"23.976", "[VC1 Settings]\nframe_rate = 23.976\n", 0,
         [](const vc1_v_settings& s) { EXPECT_EQ(s.frame_rate, 24000.0 / 1001.0); }},
        {"30 stays", "[VC1 Settings]\nframe_rate = 30\n", 0,
         [](const vc1_v_settings& s) { EXPECT_EQ(s.frame_rate, 30.0); }},
        {"another codec's section", "[AVC Settings]\nbit_rate = 5\n", 0,
         [](const vc1_v_settings& s) { EXPECT_EQ(s.bit_rate, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / "in.cfg";
        writeText(p, c.file);
        auto set = emptySet();
        EXPECT_EQ(loadParamSet(set.get(), p.c_str()), c.result);
        c.then(set->settings);
    }
}

TEST_F(Vc1FilesTest, OnlyLowerCaseSettingsSuffixesAreRead)
{
    // These two names exist with a readable section, so a bit rate of 0 proves that the suffix was
    // refused and not that the file was absent.
    writeText(dir / "a.INI", "[VC1 Settings]\nbit_rate = 1\n");
    writeText(dir / "a.txt", "[VC1 Settings]\nbit_rate = 1\n");
    for (const char* name : {"a.INI", "a.txt", "a.Cfg", "a.ini.bak", "noext"}) {
        auto set = emptySet();
        EXPECT_EQ(loadParamSet(set.get(), (dir / name).c_str()), 1) << name;
        EXPECT_EQ(saveConfigFile(set.get(), (dir / name).c_str()), 1) << name;
        EXPECT_EQ(set->settings.bit_rate, 0) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "a.Cfg"));
    auto set = emptySet();
    // A missing file with an accepted suffix counts as success and leaves the set untouched,
    // unlike a refused suffix or a null argument, which return 1.
    EXPECT_EQ(loadParamSet(set.get(), (dir / "missing.ini").c_str()), 0);
    const auto zero = emptySet();
    EXPECT_EQ(std::memcmp(set.get(), zero.get(), sizeof *set), 0);
    EXPECT_EQ(loadParamSet(nullptr, (dir / "missing.ini").c_str()), 1);
    EXPECT_EQ(loadParamSet(set.get(), nullptr), 1);
}

TEST_F(Vc1FilesTest, SavingIntoAFileKeepsItsOtherSections)
{
    const fs::path p = dir / "shared.cfg";
    writeText(p, "# settings of two encoders\n[AVC Settings]\nbit_rate = 5000000 # five\n\n[VC1 Settings]\nbit_rate = 1\n");
    auto set = patterned();
    ASSERT_EQ(saveConfigFile(set.get(), p.c_str()), 0);
    const std::string text = readText(p);
    EXPECT_EQ(text.rfind("# settings of two encoders\n", 0), 0u);
    // The other section keeps its value and trailing comment, but its line is rewritten with the
    // key padded to the column width.
    EXPECT_NE(text.find("[AVC Settings]\nbit_rate                        = 5000000 # five\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("bit_rate                        = 1\n"), std::string::npos);
    auto loaded = emptySet();
    ASSERT_EQ(loadParamSet(loaded.get(), p.c_str()), 0);
    EXPECT_EQ(loaded->settings.bit_rate, set->settings.bit_rate);
}

TEST_F(Vc1FilesTest, ExportRefusesABlockOfAnotherSize)
{
    kx_dbg()->clearRecent();
    // One byte less than the block is enough to be refused, and the refusal must leave no file
    // behind.
    std::vector<unsigned char> bytes(sizeof(vc1_v_settings) - 1, 0);
    Vc1Codec codec;
    codec.settings = Any::block(bytes.data(), int(bytes.size()));
    Vc1ConfigApi api(&getApiFunc);
    const fs::path out = dir / "short.ini";
    EXPECT_EQ(api.exportSettings(&codec, out.c_str()), -1);
    EXPECT_FALSE(fs::exists(out));
    bool logged = false;
    for (const KxLogEntry& e : kx_dbg()->recent())
        logged |= e.level == KX_DBG_ERROR &&
                  e.text.find("saveParamSet: invalid structure size passed for vc1venc") != std::string::npos;
    EXPECT_TRUE(logged);
}
