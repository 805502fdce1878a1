// The batch list's output check: every name is looked up once, however long the list; two
// tasks writing one file, a task writing an earlier task's input and a task writing the
// program's own files are named.
//
// The program counts the path resolutions (realpath) the engine makes: it defines the
// function itself, ahead of the C library's, and hands each call on.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "kx_media_fixtures.h"
#include "kxplugcore/batch.h"
#include "kxplugcore/outputfiles.h"
#include "kxplugcore/task.h"

// The engine's check (batchcheck.cpp), which KxBatchProcessor::init runs.
int kxCheckBatchOutputs(const KxBatchList& list, std::string& err);

namespace {
std::atomic<long> gResolutions{0};
} // namespace

extern "C" char* realpath(const char* __restrict path, char* __restrict resolved) noexcept
{
    using Fn = char* (*)(const char*, char*);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "realpath"));
    ++gResolutions;
    return real(path, resolved);
}

namespace {

namespace fs = std::filesystem;

KxTaskState taskWriting(const std::string& out)
{
    AnyDict d;
    d.set("filename", Any(out));
    return KxTaskState(d);
}

// A task reading `in` (one video stream) into `out`.
KxTaskState taskReading(const std::string& in, const std::string& out)
{
    KxTaskState st = taskWriting(out);
    const AnyVector sources{AnyDict{{"file", Any(in)}, {"stream", Any::pair(KX_STREAM_VIDEO, 0)}}};
    st.set("streams", AnyVector{AnyDict{{"type", KX_STREAM_VIDEO}, {"sources", sources}}});
    return st;
}

// A task joining `ins` (one segment each, one video stream) into `out`.
KxTaskState taskJoining(const std::vector<std::string>& ins, const std::string& out)
{
    KxTaskState st = taskWriting(out);
    AnyVector sources;
    for (const std::string& in : ins)
        sources.append(AnyDict{{"file", Any(in)}, {"stream", Any::pair(KX_STREAM_VIDEO, 0)}});
    st.set("streams", AnyVector{AnyDict{{"type", KX_STREAM_VIDEO}, {"sources", sources}}});
    return st;
}

// A list of `n` tasks writing files of a folder that do not exist yet, the last (when
// `last` is given) writing that name instead.
KxBatchList listOf(const std::string& dir, int n, const std::string& last = {})
{
    KxBatchList list;
    for (int i = 0; i < n; ++i)
        list.append(taskWriting(i == n - 1 && !last.empty() ? last : dir + "/out_" + std::to_string(i) + ".mpg"));
    return list;
}

TEST(BatchOutputCheck, EachNameIsResolvedOnce)
{
    const std::string dir = kxfix::freshDir("batchcheck_many");
    for (int n : {100, 400}) {
        const KxBatchList list = listOf(dir, n);
        std::string err;
        const long before = gResolutions;
        EXPECT_EQ(kxCheckBatchOutputs(list, err), 0) << err;
        // At most one lookup of each name (and of each of the program's own files, which
        // a test below adds): a check of every pair looks each up n times.
        EXPECT_LE(gResolutions - before, n + static_cast<long>(KxOutputFiles::programFiles().size())) << n << " tasks";
    }
}

// The task that writes a file a task before it writes is named with that task, whether the
// two names are spelt alike, differ in their folders' spelling, or are links to one file.
TEST(BatchOutputCheck, TheSecondWriterOfAFileIsNamed)
{
    const std::string dir = kxfix::freshDir("batchcheck_twice");
    fs::create_directories(dir + "/sub");
    const std::string first = dir + "/out_0.mpg";
    const std::string existing = kxfix::writeText("batchcheck_twice/kept.mpg", "x");
    fs::create_hard_link(existing, dir + "/hard.mpg");
    fs::create_symlink(existing, dir + "/soft.mpg");
    struct Case {
        const char* what;
        std::vector<std::string> outputs; // one task each
        std::string named;                // the message
    };
    const std::vector<Case> cases = {
        {"same name", {first, dir + "/b.mpg", first}, "tasks 1 and 3 both write \"" + first + "\""},
        {"other spelling", {first, dir + "/sub/../out_0.mpg"}, "tasks 1 and 2 both write \"" + dir + "/sub/../out_0.mpg\""},
        {"hard link", {existing, dir + "/b.mpg", dir + "/hard.mpg"}, "tasks 1 and 3 both write \"" + dir + "/hard.mpg\""},
        {"symbolic link", {dir + "/soft.mpg", existing}, "tasks 1 and 2 both write \"" + existing + "\""},
    };
    for (const Case& c : cases) {
        KxBatchList list;
        for (const std::string& o : c.outputs)
            list.append(taskWriting(o));
        std::string err;
        EXPECT_NE(kxCheckBatchOutputs(list, err), 0) << c.what;
        EXPECT_EQ(err, c.named) << c.what;
    }
    // A disabled task writes nothing.
    KxBatchList list = listOf(dir, 3, first);
    list.at(0).setEnabled(false);
    std::string err;
    EXPECT_EQ(kxCheckBatchOutputs(list, err), 0) << err;
}

// No task writes a file that a task before it reads, under any of its names: the list is
// refused with both tasks and the file named. A task that reads what an earlier one wrote
// (a chain) is no such case.
TEST(BatchOutputCheck, NoTaskWritesTheInputOfAnEarlierOne)
{
    const std::string dir = kxfix::freshDir("batchcheck_inputs");
    fs::create_directories(dir + "/sub");
    const std::string a = kxfix::writeText("batchcheck_inputs/a.mpg", "the input of task 1");
    const std::string b = kxfix::writeText("batchcheck_inputs/b.mpg", "the input of task 2");
    fs::create_hard_link(a, dir + "/hard.mpg");
    fs::create_symlink(a, dir + "/soft.mpg");
    const std::string o1 = dir + "/o1.mpg";
    const std::string o2 = dir + "/o2.mpg";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> tasks; // input, output
        std::string refusal;                                    // empty: the list may run
    };
    const auto inputOfTask = [](const std::string& out, const std::string& in, int task) {
        return "task " + std::to_string(task + 1) + " writes \"" + out + "\", which is the input file \"" + in +
               "\" of task " + std::to_string(task) + "; choose another output name";
    };
    const std::vector<Case> cases = {
        {"same name", {{a, o1}, {b, a}}, inputOfTask(a, a, 1)},
        {"other spelling", {{a, o1}, {b, dir + "/sub/../a.mpg"}}, inputOfTask(dir + "/sub/../a.mpg", a, 1)},
        {"hard link", {{a, o1}, {b, dir + "/hard.mpg"}}, inputOfTask(dir + "/hard.mpg", a, 1)},
        {"symbolic link", {{dir + "/soft.mpg", o1}, {b, a}}, inputOfTask(a, dir + "/soft.mpg", 1)},
        {"a chain", {{a, o1}, {o1, o2}}, ""},
        {"a chain written over", {{a, o1}, {o1, o2}, {b, o1}}, inputOfTask(o1, o1, 2)},
        {"after its reader", {{b, o2}, {a, o1}, {b, a}}, inputOfTask(a, a, 2)},
    };
    for (const Case& c : cases) {
        KxBatchList list;
        for (const auto& [in, out] : c.tasks)
            list.append(taskReading(in, out));
        std::string err;
        EXPECT_EQ(kxCheckBatchOutputs(list, err), c.refusal.empty() ? 0 : -1) << c.what << ": " << err;
        EXPECT_EQ(err, c.refusal) << c.what;
    }
}

// Names of files that do not exist yet are compared by where they lead: the part of the
// path that exists, its links followed, then the rest as written. Two tasks that would
// write one new file (in a folder the run makes, through a link to a folder, or through a
// link that leads nowhere yet) are refused naming both, as a task that writes the input
// of an earlier one is (a chain's middle file is made by the run); names that lead to two
// files pass.
TEST(BatchOutputCheck, NamesNotMadeYetAreComparedByWhereTheyLead)
{
    const std::string dir = kxfix::freshDir("batchcheck_new");
    fs::create_directories(dir + "/a/b");
    fs::create_directory_symlink(dir + "/a/b", dir + "/lb");
    fs::create_directory_symlink("a/b", dir + "/lb_relative");
    fs::create_symlink("o3.mpg", dir + "/lo3.mpg");       // leads to a file not made yet
    fs::create_symlink("new/o4.mpg", dir + "/lo4.mpg");   // into a folder not made yet
    fs::create_directory_symlink("nowhere", dir + "/ln"); // a folder link that leads nowhere yet
    const std::string in = kxfix::writeText("batchcheck_new/in.mpg", "the input");
    const auto both = [](int first, int second, const std::string& f) {
        return "tasks " + std::to_string(first) + " and " + std::to_string(second) + " both write \"" + f + "\"";
    };
    const auto inputOf = [](int writer, const std::string& out, const std::string& read, int reader) {
        return "task " + std::to_string(writer) + " writes \"" + out + "\", which is the input file \"" + read +
               "\" of task " + std::to_string(reader) + "; choose another output name";
    };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> tasks; // input ("" none), output
        std::string refusal;                                    // empty: the list may run
    };
    const std::string o9 = dir + "/out/o9.mpg";
    const std::vector<Case> cases = {
        {"a folder the run makes", {{"", o9}, {"", dir + "/./out/o9.mpg"}}, both(1, 2, dir + "/./out/o9.mpg")},
        {"a link to the folder", {{"", dir + "/a/b/out/x.mpg"}, {"", dir + "/lb/out/x.mpg"}}, both(1, 2, dir + "/lb/out/x.mpg")},
        {"a relative link to the folder", {{"", dir + "/lb_relative/out/x.mpg"}, {"", dir + "/a/b/out/x.mpg"}}, both(1, 2, dir + "/a/b/out/x.mpg")},
        {"a link that leads nowhere yet", {{"", dir + "/o3.mpg"}, {"", dir + "/lo3.mpg"}}, both(1, 2, dir + "/lo3.mpg")},
        {"a link into a folder not made yet", {{"", dir + "/lo4.mpg"}, {"", dir + "/new/./o4.mpg"}}, both(1, 2, dir + "/new/./o4.mpg")},
        {"a folder link that leads nowhere yet", {{"", dir + "/ln/o5.mpg"}, {"", dir + "/nowhere/o5.mpg"}}, both(1, 2, dir + "/nowhere/o5.mpg")},
        {"a chain's file written again", {{in, o9}, {o9, dir + "/o10.mpg"}, {in, dir + "/./out/o9.mpg"}}, inputOf(3, dir + "/./out/o9.mpg", o9, 2)},
        {"a chain through a link", {{in, dir + "/o3.mpg"}, {dir + "/lo3.mpg", dir + "/o11.mpg"}, {in, dir + "/o3.mpg"}}, inputOf(3, dir + "/o3.mpg", dir + "/lo3.mpg", 2)},
        {"a chain", {{in, o9}, {dir + "/./out/o9.mpg", dir + "/o10.mpg"}}, ""},
        {"two files in a folder not made yet", {{"", o9}, {"", dir + "/out/o9b.mpg"}}, ""},
        {"two folders not made yet", {{"", o9}, {"", dir + "/out2/o9.mpg"}}, ""},
        {"beside the link's file", {{"", dir + "/o3.mpg"}, {"", dir + "/a/b/o3.mpg"}}, ""},
    };
    for (const Case& c : cases) {
        KxBatchList list;
        for (const auto& [input, out] : c.tasks)
            list.append(input.empty() ? taskWriting(out) : taskReading(input, out));
        std::string err;
        EXPECT_EQ(kxCheckBatchOutputs(list, err), c.refusal.empty() ? 0 : -1) << c.what << ": " << err;
        EXPECT_EQ(err, c.refusal) << c.what;
    }
    // Nothing was made by the check.
    EXPECT_FALSE(fs::exists(dir + "/out"));
    EXPECT_FALSE(fs::exists(dir + "/o3.mpg"));
}

// A task that joins inputs reads every one of them: a later task may not write its second
// input, while a task that writes it before the join may (a chain).
TEST(BatchOutputCheck, AJoinsSecondInputIsNotWrittenByALaterTask)
{
    const std::string dir = kxfix::freshDir("batchcheck_join");
    const std::string a = kxfix::writeText("batchcheck_join/a.mpg", "the first part");
    const std::string b = kxfix::writeText("batchcheck_join/b.mpg", "the second part");
    const std::string c = kxfix::writeText("batchcheck_join/c.mpg", "another input");
    {
        KxBatchList list;
        list.append(taskJoining({a, b}, dir + "/joined.mpg"));
        list.append(taskReading(c, b));
        std::string err;
        EXPECT_EQ(kxCheckBatchOutputs(list, err), -1);
        EXPECT_EQ(err, "task 2 writes \"" + b + "\", which is the input file \"" + b +
                           "\" of task 1; choose another output name");
    }
    {
        KxBatchList list;
        list.append(taskReading(c, b));
        list.append(taskJoining({a, b}, dir + "/joined.mpg"));
        std::string err;
        EXPECT_EQ(kxCheckBatchOutputs(list, err), 0) << err;
    }
}

// The program's own files (its settings) are written by no task, under any name.
TEST(BatchOutputCheck, NoTaskWritesTheProgramsOwnFiles)
{
    const std::string dir = kxfix::freshDir("batchcheck_own");
    const std::string own = kxfix::writeText("batchcheck_own/modulesettings.kms", "<ModuleSettings/>");
    const std::string missing = dir + "/userprofiles.kps"; // not made yet: not to be made by a run
    KxOutputFiles::addProgramFiles({own, missing});
    fs::create_hard_link(own, dir + "/hard.mpg");
    for (const std::string& out : {own, dir + "/hard.mpg", dir + "/./userprofiles.kps"}) {
        KxBatchList list = listOf(dir, 2);
        list.append(taskWriting(out));
        std::string err;
        EXPECT_EQ(kxCheckBatchOutputs(list, err), -1) << out;
        EXPECT_EQ(err.rfind("task 3: the output file \"" + out + "\" is \"", 0), 0u) << err;
        EXPECT_NE(err.find("the program's own settings files"), std::string::npos) << err;
    }
}

} // namespace
