// The user log buffer and the debug log, including writers on several threads.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/log.h"

// --- user log ------------------------------------------------------------------------

TEST(LogBufferTest, LevelsOfTheNamedWriters)
{
    KxLogBuffer log;
    log.error("e%d", 1);
    log.warning("w%d", 2);
    log.info("i%d", 3);
    log.header("Input:");
    log.heading("h");
    log.success("done");
    log.log(8, "Filename: %s", "out.mpg");
    // logs() stores the text as it is, so the percent sign needs no doubling; log() above formats
    // it.
    log.logs(32, "100% raw");
    const auto entries = log.readAll();
    const std::vector<std::pair<int, std::string>> expected = {
        {2, "e1"},
        {4, "w2"},
        {8, "i3"},
        {16, "Input:"},
        {16, "h"},
        {64, "done"},
        {8, "Filename: out.mpg"},
        {32, "100% raw"},
    };
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].level, expected[i].first) << i;
        EXPECT_EQ(entries[i].text, expected[i].second) << i;
    }
}

// Counts follow level 2 for errors and level 4 for warnings; the other levels leave them alone,
// yet each entry, even one of level 0, moves the write counter.
TEST(LogBufferTest, CountsAndCounter)
{
    KxLogBuffer log;
    EXPECT_EQ(log.nrErrors(), 0);
    EXPECT_EQ(log.nrWarnings(), 0);
    int last = log.getWriteCntr();
    // A reader can start with -1 as its last seen value and be sure of a first read, as the
    // polling thread further down does.
    EXPECT_NE(last, -1);

    struct {
        int level;
        int errors;
        int warnings;
    } steps[] = {
        {2, 1, 0},
        {4, 1, 1},
        {16, 1, 1},
        {64, 1, 1},
        {8, 1, 1},
        {2, 2, 1},
        {4, 2, 2},
        {0, 2, 2},
    };
    for (const auto& s : steps) {
        log.log(s.level, "entry");
        EXPECT_EQ(log.nrErrors(), s.errors);
        EXPECT_EQ(log.nrWarnings(), s.warnings);
        const int now = log.getWriteCntr();
        EXPECT_NE(now, last) << "the counter changes with every entry";
        last = now;
    }

    // clearStatus: counts reset, entries and counter stay.
    log.clearStatus();
    EXPECT_EQ(log.nrErrors(), 0);
    EXPECT_EQ(log.nrWarnings(), 0);
    EXPECT_EQ(log.size(), std::size(steps));
    EXPECT_EQ(log.getWriteCntr(), last);
    log.warning("again");
    EXPECT_EQ(log.nrWarnings(), 1);
    last = log.getWriteCntr();

    // clear: entries and counts go, the counter changes.
    log.clear();
    EXPECT_EQ(log.size(), 0u);
    EXPECT_EQ(log.nrErrors(), 0);
    EXPECT_EQ(log.nrWarnings(), 0);
    EXPECT_NE(log.getWriteCntr(), last);
}

TEST(LogBufferTest, GetAllGivesTextAndTypeDictionaries)
{
    KxLogBuffer log;
    AnyVector out;
    // getAll() replaces what the vector held and returns the number of entries, so with an empty
    // log this item must go.
    out.append(Any("stale"));
    EXPECT_EQ(log.getAll(out), 0);
    EXPECT_TRUE(out.empty());

    log.error("File open failed: %s", "/x/y.mpg");
    log.success("<b>ok</b>");
    EXPECT_EQ(log.getAll(out), 2);
    ASSERT_EQ(out.size(), 2);
    const AnyDict& first = out[0].asDict();
    EXPECT_EQ(first["text"].type(), Any::String);
    EXPECT_EQ(first["text"].asString(), "File open failed: /x/y.mpg");
    EXPECT_EQ(first["type"].type(), Any::Int32);
    EXPECT_EQ(first["type"].asInt(), 2);
    EXPECT_EQ(out[1].asDict()["text"].asString(), "<b>ok</b>");
    EXPECT_EQ(out[1].asDict()["type"].asInt(), 64);
}

TEST(LogBufferTest, ReadFrom)
{
    KxLogBuffer log;
    for (int i = 0; i < 5; ++i)
        log.log(8, "%d", i);
    // The argument is an index: from entries 0 to 4 it gives 3 and 4. An index at or past the end,
    // 5 or 99, gives an empty list.
    const auto tail = log.readFrom(3);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0].text, "3");
    EXPECT_TRUE(log.readFrom(5).empty());
    EXPECT_TRUE(log.readFrom(99).empty());
}

TEST(LogBufferTest, LongEntriesAreKeptWhole)
{
    KxLogBuffer log;
    const std::string big(70000, 'z');
    log.info("[%s]", big.c_str());
    EXPECT_EQ(log.readAll().at(0).text, "[" + big + "]");
}

// Names in log entries keep their bytes visible: a byte that is no part of UTF-8 is shown as
// "\xnn", so two names that differ only there never read alike; UTF-8 stays as it is. The
// same in the user log and in the debug log (its file and its recent entries).
TEST(LogBufferTest, BytesThatAreNoUtf8AreShownEscaped)
{
    struct Case {
        std::string name;
        std::string shown;
    };
    // Bytes are judged by whole sequences: c3 a9 is valid and stays, while ff 80 behind it becomes
    // two escapes, one per byte. A name that really holds U+FFFD (ef bf bd) also stays, so it
    // cannot be mistaken for one with a bad byte.
    const Case cases[] = {
        {"h_in\xe9.mpg", "h_in\\xe9.mpg"},
        {"h_in\xef\xbf\xbd.mpg", "h_in\xef\xbf\xbd.mpg"},
        {"caf\xc3\xa9\xff\x80.mpg", "caf\xc3\xa9\\xff\\x80.mpg"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"}, // an encoded surrogate is no UTF-8
    };
    KxLogBuffer log;
    char path[] = "/tmp/kxdbgXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp both creates the file and opens it; here the name is enough, as the log opens the
    // file itself.
    close(fd);
    KxDbgLog dbg;
    ASSERT_TRUE(dbg.setFile(path));
    for (const Case& c : cases) {
        log.warning("cannot write \"%s\"", c.name.c_str());
        dbg.log(KX_DBG_WARNING, "cannot write \"%s\"", c.name.c_str());
    }
    dbg.setFile("");
    std::ifstream in(path);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string want = "cannot write \"" + cases[i].shown + "\"";
        EXPECT_EQ(log.readAll().at(i).text, want);
        EXPECT_EQ(dbg.recent().at(i).text, want);
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        // The file line has a prefix that ends in "] "; what follows is compared with the entry
        // text.
        EXPECT_EQ(line.substr(line.find("] ") + 2), want);
    }
    std::remove(path);
}

TEST(LogBufferTest, ProcessBufferIsOne)
{
    ASSERT_NE(kx_log(), nullptr);
    EXPECT_EQ(kx_log(), kx_log());
    // The buffer is shared by the process, so it is emptied before the count is checked and again
    // afterwards for the tests that follow.
    kx_log()->clear();
    kx_log()->error("Failed to create transcoder links: %s", "none");
    EXPECT_EQ(kx_log()->nrErrors(), 1);
    kx_log()->clear();
}

// Eight writers add 1500 entries each, 12000 in all. kPerThread has to be divisible by 3 for the
// expected counts: each writer then makes 500 errors and 500 warnings, 4000 of each in total.
TEST(LogBufferTest, ConcurrentWritersLoseNothing)
{
    KxLogBuffer log;
    constexpr int kThreads = 8;
    constexpr int kPerThread = 1500;
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};

    // A reader polling the way the log window does.
    std::thread reader([&] {
        int seen = -1;
        AnyVector all;
        while (!done.load()) {
            const int c = log.getWriteCntr();
            // Copies the entries when the counter has changed, instead of on every pass.
            if (c != seen) {
                seen = c;
                log.getAll(all);
                (void)log.nrErrors();
                (void)log.nrWarnings();
                ++reads;
            }
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, because the loop changes it while the threads run.
        writers.emplace_back([&log, t] {
            for (int i = 0; i < kPerThread; ++i) {
                if (i % 3 == 0)
                    log.error("%d:%d", t, i);
                else if (i % 3 == 1)
                    log.warning("%d:%d", t, i);
                else
                    log.log(8, "%d:%d", t, i);
            }
        });
    }
    for (auto& w : writers)
        w.join();
    // Set after the writers have been joined, so the reader keeps polling during the whole writing
    // phase.
    done = true;
    reader.join();

    const auto entries = log.readAll();
    ASSERT_EQ(entries.size(), static_cast<size_t>(kThreads * kPerThread));
    // Each writer's entries come back complete and in its own order.
    std::vector<int> next(kThreads, 0);
    for (const auto& e : entries) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(e.text.c_str(), "%d:%d", &t, &i), 2) << e.text;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(i, next[t]);
        // Set from i rather than counted up, so one lost entry gives one failure and not one for
        // each entry behind it.
        next[t] = i + 1;
    }
    EXPECT_EQ(log.nrErrors(), kThreads * (kPerThread / 3));
    EXPECT_EQ(log.nrWarnings(), kThreads * (kPerThread / 3));
    EXPECT_GT(reads.load(), 0);
}

// --- debug log -----------------------------------------------------------------------

namespace {

std::vector<std::string> readLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool endsWith(const std::string& s, const std::string& tail)
{
    // The length test comes first: with a longer tail the unsigned subtraction would wrap.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Gives each test its own empty file, which m_path names and TearDown removes.
class DbgLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kxdbgXXXXXX";
        const int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        m_path = tmpl;
    }
    void TearDown() override { std::remove(m_path.c_str()); }
    std::string m_path;
};

} // namespace

// The mark "*** " is put before level 2 texts unless they already begin with it, and a newline at
// the end is dropped, since each entry takes one line in the file.
TEST_F(DbgLogTest, LevelTwoGetsTheErrorMark)
{
    KxDbgLog dbg;
    ASSERT_TRUE(dbg.setFile(m_path));
    EXPECT_EQ(dbg.file(), m_path);

    struct {
        int level;
        std::string text;
        std::string written;
    } cases[] = {
        {2, "Failed to add task to batch", "*** Failed to add task to batch"},
        {2, "*** Failed to restore 2 streams", "*** Failed to restore 2 streams"},
        {4, "a warning", "a warning"},
        {8, "OutputFile: Restoring input files...", "OutputFile: Restoring input files..."},
        {32, "Scanning folder /p for dialog plugins...", "Scanning folder /p for dialog plugins..."},
        {8, "trailing newline\n", "trailing newline"},
    };
    for (const auto& c : cases)
        dbg.log(c.level, "%s", c.text.c_str());

    // dbg still has the file set here, so an entry must have reached the file by the time log()
    // returns.
    const auto lines = readLines(m_path);
    const auto recent = dbg.recent();
    ASSERT_EQ(lines.size(), std::size(cases));
    ASSERT_EQ(recent.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Just the end is compared because a prefix comes first. A doubled mark would pass here;
        // the exact comparison with recent[i].text catches it.
        EXPECT_TRUE(endsWith(lines[i], " " + cases[i].written)) << lines[i];
        EXPECT_NE(lines[i].find("[" + std::to_string(cases[i].level) + "]"), std::string::npos) << lines[i];
        EXPECT_EQ(recent[i].text, cases[i].written);
        EXPECT_EQ(recent[i].level, cases[i].level);
    }
}

TEST_F(DbgLogTest, WriteAndInfoLevels)
{
    KxDbgLog dbg;
    // Without a level, write() logs as KX_DBG_VERBOSE and info() as KX_DBG_PROGRESS. The third
    // text ends in a lone percent sign, which must survive.
    dbg.write("CM event at %d, %d", 3, 4);
    dbg.info("Check for update redirecting from %s to %s.", "a", "b");
    dbg.write(4, "plain text 100%");
    const auto recent = dbg.recent();
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[0].level, KX_DBG_VERBOSE);
    EXPECT_EQ(recent[0].text, "CM event at 3, 4");
    EXPECT_EQ(recent[1].level, KX_DBG_PROGRESS);
    EXPECT_EQ(recent[1].text, "Check for update redirecting from a to b.");
    EXPECT_EQ(recent[2].text, "plain text 100%");
}

TEST_F(DbgLogTest, AppendsToAnExistingFileAndStopsWhenUnset)
{
    {
        // The stream is closed by the end of this block, so its line is in the file before the log
        // opens it.
        std::ofstream out(m_path);
        out << "earlier run\n";
    }
    KxDbgLog dbg;
    ASSERT_TRUE(dbg.setFile(m_path));
    dbg.log(8, "first");
    // An empty path turns file output off and counts as success. The second entry goes to memory
    // alone: 2 recent entries, but just one new line in the file.
    ASSERT_TRUE(dbg.setFile(""));
    dbg.log(8, "not in the file");
    const auto lines = readLines(m_path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier run");
    EXPECT_TRUE(endsWith(lines[1], " first"));
    EXPECT_EQ(dbg.recent().size(), 2u);
}

TEST_F(DbgLogTest, UnwritableFileIsRefused)
{
    KxDbgLog dbg;
    // Refusing the file leaves the log usable; entries still go to memory.
    EXPECT_FALSE(dbg.setFile("/nonexistent-dir/x/log.txt"));
    dbg.log(2, "still kept in memory");
    EXPECT_EQ(dbg.recent().size(), 1u);
}

TEST_F(DbgLogTest, MaxLevelDropsFinerEntries)
{
    KxDbgLog dbg;
    ASSERT_TRUE(dbg.setFile(m_path));
    // Larger numbers are finer, so 2, 4 and 8 pass and 32 is dropped from both the file and the
    // recent entries.
    dbg.setMaxLevel(8);
    EXPECT_EQ(dbg.maxLevel(), 8);
    for (int level : {2, 4, 8, 32})
        dbg.log(level, "level %d", level);
    const auto recent = dbg.recent();
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent.back().level, 8);
    EXPECT_EQ(readLines(m_path).size(), 3u);
}

TEST_F(DbgLogTest, RecentEntriesAreBounded)
{
    KxDbgLog dbg;
    // 25 more than fit, so the oldest, 0 to 24, are pushed out: the first kept is "25" and the
    // last n - 1.
    const size_t n = KxDbgLog::RecentLimit + 25;
    for (size_t i = 0; i < n; ++i)
        dbg.log(32, "%zu", i);
    const auto recent = dbg.recent();
    ASSERT_EQ(recent.size(), KxDbgLog::RecentLimit);
    EXPECT_EQ(recent.front().text, "25");
    EXPECT_EQ(recent.back().text, std::to_string(n - 1));
    dbg.clearRecent();
    EXPECT_TRUE(dbg.recent().empty());
}

// Six writers with 300 lines each must give 1800 whole lines. Even lines use level 2 and so carry
// the mark, odd ones use level 32 and do not; that ties the mark to its own line.
TEST_F(DbgLogTest, ConcurrentWritersWriteWholeLines)
{
    KxDbgLog dbg;
    ASSERT_TRUE(dbg.setFile(m_path));
    constexpr int kThreads = 6;
    constexpr int kPerThread = 300;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load())
            (void)dbg.recent();
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&dbg, t] {
            for (int i = 0; i < kPerThread; ++i)
                dbg.log(i % 2 ? 32 : 2, "writer %d line %d end", t, i);
        });
    for (auto& w : writers)
        w.join();
    done = true;
    reader.join();

    const auto lines = readLines(m_path);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kPerThread));
    std::set<std::pair<int, int>> seen;
    for (const auto& line : lines) {
        const size_t at = line.find("writer ");
        ASSERT_NE(at, std::string::npos) << line;
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str() + at, "writer %d line %d end", &t, &i), 2) << line;
        EXPECT_TRUE(endsWith(line, " end")) << line;
        EXPECT_EQ(line.find("*** writer") != std::string::npos, i % 2 == 0) << line;
        seen.insert({t, i});
    }
    // The set drops repeats, so this size means that each pair of writer and line came up once.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST(DbgLogProcessTest, ProcessLogIsOne)
{
    ASSERT_NE(kx_dbg(), nullptr);
    EXPECT_EQ(kx_dbg(), kx_dbg());
}
