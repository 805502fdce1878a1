// The MPEG-4 part 2 / H.263 encoder library stand-in, loaded as the plug-in loads it:
// defaults of every preset pass their own check, and each rule of the check catches
// exactly the fault it names.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kx_standin_library.h"
#include "kxblocks/m4_v_settings.h"

namespace {

// Filled in during static initialization, before any test body runs. Library reads it in its
// constructor, so Library objects belong inside tests, as below, and not at namespace scope in
// another source file.
const std::string kLibrary = std::string(KX_TEST_BIN_DIR) + "/libkx_enc_mp4v.so";

// Ties the shared loader to this block type and its two entry points, so that a test only has to
// declare a Library. The two strings must match the exported names, which
// ExportsItsTwoFunctionsOnly pins down.
struct Library : kxstandintest::Library<m4_v_settings> {
    Library() : kxstandintest::Library<m4_v_settings>(kLibrary, "m4OutVideoDefaults", "m4OutVideoChkSettings") {}
};

// References into the shared message store, not copies, so what a check reports is visible here as
// soon as it returns. The tests compare whole vectors with one message and so rely on each run
// starting with empty lists.
std::vector<std::string>& g_errors = kxstandintest::messages().errors;
std::vector<std::string>& g_warnings = kxstandintest::messages().warnings;

// Takes the settings by non-const reference because the check may correct fields in place; callers
// look at the same object afterwards.
int runCheck(const Library& lib, m4_v_settings& s)
{
    return lib.runCheck(s, 0);
}

// The pal argument selects the frame-rate family: for preset 13, 1 gives 576 lines at 25 and 0
// gives 480 lines at 30000/1001.
m4_v_settings defaultsOf(const Library& lib, int id, int pal)
{
    return lib.defaultsOf(id, pal);
}

// The ids have gaps after 21, 30 and 40. A preset added to the library has to be added here, and
// removed from the unknown ids in EveryPresetPassesItsOwnCheck if it is one of them.
const int kPresetIds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 30, 33, 34, 35, 36, 37, 38, 39, 40, 100};

using kxstandintest::exportsOf;

} // namespace

TEST(Mp4vEncoderLibrary, ExportsItsTwoFunctionsOnly)
{
    // Comparing sets makes an additional export fail just as a missing one does, whatever the
    // order.
    EXPECT_EQ(exportsOf(kLibrary), (std::set<std::string>{"m4OutVideoChkSettings", "m4OutVideoDefaults"}));
}

TEST(Mp4vEncoderLibrary, EveryPresetPassesItsOwnCheck)
{
    Library lib;
    // An assertion and not an expectation, because everything below calls through these two
    // pointers.
    ASSERT_TRUE(lib.defaults && lib.check);
    for (int id : kPresetIds) {
        for (int pal : {0, 1}) {
            SCOPED_TRACE("preset " + std::to_string(id) + " pal " + std::to_string(pal));
            // Two independent calls are compared over the whole object, reserved fields and
            // padding included, so a byte the library leaves unwritten can show up as a
            // difference.
            m4_v_settings a = defaultsOf(lib, id, pal);
            const m4_v_settings b = defaultsOf(lib, id, pal);
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "the same bytes twice";
            EXPECT_EQ(a.video_type, id);
            // Copied before the check runs, since the check may change its argument; the later
            // comparison then proves that good defaults are left alone.
            const m4_v_settings before = a;
            EXPECT_EQ(runCheck(lib, a), 0);
            // The streamed text is evaluated only when the expectation fails, so front() is not
            // called on an empty vector.
            EXPECT_TRUE(g_errors.empty()) << g_errors.front();
            EXPECT_TRUE(g_warnings.empty()) << g_warnings.front();
            EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0) << "nothing to correct";
            EXPECT_EQ(a.reserved_732[0], 0) << "the library's ranges start zero";
        }
    }
    // An unknown id gives preset 0.
    const m4_v_settings zero = defaultsOf(lib, 0, 1);
    // These probe the edges of the gaps: 22 follows 21, 31 follows 30, 41 follows 40, 99 is just
    // below 100, and -1 is negative. The comparison covers video_type too, so the result must
    // carry id 0 and not the id asked for.
    for (int unknown : {22, 31, 41, 99, -1}) {
        const m4_v_settings s = defaultsOf(lib, unknown, 1);
        EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0) << unknown;
    }
}

TEST(Mp4vEncoderLibrary, FrameRateFamiliesAndCodings)
{
    Library lib;
    const m4_v_settings d1Pal = defaultsOf(lib, 13, 1);
    EXPECT_EQ(d1Pal.width, 720);
    EXPECT_EQ(d1Pal.height, 576);
    EXPECT_EQ(d1Pal.frame_rate, 25.0);
    EXPECT_EQ(d1Pal.pixel_aspect_ratio, 2);
    EXPECT_EQ(d1Pal.profile_id, 1);
    const m4_v_settings d1Ntsc = defaultsOf(lib, 13, 0);
    EXPECT_EQ(d1Ntsc.height, 480);
    // An exact comparison of doubles: it holds when the library stores the same rounded quotient,
    // while a shortened 29.97 would fail.
    EXPECT_EQ(d1Ntsc.frame_rate, 30000.0 / 1001);
    EXPECT_EQ(d1Ntsc.pixel_aspect_ratio, 3);
    // Formats of one rate keep it.
    EXPECT_EQ(defaultsOf(lib, 0, 1).frame_rate, 15.0);
    EXPECT_EQ(defaultsOf(lib, 0, 0).frame_rate, 15.0);
    // Asked for with pal 1 and still 30000/1001, so for this preset the flag does not choose the
    // rate.
    EXPECT_EQ(defaultsOf(lib, 15, 1).frame_rate, 30000.0 / 1001);
    EXPECT_EQ(defaultsOf(lib, 38, 0).frame_rate, 60000.0 / 1001);
    // The H.263 presets are coded as H.263 at their level, with sizes their level allows;
    // the MPEG-4 ones are not.
    const int h263Levels[] = {10, 20, 30, 40, 45, 50, 60, 70};
    // The index ties two sequences together: i = 0 is preset 33 at level 10, i = 4 is preset 37 at
    // level 45, i = 7 is preset 40 at level 70. Reordering the levels would break the pairing.
    for (int i = 0; i < 8; ++i) {
        for (int pal : {0, 1}) {
            const m4_v_settings s = defaultsOf(lib, 33 + i, pal);
            EXPECT_EQ(s.h263_mode, h263Levels[i]) << 33 + i;
            EXPECT_EQ(s.bvop_count, 0);
            EXPECT_EQ(s.width % 4, 0);
            EXPECT_EQ(s.height % 4, 0);
        }
    }
    for (int id : {0, 9, 13, 30, 100})
        EXPECT_EQ(defaultsOf(lib, id, 1).h263_mode, 0) << id;
    // The Simple presets use no Advanced Simple tool.
    for (int id : {0, 1, 2, 3, 10, 14, 15, 16, 17, 19, 20, 21, 30}) {
        const m4_v_settings s = defaultsOf(lib, id, 1);
        EXPECT_EQ(s.profile_id, 0) << id;
        EXPECT_EQ(s.bvop_count, 0) << id;
        EXPECT_EQ(s.quant_type, 0) << id;
        // Below 2 means half-pixel at most; 2 is the quarter-pixel value that the check lowers to
        // 1 for the Simple profile.
        EXPECT_LT(s.me_subpel, 2) << id;
    }
    // The counterpart to the Simple list: a preset with profile 1 and B-VOPs shows that the zeros
    // above are a choice per preset and not a value the library gives everywhere.
    const m4_v_settings custom = defaultsOf(lib, 100, 1);
    EXPECT_EQ(custom.profile_id, 1);
    EXPECT_GT(custom.bvop_count, 0);
}

// One row per rule: a fault in passing defaults, and what the check makes of it.
TEST(Mp4vEncoderLibrary, EachRuleCatchesItsFault)
{
    using S = m4_v_settings;
    // Exactly one of error and warning is set in a row. The test branches on error, and only the
    // warning branch calls corrected, so a warning row must supply that function: calling an empty
    // std::function throws.
    struct Mutation {
        int preset;
        std::function<void(S&)> mutate;
        const char* error;   // expected error message, or null
        const char* warning; // expected warning of a correction, or null
        std::function<void(const S&)> corrected;
    };
    // Four rows share this text: a quantizer of 0, one of 32, a minimum of 20 over a maximum of
    // 10, and a quality of 0. Like the other messages it is compared character for character.
    const char* kQuant = "Quantizers must lie within 1 to 31 with the minimum not above the maximum";
    // Rows for this rule also lower the frame rate, so that the larger picture does not trip the
    // macroblock rate rule as well. For preset 34, 704 x 576 is 44 x 36 = 1584 macroblocks, only
    // 4752 a second at 3 frames.
    const char* kSize = "Picture size exceeds the frame size of the level";
    // These rows leave the size alone and raise only the frame rate, which keeps the frame size
    // rule quiet.
    const char* kRate = "Macroblock rate exceeds the limit of the level";
    // Where the target goes to 64001 the maximum goes with it; a maximum left below the target
    // could bring in the raising correction, and an error row must have no warnings.
    const char* kBitrate = "Bitrate exceeds the limit of the level";
    // Both rows go one past a limit: 112 * 16384 + 1 = 1835009 for preset 13, and 65537 for preset
    // 33.
    const char* kVbv = "VBV buffer exceeds the limit of the level";
    // Each fault has to break one rule only, because the error list must hold a single message.
    // Width 350 is even and within 16 to 4096 but leaves 2 when divided by 4, so only the H.263
    // size rule objects. NAN has its own row because comparisons such as rate <= 0 and rate > 120
    // are both false for it.
    const Mutation rows[] = {
        {13, [](S& s) { s.width = 715; }, "Horizontal size must be even and from 16 to 4096", nullptr, nullptr},
        {13, [](S& s) { s.width = 4098; }, "Horizontal size must be even and from 16 to 4096", nullptr, nullptr},
        {13, [](S& s) { s.height = 14; }, "Vertical size must be even and from 16 to 4096", nullptr, nullptr},
        {36, [](S& s) { s.width = 350; }, "H.263 picture sizes must be multiples of 4 and at most 2048 x 1152", nullptr, nullptr},
        {13, [](S& s) { s.frame_rate = 0; }, "Frame rate must be above 0 and at most 120", nullptr, nullptr},
        {13, [](S& s) { s.frame_rate = NAN; }, "Frame rate must be above 0 and at most 120", nullptr, nullptr},
        {13, [](S& s) { s.profile_id = 2; }, "Unknown profile", nullptr, nullptr},
        {13, [](S& s) { s.level_id = 6; }, "Unknown level", nullptr, nullptr},
        {21, [](S& s) { s.level_id = 7; }, "Unknown level", nullptr, nullptr},
        {36, [](S& s) { s.h263_mode = 41; }, "Unknown H.263 level", nullptr, nullptr},
        {13, [](S& s) { s.rc_mode = 4; }, "Unknown bitrate mode", nullptr, nullptr},
        {13, [](S& s) { s.quant_type = 2; }, "Unknown quantization type", nullptr, nullptr},
        {13, [](S& s) { s.me_subpel = 3; }, "Unknown sub-pixel mode", nullptr, nullptr},
        {13, [](S& s) { s.me_f_code = 8; }, "Unknown motion vector range", nullptr, nullptr},
        {13, [](S& s) { s.rounding_control = 2; }, "Unknown rounding control", nullptr, nullptr},
        {13, [](S& s) { s.me_extended_predictors = 3; }, "Unknown predictor set", nullptr, nullptr},
        {13, [](S& s) { s.pixel_aspect_ratio = 6; }, "Unknown pixel aspect ratio", nullptr, nullptr},
        {13, [](S& s) { s.pixel_aspect_ratio = 15; s.pixel_ar_width = 0; s.pixel_ar_height = 11; },
         "Custom pixel aspect parts must be from 1 to 255", nullptr, nullptr},
        {13, [](S& s) { s.bvop_count = 4; }, "B-VOP count must be from 0 to 3", nullptr, nullptr},
        {13, [](S& s) { s.quant_i = 0; }, kQuant, nullptr, nullptr},
        {13, [](S& s) { s.quant_b = 32; }, kQuant, nullptr, nullptr},
        {13, [](S& s) { s.min_quantizer = 20; s.max_quantizer = 10; }, kQuant, nullptr, nullptr},
        {13, [](S& s) { s.quality = 0; }, kQuant, nullptr, nullptr},
        {21, [](S& s) { s.width = 736; s.frame_rate = 12.5; }, kSize, nullptr, nullptr},
        {1, [](S& s) { s.frame_rate = 25; }, kRate, nullptr, nullptr},
        {13, [](S& s) { s.max_bitrate = 8000001; }, kBitrate, nullptr, nullptr},
        {0, [](S& s) { s.target_bitrate = 64001; s.max_bitrate = 64001; }, kBitrate, nullptr, nullptr},
        {13, [](S& s) { s.vbv_buffer = 112 * 16384 + 1; }, kVbv, nullptr, nullptr},
        {34, [](S& s) { s.width = 704; s.height = 576; s.frame_rate = 3; }, kSize, nullptr, nullptr},
        {34, [](S& s) { s.frame_rate = 15; }, kRate, nullptr, nullptr},
        {33, [](S& s) { s.target_bitrate = 64001; s.max_bitrate = 64001; }, kBitrate, nullptr, nullptr},
        {33, [](S& s) { s.vbv_buffer = 65537; }, kVbv, nullptr, nullptr},
        {13, [](S& s) { s.max_bitrate = 5000000; }, nullptr, "Maximum bitrate is below the target bitrate: raised to the target",
         [](const S& s) { EXPECT_EQ(s.max_bitrate, s.target_bitrate); }},
        {21, [](S& s) { s.bvop_count = 2; s.bvop_auto = 1; }, nullptr, "Simple profile has no B-VOPs: B-VOP count set to 0",
         [](const S& s) { EXPECT_EQ(s.bvop_count, 0); EXPECT_EQ(s.bvop_auto, 0); }},
        {21, [](S& s) { s.quant_type = 1; }, nullptr, "Simple profile has no MPEG quantization: H.263 quantization set",
         [](const S& s) { EXPECT_EQ(s.quant_type, 0); }},
        {21, [](S& s) { s.me_subpel = 2; }, nullptr, "Simple profile has no quarter-pixel motion: half-pixel set",
         [](const S& s) { EXPECT_EQ(s.me_subpel, 1); }},
        {40, [](S& s) { s.bvop_count = 1; }, nullptr, "H.263 has no B-VOPs: B-VOP count set to 0",
         [](const S& s) { EXPECT_EQ(s.bvop_count, 0); }},
    };
    Library lib;
    int index = 0;
    for (const Mutation& m : rows) {
        SCOPED_TRACE("row " + std::to_string(index++));
        // Fresh defaults for each row, so no fault carries over into the next; pal is 1
        // throughout, and the limits in the rows are chosen for that family.
        S s = defaultsOf(lib, m.preset, 1);
        m.mutate(s);
        const int result = runCheck(lib, s);
        if (m.error) {
            EXPECT_NE(result, 0);
            EXPECT_EQ(g_errors, std::vector<std::string>{m.error});
            EXPECT_TRUE(g_warnings.empty());
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(g_errors.empty());
            EXPECT_EQ(g_warnings, std::vector<std::string>{m.warning});
            m.corrected(s);
        }
    }
}

TEST(Mp4vEncoderLibrary, LevelLimitsAreLiftedOnlyWhereTheBlockSaysSo)
{
    Library lib;
    // Not limiting the bit rate by the level lifts the bit-rate limit alone.
    m4_v_settings s = defaultsOf(lib, 0, 1);
    // Far above what preset 0 allows, as 64001 is already refused in the rule table. Both fields
    // are raised together so the maximum is not below the target.
    s.target_bitrate = s.max_bitrate = 1000000;
    s.no_limit_bitrate_by_level = 1;
    EXPECT_EQ(runCheck(lib, s), 0);
    // The flag set above is still on, so this failure shows that the buffer limit does not depend
    // on it.
    s.vbv_buffer = 11 * 16384;
    EXPECT_NE(runCheck(lib, s), 0);
    // Quantizer and quality modes have no bit rate to limit.
    for (int mode : {MP4V_RATE_CONST_QUALITY, MP4V_RATE_CONST_QUANTIZER}) {
        // Starting over from defaults clears the flag and the oversized buffer; with the flag left
        // on, a pass would say nothing about the mode.
        s = defaultsOf(lib, 0, 1);
        s.rc_mode = mode;
        s.target_bitrate = s.max_bitrate = 50000000;
        EXPECT_EQ(runCheck(lib, s), 0) << mode;
    }
}

TEST(Mp4vEncoderLibrary, CheckWithoutCallbacksStillAnswers)
{
    Library lib;
    m4_v_settings s = defaultsOf(lib, 13, 1);
    // A level the check refuses, which gives it an error to report and nobody to report it to.
    s.level_id = 33;
    EXPECT_NE(lib.check(nullptr, &s, 0, 0), 0);
    // A lookup that exists but finds no callback under any name is a different case from having no
    // lookup at all. The lambda captures nothing, so it converts to a plain function pointer.
    auto none = [](const char*) -> void* { return nullptr; };
    EXPECT_NE(lib.check(none, &s, 0, 0), 0);
    // With a valid level the same call returns 0, so the refusals above come from the level and
    // not from the absent callbacks.
    s.level_id = 5;
    EXPECT_EQ(lib.check(none, &s, 0, 0), 0);
    EXPECT_NE(lib.check(none, nullptr, 0, 0), 0);
}
