// kxhalvex_cli run as a process: the files a user names are the files read and written.
// File names as bytes whatever the locale, the run's own files kept from being written,
// what replacing an existing output keeps, and output to standard output.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "kx_media_fixtures.h"
#include "kx_name_cases.h"
#include "kx_preset_fixtures.h"
#include "kx_task_fixtures.h"
#include "kxplugcore/batch.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/task.h"
#include "kxplugcore/xmlparser.h"

namespace {

namespace fs = std::filesystem;

// The same name spelled with U+FFFD where the name has a byte that is no UTF-8: what a
// reading of the name as text would turn it into.
const std::string kReplacement = "\xef\xbf\xbd";

// A short clip with one video and one audio stream.
std::string namesClip()
{
    return kxtask::clip("names_clip.avi", 0.5);
}

// A user preset file with the MPEG-1 preset "Mpeg1".
std::string namesPresets()
{
    static const std::string file = [] {
        kxfix::loadPluginsAndPresets();
        KxUserPresets presets;
        presets.append(kxfix::userPreset("Mpeg1"));
        const std::string path = kxfix::path("names.kps");
        EXPECT_EQ(presets.save(Any(path)), 0);
        return path;
    }();
    return file;
}

// The runner's environment with the locale variables set to `locale` ("" removes them).
std::map<std::string, std::string> localeEnv(const std::string& locale)
{
    auto env = clitest::cliEnv();
    env["LC_ALL"] = locale;
    env["LANG"] = locale;
    env["LC_CTYPE"] = "";
    env["LANGUAGE"] = "";
    return env;
}

clitest::Result runCli(const std::vector<std::string>& args, const std::string& locale = "C.UTF-8")
{
    return clitest::runProgram(clitest::kCli, args, localeEnv(locale), kxfix::tempDir());
}

// The names in a folder.
std::set<std::string> entriesOf(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Writes `text` to the file of that exact path.
void writeBytes(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

int videoStreams(const std::string& file)
{
    return kxfix::probe(file, "v", "stream=codec_type") == "video" ? 1 : 0;
}

// ---- names as bytes

struct NameCase {
    const char* label;
    std::string name;
    std::string lookalike; // the name as a lossy reading spells it ("" when the same)
};

class CliFileNames : public ::testing::TestWithParam<NameCase> {};

// Each name is used as input and as output, under three locales, beside a file of the
// spelling a lossy reading of the name would give; that file keeps every byte.
TEST_P(CliFileNames, AreReadAndWrittenAsGiven)
{
    const NameCase& c = GetParam();
    const std::string kps = namesPresets();
    const std::string clip = namesClip();
    for (const std::string locale : {"", "C", "C.UTF-8"}) {
        const std::string base = kxfix::freshDir(std::string("names_") + c.label + "_" + (locale.empty() ? "unset" : locale));
        fs::create_directories(base + "/in");
        fs::create_directories(base + "/out");
        const std::string in = base + "/in/" + c.name;
        const std::string out = base + "/out/" + c.name;
        fs::copy_file(clip, in);
        std::set<std::string> expected{c.name};
        if (!c.lookalike.empty()) {
            for (const char* dir : {"/in/", "/out/"})
                writeBytes(base + dir + c.lookalike, "not this one");
            expected.insert(c.lookalike);
        }
        const clitest::Result r = runCli({kps, "Mpeg1", in, out}, locale);
        EXPECT_EQ(r.exitCode, 0) << c.label << " " << locale << "\n"
                                 << r.out << r.err;
        EXPECT_EQ(videoStreams(out), 1) << c.label << " " << locale;
        EXPECT_TRUE(kxfix::contents(in) == kxfix::contents(clip)) << c.label;
        EXPECT_EQ(entriesOf(base + "/out"), expected) << c.label << " " << locale;
        EXPECT_EQ(entriesOf(base + "/in"), expected) << c.label << " " << locale;
        if (!c.lookalike.empty()) {
            EXPECT_TRUE(kxfix::contents(base + "/in/" + c.lookalike) == "not this one") << c.label;
            EXPECT_TRUE(kxfix::contents(base + "/out/" + c.lookalike) == "not this one") << c.label;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, CliFileNames,
    ::testing::Values(NameCase{"utf8", "caf\xc3\xa9.mpg", ""},
                      NameCase{"latin1", "caf\xe9.mpg", "caf" + kReplacement + ".mpg"},
                      NameCase{"ff", "\xff.mpg", kReplacement + ".mpg"},
                      NameCase{"continuation", "a\x80z.mpg", "a" + kReplacement + "z.mpg"},
                      NameCase{"newline", "two\nlines.mpg", ""},
                      NameCase{"longest", std::string(251, 'n') + ".mpg", ""}),
    [](const ::testing::TestParamInfo<NameCase>& i) { return std::string(i.param.label); });

// Two names that differ only in bytes a lossy reading replaces are two files: the one may
// be written from the other. A message about such a name shows its bytes.
TEST(CliFileNamesAsBytes, TwoLatinNamesAreTwoFiles)
{
    const std::string kps = namesPresets();
    const std::string dir = kxfix::freshDir("names_two");
    const std::string in = dir + "/caf\xe9.mpg";
    const std::string out = dir + "/caf\xff.mpg";
    fs::copy_file(namesClip(), in);
    clitest::Result r = runCli({kps, "Mpeg1", in, out}, "C");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(videoStreams(out), 1);

    r = runCli({kps, "Mpeg1", dir + "/missing\xe9.mpg", dir + "/x.mpg"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.out.find("Opening input file " + dir + "/missing\\xe9.mpg\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir + "/x.mpg"));
}

// A preset whose stored name is not UTF-8 (named so in the GUI) is picked by the bytes given
// on the command line, whatever the locale, and listed with those bytes shown.
TEST(CliFileNamesAsBytes, APresetNamedInBytesIsPicked)
{
    kxfix::loadPluginsAndPresets();
    const std::string name = "DV\xe9"
                             "D";
    KxUserPresets presets;
    presets.append(kxfix::userPreset("DV" + kReplacement + "D")); // the lookalike comes first
    presets.append(kxfix::userPreset(name));
    const std::string kps = kxfix::path("byte_names.kps");
    ASSERT_EQ(presets.save(Any(kps)), 0);
    const std::string dir = kxfix::freshDir("byte_preset");
    for (const std::string locale : {"C", "C.UTF-8"}) {
        const std::string out = dir + "/out_" + locale + ".mpg";
        const clitest::Result r = runCli({kps, name, namesClip(), out}, locale);
        EXPECT_EQ(r.exitCode, 0) << locale << "\n"
                                 << r.out << r.err;
        EXPECT_NE(r.out.find("Preset: 'DV\\xe9D'\n"), std::string::npos) << r.out;
        EXPECT_EQ(videoStreams(out), 1) << locale;
    }
    const clitest::Result r = runCli({kps, "DV\xff"
                                           "D",
                                      namesClip(), dir + "/never.mpg"});
    EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
    EXPECT_NE(r.err.find("no preset named 'DV\\xffD'"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir + "/never.mpg"));
    const clitest::Result list = runCli({kps});
    EXPECT_NE(list.out.find("User preset 'DV\\xe9D'\n"), std::string::npos) << list.out;
}

// The engine's messages name files by their bytes: a byte that is no UTF-8 is shown as
// "\xnn", so that the two names of a refusal never read alike.
TEST(CliFileNamesAsBytes, MessagesShowTheBytesOfNames)
{
    const std::string kps = namesPresets();
    const std::string dir = kxfix::freshDir("byte_messages");
    const std::string in = dir + "/h_in\xe9.mpg";
    fs::copy_file(namesClip(), in);
    fs::create_hard_link(in, dir + "/h_in\xff.mpg");
    const clitest::Result r = runCli({kps, "Mpeg1", in, dir + "/h_in\xff.mpg"});
    EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
    EXPECT_EQ(r.err, "Error: transcode - the output file \"" + dir + "/h_in\\xff.mpg\" is the input file \"" + dir +
                         "/h_in\\xe9.mpg\"; choose another output name\n");
    EXPECT_TRUE(kxfix::contents(in) == kxfix::contents(namesClip()));
}

// A project and a batch list keep the bytes of their names too.
TEST(CliFileNamesAsBytes, SavedJobsKeepTheBytesOfTheirNames)
{
    const std::string dir = kxfix::freshDir("names_jobs");
    const std::string in = dir + "/in\xe9.avi";
    fs::copy_file(namesClip(), in);
    for (const char* kind : {"kpj", "kbl"}) {
        const std::string out = dir + "/out\xe9." + kind + ".mpg";
        const std::string lookalike = dir + "/out" + kReplacement + "." + kind + ".mpg";
        writeBytes(lookalike, "");
        const AnyDict task = kxtask::transcodeTask({in}, out, kxtask::kMpeg1Profile, AnyDict());
        const std::string job = dir + "/job." + kind;
        if (std::string(kind) == "kpj") {
            AnyDict project{{"inputFiles", AnyVector()}, {"target", task}};
            ASSERT_EQ(XmlParser::storeDict(Any(job), project, "HalvexProject", Any(3)), 0);
        } else {
            KxBatchList list;
            list.append(KxTaskState(task));
            ASSERT_EQ(list.save(Any(job)), 0);
        }
        const clitest::Result r = runCli({job}, "");
        EXPECT_EQ(r.exitCode, 0) << kind << "\n"
                                 << r.out << r.err;
        EXPECT_EQ(videoStreams(out), 1) << kind;
        EXPECT_TRUE(kxfix::contents(lookalike).empty()) << kind;
    }
}

// ---- a name is that file, never one of FFmpeg's protocols

class CliNamesAreFiles : public ::testing::TestWithParam<kxnames::NameCase> {};

// The input is named without a folder, in the current folder, beside the decoy that the
// name read as FFmpeg's URL would open: the output holds the named file's pictures.
TEST_P(CliNamesAreFiles, ThePresetRunReadsTheNamedFile)
{
    const kxnames::NameCase& c = GetParam();
    const std::string dir = kxnames::layOut(std::string("urlname_") + c.label, c);
    const clitest::Result r = clitest::runProgram(clitest::kCli, {namesPresets(), "Mpeg1", c.name, "out.mpg"},
                                                  localeEnv("C.UTF-8"), dir);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(kxnames::areTheNamedFiles(kxnames::picturesOf(dir + "/out.mpg")));
}

INSTANTIATE_TEST_SUITE_P(Names, CliNamesAreFiles, ::testing::ValuesIn(kxnames::nameCases(false)),
                         kxnames::caseName);

class CliPictureNames : public ::testing::TestWithParam<kxnames::PictureNameCase> {};

// A picture named as FFmpeg writes a pattern of numbered pictures ("photo%1d.jpg" beside
// photo0.jpg ... photo5.jpg) is read as that one picture.
TEST_P(CliPictureNames, ThePresetRunReadsTheNamedPicture)
{
    const kxnames::PictureNameCase& c = GetParam();
    const std::string dir = kxnames::layOutPictures(std::string("picname_") + c.label, c);
    const clitest::Result r = clitest::runProgram(clitest::kCli, {namesPresets(), "Mpeg1", c.name, "out.mpg"},
                                                  localeEnv("C.UTF-8"), dir);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(kxnames::isTheNamedPicture(kxnames::picturesOf(dir + "/out.mpg")));
}

INSTANTIATE_TEST_SUITE_P(Names, CliPictureNames, ::testing::ValuesIn(kxnames::pictureNameCases()),
                         kxnames::pictureCaseName);

// A playlist whose entries are local files is read; one that names a protocol or a web
// address is refused with a message that says its entries are no local files.
TEST(CliPlaylists, OnlyLocalEntriesAreRead)
{
    const std::string dir = kxfix::freshDir("cli_playlists");
    fs::copy_file(kxnames::namedClip(), dir + "/a.mpg");
    struct Case {
        const char* file;
        const char* text;
        const char* foreign; // "": read
    };
    const Case cases[] = {
        {"local.ffconcat", "ffconcat version 1.0\nfile a.mpg\nfile a.mpg\n", ""},
        {"protocol.ffconcat", "ffconcat version 1.0\nfile 'concat:a.mpg|a.mpg'\n", "concat:a.mpg|a.mpg"},
        {"web.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.4,\nhttp://example.invalid/a.ts\n#EXT-X-ENDLIST\n",
         "http://example.invalid/a.ts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        kxfix::writeText("cli_playlists/" + std::string(c.file), c.text);
        fs::remove(dir + "/out.mpg");
        const clitest::Result r = clitest::runProgram(clitest::kCli, {namesPresets(), "Mpeg1", c.file, "out.mpg"},
                                                      localeEnv("C.UTF-8"), dir);
        if (!*c.foreign) {
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_NEAR(kxfix::probeDouble(dir + "/out.mpg", "", "format=duration"), 0.8, 0.15);
            continue;
        }
        EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
        EXPECT_EQ(r.err, std::string("Error: cannot open ") + c.file + ": cannot read \"" + c.file +
                             "\": it is a playlist whose entries are read from local files only, and it names \"" +
                             c.foreign + "\", which is no local file\n");
        EXPECT_FALSE(fs::exists(dir + "/out.mpg"));
    }
}

// A name without a folder is taken from the current folder, also where that folder's own
// path is longer than the 4096 bytes the system takes at once.
TEST(CliNamesAreFilesInJobs, ARelativeNameUnderAVeryLongFolderIsRead)
{
    const std::string top = kxfix::freshDir("deep");
    // 24 folders of 200 bytes each: about 4,900 bytes below the temporary folder.
    const std::string step(199, 'd');
    std::string down;
    for (int k = 0; k < 24; ++k)
        down += "cd -P " + step + std::to_string(k % 10) + " && ";
    std::string make;
    for (int k = 0; k < 24; ++k)
        make += "mkdir " + step + std::to_string(k % 10) + " && cd -P " + step + std::to_string(k % 10) + " && ";
    const std::string clip = namesClip();
    // Made, run and its output taken out by the shell, one folder at a time ("cd -P": a
    // shell that spells the whole path would refuse it); the exit code is the console
    // program's.
    const std::string script = make + "cp '" + clip + "' in.avi && cd '" + top + "' && " + down + "pwd | wc -c > '" +
                               top + "/depth' && '" + clitest::kCli + "' '" + namesPresets() +
                               "' Mpeg1 in.avi out.mpg; rc=$?; mv out.mpg '" + top + "/out.mpg'; exit $rc";
    const clitest::Result r = clitest::runProgram("/bin/sh", {"-c", script}, localeEnv("C.UTF-8"), top);
    EXPECT_GT(std::stoi(kxfix::contents(top + "/depth")), 4096);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(videoStreams(top + "/out.mpg"), 1);
    EXPECT_NEAR(kxfix::probeDouble(top + "/out.mpg", "", "format=duration"), 0.5, 0.15);
    // The tree is taken away by the shell too (the test program's own removal works by
    // whole paths).
    clitest::runProgram("/bin/rm", {"-rf", top}, localeEnv("C.UTF-8"), kxfix::tempDir());
}

// A project and a batch list name their input the same way.
TEST(CliNamesAreFilesInJobs, ProjectsAndBatchListsReadTheNamedFile)
{
    for (const kxnames::NameCase& c : kxnames::nameCases()) {
        if (std::string(c.label) != "ConcatList" && std::string(c.label) != "EpisodeTitle")
            continue;
        for (const char* kind : {"kpj", "kbl"}) {
            SCOPED_TRACE(std::string(c.label) + " " + kind);
            const std::string dir = kxnames::layOut(std::string("urlname_job_") + c.label + "_" + kind, c);
            const std::string job = dir + "/job." + kind;
            {
                const kxnames::InFolder here(dir);
                const KxTaskState state = kxtask::makeState({c.name}, "out.mpg");
                if (std::string(kind) == "kpj") {
                    AnyDict project{{"inputFiles", AnyVector()}, {"target", Any(state)}};
                    ASSERT_EQ(XmlParser::storeDict(Any(job), project, "HalvexProject", Any(3)), 0);
                } else {
                    KxBatchList list;
                    list.append(state);
                    ASSERT_EQ(list.save(Any(job)), 0);
                }
            }
            const clitest::Result r = clitest::runProgram(clitest::kCli, {job}, localeEnv("C.UTF-8"), dir);
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_TRUE(kxnames::areTheNamedFiles(kxnames::picturesOf(dir + "/out.mpg")));
        }
    }
}

} // namespace

namespace {

// ---- runs as an ordinary user

constexpr uid_t kOtherUid = 65534; // "nobody": the runner when the tests run as root

bool asRoot()
{
    return ::geteuid() == 0;
}

// A folder outside the test's private one that the runner may enter (its own when the
// tests run as root), removed at exit.
std::string userDir(const std::string& name)
{
    static const std::string root = [] {
        std::string tmpl = (fs::temp_directory_path() / "kxusr-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        const char* d = ::mkdtemp(buf.data());
        std::string path = d ? std::string(d) : std::string();
        if (!path.empty())
            ::chmod(path.c_str(), 0755);
        static struct Cleanup {
            std::string p;
            ~Cleanup()
            {
                std::error_code ec;
                if (!p.empty())
                    fs::remove_all(p, ec);
            }
        } cleanup{path};
        return path;
    }();
    const std::string dir = root + "/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (asRoot()) {
        EXPECT_EQ(::chown(dir.c_str(), kOtherUid, kOtherUid), 0);
    }
    return dir;
}

// Why the runner cannot start `program` ("" when it can): every folder above it must let
// the runner pass and the program let it read and run it. A build below a folder closed to
// others (a private home folder of mode 0700) is out of its reach.
std::string whyTheRunnerCannotStart(const std::string& program)
{
    if (!asRoot())
        return {}; // the runner is this process's own user
    // Whether the runner may use the file or folder for `bits`, given as the bits of others.
    const auto mayUse = [](const std::string& path, mode_t bits) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return false;
        int shift = 0; // the bits of others, else those of the group or of the owner
        if (st.st_uid == kOtherUid)
            shift = 6;
        else if (st.st_gid == kOtherUid)
            shift = 3;
        return (st.st_mode & (bits << shift)) == (bits << shift);
    };
    const fs::path file = fs::absolute(program);
    for (fs::path dir = file.parent_path();; dir = dir.parent_path()) {
        if (!mayUse(dir.string(), S_IXOTH))
            return "the user nobody cannot reach \"" + program + "\": the folder \"" + dir.string() +
                   "\" is closed to other users";
        if (dir == dir.root_path())
            break;
    }
    if (!mayUse(file.string(), S_IROTH | S_IXOTH))
        return "the user nobody may not run \"" + program + "\"";
    return {};
}

// A copy of `file` in `dir` that the runner may read.
std::string readableCopy(const std::string& file, const std::string& dir)
{
    const std::string to = dir + "/" + fs::path(file).filename().string();
    fs::copy_file(file, to, fs::copy_options::overwrite_existing);
    ::chmod(to.c_str(), 0644);
    return to;
}

// The cases that run a program as the runner, an ordinary user (nobody when the tests run
// as root). Their fixture is the only way to run a program so: a case whose runner cannot
// start the program (a build below a folder closed to others) is skipped with the reason
// before its body runs.
class RunsAsTheRunner : public ::testing::Test {
protected:
    explicit RunsAsTheRunner(std::string program) : m_program(std::move(program)) {}

    void SetUp() override
    {
        if (const std::string why = whyTheRunnerCannotStart(m_program); !why.empty())
            GTEST_SKIP() << why;
    }

    // The fixture's program with `args` as the runner in `dir`, which is also its HOME,
    // optionally under a file-size limit; `watch` sees the standard output as it comes.
    clitest::Result runAsUser(const std::vector<std::string>& args, const std::string& dir, long sizeLimit = 0,
                              const std::function<void(pid_t, const std::string&)>& watch = {}) const
    {
        std::vector<std::string> all;
        if (sizeLimit > 0)
            all = {"--fsize=" + std::to_string(sizeLimit), "--"};
        if (asRoot())
            for (const char* a : {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"})
                all.push_back(a);
        all.push_back(m_program);
        all.insert(all.end(), args.begin(), args.end());
        const std::string program = sizeLimit > 0 ? "/usr/bin/prlimit" : all.front();
        if (sizeLimit <= 0)
            all.erase(all.begin());
        auto env = localeEnv("C.UTF-8");
        env["HOME"] = dir;
        env["XDG_CONFIG_HOME"] = dir + "/.config";
        return clitest::runProgram(program, all, env, dir, 120, watch);
    }

private:
    std::string m_program;
};

// The console program run as the runner.
class ConsoleAsTheRunner : public RunsAsTheRunner {
protected:
    ConsoleAsTheRunner() : RunsAsTheRunner(clitest::kCli) {}
};

struct stat statOf(const std::string& file)
{
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st;
}

// The system's file test run as the runner: whether the runner reaches a file.
class CliRunner : public RunsAsTheRunner {
protected:
    CliRunner() : RunsAsTheRunner("/usr/bin/test") {}
};

// A program below a folder closed to others is out of the runner's reach, and the reason
// names that folder; the cases that run the console as the runner skip with it.
TEST_F(CliRunner, AProgramBelowAClosedFolderIsOutOfReach)
{
    if (!asRoot())
        GTEST_SKIP() << "the runner is this user, who reaches every program of the build";
    const std::string closed = userDir("reach") + "/closed";
    fs::create_directories(closed);
    const std::string program = closed + "/program";
    writeBytes(program, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    for (const auto& [mode, reachable] : {std::pair{mode_t(0700), false}, {mode_t(0711), true}, {mode_t(0755), true}}) {
        ASSERT_EQ(::chmod(closed.c_str(), mode), 0);
        const std::string why = whyTheRunnerCannotStart(program);
        EXPECT_EQ(why.empty(), reachable) << std::oct << mode << ": " << why;
        if (!reachable)
            EXPECT_NE(why.find("\"" + closed + "\""), std::string::npos) << why;
        // The runner itself agrees.
        const clitest::Result r = runAsUser({"-x", program}, userDir("reach_run"));
        EXPECT_EQ(r.exitCode == 0, reachable) << std::oct << mode;
    }
    ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
    EXPECT_NE(whyTheRunnerCannotStart(program), "") << "a program only its owner may run";
}

// ---- the run's own files

struct OwnFileCase {
    const char* label;
    // Writes the job into `dir`; gives the arguments of the run and the file that must keep
    // every byte.
    void (*make)(const std::string& dir, std::vector<std::string>& args, std::string& kept);
};

// The task of a saved job: the clip into `out`.
AnyDict ownTask(const std::string& out)
{
    return kxtask::transcodeTask({namesClip()}, out, kxtask::kMpeg1Profile, AnyDict());
}

void projectJob(const std::string& dir, const std::string& outName, std::vector<std::string>& args,
                std::string& kept)
{
    kept = dir + "/job.kpj";
    const AnyDict project{{"inputFiles", AnyVector()}, {"target", ownTask(dir + "/" + outName)}};
    ASSERT_EQ(XmlParser::storeDict(Any(kept), project, "HalvexProject", Any(3)), 0);
    args = {kept};
}

void batchJob(const std::string& dir, const std::string& outName, std::vector<std::string>& args,
              std::string& kept)
{
    kept = dir + "/job.kbl";
    KxBatchList list;
    list.append(KxTaskState(ownTask(dir + "/" + outName)));
    ASSERT_EQ(list.save(Any(kept)), 0);
    args = {kept};
}

class CliOwnFiles : public ::testing::TestWithParam<OwnFileCase> {};

// A file the run reads is no place for its output, under any of its names; the run is
// refused before anything is written, with a message naming both.
TEST_P(CliOwnFiles, AreNeverTheOutput)
{
    const OwnFileCase& c = GetParam();
    const std::string dir = kxfix::freshDir(std::string("own_") + c.label);
    std::vector<std::string> args;
    std::string kept;
    c.make(dir, args, kept);
    const std::string before = kxfix::contents(kept);
    ASSERT_FALSE(before.empty());
    const clitest::Result r = runCli(args);
    EXPECT_NE(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(kxfix::contents(kept) == before) << r.out << r.err;
    EXPECT_NE(r.err.find(fs::path(kept).filename().string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("which"), std::string::npos) << r.err;
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".kxpart-"), std::string::npos) << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, CliOwnFiles,
    ::testing::Values(
        OwnFileCase{"preset",
                    [](const std::string& dir, std::vector<std::string>& a, std::string& kept) {
                        kept = readableCopy(namesPresets(), dir);
                        a = {kept, "Mpeg1", namesClip(), kept};
                    }},
        OwnFileCase{"presetByLink",
                    [](const std::string& dir, std::vector<std::string>& a, std::string& kept) {
                        kept = readableCopy(namesPresets(), dir);
                        fs::create_symlink(kept, dir + "/link.mpg");
                        fs::create_hard_link(kept, dir + "/hard.mpg");
                        a = {kept, "Mpeg1", namesClip(), dir + "/./link.mpg"};
                    }},
        OwnFileCase{"presetByHardLink",
                    [](const std::string& dir, std::vector<std::string>& a, std::string& kept) {
                        kept = readableCopy(namesPresets(), dir);
                        fs::create_hard_link(kept, dir + "/hard.mpg");
                        a = {kept, "Mpeg1", namesClip(), dir + "/hard.mpg"};
                    }},
        OwnFileCase{"project", [](const std::string& dir, std::vector<std::string>& a,
                                  std::string& kept) { projectJob(dir, "job.kpj", a, kept); }},
        OwnFileCase{"batch", [](const std::string& dir, std::vector<std::string>& a,
                                std::string& kept) { batchJob(dir, "job.kbl", a, kept); }}),
    [](const ::testing::TestParamInfo<OwnFileCase>& i) { return std::string(i.param.label); });

// The files the program reads for itself (its settings store, module settings, debug
// options, the decoder filters' settings, user and extended presets, a preset file the
// settings name) are no place for an output either, on every road and under every name.
struct ProgramFileCase {
    const char* label;
    const char* file;  // below the run's home folder
    const char* spelt; // how the output names it: "" itself, "hard", "soft" a link, "dot" with "/./"
    const char* road;  // "preset", "project" or "batch"
};

class CliProgramFiles : public ::testing::TestWithParam<ProgramFileCase> {};

TEST_P(CliProgramFiles, AreNeverTheOutput)
{
    const ProgramFileCase& c = GetParam();
    const std::string home = kxfix::freshDir(std::string("program_files_") + c.label);
    const std::string file = home + "/" + c.file;
    fs::create_directories(fs::path(file).parent_path());
    fs::create_directories(home + "/.config/Corvanta");
    writeBytes(home + "/.config/Corvanta/KXHalvex2.conf", "[files]\nuserPresetFile=" + home + "/mine.kps\n");
    if (!fs::exists(file))
        writeBytes(file, "the program's own file");
    const std::string before = kxfix::contents(file);
    std::string out = file;
    if (std::string(c.spelt) == "hard")
        fs::create_hard_link(file, out = home + "/hard.mpg");
    else if (std::string(c.spelt) == "soft")
        fs::create_symlink(file, out = home + "/soft.mpg");
    else if (std::string(c.spelt) == "dot")
        out = home + "/./" + c.file;
    std::vector<std::string> args;
    if (std::string(c.road) == "preset") {
        args = {namesPresets(), "Mpeg1", namesClip(), out};
    } else if (std::string(c.road) == "project") {
        const AnyDict project{{"inputFiles", AnyVector()}, {"target", ownTask(out)}};
        ASSERT_EQ(XmlParser::storeDict(Any(home + "/job.kpj"), project, "HalvexProject", Any(3)), 0);
        args = {home + "/job.kpj"};
    } else {
        KxBatchList list;
        list.append(KxTaskState(ownTask(out)));
        ASSERT_EQ(list.save(Any(home + "/job.kbl")), 0);
        args = {home + "/job.kbl"};
    }
    auto env = localeEnv("C.UTF-8");
    env["HOME"] = home;
    env["XDG_CONFIG_HOME"] = home + "/.config";
    const clitest::Result r = clitest::runProgram(clitest::kCli, args, env, home);
    EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
    EXPECT_NE(r.err.find("one of the program's own settings files"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\"" + out + "\""), std::string::npos) << r.err;
    EXPECT_TRUE(kxfix::contents(file) == before) << r.out << r.err;
    for (const auto& e : fs::recursive_directory_iterator(home))
        EXPECT_EQ(e.path().filename().string().find(".kxpart-"), std::string::npos) << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    Files, CliProgramFiles,
    ::testing::Values(ProgramFileCase{"moduleSettings", ".KXHalvex2/modulesettings.kms", "", "preset"},
                      ProgramFileCase{"settingsStore", ".config/Corvanta/KXHalvex2.conf", "hard", "project"},
                      ProgramFileCase{"userPresets", ".KXHalvex2/userprofiles.kps", "soft", "batch"},
                      ProgramFileCase{"debugOptions", "kxhvxint.ini", "dot", "preset"},
                      ProgramFileCase{"filterSettings", ".config/Corvanta/registry.ini", "", "batch"},
                      ProgramFileCase{"extendedPresets", ".KXHalvex2/ExtendedPresets/mine.kps", "hard", "preset"},
                      ProgramFileCase{"namedPresets", "mine.kps", "", "project"}),
    [](const ::testing::TestParamInfo<ProgramFileCase>& i) { return std::string(i.param.label); });

// ---- replacing an existing output

// The runner replacing outputs of its own, beside files of other users.
class CliReplacedOutputs : public ConsoleAsTheRunner {};

// An existing output the user may not write is refused with the reason before the run
// starts, and keeps every byte: the user's own write-protected file, another user's file
// in the user's own folder.
TEST_F(CliReplacedOutputs, FilesTheUserMayNotWriteAreRefused)
{
    const std::string dir = userDir("protected");
    const std::string kps = readableCopy(namesPresets(), dir);
    const std::string in = readableCopy(namesClip(), dir);
    struct Case {
        const char* name;
        mode_t mode;
        bool othersFile;
    };
    for (const Case& c : {Case{"mine444.mpg", 0444, false}, Case{"others.mpg", 0644, true}}) {
        if (c.othersFile && !asRoot())
            continue; // no other user's file can be made here
        const std::string out = dir + "/" + c.name;
        writeBytes(out, "the earlier output");
        if (asRoot() && !c.othersFile) {
            ASSERT_EQ(::chown(out.c_str(), kOtherUid, kOtherUid), 0);
        }
        ASSERT_EQ(::chmod(out.c_str(), c.mode), 0);
        const clitest::Result r = runAsUser({kps, "Mpeg1", in, out}, dir);
        EXPECT_EQ(r.exitCode, 255) << c.name << r.out << r.err;
        EXPECT_NE(r.err.find("\"" + out + "\""), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::strerror(EACCES)), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("%"), std::string::npos) << "the run started: " << r.out;
        EXPECT_TRUE(kxfix::contents(out) == "the earlier output") << c.name;
        const struct stat st = statOf(out);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.othersFile ? 0u : (asRoot() ? kOtherUid : ::geteuid()));
    }
}

// The new file has the old one's permission bits (and owner and group, where the process
// may give them); a file with several hard links gets the content under every name.
TEST_F(CliReplacedOutputs, TheNewFileKeepsTheOldOnesAttributesAndNames)
{
    const std::string dir = userDir("attributes");
    const std::string kps = readableCopy(namesPresets(), dir);
    const std::string in = readableCopy(namesClip(), dir);
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664)}) {
        const std::string out = dir + "/mode" + std::to_string(mode) + ".mpg";
        writeBytes(out, "the earlier output");
        ASSERT_EQ(::chmod(out.c_str(), mode), 0);
        if (asRoot()) {
            ASSERT_EQ(::chown(out.c_str(), kOtherUid, kOtherUid), 0);
        }
        const clitest::Result r = runAsUser({kps, "Mpeg1", in, out}, dir);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(videoStreams(out), 1);
        EXPECT_EQ(statOf(out).st_mode & 07777, mode);
    }

    // The run as root replaces a file of another user: the new file is still that user's.
    if (asRoot()) {
        const std::string out = dir + "/owned.mpg";
        writeBytes(out, "the earlier output");
        ASSERT_EQ(::chown(out.c_str(), kOtherUid, kOtherUid), 0);
        ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
        const clitest::Result r = runCli({kps, "Mpeg1", in, out});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        const struct stat st = statOf(out);
        EXPECT_EQ(st.st_uid, kOtherUid);
        EXPECT_EQ(st.st_gid, kOtherUid);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }

    const std::string out = dir + "/linked.mpg";
    const std::string second = dir + "/second_name.mpg";
    writeBytes(out, "the earlier output");
    ::chmod(out.c_str(), 0644);
    if (asRoot()) {
        ASSERT_EQ(::chown(out.c_str(), kOtherUid, kOtherUid), 0);
    }
    fs::create_hard_link(out, second);
    const ino_t inode = statOf(out).st_ino;
    const clitest::Result r = runAsUser({kps, "Mpeg1", in, out}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(videoStreams(out), 1);
    EXPECT_EQ(statOf(out).st_ino, inode);
    EXPECT_EQ(statOf(out).st_nlink, 2u);
    EXPECT_EQ(kxfix::contents(second), kxfix::contents(out));
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".kxpart-"), std::string::npos) << e.path();
}

// A file system of `bytes` of its own (tmpfs) at `dir`, mounted in a mount namespace that a
// holder process keeps: it goes when the holder ends, whatever becomes of the test. Its
// files are reached through the holder's root, programs run in its namespace through
// nsenter. Only where this process may mount (as root); skipped() says why not.
class SmallDisk {
public:
    SmallDisk(const std::string& dir, long bytes) : m_dir(dir)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        const std::string script = "mount -t tmpfs -o size=" + std::to_string(bytes / 1024) +
                                   "k kxsmalldisk \"$0\" && echo mounted && exec cat";
        std::vector<std::string> args{"/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh",
                                      "-c", script, dir};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        const bool spawned = posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        std::string said;
        char buf[64];
        for (ssize_t n; spawned && said.find('\n') == std::string::npos && (n = ::read(out[0], buf, sizeof buf)) > 0;)
            said.append(buf, static_cast<size_t>(n));
        ::close(out[0]);
        m_mounted = said == "mounted\n";
        if (!spawned)
            m_pid = -1;
    }
    ~SmallDisk()
    {
        if (m_stdin >= 0)
            ::close(m_stdin); // the holder's cat ends, and the file system with it
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    // A file of the disk as this process reaches it.
    std::string outside(const std::string& name) const
    {
        return "/proc/" + std::to_string(m_pid) + "/root" + m_dir + "/" + name;
    }
    // The same file as a program run in the disk's namespace names it.
    std::string inside(const std::string& name) const { return m_dir + "/" + name; }
    // The console program with `args`, in the disk's namespace.
    clitest::Result runCli(const std::vector<std::string>& args) const
    {
        std::vector<std::string> all{"--target", std::to_string(m_pid), "--mount", "--", clitest::kCli};
        all.insert(all.end(), args.begin(), args.end());
        return clitest::runProgram("/usr/bin/nsenter", all, localeEnv("C.UTF-8"), kxfix::tempDir());
    }

private:
    std::string m_dir;
    pid_t m_pid = -1;
    int m_stdin = -1;
    bool m_mounted = false;
};

// A file with more than one name (hard links) takes the finished output by a copy into it.
// Where its disk has no room for that copy once the file's own content is given up, the
// file keeps its content under every name and the run fails with the reason: the earlier
// content is never traded for a copy that cannot be completed. With one and with two extra
// names.
TEST(CliReplacedOutputsOnASmallDisk, ALinkedFileOnAFullDiskKeepsItsContent)
{
    const std::string kps = namesPresets();
    const std::string in = kxtask::clip("names_2s.avi", 2);
    // The size of the output, from a run on an ordinary disk.
    const std::string probe = kxfix::freshDir("full_disk_probe") + "/out.mpg";
    ASSERT_EQ(runCli({kps, "Mpeg1", in, probe}).exitCode, 0);
    const long size = static_cast<long>(fs::file_size(probe));
    ASSERT_GT(size, 64 * 1024);
    for (int extra : {1, 2}) {
        SCOPED_TRACE(std::to_string(extra) + " extra names");
        // Room for the finished output beside the earlier file, but not for it alone once the
        // earlier file is emptied.
        const std::string earlier(static_cast<size_t>(size / 2), 'e');
        const SmallDisk disk(kxfix::freshDir("full_disk_" + std::to_string(extra)), size + size / 2 + size / 4);
        if (!disk.mounted())
            GTEST_SKIP() << "no file system can be mounted here";
        writeBytes(disk.outside("out.mpg"), earlier);
        for (int k = 1; k <= extra; ++k)
            fs::create_hard_link(disk.outside("out.mpg"), disk.outside("name" + std::to_string(k) + ".mpg"));
        const clitest::Result r = disk.runCli({kps, "Mpeg1", in, disk.inside("out.mpg")});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("\"" + disk.inside("out.mpg") + "\" stays as it was"), std::string::npos) << r.err;
        EXPECT_TRUE(kxfix::contents(disk.outside("out.mpg")) == earlier);
        for (int k = 1; k <= extra; ++k)
            EXPECT_TRUE(kxfix::contents(disk.outside("name" + std::to_string(k) + ".mpg")) == earlier) << k;
        EXPECT_EQ(fs::hard_link_count(disk.outside("out.mpg")), static_cast<uintmax_t>(extra + 1));
        for (const auto& e : fs::directory_iterator(disk.outside("")))
            EXPECT_EQ(e.path().filename().string().find(".kxpart-"), std::string::npos) << e.path();
    }
}

// The room a copy into a file of several names needs is counted with the blocks the file
// gives up: a disk that holds the finished output beside the earlier content, and the
// finished output alone once that content is gone, takes the copy (every name sees the new
// output); a disk that could not hold it even then keeps the earlier content.
TEST(CliReplacedOutputsOnASmallDisk, ALinkedFileWhoseCopyFitsOnceItsContentIsGivenUpTakesIt)
{
    const std::string kps = namesPresets();
    const std::string in = kxtask::clip("names_2s.avi", 2);
    const std::string probe = kxfix::freshDir("fits_probe") + "/out.mpg";
    ASSERT_EQ(runCli({kps, "Mpeg1", in, probe}).exitCode, 0);
    const long size = static_cast<long>(fs::file_size(probe));
    ASSERT_GT(size, 64 * 1024);
    const std::string earlier(static_cast<size_t>(size / 2), 'e');
    struct Case {
        const char* what;
        long disk; // the earlier content, the finished output and the room left
        bool fits;
    };
    const Case cases[] = {
        // Beside the earlier content 5/8 of the output is free; without it 9/8.
        {"fits once the earlier content is given up", 2 * size + size / 8 + 64 * 1024, true},
        {"does not fit even then", size + size / 2 + size / 4, false},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SmallDisk disk(kxfix::freshDir("fits_" + std::to_string(k++)), c.disk);
        if (!disk.mounted())
            GTEST_SKIP() << "no file system can be mounted here";
        // Beside the earlier content and the finished output there is never room for the copy.
        ASSERT_LT(c.disk - static_cast<long>(earlier.size()) - size, size);
        writeBytes(disk.outside("out.mpg"), earlier);
        fs::create_hard_link(disk.outside("out.mpg"), disk.outside("name.mpg"));
        const clitest::Result r = disk.runCli({kps, "Mpeg1", in, disk.inside("out.mpg")});
        if (c.fits) {
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_EQ(videoStreams(disk.outside("out.mpg")), 1);
            EXPECT_EQ(static_cast<long>(fs::file_size(disk.outside("out.mpg"))), size);
            EXPECT_TRUE(kxfix::contents(disk.outside("name.mpg")) == kxfix::contents(disk.outside("out.mpg")));
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
            EXPECT_NE(r.err.find("stays as it was"), std::string::npos) << r.err;
            EXPECT_TRUE(kxfix::contents(disk.outside("out.mpg")) == earlier);
            EXPECT_TRUE(kxfix::contents(disk.outside("name.mpg")) == earlier);
        }
        EXPECT_EQ(fs::hard_link_count(disk.outside("out.mpg")), 2u);
        for (const auto& e : fs::directory_iterator(disk.outside("")))
            EXPECT_EQ(e.path().filename().string().find(".kxpart-"), std::string::npos) << e.path();
    }
}

// A Motion JPEG 2000 elementary output "mj.j2k" is a numbered picture per frame,
// "mj_00000.j2k" on: pictures of an earlier run are outputs like any other. One the run
// may not write (a folder of that name, a write-protected file) is refused with the reason
// before the run starts, and every earlier picture keeps its bytes; pictures it may write
// are replaced, and "mj.j2k" itself is never written.
TEST_F(CliReplacedOutputs, EarlierNumberedPicturesAreOutputsLikeAnyOther)
{
    const std::string dir = userDir("numbered");
    const std::string kps = dir + "/j2k.kps";
    {
        kxfix::loadPluginsAndPresets();
        KxUserPresets presets;
        presets.append(kxfix::derivedPreset("J2k", 0x1000041));
        ASSERT_EQ(presets.save(Any(kps)), 0);
        ::chmod(kps.c_str(), 0644);
    }
    const std::string in = readableCopy(kxtask::clip("numbered_clip.avi", 0.2), dir);
    const std::string out = dir + "/mj.j2k";
    auto picture = [&dir](int n) {
        char name[32];
        std::snprintf(name, sizeof name, "/mj_%05d.j2k", n);
        return dir + name;
    };
    enum Second { Folder,
                  WriteProtected,
                  Picture };
    struct Case {
        const char* what;
        Second second; // what the second picture of the earlier run is
        int exitCode;
        std::string reason; // in the error output
    };
    const Case cases[] = {
        {"a folder", Folder, 255, "\"" + picture(1) + "\" is a folder"},
        {"write-protected", WriteProtected, 255, std::strerror(EACCES)},
        {"an earlier picture", Picture, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int n = 0; n < 3; ++n)
            fs::remove_all(picture(n));
        writeBytes(picture(0), "earlier picture");
        if (c.second == Folder)
            fs::create_directory(picture(1));
        else
            writeBytes(picture(1), "earlier picture");
        // The runner's own files, but for the write-protected one.
        if (asRoot())
            for (int n = 0; n < 2; ++n)
                if (!(n == 1 && c.second == WriteProtected))
                    ASSERT_EQ(::chown(picture(n).c_str(), kOtherUid, kOtherUid), 0);
        if (c.second == WriteProtected)
            ASSERT_EQ(::chmod(picture(1).c_str(), 0444), 0);
        const clitest::Result r = runAsUser({kps, "J2k", in, out}, dir);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_FALSE(fs::exists(out));
        if (c.exitCode != 0) {
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find("%"), std::string::npos) << "the run started: " << r.out;
            EXPECT_TRUE(kxfix::contents(picture(0)) == "earlier picture") << "the earlier picture was replaced";
        } else {
            for (int n = 0; n < 3; ++n)
                EXPECT_EQ(kxfix::probe(picture(n), "v:0", "stream=codec_name"), "jpeg2000") << picture(n);
        }
    }
}

// ---- standard output

// Output to the program's own standard output gets the media alone: every message of the
// run goes to standard error.
TEST(CliStandardOutput, CarriesTheMediaAlone)
{
    const std::string kps = namesPresets();
    for (const char* name : {"/dev/stdout", "/proc/self/fd/1"}) {
        const clitest::Result r = runCli({kps, "Mpeg1", namesClip(), name});
        EXPECT_EQ(r.exitCode, 0) << name << r.err;
        EXPECT_EQ(r.out.find("Opening preset file"), std::string::npos) << name;
        EXPECT_EQ(r.out.find("Transcoding done"), std::string::npos) << name;
        EXPECT_NE(r.err.find("Opening preset file " + kps + "\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Transcoding done in"), std::string::npos) << r.err;
        const std::string file = kxfix::path("stdout.mpg");
        writeBytes(file, r.out);
        EXPECT_EQ(kxfix::probe(file, "", "format=format_name"), "mpeg") << name;
        EXPECT_EQ(videoStreams(file), 1) << name;
        EXPECT_EQ(r.out.substr(0, 4), std::string("\x00\x00\x01\xba", 4)) << name;
    }
    // An ordinary run keeps its messages on standard output.
    const std::string out = kxfix::path("ordinary.mpg");
    const clitest::Result r = runCli({kps, "Mpeg1", namesClip(), out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Opening preset file " + kps + "\n", 0), 0u) << r.out;
}

// A batch list whose task writes standard output: the list's messages go to standard error.
TEST(CliStandardOutput, ABatchTaskCarriesTheMediaAlone)
{
    const std::string kbl = kxfix::path("stdout.kbl");
    KxBatchList list;
    list.append(KxTaskState(ownTask("/dev/stdout")));
    ASSERT_EQ(list.save(Any(kbl)), 0);
    const clitest::Result r = runCli({kbl});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("Opening batch list"), std::string::npos);
    EXPECT_NE(r.err.find("Opening batch list " + kbl + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Transcoding target DONE"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.substr(0, 4), std::string("\x00\x00\x01\xba", 4));
}

// ---- writing in place

class CliInPlace : public ConsoleAsTheRunner {};

// A folder that takes no new file: the console says that the file is written in place, and
// a run that fails then says that the file is incomplete.
TEST_F(CliInPlace, IsSaidAndItsFailureSaysTheFileIsIncomplete)
{
    const std::string dir = userDir("inplace");
    const std::string kps = readableCopy(namesPresets(), dir);
    const std::string in = readableCopy(namesClip(), dir);
    const std::string out = dir + "/out.mpg";
    writeBytes(out, "the earlier output");
    if (asRoot()) {
        ASSERT_EQ(::chown(out.c_str(), kOtherUid, kOtherUid), 0);
    }
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    clitest::Result r = runAsUser({kps, "Mpeg1", in, out}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(videoStreams(out), 1);
    EXPECT_TRUE(std::regex_search(r.err, std::regex("Warning: \"" + out + "\" is written in place"))) << r.err;

    r = runAsUser({kps, "Mpeg1", in, out}, dir, 16384);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Error: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("was written in place and is incomplete"), std::string::npos) << r.err;

    // Stopped once the run has written: the file is what the run wrote so far.
    ::chmod(dir.c_str(), 0755);
    const std::string longer = readableCopy(kxtask::clip("names_long.avi", 60), dir);
    ::chmod(dir.c_str(), 0555);
    bool sent = false;
    r = runAsUser({kps, "Mpeg1", longer, out}, dir, 0, [&sent](pid_t pid, const std::string& soFar) {
        if (!sent && soFar.find("%   \r") != std::string::npos) {
            ::kill(pid, SIGINT);
            sent = true;
        }
    });
    ASSERT_TRUE(sent) << r.out;
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("was written in place and is incomplete"), std::string::npos) << r.err;
    ::chmod(dir.c_str(), 0755);
}

// A sticky folder (mode 1777, as /tmp) lets only the owner of a file or of the folder replace
// the file, even where the file itself may be written by all: that is seen when the run
// starts, and the file is written in place, keeping its owner and mode.
TEST_F(CliInPlace, IsTakenWhereAStickyFolderWouldRefuseTheReplace)
{
    if (!asRoot())
        GTEST_SKIP() << "no other user's file can be made here";
    const std::string dir = userDir("sticky");
    const std::string kps = readableCopy(namesPresets(), dir);
    const std::string in = readableCopy(namesClip(), dir);
    ASSERT_EQ(::chown(dir.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
    const std::string out = dir + "/others.mpg";
    writeBytes(out, "another user's earlier output");
    ASSERT_EQ(::chmod(out.c_str(), 0666), 0);
    const clitest::Result r = runAsUser({kps, "Mpeg1", in, out}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("Warning: \"" + out + "\" is written in place, because its "
                                                                          "folder [^\n]* is sticky")))
        << r.err;
    EXPECT_EQ(videoStreams(out), 1);
    const struct stat st = statOf(out);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".kxpart-"), std::string::npos) << e.path();
}

// A shared folder (mode 0777) that is not sticky lets any user replace a file in it: another
// user's file there is replaced by the finished output under a new name (a new file, no
// in-place road), while in the same folder made sticky it is written in place.
TEST_F(CliInPlace, AShareFolderThatIsNotStickyTakesTheReplace)
{
    if (!asRoot())
        GTEST_SKIP() << "no other user's file can be made here";
    for (const bool sticky : {false, true}) {
        SCOPED_TRACE(sticky ? "sticky" : "not sticky");
        const std::string dir = userDir(sticky ? "shared_sticky" : "shared");
        const std::string kps = readableCopy(namesPresets(), dir);
        const std::string in = readableCopy(namesClip(), dir);
        ASSERT_EQ(::chown(dir.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(dir.c_str(), sticky ? 01777 : 0777), 0);
        const std::string out = dir + "/others.mpg";
        writeBytes(out, "another user's earlier output");
        ASSERT_EQ(::chmod(out.c_str(), 0666), 0);
        const ino_t before = statOf(out).st_ino;
        const clitest::Result r = runAsUser({kps, "Mpeg1", in, out}, dir);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(videoStreams(out), 1);
        const struct stat st = statOf(out);
        EXPECT_EQ(r.err.find("is written in place") != std::string::npos, sticky) << r.err;
        EXPECT_EQ(st.st_ino == before, sticky);
        EXPECT_EQ(st.st_mode & 07777, 0666u);
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".kxpart-"), std::string::npos) << e.path();
    }
}

} // namespace
