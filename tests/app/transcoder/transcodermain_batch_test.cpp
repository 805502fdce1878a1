// The main window's hand-over to the batch window and to watch folders, offscreen with
// scripted prompts: adding the current job and refusing incomplete ones, the batch window
// shown when a task is added, a batch task copied back for editing (its active segment's
// files reopened, missing inputs reported), the panels locked during a run, and watch
// folders started and confirmed at exit.

#include <gtest/gtest.h>

#include <QAction>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>

#include "appsettings.h"
#include "batchedit/batchedit.h"
#include "batchedit/batchtree.h"
#include "batchedit/folderprocessor.h"
#include "batchedit/watchdialog.h"
#include "encode.h"
#include "eventmapper.h"
#include "halvexapp.h"
#include "inputselector.h"
#include "kx_app_fixtures.h"
#include "kx_project_fixtures.h"
#include "kx_task_fixtures.h"
#include "kxprompt.h"
#include "preview.h"
#include "process.h"
#include "transcodermain.h"
#include "ui_transcodermain.h"
#include "kx_input_wait.h"

namespace {

using KxPrompt::Kind;

// The tests work on the application's one main window, batch window and project, so whatever a
// test leaves behind would reach the next one. Both SetUp and TearDown therefore empty the model
// and the batch tree and hide the batch window.
class BatchHandOver : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxfix::registerModelMetaTypes();
        clearModel();
        // A new script for each test starts without records, so the tests can count prompts from
        // zero.
        script = std::make_unique<KxPrompt::Script>();
        batch()->tree()->clearAll();
        batch()->hide();
    }
    void TearDown() override
    {
        batch()->tree()->clearAll();
        batch()->hide();
        // The script goes only after the batch window is emptied and hidden, so a prompt from
        // those steps would still meet it.
        script.reset();
        clearModel();
    }
    static BatchEdit* batch() { return app()->mainWindow->batchEdit(); }
    static OutputFile* target() { return project()->target(); }
    static void clearModel()
    {
        // The output's streams go first, because their sources are streams of the input files that
        // are closed next.
        target()->clearStreams();
        // The files a copy-back opened are rows of the input panel as well: closed there
        // first, or the panel keeps rows of files the project no longer has.
        app()->mainWindow->inputPanel()->closeAll(false);
        project()->inputFiles()->clearAll();
    }
    // Video and audio of `input` into an MPEG-1 program stream named `output`.
    static void setJob(const std::string& input, const std::string& output)
    {
        // Starts from an empty model, so the file opened next is the only input and calling setJob
        // again replaces the job.
        clearModel();
        InputFile* f = kxfix::openIntoProject(input);
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_NE(f, nullptr) << input;
        // clearModel() left the output without streams, so the preset has to come before the two
        // setSource() calls, which need a video and an audio stream to link.
        ASSERT_EQ(target()->setBuiltinPreset(kxtask::kMpeg1Profile, -1), 0);
        ASSERT_EQ(target()->stream(KX_STREAM_VIDEO, 0)->setSource(f->stream(KX_STREAM_VIDEO, 0)), 0);
        ASSERT_EQ(target()->stream(KX_STREAM_AUDIO, 0)->setSource(f->stream(KX_STREAM_AUDIO, 0)), 0);
        ASSERT_EQ(target()->setFilename(Any(output)), 0);
    }
    // Runs the copy-back of a task and waits for the input panel's last file.
    bool copyBack(KxTaskState& task)
    {
        // The spy is connected before the signal is sent, so that a copy-back that ends within the
        // emit is recorded too.
        QSignalSpy last(app()->mainWindow->inputPanel(), &InputSelector::lastFileOpened);
        emit batch()->copyTaskToGui(&task);
        // wait() reports only a signal that arrives while it waits. One that came during the emit
        // is found by the second test, once the 60000 ms are over.
        return last.wait(60000) || !last.isEmpty();
    }
    std::unique_ptr<KxPrompt::Script> script;
};

TEST_F(BatchHandOver, IncompleteJobsAreRefused)
{
    // Each case lacks just one thing: the first has linked sources but no output name, the second
    // has a name but no source.
    struct Case {
        const char* name;
        bool linked;
        const char* output;
        const char* text;
    };
    const Case cases[] = {
        {"no name", true, "", "Cannot add current task to batch, output file is not specified"},
        {"no source", false, "x.mpg",
         "Cannot add current task to batch, transcoding not possible (missing sources or not allowed?)."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Drops the records of the case before, so that the count of one below belongs to this
        // case.
        script->clear();
        if (k.linked) {
            setJob(kxtask::clip("hand_refuse.mkv", 0.4), kxfix::path("refuse.mpg"));
        } else {
            clearModel();
            kxfix::sourcelessOutput("mpegpsmux", 1, 1);
        }
        // Replaces the name that setJob() gave in the first case, so the output is nameless while
        // its streams stay linked.
        ASSERT_EQ(target()->setFilename(Any(std::string(k.output))), 0);
        app()->mainWindow->onAddTaskToBatch();
        ASSERT_EQ(script->records().size(), 1);
        EXPECT_EQ(script->records()[0].kind, Kind::Warning);
        EXPECT_EQ(script->records()[0].title, QStringLiteral("Error"));
        EXPECT_EQ(script->records()[0].text, QString::fromLatin1(k.text));
        // A refused job must not leave a task behind in the batch.
        EXPECT_EQ(batch()->nrTasks(), 0);
    }
}

TEST_F(BatchHandOver, AddingATaskShowsTheHiddenBatchWindow)
{
    setJob(kxtask::clip("hand_add.mkv", 0.4), kxfix::path("hand_add.mpg"));
    ASSERT_FALSE(batch()->isVisible());
    app()->mainWindow->onAddTaskToBatch();
    EXPECT_EQ(batch()->nrTasks(), 1);
    EXPECT_TRUE(batch()->isVisible());
    // Only the output name changes, so the same job is added again: it must become a second task
    // and leave the first in place, with the window still shown.
    ASSERT_EQ(target()->setFilename(Any(kxfix::path("hand_add2.mpg"))), 0);
    app()->mainWindow->onAddTaskToBatch();
    EXPECT_EQ(batch()->nrTasks(), 2);
    EXPECT_TRUE(batch()->isVisible());
}

TEST_F(BatchHandOver, CopyBackReopensTheActiveSegmentsFiles)
{
    const std::string files[3] = {kxtask::clip("seg0.mkv", 0.4), kxtask::clip("seg1.mkv", 0.4),
                                  kxtask::clip("seg2.mkv", 0.4)};
    struct Case {
        const char* name;
        Any active;
        int segment;
    };
    // Only an integer picks the segment: 2 reopens files[2], while a missing entry and the text
    // "2" both fall back to segment 0.
    const Case cases[] = {{"active 2", Any(2), 2}, {"missing", Any(), 0}, {"not an int", Any("2"), 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The copied-back files are rows of the window's input panel: after the output lets go
        // of them, close them there.
        target()->clearStreams();
        app()->mainWindow->inputPanel()->closeAll(false);
        clearModel();
        KxTaskState task = kxtask::makeState({files[0], files[1], files[2]}, kxfix::path("copy_back.mpg"));
        if (k.active.isValid())
            task.set("#activeSegment", k.active);
        ASSERT_TRUE(copyBack(task));
        // The task names three files, but only the one of the active segment is opened.
        ASSERT_EQ(project()->inputFiles()->size(), 1);
        EXPECT_EQ(project()->inputFiles()->at(0)->filename().asString(), files[k.segment]);
        EXPECT_EQ(target()->filename().asString(), kxfix::path("copy_back.mpg"));
        EXPECT_GT(target()->nrLinkedStreams(nullptr, nullptr), 0);
        EXPECT_TRUE(script->records().isEmpty())
            << script->records().value(0).title.toStdString() << " / " << script->records().value(0).text.toStdString();
    }
}

TEST_F(BatchHandOver, ACopyBackWithAMissingInputSaysWhichAndLinksNothing)
{
    const std::string present = kxtask::clip("copy_present.mkv", 0.4);
    const std::string missing = kxfix::path("copy_missing.mkv");
    // Overwriting lets the test run again over a copy left from an earlier run.
    std::filesystem::copy_file(kxtask::clip("copy_src.mkv", 0.4), missing, std::filesystem::copy_options::overwrite_existing);
    // One segment reading two files: video from the first, audio from the second.
    KxTaskState task = kxtask::makeState({present}, kxfix::path("copy_missing.mpg"));
    // Makes sure that stream 1 is the audio stream, since the edit below changes streams[1] by its
    // position.
    AnyDict audio = task.stream_in(1);
    ASSERT_EQ(audio.get("type"), Any(KX_STREAM_AUDIO));
    {
        // The new file name is set in the innermost record, and then each level is put back into
        // the one above it: src, sources, rec, streams and last the task.
        AnyVector streams = task.get("streams").asVector();
        AnyDict rec = streams[1].asDict();
        AnyVector sources = rec.get("sources").asVector();
        AnyDict src = sources[0].asDict();
        src.set("file", Any(missing));
        sources[0] = src;
        rec.set("sources", sources);
        streams[1] = rec;
        task.set("streams", streams);
        // The file also gets a record in the task's file list, beside the one for the file that is
        // present.
        AnyVector fileRecords = task.get("files").asVector();
        fileRecords.append(AnyDict{{"filename", Any(missing)}, {"decoder", AnyDict{{"name", "avdec"}}}});
        task.set("files", fileRecords);
    }
    // Taken away only now, so the task names a file that is gone when the copy-back tries to open
    // it.
    std::filesystem::remove(missing);
    ASSERT_TRUE(copyBack(task));
    ASSERT_EQ(script->records().size(), 1);
    EXPECT_EQ(script->records()[0].kind, Kind::Critical);
    EXPECT_EQ(script->records()[0].title, QStringLiteral("Cannot restore batch job..."));
    EXPECT_TRUE(script->records()[0].text.contains(QString::fromStdString(missing)));
    // The video's file is present, yet it is not linked either: one missing input leaves the whole
    // task unlinked.
    EXPECT_EQ(target()->nrLinkedStreams(nullptr, nullptr), 0);
    // The output streams themselves are still restored, one of each type, just without sources.
    EXPECT_EQ(target()->nrStreams(KX_STREAM_VIDEO), 1);
    EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 1);
}

// "Copy to GUI" twice, the second while the first copy's file is still opening: each copy
// restores its own task from its own opens, one after the other, so the window ends with
// the second task linked to its file, and nothing is reported.
TEST_F(BatchHandOver, ASecondCopyBackWaitsForTheFirst)
{
    const std::string in1 = kxtask::clip("copy_first.mkv", 0.4);
    const std::string in2 = kxtask::clip("copy_second.mkv", 0.4, 176, 144);
    // Both tasks are handed over by address and the second is taken up later, so they have to stay
    // alive until the waits below are over.
    KxTaskState first = kxtask::makeState({in1}, kxfix::path("copy_first.mpg"));
    KxTaskState second = kxtask::makeState({in2}, kxfix::path("copy_second.mpg"));
    InputSelector* inputs = app()->mainWindow->inputPanel();
    inputs->closeAll(false);
    clearModel();
    std::vector<std::string> restored; // the output names the window took, in order
    // The signal may come several times for one copy, so a name is noted only when streams are
    // linked and it differs from the last one noted. Repeats of one task collapse to a single
    // entry, while a switch from first to second and back would leave three.
    const QMetaObject::Connection watch =
        QObject::connect(eventMapper(), &EventMapper::outputStreamsChanged, app()->mainWindow, [&restored] {
            const std::string name = target()->filename().asString();
            if (target()->nrLinkedStreams(nullptr, nullptr) > 0 && (restored.empty() || restored.back() != name))
                restored.push_back(name);
        });
    QSignalSpy last(inputs, &InputSelector::lastFileOpened);
    emit batch()->copyTaskToGui(&first);
    // The test means something only if the first copy is still under way here; otherwise the
    // second would have nothing to wait for.
    ASSERT_TRUE(inputs->isBusy()) << "the first copy's file opens in the background";
    emit batch()->copyTaskToGui(&second);
    // Each copy ends with its own lastFileOpened, and wait() returns after the first signal it
    // sees, so the loop goes on until both have come.
    while (last.count() < 2)
        ASSERT_TRUE(last.wait(60000)) << last.count() << " runs ended";
    ASSERT_TRUE(kxfix::waitForInputsIdle(inputs));
    // The lambda refers to the local vector and its context is the main window, which outlives
    // this test, so the connection must go before the function returns.
    QObject::disconnect(watch);

    EXPECT_TRUE(script->records().isEmpty())
        << script->records().value(0).title.toStdString() << " / " << script->records().value(0).text.toStdString();
    // The second copy adds its file after the first one's and does not close that.
    ASSERT_EQ(project()->inputFiles()->size(), 2);
    EXPECT_EQ(project()->inputFiles()->at(0)->filename().asString(), in1);
    EXPECT_EQ(project()->inputFiles()->at(1)->filename().asString(), in2);
    EXPECT_EQ(restored, (std::vector<std::string>{kxfix::path("copy_first.mpg"), kxfix::path("copy_second.mpg")}));
    EXPECT_EQ(target()->filename().asString(), kxfix::path("copy_second.mpg"));
    ASSERT_EQ(target()->nrLinkedStreams(nullptr, nullptr), 2);
    // Both streams must read the second file; a link left from the first copy would show in1 here.
    for (OutputStream* os : *target()->streams())
        EXPECT_EQ(os->source(0)->file()->root()->filename().asString(), in2);
    target()->clearStreams();
    inputs->closeAll(false);
}

TEST_F(BatchHandOver, ABatchRunLocksThePanels)
{
    setJob(kxtask::clip("hand_run.mkv", 0.6), kxfix::path("hand_run.mpg"));
    // Removes an output left by an earlier run, so the batch starts with no file of that name in
    // place.
    std::filesystem::remove(kxfix::path("hand_run.mpg"));
    app()->mainWindow->onAddTaskToBatch();
    ASSERT_EQ(batch()->nrTasks(), 1);
    Ui::transcoderClass* ui = app()->mainWindow->form();
    // Connected before the start, because the first toggle is sent within onStart(); the second
    // one marks the end of the run.
    QSignalSpy toggles(batch(), &BatchEdit::transcodeToggle);
    batch()->onStart();
    ASSERT_EQ(toggles.count(), 1);
    const QList<QWidget*> panels{app()->mainWindow->inputPanel(), app()->mainWindow->outputPage(), app()->mainWindow->previewPanel(),
                                 app()->mainWindow->processPanel()};
    for (QWidget* w : panels)
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    for (QAction* a : {ui->actionBatch, ui->actionOpenBatch, ui->actionSaveBatch, ui->actionScreenshot})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggles.count() == 2; }, 60000));
    for (QWidget* w : panels)
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    // The screenshot action is left out here: the test requires it to be locked during the run but
    // says nothing about it afterwards.
    for (QAction* a : {ui->actionBatch, ui->actionOpenBatch, ui->actionSaveBatch})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    EXPECT_FALSE(batch()->overwriteAll);
}

TEST_F(BatchHandOver, AWatchFolderNeedsAnOutputStream)
{
    clearModel();
    // No folder path is scripted, as the refusal is the only prompt expected and no watch dialog
    // may be made.
    app()->mainWindow->onOpenWatchFolder();
    ASSERT_EQ(script->records().size(), 1);
    EXPECT_EQ(script->records()[0].title, QStringLiteral("Can not start watching folder"));
    EXPECT_EQ(script->records()[0].text, QStringLiteral("Please add at least one video or audio stream to output"));
    EXPECT_TRUE(app()->mainWindow->findChildren<WatchDialog*>().isEmpty());
}

// Two watch windows with their own templates; closing the main window asks once: No keeps
// everything (and stores no geometry), Yes destroys both, the last opened first.
TEST_F(BatchHandOver, WatchWindowsKeepTheirTemplatesAndAreConfirmedAtExit)
{
    const QString folders[2] = {QString::fromStdString(kxtask::freshDir("watch_one")),
                                QString::fromStdString(kxtask::freshDir("watch_two"))};
    const std::string names[2] = {kxfix::path("watch_one.mpg"), kxfix::path("watch_two.mpg")};
    // The second pass replaces the project's job while the first dialog is already open, so that
    // dialog can pass the check below only if its template no longer follows the project.
    for (int i = 0; i < 2; ++i) {
        setJob(kxtask::clip("watch.mkv", 0.4), names[i]);
        // The scripted answer to the folder question that onOpenWatchFolder() asks.
        script->pushPath(folders[i]);
        app()->mainWindow->onOpenWatchFolder();
    }
    QList<WatchDialog*> dialogs = app()->mainWindow->findChildren<WatchDialog*>();
    ASSERT_EQ(dialogs.size(), 2);
    std::vector<QString> destroyed;
    for (WatchDialog* d : dialogs) {
        // The expected name is looked up by the dialog's folder, so the check does not depend on
        // the order in which findChildren() lists the dialogs.
        EXPECT_EQ(KxTaskState(d->taskTemplate()).outputFilename().asString(),
                  names[d->folder() == folders[0] ? 0 : 1]);
        // The folder is captured now, because destroyed() is sent from the QObject destructor,
        // when the WatchDialog part is already gone and folder() can no longer be called.
        QObject::connect(d, &QObject::destroyed, [&destroyed, f = d->folder()] { destroyed.push_back(f); });
    }
    EXPECT_EQ(appSettings()->value(QStringLiteral("files/watchFolder")).toString(), folders[1]);
    // Both watch: their folders are empty, so each waits for files.
    for (WatchDialog* d : dialogs) {
        ASSERT_EQ(d->processor()->start(), 0) << d->folder().toStdString();
        ASSERT_EQ(d->processor()->state(), FolderProcessor::Waiting);
    }

    // An earlier close may have stored this key; with it removed, the check after the refused
    // close speaks for that close alone.
    appSettings()->remove(QStringLiteral("mainWindow/size"));
    // Clears the records from opening the folders, so that the exit question is the only one
    // counted.
    script->clear();
    script->pushButton(QMessageBox::No);
    app()->mainWindow->show();
    EXPECT_FALSE(app()->mainWindow->close());
    ASSERT_EQ(script->records().size(), 1);
    EXPECT_EQ(script->records()[0].title, QStringLiteral("Confirm exit"));
    EXPECT_EQ(script->records()[0].text,
              QStringLiteral("Are you sure that you want to exit, there are still watch folders active?"));
    EXPECT_EQ(app()->mainWindow->findChildren<WatchDialog*>().size(), 2);
    // No keeps the windows and their watching.
    for (WatchDialog* d : dialogs) {
        // The pointers taken before the close are still used here, which holds only because No
        // destroys no dialog.
        ASSERT_NE(d->processor(), nullptr);
        EXPECT_EQ(d->processor()->state(), FolderProcessor::Waiting) << d->folder().toStdString();
    }
    EXPECT_FALSE(appSettings()->contains(QStringLiteral("mainWindow/size")));

    script->pushButton(QMessageBox::Yes);
    // Closing does not destroy the main window object, which is asked for its children below and
    // used again in TearDown.
    EXPECT_TRUE(app()->mainWindow->close());
    // Opened as one, two and destroyed as two, one.
    EXPECT_EQ(destroyed, (std::vector<QString>{folders[1], folders[0]}));
    EXPECT_TRUE(app()->mainWindow->findChildren<WatchDialog*>().isEmpty());
}

} // namespace
