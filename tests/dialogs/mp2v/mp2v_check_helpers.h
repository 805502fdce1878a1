#pragma once
// Helpers of the settings-check tests: a message recorder for the check's message
// channel and small edits of a settings block.

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "kxdlg/textformat.h"
#include "mp2vcheck.h"
#include "mp2vdefaults.h"
#include "mp2vsettings.h"

namespace mp2vtest {

// Every message the check printed, and every name it asked the resource callback for.
struct Recorded {
    std::vector<std::string> messages;
    std::vector<std::string> asked;
};

inline Recorded*& current()
{
    static Recorded* r = nullptr;
    return r;
}

inline void recordMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    current()->messages.push_back(kxVFormatC(format, args));
    va_end(args);
}

inline void* recorderRc(const char* name)
{
    current()->asked.push_back(name);
    if (std::strcmp(name, "err_printf") == 0)
        return reinterpret_cast<void*>(&recordMessage);
    return nullptr;
}

struct CheckResult {
    int code;
    std::vector<std::string> messages;
    std::vector<std::string> asked;
};

inline CheckResult check(const mpeg_v_settings* s, unsigned options)
{
    Recorded r;
    current() = &r;
    const int code = builtinVideoChkSettings(recorderRc, s, options, nullptr);
    current() = nullptr;
    return {code, r.messages, r.asked};
}

inline mpeg_v_settings defaults(int type, int pal)
{
    mpeg_v_settings s;
    builtinVideoDefaults(&s, type, pal);
    return s;
}

// Motion data for the block's current size, P-frame distance and level, as the
// defaults compute it.
inline void refill(mpeg_v_settings& s)
{
    int sx = (s.def_horizontal_size * 17 + 1055) / 512;
    int sy = (s.def_vertical_size * 17 + 1055) / 512;
    if (s.video_type == 48 || s.video_type == 49)
        sx = sy = 7;
    std::memset(static_cast<void*>(s.motion_data), 0, sizeof(s.motion_data));
    fillMotionData(s.motion_data, s.M, s.video_type, s.level, s.constrparms != 0, sx, sy);
}

inline void setM(mpeg_v_settings& s, int m)
{
    s.M = m;
    refill(s);
}

inline void size(mpeg_v_settings& s, int w, int h)
{
    s.def_horizontal_size = w;
    s.def_vertical_size = h;
    s.display_horizontal_size = w;
    s.display_vertical_size = h;
    refill(s);
}

inline void progressive(mpeg_v_settings& s)
{
    s.prog_seq = 1;
    s.prog_frame = 1;
    s.frame_pred_dct_tab[0] = s.frame_pred_dct_tab[1] = s.frame_pred_dct_tab[2] = 1;
    s.topfirst = 0;
}

inline void interlaced(mpeg_v_settings& s)
{
    s.prog_seq = 0;
    s.prog_frame = 0;
    s.frame_pred_dct_tab[0] = s.frame_pred_dct_tab[1] = s.frame_pred_dct_tab[2] = 0;
}

inline void vbr(mpeg_v_settings& s)
{
    s.constant_bitrate = MP2V_RATE_VARIABLE;
    s.fixed_vbv_delay = 1;
    s.min_bit_rate = 0;
}

inline void cbr(mpeg_v_settings& s)
{
    s.constant_bitrate = MP2V_RATE_CONSTANT;
    s.fixed_vbv_delay = 0;
}

// Frame rate by code, for both MPEG flavours (MPEG-2 reads frame_rate).
inline void rateCode(mpeg_v_settings& s, int code)
{
    s.frame_rate_code = code;
    s.frame_rate = mp2vStandardFrameRate(code);
}

constexpr double k2398 = 24000.0 / 1001.0;
constexpr double k2997 = 30000.0 / 1001.0;
constexpr double k5994 = 60000.0 / 1001.0;

} // namespace mp2vtest
