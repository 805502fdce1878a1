// The settings check of the VC-1 encoder library: one rule table, corrections first (a
// VBR peak below the target, B frames in the Simple profile, a minimum I-frame distance
// above the maximum), then the errors.

#include <cmath>

#include "vc1presets.h"

namespace kxvc1 {

namespace {

// One level of SMPTE 421M Annex D: frame size and macroblock rate in macroblocks, peak
// bit rate in 1000 bit/s.
struct LevelLimit {
    // profile and level together are the lookup key, compared with profile_id and level_id as they
    // stand in the block.
    int profile;
    int level;
    long maxFs;
    long maxMbps;
    long maxBr;
};

// Level numbers restart in each profile and their limits differ: level 1 allows 396 macroblocks in
// profile 0 but 1620 in profiles 1 and 3. A lookup therefore needs both numbers.
const LevelLimit kLevels[] = {
    {0, 0, 99, 1485, 96},
    {0, 1, 396, 7200, 384},
    {1, 0, 396, 11880, 2000},
    {1, 1, 1620, 40500, 10000},
    {1, 2, 8192, 245760, 20000},
    {3, 0, 396, 11880, 2000},
    {3, 1, 1620, 48600, 10000},
    {3, 2, 3680, 110400, 20000},
    {3, 3, 8192, 245760, 45000},
    {3, 4, 16384, 491520, 135000},
};

// Has no row in kLevels, so levelOf gives null for it and the size, macroblock rate and bitrate
// limits are all skipped.
constexpr int kAutoLevel = 100;

// Null means that no row matches: an unknown profile, an unknown level or kAutoLevel. Callers must
// test for it before reading a limit.
const LevelLimit* levelOf(const vc1_v_settings& s)
{
    for (const LevelLimit& l : kLevels) {
        if (l.profile == s.profile_id && l.level == s.level_id)
            return &l;
    }
    return nullptr;
}

// Profile 2 is a gap in the numbering and counts as unknown.
bool knownProfile(int p)
{
    return p == 0 || p == 1 || p == 3;
}

bool sizeOk(int v)
{
    return v >= 16 && v <= 4096;
}

// NaN and infinity fail as well, which keeps them out of the macroblock rate product.
bool rateOk(double r)
{
    return std::isfinite(r) && r > 0.0 && r <= 120.0;
}

bool quantOk(int q)
{
    return q >= 2 && q <= 62;
}

// Partial macroblocks count as whole ones. An interlaced frame rounds its height up to a multiple
// of 32, so that each field has whole macroblock rows. 1280x720 gives 80 * 45 = 3600 when
// progressive but 80 * 46 = 3680 when interlaced, just the limit of profile 3 level 2.
long frameMbs(const vc1_v_settings& s)
{
    const long w = (s.def_horizontal_size + 15) / 16;
    const long h = s.interlace_mode ? 2 * ((s.def_vertical_size + 31) / 32) : (s.def_vertical_size + 15) / 16;
    return w * h;
}

// The level limits apply once size and level are themselves valid, so that one fault
// gives one message.
bool levelApplies(const vc1_v_settings& s)
{
    return sizeOk(s.def_horizontal_size) && sizeOk(s.def_vertical_size) && levelOf(s);
}

using Rule = kxstandin::Rule<vc1_v_settings, int>;
using Kind = kxstandin::RuleKind;

// clang-format off
const Rule kRules[] = {
    {Kind::Correction, "Maximum bitrate is below the target bitrate: raised to the target",
     [](const vc1_v_settings& s, int) { return s.bit_rate_mode == VC1_RATE_VARIABLE && s.max_bit_rate < s.bit_rate; },
     [](vc1_v_settings& s) { s.max_bit_rate = s.bit_rate; }},
    {Kind::Correction, "Simple profile has no B frames: number of B frames set to 0",
     [](const vc1_v_settings& s, int) { return s.profile_id == 0 && s.b_frame_distance != 0; },
     [](vc1_v_settings& s) { s.b_frame_distance = 0; }},
    {Kind::Correction, "Minimum I frame interval is above the maximum: set to the maximum",
     [](const vc1_v_settings& s, int) {
         // A maximum of 0 or less is no usable bound, so the minimum is left alone then.
         return s.key_frame_interval > 0 && s.min_key_frame_interval > s.key_frame_interval;
     },
     [](vc1_v_settings& s) { s.min_key_frame_interval = s.key_frame_interval; }},
    {Kind::Error, "Unknown profile",
     [](const vc1_v_settings& s, int) { return !knownProfile(s.profile_id); }, nullptr},
    {Kind::Error, "Level Auto is allowed in the Advanced profile only",
     [](const vc1_v_settings& s, int) {
         // The knownProfile test keeps an unknown profile to its own message instead of adding one
         // about the level.
         return s.level_id == kAutoLevel && s.profile_id != 3 && knownProfile(s.profile_id);
     }, nullptr},
    {Kind::Error, "Unknown level for the profile",
     [](const vc1_v_settings& s, int) {
         // kAutoLevel is excluded because it has no table row and would otherwise be reported as
         // unknown even in profile 3.
         return knownProfile(s.profile_id) && s.level_id != kAutoLevel && !levelOf(s);
     }, nullptr},
    {Kind::Error, "Unknown picture structure",
     [](const vc1_v_settings& s, int) { return s.interlace_mode != 0 && s.interlace_mode != 2; }, nullptr},
    {Kind::Error, "Simple and Main profiles allow progressive pictures only",
     [](const vc1_v_settings& s, int) {
         // Compares with 2 and not with "non-zero", so an unknown value such as 1 gets only the
         // picture structure message.
         return (s.profile_id == 0 || s.profile_id == 1) && s.interlace_mode == 2;
     }, nullptr},
    {Kind::Error, "Horizontal size must be from 16 to 4096",
     [](const vc1_v_settings& s, int) { return !sizeOk(s.def_horizontal_size); }, nullptr},
    {Kind::Error, "Vertical size must be from 16 to 4096",
     [](const vc1_v_settings& s, int) { return !sizeOk(s.def_vertical_size); }, nullptr},
    {Kind::Error, "Frame rate must be above 0 and at most 120",
     [](const vc1_v_settings& s, int) { return !rateOk(s.frame_rate); }, nullptr},
    {Kind::Error, "Unknown bitrate mode",
     [](const vc1_v_settings& s, int) { return s.bit_rate_mode < VC1_RATE_CONST_QUANTIZER || s.bit_rate_mode > VC1_RATE_CONSTANT; }, nullptr},
    {Kind::Error, "Unknown buffer units",
     [](const vc1_v_settings& s, int) { return s.vbv_buffer_units < 0 || s.vbv_buffer_units > 2; }, nullptr},
    {Kind::Error, "Unknown pulldown mode",
     [](const vc1_v_settings& s, int) {
         // Accepts 0, 1, 2, 4 and 5; the 3 inside the range is refused.
         const int p = s.video_pulldown_flag;
         return p < 0 || p > 5 || p == 3;
     }, nullptr},
    {Kind::Error, "Unknown motion estimation mode",
     [](const vc1_v_settings& s, int) { return s.me_mode < 0 || s.me_mode > 2; }, nullptr},
    {Kind::Error, "Unknown sub-pixel mode",
     [](const vc1_v_settings& s, int) { return s.me_subpel < 0 || s.me_subpel > 2; }, nullptr},
    {Kind::Error, "Number of B frames must be from 0 to 7",
     [](const vc1_v_settings& s, int) { return s.b_frame_distance < 0 || s.b_frame_distance > 7; }, nullptr},
    {Kind::Error, "Quantizers must lie within 2 to 62",
     [](const vc1_v_settings& s, int) {
         return !quantOk(s.quant_i) || !quantOk(s.quant_p) || !quantOk(s.quant_b) || !quantOk(s.max_qp);
     }, nullptr},
    {Kind::Error, "Picture size exceeds the frame size of the level",
     [](const vc1_v_settings& s, int) { return levelApplies(s) && frameMbs(s) > levelOf(s)->maxFs; }, nullptr},
    {Kind::Error, "Macroblock rate exceeds the limit of the level",
     [](const vc1_v_settings& s, int) {
         // The 0.5 absorbs floating-point rounding for rates right at a limit. 720x576 has 1620
         // macroblocks: at 25 frames/s that is 40500, which profile 1 level 1 still allows, while
         // 30 frames/s gives 48600 and fails there.
         return levelApplies(s) && rateOk(s.frame_rate) &&
                double(frameMbs(s)) * s.frame_rate > double(levelOf(s)->maxMbps) + 0.5;
     }, nullptr},
    {Kind::Error, "Bitrate exceeds the limit of the level",
     [](const vc1_v_settings& s, int) {
         // Tests levelOf directly instead of levelApplies, because the bitrate limit does not
         // depend on the picture size and should be checked even when that is invalid.
         if (!levelOf(s) || (s.bit_rate_mode != VC1_RATE_VARIABLE && s.bit_rate_mode != VC1_RATE_CONSTANT))
             return false;   // the quantizer mode has no bit rate
         // In variable mode the peak is what the level limits, so a target within the limit does
         // not excuse a max_bit_rate above it.
         const double peak = s.bit_rate_mode == VC1_RATE_VARIABLE ? s.max_bit_rate : s.bit_rate;
         // The table is in units of 1000 bit/s and the block in bit/s: 384 allows up to and
         // including 384000.
         return peak > levelOf(s)->maxBr * 1000.0;
     }, nullptr},
};
// clang-format on

} // namespace

// The block is not const because the correction rules write into it, so a caller may find fields
// changed afterwards. The 0 fills the int argument that each rule takes and ignores.
int checkSettings(kxstandin::GetRcFn getRc, vc1_v_settings* s)
{
    return kxstandin::runRules(kRules, getRc, s, 0);
}

} // namespace kxvc1
