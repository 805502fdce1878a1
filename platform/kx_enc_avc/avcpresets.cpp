#include "avcpresets.h"

#include <cstring>

namespace kxavc {

namespace {

// Frame rates of a row: `rate` for pal 1, `ntscRate` for pal 0 (0: the same rate).
struct Row {
    int id;
    int width, height;
    double rate, ntscRate;
    int interlace; // 0 progressive, 1 interlaced
    int profile;   // profile_id
    int level;     // level_id
    kxb_avc_rate_mode rateMode;
    int bitRate, maxBitRate;
    int buffer; // bits; the block holds bytes (vbv_buffer_units 0)
    int gop;    // idr_interval at pal 1; NTSC rows take gop * 6 / 5
    int bFrames;
    int refs;
    int cabac;
    int bitDepth; // 8 or 10
    int chroma;   // 2 4:2:0, 3 4:2:2
    int sarW, sarH;
};

constexpr double kNtsc = 30000.0 / 1001.0;
constexpr double kNtscField = 60000.0 / 1001.0;

// clang-format off
constexpr Row kRows[] = {
//   id  width height rate  ntsc        il prof lvl mode               bitrate    max        buffer     gop B  ref cabac depth chroma sar
    { 0,  720,  576, 25.0, kNtsc,        0, 0,  30, AVC_RATE_VARIABLE,   2000000,   4000000,   4000000,   25, 0, 1, 0,  8, 2, 1, 1},
    { 1,  352,  288, 25.0, kNtsc,        0, 1,  20, AVC_RATE_CONSTANT,   1150000,   1150000,   1150000,   12, 2, 2, 1,  8, 2, 1, 1},
    { 2,  720,  576, 25.0, kNtsc,        0, 1,  30, AVC_RATE_VARIABLE,   4000000,   8000000,   8000000,   25, 2, 3, 1,  8, 2, 1, 1},
    { 3,  480,  576, 25.0, kNtsc,        0, 1,  30, AVC_RATE_VARIABLE,   2500000,   2600000,   2600000,   12, 2, 2, 1,  8, 2, 1, 1},
    { 4,  720,  576, 25.0, kNtsc,        1, 1,  30, AVC_RATE_VARIABLE,   6000000,   9000000,   9000000,   12, 2, 2, 1,  8, 2, 1, 1},
    { 5, 1920, 1080, 25.0, kNtsc,        0, 3,  40, AVC_RATE_VARIABLE,  12000000,  20000000,  20000000,   25, 3, 4, 1,  8, 2, 1, 1},
    { 6,  720,  576, 25.0, kNtsc,        0, 1,  30, AVC_RATE_VARIABLE,   5000000,   9800000,   9800000,   12, 2, 2, 1,  8, 2, 1, 1},
    { 7, 1920, 1080, 25.0, kNtsc,        0, 3,  41, AVC_RATE_VARIABLE,  15000000,  29400000,  29400000,   12, 2, 4, 1,  8, 2, 1, 1},
    { 8,  720,  576, 25.0, kNtsc,        1, 3,  31, AVC_RATE_VARIABLE,   8000000,  15000000,  15000000,   12, 2, 4, 1,  8, 2, 1, 1},
    { 9, 1920, 1080, 25.0, kNtsc,        1, 3,  41, AVC_RATE_VARIABLE,  20000000,  40000000,  30000000,   12, 3, 4, 1,  8, 2, 1, 1},
    {10,  320,  240, kNtsc, 0,           0, 1,  13, AVC_RATE_VARIABLE,    500000,    768000,    768000,   15, 2, 2, 1,  8, 2, 1, 1},
    {11, 1280,  720, 50.0, kNtscField,   0, 3,  32, AVC_RATE_VARIABLE,  10000000,  16000000,  16000000,   50, 2, 4, 1,  8, 2, 1, 1},
    {12, 1920, 1080, 25.0, kNtsc,        1, 3,  40, AVC_RATE_VARIABLE,  15000000,  24000000,  24000000,   12, 2, 4, 1,  8, 2, 1, 1},
    {13,  320,  240, 25.0, kNtsc,        0, 0,  13, AVC_RATE_VARIABLE,    600000,    768000,    768000,   25, 0, 1, 0,  8, 2, 1, 1},
    {14, 1920, 1080, 25.0, kNtsc,        1, 3,  40, AVC_RATE_VARIABLE,  15000000,  24000000,  24000000,   12, 2, 4, 1,  8, 2, 1, 1},
    {15,  640,  480, 25.0, kNtsc,        0, 0,  30, AVC_RATE_VARIABLE,   1500000,   2500000,   2500000,   25, 0, 1, 0,  8, 2, 1, 1},
    {16,  320,  240, 15.0, 0,            0, 0,  12, AVC_RATE_VARIABLE,    256000,    384000,    384000,   15, 0, 1, 0,  8, 2, 1, 1},
    {17, 1920, 1080, 25.0, kNtsc,        0, 4,  41, AVC_RATE_CONSTANT, 100000000, 100000000, 100000000,    1, 0, 1, 1, 10, 2, 1, 1},
    {18, 1440, 1080, 25.0, kNtsc,        1, 4,  41, AVC_RATE_CONSTANT,  50000000,  50000000,  50000000,    1, 0, 1, 1, 10, 2, 4, 3},
    {19, 1920, 1080, 25.0, kNtsc,        1, 5,  41, AVC_RATE_CONSTANT, 100000000, 100000000, 100000000,    1, 0, 1, 1, 10, 3, 1, 1},
    {20,  480,  270, kNtsc, 0,           0, 1,  21, AVC_RATE_VARIABLE,    768000,   1500000,   1500000,   15, 2, 2, 1,  8, 2, 1, 1},
    {21,  640,  480, kNtsc, 0,           0, 1,  30, AVC_RATE_VARIABLE,   1000000,   2000000,   2000000,   15, 2, 2, 1,  8, 2, 1, 1},
    {23,  320,  240, 25.0, kNtsc,        0, 1,  13, AVC_RATE_VARIABLE,    500000,    768000,    768000,   50, 2, 2, 1,  8, 2, 1, 1},
    {24,  640,  480, 25.0, kNtsc,        0, 1,  30, AVC_RATE_VARIABLE,   1200000,   2000000,   2000000,   50, 2, 2, 1,  8, 2, 1, 1},
    {25,  176,  144, 15.0, 0,            0, 0,  10, AVC_RATE_VARIABLE,     48000,     64000,     64000,   15, 0, 1, 0,  8, 2, 1, 1},
    {26, 1280,  720, 25.0, kNtsc,        0, 3,  31, AVC_RATE_VARIABLE,   4000000,   6000000,   6000000,   50, 2, 3, 1,  8, 2, 1, 1},
};
// clang-format on

// Every row's buffer is a whole number of bytes.
constexpr bool buffersInWholeBytes()
{
    for (const Row& r : kRows) {
        if (r.buffer % 8 != 0)
            return false;
    }
    return true;
}
static_assert(buffersInWholeBytes(), "a preset buffer is not a whole number of bytes");

const Row* rowOf(int id)
{
    for (const Row& r : kRows) {
        if (r.id == id)
            return &r;
    }
    return nullptr;
}

// The NTSC picture height of a 576-line format.
int ntscHeight(int height)
{
    return height == 576 ? 480 : (height == 288 ? 240 : height);
}

void fillCommon(h264_v_settings* s)
{
    // A hexagon search over 16 pixels, refined to quarter pixels, down to 8x8 partitions.
    s->search_range = 16;
    s->rd_optimization = 1;
    s->max_l0_active = 0;
    s->max_l1_active = 0;
    s->quant_pI = 24;
    s->quant_pP = 26;
    s->quant_pB = 28;
    s->inter_search_shape = 1;
    s->use_hadamard_transform = 1;
    s->video_format = 5;
    s->vbv_buffer_fullness = 90;
    s->vbv_buffer_fullness_trg = 90;
    s->use_deblocking_filter = 1;
    s->vui_presentation = 1;
    s->write_seq_par_set = 1;
    s->write_pic_par_set = 1;
    s->log2_max_poc = 8;
    s->log2_max_frame_num = 8;
    s->fixed_frame_rate = 1;
    s->frame_based_timing = 1;
    s->vcsd_mode = 1;
    s->vcsd_sensibility = 50;
    s->slice_arg = 1;
    s->me_subpel_mode = 2;
    s->enable_fast_intra_decisions = 1;
    s->enable_fast_inter_decisions = 1;
    s->calc_quality = 50;
    s->cpu_opt = 1;
    s->min_quant = 0;
    s->max_quant = 51;
    // No shortest IDR distance of its own: the encoder derives one from the I-frame
    // interval.
    s->min_idr_interval = 0;
    s->idr_frequency = 1;
    s->enable_intra_big = s->enable_intra_8x8 = s->enable_intra_4x4 = 1;
    s->enable_inter_big = s->enable_inter_8x8 = s->enable_inter_4x4 = 1;
    s->allow_out_of_pic_mvs = 1;
    // Complexity-based adaptive quantisation at its usual strength; none by brightness or
    // contrast.
    s->adaptive_quant_strength[2] = 50;
    for (uint8_t& v : s->intra_y_4x4_scaling_list) v = 16;
    for (uint8_t& v : s->intra_cb_4x4_scaling_list) v = 16;
    for (uint8_t& v : s->intra_cr_4x4_scaling_list) v = 16;
    for (uint8_t& v : s->inter_y_4x4_scaling_list) v = 16;
    for (uint8_t& v : s->inter_cb_4x4_scaling_list) v = 16;
    for (uint8_t& v : s->inter_cr_4x4_scaling_list) v = 16;
    for (uint8_t& v : s->intra_y_8x8_scaling_list) v = 16;
    for (uint8_t& v : s->inter_y_8x8_scaling_list) v = 16;
}

} // namespace

bool isPresetId(int videoType)
{
    return rowOf(videoType) != nullptr;
}

void presetDefaults(h264_v_settings* s, int videoType, int pal, Build build)
{
    if (!s)
        return;
    std::memset(static_cast<void*>(s), 0, sizeof(*s));
    const Row* r = rowOf(videoType);
    if (!r)
        r = rowOf(0);
    const bool singleRate = r->ntscRate == 0;
    const bool ntsc = !pal && !singleRate;
    fillCommon(s);
    s->video_type = r->id;
    s->def_horizontal_size = r->width;
    s->def_vertical_size = ntsc ? ntscHeight(r->height) : r->height;
    s->frame_rate = ntsc ? r->ntscRate : r->rate;
    s->interlace_mode = r->interlace;
    s->frame_mbs_mode = r->interlace ? 1 : 0;
    s->profile_id = r->profile;
    s->level_id = r->level;
    s->bit_rate_mode = r->rateMode;
    s->bit_rate = r->bitRate;
    s->max_bit_rate = r->maxBitRate;
    // Units 0: the buffer in bytes, its initial and target fullness (90) in per cent.
    s->vbv_buffer_units = 0;
    s->bit_rate_buffer_size = r->buffer / 8;
    s->idr_interval = ntsc && r->gop > 1 ? r->gop * 6 / 5 : r->gop;
    s->use_b_slices = r->bFrames > 0 ? 1 : 0;
    s->reordering_delay = r->bFrames + 1;
    s->num_reference_frames = r->refs;
    s->entropy_coding_mode = r->cabac;
    s->bit_depth_luma = s->bit_depth_chroma = r->bitDepth;
    s->chroma_format = r->chroma;
    s->sar_width = r->sarW;
    s->sar_height = r->sarH;
    s->pic_ar_x = r->width * r->sarW >= r->height * r->sarH * 16 / 10 ? 16 : 4;
    s->pic_ar_y = s->pic_ar_x == 16 ? 9 : 3;
    s->enable_intra_8x8 = r->profile >= 3 ? 1 : 0;
    s->adaptive_b_frames = r->bFrames > 0 ? 1 : 0;
    // Weighted P prediction wherever the profile has it (not in Baseline).
    s->me_weighted_p_mode = r->profile > 0 ? 1 : 0;
    // Interlaced SD (D1, Blu-ray SD) is 4:3 of the norm's pixel shape.
    if ((r->id == 4 || r->id == 8) && r->width == 720) {
        s->sar_width = ntsc ? 8 : 16;
        s->sar_height = ntsc ? 9 : 15;
    }
    // The disc formats (Blu-ray SD and HD, AVC HD) signal their HRD and access units, use
    // the strict B pyramid and four slices per picture.
    if (r->id == 8 || r->id == 9 || r->id == 14) {
        s->hrd_maintain = 1;
        s->write_au_delimiters = 1;
        s->b_slice_pyramid = 1;
        s->slice_arg = 4;
    }
    // The standard library has no 4:2:2: its AVC-Intra 100 is High 10 4:2:0.
    if (build == Build::Standard && s->profile_id == 5) {
        s->profile_id = 4;
        s->chroma_format = 2;
    }
}

} // namespace kxavc
