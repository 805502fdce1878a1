// Rules of the disc formats: VideoCD, SuperVCD, DVD (MPEG-2 and MPEG-1, with their VR
// types), HD DVD and Blu-ray.

#include <cmath>

#include "mp2vcheckimpl.h"

namespace mp2vcheck {

namespace {

// The rows run from top to bottom, so a bad frame class is reported before any size. LimitRate
// reads bit_rate under constant bit rate and max_bit_rate otherwise, so the range row still has a
// value to test after the Cbr row fails in a run that reports every rule.
constexpr Allowed kVcd[] = {
    isNot(F::System, {SYSTEM_INVALID}, V089, S::Rate),
    ntsc(is(F::Height, {240}, V091, S::Value)),
    pal(is(F::Height, {288}, V090, S::Value)),
    is(F::Width, {352}, V092, S::Value),
    is(F::Cbr, {1}, V093),
    between(F::LimitRate, 1140000, 1151929, V094),
};
// Breaks the build when a rule's format does not fit its row. The range row, for example, shows
// the value and both limits of a field that is not a rate, so V094 must take exactly three %d.
static_assert(rowsMatch(kVcd));

// The GOP length limit depends on the frame class: N may reach 18 for NTSC but 15 for PAL. The cbr
// and vbr rows exclude each other, so one bit rate limit applies to a given stream.
constexpr Allowed kSvcd[] = {
    isNot(F::System, {SYSTEM_INVALID}, V095, S::Rate),
    ntsc(atMost(F::N, 18, V098)),
    ntsc(is(F::Height, {480}, V099, S::Value)),
    pal(atMost(F::N, 15, V096)),
    pal(is(F::Height, {576}, V097, S::Value)),
    is(F::Width, {480}, V100, S::Value),
    atMost(F::M, 3, V101),
    is(F::Profile, {4}, V102),
    is(F::Level, {8}, V103),
    is(F::SvcdUserBlocks, {1}, V104, S::Value),
    is(F::ProgSeq, {0}, V105, S::Value),
    is(F::Aspect, {2, 3}, V106),
    cbr(atMost(F::BitRate, 2646848, V107, S::ValueLimit)),
    vbr(atMost(F::MaxBitRate, 2646848, V108, S::ValueLimit)),
    atMost(F::Vbv, 112, V109),
};
static_assert(rowsMatch(kSvcd));

// Heights of 240 and 288 pass here for every width; dvdMpeg2() narrows that later. The transfer
// and primaries rows apply only while the sequence display extension is written, so these codes go
// unchecked without it.
constexpr Allowed kDvdMpeg2Format[] = {
    isNot(F::System, {SYSTEM_INVALID}, V110, S::Rate),
    ntsc(atMost(F::N, 18, V115)),
    ntsc(is(F::Height, {480, 240}, V116, S::Value)),
    ntsc(sde(is(F::Transfer, {4, 6}, V117))),
    ntsc(sde(is(F::Primaries, {4, 6}, V118))),
    pal(atMost(F::N, 15, V111)),
    pal(is(F::Height, {576, 288}, V112, S::Value)),
    pal(sde(is(F::Transfer, {5}, V113))),
    pal(sde(is(F::Primaries, {5}, V114))),
    is(F::Profile, {4, 5}, V120),
    is(F::Level, {8}, V121),
    isNot(F::WriteSh, {0}, V166),
};
static_assert(rowsMatch(kDvdMpeg2Format));

// Separate from the format rows because dvdMpeg2() runs its own height and aspect checks in
// between, and the messages come out in that order.
constexpr Allowed kDvdMpeg2Rates[] = {
    cbr(atMost(F::BitRate, 9800000, V125, S::ValueLimit)),
    vbr(atMost(F::MaxBitRate, 9800000, V126, S::ValueLimit)),
};
static_assert(rowsMatch(kDvdMpeg2Rates));

// The aspect row is picked by frame class and video type together. An NTSC stream of type
// MPEG_MPEG1_DVD must use code 12, while MPEG_MPEG1_DVD_VR also accepts 6; for PAL the codes are
// 8, and 8 or 3.
constexpr Allowed kDvdMpeg1[] = {
    isNot(F::System, {SYSTEM_INVALID}, V110, S::Rate),
    is(F::Width, {352}, V248, S::Value),
    ntsc(atMost(F::N, 18, V115)),
    ntsc(is(F::Height, {240}, V252, S::Value)),
    ntsc(at(F::VideoType, {MPEG_MPEG1_DVD}, is(F::Aspect, {12}, V253))),
    ntsc(at(F::VideoType, {MPEG_MPEG1_DVD_VR}, is(F::Aspect, {12, 6}, V254))),
    pal(atMost(F::N, 15, V111)),
    pal(is(F::Height, {288}, V249, S::Value)),
    pal(at(F::VideoType, {MPEG_MPEG1_DVD}, is(F::Aspect, {8}, V250))),
    pal(at(F::VideoType, {MPEG_MPEG1_DVD_VR}, is(F::Aspect, {8, 3}, V251))),
    isNot(F::WriteSh, {0}, V166),
};
static_assert(rowsMatch(kDvdMpeg1));

// HD DVD, per picture width: lines, and the display widths that stand for 4:3 or 16:9.
constexpr Allowed kHdDvdFormat[] = {
    is(F::Profile, {4, 5}, V500),
    is(F::Level, {4, 8}, V501),
};
// Lines, aspect and the display widths that stand for 4:3 or 16:9, per picture width.
constexpr Allowed kHdDvdWidths[] = {
    atWidth({720, 704}, is(F::Height, {480, 576}, V508, S::Value)),
    atWidth({960, 1440, 1920}, is(F::Height, {1080}, V502, S::Value)),
    atWidth({1280}, is(F::Height, {1080, 720}, V506, S::Value)),
    atWidth({720, 704, 544, 480, 352, 960}, is(F::Aspect, {3, 2}, V505)),
    atWidth({720, 704}, at(F::DisplayWidth, {540}, is(F::Aspect, {2}, V503, S::Text, "4:3"))),
    atWidth({544}, at(F::DisplayWidth, {405}, is(F::Aspect, {2}, V503, S::Text, "4:3"))),
    atWidth({480}, at(F::DisplayWidth, {360}, is(F::Aspect, {2}, V503, S::Text, "4:3"))),
    atWidth({352}, at(F::DisplayWidth, {270}, is(F::Aspect, {2}, V503, S::Text, "4:3"))),
    atWidth({960}, at(F::DisplayWidth, {960}, is(F::Aspect, {3}, V503, S::Text, "16:9"))),
    atWidth({960}, at(F::DisplayWidth, {720}, is(F::Aspect, {2}, V503, S::Text, "4:3"))),
    atWidth({1280}, at(F::DisplayWidth, {1280}, is(F::Aspect, {3}, V503, S::Text, "16:9"))),
    atWidth({1280}, at(F::DisplayWidth, {960}, is(F::Aspect, {2}, V503, S::Text, "4:3"))),
    atWidth({1440}, at(F::DisplayWidth, {1440}, is(F::Aspect, {3}, V503, S::Text, "16:9"))),
    atWidth({1440}, at(F::DisplayWidth, {1080}, is(F::Aspect, {2}, V503, S::Text, "4:3"))),
    atWidth({1920}, at(F::DisplayWidth, {1920}, is(F::Aspect, {3}, V503, S::Text, "16:9"))),
    atWidth({1920}, at(F::DisplayWidth, {1440}, is(F::Aspect, {2}, V503, S::Text, "4:3"))),
    is(F::Width, {720, 704, 544, 480, 352, 960, 1280, 1440, 1920}, V509, S::Value),
};
static_assert(rowsMatch(kHdDvdFormat) && rowsMatch(kHdDvdWidths));

// Blu-ray, per picture width: lines, aspect, colour description and the frame rates of
// progressive and interlaced sequences.
constexpr Allowed kBluRayFormat[] = {
    is(F::Profile, {4}, V800),
    is(F::Level, {4, 8}, V801),
};
// The aspect row applies only at display widths 1920 and 1440; other display widths skip it. The
// two rate rows are complementary: a progressive sequence at 25 fps skips the first and fails the
// second with V820P.
constexpr Allowed kBluRay1080[] = {
    is(F::Height, {1080}, V802, S::Value),
    at(F::DisplayWidth, {1920, 1440}, is(F::Aspect, {1, 3}, V805, S::Text, "16:9")),
    is(F::Primaries, {1}, V810, S::Limit),
    is(F::Transfer, {1}, V811, S::Limit),
    is(F::Matrix, {1}, V812, S::Limit),
    at(F::ProgSeq, {0}, is(F::Rate, {25, k2997}, V820I, S::ValueText, "25.0 or 29.97 fps")),
    unless(F::ProgSeq, {0}, is(F::Rate, {k2398, 24}, V820P, S::ValueText, "23.98 or 24.0 fps")),
};
// The rate row covers progressive sequences only. An interlaced one skips it and fails the last
// row instead, whose message shows the value 0 and the required 1.
constexpr Allowed kBluRay1280[] = {
    is(F::Height, {720}, V803, S::Value),
    is(F::Aspect, {1, 3}, V805, S::Text, "16:9"),
    is(F::Primaries, {1}, V810_1280, S::Limit),
    is(F::Transfer, {1}, V811, S::Limit),
    is(F::Matrix, {1}, V812, S::Limit),
    at(F::ProgSeq, {1},
       is(F::Rate, {k2398, 24, 50, k5994}, V820P, S::ValueText, "23.98, 24.0, 50.0 or 59.94 fps")),
    is(F::ProgSeq, {1}, V821, S::ValueLimit),
};
// The colour codes follow the line count: 6 for 480 lines, 5 for 576. Any other height fails the
// first row, and then none of the six colour rows applies.
constexpr Allowed kBluRay720[] = {
    is(F::Height, {480, 576}, V804, S::Value),
    is(F::Aspect, {3, 2}, V806),
    at(F::Height, {480}, is(F::Primaries, {6}, V810, S::Limit)),
    at(F::Height, {480}, is(F::Transfer, {6}, V811, S::Limit)),
    at(F::Height, {480}, is(F::Matrix, {6}, V812, S::Limit)),
    at(F::Height, {576}, is(F::Primaries, {5}, V810, S::Limit)),
    at(F::Height, {576}, is(F::Transfer, {5}, V811, S::Limit)),
    at(F::Height, {576}, is(F::Matrix, {5}, V812, S::Limit)),
    is(F::ProgSeq, {0}, V821, S::ValueLimit),
    at(F::ProgSeq, {0}, is(F::Rate, {25, k2997}, V820I, S::ValueText, "25.0 or 29.97 fps")),
};
static_assert(rowsMatch(kBluRayFormat) && rowsMatch(kBluRay1080) && rowsMatch(kBluRay1280) &&
              rowsMatch(kBluRay720));

} // namespace

void Check::vcd()
{
    // The result can be dropped because nothing follows the table; a failure is already kept in
    // m_code and m_stop.
    rows(kVcd);
}

void Check::svcd()
{
    rows(kSvcd);
}

// Each test has the form "condition && fail", and fail() returns true only when the check has to
// stop. With MP2V_CHECK_ALL_RULES it returns false, so later tests must cope with values that have
// already failed.
void Check::dvdMpeg2()
{
    const mpeg_v_settings& b = s();
    const bool vr = b.video_type == MPEG_DVD_VR;
    const bool sde = b.write_sde != 0;
    if (!rows(kDvdMpeg2Format))
        return;
    if (m_h == 240 && b.prog_seq == 0 && fail<V122>(0, 240))
        return;
    if (!oneOf(b.aspectratio, {2, 3}) && fail<V123>())
        return;
    // Aspect code 3 is refused at 352 wide for the half heights: 352x240 and 352x288 fail, 352x480
    // and 352x576 pass.
    if (b.aspectratio == 3 && m_w == 352 && m_h < 480 && fail<V124>(352))
        return;
    if (!rows(kDvdMpeg2Rates))
        return;

    const int dw = b.display_horizontal_size;
    if (m_w == 720 || m_w == 704) {
        if (sde && !oneOf(dw, {540, 720}) && fail<V127>(m_w, dw))
            return;
        // The format table let 240 and 288 lines through; here they are refused for the full
        // widths, which leaves half height to 352-wide pictures.
        if (!oneOf(m_h, {480, 576}) && fail<V128>(m_w, m_h))
            return;
    } else if (vr && (m_w == 544 || m_w == 480)) {
        if (sde && !oneOf(dw, {480, 540}) && fail<V255>(m_w, dw, 480, 540))
            return;
        if (!oneOf(m_h, {480, 576}) && fail<V128>(m_w, m_h))
            return;
    } else if (m_w == 352) {
        if (sde && vr && !oneOf(dw, {270, 360}) && fail<V255>(m_w, dw, 270, 360))
            return;
        if (sde && !vr && !oneOf(dw, {352, 360}) && fail<V129>(m_w, dw))
            return;
    } else if (fail<V130>(m_w)) {
        return;
    }

    if (b.write_pde) {
        // How far the frame centre may move, per width (the VR widths only on VR discs).
        struct Offset {
            int width;
            int limit;
            bool vrOnly;
        };
        // Limits are inclusive and symmetric. On a VR disc, width 544 with offset 1200 exceeds
        // 1080, so V256 shows 544, 1200, -1080 and 1080. A width without an entry gets no
        // horizontal offset check.
        static constexpr Offset kOffsets[] = {
            {720, 1440, false},
            {704, 1312, false},
            {544, 1080, true},
            {480, 960, true},
            {352, 656, true},
        };
        const int off = b.frame_centre_horizontal_offset;
        for (const Offset& o : kOffsets) {
            if (m_w != o.width || (o.vrOnly && !vr) || (off >= -o.limit && off <= o.limit))
                continue;
            // The rule is a template argument, so each one needs its own call; the conditional
            // runs just the chosen one. V256 also takes the two limits, while V131 and V132 take
            // only the width and offset.
            const bool stop = o.vrOnly         ? fail<V256>(m_w, off, -o.limit, o.limit)
                              : o.width == 720 ? fail<V131>(m_w, off)
                                               : fail<V132>(m_w, off);
            if (stop)
                return;
        }
        if (b.frame_centre_vertical_offset != 0 && fail<V133>(b.frame_centre_vertical_offset))
            return;
    }
    // These fields matter only when the display extension is written. The display height must then
    // equal the coded height exactly.
    if (sde) {
        if (m_h != b.display_vertical_size && fail<V119>(m_h, b.display_vertical_size))
            return;
        if (!oneOf(b.matrix_coefficients, {5, 6}) && fail<V134>())
            return;
    }
}

void Check::dvdMpeg1()
{
    const mpeg_v_settings& b = s();
    if (!rows(kDvdMpeg1))
        return;
    // The constrained-parameters flag must agree with the rate mode: set under constant bit rate,
    // clear under variable. The message shows the value found, then the one expected, so constant
    // bit rate with a clear flag prints 0 and 1.
    if (m_cbr && b.constrparms == 0 && fail<V257>(0, 1))
        return;
    if (!m_cbr && b.constrparms != 0 && fail<V257>(b.constrparms, 0))
        return;
    // MPEG-1 DVD streams always keep the constrained-parameter limits.
    constrained(1);
}

// The pulldown rule of HD DVD: 3:2 or 2:3 pulldown on 23.98 fps material.
void Check::hdDvdPulldown()
{
    // Returns nothing, so a caller with more checks to run must look at m_stop afterwards, as
    // hdDvdSd() does.
    const int pd = s().video_pulldown_flag;
    if (!oneOf(pd, {1, 2}) && fail<V511>("3:2", "2:3"))
        return;
    if (!frIs({k2398}) && fail<V512>("23.98"))
        return;
}

void Check::hdDvd()
{
    if (!rows(kHdDvdFormat))
        return;
    // The heights of 544, 480 and 352 wide pictures are tested here because kHdDvdWidths has
    // height rows only for the other widths.
    if (oneOf(m_w, {544, 480}) && !oneOf(m_h, {480, 576}) && fail<V514>(m_h, "480", "576"))
        return;
    if (m_w == 352 && !oneOf(m_h, {480, 576, 240, 288}) &&
        fail<V515>(m_h, "240", "288", "480", "576"))
        return;
    if (!rows(kHdDvdWidths))
        return;
    // A width in neither list has already failed V509 in the table, so it gets no pulldown or rate
    // check. Passing m_w < 704 makes 544, 480 and 352 the small widths.
    if (oneOf(m_w, {720, 704, 544, 480, 352}))
        hdDvdSd(m_w < 704);
    else if (oneOf(m_w, {960, 1280, 1440, 1920}))
        hdDvdHd();
}

// Pulldown and frame rate of standard-definition HD DVD pictures; small: the widths
// below 704, which take only 3:2 or 2:3 pulldown and only the NTSC and PAL frame rates.
void Check::hdDvdSd(bool small)
{
    const int pd = s().video_pulldown_flag;
    // 352-wide pictures come at half height too.
    const bool lines480 = m_h == 480 || (m_w == 352 && m_h == 240);
    const bool lines576 = m_h == 576 || (m_w == 352 && m_h == 288);
    // With pulldown at full width, the height decides the flags and the rate: 480 lines take flags
    // 1, 2, 4 or 5 at 23.98 fps, 576 lines take 6 or 7 at 25 fps. Other heights match no branch
    // and have already failed V508.
    if (!small && pd && m_h == 480) {
        if (!oneOf(pd, {1, 2, 4, 5}) && fail<V511>("3:2 (3:2p)", "2:3 (2:3p)"))
            return;
        if (!frIs({k2398}) && fail<V512>("23.98"))
            return;
    } else if (!small && pd && m_h == 576) {
        if (!oneOf(pd, {6, 7}) && fail<V511>("2:2", "2:2p"))
            return;
        if (!frIs({25}) && fail<V512>("25.0"))
            return;
    } else if (small && pd) {
        if (!lines480 && fail<V510>("'None'"))
            return;
        // Tested again because V510 does not return when every rule is reported, and the 23.98 fps
        // pulldown rule must not run on pictures without 480-type lines.
        if (lines480) {
            hdDvdPulldown();
            if (m_stop)
                return;
        }
    }
    if (!pd) {
        // Without pulldown the rate must suit the lines. For example, 352x288 at 25 fps passes
        // through lines576; 720x576 also passes at 50 fps, but a small width at 50 fps fails V507.
        const bool ok = small ? (lines480 && frIs({k2997})) || (lines576 && frIs({25}))
                              : (m_h == 480 && frIs({k2997, k5994})) ||
                                    (m_h == 576 && frIs({25, 50}));
        if (!ok && fail<V507>())
            return;
    }
}

// Pulldown and frame rate of HD DVD pictures 960 and more wide.
void Check::hdDvdHd()
{
    const int pd = s().video_pulldown_flag;
    if (!pd) {
        // The height counts only at 1280 wide: 720 lines need 59.94 or 50 fps, 1080 lines need
        // 29.97 or 25, and any other height fails. The remaining widths are judged by rate alone,
        // so 1920 at 24 fps fails V504.
        const bool ok = m_w == 1280 && m_h == 720 ? frIs({k5994, 50})
                        : m_w == 1280             ? m_h == 1080 && frIs({k2997, 25})
                                                  : frIs({k2997, 25});
        if (ok)
            return;
        if (m_w == 1280)
            fail<V507>();
        else
            fail<V504>();
        return;
    }
    // The rate selects the flags here: 23.98 fps needs 4 or 5, 25 fps needs 6 or 7, and any other
    // rate fails V513 whatever the flag. The return keeps this case away from hdDvdPulldown(),
    // which would refuse these flags.
    if (m_w == 1280 && m_h == 720) {
        if (frIs({k2398}) && !oneOf(pd, {4, 5}))
            fail<V511>("3:2p", "2:3p");
        else if (frIs({25}) && !oneOf(pd, {6, 7}))
            fail<V511>("2:2p", "2:2p");
        else if (!frIs({k2398, 25}))
            fail<V513>("23.98", "25.0");
        return;
    }
    // 960 and 1280 take pulldown only at 1080 lines; 1440 and 1920 at any.
    if ((m_w == 960 || m_w == 1280) && m_h != 1080)
        return;
    hdDvdPulldown();
}

void Check::bluRay()
{
    if (!rows(kBluRayFormat))
        return;
    // A GOP may last at most one second, with the frame rate rounded up: 29.97 fps gives 30, so N
    // of 30 passes and 31 fails. The limit goes through trunc32() because the message takes an
    // int.
    const double gop = std::ceil(m_fr);
    if (gop < s().N && fail<V813>(trunc32(gop)))
        return;
    // Each width has its own complete table, so an unlisted width gets V809 and no height, colour
    // or rate checks.
    switch (m_w) {
    case 1440:
    case 1920: rows(kBluRay1080); break;
    case 1280: rows(kBluRay1280); break;
    case 720: rows(kBluRay720); break;
    default: fail<V809>(m_w); break;
    }
}

} // namespace mp2vcheck
