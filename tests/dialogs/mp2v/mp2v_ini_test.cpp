// The settings block's layout and its "MP2V Settings" section in settings files.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "../common/kx_dialog_test_files.h"
#include "mp2vdefaults.h"
#include "mp2vini.h"
#include "mp2vsettings.h"

namespace fs = std::filesystem;

// Every field at its offset with its width; the reserved stretches too.
static_assert(sizeof(mpeg_v_settings) == 877);
static_assert(sizeof(mp2v_param_set) == 4976);
// With the settings block at offset 0, every offset checked below for mpeg_v_settings is also the
// offset inside mp2v_param_set.
static_assert(offsetof(mp2v_param_set, settings) == 0);
// Alignment 1 means the block is packed. With the natural alignment of its doubles the size would
// be rounded up to a multiple of 8, and 877 could not hold.
static_assert(alignof(mpeg_v_settings) == 1);
// Eight 4-byte values without padding: four for the forward direction, then four for the backward
// one.
static_assert(sizeof(motion_data_entry) == 32);
static_assert(offsetof(motion_data_entry, forw_hor_f_code) == 0);
static_assert(offsetof(motion_data_entry, forw_vert_f_code) == 4);
static_assert(offsetof(motion_data_entry, sxf) == 8);
static_assert(offsetof(motion_data_entry, syf) == 12);
static_assert(offsetof(motion_data_entry, back_hor_f_code) == 16);
static_assert(offsetof(motion_data_entry, back_vert_f_code) == 20);
static_assert(offsetof(motion_data_entry, sxb) == 24);
static_assert(offsetof(motion_data_entry, syb) == 28);
// From here each offset equals the previous offset plus the previous width, so the fields cover
// the block without a gap, from 0 up to 873 + 4 = 877. Changing the width of one field moves all
// that follow it and breaks their asserts as well as the offsets in kKeys.
static_assert(offsetof(mpeg_v_settings, video_type) == 0 && sizeof(mpeg_v_settings::video_type) == 4);
static_assert(offsetof(mpeg_v_settings, video_pulldown_flag) == 4 && sizeof(mpeg_v_settings::video_pulldown_flag) == 4);
static_assert(offsetof(mpeg_v_settings, constrparms) == 8 && sizeof(mpeg_v_settings::constrparms) == 4);
static_assert(offsetof(mpeg_v_settings, N) == 12 && sizeof(mpeg_v_settings::N) == 4);
static_assert(offsetof(mpeg_v_settings, M) == 16 && sizeof(mpeg_v_settings::M) == 4);
static_assert(offsetof(mpeg_v_settings, drop_frame_tc) == 20 && sizeof(mpeg_v_settings::drop_frame_tc) == 4);
static_assert(offsetof(mpeg_v_settings, tc0) == 24 && sizeof(mpeg_v_settings::tc0) == 4);
static_assert(offsetof(mpeg_v_settings, ClosedGOP_Interval) == 28 && sizeof(mpeg_v_settings::ClosedGOP_Interval) == 4);
static_assert(offsetof(mpeg_v_settings, deinterlacing_mode) == 32 && sizeof(mpeg_v_settings::deinterlacing_mode) == 4);
static_assert(offsetof(mpeg_v_settings, ignore_frame_interval) == 36 && sizeof(mpeg_v_settings::ignore_frame_interval) == 4);
static_assert(offsetof(mpeg_v_settings, features_flags) == 40 && sizeof(mpeg_v_settings::features_flags) == 4);
static_assert(offsetof(mpeg_v_settings, fieldpic) == 44 && sizeof(mpeg_v_settings::fieldpic) == 4);
static_assert(offsetof(mpeg_v_settings, aspectratio) == 48 && sizeof(mpeg_v_settings::aspectratio) == 4);
static_assert(offsetof(mpeg_v_settings, frame_rate_code) == 52 && sizeof(mpeg_v_settings::frame_rate_code) == 4);
static_assert(offsetof(mpeg_v_settings, frame_rate) == 56 && sizeof(mpeg_v_settings::frame_rate) == 8);
static_assert(offsetof(mpeg_v_settings, bit_rate) == 64 && sizeof(mpeg_v_settings::bit_rate) == 8);
static_assert(offsetof(mpeg_v_settings, max_bit_rate) == 72 && sizeof(mpeg_v_settings::max_bit_rate) == 8);
static_assert(offsetof(mpeg_v_settings, mquant_limit) == 80 && sizeof(mpeg_v_settings::mquant_limit) == 4);
static_assert(offsetof(mpeg_v_settings, vbv_buffer_size) == 84 && sizeof(mpeg_v_settings::vbv_buffer_size) == 4);
static_assert(offsetof(mpeg_v_settings, constant_bitrate) == 88 && sizeof(mpeg_v_settings::constant_bitrate) == 4);
static_assert(offsetof(mpeg_v_settings, mquant_value) == 92 && sizeof(mpeg_v_settings::mquant_value) == 4);
static_assert(offsetof(mpeg_v_settings, write_sh) == 96 && sizeof(mpeg_v_settings::write_sh) == 4);
static_assert(offsetof(mpeg_v_settings, write_sec) == 100 && sizeof(mpeg_v_settings::write_sec) == 4);
static_assert(offsetof(mpeg_v_settings, profile) == 104 && sizeof(mpeg_v_settings::profile) == 4);
static_assert(offsetof(mpeg_v_settings, level) == 108 && sizeof(mpeg_v_settings::level) == 4);
static_assert(offsetof(mpeg_v_settings, prog_seq) == 112 && sizeof(mpeg_v_settings::prog_seq) == 4);
static_assert(offsetof(mpeg_v_settings, chroma_format) == 116 && sizeof(mpeg_v_settings::chroma_format) == 4);
static_assert(offsetof(mpeg_v_settings, min_N) == 120 && sizeof(mpeg_v_settings::min_N) == 4);
// 256 bytes are 8 entries of 32 bytes. The settings file sees the same stretch as one flat list of
// 64 ints.
static_assert(offsetof(mpeg_v_settings, motion_data) == 124 && sizeof(mpeg_v_settings::motion_data) == 256);
static_assert(offsetof(mpeg_v_settings, adaptive_quant_mode) == 380 && sizeof(mpeg_v_settings::adaptive_quant_mode) == 1);
// One mode byte and three strength bytes fill 380 to 383, which brings the next field back to a
// multiple of 4.
static_assert(offsetof(mpeg_v_settings, adaptive_quant_strength) == 381 && sizeof(mpeg_v_settings::adaptive_quant_strength) == 3);
// The reserved stretches at 384, 512, 841 and 853 have no key in the settings file, so a load must
// leave their bytes alone.
static_assert(offsetof(mpeg_v_settings, reserved_384) == 384 && sizeof(mpeg_v_settings::reserved_384) == 8);
static_assert(offsetof(mpeg_v_settings, video_format) == 392 && sizeof(mpeg_v_settings::video_format) == 4);
static_assert(offsetof(mpeg_v_settings, color_primaries) == 396 && sizeof(mpeg_v_settings::color_primaries) == 4);
static_assert(offsetof(mpeg_v_settings, transfer_characteristics) == 400 && sizeof(mpeg_v_settings::transfer_characteristics) == 4);
static_assert(offsetof(mpeg_v_settings, matrix_coefficients) == 404 && sizeof(mpeg_v_settings::matrix_coefficients) == 4);
static_assert(offsetof(mpeg_v_settings, display_horizontal_size) == 408 && sizeof(mpeg_v_settings::display_horizontal_size) == 4);
static_assert(offsetof(mpeg_v_settings, display_vertical_size) == 412 && sizeof(mpeg_v_settings::display_vertical_size) == 4);
static_assert(offsetof(mpeg_v_settings, write_sde) == 416 && sizeof(mpeg_v_settings::write_sde) == 4);
static_assert(offsetof(mpeg_v_settings, prefiltering) == 420 && sizeof(mpeg_v_settings::prefiltering) == 4);
static_assert(offsetof(mpeg_v_settings, target_size_restriction) == 424 && sizeof(mpeg_v_settings::target_size_restriction) == 4);
static_assert(offsetof(mpeg_v_settings, user_iquant) == 428 && sizeof(mpeg_v_settings::user_iquant) == 4);
static_assert(offsetof(mpeg_v_settings, user_niquant) == 432 && sizeof(mpeg_v_settings::user_niquant) == 4);
static_assert(offsetof(mpeg_v_settings, dc_prec) == 436 && sizeof(mpeg_v_settings::dc_prec) == 4);
static_assert(offsetof(mpeg_v_settings, topfirst) == 440 && sizeof(mpeg_v_settings::topfirst) == 4);
static_assert(offsetof(mpeg_v_settings, frame_pred_dct_tab) == 444 && sizeof(mpeg_v_settings::frame_pred_dct_tab) == 12);
static_assert(offsetof(mpeg_v_settings, conceal_tab) == 456 && sizeof(mpeg_v_settings::conceal_tab) == 12);
static_assert(offsetof(mpeg_v_settings, qscale_tab) == 468 && sizeof(mpeg_v_settings::qscale_tab) == 12);
static_assert(offsetof(mpeg_v_settings, intravlc_tab) == 480 && sizeof(mpeg_v_settings::intravlc_tab) == 12);
static_assert(offsetof(mpeg_v_settings, altscan_tab) == 492 && sizeof(mpeg_v_settings::altscan_tab) == 12);
static_assert(offsetof(mpeg_v_settings, repeatfirst) == 504 && sizeof(mpeg_v_settings::repeatfirst) == 4);
static_assert(offsetof(mpeg_v_settings, prog_frame) == 508 && sizeof(mpeg_v_settings::prog_frame) == 4);
static_assert(offsetof(mpeg_v_settings, reserved_512) == 512 && sizeof(mpeg_v_settings::reserved_512) == 32);
static_assert(offsetof(mpeg_v_settings, fixed_vbv_delay) == 544 && sizeof(mpeg_v_settings::fixed_vbv_delay) == 4);
static_assert(offsetof(mpeg_v_settings, min_frame_percent) == 548 && sizeof(mpeg_v_settings::min_frame_percent) == 4);
static_assert(offsetof(mpeg_v_settings, pad_frame_percent) == 552 && sizeof(mpeg_v_settings::pad_frame_percent) == 4);
static_assert(offsetof(mpeg_v_settings, intra_q) == 556 && sizeof(mpeg_v_settings::intra_q) == 64);
static_assert(offsetof(mpeg_v_settings, inter_q) == 620 && sizeof(mpeg_v_settings::inter_q) == 64);
static_assert(offsetof(mpeg_v_settings, chroma_intra_q) == 684 && sizeof(mpeg_v_settings::chroma_intra_q) == 64);
static_assert(offsetof(mpeg_v_settings, chroma_inter_q) == 748 && sizeof(mpeg_v_settings::chroma_inter_q) == 64);
static_assert(offsetof(mpeg_v_settings, motion_search_type) == 812 && sizeof(mpeg_v_settings::motion_search_type) == 1);
// The single byte at 812 pushes all later fields off their natural alignment: this int sits at 813
// and the double avg_bit_rate at 821.
static_assert(offsetof(mpeg_v_settings, frame_alignement_power_two) == 813 && sizeof(mpeg_v_settings::frame_alignement_power_two) == 4);
static_assert(offsetof(mpeg_v_settings, embed_SVCD_user_blocks) == 817 && sizeof(mpeg_v_settings::embed_SVCD_user_blocks) == 4);
static_assert(offsetof(mpeg_v_settings, avg_bit_rate) == 821 && sizeof(mpeg_v_settings::avg_bit_rate) == 8);
static_assert(offsetof(mpeg_v_settings, min_bit_rate) == 829 && sizeof(mpeg_v_settings::min_bit_rate) == 8);
static_assert(offsetof(mpeg_v_settings, calc_quality) == 837 && sizeof(mpeg_v_settings::calc_quality) == 4);
static_assert(offsetof(mpeg_v_settings, reserved_841) == 841 && sizeof(mpeg_v_settings::reserved_841) == 4);
static_assert(offsetof(mpeg_v_settings, rate_control_mode) == 845 && sizeof(mpeg_v_settings::rate_control_mode) == 4);
static_assert(offsetof(mpeg_v_settings, qt_noise_sensitivity) == 849 && sizeof(mpeg_v_settings::qt_noise_sensitivity) == 4);
static_assert(offsetof(mpeg_v_settings, reserved_853) == 853 && sizeof(mpeg_v_settings::reserved_853) == 4);
static_assert(offsetof(mpeg_v_settings, write_pde) == 857 && sizeof(mpeg_v_settings::write_pde) == 4);
static_assert(offsetof(mpeg_v_settings, frame_centre_horizontal_offset) == 861 && sizeof(mpeg_v_settings::frame_centre_horizontal_offset) == 4);
static_assert(offsetof(mpeg_v_settings, frame_centre_vertical_offset) == 865 && sizeof(mpeg_v_settings::frame_centre_vertical_offset) == 4);
static_assert(offsetof(mpeg_v_settings, def_horizontal_size) == 869 && sizeof(mpeg_v_settings::def_horizontal_size) == 4);
static_assert(offsetof(mpeg_v_settings, def_vertical_size) == 873 && sizeof(mpeg_v_settings::def_vertical_size) == 4);

using kxdlgtest::readText;
using kxdlgtest::writeText;

namespace {

// One expected row of the key table that the library returns from mp2vIniEntries. It is written
// out by hand so that a change to the library's table shows up as a difference.
struct KeySpec {
    const char* key;
    // Selects how a value is stored and printed: "int" takes 4 bytes, "dbl" 8, and "uint8", "int8"
    // and "byte" take 1.
    const char* type;
    // 0 marks a single value, written bare. Any other number is the length of an array, written as
    // a list in braces.
    int count;
    // Byte offset in mpeg_v_settings, the same number the static_asserts above pin for the field.
    size_t offset;
    size_t width;
};

// The section's keys in file order.
const KeySpec kKeys[] = {
    {"video_type", "int", 0, 0, 4},
    {"video_pulldown_flag", "int", 0, 4, 4},
    {"constrparms", "int", 0, 8, 4},
    {"N", "int", 0, 12, 4},
    {"M", "int", 0, 16, 4},
    {"drop_frame_tc", "int", 0, 20, 4},
    {"tc0", "int", 0, 24, 4},
    {"ClosedGOP_Interval", "int", 0, 28, 4},
    {"deinterlacing_mode", "int", 0, 32, 4},
    {"ignore_frame_interval", "int", 0, 36, 4},
    {"features_flags", "int", 0, 40, 4},
    {"fieldpic", "int", 0, 44, 4},
    {"aspectratio", "int", 0, 48, 4},
    {"frame_rate_code", "int", 0, 52, 4},
    {"frame_rate", "dbl", 0, 56, 8},
    {"bit_rate", "dbl", 0, 64, 8},
    {"max_bit_rate", "dbl", 0, 72, 8},
    {"mquant_limit", "int", 0, 80, 4},
    {"vbv_buffer_size", "int", 0, 84, 4},
    {"constant_bitrate", "int", 0, 88, 4},
    {"mquant_value", "int", 0, 92, 4},
    {"write_sh", "int", 0, 96, 4},
    {"write_sec", "int", 0, 100, 4},
    {"profile", "int", 0, 104, 4},
    {"level", "int", 0, 108, 4},
    {"prog_seq", "int", 0, 112, 4},
    {"chroma_format", "int", 0, 116, 4},
    {"min_N", "int", 0, 120, 4},
    {"motion_data", "int", 64, 124, 256},
    {"adaptive_quant_mode", "uint8", 0, 380, 1},
    {"adaptive_quant_strength", "int8", 3, 381, 3},
    {"video_format", "int", 0, 392, 4},
    {"color_primaries", "int", 0, 396, 4},
    {"transfer_characteristics", "int", 0, 400, 4},
    {"matrix_coefficients", "int", 0, 404, 4},
    {"display_horizontal_size", "int", 0, 408, 4},
    {"display_vertical_size", "int", 0, 412, 4},
    {"write_sde", "int", 0, 416, 4},
    {"prefiltering", "int", 0, 420, 4},
    {"target_size_restriction", "int", 0, 424, 4},
    {"user_iquant", "int", 0, 428, 4},
    {"user_niquant", "int", 0, 432, 4},
    {"dc_prec", "int", 0, 436, 4},
    {"topfirst", "int", 0, 440, 4},
    {"frame_pred_dct_tab", "int", 3, 444, 12},
    {"conceal_tab", "int", 3, 456, 12},
    {"qscale_tab", "int", 3, 468, 12},
    {"intravlc_tab", "int", 3, 480, 12},
    {"altscan_tab", "int", 3, 492, 12},
    {"repeatfirst", "int", 0, 504, 4},
    {"prog_frame", "int", 0, 508, 4},
    {"fixed_vbv_delay", "int", 0, 544, 4},
    {"min_frame_percent", "int", 0, 548, 4},
    {"pad_frame_percent", "int", 0, 552, 4},
    {"intra_q", "byte", 64, 556, 64},
    {"inter_q", "byte", 64, 620, 64},
    {"chroma_intra_q", "byte", 64, 684, 64},
    {"chroma_inter_q", "byte", 64, 748, 64},
    {"motion_search_type", "uint8", 0, 812, 1},
    {"frame_alignement_power_two", "int", 0, 813, 4},
    {"embed_SVCD_user_blocks", "int", 0, 817, 4},
    {"avg_bit_rate", "dbl", 0, 821, 8},
    {"min_bit_rate", "dbl", 0, 829, 8},
    {"calc_quality", "int", 0, 837, 4},
    {"rate_control_mode", "int", 0, 845, 4},
    {"qt_noise_sensitivity", "int", 0, 849, 4},
    {"write_pde", "int", 0, 857, 4},
    {"frame_centre_horizontal_offset", "int", 0, 861, 4},
    {"frame_centre_vertical_offset", "int", 0, 865, 4},
    {"def_horizontal_size", "int", 0, 869, 4},
    {"def_vertical_size", "int", 0, 873, 4},
};

// Splits at \n only. A final newline adds no empty element, and a \r would stay at the end of its
// line, so comparing whole lines also notices Windows line ends left in a saved file.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line))
        out.push_back(line);
    return out;
}

// Builds a line the way the save lays it out: the key padded to 31 columns, then " = ", so the
// value starts at column 34. The longest key in kKeys has 30 characters and still fits.
std::string keyLine(const std::string& key, const std::string& value)
{
    std::string line = key;
    // A longer key keeps its full length, because resize would otherwise cut it.
    if (line.size() < 31)
        line.resize(31, ' ');
    return line + " = " + value;
}

// s starts uninitialised, so each byte that the tests later compare has to come from
// builtinVideoDefaults, the reserved ones included.
mpeg_v_settings iniDefaultsOf(int type, int pal)
{
    mpeg_v_settings s;
    builtinVideoDefaults(&s, type, pal);
    return s;
}

// GoogleTest constructs a new fixture for each test, so each one works in a folder object of its
// own and needs no files from another test.
class Mp2vIniTest : public ::testing::Test {
protected:
    const kxdlgtest::TestFolder folder{"kxmp2v_ini_"};
    // Must stay below folder: members are initialised in declaration order and this one reads
    // folder.path.
    const fs::path dir = folder.path;
};

} // namespace

TEST(Mp2vLayout, TableListsEveryFieldInOrder)
{
    size_t n = 0;
    const ConfigTableEntry* entries = mp2vIniEntries(&n);
    // Has to stop the test on a mismatch, because the loop indexes kKeys with the library's count.
    ASSERT_EQ(n, std::size(kKeys));
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(kKeys[i].key);
        EXPECT_STREQ(entries[i].key, kKeys[i].key);
        EXPECT_STREQ(entries[i].type, kKeys[i].type);
        EXPECT_EQ(entries[i].count, kKeys[i].count);
        EXPECT_EQ(entries[i].offset, kKeys[i].offset);
    }
}

TEST(Mp2vLayout, UnalignedFieldsByName)
{
    // A block at an odd address: the fields after offset 812 are read and written by
    // name without any aligned access (the sanitizer build checks this).
    alignas(8) unsigned char raw[sizeof(mpeg_v_settings) + 1] = {};
    // raw is aligned to 8, so raw + 1 is certainly odd. The extra byte in the array leaves room
    // for the shifted block.
    auto* s = reinterpret_cast<mpeg_v_settings*>(raw + 1);
    s->avg_bit_rate = 6000000.0;
    s->min_bit_rate = 1.5;
    s->def_vertical_size = 576;
    double avg;
    // Reading the raw bytes proves that the named write landed at offset 821. Reading back by name
    // alone would also pass if both used the same wrong place.
    std::memcpy(&avg, raw + 1 + 821, sizeof(avg));
    EXPECT_EQ(avg, 6000000.0);
    EXPECT_EQ(s->min_bit_rate, 1.5);
    EXPECT_EQ(s->def_vertical_size, 576);
}

TEST_F(Mp2vIniTest, SaveWritesHeaderSectionAndEveryKeyInOrder)
{
    const fs::path p = dir / "dvd.ini";
    mpeg_v_settings s = iniDefaultsOf(4, 0);
    // A negative element shows that int8 values are printed with their sign.
    s.adaptive_quant_strength[0] = -3;
    // Four different bytes, so a value cut short or written in the wrong byte order would not
    // print as 168496128.
    s.mquant_value = 0x0A0B0C00;
    ASSERT_EQ(mp2vIniTable("save", p.c_str(), &s), 0);
    const auto l = lines(readText(p));
    // Three head lines plus one line for each of the 71 keys, 74 in all. Arrays therefore stay on
    // one line too.
    ASSERT_EQ(l.size(), 3 + std::size(kKeys));
    EXPECT_EQ(l[0], "# config file");
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[2], "[MP2V Settings]");
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        const std::string& line = l[3 + i];
        const std::string key = kKeys[i].key;
        // Stops before a short line reaches valueOf below, where substr(34) throws if the line has
        // fewer than 34 characters.
        ASSERT_GE(line.size(), 34u);
        EXPECT_EQ(line.substr(0, 34), keyLine(key, "")) << key;
    }
    auto valueOf = [&](const char* key) {
        for (size_t i = 0; i < std::size(kKeys); ++i) {
            if (std::strcmp(kKeys[i].key, key) == 0)
                return l[3 + i].substr(34);
        }
        return std::string("?");
    };
    EXPECT_EQ(valueOf("video_type"), "4");
    // Doubles are written with ten decimals. 30000 / 1001 is 29.97002997002..., so the text is
    // close to the value but not bit for bit equal to it.
    EXPECT_EQ(valueOf("frame_rate"), "29.9700299700");
    EXPECT_EQ(valueOf("bit_rate"), "6000000.0000000000");
    EXPECT_EQ(valueOf("min_bit_rate"), "3221052.6315789474");
    EXPECT_EQ(valueOf("features_flags"), "2048");
    EXPECT_EQ(valueOf("mquant_value"), "168496128");
    EXPECT_EQ(valueOf("adaptive_quant_strength"), "{-3,0,0}");
    EXPECT_EQ(valueOf("frame_pred_dct_tab"), "{0,0,0}");
    EXPECT_EQ(valueOf("qscale_tab"), "{1,1,1}");
    EXPECT_EQ(valueOf("intra_q"),
              "{8,16,19,22,26,27,29,34,16,16,22,24,27,29,34,37,19,22,26,27,29,34,34,38,"
              "22,22,26,27,29,34,37,40,22,26,27,29,32,35,40,48,26,27,29,32,35,40,48,58,"
              "26,27,29,34,38,46,56,69,27,29,35,38,46,56,69,83}");
    // Read in groups of eight, one per motion_data_entry. The first is 5,4,75,51 forward and zeros
    // backward, the next two fill both directions, and the last five entries are all zero.
    EXPECT_EQ(valueOf("motion_data"),
              "{5,4,75,51,0,0,0,0,3,3,25,17,4,4,50,34,4,4,50,34,3,3,25,17,"
              "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0}");
    // The one-byte field has to appear as a number, not as the character with code 17.
    EXPECT_EQ(valueOf("motion_search_type"), "17");
    EXPECT_EQ(valueOf("def_vertical_size"), "480");
}

TEST_F(Mp2vIniTest, SaveAndLoadGiveTheSameBlock)
{
    for (int type : {0, 1, 3, 4, 19, 23, 38, 46, 48}) {
        for (int pal : {0, 1}) {
            // The trace number joins both loop values: 191 means type 19 with pal 1.
            SCOPED_TRACE(type * 10 + pal);
            // Both pal rounds share this name, so the second save goes into a file that already
            // holds the section, and its values must replace the old ones.
            const fs::path p = dir / ("t" + std::to_string(type) + ".cfg");
            // Starting both sets at zero matters for the memcmp: bytes outside the saved keys
            // never reach the file and can only match if they were equal beforehand.
            mp2v_param_set out{};
            out.settings = iniDefaultsOf(type, pal);
            out.settings.tc0 = -12345;
            // 23.5 is exact in binary and survives ten decimals. A rate such as 30000 / 1001 loses
            // digits in the text and could come back identical only through the snapping on load.
            out.settings.frame_rate = 23.5; // not snapped
            ASSERT_EQ(saveConfigFile(&out, p.c_str()), 0);
            mp2v_param_set in{};
            ASSERT_EQ(loadConfigFile(&in, p.c_str()), 0);
            EXPECT_EQ(std::memcmp(&in, &out, sizeof(in)), 0);
        }
    }
}

TEST_F(Mp2vIniTest, ReservedBytesKeepWhatTheBlockHeld)
{
    const fs::path p = dir / "r.ini";
    mpeg_v_settings s = iniDefaultsOf(2, 1);
    ASSERT_EQ(mp2vIniTable("save", p.c_str(), &s), 0);
    mpeg_v_settings in;
    // A fill pattern that the saved file does not supply, so any write into a reserved stretch
    // becomes visible.
    std::memset(&in, 0x5A, sizeof(in));
    // The result is 0 here because the file holds every key. A file with missing keys gives 1, as
    // the test of cut values shows.
    ASSERT_EQ(mp2vIniTable("load", p.c_str(), &in), 0);
    // The start of each reserved stretch. off and off + 3 are the first and last byte of its first
    // 4-byte element.
    for (size_t off : {384u, 512u, 841u, 853u}) {
        EXPECT_EQ(reinterpret_cast<unsigned char*>(&in)[off], 0x5A) << off;
        EXPECT_EQ(reinterpret_cast<unsigned char*>(&in)[off + 3], 0x5A) << off;
    }
    // The last element of the 32-byte stretch, bytes 540 to 543, catches a write that runs in from
    // the far end.
    EXPECT_EQ(in.reserved_512[7], 0x5A5A5A5A);
    // Shows that the load really did replace the pattern in ordinary fields.
    EXPECT_EQ(in.def_horizontal_size, 720);
}

TEST_F(Mp2vIniTest, ForeignFileKeepsItsSectionsCommentsAndKeyCase)
{
    const fs::path p = dir / "mixed.INI";
    // The input differs from the saved layout on purpose: \r\n line ends, a section name and keys
    // in another case, uneven spacing, trailing comments, and a foreign section that also has a
    // key named profile.
    writeText(p,
              "# settings of several codecs\r\n"
              "[AVC Settings]   # the other codec\r\n"
              "profile = 100   # high\r\n"
              "# a comment inside\r\n"
              "\r\n"
              "[mp2v settings]\r\n"
              "VIDEO_TYPE=8\r\n"
              "   Bit_Rate    =     7000000.5    # trailing note\r\n"
              "unknown_key = 1\r\n");
    mp2v_param_set set{};
    set.settings = iniDefaultsOf(4, 1);
    // Returns 0 although most keys are missing, where mp2vIniTable itself reports 1 for such a
    // file.
    ASSERT_EQ(loadConfigFile(&set, p.c_str()), 0);
    EXPECT_EQ(set.settings.video_type, 8);
    EXPECT_EQ(set.settings.bit_rate, 7000000.5);
    EXPECT_EQ(set.settings.def_vertical_size, 576); // keys missing from the file stay

    set.settings.video_type = 9;
    ASSERT_EQ(saveConfigFile(&set, p.c_str()), 0);
    const auto l = lines(readText(p));
    ASSERT_GE(l.size(), 9u);
    EXPECT_EQ(l[0], "# settings of several codecs");
    // The input has no blank line here. The save puts one between the opening comment and the
    // first section.
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[2], "[AVC Settings] # the other codec");
    // The foreign section is laid out in the same columns, but its value stays 100: the MP2V
    // profile must go only into its own section.
    EXPECT_EQ(l[3], keyLine("profile", "100") + " # high");
    EXPECT_EQ(l[4], "# a comment inside");
    EXPECT_EQ(l[5], "");
    EXPECT_EQ(l[6], "[mp2v settings]");
    // The value is replaced under the spelling found in the file. A second key in the library's
    // spelling would break the line count below.
    EXPECT_EQ(l[7], keyLine("VIDEO_TYPE", "9"));
    EXPECT_EQ(l[8], keyLine("Bit_Rate", "7000000.5000000000") + " # trailing note");
    EXPECT_EQ(l[9], keyLine("unknown_key", "1"));
    // The other keys follow at the end of the section, each once.
    EXPECT_EQ(l.size(), 10 + std::size(kKeys) - 2);
    // The added keys keep the table's order, so its last key ends the file.
    EXPECT_EQ(l.back(), keyLine("def_vertical_size", "576"));

    // A second cycle changes nothing.
    const std::string once = readText(p);
    ASSERT_EQ(loadConfigFile(&set, p.c_str()), 0);
    ASSERT_EQ(saveConfigFile(&set, p.c_str()), 0);
    // Comparing the whole text shows that blank lines, padding and added keys do not pile up when
    // a file is saved again.
    EXPECT_EQ(readText(p), once);
}

TEST_F(Mp2vIniTest, ValuesAreCutToTheirFieldOnLoad)
{
    const fs::path p = dir / "cut.ini";
    writeText(p, "[MP2V Settings]\nmotion_search_type = 300\nadaptive_quant_strength = {200, -1, 0x10, 9}\n"
                 "video_type = 0x1F\n");
    mpeg_v_settings s = iniDefaultsOf(2, 0);
    // The result is 1 for the missing keys, yet the values that were found are still stored, as
    // the checks below show.
    EXPECT_EQ(mp2vIniTable("load", p.c_str(), &s), 1); // most keys are missing
    // One unsigned byte keeps the value modulo 256: 300 - 256 = 44.
    EXPECT_EQ(s.motion_search_type, 44);
    // One signed byte turns 200 into 200 - 256 = -56.
    EXPECT_EQ(s.adaptive_quant_strength[0], -56);
    EXPECT_EQ(s.adaptive_quant_strength[1], -1);
    EXPECT_EQ(s.adaptive_quant_strength[2], 16);
    // The strength array ends at 383, so a fourth element would have landed in byte 384, the first
    // reserved one.
    EXPECT_EQ(s.reserved_384[0], 0); // the fourth element went nowhere
    // Hexadecimal text is accepted: 0x1F is 31.
    EXPECT_EQ(s.video_type, 31);
    ASSERT_EQ(mp2vIniTable("save", p.c_str(), &s), 0);
    // The file now holds the cut value instead of 300. The newline in the search makes sure that
    // no digits follow the 44.
    EXPECT_NE(readText(p).find(keyLine("motion_search_type", "44") + "\n"), std::string::npos);
}

TEST_F(Mp2vIniTest, MissingOrNearlyEmptyFilesLoadNothing)
{
    const mpeg_v_settings before = iniDefaultsOf(3, 1);
    mpeg_v_settings s = before;
    EXPECT_EQ(mp2vIniTable("load", (dir / "none.ini").c_str(), &s), 1);
    const fs::path p = dir / "only.ini";
    writeText(p, "[MP2V Settings]\n");
    // A section without a single key also counts as nothing loaded, and the block keeps its old
    // bytes.
    EXPECT_EQ(mp2vIniTable("load", p.c_str(), &s), 1);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof(s)), 0);
    // An operation that is neither "load" nor "save" is refused, and neither the block nor the
    // file may change.
    EXPECT_EQ(mp2vIniTable("merge", p.c_str(), &s), 1);
    EXPECT_EQ(readText(p), "[MP2V Settings]\n");

    mp2v_param_set set{};
    set.settings = before;
    // Here a missing file gives 0 and leaves the settings as they were, so a result of 0 does not
    // tell the caller that anything was read.
    EXPECT_EQ(loadConfigFile(&set, (dir / "none.ini").c_str()), 0);
    EXPECT_EQ(std::memcmp(&set.settings, &before, sizeof(before)), 0);
}

TEST_F(Mp2vIniTest, FileFunctionsCheckNamesAndWrites)
{
    mp2v_param_set set{};
    set.settings = iniDefaultsOf(4, 0);
    struct {
        const char* name;
        int result;
    } names[] = {{"a.CFG", 0}, {"b.ini", 0}, {"c.txt", 1}, {"noext", 1}};
    // The order matters: the save creates the file that the load then reads. For the refused
    // names, a load result of 1 must come from the name, since a missing file with an accepted
    // name loads with 0.
    for (const auto& n : names) {
        const fs::path p = dir / n.name;
        EXPECT_EQ(saveConfigFile(&set, p.c_str()), n.result) << n.name;
        // A refused name must not leave a file behind.
        EXPECT_EQ(fs::exists(p), n.result == 0) << n.name;
        EXPECT_EQ(loadConfigFile(&set, p.c_str()), n.result) << n.name;
    }
    EXPECT_EQ(saveConfigFile(nullptr, (dir / "x.ini").c_str()), 1);
    EXPECT_EQ(saveConfigFile(&set, nullptr), 1);
    // b.ini exists from the loop above, so only the null set can cause this refusal.
    EXPECT_EQ(loadConfigFile(nullptr, (dir / "b.ini").c_str()), 1);
    // A file that cannot be written is a failure, not a success.
    EXPECT_EQ(saveConfigFile(&set, (dir / "no" / "such.ini").c_str()), 1);
}

TEST_F(Mp2vIniTest, LoadSnapsNtscFrameRates)
{
    // The unchanged neighbours mark the limits: 23.98 snaps but 23.99 does not, 29.97 snaps but
    // 29.96 does not, and a negative rate is left alone.
    struct {
        const char* text;
        double expected;
    } cases[] = {
        {"29.97", 30000.0 / 1001},
        {"23.97", 24000.0 / 1001},
        {"23.976", 24000.0 / 1001},
        {"23.98", 24000.0 / 1001},
        {"59.94", 60000.0 / 1001},
        {"59.9499", 60000.0 / 1001},
        {"25", 25.0},
        {"23.99", 23.99},
        {"29.96", 29.96},
        {"30", 30.0},
        {"-29.97", -29.97},
    };
    const fs::path p = dir / "fr.ini";
    for (const auto& c : cases) {
        writeText(p, std::string("[MP2V Settings]\nframe_rate = ") + c.text + "\n");
        // The rate starts at zero in a new set, so neither the previous case nor a default can
        // supply the expected value.
        mp2v_param_set set{};
        ASSERT_EQ(loadConfigFile(&set, p.c_str()), 0);
        // An exact comparison: a snapped rate must be the very double that the division gives, not
        // merely a value near it.
        EXPECT_EQ(set.settings.frame_rate, c.expected) << c.text;
    }
}
