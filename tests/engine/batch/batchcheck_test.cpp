// The batch list's output check: every name is looked up once, however long the list, and
// two tasks writing one file are named.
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
        // At most one lookup of each name: a check of every pair looks each up n times.
        EXPECT_LE(gResolutions - before, n) << n << " tasks";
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

} // namespace
