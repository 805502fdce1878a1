// The built plug-in's exports, the module information, and the "MP2M Settings" files
// through the configuration API and the dispatcher's load and save functions.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include <QTemporaryDir>

#include "../common/kx_dialog_test_files.h"
#include "kx_dialog_plugin_loader.h"
#include "kx_dialog_test_helpers.h"
#include "kxdlg/mplextype.h"
#include "mp2m_test_helpers.h"
#include "mp2mini.h"

using namespace mp2mtest;

using kxdlgtest::readText;
using kxdlgtest::writeText;

namespace {

// Checks the multiplexer plug-in through the ways a host reaches it: the exports of the built
// library at kPlugin, the functions getApiFunc hands out by number, and the settings files. A
// settings block leaves either through a codec and exportSettings or through a parameter set and
// saveConfigFile. It comes back through loadParamSet, which judges the file by its suffix. The
// file tests share a fixture that gives each of them an empty folder, so checks that a refused
// file was not created start from a known state.
const std::string kPlugin = std::string(KX_TEST_BIN_DIR) + "/plugins/libkxmp2m_dlg.so";

bool exists(const std::string& path)
{
    // stat only tells whether the path can be found, so a file that was created but left empty
    // counts as existing too. The refusal tests rely on that.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

TEST(Mp2mPlugin, ExportsServeTheThreeMultiplexersOnly)
{
    // The second list holds near misses that must be refused: a longer name, the right name in
    // capitals, a bare prefix and the empty string. Names are therefore matched whole and by case.
    kxdlgtest::expectConfigPluginServes(kPlugin, {"mpegpsmux", "mpegtsmux", "mptsmux"},
                                        {"mpegpsmux2", "MPTSMUX", "mpeg", ""});
}

TEST(Mp2mPlugin, ModuleInformationAndDispatcher)
{
    // A fatal assertion inside a helper only returns from the helper. The wrapper makes it end
    // this test as well.
    ASSERT_NO_FATAL_FAILURE(kxdlgtest::expectModuleInformation(&moduleInfo, "Corvanta MPEG-1/2 Multiplexer Configuration Module"));
    for (int id : {1, 0x2001, 0x2002, 0x2008})
        EXPECT_NE(getApiFunc(id), nullptr) << id;
    for (int id : {0, 2, 0x2003, 0x2004})
        EXPECT_EQ(getApiFunc(id), nullptr) << id;
    auto show = reinterpret_cast<KxShowPagesFn>(getApiFunc(0x2008));
    // A null parameter set is answered with 1 instead of being opened, even with valid edit flags.
    EXPECT_EQ(show(nullptr, kMp2mEditFlags, nullptr), 1);
}

TEST(Mp2mPlugin, MplexTypeFromPresetId)
{
    // Different codes may share a type: 12289 and 26 both give 27. Codes such as 100, 7, 0 and -1
    // come out as 2, so a caller gets a usable type for them and no error value.
    const std::pair<int, int> cases[] = {{4096, 1}, {4097, 3}, {4113, 13}, {4133, 24}, {8192, 25}, {12288, 26}, {12289, 27}, {20, 23}, {100, 2}, {16, 14}, {4116, 16}, {7, 2}, {0, 2}, {-1, 2}, {10240, 44}, {26, 27}};
    for (const auto& [code, type] : cases)
        EXPECT_EQ(mplexTypeFromPresetId(code), type) << code;
}

// GoogleTest builds a new fixture for each test, so the folder is made afresh and removed with its
// files when the test ends.
class Mp2mFilesTest : public ::testing::Test {
protected:
    std::string file(const char* name) const { return dir.filePath(name).toStdString(); }
    QTemporaryDir dir;
    Mp2mConfigApi api{&getApiFunc};
};

TEST_F(Mp2mFilesTest, ExportWritesTheTwentyKeysInTableOrder)
{
    mp2muxer_set_struct s = defaultsOf(MPEG_VCD);
    // 5 << 33 is 42949672960, whose low 32 bits are all zero. A writer that cut the value to an
    // int would print 0, which the text check below would catch.
    s.sectors_delay = int64_t(5) << 33; // beyond 32 bits
    // Set to a nonzero value although no row of the table names it. The searches for "ts_write"
    // and "PSI" at the end show that such a field stays out of the file.
    s.ts_write_PSI_only_once = 1;
    MuxCodec codec(s);
    const std::string path = file("x.cfg");
    ASSERT_EQ(api.exportSettings(&codec, path.c_str()), 0);
    const std::string text = readText(path);
    std::string expected = "# config file\n\n[MP2M Settings]\n";
    char line[128];
    // The expected text is built from the same table the writer is measured against, so this loop
    // proves format and order but not the table's content. The first key, the last key and the
    // count are pinned separately below.
    for (size_t i = 0; i < kMp2mIniRowCount; ++i) {
        const ConfigTableEntry& row = kMp2mIniRows[i];
        const unsigned char* field = reinterpret_cast<const unsigned char*>(&s) + row.offset;
        long long value = 0;
        if (std::strcmp(row.type, "int64") == 0) {
            int64_t v;
            // Copying the bytes avoids reading through a cast pointer, whatever alignment the
            // row's offset has.
            std::memcpy(&v, field, 8);
            value = v;
        } else {
            int32_t v;
            std::memcpy(&v, field, 4);
            value = v;
        }
        // The key is padded to 31 characters before " = ". "sectors_delay" has 13, so 18 blanks
        // follow it and then the separator.
        std::snprintf(line, sizeof line, "%-31s = %lld\n", row.key, value);
        expected += line;
    }
    EXPECT_EQ(text, expected);
    EXPECT_EQ(std::string(kMp2mIniRows[0].key), "mplex_type");
    EXPECT_EQ(std::string(kMp2mIniRows[kMp2mIniRowCount - 1].key), "set_broken_link");
    EXPECT_EQ(kMp2mIniRowCount, 20u);
    EXPECT_NE(text.find("sectors_delay                   = 42949672960\n"), std::string::npos);
    EXPECT_EQ(text.find("ts_write"), std::string::npos);
    EXPECT_EQ(text.find("PSI"), std::string::npos);
}

TEST_F(Mp2mFilesTest, ExportRefusals)
{
    const mp2muxer_set_struct s = defaultsOf(MPEG_TS);
    // The block begins with a valid settings image, so its length of 221 bytes is the one reason
    // to refuse it.
    unsigned char big[221] = {};
    std::memcpy(big, &s, sizeof s);
    MuxCodec wrongSize(s);
    wrongSize.settings = Any::block(big, sizeof big);
    EXPECT_EQ(api.exportSettings(&wrongSize, file("big.cfg").c_str()), -1);
    // The refusal has to come before the file is opened, or an empty file would be left behind.
    EXPECT_FALSE(exists(file("big.cfg")));

    MuxCodec codec(s);
    EXPECT_EQ(api.exportSettings(&codec, file("x.txt").c_str()), -1);
    EXPECT_FALSE(exists(file("x.txt")));
    mp2m_param_set set = zeroed<mp2m_param_set>();
    // The two save paths report failure differently: exportSettings gives -1, saveConfigFile gives
    // 1.
    EXPECT_EQ(saveConfigFile(&set, file("x.txt").c_str()), 1);
    EXPECT_FALSE(exists(file("x.txt")));
    // A folder that cannot take the file: the save says so.
    EXPECT_EQ(saveConfigFile(&set, file("no/such/folder/x.ini").c_str()), 1);
    EXPECT_EQ(saveConfigFile(nullptr, file("x.ini").c_str()), 1);
    EXPECT_EQ(saveConfigFile(&set, nullptr), 1);
}

TEST_F(Mp2mFilesTest, SaveKeepsForeignSectionsAndLoadRestoresTheKeyedFields)
{
    const std::string path = file("both.INI");
    // The old file mixes three things: a section of another plug-in, a known key with an old
    // value, and an unknown key inside our own section. Only the known key may change, from 2 to
    // 11.
    writeText(path, "[MP2V Settings]\nbit_rate = 4000000\n\n[MP2M Settings]\nmplex_type = 2\nforeign_key = 9\n");
    mp2m_param_set set = zeroed<mp2m_param_set>();
    set.settings = defaultsOf(MPEG_ATSC);
    // Too large for 32 bits, so the later comparison also proves that the loader reads 64-bit
    // values whole.
    set.settings.video_delay_ms = 123456789012LL;
    set.settings.deny_missing_streams = 1;
    set.ext.PSI_LIMIT = 77;
    ASSERT_EQ(saveConfigFile(&set, path.c_str()), 0);
    const std::string text = readText(path);
    EXPECT_NE(text.find("bit_rate"), std::string::npos);
    EXPECT_NE(text.find("foreign_key"), std::string::npos);
    EXPECT_NE(text.find("mplex_type                      = 11\n"), std::string::npos);

    mp2m_param_set back = zeroed<mp2m_param_set>();
    // These marks sit in fields without a key. The load must leave them as they are.
    back.settings.ts_set_disc_indicator = 1;
    back.settings.reserved_95[3] = 0x5A;
    back.ext.PSI_LIMIT = 5;
    ASSERT_EQ(loadParamSet(&back, path.c_str()), 0);
    // The comparison covers the whole block, and the receiving block started at zero. A default
    // for MPEG_ATSC that becomes nonzero in a field without a key would therefore need its own
    // line here.
    mp2muxer_set_struct want = set.settings;
    want.deny_missing_streams = 0; // not stored: the receiving buffer's stay
    want.ts_set_disc_indicator = 1;
    want.reserved_95[3] = 0x5A;
    EXPECT_EQ(std::memcmp(&back.settings, &want, sizeof want), 0);
    EXPECT_EQ(back.ext.PSI_LIMIT, 5) << "the extension is never read from a file";
}

TEST_F(Mp2mFilesTest, LoadChoosesByTheNamesSuffix)
{
    writeText(file("A.INI"), "[MP2M Settings]\nmplex_type = 8\n");
    writeText(file("empty.ini"), "");
    // A result of 1 goes with an unchanged type of 4. An existing but empty settings file counts
    // as a failure, just like a missing one.
    struct Case {
        std::string path;
        int result;
        int type; // mplex_type afterwards (starts at 4)
    } const cases[] = {
        {file("A.INI"), 0, 8},
        {file("empty.ini"), 1, 4},
        {file("missing.cfg"), 1, 4},
        {file("a.m2v"), 1, 4},
        {file("a.vob"), 1, 4},
        {file("noext"), 1, 4},
        {file("a.Ts"), 1, 4}, // probed: no import library in this folder
    };
    ProgramFolder folder{{}};
    for (const Case& c : cases) {
        // Each case starts from a fresh DVD block, so a type loaded by an earlier case cannot pass
        // for this one's result.
        mp2m_param_set set = zeroed<mp2m_param_set>();
        set.settings = defaultsOf(MPEG_DVD);
        EXPECT_EQ(loadParamSet(&set, c.path.c_str()), c.result) << c.path;
        EXPECT_EQ(set.settings.mplex_type, c.type) << c.path;
    }
    mp2m_param_set set = zeroed<mp2m_param_set>();
    EXPECT_EQ(loadParamSet(nullptr, file("A.INI").c_str()), 1);
    EXPECT_EQ(loadParamSet(&set, nullptr), 1);
    EXPECT_EQ(loadConfigFile(&set, file("A.txt").c_str()), 1);
}
