// The AVC encoder library stand-ins, loaded as the plug-in loads them: defaults of every
// preset pass their own library's check, and each rule of the check catches exactly the
// fault it names.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kx_standin_library.h"
#include "kxblocks/h264_v_settings.h"

namespace {

// Runs two builds of one encoder library through the same pair of entry points and compares what
// their defaults and checks do. A test takes a preset's block, changes it where needed and passes
// it to runCheck, which empties the shared message lists, calls the check and leaves its messages
// in g_errors and g_warnings. The check may correct the block in place, so tests copy it first
// when they need the earlier state. The lists describe the latest runCheck only.
const std::string kStandard = std::string(KX_TEST_BIN_DIR) + "/libkx_enc_avc.so";
const std::string kBroadcast = std::string(KX_TEST_BIN_DIR) + "/libkx_bc_enc_avc.so";

// Both builds export the same two names, so the path alone decides which one is bound.
struct Library : kxstandintest::Library<h264_v_settings> {
    explicit Library(const std::string& path)
        : kxstandintest::Library<h264_v_settings>(path, "h264OutVideoDefaults", "h264OutVideoChkSettings") {}
};

// These references stay valid because runCheck assigns a fresh Messages into the same static
// object instead of replacing it. Calling messages() here also constructs that object before it is
// bound.
std::vector<std::string>& g_errors = kxstandintest::messages().errors;
std::vector<std::string>& g_warnings = kxstandintest::messages().warnings;

// Takes the block by reference so that the caller sees the corrections the check makes.
int runCheck(const Library& lib, h264_v_settings& s)
{
    return lib.runCheck(s, 3);
}

h264_v_settings defaultsOf(const Library& lib, int id, int pal)
{
    return lib.defaultsOf(id, pal);
}

// 22 is left out because it yields preset 0, whose video_type would not equal the id asked for.
const int kPresetIds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                          15, 16, 17, 18, 19, 20, 21, 23, 24, 25, 26};

using kxstandintest::exportsOf;

} // namespace

TEST(AvcEncoderLibrary, ExportsItsTwoFunctionsOnly)
{
    // Comparing whole sets catches an extra export as well as a missing one; if nm cannot run, the
    // set is empty and the test fails.
    const std::set<std::string> expected{"h264OutVideoChkSettings", "h264OutVideoDefaults"};
    EXPECT_EQ(exportsOf(kStandard), expected);
    EXPECT_EQ(exportsOf(kBroadcast), expected);
}

TEST(AvcEncoderLibrary, EveryPresetPassesItsOwnCheck)
{
    for (const std::string& path : {kStandard, kBroadcast}) {
        Library lib(path);
        // Stops before a call through a null pointer when the library or one of its names was not
        // found.
        ASSERT_TRUE(lib.defaults && lib.check) << path;
        for (int id : kPresetIds) {
            for (int pal : {0, 1}) {
                SCOPED_TRACE(path + " preset " + std::to_string(id) + " pal " + std::to_string(pal));
                h264_v_settings a = defaultsOf(lib, id, pal);
                // Both blocks start from the same 0xAB fill, so this shows that the defaults are
                // repeatable; that the library writes its reserved bytes shows in the reserved_140
                // test below.
                const h264_v_settings b = defaultsOf(lib, id, pal);
                EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "the same bytes twice";
                EXPECT_EQ(a.video_type, id);
                // Taken before the check, which could alter the block and still return 0.
                const h264_v_settings before = a;
                EXPECT_EQ(runCheck(lib, a), 0);
                // front() is evaluated only when the expectation fails, that is, when the list has
                // an element.
                EXPECT_TRUE(g_errors.empty()) << g_errors.front();
                EXPECT_TRUE(g_warnings.empty()) << g_warnings.front();
                EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0) << "nothing to correct";
                // The reserved ranges are the library's and start zero.
                EXPECT_EQ(a.reserved_140[0], 0);
            }
        }
        // An unknown id gives preset 0.
        h264_v_settings unknown = defaultsOf(lib, 22, 1);
        // The comparison spans the whole block, so the fallback must also store 0 as video_type
        // and not the id asked for.
        const h264_v_settings zero = defaultsOf(lib, 0, 1);
        EXPECT_EQ(std::memcmp(&unknown, &zero, sizeof zero), 0);
        unknown = defaultsOf(lib, 99, 0);
        EXPECT_EQ(unknown.video_type, 0);
    }
}

TEST(AvcEncoderLibrary, FrameRateFamilies)
{
    Library lib(kStandard);
    const h264_v_settings dvdPal = defaultsOf(lib, 6, 1);
    EXPECT_EQ(dvdPal.def_horizontal_size, 720);
    EXPECT_EQ(dvdPal.def_vertical_size, 576);
    EXPECT_EQ(dvdPal.frame_rate, 25.0);
    const h264_v_settings dvdNtsc = defaultsOf(lib, 6, 0);
    EXPECT_EQ(dvdNtsc.def_horizontal_size, 720);
    EXPECT_EQ(dvdNtsc.def_vertical_size, 480);
    // Compared exactly as doubles, so the library has to store the quotient itself; a rounded
    // 29.97 would fail.
    EXPECT_EQ(dvdNtsc.frame_rate, 30000.0 / 1001);
    EXPECT_EQ(defaultsOf(lib, 11, 1).frame_rate, 50.0);
    EXPECT_EQ(defaultsOf(lib, 11, 0).frame_rate, 60000.0 / 1001);
    // Formats of a single rate keep it.
    EXPECT_EQ(defaultsOf(lib, 25, 1).frame_rate, 15.0);
    EXPECT_EQ(defaultsOf(lib, 25, 0).frame_rate, 15.0);
    // Asks for the 25 Hz family and still gets 30000/1001.
    EXPECT_EQ(defaultsOf(lib, 10, 1).frame_rate, 30000.0 / 1001);
}

TEST(AvcEncoderLibrary, FourTwoTwoPresetsFollowTheBuild)
{
    // Both builds are loaded at once; RTLD_LOCAL keeps their equal names from clashing.
    Library standard(kStandard), broadcast(kBroadcast);
    const h264_v_settings s = defaultsOf(standard, 19, 1);
    EXPECT_EQ(s.profile_id, 4);
    EXPECT_EQ(s.chroma_format, 2);
    EXPECT_EQ(s.bit_depth_luma, 10);
    const h264_v_settings b = defaultsOf(broadcast, 19, 1);
    EXPECT_EQ(b.profile_id, 5);
    // Chroma format 3 is 4:2:2 and profile 5 is High 4:2:2; the standard build falls back to
    // profile 4 with chroma format 2 for the same preset.
    EXPECT_EQ(b.chroma_format, 3);
    // High 4:2:2 with 4:2:2 passes the broadcast library only.
    h264_v_settings c = b;
    EXPECT_EQ(runCheck(broadcast, c), 0);
    // Copied afresh so that the second check does not see anything the first one wrote.
    c = b;
    EXPECT_NE(runCheck(standard, c), 0);
    // One message exactly: the refused profile must not bring a chroma or bit depth error with it.
    EXPECT_EQ(g_errors, std::vector<std::string>{"Unknown profile"});
}

// One row per rule: a fault in passing defaults, and what the check makes of it.
TEST(AvcEncoderLibrary, EachRuleCatchesItsFault)
{
    // A row sets either error or warning. A row without an error must supply both warning and
    // corrected, since the loop then builds a string from the one and calls the other.
    struct Mutation {
        int preset;
        std::function<void(h264_v_settings&)> mutate;
        const char* error;   // expected error message, or null
        const char* warning; // expected warning of a correction, or null
        std::function<void(const h264_v_settings&)> corrected;
    };
    // Each fault must raise a single message, so some rows move a second field out of another
    // rule's way. Preset 6 is 720x576 at 25 Hz: 45 x 36 = 1620 macroblocks, 40500 a second,
    // exactly what level 30 allows. At 30 Hz that is 48600, so only the rate fails. A width of
    // 1280 gives 2880 macroblocks, too many for a picture, but at 12.5 Hz only 36000 a second. The
    // NAN row needs a range test that refuses values for which every comparison is false.
    const Mutation rows[] = {
        {6, [](h264_v_settings& s) { s.def_horizontal_size = 715; }, "Horizontal size must be even and from 16 to 4096", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.def_horizontal_size = 4098; s.level_id = 51; }, "Horizontal size must be even and from 16 to 4096", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.def_vertical_size = 575; }, "Vertical size must be even and from 16 to 4096", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.def_vertical_size = 14; }, "Vertical size must be even and from 16 to 4096", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.frame_rate = 0; }, "Frame rate must be above 0 and at most 120", nullptr, nullptr},
        {25, [](h264_v_settings& s) { s.frame_rate = 120.5; }, "Frame rate must be above 0 and at most 120", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.frame_rate = NAN; }, "Frame rate must be above 0 and at most 120", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.profile_id = 2; }, "Unknown profile", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.level_id = 33; }, "Unknown level", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.video_pulldown_flag = 3; }, "Unknown pulldown mode", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.video_pulldown_flag = 9; }, "Unknown pulldown mode", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.bit_rate_mode = 4; }, "Unknown bitrate mode", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.vbv_buffer_units = 3; }, "Unknown buffer units", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.chroma_format = 0; }, "Unknown chroma format", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.bit_depth_luma = 9; }, "Bit depths must be 8 or 10", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.min_quant = 40; s.max_quant = 30; }, "Quantizer range must lie within 0 to 51 with the minimum not above the maximum", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.max_quant = 52; }, "Quantizer range must lie within 0 to 51 with the minimum not above the maximum", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.def_horizontal_size = 1280; s.frame_rate = 12.5; }, "Picture size exceeds the frame size of the level", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.frame_rate = 30; }, "Macroblock rate exceeds the limit of the level", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.max_bit_rate = 10000001; }, "Bitrate exceeds the limit of the level", nullptr, nullptr},
        {5, [](h264_v_settings& s) { s.max_bit_rate = 25000001; }, "Bitrate exceeds the limit of the level", nullptr, nullptr},
        {0, [](h264_v_settings& s) { s.use_b_slices = 1; s.reordering_delay = 2; }, "Baseline profile does not allow B slices", nullptr, nullptr},
        {0, [](h264_v_settings& s) { s.interlace_mode = 1; }, "Baseline profile does not allow interlaced coding", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.bit_depth_luma = s.bit_depth_chroma = 10; }, "10-bit samples need the High 10 or High 4:2:2 profile", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.chroma_format = 3; }, "4:2:2 chroma needs the High 4:2:2 profile", nullptr, nullptr},
        {6, [](h264_v_settings& s) { s.max_bit_rate = 4000000; }, nullptr, "Maximum bitrate is below the target bitrate: raised to the target",
         [](const h264_v_settings& s) { EXPECT_EQ(s.max_bit_rate, s.bit_rate); }},
        {0, [](h264_v_settings& s) { s.entropy_coding_mode = 1; }, nullptr, "Baseline profile has no CABAC: entropy coding set to CAVLC",
         [](const h264_v_settings& s) { EXPECT_EQ(s.entropy_coding_mode, 0); }},
    };
    Library lib(kStandard);
    int index = 0;
    for (const Mutation& m : rows) {
        SCOPED_TRACE("row " + std::to_string(index++));
        // The rows count on pal 1: with 0, preset 6 would have 480 lines and another frame rate,
        // and the sums behind the level rows would change.
        h264_v_settings s = defaultsOf(lib, m.preset, 1);
        m.mutate(s);
        const int result = runCheck(lib, s);
        if (m.error) {
            EXPECT_NE(result, 0);
            // Equality with a one-element list also fails when a second rule fires, which is how a
            // row shows that its rule acts alone.
            EXPECT_EQ(g_errors, std::vector<std::string>{m.error});
            EXPECT_TRUE(g_warnings.empty());
        } else {
            // A correction is no error: the check returns 0 and reports the change only as a
            // warning.
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(g_errors.empty());
            EXPECT_EQ(g_warnings, std::vector<std::string>{m.warning});
            // Runs on the block after the check, for instance to see that a maximum of 4000000 was
            // raised to the block's own bit_rate.
            m.corrected(s);
        }
    }
}

// The bitrate page offers three units for the buffers (bytes and per cent, bits, bits and
// 90 kHz ticks); the check passes each of them and refuses any other value.
TEST(AvcEncoderLibrary, EveryBufferUnitThePageOffersPasses)
{
    Library lib(kStandard);
    for (int units : {0, 1, 2}) {
        SCOPED_TRACE("units " + std::to_string(units));
        h264_v_settings s = defaultsOf(lib, 6, 1);
        s.vbv_buffer_units = units;
        EXPECT_EQ(runCheck(lib, s), 0);
        EXPECT_TRUE(g_errors.empty());
    }
    // The neighbours on both sides of the valid range, so a test of the upper bound alone would
    // not pass.
    for (int units : {-1, 3}) {
        h264_v_settings s = defaultsOf(lib, 6, 1);
        s.vbv_buffer_units = units;
        EXPECT_NE(runCheck(lib, s), 0);
        EXPECT_EQ(g_errors, std::vector<std::string>{"Unknown buffer units"});
    }
}

TEST(AvcEncoderLibrary, CheckWithoutCallbacksStillAnswers)
{
    Library lib(kStandard);
    h264_v_settings s = defaultsOf(lib, 6, 1);
    s.level_id = 33;
    // Called directly because runCheck would supply getRc. The result alone has to carry the
    // answer here, as no message can be collected.
    EXPECT_NE(lib.check(nullptr, &s, 3, 0), 0);
    // A second case besides the null callback: the callback exists but has no printer to give, so
    // the check must test the pointer it receives too.
    auto none = [](const char*) -> void* { return nullptr; };
    EXPECT_NE(lib.check(none, &s, 3, 0), 0);
    // Restores a valid level, showing that the refusals above came from the level and not from the
    // absent printers.
    s.level_id = 30;
    EXPECT_EQ(lib.check(none, &s, 3, 0), 0);
}
