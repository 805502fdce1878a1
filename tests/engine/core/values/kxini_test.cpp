// The INI reader over the debug settings file "kxhvxint.ini".

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/kxini.h"
#include "tempdir.h"

namespace {

// Loads this INI text and checks the reader's typed lookups, file order, section filter and error
// results. The fixture writes it to a file in a temporary folder and loads it before each test
// body, so a test may load again without touching the others. A lookup that finds no key, or a
// text that does not convert, gives back the caller's default. The last test uses a parser of its
// own and reads from strings.
const char* const kFixture =
    "; engine debug switches\n"
    "# written by hand\n"
    "[debug]\n"
    "ft_5657 = 1\n"
    "ft_5658=-1\n"
    "log_progress = 0x10 ; inline comment\n"
    "name = some text with spaces   \n"
    "ratio = 0.25\n"
    "bad = 12abc\n"
    "empty =\n"
    "big = 4294967296\n"
    "\n"
    "[Paths]\n"
    "logfile: /tmp/kx.log\n"
    "[debug]\n"
    "late = 7\n";

class KxIniTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("kxhvxint.ini");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before load reads it.
        std::ofstream(path) << kFixture;
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // with an empty parser.
        ASSERT_EQ(ini.load(path), 0);
    }
    TempDir dir;
    std::string path;
    KxIniParser ini;
};

TEST_F(KxIniTest, Int32ValuesAndAbsences)
{
    struct C {
        const char* section;
        const char* key;
        int expected;
    };
    // A number has to use up the whole text: 12abc gives the default, not 12. The value 4294967296
    // is 2 to the 32nd, which would become 0 if it were simply cut to 32 bits.
    const std::vector<C> cases = {
        {"debug", "ft_5657", 1},
        {"debug", "ft_5658", -1},      // present, and -1 like an absent one
        {"debug", "log_progress", 16}, // hexadecimal, inline comment dropped
        {"debug", "late", 7},          // a section given twice is one section
        {"DEBUG", "FT_5657", 1},       // names without regard to case
        {"debug", "missing", -1},
        {"nosection", "ft_5657", -1},
        {"debug", "bad", -1},
        {"debug", "name", -1},
        {"debug", "empty", -1},
        {"debug", "big", -1}, // beyond 32 bits
        {"Paths", "ft_5657", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.getInt32Value(c.section, c.key, -1), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(ini.getInt32Value("debug", "missing", 42), 42);
}

TEST_F(KxIniTest, TextAndDoubleValues)
{
    EXPECT_EQ(ini.getValue("debug", "name"), Any("some text with spaces"));
    // Values are kept as text, so this is the string "1" and not the number.
    EXPECT_EQ(ini.getValue("debug", "ft_5657"), Any("1"));
    EXPECT_EQ(ini.getValue("paths", "logfile"), Any("/tmp/kx.log"));
    // An empty value is a valid empty text, unlike the invalid value for a missing key below.
    EXPECT_EQ(ini.getValue("debug", "empty"), Any(""));
    EXPECT_FALSE(ini.getValue("debug", "missing").isValid());
    EXPECT_FALSE(ini.getValue("other", "name").isValid());
    EXPECT_EQ(ini.getStringValue("debug", "missing", "def"), "def");
    EXPECT_DOUBLE_EQ(ini.getDoubleValue("debug", "ratio", -1.0), 0.25);
    EXPECT_DOUBLE_EQ(ini.getDoubleValue("debug", "bad", -1.0), -1.0);
    EXPECT_DOUBLE_EQ(ini.getDoubleValue("debug", "missing", 3.5), 3.5);
}

TEST_F(KxIniTest, SectionsAndKeysInFileOrder)
{
    EXPECT_EQ(ini.nrSections(), 2);
    EXPECT_TRUE(ini.hasSection("debug"));
    EXPECT_TRUE(ini.hasSection("paths"));
    EXPECT_FALSE(ini.hasSection("video"));
    // Names keep the spelling of the file although lookups ignore case. The second [debug] block
    // adds no section, and its key comes last in the list below.
    EXPECT_EQ(ini.sections(), (AnyVector{"debug", "Paths"}));
    EXPECT_EQ(ini.keys("debug"), (AnyVector{"ft_5657", "ft_5658", "log_progress", "name", "ratio", "bad",
                                            "empty", "big", "late"}));
    EXPECT_TRUE(ini.keys("video").empty());
    EXPECT_TRUE(ini.hasKey("Debug", "Late"));
}

TEST_F(KxIniTest, SectionFilterKeepsOnlyTheNamedSections)
{
    // The filter is wide text in lower case and still selects [Paths]. Loading replaces what SetUp
    // read, so one section remains.
    const AnyVector only{u"paths"};
    ASSERT_EQ(ini.load(path, &only), 0);
    EXPECT_EQ(ini.nrSections(), 1);
    EXPECT_FALSE(ini.hasSection("debug"));
    EXPECT_EQ(ini.getValue("Paths", "logfile"), Any("/tmp/kx.log"));
}

TEST_F(KxIniTest, MissingFileGivesNoSections)
{
    EXPECT_EQ(ini.load(dir.file("absent.ini")), -1);
    // A failed load also drops the sections read before.
    EXPECT_EQ(ini.nrSections(), 0);
    EXPECT_EQ(ini.getInt32Value("debug", "ft_5657", -1), -1);
}

TEST(KxIni, MalformedLineIsReportedAndTheRestRead)
{
    KxIniParser ini;
    // The result is the number of the bad line, counted from 1, and 0 stands for success.
    EXPECT_EQ(ini.loadString("[debug]\na = 1\nthis line has no value\nb = 2\n"), 3);
    EXPECT_EQ(ini.getInt32Value("debug", "a", -1), 1);
    EXPECT_EQ(ini.getInt32Value("debug", "b", -1), 2);
    EXPECT_EQ(ini.loadString("; only comments\n"), 0);
    EXPECT_EQ(ini.nrSections(), 0);
}

} // namespace
