// The hand-off record's bytes: each field at its offset and width, little-endian, as the
// capture program writes them.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kxhandoff/handoff.h"

namespace {

// One row of the expected layout, in bytes. The rows are used twice: at compile time against the
// structure and at run time against each other.
struct Field {
    const char* name;
    size_t offset;
    size_t width;
};

// Each offset is the previous offset plus the previous width: path starts at 4 and takes 1024
// bytes (512 UTF-16 units), so fourcc is at 1028. frameRate falls on 1040, a multiple of 8, so the
// double needs no padding before it. The static_asserts address the rows by index, so the order
// matters.
constexpr Field kFields[] = {
    {"kind", 0, 4},
    {"path", 4, 1024},
    {"fourcc", 1028, 4},
    {"width", 1032, 4},
    {"height", 1036, 4},
    {"frameRate", 1040, 8},
    {"fieldOrder", 1048, 4},
    {"reserved", 1052, 1028},
};

// The table and the structure agree, and the fields tile the record without a gap.
static_assert(offsetof(CaptureHandoff, kind) == kFields[0].offset && sizeof(CaptureHandoff::kind) == kFields[0].width);
static_assert(offsetof(CaptureHandoff, path) == kFields[1].offset && sizeof(CaptureHandoff::path) == kFields[1].width);
static_assert(offsetof(CaptureHandoff, fourcc) == kFields[2].offset &&
              sizeof(CaptureHandoff::fourcc) == kFields[2].width);
static_assert(offsetof(CaptureHandoff, width) == kFields[3].offset && sizeof(CaptureHandoff::width) == kFields[3].width);
static_assert(offsetof(CaptureHandoff, height) == kFields[4].offset &&
              sizeof(CaptureHandoff::height) == kFields[4].width);
static_assert(offsetof(CaptureHandoff, frameRate) == kFields[5].offset &&
              sizeof(CaptureHandoff::frameRate) == kFields[5].width);
static_assert(offsetof(CaptureHandoff, fieldOrder) == kFields[6].offset &&
              sizeof(CaptureHandoff::fieldOrder) == kFields[6].width);
static_assert(offsetof(CaptureHandoff, reserved) == kFields[7].offset &&
              sizeof(CaptureHandoff::reserved) == kFields[7].width);
// 1052 + 1028 = 2080 is the whole size, so there is no padding at the end either.
static_assert(kFields[7].offset + kFields[7].width == sizeof(CaptureHandoff));
// Trivially copyable allows the record to be moved as raw bytes with memcpy; standard layout is
// what makes offsetof well defined for it.
static_assert(std::is_trivially_copyable_v<CaptureHandoff> && std::is_standard_layout_v<CaptureHandoff>);

TEST(HandoffLayout, FieldsTileTheRecord)
{
    // next carries the end of the previous field; a gap or an overlap shows up as a difference at
    // the first field after it.
    size_t next = 0;
    for (const Field& f : kFields) {
        EXPECT_EQ(f.offset, next) << f.name;
        next = f.offset + f.width;
    }
    EXPECT_EQ(next, KX_HANDOFF_RECORD_BYTES);
}

TEST(HandoffLayout, BytesAreLittleEndianAtTheirOffsets)
{
    CaptureHandoff rec{};
    rec.kind = 2;
    rec.path[0] = u'/';
    // This character is one UTF-16 unit, stored as e4 00. In UTF-8 it would be two other bytes, so
    // the check below also proves the encoding of the path.
    rec.path[1] = u'\u00e4';
    rec.fourcc = 0x30323449; // "I420"
    rec.width = 352;
    // A negative value shows that the field is signed: -288 is 0xfffffee0, stored as e0 fe ff ff.
    rec.height = -288;
    rec.frameRate = 29.97;
    rec.fieldOrder = 3;
    unsigned char bytes[sizeof rec];
    std::memcpy(bytes, &rec, sizeof rec);

    // Every byte is widened to uint32_t before the shift; as a plain int, a high byte of 0x80 or
    // more shifted by 24 would not fit.
    const auto le32 = [&](size_t at) {
        return static_cast<int32_t>(uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                                    uint32_t(bytes[at + 3]) << 24);
    };
    EXPECT_EQ(le32(0), 2);
    EXPECT_EQ(bytes[4], '/');
    EXPECT_EQ(bytes[5], 0);
    EXPECT_EQ(bytes[6], 0xe4);
    EXPECT_EQ(bytes[7], 0);
    // The lowest byte of 0x30323449 is 0x49, 'I', followed by '4', '2' and '0', so the code reads
    // as text in memory.
    EXPECT_EQ(std::memcmp(bytes + 1028, "I420", 4), 0);
    EXPECT_EQ(le32(1032), 352);
    EXPECT_EQ(le32(1036), -288);
    // The bytes are gathered from the highest address down, which turns the little-endian field
    // into an integer. Copying its bits into a double gives back the very same value, so the exact
    // comparison is justified.
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | bytes[1040 + i];
    double rate = 0;
    std::memcpy(&rate, &bits, sizeof rate);
    EXPECT_EQ(rate, 29.97);
    EXPECT_EQ(le32(1048), 3);
}

} // namespace
