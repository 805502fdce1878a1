// Rules of the camera and tape formats: MicroMV, D-VHS, HDV (HD1 and HD2) and XDCAM.

#include <algorithm>

#include "mp2vcheckimpl.h"

namespace mp2vcheck {

namespace {

// The limits on N depend on the frame class: 16 fails V185 for NTSC, and 13 already fails V182 for
// PAL. These rows set no lower bound, so 0 passes here.
constexpr Allowed kMicroMv[] = {
    is(F::Profile, {4}, V180),
    is(F::Level, {8}, V181),
    ntsc(atMost(F::N, 15, V185)),
    ntsc(is(F::Height, {480}, V186, S::Value)),
    ntsc(is(F::Rate, {k2997}, V187, S::Value)),
    pal(atMost(F::N, 12, V182)),
    pal(is(F::Height, {576}, V183, S::Value)),
    pal(is(F::Rate, {25}, V184, S::Value)),
    atMost(F::M, 3, V188),
    isNot(F::WriteSh, {0}, V189),
    is(F::Aspect, {2, 3}, V190),
    is(F::Width, {720}, V191, S::Value),
};
static_assert(rowsMatch(kMicroMv));

// D-VHS: level 8 (main) is SDTV, levels above it HDTV.
constexpr Values kMain{8};

// Level 8 and the levels above it have separate height rows, and the rate rows concern level 8
// alone. V193 rejects numbers over 8; if the check goes on, such a level is treated as HDTV,
// because the split asks for exactly 8.
constexpr Allowed kDvhs[] = {
    is(F::Profile, {4}, V192),
    atMost(F::Level, 8, V193, S::Nothing),
    ntsc(at(F::Level, kMain, is(F::Height, {480, 240}, V196, S::Value))),
    ntsc(at(F::Level, kMain, is(F::Rate, {k2398, 24, k2997, 30}, V197, S::Value))),
    pal(at(F::Level, kMain, is(F::Height, {576, 288}, V194, S::Value))),
    pal(at(F::Level, kMain, is(F::Rate, {25}, V195, S::Value))),
    ntsc(unless(F::Level, kMain, is(F::Height, {480, 720, 1080}, V199, S::Value))),
    pal(unless(F::Level, kMain, is(F::Height, {576, 720, 1080}, V198, S::Value))),
    is(F::Chroma, {1}, V200),
    isNot(F::WriteSh, {0}, V201),
};
// Lines per picture width of D-VHS SDTV.
constexpr Allowed kDvhsSdWidths[] = {
    atWidth({640}, is(F::Height, {480}, V224, S::WidthHeight)),
    ntsc(atWidth({352}, is(F::Height, {480, 240}, V226, S::WidthHeight))),
    pal(atWidth({352}, is(F::Height, {576, 288}, V225, S::WidthHeight))),
    atWidth({720, 704, 544, 480}, is(F::Height, {480, 576}, V223, S::WidthHeight)),
    is(F::Width, {640, 352, 720, 704, 544, 480}, V228, S::Value),
};
// Lines, frame rate, aspect and scan per picture width of D-VHS HDTV.
constexpr Allowed kDvhsHdWidths[] = {
    ntsc(atWidth({1440}, is(F::Height, {1080}, V212, S::WidthHeight))),
    ntsc(atWidth({1440}, is(F::Rate, {k2997, 30}, V213, S::Value))),
    pal(atWidth({1440}, is(F::Height, {1080}, V210, S::WidthHeight))),
    pal(atWidth({1440}, is(F::Rate, {25}, V211, S::Value))),
    atWidth({1440}, is(F::Aspect, {3}, V214)),
    atWidth({1440}, is(F::ProgSeq, {0}, V215, S::Value)),
    atWidth({720}, is(F::Height, {480, 576}, V202, S::WidthHeight)),
    atWidth({720}, is(F::Aspect, {2, 3}, V203)),
    ntsc(atWidth({720}, is(F::Rate, {k5994}, V205, S::Value))),
    pal(atWidth({720}, is(F::Rate, {50}, V204, S::Value))),
    atWidth({720}, isNot(F::ProgSeq, {0}, V206, S::Value)),
    atWidth({1280}, is(F::Height, {720}, V207, S::WidthHeight)),
    atWidth({1280}, is(F::Aspect, {3}, V208)),
    atWidth({1280}, isNot(F::ProgSeq, {0}, V209, S::Value)),
    atWidth({1920}, is(F::Height, {1080}, V216, S::WidthHeight)),
    ntsc(atWidth({1920}, is(F::Rate, {k2398, 24, k2997, 30}, V218, S::Value))),
    pal(atWidth({1920}, is(F::Rate, {25}, V217, S::Value))),
    atWidth({1920}, is(F::Aspect, {3}, V219)),
    is(F::Width, {1440, 720, 1280, 1920}, V221, S::Value),
};
static_assert(rowsMatch(kDvhs) && rowsMatch(kDvhsSdWidths) && rowsMatch(kDvhsHdWidths));

// The part of HD1 that does not depend on picture width. hdv1() runs it last, after the tests that
// do.
constexpr Allowed kHdv1Stream[] = {
    is(F::Aspect, {3}, V265, S::Text, "16:9"),
    is(F::Chroma, {1}, V266, S::ValueText, "1 (4:2:0)"),
    isNot(F::ProgSeq, {0}, V267, S::ValueText, "1"),
    isNot(F::WriteSh, {0}, V268),
    is(F::Cbr, {1}, V269),
};
// V278 and V279 stand here twice because the permitted rates and the limit on N differ between
// NTSC and PAL, and the message names them. For example, N 18 passes at 29.97 fps but fails at 25,
// where the limit is 15.
constexpr Allowed kHdv2[] = {
    is(F::Profile, {4}, V260, S::Text, "main"),
    is(F::Level, {6}, V261, S::Text, "high1440."),
    ntsc(is(F::Rate, {k2398, k2997}, V278, S::ValueText, "23.98 or 29.97 fps")),
    ntsc(atMost(F::N, 18, V279, S::ValueText, "<= 18")),
    pal(is(F::Rate, {25}, V278, S::ValueText, "25.0 fps")),
    pal(atMost(F::N, 15, V279, S::ValueText, "<= 15")),
    is(F::Width, {1440}, V280, S::ValueText, "1440"),
    is(F::Height, {1080}, V281, S::ValueText, "1080"),
    isNot(F::WriteSh, {0}, V268),
    is(F::Aspect, {3}, V282, S::Text, "16:9"),
    is(F::Cbr, {1}, V283),
    is(F::WholeBitRate, {25000000}, V284, S::ValueLimit),
    is(F::ProgSeq, {0}, V285, S::ValueText, "0"),
    is(F::Primaries, {1}, V286, S::ValueText, "1"),
    is(F::Transfer, {1}, V287, S::ValueText, "1"),
    is(F::Matrix, {1}, V288, S::ValueText, "1"),
    is(F::WriteSec, {0}, V289, S::ValueText, "0"),
};
static_assert(rowsMatch(kHdv1Stream) && rowsMatch(kHdv2));

// XDCAM HD 1440 wide: 32 .. 34 at 1080 lines, 35 .. 37 at 540; 32 and 35 constant bit
// rate, the others variable.
constexpr Values kXdcam1080{32, 33, 34};

// The buffer size must match the level exactly: 597 at level 4, else 448. S::Limit prints that
// required number, not the block's own value. The level is tested first, so a wrong level is
// reported before a buffer size that merely follows from it.
constexpr Allowed kXdcamFormat[] = {
    is(F::Profile, {4}, V600, S::Text, "main"),
    is(F::Level, {4, 6}, V601, S::Text, "high or high1440"),
    at(F::Level, {4}, is(F::Vbv, {597}, V602, S::Limit)),
    unless(F::Level, {4}, is(F::Vbv, {448}, V602, S::Limit)),
    is(F::Chroma, {1}, V614, S::Text, "4:2:0"),
    is(F::Aspect, {3}, V630, S::Text, "16:9"),
    is(F::Width, {1440}, V603, S::Value),
    is(F::DisplayWidth, {1440}, V604, S::Value),
};
// The coded and the displayed height must both match the type, so type 33 with 1080 coded lines
// and a display height of 540 fails V608.
constexpr Allowed kXdcamLines[] = {
    at(F::VideoType, kXdcam1080, is(F::Height, {1080}, V607, S::Value)),
    at(F::VideoType, kXdcam1080, is(F::DisplayHeight, {1080}, V608, S::Value)),
    unless(F::VideoType, kXdcam1080, is(F::Height, {540}, V610, S::Value)),
    unless(F::VideoType, kXdcam1080, is(F::DisplayHeight, {540}, V611, S::Value)),
};
// Types with constant rate fix bit_rate, the variable ones max_bit_rate. The values must be equal,
// not just below: type 33 with a maximum of 17000000 fails V619.
constexpr Allowed kXdcamRates[] = {
    at(F::VideoType, {32, 35}, is(F::Cbr, {1}, V615)),
    at(F::VideoType, {33, 34, 36, 37}, is(F::Cbr, {0}, V616)),
    at(F::VideoType, {32}, is(F::BitRate, {25000000}, V617, S::Value)),
    at(F::VideoType, {33, 37}, is(F::MaxBitRate, {17500000}, V619, S::Value)),
    at(F::VideoType, {34}, is(F::MaxBitRate, {35000000}, V620, S::Value)),
    at(F::VideoType, {35}, is(F::BitRate, {12500000}, V618, S::Value)),
    at(F::VideoType, {36}, is(F::MaxBitRate, {8750000}, V621, S::Value)),
};
static_assert(rowsMatch(kXdcamFormat) && rowsMatch(kXdcamLines) && rowsMatch(kXdcamRates));

// XDCAM HD 4:2:0 (38, 41 .. 43) and 4:2:2 (39, 40, 46).
constexpr Values kXdcam422{39, 40, 46};

// Type 42 stands apart from the other 4:2:0 types, with level 6 and buffer size 448 in place of 4
// and 597. The rates of types 38, 40 and 43 are checked here under V605; xdcamHd() checks those of
// 39, 41, 42 and 46 under V606.
constexpr Allowed kXdcamHdFormat[] = {
    at(F::VideoType, kXdcam422, is(F::Profile, {7}, V600, S::Text, "4:2:2")),
    unless(F::VideoType, kXdcam422, is(F::Profile, {4}, V600, S::Text, "main")),
    at(F::VideoType, {39, 40, 46, 38, 41, 43}, is(F::Level, {4}, V601, S::Text, "high")),
    at(F::VideoType, {42}, is(F::Level, {6}, V601, S::Text, "high1440")),
    at(F::VideoType, kXdcam422, is(F::Vbv, {1088}, V602, S::Limit)),
    at(F::VideoType, {42}, is(F::Vbv, {448}, V602, S::Limit)),
    at(F::VideoType, {38, 41, 43}, is(F::Vbv, {597}, V602, S::Limit)),
    at(F::VideoType, kXdcam422, is(F::Chroma, {2}, V614, S::Text, "4:2:2")),
    is(F::Aspect, {3}, V630, S::Text, "16:9"),
    at(F::VideoType, {38, 40}, is(F::Rate, {50, k5994}, V605, S::ValueText, "50.0 or 59.94 fps")),
    at(F::VideoType, {43},
       is(F::Rate, {k2398, 25, k2997, 50, k5994}, V605, S::ValueText,
          "23.98, 25.0, 29.97, 50.0 or 59.94 fps")),
};
static_assert(rowsMatch(kXdcamHdFormat));

} // namespace

void Check::microMv()
{
    rows(kMicroMv);
}

void Check::dvhs()
{
    if (!rows(kDvhs))
        return;
    // The same split as kMain in the table: exactly 8 is SDTV, anything else HDTV.
    if (s().level == 8)
        dvhsSd();
    else
        dvhsHd();
}

void Check::dvhsSd()
{
    const int progSeq = s().prog_seq;
    // Rates under 25, such as 23.976, need a progressive sequence at any width, so this comes
    // before the width table.
    if (m_fr < 25 && progSeq == 0 && fail<V222>(0))
        return;
    if (!rows(kDvhsSdWidths))
        return;
    // Concerns the low 352-wide pictures, 240 or 288 lines; 352x480 may be interlaced.
    if (m_w == 352 && m_h < 480 && progSeq == 0 && fail<V227>(0))
        return;
}

void Check::dvhsHd()
{
    // As the last test it can ignore the result of fail. When rows() asks for a stop, the && keeps
    // V220 from being reported.
    if (rows(kDvhsHdWidths) && m_w == 1920 && m_fr < 25 && s().prog_seq == 0)
        fail<V220>(0);
}

// The width selects the permitted lines, rates, level and N, which is why this is code and not a
// table. What all widths share, M and the stream rows, follows at the end.
void Check::hdv1()
{
    const mpeg_v_settings& b = s();
    if (b.profile != 4 && fail<V260>("main"))
        return;
    // Cleared when the width or the rate fits no HD1 format, as the block then has no format to
    // hold M against.
    bool checkM = true;
    if (m_w == 720) {
        if (b.level != 6 && fail<V261>("high1440."))
            return;
        // m_ntsc comes from typeRules(), where 25 and 50 fps mean PAL and any other rate NTSC. A
        // 720-wide block at 30 fps therefore lands here and fails V264.
        if (m_ntsc) {
            if (m_h != 480 && fail<V263>(m_h, "480"))
                return;
            if (!frIs({k5994}) && fail<V264>(m_fr, "59.94 fps"))
                return;
            if (b.N != 12 && fail<V271>(b.N, "12"))
                return;
        } else {
            if (m_h != 576 && fail<V263>(m_h, "576"))
                return;
            if (!frIs({25, 50}) && fail<V264>(m_fr, "25.0 or 50.0 fps"))
                return;
            // N doubles with the rate: 6 at 25 fps and 12 at 50. The 1280-wide branch uses the
            // same two numbers for its slow and fast rates.
            if (frIs({25}) && b.N != 6 && fail<V271>(b.N, "6"))
                return;
            if (frIs({50}) && b.N != 12 && fail<V271>(b.N, "12"))
                return;
        }
    } else if (m_w == 1280) {
        if (m_h != 720 && fail<V263>(m_h, "720"))
            return;
        // The rate decides the level as well: 50 and 59.94 fps need level 4, the slower rates
        // level 6.
        if (frIs({50, k5994})) {
            if (b.level != 4 && fail<V261>("high"))
                return;
            if (b.N != 12 && fail<V271>(b.N, "12"))
                return;
        } else if (frIs({k2398, 25, k2997})) {
            if (b.level != 6 && fail<V261>("high1440."))
                return;
            if (b.N != 6 && fail<V271>(b.N, "6"))
                return;
        } else {
            // Without a known rate there is no level or N to compare, so both tests are left out.
            if (fail<V264>(m_fr, "23.98, 25.0, 29.97, 50.0 or 59.94 fps"))
                return;
            checkM = false;
        }
    } else {
        if (fail<V262>(m_w, "720 or 1280"))
            return;
        checkM = false;
    }
    if (checkM && b.M != 3 && fail<V272>(b.M, "3"))
        return;
    rows(kHdv1Stream);
}

void Check::hdv2()
{
    rows(kHdv2);
}

// Tests M and the ratio N / M against the limit k. With k 4, N 15 and M 3 give 15 / 3 - 1 = 4 and
// pass, while N 18 gives 5 and fails, naming 15 and 3 as the limits. The division drops the
// remainder, so N 17 passes too.
bool Check::xdcamGopOk(int k)
{
    const int N = s().N;
    const int M = s().M;
    // The range tests on M must come before the division, because M may be 0. The product is taken
    // in 64 bits and then saturated, since a rejected M can be large enough to overflow an int.
    if ((M > 3 || M < 1 || N / M - 1 > k) &&
        fail<V613>(N, M, sat32(int64_t{k + 1} * M), std::min(M, 3)))
        return false;
    return true;
}

void Check::xdcam()
{
    const mpeg_v_settings& b = s();
    if (!rows(kXdcamFormat))
        return;
    if (!frIs({k2398, 25, k2997}) && fail<V606>(m_fr, k2398, 25.0, k2997))
        return;
    if (!rows(kXdcamLines))
        return;
    // Types 32 to 34 have 1080 lines and may be interlaced, as long as sequence and frame flags
    // agree. Later types must be progressive.
    const bool lines1080 = b.video_type <= 34;
    if (lines1080 && b.prog_seq != b.prog_frame && fail<V612>(b.prog_seq, b.prog_frame))
        return;
    if (!lines1080 && b.prog_seq != 1 && fail<V612>(b.prog_seq, 1))
        return;
    // The two flags must be opposite: a progressive sequence needs topfirst 0, an interlaced one
    // 1. The message shows the value found and the other one.
    if (b.topfirst == b.prog_seq && fail<V609>(b.topfirst, b.topfirst == 0 ? 1 : 0))
        return;
    const int k = m_h == 720 ? 3 : 4;
    if (!xdcamGopOk(k))
        return;
    // Bit rates come last, so a wrong picture format is reported before a wrong rate.
    rows(kXdcamRates);
}

void Check::xdcamHd()
{
    const mpeg_v_settings& b = s();
    const int t = b.video_type;
    if (!rows(kXdcamHdFormat))
        return;
    if (oneOf(t, {39, 41, 42, 46}) && !frIs({k2398, 25, k2997}) &&
        fail<V606>(m_fr, k2398, 25.0, k2997))
        return;
    // These types must be progressive, while those in the next test may be interlaced if both
    // flags agree. Together the two lists cover types 38 to 43 and 46, each once.
    if (oneOf(t, {38, 40, 43, 46}) && b.prog_seq != 1 && fail<V612>(b.prog_seq, 1))
        return;
    if (oneOf(t, {39, 41, 42}) && b.prog_seq != b.prog_frame &&
        fail<V612>(b.prog_seq, b.prog_frame))
        return;
    if (b.topfirst == b.prog_seq && fail<V609>(b.topfirst, b.topfirst == 0 ? 1 : 0))
        return;
    // The limit for xdcamGopOk(), highest for types 41 to 43 at 50 or 59.94 fps. With M 3, the
    // largest N named in the message is (k + 1) * 3: 36 for k 11, 18 for 5, 15 for 4 and 12 for 3.
    int k;
    if (t >= 41 && t <= 43)
        k = frIs({50, k5994}) ? 11 : 5;
    else
        k = m_h == 720 ? 3 : 4;
    if (!xdcamGopOk(k))
        return;
}

} // namespace mp2vcheck
