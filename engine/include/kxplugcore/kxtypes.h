#pragma once
// Small value types carried by Any: ratios, rectangles, frame rates, bitrates, media time.

#include <cstdint>
#include <string>

#include "kxplugcore/kxdefs.h"

class AnyVector;

// A fraction num/den.
struct KXCORE_API KxRatio {
    int num = 0;
    int den = 1;

    KxRatio() = default;
    KxRatio(int n, int d) : num(n), den(d) {}

    double toDouble() const { return den ? static_cast<double>(num) / den : 0.0; }
    operator double() const { return toDouble(); }
    bool isNull() const { return num == 0 || den == 0; }
    // Reduces by the greatest common divisor (and makes the denominator positive).
    KxRatio& reduce();
    KxRatio reduced() const
    {
        KxRatio r(*this);
        return r.reduce();
    }
    // The best fraction for x with a denominator of at most maxDen.
    static KxRatio fromDouble(double x, int maxDen);

    bool operator==(const KxRatio& o) const { return num == o.num && den == o.den; }
    bool operator!=(const KxRatio& o) const { return !(*this == o); }
};

// Rectangle with inclusive right and bottom edges: width = right - left + 1.
struct KXCORE_API KxRect {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;

    KxRect() = default;
    KxRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    static KxRect fromSize(int x, int y, int w, int h) { return KxRect(x, y, x + w - 1, y + h - 1); }

    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    bool isEmpty() const { return right < left || bottom < top; }

    bool operator==(const KxRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const KxRect& o) const { return !(*this == o); }
};

struct KXCORE_API KxPoint {
    int x = 0;
    int y = 0;
    KxPoint() = default;
    KxPoint(int ax, int ay) : x(ax), y(ay) {}
    bool operator==(const KxPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const KxPoint& o) const { return !(*this == o); }
};

// A frame rate with its field order and drop-frame flag.
// Field order: 0 progressive, 1 interlaced top field first, 2 interlaced bottom field first.
class KXCORE_API KxFramerate {
public:
    enum FieldOrder { Progressive = 0,
                      TopFirst = 1,
                      BottomFirst = 2 };

    KxFramerate() = default;
    KxFramerate(int num, int den, int fieldOrder = Progressive, bool dropFrame = false);
    // From a rate in frames per second; common NTSC rates (23.976, 29.97, 59.94 ...)
    // become their exact 1001 fractions.
    KxFramerate(double fps, int fieldOrder, bool dropFrame, int reserved = 0);
    explicit KxFramerate(double fps) : KxFramerate(fps, Progressive, false, 0) {}

    // Frames per second as a fraction (converts to double).
    KxRatio rate() const { return KxRatio(m_num, m_den); }
    double fps() const { return rate().toDouble(); }
    // Sets the rate from frames per second (NTSC rates become 1001 fractions); keeps the
    // field order and drop-frame flag.
    void setRate(double fps);
    void setRate(int num, int den)
    {
        m_num = num;
        m_den = den;
    }
    // The rate as shown to the user: fields per second for interlaced material, else
    // frames per second.
    double displayRate() const { return isInterlaced() ? 2.0 * fps() : fps(); }
    int num() const { return m_num; }
    int den() const { return m_den; }
    bool isValid() const { return m_num > 0 && m_den > 0; }

    int interlaced() const { return m_fieldOrder; }
    bool isInterlaced() const { return m_fieldOrder == TopFirst || m_fieldOrder == BottomFirst; }
    void setInterlaced(int fieldOrder) { m_fieldOrder = fieldOrder; }
    bool df() const { return m_dropFrame; }
    void setDf(bool df) { m_dropFrame = df; }

    // 30000/1001 progressive; 30000/1001 interlaced (59.94 fields).
    bool is29p() const;
    bool is59i() const;
    bool is25() const;

    // "25.000 fps"; with the field order, "29.970i fps" for top field first and
    // "25.000i (bottom field first) fps"; with the drop-frame flag, " DF" at the end.
    std::string desc(bool withFieldOrder = true, bool withDropFrame = true) const;

    // Index of this rate among the KxFramerate (or double) items of `rates`, or -1.
    // `matchFieldOrder`: the field order must match too; `approximate`: rates within
    // 0.001 fps count as equal.
    int findInVector(const AnyVector& rates, bool matchFieldOrder, bool approximate) const;

    bool operator==(const KxFramerate& o) const;
    bool operator!=(const KxFramerate& o) const { return !(*this == o); }

private:
    int m_num = 25;
    int m_den = 1;
    int m_fieldOrder = Progressive;
    bool m_dropFrame = false;
};

// A bitrate setting: five 32-bit fields in constructor order (mode, value, reserved,
// maximum rate, target rate). A mode of -1 is the empty setting.
struct KXCORE_API KxBitrate {
    enum Mode { Disabled = -1,
                Constant = 0,
                Variable = 1,
                ConstantQuantizer = 2,
                StrictCQT = 3,
                ConstantQuality = 4 };
    int32_t mode = Constant;
    int32_t value = 0;    // quality / variable-bitrate mode entry ("val" of a named range)
    int32_t reserved = 0; // kept and copied, not interpreted
    int32_t max = 0;      // maximum rate, bit/s
    int32_t target = 0;   // target (average, or constant) rate, bit/s

    KxBitrate() = default;
    KxBitrate(int32_t m, int32_t v, int32_t r = 0, int32_t mx = 0, int32_t t = 0)
        : mode(m), value(v), reserved(r), max(mx), target(t) {}

    // "CBR 6000 kbps", "VBR 6000 kbps (max 8000 kbps)", "CQ 20", ... (for logs and summaries).
    std::string desc() const;

    bool operator==(const KxBitrate& o) const
    {
        return mode == o.mode && value == o.value && reserved == o.reserved && max == o.max &&
               target == o.target;
    }
    bool operator!=(const KxBitrate& o) const { return !(*this == o); }
};

// A point or span of media time in ticks of 1/35,280,000 s.
class KXCORE_API MediaTime {
public:
    static constexpr int64_t TicksPerSecond = 35280000;

    MediaTime() = default;
    explicit MediaTime(int64_t ticks) : m_ticks(ticks) {}
    // `value` units of 1/timescale seconds.
    MediaTime(int64_t value, int64_t timescale);
    // `seconds` seconds (the timescale names the tick rate, normally TicksPerSecond).
    MediaTime(double seconds, int64_t timescale);
    // Start of frame `position` at `rate` (video), in a time base of `timescale` ticks per second.
    MediaTime(int64_t position, const KxFramerate& rate, int64_t timescale = TicksPerSecond);
    // Start of sample (or frame) `position` at `rate` units per second (audio: the sample rate).
    MediaTime(int64_t position, double rate, int64_t timescale);
    static MediaTime fromSeconds(double s);
    // Start time of frame `frame` at the given rate.
    static MediaTime fromFrame(int64_t frame, const KxFramerate& rate);

    int64_t ticks() const { return m_ticks; }
    double seconds() const { return static_cast<double>(m_ticks) / TicksPerSecond; }
    // The frame that contains this time at the given rate (a time within half a tick before
    // a frame start counts as that frame, so fromFrame(n).position() is n for every rate).
    int64_t position(const KxFramerate& rate) const;
    // The sample that contains this time at `rate` samples per second.
    int64_t position(double rate) const;
    // Split into hours, minutes, seconds and milliseconds (truncated; negative times as 0).
    void time(int& hours, int& minutes, int& seconds, int& milliseconds) const;
    bool isZero() const { return m_ticks == 0; }
    // Value in units of 1/timescale seconds, rounded to nearest.
    int64_t rescale(int64_t timescale) const;

    MediaTime operator+(const MediaTime& o) const { return MediaTime(m_ticks + o.m_ticks); }
    MediaTime operator-(const MediaTime& o) const { return MediaTime(m_ticks - o.m_ticks); }
    MediaTime& operator+=(const MediaTime& o)
    {
        m_ticks += o.m_ticks;
        return *this;
    }
    MediaTime& operator-=(const MediaTime& o)
    {
        m_ticks -= o.m_ticks;
        return *this;
    }
    bool operator==(const MediaTime& o) const { return m_ticks == o.m_ticks; }
    bool operator!=(const MediaTime& o) const { return m_ticks != o.m_ticks; }
    bool operator<(const MediaTime& o) const { return m_ticks < o.m_ticks; }
    bool operator<=(const MediaTime& o) const { return m_ticks <= o.m_ticks; }
    bool operator>(const MediaTime& o) const { return m_ticks > o.m_ticks; }
    bool operator>=(const MediaTime& o) const { return m_ticks >= o.m_ticks; }

private:
    int64_t m_ticks = 0;
};
