// Settings blocks as raw byte images: fields land at their agreed offsets.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kxblocks/mpeg_v_settings.h"

TEST(KxBlocks, UnalignedFieldsOfTheMpegVideoBlockReadThroughMemcpy)
{
    // A byte buffer at an odd address, as a binary Any may hand it out.
    std::vector<unsigned char> buf(MPEG_V_SETTINGS_SIZE + 1, 0);
    unsigned char* raw = buf.data() + 1;
    kxb_set<double>(raw, 821, 3.5e6);
    kxb_set<int32_t>(raw, 873, 576);
    kxb_set<double>(raw, 64, 4e6);
    kxb_set<int32_t>(raw, 88, 1);
    mpeg_v_settings s;
    std::memcpy(&s, raw, sizeof s);
    // Packed members are read by value (never bound to a reference).
    const double avg = s.avg_bit_rate, rate = s.bit_rate;
    const int32_t height = s.def_vertical_size, cbr = s.constant_bitrate;
    EXPECT_EQ(avg, 3.5e6);
    EXPECT_EQ(height, 576);
    EXPECT_EQ(rate, 4e6);
    EXPECT_EQ(cbr, 1);
    // And back: the struct writes the same bytes.
    s.frame_alignement_power_two = 0x01020304;
    std::memcpy(raw, &s, sizeof s);
    EXPECT_EQ(raw[813], 0x04);
    EXPECT_EQ(raw[816], 0x01);
}
