// Rules of the broadcast and studio formats: DVB, ATSC, CableLabs (SD/HD and HD1/HD2)
// and D10.

#include "mp2vcheckimpl.h"

namespace mp2vcheck {

namespace {

// Rows for DVB at any level. The height and rate rows are limited to main level and below, so an
// NTSC block of 576 lines fails V170 at level 8, but skips that row at level 4.
constexpr Allowed kDvb[] = {
    is(F::Profile, {4, 5}, V167, S::Value),
    ntsc(when(WHEN_MAIN_LEVEL, is(F::Height, {480, 240}, V170, S::Value))),
    ntsc(when(WHEN_MAIN_LEVEL, is(F::Rate, {k2398, 24, k2997, 30}, V171, S::Value))),
    pal(when(WHEN_MAIN_LEVEL, is(F::Height, {576, 288}, V168, S::Value))),
    pal(when(WHEN_MAIN_LEVEL, is(F::Rate, {25}, V169, S::Value))),
    is(F::Chroma, {1}, V172),
    isNot(F::WriteSh, {0}, V173),
};
// Applies above main level, where dvb() tests the aspect code instead of the width table.
constexpr Allowed kDvbHd[] = {
    is(F::Aspect, {3, 4}, V174),
};
// Lines per picture width of DVB SDTV.
constexpr Allowed kDvbSdWidths[] = {
    atWidth({720, 544, 480}, is(F::Height, {480, 576}, V175, S::WidthHeight)),
    atWidth({640}, is(F::Height, {480}, V176, S::WidthHeight)),
    ntsc(atWidth({352}, is(F::Height, {480, 240}, V178, S::WidthHeight))),
    pal(atWidth({352}, is(F::Height, {576, 288}, V177, S::WidthHeight))),
    is(F::Width, {720, 544, 480, 640, 352}, V179, S::Value),
};
// Evaluated while compiling, so a row that rowsMatch() rejects stops the build instead of
// misbehaving in a dialog.
static_assert(rowsMatch(kDvb) && rowsMatch(kDvbHd) && rowsMatch(kDvbSdWidths));

constexpr Values kAtscRates{k2398, 24, 25, k2997, 30};

// Kept apart from the stream rows because atsc() tests V232 and V233 between the two tables, which
// fixes the order of the messages.
constexpr Allowed kAtscFormat[] = {
    is(F::Profile, {4}, V229, S::Value),
    ntsc(is(F::Height, {480, 720, 1080}, V231, S::Value)),
    pal(is(F::Height, {288, 576, 720, 1080}, V230, S::Value)),
};
// The 19400000 limit covers MPEG_ATSC at NTSC rates. For MPEG_ATSC_HIGH, and for PAL rates, atsc()
// compares with 38800000 itself.
constexpr Allowed kAtscStream[] = {
    ntsc(at(F::VideoType, {MPEG_ATSC}, atMost(F::LimitRate, 19400000, V234, S::ValueLimit))),
    is(F::Chroma, {1}, V235),
    atMost(F::Vbv, 488, V236),
    isNot(F::WriteSh, {0}, V237),
};
// Lines, frame rate and aspect per picture width of ATSC.
constexpr Allowed kAtscWidths[] = {
    atWidth({352}, is(F::Height, {288, 576}, V238, S::WidthHeight)),
    atWidth({480, 544, 720}, is(F::Height, {576}, V241, S::WidthHeightText, "576")),
    atWidth({640, 704}, is(F::Height, {480}, V241, S::WidthHeightText, "480")),
    atWidth({1280}, is(F::Height, {720}, V243, S::WidthHeight)),
    atWidth({1920}, is(F::Height, {1080}, V245, S::WidthHeight)),
    atWidth({1920}, is(F::Rate, kAtscRates, V246, S::Value)),
    atWidth({352, 480, 544, 704, 720}, is(F::Aspect, {2, 3}, V239)),
    atWidth({640}, is(F::Aspect, {1, 2}, V242)),
    atWidth({1280, 1920}, is(F::Aspect, {1, 3}, V244)),
    is(F::Width, {352, 480, 544, 640, 704, 720, 1280, 1920}, V247, S::Value),
};
static_assert(rowsMatch(kAtscFormat) && rowsMatch(kAtscStream) && rowsMatch(kAtscWidths));

// CableLabs: level 4 (high) is HD, any other SD.
constexpr Values kHigh{4};

// The at and unless rows on kHigh form two sets, and a block meets one of them. Any level other
// than 4 takes the SD set, even one that V401 has just rejected, if the check goes on after a
// failure.
constexpr Allowed kCableLabs[] = {
    is(F::Profile, {4}, V400),
    is(F::Level, {8, 4}, V401),
    at(F::Level, kHigh, is(F::Aspect, {3}, V402)),
    at(F::Level, kHigh, atMost(F::WholeBitRate, 18100000, V403, S::ValueLimit)),
    at(F::Level, kHigh, is(F::Width, {1920}, V404, S::Value)),
    unless(F::Level, kHigh, is(F::Aspect, {2}, V405)),
    unless(F::Level, kHigh, is(F::Cbr, {1}, V406)),
    unless(F::Level, kHigh, atMost(F::WholeBitRate, 3180000, V407, S::ValueLimit)),
    unless(F::Level, kHigh, is(F::Width, {528, 352}, V408, S::Value)),
    ntsc(is(F::Rate, {k2997}, V412, S::Value)),
    ntsc(unless(F::Level, kHigh, is(F::Height, {480}, V414, S::Value))),
    ntsc(at(F::Level, kHigh, is(F::Height, {1080}, V413, S::Value))),
    pal(is(F::Rate, {25}, V409, S::Value)),
    pal(unless(F::Level, kHigh, is(F::Height, {576}, V411, S::Value))),
    pal(at(F::Level, kHigh, is(F::Height, {1080}, V410, S::Value))),
    is(F::N, {15, 12}, V415, S::Value),
    is(F::M, {3}, V416, S::Value),
    isNot(F::WriteSh, {0}, V417),
    isNot(F::FieldPic, {1}, V418, S::Value),
};
static_assert(rowsMatch(kCableLabs));

// D10 has three tables because d10() places V702 and V706 between them; merging them would change
// which failure is reported first.
constexpr Allowed kD10Format[] = {
    is(F::Profile, {7}, V700),
    is(F::Level, {8}, V701),
};
// Lines follow the rate: 608 at 25 fps and 512 at any other. If the check goes on after V702, a
// rate such as 30 is therefore measured against 512.
constexpr Allowed kD10Picture[] = {
    is(F::Width, {720}, V703, S::Value),
    at(F::Rate, {25}, is(F::Height, {608}, V704, S::Value)),
    unless(F::Rate, {25}, is(F::Height, {512}, V705, S::Value)),
};
// Bit rate per D10 type, then the fixed coding choices.
constexpr Allowed kD10Coding[] = {
    is(F::Chroma, {2}, V707, S::Value),
    is(F::Cbr, {1}, V708),
    at(F::VideoType, {20, 28}, is(F::BitRate, {25000000}, V709, S::Value)),
    at(F::VideoType, {21, 29}, is(F::BitRate, {30000000}, V710, S::Value)),
    at(F::VideoType, {22, 30}, is(F::BitRate, {40000000}, V711, S::Value)),
    at(F::VideoType, {23, 31}, is(F::BitRate, {50000000}, V712, S::Value)),
    is(F::DcPrec, {2}, V713, S::Value),
    is(F::ProgSeq, {0}, V714, S::Value),
    is(F::ProgFrame, {0}, V715, S::Value),
    is(F::TopFirst, {1}, V716, S::Value),
    is(F::RepeatFirst, {0}, V717, S::Value),
};
static_assert(rowsMatch(kD10Format) && rowsMatch(kD10Picture) && rowsMatch(kD10Coding));

} // namespace

void Check::dvb()
{
    // False means stop, so no later table may run after it.
    if (!rows(kDvb))
        return;
    if (s().level < 8) // above main level: HDTV
        rows(kDvbHd);
    else
        rows(kDvbSdWidths);
}

// Mixes tables with tests that a single row does not express. In "condition && fail<...>()", fail
// reports the rule and its result says whether to leave, so with all rules wanted the next test
// still runs.
void Check::atsc()
{
    const mpeg_v_settings& b = s();
    if (!rows(kAtscFormat))
        return;
    const bool atscRate = frIs({k2398, 24, 25, k2997, 30});
    // Pictures of up to 720 lines and at least 640 wide skip this test: 1280x720 at 59.94 fps
    // passes, while 1920x1080 at that rate fails V232.
    if ((m_h > 720 || m_w < 640) && !atscRate && fail<V232>(m_fr))
        return;
    const double r = rate();
    if ((b.video_type == MPEG_ATSC_HIGH || !m_ntsc) && r > 38800000 &&
        fail<V233>(trunc32(r), 38800000))
        return;
    if (!rows(kAtscStream) || !rows(kAtscWidths))
        return;
    // Which pictures have to be progressive.
    const bool progressive = m_w == 352               ? m_h == 288
                             : oneOf(m_w, {640, 704}) ? !frIs({k2997, 30})
                             : m_w == 1280            ? true
                             : m_w == 1920            ? m_fr < 25
                                                      : false;
    // The width picks the condition: 1920 needs a progressive sequence below 25 fps, so 23.976
    // with prog_seq 0 fails V240 and 25 does not. A width of 640 or 704 needs one except at 29.97
    // and 30, and 1280 needs one at every rate.
    if (progressive && b.prog_seq == 0 && fail<V240>(0))
        return;
}

void Check::cableLabs()
{
    rows(kCableLabs);
}

// Written out instead of tabled because the messages name the variant, and its size and rates
// differ: type 48 is HD1, any other type sent here HD2.
void Check::cableLabsHd()
{
    const mpeg_v_settings& b = s();
    const bool hd1 = b.video_type == 48;
    const char* name = hd1 ? "HD1" : "HD2";
    const int width = hd1 ? 1280 : 1920;
    const int height = hd1 ? 720 : 1080;
    const bool rateOk = hd1 ? frIs({50, k5994}) : frIs({25, k2997});
    // Cut to whole bits first, so a fraction above 18100000 does not fail V456.
    const int br = trunc32(b.bit_rate);
    if (b.profile != 4 && fail<V450>(name, "main"))
        return;
    if (b.level != 4 && fail<V451>(name, "high"))
        return;
    if (m_w != width && fail<V452>(m_w, name, width))
        return;
    if (m_h != height && fail<V453>(m_h, name, height))
        return;
    if (!rateOk && fail<V454>(m_fr, name, hd1 ? "50.0 or 59.94 fps" : "25.0 or 29.97 fps"))
        return;
    if (b.aspectratio != 3 && fail<V455>(name, "16:9"))
        return;
    if (br > 18100000 && fail<V456>(br, name, 18100000))
        return;
    if (!oneOf(b.N, {15, 12}) && fail<V457>(b.N, name))
        return;
    if (b.M != 3 && fail<V458>(b.M, name))
        return;
    if (b.write_sh == 0 && fail<V459>(name))
        return;
    if (b.fieldpic == 1 && fail<V460>(name))
        return;
}

void Check::d10()
{
    const mpeg_v_settings& b = s();
    if (!rows(kD10Format))
        return;
    if (!frIs({25, k2997}) && fail<V702>(m_fr, 25.0, k2997))
        return;
    if (!rows(kD10Picture))
        return;
    // One rule covers both values: N 1 with M 3 fails it just as N 12 with M 1 does.
    if ((b.N != 1 || b.M != 1) && fail<V706>())
        return;
    if (!rows(kD10Coding))
        return;
    // Entry 0 goes through all four tables before entry 1. A wrong altscan_tab[0] is thus reported
    // as V721 before a wrong frame_pred_dct_tab[1] as V718.
    for (int i = 0; i < 3; ++i) {
        const int f = b.frame_pred_dct_tab[i];
        const int q = b.qscale_tab[i];
        const int v = b.intravlc_tab[i];
        const int a = b.altscan_tab[i];
        if (f != 0 && fail<V718>(f))
            return;
        if (q != 1 && fail<V719>(q))
            return;
        if (v != 1 && fail<V720>(v))
            return;
        if (a != 0 && fail<V721>(a))
            return;
    }
}

} // namespace mp2vcheck
