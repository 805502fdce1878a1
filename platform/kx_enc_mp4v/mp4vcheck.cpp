// The settings check of the MPEG-4 part 2 / H.263 encoder library: one rule table,
// corrections first (a VBR peak below the target, tools the coding does not have), then
// the errors.

#include <cmath>

#include "kxstandin/rulecheck.h"
#include "mp4vpresets.h"

namespace kxmp4v {

namespace {

using S = m4_v_settings;

constexpr long kVbvUnit = 16384; // bits of one VBV buffer unit of Annex N

// One level of MPEG-4 Visual Annex N (Table N.1) for a profile: frame size and
// macroblock rate in macroblocks, bit rate in 1000 bit/s, VBV buffer in 16384-bit units.
// Simple level 6 is the 1280x720 level; Advanced Simple level 7 is the library's own for
// pictures above 720x576.
struct Mpeg4Level {
    int profile;
    int level;
    long maxFs;
    long maxMbps;
    long maxKbps;
    long maxVbv;
};

const Mpeg4Level kMpeg4Levels[] = {
    {0, 0, 99, 1485, 64, 10},
    {0, 10, 99, 1485, 128, 20},
    {0, 1, 99, 1485, 64, 10},
    {0, 2, 396, 5940, 128, 40},
    {0, 3, 396, 11880, 384, 40},
    {0, 4, 1200, 36000, 4000, 80},
    {0, 5, 1620, 40500, 8000, 112},
    {0, 6, 3600, 108000, 12000, 248},
    {1, 0, 99, 2970, 128, 10},
    {1, 1, 99, 2970, 128, 10},
    {1, 2, 396, 5940, 384, 40},
    {1, 3, 396, 11880, 768, 40},
    {1, 4, 792, 23760, 3000, 80},
    {1, 5, 1620, 48600, 8000, 112},
    {1, 7, 8160, 244800, 40000, 1000},
};

// One level of H.263 Annex X (Table X.2): the largest picture, the macroblock rate its
// picture formats and clock allow, bit rate in 1000 bit/s. The library holds the VBV
// buffer to one second of the level's bit rate.
struct H263Level {
    int level;
    int maxWidth, maxHeight;
    double maxMbps;
    long maxKbps;
};

const H263Level kH263Levels[] = {
    {10, 176, 144, 99 * 30000.0 / 2002, 64},
    {20, 352, 288, 396 * 30000.0 / 2002, 128},
    {30, 352, 288, 396 * 30000.0 / 1001, 384},
    {40, 352, 288, 396 * 30000.0 / 1001, 2048},
    {45, 176, 144, 99 * 30000.0 / 2002, 128},
    {50, 352, 288, 396 * 50.0, 4096},
    {60, 720, 288, 810 * 50.0, 8192},
    {70, 720, 576, 1620 * 50.0, 16384},
};

const Mpeg4Level* mpeg4LevelOf(const S& s)
{
    for (const Mpeg4Level& l : kMpeg4Levels) {
        if (l.profile == s.profile_id && l.level == s.level_id)
            return &l;
    }
    return nullptr;
}

const H263Level* h263LevelOf(const S& s)
{
    for (const H263Level& l : kH263Levels) {
        if (l.level == s.h263_mode)
            return &l;
    }
    return nullptr;
}

bool h263(const S& s)
{
    return s.h263_mode != 0;
}

bool simple(const S& s)
{
    return !h263(s) && s.profile_id == 0;
}

bool sizeOk(int v)
{
    return v >= 16 && v <= 4096 && v % 2 == 0;
}

bool sizesOk(const S& s)
{
    return sizeOk(s.width) && sizeOk(s.height);
}

bool rateOk(double r)
{
    return std::isfinite(r) && r > 0.0 && r <= 120.0;
}

bool quantOk(int q)
{
    return q >= 1 && q <= 31;
}

bool inRange(int v, int lo, int hi)
{
    return v >= lo && v <= hi;
}

long frameMbs(const S& s)
{
    return long((s.width + 15) / 16) * long((s.height + 15) / 16);
}

// The bit rate a level limits: the target in CBR, the peak in VBR; quantizer and quality
// modes have none.
bool peakRate(const S& s, double& peak)
{
    if (s.rc_mode == MP4V_RATE_CONSTANT)
        peak = s.target_bitrate;
    else if (s.rc_mode == MP4V_RATE_VARIABLE)
        peak = s.max_bitrate;
    else
        return false;
    return true;
}

// The level limits apply once sizes, rate and the level are themselves valid, so one
// fault gives one message.
const Mpeg4Level* mpeg4Limits(const S& s)
{
    return !h263(s) && sizesOk(s) ? mpeg4LevelOf(s) : nullptr;
}

const H263Level* h263Limits(const S& s)
{
    return h263(s) && sizesOk(s) ? h263LevelOf(s) : nullptr;
}

// The library knows nothing beyond the block: the rules take no context.
using Rule = kxstandin::Rule<S, int>;
using Kind = kxstandin::RuleKind;

// clang-format off
const Rule kRules[] = {
    {Kind::Correction, "Maximum bitrate is below the target bitrate: raised to the target",
     [](const S& s, int) { return s.rc_mode == MP4V_RATE_VARIABLE && s.max_bitrate < s.target_bitrate; },
     [](S& s) { s.max_bitrate = s.target_bitrate; }},
    {Kind::Correction, "Simple profile has no B-VOPs: B-VOP count set to 0",
     [](const S& s, int) { return simple(s) && (s.bvop_count != 0 || s.bvop_auto != 0); },
     [](S& s) { s.bvop_count = 0; s.bvop_auto = 0; }},
    {Kind::Correction, "Simple profile has no MPEG quantization: H.263 quantization set",
     [](const S& s, int) { return simple(s) && s.quant_type == 1; },
     [](S& s) { s.quant_type = 0; }},
    {Kind::Correction, "Simple profile has no quarter-pixel motion: half-pixel set",
     [](const S& s, int) { return simple(s) && s.me_subpel == 2; },
     [](S& s) { s.me_subpel = 1; }},
    {Kind::Correction, "H.263 has no B-VOPs: B-VOP count set to 0",
     [](const S& s, int) { return h263(s) && (s.bvop_count != 0 || s.bvop_auto != 0); },
     [](S& s) { s.bvop_count = 0; s.bvop_auto = 0; }},
    {Kind::Error, "Horizontal size must be even and from 16 to 4096",
     [](const S& s, int) { return !sizeOk(s.width); }, nullptr},
    {Kind::Error, "Vertical size must be even and from 16 to 4096",
     [](const S& s, int) { return !sizeOk(s.height); }, nullptr},
    {Kind::Error, "H.263 picture sizes must be multiples of 4 and at most 2048 x 1152",
     [](const S& s, int) {
         return h263(s) && sizesOk(s) && (s.width % 4 || s.height % 4 || s.width > 2048 || s.height > 1152);
     }, nullptr},
    {Kind::Error, "Frame rate must be above 0 and at most 120",
     [](const S& s, int) { return !rateOk(s.frame_rate); }, nullptr},
    {Kind::Error, "Unknown profile",
     [](const S& s, int) { return !h263(s) && s.profile_id != 0 && s.profile_id != 1; }, nullptr},
    {Kind::Error, "Unknown level",
     [](const S& s, int) { return !h263(s) && (s.profile_id == 0 || s.profile_id == 1) && !mpeg4LevelOf(s); }, nullptr},
    {Kind::Error, "Unknown H.263 level",
     [](const S& s, int) { return h263(s) && !h263LevelOf(s); }, nullptr},
    {Kind::Error, "Unknown bitrate mode",
     [](const S& s, int) { return !inRange(s.rc_mode, MP4V_RATE_CONSTANT, MP4V_RATE_CONST_QUANTIZER); }, nullptr},
    {Kind::Error, "Unknown quantization type",
     [](const S& s, int) { return !inRange(s.quant_type, 0, 1); }, nullptr},
    {Kind::Error, "Unknown sub-pixel mode",
     [](const S& s, int) { return !inRange(s.me_subpel, 0, 2); }, nullptr},
    {Kind::Error, "Unknown motion vector range",
     [](const S& s, int) { return !inRange(s.me_f_code, 0, 7); }, nullptr},
    {Kind::Error, "Unknown rounding control",
     [](const S& s, int) { return !inRange(s.rounding_control, 0, 1); }, nullptr},
    {Kind::Error, "Unknown predictor set",
     [](const S& s, int) { return !inRange(s.me_extended_predictors, 0, 2); }, nullptr},
    {Kind::Error, "Unknown pixel aspect ratio",
     [](const S& s, int) { return !inRange(s.pixel_aspect_ratio, 1, 5) && s.pixel_aspect_ratio != 15; }, nullptr},
    {Kind::Error, "Custom pixel aspect parts must be from 1 to 255",
     [](const S& s, int) {
         return s.pixel_aspect_ratio == 15 && (!inRange(s.pixel_ar_width, 1, 255) || !inRange(s.pixel_ar_height, 1, 255));
     }, nullptr},
    {Kind::Error, "B-VOP count must be from 0 to 3",
     [](const S& s, int) { return !inRange(s.bvop_count, 0, 3); }, nullptr},
    {Kind::Error, "Quantizers must lie within 1 to 31 with the minimum not above the maximum",
     [](const S& s, int) {
         return !quantOk(s.quant_i) || !quantOk(s.quant_p) || !quantOk(s.quant_b) || !quantOk(s.quality) ||
                !quantOk(s.min_quantizer) || !quantOk(s.max_quantizer) || s.min_quantizer > s.max_quantizer;
     }, nullptr},
    {Kind::Error, "Picture size exceeds the frame size of the level",
     [](const S& s, int) {
         if (const Mpeg4Level* l = mpeg4Limits(s))
             return frameMbs(s) > l->maxFs;
         if (const H263Level* l = h263Limits(s))
             return s.width > l->maxWidth || s.height > l->maxHeight;
         return false;
     }, nullptr},
    {Kind::Error, "Macroblock rate exceeds the limit of the level",
     [](const S& s, int) {
         if (!rateOk(s.frame_rate))
             return false;
         const double mbps = double(frameMbs(s)) * s.frame_rate;
         if (const Mpeg4Level* l = mpeg4Limits(s))
             return mbps > double(l->maxMbps) + 0.5;
         if (const H263Level* l = h263Limits(s))
             return mbps > l->maxMbps + 0.5;
         return false;
     }, nullptr},
    {Kind::Error, "Bitrate exceeds the limit of the level",
     [](const S& s, int) {
         double peak = 0;
         if (s.no_limit_bitrate_by_level || !peakRate(s, peak))
             return false;
         if (const Mpeg4Level* l = mpeg4Limits(s))
             return peak > l->maxKbps * 1000.0;
         if (const H263Level* l = h263Limits(s))
             return peak > l->maxKbps * 1000.0;
         return false;
     }, nullptr},
    {Kind::Error, "VBV buffer exceeds the limit of the level",
     [](const S& s, int) {
         if (s.vbv_buffer < 0)
             return true;
         if (const Mpeg4Level* l = mpeg4Limits(s))
             return s.vbv_buffer > l->maxVbv * kVbvUnit;
         if (const H263Level* l = h263Limits(s))
             return s.vbv_buffer > l->maxKbps * 1024;
         return false;
     }, nullptr},
};
// clang-format on

} // namespace

long levelBitrateLimit(const m4_v_settings& s)
{
    if (const Mpeg4Level* l = mpeg4Limits(s))
        return l->maxKbps * 1000;
    if (const H263Level* l = h263Limits(s))
        return l->maxKbps * 1000;
    return 0;
}

int checkSettings(GetRcFn getRc, m4_v_settings* s)
{
    return kxstandin::runRules(kRules, getRc, s, 0);
}

} // namespace kxmp4v
