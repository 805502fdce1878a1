// Format record layouts and MulDiv rounding, as the filters and their peers rely on them.

#include <gtest/gtest.h>

#include "kxwin/formats.h"

// Pins the byte offsets and sizes of the media format records, and the rounding and failure
// results of MulDiv.
TEST(WinCompat, FormatRecordLayouts)
{
    EXPECT_EQ(offsetof(MPEG1VIDEOINFO, cbSequenceHeader), 92u);
    EXPECT_EQ(offsetof(MPEG2VIDEOINFO, cbSequenceHeader), 116u);
    EXPECT_EQ(offsetof(MPEG1VIDEOINFO, bSequenceHeader), 96u);
    EXPECT_EQ(offsetof(MPEG2VIDEOINFO, dwSequenceHeader), 132u);
    // The extra fields start at 18, right where WAVEFORMATEX ends, so neither record may gain
    // padding.
    EXPECT_EQ(offsetof(MPEG1WAVEFORMAT, fwHeadLayer), 18u);
    EXPECT_EQ(sizeof(WAVEFORMATEX), 18u);
    EXPECT_EQ(sizeof(MPEG1WAVEFORMAT), 40u);
    EXPECT_EQ(offsetof(VIDEOINFOHEADER2, dwPictAspectRatioX), 56u);
}

TEST(WinCompat, MulDivRoundsHalfAwayFromZeroAndFailsCleanly)
{
    struct Case {
        int a, b, c, want;
    };
    // 5 * 3 / 2 is 7.5 and gives 8, while -7.5 gives -8. A zero divisor or a result beyond int
    // gives -1, but 0x7FFFFFFF * 2 / 2 must succeed, so the product needs more than 32 bits.
    const Case cases[] = {
        {5, 3, 2, 8},
        {-5, 3, 2, -8},
        {7, 1, 0, -1},
        {5, -3, 2, -8},
        {-5, -3, -2, -8},
        {4, 3, 2, 6},
        {0x7FFFFFFF, 2, 1, -1},
        {506880, 80000000, 333667, 121529549},
        {0x7FFFFFFF, 2, 2, 0x7FFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << " * " << c.b << " / " << c.c;
}
