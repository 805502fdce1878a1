// INI settings files: line forms, the written form, value parsing, arrays and failures.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "../common/kx_dialog_test_files.h"
#include "kxdlg/configfile.h"

namespace fs = std::filesystem;

using kxdlgtest::readText;
using kxdlgtest::writeText;

namespace {

// Frees the whole chain through `freeConfigList`, so a test that an `ASSERT_*` ends early still
// gives its list back. Lists passed to `writeConfigFile` are held as raw pointers in these tests
// instead, because the tests treat that call as taking the list over.
struct ListDeleter {
    void operator()(ConfigNode* n) const { freeConfigList(n); }
};
using List = std::unique_ptr<ConfigNode, ListDeleter>;

// A key line as written aligned: the key left-aligned in 31 columns, " = ", the value.
std::string keyLine(const std::string& key, const std::string& value)
{
    // Pads only keys shorter than 31 characters: `resize` would cut a longer key. "short" becomes
    // 5 letters and 26 blanks before " = ", while a key of 31 characters or more is followed by "
    // = " at once.
    std::string line = key;
    if (line.size() < 31)
        line.resize(31, ' ');
    // An empty value leaves the line ending in "= " with its blank, which the expected texts rely
    // on.
    return line + " = " + value + "\n";
}

// The length goes along with the pointer, so the parser is told where the text ends, and the
// returned chain belongs to the `List`.
List parse(const std::string& text)
{
    return List(parseConfigText(text.data(), text.size()));
}

// Flattens the chain so tests can check its length and index it. The pointers are borrowed: they
// are good only while the list lives, and nodes added by a later `setConfigValue` are not in a
// vector taken before it.
std::vector<const ConfigNode*> nodes(const List& list)
{
    std::vector<const ConfigNode*> out;
    for (const ConfigNode* n = list.get(); n; n = n->next)
        out.push_back(n);
    return out;
}

// `dir` is initialised from `folder`, and members are initialised in declaration order, so
// `folder` has to stay first. googletest builds a new fixture object for each test, so each one
// makes its own `TestFolder`.
class ConfigFileTest : public ::testing::Test {
protected:
    const kxdlgtest::TestFolder folder{"kxdlg_cfg_"};
    const fs::path dir = folder.path;
};

} // namespace

// --- reading lines -----------------------------------------------------------------------

struct LineCase {
    const char* line;
    int kind; // -2: no node
    const char* name;
    const char* value;
    const char* comment;
};

class LineForms : public ::testing::TestWithParam<LineCase> {};

// The extra "[next]" line keeps the text from being empty of nodes. Without it the blank-line case
// would yield the default "# config file" node, and a line that gives no node could not be told
// from one that does.
TEST_P(LineForms, ParsesOneLine)
{
    const LineCase& c = GetParam();
    List list = parse(std::string(c.line) + "\n[next]\n");
    const auto n = nodes(list);
    if (c.kind == -2) {
        // Only the following section line was kept.
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0]->kind, KX_CFG_SECTION);
        return;
    }
    // Exactly two nodes: the line under test became one node and did not swallow or split the
    // section line after it.
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0]->kind, c.kind);
    EXPECT_STREQ(n[0]->name, c.name);
    EXPECT_STREQ(n[0]->value, c.value);
    EXPECT_STREQ(n[0]->comment, c.comment);
}

// The rules the rows pin down: a section name ends at the first "]" or at the line's end, and what
// lies between "]" and "#" is dropped. A key name ends at its first blank, so "key two = v" gives
// "key". Blanks around a value go, but tabs stay. A comment keeps its leading blanks, so that it
// can be written back as it was. "key=#c" and "lonely # c" give neither value nor comment. "[]"
// has no name and is read as a key, and a line of blanks is kept as another line.
INSTANTIATE_TEST_SUITE_P(
    Table, LineForms,
    ::testing::Values(
        LineCase{"[MP2V Settings]", KX_CFG_SECTION, "MP2V Settings", "", ""},
        LineCase{"[mp2v settings] # my own", KX_CFG_SECTION, "mp2v settings", "", " my own"},
        LineCase{"[no close", KX_CFG_SECTION, "no close", "", ""},
        LineCase{"[a]junk#c", KX_CFG_SECTION, "a", "", "c"},
        LineCase{"[a] #", KX_CFG_SECTION, "a", "", ""},
        LineCase{"video_type=4", KX_CFG_KEY, "video_type", "4", ""},
        LineCase{"VIDEO_TYPE   =    4   #   four", KX_CFG_KEY, "VIDEO_TYPE", "4", "   four"},
        LineCase{"  key two = v", KX_CFG_KEY, "key", "v", ""},
        LineCase{"key = a b  c ", KX_CFG_KEY, "key", "a b  c", ""},
        LineCase{"key =\tv\t", KX_CFG_KEY, "key", "\tv\t", ""},
        LineCase{"key = v #", KX_CFG_KEY, "key", "v", ""},
        LineCase{"key=", KX_CFG_KEY, "key", "", ""},
        LineCase{"key=#c", KX_CFG_KEY, "key", "", ""},
        LineCase{"key = ", KX_CFG_KEY, "key", "", ""},
        LineCase{"lonely", KX_CFG_KEY, "lonely", "", ""},
        LineCase{"lonely # c", KX_CFG_KEY, "lonely", "", ""},
        LineCase{"# a comment line", KX_CFG_OTHER, "# a comment line", "", ""},
        LineCase{"=starts with equals", KX_CFG_OTHER, "=starts with equals", "", ""},
        LineCase{"   ", KX_CFG_OTHER, "   ", "", ""},
        LineCase{"[]", KX_CFG_KEY, "[]", "", ""},
        LineCase{"", -2, "", "", ""}));

// "\r", "\n" and "\r\n" each end a line, the runs of breaks between c and d add no nodes, and the
// last line counts though no break follows it. Four nodes therefore come from this text.
TEST(ConfigText, LineBreaksLfCrAndCrLf)
{
    List list = parse("a=1\rb=2\r\nc=3\n\r\n\nd=4");
    const auto n = nodes(list);
    ASSERT_EQ(n.size(), 4u);
    EXPECT_STREQ(n[0]->name, "a");
    EXPECT_STREQ(n[1]->name, "b");
    EXPECT_STREQ(n[1]->value, "2");
    EXPECT_STREQ(n[2]->value, "3");
    EXPECT_STREQ(n[3]->value, "4");
}

// Text without a single kept line still gives one node and not a null list. The other tests build
// on this: `parse("")` is a list that `setConfigValue` can append to, and a newly saved file
// starts with this header line.
TEST(ConfigText, EmptyTextGivesTheDefaultList)
{
    List list = parse("\n\n");
    const auto n = nodes(list);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0]->kind, KX_CFG_OTHER);
    EXPECT_STREQ(n[0]->name, "# config file");
}

// A value is cut at 511 characters, but a node whose line does not fit its fields also keeps the
// full text in `line`. A save can then write such a line back whole; see
// LongForeignLinesSurviveASave. For a line that fits, `line` stays null.
TEST(ConfigText, LongLinesFillTheFieldsAndStayWhole)
{
    const std::string longValue(600, 'x');
    List list = parse("k=" + longValue + "\nnext=1\n");
    const auto n = nodes(list);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(std::strlen(n[0]->value), 511u);
    ASSERT_NE(n[0]->line, nullptr);
    EXPECT_EQ(std::string(n[0]->line), "k=" + longValue);
    EXPECT_STREQ(n[1]->name, "next");
    EXPECT_EQ(n[1]->line, nullptr);
}

TEST(ConfigText, AValueAsLongAsTheLineReadsBackWhole)
{
    // An AVC 8x8 scaling list: 64 three-digit entries.
    std::string list8x8 = "{";
    // The first entry goes without a comma: 64 entries of 3 digits, 63 commas and 2 braces make
    // 257 characters. That and the 480-character value below are both under the 511-character
    // limit, so neither may be cut.
    for (int i = 0; i < 64; ++i)
        list8x8 += (i ? ",255" : "255");
    list8x8 += "}";
    const std::string value(480, 'v');
    List list = parse("Scaling8x8 = " + list8x8 + "\nk = " + value + "\n");
    const auto n = nodes(list);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(std::string(n[0]->value), list8x8);
    EXPECT_EQ(std::string(n[1]->value), value);
}

// --- lookups and stores --------------------------------------------------------------------

TEST(ConfigList, FindIsCaseInsensitiveAndBoundToTheSection)
{
    // [One] and [ONE] count as the same section in two pieces. Looking up "B" in "one" has to pass
    // over b=3 in [two] and go on to b=4 in the second piece. "top" stands before the first
    // section line, so it belongs to no named section.
    List list = parse("top=0\n[One]\nA=1\n[two]\na=2\nb=3\n[ONE]\nb=4\n");
    EXPECT_STREQ(findConfigValue(list.get(), "one", "a"), "1");
    EXPECT_STREQ(findConfigValue(list.get(), "TWO", "A"), "2");
    EXPECT_STREQ(findConfigValue(list.get(), "one", "B"), "4"); // a later section of that name
    EXPECT_EQ(findConfigValue(list.get(), "one", "top"), nullptr);
    EXPECT_EQ(findConfigValue(list.get(), "three", "a"), nullptr);
    // A null section or key is answered with null, the same as a name that is not there.
    EXPECT_EQ(findConfigValue(list.get(), nullptr, "a"), nullptr);
    EXPECT_EQ(findConfigValue(list.get(), "one", nullptr), nullptr);
}

// Three cases in one list: "key" exists and only its value changes, so its spelling and comment
// stay; "added" goes behind the last line of [S], which is a comment, and before [T]; "u" has no
// section yet, so a section line and a key are appended at the end.
TEST(ConfigList, SetReplacesInPlaceAppendsToTheSectionOrAddsTheSection)
{
    List list = parse("[S]\nKey=old # keep\n# inside\n[T]\nx=1\n");
    setConfigValue(list.get(), "s", "key", "new");
    setConfigValue(list.get(), "s", "added", "2");
    setConfigValue(list.get(), "u", "k", "3");
    // A null key is ignored. Were it stored, the list would have more than the 8 nodes counted
    // below.
    setConfigValue(list.get(), "u", nullptr, "3");
    const auto n = nodes(list);
    ASSERT_EQ(n.size(), 8u);
    EXPECT_STREQ(n[1]->name, "Key");
    EXPECT_STREQ(n[1]->value, "new");
    EXPECT_STREQ(n[1]->comment, " keep");
    EXPECT_STREQ(n[2]->name, "# inside");
    EXPECT_STREQ(n[3]->name, "added"); // the section's last line
    EXPECT_STREQ(n[4]->name, "T");
    EXPECT_EQ(n[6]->kind, KX_CFG_SECTION);
    EXPECT_STREQ(n[6]->name, "u");
    EXPECT_STREQ(n[7]->value, "3");
}

// With no lines of its own in the section, the new key must still land before [Other]; appended at
// the end of the list it would belong to the wrong section.
TEST(ConfigList, SetIntoAnEmptySectionGoesRightAfterIt)
{
    List list = parse("[Empty]\n[Other]\n");
    setConfigValue(list.get(), "empty", "k", "v");
    const auto n = nodes(list);
    ASSERT_EQ(n.size(), 3u);
    EXPECT_STREQ(n[1]->name, "k");
    EXPECT_STREQ(n[2]->name, "Other");
}

// --- value transfer ------------------------------------------------------------------------

struct ValueCase {
    const char* type;
    const char* text;
    int64_t expected; // as the field's bits, sign-extended from its width
};

class ValueParsing : public ::testing::TestWithParam<ValueCase> {};

// Loads one value into a field filled with 0xAB, widens the result to 64 bits by the type's
// signedness, and checks that the byte just behind the field is untouched. A type added to the
// table needs a branch here too: without one `got` stays 0 and `width` stays 0, so the guard check
// looks at the field's first byte.
TEST_P(ValueParsing, LoadsIntoTheFieldWidth)
{
    const ValueCase& c = GetParam();
    List list = parse(std::string("[S]\nk = ") + c.text + "\n");
    // 16 bytes leave room for the guard byte even behind the widest type, where it sits at index
    // 8.
    unsigned char field[16];
    std::memset(field, 0xAB, sizeof(field));
    ASSERT_EQ(transferConfigValue(list.get(), "load", "S", "k", c.type, field, nullptr), 0);
    // A `std::string`, so that the comparisons below compare characters and not pointers.
    const std::string t = c.type;
    int64_t got = 0;
    size_t width = 0;
    if (t == "byte" || t == "uint8") {
        got = field[0];
        width = 1;
    } else if (t == "int8") {
        got = static_cast<int8_t>(field[0]);
        width = 1;
    } else if (t == "short" || t == "int16") {
        int16_t v;
        // Copied out with `memcpy` because a byte array need not be aligned for the wider type and
        // may not be read through a cast pointer.
        std::memcpy(&v, field, 2);
        got = v;
        width = 2;
    } else if (t == "uint16") {
        uint16_t v;
        std::memcpy(&v, field, 2);
        got = v;
        width = 2;
    } else if (t == "uint32") {
        uint32_t v;
        std::memcpy(&v, field, 4);
        got = v;
        width = 4;
    } else if (t == "int" || t == "int32") {
        int32_t v;
        std::memcpy(&v, field, 4);
        got = v;
        width = 4;
    } else if (t == "int64") {
        std::memcpy(&got, field, 8);
        width = 8;
    }
    EXPECT_EQ(got, c.expected) << c.type << " " << c.text;
    EXPECT_EQ(field[width], 0xAB) << "wrote past the field";
}

// Reading stops at the first character that does not fit: "12abc" is 12, "x1" is 0. The 32-bit
// types clamp at the top to 2147483647, uint32 included. Narrower types keep the low bits: "300"
// as byte is 300 - 256 = 44, "200" as int8 is -56, "70000" as short is 70000 - 65536 = 4464. The
// hex prefix is recognised only at the very start, so "-0x10" reads as -0 and stops at the x,
// whereas a sign after the prefix counts: "0x-10" is -16.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueParsing,
    ::testing::Values(
        ValueCase{"int", "0x1F", 31}, ValueCase{"int", "0X1f", 31}, ValueCase{"int", "0x", 0},
        ValueCase{"int", "12abc", 12}, ValueCase{"int", "-5", -5}, ValueCase{"int", "+7", 7},
        ValueCase{"int", "2147483647", 2147483647}, ValueCase{"int", "2147483648", 2147483647},
        ValueCase{"int", "99999999999999999999", 2147483647},
        ValueCase{"int", "-2147483649", std::numeric_limits<int32_t>::min()},
        ValueCase{"int", "0xFFFFFFFF", 2147483647}, ValueCase{"int", "x1", 0},
        ValueCase{"int32", "-0x10", 0}, ValueCase{"uint32", "4000000000", 2147483647},
        ValueCase{"uint32", "-1", 4294967295}, ValueCase{"byte", "300", 44},
        ValueCase{"byte", "-1", 255}, ValueCase{"uint8", "256", 0}, ValueCase{"int8", "200", -56},
        ValueCase{"short", "70000", 4464}, ValueCase{"int16", "-32769", 32767},
        ValueCase{"uint16", "-1", 65535}, ValueCase{"int64", "-9007199254740993", -9007199254740993LL},
        ValueCase{"int64", "0x7FFFFFFFFFFFFFFF", std::numeric_limits<int64_t>::max()},
        ValueCase{"int64", "0xabcDEF", 0xabcdef}, ValueCase{"int64", "0x-10", -16},
        ValueCase{"int64", "123x9", 123}, ValueCase{"int64", "-", 0}));

// The longest numeric beginning is used and the decimal sign is a point, so "1,5" is 1 and text
// without a number is 0. Overflow gives infinity. The comparison is exact: the reader has to
// arrive at the same double as the compiler does for the literal.
TEST(ValueParsing, Doubles)
{
    struct {
        const char* text;
        double expected;
    } cases[] = {
        {"25", 25.0},
        {"29.97", 29.97},
        {"-1.5e3", -1500.0},
        {"+2.5", 2.5},
        {".5", 0.5},
        {"abc", 0.0},
        {"1,5", 1.0},
        {"7.25xyz", 7.25},
        {"", 0.0},
        {"1e999", HUGE_VAL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kxConfigReadDouble(c.text), c.expected) << c.text;
}

// Integers are saved in decimal with the sign of their type, and doubles with ten decimals, so 1/3
// does not come back with its full precision. An unknown type such as "float" still reports 0 and
// stores the key with an empty value.
TEST(ValueTransfer, SavesEachTypeInItsForm)
{
    unsigned char u8 = 200;
    int8_t i8 = -3;
    int16_t i16 = -300;
    uint16_t u16 = 65000;
    uint32_t u32 = 4000000000u;
    int32_t i32 = -7;
    int64_t i64 = -123456789012LL;
    double d = 1.0 / 3.0;
    char text[KX_CFG_TEXT_MAX + 1] = "some text";
    struct {
        const char* type;
        void* field;
        const char* expected;
    } cases[] = {
        {"byte", &u8, "200"},
        {"uint8", &u8, "200"},
        {"int8", &i8, "-3"},
        {"short", &i16, "-300"},
        {"int16", &i16, "-300"},
        {"uint16", &u16, "65000"},
        {"uint32", &u32, "4000000000"},
        {"int32", &i32, "-7"},
        {"int", &i32, "-7"},
        {"int64", &i64, "-123456789012"},
        {"dbl", &d, "0.3333333333"},
        {"str", text, "some text"},
        {"float", &i32, ""},
    };
    List list = parse("");
    for (const auto& c : cases) {
        // The type name doubles as the key, which gives each row its own entry in section S.
        ASSERT_EQ(transferConfigValue(list.get(), "save", "S", c.type, c.type, c.field, nullptr), 0);
        EXPECT_STREQ(findConfigValue(list.get(), "S", c.type), c.expected) << c.type;
    }
}

// The list lives in an inner scope and is freed before the text is compared, so a load that merely
// kept a pointer into the list would fail here. Filling the buffer with 'x' first makes a missing
// terminator show up as extra characters.
TEST(ValueTransfer, StrOwnsItsTextAfterTheListIsGone)
{
    char text[KX_CFG_TEXT_MAX + 1];
    std::memset(text, 'x', sizeof text);
    {
        List list = parse("[S]\nname = hello world\n");
        ASSERT_EQ(transferConfigValue(list.get(), "load", "S", "name", "str", text, nullptr), 0);
    }
    // The list is freed: the field still holds the text.
    EXPECT_STREQ(text, "hello world");
    // 40 characters more than a text field holds. The loaded text must match the length of what
    // the list itself kept, and must leave room for the terminator in the KX_CFG_TEXT_MAX + 1
    // buffer.
    const std::string longText(KX_CFG_TEXT_MAX + 40, 'y');
    List list = parse("");
    setConfigValue(list.get(), "S", "long", longText.c_str());
    ASSERT_EQ(transferConfigValue(list.get(), "load", "S", "long", "str", text, nullptr), 0);
    EXPECT_EQ(std::strlen(text), std::strlen(findConfigValue(list.get(), "S", "long")));
    EXPECT_LE(std::strlen(text), static_cast<size_t>(KX_CFG_TEXT_MAX));
}

// A missing key and an unknown operation both return 1 and leave the field alone. An unknown type
// also leaves it alone but returns 0, so a result of 0 does not prove that something was loaded.
// Operation and type names are case-sensitive ("Load", "Int" are unknown), section and key names
// are not.
TEST(ValueTransfer, MissingKeysOperationsAndTypes)
{
    List list = parse("[S]\nk = 5\n");
    int32_t v = 9;
    EXPECT_EQ(transferConfigValue(list.get(), "load", "S", "missing", "int", &v, nullptr), 1);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(transferConfigValue(list.get(), "Load", "S", "k", "int", &v, nullptr), 1);
    EXPECT_EQ(transferConfigValue(list.get(), "copy", "S", "k", "int", &v, nullptr), 1);
    EXPECT_EQ(transferConfigValue(list.get(), "load", "S", "k", "Int", &v, nullptr), 0);
    EXPECT_EQ(v, 9); // an unknown type leaves the field alone
    EXPECT_EQ(transferConfigValue(list.get(), "load", "s", "K", "int", &v, nullptr), 0);
    EXPECT_EQ(v, 5);
}

struct ArrayCase {
    const char* text;
    // The number of elements the field may take, handed in through the count argument; the call
    // replaces it with the number it stored.
    int room;
    int expectedCount;
    std::vector<int32_t> expected; // the whole 6-element field afterwards
};

class ArrayParsing : public ::testing::TestWithParam<ArrayCase> {};

// The count is both input and output: room on the way in, elements stored on the way out. The
// field starts as six times -1, so comparing all six elements also shows that the slots behind the
// last stored one were not written.
TEST_P(ArrayParsing, SplitsAtBlanksAndCommas)
{
    const ArrayCase& c = GetParam();
    List list = parse(std::string("[S]\na = ") + c.text + "\n");
    int32_t field[6] = {-1, -1, -1, -1, -1, -1};
    int count = c.room;
    ASSERT_EQ(transferConfigValue(list.get(), "load", "S", "a", "int", field, &count), 0);
    EXPECT_EQ(count, c.expectedCount) << c.text;
    EXPECT_EQ(std::vector<int32_t>(field, field + 6), c.expected) << c.text;
}

// The list must open with a brace: "1,2,3" stores nothing. The first closing brace ends it, so
// "{1,2}3,4}" gives two elements, but a missing one is accepted. Blanks and commas in a row count
// as one separator, so "{1, 2,,3}" has no empty element.
INSTANTIATE_TEST_SUITE_P(
    Table, ArrayParsing,
    ::testing::Values(
        ArrayCase{"{1,2,3}", 6, 3, {1, 2, 3, -1, -1, -1}},
        ArrayCase{"{1, 2,,3}", 6, 3, {1, 2, 3, -1, -1, -1}},
        ArrayCase{"{ 4  5 }", 6, 2, {4, 5, -1, -1, -1, -1}},
        ArrayCase{"{0x10,-2}", 6, 2, {16, -2, -1, -1, -1, -1}},
        ArrayCase{"{1,2}3,4}", 6, 2, {1, 2, -1, -1, -1, -1}},
        ArrayCase{"{7,8", 6, 2, {7, 8, -1, -1, -1, -1}},
        ArrayCase{"{}", 6, 0, {-1, -1, -1, -1, -1, -1}},
        ArrayCase{"1,2,3", 6, 0, {-1, -1, -1, -1, -1, -1}},
        // More elements than the field holds: the field's count, the rest ignored.
        ArrayCase{"{1,2,3,4,5,6,7,8}", 3, 3, {1, 2, 3, -1, -1, -1}},
        ArrayCase{"{1,2}", 0, 0, {-1, -1, -1, -1, -1, -1}}));

// Elements are joined by bare commas, each in the form its type has as a single value, so doubles
// carry ten decimals here as well. With a count of 0 the call succeeds but adds no key, and the
// lookup afterwards finds null.
TEST(ValueTransfer, ArraysSaveInBracesWithoutBlanks)
{
    List list = parse("");
    uint8_t bytes[4] = {1, 20, 255, 0};
    int count = 4;
    ASSERT_EQ(transferConfigValue(list.get(), "save", "S", "b", "byte", bytes, &count), 0);
    EXPECT_STREQ(findConfigValue(list.get(), "S", "b"), "{1,20,255,0}");
    double d[2] = {25.0, -0.5};
    count = 2;
    ASSERT_EQ(transferConfigValue(list.get(), "save", "S", "d", "dbl", d, &count), 0);
    EXPECT_STREQ(findConfigValue(list.get(), "S", "d"), "{25.0000000000,-0.5000000000}");
    count = 0;
    ASSERT_EQ(transferConfigValue(list.get(), "save", "S", "none", "int", bytes, &count), 0);
    EXPECT_EQ(findConfigValue(list.get(), "S", "none"), nullptr);
}

TEST(ValueTransfer, UnalignedFields)
{
    List list = parse("[S]\nd = 2.5\ni = 0x7fffffff\nl = -3\n");
    // The buffer is aligned to 8, which makes the offsets 1, 13 and 19 truly misaligned for their
    // types. The fields take up bytes 1 to 8, 13 to 16 and 19 to 26, so they do not overlap.
    // Settings records may place fields like this, and a load through a cast pointer would be
    // undefined.
    alignas(8) unsigned char buf[32] = {};
    ASSERT_EQ(transferConfigValue(list.get(), "load", "S", "d", "dbl", buf + 1, nullptr), 0);
    ASSERT_EQ(transferConfigValue(list.get(), "load", "S", "i", "int", buf + 13, nullptr), 0);
    ASSERT_EQ(transferConfigValue(list.get(), "load", "S", "l", "int64", buf + 19, nullptr), 0);
    double d;
    int32_t i;
    int64_t l;
    std::memcpy(&d, buf + 1, 8);
    std::memcpy(&i, buf + 13, 4);
    std::memcpy(&l, buf + 19, 8);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(i, 0x7fffffff);
    EXPECT_EQ(l, -3);
}

// --- files ---------------------------------------------------------------------------------

TEST_F(ConfigFileTest, MissingFileReadsAsTheHeaderLine)
{
    // A file that is not there is no error at this level: the reader returns the same default list
    // as for empty text, from which a save can create the file.
    List list(readConfigFile((dir / "none.ini").c_str()));
    const auto n = nodes(list);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_STREQ(n[0]->name, "# config file");
}

// Writes the same list both ways. The second key has exactly 31 characters, the point where
// padding ends. Reading the aligned file and writing it plain shows that the padding blanks do not
// become part of names or values.
TEST_F(ConfigFileTest, WritesAlignedAndPlainForms)
{
    const fs::path p = dir / "a.ini";
    // A raw pointer on purpose: the test does not touch the list again after handing it to
    // `writeConfigFile`, and the variable is then reused for a newly read list.
    ConfigNode* list = parseConfigText("", 0);
    setConfigValue(list, "Sec", "short", "1");
    setConfigValue(list, "Sec", "a_key_of_exactly_thirty_one_chr", "2");
    setConfigValue(list, "Sec", "empty", "");
    ASSERT_EQ(writeConfigFile(list, p.c_str(), 1), 0);
    EXPECT_EQ(readText(p), "# config file\n\n[Sec]\n" + keyLine("short", "1") +
                               "a_key_of_exactly_thirty_one_chr = 2\n" + keyLine("empty", ""));

    list = readConfigFile(p.c_str());
    ASSERT_EQ(writeConfigFile(list, p.c_str(), 0), 0);
    EXPECT_EQ(readText(p), "# config file\n\n[Sec]\nshort=1\na_key_of_exactly_thirty_one_chr=2\nempty=\n");
}

// Three rounds show that the form is stable: a writer that added a blank before a comment, or
// another empty line before a section, would make the file grow with each save. Empty lines are
// dropped on reading, and the one before [Sec] is put in again on writing.
TEST_F(ConfigFileTest, CommentsSurviveRepeatedLoadAndSave)
{
    const fs::path p = dir / "c.cfg";
    writeText(p, "# header\n[Sec]   # section note\nKey   =   v   #   key note\n# trailing\n");
    for (int i = 0; i < 3; ++i) {
        ConfigNode* list = readConfigFile(p.c_str());
        setConfigValue(list, "sec", "key", "w");
        ASSERT_EQ(writeConfigFile(list, p.c_str(), 1), 0);
    }
    std::string keyWithComment = keyLine("Key", "w");
    // Inserted before the final newline. The comment's own three leading blanks are kept, while
    // the blanks that stood before "#" shrink to one.
    keyWithComment.insert(keyWithComment.size() - 1, " #   key note");
    EXPECT_EQ(readText(p), "# header\n\n[Sec] # section note\n" + keyWithComment + "# trailing\n");
}

// Each call gets a newly parsed list, since the list is not used again after a write, even one
// that failed.
TEST_F(ConfigFileTest, WriteFailuresAreReported)
{
    ConfigNode* list = parseConfigText("", 0);
    EXPECT_EQ(writeConfigFile(list, (dir / "no" / "such" / "dir.ini").c_str(), 1), -1);
    list = parseConfigText("", 0);
    EXPECT_EQ(writeConfigFile(list, dir.c_str(), 1), -1); // a folder
    // On Linux this device accepts the open and fails writes with ENOSPC, so the error comes later
    // than in the two cases above; with buffered output it may appear only at the flush or close.
    // Systems without the device skip the case.
    if (fs::exists("/dev/full")) {
        list = parseConfigText("", 0);
        EXPECT_EQ(writeConfigFile(list, "/dev/full", 1), -1); // no space left
    }
}

// --- settings tables ---------------------------------------------------------------------

namespace {

// Stands for a dialog's settings block: one field each of int and double and one byte array,
// reached by the table through their offsets.
struct Record {
    int32_t a;
    double b;
    uint8_t m[3];
};

// The last column is the element count: 0 means a single value, 3 an array saved in braces. A save
// into a new file writes the keys in this order.
const ConfigTableEntry kTable[] = {
    {"alpha", "int", offsetof(Record, a), 0},
    {"beta", "dbl", offsetof(Record, b), 0},
    {"matrix", "byte", offsetof(Record, m), 3},
};

// Binds the table to its section in the form that `kxSaveConfigFile` and `kxLoadConfigFile` take
// as a callback. The 3 is the number of rows in `kTable` and has to change with it.
int table(const char* op, const char* path, void* record)
{
    return transferConfigTable(op, path, "Test Settings", kTable, 3, record);
}

} // namespace

TEST_F(ConfigFileTest, TableSaveCreatesLoadReads)
{
    const fs::path p = dir / "t.ini";
    Record r{-4, 2.5, {1, 2, 3}};
    EXPECT_EQ(table("save", p.c_str(), &r), 0);
    EXPECT_EQ(readText(p), "# config file\n\n[Test Settings]\n" + keyLine("alpha", "-4") +
                               keyLine("beta", "2.5000000000") + keyLine("matrix", "{1,2,3}"));
    Record back{};
    EXPECT_EQ(table("load", p.c_str(), &back), 0);
    EXPECT_EQ(back.a, -4);
    EXPECT_EQ(back.b, 2.5);
    EXPECT_EQ(back.m[2], 3);
    EXPECT_EQ(table("copy", p.c_str(), &back), 1);
}

// The load returns 1 as soon as a field has no key, yet the fields that were found are loaded: `a`
// becomes 7 while `b` keeps its 1.0. Callers therefore have to set defaults before loading.
TEST_F(ConfigFileTest, TableLoadOfPartialOrOneLineFiles)
{
    const fs::path p = dir / "t.ini";
    Record r{1, 1.0, {9, 9, 9}};
    writeText(p, "[Test Settings]\n");
    EXPECT_EQ(table("load", p.c_str(), &r), 1);
    writeText(p, "[test settings]\nALPHA=7\n");
    EXPECT_EQ(table("load", p.c_str(), &r), 1); // beta and matrix missing
    EXPECT_EQ(r.a, 7);
    EXPECT_EQ(r.b, 1.0);
    EXPECT_EQ(table("load", (dir / "none.ini").c_str(), &r), 1);
}

TEST_F(ConfigFileTest, FileFunctionsCheckTheNameAndReportWriteFailures)
{
    Record r{1, 1.0, {1, 1, 1}};
    struct {
        const char* name;
        int result;
    } names[] = {{"a.cfg", 0}, {"a.INI", 0}, {"a.CfG", 0}, {"a.txt", 1}, {"noext", 1}, {"a.ini.bak", 1}, {"a.cfgx", 1}};
    // The suffix decides, in either case and at the very end of the name. A refused name must also
    // leave no file behind, which the second check covers.
    for (const auto& n : names) {
        const fs::path p = dir / n.name;
        EXPECT_EQ(kxSaveConfigFile(&r, p.c_str(), table), n.result) << n.name;
        EXPECT_EQ(fs::exists(p), n.result == 0) << n.name;
    }
    EXPECT_EQ(kxSaveConfigFile(nullptr, (dir / "a.ini").c_str(), table), 1);
    EXPECT_EQ(kxSaveConfigFile(&r, nullptr, table), 1);
    // A failed write is reported as 1 here, where `writeConfigFile` itself reports -1.
    EXPECT_EQ(kxSaveConfigFile(&r, (dir / "missing" / "a.ini").c_str(), table), 1);

    int after = 0;
    // The hook is passed as a plain function, so the lambda may not capture; it reaches the local
    // counter through this static pointer.
    static int* afterCount;
    afterCount = &after;
    auto bump = [](void*) { ++*afterCount; };
    // A missing file counts as success here, although the table load alone returns 1 for it, and
    // the hook still runs. With a refused name the result is 1 and the hook does not run.
    EXPECT_EQ(kxLoadConfigFile(&r, (dir / "none.ini").c_str(), table, bump), 0);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(kxLoadConfigFile(&r, (dir / "a.txt").c_str(), table, bump), 1);
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(isSettingsFileName("x/y.z/settings.Ini"));
    EXPECT_FALSE(isSettingsFileName("x/y.ini/settings"));
    EXPECT_FALSE(isSettingsFileName(nullptr));
}

namespace {

// A file of several programs' settings, about 110 KB, with the table's section last.
std::string severalSections()
{
    std::string text = "# settings of several programs\n\n[Other Codec]\n";
    // Each line has 31 + 3 + 40 + 1 = 75 bytes, so the 2000 lines come to 150,000 bytes, far above
    // the size limit used below. They are already in the aligned written form, so a save can
    // reproduce them byte for byte.
    for (int i = 0; i < 2000; ++i)
        text += keyLine("key" + std::to_string(i), std::string(40, char('a' + i % 26)));
    return text + "\n[Test Settings]\n" + keyLine("alpha", "1");
}

// Saves the record in a child process whose files may not grow beyond `limit` bytes
// (SIGXFSZ ignored: a write past the limit fails with EFBIG); the save's result.
int saveWithFileSizeLimit(const fs::path& p, rlim_t limit)
{
    // The limit is set in a child because an unprivileged process cannot raise a lowered hard
    // limit again, and the rest of the test run must not be bound by it. The child leaves with
    // `_exit`, so it neither runs the parent's exit handlers nor flushes output buffers copied by
    // the fork.
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{limit, limit};
        // Exit code 100 keeps a limit that could not be set apart from the save's own 0 or 1. It
        // can also happen with RLIM_INFINITY, if the process already runs under a lower hard limit
        // and may not raise it.
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
            _exit(100);
        Record r{5, 0.5, {7, 8, 9}};
        _exit(kxSaveConfigFile(&r, p.c_str(), table));
    }
    int status = 0;
    // A child that could not be started, or that was killed by a signal, gives -1, which matches
    // neither expected result.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The order in which a directory is iterated is unspecified, so comparing the result directly
// works only for a folder expected to hold a single file.
std::vector<std::string> filesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

} // namespace

// The disk fills up half-way through a save: the failure is reported and the file stays as
// it was, byte for byte, with the other programs' sections; nothing else is left behind.
TEST_F(ConfigFileTest, FailedSaveLeavesTheFileAsItWas)
{
    const fs::path p = dir / "shared.ini";
    const std::string before = severalSections();
    writeText(p, before);
    // 32768 bytes is less than a quarter of the file, so the save runs into the limit in the
    // middle of the other program's section.
    EXPECT_EQ(saveWithFileSizeLimit(p, 32768), 1);
    EXPECT_EQ(readText(p), before);
    // A temporary file left over from the failed save would show up here as a second name.
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"shared.ini"});

    // With room the same save goes through and keeps the other section.
    EXPECT_EQ(saveWithFileSizeLimit(p, RLIM_INFINITY), 0);
    const std::string after = readText(p);
    // Compares what stands before the table's section; the section itself changes, as alpha goes
    // from 1 to 5 and the two missing keys are added.
    EXPECT_EQ(after.substr(0, after.find("[Test Settings]")), before.substr(0, before.find("[Test Settings]")));
    EXPECT_NE(after.find(keyLine("alpha", "5")), std::string::npos);
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"shared.ini"});
}

// Lines of any length that the save has no business with come back byte for byte: lines of
// other sections (keys, comments, section lines) and keys of the table's section that name
// no field.
TEST_F(ConfigFileTest, LongForeignLinesSurviveASave)
{
    const fs::path p = dir / "long.ini";
    const std::string key707 = "Long_Key = " + std::string(696, 'k');
    const std::string comment = "# " + std::string(5000, 'c');
    // The value and the comment would each fit in a field, but the line as a whole has 5 + 300 + 3
    // + 300 = 608 characters and has to come back in its own spacing.
    const std::string valueAndComment = "k2 = " + std::string(300, 'v') + " # " + std::string(300, 'n');
    const std::string section = "[" + std::string(600, 's') + "]";
    const std::string unknown = "not_a_field = " + std::string(900, 'u');
    ASSERT_EQ(key707.size(), 707u);
    writeText(p, "[Other]\n" + key707 + "\n" + comment + "\n" + valueAndComment + "\n" + section +
                     "\nshort = 1\n[Test Settings]\nalpha = 1\n" + unknown + "\n");
    Record r{5, 0.5, {7, 8, 9}};
    ASSERT_EQ(kxSaveConfigFile(&r, p.c_str(), table), 0);
    const std::string text = readText(p);
    // The line breaks around the searched text make sure that a whole line matches, not a part of
    // a longer one.
    for (const std::string* line : {&key707, &comment, &valueAndComment, &section, &unknown})
        EXPECT_NE(text.find("\n" + *line + "\n"), std::string::npos) << line->substr(0, 20) << "... ("
                                                                     << line->size() << " characters)";
    EXPECT_NE(text.find(keyLine("alpha", "5")), std::string::npos);
    // A short foreign line is kept by content, not by spacing: "short = 1" comes back in the
    // aligned form.
    EXPECT_NE(text.find(keyLine("short", "1")), std::string::npos);
}

// A value of the table's own section longer than a field is read cut, with a warning that
// names it; the save writes the record's value in its place.
TEST_F(ConfigFileTest, OwnValuesLongerThanAFieldAreCutWithAWarning)
{
    // Static because the handler is a plain function and its lambda cannot capture. It also keeps
    // the vector alive if a failed `ASSERT_*` leaves the test before the handler is reset.
    // Clearing it matters when the tests are repeated in one process.
    static std::vector<std::string> warnings;
    warnings.clear();
    kxSetConfigWarningHandler([](const char* text) { warnings.emplace_back(text); });
    const fs::path p = dir / "own.ini";
    // The 600 blanks push the 6 beyond the 511 characters that are kept, so the array is read as 4
    // and 5 with neither a third element nor a closing brace.
    writeText(p, "[Test Settings]\nalpha = 12\nmatrix = {4,5," + std::string(600, ' ') + "6}\n");
    Record r{0, 0.0, {0, 0, 0}};
    EXPECT_EQ(table("load", p.c_str(), &r), 1); // beta missing
    EXPECT_EQ(r.a, 12);
    EXPECT_EQ(r.m[0], 4);
    EXPECT_EQ(r.m[1], 5);
    EXPECT_EQ(r.m[2], 0) << "the element after the cut is not read";
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"matrix\""), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("[Test Settings]"), std::string::npos) << warnings[0];
    ASSERT_EQ(kxSaveConfigFile(&r, p.c_str(), table), 0);
    EXPECT_NE(readText(p).find(keyLine("matrix", "{4,5,0}")), std::string::npos);
    // The handler is shared by the whole process; left in place it would go on collecting the
    // warnings of later tests.
    kxSetConfigWarningHandler(nullptr);
}

// The file a save replaces keeps its permissions, and a link to it stays a link.
TEST_F(ConfigFileTest, SaveKeepsPermissionsAndLinks)
{
    // The save goes through the link. A save that renames a new file over the path it was given
    // would turn the link into a regular file, and a newly created file would not have the mode
    // set here by itself.
    const fs::path p = dir / "real.ini", link = dir / "link.ini";
    writeText(p, "[Other]\nk = 1\n");
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(p, link);
    Record r{3, 1.0, {1, 2, 3}};
    ASSERT_EQ(kxSaveConfigFile(&r, link.c_str(), table), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    // `fs::status` follows links and also reports the file type separately; the mask limits the
    // comparison to the permission bits.
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_NE(readText(p).find(keyLine("alpha", "3")), std::string::npos);
    EXPECT_NE(readText(p).find(keyLine("k", "1")), std::string::npos);
}

// Both rules look at the end of the path only, so a folder named "a.ini" does not count, while
// ".ini" with nothing before the suffix does. They differ just in case: "a/b.INI" passes the first
// and fails the exact one.
TEST(SettingsFileNames, ExactRuleWantsLowerCase)
{
    const struct {
        const char* path;
        bool anyCase, exact;
    } cases[] = {
        {"a/b.ini", true, true},
        {"a/b.cfg", true, true},
        {"a/b.INI", true, false},
        {"a/b.Cfg", true, false},
        {"a/b.ini.txt", false, false},
        {"a.ini/b", false, false},
        {"noext", false, false},
        {".ini", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSettingsFileName(c.path, KX_SUFFIX_ANY_CASE), c.anyCase) << c.path;
        EXPECT_EQ(isSettingsFileName(c.path, KX_SUFFIX_EXACT), c.exact) << c.path;
    }
    EXPECT_FALSE(isSettingsFileNameExact(nullptr));
}

// Rates close to an NTSC rate become the exact quotient: 23.989 is about 0.013 away from
// 24000/1001 and snaps, 23.96 is about 0.016 away and stays. Huge and infinite values must come
// back unchanged, so they must not pass through an integer conversion that cannot hold them.
TEST(SnapFrameRate, WorksAtAnyOffsetAndKeepsWhatItCannotSnap)
{
    const struct {
        double in, out;
    } cases[] = {
        {23.976, 24000.0 / 1001},
        {23.989, 24000.0 / 1001},
        {29.97, 30000.0 / 1001},
        {59.94, 60000.0 / 1001},
        {23.96, 23.96},
        {25.0, 25.0},
        {1e300, 1e300},
        {-1e300, -1e300},
        {HUGE_VAL, HUGE_VAL},
        {-HUGE_VAL, -HUGE_VAL},
        {2397e10, 2397e10},
    };
    // Offset 3 is misaligned for a double, and offset 32 ends at byte 40 of the 48-byte record.
    // The value goes in and out by `memcpy` for that reason.
    for (size_t offset : {size_t(0), size_t(3), size_t(32)}) {
        for (const auto& c : cases) {
            unsigned char record[48] = {};
            std::memcpy(record + offset, &c.in, sizeof c.in);
            snapFrameRate(record, offset);
            double got;
            std::memcpy(&got, record + offset, sizeof got);
            EXPECT_EQ(got, c.out) << c.in << " at " << offset;
        }
        unsigned char record[48] = {};
        // Kept out of the table because NaN is unequal to itself and would fail the equality check
        // there even when left unchanged.
        const double nan = std::nan("");
        std::memcpy(record + offset, &nan, sizeof nan);
        snapFrameRate(record, offset);
        double got;
        std::memcpy(&got, record + offset, sizeof got);
        EXPECT_TRUE(std::isnan(got));
    }
    // A null record has to be ignored; the test passes if the call returns.
    snapFrameRate(nullptr, 0);
}
