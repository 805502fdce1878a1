// The VC-1 encoder library stand-in, loaded as the plug-in loads it: defaults of every
// preset and frame-rate family pass its check, and each rule of the check catches exactly
// the fault it names.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kx_standin_library.h"
#include "kxblocks/vc1_v_settings.h"

namespace {

// Set before the tests run, and read by the Library constructor as well as by the export test.
const std::string kPath = std::string(KX_TEST_BIN_DIR) + "/libkx_enc_vc1.so";

// Inherits defaultsOf and runCheck from the shared loader, and the tests call them directly. The
// check's second argument is 1 in this suite.
struct Library : kxstandintest::Library<vc1_v_settings> {
    Library() : kxstandintest::Library<vc1_v_settings>(kPath, "vc1OutVideoDefaults", "vc1OutVideoChkSettings") {}
};

// Looks up the store on each call and returns it read-only, so a test sees the messages of the
// latest check and cannot alter them by accident.
const std::vector<std::string>& errors()
{
    return kxstandintest::messages().errors;
}

const std::vector<std::string>& warnings()
{
    return kxstandintest::messages().warnings;
}

// kLast is both the upper bound of the preset loop and an id with a test of its own. Raising it
// for a new preset also means changing the 12 that serves as the first unknown id.
constexpr int kMain = 2, kD1 = 4, kHigh = 5, kBdHdmv = 9, kSilverlight = 10, kLast = 11;

} // namespace

TEST(Vc1EncoderLibrary, ExportsItsTwoFunctionsOnly)
{
    EXPECT_EQ(kxstandintest::exportsOf(kPath),
              (std::set<std::string>{"vc1OutVideoChkSettings", "vc1OutVideoDefaults"}));
}

TEST(Vc1EncoderLibrary, EveryPresetPassesItsOwnCheck)
{
    Library lib;
    // Stops the test before anything is called through a missing entry point.
    ASSERT_TRUE(lib.defaults && lib.check);
    // Ids run from 0 to kLast without gaps, so 12 presets in two families give 24 combinations.
    for (int id = 0; id <= kLast; ++id) {
        for (int pal : {0, 1}) {
            SCOPED_TRACE("preset " + std::to_string(id) + " pal " + std::to_string(pal));
            vc1_v_settings a = lib.defaultsOf(id, pal);
            const vc1_v_settings b = lib.defaultsOf(id, pal);
            // Equality of the whole object, padding and reserved bytes included, between two
            // separate calls.
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "every byte written";
            EXPECT_EQ(a.video_type, id);
            // Kept from before the check, which works on the settings in place.
            const vc1_v_settings before = a;
            EXPECT_EQ(lib.runCheck(a, 1), 0);
            EXPECT_TRUE(errors().empty()) << errors().front();
            EXPECT_TRUE(warnings().empty()) << warnings().front();
            EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0) << "nothing to correct";
            EXPECT_EQ(a.reserved_356[0], 0);
        }
    }
    // An unknown id gives preset 0 under id 0.
    const vc1_v_settings unknown = lib.defaultsOf(12, 1);
    // Built with the same pal value as the unknown one; otherwise the frame-rate family alone
    // could make the two differ.
    const vc1_v_settings zero = lib.defaultsOf(0, 1);
    EXPECT_EQ(std::memcmp(&unknown, &zero, sizeof zero), 0);
    EXPECT_EQ(lib.defaultsOf(-1, 0).video_type, 0);
}

TEST(Vc1EncoderLibrary, FamiliesProfilesAndTheLastType)
{
    Library lib;
    const vc1_v_settings mainPal = lib.defaultsOf(kMain, 1);
    EXPECT_EQ(mainPal.def_vertical_size, 576);
    EXPECT_EQ(mainPal.frame_rate, 25.0);
    EXPECT_EQ(mainPal.profile_id, 1);
    const vc1_v_settings mainNtsc = lib.defaultsOf(kMain, 0);
    EXPECT_EQ(mainNtsc.def_vertical_size, 480);
    EXPECT_EQ(mainNtsc.frame_rate, 30000.0 / 1001);
    // This preset runs at 50 and 60000/1001, twice the rates of kMain, so the pal flag picks from
    // a pair that belongs to the preset.
    EXPECT_EQ(lib.defaultsOf(kBdHdmv, 1).frame_rate, 50.0);
    EXPECT_EQ(lib.defaultsOf(kBdHdmv, 0).frame_rate, 60000.0 / 1001);
    // Interlace mode 2 comes with profile 3 here; the rule table shows the same mode refused for
    // kMain, whose profile is 1.
    EXPECT_EQ(lib.defaultsOf(kD1, 1).interlace_mode, 2);
    EXPECT_EQ(lib.defaultsOf(kD1, 1).profile_id, 3);
    // The last type is VC1_MAIN's values under its own id.
    for (int pal : {0, 1}) {
        // Not const, because the id is overwritten below: it is the one field allowed to differ,
        // and the byte comparison needs it equal.
        vc1_v_settings last = lib.defaultsOf(kLast, pal);
        EXPECT_EQ(last.video_type, kLast);
        last.video_type = kMain;
        const vc1_v_settings main = lib.defaultsOf(kMain, pal);
        EXPECT_EQ(std::memcmp(&last, &main, sizeof main), 0) << pal;
    }
}

// One row per rule: a fault in passing defaults, and what the check makes of it.
TEST(Vc1EncoderLibrary, EachRuleCatchesItsFault)
{
    using S = vc1_v_settings;
    // A row carries either an error or a warning. The loop tests error first and calls corrected
    // only for warning rows, so those must provide it, while error rows can leave it null.
    struct Mutation {
        int preset;
        std::function<void(S&)> mutate;
        const char* error;   // expected error message, or null
        const char* warning; // expected warning of a correction, or null
        std::function<void(const S&)> corrected;
    };
    // Each row must end in exactly one message. Widening kMain to 1280 makes 80 x 36 = 2880
    // macroblocks, and the rate drops to 12.5 with it, giving 36000 a second, so that only the
    // frame size is over. Level 100 in the Simple and Main profiles has its own message, so it
    // must not be reported as an unknown level too. The row with a maximum of 5000000 expects
    // 6000000 back, the target that preset kMain starts with.
    const Mutation rows[] = {
        {kMain, [](S& s) { s.profile_id = 2; }, "Unknown profile", nullptr, nullptr},
        {kMain, [](S& s) { s.level_id = 100; }, "Level Auto is allowed in the Advanced profile only", nullptr, nullptr},
        {0, [](S& s) { s.level_id = 100; }, "Level Auto is allowed in the Advanced profile only", nullptr, nullptr},
        {0, [](S& s) { s.level_id = 2; }, "Unknown level for the profile", nullptr, nullptr},
        {kMain, [](S& s) { s.level_id = 3; }, "Unknown level for the profile", nullptr, nullptr},
        {kSilverlight, [](S& s) { s.level_id = 5; }, "Unknown level for the profile", nullptr, nullptr},
        {kSilverlight, [](S& s) { s.interlace_mode = 1; }, "Unknown picture structure", nullptr, nullptr},
        {kMain, [](S& s) { s.interlace_mode = 2; }, "Simple and Main profiles allow progressive pictures only", nullptr, nullptr},
        {0, [](S& s) { s.interlace_mode = 2; }, "Simple and Main profiles allow progressive pictures only", nullptr, nullptr},
        {kMain, [](S& s) { s.def_horizontal_size = 15; }, "Horizontal size must be from 16 to 4096", nullptr, nullptr},
        {kMain, [](S& s) { s.def_vertical_size = 4097; }, "Vertical size must be from 16 to 4096", nullptr, nullptr},
        {kMain, [](S& s) { s.frame_rate = NAN; }, "Frame rate must be above 0 and at most 120", nullptr, nullptr},
        {kMain, [](S& s) { s.frame_rate = -25; }, "Frame rate must be above 0 and at most 120", nullptr, nullptr},
        {kMain, [](S& s) { s.bit_rate_mode = 3; }, "Unknown bitrate mode", nullptr, nullptr},
        {kMain, [](S& s) { s.vbv_buffer_units = 3; }, "Unknown buffer units", nullptr, nullptr},
        {kMain, [](S& s) { s.video_pulldown_flag = 3; }, "Unknown pulldown mode", nullptr, nullptr},
        {kMain, [](S& s) { s.video_pulldown_flag = 6; }, "Unknown pulldown mode", nullptr, nullptr},
        {kMain, [](S& s) { s.me_mode = 3; }, "Unknown motion estimation mode", nullptr, nullptr},
        {kMain, [](S& s) { s.me_subpel = -1; }, "Unknown sub-pixel mode", nullptr, nullptr},
        {kMain, [](S& s) { s.b_frame_distance = 8; }, "Number of B frames must be from 0 to 7", nullptr, nullptr},
        {kMain, [](S& s) { s.quant_b = 63; }, "Quantizers must lie within 2 to 62", nullptr, nullptr},
        {kMain, [](S& s) { s.max_qp = 1; }, "Quantizers must lie within 2 to 62", nullptr, nullptr},
        {kMain, [](S& s) { s.def_horizontal_size = 1280; s.frame_rate = 12.5; }, "Picture size exceeds the frame size of the level", nullptr, nullptr},
        {kMain, [](S& s) { s.frame_rate = 30; }, "Macroblock rate exceeds the limit of the level", nullptr, nullptr},
        {kHigh, [](S& s) { s.max_bit_rate = 20000001; }, "Bitrate exceeds the limit of the level", nullptr, nullptr},
        {1, [](S& s) { s.bit_rate = 2000001; }, "Bitrate exceeds the limit of the level", nullptr, nullptr},
        {kMain, [](S& s) { s.max_bit_rate = 5000000; }, nullptr, "Maximum bitrate is below the target bitrate: raised to the target",
         [](const S& s) { EXPECT_EQ(s.max_bit_rate, 6000000); }},
        {0, [](S& s) { s.b_frame_distance = 2; }, nullptr, "Simple profile has no B frames: number of B frames set to 0",
         [](const S& s) { EXPECT_EQ(s.b_frame_distance, 0); }},
        {kMain, [](S& s) { s.min_key_frame_interval = 40; }, nullptr, "Minimum I frame interval is above the maximum: set to the maximum",
         [](const S& s) { EXPECT_EQ(s.min_key_frame_interval, s.key_frame_interval); }},
    };
    Library lib;
    int index = 0;
    for (const Mutation& m : rows) {
        SCOPED_TRACE("row " + std::to_string(index++));
        // Built anew for every row, in the pal 1 family, so each fault stands alone in otherwise
        // passing settings.
        S s = lib.defaultsOf(m.preset, 1);
        m.mutate(s);
        const int result = lib.runCheck(s, 1);
        if (m.error) {
            EXPECT_NE(result, 0);
            // Compares the complete list, so a second error raised by the same fault fails the row
            // even when the expected one is present.
            EXPECT_EQ(errors(), std::vector<std::string>{m.error});
            EXPECT_TRUE(warnings().empty());
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(errors().empty());
            EXPECT_EQ(warnings(), std::vector<std::string>{m.warning});
            // Reads the settings the check has just worked on, to see that the correction was made
            // and not only announced.
            m.corrected(s);
        }
    }
}

TEST(Vc1EncoderLibrary, AutoLevelSkipsTheLimitsAndNullCallbacksStillAnswer)
{
    Library lib;
    // This preset's profile accepts level 100, which the rule table shows refused for kMain and
    // preset 0.
    vc1_v_settings s = lib.defaultsOf(kSilverlight, 1);
    s.level_id = 100;
    s.def_horizontal_size = 1920;
    s.def_vertical_size = 1080;
    // Passing no callback lookup at all must not change the verdict: 1920 x 1080 at level 100 is
    // accepted.
    EXPECT_EQ(lib.check(nullptr, &s, 1, 0), 0);
    // Profile 2 is unknown to the check, so the return value has to report an error that no
    // callback can receive.
    s.profile_id = 2;
    EXPECT_NE(lib.check(nullptr, &s, 1, 0), 0);
    // Here the lookup can be called but answers null for every name, so the check has to cope with
    // each single callback being absent.
    auto none = [](const char*) -> void* { return nullptr; };
    EXPECT_NE(lib.check(none, &s, 1, 0), 0);
    // A null settings pointer must produce a failure result and not a crash.
    EXPECT_NE(lib.check(none, nullptr, 1, 0), 0);
}
