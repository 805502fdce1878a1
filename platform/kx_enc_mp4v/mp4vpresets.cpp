#include "mp4vpresets.h"

#include <cstring>

namespace kxmp4v {

namespace {

constexpr double kNtsc = 30000.0 / 1001.0;
constexpr double kNtscField = 60000.0 / 1001.0;

// Pixel aspect codes of the block.
enum { kSquare = 1,
       k43Pal = 2,
       k43Ntsc = 3,
       kCustom = 15 };

// One preset: the picture at pal 1 (`rate`) and at pal 0 (`ntscRate`, with the NTSC
// height of a 576/288/144-line picture; 0: one rate for both), rate control, GOP and the
// motion search.
struct Row {
    int id;
    int profile, level;
    int h263; // Annex X level of an H.263 preset, 0 for MPEG-4
    int width, height;
    double rate, ntscRate;
    kxb_mp4v_rate_mode rcMode;
    int target, peak, vbv;
    int gop; // max_key_interval at pal 1; NTSC rows take gop * 6 / 5
    int bFrames;
    int subpel;      // 0 full, 1 half, 2 quarter pixel
    int pixelAspect; // at pal 1; the NTSC family takes the NTSC code of a PAL one
};

// clang-format off
const Row kRows[] = {
//   id prof lvl h263 width height rate  ntsc        rc                 target    peak      vbv       gop B sub par
    { 0, 0,  0,  0,   176,  144,  15.0, 0,          MP4V_RATE_CONSTANT,    64000,    64000,   163840, 15, 0, 1, kSquare},
    { 1, 0,  1,  0,   176,  144,  15.0, 0,          MP4V_RATE_CONSTANT,    64000,    64000,   163840, 15, 0, 1, kSquare},
    { 2, 0,  2,  0,   352,  288,  15.0, 0,          MP4V_RATE_CONSTANT,   128000,   128000,   655360, 15, 0, 1, kSquare},
    { 3, 0,  3,  0,   352,  288,  25.0, kNtsc,      MP4V_RATE_VARIABLE,   384000,   384000,   655360, 25, 0, 1, kSquare},
    { 4, 1,  0,  0,   176,  144,  15.0, 0,          MP4V_RATE_CONSTANT,   128000,   128000,   163840, 15, 1, 1, kSquare},
    { 5, 1,  1,  0,   176,  144,  25.0, kNtsc,      MP4V_RATE_VARIABLE,   128000,   128000,   163840, 25, 1, 1, kSquare},
    { 6, 1,  2,  0,   352,  288,  15.0, 0,          MP4V_RATE_VARIABLE,   384000,   384000,   655360, 15, 1, 1, kSquare},
    { 7, 1,  3,  0,   352,  288,  25.0, kNtsc,      MP4V_RATE_VARIABLE,   768000,   768000,   655360, 25, 1, 1, kSquare},
    { 8, 1,  4,  0,   352,  576,  25.0, kNtsc,      MP4V_RATE_VARIABLE,  2500000,  3000000,  1310720, 25, 2, 1, kCustom},
    { 9, 1,  5,  0,   720,  576,  25.0, kNtsc,      MP4V_RATE_VARIABLE,  6000000,  8000000,  1835008, 25, 2, 1, k43Pal},
    {10, 0,  1,  0,   176,  144,  15.0, 0,          MP4V_RATE_VARIABLE,    64000,    64000,   163840, 15, 0, 1, kSquare},
    {11, 1,  3,  0,   352,  288,  25.0, kNtsc,      MP4V_RATE_VARIABLE,   768000,   768000,   655360, 25, 1, 1, kSquare},
    {12, 1,  4,  0,   352,  576,  25.0, kNtsc,      MP4V_RATE_VARIABLE,  2500000,  3000000,  1310720, 25, 2, 1, kCustom},
    {13, 1,  5,  0,   720,  576,  25.0, kNtsc,      MP4V_RATE_VARIABLE,  6000000,  8000000,  1835008, 25, 2, 1, k43Pal},
    {14, 0,  6,  0,  1280,  720,  25.0, kNtsc,      MP4V_RATE_VARIABLE,  8000000, 12000000,  4063232, 50, 0, 1, kSquare},
    {15, 0,  3,  0,   320,  240,  kNtsc, 0,         MP4V_RATE_VARIABLE,   384000,   384000,   655360, 30, 0, 1, kSquare},
    {16, 0,  3,  0,   320,  240,  kNtsc, 0,         MP4V_RATE_VARIABLE,   384000,   384000,   655360, 30, 0, 1, kSquare},
    {17, 0,  4,  0,   640,  480,  kNtsc, 0,         MP4V_RATE_VARIABLE,  2500000,  4000000,  1310720, 30, 0, 1, kSquare},
    {18, 1,  7,  0,  1920, 1080,  25.0, kNtsc,      MP4V_RATE_VARIABLE, 15000000, 20000000,  8192000, 50, 2, 1, kSquare},
    {19, 0, 10,  0,   176,  144,  15.0, 0,          MP4V_RATE_CONSTANT,   128000,   128000,   327680, 15, 0, 1, kSquare},
    {20, 0,  4,  0,   640,  480,  25.0, kNtsc,      MP4V_RATE_VARIABLE,  3000000,  4000000,  1310720, 25, 0, 1, kSquare},
    {21, 0,  5,  0,   720,  576,  25.0, kNtsc,      MP4V_RATE_VARIABLE,  6000000,  8000000,  1835008, 25, 0, 1, k43Pal},
    {30, 0,  1,  0,   176,  144,  15.0, 0,          MP4V_RATE_CONSTANT,    64000,    64000,   163840, 15, 0, 1, kSquare},
    {33, 0,  0, 10,   176,  144,  10.0, 0,          MP4V_RATE_CONSTANT,    64000,    64000,    65536, 10, 0, 1, kSquare},
    {34, 0,  0, 20,   352,  288,  12.5, 0,          MP4V_RATE_CONSTANT,   128000,   128000,   131072, 12, 0, 1, kSquare},
    {35, 0,  0, 30,   352,  288,  25.0, kNtsc,      MP4V_RATE_CONSTANT,   384000,   384000,   393216, 25, 0, 1, kSquare},
    {36, 0,  0, 40,   352,  288,  25.0, kNtsc,      MP4V_RATE_VARIABLE,  1500000,  2048000,  2097152, 25, 0, 1, kSquare},
    {37, 0,  0, 45,   176,  144,  12.5, 0,          MP4V_RATE_CONSTANT,   128000,   128000,   131072, 12, 0, 1, kSquare},
    {38, 0,  0, 50,   352,  288,  50.0, kNtscField, MP4V_RATE_VARIABLE,  3000000,  4096000,  4194304, 50, 0, 1, kSquare},
    {39, 0,  0, 60,   720,  288,  50.0, kNtscField, MP4V_RATE_VARIABLE,  6000000,  8192000,  8388608, 50, 0, 1, kSquare},
    {40, 0,  0, 70,   720,  576,  25.0, kNtsc,      MP4V_RATE_VARIABLE,  8000000, 16000000, 16777216, 25, 0, 1, k43Pal},
    {100, 1, 5,  0,   720,  576,  25.0, kNtsc,      MP4V_RATE_VARIABLE,  4000000,  8000000,  1835008, 25, 2, 1, k43Pal},
};
// clang-format on

const Row* rowOf(int id)
{
    for (const Row& r : kRows) {
        if (r.id == id)
            return &r;
    }
    return nullptr;
}

int ntscHeight(int height)
{
    switch (height) {
    case 576: return 480;
    case 288: return 240;
    case 144: return 120;
    default: return height;
    }
}

void fillCommon(m4_v_settings* s)
{
    s->quant_i = 4;
    s->quant_p = 5;
    s->quant_b = 6;
    s->quality = 5;
    s->min_quantizer = 2;
    s->max_quantizer = 31;
    s->field_order = 1;
    s->scene_change = 1;
    s->write_vbv_params = 1;
    s->vol_every_i_vop = 1;
    s->ac_prediction = 1;
    s->me_4mv = 1;
    s->me_extended_predictors = 1;
    // The quick motion search; B-VOPs in the row's count, not chosen picture by picture.
    s->me_fast = 1;
}

// H.263 profile 3 (interactive and streaming wireless): unrestricted motion vectors,
// advanced intra coding, deblocking filter, slice structure and modified quantization.
void fillH263(m4_v_settings* s, int level)
{
    s->h263_mode = level;
    s->h263_unrestricted_mv = 1;
    s->h263_advanced_intra_coding = 1;
    s->h263_deblocking_filter = 1;
    s->h263_slice_structured = 1;
    s->h263_modified_quantization = 1;
    s->slice_count = 1;
    s->ac_prediction = 0;
    s->me_4mv = 0;
    s->vol_every_i_vop = 0;
}

} // namespace

bool isPresetId(int videoType)
{
    return rowOf(videoType) != nullptr;
}

void presetDefaults(m4_v_settings* s, int videoType, int pal)
{
    if (!s)
        return;
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    const Row* r = rowOf(videoType);
    if (!r)
        r = rowOf(0);
    const bool ntsc = !pal && r->ntscRate != 0;
    fillCommon(s);
    s->video_type = r->id;
    s->profile_id = r->profile;
    s->level_id = r->level;
    s->width = r->width;
    s->height = ntsc ? ntscHeight(r->height) : r->height;
    s->frame_rate = ntsc ? r->ntscRate : r->rate;
    s->rc_mode = r->rcMode;
    s->target_bitrate = r->target;
    s->max_bitrate = r->peak;
    s->vbv_buffer = r->vbv;
    s->max_key_interval = ntsc ? r->gop * 6 / 5 : r->gop;
    s->bvop_count = r->bFrames;
    s->me_subpel = r->subpel;
    s->rounding_control = r->profile == 1 ? 1 : 0;
    s->pixel_aspect_ratio = ntsc && r->pixelAspect == k43Pal ? k43Ntsc : r->pixelAspect;
    if (r->pixelAspect == kCustom) {
        // Half-width D1: the 4:3 picture's pixels at twice their width.
        s->pixel_ar_width = ntsc ? 20 : 24;
        s->pixel_ar_height = 11;
    }
    if (r->h263)
        fillH263(s, r->h263);
    if (r->id == 30) {
        // The short header: H.263 baseline tools inside MPEG-4, motion vectors within
        // [-32, 31].
        s->me_4mv = 0;
        s->me_f_code = 1;
        s->ac_prediction = 0;
    }
}

} // namespace kxmp4v
