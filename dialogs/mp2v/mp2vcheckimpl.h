#pragma once
// Inside of the built-in MPEG-1/2 settings check, shared by its files:
//   mp2vcheck.cpp           the entry points, the order of the checks, the row runner
//   mp2vchecklimits.cpp     the limits of the standard (ranges, sizes, profile and level,
//                           MPEG-1, picture structure)
//   mp2vcheckdisc.cpp       disc formats (VideoCD, SuperVCD, DVD, HD DVD, Blu-ray)
//   mp2vcheckbroadcast.cpp  broadcast and studio formats (DVB, ATSC, CableLabs, D10)
//   mp2vcheckcamera.cpp     camera and tape formats (MicroMV, D-VHS, HDV, XDCAM)
//
// A target format is mostly a table of allowed rows: what a row reads (Field), when it
// applies (When, and optionally only at some values of another field), what it allows
// (Test and a set of values) and which rule fails with which message arguments (Shows).
// The rows run in table order, so their messages come in that order. Each table is
// checked at compile time: a rule's printf format must match what the row shows. What
// does not fit a row (values computed from several fields, messages with arguments of
// their own) stays code beside the table, as fail<Rule>(...) calls, checked the same way.
//
// Every check returns (or reports through m_stop) as soon as a rule fails, unless the
// caller asked for every failing rule (MP2V_CHECK_ALL_RULES).

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "kxblocks/mp2muxer_settings.h"
#include "kxdlg/textformat.h"
#include "mp2vcheck.h"

namespace mp2vcheck {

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

inline constexpr RuleInfo kRules[] = {
#define MP2V_RULE(id, code, text) {#id, text, code},
#include "mp2vcheckrules.def"
#undef MP2V_RULE
};

constexpr const RuleInfo& info(Rule r)
{
    return kRules[static_cast<size_t>(r)];
}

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
        const char kind = (*f == 'd') ? 'd' : (*f == 'f') ? 'f'
                                          : (*f == 's')   ? 's'
                                                          : '?';
        if (kind == '?' || *kinds != kind)
            return false;
        ++kinds;
    }
    return *kinds == '\0';
}

// Whether every rule's format takes the arguments A, for rules chosen at run time.
template <class... A, size_t N>
constexpr bool allTake(const Rule (&rules)[N])
{
    for (Rule r : rules) {
        if (!formatMatches(info(r).text, ArgKinds<A...>::value))
            return false;
    }
    return true;
}

// --- numbers --------------------------------------------------------------------------

// A double truncated toward zero, held at the integer limits (NaN gives 0).
int trunc32(double v);
int64_t trunc64(double v);
int sat32(int64_t v);
// A frame rate in hundredths of a frame per second, truncated.
int hundredths(double fps);
// Largest search range an f_code allows: (4 << f_code) - 1, codes held at 0..40.
int64_t rangeForFcode(int fcode);

inline bool oneOf(int v, std::initializer_list<int> set)
{
    for (int x : set) {
        if (x == v)
            return true;
    }
    return false;
}

inline constexpr double k2398 = 24000.0 / 1001.0;
inline constexpr double k2997 = 30000.0 / 1001.0;
inline constexpr double k5994 = 60000.0 / 1001.0;

// Video types the multiplex type codes do not name.
enum VideoType : int {
    VIDEO_D10_FIRST = 20, // D10 at 25, 30, 40 and 50 Mbit/s: 20 .. 23 and 28 .. 31
    VIDEO_D10_LAST = 23,
    VIDEO_D10_ALT_FIRST = 28,
    VIDEO_D10_ALT_LAST = 31,
    VIDEO_XDCAM_FIRST = 32, // XDCAM HD 1440 wide: 32 .. 34 at 1080 lines, 35 .. 37 at 540
    VIDEO_XDCAM_LAST = 37,
    VIDEO_XDCAM_HD_FIRST = 38, // XDCAM HD 4:2:0 and 4:2:2: 38 .. 43 and 46
    VIDEO_XDCAM_HD_LAST = 43,
    VIDEO_XDCAM_HD_422_ALT = 46,
    VIDEO_CABLELABS_HD1 = 48,
    VIDEO_CABLELABS_HD2 = 49,
};

// --- rows of allowed values -------------------------------------------------------------

// What a row reads: a field of the block or what the check derived from it.
enum class Field : uint8_t {
    Width,     // def_horizontal_size
    Height,    // def_vertical_size
    Rate,      // the frame rate the check works with (compared in hundredths)
    LimitRate, // bit_rate under constant bit rate, else max_bit_rate
    BitRate,
    WholeBitRate, // bit_rate truncated to a whole number
    MaxBitRate,
    Cbr, // 1 under constant bit rate
    N,
    M,
    Profile,
    Level,
    Aspect,
    Chroma,
    ProgSeq,
    ProgFrame,
    TopFirst,
    FieldPic,
    RepeatFirst,
    WriteSh,
    WriteSec,
    SvcdUserBlocks,
    Vbv,
    DcPrec,
    DisplayWidth,
    DisplayHeight,
    Primaries,
    Transfer,
    Matrix,
    VideoType,
    System, // the frame class: SYSTEM_NTSC, SYSTEM_PAL or SYSTEM_INVALID
};

// Values of Field::System.
inline constexpr double SYSTEM_NTSC = 0;
inline constexpr double SYSTEM_PAL = 1;
inline constexpr double SYSTEM_INVALID = 2;

// When a row applies: every bit set must hold.
enum When : uint8_t {
    ALWAYS = 0,
    WHEN_NTSC = 0x1, // the check's frame class is NTSC
    WHEN_PAL = 0x2,  // PAL, or a frame rate no NTSC class takes
    WHEN_CBR = 0x4,
    WHEN_VBR = 0x8,
    WHEN_SDE = 0x10,        // the sequence display extension is written
    WHEN_MAIN_LEVEL = 0x20, // level 8 (main) or a lower one (a higher code)
};

// What a row allows.
enum class Test : uint8_t {
    OneOf,   // one of the values
    NoneOf,  // none of the values
    AtMost,  // not above the first value
    Between, // not below the first value nor above the second
};

// What the row's message shows.
enum class Shows : uint8_t {
    Nothing,
    Rate,            // the frame rate the check works with
    Value,           // the value read (a rate as %f, anything else as %d)
    ValueLimit,      // the value and the first allowed value
    ValueRange,      // the value and the first two allowed values
    Limit,           // the first allowed value
    WidthHeight,     // the picture's width and height
    WidthHeightText, // the picture's width and height and the row's text
    Text,            // the row's text
    ValueText,       // the value and the row's text
};

// Up to ten values of a row.
struct Values {
    double v[10]{};
    int n = 0;
    constexpr Values() = default;
    constexpr Values(std::initializer_list<double> list)
    {
        for (double x : list)
            v[n++] = x;
    }
};

struct Allowed {
    uint8_t when = ALWAYS;
    Field field = Field::Width;
    Test test = Test::OneOf;
    Values values;
    Rule rule{};
    Shows shows = Shows::Nothing;
    const char* text = nullptr;
    // When set, the row applies only while this field holds one of whereValues (none of
    // them with whereNot).
    bool where = false;
    bool whereNot = false;
    Field whereField = Field::Width;
    Values whereValues;
    // When not empty, the row applies only at these picture widths.
    Values widths;
};

constexpr Allowed row(Test t, Field f, Values values, Rule r, Shows s, const char* text)
{
    Allowed a;
    a.test = t;
    a.field = f;
    a.values = values;
    a.rule = r;
    a.shows = s;
    a.text = text;
    return a;
}
constexpr Allowed is(Field f, Values allowed, Rule r, Shows s = Shows::Nothing,
                     const char* text = nullptr)
{
    return row(Test::OneOf, f, allowed, r, s, text);
}
constexpr Allowed isNot(Field f, Values refused, Rule r, Shows s = Shows::Nothing,
                        const char* text = nullptr)
{
    return row(Test::NoneOf, f, refused, r, s, text);
}
constexpr Allowed atMost(Field f, double limit, Rule r, Shows s = Shows::Value,
                         const char* text = nullptr)
{
    return row(Test::AtMost, f, {limit}, r, s, text);
}
constexpr Allowed between(Field f, double low, double high, Rule r,
                          Shows s = Shows::ValueRange)
{
    return row(Test::Between, f, {low, high}, r, s, nullptr);
}
constexpr Allowed when(uint8_t w, Allowed a)
{
    a.when = static_cast<uint8_t>(a.when | w);
    return a;
}
constexpr Allowed ntsc(Allowed a) { return when(WHEN_NTSC, a); }
constexpr Allowed pal(Allowed a) { return when(WHEN_PAL, a); }
constexpr Allowed cbr(Allowed a) { return when(WHEN_CBR, a); }
constexpr Allowed vbr(Allowed a) { return when(WHEN_VBR, a); }
constexpr Allowed sde(Allowed a) { return when(WHEN_SDE, a); }
// The row applies only while field f holds one of the values.
constexpr Allowed at(Field f, Values values, Allowed a)
{
    a.where = true;
    a.whereField = f;
    a.whereValues = values;
    return a;
}
// The row applies only while field f holds none of the values.
constexpr Allowed unless(Field f, Values values, Allowed a)
{
    a = at(f, values, a);
    a.whereNot = true;
    return a;
}
constexpr Allowed atWidth(Values widths, Allowed a)
{
    a.widths = widths;
    return a;
}

// The printf argument kinds of what a row shows.
constexpr const char* shownKinds(const Allowed& a)
{
    const bool rate = a.field == Field::Rate;
    switch (a.shows) {
    case Shows::Nothing: return "";
    case Shows::Rate: return "f";
    case Shows::Value: return rate ? "f" : "d";
    case Shows::ValueLimit: return rate ? "fd" : "dd";
    case Shows::ValueRange: return rate ? "fdd" : "ddd";
    case Shows::Limit: return "d";
    case Shows::WidthHeight: return "dd";
    case Shows::WidthHeightText: return "dds";
    case Shows::Text: return "s";
    case Shows::ValueText: return rate ? "fs" : "ds";
    }
    return "?";
}

// Whether every row's message takes what the row shows, and every row that shows a text
// has one; used in a static_assert beside each table.
template <size_t N>
constexpr bool rowsMatch(const Allowed (&rows)[N])
{
    for (const Allowed& a : rows) {
        if (!formatMatches(info(a.rule).text, shownKinds(a)))
            return false;
        const bool needsText = a.shows == Shows::Text || a.shows == Shows::ValueText ||
                               a.shows == Shows::WidthHeightText;
        if (needsText != (a.text != nullptr))
            return false;
        const int needed = a.test == Test::Between ? 2 : 1;
        if (a.values.n < needed)
            return false;
    }
    return true;
}

// Short names for the tables of the format files.
using enum Rule;
using F = Field;
using S = Shows;

// --- the check ------------------------------------------------------------------------

enum class FrameClass { Ntsc,
                        Pal,
                        Invalid };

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
        return report(R, args...);
    }
    // The same for a rule known at run time; only rows checked by rowsMatch call it.
    template <class... A>
    bool report(Rule r, A... args)
    {
        m_printer(info(r).text, args...);
        if (!m_code)
            m_code = info(r).code;
        if (!(m_options & MP2V_CHECK_ALL_RULES))
            m_stop = true;
        return m_stop;
    }

    // Runs the rows in order; false when the check stops.
    template <size_t N>
    bool rows(const Allowed (&table)[N])
    {
        return rows(table, N);
    }
    bool rows(const Allowed* table, size_t count);
    bool allows(const Allowed& a, double v) const;
    bool applies(const Allowed& a) const;
    bool failRow(const Allowed& a, double v);
    double value(Field f) const;

    bool frIs(std::initializer_list<double> rates) const;
    // The rate that limits apply to: bit_rate under constant bit rate, else max_bit_rate.
    double rate() const { return m_cbr ? s().bit_rate : s().max_bit_rate; }
    int entries() const;
    const mpeg_v_settings& s() const { return *m_s; }

    // The limits of the standard (mp2vchecklimits.cpp).
    void structure();
    void ranges();
    void motionRanges();
    void sizes();
    void mpeg2ProfileLevel();
    void mpeg1Rules();
    void constrained(int constrparms);
    void pictureStructure();
    void typeRules();

    // Disc formats (mp2vcheckdisc.cpp).
    void vcd();
    void svcd();
    void dvdMpeg2();
    void dvdMpeg1();
    void hdDvd();
    void hdDvdSd(bool small);
    void hdDvdHd();
    void hdDvdPulldown();
    void bluRay();

    // Broadcast and studio formats (mp2vcheckbroadcast.cpp).
    void dvb();
    void atsc();
    void cableLabs();
    void cableLabsHd();
    void d10();

    // Camera and tape formats (mp2vcheckcamera.cpp).
    void microMv();
    void dvhs();
    void dvhsSd();
    void dvhsHd();
    void hdv1();
    void hdv2();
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

} // namespace mp2vcheck
