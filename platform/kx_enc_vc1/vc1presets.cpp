/*
 * Fills a VC-1 settings block from a table with one row per preset id. A row holds what differs
 * between presets: picture format, profile and level, bit rates and aspect ratios. presetDefaults
 * clears the block, picks the row, and adapts height, frame rate and sample aspect ratio to the
 * PAL or NTSC family. The remaining fields are constants or follow from the profile, with tools
 * switched off for profile 0. Rows are found by position alone, so their order must match the
 * preset ids.
 */
#include "vc1presets.h"

#include <cmath>
#include <cstring>

namespace kxvc1 {

namespace {

// Heights are stored in their PAL form, and ntscHeight derives the other one. The sample aspect
// ratio needs a pair per family because the line count changes while the picture aspect stays the
// same.
struct Row {
    int width, height;
    bool fieldRate; // 50 / 60000/1001 instead of 25 / 30000/1001
    int interlace;  // interlace_mode: 0 progressive, 2 interlaced
    int profile, level;
    kxb_vc1_rate_mode rateMode;
    // Both in bit/s. The constant-rate row repeats its rate as the maximum, so the buffer size
    // taken from maxBitRate is one second there too.
    int bitRate, maxBitRate;
    int palSarW, palSarH, ntscSarW, ntscSarH;
    int darX, darY; // picture aspect
};

// clang-format off
const Row kRows[kPresetCount] = {
//    width height field il prof lvl mode                bitrate   max       PAL sar  NTSC sar dar
    {  176,  144, false, 0, 0, 1, VC1_RATE_VARIABLE,   256000,   384000,  12, 11, 10, 11,  4, 3},  // VC1_BASELINE
    {  352,  288, false, 0, 1, 0, VC1_RATE_CONSTANT,  1150000,  1150000,  12, 11, 10, 11,  4, 3},  // VC1_CIF
    {  720,  576, false, 0, 1, 1, VC1_RATE_VARIABLE,  6000000, 10000000,  12, 11, 10, 11,  4, 3},  // VC1_MAIN
    {  480,  576, false, 0, 1, 1, VC1_RATE_VARIABLE,  2500000,  2600000,   8,  5,  4,  3,  4, 3},  // VC1_SVCD
    {  720,  576, false, 2, 3, 1, VC1_RATE_VARIABLE,  8000000, 10000000,  12, 11, 10, 11,  4, 3},  // VC1_D1
    { 1920, 1080, false, 0, 1, 2, VC1_RATE_VARIABLE, 15000000, 20000000,   1,  1,  1,  1, 16, 9},  // VC1_HIGH
    {  720,  576, false, 2, 3, 1, VC1_RATE_VARIABLE,  6000000,  9800000,  16, 11, 40, 33, 16, 9},  // VC1_DVD
    { 1920, 1080, false, 2, 3, 3, VC1_RATE_VARIABLE, 15000000, 29400000,   1,  1,  1,  1, 16, 9},  // VC1_HD_DVD
    { 1920, 1080, false, 2, 3, 3, VC1_RATE_VARIABLE, 20000000, 40000000,   1,  1,  1,  1, 16, 9},  // VC1_BD
    { 1280,  720, true,  0, 3, 3, VC1_RATE_VARIABLE, 15000000, 30000000,   1,  1,  1,  1, 16, 9},  // VC1_BD_HDMV
    { 1280,  720, false, 0, 3, 2, VC1_RATE_VARIABLE,  4000000,  6000000,   1,  1,  1,  1, 16, 9},  // VC1_SILVERLIGHT
    {  720,  576, false, 0, 1, 1, VC1_RATE_VARIABLE,  6000000, 10000000,  12, 11, 10, 11,  4, 3},  // VC1_LAST_VC1_TYPE
};
// clang-format on

// The NTSC picture height of a 625-line format.
int ntscHeight(int height)
{
    // Only 576 and 288 have a counterpart; 144, 720 and 1080 are the same in both families.
    return height == 576 ? 480 : (height == 288 ? 240 : height);
}

} // namespace

void presetDefaults(vc1_v_settings* s, int videoType, int pal)
{
    if (!s)
        return;
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    // An id outside the table falls back to row 0, and video_type then records 0, not the id that
    // was asked for.
    const int id = videoType >= 0 && videoType < kPresetCount ? videoType : 0;
    const Row& r = kRows[id];
    // Any value other than 1 selects NTSC, not just 0.
    const bool ntsc = pal != 1;
    s->video_type = id;
    s->profile_id = r.profile;
    s->level_id = r.level;
    s->def_horizontal_size = r.width;
    s->def_vertical_size = ntsc ? ntscHeight(r.height) : r.height;
    // Must be set before key_frame_interval, which is rounded from it: 30000/1001 becomes 30
    // frames and 60000/1001 becomes 60.
    if (r.fieldRate)
        s->frame_rate = ntsc ? 60000.0 / 1001.0 : 50.0;
    else
        s->frame_rate = ntsc ? 30000.0 / 1001.0 : 25.0;
    s->interlace_mode = r.interlace;
    s->field_order = 0;
    // One I frame a second, at most one every frame of a second.
    s->key_frame_interval = int(std::lround(s->frame_rate));
    s->min_key_frame_interval = 1;
    // Profile 0 has to get 0 here, since checkSettings would otherwise correct the defaults with a
    // warning.
    s->b_frame_distance = r.profile == 0 ? 0 : 2;
    s->closed_entry = r.profile == 3 ? 1 : 0;
    s->bit_rate_mode = r.rateMode;
    s->bit_rate = r.bitRate;
    s->max_bit_rate = r.maxBitRate;
    s->bit_rate_buffer_size = r.maxBitRate; // one second at the peak rate
    s->vbv_buffer_units = 0;
    s->vbv_buffer_fullness = 90;
    s->vbv_buffer_fullness_trg = 90;
    s->quant_i = 4;
    s->quant_p = 6;
    s->quant_b = 8;
    // The top of the 2 to 62 range that checkSettings accepts for quantizers.
    s->max_qp = 62;
    s->sar_width = ntsc ? r.ntscSarW : r.palSarW;
    s->sar_height = ntsc ? r.ntscSarH : r.palSarH;
    s->pic_ar_x = r.darX;
    s->pic_ar_y = r.darY;
    s->write_asp_ratio_info = 1;
    s->write_frame_rate_info = 1;
    s->write_hrd_params = r.profile == 3 ? 1 : 0;
    s->video_format = ntsc ? 2 : 1;
    s->calc_quality = 50;
    s->vcsd_mode = 1;
    s->vcsd_sensibility = 50;
    s->use_deblocking_filter = r.profile == 0 ? 0 : 1;
    s->me_mode = 1;
    s->me_subpel = 2;
    s->me_search_range = 64;
    s->me_use_4mv = r.profile == 0 ? 0 : 1;
    s->me_use_intensity_comp = 0;
    s->use_vs_trans = r.profile == 0 ? 0 : 1;
    s->slice_arg = 1;
    s->cpu_opt = 1;
}

} // namespace kxvc1
