// The main window's project, capture and export actions: the menu entries reach their
// roads, the window listens for captures from its first show under the number it passes
// to the capture program, and a capture arrives in the window's input panel.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

#include "capturehandoffserver.h"
#include "capturelaunch.h"
#include "encode.h"
#include "halvexapp/appsettings.h"
#include "halvexapp/eventmapper.h"
#include "halvexapp/halvexapp.h"
#include "inputselector.h"
#include "kx_app_fixtures.h"
#include "kx_media_fixtures.h"
#include "kx_preset_fixtures.h"
#include "kx_project_fixtures.h"
#include "kxhandoff/handoff.h"
#include "kxplugcore/decodepipe.h"
#include "kxprompt.h"
#include "process/process.h"
#include "project/inputfile.h"
#include "project/project.h"
#include "projectfiles.h"
#include "statusbar.h"
#include "transcodermain.h"
#include "ui_transcodermain.h"
#include "kx_input_wait.h"

namespace {

// Drives one TranscoderMain, reached through env->main, by triggering its menu actions or calling
// it directly. The outcome is then read from the shared project, the input panel, the window title
// and the prompts recorded by KxPrompt::Script. The window and project() outlive a single test, so
// TearDown closes the inputs and clears the target's streams before the next one starts. Work that
// finishes later is awaited with a QSignalSpy, which has to be created before the action that sets
// it off.
class Environment : public kxfix::AppEnvironment<TranscoderMain> {
public:
    void prepare() override { kxfix::registerModelMetaTypes(); }
    bool testsTheWindow() const override { return true; }
};

// googletest takes ownership of the environment and deletes it, so this pointer is only for
// access. Registration happens during static initialisation, before the tests run.
Environment* const env = static_cast<Environment*>(::testing::AddGlobalTestEnvironment(new Environment));

// The signal may already have fired inside the triggering call. wait() counts only new emissions,
// so without the isEmpty() check such a case would sit out the full 120 s and fail.
bool arrived(QSignalSpy& spy)
{
    return !spy.isEmpty() || spy.wait(120000);
}

class WindowProjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        window()->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // Environment variables belong to the whole process and are inherited by programs started
        // later, so a script left set would reach a later test's capture.
        qunsetenv("KX_GRABHOST_DIALOG_SCRIPT");
        setCaptureProgramPath(QString());
        // Waits for the inputs to go idle before they are closed. EXPECT rather than ASSERT lets
        // the rest of the cleanup run even if the wait fails.
        EXPECT_TRUE(kxfix::waitForInputsIdle(inputs()));
        // Closed through the panel, which keeps its rows in step with the project.
        inputs()->closeAll(false);
        project()->target()->clearStreams();
    }
    static TranscoderMain* window() { return env->main; }
    static InputSelector* inputs() { return window()->inputPanel(); }
    static Ui::transcoderClass* ui() { return window()->form(); }
    // Names come in project order. Tests compare the whole list, so an extra, missing or reordered
    // input fails them.
    static std::vector<std::string> openNames()
    {
        std::vector<std::string> names;
        for (int i = 0; i < project()->inputFiles()->size(); ++i)
            names.push_back(project()->inputFiles()->at(i)->filename().asString());
        return names;
    }
    // googletest builds a new fixture object per test, so answers and records are not carried
    // over. Answers must be pushed before the action that asks for them.
    KxPrompt::Script script;
};

TEST_F(WindowProjects, ListensUnderTheNumberItPasses)
{
    // The process id serves twice: it selects the socket path the server listens on and is the
    // -hwnd argument in the message below.
    const qint32 n = static_cast<qint32>(QCoreApplication::applicationPid());
    EXPECT_EQ(window()->handoffServer()->socketPath(), QString::fromStdString(kxhandoff::socketPath(n)));
    struct stat st {};
    ASSERT_EQ(::stat(kxhandoff::socketFolder().c_str(), &st), 0);
    // The mask drops the file type bits of st_mode. 0700 leaves the folder open to its owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // With an empty path the program is looked for beside the running executable, as the expected
    // text shows. The test needs the start to fail there.
    setCaptureProgramPath(QString());
    ui()->actionStartCapture->trigger();
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records().at(0).title, "Failed to execute capture application");
    EXPECT_EQ(script.records().at(0).text,
              "Failed to start " + QCoreApplication::applicationDirPath() + "/kxhvxcapture -hwnd " + QString::number(n));
}

TEST_F(WindowProjects, CaptureArrivesInTheWindow)
{
    const std::string folder = kxfix::path("window_capture");
    QDir().mkpath(QString::fromStdString(folder));
    setCaptureProgramPath((QString::fromUtf8(KX_TEST_BIN_DIR) + QStringLiteral("/kxhvxcapture")));
    qputenv("KX_GRABHOST_TESTSOURCE", "on");

    // Must be set before the trigger, since the child gets its environment when it starts. The
    // name "cap" with preset DVD comes back as cap.vob.
    qputenv("KX_GRABHOST_DIALOG_SCRIPT",
            QByteArray::fromStdString("video=0;audio=0;preset=DVD;folder=" + folder + ";name=cap;seconds=1"));
    QSignalSpy finished(inputs(), &InputSelector::openFinished);
    ui()->actionStartCapture->trigger();
    ASSERT_TRUE(arrived(finished));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    ASSERT_EQ(openNames(), std::vector<std::string>{folder + "/cap.vob"});
    EXPECT_EQ(project()->inputFiles()->at(0)->nrStreams(KX_STREAM_VIDEO), 1);
    EXPECT_EQ(project()->inputFiles()->at(0)->nrStreams(KX_STREAM_AUDIO), 1);

    qputenv("KX_GRABHOST_DIALOG_SCRIPT",
            QByteArray::fromStdString("video=0;audio=0;preset=None;folder=" + folder + ";name=raw;seconds=1"));
    // Without a preset the capture gives two files, raw.yuv and raw.wav, so the wait is for
    // lastFileOpened; the list check below needs both.
    QSignalSpy last(inputs(), &InputSelector::lastFileOpened);
    ui()->actionStartCapture->trigger();
    ASSERT_TRUE(arrived(last));
    EXPECT_TRUE(last.at(0).at(0).toBool());
    ASSERT_EQ(openNames(), (std::vector<std::string>{folder + "/cap.vob", folder + "/raw.yuv", folder + "/raw.wav"}));
    // Index 0 is still cap.vob from the first capture, so raw.yuv is at 1.
    KxDecodePipe* raw = project()->inputFiles()->at(1)->decodePipe();
    EXPECT_STREQ(raw->name(), "rawdec");
    // Raw YUV has no header to read a size or rate from, so these values show that the capture's
    // format reached the decoder.
    EXPECT_EQ(raw->videoParam(0, "width").asInt(), 320);
    EXPECT_EQ(raw->videoParam(0, "height").asInt(), 240);
    EXPECT_DOUBLE_EQ(raw->getParam("framerate").asDouble(), 25.0);
}

// The preset form without "-transcode": the input opens, the named container's presets
// are offered, and nothing else happens: no preset, no link, no output name, no transcode.
TEST_F(WindowProjects, APresetStartWithoutTranscodeOnlyOpensTheInput)
{
    kxfix::loadPluginsAndPresets();
    const std::string container = kxfix::path("window_presets.kps");
    KxUserPresets presets;
    presets.append(kxfix::userPreset("Name", nullptr, kxfix::kMpeg1PresetProfile));
    ASSERT_EQ(presets.save(Any(container)), 0);
    kxfix::sourcelessOutput("mpegpsmux", 1, 1);
    // Read after the output is set up, so the later comparison sees only changes made by
    // preparePresetRun.
    const std::string presetBefore = project()->target()->preset()->name();
    const std::string output = kxfix::path("window_preset_out.mpg");

    QSignalSpy opened(inputs(), &InputSelector::openFinished);
    // The preset name is passed inside single quotes, while the container stores it as plain Name.
    window()->preparePresetRun(QString::fromStdString(container), QStringLiteral("'Name'"),
                               QString::fromStdString(kxfix::mp4()), QString::fromStdString(output));
    ASSERT_TRUE(arrived(opened));
    EXPECT_TRUE(opened.at(0).at(0).toBool());
    EXPECT_EQ(openNames(), std::vector<std::string>{kxfix::mp4()});
    EXPECT_EQ(window()->outputPage()->customPresetFile(), QString::fromStdString(container));
    EXPECT_EQ(project()->target()->preset()->name(), presetBefore);
    EXPECT_EQ(project()->target()->nrLinkedStreams(nullptr, nullptr), 0);
    EXPECT_NE(project()->target()->filename().asString(), output);
    EXPECT_FALSE(window()->processPanel()->isTranscoding());
    EXPECT_TRUE(script.records().isEmpty()) << script.records().value(0).title.toStdString();
    EXPECT_EQ(window()->commandLineResult(), 0);
}

TEST_F(WindowProjects, ActionsReachTheProjectRoads)
{
    const QString dir = QString::fromStdString(kxfix::path("window_projects"));
    QDir().mkpath(dir);
    // The project is shared with the other tests, so the state is reset before saving.
    project()->setState(ProjectNone);
    kxfix::sourcelessOutput("mpegpsmux", 1, 1);
    // The path has no extension; the recent list below shows it saved as w.kpj.
    script.pushPath(dir + "/w");
    ui()->actionSaveProjectAs->trigger();
    EXPECT_EQ(window()->windowTitle(), "w - Corvanta Halvex");
    EXPECT_EQ(window()->recentProjectList().value(0), dir + "/w.kpj");
    EXPECT_TRUE(ui()->actionCloseProject->isEnabled());

    // A change marks the title; the recent list opens without a question.
    window()->markProjectChanged();
    EXPECT_EQ(window()->windowTitle(), "w* - Corvanta Halvex");
    QSignalSpy done(window()->projectFiles(), &ProjectFiles::projectLoadFinished);
    // value(0) gives a null pointer for an empty menu, so the assertion fails cleanly where at(0)
    // would be out of range.
    QAction* first = ui()->menuRecentProjects->actions().value(0);
    ASSERT_NE(first, nullptr);
    first->trigger();
    ASSERT_TRUE(arrived(done));
    EXPECT_EQ(window()->windowTitle(), "w - Corvanta Halvex");
    EXPECT_EQ(project()->state(), ProjectSaved);
    // Only the save chooser: the recent list asks nothing.
    ASSERT_EQ(script.records().size(), 1) << script.records().last().title.toStdString() << " / "
                                          << script.records().last().text.toStdString();

    // Queued beforehand to answer the question asked on closing.
    script.pushButton(QMessageBox::Yes);
    ui()->actionCloseProject->trigger();
    EXPECT_EQ(window()->windowTitle(), "Corvanta Halvex");
    EXPECT_FALSE(ui()->actionCloseProject->isEnabled());

    // "Target Settings" with nothing exportable says so.
    script.clear();
    ui()->actionExportTargetSettings->trigger();
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records().at(0).title, "Cannot export settings");
    script.clear();
    // Raises the hub's signal directly instead of going through the menu action. The records were
    // cleared just before, so the count covers this call alone.
    emit eventMapper()->exportOutputSettings(false, nullptr);
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records().at(0).text, "Multiplexer does not support export of settings structure.");
}

} // namespace
