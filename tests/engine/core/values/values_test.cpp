// Values: Any and its containers, ratios, frame rates, bitrates and media time.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxtypes.h"

namespace {

// ---------------------------------------------------------------------------------------
// Kinds

struct KindCase {
    const char* label;
    // Called inside the test body, so a constructor that throws fails its own row and does not
    // disturb the building of the table.
    std::function<Any()> make;
    // The table gives plain numbers, not the enum's names, so renumbering the kinds makes the rows
    // fail.
    int kind;
    const char* name;
};

class AnyKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(AnyKinds, ConstructorGivesKindAndName)
{
    const KindCase& c = GetParam();
    const Any a = c.make();
    EXPECT_EQ(a.type(), c.kind);
    EXPECT_STREQ(a.typeName(), c.name);
    // The name is available from a value and from the bare kind number, and the two have to agree.
    EXPECT_STREQ(Any::typeName(c.kind), c.name);
    EXPECT_EQ(a.isValid(), c.kind != Any::Invalid);
    // A copy is equal and of the same kind.
    const Any copy(a);
    EXPECT_EQ(copy.type(), c.kind);
    EXPECT_TRUE(copy == a);
}

// Exists to lend its address to the pointer row.
int g_dummy;

// Pointers never silently become numbers or texts; character buffers are texts.
static_assert(!std::is_constructible_v<Any, int*>);
// Pointers convert to bool by a standard conversion, so a constructor taking bool would accept
// them unless they are ruled out. These checks fail at compile time.
static_assert(!std::is_constructible_v<Any, const void*>);
static_assert(!std::is_constructible_v<Any, const wchar_t*>);
static_assert(std::is_constructible_v<Any, char*>);
static_assert(std::is_constructible_v<Any, const char16_t*>);

TEST(AnyKindsExtra, CharacterBuffersAreNarrowText)
{
    // A writable array decays to char*, not const char*, and still has to be taken as text.
    char buf[] = "abc";
    EXPECT_EQ(Any(buf), Any("abc"));
    EXPECT_EQ(Any(static_cast<char*>(buf)).type(), Any::String);
}

// The stored kind follows the value, not just the C++ type. An unsigned 5 becomes an int, while
// 3000000000 is above INT_MAX (2147483647) and becomes an int64. A bool has no kind of its own and
// is held as an int.
INSTANTIATE_TEST_SUITE_P(
    Values, AnyKinds,
    ::testing::Values(
        KindCase{"invalid", [] { return Any(); }, -1, "invalid"},
        KindCase{"int", [] { return Any(7); }, 0, "int"},
        KindCase{"bool", [] { return Any(true); }, 0, "int"},
        KindCase{"uint_small", [] { return Any(5u); }, 0, "int"},
        KindCase{"uint_large", [] { return Any(3000000000u); }, 6, "int64"},
        KindCase{"double", [] { return Any(0.5); }, 1, "double"},
        KindCase{"narrow", [] { return Any("abc"); }, 2, "string"},
        KindCase{"narrow_std", [] { return Any(std::string("abc")); }, 2, "string"},
        KindCase{"wide", [] { return Any(u"abc"); }, 3, "wstring"},
        KindCase{"dict", [] { return Any(AnyDict{{"a", 1}}); }, 4, "dict"},
        KindCase{"vector", [] { return Any(AnyVector{1, 2}); }, 5, "vector"},
        KindCase{"int64", [] { return Any(static_cast<long long>(1) << 40); }, 6, "int64"},
        KindCase{"block", [] { return Any::block("\0\1", 2); }, 7, "block"},
        KindCase{"framerate", [] { return Any(KxFramerate(25, 1)); }, 8, "framerate"},
        KindCase{"rect", [] { return Any(KxRect(0, 0, 9, 9)); }, 9, "rect"},
        KindCase{"point", [] { return Any(KxPoint(1, 2)); }, 10, "point"},
        KindCase{"ratio", [] { return Any(KxRatio(4, 3)); }, 11, "ratio"},
        KindCase{"bitrate", [] { return Any(KxBitrate(0, 0, 0, 0, 6000000)); }, 12, "bitrate"},
        KindCase{"pair", [] { return Any::pair(3, 4); }, 13, "pair"},
        KindCase{"time", [] { return Any(MediaTime(5)); }, 14, "time"},
        KindCase{"pointer", [] { return Any::pointer(&g_dummy); }, 15, "pointer"}),
    [](const ::testing::TestParamInfo<KindCase>& i) { return std::string(i.param.label); });

// ---------------------------------------------------------------------------------------
// Readers

TEST(AnyReaders, NumbersConvertBetweenEachOther)
{
    EXPECT_EQ(Any(12.9).asInt(), 12);
    // Conversion cuts toward zero, so this is -12 and not the -13 that rounding down would give.
    EXPECT_EQ(Any(-12.9).asInt(), -12);
    // An int64 may be read as an int when its value fits, and INT_MIN is the lowest that does.
    EXPECT_EQ(Any(static_cast<long long>(INT_MIN)).asInt(), INT_MIN);
    EXPECT_EQ(Any(INT_MAX).asInt64(), INT_MAX);
    EXPECT_DOUBLE_EQ(Any(3).asDouble(), 3.0);
    EXPECT_DOUBLE_EQ(Any(static_cast<long long>(1) << 40).asDouble(), 1099511627776.0);
    EXPECT_TRUE(Any(2).asBool());
    EXPECT_FALSE(Any(0.0).asBool());
    // An invalid value reads as false, although asInt and asDouble throw for it.
    EXPECT_FALSE(Any().asBool());
    EXPECT_EQ(Any(42).asString(), "42");
    // The text is the short form of the number, without the trailing digits of its binary
    // approximation.
    EXPECT_EQ(Any(0.1).asString(), "0.1");
}

TEST(AnyReaders, NumbersOutOfRangeThrow)
{
    // One past the largest int throws and does not wrap round to INT_MIN.
    EXPECT_THROW(Any(static_cast<long long>(INT_MAX) + 1).asInt(), KxException);
    EXPECT_THROW(Any(3e9).asInt(), KxException);
    // Far above the int64 limit of about 9.2e18. Casting such a double to an integer is undefined
    // in C++, so the range has to be tested before the cast.
    EXPECT_THROW(Any(1e30).asInt64(), KxException);
}

// Pairs a value with a reader that has to refuse it. Numbers convert among themselves, but texts,
// containers and structured kinds do not turn into a number or into one another here, not even
// "12" into 12.
struct WrongKindCase {
    const char* label;
    Any value;
    std::function<void(const Any&)> read;
};

class AnyWrongKind : public ::testing::TestWithParam<WrongKindCase> {};

TEST_P(AnyWrongKind, ThrowsKxExceptionNamingTheKinds)
{
    const WrongKindCase& c = GetParam();
    try {
        c.read(c.value);
        // Reached when the reader accepts the value. FAIL records the failure and returns, so the
        // handler below is not involved.
        FAIL() << "no exception";
    } catch (const KxException& e) {
        // The message has to name the kind the value really has, so that a log line tells what was
        // passed.
        EXPECT_NE(std::string(e.what()).find(c.value.typeName()), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, AnyWrongKind,
    ::testing::Values(
        WrongKindCase{"text_as_int", Any("12"), [](const Any& a) { (void)a.asInt(); }},
        WrongKindCase{"invalid_as_int", Any(), [](const Any& a) { (void)a.asInt(); }},
        WrongKindCase{"invalid_as_double", Any(), [](const Any& a) { (void)a.asDouble(); }},
        WrongKindCase{"int_as_dict", Any(1), [](const Any& a) { (void)a.asDict(); }},
        WrongKindCase{"dict_as_vector", Any(AnyDict()), [](const Any& a) { (void)a.asVector(); }},
        WrongKindCase{"dict_as_string", Any(AnyDict()), [](const Any& a) { (void)a.asString(); }},
        WrongKindCase{"int_as_framerate", Any(25), [](const Any& a) { (void)a.asFramerate(); }},
        WrongKindCase{"double_as_time", Any(1.5), [](const Any& a) { (void)a.asMediaTime(); }},
        WrongKindCase{"rect_as_point", Any(KxRect()), [](const Any& a) { (void)a.asPoint(); }},
        WrongKindCase{"int64_as_pair", Any(5LL), [](const Any& a) { (void)a.asPair(); }},
        WrongKindCase{"text_as_bool", Any("1"), [](const Any& a) { (void)a.asBool(); }},
        WrongKindCase{"block_as_bitrate", Any::block(nullptr, 4),
                      [](const Any& a) { (void)a.asBitrate(); }}),
    [](const ::testing::TestParamInfo<WrongKindCase>& i) { return std::string(i.param.label); });

TEST(AnyText, NarrowAndWideConvertThroughUtf8)
{
    const std::u16string wide = u"caf\u00e9 \U0001F600";
    const std::string narrow = "caf\xc3\xa9 \xf0\x9f\x98\x80";
    EXPECT_EQ(Any(wide).asString(), narrow);
    EXPECT_EQ(Any(narrow).asWString(), wide);
    EXPECT_EQ(Any(narrow).toWString(), wide);
    EXPECT_EQ(Any(wide).size(), 7); // the emoji takes two UTF-16 units
    // Size counts storage units, not characters. In UTF-8 these are 3 bytes for "caf", 2 for the
    // accented letter, 1 for the space and 4 for the emoji.
    EXPECT_EQ(Any(narrow).size(), 10);
}

TEST(AnyText, InvalidUtf8BytesReadAsLatin1)
{
    // The byte 0xE9 would open a three-byte sequence, but "z" cannot continue it. It is therefore
    // read as the single character U+00E9, and no text is lost.
    EXPECT_EQ(Any("a\xe9z").asWString(), u"a\u00e9z");
    EXPECT_EQ(Any("\xff").asWString(), u"\u00ff");
    // These two bytes would spell "/", which fits in one byte, so UTF-8 forbids the longer form.
    EXPECT_FALSE(kxtext::isValidUtf8("\xc0\xaf"));     // overlong
    // Decodes to U+D800, half of a UTF-16 pair and not a character.
    EXPECT_FALSE(kxtext::isValidUtf8("\xed\xa0\x80")); // surrogate
    EXPECT_TRUE(kxtext::isValidUtf8("\xf0\x9f\x98\x80"));
}

TEST(AnyText, LoneSurrogateWritesReplacementCharacter)
{
    std::u16string w = u"a";
    w += static_cast<char16_t>(0xD800);
    // The three bytes after "a" are U+FFFD in UTF-8, so the output stays valid UTF-8.
    EXPECT_EQ(Any(w).asString(), "a\xef\xbf\xbd");
}

// ---------------------------------------------------------------------------------------
// Copies and equality

TEST(AnyCopies, DictionaryCopiesAreDeep)
{
    AnyDict inner{{"x", 1}};
    Any a(AnyDict{{"inner", inner}, {"list", AnyVector{1, 2}}});
    Any b = a;
    // The non-const readers return references into b, so these two lines change the nested
    // containers in place. If the copy shared them, the same change would show up in a.
    b.asDict()["inner"].asDict().set("x", 2);
    b.asDict()["list"].asVector().append(3);
    EXPECT_EQ(a.asDict()["inner"].asDict()["x"].asInt(), 1);
    EXPECT_EQ(a.asDict()["list"].asVector().size(), 2);
    EXPECT_NE(a, b);
}

TEST(AnyCopies, BlocksAreWritableInPlaceAndCopiedDeep)
{
    // The zero bytes in the middle check that a block is copied by length and does not end at the
    // first zero.
    unsigned char bytes[4] = {1, 0, 2, 0};
    Any a = Any::block(bytes, 4);
    bytes[0] = 9; // the block holds its own copy
    EXPECT_EQ(a.data()[0], 1);
    Any b = a;
    // asGeneric gives writable access to the bytes of b, and a has to keep its own.
    static_cast<unsigned char*>(b.asGeneric())[1] = 7;
    EXPECT_EQ(a.data()[1], 0);
    EXPECT_EQ(b.data()[1], 7);
    EXPECT_EQ(a.size(), 4);
    EXPECT_NE(a, b);
    // A null source with a length gives a block of that many zero bytes.
    const Any zeros = Any::block(nullptr, 3);
    EXPECT_EQ(zeros, Any::block("\0\0\0", 3));
}

TEST(AnyCopies, AssigningAPartOfItselfKeepsThePart)
{
    Any a(AnyDict{{"child", AnyDict{{"x", 5}}}});
    // The source lives inside the target. If the assignment freed the old dictionary before taking
    // the child, it would read destroyed memory.
    a = a.asDict()["child"];
    ASSERT_EQ(a.type(), Any::Dict);
    EXPECT_EQ(a.asDict()["x"].asInt(), 5);

    Any v(AnyVector{Any(AnyVector{1, 2})});
    // The same trap with a move: the item has to leave the old vector before that vector is
    // destroyed. The size tells the two apart, 1 for the outer vector and 2 for the inner one.
    v = std::move(v.asVector()[0]);
    ASSERT_EQ(v.type(), Any::Vector);
    EXPECT_EQ(v.asVector().size(), 2);
}

TEST(AnyEquality, KindsMustMatch)
{
    // Equality between two values does not convert, so 1 as int, as int64 and as double are three
    // different values. Code that looks up or compares values has to use the same kind.
    EXPECT_NE(Any(1), Any(1.0));
    EXPECT_NE(Any(1), Any(1LL));
    EXPECT_NE(Any("a"), Any(u"a"));
    EXPECT_EQ(Any(), Any());
    EXPECT_EQ(Any(0.1), Any(0.1));
    // nextafter gives the neighbouring double, so doubles are compared exactly and without a
    // tolerance.
    EXPECT_NE(Any(0.1), Any(std::nextafter(0.1, 1.0)));
    EXPECT_EQ(Any::pair(1, 2), Any(std::make_pair(1, 2)));
    EXPECT_NE(Any::pair(1, 2), Any::pair(2, 1));
    EXPECT_EQ(Any(KxRect(1, 2, 3, 4)), Any(KxRect(1, 2, 3, 4)));
    // The same numbers with the last two swapped: 5 as target on the left, 5 as max on the right.
    EXPECT_NE(Any(KxBitrate(1, 0, 0, 0, 5)), Any(KxBitrate(1, 0, 0, 5, 0)));
}

TEST(AnyEquality, ComparesWithTextAndInt)
{
    EXPECT_TRUE(Any("x264") == "x264");
    // Comparing with a plain literal accepts both kinds of text, unlike comparing two values,
    // where "a" and u"a" differ.
    EXPECT_TRUE(Any(u"x264") == "x264");
    EXPECT_FALSE(Any("x264") == "x265");
    // The number is not turned into text for the comparison.
    EXPECT_FALSE(Any(5) == "5");
    EXPECT_TRUE(Any(0) == 0);
    // An invalid value is not zero, even though it reads as false.
    EXPECT_FALSE(Any() == 0);
    EXPECT_TRUE(Any(3) != 4);
}

TEST(AnyNull, SingletonsAreSharedAndEmpty)
{
    // Compares addresses: repeated calls return one shared object, so a reference to it stays
    // usable.
    EXPECT_EQ(&Any::null(), &Any::null());
    EXPECT_FALSE(Any::null().isValid());
    EXPECT_EQ(&AnyDict::null(), &AnyDict::null());
    EXPECT_TRUE(AnyDict::null().empty());
    EXPECT_EQ(&AnyVector::null(), &AnyVector::null());
    EXPECT_TRUE(AnyVector::null().empty());
    EXPECT_FALSE(Any::invalid().isValid());
}

// ---------------------------------------------------------------------------------------
// AnyDict

TEST(AnyDictTest, KeepsInsertionOrderAndSetsInPlace)
{
    AnyDict d;
    d.set("zeta", 1);
    d.set("alpha", 2);
    d["mid"] = 3;
    // Replacing the value of an existing key keeps its place, so zeta is still first.
    d.set("zeta", "replaced");
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_EQ(d["zeta"], Any("replaced"));
    EXPECT_EQ(d.indexOf("mid"), 2);
    EXPECT_TRUE(d.remove("alpha"));
    // The result tells whether the key was there, and removing it twice is harmless.
    EXPECT_FALSE(d.remove("alpha"));
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"zeta", "mid"}));

    // The const reference selects the const operator[]. The non-const one inserts missing keys, so
    // a mere lookup through it changes the dictionary.
    const AnyDict& cd = d;
    EXPECT_FALSE(cd["missing"].isValid());
    EXPECT_EQ(d.size(), 2); // a const read adds nothing
    EXPECT_FALSE(d["added"].isValid());
    EXPECT_EQ(d.size(), 3); // a non-const read inserts an invalid value
}

TEST(AnyDictTest, UpdateReplacesAndAppends)
{
    AnyDict a{{"a", 1}, {"b", 2}};
    // An existing key is replaced where it stands and a new one goes to the end, so the order is
    // a, b, c although c comes first in the argument.
    a.update(AnyDict{{"c", 3}, {"a", 9}});
    EXPECT_EQ(a.keys(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(a["a"].asInt(), 9);
    // Source and target are the same object here, so the update writes to the entries it is
    // reading. It must neither grow the dictionary nor lose an entry.
    a.update(a);
    EXPECT_EQ(a.size(), 3);
}

TEST(AnyDictTest, EqualityFollowsOrder)
{
    EXPECT_EQ((AnyDict{{"a", 1}, {"b", 2}}), (AnyDict{{"a", 1}, {"b", 2}}));
    EXPECT_NE((AnyDict{{"a", 1}, {"b", 2}}), (AnyDict{{"a", 1}, {"b", 3}}));
    // The same pairs in another order are not equal, because insertion order is part of the value.
    EXPECT_NE((AnyDict{{"a", 1}, {"b", 2}}), (AnyDict{{"b", 2}, {"a", 1}}));
}

// ---------------------------------------------------------------------------------------
// AnyVector

TEST(AnyVectorTest, IndexOfSearchesFromAnIndex)
{
    const AnyVector v{1, "a", 1, 2.0};
    EXPECT_EQ(v.indexOf(1), 0);
    // The search includes the start index and goes on to the end: from 1 it passes "a" and finds
    // the second 1 at index 2.
    EXPECT_EQ(v.indexOf(1, 1), 2);
    EXPECT_EQ(v.indexOf(1, 3), -1);
    EXPECT_EQ(v.indexOf(2), -1); // 2.0 is a double, not an int
    EXPECT_EQ(v.indexOf(2.0), 3);
    EXPECT_EQ(v.indexOf("a"), 1);
    EXPECT_TRUE(v.contains("a"));
    // at() answers a bad index with an invalid value, while operator[] throws, as the next test
    // shows.
    EXPECT_FALSE(v.at(17).isValid());
    EXPECT_FALSE(v.at(-1).isValid());
}

TEST(AnyVectorTest, InsertAndRemove)
{
    AnyVector v{1, 2};
    v.insert(0, 0);
    // An index past the end appends. The vector goes from 1, 2 to 0, 1, 2, then 0, 1, 2, 3, and
    // the next line puts "x" before the 2.
    v.insert(99, 3);
    v.insert(2, "x");
    EXPECT_EQ(v, (AnyVector{0, 1, "x", 2, 3}));
    // The argument is an index and not a value: position 2 holds "x". Four items remain, so index
    // 4 below is already out of range.
    EXPECT_TRUE(v.remove(2));
    EXPECT_FALSE(v.remove(4));
    EXPECT_EQ(v, (AnyVector{0, 1, 2, 3}));
    EXPECT_THROW(v[4], KxException);
}

// The vector under test holds 0 to 4, each item equal to its index, so left lists the surviving
// positions directly.
struct RangeRemoveCase {
    int from, count;
    std::vector<int> left;
};

TEST(AnyVectorTest, RemoveManyByRange)
{
    // A count that runs past the end is cut to what is there, but a start outside the vector
    // removes nothing, even at -1 where the range would reach item 0. In the last row from + count
    // would overflow an int, so the limit cannot be found by simply adding them.
    const std::vector<RangeRemoveCase> cases = {
        {1, 2, {0, 3, 4}},
        {0, 5, {}},
        {3, 99, {0, 1, 2}},
        {5, 1, {0, 1, 2, 3, 4}},
        {-1, 2, {0, 1, 2, 3, 4}},
        {2, 0, {0, 1, 2, 3, 4}},
        {4, INT_MAX, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        AnyVector v{0, 1, 2, 3, 4};
        v.removeMany(c.from, c.count);
        AnyVector expected;
        for (int i : c.left)
            expected.append(i);
        EXPECT_EQ(v, expected) << "from " << c.from << " count " << c.count;
    }
}

TEST(AnyVectorTest, RemoveManyByIndices)
{
    // Indices mean positions before the call, in any order, with duplicates counted once and bad
    // ones ignored. Removing 1 and then 3 one after the other would go wrong: after the first
    // removal, position 3 holds the 4, and 0, 2, 3 would be left.
    const std::vector<std::pair<std::vector<int>, std::vector<int>>> cases = {
        {{1, 3}, {0, 2, 4}},
        {{3, 1}, {0, 2, 4}},
        {{0, 0, 4}, {1, 2, 3}},
        {{7, -1, 2}, {0, 1, 3, 4}},
        {{}, {0, 1, 2, 3, 4}},
        {{0, 1, 2, 3, 4}, {}},
    };
    for (const auto& c : cases) {
        AnyVector v{0, 1, 2, 3, 4};
        v.removeMany(c.first);
        AnyVector expected;
        for (int i : c.second)
            expected.append(i);
        EXPECT_EQ(v, expected);
    }
}

TEST(AnyVectorTest, JoinUsesTheItemsTexts)
{
    // Wide texts and numbers are turned into narrow text, and the separator stands between items,
    // not after the last.
    EXPECT_EQ((AnyVector{"Deinterlace", u"Crop", 3}).join(", "), "Deinterlace, Crop, 3");
    EXPECT_EQ(AnyVector().join(", "), "");
    EXPECT_EQ((AnyVector{"one"}).join(", "), "one");
}

// ---------------------------------------------------------------------------------------
// KxRatio

TEST(KxRatioTest, FromDoubleFindsTheClosestFraction)
{
    struct C {
        double x;
        int maxDen;
        int num, den;
    };
    // The closest fraction need not be a continued fraction convergent: for pi up to 100 it is
    // 311/99, off by 0.00018, while 22/7 is off by 0.0013. The value 0.0001 becomes 0/1 because it
    // is nearer to 0 than to 1/1199, about 0.00083.
    const std::vector<C> cases = {
        {4.0 / 3.0, 1199, 4, 3},
        {16.0 / 9.0, 1199, 16, 9},
        {2.21, 1199, 221, 100},
        {2.2100000381469727, 1199, 221, 100},
        {1.85, 1199, 37, 20},
        {0.5, 1199, 1, 2},
        {-1.5, 1199, -3, 2},
        {3.14159265358979, 1000, 355, 113},
        {3.14159265358979, 100, 311, 99},
        {0.0, 1199, 0, 1},
        {7.0, 1199, 7, 1},
        {1.0 / 1199.0, 1199, 1, 1199},
        {0.0001, 1199, 0, 1},
        {29.97002997, 1001, 30000, 1001},
    };
    for (const auto& c : cases) {
        const KxRatio r = KxRatio::fromDouble(c.x, c.maxDen);
        EXPECT_EQ(r.num, c.num) << c.x << " / " << c.maxDen;
        EXPECT_EQ(r.den, c.den) << c.x << " / " << c.maxDen;
    }
}

TEST(KxRatioTest, FromDoubleStaysWithinTheDenominatorLimit)
{
    for (int maxDen : {1, 7, 100, 1199}) {
        // Steps by a constant factor, so that small and large values are sampled alike.
        for (double x = 0.013; x < 40; x *= 1.37) {
            const KxRatio r = KxRatio::fromDouble(x, maxDen);
            EXPECT_GE(r.den, 1);
            EXPECT_LE(r.den, maxDen);
            // No fraction with a denominator within the limit is closer.
            for (int d = 1; d <= maxDen; d += (maxDen > 200 ? 37 : 1)) {
                // For a given denominator the best numerator is the rounded product, so one
                // candidate for each d is enough. Above a limit of 200 the loop takes every 37th
                // denominator to keep the test short.
                const double n = std::round(x * d);
                // The small allowance covers rounding when the division gives the same fraction by
                // another route.
                EXPECT_LE(std::fabs(r.toDouble() - x), std::fabs(n / d - x) + 1e-12)
                    << x << " " << maxDen << " " << n << "/" << d;
            }
        }
    }
}

TEST(KxRatioTest, Reduce)
{
    struct C {
        int n, d, rn, rd;
    };
    // The sign ends up in the numerator, so 6/-4 becomes -3/2 and two minus signs cancel. Zero
    // becomes 0/1, and a zero denominator is left alone. For 1920/1080 the common divisor is 120,
    // which gives 16/9.
    for (const auto& c : std::vector<C>{{6, 4, 3, 2}, {6, -4, -3, 2}, {0, 5, 0, 1}, {-8, -12, 2, 3}, {7, 0, 7, 0}, {1920, 1080, 16, 9}}) {
        KxRatio r(c.n, c.d);
        r.reduce();
        EXPECT_EQ(r, KxRatio(c.rn, c.rd)) << c.n << "/" << c.d;
    }
}

// ---------------------------------------------------------------------------------------
// KxFramerate

TEST(KxFramerateTest, DoubleRatesMapToExactFractions)
{
    struct C {
        double fps;
        int num, den;
    };
    // Rounded decimal rates are mapped to the exact fraction over 1001: 24000/1001 is
    // 23.976023976, so 23.976 and the longer form give the same result. Other rates become a
    // reduced fraction, as 12.5 does with 25/2. Zero and negative rates become 0/1.
    const std::vector<C> cases = {
        {23.976, 24000, 1001},
        {23.976023976, 24000, 1001},
        {29.97, 30000, 1001},
        {30000.0 / 1001.0, 30000, 1001},
        {59.94, 60000, 1001},
        {47.952, 48000, 1001},
        {119.88, 120000, 1001},
        {25.0, 25, 1},
        {50.0, 50, 1},
        {24.0, 24, 1},
        {12.5, 25, 2},
        {0.0, 0, 1},
        {-3.0, 0, 1},
    };
    for (const auto& c : cases) {
        const KxFramerate f(c.fps, 0, false, 0);
        EXPECT_EQ(f.num(), c.num) << c.fps;
        EXPECT_EQ(f.den(), c.den) << c.fps;
    }
    EXPECT_FALSE(KxFramerate(0.0, 0, false, 0).isValid());
    KxFramerate f(25, 1, KxFramerate::TopFirst, true);
    // Replaces the rate alone: field order and drop frame keep the values set in the constructor.
    f.setRate(29.97);
    EXPECT_EQ(f, KxFramerate(30000, 1001, KxFramerate::TopFirst, true));
}

TEST(KxFramerateTest, NtscChecksAndRates)
{
    struct C {
        KxFramerate f;
        bool p29, i59;
        double display;
    };
    // A field order other than zero makes the rate interlaced, which turns is29p into is59i and
    // doubles the display rate, from 25 to 50 for example. The check goes by value, so 60000/2002
    // counts as 30000/1001.
    const std::vector<C> cases = {
        {KxFramerate(30000, 1001), true, false, 30000.0 / 1001},
        {KxFramerate(30000, 1001, 1), false, true, 60000.0 / 1001},
        {KxFramerate(30000, 1001, 2), false, true, 60000.0 / 1001},
        {KxFramerate(60000, 2002), true, false, 30000.0 / 1001},
        {KxFramerate(60000, 1001), false, false, 60000.0 / 1001},
        {KxFramerate(25, 1, 1), false, false, 50.0},
        {KxFramerate(30, 1), false, false, 30.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.f.is29p(), c.p29) << c.f.desc();
        EXPECT_EQ(c.f.is59i(), c.i59) << c.f.desc();
        EXPECT_DOUBLE_EQ(c.f.displayRate(), c.display) << c.f.desc();
    }
    // Needs more than single precision: a rate() stored as float would miss this comparison.
    EXPECT_DOUBLE_EQ(static_cast<double>(KxFramerate(30000, 1001).rate()), 30000.0 / 1001);
}

TEST(KxFramerateTest, Description)
{
    EXPECT_EQ(KxFramerate(25, 1).desc(true, true), "25.000 fps");
    // The interlace and drop frame marks appear with both flags set, and the next line shows the
    // same rate without them. The number has three decimals in either case.
    EXPECT_EQ(KxFramerate(30000, 1001, 1, true).desc(true, true), "29.970i fps DF");
    EXPECT_EQ(KxFramerate(30000, 1001, 1, true).desc(false, false), "29.970 fps");
    EXPECT_EQ(KxFramerate(30000, 1001, 0, true).desc(true, false), "29.970 fps");
}

TEST(KxFramerateTest, FindInVector)
{
    // The list mixes frame rates with a plain double, and both kinds take part in the search.
    const AnyVector rates{KxFramerate(24000, 1001), KxFramerate(25, 1, 1), 29.97,
                          KxFramerate(30000, 1001, 1), KxFramerate(60000, 1001)};
    struct C {
        KxFramerate f;
        bool fieldOrder, approx;
        int index;
    };
    // The first match wins. Field order is ignored unless asked for, so 25 progressive finds the
    // interlaced entry at 1 in one row and nothing in the next. Fractions match by value:
    // 120000/2002 is 60000/1001. With approx set, 29.97 at index 2 is found before the exact entry
    // at 3, as it is just 0.00003 away.
    const std::vector<C> cases = {
        {KxFramerate(24000, 1001), false, false, 0},
        {KxFramerate(25, 1), false, false, 1},
        {KxFramerate(25, 1), true, false, -1},
        {KxFramerate(25, 1, 1), true, false, 1},
        {KxFramerate(30000, 1001), false, false, 3}, // the double 29.97 is not exact
        {KxFramerate(30000, 1001), false, true, 2},  // ... but within 0.001 fps
        {KxFramerate(30000, 1001, 1), true, false, 3},
        {KxFramerate(50, 1), false, true, -1},
        {KxFramerate(120000, 2002), false, false, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.f.findInVector(rates, c.fieldOrder, c.approx), c.index)
            << c.f.desc() << " " << c.fieldOrder << c.approx;
    EXPECT_EQ(KxFramerate(25, 1).findInVector(AnyVector(), false, true), -1);
}

TEST(KxFramerateTest, EqualityComparesRateFieldOrderAndDropFrame)
{
    // Equal by value although the terms differ, while field order and drop frame have to match as
    // well.
    EXPECT_EQ(KxFramerate(50, 2), KxFramerate(25, 1));
    EXPECT_NE(KxFramerate(25, 1), KxFramerate(25, 1, 1));
    EXPECT_NE(KxFramerate(25, 1, 1), KxFramerate(25, 1, 2));
    EXPECT_NE(KxFramerate(30000, 1001), KxFramerate(30000, 1001, 0, true));
}

// ---------------------------------------------------------------------------------------
// KxBitrate

TEST(KxBitrateTest, FieldsInConstructorOrderAndDescription)
{
    // Five different numbers, so that two swapped fields cannot go unnoticed.
    const KxBitrate b(1, 2, 3, 8000000, 6000000);
    EXPECT_EQ(b.mode, 1);
    EXPECT_EQ(b.value, 2);
    EXPECT_EQ(b.reserved, 3);
    EXPECT_EQ(b.max, 8000000);
    EXPECT_EQ(b.target, 6000000);

    struct C {
        KxBitrate b;
        const char* text;
    };
    // Rates are divided by 1000 and show two decimals when they are not whole: 128500 prints as
    // 128.50. The maximum is left out when value is 255 in mode 1, although max is set. Modes 2
    // and 4 print the value field and no rate.
    const std::vector<C> cases = {
        {KxBitrate(0, 0, 0, 0, 6000000), "CBR 6000 kbps"},
        {KxBitrate(0, 0, 0, 0, 128500), "CBR 128.50 kbps"},
        {KxBitrate(1, 0, 0, 8000000, 6000000), "VBR 6000 kbps, max 8000 kbps"},
        {KxBitrate(1, 255, 0, 8000000, 6000000), "VBR 6000 kbps"},
        {KxBitrate(2, 4, 0, 0, 0), "Constant quantizer 4"},
        {KxBitrate(4, 20, 0, 0, 0), "Constant quality 20"},
        {KxBitrate(-1, 0, 0, 0, 0), "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.b.desc(), c.text);
}

// ---------------------------------------------------------------------------------------
// MediaTime

TEST(MediaTimeTest, Seconds)
{
    EXPECT_EQ(MediaTime::fromSeconds(1.5).ticks(), 52920000);
    EXPECT_EQ(MediaTime(1.5, MediaTime::TicksPerSecond).ticks(), 52920000);
    // The casts choose the constructor that takes seconds as a fraction, here 3/2. With 35280000
    // ticks to the second that is 52920000, the same as for 1.5 above.
    EXPECT_EQ(MediaTime(int64_t{3}, int64_t{2}).ticks(), 52920000);
    EXPECT_DOUBLE_EQ(MediaTime(int64_t{52920000}).seconds(), 1.5);
    EXPECT_EQ(MediaTime(int64_t{52920000}).rescale(1000), 1500);
    // Rescaling counts the same time in another unit: 1.5 * 90000 = 135000.
    EXPECT_EQ(MediaTime(int64_t{52920000}).rescale(90000), 135000);
}

TEST(MediaTimeTest, Frame37)
{
    struct C {
        KxFramerate rate;
        int64_t ticks;
    };
    // Both results are whole: 37 * 35280000 / 25 = 52214400, and 37 * 35280000 * 1001 / 30000 =
    // 43555512.
    for (const auto& c : std::vector<C>{{KxFramerate(25, 1), 52214400},
                                        {KxFramerate(30000, 1001), 43555512}}) {
        EXPECT_EQ(MediaTime::fromFrame(37, c.rate).ticks(), c.ticks);
        EXPECT_EQ(MediaTime(37, c.rate, MediaTime::TicksPerSecond).ticks(), c.ticks);
        EXPECT_EQ(MediaTime(int64_t{c.ticks}).position(c.rate), 37);
        // One tick before its start still belongs to the previous frame, so position rounds down
        // and not to the nearest frame.
        EXPECT_EQ(MediaTime(int64_t{c.ticks - 1}).position(c.rate), 36);
    }
}

TEST(MediaTimeTest, PositionGivesTheFrameBackForEveryRate)
{
    const std::vector<KxFramerate> rates = {
        KxFramerate(25, 1), KxFramerate(30000, 1001), KxFramerate(24000, 1001),
        KxFramerate(60000, 1001), KxFramerate(11, 1), KxFramerate(17, 3),
        KxFramerate(48000, 1), KxFramerate(44100, 1), KxFramerate(1000000, 1),
        KxFramerate(30000, 1001, 1)};
    // At some of these rates a frame starts between two ticks. At 11 per second frame 1 starts at
    // 3207272.7, and its time has to be the next whole tick, 3207273: one tick lower still lies in
    // frame 0. The two assertions together demand this, and rounding down in fromFrame would break
    // the first of them.
    for (const auto& r : rates) {
        for (int64_t n = 0; n < 20000; n += (n < 100 ? 1 : 7)) {
            const MediaTime t = MediaTime::fromFrame(n, r);
            ASSERT_EQ(t.position(r), n) << r.num() << "/" << r.den();
            // Frame 0 starts at tick 0, so the tick before it would be a negative time.
            if (n > 0) {
                ASSERT_EQ(MediaTime(t.ticks() - 1).position(r), n - 1) << r.num() << "/" << r.den();
            }
        }
        // At a rate of 1000000 this is 36000000000 frames, beyond 32 bits. Multiplied by 35280000
        // ticks it gives about 1.27e18, still within the int64 limit of about 9.2e18.
        const int64_t big = int64_t{10} * 3600 * r.num() / r.den(); // ten hours
        EXPECT_EQ(MediaTime::fromFrame(big, r).position(r), big);
    }
}

TEST(MediaTimeTest, SamplePositions)
{
    EXPECT_EQ(MediaTime(48000, 48000.0, MediaTime::TicksPerSecond).ticks(), 35280000);
    EXPECT_EQ(MediaTime(int64_t{35280000}).position(44100.0), 44100);
    // One second holds 29.97 frames, so the position is 29, the last frame begun.
    EXPECT_EQ(MediaTime(int64_t{35280000}).position(29.97), 29);
}

TEST(MediaTimeTest, TimeSplitAndArithmetic)
{
    int h, m, s, ms;
    // The fraction .123 has no exact binary form, yet the split has to give 123 milliseconds and
    // not 122.
    MediaTime(3 * 3600 + 25 * 60 + 7.123, MediaTime::TicksPerSecond).time(h, m, s, ms);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(m, 25);
    EXPECT_EQ(s, 7);
    EXPECT_EQ(ms, 123);
    const MediaTime a = MediaTime::fromSeconds(2.0);
    const MediaTime b = MediaTime::fromSeconds(0.5);
    // 2.0 - 0.5 = 1.5 seconds, the same 52920000 ticks as above.
    EXPECT_EQ((a - b).ticks(), 52920000);
    EXPECT_TRUE(b < a);
    EXPECT_TRUE(MediaTime().isZero());
}

} // namespace
