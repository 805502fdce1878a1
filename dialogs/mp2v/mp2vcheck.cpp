#include "mp2vcheck.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>

#include "kxdlg/textformat.h"
#include "mp2vdefaults.h"

namespace {

// --- the rule table -------------------------------------------------------------------

enum class Rule : uint16_t {
#define MP2V_RULE(id, code, text) id,
#include "mp2vcheckrules.def"
#undef MP2V_RULE
};

struct RuleInfo {
    const char* id;
    const char* text;
    uint32_t code;
};

constexpr RuleInfo kRules[] = {
#define MP2V_RULE(id, code, text) {#id, text, code},
#include "mp2vcheckrules.def"
#undef MP2V_RULE
};

// Argument kinds of a printf format ('d', 'f', 's'), checked against the argument types
// at compile time, so a message can never read an argument of the wrong type.
template <class T>
constexpr char argKind() = delete;
template <>
constexpr char argKind<int>() { return 'd'; }
template <>
constexpr char argKind<double>() { return 'f'; }
template <>
constexpr char argKind<const char*>() { return 's'; }

template <class... A>
struct ArgKinds {
    static constexpr char value[] = {argKind<A>()..., '\0'};
};

constexpr bool formatMatches(const char* f, const char* kinds)
{
    for (; *f; ++f) {
        if (*f != '%')
            continue;
        ++f;
        if (*f == '%')
            continue;
        while (*f == '-' || *f == '+' || *f == ' ' || *f == '#' || *f == '0')
            ++f;
        while (*f >= '0' && *f <= '9')
            ++f;
        if (*f == '.') {
            ++f;
            while (*f >= '0' && *f <= '9')
                ++f;
        }
        const char kind = (*f == 'd') ? 'd' : (*f == 'f') ? 'f' : (*f == 's') ? 's' : '?';
        if (kind == '?' || *kinds != kind)
            return false;
        ++kinds;
    }
    return *kinds == '\0';
}

constexpr const RuleInfo& info(Rule r)
{
    return kRules[static_cast<size_t>(r)];
}

// --- numbers --------------------------------------------------------------------------

// A double truncated toward zero into an int, held at the int limits (NaN gives 0).
int trunc32(double v)
{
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

int hundredths(double fps)
{
    return trunc32(fps * 100.0);
}

constexpr double k2398 = 24000.0 / 1001.0;
constexpr double k2997 = 30000.0 / 1001.0;
constexpr double k5994 = 60000.0 / 1001.0;

// Largest search range an f_code allows: (4 << f_code) - 1. Codes outside 0..40 are
// held at those ends, so no shift is ever out of range.
int64_t rangeForFcode(int fcode)
{
    const int f = std::clamp(fcode, 0, 40);
    return (int64_t{4} << f) - 1;
}

bool oneOf(int v, std::initializer_list<int> set)
{
    return std::find(set.begin(), set.end(), v) != set.end();
}

// --- profile and level limits -----------------------------------------------------------

constexpr Mp2vProfileLevel kUndefined{};

constexpr Mp2vProfileLevel pl(bool defined)
{
    Mp2vProfileLevel r{};
    r.defined = defined;
    return r;
}

constexpr Mp2vProfileLevel pl(int hf, int vfFrame, int vfField, int width, int h25, int hOther,
                              int64_t s420, int64_t s422, int mbits, int vbv)
{
    return Mp2vProfileLevel{true, hf, vfFrame, vfField, width, h25, hOther, s420, s422, mbits, vbv};
}

// Rows 4 to 31: profile * 4 + (level - 4) / 2.
constexpr Mp2vProfileLevel kProfileLevel[28] = {
    // profile 1 (High): High, High 1440, Main, Low
    pl(9, 5, 4, 1920, 1152, 1152, 83558400, 62668800, 100, 746),
    pl(9, 5, 4, 1440, 1152, 1152, 62668800, 47001600, 80, 597),
    pl(8, 5, 4, 720, 576, 576, 14745600, 11059200, 20, 149),
    pl(false),
    // profile 2
    pl(false), pl(true), pl(false), pl(false),
    // profile 3
    pl(false), pl(false), pl(true), pl(true),
    // profile 4 (Main)
    pl(9, 5, 4, 1920, 1152, 1152, 62668800, 0, 80, 597),
    pl(9, 5, 4, 1440, 1152, 1152, 47001600, 0, 60, 448),
    pl(8, 5, 4, 720, 576, 576, 10368000, 0, 15, 112),
    pl(7, 4, 3, 352, 288, 288, 3041280, 0, 4, 29),
    // profile 5 (Simple)
    pl(false), pl(false),
    pl(8, 5, 4, 720, 576, 576, 10368000, 0, 15, 112),
    pl(false),
    // profile 6
    pl(false), pl(false), pl(false), pl(false),
    // profile 7 (4:2:2)
    pl(9, 5, 4, 1920, 1152, 1152, 62668800, 62668800, 300, 2880),
    pl(false),
    pl(8, 5, 4, 720, 608, 512, 11059200, 11059200, 50, 576),
    pl(false),
};

// --- the check ------------------------------------------------------------------------

enum class FrameClass { Ntsc, Pal, Invalid };

class Check {
public:
    Check(KxPrintfFn printer, unsigned options)
        : m_printer(printer ? printer : &debugPrintf), m_options(options) {}

    int run(const mpeg_v_settings& s);
    // Prints the null-block message.
    void nullBlock() { fail<Rule::V165>(); }

private:
    // Prints the rule's message, keeps the first code; true when the check stops.
    template <Rule R, class... A>
    bool fail(A... args)
    {
        static_assert(formatMatches(info(R).text, ArgKinds<A...>::value),
                      "message arguments do not match the format");
        m_printer(info(R).text, args...);
        if (!m_code)
            m_code = info(R).code;
        if (!(m_options & MP2V_CHECK_ALL_RULES))
            m_stop = true;
        return m_stop;
    }

    bool frIs(std::initializer_list<double> rates) const
    {
        for (double r : rates) {
            if (sameFrameRate(m_fr, r))
                return true;
        }
        return false;
    }
    // The rate that limits apply to: bit_rate under constant bit rate, else max_bit_rate.
    double rate() const { return m_cbr ? s().bit_rate : s().max_bit_rate; }
    int entries() const
    {
        const int m = s().M;
        return std::clamp(m, 0, 8);
    }
    const mpeg_v_settings& s() const { return *m_s; }

    void structure();
    void ranges();
    void sizes();
    void mpeg2ProfileLevel();
    void mpeg1Rules();
    void constrained(int constrparms);
    void pictureStructure();
    void typeRules();

    void vcd();
    void svcd();
    void dvdMpeg2();
    void dvdMpeg1();
    void dvb();
    void microMv();
    void dvhs();
    void dvhsSd();
    void dvhsHd();
    void atsc();
    void hdv1();
    void hdv2();
    void d10();
    void cableLabs();
    void cableLabsHd();
    void hdDvd();
    void hdDvdPulldown();
    void bluRay();
    void xdcam();
    void xdcamHd();
    bool xdcamGopOk(int k);

    KxPrintfFn m_printer;
    unsigned m_options;
    int m_code = 0;
    bool m_stop = false;

    const mpeg_v_settings* m_s = nullptr;
    bool m_mpeg2 = false;
    bool m_cbr = false;
    double m_fr = 0.0;
    FrameClass m_class = FrameClass::Ntsc;
    bool m_ntsc = false;
    int m_w = 0;
    int m_h = 0;
};

using enum Rule;

int Check::run(const mpeg_v_settings& block)
{
    m_s = &block;
    m_mpeg2 = isMpeg2CheckType(block.video_type);
    m_cbr = block.constant_bitrate == 1;
    m_w = block.def_horizontal_size;
    m_h = block.def_vertical_size;
    const int code = block.frame_rate_code;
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
    if (!m_stop && !(m_options & MP2V_CHECK_NO_TYPE_RULES))
        typeRules();
    return m_code;
}

void Check::structure()
{
    const int t = s().video_type;
    const int N = s().N;
    const int M = s().M;
    if ((t < 0 || oneOf(t, {5, 6, 7, 44})) && fail<V135>(t, 0, 15))
        return;
    if ((N < 1 || N > 128) && fail<V136>(N, 128))
        return;
    if ((M < 1 || M > 8) && fail<V137>(M, 8))
        return;
    if (N < M && fail<V138>(N, M))
        return;
}

void Check::ranges()
{
    const mpeg_v_settings& b = s();
    const bool mpeg1 = !m_mpeg2;
    const int aspect = b.aspectratio;
    if (mpeg1 && (aspect < 1 || aspect > 14) && fail<V037>(aspect))
        return;
    if (m_mpeg2 && (aspect < 1 || aspect > 4) && fail<V038>(aspect))
        return;
    const int frc = b.frame_rate_code;
    const bool freeRate = m_mpeg2 && frc <= 0 && b.frame_rate > 0;
    if (!freeRate && (frc < 1 || frc > 8) && fail<V039>(frc))
        return;
    if (m_cbr && mpeg1 && (b.bit_rate < 192000 || b.bit_rate > 15000000) &&
        fail<V040>(trunc32(b.bit_rate), 192000, 15000000))
        return;
    if (m_cbr && m_mpeg2 && (b.bit_rate < 192000 || b.bit_rate > 300000000) &&
        fail<V041>(trunc32(b.bit_rate), 192000, 300000000))
        return;
    if (!m_cbr) {
        if (b.min_bit_rate < 0 && fail<V042>(trunc32(b.min_bit_rate)))
            return;
        if (b.min_bit_rate > b.avg_bit_rate &&
            fail<V043>(trunc32(b.avg_bit_rate), trunc32(b.min_bit_rate)))
            return;
        if (b.avg_bit_rate > b.max_bit_rate &&
            fail<V044>(trunc32(b.max_bit_rate), trunc32(b.avg_bit_rate)))
            return;
        if (mpeg1 && b.max_bit_rate > 15000000 && fail<V045>(trunc32(b.max_bit_rate), 15000000))
            return;
        if (m_mpeg2 && b.max_bit_rate > 300000000 &&
            fail<V046>(trunc32(b.max_bit_rate), 300000000))
            return;
    }
    if (b.constant_bitrate == 0 && b.avg_bit_rate == 0.0 && b.max_bit_rate <= 0 &&
        fail<V300>(trunc32(b.max_bit_rate)))
        return;
    const int vbv = b.vbv_buffer_size;
    if (mpeg1 && (vbv < 0 || vbv > 1023) && fail<V047>(vbv))
        return;
    if (m_mpeg2 && (vbv < 0 || vbv > 262143) && fail<V048>(vbv))
        return;
    if ((b.chroma_format < 1 || b.chroma_format > 3) && fail<V049>(b.chroma_format, 1, 3))
        return;
    if (b.write_sde) {
        const int cp = b.color_primaries;
        const int tc = b.transfer_characteristics;
        const int mc = b.matrix_coefficients;
        if ((b.video_format < 0 || b.video_format > 5) && fail<V050>(b.video_format))
            return;
        if ((cp < 1 || cp > 7 || cp == 3) && fail<V051>(cp))
            return;
        if ((tc < 1 || tc > 12 || tc == 3) && fail<V052>(tc))
            return;
        if ((mc < 1 || mc > 8 || mc == 3) && fail<V053>(mc))
            return;
        const int dw = b.display_horizontal_size;
        const int dh = b.display_vertical_size;
        if ((dw < 0 || dw > 16383) && fail<V054>(dw))
            return;
        if ((dh < 0 || dh > 16383) && fail<V055>(dh))
            return;
    }
    if ((b.dc_prec < 0 || b.dc_prec > 3) && fail<V056>(b.dc_prec))
        return;
    const int pd = b.video_pulldown_flag;
    if ((pd < 0 || pd > 7 || pd == 3) && fail<V057>(pd, 0, 7))
        return;

    const int maxF = mpeg1 ? 7 : 9;
    auto badF = [maxF](int f) { return f < 1 || f > maxF; };
    for (int i = 0; i < entries(); ++i) {
        const motion_data_entry e = b.motion_data[i];
        if (badF(e.forw_hor_f_code) && (mpeg1 ? fail<V058>(i, e.forw_hor_f_code)
                                              : fail<V060>(i, e.forw_hor_f_code)))
            return;
        if (badF(e.forw_vert_f_code) && (mpeg1 ? fail<V059>(i, e.forw_vert_f_code)
                                               : fail<V061>(i, e.forw_vert_f_code)))
            return;
        if (e.sxf < 1 && fail<V062>(i, e.sxf))
            return;
        if (e.syf < 1 && fail<V063>(i, e.syf))
            return;
        if (i < 1)
            continue;
        if (badF(e.back_hor_f_code) && (mpeg1 ? fail<V064>(i, e.back_hor_f_code)
                                              : fail<V066>(i, e.back_hor_f_code)))
            return;
        if (badF(e.back_vert_f_code) && (mpeg1 ? fail<V065>(i, e.back_vert_f_code)
                                               : fail<V067>(i, e.back_vert_f_code)))
            return;
        if (e.sxb < 1 && fail<V068>(i, e.sxb))
            return;
        if (e.syb < 1 && fail<V069>(i, e.syb))
            return;
    }
}

void Check::sizes()
{
    const int w = m_w;
    const int h = m_h;
    const int p = s().profile;
    const int l = s().level;
    if (!m_mpeg2) {
        if ((w < 16 || w > 4095) && fail<V027>(w))
            return;
        if ((h < 16 || h > 4095) && fail<V028>(h))
            return;
        return;
    }
    if ((w < 16 || (w > 1920 && p != 7)) && fail<V029>(w))
        return;
    if ((h < 16 || (h > 1152 && p != 7)) && fail<V030>(h))
        return;
    const bool unrestricted = p == 7 && l == 15;
    if (unrestricted) {
        if ((w < 16 || w > 16384) && fail<V301>(w))
            return;
        if ((h < 16 || h > 16384) && fail<V302>(h))
            return;
        return;
    }
    if (w > 1440 && l != 4 && fail<V031>(w))
        return;
    if (w > 720 && l > 6 && fail<V032>(w))
        return;
    if (h > 608 && l > 6 && fail<V033>(h))
        return;
    if (w > 352 && l > 8 && fail<V034>(w))
        return;
    if (h > 288 && l > 8 && fail<V035>(h))
        return;
}

void Check::mpeg2ProfileLevel()
{
    const mpeg_v_settings& b = s();
    const int p = b.profile;
    const int l = b.level;
    if (!oneOf(p, {1, 4, 5, 7}) && fail<V070>(p))
        return;
    if (!oneOf(l, {4, 6, 8, 10, 15}) && fail<V071>(l))
        return;
    if (p == 7 && l == 15)
        return;
    const Mp2vProfileLevel& row = profileLevelLimits(p, l);
    const bool highOr422 = p == 1 || p == 7;
    const bool mainSimpleOr422 = p == 4 || p == 5 || p == 7;
    if (!row.defined && fail<V072>())
        return;
    if (p == 5 && b.M != 1 && fail<V073>(b.M))
        return;
    if (!highOr422 && b.chroma_format != 1 && fail<V074>())
        return;
    if (highOr422 && b.chroma_format != 1 && b.chroma_format != 2 && fail<V075>())
        return;
    if (mainSimpleOr422 && b.video_pulldown_flag == 0 && m_fr <= 24 && b.repeatfirst &&
        fail<V076>(m_fr, b.repeatfirst))
        return;
    if (mainSimpleOr422 && b.video_pulldown_flag == 0 && m_fr <= 50 && b.prog_seq &&
        b.repeatfirst && fail<V077>(m_fr, b.prog_seq, b.repeatfirst))
        return;
    if (!highOr422 && b.dc_prec == 3 && fail<V078>())
        return;
    if (m_fr > 30 && l >= 8 && fail<V079>(m_fr))
        return;

    const int vertLimit = b.fieldpic ? row.maxVertFcodeField : row.maxVertFcodeFrame;
    for (int i = 0; i < entries(); ++i) {
        const motion_data_entry e = b.motion_data[i];
        if (e.forw_hor_f_code > row.maxHorFcode &&
            fail<V080>(i, e.forw_hor_f_code, row.maxHorFcode))
            return;
        if (e.forw_vert_f_code > vertLimit && fail<V081>(i, e.forw_vert_f_code, vertLimit))
            return;
        if (i < 1)
            continue;
        if (e.back_hor_f_code > row.maxHorFcode &&
            fail<V082>(i, e.back_hor_f_code, row.maxHorFcode))
            return;
        if (e.back_vert_f_code > vertLimit && fail<V083>(i, e.back_vert_f_code, vertLimit))
            return;
    }

    if (m_w > row.maxWidth && fail<V084>(m_w, row.maxWidth))
        return;
    const int hund = hundredths(m_fr);
    const int maxHeight = (hund == 2500 || hund == 5000) ? row.maxHeight25 : row.maxHeightOther;
    if (p != 7 && m_h > maxHeight && fail<V085>(m_h, maxHeight))
        return;
    const int64_t w16 = (int64_t{m_w} + 15) / 16;
    const int64_t samplesPerFrame = b.prog_seq ? ((int64_t{m_h} + 15) / 16) * w16 * 256
                                               : ((int64_t{m_h} + 31) / 32) * w16 * 512;
    const int64_t samples = trunc64(static_cast<double>(samplesPerFrame) * m_fr);
    const int64_t maxSamples = b.chroma_format == 2 ? row.maxSamples422 : row.maxSamples420;
    if (samples > maxSamples && fail<V086>(m_w, m_h, m_fr))
        return;
    const double limit = row.maxMbits * 1000000.0;
    const double r = m_cbr ? b.bit_rate : b.max_bit_rate;
    if (r > limit && fail<V087>(trunc32(r), row.maxMbits * 1000000))
        return;
    if (b.vbv_buffer_size > row.maxVbv && fail<V088>(b.vbv_buffer_size, row.maxVbv))
        return;
    if (b.constrparms && fail<V153>(b.constrparms))
        return;
}

void Check::constrained(int constrparms)
{
    const mpeg_v_settings& b = s();
    const double frs = mp2vStandardFrameRate(b.frame_rate_code);
    const int64_t mbs = ((int64_t{m_h} + 15) / 16) * ((int64_t{m_w} + 15) / 16);
    if ((m_w > 768 || m_h > 576 || mbs > 396 || static_cast<double>(mbs) * frs > 9900 ||
         frs > 30) &&
        fail<V139>(constrparms))
        return;
    const double r = m_cbr ? b.bit_rate : b.max_bit_rate;
    if (r > 1856000 && fail<V140>(trunc32(r), constrparms, 1856000))
        return;
    if (b.vbv_buffer_size > 20 && fail<V141>(b.vbv_buffer_size, constrparms))
        return;
    for (int i = 0; i < entries(); ++i) {
        const motion_data_entry e = b.motion_data[i];
        if (e.forw_hor_f_code > 4 && fail<V142>(i, e.forw_hor_f_code))
            return;
        if (e.forw_vert_f_code > 4 && fail<V143>(i, e.forw_vert_f_code))
            return;
        if (i < 1)
            continue;
        if (e.back_hor_f_code > 4 && fail<V144>(i, e.back_hor_f_code))
            return;
        if (e.back_vert_f_code > 4 && fail<V145>(i, e.back_vert_f_code))
            return;
    }
}

void Check::mpeg1Rules()
{
    const mpeg_v_settings& b = s();
    if (b.constrparms) {
        constrained(b.constrparms);
        if (m_stop)
            return;
    }
    if (b.prog_seq == 0 && fail<V146>(0))
        return;
    if (b.chroma_format != 1 && fail<V147>())
        return;
    if (b.dc_prec != 0 && fail<V148>())
        return;
    if (b.video_pulldown_flag != 0 && fail<V149>())
        return;
    for (int i = 0; i < 3; ++i) {
        const int q = b.qscale_tab[i];
        const int v = b.intravlc_tab[i];
        const int a = b.altscan_tab[i];
        if (q != 0 && fail<V150>(i, q))
            return;
        if (v != 0 && fail<V151>(i, v))
            return;
        if (a != 0 && fail<V152>(i, a))
            return;
    }
}

void Check::pictureStructure()
{
    const mpeg_v_settings& b = s();
    const int pd = b.video_pulldown_flag;
    if (b.prog_seq && b.prog_frame == 0 && fail<V154>(b.prog_seq, 0))
        return;
    if (b.prog_frame && b.fieldpic && fail<V155>(b.prog_frame, b.fieldpic))
        return;
    if (b.prog_frame == 0 && (b.repeatfirst || pd) && fail<V156>(0, b.repeatfirst))
        return;
    if (b.prog_seq) {
        for (int i = 0; i < 3; ++i) {
            if (b.frame_pred_dct_tab[i] == 0 && fail<V157>(b.prog_seq, i, 0))
                return;
        }
    }
    if (b.prog_seq && ((b.repeatfirst == 0 && b.topfirst) || pd == 1 || pd == 2) &&
        fail<V158>(b.prog_seq, b.repeatfirst, b.topfirst))
        return;
    if (((m_cbr && b.fixed_vbv_delay == 1) || (!m_cbr && b.fixed_vbv_delay == 0)) &&
        fail<V159>(b.constant_bitrate, b.fixed_vbv_delay))
        return;
    for (int i = 0; i < entries(); ++i) {
        const motion_data_entry e = b.motion_data[i];
        if (e.sxf > rangeForFcode(e.forw_hor_f_code) && fail<V160>(i, e.sxf, e.forw_hor_f_code))
            return;
        if (e.syf > rangeForFcode(e.forw_vert_f_code) &&
            fail<V162>(i, e.syf, e.forw_vert_f_code))
            return;
        if (i < 1)
            continue;
        if (e.sxb > rangeForFcode(e.back_hor_f_code) && fail<V163>(i, e.sxb, e.back_hor_f_code))
            return;
        if (e.syb > rangeForFcode(e.back_vert_f_code) &&
            fail<V164>(i, e.syb, e.back_vert_f_code))
            return;
    }
}

// --- rules of the target formats --------------------------------------------------------

void Check::typeRules()
{
    const int t = s().video_type;
    const int hund = hundredths(m_fr);
    if ((t >= 0 && t <= 4) || (t >= 13 && t <= 15)) {
        if (hund == 2997 || (hund == 2397 && (s().video_pulldown_flag != 0 || t == 1)))
            m_class = FrameClass::Ntsc;
        else if (hund == 2500)
            m_class = FrameClass::Pal;
        else
            m_class = FrameClass::Invalid;
    } else {
        m_class = (hund == 2500 || hund == 5000) ? FrameClass::Pal : FrameClass::Ntsc;
    }
    m_ntsc = m_class == FrameClass::Ntsc;

    switch (s().video_type) {
    case 1: vcd(); break;
    case 3: svcd(); break;
    case 4:
    case 14: dvdMpeg2(); break;
    case 13:
    case 15: dvdMpeg1(); break;
    case 8: dvb(); break;
    case 9: microMv(); break;
    case 10: dvhs(); break;
    case 11:
    case 12: atsc(); break;
    case 18: hdv1(); break;
    case 19: hdv2(); break;
    case 20: case 21: case 22: case 23:
    case 28: case 29: case 30: case 31: d10(); break;
    case 24: cableLabs(); break;
    case 48:
    case 49: cableLabsHd(); break;
    case 25: hdDvd(); break;
    case 26:
    case 27: bluRay(); break;
    case 32: case 33: case 34: case 35: case 36: case 37: xdcam(); break;
    case 38: case 39: case 40: case 41: case 42: case 43: case 46: xdcamHd(); break;
    default: break;   // types without rules of their own
    }
}

void Check::vcd()
{
    if (m_class == FrameClass::Invalid && fail<V089>(m_fr))
        return;
    if (m_ntsc && m_h != 240 && fail<V091>(m_h))
        return;
    if (!m_ntsc && m_h != 288 && fail<V090>(m_h))
        return;
    if (m_w != 352 && fail<V092>(m_w))
        return;
    if (!m_cbr && fail<V093>())
        return;
    const double r = rate();
    if ((r < 1140000 || r > 1151929) && fail<V094>(trunc32(r), 1140000, 1151929))
        return;
}

void Check::svcd()
{
    const mpeg_v_settings& b = s();
    if (m_class == FrameClass::Invalid && fail<V095>(m_fr))
        return;
    if (m_ntsc) {
        if (b.N > 18 && fail<V098>(b.N))
            return;
        if (m_h != 480 && fail<V099>(m_h))
            return;
    } else {
        if (b.N > 15 && fail<V096>(b.N))
            return;
        if (m_h != 576 && fail<V097>(m_h))
            return;
    }
    if (m_w != 480 && fail<V100>(m_w))
        return;
    if (b.M > 3 && fail<V101>(b.M))
        return;
    if (b.profile != 4 && fail<V102>())
        return;
    if (b.level != 8 && fail<V103>())
        return;
    if (b.embed_SVCD_user_blocks != 1 && fail<V104>(b.embed_SVCD_user_blocks))
        return;
    if (b.prog_seq != 0 && fail<V105>(b.prog_seq))
        return;
    if (!oneOf(b.aspectratio, {2, 3}) && fail<V106>())
        return;
    if (m_cbr && b.bit_rate > 2646848 && fail<V107>(trunc32(b.bit_rate), 2646848))
        return;
    if (!m_cbr && b.max_bit_rate > 2646848 && fail<V108>(trunc32(b.max_bit_rate), 2646848))
        return;
    if (b.vbv_buffer_size > 112 && fail<V109>(b.vbv_buffer_size))
        return;
}

void Check::dvdMpeg2()
{
    const mpeg_v_settings& b = s();
    const bool vr = b.video_type == 14;
    const bool sde = b.write_sde != 0;
    if (m_class == FrameClass::Invalid && fail<V110>(m_fr))
        return;
    if (m_ntsc) {
        if (b.N > 18 && fail<V115>(b.N))
            return;
        if (!oneOf(m_h, {480, 240}) && fail<V116>(m_h))
            return;
        if (sde && !oneOf(b.transfer_characteristics, {4, 6}) && fail<V117>())
            return;
        if (sde && !oneOf(b.color_primaries, {4, 6}) && fail<V118>())
            return;
    } else {
        if (b.N > 15 && fail<V111>(b.N))
            return;
        if (!oneOf(m_h, {576, 288}) && fail<V112>(m_h))
            return;
        if (sde && b.transfer_characteristics != 5 && fail<V113>())
            return;
        if (sde && b.color_primaries != 5 && fail<V114>())
            return;
    }
    if (!oneOf(b.profile, {4, 5}) && fail<V120>())
        return;
    if (b.level != 8 && fail<V121>())
        return;
    if (b.write_sh == 0 && fail<V166>())
        return;
    if (m_h == 240 && b.prog_seq == 0 && fail<V122>(0, 240))
        return;
    if (!oneOf(b.aspectratio, {2, 3}) && fail<V123>())
        return;
    if (b.aspectratio == 3 && m_w == 352 && m_h < 480 && fail<V124>(352))
        return;
    if (m_cbr && b.bit_rate > 9800000 && fail<V125>(trunc32(b.bit_rate), 9800000))
        return;
    if (!m_cbr && b.max_bit_rate > 9800000 && fail<V126>(trunc32(b.max_bit_rate), 9800000))
        return;

    const int dw = b.display_horizontal_size;
    if (m_w == 720 || m_w == 704) {
        if (sde && !oneOf(dw, {540, 720}) && fail<V127>(m_w, dw))
            return;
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
        const int off = b.frame_centre_horizontal_offset;
        auto outside = [off](int limit) { return off < -limit || off > limit; };
        if (m_w == 720 && outside(1440) && fail<V131>(m_w, off))
            return;
        if (m_w == 704 && outside(1312) && fail<V132>(m_w, off))
            return;
        if (vr) {
            if (m_w == 544 && outside(1080) && fail<V256>(m_w, off, -1080, 1080))
                return;
            if (m_w == 480 && outside(960) && fail<V256>(m_w, off, -960, 960))
                return;
            if (m_w == 352 && outside(656) && fail<V256>(m_w, off, -656, 656))
                return;
        }
        if (b.frame_centre_vertical_offset != 0 && fail<V133>(b.frame_centre_vertical_offset))
            return;
    }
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
    const bool vr = b.video_type == 15;
    if (m_class == FrameClass::Invalid && fail<V110>(m_fr))
        return;
    if (m_w != 352 && fail<V248>(m_w))
        return;
    if (m_ntsc) {
        if (b.N > 18 && fail<V115>(b.N))
            return;
        if (m_h != 240 && fail<V252>(m_h))
            return;
        if (!vr && b.aspectratio != 12 && fail<V253>())
            return;
        if (vr && !oneOf(b.aspectratio, {12, 6}) && fail<V254>())
            return;
    } else {
        if (b.N > 15 && fail<V111>(b.N))
            return;
        if (m_h != 288 && fail<V249>(m_h))
            return;
        if (!vr && b.aspectratio != 8 && fail<V250>())
            return;
        if (vr && !oneOf(b.aspectratio, {8, 3}) && fail<V251>())
            return;
    }
    if (b.write_sh == 0 && fail<V166>())
        return;
    if (m_cbr && b.constrparms == 0 && fail<V257>(0, 1))
        return;
    if (!m_cbr && b.constrparms != 0 && fail<V257>(b.constrparms, 0))
        return;
    // MPEG-1 DVD streams always keep the constrained-parameter limits.
    constrained(1);
}

void Check::dvb()
{
    const mpeg_v_settings& b = s();
    const bool hd = b.level < 8;
    if (!oneOf(b.profile, {4, 5}) && fail<V167>(b.profile))
        return;
    if (!hd && m_ntsc) {
        if (!oneOf(m_h, {480, 240}) && fail<V170>(m_h))
            return;
        if (!frIs({k2398, 24, k2997, 30}) && fail<V171>(m_fr))
            return;
    }
    if (!hd && !m_ntsc) {
        if (!oneOf(m_h, {576, 288}) && fail<V168>(m_h))
            return;
        if (!frIs({25}) && fail<V169>(m_fr))
            return;
    }
    if (b.chroma_format != 1 && fail<V172>())
        return;
    if (b.write_sh == 0 && fail<V173>())
        return;
    if (hd) {
        if (!oneOf(b.aspectratio, {3, 4}) && fail<V174>())
            return;
        return;
    }
    if (oneOf(m_w, {720, 544, 480})) {
        if (!oneOf(m_h, {480, 576}) && fail<V175>(m_w, m_h))
            return;
    } else if (m_w == 640) {
        if (m_h != 480 && fail<V176>(m_w, m_h))
            return;
    } else if (m_w == 352) {
        if (m_ntsc && !oneOf(m_h, {480, 240}) && fail<V178>(m_w, m_h))
            return;
        if (!m_ntsc && !oneOf(m_h, {576, 288}) && fail<V177>(m_w, m_h))
            return;
    } else if (fail<V179>(m_w)) {
        return;
    }
}

void Check::microMv()
{
    const mpeg_v_settings& b = s();
    if (b.profile != 4 && fail<V180>())
        return;
    if (b.level != 8 && fail<V181>())
        return;
    if (m_ntsc) {
        if (b.N > 15 && fail<V185>(b.N))
            return;
        if (m_h != 480 && fail<V186>(m_h))
            return;
        if (!frIs({k2997}) && fail<V187>(m_fr))
            return;
    } else {
        if (b.N > 12 && fail<V182>(b.N))
            return;
        if (m_h != 576 && fail<V183>(m_h))
            return;
        if (!frIs({25}) && fail<V184>(m_fr))
            return;
    }
    if (b.M > 3 && fail<V188>(b.M))
        return;
    if (b.write_sh == 0 && fail<V189>())
        return;
    if (!oneOf(b.aspectratio, {2, 3}) && fail<V190>())
        return;
    if (m_w != 720 && fail<V191>(m_w))
        return;
}

void Check::dvhs()
{
    const mpeg_v_settings& b = s();
    const bool sd = b.level == 8;
    if (b.profile != 4 && fail<V192>())
        return;
    if (b.level > 8 && fail<V193>())
        return;
    if (sd && m_ntsc) {
        if (!oneOf(m_h, {480, 240}) && fail<V196>(m_h))
            return;
        if (!frIs({k2398, 24, k2997, 30}) && fail<V197>(m_fr))
            return;
    }
    if (sd && !m_ntsc) {
        if (!oneOf(m_h, {576, 288}) && fail<V194>(m_h))
            return;
        if (!frIs({25}) && fail<V195>(m_fr))
            return;
    }
    if (!sd && m_ntsc && !oneOf(m_h, {480, 720, 1080}) && fail<V199>(m_h))
        return;
    if (!sd && !m_ntsc && !oneOf(m_h, {576, 720, 1080}) && fail<V198>(m_h))
        return;
    if (b.chroma_format != 1 && fail<V200>())
        return;
    if (b.write_sh == 0 && fail<V201>())
        return;
    if (sd)
        dvhsSd();
    else
        dvhsHd();
}

void Check::dvhsSd()
{
    const int progSeq = s().prog_seq;
    if (m_fr < 25 && progSeq == 0 && fail<V222>(0))
        return;
    if (m_w == 640) {
        if (m_h != 480 && fail<V224>(m_w, m_h))
            return;
    } else if (m_w == 352) {
        if (m_ntsc && !oneOf(m_h, {480, 240}) && fail<V226>(352, m_h))
            return;
        if (!m_ntsc && !oneOf(m_h, {576, 288}) && fail<V225>(352, m_h))
            return;
        if (m_h < 480 && progSeq == 0 && fail<V227>(0))
            return;
    } else if (oneOf(m_w, {720, 704, 544, 480})) {
        if (!oneOf(m_h, {480, 576}) && fail<V223>(m_w, m_h))
            return;
    } else if (fail<V228>(m_w)) {
        return;
    }
}

void Check::dvhsHd()
{
    const mpeg_v_settings& b = s();
    const int aspect = b.aspectratio;
    const int progSeq = b.prog_seq;
    switch (m_w) {
    case 1440:
        if (m_ntsc) {
            if (m_h != 1080 && fail<V212>(1440, m_h))
                return;
            if (!frIs({k2997, 30}) && fail<V213>(m_fr))
                return;
        } else {
            if (m_h != 1080 && fail<V210>(1440, m_h))
                return;
            if (!frIs({25}) && fail<V211>(m_fr))
                return;
        }
        if (aspect != 3 && fail<V214>())
            return;
        if (progSeq != 0 && fail<V215>(progSeq))
            return;
        break;
    case 720:
        if (!oneOf(m_h, {480, 576}) && fail<V202>(720, m_h))
            return;
        if (!oneOf(aspect, {2, 3}) && fail<V203>())
            return;
        if (m_ntsc && !frIs({k5994}) && fail<V205>(m_fr))
            return;
        if (!m_ntsc && !frIs({50}) && fail<V204>(m_fr))
            return;
        if (progSeq == 0 && fail<V206>(0))
            return;
        break;
    case 1280:
        if (m_h != 720 && fail<V207>(1280, m_h))
            return;
        if (aspect != 3 && fail<V208>())
            return;
        if (progSeq == 0 && fail<V209>(0))
            return;
        break;
    case 1920:
        if (m_h != 1080 && fail<V216>(1920, m_h))
            return;
        if (m_ntsc && !frIs({k2398, 24, k2997, 30}) && fail<V218>(m_fr))
            return;
        if (!m_ntsc && !frIs({25}) && fail<V217>(m_fr))
            return;
        if (aspect != 3 && fail<V219>())
            return;
        if (m_fr < 25 && progSeq == 0 && fail<V220>(0))
            return;
        break;
    default:
        fail<V221>(m_w);
        break;
    }
}

void Check::atsc()
{
    const mpeg_v_settings& b = s();
    const int aspect = b.aspectratio;
    if (b.profile != 4 && fail<V229>(b.profile))
        return;
    if (m_ntsc && !oneOf(m_h, {480, 720, 1080}) && fail<V231>(m_h))
        return;
    if (!m_ntsc && !oneOf(m_h, {288, 576, 720, 1080}) && fail<V230>(m_h))
        return;
    const bool atscRate = frIs({k2398, 24, 25, k2997, 30});
    if ((m_h > 720 || m_w < 640) && !atscRate && fail<V232>(m_fr))
        return;
    const double r = rate();
    if ((b.video_type == 12 || !m_ntsc) && r > 38800000 && fail<V233>(trunc32(r), 38800000))
        return;
    if (b.video_type == 11 && m_ntsc && r > 19400000 && fail<V234>(trunc32(r), 19400000))
        return;
    if (b.chroma_format != 1 && fail<V235>())
        return;
    if (b.vbv_buffer_size > 488 && fail<V236>(b.vbv_buffer_size))
        return;
    if (b.write_sh == 0 && fail<V237>())
        return;

    bool progressive = false;
    switch (m_w) {
    case 352:
        if (!oneOf(m_h, {288, 576}) && fail<V238>(352, m_h))
            return;
        if (!oneOf(aspect, {2, 3}) && fail<V239>())
            return;
        progressive = m_h == 288;
        break;
    case 480:
    case 544:
    case 720:
        if (m_h != 576 && fail<V241>(m_w, m_h, "576"))
            return;
        if (!oneOf(aspect, {2, 3}) && fail<V239>())
            return;
        break;
    case 640:
    case 704:
        if (m_h != 480 && fail<V241>(m_w, m_h, "480"))
            return;
        if (m_w == 640 && !oneOf(aspect, {1, 2}) && fail<V242>())
            return;
        if (m_w == 704 && !oneOf(aspect, {2, 3}) && fail<V239>())
            return;
        progressive = !frIs({k2997, 30});
        break;
    case 1280:
        if (m_h != 720 && fail<V243>(1280, m_h))
            return;
        if (!oneOf(aspect, {1, 3}) && fail<V244>())
            return;
        progressive = true;
        break;
    case 1920:
        if (m_h != 1080 && fail<V245>(1920, m_h))
            return;
        if (!atscRate && fail<V246>(m_fr))
            return;
        if (!oneOf(aspect, {1, 3}) && fail<V244>())
            return;
        progressive = m_fr < 25;
        break;
    default:
        fail<V247>(m_w);
        return;
    }
    if (progressive && b.prog_seq == 0 && fail<V240>(0))
        return;
}

void Check::hdv1()
{
    const mpeg_v_settings& b = s();
    if (b.profile != 4 && fail<V260>("main"))
        return;
    bool checkM = true;
    if (m_w == 720) {
        if (b.level != 6 && fail<V261>("high1440."))
            return;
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
            if (frIs({25}) && b.N != 6 && fail<V271>(b.N, "6"))
                return;
            if (frIs({50}) && b.N != 12 && fail<V271>(b.N, "12"))
                return;
        }
    } else if (m_w == 1280) {
        if (m_h != 720 && fail<V263>(m_h, "720"))
            return;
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
    if (b.aspectratio != 3 && fail<V265>("16:9"))
        return;
    if (b.chroma_format != 1 && fail<V266>(b.chroma_format, "1 (4:2:0)"))
        return;
    if (b.prog_seq == 0 && fail<V267>(0, "1"))
        return;
    if (b.write_sh == 0 && fail<V268>())
        return;
    if (!m_cbr && fail<V269>())
        return;
}

void Check::hdv2()
{
    const mpeg_v_settings& b = s();
    if (b.profile != 4 && fail<V260>("main"))
        return;
    if (b.level != 6 && fail<V261>("high1440."))
        return;
    if (m_ntsc) {
        if (!frIs({k2398, k2997}) && fail<V278>(m_fr, "23.98 or 29.97 fps"))
            return;
        if (b.N > 18 && fail<V279>(b.N, "<= 18"))
            return;
    } else {
        if (!frIs({25}) && fail<V278>(m_fr, "25.0 fps"))
            return;
        if (b.N > 15 && fail<V279>(b.N, "<= 15"))
            return;
    }
    if (m_w != 1440 && fail<V280>(m_w, "1440"))
        return;
    if (m_h != 1080 && fail<V281>(m_h, "1080"))
        return;
    if (b.write_sh == 0 && fail<V268>())
        return;
    if (b.aspectratio != 3 && fail<V282>("16:9"))
        return;
    if (!m_cbr && fail<V283>())
        return;
    if (trunc32(b.bit_rate) != 25000000 && fail<V284>(trunc32(b.bit_rate), 25000000))
        return;
    if (b.prog_seq != 0 && fail<V285>(b.prog_seq, "0"))
        return;
    if (b.color_primaries != 1 && fail<V286>(b.color_primaries, "1"))
        return;
    if (b.transfer_characteristics != 1 && fail<V287>(b.transfer_characteristics, "1"))
        return;
    if (b.matrix_coefficients != 1 && fail<V288>(b.matrix_coefficients, "1"))
        return;
    if (b.write_sec != 0 && fail<V289>(b.write_sec, "0"))
        return;
}

void Check::d10()
{
    const mpeg_v_settings& b = s();
    if (b.profile != 7 && fail<V700>())
        return;
    if (b.level != 8 && fail<V701>())
        return;
    if (!frIs({25, k2997}) && fail<V702>(m_fr, 25.0, k2997))
        return;
    if (m_w != 720 && fail<V703>(m_w))
        return;
    const bool is25 = frIs({25});
    if (is25 && m_h != 608 && fail<V704>(m_h))
        return;
    if (!is25 && m_h != 512 && fail<V705>(m_h))
        return;
    if ((b.N != 1 || b.M != 1) && fail<V706>())
        return;
    if (b.chroma_format != 2 && fail<V707>(b.chroma_format))
        return;
    if (!m_cbr && fail<V708>())
        return;
    const int t = b.video_type;
    const int br = trunc32(b.bit_rate);
    if ((t == 20 || t == 28) && b.bit_rate != 25000000 && fail<V709>(br))
        return;
    if ((t == 21 || t == 29) && b.bit_rate != 30000000 && fail<V710>(br))
        return;
    if ((t == 22 || t == 30) && b.bit_rate != 40000000 && fail<V711>(br))
        return;
    if ((t == 23 || t == 31) && b.bit_rate != 50000000 && fail<V712>(br))
        return;
    if (b.dc_prec != 2 && fail<V713>(b.dc_prec))
        return;
    if (b.prog_seq != 0 && fail<V714>(b.prog_seq))
        return;
    if (b.prog_frame != 0 && fail<V715>(b.prog_frame))
        return;
    if (b.topfirst != 1 && fail<V716>(b.topfirst))
        return;
    if (b.repeatfirst != 0 && fail<V717>(b.repeatfirst))
        return;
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

void Check::cableLabs()
{
    const mpeg_v_settings& b = s();
    const bool hd = b.level == 4;
    const int br = trunc32(b.bit_rate);
    if (b.profile != 4 && fail<V400>())
        return;
    if (!oneOf(b.level, {8, 4}) && fail<V401>())
        return;
    if (hd) {
        if (b.aspectratio != 3 && fail<V402>())
            return;
        if (br > 18100000 && fail<V403>(br, 18100000))
            return;
        if (m_w != 1920 && fail<V404>(m_w))
            return;
    } else {
        if (b.aspectratio != 2 && fail<V405>())
            return;
        if (!m_cbr && fail<V406>())
            return;
        if (br > 3180000 && fail<V407>(br, 3180000))
            return;
        if (!oneOf(m_w, {528, 352}) && fail<V408>(m_w))
            return;
    }
    if (m_ntsc) {
        if (!frIs({k2997}) && fail<V412>(m_fr))
            return;
        if (!hd && m_h != 480 && fail<V414>(m_h))
            return;
        if (hd && m_h != 1080 && fail<V413>(m_h))
            return;
    } else {
        if (!frIs({25}) && fail<V409>(m_fr))
            return;
        if (!hd && m_h != 576 && fail<V411>(m_h))
            return;
        if (hd && m_h != 1080 && fail<V410>(m_h))
            return;
    }
    if (!oneOf(b.N, {15, 12}) && fail<V415>(b.N))
        return;
    if (b.M != 3 && fail<V416>(b.M))
        return;
    if (b.write_sh == 0 && fail<V417>())
        return;
    if (b.fieldpic == 1 && fail<V418>(b.fieldpic))
        return;
}

void Check::cableLabsHd()
{
    const mpeg_v_settings& b = s();
    const bool hd1 = b.video_type == 48;
    const char* name = hd1 ? "HD1" : "HD2";
    const int width = hd1 ? 1280 : 1920;
    const int height = hd1 ? 720 : 1080;
    const bool rateOk = hd1 ? frIs({50, k5994}) : frIs({25, k2997});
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

// The pulldown rule of HD DVD: 3:2 or 2:3 pulldown on 23.98 fps material.
void Check::hdDvdPulldown()
{
    const int pd = s().video_pulldown_flag;
    if (!oneOf(pd, {1, 2}) && fail<V511>("3:2", "2:3"))
        return;
    if (!frIs({k2398}) && fail<V512>("23.98"))
        return;
}

void Check::hdDvd()
{
    const mpeg_v_settings& b = s();
    const int aspect = b.aspectratio;
    const int dw = b.display_horizontal_size;
    const int pd = b.video_pulldown_flag;
    if (!oneOf(b.profile, {4, 5}) && fail<V500>())
        return;
    if (!oneOf(b.level, {4, 8}) && fail<V501>())
        return;
    switch (m_w) {
    case 720:
    case 704:
        if (!oneOf(m_h, {480, 576}) && fail<V508>(m_h))
            return;
        if (!oneOf(aspect, {3, 2}) && fail<V505>())
            return;
        if (dw == 540 && aspect != 2 && fail<V503>("4:3"))
            return;
        if (pd && m_h == 480) {
            if (!oneOf(pd, {1, 2, 4, 5}) && fail<V511>("3:2 (3:2p)", "2:3 (2:3p)"))
                return;
            if (!frIs({k2398}) && fail<V512>("23.98"))
                return;
        } else if (pd && m_h == 576) {
            if (!oneOf(pd, {6, 7}) && fail<V511>("2:2", "2:2p"))
                return;
            if (!frIs({25}) && fail<V512>("25.0"))
                return;
        } else if (!pd) {
            const bool ok = (m_h == 480 && frIs({k2997, k5994})) || (m_h == 576 && frIs({25, 50}));
            if (!ok && fail<V507>())
                return;
        }
        break;
    case 544:
    case 480:
        if (!oneOf(m_h, {480, 576}) && fail<V514>(m_h, "480", "576"))
            return;
        if (!oneOf(aspect, {3, 2}) && fail<V505>())
            return;
        if (((m_w == 544 && dw == 405) || (m_w == 480 && dw == 360)) && aspect != 2 &&
            fail<V503>("4:3"))
            return;
        if (pd && m_h != 480 && fail<V510>("'None'"))
            return;
        if (pd && m_h == 480) {
            hdDvdPulldown();
            if (m_stop)
                return;
        }
        if (!pd) {
            const bool ok = (m_h == 480 && frIs({k2997})) || (m_h == 576 && frIs({25}));
            if (!ok && fail<V507>())
                return;
        }
        break;
    case 352:
        if (!oneOf(m_h, {480, 576, 240, 288}) && fail<V515>(m_h, "240", "288", "480", "576"))
            return;
        if (!oneOf(aspect, {3, 2}) && fail<V505>())
            return;
        if (dw == 270 && aspect != 2 && fail<V503>("4:3"))
            return;
        if (pd && !oneOf(m_h, {480, 240}) && fail<V510>("'None'"))
            return;
        if (pd && oneOf(m_h, {480, 240})) {
            hdDvdPulldown();
            if (m_stop)
                return;
        }
        if (!pd) {
            const bool ok = (oneOf(m_h, {480, 240}) && frIs({k2997})) ||
                            (oneOf(m_h, {576, 288}) && frIs({25}));
            if (!ok && fail<V507>())
                return;
        }
        break;
    case 1440:
        if (m_h != 1080 && fail<V502>(m_h))
            return;
        if (dw == 1440 && aspect != 3 && fail<V503>("16:9"))
            return;
        if (dw == 1080 && aspect != 2 && fail<V503>("4:3"))
            return;
        if (pd) {
            hdDvdPulldown();
            if (m_stop)
                return;
        } else if (!frIs({k2997, 25}) && fail<V504>()) {
            return;
        }
        break;
    case 960:
        if (m_h != 1080 && fail<V502>(m_h))
            return;
        if (!oneOf(aspect, {3, 2}) && fail<V505>())
            return;
        if (dw == 960 && aspect != 3 && fail<V503>("16:9"))
            return;
        if (dw == 720 && aspect != 2 && fail<V503>("4:3"))
            return;
        if (pd && m_h == 1080) {
            hdDvdPulldown();
            if (m_stop)
                return;
        }
        if (!pd && !frIs({k2997, 25}) && fail<V504>())
            return;
        break;
    case 1280:
        if (!oneOf(m_h, {1080, 720}) && fail<V506>(m_h))
            return;
        if (dw == 1280 && aspect != 3 && fail<V503>("16:9"))
            return;
        if (dw == 960 && aspect != 2 && fail<V503>("4:3"))
            return;
        if (pd && m_h == 720) {
            if (frIs({k2398})) {
                if (!oneOf(pd, {4, 5}) && fail<V511>("3:2p", "2:3p"))
                    return;
            } else if (frIs({25})) {
                if (!oneOf(pd, {6, 7}) && fail<V511>("2:2p", "2:2p"))
                    return;
            } else if (fail<V513>("23.98", "25.0")) {
                return;
            }
        } else if (pd && m_h == 1080) {
            hdDvdPulldown();
            if (m_stop)
                return;
        } else if (!pd) {
            const bool ok = (m_h == 1080 && frIs({k2997, 25})) || (m_h == 720 && frIs({k5994, 50}));
            if (!ok && fail<V507>())
                return;
        }
        break;
    case 1920:
        if (m_h != 1080 && fail<V502>(m_h))
            return;
        if (dw == 1920 && aspect != 3 && fail<V503>("16:9"))
            return;
        if (dw == 1440 && aspect != 2 && fail<V503>("4:3"))
            return;
        if (pd) {
            hdDvdPulldown();
            if (m_stop)
                return;
        } else if (!frIs({k2997, 25}) && fail<V504>()) {
            return;
        }
        break;
    default:
        fail<V509>(m_w);
        break;
    }
}

void Check::bluRay()
{
    const mpeg_v_settings& b = s();
    const int aspect = b.aspectratio;
    const int dw = b.display_horizontal_size;
    const int cp = b.color_primaries;
    const int tc = b.transfer_characteristics;
    const int mc = b.matrix_coefficients;
    if (b.profile != 4 && fail<V800>())
        return;
    if (!oneOf(b.level, {4, 8}) && fail<V801>())
        return;
    const double gop = std::ceil(m_fr);
    if (gop < b.N && fail<V813>(trunc32(gop)))
        return;
    switch (m_w) {
    case 1440:
    case 1920:
        if (m_h != 1080 && fail<V802>(m_h))
            return;
        if (oneOf(dw, {1920, 1440}) && !oneOf(aspect, {1, 3}) && fail<V805>("16:9"))
            return;
        if (cp != 1 && fail<V810>(1))
            return;
        if (tc != 1 && fail<V811>(1))
            return;
        if (mc != 1 && fail<V812>(1))
            return;
        if (b.prog_seq == 0) {
            if (!frIs({25, k2997}) && fail<V820I>(m_fr, "25.0 or 29.97 fps"))
                return;
        } else if (!frIs({k2398, 24}) && fail<V820P>(m_fr, "23.98 or 24.0 fps")) {
            return;
        }
        break;
    case 1280:
        if (m_h != 720 && fail<V803>(m_h))
            return;
        if (!oneOf(aspect, {1, 3}) && fail<V805>("16:9"))
            return;
        if (cp != 1 && fail<V810_1280>(1))
            return;
        if (tc != 1 && fail<V811>(1))
            return;
        if (mc != 1 && fail<V812>(1))
            return;
        if (b.prog_seq == 1) {
            if (!frIs({k2398, 24, 50, k5994}) &&
                fail<V820P>(m_fr, "23.98, 24.0, 50.0 or 59.94 fps"))
                return;
        } else if (fail<V821>(b.prog_seq, 1)) {
            return;
        }
        break;
    case 720: {
        if (!oneOf(m_h, {480, 576}) && fail<V804>(m_h))
            return;
        if (!oneOf(aspect, {3, 2}) && fail<V806>())
            return;
        if (m_h == 480 || m_h == 576) {
            const int want = m_h == 480 ? 6 : 5;
            if (cp != want && fail<V810>(want))
                return;
            if (tc != want && fail<V811>(want))
                return;
            if (mc != want && fail<V812>(want))
                return;
        }
        if (b.prog_seq) {
            if (fail<V821>(b.prog_seq, 0))
                return;
        } else if (!frIs({25, k2997}) && fail<V820I>(m_fr, "25.0 or 29.97 fps")) {
            return;
        }
        break;
    }
    default:
        fail<V809>(m_w);
        break;
    }
}

// At most 3 for M, and at most k + 1 P or I pictures per GOP beyond the first. A P-frame
// distance below 1 has no valid GOP either (and is never divided by). False when the
// check stops.
bool Check::xdcamGopOk(int k)
{
    const int N = s().N;
    const int M = s().M;
    if ((M > 3 || M < 1 || N / M - 1 > k) &&
        fail<V613>(N, M, sat32(int64_t{k + 1} * M), std::min(M, 3)))
        return false;
    return true;
}

void Check::xdcam()
{
    const mpeg_v_settings& b = s();
    const int t = b.video_type;
    const bool lines1080 = t >= 32 && t <= 34;
    if (b.profile != 4 && fail<V600>("main"))
        return;
    if (!oneOf(b.level, {4, 6}) && fail<V601>("high or high1440"))
        return;
    const int vbv = b.level == 4 ? 597 : 448;
    if (b.vbv_buffer_size != vbv && fail<V602>(vbv))
        return;
    if (b.chroma_format != 1 && fail<V614>("4:2:0"))
        return;
    if (b.aspectratio != 3 && fail<V630>("16:9"))
        return;
    if (m_w != 1440 && fail<V603>(m_w))
        return;
    if (b.display_horizontal_size != 1440 && fail<V604>(b.display_horizontal_size))
        return;
    if (!frIs({k2398, 25, k2997}) && fail<V606>(m_fr, k2398, 25.0, k2997))
        return;
    if (lines1080) {
        if (m_h != 1080 && fail<V607>(m_h))
            return;
        if (b.display_vertical_size != 1080 && fail<V608>(b.display_vertical_size))
            return;
        if (b.prog_seq != b.prog_frame && fail<V612>(b.prog_seq, b.prog_frame))
            return;
    } else {
        if (m_h != 540 && fail<V610>(m_h))
            return;
        if (b.display_vertical_size != 540 && fail<V611>(b.display_vertical_size))
            return;
        if (b.prog_seq != 1 && fail<V612>(b.prog_seq, 1))
            return;
    }
    if (b.topfirst == b.prog_seq && fail<V609>(b.topfirst, b.topfirst == 0 ? 1 : 0))
        return;
    const int k = m_h == 720 ? 3 : 4;
    if (!xdcamGopOk(k))
        return;
    if ((t == 32 || t == 35) && !m_cbr && fail<V615>())
        return;
    if (oneOf(t, {33, 34, 36, 37}) && m_cbr && fail<V616>())
        return;
    if (t == 32 && b.bit_rate != 25000000 && fail<V617>(trunc32(b.bit_rate)))
        return;
    if ((t == 33 || t == 37) && b.max_bit_rate != 17500000 && fail<V619>(trunc32(b.max_bit_rate)))
        return;
    if (t == 34 && b.max_bit_rate != 35000000 && fail<V620>(trunc32(b.max_bit_rate)))
        return;
    if (t == 35 && b.bit_rate != 12500000 && fail<V618>(trunc32(b.bit_rate)))
        return;
    if (t == 36 && b.max_bit_rate != 8750000 && fail<V621>(trunc32(b.max_bit_rate)))
        return;
}

void Check::xdcamHd()
{
    const mpeg_v_settings& b = s();
    const int t = b.video_type;
    const bool is422 = oneOf(t, {39, 40, 46});
    if (is422 && b.profile != 7 && fail<V600>("4:2:2"))
        return;
    if (!is422 && b.profile != 4 && fail<V600>("main"))
        return;
    if ((is422 || oneOf(t, {38, 41, 43})) && b.level != 4 && fail<V601>("high"))
        return;
    if (t == 42 && b.level != 6 && fail<V601>("high1440"))
        return;
    const int vbv = is422 ? 1088 : (t == 42 ? 448 : 597);
    if (b.vbv_buffer_size != vbv && fail<V602>(vbv))
        return;
    if (is422 && b.chroma_format != 2 && fail<V614>("4:2:2"))
        return;
    if (b.aspectratio != 3 && fail<V630>("16:9"))
        return;
    if ((t == 38 || t == 40) && !frIs({50, k5994}) && fail<V605>(m_fr, "50.0 or 59.94 fps"))
        return;
    if (t == 43 && !frIs({k2398, 25, k2997, 50, k5994}) &&
        fail<V605>(m_fr, "23.98, 25.0, 29.97, 50.0 or 59.94 fps"))
        return;
    if (oneOf(t, {39, 41, 42, 46}) && !frIs({k2398, 25, k2997}) &&
        fail<V606>(m_fr, k2398, 25.0, k2997))
        return;
    if (oneOf(t, {38, 40, 43, 46}) && b.prog_seq != 1 && fail<V612>(b.prog_seq, 1))
        return;
    if (oneOf(t, {39, 41, 42}) && b.prog_seq != b.prog_frame &&
        fail<V612>(b.prog_seq, b.prog_frame))
        return;
    if (b.topfirst == b.prog_seq && fail<V609>(b.topfirst, b.topfirst == 0 ? 1 : 0))
        return;
    int k;
    if (t >= 41 && t <= 43)
        k = frIs({50, k5994}) ? 11 : 5;
    else
        k = m_h == 720 ? 3 : 4;
    if (!xdcamGopOk(k))
        return;
}

} // namespace

bool sameFrameRate(double a, double b)
{
    return trunc64(a * 100.0) == trunc64(b * 100.0);
}

bool isMpeg2CheckType(int videoType)
{
    return videoType >= 2 && videoType != 13 && videoType != 15;
}

const Mp2vProfileLevel& profileLevelLimits(int profile, int level)
{
    const int64_t index = int64_t{profile} * 4 + (int64_t{level} - 4) / 2;
    if (index < 4 || index > 31)
        return kUndefined;
    return kProfileLevel[index - 4];
}

const Mp2vRuleText* mp2vCheckRules(int* count)
{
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
    Check check(printer, options);
    if (!settings) {
        check.nullBlock();
        return 2;
    }
    return check.run(*settings);
}
