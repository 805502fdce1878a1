// The batch window on the project's output and real runs of the engine's batch processor:
// tasks added from the project, the pre-start questions, run control, saving and loading
// the list, and task editing (duplicate names, missing sources, updates, stream picking,
// handing a task back).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "batchedit.h"
#include "batchedit_fixtures.h"
#include "batchtree.h"
#include "batchtreeitem.h"
#include "halvexapp.h"
#include "helpers.h"
#include "appsettings.h"
#include "eventmapper.h"
#include "inputselector.h"
#include "kx_plugin_copy.h"
#include "kx_media_fixtures.h"
#include "kx_project_fixtures.h"
#include "kx_task_fixtures.h"
#include "kxplugcore/batch.h"
#include "kxplugcore/log.h"
#include "kxprompt.h"
#include "kxutil/kxutf.h"
#include "selectstreams.h"
#include "statusbar.h"
#include "transcodermain.h"
#include "kx_input_wait.h"

namespace {

using kxbatch::clip;
using kxbatch::freshDir;
using kxbatch::waitFor;
using KxPrompt::Kind;

// How often a sound was asked for: the test program's folder holds no sound files, so
// each request leaves the missing-file line in the debug log.
int soundRequests(const char* name)
{
    const std::string want = "HalvexApp: Can not find sound file " +
                             QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QString::fromLatin1(name)).toStdString();
    int n = 0;
    for (const KxLogEntry& e : kx_dbg()->recent())
        n += e.text == want ? 1 : 0;
    return n;
}

class BatchEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxfix::loadPluginCopy(KX_TEST_FAKES_PLUGIN_FILE, "libkxtestfakes_plugin.so");
        kxfix::registerModelMetaTypes();
        qRegisterMetaType<KxTaskState*>();
        clearModel();
        script = std::make_unique<KxPrompt::Script>();
        // The main window's own batch window, as the program has it.
        window = app()->mainWindow->batchEdit();
        window->tree()->clearAll();
        window->hide();
        toggles = std::make_unique<QSignalSpy>(window, &BatchEdit::transcodeToggle);
    }
    void TearDown() override
    {
        toggles.reset();
        window->tree()->clearAll();
        window->hide();
        window = nullptr;
        script.reset();
        clearModel();
        app()->settings()->setValue(QStringLiteral("action/finishSound"), false);
    }
    static void clearModel()
    {
        // A copy-back opens its files in the background and then links their streams into
        // the output: the opens it started end first, or their rows and links would come
        // after the clearing, over files a later case takes out of the project.
        InputSelector* inputs = app()->mainWindow->inputPanel();
        EXPECT_TRUE(kxfix::waitForInputsIdle(inputs));
        OutputFile* t = project()->target();
        t->clearStreams();
        // The files a copy-back opened are rows of the input panel as well: closed there
        // first, or the panel keeps rows of files the project no longer has.
        inputs->closeAll(false);
        project()->inputFiles()->clearAll();
    }
    static OutputFile* target() { return project()->target(); }
    // The project's output: video and audio of `input` into an MPEG-1 program stream.
    static void setJob(const std::string& input, const std::string& output)
    {
        clearModel();
        InputFile* f = kxfix::openIntoProject(input);
        ASSERT_NE(f, nullptr) << input;
        ASSERT_EQ(target()->setBuiltinPreset(kxbatch::kMpeg1Profile, -1), 0);
        ASSERT_EQ(target()->stream(KX_STREAM_VIDEO, 0)->setSource(f->stream(KX_STREAM_VIDEO, 0)), 0);
        ASSERT_EQ(target()->stream(KX_STREAM_AUDIO, 0)->setSource(f->stream(KX_STREAM_AUDIO, 0)), 0);
        ASSERT_EQ(target()->setFilename(Any(output)), 0);
    }
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(QLatin1String(name)); }
    QTreeWidgetItem* row(int t, int s = -1) const
    {
        QTreeWidgetItem* r = window->tree()->topLevelItem(t);
        return s < 0 ? r : r->child(s);
    }
    QString process(int t, int s = -1) const { return row(t, s)->text(BatchColumnProcess); }
    static QString statusText() { return app()->mainWindow->mainStatusBar()->text(); }
    bool waitForEnd()
    {
        return waitFor([&] { return !toggles->isEmpty() && !toggles->last().at(0).toBool(); });
    }
    // Starts a list of `tasks` that its start must refuse, "File exists" answered Yes were it
    // asked: no run begins, and the one "Cannot process batch..." message says why (`text`).
    void startRefused(const std::vector<KxTaskState>& tasks, QString& text)
    {
        window->tree()->clearAll();
        for (const KxTaskState& t : tasks)
            ASSERT_EQ(window->tree()->addTask(t), 0);
        script->clear();
        toggles->clear();
        script->pushButton(QMessageBox::Yes); // "File exists", were it asked
        window->onStart();
        if (window->isRunning())
            ASSERT_TRUE(waitForEnd());
        EXPECT_TRUE(toggles->isEmpty());
        EXPECT_EQ(count("File exists"), 0);
        ASSERT_EQ(count("Cannot process batch..."), 1);
        text = script->records().last().text;
    }
    std::vector<QString> titles() const
    {
        std::vector<QString> v;
        for (const KxPrompt::Script::Record& r : script->records())
            v.push_back(r.title);
        return v;
    }
    int count(const char* title) const
    {
        int n = 0;
        for (const QString& t : titles())
            n += t == QLatin1String(title) ? 1 : 0;
        return n;
    }

    std::unique_ptr<KxPrompt::Script> script;
    BatchEdit* window = nullptr;
    std::unique_ptr<QSignalSpy> toggles;
};

// ---- runs -------------------------------------------------------------------------------------

// Three tasks from the project, the second one's input deleted before the start (and the
// question answered Yes): that task fails alone, the others are written.
TEST_F(BatchEditTest, ARunWithAFailingTaskGoesOnAndSoundsFollowTheLastTask)
{
    app()->settings()->setValue(QStringLiteral("action/finishSound"), true);
    struct Order {
        const char* name;
        std::vector<int> inputs; // 1 is the task whose input goes missing
        bool finishedSound;
    };
    for (const Order& order : {Order{"failing_middle", {0, 1, 2}, true}, Order{"failing_last", {0, 2, 1}, false}}) {
        SCOPED_TRACE(order.name);
        const std::string dir = freshDir(std::string("batch_run_") + order.name);
        const std::string inputs[3] = {clip("run_a.mkv", 0.6), kxfix::path(std::string("run_b_") + order.name + ".mkv"),
                                       clip("run_c.mkv", 0.6)};
        std::filesystem::copy_file(clip("run_b_src.mkv", 0.6), inputs[1],
                                   std::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> outputs;
        for (int i : order.inputs) {
            outputs.push_back(dir + "/out" + std::to_string(i) + ".mpg");
            setJob(inputs[i], outputs.back());
            window->onAddEx();
        }
        ASSERT_EQ(window->nrTasks(), 3);
        clearModel();
        std::filesystem::remove(inputs[1]);
        script->clear();
        script->pushButton(QMessageBox::Yes); // "No input file": go on
        kx_dbg()->clearRecent();
        toggles->clear();

        window->onStart();
        ASSERT_EQ(titles(), std::vector<QString>{QStringLiteral("No input file")});
        ASSERT_TRUE(window->isRunning());
        EXPECT_EQ(statusText(), QStringLiteral("Batch processing started."));
        EXPECT_EQ(button("start")->text(), QStringLiteral("Pause"));
        for (const char* b : {"load", "save", "clear", "addCurrent", "deleteJob", "moveUp", "moveDown"})
            EXPECT_FALSE(button(b)->isEnabled()) << b;
        ASSERT_TRUE(waitForEnd());

        const int failing = order.inputs[1] == 1 ? 1 : 2;
        for (int t = 0; t < 3; ++t)
            EXPECT_EQ(process(t), t == failing ? QStringLiteral("Failed") : QStringLiteral("Done")) << t;
        EXPECT_EQ(process(failing, 0), QStringLiteral("Failed"));
        for (int t = 0; t < 3; ++t)
            if (t != failing) {
                EXPECT_EQ(kxfix::probe(outputs[t], "v:0", "stream=codec_name"), "mpeg1video");
                EXPECT_EQ(kxfix::probe(outputs[t], "a:0", "stream=codec_name"), "mp2");
            }
        EXPECT_EQ(soundRequests("error.wav"), 1);
        EXPECT_EQ(soundRequests("finished.wav"), order.finishedSound ? 1 : 0);
        EXPECT_EQ(statusText(), QStringLiteral("Batch job processing done."));
        EXPECT_EQ(button("start")->text(), QStringLiteral("Start"));
        EXPECT_TRUE(button("load")->isEnabled());
        EXPECT_TRUE(window->tree()->isEditable());

        window->tree()->clearAll();
    }
}

TEST_F(BatchEditTest, ExistingOutputsAreAskedAboutOnEachStart)
{
    const std::string dir = freshDir("batch_prestart");
    const std::string in = clip("prestart.mkv", 0.4);
    for (const char* name : {"/x.mpg", "/y.mpg"}) {
        kxfix::writeText("batch_prestart" + std::string(name), "old");
        ASSERT_EQ(window->tree()->addTask(kxtask::makeState({in}, dir + name)), 0);
    }
    script->pushButton(QMessageBox::YesToAll);
    window->onStart();
    EXPECT_EQ(count("File exists"), 1);
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(window->overwriteAll);

    script->clear();
    toggles->clear();
    script->pushButton(QMessageBox::No);
    window->onStart();
    EXPECT_EQ(count("File exists"), 1);
    EXPECT_FALSE(window->isRunning());
    EXPECT_TRUE(toggles->isEmpty());

    // With the flags set nothing is asked.
    script->clear();
    window->overwriteAll = window->noInputCheck = true;
    window->onStart();
    EXPECT_TRUE(script->records().isEmpty());
    ASSERT_TRUE(waitForEnd());
}

// A task writing Motion JPEG 2000 pictures ("mj.j2k": "mj_00000.j2k" on) is asked about
// by the pictures of an earlier run; No leaves them as they were.
TEST_F(BatchEditTest, EarlierNumberedPicturesAreAskedAbout)
{
    const std::string dir = freshDir("batch_numbered");
    for (const char* name : {"/mj_00000.j2k", "/mj_00001.j2k"})
        std::ofstream(dir + name) << "old";
    ASSERT_EQ(window->tree()->addTask(kxtask::makeState({clip("numbered.mkv", 0.4)}, dir + "/mj.j2k", 0x1000041)), 0);
    script->pushButton(QMessageBox::No);
    window->onStart();
    ASSERT_EQ(count("File exists"), 1);
    EXPECT_EQ(script->records().at(0).text,
              QStringLiteral("Target file '%1/mj_00000.j2k to %1/mj_00001.j2k (2 files)' already exist, overwrite?")
                  .arg(QString::fromStdString(dir)));
    EXPECT_FALSE(window->isRunning());
    EXPECT_TRUE(toggles->isEmpty());
    EXPECT_TRUE(kxfix::contents(dir + "/mj_00001.j2k") == "old");
}

TEST_F(BatchEditTest, StartNeedsACheckedTask)
{
    ASSERT_EQ(window->tree()->addTask(kxtask::makeState({clip("checked.mkv", 0.4)}, kxfix::path("checked.mpg"))), 0);
    EXPECT_TRUE(button("start")->isEnabled());
    row(0)->setCheckState(BatchColumnTask, Qt::Unchecked);
    EXPECT_FALSE(button("start")->isEnabled());
    row(0)->setCheckState(BatchColumnTask, Qt::Checked);
    EXPECT_TRUE(button("start")->isEnabled());
}

TEST_F(BatchEditTest, PauseResumeAndStop)
{
    const std::string dir = freshDir("batch_control");
    ASSERT_EQ(window->tree()->addTask(kxtask::makeState({clip("control.mkv", 30.0, 320, 240)}, dir + "/long.mpg")), 0);
    QPushButton* start = button("start");
    window->onStart();
    ASSERT_TRUE(window->isRunning());
    ASSERT_EQ(start->text(), QStringLiteral("Pause"));
    start->click(); // pause
    ASSERT_TRUE(waitFor([&] { return start->text() == QLatin1String("Resume"); }));
    start->click(); // resume
    ASSERT_TRUE(waitFor([&] { return start->text() == QLatin1String("Pause"); }));

    // Closing during the run is refused.
    window->show();
    window->close();
    EXPECT_TRUE(window->isVisible());
    ASSERT_FALSE(script->records().isEmpty());
    EXPECT_EQ(script->records().last().title, QStringLiteral("Can not close"));
    EXPECT_EQ(script->records().last().text, QStringLiteral("Batch job is running, stop it first"));

    // Stop answered No goes on, also from a pause.
    for (bool pausedBefore : {false, true}) {
        if (pausedBefore) {
            start->click();
            ASSERT_TRUE(waitFor([&] { return start->text() == QLatin1String("Resume"); }));
        }
        script->pushButton(QMessageBox::No);
        button("stop")->click();
        EXPECT_EQ(script->records().last().title, QStringLiteral("Cancel transcoding?"));
        EXPECT_TRUE(window->isRunning());
        ASSERT_TRUE(waitFor([&] { return !window->processor()->isPaused() && start->text() == QLatin1String("Pause"); }));
    }
    script->pushButton(QMessageBox::Yes);
    button("stop")->click();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(process(0), QStringLiteral("Aborted"));
    EXPECT_EQ(start->text(), QStringLiteral("Start"));
    window->hide();
}

TEST_F(BatchEditTest, ShowAndHideAreReportedAndTheGeometryKept)
{
    QSignalSpy toggled(eventMapper(), &EventMapper::windowToggled);
    app()->settings()->remove(QStringLiteral("batchEdit/size"));
    window->show();
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_EQ(toggled.last().at(0).value<QWidget*>(), window);
    EXPECT_TRUE(toggled.last().at(1).toBool());
    QTest::keyClick(window, Qt::Key_F2); // F2 hides the window
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(toggled.count(), 2);
    EXPECT_FALSE(toggled.last().at(1).toBool());
    EXPECT_TRUE(app()->settings()->contains(QStringLiteral("batchEdit/size")));
}

// ---- files ------------------------------------------------------------------------------------

TEST_F(BatchEditTest, SavingAndLoadingTheList)
{
    const std::string dir = freshDir("batch_files");
    ASSERT_EQ(window->tree()->addTask(kxtask::makeState({clip("files.mkv", 0.4)}, dir + "/f.mpg")), 0);
    const QString base = QString::fromStdString(dir);
    struct Save {
        QString chosen;
        QString written; // empty: nothing
    };
    for (const Save& s : {Save{base + "/jobs", base + "/jobs.kbl"}, Save{base + "/other.kbl", base + "/other.kbl"},
                          Save{QStringLiteral("ab"), QString()}}) {
        SCOPED_TRACE(s.chosen.toStdString());
        app()->mainWindow->mainStatusBar()->showMessage(QString());
        script->pushPath(s.chosen);
        window->onSave();
        if (s.written.isEmpty()) {
            EXPECT_EQ(statusText(), QString());
            continue;
        }
        EXPECT_TRUE(QFileInfo::exists(s.written));
        EXPECT_FALSE(QFileInfo::exists(s.written + ".kbl"));
        EXPECT_EQ(statusText(), QStringLiteral("Batch job stored to %1.").arg(s.written));
    }
    EXPECT_FALSE(window->isVisible());

    // A garbage file is refused, saying why, and the list stays.
    const QString garbage = QString::fromStdString(kxfix::writeText("batch_files/garbage.kbl", "not a list"));
    script->clear();
    window->loadBatch(garbage);
    ASSERT_EQ(script->records().size(), 1);
    EXPECT_EQ(script->records()[0].title, QStringLiteral("Invalid file"));
    EXPECT_EQ(script->records()[0].text, QStringLiteral("File %1 is not a valid batch description file\n%1: it "
                                                        "holds no element")
                                             .arg(garbage));
    EXPECT_EQ(window->nrTasks(), 1);

    // A saved list loads in place of the window's one.
    window->tree()->clearAll();
    window->loadBatch(base + "/jobs.kbl");
    EXPECT_EQ(window->nrTasks(), 1);
    EXPECT_EQ(statusText(), QStringLiteral("Batch job loaded from %1.").arg(base + "/jobs.kbl"));
    EXPECT_EQ(app()->settings()->value(QStringLiteral("path/batch")).toString(), base);

    // A folder that cannot be written: a warning, and no "stored" message.
    app()->mainWindow->mainStatusBar()->showMessage(QString());
    script->clear();
    script->pushPath(QString::fromStdString(kxfix::writeText("batch_files/plain", "x")) + "/jobs");
    window->onSave();
    ASSERT_EQ(script->records().size(), 2);
    EXPECT_EQ(script->records()[1].kind, Kind::Warning);
    EXPECT_EQ(script->records()[1].title, QStringLiteral("Save batch failed"));
    EXPECT_TRUE(script->records()[1].text.startsWith(QStringLiteral("Can not save batch job ")));
    EXPECT_EQ(statusText(), QString());
    window->hide();
}

// A list the reader refuses for one of its values says which: the task, the key and the
// value, on a line after the box's own text.
TEST_F(BatchEditTest, ARefusedListNamesTheValue)
{
    const std::string dir = freshDir("batch_refused_value");
    KxTaskState st = kxtask::makeState({clip("refused.mkv", 0.4)}, dir + "/out.mpg");
    st.set("#enabled", Any("yes"));
    KxBatchList list;
    list.append(kxtask::makeState({clip("refused.mkv", 0.4)}, dir + "/first.mpg"));
    list.append(st);
    const std::string kbl = dir + "/jobs.kbl";
    ASSERT_EQ(list.save(Any(kbl)), 0);
    window->tree()->clearAll();
    script->clear();
    EXPECT_EQ(window->loadBatch(QString::fromStdString(kbl)), -1);
    ASSERT_EQ(script->records().size(), 1);
    EXPECT_EQ(script->records()[0].title, QStringLiteral("Invalid file"));
    EXPECT_EQ(script->records()[0].text, QString::fromStdString("File " + kbl +
                                                                " is not a valid batch description file\n" + kbl +
                                                                ": task 2: \"#enabled\" must be a whole number, "
                                                                "not string \"yes\""));
    EXPECT_EQ(window->nrTasks(), 0);
    window->hide();
}

// A task may not write a file that an earlier task of the list reads (by any of its names):
// the start is refused before any question about the list's files, with both tasks and the
// file named, and the input keeps its bytes.
TEST_F(BatchEditTest, ATaskWritingAnEarlierTasksInputIsRefused)
{
    const std::string dir = freshDir("batch_inputs");
    const std::string a = dir + "/a.mkv";
    std::filesystem::copy_file(clip("inputs_a.mkv", 0.4), a);
    std::filesystem::create_hard_link(a, dir + "/a_hard.mkv");
    const std::string before = kxfix::contents(a);
    for (const std::string& output : {a, dir + "/a_hard.mkv"}) {
        SCOPED_TRACE(output);
        QString text;
        ASSERT_NO_FATAL_FAILURE(startRefused(
            {kxtask::makeState({a}, dir + "/o1.mpg"), kxtask::makeState({clip("inputs_b.mkv", 0.4)}, output)}, text));
        EXPECT_TRUE(text.contains(QString::fromStdString("task 2 writes \"" + output + "\", which is the input file \"" +
                                                         a + "\" of task 1")))
            << text.toStdString();
        EXPECT_TRUE(kxfix::contents(a) == before);
        EXPECT_FALSE(std::filesystem::exists(dir + "/o1.mpg"));
    }
}

// Two tasks that would write one file not made yet under two spellings (a folder the run
// makes, a link to a folder, a link that leads nowhere yet) are refused at the start,
// naming both tasks, before any question; nothing is written.
TEST_F(BatchEditTest, TwoTasksWritingOneNewFileUnderTwoSpellingsAreRefused)
{
    const std::string dir = freshDir("batch_spellings");
    std::filesystem::create_directories(dir + "/a/b");
    std::filesystem::create_directory_symlink(dir + "/a/b", dir + "/lb");
    std::filesystem::create_symlink("o3.mpg", dir + "/lo3.mpg");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {dir + "/out/o9.mpg", dir + "/./out/o9.mpg"},
        {dir + "/a/b/out/x.mpg", dir + "/lb/out/x.mpg"},
        {dir + "/o3.mpg", dir + "/lo3.mpg"},
    };
    const std::string in = clip("spellings.mkv", 0.4);
    for (const auto& [first, second] : cases) {
        SCOPED_TRACE(second);
        QString text;
        ASSERT_NO_FATAL_FAILURE(startRefused({kxtask::makeState({in}, first), kxtask::makeState({in}, second)}, text));
        EXPECT_TRUE(text.contains(QString::fromStdString("tasks 1 and 2 both write \"" + second + "\"")))
            << text.toStdString();
        EXPECT_FALSE(std::filesystem::exists(first));
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/out"));
}

// Names a batch list holds as wide text, with the lone code units that stand for bytes that
// are no UTF-8 (the engine's own way to write them), are run as those bytes: the files of
// the spelling a reading as text gives (U+FFFD) stand beside them untouched.
TEST_F(BatchEditTest, WideNamesOfALoadedListAreRunAsTheirBytes)
{
    const std::string dir = freshDir("batch_wide_names");
    const std::string in = dir + "/in_a\xe9.mkv";
    const std::string out = dir + "/out_a\xe9.mpg";
    const std::string outLookalike = dir + "/out_a\xef\xbf\xbd.mpg";
    std::filesystem::copy_file(clip("wide_in.mkv", 0.4), in);
    std::filesystem::copy_file(clip("wide_other.mkv", 0.6), dir + "/in_a\xef\xbf\xbd.mkv");
    std::ofstream(outLookalike) << "not this one";
    Any st(static_cast<const AnyDict&>(kxtask::makeState({in}, out)));
    kxtask::replaceName(st, in, Any(kxutf::nameToUtf16(in)));
    kxtask::replaceName(st, out, Any(kxutf::nameToUtf16(out)));
    KxBatchList list;
    list.append(KxTaskState(st.asDict()));
    const std::string kbl = dir + "/jobs.kbl";
    ASSERT_EQ(list.save(Any(kbl)), 0);
    ASSERT_NE(kxfix::contents(kbl).find("utf16be"), std::string::npos);
    window->tree()->clearAll();
    ASSERT_EQ(window->loadBatch(QString::fromStdString(kbl)), 0);
    script->clear();
    toggles->clear();
    window->onStart();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(process(0), QStringLiteral("Done"));
    EXPECT_NEAR(kxfix::probeDouble(out, "", "format=duration"), 0.4, 0.15);
    EXPECT_TRUE(kxfix::contents(outLookalike) == "not this one");
    window->hide();
}

// A list whose task writes the list file itself (by its name or by a link to it) is
// refused when loaded and started: the box names both, and the list keeps its bytes.
TEST_F(BatchEditTest, ATaskWritingTheLoadedListIsRefused)
{
    const std::string dir = freshDir("batch_self");
    const std::string in = clip("self.mkv", 0.4);
    const std::string list = dir + "/jobs.kbl";
    std::filesystem::create_symlink(list, dir + "/link.mpg");
    for (const std::string& output : {list, dir + "/link.mpg"}) {
        SCOPED_TRACE(output);
        KxBatchList jobs;
        jobs.append(kxtask::makeState({in}, output));
        ASSERT_EQ(jobs.save(Any(list)), 0);
        const std::string before = kxfix::contents(list);
        ASSERT_EQ(window->loadBatch(QString::fromStdString(list)), 0);
        script->clear();
        toggles->clear();
        script->pushButton(QMessageBox::Yes); // "File exists"
        window->onStart();
        EXPECT_FALSE(window->isRunning());
        EXPECT_TRUE(toggles->isEmpty());
        ASSERT_EQ(count("Cannot process batch..."), 1);
        const QString text = script->records().last().text;
        EXPECT_TRUE(text.contains(QStringLiteral("which is the batch list"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromStdString("\"" + output + "\""))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromStdString("\"" + list + "\""))) << text.toStdString();
        if (window->isRunning())
            ASSERT_TRUE(waitForEnd());
        EXPECT_TRUE(kxfix::contents(list) == before);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.mpg"));
}

// The checks before a start look at the files the tasks name, whose names may be bytes that
// are not UTF-8, never at the files of the spelling a text reading gives them (U+FFFD).
TEST_F(BatchEditTest, TheChecksBeforeAStartLookAtTheNamedFiles)
{
    const std::string dir = freshDir("batch_bytes");
    const std::string clipFile = clip("bytes.mkv", 0.4);
    for (const char* byte : {"\xe9", "\xff", "\x80"}) {
        const std::string out = dir + "/out" + byte + ".mpg";
        const std::string outLookalike = dir + "/out\xef\xbf\xbd.mpg";
        const std::string in = dir + "/in" + byte + ".mkv";
        const std::string inLookalike = dir + "/in\xef\xbf\xbd.mkv";
        struct Case {
            const char* what;
            std::string input;
            std::vector<std::string> present;
            const char* question; // the first question asked
            QString names;        // the file it names
        };
        const Case cases[] = {
            {"existing output", clipFile, {out}, "File exists", fileNameText(out)},
            {"missing input", in, {outLookalike, inLookalike}, "No input file", fileNameText(in)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + byte);
            for (const std::string& f : {out, outLookalike, in, inLookalike})
                std::filesystem::remove(f);
            for (const std::string& f : c.present)
                std::ofstream(f) << "not to be touched";
            window->tree()->clearAll();
            ASSERT_EQ(window->tree()->addTask(kxtask::makeState({c.input}, out)), 0);
            script->clear();
            toggles->clear();
            script->pushButton(QMessageBox::No);
            window->onStart();
            if (window->isRunning()) {
                ADD_FAILURE() << "the batch started";
                ASSERT_TRUE(waitForEnd());
            }
            ASSERT_FALSE(script->records().isEmpty());
            EXPECT_EQ(script->records().at(0).title, QLatin1String(c.question));
            EXPECT_TRUE(script->records().at(0).text.contains(QLatin1Char('\'') + c.names + QLatin1Char('\'')))
                << script->records().at(0).text.toStdString();
            for (const std::string& f : c.present)
                EXPECT_EQ(kxfix::contents(f), "not to be touched") << f;
        }
    }
    window->tree()->clearAll();
}

// ---- task editing ---------------------------------------------------------------------------

TEST_F(BatchEditTest, AddingRefusesDuplicateNamesAndMissingSources)
{
    const std::string dir = freshDir("batch_add");
    setJob(clip("add.mkv", 0.4), dir + "/same.mpg");
    ASSERT_EQ(window->addTask(), 0);
    EXPECT_EQ(window->addTask(), -1);
    ASSERT_EQ(script->records().size(), 1);
    EXPECT_EQ(script->records()[0].title, QStringLiteral("Cannot add job..."));
    EXPECT_EQ(script->records()[0].text,
              QStringLiteral("There already exists a job with this output file name (%1). Please select different output file.")
                  .arg(QString::fromStdString(dir + "/same.mpg")));
    ASSERT_EQ(target()->setFilename(Any(dir + "/renamed.mpg")), 0);
    EXPECT_EQ(window->addTask(), 0);
    EXPECT_EQ(window->nrTasks(), 2);

    struct Case {
        int video, audio;
        const char* text;
    };
    for (const Case& k : {Case{1, 0, "Source not specified, please define source first."},
                          Case{1, 1, "Sources not specified, please define sources first."}}) {
        script->clear();
        clearModel();
        kxfix::sourcelessOutput("mpegpsmux", k.video, k.audio);
        ASSERT_EQ(target()->setFilename(Any(dir + "/nosource.mpg")), 0);
        EXPECT_EQ(window->addTask(), -1);
        ASSERT_EQ(script->records().size(), 1);
        EXPECT_EQ(script->records()[0].text, QString::fromLatin1(k.text));
    }
    EXPECT_EQ(window->nrTasks(), 2);
}

TEST_F(BatchEditTest, UpdateRules)
{
    const std::string dir = freshDir("batch_update");
    const std::string a = clip("upd_a.mkv", 0.4), b = clip("upd_b.mkv", 0.4);

    // A task with two subpicture streams, from an output that has them.
    {
        InputFile* f = kxfix::openIntoProject(a);
        ASSERT_NE(f, nullptr);
        kxfix::sourcelessOutput("testp2mux", 1, 1, 2);
        ASSERT_EQ(target()->stream(KX_STREAM_VIDEO, 0)->setSource(f->stream(KX_STREAM_VIDEO, 0)), 0);
        ASSERT_EQ(target()->stream(KX_STREAM_AUDIO, 0)->setSource(f->stream(KX_STREAM_AUDIO, 0)), 0);
        ASSERT_EQ(target()->setFilename(Any(dir + "/subs.mpg")), 0);
        KxTaskState task;
        target()->save(task, OutputFile::SaveInfo, nullptr);
        ASSERT_EQ(window->tree()->addTask(task), 0);
    }
    struct Case {
        int subpictures;
        bool refused;
    };
    for (const Case& k : {Case{1, true}, Case{0, false}}) {
        SCOPED_TRACE(k.subpictures);
        clearModel();
        InputFile* f = kxfix::openIntoProject(a);
        kxfix::sourcelessOutput("testp2mux", 1, 1, k.subpictures);
        ASSERT_EQ(target()->stream(KX_STREAM_VIDEO, 0)->setSource(f->stream(KX_STREAM_VIDEO, 0)), 0);
        script->clear();
        window->tree()->setCurrentItem(row(0));
        window->onUpdateTask();
        EXPECT_EQ(count("Cannot update job..."), k.refused ? 1 : 0);
    }
    window->tree()->clearAll();

    // A two-segment task whose segments both differ from the project's sources, its task
    // row selected: only the output settings change.
    setJob(a, dir + "/two.mpg");
    ASSERT_EQ(window->addTask(), 0);
    InputFile* fb = kxfix::openIntoProject(b);
    InputStreamList second;
    second.append(fb->stream(KX_STREAM_VIDEO, 0));
    second.append(fb->stream(KX_STREAM_AUDIO, 0));
    window->tree()->setCurrentItem(row(0));
    ASSERT_EQ(window->addSource(second), 0);
    ASSERT_EQ(window->batchList().at(0).nrSegments(), 2);
    setJob(clip("upd_c.mkv", 0.4), dir + "/two_renamed.mpg");
    script->clear();
    window->tree()->setCurrentItem(row(0));
    window->onUpdateTask();
    EXPECT_EQ(titles(), std::vector<QString>{QStringLiteral("Please select source...")});
    const KxTaskState& task = window->batchList().at(0);
    EXPECT_EQ(task.outputFilename().asString(), dir + "/two_renamed.mpg");
    AnyVector files;
    task.getFilesForSegment(0, files);
    EXPECT_EQ(files.at(0).asString(), a);
    task.getFilesForSegment(1, files = AnyVector());
    EXPECT_EQ(files.at(0).asString(), b);
}

TEST_F(BatchEditTest, ASurplusAudioStreamIsChosenInTheStreamSelector)
{
    const std::string dir = freshDir("batch_pick");
    const std::string a = clip("pick_a.mkv", 0.4), b = clip("pick_b.mkv", 0.4);
    setJob(a, dir + "/pick.mpg");
    ASSERT_EQ(window->addTask(), 0);
    InputFile* fa = project()->inputFiles()->at(0);
    InputFile* fb = kxfix::openIntoProject(b);
    InputStreamList selection;
    selection.append(fa->stream(KX_STREAM_VIDEO, 0));
    selection.append(fa->stream(KX_STREAM_AUDIO, 0));
    selection.append(fb->stream(KX_STREAM_AUDIO, 0));

    // The selector: check the second audio line and accept.
    QStringList lines;
    const KxPrompt::Handler scripted = KxPrompt::setHandler([&](const KxPrompt::Request& r) {
        KxPrompt::Answer answer;
        if (r.kind != Kind::Dialog)
            return KxPrompt::defaultAnswer(r);
        auto* list = r.dialog->findChild<QListWidget*>(QStringLiteral("streamList"));
        for (int i = 0; i < list->count(); ++i) {
            lines << list->item(i)->text();
            if (list->item(i)->text() == QLatin1String("pick_b.mkv audio #1"))
                list->item(i)->setCheckState(Qt::Checked);
        }
        answer.result = 1;
        return answer;
    });
    window->tree()->setCurrentItem(row(0));
    const int rc = window->addSource(selection);
    KxPrompt::setHandler(scripted);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("pick_a.mkv video #0"), QStringLiteral("pick_a.mkv audio #0"),
                                  QStringLiteral("pick_b.mkv audio #1")}));
    const KxTaskState& task = window->batchList().at(0);
    ASSERT_EQ(task.nrSegments(), 2);
    EXPECT_EQ(task.source(KX_STREAM_VIDEO, 0, 1).file().asString(), a);
    EXPECT_EQ(task.source(KX_STREAM_AUDIO, 0, 1).file().asString(), b);

    // Too few streams: refused with the counts.
    InputStreamList videoOnly;
    videoOnly.append(fa->stream(KX_STREAM_VIDEO, 0));
    script->clear();
    EXPECT_EQ(window->addSource(videoOnly), -1);
    ASSERT_EQ(script->records().size(), 1);
    EXPECT_EQ(script->records()[0].title, QStringLiteral("Cannot perform action..."));
    EXPECT_EQ(script->records()[0].text,
              QStringLiteral("Selection does not contain enough streams:\n1 audio stream(s) required, selection contains 0."));
}

TEST_F(BatchEditTest, HandingATaskBackNamesTheSelectedSegment)
{
    const std::string a = clip("copy_a.mkv", 0.4), b = clip("copy_b.mkv", 0.4);
    ASSERT_EQ(window->tree()->addTask(kxtask::makeState({a, b, a}, kxfix::path("copy.mpg"))), 0);
    QSignalSpy copies(window, &BatchEdit::copyTaskToGui);
    window->tree()->clearSelection();
    window->onCopy();
    EXPECT_EQ(copies.count(), 0);
    struct Case {
        int segment;
        int active;
    };
    for (const Case& k : {Case{-1, 0}, Case{2, 2}}) {
        window->tree()->setCurrentItem(row(0, k.segment));
        window->onCopy();
        ASSERT_FALSE(copies.isEmpty());
        auto* task = copies.last().at(0).value<KxTaskState*>();
        ASSERT_EQ(task, &window->batchList().at(0));
        EXPECT_EQ(task->get("#activeSegment"), Any(k.active));
    }
}

} // namespace
