// Settings from stream files: streams made with the ffmpeg command line, read through the
// built import library.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kx_media_fixtures.h"
#include "mp2m_test_helpers.h"

using namespace mp2mtest;

namespace {

// Makes one-second streams with ffmpeg, loads them through loadParamSet with the import library in
// a temporary program folder, and compares the parameter set byte by byte. A recognised multiplex
// replaces the settings block with its type's defaults, an elementary stream only clears the type,
// and a failed probe changes nothing. Each load starts from marked(), whose fill patterns reveal
// both bytes wrongly written and bytes wrongly left.
const std::vector<std::string> kPal = {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=1"};
const std::vector<std::string> kCif = {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25:duration=1"};

// The first list is taken by value, so kPal and kCif stay reusable. Order matters to ffmpeg: the
// inputs come first, and options after the last input apply to the output file.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> sine(int rate)
{
    return {"-f", "lavfi", "-i", "sine=sample_rate=" + std::to_string(rate) + ":duration=1"};
}

// A block every byte of which a probe could change, with a recognisable extension.
mp2m_param_set marked()
{
    mp2m_param_set set = zeroed<mp2m_param_set>();
    // Two different fill bytes tell the blocks apart. An untouched int in the extension reads
    // 0x44444444, which the tests below compare with PSI_LIMIT.
    std::memset(static_cast<void*>(&set.settings), 0x33, sizeof set.settings);
    std::memset(static_cast<void*>(&set.ext), 0x44, sizeof set.ext);
    return set;
}

} // namespace

TEST(Mp2mProbe, StreamsGiveTheirMultiplexTypesDefaults)
{
    // Has to outlive the loop, because the plug-in looks for the import library in this folder
    // only while the object lives.
    ProgramFolder folder{{importLibrary()}};
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int type;
    };
    // Three of the files end in ".mpg" yet expect DVD, VCD and MPEG-2, so the type has to come
    // from the content. The m2ts variant, whose packets carry four extra bytes, still counts as a
    // plain transport stream.
    const Case cases[] = {
        {"a.ts", with(kCif, {"-c:v", "mpeg2video", "-f", "mpegts"}), MPEG_TS},
        {"d.mpg", with(with(kPal, sine(48000)), {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "dvd"}), MPEG_DVD},
        {"v.mpg", with(with(kCif, sine(44100)), {"-c:v", "mpeg1video", "-b:v", "1150k", "-c:a", "mp2", "-ar", "44100", "-f", "vcd", "-packetsize", "2324"}),
         MPEG_VCD},
        {"p.mpg", with(kPal, {"-c:v", "mpeg2video", "-f", "vob"}), MPEG_MPEG2},
        {"m2.m2t", with(kCif, {"-c:v", "mpeg2video", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}), MPEG_TS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = kxfix::make(c.name, c.args);
        ASSERT_FALSE(file.empty());
        mp2m_param_set set = marked();
        ASSERT_EQ(loadParamSet(&set, file.c_str()), 0);
        const mp2muxer_set_struct want = defaultsOf(c.type);
        EXPECT_EQ(set.settings.mplex_type, c.type);
        // A field the probe forgot to set would still hold 0x33 bytes and fail here.
        EXPECT_EQ(std::memcmp(&set.settings, &want, sizeof want), 0);
        EXPECT_EQ(set.ext.reserved_36[0], 0x44);
        EXPECT_EQ(set.ext.PSI_LIMIT, 0x44444444) << "the extension is never touched";
    }
}

TEST(Mp2mProbe, ElementaryStreamsOnlyClearTheType)
{
    ProgramFolder folder{{importLibrary()}};
    // Only the first entry spells out the pair type. The list's element type is deduced from it,
    // and the second entry is converted.
    for (const auto& [name, args] :
         {std::pair<std::string, std::vector<std::string>>{"e.mpg", with(kCif, {"-c:v", "mpeg2video", "-f", "mpeg2video"})},
          {"audio.mp2", with(sine(48000), {"-c:a", "mp2", "-f", "mp2"})}}) {
        SCOPED_TRACE(name);
        const std::string file = kxfix::make(name, args);
        ASSERT_FALSE(file.empty());
        mp2m_param_set set = marked();
        // The load reports success although no multiplex was found. The caller sees that only from
        // the type, MPEG_NONE.
        ASSERT_EQ(loadParamSet(&set, file.c_str()), 0);
        mp2m_param_set want = marked();
        want.settings.mplex_type = MPEG_NONE;
        EXPECT_EQ(std::memcmp(&set, &want, sizeof set), 0);
    }
}

TEST(Mp2mProbe, UnreadableFilesAndMissingLibraryChangeNothing)
{
    const std::string ts = kxfix::make("a.ts", with(kCif, {"-c:v", "mpeg2video", "-f", "mpegts"}));
    // 0x47 is the transport stream sync byte, so a sync byte stands wherever one is looked for,
    // but no usable stream follows.
    const std::string damaged = kxfix::writeText("damaged.ts", std::string(4000, '\x47'));
    const std::string notThere = kxfix::path("missing.mpg");
    struct Case {
        const char* name;
        std::vector<fs::path> libraries;
        std::string file;
    } const cases[] = {
        {"no import library", {}, ts},
        {"damaged stream", {importLibrary()}, damaged},
        {"missing file", {importLibrary()}, notThere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so a library from the previous case is not found again.
        ProgramFolder folder{c.libraries};
        mp2m_param_set set = marked();
        EXPECT_EQ(loadParamSet(&set, c.file.c_str()), 1);
        const mp2m_param_set want = marked();
        EXPECT_EQ(std::memcmp(&set, &want, sizeof set), 0);
    }
    mp2muxer_set_struct s = defaultsOf(MPEG_TS);
    EXPECT_EQ(muxSettingsFromStream(nullptr, ts.c_str()), 1);
    EXPECT_EQ(muxSettingsFromStream(&s, nullptr), 1);
}
