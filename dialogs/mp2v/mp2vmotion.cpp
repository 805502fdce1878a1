/*
 * Derives motion-search records, display sizes and video type codes for the MPEG settings block. A
 * search range enters through motionDataForRange or autoMotionData, which scale it to the frame
 * size and hand per-picture ranges to setMotionData; that one multiplies them by picture distance,
 * caps them and picks the f_codes. Frame size, video type, level, constrparms and M must already
 * be in the block, because the records do not follow later changes to them.
 */
#include "mp2vmotion.h"

#include <algorithm>

namespace {

int vertFcode(const mpeg_v_settings* s, int range)
{
    if (range < 8)
        return 1;
    if (range < 16)
        return 2;
    if (range < 32)
        return 3;
    if (range < 64)
        return 4;
    // Level 10 holds the vertical code at 4 here, while fcodeForRange lets the horizontal one
    // reach 5 unless constrparms is set.
    return (s->level == 10 || s->constrparms) ? 4 : 5;
}

} // namespace

int fcodeForRange(const mpeg_v_settings* s, int range)
{
    if (range < 8)
        return 1;
    if (range < 16)
        return 2;
    if (range < 32)
        return 3;
    if (range < 64 || s->constrparms)
        return 4;
    return 5;
}

int setMotionData(mpeg_v_settings* s, int h, int v)
{
    const int type = s->video_type;
    const int cap = (type < 2 || type == 13 || type == 15 || s->level == 10) ? 63 : 127;
    // With M 3 and h 16, record 1 gets 16 forward and 32 backward, record 2 gets 32 and 16, and
    // record 0 gets 48. The clamp keeps the loop index at 7 or below; with M 0 or 1 just record 0
    // is filled.
    const int M = std::clamp<int>(s->M, 0, 8);
    for (int i = 1; i < M; ++i) {
        motion_data_entry& e = s->motion_data[i];
        e.sxf = std::min(i * h, cap);
        e.syf = std::min(i * v, cap);
        e.forw_hor_f_code = fcodeForRange(s, e.sxf);
        e.forw_vert_f_code = vertFcode(s, e.syf);
        e.sxb = std::min((M - i) * h, cap);
        e.syb = std::min((M - i) * v, cap);
        e.back_hor_f_code = fcodeForRange(s, e.sxb);
        e.back_vert_f_code = vertFcode(s, e.syb);
    }
    motion_data_entry& p = s->motion_data[0];
    p.sxf = std::min(M * h, cap);
    p.syf = std::min(M * v, cap);
    p.forw_hor_f_code = fcodeForRange(s, p.sxf);
    p.forw_vert_f_code = vertFcode(s, p.syf);
    return p.forw_vert_f_code;
}

void motionDataForRange(mpeg_v_settings* s, int r)
{
    const int w = s->def_horizontal_size;
    const int h = s->def_vertical_size;
    const int m = std::max(w, h);
    if (m + 1 <= 0)
        return;
    const int half = m / 2;
    // Adding half the divisor rounds to nearest: 720x576 with r 16 gives 16 across and (577 * 16 +
    // 360) / 721 = 13 down.
    const int vertical = ((h + 1) * r + half) / (m + 1);
    const int horizontal = ((w + 1) * r + half) / (m + 1);
    setMotionData(s, horizontal, vertical);
}

void autoMotionData(mpeg_v_settings* s, int r)
{
    int range;
    if (r > 0) {
        // An r of 16 stores 17, and the branch below turns 17 back into 16; 18 also stores 17 and
        // so comes back as 16.
        s->motion_search_type = uint8_t(((r / 4 + 4) * 2) | 1);
        range = r;
    } else {
        int k = s->motion_search_type / 2 - 4;
        if (k < 2)
            k = 1;
        range = 4 * k;
    }
    s->rate_control_mode = 1;
    s->qt_noise_sensitivity = 0;
    const int w = s->def_horizontal_size;
    const int h = s->def_vertical_size;
    int horizontal, vertical;
    // The two slopes meet at 23, where 12 / 256 equals 24 / 512. Both round up: range 16 at
    // 720x576 gives 25 across and 21 down.
    if (range >= 23) {
        const int k = range - 11;
        horizontal = ((w + 32) * k + 255) / 256;
        vertical = ((h + 32) * k + 255) / 256;
    } else {
        const int k = range + 1;
        horizontal = ((w + 32) * k + 511) / 512;
        vertical = ((h + 32) * k + 511) / 512;
    }
    setMotionData(s, horizontal, vertical);
}

void setDisplaySize(mpeg_v_settings* s)
{
    const int w = s->def_horizontal_size;
    s->display_horizontal_size = w;
    s->display_vertical_size = s->def_vertical_size;
    int display = w;
    switch (s->video_type) {
    case 3:
        if (w == 480)
            display = 720;
        break;
    case 4:
    case 14:
        if (w == 352)
            display = 360;
        else if (w == 544)
            display = 540;
        else if (w == 704)
            display = 720;
        break;
    case 25:
        // Three quarters of a nominal width, with 352, 544 and 704 counted as 360, 540 and 720.
        if (s->aspectratio == 2) {
            switch (w) {
            case 352: display = 270; break;
            case 480: display = 360; break;
            case 544: display = 405; break;
            case 704:
            case 720: display = 540; break;
            case 1280: display = 960; break;
            case 1440: display = 1080; break;
            case 1920: display = 1440; break;
            default: break;
            }
        } else if (w == 704) {
            display = 720;
        }
        break;
    default:
        break;
    }
    s->display_horizontal_size = display;
}

int videoTypeFromHostId(int id)
{
    static const struct {
        int id, type;
    } kMap[] = {
        {16, 14}, {17, 15}, {0x1000, 1}, {0x1001, 3}, {0x1010, 4}, {0x1011, 13}, {0x1012, 14},
        {0x1013, 15}, {0x1014, 16}, {0x1015, 17}, {0x1020, 8}, {0x1021, 9}, {0x1022, 10},
        {0x1023, 11}, {0x1024, 12}, {0x1025, 24}, {0x1030, 18}, {0x1031, 19}, {0x1040, 20},
        {0x1041, 21}, {0x1042, 22}, {0x1043, 23}, {0x2000, 25}, {0x3000, 26}, {0x3001, 27},
        {0x10000, 28}, {0x10001, 29}, {0x10002, 30}, {0x10003, 31}, {0x10100, 32}, {0x10101, 33},
        {0x10102, 34}, {0x10103, 35}, {0x10104, 36}, {0x10105, 37}, {0x10110, 41}, {0x10111, 42},
        {0x10112, 43}, {0x10113, 32}, {0x10114, 38}, {0x10115, 39}, {0x10116, 40}, {0x10118, 46},
    };
    for (const auto& e : kMap)
        if (e.id == id)
            return e.type;
    return 2;
}
