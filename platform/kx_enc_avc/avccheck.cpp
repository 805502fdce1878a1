// The settings check of the AVC encoder library: one rule table, corrections first (a
// VBR peak below the target, CABAC in Baseline), then the errors.

#include <cmath>

#include "avcpresets.h"
#include "kxstandin/rulecheck.h"

namespace kxavc {

namespace {

// One row of H.264 Table A-1: level_id, frame size and macroblock rate in macroblocks,
// bit rate in 1000 bit/s for Baseline and Main.
struct LevelLimit {
    // The level number times ten, as the block's level_id holds it: 31 is level 3.1. Entry 16 has
    // the frame size and macroblock rate of entry 10 and twice its bit rate.
    int level;
    long maxFs;
    long maxMbps;
    long maxBr;
};

// A new row here is enough to make a level known, since the unknown-level rule and the limit rules
// look it up through levelOf. The ids must stay unique, because the first match wins.
const LevelLimit kLevels[] = {
    {10, 99, 1485, 64},
    {11, 396, 3000, 192},
    {12, 396, 6000, 384},
    {13, 396, 11880, 768},
    {16, 99, 1485, 128},
    {20, 396, 11880, 2000},
    {21, 792, 19800, 4000},
    {22, 1620, 20250, 4000},
    {30, 1620, 40500, 10000},
    {31, 3600, 108000, 14000},
    {32, 5120, 216000, 20000},
    {40, 8192, 245760, 20000},
    {41, 8192, 245760, 50000},
    {42, 8704, 522240, 50000},
    {50, 22080, 589824, 135000},
    {51, 36864, 983040, 240000},
};

// Returns a pointer into the static table, or null for an id without a row, so a caller must test
// the result before reading a limit from it.
const LevelLimit* levelOf(int id)
{
    for (const LevelLimit& l : kLevels) {
        if (l.level == id)
            return &l;
    }
    return nullptr;
}

bool knownProfile(int p, Build build)
{
    // Value 2 is no known profile in either build, and 5 counts as known only in the broadcast
    // build.
    return p == 0 || p == 1 || p == 3 || p == 4 || (p == 5 && build == Build::Broadcast);
}

// The bit-rate limit's factor of a profile (Annex A, cpbBrVclFactor / 1200).
double profileFactor(int p)
{
    // Profiles 0 and 1 take the default factor, and so would an unknown id; the bit-rate rule
    // therefore tests knownProfile before it calls this.
    switch (p) {
    case 3: return 1.25;
    case 4: return 3.0;
    case 5: return 4.0;
    default: return 1.0;
    }
}

bool sizeOk(int v)
{
    // Both bounds are inclusive. The upper one also keeps frameMbs within 256 * 256 macroblocks
    // for sizes that passed.
    return v >= 16 && v <= 4096 && v % 2 == 0;
}

bool rateOk(double r)
{
    // A NaN or infinite rate fails here, so the macroblock-rate rule does not multiply by one.
    return std::isfinite(r) && r > 0.0 && r <= 120.0;
}

long frameMbs(const h264_v_settings& s)
{
    const long w = (s.def_horizontal_size + 15) / 16;
    // Interlaced heights round up to whole pairs of macroblock rows, since each field needs whole
    // macroblocks: 720 lines give 45 rows progressive but 2 * (751 / 32) = 46 interlaced. 1080
    // lines give 68 either way.
    const long h = s.interlace_mode ? 2 * ((s.def_vertical_size + 31) / 32) : (s.def_vertical_size + 15) / 16;
    return w * h;
}

// The level limits apply once size, rate, level (and for the bit rate, profile and
// mode) are themselves valid, so one fault gives one message.
bool levelApplies(const h264_v_settings& s)
{
    // The levelOf term doubles as the null test, so a rule that got true here may dereference
    // levelOf(s.level_id).
    return sizeOk(s.def_horizontal_size) && sizeOk(s.def_vertical_size) && levelOf(s.level_id);
}

using Rule = kxstandin::Rule<h264_v_settings, Build>;
using Kind = kxstandin::RuleKind;

// clang-format off
const Rule kRules[] = {
    {Kind::Correction, "Maximum bitrate is below the target bitrate: raised to the target",
     [](const h264_v_settings& s, Build) { return s.bit_rate_mode == AVC_RATE_VARIABLE && s.max_bit_rate < s.bit_rate; },
     [](h264_v_settings& s) { s.max_bit_rate = s.bit_rate; }},
    {Kind::Correction, "Baseline profile has no CABAC: entropy coding set to CAVLC",
     [](const h264_v_settings& s, Build) { return s.profile_id == 0 && s.entropy_coding_mode != 0; },
     [](h264_v_settings& s) { s.entropy_coding_mode = 0; }},
    {Kind::Error, "Horizontal size must be even and from 16 to 4096",
     [](const h264_v_settings& s, Build) { return !sizeOk(s.def_horizontal_size); }, nullptr},
    {Kind::Error, "Vertical size must be even and from 16 to 4096",
     [](const h264_v_settings& s, Build) { return !sizeOk(s.def_vertical_size); }, nullptr},
    {Kind::Error, "Frame rate must be above 0 and at most 120",
     [](const h264_v_settings& s, Build) { return !rateOk(s.frame_rate); }, nullptr},
    {Kind::Error, "Unknown profile",
     [](const h264_v_settings& s, Build b) { return !knownProfile(s.profile_id, b); }, nullptr},
    {Kind::Error, "Unknown level",
     [](const h264_v_settings& s, Build) { return levelOf(s.level_id) == nullptr; }, nullptr},
    {Kind::Error, "Unknown pulldown mode",
     [](const h264_v_settings& s, Build) {
         const int p = s.video_pulldown_flag;
         return p < 0 || p > 8 || p == 3;
     }, nullptr},
    {Kind::Error, "Unknown bitrate mode",
     [](const h264_v_settings& s, Build) { return s.bit_rate_mode < AVC_RATE_CONSTANT || s.bit_rate_mode > AVC_RATE_AVERAGE_QUANTIZER; }, nullptr},
    {Kind::Error, "Unknown buffer units",
     [](const h264_v_settings& s, Build) { return s.vbv_buffer_units < 0 || s.vbv_buffer_units > 2; }, nullptr},
    {Kind::Error, "Unknown chroma format",
     [](const h264_v_settings& s, Build) { return s.chroma_format < 1 || s.chroma_format > 3; }, nullptr},
    {Kind::Error, "Bit depths must be 8 or 10",
     [](const h264_v_settings& s, Build) {
         auto ok = [](int d) { return d == 8 || d == 10; };
         return !ok(s.bit_depth_luma) || !ok(s.bit_depth_chroma);
     }, nullptr},
    {Kind::Error, "Quantizer range must lie within 0 to 51 with the minimum not above the maximum",
     [](const h264_v_settings& s, Build) {
         return s.min_quant < 0 || s.max_quant > 51 || s.min_quant > s.max_quant;
     }, nullptr},
    {Kind::Error, "Picture size exceeds the frame size of the level",
     [](const h264_v_settings& s, Build) {
         // 1920x1080 is 120 * 68 = 8160 macroblocks: too many for level 31 with its 3600, but
         // within the 8192 of level 40.
         return levelApplies(s) && frameMbs(s) > levelOf(s.level_id)->maxFs;
     }, nullptr},
    {Kind::Error, "Macroblock rate exceeds the limit of the level",
     [](const h264_v_settings& s, Build) {
         // The 0.5 leaves room for rounding in the product, so a format exactly at the limit
         // passes: 720x576 at 25 is 1620 * 25 = 40500, the whole allowance of level 30.
         return levelApplies(s) && rateOk(s.frame_rate) &&
                double(frameMbs(s)) * s.frame_rate > double(levelOf(s.level_id)->maxMbps) + 0.5;
     }, nullptr},
    {Kind::Error, "Bitrate exceeds the limit of the level",
     [](const h264_v_settings& s, Build b) {
         // An unknown level would make the lookup below dereference null, and an unknown profile
         // has no factor of its own; both are reported by their own rules.
         if (!levelOf(s.level_id) || !knownProfile(s.profile_id, b))
             return false;
         if (s.bit_rate_mode != AVC_RATE_CONSTANT && s.bit_rate_mode != AVC_RATE_VARIABLE)
             return false;   // quantizer modes have no bit rate
         const double peak = s.bit_rate_mode == AVC_RATE_VARIABLE ? s.max_bit_rate : s.bit_rate;
         // The table counts in 1000 bit/s. Level 41 in profile 3 allows 50000 * 1000 * 1.25 =
         // 62500000 bit/s, and a peak equal to that passes.
         return peak > levelOf(s.level_id)->maxBr * 1000.0 * profileFactor(s.profile_id);
     }, nullptr},
    {Kind::Error, "Baseline profile does not allow B slices",
     [](const h264_v_settings& s, Build) { return s.profile_id == 0 && s.use_b_slices != 0; }, nullptr},
    {Kind::Error, "Baseline profile does not allow interlaced coding",
     [](const h264_v_settings& s, Build) { return s.profile_id == 0 && s.interlace_mode != 0; }, nullptr},
    {Kind::Error, "10-bit samples need the High 10 or High 4:2:2 profile",
     [](const h264_v_settings& s, Build) {
         return (s.bit_depth_luma == 10 || s.bit_depth_chroma == 10) && s.profile_id != 4 && s.profile_id != 5;
     }, nullptr},
    {Kind::Error, "4:2:2 chroma needs the High 4:2:2 profile",
     [](const h264_v_settings& s, Build) { return s.chroma_format == 3 && s.profile_id != 5; }, nullptr},
};
// clang-format on

} // namespace

int checkSettings(GetRcFn getRc, h264_v_settings* s, Build build)
{
    return kxstandin::runRules(kRules, getRc, s, build);
}

} // namespace kxavc
