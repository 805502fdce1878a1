// Ratios, frame rates, bitrates and media time.

#include "kxplugcore/kxtypes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "kxplugcore/any.h"

namespace {

using i128 = __int128;

// floor(a / b) for b > 0.
i128 floorDiv(i128 a, i128 b)
{
    // Division in C++ truncates toward zero, so a negative inexact quotient is one too high: -7 /
    // 2 gives -3 with a remainder, corrected to -4.
    i128 q = a / b;
    if ((a % b) != 0 && a < 0)
        --q;
    return q;
}

// a / b rounded to nearest (halves away from zero), b > 0.
i128 roundDiv(i128 a, i128 b)
{
    // Doubling both sides adds the half without losing it when b is odd: 7 / 3 becomes 17 / 6 = 2,
    // and 5 / 2 becomes 12 / 4 = 3. Negative values are mirrored, so -5 / 2 gives -3.
    return a >= 0 ? (a * 2 + b) / (b * 2) : -((-a * 2 + b) / (b * 2));
}

// Saturates instead of wrapping, so a time too large to store stays at the far end with its sign
// intact.
int64_t clampToInt64(i128 v)
{
    if (v > static_cast<i128>(INT64_MAX))
        return INT64_MAX;
    if (v < static_cast<i128>(INT64_MIN))
        return INT64_MIN;
    return static_cast<int64_t>(v);
}

// Converts a count in units of 1/timescale seconds into ticks.
int64_t toTicks(i128 value, int64_t timescale)
{
    // Also protects roundDiv, which needs a positive divisor.
    if (timescale <= 0)
        return 0;
    if (timescale == MediaTime::TicksPerSecond)
        return clampToInt64(value);
    // The product is formed in 128 bits, as a large 64-bit count times the tick rate would
    // overflow.
    return clampToInt64(roundDiv(value * MediaTime::TicksPerSecond, timescale));
}

// False for infinities, NaN and magnitudes from 1e15 up, as well as for fractions.
bool isWhole(double x) { return std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 1e15; }

} // namespace

// ---------------------------------------------------------------------------------------
// KxRatio

KxRatio& KxRatio::reduce()
{
    // A zero denominator is left untouched, and zero becomes 0/1. Otherwise the sign moves to the
    // numerator: 6/-4 becomes -3/2.
    if (den == 0)
        return *this;
    if (num == 0) {
        den = 1;
        return *this;
    }
    // Worked in 64 bits because negating INT_MIN does not fit an int.
    int64_t n = num, d = den;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    const int64_t g = std::gcd(n < 0 ? -n : n, d);
    n /= g;
    d /= g;
    // If the normalized form does not fit, the ratio keeps its old values: INT_MIN/-1 would become
    // 2147483648/1, so it stays as it was.
    if (n >= INT_MIN && n <= INT_MAX && d <= INT_MAX) {
        num = static_cast<int>(n);
        den = static_cast<int>(d);
    }
    return *this;
}

// Finds a close fraction with a denominator of at most maxDen. Non-finite input or a limit below 1
// gives 0/1, and magnitudes beyond int saturate at INT_MAX/1 with the sign kept.
KxRatio KxRatio::fromDouble(double x, int maxDen)
{
    if (!std::isfinite(x) || maxDen < 1)
        return KxRatio(0, 1);
    const bool negative = x < 0;
    x = std::fabs(x);
    if (x >= static_cast<double>(INT_MAX))
        return KxRatio(negative ? -INT_MAX : INT_MAX, 1);

    // Continued fraction expansion; the last step may be a semiconvergent so that the
    // denominator limit is met with the closest fraction possible.
    int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    // p1/q1 is the latest convergent and p0/q0 the one before it; r is what remains to be
    // expanded. For 3.14159265 the convergents run 3/1, 22/7, 333/106.
    double r = x;
    for (int iter = 0; iter < 64; ++iter) {
        const double af = std::floor(r);
        // The reciprocal of a tiny rounding remainder can be huge; the convergent already found is
        // then good enough.
        if (af > static_cast<double>(INT_MAX))
            break;
        const int64_t a = static_cast<int64_t>(af);
        const int64_t p2 = a * p1 + p0;
        const int64_t q2 = a * q1 + q0;
        if (q2 > maxDen || p2 > INT_MAX) {
            // Takes the largest partial step within the limits. For 3.14159265 and maxDen 100,
            // 333/106 is too big, so k = (100 - 1) / 7 = 14 gives 311/99.
            int64_t k = q1 > 0 ? (maxDen - q0) / q1 : a;
            // p1 is still 0 after the first step when x is below 1, so it cannot be divided by
            // then.
            if (p1 > 0)
                k = std::min<int64_t>(k, (INT_MAX - p0) / p1);
            const int64_t ps = k * p1 + p0;
            const int64_t qs = k * q1 + q0;
            // A partial step can be worse than the convergent before it, so it must prove closer:
            // 311/99 beats 22/7, but for 0.0001 with maxDen 1000 the 1/1000 loses to 0/1.
            if (qs > 0 && (q1 == 0 || std::fabs(static_cast<double>(ps) / qs - x) <
                                          std::fabs(static_cast<double>(p1) / q1 - x))) {
                p1 = ps;
                q1 = qs;
            }
            break;
        }
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        const double frac = r - af;
        // Stops on an exact hit, which also keeps the reciprocal below from dividing by zero.
        if (frac <= 0.0 || static_cast<double>(p1) / static_cast<double>(q1) == x)
            break;
        r = 1.0 / frac;
    }
    if (q1 == 0)
        return KxRatio(0, 1);
    KxRatio res(static_cast<int>(negative ? -p1 : p1), static_cast<int>(q1));
    return res.reduce();
}

// ---------------------------------------------------------------------------------------
// KxFramerate

KxFramerate::KxFramerate(int num, int den, int fieldOrder, bool dropFrame)
    : m_num(num), m_den(den), m_fieldOrder(fieldOrder), m_dropFrame(dropFrame)
{
}

KxFramerate::KxFramerate(double fps, int fieldOrder, bool dropFrame, int /*reserved*/)
    : m_fieldOrder(fieldOrder), m_dropFrame(dropFrame)
{
    setRate(fps);
}

// Turns a decimal rate into an exact fraction by trying whole rates, then the 1000/1001 family,
// then a general approximation. Zero, negative and non-finite rates become 0/1.
void KxFramerate::setRate(double fps)
{
    if (!std::isfinite(fps) || fps <= 0.0) {
        m_num = 0;
        m_den = 1;
        return;
    }
    const double whole = std::round(fps);
    if (std::fabs(fps - whole) < 0.0005 && whole <= INT_MAX) {
        m_num = static_cast<int>(whole);
        m_den = 1;
        return;
    }
    // 23.976, 29.97, 59.94, 47.952, 119.88 ... are n * 1000/1001 for a whole n.
    const double n = std::round(fps * 1.001);
    // For 29.97, n is 30 and 30000/1001 = 29.97003 lies within the tolerance. For 12.5, n is 13
    // and 13000/1001 = 12.987 does not, so it falls through and becomes 25/2.
    if (n >= 1 && n * 1000 <= INT_MAX && std::fabs(fps - n * 1000.0 / 1001.0) < 0.005) {
        m_num = static_cast<int>(n) * 1000;
        m_den = 1001;
        return;
    }
    const KxRatio r = KxRatio::fromDouble(fps, 1000);
    m_num = r.num;
    m_den = r.den > 0 ? r.den : 1;
}

// Cross-multiplies in 64 bits, so unreduced fractions compare exactly: 60000/2002 equals
// 30000/1001. A 0/0 rate would match anything, hence the denominator checks in the callers.
static bool sameRate(int n1, int d1, int n2, int d2)
{
    return static_cast<int64_t>(n1) * d2 == static_cast<int64_t>(n2) * d1;
}

bool KxFramerate::is29p() const
{
    return !isInterlaced() && m_den != 0 && sameRate(m_num, m_den, 30000, 1001);
}

bool KxFramerate::is59i() const
{
    // The stored rate counts frames, not fields: 59.94 fields per second are 30000/1001 frames.
    return isInterlaced() && m_den != 0 && sameRate(m_num, m_den, 30000, 1001);
}

// Field order is not considered, so interlaced and progressive 25 both match.
bool KxFramerate::is25() const { return m_den != 0 && sameRate(m_num, m_den, 25, 1); }

// Top field first 30000/1001 with drop frame and both flags set reads "29.970i fps DF"; a
// progressive rate gets no scan mark.
std::string KxFramerate::desc(bool withFieldOrder, bool withDropFrame) const
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", fps());
    std::string out = buf;
    if (withFieldOrder) {
        if (m_fieldOrder == TopFirst)
            out += "i";
        else if (m_fieldOrder == BottomFirst)
            out += "i (bottom field first)";
    }
    out += " fps";
    if (withDropFrame && m_dropFrame)
        out += " DF";
    return out;
}

// Returns the index of the first match, or -1. Drop frame is not compared, and field order is
// checked only against Framerate items, since a plain number carries none.
int KxFramerate::findInVector(const AnyVector& rates, bool matchFieldOrder, bool approximate) const
{
    const double mine = fps();
    for (int i = 0; i < rates.size(); ++i) {
        const Any& item = rates.at(i);
        bool equal = false;
        if (item.type() == Any::Framerate) {
            const KxFramerate& fr = item.asFramerate();
            if (matchFieldOrder && fr.interlaced() != m_fieldOrder)
                continue;
            equal = approximate ? std::fabs(fr.fps() - mine) < 0.001
                                : (fr.m_den != 0 && m_den != 0 &&
                                   sameRate(fr.m_num, fr.m_den, m_num, m_den));
        } else if (item.isNumber()) {
            const double v = item.asDouble();
            // An exact comparison misses a listed 29.97 for a 30000/1001 rate; the approximate one
            // accepts the 0.00003 difference yet still keeps 23.976 and 24 apart.
            equal = approximate ? std::fabs(v - mine) < 0.001 : v == mine;
        }
        if (equal)
            return i;
    }
    return -1;
}

bool KxFramerate::operator==(const KxFramerate& o) const
{
    // With a zero denominator cross-multiplying says nothing useful, so the raw numbers are
    // compared instead.
    const bool rateEqual = (m_den == 0 || o.m_den == 0)
                               ? (m_num == o.m_num && m_den == o.m_den)
                               : sameRate(m_num, m_den, o.m_num, o.m_den);
    return rateEqual && m_fieldOrder == o.m_fieldOrder && m_dropFrame == o.m_dropFrame;
}

// ---------------------------------------------------------------------------------------
// KxBitrate

static std::string kbps(int32_t bps)
{
    char buf[48];
    // Whole kilobits print without decimals: 128000 gives "128 kbps", 1500 gives "1.50 kbps".
    if (bps % 1000 == 0)
        std::snprintf(buf, sizeof buf, "%d kbps", bps / 1000);
    else
        std::snprintf(buf, sizeof buf, "%.2f kbps", bps / 1000.0);
    return buf;
}

// The bitrate modes print `target`, in bits per second, while the quantizer and quality modes
// print `value`. A mode without a case shows its raw fields.
std::string KxBitrate::desc() const
{
    char buf[64];
    switch (mode) {
    case Disabled: return "none";
    case Constant: return "CBR " + kbps(target);
    case Variable: {
        std::string out = "VBR " + kbps(target);
        if (max > 0 && value != 255)
            out += ", max " + kbps(max);
        return out;
    }
    case ConstantQuantizer:
        std::snprintf(buf, sizeof buf, "Constant quantizer %d", value);
        return buf;
    case StrictCQT:
        std::snprintf(buf, sizeof buf, "Strict CQT %d", value);
        return buf;
    case ConstantQuality:
        std::snprintf(buf, sizeof buf, "Constant quality %d", value);
        return buf;
    default:
        std::snprintf(buf, sizeof buf, "mode %d, %d, %d, max %d, target %d", mode, value, reserved,
                      max, target);
        return buf;
    }
}

// ---------------------------------------------------------------------------------------
// MediaTime

MediaTime::MediaTime(int64_t value, int64_t timescale) : m_ticks(toTicks(value, timescale)) {}

MediaTime::MediaTime(double seconds, int64_t timescale)
{
    if (!std::isfinite(seconds) || timescale <= 0) {
        m_ticks = 0;
        return;
    }
    // Rounds to whole units of the timescale before converting to ticks, so the time lies on that
    // grid: 0.04 s at timescale 90 is 3.6 units, stored as 4/90 s.
    const long double v = std::round(static_cast<long double>(seconds) * timescale);
    // Converting a floating value outside the 64-bit range to an integer is undefined, so the
    // limit sits just under 2^63, about 9.22e18.
    if (v >= 9.2e18L || v <= -9.2e18L)
        m_ticks = v > 0 ? INT64_MAX : INT64_MIN;
    else
        m_ticks = toTicks(static_cast<int64_t>(v), timescale);
}

MediaTime::MediaTime(int64_t position, const KxFramerate& rate, int64_t timescale)
{
    if (!rate.isValid() || timescale <= 0) {
        m_ticks = 0;
        return;
    }
    // The frame start is rounded to the timescale first and to ticks second. Frame 1 at 30000/1001
    // with timescale 1000 is 33.37 units, stored as 33 ms.
    const i128 v = roundDiv(static_cast<i128>(position) * rate.den() * timescale, rate.num());
    m_ticks = toTicks(v, timescale);
}

MediaTime::MediaTime(int64_t position, double rate, int64_t timescale)
{
    // Written as a negated comparison so that NaN is refused too.
    if (!(rate > 0.0) || !std::isfinite(rate) || timescale <= 0) {
        m_ticks = 0;
        return;
    }
    if (isWhole(rate)) {
        *this = MediaTime(position, KxFramerate(static_cast<int>(rate), 1), timescale);
        return;
    }
    const KxFramerate fr(rate);
    // The fraction is used only if it reproduces the given rate. 30000.0 / 1001 passes; a literal
    // 29.97 differs from it by 0.00003 and is computed in floating point as given, so long
    // positions do not drift from the caller's rate.
    if (std::fabs(fr.fps() - rate) < 1e-9) {
        *this = MediaTime(position, fr, timescale);
        return;
    }
    const long double v = std::round(static_cast<long double>(position) * timescale / rate);
    m_ticks = (v >= 9.2e18L || v <= -9.2e18L) ? (v > 0 ? INT64_MAX : INT64_MIN)
                                              : toTicks(static_cast<int64_t>(v), timescale);
}

MediaTime MediaTime::fromSeconds(double s) { return MediaTime(s, TicksPerSecond); }

MediaTime MediaTime::fromFrame(int64_t frame, const KxFramerate& rate)
{
    // With ticks as the timescale the second rounding does nothing, so the result is the tick
    // nearest to the frame's exact start, which position() relies on.
    return MediaTime(frame, rate, TicksPerSecond);
}

int64_t MediaTime::position(const KxFramerate& rate) const
{
    if (!rate.isValid())
        return 0;
    // frame = ticks * num / (den * TPS), floored; the start of every frame is rounded to the
    // nearest tick, so a time up to half a tick short of the next frame's exact start belongs
    // to that next frame.
    const i128 unit = static_cast<i128>(rate.den()) * TicksPerSecond;
    // Both products need 128 bits; a 64-bit tick count times the rate's numerator can overflow.
    const i128 scaled = static_cast<i128>(m_ticks) * rate.num();
    i128 q = floorDiv(scaled, unit);
    const i128 rem = scaled - q * unit;
    // Makes position() undo fromFrame(). If a second had 10 ticks, frame 1 at 3 fps would start at
    // 3.33 and be stored as 3: scaled is 9, unit 10, q 0 and rem 9, and 2 * (10 - 9) <= 3 lifts q
    // to 1. floorDiv keeps rem non-negative, so negative times work alike.
    if (2 * (unit - rem) <= rate.num())
        ++q;
    return clampToInt64(q);
}

// Takes the same route as the constructor from a double rate, so both directions use the same
// fraction where one fits.
int64_t MediaTime::position(double rate) const
{
    if (!(rate > 0.0) || !std::isfinite(rate))
        return 0;
    if (isWhole(rate) && rate <= INT_MAX)
        return position(KxFramerate(static_cast<int>(rate), 1));
    const KxFramerate fr(rate);
    if (std::fabs(fr.fps() - rate) < 1e-9)
        return position(fr);
    const long double v = static_cast<long double>(m_ticks) * rate / TicksPerSecond;
    // The small offset keeps a product that lands just short of a whole frame from dropping to the
    // one before.
    return static_cast<int64_t>(std::floor(v + 1e-9L));
}

// Converts ticks to units of 1/timescale seconds, rounding to nearest with halves away from zero;
// a timescale of zero or less gives 0.
int64_t MediaTime::rescale(int64_t timescale) const
{
    if (timescale <= 0)
        return 0;
    return clampToInt64(roundDiv(static_cast<i128>(m_ticks) * timescale, TicksPerSecond));
}

void MediaTime::time(int& hours, int& minutes, int& seconds, int& milliseconds) const
{
    // Negative times show as zero, and the part below a millisecond is cut rather than rounded:
    // 1.9996 s reads 1 s 999 ms.
    const int64_t ms = m_ticks > 0 ? m_ticks / (TicksPerSecond / 1000) : 0;
    milliseconds = static_cast<int>(ms % 1000);
    const int64_t s = ms / 1000;
    seconds = static_cast<int>(s % 60);
    minutes = static_cast<int>((s / 60) % 60);
    const int64_t h = s / 3600;
    // Hours do not wrap at 24; 25 hours stays 25, and only the int range caps them.
    hours = h > INT_MAX ? INT_MAX : static_cast<int>(h);
}
