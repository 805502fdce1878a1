// KxTimecode: frame numbers at a frame rate printed as "h:mm:ss:mmm".

#include <gtest/gtest.h>

#include <string>

#include "kxplugcore/kxtypes.h"
#include "kxplugcore/kxhelpers.h"

namespace {

// Prints frame numbers on two clocks and compares the texts: the true time at the exact fraction,
// and the time got by counting frames at the nominal whole rate. Each table row goes through both
// forms of output, the returned string and the caller's buffer, which have to agree. Two further
// tests pin an invalid rate to zero and compare whole rates, where both clocks coincide, with
// KxUtil::printPos.
struct TimecodeCase {
    const char* label;
    int64_t frame;
    int num;
    int den;
    const char* dropFrame;    // true clock time
    const char* nonDropFrame; // frames counted at the nominal whole rate
};

// The clocks part at fractional rates: 107892 frames at 30000/1001 last 107892 * 1001 / 30000 =
// 3599.9964 s, but count as 107892 / 30 = 3596.4 s at the nominal rate.
const TimecodeCase kCases[] = {
    {"zero", 0, 25, 1, "0:00:00:000", "0:00:00:000"},
    {"pal_37", 37, 25, 1, "0:00:01:480", "0:00:01:480"},
    {"pal_hour", 90000, 25, 1, "1:00:00:000", "1:00:00:000"},
    {"ntsc_30", 30, 30000, 1001, "0:00:01:001", "0:00:01:000"},
    {"ntsc_1", 1, 30000, 1001, "0:00:00:033", "0:00:00:033"},
    {"ntsc_hour", 107892, 30000, 1001, "0:59:59:996", "0:59:56:400"},
    {"film", 24, 24000, 1001, "0:00:01:001", "0:00:01:000"},
    {"ntsc_fields", 120, 60000, 1001, "0:00:02:002", "0:00:02:000"},
    {"big", 2160000000LL, 25, 1, "24000:00:00:000", "24000:00:00:000"},
};

class TimecodeTest : public ::testing::TestWithParam<TimecodeCase> {};

} // namespace

TEST_P(TimecodeTest, PrintsBothClocks)
{
    const TimecodeCase& c = GetParam();
    const KxTimecode tc(c.frame, KxFramerate(c.num, c.den));
    EXPECT_EQ(tc.toString(true), c.dropFrame);
    EXPECT_EQ(tc.toString(false), c.nonDropFrame);
    char buf[32];
    // Compares addresses, not texts: pprint has to return the buffer it was given.
    EXPECT_EQ(tc.pprint(buf, true), buf);
    EXPECT_STREQ(buf, c.dropFrame);
    tc.pprint(buf, false);
    EXPECT_STREQ(buf, c.nonDropFrame);
}

INSTANTIATE_TEST_SUITE_P(Table, TimecodeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(TimecodeTest, InvalidRateGivesZero)
{
    EXPECT_EQ(KxTimecode(100, KxFramerate(0, 1)).toString(true), "0:00:00:000");
}

TEST(TimecodeTest, AgreesWithPrintPosOnWholeRates)
{
    for (int64_t f : {0, 1, 24, 25, 999, 123456}) {
        EXPECT_EQ(KxTimecode(f, KxFramerate(25, 1)).toString(false), KxUtil::printPos(f, 25.0)) << f;
        EXPECT_EQ(KxTimecode(f, KxFramerate(50, 1)).toString(true), KxUtil::printPos(f, 50.0)) << f;
    }
}
