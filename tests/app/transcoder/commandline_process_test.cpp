// The command line of kxhalvex run for real: the built program started as a process
// (offscreen, its own home and settings, boxes answered and recorded from outside), with
// batch lists, projects and preset containers made here over clips made at test time.
// Outputs are judged with ffprobe; the exit code is the run's result (0 done, 1 failed,
// 2 not started).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kx_read_file.h"
#include "kx_media_fixtures.h"
#include "kx_preset_fixtures.h"
#include "kx_program_run.h"
#include "kx_task_fixtures.h"
#include "kxplugcore/batch.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/xmlparser.h"

namespace fs = std::filesystem;

namespace {

using kxfix::ProgramResult;

const QString kProgram = (QString::fromUtf8(KX_TEST_BIN_DIR) + QStringLiteral("/kxhalvex"));
constexpr int kMp4Profile = 0x1000031; // MPEG-4 video and AAC in MP4

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

void writePresets(const QString& file, const std::vector<KxPreset>& presets)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    KxUserPresets container;
    for (const KxPreset& p : presets)
        container.append(p);
    ASSERT_EQ(container.save(Any(s(file))), 0) << s(file);
}

QString bytesOf(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().toHex()) : QString();
}

// The kind and title of every recorded box.
QStringList boxTitles(const ProgramResult& r)
{
    QStringList t;
    for (const QString& line : r.boxes)
        t << line.section(QLatin1Char('\t'), 0, 1);
    return t;
}

class CommandLineRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxfix::loadPlugins();
        pr.setUpUser();
        work = pr.path(QStringLiteral("work"));
        ASSERT_TRUE(QDir().mkpath(work));
        input = file(QStringLiteral("in.mp4"));
        ASSERT_TRUE(QFile::copy(q(kxfix::mp4()), input));
    }

    QString file(const QString& name) const { return work + QLatin1Char('/') + name; }

    // Runs the program in the work folder.
    ProgramResult run(const QStringList& args, const QStringList& answers = {}, bool closeAfterShow = false)
    {
        kxfix::RunOptions options;
        options.workingFolder = work;
        options.closeAfterShow = closeAfterShow;
        return pr.run(kProgram, args, answers, options);
    }

    // A file standing where an output goes, so that an overwrite shows.
    void occupy(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not yet transcoded");
    }

    // Asserts a program stream with MPEG-1 (or `video`) video and MPEG audio made from the
    // clip.
    static void expectProgramStream(const QString& path, const char* video = "mpeg1video")
    {
        ASSERT_TRUE(QFile::exists(path)) << s(path);
        EXPECT_EQ(kxfix::probe(s(path), "", "format=format_name"), "mpeg") << s(path);
        EXPECT_EQ(kxfix::probe(s(path), "v:0", "stream=codec_name"), video) << s(path);
        EXPECT_EQ(kxfix::probe(s(path), "a:0", "stream=codec_name"), "mp2") << s(path);
        EXPECT_GT(kxfix::probeDouble(s(path), "", "format=duration"), 1.5) << s(path);
    }

    kxfix::ProgramRun pr;
    QString work;
    QString input;
};

// ---- lines the program cannot read --------------------------------------------------------

TEST_F(CommandLineRun, LinesThatCannotBeReadGiveTheUsageBoxAndTranscodeNothing)
{
    struct Case {
        QStringList args;
        bool usage;
    };
    const std::vector<Case> cases = {
        {{}, false},
        {{QStringLiteral("-quit")}, true},
        {{QStringLiteral("job.KBL"), QStringLiteral("-transcode")}, true},
        {{QStringLiteral("missing.kbl"), QStringLiteral("-transcode")}, true},
        {{QStringLiteral("p.kps"), QStringLiteral("name"), QStringLiteral("in.mp4"), QStringLiteral("out.mpg"),
          QStringLiteral("-transcode"), QStringLiteral("/transcode")},
         true},
    };
    pr.write(QStringLiteral("work/job.KBL"), QByteArray());
    writePresets(file(QStringLiteral("p.kps")), {kxfix::derivedPreset("name", kxtask::kMpeg1Profile)});
    for (const Case& c : cases) {
        const std::string what = s(c.args.join(QLatin1Char(' ')));
        const ProgramResult r = run(c.args, {}, true);
        EXPECT_EQ(r.exitCode, 0) << what << "\n"
                                 << r.describe();
        if (c.usage) {
            ASSERT_EQ(r.boxes.size(), 1) << what << "\n"
                                         << r.describe();
            EXPECT_TRUE(r.boxes[0].startsWith(
                QStringLiteral("critical\tInvalid command line arguments.\tUsage: \\n\\nkxhalvex BatchJobFile.kbl")))
                << r.boxes[0].toStdString();
        } else {
            EXPECT_TRUE(r.boxes.isEmpty()) << what << "\n"
                                           << r.describe();
        }
        EXPECT_FALSE(QFile::exists(file(QStringLiteral("out.mpg")))) << what;
    }
}

// ---- batch lists ----------------------------------------------------------------------------

TEST_F(CommandLineRun, ABatchListRunsWithoutQuestionsAndTheProgramEnds)
{
    const QString target = file(QStringLiteral("batch_out.mpg"));
    KxBatchList list;
    list.append(kxtask::makeState({s(input)}, s(target)));
    ASSERT_EQ(list.save(Any(s(file(QStringLiteral("job.kbl"))))), 0);
    // Switches anywhere and in any spelling; the job named relative to the working folder.
    const std::vector<QStringList> lines = {
        {QStringLiteral("job.kbl"), QStringLiteral("-transcode"), QStringLiteral("-quit")},
        {QStringLiteral("-transcode"), QStringLiteral("/Quit"), QStringLiteral("job.kbl")},
        {QStringLiteral("job.kbl"), QStringLiteral("/TRANSCODE"), QStringLiteral("QUIT")},
    };
    for (const QStringList& args : lines) {
        const std::string what = s(args.join(QLatin1Char(' ')));
        occupy(target);
        const ProgramResult r = run(args);
        ASSERT_TRUE(r.ended) << what;
        EXPECT_EQ(r.exitCode, 0) << what << "\n"
                                 << r.describe();
        EXPECT_TRUE(r.boxes.isEmpty()) << what << "\n"
                                       << r.describe();
        expectProgramStream(target);
        EXPECT_TRUE(pr.settingsText().contains(QStringLiteral("batch=") + work)) << pr.settingsText().toStdString();
    }
}

TEST_F(CommandLineRun, ABatchThatFailsOrDoesNotLoadEndsWithItsCode)
{
    // One task reads a file that is no media file: the batch runs and that task fails.
    const QString broken = file(QStringLiteral("broken.mp4"));
    KxBatchList list;
    list.append(kxtask::makeState({s(input)}, s(file(QStringLiteral("good.mpg")))));
    list.append(kxtask::makeState({s(input)}, s(file(QStringLiteral("bad.mpg")))));
    ASSERT_TRUE(QFile::copy(input, broken));
    {
        // The second task reads the copy, which is then damaged.
        AnyDict task = list.at(1);
        AnyVector streams = task.get("streams").asVector();
        for (Any& st : streams) {
            AnyDict rec = st.asDict();
            AnyVector sources = rec.get("sources").asVector();
            AnyDict src = sources[0].asDict();
            src.set("file", Any(s(broken)));
            sources[0] = src;
            rec.set("sources", sources);
            st = rec;
        }
        task.set("streams", streams);
        AnyVector files = task.get("files").asVector();
        AnyDict rec = files[0].asDict();
        rec.set("filename", Any(s(broken)));
        files[0] = rec;
        task.set("files", files);
        list.at(1) = KxTaskState(task);
    }
    ASSERT_EQ(list.save(Any(s(file(QStringLiteral("two.kbl"))))), 0);
    QFile damage(broken);
    ASSERT_TRUE(damage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damage.write(QByteArray(4096, 'x'));
    damage.close();
    pr.write(QStringLiteral("work/junk.kbl"), "<KxBatchList version=\"2\"><vector k=");

    struct Case {
        const char* job;
        int exitCode;
        QStringList boxes;
    };
    const std::vector<Case> cases = {
        {"two.kbl", 1, {}},
        {"junk.kbl", 2, {QStringLiteral("information\tInvalid file")}},
    };
    for (const Case& c : cases) {
        const ProgramResult r = run({QString::fromLatin1(c.job), QStringLiteral("-transcode"), QStringLiteral("-quit")});
        ASSERT_TRUE(r.ended) << c.job;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.job << "\n"
                                          << r.describe();
        EXPECT_EQ(boxTitles(r), c.boxes) << c.job << "\n"
                                         << r.describe();
    }
    // The task that could be done was done all the same.
    expectProgramStream(file(QStringLiteral("good.mpg")));
}

// ---- projects -------------------------------------------------------------------------------

class CommandLineProject : public CommandLineRun {
protected:
    // A project reading the clip into an MPEG-1 program stream `output`.
    QString writeProject(const QString& name, const QString& output)
    {
        AnyDict task = kxtask::transcodeTask({s(input)}, s(output), kxtask::kMpeg1Profile, AnyDict());
        const AnyVector files = task.get("files").asVector();
        AnyDict project{{"__class__", Any("HalvexProject")},
                        {"__version__", Any("2.0")},
                        {"inputFiles", Any(files)},
                        {"target", Any(task)}};
        const QString path = file(name);
        EXPECT_EQ(XmlParser::storeDict(Any(s(path)), project, "HalvexProject", Any(3)), 0);
        return path;
    }
};

TEST_F(CommandLineProject, AProjectLoadsAndTranscodesOverAnExistingOutput)
{
    const QString output = file(QStringLiteral("project_out.mpg"));
    writeProject(QStringLiteral("proj.kpj"), output);
    occupy(output);
    const ProgramResult r = run({QStringLiteral("proj.kpj"), QStringLiteral("-transcode"), QStringLiteral("-quit")});
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_TRUE(r.boxes.isEmpty()) << r.describe();
    expectProgramStream(output);
}

TEST_F(CommandLineProject, AProjectThatDoesNotLoadSaysSoAndWritesNothing)
{
    const QString output = file(QStringLiteral("never.mpg"));
    // A project whose input is gone, and files that are no projects at all.
    const QString lost = writeProject(QStringLiteral("lost.kpj"), output);
    {
        AnyDict d;
        Any root, version;
        XmlParser parser;
        ASSERT_EQ(parser.restoreDict(Any(s(lost)), d, root, version), 0);
        AnyVector files = d.get("inputFiles").asVector();
        AnyDict rec = files[0].asDict();
        rec.set("filename", Any(s(file(QStringLiteral("gone.mp4")))));
        files[0] = rec;
        d.set("inputFiles", files);
        AnyDict task = d.get("target").asDict();
        task.set("files", files);
        AnyVector streams = task.get("streams").asVector();
        for (Any& st : streams) {
            AnyDict srec = st.asDict();
            AnyVector sources = srec.get("sources").asVector();
            AnyDict src = sources[0].asDict();
            src.set("file", Any(s(file(QStringLiteral("gone.mp4")))));
            sources[0] = src;
            srec.set("sources", sources);
            st = srec;
        }
        task.set("streams", streams);
        d.set("target", task);
        ASSERT_EQ(XmlParser::storeDict(Any(s(lost)), d, "HalvexProject", Any(3)), 0);
    }
    pr.write(QStringLiteral("work/junk.kpj"), "<HalvexProject version=\"3\"><dict k=\"target\">");
    pr.write(QStringLiteral("work/batch.kpj"), "<KxBatchList version=\"2\"><vector k=\"tasks\"/></KxBatchList>");

    struct Case {
        const char* project;
        const char* firstBox; // kind and title of the first box
    };
    const Case cases[] = {
        {"junk.kpj", "critical\tOpen project failed"},
        {"batch.kpj", "critical\tOpen project failed"},
        {"lost.kpj", "critical\tFile open failed"},
    };
    for (const Case& c : cases) {
        const ProgramResult r =
            run({QString::fromLatin1(c.project), QStringLiteral("-transcode"), QStringLiteral("-quit")});
        ASSERT_TRUE(r.ended) << c.project;
        EXPECT_EQ(r.exitCode, 2) << c.project << "\n"
                                 << r.describe();
        ASSERT_FALSE(r.boxes.isEmpty()) << c.project;
        EXPECT_EQ(boxTitles(r).first(), QString::fromLatin1(c.firstBox)) << c.project << "\n"
                                                                         << r.describe();
        EXPECT_FALSE(QFile::exists(output)) << c.project;
        EXPECT_TRUE(r.debugLog.contains(QStringLiteral("nothing transcoded"))) << c.project;
    }
}

// A project written by hand, as a user or a script writes one for the console transcoder:
// a target naming the multiplexer, its two encoders, their sources and the output file, with
// relative names and without the "__class__" entry, a profile or a preset of a saved
// project; with the input file listed in "inputFiles" and the task's "files", and with
// neither (the sources name the file). The console transcoder and the window's command line
// both transcode it into the file it names, and the window says nothing is wrong.
TEST_F(CommandLineProject, AHandWrittenProjectRunsInTheConsoleAndInTheWindowAlike)
{
    const QString streams = QStringLiteral(R"(
    <dict k="encoder">
      <string k="name">encpipe</string>
      <dict k="muxer"><string k="name">mpegpsmux</string></dict>
      <vector k="streams">
        <dict><int k="type">1</int><dict k="encoder"><string k="name">mpegvenc</string></dict></dict>
        <dict><int k="type">2</int><dict k="encoder"><string k="name">mpegaenc</string></dict></dict>
      </vector>
    </dict>
    <vector k="streams">
      <dict><int k="type">1</int><vector k="sources"><dict><string k="file">in.mp4</string><pair k="stream" first="1" second="0"/></dict></vector></dict>
      <dict><int k="type">2</int><vector k="sources"><dict><string k="file">in.mp4</string><pair k="stream" first="2" second="0"/></dict></vector></dict>
    </vector>)");
    const struct {
        const char* name;
        QString inputs; // before the target
        QString files;  // in the target
    } projects[] = {
        {"inputs listed", QStringLiteral(R"(<vector k="inputFiles"><dict><string k="filename">in.mp4</string></dict></vector>)"),
         QStringLiteral(R"(<vector k="files"><dict><string k="filename">in.mp4</string></dict></vector>)")},
        {"inputs named by the sources alone", QString(), QString()},
    };
    const QString output = file(QStringLiteral("hand_out.mpg"));
    const struct {
        const char* road;
        QString program;
        QStringList args;
    } roads[] = {
        {"console", QString::fromUtf8(KX_TEST_BIN_DIR) + QStringLiteral("/kxhalvex_cli"), {QStringLiteral("hand.kpj")}},
        {"window", kProgram, {QStringLiteral("hand.kpj"), QStringLiteral("-transcode"), QStringLiteral("-quit")}},
    };
    for (const auto& project : projects) {
        SCOPED_TRACE(project.name);
        const QString text = QStringLiteral("<HalvexProject version=\"3\" vkind=\"int\">\n  ") + project.inputs +
                             QStringLiteral("\n  <dict k=\"target\">\n    <string k=\"__class__\">TranscodeTask</string>\n"
                                            "    <string k=\"filename\">hand_out.mpg</string>") +
                             streams + QStringLiteral("\n    ") + project.files +
                             QStringLiteral("\n  </dict>\n</HalvexProject>\n");
        pr.write(QStringLiteral("work/hand.kpj"), text.toUtf8());
        for (const auto& road : roads) {
            SCOPED_TRACE(road.road);
            QFile::remove(output);
            kxfix::RunOptions options;
            options.workingFolder = work;
            const ProgramResult r = pr.run(road.program, road.args, {}, options);
            ASSERT_TRUE(r.ended);
            EXPECT_EQ(r.exitCode, 0) << r.describe() << s(r.debugLog.right(3000));
            EXPECT_TRUE(r.boxes.isEmpty()) << r.describe();
            EXPECT_FALSE(r.debugLog.contains(QStringLiteral("assertion failed"))) << s(r.debugLog.right(3000));
            expectProgramStream(output, "mpeg2video");
        }
    }
}

// ---- presets --------------------------------------------------------------------------------

class CommandLinePreset : public CommandLineRun {
protected:
    void SetUp() override
    {
        CommandLineRun::SetUp();
        // "Name" is an MPEG-1 program stream in the named container and an MP4 among the
        // user's own presets: the named container's wins.
        writePresets(file(QStringLiteral("presets.kps")), {kxfix::derivedPreset("Name", kxtask::kMpeg1Profile)});
        writePresets(pr.userPresetFile(),
                     {kxfix::derivedPreset("Name", kMp4Profile), kxfix::derivedPreset("Only mine", kxtask::kMpeg1Profile)});
        userPresetsBefore = bytesOf(pr.userPresetFile());
    }
    QStringList presetLine(const char* name, const char* in, const char* out) const
    {
        return {QStringLiteral("presets.kps"), QString::fromLatin1(name), QString::fromLatin1(in),
                QString::fromLatin1(out), QStringLiteral("-transcode"), QStringLiteral("-quit")};
    }
    QString userPresetsBefore;
};

TEST_F(CommandLinePreset, TheNamedContainersPresetTranscodesTheInputIntoTheOutputAsGiven)
{
    const QString output = file(QStringLiteral("out.mpg"));
    struct Case {
        const char* name;
        bool occupied;
        QStringList answers;
        QStringList boxes;
    };
    const std::vector<Case> cases = {
        // Quotes around the name are dropped; input and output are taken as given, in the
        // folder the program runs in.
        {"'Name'", false, {}, {}},
        // An output that exists is overwritten only when the user agrees.
        {"\"Name\"", true, {QStringLiteral("Yes")}, {QStringLiteral("question\tFile exists")}},
    };
    for (const Case& c : cases) {
        QFile::remove(output);
        if (c.occupied)
            occupy(output);
        const ProgramResult r = run(presetLine(c.name, "in.mp4", "out.mpg"), c.answers);
        ASSERT_TRUE(r.ended) << c.name;
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n"
                                 << r.describe();
        EXPECT_EQ(boxTitles(r), c.boxes) << c.name << "\n"
                                         << r.describe();
        expectProgramStream(output);
        // The preset's picture size, not the clip's 320x240.
        EXPECT_EQ(kxfix::probe(s(output), "v:0", "stream=width"), "352") << c.name;
        EXPECT_EQ(bytesOf(pr.userPresetFile()), userPresetsBefore) << c.name;
    }
}

TEST_F(CommandLinePreset, APresetRunThatCannotStartWritesNothingAndEndsWithTwo)
{
    pr.write(QStringLiteral("work/damaged.kps"), "<KxPresets version=\"2\"><vector k=\"presets\"><dict>");
    const QString output = file(QStringLiteral("out.mpg"));
    struct Case {
        const char* what;
        QStringList args;
        QStringList boxes;
        bool occupied;
    };
    const std::vector<Case> cases = {
        {"unknown name", presetLine("Nobody", "in.mp4", "out.mpg"), {}, false},
        {"only in the user presets", presetLine("Only mine", "in.mp4", "out.mpg"), {}, false},
        {"damaged container",
         {QStringLiteral("damaged.kps"), QStringLiteral("Name"), QStringLiteral("in.mp4"), QStringLiteral("out.mpg"),
          QStringLiteral("-transcode")},
         {QStringLiteral("critical\tCan not read preset file")},
         false},
        {"input that does not open", presetLine("Name", "gone.mp4", "out.mpg"), {QStringLiteral("critical\tFile open failed")}, false},
        // The overwrite question without an answer keeps the file.
        {"overwrite declined", presetLine("Name", "in.mp4", "out.mpg"), {QStringLiteral("question\tFile exists")}, true},
    };
    for (const Case& c : cases) {
        QFile::remove(output);
        if (c.occupied)
            occupy(output);
        const QString before = bytesOf(output);
        const ProgramResult r = run(c.args);
        ASSERT_TRUE(r.ended) << c.what;
        EXPECT_EQ(r.exitCode, 2) << c.what << "\n"
                                 << r.describe();
        EXPECT_EQ(boxTitles(r), c.boxes) << c.what << "\n"
                                         << r.describe();
        EXPECT_EQ(QFile::exists(output), c.occupied) << c.what;
        EXPECT_EQ(bytesOf(output), before) << c.what;
        EXPECT_TRUE(r.debugLog.contains(QStringLiteral("nothing transcoded"))) << c.what << "\n"
                                                                               << s(r.debugLog);
        EXPECT_EQ(bytesOf(pr.userPresetFile()), userPresetsBefore) << c.what;
    }
}

} // namespace

namespace {

// Input and output names that are not UTF-8 (Latin-1 bytes) name those very files, beside
// files of the spelling a text reading gives them (U+FFFD), which keep every byte. The
// bytes reach the program through a shell, which hands them on as they are.
TEST_F(CommandLinePreset, NamesThatAreNotUtf8AreTheFilesReadAndWritten)
{
    const std::string in = s(work) + "/in\xe9.mp4";
    const std::string out = s(work) + "/out\xe9.mpg";
    const std::string inLookalike = s(work) + "/in\xef\xbf\xbd.mp4";
    const std::string outLookalike = s(work) + "/out\xef\xbf\xbd.mpg";
    fs::copy_file(s(input), in, fs::copy_options::overwrite_existing);
    for (const std::string& f : {inLookalike, outLookalike}) {
        std::ofstream(f, std::ios::binary) << "not this one";
    }
    kxfix::RunOptions options;
    options.workingFolder = work;
    const ProgramResult r = pr.run(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("exec \"$0\" presets.kps Name \"$(printf 'in\\351.mp4')\" \"$(printf 'out\\351.mpg')\" "
                        "-transcode -quit"),
         kProgram},
        {}, options);
    ASSERT_TRUE(r.ended) << r.describe();
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    ASSERT_TRUE(fs::exists(out)) << r.describe();
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=codec_name"), "mpeg1video");
    for (const std::string& f : {inLookalike, outLookalike}) {
        EXPECT_EQ(kxfix::wholeFile(f), "not this one") << f;
    }
}

// A project, batch list or preset container named in bytes that are not UTF-8 (Latin-1
// é, ÿ, a lone continuation byte) is the file read, alone and beside a file of the
// spelling a text reading gives it (U+FFFD), which keeps every byte. The bytes reach the
// program through a shell, which hands them on as they are.
class CommandLineNamedInBytes : public CommandLineRun {
protected:
    void expectTheFilesRead(const char* kind);
};

TEST_F(CommandLineNamedInBytes, AProjectIsTheFileRead)
{
    expectTheFilesRead("kpj");
}

TEST_F(CommandLineNamedInBytes, ABatchListIsTheFileRead)
{
    expectTheFilesRead("kbl");
}

TEST_F(CommandLineNamedInBytes, APresetContainerIsTheFileRead)
{
    expectTheFilesRead("kps");
}

void CommandLineNamedInBytes::expectTheFilesRead(const char* kind)
{
    const std::string dir = s(work);
    struct Case {
        const char* suffix;
        const char* byte;
        const char* octal; // the byte as printf is given it
        bool beside;       // a file of the U+FFFD spelling lies beside
    };
    const Case cases[] = {
        {kind, "\xe9", "\\351", true},
        {kind, "\xff", "\\377", true},
        {kind, "\x80", "\\200", true},
        {kind, "\xff", "\\377", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = dir + "/caf" + c.byte + "." + c.suffix;
        const std::string lookalike = dir + "/caf\xef\xbf\xbd." + c.suffix;
        const std::string output = dir + "/named_" + kind + std::to_string(++n) + ".mpg";
        const std::string what = std::string(c.suffix) + " " + c.octal + (c.beside ? " beside" : " alone");
        fs::remove(name);
        fs::remove(lookalike);
        if (c.beside)
            std::ofstream(lookalike, std::ios::binary) << "not this one";
        const std::string suffix = c.suffix;
        if (suffix == "kpj") {
            AnyDict task = kxtask::transcodeTask({s(input)}, output, kxtask::kMpeg1Profile, AnyDict());
            const AnyVector files = task.get("files").asVector();
            AnyDict project{{"__class__", Any("HalvexProject")},
                            {"__version__", Any("2.0")},
                            {"inputFiles", Any(files)},
                            {"target", Any(task)}};
            ASSERT_EQ(XmlParser::storeDict(Any(name), project, "HalvexProject", Any(3)), 0) << what;
        } else if (suffix == "kbl") {
            KxBatchList list;
            list.append(kxtask::makeState({s(input)}, output));
            ASSERT_EQ(list.save(Any(name)), 0) << what;
        } else {
            KxUserPresets container;
            container.append(kxfix::derivedPreset("Name", kxtask::kMpeg1Profile));
            ASSERT_EQ(container.save(Any(name)), 0) << what;
        }
        const QString job = QStringLiteral("\"$(printf 'caf%1.%2')\"").arg(QString::fromLatin1(c.octal), QString::fromLatin1(c.suffix));
        const QString operands = suffix == "kps" ? QStringLiteral(" Name in.mp4 ") + q(output) : QString();
        kxfix::RunOptions options;
        options.workingFolder = work;
        const ProgramResult r = pr.run(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + job + operands + QStringLiteral(" -transcode -quit"),
             kProgram},
            {}, options);
        ASSERT_TRUE(r.ended) << what << "\n"
                             << r.describe();
        EXPECT_EQ(r.exitCode, 0) << what << "\n"
                                 << r.describe();
        EXPECT_TRUE(r.boxes.isEmpty()) << what << "\n"
                                       << r.describe();
        expectProgramStream(q(output));
        if (c.beside) {
            EXPECT_EQ(kxfix::wholeFile(lookalike), "not this one") << what;
        }
    }
}

} // namespace
