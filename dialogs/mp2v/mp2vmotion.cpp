#include "mp2vmotion.h"

#include <algorithm>

#include "mp2vdefaults.h"

namespace {

// The vertical f_code rule is the defaults' own.
int vertFcode(const mpeg_v_settings* s, int range)
{
    return defaultsVertFcodeForRange(range, s->constrparms != 0, s->level);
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
    const int vertical = ((h + 1) * r + half) / (m + 1);
    const int horizontal = ((w + 1) * r + half) / (m + 1);
    setMotionData(s, horizontal, vertical);
}

void autoMotionData(mpeg_v_settings* s, int r)
{
    int range;
    if (r > 0) {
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
    // The host's ids are the presets of the defaults table, less the constant-rate
    // XDCAM 720p preset, plus the two DVD-VR ids 16 and 17.
    if (id == 16)
        return 14;
    if (id == 17)
        return 15;
    if (id == 0x10117)
        return 2;
    const int type = mp2vPresetVideoType(id);
    return type != id ? type : 2;
}
