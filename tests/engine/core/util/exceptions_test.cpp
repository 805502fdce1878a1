// Engine exceptions thrown inside libkxplugcore and caught here, and the assertion report.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "assert_recorder.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"

namespace {

enum class Kind { Base,
                  Param,
                  File };

// One row per exception type: thrower raises it, and the tests compare the handler reached with
// kind and the formatted text with expectedText.
struct ThrowCase {
    const char* label;
    Kind kind;
    std::function<void()> thrower; // throws from inside the core library
    const char* expectedText;
};

const ThrowCase kThrowCases[] = {
    {"base", Kind::Base, [] { KxException::raise("engine failed: %d", 7); }, "engine failed: 7"},
    {"param", Kind::Param, [] { KxParamException::raise("unknown parameter '%s'", "getOut"); },
     "unknown parameter 'getOut'"},
    {"file", Kind::File, [] { KxFileException::raise("cannot open %s", "/nowhere/x.kpj"); },
     "cannot open /nowhere/x.kpj"},
};

class ExceptionTest : public ::testing::TestWithParam<ThrowCase> {};

} // namespace

// The two derived handlers stand before the KxException one, because handlers are tried in order
// and the base would otherwise take each case. caught starts as Base, but a thrower that returns
// is failed by FAIL(), which leaves the test.
TEST_P(ExceptionTest, CaughtByItsOwnType)
{
    const ThrowCase& c = GetParam();
    Kind caught = Kind::Base;
    std::string text;
    try {
        c.thrower();
        FAIL() << "nothing thrown";
    } catch (const KxParamException& e) {
        caught = Kind::Param;
        text = e.what();
    } catch (const KxFileException& e) {
        caught = Kind::File;
        text = e.what();
    } catch (const KxException& e) {
        caught = Kind::Base;
        text = e.what();
    }
    EXPECT_EQ(caught, c.kind);
    EXPECT_EQ(text, c.expectedText);
}

// The thrower runs twice, once for a KxException handler and once for a std::exception handler;
// the text must come through both.
TEST_P(ExceptionTest, CaughtThroughTheBaseClasses)
{
    const ThrowCase& c = GetParam();
    try {
        c.thrower();
        FAIL() << "nothing thrown";
    } catch (const KxException& e) {
        EXPECT_EQ(e.message(), c.expectedText);
    }
    try {
        c.thrower();
        FAIL() << "nothing thrown";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), c.expectedText);
        // The dynamic type survives the catch by the standard base.
        EXPECT_EQ(dynamic_cast<const KxParamException*>(&e) != nullptr, c.kind == Kind::Param);
        EXPECT_EQ(dynamic_cast<const KxFileException*>(&e) != nullptr, c.kind == Kind::File);
        EXPECT_NE(dynamic_cast<const KxException*>(&e), nullptr);
    }
}

// The label becomes the last part of the test name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, ExceptionTest, ::testing::ValuesIn(kThrowCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ExceptionTest, SiblingTypesDoNotCatchEachOther)
{
    bool reachedOuter = false;
    try {
        try {
            KxParamException::raise("x");
        } catch (const KxFileException&) {
            FAIL() << "a parameter exception was caught as a file exception";
        }
    } catch (const KxParamException&) {
        reachedOuter = true;
    }
    EXPECT_TRUE(reachedOuter);
}

// The result is 5003 characters long, 5000 plus "|42", so a cut at a smaller buffer size would
// show.
TEST(ExceptionTest, FormatBuildsLongMessages)
{
    const std::string longText(5000, 'x');
    const KxException e = KxException::format("%s|%d", longText.c_str(), 42);
    EXPECT_EQ(e.message(), longText + "|42");
}

// --- assertion report ----------------------------------------------------------------

class AssertTest : public ::testing::Test {
protected:
    // Copies the switch before unsetting it, since the getenv pointer may not outlive the change.
    // With the switch gone kxAssertFail returns, and the cleared debug log lets tests index
    // recent() from 0.
    void SetUp() override
    {
        const char* v = std::getenv("KX_ASSERT_ABORT");
        m_saved = v ? v : "";
        m_hadValue = v != nullptr;
        unsetenv("KX_ASSERT_ABORT");
        kx_dbg()->clearRecent();
    }
    void TearDown() override
    {
        if (m_hadValue)
            setenv("KX_ASSERT_ABORT", m_saved.c_str(), 1);
        else
            unsetenv("KX_ASSERT_ABORT");
    }

private:
    std::string m_saved;
    // Tells a variable set to an empty text from one that was not set; m_saved is empty in both
    // cases.
    bool m_hadValue = false;
};

TEST_F(AssertTest, HookGetsPositionAndMessageAndTheCallReturns)
{
    AssertRecorder rec;
    kxAssertFail("src\\encode2(531)", "[Encode] encodePipe is 0, project not initialized?");
    kxAssertFail("src\\log(21)", nullptr);
    const auto reports = rec.take();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].position, "src\\encode2(531)");
    EXPECT_TRUE(reports[0].hasMessage);
    EXPECT_EQ(reports[0].message, "[Encode] encodePipe is 0, project not initialized?");
    EXPECT_EQ(reports[1].position, "src\\log(21)");
    EXPECT_FALSE(reports[1].hasMessage);
}

TEST_F(AssertTest, ReportIsRecordedInTheDebugLogAtLevelTwo)
{
    kxAssertFail("src\\preview2(992)", "Project.target not initialized");
    kxAssertFail("src\\log(26)", nullptr);
    const auto recent = kx_dbg()->recent();
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].level, KX_DBG_ERROR);
    EXPECT_NE(recent[0].text.find("src\\preview2(992): Project.target not initialized"), std::string::npos)
        << recent[0].text;
    // rfind from position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(recent[0].text.rfind("***", 0), 0u) << recent[0].text;
    EXPECT_EQ(recent[1].level, KX_DBG_ERROR);
    EXPECT_NE(recent[1].text.find("src\\log(26)"), std::string::npos) << recent[1].text;
}

TEST_F(AssertTest, RemovedHookIsNoLongerCalled)
{
    // Static, because the lambda below captures nothing and so can still reach it; clear() covers
    // a repeated run in the same process.
    static std::vector<std::string> seen;
    seen.clear();
    kxSetAssertHook([](const char* position, const char*) { seen.push_back(position); });
    kxAssertFail("a(1)", "while set");
    kxSetAssertHook(nullptr);
    kxAssertFail("a(2)", "after removal"); // must simply return
    EXPECT_EQ(seen, std::vector<std::string>{"a(1)"});
}

// The recorder sets the switch to "0", and the loop then replaces it; four values give four
// reports. Its destructor restores the unset state left by SetUp.
TEST_F(AssertTest, OtherValuesOfTheSwitchDoNotAbort)
{
    AssertRecorder rec;
    for (const char* v : {"0", "", "yes", "11"}) {
        setenv("KX_ASSERT_ABORT", v, 1);
        kxAssertFail("switch(1)", v);
    }
    EXPECT_EQ(rec.take().size(), 4u);
}

TEST(AssertDeathTest, AbortsWhenTheEnvironmentAsks)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so the switch set there does not reach this one. The
    // pattern is a regular expression matched against the child's stderr, hence the escaped
    // parentheses.
    EXPECT_DEATH(
        {
            setenv("KX_ASSERT_ABORT", "1", 1);
            kxAssertFail("kxutil(332)", "stop here");
        },
        "kxutil\\(332\\): stop here");
}

TEST(AssertMacroTest, ReportsFileAndLineOnlyWhenFalse)
{
    AssertRecorder rec;
    const int two = 2;
    KX_ASSERT(two == 2);
    KX_ASSERT(two == 3);
    const auto reports = rec.take();
    ASSERT_EQ(reports.size(), 1u);
    // The position is checked up to the opening parenthesis, so moved lines do not break the test.
    EXPECT_NE(reports[0].position.find("exceptions_test.cpp("), std::string::npos);
    EXPECT_EQ(reports[0].message, "two == 3");
}
