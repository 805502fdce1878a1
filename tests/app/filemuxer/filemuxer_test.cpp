// The elementary-stream remux dialog over generated elementary files with the real
// multiplexers, and the main window's remux command.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appsettings.h"
#include "filemuxer.h"
#include "filemuxitem.h"
#include "halvexapp.h"
#include "inputfile.h"
#include "kx_app_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"
#include "outputfile.h"
#include "project.h"
#include "transcodermain.h"

#include "kx_qt_print.h"

namespace {

namespace fs = std::filesystem;

// Drives the remux dialog as a user would, ticking rows, typing PIDs and clicking its one
// Start/Stop button, and then probes the file that results. The inputs are two-second elementary
// files made from ffmpeg's test sources, and the functions that make them return their paths. Runs
// report back through the event loop, so a test has to wait with events being handled before it
// looks at the button, the bar or the output. The second fixture fills the shared project instead
// and calls the main window's command, which picks the streams for the dialog itself. Message
// boxes and choosers are answered by a script or a handler.
std::string m2v()
{
    return kxfix::make("fm_v.m2v", {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25:duration=2", "-c:v",
                                    "mpeg2video", "-b:v", "2M", "-f", "mpeg2video"});
}
std::string mp2()
{
    return kxfix::make("fm_a.mp2", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-ac",
                                    "2", "-c:a", "mp2", "-b:a", "192k", "-f", "mp2"});
}
// A codec other than that of mp2(), so that probing an output tells which of the two audio rows
// went into it.
std::string ac3()
{
    return kxfix::make("fm_b.ac3", {"-f", "lavfi", "-i", "sine=frequency=880:sample_rate=48000:duration=2", "-ac",
                                    "2", "-c:a", "ac3", "-b:a", "192k", "-f", "ac3"});
}

// Describes one file to the dialog: name carries the full path to read from, text the bare file
// name, which the row shows as its description.
KxElementaryStream es(int type, const std::string& file)
{
    KxElementaryStream s;
    s.type = type;
    s.name = Any(file);
    s.text = Any(fs::path(file).filename().string());
    return s;
}

class FileMuxerTest : public ::testing::Test {
protected:
    // Builds the dialog with three rows in a fixed order that the tests address by index: 0 video,
    // 1 MP2 audio, 2 AC-3 audio. None is ticked yet. An empty path means that an input could not
    // be made, and the test ends there.
    void SetUp() override
    {
        ASSERT_FALSE(m2v().empty());
        ASSERT_FALSE(mp2().empty());
        ASSERT_FALSE(ac3().empty());
        dir = kxfix::path(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An output left by an earlier run would spoil the checks that no file was written.
        fs::remove_all(dir);
        fs::create_directories(dir);
        dlg = new FileMuxer(QStringLiteral("Muxer: test"));
        // An MPEG transport stream identifies its streams by PID, which lets the tests probe the
        // numbers typed into the rows.
        dlg->setMuxerState(AnyDict{{"name", "mpegtsmux"}});
        dlg->addStream(es(KX_STREAM_VIDEO, m2v()));
        dlg->addStream(es(KX_STREAM_AUDIO, mp2()));
        dlg->addStream(es(KX_STREAM_AUDIO, ac3()));
    }
    // A test that deletes the dialog itself must set dlg to null, which makes this delete do
    // nothing.
    void TearDown() override { delete dlg; }

    // The widgets are found by object name. If one is renamed in the dialog, findChild() returns
    // null and the tests crash on it instead of failing with a message.
    QListWidget* list() { return dlg->findChild<QListWidget*>(QStringLiteral("elementary")); }
    FileMuxItem* row(int i) { return qobject_cast<FileMuxItem*>(list()->itemWidget(list()->item(i))); }
    // Ticks the row and sets its PID text. Nothing here unticks a row, so ticks last through later
    // runs of the same test.
    void check(int i, const QString& pid)
    {
        row(i)->findChild<QCheckBox*>(QStringLiteral("isOn"))->setChecked(true);
        row(i)->findChild<QLineEdit*>(QStringLiteral("pid"))->setText(pid);
    }
    QPushButton* muxButton() { return dlg->findChild<QPushButton*>(QStringLiteral("mux")); }
    QProgressBar* bar() { return dlg->findChild<QProgressBar*>(QStringLiteral("progress")); }
    QLineEdit* filename() { return dlg->findChild<QLineEdit*>(QStringLiteral("filename")); }
    // Both conditions are needed: after Stop, isRunning() is false at once while the button stays
    // disabled until the run has reported. qWaitFor() handles events as it waits, which is how the
    // report arrives; after 60 seconds it gives up and returns false.
    bool waitIdle()
    {
        return QTest::qWaitFor([&] { return !dlg->isRunning() && muxButton()->isEnabled(); }, 60000);
    }

    std::string dir;
    FileMuxer* dlg = nullptr;
};

TEST_F(FileMuxerTest, RowsShowTheStreams)
{
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("FileMuxer"));
    EXPECT_EQ(dlg->findChild<QLabel*>(QStringLiteral("muxSettings"))->text(), QStringLiteral("Muxer: test"));
    ASSERT_EQ(list()->count(), 3);
    EXPECT_EQ(list()->item(0)->text(), QStringLiteral("cc"));
    EXPECT_EQ(row(2)->findChild<QLabel*>(QStringLiteral("description"))->text(), QStringLiteral("fm_b.ac3"));
    EXPECT_EQ(row(2)->findChild<QLineEdit*>(QStringLiteral("pid"))->text(), QStringLiteral("0"));
    EXPECT_FALSE(row(0)->isOn());
    EXPECT_EQ(muxButton()->text(), QStringLiteral("Start"));
    EXPECT_EQ(bar()->maximum(), 1000);
    EXPECT_EQ(bar()->value(), 0);
    struct Case {
        const char* typed;
        int pid;
    };
    // A PID is read as a plain decimal number. Any other text gives 0, a hexadecimal "0x20"
    // included, and 0 leaves the choice of PID to the multiplexer.
    for (const Case& c : {Case{"300", 300}, Case{"x7", 0}, Case{"", 0}, Case{"0x20", 0}}) {
        row(0)->findChild<QLineEdit*>(QStringLiteral("pid"))->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(row(0)->pid(), c.pid) << c.typed;
    }
}

TEST_F(FileMuxerTest, NoRowCheckedStartsNothing)
{
    // The script has to exist before the click, because the message box is raised and answered
    // inside it.
    KxPrompt::Script script;
    filename()->setText(QString::fromStdString(dir + "/out.ts"));
    QTest::mouseClick(muxButton(), Qt::LeftButton);
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Critical);
    EXPECT_EQ(script.records()[0].title, QStringLiteral("No streams selected"));
    EXPECT_EQ(script.records()[0].text, QStringLiteral("Please select at least one stream."));
    EXPECT_FALSE(dlg->isRunning());
    EXPECT_EQ(muxButton()->text(), QStringLiteral("Start"));
    // The refusal comes before the output is opened, so not even an empty file may be left.
    EXPECT_FALSE(fs::exists(dir + "/out.ts"));
}

TEST_F(FileMuxerTest, CheckedRowsWithTheirPidsGoIntoTheOutput)
{
    const std::string out = dir + "/out.ts";
    // 300 is 0x12c (256 + 32 + 12), the form in which the probe prints it below. Row 1 stays
    // unticked, so the output must hold two streams and its audio must be AC-3.
    check(0, QStringLiteral("300"));
    check(2, QStringLiteral("x7"));
    filename()->setText(QString::fromStdString(out));
    KxPrompt::Script script;
    QTest::mouseClick(muxButton(), Qt::LeftButton);
    // No events have been handled since the click, so even a very short run still counts as
    // running here.
    EXPECT_EQ(muxButton()->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(dlg->isRunning());
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(script.records().isEmpty());
    EXPECT_EQ(muxButton()->text(), QStringLiteral("Start"));
    EXPECT_EQ(bar()->value(), 1000);
    EXPECT_EQ(kxfix::probe(out, "", "format=nb_streams"), "2");
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=codec_name"), "mpeg2video");
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=id"), "0x12c");
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=codec_name"), "ac3");
    // "x7" reads as 0, so the multiplexer picks this PID: it must be neither the 7 in the text nor
    // the one given to the video stream. It is kept for comparison with the second run.
    const std::string audioPid = kxfix::probe(out, "a:0", "stream=id");
    EXPECT_NE(audioPid, "0x12c");
    EXPECT_NE(audioPid, "0x7");

    // The same two streams with PID 0 both: the audio stream's PID is the same default.
    const std::string defaults = dir + "/defaults.ts";
    check(0, QStringLiteral("0"));
    check(2, QStringLiteral("0"));
    // Both rows are still ticked from the first run; just the PID texts and the output name
    // change. The video stream losing 0x12c shows that the number came from its row.
    filename()->setText(QString::fromStdString(defaults));
    QTest::mouseClick(muxButton(), Qt::LeftButton);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(kxfix::probe(defaults, "", "format=nb_streams"), "2");
    EXPECT_NE(kxfix::probe(defaults, "v:0", "stream=id"), "0x12c");
    EXPECT_EQ(kxfix::probe(defaults, "a:0", "stream=id"), audioPid);
}

TEST_F(FileMuxerTest, AMissingFolderEndsEmptyAndLeavesNoFile)
{
    // The folder is not created for the user. The run does start, then ends by itself with the bar
    // at 0, where a finished one leaves it at 1000.
    const std::string out = dir + "/missing/out.ts";
    check(1, QStringLiteral("0"));
    filename()->setText(QString::fromStdString(out));
    QTest::mouseClick(muxButton(), Qt::LeftButton);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_EQ(muxButton()->text(), QStringLiteral("Start"));
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(FileMuxerTest, AnOutputNamedLikeAnInputIsRefused)
{
    // Read before the click: a run that was let through would overwrite the file it reads from.
    const std::string before = kxfix::contents(mp2());
    check(1, QStringLiteral("0"));
    // The same file, spelt another way.
    filename()->setText(QString::fromStdString(fs::path(mp2()).parent_path().string() + "/./" +
                                               fs::path(mp2()).filename().string()));
    // The "/./" makes the two paths differ as text, so comparing strings would not catch this; the
    // dialog has to see that both name the same file.
    KxPrompt::Script script;
    QTest::mouseClick(muxButton(), Qt::LeftButton);
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Critical);
    EXPECT_FALSE(dlg->isRunning());
    EXPECT_EQ(muxButton()->text(), QStringLiteral("Start"));
    EXPECT_EQ(kxfix::contents(mp2()), before);
}

TEST_F(FileMuxerTest, AfterStopTheButtonWaitsForTheStoppedRunsReport)
{
    check(0, QStringLiteral("0"));
    check(1, QStringLiteral("0"));
    check(2, QStringLiteral("0"));
    // Start and Stop follow each other with no events handled in between, so the stopped run's
    // report is still to come when the second click returns. The button is disabled until then,
    // since a new run begun earlier could take that report for its own. Three rounds check that
    // nothing is carried over from one to the next.
    for (int i = 0; i < 3; ++i) {
        filename()->setText(QString::fromStdString(dir + "/out" + std::to_string(i) + ".ts"));
        QTest::mouseClick(muxButton(), Qt::LeftButton);
        ASSERT_TRUE(dlg->isRunning());
        QTest::mouseClick(muxButton(), Qt::LeftButton); // Stop, before any report is handled
        EXPECT_FALSE(dlg->isRunning());
        EXPECT_EQ(muxButton()->text(), QStringLiteral("Start"));
        EXPECT_FALSE(muxButton()->isEnabled());
        // Waits for the button alone, as isRunning() is already false after Stop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return muxButton()->isEnabled(); }, 60000)) << i;
        EXPECT_EQ(muxButton()->text(), QStringLiteral("Start"));
    }
    // A new run after a stopped one ends with its own report.
    const std::string out = dir + "/last.ts";
    filename()->setText(QString::fromStdString(out));
    QTest::mouseClick(muxButton(), Qt::LeftButton);
    ASSERT_TRUE(waitIdle());
    // A full bar and all three streams show that this run went to its end and was not cut short by
    // a report of a stopped one.
    EXPECT_EQ(bar()->value(), 1000);
    EXPECT_EQ(kxfix::probe(out, "", "format=nb_streams"), "3");
}

TEST_F(FileMuxerTest, ClosingOrDeletingWhileRunningStopsFirst)
{
    check(0, QStringLiteral("0"));
    check(2, QStringLiteral("0"));
    filename()->setText(QString::fromStdString(dir + "/closed.ts"));
    QTest::mouseClick(muxButton(), Qt::LeftButton);
    ASSERT_TRUE(dlg->isRunning());
    // reject() must have stopped the run by the time it returns, because no events are handled
    // before the next check.
    dlg->reject();
    EXPECT_FALSE(dlg->isRunning());
    // Deleted with reports possibly still queued: they die with it.
    delete dlg;
    // Keeps TearDown() from deleting the dialog a second time.
    dlg = nullptr;

    // This dialog is deleted with its run still going and without reject(), so its destructor has
    // to stop the run. It has one row, which is why the check box can be looked up without a name.
    auto* other = new FileMuxer(QStringLiteral("Muxer: test"));
    other->setMuxerState(AnyDict{{"name", "mpegtsmux"}});
    other->addStream(es(KX_STREAM_VIDEO, m2v()));
    qobject_cast<FileMuxItem*>(other->findChild<QListWidget*>()->itemWidget(other->findChild<QListWidget*>()->item(0)))
        ->findChild<QCheckBox*>()
        ->setChecked(true);
    other->findChild<QLineEdit*>(QStringLiteral("filename"))->setText(QString::fromStdString(dir + "/deleted.ts"));
    QTest::mouseClick(other->findChild<QPushButton*>(QStringLiteral("mux")), Qt::LeftButton);
    ASSERT_TRUE(other->isRunning());
    delete other;
    // Qt drops events posted to an object when that object is destroyed. Handling what is left
    // brings out, inside this test, any report that would still reach the deleted dialog.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

TEST_F(FileMuxerTest, BrowseProposesTheFirstSuffixInTheRememberedFolder)
{
    appSettings()->setValue(QStringLiteral("path/elementarymux_dest"), QString::fromStdString(dir));
    // The name ends in a list of suffixes, of which the proposal keeps the first: "clip.m2v,mp2"
    // becomes clip.m2v. Its folder, /elsewhere, gives way to the remembered one.
    filename()->setText(QStringLiteral("/elsewhere/clip.m2v,mp2"));
    KxPrompt::Script script;
    const QString chosen = QString::fromStdString(dir + "/sub/picked.ts");
    script.pushPath(chosen);
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("browse")), Qt::LeftButton);
    // Taking a path fills the field and makes that path's folder the remembered one, though "sub"
    // does not exist on disk.
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::SaveFile);
    EXPECT_EQ(script.records()[0].title, QStringLiteral("Output file name"));
    EXPECT_EQ(script.records()[0].text, QString::fromStdString(dir + "/clip.m2v"));
    EXPECT_EQ(filename()->text(), chosen);
    EXPECT_EQ(appSettings()->value(QStringLiteral("path/elementarymux_dest")).toString(),
              QString::fromStdString(dir + "/sub"));
    // Cancelling changes nothing.
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("browse")), Qt::LeftButton);
    // No path is queued for this second chooser, so it counts as cancelled. It proposes the
    // remembered folder with the name now in the field, and both stay as they were.
    EXPECT_EQ(script.records()[1].text, QString::fromStdString(dir + "/sub/picked.ts"));
    EXPECT_EQ(filename()->text(), chosen);
}

// ---------------------------------------------------------------- the main window's command

class ElementaryMuxCommand : public ::testing::Test {
protected:
    // The project is shared by all tests of the process, so streams and input files are cleared
    // before each test as well as after it.
    void SetUp() override { clearModel(); }
    void TearDown() override { clearModel(); }
    static void clearModel()
    {
        project()->target()->clearStreams();
        project()->inputFiles()->clearAll();
    }
    // Adds the file to the project's inputs as an opened one. A failing assertion leaves just this
    // helper and not the test, which then goes on without the file.
    static void open(const std::string& path)
    {
        KxDecodePipe* p = KxDecFactory::decodePipe(Any(path));
        ASSERT_NE(p, nullptr) << path;
        project()->inputFiles()->append(new InputFile(p));
    }
    static TranscoderMain* window() { return app()->mainWindow; }
};

TEST_F(ElementaryMuxCommand, RefusesMuxersThatCannotRemux)
{
    ASSERT_EQ(project()->target()->setMuxer("rawmux"), 0);
    // The input is an elementary file, so the multiplexer is the one reason left for the refusal.
    open(m2v());
    KxPrompt::Script script;
    window()->elementaryMux();
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].title, QStringLiteral("Invalid muxer"));
    EXPECT_EQ(script.records()[0].text,
              QStringLiteral("Supported for mpeg and mp4 muxers only. Please select one of those in muxer tab"));
}

TEST_F(ElementaryMuxCommand, NeedsAtLeastOneElementaryFile)
{
    ASSERT_EQ(project()->target()->setMuxer("mpegtsmux"), 0);
    // Here the multiplexer is a supported one, but the sole input is an MP4 container, which does
    // not count as an elementary stream.
    open(kxfix::mp4());
    KxPrompt::Script script;
    window()->elementaryMux();
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Critical);
    EXPECT_EQ(script.records()[0].title, QStringLiteral("Error"));
    EXPECT_EQ(script.records()[0].text,
              QStringLiteral("Only elementary streams can be muxed. Please open at least one elementary stream"));
}

TEST_F(ElementaryMuxCommand, ListsTheElementaryFilesWithTheMuxersDescription)
{
    ASSERT_EQ(project()->target()->setMuxer("mpegtsmux"), 0);
    open(m2v());
    // The container stands between the two elementary files to show that it is skipped and that
    // the others keep their order.
    open(kxfix::mp4());
    open(ac3());
    // Stays -1 if the dialog never comes up, which tells that apart from a dialog with no rows.
    int rows = -1;
    QString muxerText;
    QStringList texts;
    // A script keeps records but does not let a test look into a dialog, so a handler of its own
    // reads the widgets while the dialog exists. Prompts of other kinds get the default answer.
    KxPrompt::Handler previous = KxPrompt::setHandler([&](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        if (r.kind != KxPrompt::Kind::Dialog)
            return KxPrompt::defaultAnswer(r);
        auto* list = r.dialog->findChild<QListWidget*>(QStringLiteral("elementary"));
        rows = list->count();
        for (int i = 0; i < rows; ++i)
            texts << list->itemWidget(list->item(i))->findChild<QLabel*>(QStringLiteral("description"))->text();
        muxerText = r.dialog->findChild<QLabel*>(QStringLiteral("muxSettings"))->text();
        EXPECT_EQ(r.dialog->parent(), window());
        // The unchanged answer ends the dialog without a click on Start, so nothing is muxed.
        return a;
    });
    window()->elementaryMux();
    // The handler refers to local variables of this test and must be replaced before they go out
    // of scope.
    KxPrompt::setHandler(previous);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("fm_v.m2v"), QStringLiteral("fm_b.ac3")}));
    EXPECT_EQ(muxerText, QStringLiteral("Muxer: ") + QString::fromUtf8(kx_registry()->module("mpegtsmux")->desc()));
}

} // namespace
