// Reading the command line of kxhalvex: switches in any spelling and place, the job file
// resolved in the working folder, the suffix test and the operands of the preset form.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "commandline.h"
#include "halvexapp/helpers.h"

namespace {

// matchSwitch gets the list by reference and takes the matching arguments out of it, so each row
// checks two results: the returned flag and what remains in the list. A row that does not match
// must leave the list as it was.
TEST(CommandLineSwitch, MatchesInAnyCaseBareOrAfterOneDashOrSlash)
{
    struct Case {
        const char* name;
        QStringList args;
        bool matched;
        QStringList left;
    };
    // Only one leading dash or slash is accepted and the rest must equal the whole name, so
    // "--quit", "-qui" and "quits" all stay behind as ordinary arguments.
    const std::vector<Case> cases = {
        {"quit", {"quit"}, true, {}},
        {"quit", {"-QUIT"}, true, {}},
        {"quit", {"/Quit"}, true, {}},
        {"QUIT", {"a.kbl", "-quit"}, true, {"a.kbl"}},
        // Only the spelling that matched first goes; every argument written that way goes.
        {"transcode", {"-transcode", "/transcode"}, true, {"/transcode"}},
        {"transcode", {"-transcode", "x", "-transcode"}, true, {"x"}},
        {"quit", {"--quit"}, false, {"--quit"}},
        {"quit", {"-qui", "quits", "q"}, false, {"-qui", "quits", "q"}},
        {"quit", {}, false, {}},
    };
    for (const Case& c : cases) {
        // The call edits its list and the row is const, so it works on a copy; c.args stays whole
        // for the failure text.
        QStringList args = c.args;
        EXPECT_EQ(matchSwitch(QString::fromLatin1(c.name), args), c.matched) << c.args.join(' ').toStdString();
        EXPECT_EQ(args, c.left) << c.args.join(' ').toStdString();
    }
}

// Gives each test its own folder of job files, passed to parseCommandLine as the working folder.
// The files are empty, so a kind can come only from the name, the file being there and the number
// of operands, not from the content.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // job.KBL has to exist as well: its row expects Invalid, and with the file in place that
        // can only be due to the suffix test minding case.
        for (const char* f : {"job.kbl", "job.KBL", "proj.kpj", "p.kps", "notes.txt"}) {
            QFile file(tmp.filePath(QString::fromLatin1(f)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    QTemporaryDir tmp;
};

TEST_F(CommandLineTest, JobKindsSwitchesAndOperands)
{
    using K = CommandLine;
    const QString job = tmp.filePath(QStringLiteral("job.kbl"));
    struct Case {
        QStringList args;
        CommandLine::Kind kind;
        bool transcode;
        bool quit;
        QString jobFile; // when read
    };
    // Switches are taken out before the operands are counted. "-quit" alone is Invalid with quit
    // set, while an empty line is None. In the last row "-transcode" is removed but "/transcode"
    // stays as a fifth operand after p.kps, name, in.mpg and out.mpg; the preset form wants
    // exactly four, so the line is Invalid although transcode is true.
    const std::vector<Case> cases = {
        {{}, K::None, false, false, {}},
        {{"-quit"}, K::Invalid, false, true, {}},
        {{"job.kbl", "-transcode", "-quit"}, K::Batch, true, true, job},
        {{"-transcode", "job.kbl"}, K::Batch, true, false, job},
        {{"job.kbl", "/TRANSCODE"}, K::Batch, true, false, job},
        {{"job.KBL"}, K::Invalid, false, false, {}},
        {{"missing.kbl", "-transcode"}, K::Invalid, true, false, {}},
        {{"notes.txt"}, K::Invalid, false, false, {}},
        {{job}, K::Batch, false, false, job}, // absolute names are taken as they are
        {{"proj.kpj", "-transcode", "-quit"}, K::Project, true, true, tmp.filePath(QStringLiteral("proj.kpj"))},
        {{"p.kps", "name", "in.mpg"}, K::Invalid, false, false, {}},
        {{"p.kps", "name", "in.mpg", "out.mpg", "-transcode", "/transcode"}, K::Invalid, true, false, {}},
    };
    for (const Case& c : cases) {
        const std::string what = c.args.join(' ').toStdString();
        const CommandLine line = parseCommandLine(c.args, tmp.path());
        EXPECT_EQ(line.kind, c.kind) << what;
        EXPECT_EQ(line.transcode, c.transcode) << what;
        EXPECT_EQ(line.quit, c.quit) << what;
        // The path is promised only for a line that names a job, so Invalid and None rows leave it
        // unchecked.
        if (c.kind != K::Invalid && c.kind != K::None) {
            EXPECT_EQ(line.jobFile, c.jobFile) << what;
        }
    }
}

TEST_F(CommandLineTest, ThePresetFormKeepsItsOperandsAsGiven)
{
    // Switches stand at both ends here, yet the four operands between them must keep their order.
    const CommandLine line = parseCommandLine(
        {"-transcode", "p.kps", "'My Preset'", "in dir/in.mp4", "../out.mpg", "-Quit"}, tmp.path());
    EXPECT_EQ(line.kind, CommandLine::Preset);
    EXPECT_TRUE(line.transcode);
    EXPECT_TRUE(line.quit);
    // Only the preset file is resolved against the working folder. The name keeps its quotes, and
    // the input and output paths stay relative, including the "../".
    EXPECT_EQ(line.jobFile, tmp.filePath(QStringLiteral("p.kps")));
    EXPECT_EQ(line.presetName, QStringLiteral("'My Preset'"));
    EXPECT_EQ(line.inputFile, QStringLiteral("in dir/in.mp4"));
    EXPECT_EQ(line.outputFile, QStringLiteral("../out.mpg"));
}

TEST_F(CommandLineTest, ARelativeJobNameIsTakenInTheWorkingFolderFirst)
{
    // The same name in the folder the program runs in and in the working folder given.
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    QFile f(other.filePath(QStringLiteral("job.kbl")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The current folder belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that follow.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(other.path()));
    // Both folders now hold a job.kbl, so the path shows which one was chosen.
    EXPECT_EQ(parseCommandLine({"job.kbl"}, tmp.path()).jobFile, tmp.filePath(QStringLiteral("job.kbl")));
    // Not in the working folder: the name as written (here, in the current folder).
    ASSERT_TRUE(QFile::remove(tmp.filePath(QStringLiteral("job.kbl"))));
    EXPECT_EQ(parseCommandLine({"job.kbl"}, tmp.path()).jobFile, other.filePath(QStringLiteral("job.kbl")));
    QDir::setCurrent(before);
}

// A job file named in bytes that are not UTF-8 (as losslessArguments gives them: stray
// bytes as lone surrogates) is that very file: found alone and beside a file of the
// spelling a text reading gives it (U+FFFD), and not found when only that other file is
// there.
TEST_F(CommandLineTest, AJobNameThatIsNotUtf8IsThatFile)
{
    // Paths are built as raw bytes because the names below have no valid UTF-8 reading.
    const std::string dir = fileNameBytes(tmp.path());
    for (const char* suffix : {".kpj", ".kbl", ".kps"})
        for (const char* byte : {"\xe9", "\xff", "\x80"})
            for (const char* present : {"named", "both", "lookalike"}) {
                // Each byte breaks UTF-8 in its own way: 0xe9 opens a three-byte sequence that the
                // "." cuts short, 0xff occurs in no sequence, and 0x80 is a continuation byte with
                // nothing before it.
                const std::string name = std::string("caf") + byte + suffix;
                const std::string lookalike = std::string("caf\xef\xbf\xbd") + suffix;
                const std::string what = name + " " + present;
                const bool named = std::string(present) != "lookalike";
                const bool other = std::string(present) != "named";
                ::unlink((dir + "/" + name).c_str());
                ::unlink((dir + "/" + lookalike).c_str());
                // All rounds share one folder, so both names are unlinked first; a file left from
                // the round before would make "lookalike" find the named file.
                if (named)
                    std::ofstream(dir + "/" + name) << "the job";
                if (other)
                    std::ofstream(dir + "/" + lookalike) << "not this one";
                QStringList args{fileNameText(name), QStringLiteral("-transcode")};
                // A .kps job is valid only with its three further operands; without them the line
                // would be Invalid for a reason unrelated to the name.
                if (std::string(suffix) == ".kps")
                    args << QStringLiteral("Name") << QStringLiteral("in.mp4") << QStringLiteral("out.mpg");
                const CommandLine line = parseCommandLine(args, tmp.path());
                if (!named) {
                    EXPECT_EQ(line.kind, CommandLine::Invalid) << what;
                    continue;
                }
                const CommandLine::Kind kind = std::string(suffix) == ".kpj"   ? CommandLine::Project
                                               : std::string(suffix) == ".kbl" ? CommandLine::Batch
                                                                               : CommandLine::Preset;
                EXPECT_EQ(line.kind, kind) << what;
                // Compared as bytes, since the aim is that the stray byte survives the way to text
                // and back.
                EXPECT_EQ(fileNameBytes(line.jobFile), dir + "/" + name) << what;
                // Given as an absolute name, too.
                EXPECT_EQ(fileNameBytes(parseCommandLine({fileNameText(dir + "/" + name)}, QDir::rootPath()).jobFile),
                          dir + "/" + name)
                    << what;
            }
}

TEST(CommandLineUsage, NamesTheProgramAndEveryForm)
{
    const QString usage = commandLineUsage();
    EXPECT_TRUE(usage.startsWith(QStringLiteral("Usage: \n\nkxhalvex BatchJobFile.kbl [-transcode] [-quit]\n")));
    EXPECT_TRUE(usage.contains(QStringLiteral("\nkxhalvex ProjectFile.kpj [-transcode] [-quit]\n")));
    EXPECT_TRUE(usage.contains(
        QStringLiteral("\nkxhalvex PresetFile.kps presetname infile outfile [-transcode] [-quit]\n"
                       "    Opens specified preset file, input file and activates preset with \n")));
    EXPECT_TRUE(usage.endsWith(QStringLiteral("    -quit        Exit after transcoding.\n")));
    // A percent sign left in the text would point to a placeholder that was never filled in.
    EXPECT_FALSE(usage.contains(QLatin1Char('%')));
}

} // namespace
