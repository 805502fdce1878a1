// The settings mapper: a settings block to a dictionary and back over a ParamSpec table.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kxplugcore/codec.h"
#include "../../plugins/testplugin/testmux_settings.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The generator is seeded with a fixed number, so a given seed yields the same bytes on each run
// and a failure can be repeated. The tests take different seeds, and the cast keeps the low eight
// bits of each number drawn.
Bytes randomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& c : b)
        c = static_cast<unsigned char>(gen());
    return b;
}

// Built from the table at the first call and then shared by the tests; it is const, so one test
// cannot change what the next one sees.
const KxSettingsMapper& mapper()
{
    static const KxSettingsMapper m(kTestMuxSettingsTable);
    return m;
}

TEST(SettingsMapper, TableDescribesTheFirst95Bytes)
{
    EXPECT_EQ(mapper().rowCount(), 23);
    // The last byte the table reaches is deny_missing_streams at offset 94, one byte wide, so a
    // block must hold 94 + 1 = 95 bytes.
    EXPECT_EQ(mapper().requiredSize(), kTestMuxReservedStart);
    // A null table gives a mapper without rows.
    EXPECT_EQ(KxSettingsMapper(nullptr).rowCount(), 0);
}

TEST(SettingsMapper, BlockToDictionaryGivesEveryFieldWithItsKindAndValue)
{
    const Bytes block = randomBytes(kTestMuxSettingsSize, 1);
    AnyDict d;
    ASSERT_EQ(mapper().structToDict(block.data(), kTestMuxSettingsSize, d), 23);
    ASSERT_EQ(d.size(), 23);
    int i = 0;
    // The row with a null name ends the table. The counter i runs along with the row, which lets
    // the loop compare the dictionary's order with the table's.
    for (const ParamSpec* r = kTestMuxSettingsTable; r->name; ++r, ++i) {
        SCOPED_TRACE(r->name);
        EXPECT_EQ(d.entry(i).first, r->name) << "table order is kept";
        const Any& v = d.get(r->name);
        switch (r->type) {
        case KX_PS_U8:
            // A byte field is widened to Int32 without a sign: 0xFF in the block reads as 255, not
            // -1.
            ASSERT_EQ(v.type(), Any::Int32);
            EXPECT_EQ(v.asInt(), block[r->offset]);
            break;
        case KX_PS_INT32: {
            // Copied rather than read through a cast pointer, as the block is plain bytes and an
            // offset need not suit the alignment of the type.
            int32_t x;
            std::memcpy(&x, block.data() + r->offset, 4);
            ASSERT_EQ(v.type(), Any::Int32);
            EXPECT_EQ(v.asInt(), x);
            break;
        }
        case KX_PS_INT64: {
            int64_t x;
            std::memcpy(&x, block.data() + r->offset, 8);
            ASSERT_EQ(v.type(), Any::Int64);
            EXPECT_EQ(v.asInt64(), x);
            break;
        }
        default:
            // A row of another kind added to the table fails here until a case is written for it.
            ADD_FAILURE() << "unexpected field type";
        }
    }
}

TEST(SettingsMapper, DictionaryBackIntoACopyReproducesTheBlockByteForByte)
{
    const Bytes original = randomBytes(kTestMuxSettingsSize, 2);
    AnyDict d;
    ASSERT_EQ(mapper().structToDict(original.data(), kTestMuxSettingsSize, d), 23);

    // The copy differs in every mapped byte, so each one must be written back.
    Bytes copy = original;
    // Bytes from kTestMuxReservedStart on stay equal to the original, since the mapper does not
    // write them. The comparison of whole blocks below also shows that the rows leave no gap: an
    // inverted byte that no row covers would stay inverted.
    for (int i = 0; i < kTestMuxReservedStart; ++i)
        copy[i] = static_cast<unsigned char>(~copy[i]);
    ASSERT_EQ(mapper().dictToStruct(d, copy.data(), kTestMuxSettingsSize), 23);
    EXPECT_EQ(copy, original);
}

TEST(SettingsMapper, DictionaryOntoABlockLeavesReservedBytesAsTheyWere)
{
    Bytes block = randomBytes(kTestMuxSettingsSize, 3);
    const Bytes before = block;
    AnyDict d;
    // Each value comes from the field's own offset, so fields written to each other's places would
    // show. Offset + 1 is at most 95 and fits a byte field; the shift by 33 puts the int64 values
    // above the low 32 bits, so a field written only by half would not read back.
    for (const ParamSpec* r = kTestMuxSettingsTable; r->name; ++r)
        d.set(r->name, r->type == KX_PS_INT64 ? Any(static_cast<long long>(r->offset) << 33)
                                              : Any(r->offset + 1));
    ASSERT_EQ(mapper().dictToStruct(d, block.data(), kTestMuxSettingsSize), 23);
    EXPECT_TRUE(std::equal(block.begin() + kTestMuxReservedStart, block.end(),
                           before.begin() + kTestMuxReservedStart));
    AnyDict back;
    ASSERT_EQ(mapper().structToDict(block.data(), kTestMuxSettingsSize, back), 23);
    EXPECT_EQ(back, d);
}

TEST(SettingsMapper, PartialDictionaryWritesOnlyTheNamedFields)
{
    Bytes block = randomBytes(kTestMuxSettingsSize, 4);
    Bytes expected = block;
    // Four different bytes, so that their order in the block can be seen: 04 must land at offset
    // 40 and 01 at offset 43.
    const int32_t rate = 0x01020304;
    std::memcpy(expected.data() + 40, &rate, 4);
    expected[93] = 1;
    AnyDict d{{"user_mux_rate_bps", Any(rate)}, {"ts_set_disc_indicator", Any(1)}, {"unknown_key", Any(7)}};
    // Two fields are written and counted; the unknown key is passed over and does not make the
    // call fail.
    EXPECT_EQ(mapper().dictToStruct(d, block.data(), kTestMuxSettingsSize), 2);
    EXPECT_EQ(block, expected);
    // Little-endian bytes in the block.
    EXPECT_EQ(block[40], 0x04);
    EXPECT_EQ(block[43], 0x01);
}

// A block too small for the table is never read or written beyond its end, and a refused
// dictionary changes nothing at all.
TEST(SettingsMapper, ShortBlockIsRefusedWithoutWritingAnything)
{
    struct Case {
        const char* what;
        // The size told to the mapper; the buffer behind it is always the full block.
        int size;
        AnyDict dict;
    };
    const Case cases[] = {
        {"last u8 field just outside", 94, AnyDict{{"deny_missing_streams", Any(1)}}},
        {"int64 field cut in half", 24, AnyDict{{"audio_delay_ms", Any(5LL)}}},
        {"field outside among fields inside", 50,
         AnyDict{{"mplex_type", Any(8)}, {"set_broken_link", Any(1)}}},
        {"empty block", 0, AnyDict{{"mplex_type", Any(8)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With a full-sized buffer of one fill value, a write past the stated size shows up as a
        // changed byte instead of damaging other memory.
        Bytes buffer(kTestMuxSettingsSize, 0xA5);
        const Bytes before = buffer;
        // In the case with 50 bytes mplex_type would fit, yet it must stay unwritten because
        // set_broken_link does not: one field outside refuses the whole dictionary.
        EXPECT_EQ(mapper().dictToStruct(c.dict, buffer.data(), c.size), -1);
        EXPECT_EQ(buffer, before);
    }
    Bytes small = randomBytes(94, 5);
    AnyDict out{{"keep", Any(1)}};
    // One byte short of the 95 needed. The whole read is refused and the caller's dictionary keeps
    // what it held.
    EXPECT_EQ(mapper().structToDict(small.data(), 94, out), -1);
    EXPECT_EQ(out, (AnyDict{{"keep", Any(1)}}));
}

TEST(SettingsMapper, ValuesThatDoNotFitAFieldAreRefused)
{
    struct Case {
        const char* field;
        Any value;
        bool accepted;
    };
    // A byte field takes 0 to 255. A 32-bit field takes the signed range and also bit patterns up
    // to 0xFFFFFFFF, while 0x100000000 needs a 33rd bit. A double passes only when it is a whole
    // number, and text is refused even if it spells one.
    const Case cases[] = {
        {"ts_write_PSI_only_once", Any(255), true},
        {"ts_write_PSI_only_once", Any(256), false},
        {"ts_write_PSI_only_once", Any(-1), false},
        {"mplex_type", Any(-2147483647 - 1), true},
        {"feature_flags", Any(0xFFFFFFFFLL), true}, // bit flags, read back as -1
        {"feature_flags", Any(0x100000000LL), false},
        {"mplex_type", Any(3.0), true},
        {"mplex_type", Any(3.5), false},
        {"mplex_type", Any("5"), false},
        {"sectors_delay", Any(static_cast<long long>(INT64_MAX)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.value.toString());
        Bytes block(kTestMuxSettingsSize, 0);
        const Bytes before = block;
        const AnyDict d{{c.field, c.value}};
        EXPECT_EQ(mapper().dictToStruct(d, block.data(), kTestMuxSettingsSize), c.accepted ? 1 : -1);
        EXPECT_EQ(mapper().setField(c.field, c.value, block.data(), kTestMuxSettingsSize), c.accepted);
        // This covers both calls above, as neither may leave a trace of a refused value.
        if (!c.accepted) {
            EXPECT_EQ(block, before);
        }
    }
    Bytes block(kTestMuxSettingsSize, 0);
    ASSERT_TRUE(mapper().setField("feature_flags", Any(0xFFFFFFFFLL), block.data(), kTestMuxSettingsSize));
    Any v;
    // All 32 bits set come back as the signed value -1, since the field is read as Int32.
    ASSERT_TRUE(mapper().getField("feature_flags", block.data(), kTestMuxSettingsSize, v));
    EXPECT_EQ(v, Any(-1));
}

TEST(SettingsMapper, SingleFieldAccessChecksNameAndBounds)
{
    Bytes block = randomBytes(kTestMuxSettingsSize, 6);
    Any v(123);
    EXPECT_FALSE(mapper().getField("no_such_field", block.data(), kTestMuxSettingsSize, v));
    EXPECT_FALSE(mapper().getField("deny_missing_streams", block.data(), 94, v));
    EXPECT_FALSE(mapper().setField("deny_missing_streams", Any(1), block.data(), 94));
    EXPECT_FALSE(mapper().getField("mplex_type", nullptr, kTestMuxSettingsSize, v));
    // 95 bytes are just enough for the field at offset 94; with 94 both the read and the write
    // above are refused.
    ASSERT_TRUE(mapper().getField("deny_missing_streams", block.data(), 95, v));
    EXPECT_EQ(v, Any(static_cast<int>(block[94])));
    EXPECT_EQ(mapper().find("video_delay_ms")->offset, 12);
    EXPECT_EQ(mapper().find(nullptr), nullptr);
}

} // namespace
