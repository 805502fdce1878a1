// kxhalvex_cli run as a process: arguments, module listing, preset, project and batch modes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>

#include "cli_runner.h"
#include "kx_damaged_media.h"
#include "kx_media_fixtures.h"
#include "kx_preset_fixtures.h"
#include "kxplugcore/batch.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/registry.h"
#include "kxplugcore/xmlparser.h"

namespace {

namespace fs = std::filesystem;

using clitest::cliEnv;
using clitest::home;
using clitest::kCli;
constexpr int kMpeg1Profile = 0x1000001; // MPEG-1 program stream: quick to encode

const char* const kUsage =
    "\n\nUsage : kxhalvex_cli BatchJob.kbl|Project.kpj|\n"
    "\t(UserPreset.kps ['preset_name' Infile Outfile [-twopass|-smart]])|\n"
    "\t-modules|-help\n\n"
    "Command line transcoder, can transcode batch process, user preset, or project created by the halvex app.\n\n"
    "kxhalvex_cli BatchJob.kbl - Transcodes batch job created in Halvex app and saved as BatchJob.kbl.\n\n"
    "kxhalvex_cli Project.kpj - Transcodes current target from the Halvex project Project.kpj.\n\n"
    "kxhalvex_cli UserPreset.kps 'preset_name' Infile Outfile [-twopass|-smart] \n"
    "\t Transcodes input file to output file using user created preset.\n"
    "\t UserPreset.kps is the user preset filename defined in Halvex\n"
    "\t preset_name is the name of the one of the presets in the UserPreset.kps\n"
    "\t Infile is the name of input file that will be transcoded.\n"
    "\t Outfile is the name of the output file file that will be created.\n"
    "\t -twopass sets two pass encoding (if supported by encoder).\n"
    "\t -smart sets smart rendering (if supported by encoder and decoder).\n"
    "\t -smart and -twopass are mutually exclusive.\n\n"
    "kxhalvex_cli UserPreset.kps - Lists preset names from UserPreset.kps.\n\n"
    "kxhalvex_cli -modules - Lists loaded halvex modules.\n\n"
    "kxhalvex_cli -help - Prints this message.\n\n"
    "Exit codes: 0 done, 1 failed, 2 stopped, 255 could not start;\n"
    "\t a user preset the engine cannot apply ends with the engine's own code.\n"
    "\t SIGINT, SIGTERM and SIGHUP stop the program at any time (2). An unknown switch,\n"
    "\t an unexpected argument, -twopass with -smart, -twopass or -smart with a batch list or\n"
    "\t a project, a file that cannot be read and a refused output name end it before any\n"
    "\t work (255).\n";

clitest::Result cli(const std::vector<std::string>& args,
                    std::map<std::string, std::string> extraEnv = {})
{
    auto env = cliEnv();
    for (const auto& [k, v] : extraEnv)
        env[k] = v;
    return clitest::runProgram(kCli, args, env, kxfix::tempDir());
}

void loadPlugins()
{
    kxfix::loadPluginsAndPresets();
}

int streamCount(const std::string& file, const char* type)
{
    std::string out;
    kxfix::run({"ffprobe", "-v", "error", "-select_streams", type, "-show_entries", "stream=index",
                "-of", "csv=p=0", file},
               &out);
    return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
}

// 1 video + 1 audio, 1 s.
std::string avInput()
{
    return kxfix::make("av.mpg", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1",
                                  "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                                  "-c:v", "mpeg2video", "-c:a", "mp2", "-shortest", "-f", "mpeg"});
}

// Audio only, 1 s.
std::string audioInput()
{
    return kxfix::make("tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1"});
}

// 1 video + 2 audio, 1 s.
std::string twoAudioInput()
{
    return kxfix::make("av2.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1",
                                   "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                                   "-f", "lavfi", "-i", "sine=frequency=880:sample_rate=48000:duration=1",
                                   "-map", "0", "-map", "1", "-map", "2", "-c:v", "mpeg2video",
                                   "-c:a", "mp2", "-shortest"});
}

// The 1 video + 1 audio input under a name with a non-ASCII character.
std::string wideNameInput()
{
    const std::string p = kxfix::path("vid\xc3\xa9o.mpg");
    if (!fs::exists(p))
        fs::copy_file(avInput(), p);
    return p;
}

// A user preset file made with the engine's preset API: "Mpeg1" (1 video, 1 audio) and
// "TwoAudio" (1 video, 2 audio).
std::string presetFile()
{
    static const std::string file = [] {
        loadPlugins();
        KxUserPresets presets;
        std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
        EXPECT_EQ(pipe->applyProfile(kMpeg1Profile, 1), 0) << pipe->errorDesc();
        KxPreset one(pipe.get(), Any("Mpeg1"), true);
        one.setInfo(Any("Format: MPEG-1 test"));
        presets.append(one);
        EXPECT_GE(pipe->addStream(KX_STREAM_AUDIO), 0) << pipe->errorDesc();
        presets.append(KxPreset(pipe.get(), Any("TwoAudio"), true));
        const std::string path = kxfix::path("user.kps");
        EXPECT_EQ(presets.save(Any(path)), 0);
        return path;
    }();
    return file;
}

// Progress lines ("%5.1f%%   \r"), the transcoder's "Done  " line and the closing text.
const std::string kRunTail =
    R"((( {0,2}\d{1,3}\.\d%   \r)*)Done  \n(Transcoding done in [0-9.e+-]+ secods\.)$)";

// ---- arguments

TEST(CliArguments, Table)
{
    const std::string upper = kxfix::writeText("job.KBL", "x");
    const std::string other = kxfix::writeText("notes.txt", "x");
    const std::string missing = kxfix::path("missing.kbl");
    const std::string kbl = kxfix::writeText("some.kbl", "x");
    const std::string kps = presetFile();
    const std::string listing = "Opening preset file " + kps +
                                "\nUser preset 'Mpeg1'\n\tFormat: MPEG-1 test\n---\nUser preset 'TwoAudio'\n---\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int exitCode;
    };
    const std::vector<Case> table = {
        {{}, kUsage, "", 255},
        {{missing}, kUsage, "Error: " + missing + " does not exist\n", 255},
        {{upper}, kUsage, "Error: " + upper + " does not have valid extension\n", 255},
        {{other}, kUsage, "Error: " + other + " does not have valid extension\n", 255},
        {{"-help"}, kUsage, "", 0},
        {{kbl, "-h"}, kUsage, "", 0},
        {{missing, "-help"}, kUsage, "", 0},
        {{"-twopas", "-help"}, kUsage, "", 0},
        // What the user typed is never passed over: the usage follows the reason.
        {{kbl, "-twopas"}, kUsage, "Error: unknown switch -twopas\n", 255},
        {{"-x"}, kUsage, "Error: unknown switch -x\n", 255},
        {{kbl, "extra"}, kUsage, "Error: unexpected argument extra\n", 255},
        {{"-modules", kbl}, kUsage, "Error: -modules takes no other argument, but " + kbl + " was given\n", 255},
        {{kbl, "-twopass"},
         kUsage,
         "Error: -twopass is used only with a user preset file, a preset name, an input and an output file\n",
         255},
        {{"-smart"},
         kUsage,
         "Error: -smart is used only with a user preset file, a preset name, an input and an output file\n",
         255},
        // A user preset file short of an output lists its presets: the switches are taken
        // out before the operands are counted. The pair is refused all the same.
        {{kps, "-twopass"}, listing, "", 0},
        {{kps, "Mpeg1", "-smart"}, listing, "", 0},
        {{"-twopass", kps, "Mpeg1", avInput()}, listing, "", 0},
        {{kps, "Mpeg1", "-twopass", "-smart"}, kUsage, "Error: -twopass and -smart cannot be used together\n", 255},
    };
    for (const Case& c : table) {
        const clitest::Result r = cli(c.args);
        std::string what;
        for (const std::string& a : c.args)
            what += a + " ";
        EXPECT_EQ(r.exitCode, c.exitCode) << what;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
    }
}

TEST(CliArguments, RunsWithoutADisplay)
{
    const clitest::Result r = cli({"-help"}, {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, "");
}

// The codes the runs below end with (0 done, 1 failed, 2 stopped, 255 could not start) are
// told by the usage and by the README's line on the program.
TEST(CliArguments, UsageAndReadmeTellTheExitCodes)
{
    const std::string codes = "Exit codes: 0 done, 1 failed, 2 stopped, 255 could not start";
    const clitest::Result r = cli({"-help"});
    EXPECT_NE(r.out.find(codes), std::string::npos) << r.out;
    std::ifstream readme(std::string(KX_TEST_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readme.good());
    // The paragraph of the program's entry, up to the next entry.
    std::string line, entry;
    bool inEntry = false;
    while (std::getline(readme, line)) {
        if (line.rfind("- ", 0) == 0)
            inEntry = line.find("`build/bin/kxhalvex_cli`") != std::string::npos;
        if (inEntry)
            entry += line.substr(std::min(line.find_first_not_of(' '), line.size())) + " ";
    }
    ASSERT_FALSE(entry.empty());
    EXPECT_NE(entry.find(codes), std::string::npos) << entry;
    // Its table has one row per code, those of the usage and the engine's own.
    std::vector<std::string> rows;
    const std::regex row(R"(\| (\d+|other) \| [^|]+ \|)");
    for (auto it = std::sregex_iterator(entry.begin(), entry.end(), row); it != std::sregex_iterator(); ++it)
        rows.push_back((*it)[1]);
    EXPECT_EQ(rows, (std::vector<std::string>{"0", "1", "2", "255", "other"})) << entry;
}

// A program without engine plug-ins beside it says so on the error stream, without any
// window, and ends with -1.
TEST(CliArguments, NoPluginsEndsWithoutBlocking)
{
    const std::string dir = kxfix::path("bare");
    fs::create_directories(dir + "/plugins");
    const std::string copy = dir + "/kxhalvex_cli";
    fs::copy_file(kCli, copy, fs::copy_options::overwrite_existing);
    const clitest::Result r = clitest::runProgram(
        copy, {"-help"},
        [] {
            auto env = cliEnv();
            env["LD_LIBRARY_PATH"] = KX_TEST_BIN_DIR;
            env["QT_QPA_PLATFORM"] = "";
            env["DISPLAY"] = "";
            return env;
        }());
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("No encoder plugins found."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Can not load plugins from " + dir + "/plugins"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.size() >= 25 && r.err.compare(r.err.size() - 25, 25, "App initialization failed") == 0)
        << r.err;
}

// The engine starts with what the user stored: the debug options of "kxhvxint.ini" (its log
// file) and the module overrides of ".KXHalvex2/modulesettings.kms"; a damaged overrides
// file is ignored as a whole.
TEST(CliArguments, StartsWithTheUsersDebugOptionsAndModuleSettings)
{
    struct Case {
        const char* name;
        bool damaged;
        const char* priority; // of 'rawdec' in the listing
    };
    for (const Case& c : {Case{"stored", false, "priority=7,"}, Case{"damaged", true, "priority=80,"}}) {
        const std::string h = kxfix::path(std::string("home_") + c.name);
        fs::create_directories(h + "/.KXHalvex2");
        const std::string log = h + "/engine.log";
        fs::remove(log);
        std::ofstream(h + "/kxhvxint.ini") << "[debug]\nlogfile=" << log << "\n";
        const std::string kms = h + "/.KXHalvex2/modulesettings.kms";
        AnyDict rawdec, overrides;
        rawdec.set("priority", Any(7));
        overrides.set("rawdec", Any(rawdec));
        ASSERT_EQ(XmlParser::storeDict(Any(kms), overrides, "ModuleSettings"), 0);
        if (c.damaged)
            fs::resize_file(kms, fs::file_size(kms) / 2);
        const clitest::Result r = cli({"-modules"}, {{"HOME", h}});
        ASSERT_EQ(r.exitCode, 0) << c.name << r.err;
        const size_t at = r.out.find("Module: 'rawdec'");
        ASSERT_NE(at, std::string::npos) << c.name;
        const std::string entry = r.out.substr(at, r.out.find('\n', r.out.find('\n', at) + 1) - at);
        EXPECT_NE(entry.find(c.priority), std::string::npos) << c.name << ": " << entry;
        EXPECT_TRUE(fs::exists(log) && fs::file_size(log) > 0) << c.name;
    }
}

// ---- module listing

TEST(CliModules, ListingShape)
{
    const clitest::Result r = cli({"-modules"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Library path: " + fs::canonical(KX_TEST_BIN_DIR).string());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[1], m, std::regex(R"((\d+) plug-ins containing (\d+) modules loaded\.)")))
        << lines[1];
    const int plugins = std::stoi(m[1]);
    const int modules = std::stoi(m[2]);
    EXPECT_GE(plugins, 2); // the core's own and the FFmpeg plug-in
    int separators = 0, pluginLines = 0, moduleLines = 0;
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l == "---") {
            ++separators;
            ASSERT_LT(i + 1, lines.size());
            EXPECT_EQ(lines[i + 1].rfind("Plugin: '", 0), 0u) << lines[i + 1];
        } else if (l.rfind("Plugin: '", 0) == 0) {
            ++pluginLines;
            EXPECT_TRUE(std::regex_match(l, std::regex(R"(Plugin: '[^']+' .* \(\S+ \S+\))"))) << l;
        } else if (l.rfind("Module: '", 0) == 0) {
            ++moduleLines;
            EXPECT_TRUE(std::regex_match(l, std::regex(R"(Module: '[^']+' .* \[[A-Za-z ]+\])"))) << l;
        } else {
            EXPECT_TRUE(l.rfind("\t- priority=", 0) == 0 || l.rfind("\t- supports FOURCCs:", 0) == 0) << l;
        }
    }
    EXPECT_EQ(separators, plugins);
    EXPECT_EQ(pluginLines, plugins);
    EXPECT_EQ(moduleLines, modules);
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(Module: 'encpipe' .* \[Sink\]\n)"))) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\[Stream decoder\]\n\t- priority=-?\d+)"))) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\[Stream multiplexer\]\n)"))) << r.out;
}

// ---- user presets

TEST(CliPresets, ListsPresetsWhenArgumentsAreMissing)
{
    const std::string kps = presetFile();
    const std::string expected = "Opening preset file " + kps + "\n"
                                                                "User preset 'Mpeg1'\n\tFormat: MPEG-1 test\n---\n"
                                                                "User preset 'TwoAudio'\n---\n";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{kps}, {kps, "Mpeg1"}, {kps, "Mpeg1", avInput()}}) {
        const clitest::Result r = cli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, expected);
    }
    const std::string bad = kxfix::writeText("bad.kps", "<not a preset file");
    const clitest::Result r = cli({bad});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "Opening preset file " + bad + "\nFail. Can not open user preset file, aborting.\n");
}

// A preset file that holds two presets of one name: the listing and a pick by that name say
// (on standard error) that a pick takes the first of them, and the run uses the first; a
// name held once is listed and picked without a word.
TEST(CliPresets, TwoPresetsOfOneNameAreSaid)
{
    loadPlugins();
    KxUserPresets presets;
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    ASSERT_EQ(pipe->applyProfile(kMpeg1Profile, 1), 0) << pipe->errorDesc();
    for (const char* info : {"Format: the first Twin", "Format: the second Twin"}) {
        KxPreset twin(pipe.get(), Any("Twin"), true);
        twin.setInfo(Any(info));
        presets.append(twin);
    }
    presets.append(KxPreset(pipe.get(), Any("Single"), true));
    const std::string kps = kxfix::path("twins.kps");
    ASSERT_EQ(presets.save(Any(kps)), 0);
    const std::string warning =
        "Warning: " + kps + " holds 2 presets named 'Twin': a pick by that name takes the first of them\n";

    clitest::Result r = cli({kps});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, warning);
    EXPECT_NE(r.out.find("User preset 'Twin'\n\tFormat: the second Twin\n"), std::string::npos) << r.out;

    const std::string out = kxfix::path("twin.mpg");
    r = cli({kps, "Twin", avInput(), out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, warning);
    EXPECT_NE(r.out.find("Preset: 'Twin'\nFormat: the first Twin\n"), std::string::npos) << r.out;
    r = cli({kps, "Single", avInput(), out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

struct PresetCase {
    const char* name;
    std::string (*input)();
    const char* preset;
    int videoIn, audioIn;       // streams of the input
    int videoOut, audioOut;     // streams transcoded
    const char* warnings;       // printed between "Opening input file" and "Transcoding"
    const char* switchArg = ""; // "-twopass", "-smart" or none
    int passes = 1;             // each pass ends with one 100 % report
};

class CliPresetRun : public ::testing::TestWithParam<PresetCase> {};

TEST_P(CliPresetRun, TranscodesWithMatchedStreams)
{
    const PresetCase& c = GetParam();
    const std::string kps = presetFile();
    const std::string in = c.input();
    ASSERT_FALSE(in.empty());
    const std::string out = kxfix::path(std::string("out_") + c.name + ".mpg");
    fs::remove(out);
    // The first case also runs with no platform chosen and no display.
    std::map<std::string, std::string> env;
    if (std::string(c.name) == "matching")
        env = {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}};
    std::vector<std::string> args{kps, c.preset, in, out};
    if (*c.switchArg)
        args.push_back(c.switchArg);
    const clitest::Result r = cli(args, env);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    const std::string head = "Opening preset file " + kps + "\nLoaded\nOpening input file " + in + "\n" +
                             c.warnings + "Transcoding " + in + "->" + out + " " +
                             std::to_string(c.videoOut) + " video stream(s), " +
                             std::to_string(c.audioOut) + " audio stream(s).\nPreset: '" + c.preset +
                             "'\n" + (std::string(c.preset) == "Mpeg1" ? "Format: MPEG-1 test\n" : "");
    ASSERT_EQ(r.out.substr(0, head.size()), head) << r.out;
    std::smatch m;
    const std::string tail = r.out.substr(head.size());
    EXPECT_TRUE(std::regex_match(tail, m, std::regex(kRunTail))) << tail;
    size_t full = 0;
    for (size_t at = tail.find("100.0%   \r"); at != std::string::npos; at = tail.find("100.0%   \r", at + 1))
        ++full;
    EXPECT_EQ(full, static_cast<size_t>(c.passes)) << tail;

    EXPECT_EQ(streamCount(out, "v"), c.videoOut);
    EXPECT_EQ(streamCount(out, "a"), c.audioOut);
    EXPECT_GT(kxfix::probeDouble(out, "", "format=duration"), 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Presets, CliPresetRun,
    ::testing::Values(
        PresetCase{"matching", avInput, "Mpeg1", 1, 1, 1, 1, ""},
        PresetCase{"wideInputName", wideNameInput, "Mpeg1", 1, 1, 1, 1, ""},
        PresetCase{"twoPass", avInput, "Mpeg1", 1, 1, 1, 1, "", "-twopass", 2},
        PresetCase{"smartRender", avInput, "Mpeg1", 1, 1, 1, 1, "", "-smart", 1},
        PresetCase{"surplusPresetAudio", avInput, "TwoAudio", 1, 1, 1, 1,
                   "Warning. Number of audio streams in input file is smaller (1) than the number of "
                   "audio streams in preset (2). Discarding surplus stream(s) from preset.\n"},
        PresetCase{"surplusPresetVideo", audioInput, "Mpeg1", 0, 1, 0, 1,
                   "Warning. Number of video streams in input file is smaller (0) than the number of "
                   "video streams in preset (1). Discarding surplus stream(s) from preset.\n"},
        PresetCase{"surplusInputAudio", twoAudioInput, "Mpeg1", 1, 2, 1, 1,
                   "Warning. Number of audio streams in preset is smaller (1) than the number of "
                   "audio streams in input file (2). Discarding surplus stream(s) from input file.\n"}),
    [](const ::testing::TestParamInfo<PresetCase>& i) { return std::string(i.param.name); });

// A preset file with one preset whose multiplexer is not loaded.
std::string brokenPresetFile()
{
    presetFile();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    EXPECT_EQ(pipe->applyProfile(kMpeg1Profile, 1), 0);
    AnyDict d = KxPreset(pipe.get(), Any("Broken"), true).toDict();
    AnyDict& muxer = d["encoder"].asDict()["muxer"].asDict();
    EXPECT_TRUE(muxer.isSet("name"));
    muxer.set("name", Any("nosuchmux"));
    KxPreset broken;
    EXPECT_TRUE(broken.fromDict(d));
    EXPECT_FALSE(broken.isValid());
    KxUserPresets presets;
    presets.append(broken);
    const std::string path = kxfix::path("broken.kps");
    EXPECT_EQ(presets.save(Any(path)), 0);
    return path;
}

TEST(CliPresets, FailuresBeforeTheTranscode)
{
    const std::string kps = presetFile();
    const std::string broken = brokenPresetFile();
    const std::string in = avInput();
    const std::string out = kxfix::path("never.mpg");
    const std::string junk = kxfix::writeText("junk.mpg", "this is no media file");
    struct Case {
        std::vector<std::string> args;
        std::string tail; // after "Opening preset file <kps>\n"
        int exitCode;
    };
    const std::vector<Case> table = {
        {{kps, "Nope", in, out}, "Loaded\nFail. Can not locate preset 'Nope' from " + kps + ", aborting.\n", 255},
        {{kps, "Mpeg1", kxfix::path("absent.mpg"), out},
         "Loaded\nOpening input file " + kxfix::path("absent.mpg") + "\nFail. Can not open aborting.\n",
         255},
        {{kps, "Mpeg1", junk, out}, "Loaded\nOpening input file " + junk + "\nFail. Can not open aborting.\n", 255},
        // The engine's own result: -2 for a preset whose modules are not loaded.
        {{broken, "Broken", in, out},
         "Loaded\nOpening input file " + in + "\nFail. Can not apply preset 'Broken', aborting \n",
         254},
    };
    for (const Case& c : table) {
        fs::remove(out);
        const clitest::Result r = cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1];
        EXPECT_EQ(r.out, "Opening preset file " + c.args[0] + "\n" + c.tail);
        EXPECT_FALSE(fs::exists(out));
        // The reason is one line of ours; FFmpeg's own log lines go to the debug log.
        EXPECT_TRUE(std::regex_match(r.err, std::regex("Error: [^\n]+\n"))) << r.err;
        EXPECT_EQ(r.err.find(" @ 0x"), std::string::npos) << r.err;
    }
}

// A transcode refused before it starts ends with 255 and the engine's reason on standard
// error (the encode pipe lets go of an output it could not open without touching it again).
TEST(CliPresets, FailedTranscodeEndsNonZeroWithItsReason)
{
    const std::string kps = presetFile();
    const std::string in = avInput();
    const std::string out = kxfix::path("no/such/folder/out.mpg");
    const clitest::Result r = clitest::runProgram(kCli, {kps, "Mpeg1", in, out}, cliEnv(), {}, 60);
    EXPECT_EQ(r.exitCode, 255) << r.err;
    // Refused before the run starts: no run to report on.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nPreset: 'Mpeg1'\n.*\nTranscoding failed\\.$"))) << r.out;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("^Error: .*no/such/folder\" does not exist"))) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

// Writing the output over the input would destroy the input while it is read: the same
// path, a hard link and a symbolic link are all the input.
TEST(CliPresets, OutputOverTheInputIsRefused)
{
    const std::string kps = presetFile();
    const std::string in = kxfix::path("keep.mpg");
    fs::copy_file(avInput(), in, fs::copy_options::overwrite_existing);
    const std::string before = kxfix::contents(in);
    const std::string hard = kxfix::path("keep_hard.mpg");
    const std::string soft = kxfix::path("keep_soft.mpg");
    fs::remove(hard);
    fs::remove(soft);
    fs::create_hard_link(in, hard);
    fs::create_symlink(in, soft);
    for (const std::string& out : {in, hard, soft}) {
        const clitest::Result r = cli({kps, "Mpeg1", in, out});
        EXPECT_EQ(r.exitCode, 255) << out;
        EXPECT_TRUE(std::regex_search(r.out, std::regex("Transcoding failed\\.$"))) << r.out;
        EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
        EXPECT_EQ(kxfix::contents(in), before) << out;
    }
    EXPECT_TRUE(fs::is_symlink(soft));
}

// ---- projects

// A "TranscodeTask" for `in` (video 0 and audio 0) written to `out` with the MPEG-1 profile.
AnyDict taskFor(const std::string& in, const std::string& out)
{
    loadPlugins();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    EXPECT_EQ(pipe->applyProfile(kMpeg1Profile, 1), 0);
    pipe->setParam("filename", Any(out));
    AnyDict encoder;
    pipe->store(encoder);
    std::unique_ptr<KxDecodePipe> dec(KxDecFactory::decodePipe(Any(in)));
    AnyDict decoder;
    if (dec)
        dec->store(decoder);
    auto source = [&](int type) {
        AnyDict s;
        s.set("file", Any(in));
        s.set("stream", Any::pair(type, 0));
        s.set("process", Any(AnyDict()));
        return Any(s);
    };
    auto stream = [&](int type) {
        AnyDict s;
        s.set("type", Any(type));
        s.set("sources", Any(AnyVector{source(type)}));
        return Any(s);
    };
    AnyDict file;
    file.set("filename", Any(in));
    file.set("decoder", Any(decoder));
    AnyDict task;
    task.set("__version__", Any("2.0"));
    task.set("__class__", Any("TranscodeTask"));
    task.set("filename", Any(out));
    task.set("encoder", Any(encoder));
    task.set("streams", Any(AnyVector{stream(KX_STREAM_VIDEO), stream(KX_STREAM_AUDIO)}));
    task.set("files", Any(AnyVector{Any(file)}));
    return task;
}

std::string writeProject(const std::string& name, const AnyDict* target, const char* root = "HalvexProject")
{
    AnyDict project;
    project.set("inputFiles", Any(AnyVector()));
    if (target)
        project.set("target", Any(*target));
    project.set("__class__", Any(root));
    project.set("__version__", Any("2.0"));
    const std::string path = kxfix::path(name);
    EXPECT_EQ(XmlParser::storeDict(Any(path), project, root, Any(3)), 0);
    return path;
}

TEST(CliProject, TranscodesTheTarget)
{
    const std::string in = avInput();
    const std::string out = kxfix::path("project_out.mpg");
    fs::remove(out);
    const AnyDict task = taskFor(in, out);
    const std::string kpj = writeProject("good.kpj", &task);
    const clitest::Result r = cli({kpj});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string head = "Opening project file " + kpj + "\nTranscoding [" + in + "->" + out + "]\n";
    ASSERT_EQ(r.out.substr(0, head.size()), head) << r.out;
    EXPECT_TRUE(std::regex_match(r.out.substr(head.size()), std::regex(kRunTail))) << r.out;
    EXPECT_EQ(streamCount(out, "v"), 1);
    EXPECT_EQ(streamCount(out, "a"), 1);
}

// A target whose audio stream no source feeds: the video is written, the audio stream is left
// out, and the console names it in a warning, from a project and from a batch list alike.
TEST(CliProject, AnOutputStreamWithoutASourceIsNamedInAWarning)
{
    const std::string in = avInput();
    struct Case {
        const char* what;
        const char* name;
    };
    const Case cases[] = {{"a project", "unlinked.kpj"}, {"a batch list", "unlinked.kbl"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = kxfix::path(std::string(c.name) + ".mpg");
        fs::remove(out);
        AnyDict task = taskFor(in, out);
        AnyDict audio; // the row left "[ drag source here ]": a segment without a file
        audio.set("type", Any(KX_STREAM_AUDIO));
        audio.set("sources", Any(AnyVector{Any(AnyDict())}));
        AnyVector streams = task["streams"].asVector();
        ASSERT_EQ(streams.size(), 2);
        streams[1] = Any(audio);
        task.set("streams", Any(streams));
        std::string file;
        if (std::string(c.name).find(".kpj") != std::string::npos) {
            file = writeProject(c.name, &task);
        } else {
            KxBatchList list;
            list.append(KxTaskState(task));
            file = kxfix::path(c.name);
            ASSERT_EQ(list.save(Any(file)), 0);
        }
        const clitest::Result r = cli({file});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(streamCount(out, "v"), 1);
        EXPECT_EQ(streamCount(out, "a"), 0);
        EXPECT_TRUE(std::regex_search(r.err, std::regex("Warning: Output stream audio #0 \\([^)]*\\) has no source: "
                                                        "it is left out, nothing of it is written\\.\n")))
            << r.err;
    }
}

TEST(CliProject, RefusedProjects)
{
    const std::string in = avInput();
    const std::string out = kxfix::path("refused_out.mpg");
    AnyDict noName = taskFor(in, out);
    noName.set("filename", Any(""));
    AnyDict noSources = taskFor(in, out);
    AnyVector bare;
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
        AnyDict s;
        s.set("type", Any(type));
        bare.append(Any(s));
    }
    noSources.set("streams", Any(bare));
    const AnyDict good = taskFor(in, out);
    struct Case {
        std::string file;
        std::string text;
    };
    const std::vector<Case> table = {
        {kxfix::writeText("damaged.kpj", "<HalvexProject version=\"3\"><int k=\"x\">"),
         "Failed to open project file \n"},
        {writeProject("old.kpj", &good, "KxProject"), "Failed to open project file. Not a halvex 2.0 project\n"},
        {writeProject("notarget.kpj", nullptr), "Failed to open project file  Invalid project file, missing target\n"},
        {writeProject("noname.kpj", &noName), "Project does not have target filename set, aborting\n"},
        {writeProject("nosources.kpj", &noSources), "Project does not have input files connected, aborting\n"},
    };
    for (const Case& c : table) {
        fs::remove(out);
        const clitest::Result r = cli({c.file});
        EXPECT_EQ(r.exitCode, 255) << c.file;
        EXPECT_EQ(r.out, "Opening project file " + c.file + "\n" + c.text);
        EXPECT_FALSE(fs::exists(out)) << c.file;
    }
}

// ---- batch lists

TEST(CliBatch, FailedTaskIsReportedAndTheRunEndsNonZero)
{
    const std::string in = avInput();
    const std::string gone = kxfix::path("gone.mpg");
    fs::copy_file(in, gone, fs::copy_options::overwrite_existing);
    const std::string out1 = kxfix::path("batch_1.mpg");
    const std::string out2 = kxfix::path("batch_2.mpg");
    fs::remove(out1);
    fs::remove(out2);
    KxBatchList list;
    list.append(KxTaskState(taskFor(in, out1)));
    list.append(KxTaskState(taskFor(gone, out2)));
    fs::remove(gone); // the second task's input is missing by the time the batch runs
    const std::string kbl = kxfix::path("jobs.kbl");
    ASSERT_EQ(list.save(Any(kbl)), 0);

    const clitest::Result r = cli({kbl});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("Error: task 2: cannot open " + gone))) << r.err;
    const std::string progress = R"(( {0,2}\d{1,3}\.\d%   \r)*)";
    const std::string expected =
        "Opening batch list " + kbl + "\n" +
        "Transcoding target " + out1 + "\nInput files: " + in + "\n" +
        "Input segment 0 started\\.\nInput files: " + in + "\n" + progress +
        "Input segment 0 finished\\.\nInput files: " + in + "\n" +
        "Transcoding target DONE\n" +
        "Transcoding target " + out2 + "\nInput files: " + gone + "\n" +
        "Transcoding target ERROR\n" +
        "Transcoding failed\\.";
    EXPECT_TRUE(std::regex_match(r.out, std::regex(expected))) << r.out;
    EXPECT_EQ(streamCount(out1, "v"), 1);
    EXPECT_EQ(streamCount(out1, "a"), 1);
    EXPECT_FALSE(fs::exists(out2));
}

TEST(CliBatch, AllTasksDoneSaysSeconds)
{
    const std::string in = avInput();
    const std::string out = kxfix::path("batch_ok.mpg");
    fs::remove(out);
    KxBatchList list;
    list.append(KxTaskState(taskFor(in, out)));
    const std::string kbl = kxfix::path("ok.kbl");
    ASSERT_EQ(list.save(Any(kbl)), 0);
    const clitest::Result r = cli({kbl});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(Transcoding target DONE\nTranscoding done in [0-9.e+-]+ seconds\.$)")))
        << r.out;
    EXPECT_EQ(streamCount(out, "v"), 1);
}

// With the output-folder preference a task's output is "<input folder>/out/<name>": the
// task makes the folder when it starts.
TEST(CliBatch, ATaskMakesItsOutFolder)
{
    const std::string dir = kxfix::freshDir("outtask");
    const std::string out = dir + "/out/batch.mpg";
    KxBatchList list;
    list.append(KxTaskState(taskFor(avInput(), out)));
    const std::string kbl = kxfix::path("outtask.kbl");
    ASSERT_EQ(list.save(Any(kbl)), 0);
    const clitest::Result r = cli({kbl});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(streamCount(out, "v"), 1);
    EXPECT_EQ(streamCount(out, "a"), 1);
}

// A batch list is read once per run, however long it is: the file is opened once.
TEST(CliBatch, TheListIsReadOnce)
{
    const std::string in = avInput();
    const std::string out = kxfix::path("batch_once.mpg");
    fs::remove(out);
    KxBatchList list;
    list.append(KxTaskState(taskFor(in, out)));
    const std::string kbl = kxfix::path("once.kbl");
    ASSERT_EQ(list.save(Any(kbl)), 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Closes are watched too: like events in a row are told as one.
    ASSERT_GE(::inotify_add_watch(watch, kbl.c_str(), IN_OPEN | IN_CLOSE), 0);
    const clitest::Result r = cli({kbl});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(streamCount(out, "v"), 1);
    // The run has ended: every open of the list is queued by now.
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
        for (const char* e = events; e < events + n; e += sizeof(inotify_event) + reinterpret_cast<const inotify_event*>(e)->len)
            opens += (reinterpret_cast<const inotify_event*>(e)->mask & IN_OPEN) != 0;
    ::close(watch);
    EXPECT_EQ(opens, 1);
}

TEST(CliBatch, DamagedListIsRefused)
{
    const std::string kbl = kxfix::writeText("damaged.kbl", "<KxBatchList><int k=");
    const clitest::Result r = cli({kbl});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "Opening batch list " + kbl + "\nFailed to open batch file \n");
}

// A batch list, a project or a preset file the reader refuses is named with the reason:
// the task (the target, the preset), the key and the value, or the line and byte where the
// file stops making sense, or a folder where the file should be. Nothing runs.
TEST(CliBatch, ARefusedFileSaysWhereAndWhat)
{
    const std::string dir = kxfix::freshDir("refused_files");
    const std::string out = dir + "/out.mpg";
    KxBatchList list;
    list.append(KxTaskState(taskFor(avInput(), out)));
    const std::string good = dir + "/good.kbl";
    ASSERT_EQ(list.save(Any(good)), 0);
    const std::string text = kxfix::contents(good);
    const std::string type = "<int k=\"type\">1</int>";
    const std::string name = "<string k=\"filename\">" + out + "</string>";
    ASSERT_NE(text.find(type), std::string::npos);
    ASSERT_NE(text.find(name), std::string::npos);
    std::string badType = text, badEncoding = text;
    badType.replace(badType.find(type), type.size(), "<int k=\"type\">abc</int>");
    badEncoding.replace(badEncoding.find(name), name.size(), "<string k=\"filename\" enc=\"base65\">eA==</string>");
    fs::create_directories(dir + "/x.kbl");
    struct Case {
        const char* file;
        std::string body; // "": a folder of that name
        std::string said; // a pattern of the reason
    };
    const std::vector<Case> cases = {
        {"type.kbl", badType,
         "task 1: encoder: streams\\[0\\]: \"type\" is an int that holds \"abc\", which is no whole number of 32 bits "
         "\\(line [0-9]+, byte [0-9]+\\)"},
        {"encoding.kbl", badEncoding,
         "task 1: \"filename\" is a string that is marked enc=\"base65\", an encoding no text of this kind has "
         "\\(only \"base64\"\\) \\(line [0-9]+, byte [0-9]+\\)"},
        {"cut.kbl", text.substr(0, 700), "it ends before its elements are closed: it is cut short \\(line [0-9]+, byte 700\\)"},
        {"x.kbl", "", "it is a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string kbl = dir + "/" + c.file;
        if (!c.body.empty())
            kxfix::writeText("refused_files/" + std::string(c.file), c.body);
        const clitest::Result r = cli({kbl});
        EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
        EXPECT_EQ(r.out, "Opening batch list " + kbl + "\nFailed to open batch file \n");
        EXPECT_TRUE(std::regex_match(r.err, std::regex("Error: " + kbl + ": " + c.said + "\n"))) << r.err;
    }
    // A project: its target's values are named from "target" on.
    const AnyDict task = taskFor(avInput(), out);
    const std::string kpj = writeProject("refused_files/target.kpj", &task);
    std::string project = kxfix::contents(kpj);
    project.replace(project.find(type), type.size(), "<int k=\"type\">abc</int>");
    kxfix::writeText("refused_files/target.kpj", project);
    clitest::Result r = cli({kpj});
    EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
    EXPECT_TRUE(std::regex_match(r.err, std::regex("Error: " + kpj +
                                                   ": target: encoder: streams\\[0\\]: \"type\" is an int that holds "
                                                   "\"abc\", which is no whole number of 32 bits \\(line [0-9]+, byte "
                                                   "[0-9]+\\)\n")))
        << r.err;
    // A preset file: its presets' values are named by their preset.
    std::string presets = kxfix::contents(presetFile());
    const size_t at = presets.find(type);
    ASSERT_NE(at, std::string::npos);
    presets.replace(at, type.size(), "<int k=\"type\">abc</int>");
    const std::string kps = kxfix::writeText("refused_files/bad.kps", presets);
    r = cli({kps});
    EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("Error: " + kps + ": preset 1: .*\"type\" is an int that holds \"abc\", "
                                                                      "which is no whole number of 32 bits \\(line [0-9]+, byte [0-9]+\\)\n")))
        << r.err;
    EXPECT_FALSE(fs::exists(out));
    // The list as saved runs.
    r = cli({good});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

// ---- honest outcomes

// A long input, so that a run is still going when a signal reaches it.
std::string longInput()
{
    return kxfix::make("long.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=120",
                                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=120",
                                    "-c:v", "mpeg4", "-q:v", "8", "-c:a", "mp2", "-shortest"});
}

// A file FFmpeg decodes from start to end without a complaint.
bool playable(const std::string& file)
{
    std::string log;
    const int rc = kxfix::run({"ffmpeg", "-v", "error", "-nostdin", "-i", file, "-f", "null", "-"}, &log);
    return rc == 0 && log.empty() && kxfix::probeDouble(file, "", "format=duration") > 0;
}

// Names of the temporary files the engine left in a folder.
std::vector<std::string> leftTemporaries(const std::string& dir)
{
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".kxpart-") != std::string::npos)
            found.push_back(e.path().filename().string());
    return found;
}

// The three roads to a run: a user preset, a project's target and a batch list, each
// writing `in` to `out` (the project and the list are written for the call).
struct Road {
    const char* name;
    std::vector<std::string> (*args)(const std::string& in, const std::string& out);
    const char* stoppedTail; // how standard output ends after a stop
};

std::vector<std::string> presetRoad(const std::string& in, const std::string& out)
{
    return {presetFile(), "Mpeg1", in, out};
}

std::vector<std::string> projectRoad(const std::string& in, const std::string& out)
{
    const AnyDict task = taskFor(in, out);
    return {writeProject("road.kpj", &task)};
}

std::vector<std::string> batchRoad(const std::string& in, const std::string& out)
{
    KxBatchList list;
    list.append(KxTaskState(taskFor(in, out)));
    const std::string kbl = kxfix::path("road.kbl");
    EXPECT_EQ(list.save(Any(kbl)), 0);
    return {kbl};
}

const Road kRoads[] = {
    {"preset", presetRoad, "Done  \nError code1\nTranscoding stopped\\.$"},
    {"project", projectRoad, "Done  \nError code1\nTranscoding stopped\\.$"},
    {"batch", batchRoad, "Transcoding target ERROR\nTranscoding stopped\\.$"},
};

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Ctrl-C during a console transcode stops the run properly: the file is finished (or
// there is none), the run says it stopped, and the exit code is 2. So do a termination and
// a hang-up (the terminal or the remote session closed), on every road to a run.
TEST(CliOutcomes, InterruptStopsTheRunAndKeepsAPlayableFile)
{
    const std::string in = longInput();
    for (const Road& road : kRoads) {
        for (int sig : kStopSignals) {
            SCOPED_TRACE(std::string(road.name) + " " + strsignal(sig));
            const std::string out = kxfix::path("interrupted_" + std::to_string(sig) + ".mpg");
            fs::remove(out);
            bool sent = false;
            const clitest::Result r = clitest::runProgram(
                kCli, road.args(in, out), cliEnv(), kxfix::tempDir(), 120,
                [&](pid_t pid, const std::string& soFar) {
                    if (!sent && soFar.find("%   \r") != std::string::npos) {
                        kill(pid, sig);
                        sent = true;
                    }
                });
            ASSERT_TRUE(sent) << r.out;
            EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
            EXPECT_TRUE(std::regex_search(r.out, std::regex(road.stoppedTail))) << r.out;
            EXPECT_EQ(r.out.find("Transcoding done"), std::string::npos);
            if (fs::exists(out)) {
                EXPECT_TRUE(playable(out)) << out;
                EXPECT_LT(kxfix::probeDouble(out, "", "format=duration"), 119.0);
            }
            for (const auto& e : fs::directory_iterator(kxfix::tempDir()))
                EXPECT_EQ(e.path().filename().string().find(".kxpart-"), std::string::npos) << e.path();
        }
    }
}

// A stop signal that comes as soon as the program has set itself up for one (before the
// engine has loaded) ends it with 2, and nothing is written, on every road.
TEST(CliOutcomes, AnEarlyStopSignalEndsWithTwoAndWritesNothing)
{
    const std::string in = avInput();
    const unsigned long long stopMask = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1)) | (1ull << (SIGHUP - 1));
    for (const Road& road : kRoads) {
        for (int sig : kStopSignals) {
            SCOPED_TRACE(std::string(road.name) + " " + strsignal(sig));
            const std::string out = kxfix::path("early_" + std::to_string(sig) + ".mpg");
            fs::remove(out);
            bool sent = false;
            const clitest::Result r =
                clitest::runProgram(kCli, road.args(in, out), cliEnv(), kxfix::tempDir(), 120, {}, [&](pid_t pid) {
                    if (clitest::waitForBlockedSignals(pid, stopMask))
                        sent = kill(pid, sig) == 0;
                });
            ASSERT_TRUE(sent);
            EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
            EXPECT_EQ(r.out.find("Transcoding done"), std::string::npos) << r.out;
            EXPECT_FALSE(fs::exists(out));
            EXPECT_EQ(leftTemporaries(kxfix::tempDir()), std::vector<std::string>{});
        }
    }
}

// A stop signal that comes while the program's libraries run their own start code, before
// main (held there by a library the test preloads until the signal has come), ends the
// program with 2 as later before a run, and nothing is written.
TEST(CliOutcomes, AStopSignalWhileTheLibrariesStartEndsWithTwo)
{
    const std::string in = avInput();
    for (int sig : kStopSignals) {
        SCOPED_TRACE(strsignal(sig));
        const std::string out = kxfix::path("starting_" + std::to_string(sig) + ".mpg");
        fs::remove(out);
        auto env = cliEnv();
        env["LD_PRELOAD"] = KX_START_PROBE_FILE;
        bool sent = false;
        const clitest::Result r = clitest::runProgram(kCli, presetRoad(in, out), env, kxfix::tempDir(), 120,
                                                      [&](pid_t pid, const std::string& soFar) {
                                                          if (!sent && soFar.find("start probe\n") != std::string::npos)
                                                              sent = kill(pid, sig) == 0;
                                                      });
        ASSERT_TRUE(sent) << r.out << r.err;
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_EQ(r.out.rfind("start probe\n", 0), 0u) << r.out;
        EXPECT_EQ(r.out.find("Transcoding"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(out));
    }
}

// A write that fails during the transcode names the system's reason, and the run is a
// failure that keeps the earlier file and leaves nothing behind: the process may not write
// files this large (with the signal such a write raises left as it comes, so that it is
// the program that takes care of it), or the device is full.
TEST(CliOutcomes, WriteFailureIsAFailureWithItsCauseAndKeepsTheEarlierFile)
{
    const std::string kps = presetFile();
    const std::string in = longInput();
    const std::string dir = kxfix::freshDir("limited");
    const std::string out = kxfix::writeText("limited/out.mpg", "earlier");
    ASSERT_EQ(std::signal(SIGXFSZ, SIG_DFL), SIG_DFL);
    clitest::Result r = clitest::runProgram("/usr/bin/prlimit", {"--fsize=262144", "--", kCli, kps, "Mpeg1", in, out},
                                            cliEnv(), kxfix::tempDir());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("Done  \nError code-?[0-9]+\nTranscoding failed\\.$"))) << r.out;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(std::string("^Error: .*") + std::strerror(EFBIG)))) << r.err;
    EXPECT_EQ(kxfix::contents(out), "earlier");
    EXPECT_EQ(leftTemporaries(dir), std::vector<std::string>{});

    struct stat full;
    const std::string node = dir + "/full.mpg";
    if (::stat("/dev/full", &full) != 0 || ::mknod(node.c_str(), S_IFCHR | 0666, full.st_rdev) != 0)
        GTEST_SKIP() << "no device node can be made here";
    r = cli({kps, "Mpeg1", avInput(), node});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(std::string("^Error: .*") + std::strerror(ENOSPC)))) << r.err;
    EXPECT_EQ(fs::symlink_status(node).type(), fs::file_type::character);
    EXPECT_EQ(leftTemporaries(dir), std::vector<std::string>{});
}

// A signal that ends the program where it stands (one the program does not stop on) takes
// the temporary file with it; the earlier file stays.
TEST(CliOutcomes, ASignalThatEndsTheProgramLeavesNoTemporaryFile)
{
    const std::string kps = presetFile();
    const std::string in = longInput();
    for (int sig : {SIGUSR1, SIGALRM}) {
        const std::string dir = kxfix::freshDir("killed");
        const std::string out = kxfix::writeText("killed/out.mpg", "earlier");
        bool sent = false;
        const clitest::Result r = clitest::runProgram(
            kCli, {kps, "Mpeg1", in, out}, cliEnv(), kxfix::tempDir(), 120,
            [&](pid_t pid, const std::string& soFar) {
                if (!sent && soFar.find("%   \r") != std::string::npos && !leftTemporaries(dir).empty()) {
                    kill(pid, sig);
                    sent = true;
                }
            });
        ASSERT_TRUE(sent) << r.out;
        EXPECT_EQ(r.exitCode, -1000 - sig) << r.out << r.err;
        EXPECT_EQ(kxfix::contents(out), "earlier");
        EXPECT_EQ(leftTemporaries(dir), std::vector<std::string>{});
    }
}

// An input cut short while it is read fails the run with the cause named (the demuxer
// would take the cut for the end of the media); the earlier output stays and nothing else
// is left.
TEST(CliOutcomes, AnInputChangedDuringTheRunFailsWithItsCause)
{
    const std::string kps = presetFile();
    const std::string mp4 = kxfix::make("long.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=120",
                                                     "-f", "lavfi", "-i",
                                                     "sine=frequency=440:sample_rate=48000:duration=120", "-c:v",
                                                     "libx264", "-c:a", "aac", "-shortest"});
    for (const std::string& source : {longInput(), mp4}) {
        SCOPED_TRACE(source);
        const std::string dir = kxfix::freshDir("changing");
        const std::string in = dir + "/in" + fs::path(source).extension().string();
        fs::copy_file(source, in);
        const std::string out = kxfix::writeText("changing/out.mpg", "earlier");
        bool changed = false;
        const clitest::Result r = clitest::runProgram(kCli, {kps, "Mpeg1", in, out}, cliEnv(), kxfix::tempDir(), 120,
                                                      [&](pid_t, const std::string& soFar) {
                                                          if (!changed && soFar.find("%   \r") != std::string::npos) {
                                                              fs::resize_file(in, fs::file_size(in) / 2);
                                                              changed = true;
                                                          }
                                                      });
        ASSERT_TRUE(changed) << r.out;
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        // The reason last; before it only warnings (a decoder may refuse what the cut left
        // half there, which is said as it is left out).
        const std::vector<std::string> lines = kxfix::lines(r.err);
        ASSERT_GE(lines.size(), 1u) << r.err;
        size_t last = lines.size() - 1;
        while (last > 0 && lines[last].empty())
            --last;
        EXPECT_EQ(lines[last].rfind("Error: cannot read " + in + ": the file ended early: ", 0), 0u) << r.err;
        for (size_t i = 0; i < last; ++i)
            EXPECT_EQ(lines[i].rfind("Warning: ", 0), 0u) << r.err;
        EXPECT_TRUE(std::regex_search(r.out, std::regex("Transcoding failed\\.$"))) << r.out;
        EXPECT_TRUE(kxfix::contents(out) == "earlier");
        EXPECT_EQ(leftTemporaries(dir), std::vector<std::string>{});
    }
}

// An input renamed or deleted while it is read still holds its data, and the run reads on
// through the file it opened: the output is whole and the run is done (a file cut or
// written anew meanwhile fails, above).
TEST(CliOutcomes, AnInputRenamedOrDeletedDuringTheRunIsReadToItsEnd)
{
    const std::string kps = presetFile();
    const std::string source = kxfix::make("eight_seconds.mkv",
                                           {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=8", "-f",
                                            "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=8", "-c:v",
                                            "mpeg4", "-q:v", "8", "-c:a", "mp2"});
    ASSERT_FALSE(source.empty());
    for (const char* change : {"renamed", "deleted"}) {
        SCOPED_TRACE(change);
        const std::string dir = kxfix::freshDir(std::string("moved_") + change);
        const std::string in = dir + "/in.mkv";
        fs::copy_file(source, in);
        const std::string out = kxfix::writeText(std::string("moved_") + change + "/out.mpg", "earlier");
        bool changed = false;
        // The run is held while its input goes: it has read only the start of the file.
        const clitest::Result r =
            clitest::runProgram(kCli, {kps, "Mpeg1", in, out}, cliEnv(), kxfix::tempDir(), 120,
                                [&](pid_t pid, const std::string& soFar) {
                                    if (changed || soFar.find("%   \r") == std::string::npos)
                                        return;
                                    kill(pid, SIGSTOP);
                                    if (std::string(change) == "renamed")
                                        fs::rename(in, dir + "/elsewhere.mkv");
                                    else
                                        fs::remove(in);
                                    changed = true;
                                    kill(pid, SIGCONT);
                                });
        ASSERT_TRUE(changed) << r.out;
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "") << r.err;
        EXPECT_TRUE(std::regex_search(r.out, std::regex("Transcoding done in [0-9.e-]+ secods\\.$"))) << r.out;
        EXPECT_NEAR(kxfix::probeDouble(out, "", "format=duration"), 8.0, 0.2);
        EXPECT_TRUE(playable(out));
        EXPECT_EQ(leftTemporaries(dir), std::vector<std::string>{});
    }
}

// ---- files cut short and data left out

// An input that ends before what its own index or headers promise (a download or a copy that
// stopped half way) is no whole input: the run fails with that reason, and an earlier output
// of the name stays as it was. The whole file it was cut from is done.
TEST(CliOutcomes, AnInputCutShortFailsWithItsReasonAndTheEarlierOutputStays)
{
    const std::string kps = presetFile();
    for (const kxfix::CutFile& c : kxfix::cutFiles()) {
        SCOPED_TRACE(c.name);
        const std::string dir = kxfix::freshDir("cut_" + c.name);
        const std::string out = kxfix::writeText("cut_" + c.name + "/precious.mpg", "earlier");
        clitest::Result r = cli({kps, "Mpeg1", c.path, out});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_TRUE(std::regex_search(r.out, std::regex("Transcoding failed\\.$"))) << r.out;
        EXPECT_NE(r.err.find("Error: cannot read " + c.path + ": the file is cut short: "), std::string::npos) << r.err;
        EXPECT_TRUE(kxfix::contents(out) == "earlier");
        EXPECT_EQ(leftTemporaries(dir), std::vector<std::string>{});

        r = cli({kps, "Mpeg1", c.whole, out});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(playable(out));
    }
    // A transport stream that stops after a whole packet, as a recording stopped at any
    // moment does, is read to where it stops.
    const std::string out = kxfix::writeText("cut_stopped.mpg", "earlier");
    const clitest::Result r = cli({kps, "Mpeg1", kxfix::stoppedRecording().path, out});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(playable(out));
}

// The same on the project's and the batch list's roads: an MP4 whose index stands at its
// start, cut half way.
TEST(CliOutcomes, AnInputCutShortFailsOnEveryRoad)
{
    const std::vector<kxfix::CutFile> files = kxfix::cutFiles();
    const auto mp4 = std::find_if(files.begin(), files.end(), [](const kxfix::CutFile& f) { return f.name == "mp4IndexFirst"; });
    ASSERT_NE(mp4, files.end());
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        const std::string dir = kxfix::freshDir(std::string("cut_road_") + road.name);
        const std::string out = kxfix::writeText(std::string("cut_road_") + road.name + "/precious.mpg", "earlier");
        const clitest::Result r = cli(road.args(mp4->path, out));
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_TRUE(std::regex_search(r.out, std::regex("Transcoding failed\\.$"))) << r.out;
        EXPECT_EQ(r.out.find("Transcoding target DONE"), std::string::npos) << r.out;
        EXPECT_TRUE(std::regex_search(r.err, std::regex("Error: (task 1: )?cannot read " + mp4->path +
                                                        ": the file is cut short: it ends at byte [0-9]+, and its "
                                                        "index lists data up to byte [0-9]+\n")))
            << r.err;
        EXPECT_TRUE(kxfix::contents(out) == "earlier");
        EXPECT_EQ(leftTemporaries(dir), std::vector<std::string>{});
    }
}

// Data a decoder refuses (damaged sound) is left out and the run goes on; the console says
// so, as the GUI's log does, on every road to a run: the first ten refusals of a stream one
// by one, then one line with all of them (how many, from when to when, how much sound). An
// undamaged input gives no such warning.
TEST(CliOutcomes, DataADecoderRefusesIsToldOnTheConsole)
{
    std::vector<kxfix::AudioDamage> damage;
    for (double t = 0; t < 0.95; t += 1024 / 48000.0)
        damage.push_back({t, false});
    const std::string ts = kxfix::damagedAudioTs("every_frame_damaged", avInput(), "aac", damage);
    ASSERT_FALSE(ts.empty());
    const std::string clean = kxfix::damagedAudioTs("no_frame_damaged", avInput(), "aac", {});
    ASSERT_FALSE(clean.empty());
    const std::string out = kxfix::path("damaged_told.mpg");
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        clitest::Result r = cli(road.args(clean, out));
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");

        r = cli(road.args(ts, out));
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(std::regex_search(r.out, std::regex("Transcoding done in [0-9.e-]+ seco?n?ds\\.$"))) << r.out;
        const std::string stream = "Warning: Audio stream 0 of \"" + ts + "\": ";
        int listed = 0, summed = 0;
        for (const std::string& line : kxfix::lines(r.err)) {
            if (line.empty())
                continue;
            ASSERT_EQ(line.rfind(stream, 0), 0u) << line;
            if (line.find(": the AAC decoder refused the data at 00:00:0") != std::string::npos)
                ++listed;
            else if (std::regex_search(line, std::regex(": [0-9]+ pieces of data the AAC decoder refused are left out "
                                                        "from 00:00:00\\.[0-9] to 00:00:00\\.[0-9], 0\\.[0-9]+ s in "
                                                        "all \\(10 listed above, [0-9]+ not\\)$")))
                ++summed;
            else
                ADD_FAILURE() << line;
        }
        EXPECT_EQ(listed, 10) << r.err;
        EXPECT_EQ(summed, 1) << r.err;
    }
}

// Options the run cannot follow are named once each on standard error; the run goes on.
TEST(CliOutcomes, OptionsTheRunCannotFollowAreWarnedAbout)
{
    const std::string kps = presetFile();
    const std::string out = kxfix::path("warned.mpg");
    const clitest::Result r = cli({kps, "Mpeg1", avInput(), out, "-smart"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "Warning: Smart rendering is not possible here: every frame is encoded again.\n");
    EXPECT_GT(kxfix::probeDouble(out, "", "format=duration"), 0.5);
}

TEST(CliOutcomes, ACommaInTheOutputNameIsWrittenAsNamed)
{
    const std::string kps = presetFile();
    const std::string out = kxfix::path("com,ma.mpg");
    fs::remove(kxfix::path("com"));
    const clitest::Result r = cli({kps, "Mpeg1", avInput(), out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GT(kxfix::probeDouble(out, "", "format=duration"), 0.5);
    EXPECT_FALSE(fs::exists(kxfix::path("com")));
}

// A project or batch list whose output is its input (by name, hard or symbolic link) is
// refused with the reason, and the input keeps every byte.
TEST(CliOutcomes, SavedJobsThatWriteTheirInputAreRefused)
{
    const std::string in = kxfix::path("own.mpg");
    fs::copy_file(avInput(), in, fs::copy_options::overwrite_existing);
    const std::string before = kxfix::contents(in);
    const std::string hard = kxfix::path("own_hard.mpg");
    const std::string soft = kxfix::path("own_soft.mpg");
    fs::remove(hard);
    fs::remove(soft);
    fs::create_hard_link(in, hard);
    fs::create_symlink(in, soft);
    for (const std::string& out : {in, hard, soft}) {
        const AnyDict task = taskFor(in, out);
        const std::string kpj = writeProject("own.kpj", &task);
        clitest::Result r = cli({kpj});
        EXPECT_EQ(r.exitCode, 255) << out << r.out;
        EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
        EXPECT_EQ(kxfix::contents(in), before) << out;

        KxBatchList list;
        list.append(KxTaskState(task));
        const std::string kbl = kxfix::path("own.kbl");
        ASSERT_EQ(list.save(Any(kbl)), 0);
        r = cli({kbl});
        EXPECT_EQ(r.exitCode, 1) << out << r.out;
        EXPECT_NE(r.out.find("Transcoding target ERROR"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("Error: task 1: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
        EXPECT_EQ(kxfix::contents(in), before) << out;
    }
}

TEST(CliOutcomes, TwoTasksWritingOneFileAreRefused)
{
    const std::string in = avInput();
    const std::string out = kxfix::path("shared.mpg");
    fs::remove(out);
    KxBatchList list;
    list.append(KxTaskState(taskFor(in, out)));
    list.append(KxTaskState(taskFor(in, kxfix::path("sub/../shared.mpg"))));
    fs::create_directories(kxfix::path("sub"));
    const std::string kbl = kxfix::path("shared.kbl");
    ASSERT_EQ(list.save(Any(kbl)), 0);
    const clitest::Result r = cli({kbl});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "Opening batch list " + kbl + "\nFailed to init batch processor \n");
    EXPECT_NE(r.err.find("tasks 1 and 2 both write"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

// Two tasks that would write one file not made yet, under two spellings (through the "out"
// folder the run makes, a link to a folder, a link that leads nowhere yet), are refused
// before anything is written, naming both tasks; the first task's file is never replaced.
TEST(CliOutcomes, TwoTasksWritingOneNewFileUnderTwoSpellingsAreRefused)
{
    const std::string in = avInput();
    const std::string dir = kxfix::freshDir("cli_spellings");
    fs::create_directories(dir + "/a/b");
    fs::create_directory_symlink(dir + "/a/b", dir + "/lb");
    fs::create_symlink("o3.mpg", dir + "/lo3.mpg");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {dir + "/out/o9.mpg", dir + "/./out/o9.mpg"},
        {dir + "/a/b/out/x.mpg", dir + "/lb/out/x.mpg"},
        {dir + "/o3.mpg", dir + "/lo3.mpg"},
    };
    for (const auto& [first, second] : cases) {
        SCOPED_TRACE(second);
        KxBatchList list;
        list.append(KxTaskState(taskFor(in, first)));
        list.append(KxTaskState(taskFor(in, second)));
        const std::string kbl = kxfix::path("spellings.kbl");
        ASSERT_EQ(list.save(Any(kbl)), 0);
        const clitest::Result r = cli({kbl});
        EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
        EXPECT_NE(r.err.find("tasks 1 and 2 both write \"" + second + "\""), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(first));
    }
    EXPECT_FALSE(fs::exists(dir + "/out"));
    EXPECT_FALSE(fs::exists(dir + "/a/b/out"));
}

// A stop signal while the post-process command runs reaches the command: the command ends
// at once, the program says the run was stopped and ends with 2, and the output is whole;
// from a project and from a batch list. (The command says on the program's own output
// that it has started.)
TEST(CliOutcomes, AStopDuringThePostProcessCommandEndsItWithTwo)
{
    const std::string in = avInput();
    const std::string command = "sh -c 'echo post-process started; exec sleep 60'";
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "batch list" : "project");
        const std::string out = kxfix::path(std::string("postprocess_") + (batch ? "batch" : "project") + ".mpg");
        fs::remove(out);
        AnyDict task = taskFor(in, out);
        task.set("postProcess", Any(command));
        std::vector<std::string> args;
        if (batch) {
            KxBatchList list;
            list.append(KxTaskState(task));
            const std::string kbl = kxfix::path("postprocess.kbl");
            ASSERT_EQ(list.save(Any(kbl)), 0);
            args = {kbl};
        } else {
            args = {writeProject("postprocess.kpj", &task)};
        }
        bool sent = false;
        const clitest::Result r = clitest::runProgram(kCli, args, cliEnv(), kxfix::tempDir(), 120,
                                                      [&](pid_t pid, const std::string& soFar) {
                                                          if (!sent && soFar.find("post-process started") != std::string::npos) {
                                                              kill(pid, SIGINT);
                                                              sent = true;
                                                          }
                                                      });
        ASSERT_TRUE(sent) << r.out;
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_NE(r.out.find("Transcoding stopped."), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Transcoding done"), std::string::npos) << r.out;
        if (!batch) {
            EXPECT_NE(r.err.find("stopped during the post-process command"), std::string::npos) << r.err;
        }
        EXPECT_TRUE(playable(out)) << out;
        EXPECT_NEAR(kxfix::probeDouble(out, "", "format=duration"), 1.0, 0.15);
    }
}

// Every exit code the usage and the README give, and the situations that end with it: 0
// done, 1 a run that failed, 255 whatever is refused before any work starts (what the user
// typed, an output name), with its reason on standard error. A refusal writes nothing.
TEST(CliExitCodes, Table)
{
    const std::string kps = presetFile();
    const std::string in = kxfix::path("exit_in.mpg");
    fs::copy_file(avInput(), in, fs::copy_options::overwrite_existing);
    const std::string before = kxfix::contents(in);
    const std::string out = kxfix::path("exit_out.mpg");
    const std::string folder = kxfix::freshDir("exit_folder");
    const std::string gone = kxfix::path("exit_gone.mpg");
    fs::copy_file(in, gone, fs::copy_options::overwrite_existing);
    KxBatchList failing;
    failing.append(KxTaskState(taskFor(in, out)));
    failing.append(KxTaskState(taskFor(gone, kxfix::path("exit_out2.mpg"))));
    fs::remove(gone); // missing by the time the batch runs
    const std::string kbl = kxfix::path("exit_failing.kbl");
    ASSERT_EQ(failing.save(Any(kbl)), 0);
    const std::string onlyForTranscode =
        " is used only with a user preset file, a preset name, an input and an output file\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string err; // a pattern of the whole of standard error
        bool usage;      // the usage is printed
    };
    const std::vector<Case> table = {
        {"done", {kps, "Mpeg1", in, out}, 0, "", false},
        {"help", {"-help"}, 0, "", true},
        {"aTaskFailed", {kbl}, 1, "Error: task 2: cannot open .*\n", false},
        {"noArguments", {}, 255, "", true},
        {"unknownSwitch", {kps, "Mpeg1", in, out, "-twopas"}, 255, "Error: unknown switch -twopas\n", true},
        {"extraArgument", {kps, "Mpeg1", in, out, "more"}, 255, "Error: unexpected argument more\n", true},
        {"twopassAndSmart",
         {kps, "Mpeg1", in, out, "-twopass", "-smart"},
         255,
         "Error: -twopass and -smart cannot be used together\n",
         true},
        {"switchWithoutATranscode", {kbl, "-twopass"}, 255, "Error: -twopass" + onlyForTranscode, true},
        {"switchWithAListing", {kps, "Mpeg1", in, "-twopass"}, 0, "", false},
        {"emptyOutputName", {kps, "Mpeg1", in, ""}, 255, "Error: [^\n]+\n", false},
        {"outputIsTheFolderItself", {kps, "Mpeg1", in, "."}, 255, "Error: [^\n]+ folder[^\n]*\n", false},
        {"outputIsAFolder", {kps, "Mpeg1", in, folder}, 255, "Error: [^\n]+ folder[^\n]*\n", false},
        {"outputInAMissingFolder",
         {kps, "Mpeg1", in, kxfix::path("exit_missing/sub/out.mpg")},
         255,
         "Error: [^\n]+ does not exist[^\n]*\n",
         false},
        {"outputIsTheInput", {kps, "Mpeg1", in, in}, 255, "Error: [^\n]+ is the input file[^\n]*\n", false},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        fs::remove(out);
        const clitest::Result r = cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err;
        EXPECT_EQ(r.out.find("\n\nUsage : ") != std::string::npos, c.usage) << r.out;
        if (c.exitCode == 255)
            EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(kxfix::contents(in), before);
        EXPECT_TRUE(fs::is_empty(folder));
        EXPECT_FALSE(fs::exists(kxfix::path("exit_missing")));
    }
}

// Values of the wrong kind or range in a batch list or a project are refused where the
// file is read, with a message naming the file and the key; nothing is written. One case
// per damage, so the program starts of the table spread over the cores.
struct DamagedValueCase {
    const char* name;
    void (*damage)(AnyDict& task);
    const char* key;   // named in the message
    const char* value; // the value, as the message names it
};

AnyDict& streamAt(AnyDict& task, int i)
{
    return task["streams"].asVector()[i].asDict();
}

class CliDamagedValues : public ::testing::TestWithParam<DamagedValueCase> {};

TEST_P(CliDamagedValues, AreRefusedByName)
{
    const DamagedValueCase& c = GetParam();
    const std::string in = avInput();
    const std::string out = kxfix::path("damaged_out.mpg");
    AnyDict task = taskFor(in, out);
    c.damage(task);
    KxBatchList list;
    list.append(KxTaskState(task));
    const std::string kbl = kxfix::path("damaged_values.kbl");
    ASSERT_EQ(list.save(Any(kbl)), 0);
    clitest::Result r = cli({kbl});
    EXPECT_EQ(r.exitCode, 255) << r.out;
    EXPECT_EQ(r.out, "Opening batch list " + kbl + "\nFailed to open batch file \n");
    EXPECT_NE(r.err.find("Error: " + kbl + ": task 1: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.key), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.value), std::string::npos) << r.err;

    const std::string kpj = writeProject("damaged_values.kpj", &task);
    r = cli({kpj});
    EXPECT_EQ(r.exitCode, 255) << r.out;
    EXPECT_NE(r.err.find("Error: " + kpj + ": target: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.key), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.value), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliDamagedValues,
    ::testing::Values(
        DamagedValueCase{"enabledFlagAsText", [](AnyDict& t) { t.set("#enabled", Any("yes")); }, "\"#enabled\"",
                         "string \"yes\""},
        DamagedValueCase{"enabledFlagOutOfRange", [](AnyDict& t) { t.set("#enabled", Any(7)); }, "\"#enabled\"",
                         "is 7,"},
        DamagedValueCase{"segmentFlagAsText",
                         [](AnyDict& t) { t.set("#segmentsEnabled", AnyVector{Any("on")}); },
                         "\"#segmentsEnabled[0]\"", "string \"on\""},
        DamagedValueCase{"streamType1e10", [](AnyDict& t) { streamAt(t, 0).set("type", Any(1e10)); },
                         "streams[0]: \"type\"", "is 10000000000,"},
        DamagedValueCase{"streamTypeAsText", [](AnyDict& t) { streamAt(t, 1).set("type", Any("video")); },
                         "streams[1]: \"type\"", "string \"video\""},
        DamagedValueCase{"sourcesNotAList", [](AnyDict& t) { streamAt(t, 0).set("sources", Any(3)); },
                         "streams[0]: \"sources\"", "int 3"},
        DamagedValueCase{"sourceStreamAsText",
                         [](AnyDict& t) {
                             streamAt(t, 0)["sources"].asVector()[0].asDict().set("stream", Any("1,0"));
                         },
                         "\"stream\"", "string \"1,0\""},
        DamagedValueCase{"fileNameAsANumber",
                         [](AnyDict& t) { t["files"].asVector()[0].asDict().set("filename", Any(5)); },
                         "files[0]: \"filename\"", "int 5"},
        DamagedValueCase{"outputNameAsANumber", [](AnyDict& t) { t.set("filename", Any(12)); }, "\"filename\"",
                         "int 12"},
        DamagedValueCase{"activeSegmentOutOfRange", [](AnyDict& t) { t.set("#activeSegment", Any(4)); },
                         "\"#activeSegment\"", "is 4,"}),
    [](const ::testing::TestParamInfo<DamagedValueCase>& i) { return std::string(i.param.name); });

// A preset file whose header or entries do not fit what they stand for is refused with a
// message (never an abort of the program), listed or used.
struct DamagedPresetCase {
    const char* name;
    const char* from; // a text of the good file ...
    const char* to;   // ... replaced by this
    const char* key;  // named in the message
};

class CliDamagedPresets : public ::testing::TestWithParam<DamagedPresetCase> {};

TEST_P(CliDamagedPresets, AreRefusedByName)
{
    const DamagedPresetCase& c = GetParam();
    std::string text = kxfix::contents(presetFile());
    const size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, std::strlen(c.from), c.to);
    const std::string kps = kxfix::writeText("damaged.kps", text);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{kps}, {kps, "Mpeg1", avInput(), kxfix::path("never.mpg")}}) {
        const clitest::Result r = cli(args);
        EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
        EXPECT_NE(r.out.find("Fail. Can not open user preset file, aborting.\n"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("Error: " + kps + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.key), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(kxfix::path("never.mpg")));
}

const char* const kPresetsRoot = "<KxPresets version=\"2\" vkind=\"int\">";
const char* const kProfile = "<int k=\"profile\">16777416</int>";

INSTANTIATE_TEST_SUITE_P(
    Table, CliDamagedPresets,
    ::testing::Values(
        DamagedPresetCase{"versionBeyond32Bits", kPresetsRoot,
                          "<KxPresets version=\"99999999999\" vkind=\"int64\">", "\"version\""},
        DamagedPresetCase{"versionNegative", kPresetsRoot, "<KxPresets version=\"-2\" vkind=\"int\">",
                          "\"version\""},
        DamagedPresetCase{"versionAsWords", kPresetsRoot, "<KxPresets version=\"two\" vkind=\"string\">",
                          "\"version\""},
        DamagedPresetCase{"profileBeyond32Bits", kProfile, "<int64 k=\"profile\">99999999999</int64>",
                          "preset 1: \"profile\""},
        DamagedPresetCase{"profileNotWhole", kProfile, "<double k=\"profile\">1e300</double>",
                          "preset 1: \"profile\""},
        DamagedPresetCase{"nameAsANumber", "<string k=\"name\">Mpeg1</string>", "<int k=\"name\">1</int>",
                          "preset 1: \"name\""},
        DamagedPresetCase{"customFlagAsText", "<int k=\"custom\">1</int>", "<string k=\"custom\">yes</string>",
                          "preset 1: \"custom\""}),
    [](const ::testing::TestParamInfo<DamagedPresetCase>& i) { return std::string(i.param.name); });

} // namespace
