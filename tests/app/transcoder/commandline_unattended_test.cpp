// A job of kxhalvex's command line with both "-transcode" and "-quit" runs unattended: the
// built program started as a process on the test's own display (an X server in the entry
// test_app_commandline_process/xvfb, where a box is a window that waits for a click), with
// no answers given from outside. No box or dialog may wait: the first-run setup takes its
// choice and stores it, no update check is made, and every box the run meets is written to
// standard error and the debug log with the answer taken, the exit code saying what
// happened (0 done, 2 not started, 255 the program could not start).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

#include <string>
#include <vector>

#include "kx_media_fixtures.h"
#include "kx_preset_fixtures.h"
#include "kx_program_run.h"
#include "kx_task_fixtures.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/xmlparser.h"

namespace unattended {

using kxfix::ProgramResult;

constexpr int kDvdProfile = 0x1000002;

const QString& halvex()
{
    static const QString program = QString::fromUtf8(KX_TEST_BIN_DIR) + QStringLiteral("/kxhalvex");
    return program;
}

class CommandLineUnattended : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxfix::loadPlugins();
        work = pr.path(QStringLiteral("work"));
        ASSERT_TRUE(QDir().mkpath(work));
        ASSERT_TRUE(QFile::copy(QString::fromStdString(kxfix::mpeg2Ps()), at(QStringLiteral("in.mpg"))));
        KxUserPresets presets;
        presets.append(kxfix::derivedPreset("DVD", kDvdProfile));
        ASSERT_EQ(presets.save(Any(at(QStringLiteral("Presets.kps")).toStdString())), 0);
    }

    QString at(const QString& name) const { return work + QLatin1Char('/') + name; }

    ProgramResult runUnattended(const QStringList& args, const QString& program = halvex())
    {
        kxfix::RunOptions options;
        options.workingFolder = work;
        options.ownBoxes = true;
        return pr.run(program, args + QStringList{QStringLiteral("-transcode"), QStringLiteral("-quit")}, {}, options);
    }

    kxfix::ProgramRun pr;
    QString work;
};

// The issue's own run: a fresh account, a preset of a container, an MPEG-2 input.
TEST_F(CommandLineUnattended, AFreshAccountTakesTheFirstRunChoiceAndTranscodes)
{
    // The account has named an update server and chosen nothing else: the mode is not
    // stored (the first-run setup is due) and the update check at start is on.
    QTcpServer updateServer;
    ASSERT_TRUE(updateServer.listen(QHostAddress::LocalHost, 0));
    pr.writeSettings(QStringLiteral("[misc]\nupdateUrl=http://127.0.0.1:%1/updates/halvex\n")
                         .arg(updateServer.serverPort())
                         .toUtf8());
    const ProgramResult r = runUnattended({QStringLiteral("Presets.kps"), QStringLiteral("DVD"),
                                           QStringLiteral("in.mpg"), QStringLiteral("out.mpg")});
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, 0) << r.describe() << r.debugLog.right(3000).toStdString();
    const std::string out = at(QStringLiteral("out.mpg")).toStdString();
    ASSERT_TRUE(QFile::exists(QString::fromStdString(out))) << r.describe();
    EXPECT_EQ(kxfix::probe(out, "", "format=format_name"), "mpeg");
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=codec_name"), "mpeg2video");
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=codec_name"), "ac3");
    EXPECT_GT(kxfix::probeDouble(out, "", "format=duration"), 1.5);
    // The first-run choice as the dialog comes (PAL) is stored, and the run says it took it.
    EXPECT_TRUE(pr.settingsText().contains(QStringLiteral("mode=1"))) << pr.settingsText().toStdString();
    EXPECT_TRUE(r.stderrText.contains(QStringLiteral("kxhalvex: dialog \"Halvex initial setup\" not shown, unattended run")))
        << r.describe();
    EXPECT_TRUE(r.debugLog.contains(QStringLiteral("dialog \"Halvex initial setup\" not shown"))) << r.debugLog.toStdString();
    // No request went to the update server.
    EXPECT_FALSE(updateServer.waitForNewConnection(0));
    EXPECT_FALSE(updateServer.hasPendingConnections());
}

// Every box the unattended road can meet is answered with its default without waiting,
// written to standard error and the debug log; nothing is written, and the exit code says
// the run did not start.
TEST_F(CommandLineUnattended, EveryBoxOfARunThatCannotBeDoneIsReportedAndTheProgramEnds)
{
    pr.setUpUser();
    const QString output = at(QStringLiteral("out.mpg"));
    // A project reading an input that is gone, and files that are no projects, lists or
    // preset containers.
    {
        AnyDict task = kxtask::transcodeTask({at(QStringLiteral("gone.mpg")).toStdString()}, output.toStdString(),
                                             kxtask::kMpeg1Profile, AnyDict{{"name", "avdec"}});
        AnyDict project{{"__class__", Any("HalvexProject")},
                        {"__version__", Any("2.0")},
                        {"inputFiles", task.get("files")},
                        {"target", Any(task)}};
        ASSERT_EQ(XmlParser::storeDict(Any(at(QStringLiteral("lost.kpj")).toStdString()), project, "HalvexProject", Any(3)), 0);
    }
    pr.write(QStringLiteral("work/junk.kpj"), "<HalvexProject version=\"3\"><dict k=\"target\">");
    pr.write(QStringLiteral("work/junk.kbl"), "<KxBatchList version=\"2\"><vector k=");
    pr.write(QStringLiteral("work/damaged.kps"), "<KxPresets version=\"2\"><vector k=\"presets\"><dict>");

    struct Case {
        const char* what;
        QStringList args;
        int exitCode;
        QString box;           // the line of the box on standard error, up to its text
        bool occupied = false; // a file stands where the output goes
        bool noPlugins = false;
    };
    const QString presets = QStringLiteral("Presets.kps");
    const std::vector<Case> cases = {
        {"a file that is no project", {QStringLiteral("junk.kpj")}, 2, QStringLiteral("critical \"Open project failed\": ")},
        {"a project whose input is gone", {QStringLiteral("lost.kpj")}, 2, QStringLiteral("critical \"File open failed\": ")},
        {"a batch list that does not load", {QStringLiteral("junk.kbl")}, 2, QStringLiteral("information \"Invalid file\": ")},
        {"a preset container that cannot be read", {QStringLiteral("damaged.kps"), QStringLiteral("DVD"), QStringLiteral("in.mpg"), QStringLiteral("out.mpg")}, 2, QStringLiteral("critical \"Can not read preset file\": ")},
        {"an input that does not open", {presets, QStringLiteral("DVD"), QStringLiteral("gone.mpg"), QStringLiteral("out.mpg")}, 2, QStringLiteral("critical \"File open failed\": ")},
        {"an output that exists", {presets, QStringLiteral("DVD"), QStringLiteral("in.mpg"), QStringLiteral("out.mpg")}, 2, QStringLiteral("question \"File exists\": Overwrite"), true},
        {"a job file that is not there", {QStringLiteral("missing.kpj")}, 2, QStringLiteral("critical \"Invalid command line arguments.\": Usage: ")},
        {"no engine plug-in", {QStringLiteral("missing.kpj")}, 255, QStringLiteral("critical \"No encoder plugins found.\": Can not load plugins from "), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(output);
        if (c.occupied)
            pr.write(QStringLiteral("work/out.mpg"), "kept as it was");
        const ProgramResult r = runUnattended(c.args, c.noPlugins ? pr.privateProgram(halvex()) : halvex());
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.describe();
        const QString line = QStringLiteral("kxhalvex: ") + c.box;
        EXPECT_TRUE(r.stderrText.contains(line)) << line.toStdString() << "\n"
                                                 << r.describe();
        EXPECT_TRUE(r.stderrText.contains(QStringLiteral("(not shown, unattended run; answered "))) << r.describe();
        if (!c.noPlugins) {
            EXPECT_TRUE(r.debugLog.contains(c.box)) << r.debugLog.right(3000).toStdString();
            EXPECT_TRUE(r.stderrText.contains(QStringLiteral("nothing transcoded"))) << r.describe();
        }
        if (c.occupied) {
            QFile kept(output);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), QByteArray("kept as it was"));
        } else {
            EXPECT_FALSE(QFile::exists(output));
        }
    }
}

} // namespace unattended
