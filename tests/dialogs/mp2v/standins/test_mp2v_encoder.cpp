// An MPEG-1/2 encoder library for the binding tests. Built three times: as kx_enc_mp2v
// with both functions, as kx_enc_mp2v without the check (KX_TEST_NO_CHECK), and as
// kx_mpgvout (KX_TEST_MPGVOUT, other markers). The defaults write markers; the check
// reports one line of each kind and returns a marker code.
#include <cstring>

#include "kxblocks/mpeg_v_settings.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef KX_TEST_MPGVOUT
constexpr double kRateMarker = 2222222.0;
constexpr int kCheckCode = 2222;
constexpr const char* kName = "mpgvout";
#else
constexpr double kRateMarker = 1111111.0;
constexpr int kCheckCode = 1111;
constexpr const char* kName = "enc_mp2v";
#endif

TEST_EXPORT const char* mpegOutVideoDefaults(mpeg_v_settings* s, int type, int pal)
{
    if (!s)
        return nullptr;
    std::memset(s, 0, sizeof *s);
    s->video_type = type;
    s->bit_rate = kRateMarker;
    s->N = pal ? 12 : 15;
    return kName;
}

#ifndef KX_TEST_NO_CHECK
using GetRc = void* (*)(const char*);
using Printf = void (*)(const char*, ...);

TEST_EXPORT int mpegOutVideoChkSettings(GetRc getRc, const mpeg_v_settings* s, unsigned, void*)
{
    auto err = reinterpret_cast<Printf>(getRc("err_printf"));
    auto wrn = reinterpret_cast<Printf>(getRc("wrn_printf"));
    auto inf = reinterpret_cast<Printf>(getRc("inf_printf"));
    const int type = s ? s->video_type : -1;
    if (err)
        err("%s: type %d is refused", kName, type);
    if (wrn)
        wrn("%s: warning %d", kName, 2);
    if (inf)
        inf("%s: information", kName);
    return kCheckCode;
}
#endif
