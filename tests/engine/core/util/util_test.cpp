// KxUtil: fractions, comparisons, MD5, time texts, profile codes, debug output, paths.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "kxplugcore/any.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"

// --- ratio ---------------------------------------------------------------------------

namespace {

// Checks the KxUtil helpers, the profile names and the timer, mostly with tables whose rows pair
// an input with the expected result. The ratio rows feed a parameterised test, so each label
// becomes part of a test name, while the later tables are local and loop inside one test. The
// debug output cases read back the recent entries of the shared kx_dbg() object, so they clear it
// before they write. Profile names are shared state too, which is why those cases keep to codes of
// their own.
struct RatioCase {
    const char* label;
    double x;
    int maxDen;
    // The answer counts as good when it lies strictly nearer to x than this.
    double eps;
    // Checked for failing rows too: 22/7 where the nearest fraction is not near enough, 0/0 where
    // the input allows no fraction.
    int num;
    int den;
    bool ok;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Rows with a _float label start from a value rounded to single precision and still expect the
// short fraction meant. The _1999 rows repeat a value under a lower denominator limit, which can
// change the answer: 1.7777 is 17777/10000 exactly, but with denominators up to 1999 the answer is
// 2535/1426.
const RatioCase kRatioCases[] = {
    {"4_3", 4.0 / 3.0, 10000, 0.001, 4, 3, true},
    {"16_9", 16.0 / 9.0, 10000, 0.001, 16, 9, true},
    {"2_21", 2.21, 10000, 0.001, 221, 100, true},
    // 2.21 after a trip through single precision; 42/19 lies within 0.001 too.
    {"2_21_float", 2.2100000381469727, 10000, 0.001, 221, 100, true},
    {"4_3_float", static_cast<double>(4.0f / 3.0f), 10000, 0.001, 4, 3, true},
    {"16_9_float", static_cast<double>(16.0f / 9.0f), 10000, 0.001, 16, 9, true},
    {"4_3_1999", 4.0 / 3.0, 1999, 0.001, 4, 3, true},
    {"16_9_1999", 16.0 / 9.0, 1999, 0.001, 16, 9, true},
    {"2_21_1999", 2.21, 1999, 0.001, 221, 100, true},
    {"2_21_float_1999", 2.2100000381469727, 1999, 0.001, 221, 100, true},
    {"1_85", 1.85, 1999, 0.001, 37, 20, true},
    {"2_35_float", static_cast<double>(2.35f), 10000, 0.001, 47, 20, true},
    {"one", 1.0, 10000, 0.001, 1, 1, true},
    {"zero", 0.0, 10000, 0.001, 0, 1, true},
    {"negative", -4.0 / 3.0, 10000, 0.001, -4, 3, true},
    {"ntsc", 30000.0 / 1001.0, 10000, 0.001, 30000, 1001, true},
    {"ntsc_film", 24000.0 / 1001.0, 1999, 0.001, 24000, 1001, true},
    {"ntsc_float", static_cast<double>(static_cast<float>(30000.0 / 1001.0)), 10000, 0.001, 30000, 1001, true},
    {"29_97_float", static_cast<double>(29.97f), 10000, 0.001, 2997, 100, true},
    {"tenth_float", static_cast<double>(0.1f), 10000, 0.001, 1, 10, true},
    // Neither exact nor a float: the nearest fraction, not the simplest within eps (16:9).
    {"typed_1_7777", 1.7777, 10000, 0.001, 17777, 10000, true},
    {"typed_1_7777_1999", 1.7777, 1999, 0.001, 2535, 1426, true},
    {"pi_1999", M_PI, 1999, 0.001, 355, 113, true},
    // No fraction with a denominator up to 10 lies within 1e-6 of pi: the nearest one
    // is given and the result says it is not close enough.
    {"pi_small_den", M_PI, 10, 1e-6, 22, 7, false},
    {"nan", kNaN, 10000, 0.001, 0, 0, false},
    {"inf", kInf, 10000, 0.001, 0, 0, false},
    {"too_large", 3e9, 10000, 0.001, 0, 0, false},
    {"no_den", 1.5, 0, 0.001, 0, 0, false},
};

class RatioTest : public ::testing::TestWithParam<RatioCase> {};

} // namespace

TEST_P(RatioTest, GivesTheExpectedFraction)
{
    const RatioCase& c = GetParam();
    // The start value also differs from the 0/0 that failing rows expect, so those rows show that
    // both outputs are written on failure.
    int num = 1000, den = 1000; // callers leave them uninitialised or at any value
    const bool ok = KxUtil::ratio(c.x, num, den, c.maxDen, c.eps);
    EXPECT_EQ(num, c.num);
    EXPECT_EQ(den, c.den);
    EXPECT_EQ(ok, c.ok);
    // Rows that fail cannot meet these bounds: 22/7 misses pi by about 0.0013 with eps at 1e-6,
    // and 0/0 would give NaN here.
    if (ok) {
        EXPECT_LE(den, c.maxDen);
        EXPECT_LT(std::fabs(c.x - static_cast<double>(num) / den), c.eps);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RatioTest, ::testing::ValuesIn(kRatioCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(RatioTest, ResultIsReducedForEveryDenominator)
{
    // Every n/d with small terms comes back in lowest terms.
    for (int d = 1; d <= 40; ++d) {
        for (int n = 1; n <= 60; ++n) {
            int rn = 0, rd = 0;
            ASSERT_TRUE(KxUtil::ratio(static_cast<double>(n) / d, rn, rd, 1999, 0.001));
            // Euclid's algorithm leaves the greatest common divisor in a. For 60/40 the pairs run
            // (60, 40), (40, 20), (20, 0), so a is 20 and the expected fraction 3/2.
            int a = n, b = d;
            while (b) {
                const int t = a % b;
                a = b;
                b = t;
            }
            EXPECT_EQ(rn, n / a) << n << "/" << d;
            EXPECT_EQ(rd, d / a) << n << "/" << d;
        }
    }
}

// --- equ -----------------------------------------------------------------------------

TEST(EquTest, StrictlyLessThanTheTolerance)
{
    // Single-precision 0.0001 widened to double is slightly below 0.0001. The rows stay clear of
    // that edge: 29.97 and 30000/1001 differ by about 0.00003.
    const double tol = static_cast<double>(0.0001f);
    // The row 0.5, 0.75, 0.25 tests the strict comparison. Its three numbers are exact in binary,
    // so the difference equals eps with no rounding to blur the result.
    struct {
        double a, b, eps;
        bool eq;
    } cases[] = {
        {25.0, 25.0, tol, true},
        {29.97, 30000.0 / 1001.0, tol, true}, // 29.97 vs 29.97002997
        {29.97, 30.0, tol, false},
        {1.0, 1.0 + 0.00005, tol, true},
        {1.0, 1.0 + 0.0002, tol, false},
        {-2.0, -2.0 + 1e-9, 1e-8, true},
        {3.0, 3.0 + 1e-7, 1e-8, false},
        {0.5, 0.75, 0.25, false}, // exactly eps apart is not equal
        {0.5, 0.7, 0.25, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KxUtil::equ(c.a, c.b, c.eps), c.eq) << c.a << " " << c.b << " " << c.eps;
        // Swapping the arguments flips the sign of the difference. A comparison that forgot the
        // absolute value would take 29.97 - 30.0, a negative number, as below the tolerance.
        EXPECT_EQ(KxUtil::equ(c.b, c.a, c.eps), c.eq) << "symmetric";
    }
}

// --- md5 -----------------------------------------------------------------------------

TEST(Md5Test, KnownDigests)
{
    // The data is a std::string so that it carries its length. The last row holds a zero byte and
    // needs the explicit 3, since the constructor without a length would stop after "a".
    struct {
        std::string data;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KxUtil::md5Digest(c.data.data(), c.data.size()), c.hex);
        EXPECT_EQ(KxUtil::md5Digest(c.data), c.hex);
    }
    // A null pointer is accepted with length zero and gives the digest of no bytes, the same as
    // the empty string row.
    EXPECT_EQ(KxUtil::md5Digest(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5Test, OfValues)
{
    const std::string abc = "900150983cd24fb0d6963f7d28e17f72";
    // The second argument is the number of hex digits wanted. The full digest has 32: asking for 8
    // returns its first 8 characters, and asking for 100 returns the 32 there are.
    EXPECT_EQ(KxUtil::md5Digest(Any("abc"), 32), abc);
    EXPECT_EQ(KxUtil::md5Digest(Any(u"abc"), 32), abc); // wide text as UTF-8
    EXPECT_EQ(KxUtil::md5Digest(Any::block("abc", 3), 32), abc);
    EXPECT_EQ(KxUtil::md5Digest(Any("abc"), 8), "90015098");
    EXPECT_EQ(KxUtil::md5Digest(Any("abc"), 100), abc);
    // A file name with non-ASCII letters: the same key from narrow UTF-8 and wide text.
    EXPECT_EQ(KxUtil::md5Digest(Any(u"/tmp/caf\u00e9.mj2"), 32),
              KxUtil::md5Digest(Any("/tmp/caf\xc3\xa9.mj2"), 32));
}

// --- positions -----------------------------------------------------------------------

TEST(PrintPosTest, FrameAtRate)
{
    // The time is frame / fps cut into fields, for example 37 / 25 = 1.48 s, printed as
    // 0:00:01:480. Hours have no leading zero and grow to two digits when needed.
    struct {
        int64_t frame;
        double fps;
        const char* text;
    } cases[] = {
        {0, 25.0, "0:00:00:000"},
        {1, 25.0, "0:00:00:040"},
        {3, 30.0, "0:00:00:100"},
        {37, 25.0, "0:00:01:480"},
        {90000, 25.0, "1:00:00:000"},
        {3803241, 1000.0, "1:03:23:241"},
        {1, 29.97f, "0:00:00:033"},
        {2997, 29.97f, "0:01:40:000"},
        {360000, 10.0, "10:00:00:000"},
        {5, 0.0, "0:00:00:000"}, // no rate: no time
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KxUtil::printPos(c.frame, c.fps), c.text) << c.frame << " @ " << c.fps;
        // Filled beforehand so that the rows expecting zero time show that the buffer is really
        // written.
        char buf[32] = "garbage";
        // The casts choose the overload that takes an int, a float and a buffer, and returns that
        // buffer. The frames in the table fit an int.
        EXPECT_EQ(KxUtil::printPos(static_cast<int>(c.frame), static_cast<float>(c.fps), buf), buf);
        EXPECT_STREQ(buf, c.text);
    }
}

TEST(PrintPosTest, MediaTime)
{
    // One second is 35280000 ticks, so a millisecond is 35280. That makes 35279 ticks one short of
    // the first millisecond, and it prints as zero. A negative time is printed as its magnitude
    // with the sign in front.
    struct {
        int64_t ticks;
        const char* text;
    } cases[] = {
        {0, "0:00:00:000"},
        {52920000, "0:00:01:500"}, // 1.5 s
        {52214400, "0:00:01:480"}, // frame 37 at 25 fps
        {35280000LL * 3723 + 35280 * 45, "1:02:03:045"},
        {35279, "0:00:00:000"}, // truncated, not rounded
        {-52920000, "-0:00:01:500"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KxUtil::printPos(MediaTime(c.ticks)), c.text);
        char buf[32];
        KxUtil::printPos(MediaTime(c.ticks), buf);
        EXPECT_STREQ(buf, c.text);
    }
}

TEST(TimeSplitTest, SecondsAndMilliseconds)
{
    int h, m, s, ms;
    KxUtil::sec2hms(3723, h, m, s);
    // Packs the three fields into one number: 3723 = 3600 + 2 * 60 + 3 gives 1, 2, 3 and so 10203.
    EXPECT_EQ(h * 10000 + m * 100 + s, 10203);
    KxUtil::sec2hms(0, h, m, s);
    EXPECT_EQ(h + m + s, 0);
    KxUtil::msec2hmsmsec(90061001, h, m, s, ms); // 25 h 1 min 1 s 1 ms
    // Hours are not wrapped into days, neither here nor in the text form below.
    EXPECT_EQ(h, 25);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(ms, 1);
    EXPECT_EQ(KxUtil::msecToText(90061001), "25:01:01:001");
}

// --- profiles ------------------------------------------------------------------------

TEST(ProfileTest, SecondGenerationCodes)
{
    // The accepted codes run from 0x2000000 to 0x2ffffff. The row 0x12030001 shows that higher
    // bits count as well, so testing one hex digit would not be enough.
    struct {
        int code;
        bool p2;
    } cases[] = {
        {0x2030001, true},
        {0x2150002, true},
        {0x2000000, true},
        {0x2ffffff, true},
        {0x100000d, false},
        {0x1000029, false},
        {0x3000000, false},
        {0x0, false},
        {-1, false},
        {0x12030001, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KxUtil::isProfile2(c.code), c.p2) << std::hex << c.code;
}

TEST(ProfileTest, SymbolText)
{
    // Codes no profile table uses: other cases of this process may have registered the
    // built-in profiles' names.
    EXPECT_EQ(kxProfileToSym(0x7ee000a), "0x7ee000a");
    // Zero keeps its 0x prefix, which the printf form "%#x" would drop.
    EXPECT_EQ(kxProfileToSym(0), "0x0");
    kxRegisterProfileSym(0x7ee0003, "MPEG2_TS_HD");
    EXPECT_EQ(kxProfileToSym(0x7ee0003), "MPEG2_TS_HD");
    // Registering a code again replaces its name, and the neighbouring code 0x7ee0004 stays
    // unnamed.
    kxRegisterProfileSym(0x7ee0003, "MPEG2_TS_HD2");
    EXPECT_EQ(kxProfileToSym(0x7ee0003), "MPEG2_TS_HD2");
    EXPECT_EQ(kxProfileToSym(0x7ee0004), "0x7ee0004");
}

// --- texts and debug output ----------------------------------------------------------

TEST(FormatTest, ShortAndLongTexts)
{
    EXPECT_EQ(KxUtil::format("%d:%02d", 1, 5), "1:05");
    EXPECT_EQ(KxUtil::format("%s", ""), "");
    // The result is 1003 characters long, enough to show that long texts are neither cut nor
    // limited to a small buffer.
    const std::string big(1000, 'q');
    EXPECT_EQ(KxUtil::format("<%s>%d", big.c_str(), 9), "<" + big + ">9");
}

namespace {
// Level and text have to match in the same entry. The text is searched as a part, so anything the
// logger puts around it does no harm.
bool anyRecentContains(const std::string& what, int level)
{
    for (const auto& e : kx_dbg()->recent())
        if (e.level == level && e.text.find(what) != std::string::npos)
            return true;
    return false;
}
} // namespace

TEST(DebugOutTest, SetParamLine)
{
    // Without this an entry left by an earlier test could satisfy the search.
    kx_dbg()->clearRecent();
    KxUtil::debugOutSetParam(nullptr, "bitrate", Any(5000));
    EXPECT_TRUE(anyRecentContains("setParam(bitrate, 5000)", KX_DBG_VERBOSE));
}

TEST(DebugOutTest, DictDumpIndentsNestedValues)
{
    kx_dbg()->clearRecent();
    AnyDict inner;
    inner.set("width", Any(720));
    AnyVector list;
    list.append(Any("a.mpg"));
    AnyDict info;
    info.set("filename", Any("out.mpg"));
    info.set("video", Any(inner));
    info.set("files", Any(list));
    KxUtil::debugOutDict(info, 0, 0);
    const auto recent = kx_dbg()->recent();
    std::string all;
    for (const auto& e : recent) {
        EXPECT_EQ(e.level, KX_DBG_PROGRESS);
        // Joining the entries with line breaks lets the searches below span lines, whether the
        // dump writes one entry per line or several lines in one entry.
        all += e.text + "\n";
    }
    EXPECT_NE(all.find("filename = out.mpg"), std::string::npos) << all;
    EXPECT_NE(all.find("video: {\n  width = 720"), std::string::npos) << all;
    // A vector shows its item count after the name and the index before each item, indented by two
    // spaces like the keys of a nested dictionary.
    EXPECT_NE(all.find("files: [1]\n  [0] = a.mpg"), std::string::npos) << all;
}

// --- library folder and timer --------------------------------------------------------

TEST(LibraryPathTest, IsTheFolderOfTheEngineLibrary)
{
    char a[PATH_MAX], b[PATH_MAX];
    // Both folders go through realpath, because the same place can be spelled differently through
    // symbolic links or dot parts.
    ASSERT_NE(realpath(KX_TEST_BIN_DIR, a), nullptr);
    const std::string path = KxUtil::libraryPath();
    ASSERT_NE(realpath(path.c_str(), b), nullptr) << path;
    EXPECT_STREQ(a, b);
    EXPECT_TRUE(KxFile::isFile(KxFile::joinPath(path, "libkxplugcore.so")));
}

TEST(TimerTest, MeasuresAndFreezesOnStop)
{
    // Runs from construction: the wait below is measured without a call to start.
    KxTimer t;
    KxUtil::sleep(30);
    const double s = t.stop();
    // Leaves one millisecond below the 30 slept for clock granularity. The upper bound is wide so
    // that a loaded machine does not fail the test.
    EXPECT_GE(s, 0.029);
    EXPECT_LT(s, 5.0);
    EXPECT_FALSE(t.isRunning());
    KxUtil::sleep(20);
    EXPECT_DOUBLE_EQ(t.seconds(), s); // stopped: no longer moves
    EXPECT_EQ(t.stop(), s);
    t.start();
    EXPECT_TRUE(t.isRunning());
    // start counts from zero again and does not add to the frozen time, so right after it the
    // reading is below s.
    EXPECT_LT(t.seconds(), s);
    KxUtil::sleep(15);
    // Returns the milliseconds up to now and begins a new measurement, so the next elapsed() is
    // smaller.
    const int64_t ms = t.restart();
    EXPECT_GE(ms, 14);
    EXPECT_LT(t.elapsed(), ms);
}
