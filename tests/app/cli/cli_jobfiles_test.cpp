// kxhalvex_cli run as a process on saved jobs: the files a batch list's tasks read are kept
// from its other tasks, and the names a project or a batch list holds are read back as the
// bytes they were saved as, in every form the engine writes them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli_runner.h"
#include "kx_media_fixtures.h"
#include "kx_task_fixtures.h"
#include "kxplugcore/batch.h"
#include "kxplugcore/task.h"
#include "kxplugcore/xmlparser.h"
#include "kxutil/kxutf.h"

namespace clijobs {

namespace fs = std::filesystem;

clitest::Result runCli(const std::vector<std::string>& args)
{
    return clitest::runProgram(clitest::kCli, args, clitest::cliEnv(), kxfix::tempDir());
}

int videoStreams(const std::string& file)
{
    return kxfix::probe(file, "v", "stream=codec_type") == "video" ? 1 : 0;
}

AnyDict task(const std::string& in, const std::string& out)
{
    return kxtask::transcodeTask({in}, out, kxtask::kMpeg1Profile, AnyDict());
}

// ---- a task's input is no later task's output

// A task may not write a file that an earlier task of the list reads, under any of its
// names: the list is refused before anything runs, naming both tasks and the file. A task
// that reads what an earlier one wrote (a chain) runs.
TEST(CliBatchInputs, NoTaskWritesAnEarlierTasksInput)
{
    const std::string dir = kxfix::freshDir("batch_inputs");
    const std::string clip = kxtask::clip("batch_inputs.avi", 0.5);
    const std::string a = dir + "/a.mpg";
    const std::string b = dir + "/b.mpg";
    fs::copy_file(clip, a);
    fs::copy_file(clip, b);
    fs::create_hard_link(a, dir + "/a_hard.mpg");
    const std::string before = kxfix::contents(a);
    const std::string o1 = dir + "/o1.mpg";
    const std::string o2 = dir + "/o2.mpg";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> tasks; // input, output
        std::string refusal;                                    // empty: the list runs
    };
    const std::vector<Case> cases = {
        {"by its name", {{a, o1}, {b, a}}, "task 2 writes \"" + a + "\", which is the input file \"" + a + "\" of task 1"},
        {"by a hard link",
         {{a, o1}, {b, dir + "/a_hard.mpg"}},
         "task 2 writes \"" + dir + "/a_hard.mpg\", which is the input file \"" + a + "\" of task 1"},
        {"by another spelling",
         {{b, o2}, {a, o1}, {b, dir + "/./a.mpg"}},
         "task 3 writes \"" + dir + "/./a.mpg\", which is the input file \"" + a + "\" of task 2"},
        {"a chain", {{a, o1}, {o1, o2}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(o1);
        fs::remove(o2);
        KxBatchList list;
        for (const auto& [in, out] : c.tasks)
            list.append(KxTaskState(task(in, out)));
        const std::string kbl = dir + "/jobs.kbl";
        ASSERT_EQ(list.save(Any(kbl)), 0);
        const clitest::Result r = runCli({kbl});
        if (c.refusal.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_EQ(videoStreams(o1), 1);
            EXPECT_EQ(videoStreams(o2), 1);
        } else {
            EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
            EXPECT_EQ(r.out, "Opening batch list " + kbl + "\nFailed to init batch processor \n");
            EXPECT_NE(r.err.find("Error: " + c.refusal + "; choose another output name\n"), std::string::npos)
                << r.err;
            EXPECT_FALSE(fs::exists(o1));
            EXPECT_FALSE(fs::exists(o2));
        }
        EXPECT_TRUE(kxfix::contents(a) == before);
    }
}

// ---- names as saved

using kxtask::replaceName;

// Saves `t` as the target of a project or as the task of a batch list (`kind`) named `job`.
std::string saveJob(const std::string& kind, const Any& t, const std::string& job)
{
    if (kind == "kpj") {
        const AnyDict project{{"inputFiles", AnyVector()}, {"target", t}};
        EXPECT_EQ(XmlParser::storeDict(Any(job), project, "HalvexProject", Any(3)), 0);
    } else {
        KxBatchList list;
        list.append(KxTaskState(t.asDict()));
        EXPECT_EQ(list.save(Any(job)), 0);
    }
    return job;
}

// The forms a saved job holds a name in: the bytes as narrow text, and wide text whose lone
// code units U+DC80..U+DCFF stand for the bytes that are no UTF-8 (kxutf.h), which the engine
// writes as UTF-16.
Any narrowForm(const std::string& bytes)
{
    return Any(bytes);
}

Any wideForm(const std::string& bytes)
{
    return Any(kxutf::nameToUtf16(bytes));
}

// A name is read back as the bytes it was saved as, in every form and in a project as in a
// batch list: the run reads and writes the files of those bytes, never the files a reading
// as text gives (U+FFFD), which stand beside them.
TEST(CliSavedNames, AreReadBackAsTheirBytes)
{
    const std::string dir = kxfix::freshDir("wide_names");
    const std::string lookalike = "\xef\xbf\xbd";
    const std::string in = dir + "/in_a\xe9.avi";
    fs::copy_file(kxtask::clip("wide_names.avi", 0.5), in);
    fs::copy_file(kxtask::clip("wide_names_other.avi", 0.7), dir + "/in_a" + lookalike + ".avi");
    for (const char* kind : {"kpj", "kbl"}) {
        for (const auto& [formName, form] :
             std::vector<std::pair<const char*, Any (*)(const std::string&)>>{{"narrow", narrowForm},
                                                                              {"wide", wideForm}}) {
            SCOPED_TRACE(std::string(kind) + " " + formName);
            const std::string out = dir + "/out_a\xe9.mpg";
            const std::string outLookalike = dir + "/out_a" + lookalike + ".mpg";
            fs::remove(out);
            kxfix::writeText("wide_names/out_a" + lookalike + ".mpg", "not this one");
            Any t(task(in, out));
            replaceName(t, in, form(in));
            replaceName(t, out, form(out));
            const clitest::Result r = runCli({saveJob(kind, t, kxfix::path(std::string("wide_names.") + kind))});
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_EQ(videoStreams(out), 1);
            EXPECT_NEAR(kxfix::probeDouble(out, "", "format=duration"), 0.5, 0.15);
            EXPECT_TRUE(kxfix::contents(outLookalike) == "not this one");
        }
    }
}

// A name holding a character beyond U+FFFF (U+1F3AC, four bytes of UTF-8, two code units of
// UTF-16) is read back as it was saved, in either form, from a project and a batch list; the
// same two units in the wrong order stand for no character and are refused by their key.
TEST(CliSavedNames, ACharacterBeyondTheBasicPlaneIsReadBack)
{
    const std::string dir = kxfix::freshDir("astral_names");
    const std::string clapper = "\xf0\x9f\x8e\xac"; // U+1F3AC
    const std::string in = dir + "/in_" + clapper + ".avi";
    fs::copy_file(kxtask::clip("astral_names.avi", 0.5), in);
    const std::string out = dir + "/out_" + clapper + ".mpg";
    ASSERT_EQ(kxutf::nameToUtf16(out).size(), out.size() - 2) << "one character of two code units";
    for (const char* kind : {"kpj", "kbl"}) {
        for (const auto& [formName, form] :
             std::vector<std::pair<const char*, Any (*)(const std::string&)>>{{"narrow", narrowForm},
                                                                              {"wide", wideForm}}) {
            SCOPED_TRACE(std::string(kind) + " " + formName);
            fs::remove(out);
            Any t(task(in, out));
            replaceName(t, in, form(in));
            replaceName(t, out, form(out));
            const clitest::Result r = runCli({saveJob(kind, t, dir + "/job." + kind)});
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_EQ(videoStreams(out), 1);
            EXPECT_NE(r.out.find(clapper), std::string::npos) << r.out;
        }
        SCOPED_TRACE(std::string(kind) + " units swapped");
        fs::remove(out);
        std::u16string swapped = kxutf::nameToUtf16(out);
        const size_t at = swapped.find(char16_t(0xD83C));
        ASSERT_NE(at, std::u16string::npos);
        std::swap(swapped[at], swapped[at + 1]);
        Any t(task(in, out));
        replaceName(t, out, Any(swapped));
        const clitest::Result r = runCli({saveJob(kind, t, dir + "/job." + kind)});
        EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
        EXPECT_NE(r.err.find("\"filename\" holds U+DFAC alone"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
}

// A wide name holding a lone code unit that stands for no byte (U+D800, U+DC41) has no file
// it could name: the job is refused when it is read, with the key that holds it.
TEST(CliSavedNames, ANameWithoutBytesIsRefusedByItsKey)
{
    const std::string dir = kxfix::freshDir("unnamed_units");
    const std::string in = dir + "/in.avi";
    fs::copy_file(kxtask::clip("wide_names.avi", 0.5), in);
    struct Case {
        char16_t unit;
        bool inInput;
        const char* shown; // in the message
        const char* key;
    };
    for (const Case& c : {Case{0xD800, false, "U+D800", "\"filename\""}, Case{0xDC41, true, "U+DC41", "\"file\""}}) {
        for (const char* kind : {"kpj", "kbl"}) {
            SCOPED_TRACE(std::string(kind) + " " + c.shown);
            const std::string out = dir + "/out.mpg";
            std::u16string wide = kxutf::nameToUtf16(c.inInput ? in : out);
            wide.insert(wide.size() - 4, 1, c.unit);
            Any t(task(in, out));
            replaceName(t, c.inInput ? in : out, Any(wide));
            const clitest::Result r = runCli({saveJob(kind, t, dir + "/job." + kind)});
            EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
            EXPECT_NE(r.err.find(std::string(c.key) + " holds " + c.shown + " alone"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(out));
            for (const auto& e : fs::directory_iterator(dir))
                EXPECT_EQ(e.path().filename().string().find("out"), std::string::npos) << e.path();
        }
    }
}

} // namespace clijobs
