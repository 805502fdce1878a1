// The post-process command splitter and the %o / %i replacement.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kxplugcore/transcoder.h"

namespace {

struct SplitCase {
    const char* command;
    std::vector<std::string> args;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, SplitsLikeAShellWithoutExpansion)
{
    std::vector<std::string> args{"stale"};
    ASSERT_TRUE(kxSplitCommand(GetParam().command, args)) << GetParam().command;
    EXPECT_EQ(args, GetParam().args) << GetParam().command;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitTest,
    ::testing::Values(
        SplitCase{"", {}},
        SplitCase{"   \t ", {}},
        SplitCase{"touch %o.done", {"touch", "%o.done"}},
        SplitCase{"  cp   a\tb  ", {"cp", "a", "b"}},
        SplitCase{"cp \"%o\" /backup/", {"cp", "%o", "/backup/"}},
        SplitCase{"echo 'a b' \"c d\"", {"echo", "a b", "c d"}},
        SplitCase{"echo 'it''s'", {"echo", "its"}},
        SplitCase{"echo \"it's\"", {"echo", "it's"}},
        SplitCase{"echo 'say \"hi\"'", {"echo", "say \"hi\""}},
        SplitCase{"echo a\\ b", {"echo", "a b"}},
        SplitCase{"echo \\'x\\'", {"echo", "'x'"}},
        SplitCase{"echo \"a\\\"b\" \"c\\\\d\" \"e\\nf\"", {"echo", "a\"b", "c\\d", "e\\nf"}},
        SplitCase{"echo 'a\\b'", {"echo", "a\\b"}},
        SplitCase{"echo $HOME `id` ~ *", {"echo", "$HOME", "`id`", "~", "*"}},
        SplitCase{"echo ''", {"echo", ""}},
        SplitCase{"a\"b\"'c'd", {"abcd"}},
        SplitCase{"x;rm -rf /", {"x;rm", "-rf", "/"}}));

TEST(Split, UnterminatedQuotesAreRefused)
{
    std::vector<std::string> args;
    for (const char* c : {"echo 'abc", "echo \"abc", "echo \"a\\\""})
        EXPECT_FALSE(kxSplitCommand(c, args)) << c;
}

struct ExpandCase {
    std::vector<std::string> in;
    std::vector<std::string> out;
};

TEST(Expand, ReplacesInsideArgumentsOnly)
{
    const std::string o = "a b;c'd.mpg";
    const std::string i = "$(in).mov";
    const ExpandCase cases[] = {
        {{"touch", "%o.done"}, {"touch", "a b;c'd.mpg.done"}},
        {{"cp", "%i", "%o"}, {"cp", i, o}},
        {{"x%o%i%"}, {"x" + o + i + "%"}},
        {{"100%%", "%x"}, {"100%", "%x"}},
    };
    for (const ExpandCase& c : cases) {
        std::vector<std::string> a = c.in;
        kxExpandCommandArgs(a, o, i);
        EXPECT_EQ(a, c.out);
    }
}

TEST(RunCommand, EmptyRunsNothingAndStatusIsReported)
{
    EXPECT_EQ(kxRunCommand("", "o", "i"), 0);
    EXPECT_EQ(kxRunCommand("  ", "o", "i"), 0);
    EXPECT_EQ(kxRunCommand("true", "o", "i"), 0);
    EXPECT_EQ(kxRunCommand("false", "o", "i"), 1);
    std::string err;
    EXPECT_EQ(kxRunCommand("/nonexistent/program-xyz", "o", "i", &err), -1);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(kxRunCommand("echo 'open", "o", "i", &err), -1);
}

} // namespace
