/*
 * Checks a block of MPEG-1/2 settings and returns the code of the first failing rule, or 0.
 * builtinVideoChkSettings() looks up the printer and calls Check::run(), which copies the main
 * settings into members and then runs the rule groups in a fixed order. Many rules are table rows,
 * which rows() takes through applies(), allows() and failRow(). The format rules come last, after
 * typeRules() has sorted the frame rate into NTSC or PAL, because their rows depend on that
 * choice.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "kxdlg/textformat.h"
#include "mp2vcheckimpl.h"
#include "mp2vdefaults.h"

namespace mp2vcheck {

// --- numbers --------------------------------------------------------------------------

int trunc32(double v)
{
    // Converting a NaN to an integer is undefined in C++, so it is caught before the cast, and the
    // limits below do the same for values out of range.
    if (std::isnan(v))
        return 0;
    const double t = std::trunc(v);
    if (t >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (t <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

int64_t trunc64(double v)
{
    if (std::isnan(v))
        return 0;
    const double t = std::trunc(v);
    // The largest int64_t has no exact double, so the bound sits a little below 2^63 (about
    // 9.223e18). Values from 9.2e18 up saturate instead of reaching the cast.
    if (t >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (t <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(t);
}

int sat32(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

// Cuts rather than rounds: 24000/1001 is 23.976, which gives 2397 and not 2398. The comparisons in
// typeRules() rely on this.
int hundredths(double fps)
{
    return trunc32(fps * 100.0);
}

int64_t rangeForFcode(int fcode)
{
    // The clamp keeps the shift count from being negative and the result inside 64 bits. For
    // example, fcode 5 gives 4 * 32 - 1 = 127.
    const int f = std::clamp(fcode, 0, 40);
    return (int64_t{4} << f) - 1;
}

// --- the rows -------------------------------------------------------------------------

double Check::value(Field f) const
{
    const mpeg_v_settings& b = s();
    switch (f) {
    case Field::Width: return m_w;
    case Field::Height: return m_h;
    case Field::Rate: return m_fr;
    case Field::LimitRate: return rate();
    case Field::BitRate: return b.bit_rate;
    // Drops the fraction of a bit, so a limit on this field compares whole bits per second, while
    // BitRate above compares the value as it stands.
    case Field::WholeBitRate: return trunc32(b.bit_rate);
    case Field::MaxBitRate: return b.max_bit_rate;
    case Field::Cbr: return m_cbr ? 1 : 0;
    case Field::N: return b.N;
    case Field::M: return b.M;
    case Field::Profile: return b.profile;
    case Field::Level: return b.level;
    case Field::Aspect: return b.aspectratio;
    case Field::Chroma: return b.chroma_format;
    case Field::ProgSeq: return b.prog_seq;
    case Field::ProgFrame: return b.prog_frame;
    case Field::TopFirst: return b.topfirst;
    case Field::FieldPic: return b.fieldpic;
    case Field::RepeatFirst: return b.repeatfirst;
    case Field::WriteSh: return b.write_sh;
    case Field::WriteSec: return b.write_sec;
    case Field::SvcdUserBlocks: return b.embed_SVCD_user_blocks;
    case Field::Vbv: return b.vbv_buffer_size;
    case Field::DcPrec: return b.dc_prec;
    case Field::DisplayWidth: return b.display_horizontal_size;
    case Field::DisplayHeight: return b.display_vertical_size;
    case Field::Primaries: return b.color_primaries;
    case Field::Transfer: return b.transfer_characteristics;
    case Field::Matrix: return b.matrix_coefficients;
    case Field::VideoType: return b.video_type;
    // Derived from m_class, which typeRules() sets, so it suits rows that run after that point.
    case Field::System:
        return m_class == FrameClass::Ntsc  ? SYSTEM_NTSC
               : m_class == FrameClass::Pal ? SYSTEM_PAL
                                            : SYSTEM_INVALID;
    }
    return 0;
}

namespace {

// Whether v is one of the values; rates compare in hundredths.
bool inValues(Field f, double v, const Values& values)
{
    // An empty list matches nothing, so a OneOf row without values would reject every value.
    for (int i = 0; i < values.n; ++i) {
        if (f == Field::Rate ? sameFrameRate(v, values.v[i]) : v == values.v[i])
            return true;
    }
    return false;
}

} // namespace

// Decides whether a row concerns this block. Conditions combine with AND: each flag set in when
// must hold, then the width list, then the where list. WHEN_PAL means "not NTSC", so it also
// covers FrameClass::Invalid.
bool Check::applies(const Allowed& a) const
{
    if ((a.when & WHEN_NTSC) && !m_ntsc)
        return false;
    if ((a.when & WHEN_PAL) && m_ntsc)
        return false;
    if ((a.when & WHEN_CBR) && !m_cbr)
        return false;
    if ((a.when & WHEN_VBR) && m_cbr)
        return false;
    if ((a.when & WHEN_SDE) && s().write_sde == 0)
        return false;
    // A smaller number is a higher level, so this drops the row for levels 4 and 6 and keeps it
    // for 8 and 10.
    if ((a.when & WHEN_MAIN_LEVEL) && s().level < 8)
        return false;
    if (a.widths.n > 0 && !inValues(Field::Width, m_w, a.widths))
        return false;
    // whereNot flips the match. With whereValues {4} and whereNot set, level 8 gives false !=
    // true, so the row applies, and level 4 gives true != true, so it does not.
    return !a.where ||
           inValues(a.whereField, value(a.whereField), a.whereValues) != a.whereNot;
}

// A NaN passes the limit tests, as a comparison with it is false.
bool Check::allows(const Allowed& a, double v) const
{
    switch (a.test) {
    case Test::OneOf: return inValues(a.field, v, a.values);
    case Test::NoneOf: return !inValues(a.field, v, a.values);
    case Test::AtMost: return !(v > a.values.v[0]);
    case Test::Between: return !(v < a.values.v[0] || v > a.values.v[1]);
    }
    return true;
}

// Prints the message of a failed row with the arguments its shows value asks for, and returns
// whether to stop. Rates keep their fraction, while other values are cut to int; the argument
// types have to suit the rule's printf format.
bool Check::failRow(const Allowed& a, double v)
{
    const bool isRate = a.field == Field::Rate;
    const int whole = trunc32(v);
    const int first = trunc32(a.values.v[0]);
    switch (a.shows) {
    case Shows::Nothing: return report(a.rule);
    case Shows::Rate: return report(a.rule, m_fr);
    case Shows::Value: return isRate ? report(a.rule, v) : report(a.rule, whole);
    case Shows::ValueLimit: return isRate ? report(a.rule, v, first) : report(a.rule, whole, first);
    case Shows::ValueRange: {
        const int second = trunc32(a.values.v[1]);
        return isRate ? report(a.rule, v, first, second) : report(a.rule, whole, first, second);
    }
    case Shows::Limit: return report(a.rule, first);
    case Shows::WidthHeight: return report(a.rule, m_w, m_h);
    case Shows::WidthHeightText: return report(a.rule, m_w, m_h, a.text);
    case Shows::Text: return report(a.rule, a.text);
    case Shows::ValueText: return isRate ? report(a.rule, v, a.text) : report(a.rule, whole, a.text);
    }
    return m_stop;
}

// Runs the rows in table order, which therefore decides which failure is reported first. False
// tells the caller to return at once; a failed row whose report does not ask for a stop lets the
// loop go on.
bool Check::rows(const Allowed* table, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const Allowed& a = table[i];
        if (!applies(a))
            continue;
        const double v = value(a.field);
        if (!allows(a, v) && failRow(a, v))
            return false;
    }
    return !m_stop;
}

bool Check::frIs(std::initializer_list<double> rates) const
{
    for (double r : rates) {
        if (sameFrameRate(m_fr, r))
            return true;
    }
    return false;
}

int Check::entries() const
{
    // A copy: the block is packed, so its members are not aligned for a reference.
    return std::clamp(static_cast<int>(s().M), 0, 8);
}

// --- the order of the checks ------------------------------------------------------------

int Check::run(const mpeg_v_settings& block)
{
    // Keeps a pointer to the caller's block, so the block must stay alive during the run. The
    // members below have to be filled before the first rule group reads them.
    m_s = &block;
    m_mpeg2 = isMpeg2CheckType(block.video_type);
    m_cbr = block.constant_bitrate == MP2V_RATE_CONSTANT;
    m_w = block.def_horizontal_size;
    m_h = block.def_vertical_size;
    const int code = block.frame_rate_code;
    // MPEG-1 takes its rate from the code alone. For MPEG-2 an explicit rate wins: code 4 with
    // frame_rate 25 is checked as 25, and the code counts only when frame_rate is zero or
    // negative.
    if (!m_mpeg2)
        m_fr = mp2vStandardFrameRate(code);
    else if (code >= 1 && code <= 8 && block.frame_rate <= 0)
        m_fr = mp2vStandardFrameRate(code);
    else
        m_fr = block.frame_rate;

    structure();
    if (!m_stop)
        ranges();
    if (!m_stop)
        sizes();
    if (!m_stop) {
        if (m_mpeg2)
            mpeg2ProfileLevel();
        else
            mpeg1Rules();
    }
    if (!m_stop)
        pictureStructure();
    // MP2V_CHECK_NO_TYPE_RULES leaves out the format's rules, but the general MPEG limits above
    // have already been checked.
    if (!m_stop && !(m_options & MP2V_CHECK_NO_TYPE_RULES))
        typeRules();
    return m_code;
}

namespace {

// Which rules a video type follows: types first .. last.
struct FormatRow {
    int first;
    int last;
    void (Check::*rules)();
};

} // namespace

void Check::typeRules()
{
    const int t = s().video_type;
    const int hund = hundredths(m_fr);
    const bool discOrVcd = (t >= MPEG_MPEG1 && t <= MPEG_DVD) ||
                           (t >= MPEG_MPEG1_DVD && t <= MPEG_MPEG1_DVD_VR);
    if (discOrVcd) {
        // For these types 23.976 fps (2397) counts as NTSC only with pulldown or for a VCD. A DVD
        // at 24 fps gives 2400 and becomes Invalid, whereas the types in the else branch count
        // every rate except 25 and 50 as NTSC.
        if (hund == 2997 || (hund == 2397 && (s().video_pulldown_flag != 0 || t == MPEG_VCD)))
            m_class = FrameClass::Ntsc;
        else if (hund == 2500)
            m_class = FrameClass::Pal;
        else
            m_class = FrameClass::Invalid;
    } else {
        m_class = (hund == 2500 || hund == 5000) ? FrameClass::Pal : FrameClass::Ntsc;
    }
    m_ntsc = m_class == FrameClass::Ntsc;

    // Types without a row have no rules of their own.
    static constexpr FormatRow kFormats[] = {
        {MPEG_VCD, MPEG_VCD, &Check::vcd},
        {MPEG_SVCD, MPEG_SVCD, &Check::svcd},
        {MPEG_DVD, MPEG_DVD, &Check::dvdMpeg2},
        {MPEG_DVD_VR, MPEG_DVD_VR, &Check::dvdMpeg2},
        {MPEG_MPEG1_DVD, MPEG_MPEG1_DVD, &Check::dvdMpeg1},
        {MPEG_MPEG1_DVD_VR, MPEG_MPEG1_DVD_VR, &Check::dvdMpeg1},
        {MPEG_DVB, MPEG_DVB, &Check::dvb},
        {MPEG_MICROMV, MPEG_MICROMV, &Check::microMv},
        {MPEG_DVHS, MPEG_DVHS, &Check::dvhs},
        {MPEG_ATSC, MPEG_ATSC_HIGH, &Check::atsc},
        {MPEG_HDV_HD1, MPEG_HDV_HD1, &Check::hdv1},
        {MPEG_HDV_HD2, MPEG_HDV_HD2, &Check::hdv2},
        {VIDEO_D10_FIRST, VIDEO_D10_LAST, &Check::d10},
        {VIDEO_D10_ALT_FIRST, VIDEO_D10_ALT_LAST, &Check::d10},
        {MPEG_CABLELABS, MPEG_CABLELABS, &Check::cableLabs},
        {VIDEO_CABLELABS_HD1, VIDEO_CABLELABS_HD2, &Check::cableLabsHd},
        {MPEG_HD_DVD, MPEG_HD_DVD, &Check::hdDvd},
        {MPEG_BLURAY, MPEG_BLURAY_HDMV, &Check::bluRay},
        {VIDEO_XDCAM_FIRST, VIDEO_XDCAM_LAST, &Check::xdcam},
        {VIDEO_XDCAM_HD_FIRST, VIDEO_XDCAM_HD_LAST, &Check::xdcamHd},
        {VIDEO_XDCAM_HD_422_ALT, VIDEO_XDCAM_HD_422_ALT, &Check::xdcamHd},
    };
    // The first row whose inclusive range holds the type wins, and the search ends there.
    for (const FormatRow& f : kFormats) {
        if (t >= f.first && t <= f.last) {
            (this->*f.rules)();
            return;
        }
    }
}

} // namespace mp2vcheck

// Truncation makes 29.971 and 29.979 equal, as both give 2997, while 29.985 gives 2998 and
// differs.
bool sameFrameRate(double a, double b)
{
    using mp2vcheck::trunc64;
    return trunc64(a * 100.0) == trunc64(b * 100.0);
}

bool isMpeg2CheckType(int videoType)
{
    return videoType >= MPEG_MPEG2 && videoType != MPEG_MPEG1_DVD &&
           videoType != MPEG_MPEG1_DVD_VR;
}

const Mp2vRuleText* mp2vCheckRules(int* count)
{
    // Each MP2V_RULE line of the included list becomes one entry, with #id turning the rule's name
    // into its string. The array is static, so the returned pointer stays valid.
    static const Mp2vRuleText rules[] = {
#define MP2V_RULE(id, code, text) {#id, text, code},
#include "mp2vcheckrules.def"
#undef MP2V_RULE
    };
    if (count)
        *count = static_cast<int>(sizeof(rules) / sizeof(rules[0]));
    return rules;
}

int builtinVideoChkSettings(KxGetRcFn getRc, const mpeg_v_settings* settings, unsigned options,
                            void* /*reserved*/)
{
    KxPrintfFn printer = nullptr;
    if (getRc)
        printer = reinterpret_cast<KxPrintfFn>(getRc("err_printf"));
    mp2vcheck::Check check(printer, options);
    // Handled before run(), which dereferences the block. The result is 2 whatever the printer is.
    if (!settings) {
        check.nullBlock();
        return 2;
    }
    return check.run(*settings);
}
