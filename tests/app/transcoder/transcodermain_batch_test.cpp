// The main window's hand-over to the batch window and to watch folders, offscreen with
// scripted prompts: adding the current job and refusing incomplete ones, the batch window
// shown when a task is added, the panels locked during a run, and watch folders started
// and confirmed at exit.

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
#include "batchedit/watchdialog.h"
#include "encode.h"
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

namespace {

using KxPrompt::Kind;

TranscoderMain* mainWindow() { return app()->mainWindow; }

class BatchHandOver : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxfix::registerModelMetaTypes();
        clearModel();
        script = std::make_unique<KxPrompt::Script>();
        batch()->tree()->clearAll();
        batch()->hide();
    }
    void TearDown() override
    {
        batch()->tree()->clearAll();
        batch()->hide();
        script.reset();
        clearModel();
    }
    static BatchEdit* batch() { return mainWindow()->batchEdit(); }
    static OutputFile* target() { return project()->target(); }
    static void clearModel()
    {
        target()->clearStreams();
        project()->inputFiles()->clearAll();
    }
    // Video and audio of `input` into an MPEG-1 program stream named `output`.
    static void setJob(const std::string& input, const std::string& output)
    {
        clearModel();
        InputFile* f = kxfix::openIntoProject(input);
        ASSERT_NE(f, nullptr) << input;
        ASSERT_EQ(target()->setBuiltinPreset(kxtask::kMpeg1Profile, -1), 0);
        ASSERT_EQ(target()->stream(1, 0)->setSource(f->stream(1, 0)), 0);
        ASSERT_EQ(target()->stream(2, 0)->setSource(f->stream(2, 0)), 0);
        ASSERT_EQ(target()->setFilename(Any(output)), 0);
    }
    std::unique_ptr<KxPrompt::Script> script;
};

TEST_F(BatchHandOver, IncompleteJobsAreRefused)
{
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
        script->clear();
        if (k.linked) {
            setJob(kxtask::clip("hand_refuse.mkv", 0.4), kxfix::path("refuse.mpg"));
        } else {
            clearModel();
            kxfix::sourcelessOutput("mpegpsmux", 1, 1);
        }
        ASSERT_EQ(target()->setFilename(Any(std::string(k.output))), 0);
        mainWindow()->onAddTaskToBatch();
        ASSERT_EQ(script->records().size(), 1);
        EXPECT_EQ(script->records()[0].kind, Kind::Warning);
        EXPECT_EQ(script->records()[0].title, QStringLiteral("Error"));
        EXPECT_EQ(script->records()[0].text, QString::fromLatin1(k.text));
        EXPECT_EQ(batch()->nrTasks(), 0);
    }
}

TEST_F(BatchHandOver, AddingATaskShowsTheHiddenBatchWindow)
{
    setJob(kxtask::clip("hand_add.mkv", 0.4), kxfix::path("hand_add.mpg"));
    ASSERT_FALSE(batch()->isVisible());
    mainWindow()->onAddTaskToBatch();
    EXPECT_EQ(batch()->nrTasks(), 1);
    EXPECT_TRUE(batch()->isVisible());
    ASSERT_EQ(target()->setFilename(Any(kxfix::path("hand_add2.mpg"))), 0);
    mainWindow()->onAddTaskToBatch();
    EXPECT_EQ(batch()->nrTasks(), 2);
    EXPECT_TRUE(batch()->isVisible());
}

TEST_F(BatchHandOver, ABatchRunLocksThePanels)
{
    setJob(kxtask::clip("hand_run.mkv", 0.6), kxfix::path("hand_run.mpg"));
    std::filesystem::remove(kxfix::path("hand_run.mpg"));
    mainWindow()->onAddTaskToBatch();
    ASSERT_EQ(batch()->nrTasks(), 1);
    Ui::transcoderClass* ui = mainWindow()->form();
    QSignalSpy toggles(batch(), &BatchEdit::transcodeToggle);
    batch()->onStart();
    ASSERT_EQ(toggles.count(), 1);
    const QList<QWidget*> panels{mainWindow()->inputPanel(), mainWindow()->outputPage(), mainWindow()->previewPanel(),
                                 mainWindow()->processPanel()};
    for (QWidget* w : panels)
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    for (QAction* a : {ui->actionBatch, ui->actionOpenBatch, ui->actionSaveBatch, ui->actionScreenshot})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggles.count() == 2; }, 60000));
    for (QWidget* w : panels)
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    for (QAction* a : {ui->actionBatch, ui->actionOpenBatch, ui->actionSaveBatch})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    EXPECT_FALSE(batch()->overwriteAll);
}

TEST_F(BatchHandOver, AWatchFolderNeedsAnOutputStream)
{
    clearModel();
    mainWindow()->onOpenWatchFolder();
    ASSERT_EQ(script->records().size(), 1);
    EXPECT_EQ(script->records()[0].title, QStringLiteral("Can not start watching folder"));
    EXPECT_EQ(script->records()[0].text, QStringLiteral("Please add at least one video or audio stream to output"));
    EXPECT_TRUE(mainWindow()->findChildren<WatchDialog*>().isEmpty());
}

// Two watch windows with their own templates; closing the main window asks once: No keeps
// everything (and stores no geometry), Yes destroys both, the last opened first.
TEST_F(BatchHandOver, WatchWindowsKeepTheirTemplatesAndAreConfirmedAtExit)
{
    const QString folders[2] = {QString::fromStdString(kxtask::freshDir("watch_one")),
                                QString::fromStdString(kxtask::freshDir("watch_two"))};
    const std::string names[2] = {kxfix::path("watch_one.mpg"), kxfix::path("watch_two.mpg")};
    for (int i = 0; i < 2; ++i) {
        setJob(kxtask::clip("watch.mkv", 0.4), names[i]);
        script->pushPath(folders[i]);
        mainWindow()->onOpenWatchFolder();
    }
    QList<WatchDialog*> dialogs = mainWindow()->findChildren<WatchDialog*>();
    ASSERT_EQ(dialogs.size(), 2);
    std::vector<QString> destroyed;
    for (WatchDialog* d : dialogs) {
        EXPECT_EQ(KxTaskState(d->taskTemplate()).outputFilename().asString(),
                  names[d->folder() == folders[0] ? 0 : 1]);
        QObject::connect(d, &QObject::destroyed, [&destroyed, f = d->folder()] { destroyed.push_back(f); });
    }
    EXPECT_EQ(appSettings()->value(QStringLiteral("files/watchFolder")).toString(), folders[1]);

    appSettings()->remove(QStringLiteral("mainWindow/size"));
    script->clear();
    script->pushButton(QMessageBox::No);
    mainWindow()->show();
    EXPECT_FALSE(mainWindow()->close());
    ASSERT_EQ(script->records().size(), 1);
    EXPECT_EQ(script->records()[0].title, QStringLiteral("Confirm exit"));
    EXPECT_EQ(script->records()[0].text,
              QStringLiteral("Are you sure that you want to exit, there are still watch folders active?"));
    EXPECT_EQ(mainWindow()->findChildren<WatchDialog*>().size(), 2);
    EXPECT_FALSE(appSettings()->contains(QStringLiteral("mainWindow/size")));

    script->pushButton(QMessageBox::Yes);
    EXPECT_TRUE(mainWindow()->close());
    EXPECT_EQ(destroyed, (std::vector<QString>{folders[1], folders[0]}));
    EXPECT_TRUE(mainWindow()->findChildren<WatchDialog*>().isEmpty());
}

}  // namespace
