// Project files through the input panel and the output page: save and reopen, the load
// chain (also when each open reports before restoreFile returns), refusals, presets kept
// in a project, and the discard questions. Clips are made at test time.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "encode.h"
#include "halvexapp/appsettings.h"
#include "halvexapp/eventmapper.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "inputselector.h"
#include "kx_app_fixtures.h"
#include "kx_filter_fixtures.h"
#include "kx_media_fixtures.h"
#include "kx_preset_fixtures.h"
#include "kx_project_fixtures.h"
#include "kx_qt_print.h"
#include "kx_task_fixtures.h"
#include "kx_transcode_wait.h"
#include "kxplugcore/presets.h"
#include "kxprompt.h"
#include "kxutil/kxutf.h"
#include "outputstreamsbox.h"
#include "outputtree.h"
#include "presetmenu.h"
#include "process.h"
#include "qfilenameedit.h"
#include "project/project.h"
#include "projectfiles.h"
#include "statusbar.h"
#include "transcoder/transcodermain.h"
#include "ui_encode.h"

namespace {

class Environment : public kxfix::AppEnvironment<TranscoderMain> {
public:
    void prepare() override
    {
        kxfix::registerModelMetaTypes();
        // The engine plug-ins came before the window; the presets are checked again, as
        // the program's later refreshes do, under the built window.
        kxPresetMgr()->refresh();
        QDir().mkpath(KxHalvexApp::userSettingsDir());
    }
    // The project roads run through the window's own panels and their hub wiring.
    bool testsTheWindow() const override { return true; }
};

Environment* const env = static_cast<Environment*>(::testing::AddGlobalTestEnvironment(new Environment));

std::string clipA()
{
    return kxfix::make("a.mpg", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=1", "-map", "0:v", "-map", "1:a",
                                 "-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"});
}

// Another size and rate, and its sound starts late.
std::string clipB()
{
    return kxfix::make("b.mpg", {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=30:duration=1", "-f", "lavfi", "-i",
                                 "sine=frequency=880:sample_rate=44100:duration=1", "-map", "0:v", "-map", "1:a",
                                 "-af", "adelay=200", "-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"});
}

QString statusText()
{
    return env->main->mainStatusBar()->text();
}

struct Box {
    QString title;
    QString text;
};

class ProjectFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        inputs = env->main->inputPanel();
        page = env->main->outputPage();
        files = env->main->projectFiles();
        host = env->main;
        clearModel();
        for (const char* key : {"files/lastProjectFile", "files/recentProjects", "path/batch"})
            appSettings()->remove(QString::fromLatin1(key));
        script = std::make_unique<KxPrompt::Script>();
        // Closing files that the output uses is confirmed.
        script->setFallback([](const KxPrompt::Request& r) {
            KxPrompt::Answer a = KxPrompt::defaultAnswer(r);
            if (r.kind == KxPrompt::Kind::Dialog)
                a.result = QMessageBox::Yes;
            return a;
        });
        // No save or load in this run yet, as after a start.
        project()->setState(ProjectNone);
        files->onCloseProject();
        waitIdle();
        script->clear();
        dir = QString::fromStdString(kxfix::tempDir()) + "/projects";
        QDir().mkpath(dir);
    }
    void TearDown() override
    {
        if (HasFailure())
            for (const auto& r : script->records())
                std::cerr << "box: " << KxPrompt::kindName(r.kind) << " | " << r.title.toStdString() << " | "
                          << r.text.toStdString() << "\n";
        waitIdle();
        clearModel();
        script.reset();
        app()->userPresets()->clear();
    }
    // Closed through the window's panel, which keeps its rows in step with the project.
    void clearModel()
    {
        waitIdle();
        inputs->closeAll(false);
        project()->target()->clearStreams();
        project()->selection() = StreamSelection();
    }
    QStringList recentProjects() const { return env->main->recentProjectList(); }
    void waitIdle()
    {
        for (int i = 0; i < 6000 && (inputs->isBusy() || inputs->pendingRequests() > 0); ++i)
            QTest::qWait(5);
    }
    void waitLoad(QSignalSpy& done)
    {
        ASSERT_TRUE(!done.isEmpty() || done.wait(60000));
        waitIdle();
    }
    // Opens the clips in the panel and waits for the end of the run.
    void open(const std::vector<std::string>& paths)
    {
        AnyVector entries;
        for (const std::string& p : paths)
            entries.push_back(Any(p));
        QSignalSpy last(inputs, &InputSelector::lastFileOpened);
        inputs->openFiles(entries, 0);
        ASSERT_TRUE(!last.isEmpty() || last.wait(60000));
        ASSERT_TRUE(last.at(0).at(0).toBool());
        waitIdle();
    }
    OutputTree* tree() const { return page->streamsBox()->tree(); }
    QString outputField() const { return page->form()->outputFile->filename(); }
    void chooseBuiltin(int profile)
    {
        PresetMenu* menu = page->presetMenu();
        for (int i = 0; i < menu->count(); ++i) {
            KxPreset* p = menu->presetAt(i);
            if (!p->isCustom() && p->profile() == profile) {
                menu->setCurrent(i);
                emit menu->presetSelected(p);
                return;
            }
        }
        FAIL() << "no built-in preset of profile " << profile;
    }
    QString saveAs(const QString& name)
    {
        script->pushPath(dir + "/" + name);
        files->onSaveProjectAs();
        return dir + "/" + name;
    }
    // Reads the project from a file through the menu's road.
    void openFile(const QString& path)
    {
        QSignalSpy done(files, &ProjectFiles::projectLoadFinished);
        files->openProject(path);
        waitLoad(done);
    }
    QList<Box> boxes() const
    {
        QList<Box> list;
        for (const auto& r : script->records())
            if (r.kind != KxPrompt::Kind::OpenFile && r.kind != KxPrompt::Kind::SaveFile &&
                r.kind != KxPrompt::Kind::Dialog)
                list.append({r.title, r.text});
        return list;
    }
    QStringList boxTitles() const
    {
        QStringList t;
        for (const Box& b : boxes())
            t << b.title;
        return t;
    }
    static QString writeDict(const QString& path, const AnyDict& dict, const char* root)
    {
        EXPECT_EQ(storeXmlDict(path, dict, root), 0);
        return path;
    }
    static AnyDict readDict(const QString& path, QString* root = nullptr)
    {
        AnyDict d;
        Any r;
        EXPECT_EQ(restoreXmlDict(path, d, r), 0) << path.toStdString();
        if (root)
            *root = anyToQString(r);
        return d;
    }
    static AnyDict inputRecord(const std::string& file)
    {
        return AnyDict{{"filename", Any(file)}};
    }
    // A target as one writes it by hand: an MPEG-2 program stream of the first video and
    // audio stream of `input`, into `output`, without the task's file records.
    static AnyDict handTask(const std::string& input, const QString& output)
    {
        auto stream = [](int type, const char* encoder) {
            return Any(AnyDict{{"type", Any(type)}, {"encoder", Any(AnyDict{{"name", Any(encoder)}})}});
        };
        auto source = [&input](int type) {
            return Any(AnyDict{{"type", Any(type)},
                               {"sources", AnyVector{Any(AnyDict{{"file", Any(input)}, {"stream", Any::pair(type, 0)}})}}});
        };
        return AnyDict{{"__class__", Any("TranscodeTask")},
                       {"filename", qStringToAny(output)},
                       {"encoder", Any(AnyDict{{"name", Any("encpipe")},
                                               {"muxer", Any(AnyDict{{"name", Any("mpegpsmux")}})},
                                               {"streams", AnyVector{stream(KX_STREAM_VIDEO, "mpegvenc"),
                                                                     stream(KX_STREAM_AUDIO, "mpegaenc")}}})},
                       {"streams", AnyVector{source(KX_STREAM_VIDEO), source(KX_STREAM_AUDIO)}}};
    }
    // A two-clip project: video from A (with a filter), audio from B, a user preset.
    void buildProject()
    {
        open({clipA(), clipB()});
        ASSERT_EQ(project()->inputFiles()->size(), 2);
        chooseBuiltin(kxfix::kMpeg1PresetProfile);
        InputFile* a = project()->inputFiles()->at(0);
        InputFile* b = project()->inputFiles()->at(1);
        tree()->addStream(a->stream(KX_STREAM_VIDEO, 0));
        tree()->addStream(b->stream(KX_STREAM_AUDIO, 0));
        ASSERT_EQ(project()->target()->nrStreams(), 2);
        InputStream* v = project()->target()->streamAt(0)->sources().at(0);
        ASSERT_NE(v, nullptr);
        v->setFilters(AnyDict{{"cropper", Any(kxfix::filterState("cropper"))}});
        KxPreset mine = kxfix::userPreset("mine", nullptr, kxfix::kMpeg1PresetProfile);
        ASSERT_EQ(page->addUserPreset(mine), 0);
        project()->target()->switchToUser(mine);
    }

    std::unique_ptr<KxPrompt::Script> script;
    QWidget* host = nullptr;
    InputSelector* inputs = nullptr;
    Encode* page = nullptr;
    ProjectFiles* files = nullptr;
    QString dir;
};

TEST_F(ProjectFilesTest, SaveCloseAndReopen)
{
    buildProject();
    const QString path = saveAs("movie");
    const QString kpj = path + ".kpj";
    QString root;
    const AnyDict saved = readDict(kpj, &root);
    EXPECT_EQ(root, "HalvexProject");
    EXPECT_EQ(statusText(), "Saved project " + kpj + ".");
    EXPECT_EQ(host->windowTitle(), "movie - Corvanta Halvex");
    EXPECT_EQ(project()->state(), ProjectSaved);
    EXPECT_EQ(appSettings()->value("files/lastProjectFile").toString(), kpj);
    EXPECT_EQ(recentProjects().value(0), kpj);

    files->onCloseProject();
    EXPECT_EQ(host->windowTitle(), "Corvanta Halvex");
    EXPECT_EQ(project()->state(), ProjectNone);
    waitIdle();
    EXPECT_EQ(project()->inputFiles()->size(), 0);

    appSettings()->remove("path/batch");
    QSignalSpy openStarted(inputs, &InputSelector::openStarted);
    openFile(kpj);
    EXPECT_TRUE(boxes().isEmpty()) << boxTitles().join(", ").toStdString();
    EXPECT_EQ(openStarted.count(), 2);
    ASSERT_EQ(project()->inputFiles()->size(), 2);
    EXPECT_EQ(inputs->fileCount(), 2);
    EXPECT_EQ(statusText(), "Opened project " + kpj + ".");
    EXPECT_EQ(host->windowTitle(), "movie - Corvanta Halvex");
    EXPECT_EQ(project()->state(), ProjectSaved);
    EXPECT_EQ(appSettings()->value("path/batch").toString(), dir);
    OutputFile* target = project()->target();
    ASSERT_EQ(target->nrStreams(), 2);
    EXPECT_EQ(target->preset()->name(), "mine");
    const InputStream* v = target->streamAt(0)->sources().at(0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->file()->filename().asString(), clipA());
    EXPECT_FALSE(v->filters().findFilter("cropper").empty());
    const InputStream* a = target->streamAt(1)->sources().at(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->file()->filename().asString(), clipB());

    AnyDict again;
    project()->save(again);
    EXPECT_EQ(again, saved);

    // A second save goes to the same file without a question.
    files->onSaveProject();
    EXPECT_EQ(readDict(kpj), saved);
}

// After a project save the output name stands for the input it was made from: closing
// that input keeps it, and the next other input linked takes the name with it, so the run
// writes beside that input without asking to overwrite the first one's output. A name the
// user typed stays whatever feeds the output.
TEST_F(ProjectFilesTest, AfterASaveTheOutputNameFollowsTheNextInputUnlessTyped)
{
    // As in a window just started, whatever the cases before left on the page.
    page->enableOutNameChange(true);
    open({clipA()});
    chooseBuiltin(kxfix::kMpeg1PresetProfile);
    tree()->addStreamsFromFile(project()->inputFiles()->at(0));
    const QString fromA = QFileInfo(QString::fromStdString(clipA())).absolutePath() + "/a_out.mpg";
    const QString fromB = QFileInfo(QString::fromStdString(clipB())).absolutePath() + "/b_out.mpg";
    ASSERT_EQ(outputField(), fromA);
    saveAs("names.kpj");
    inputs->closeAll(false);
    waitIdle();
    EXPECT_EQ(outputField(), fromA) << "no input: the name stands";

    open({clipB()});
    tree()->addStreamsFromFile(project()->inputFiles()->at(0));
    EXPECT_EQ(outputField(), fromB);
    EXPECT_EQ(anyToQString(project()->target()->filename()), fromB);

    // The run writes B's output and asks nothing; A's earlier output stays as it was.
    QFile::remove(fromB);
    {
        QFile earlier(fromA);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
        earlier.write("earlier output");
    }
    script->clear();
    Process* process = env->main->processPanel();
    QSignalSpy toggles(process, &Process::transcodeToggle);
    process->onTranscodeToggle();
    EXPECT_FALSE(boxTitles().contains("File exists")) << boxTitles().join(", ").toStdString();
    ASSERT_TRUE(process->isTranscoding());
    ASSERT_TRUE(kxfix::waitForTranscodeEnd(toggles));
    EXPECT_EQ(kxfix::probe(fromB.toStdString(), "v:0", "stream=width"), "352");
    EXPECT_EQ(kxfix::contents(fromA.toStdString()), "earlier output");
    QFile::remove(fromA);

    // A name typed into the field (a click, the base name replaced, Return) stays through
    // a save, a close and another input.
    struct Hidden {
        QWidget* w;
        ~Hidden() { w->hide(); }
    } hiddenAfter{host};
    host->show();
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host));
    QFilenameEdit* field = page->form()->outputFile;
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("typed_name"));
    QTest::keyClick(field, Qt::Key_Return);
    const QString typed = QFileInfo(fromB).absolutePath() + "/typed_name.mpg";
    EXPECT_EQ(outputField(), typed);
    EXPECT_EQ(anyToQString(project()->target()->filename()), typed);
    files->onSaveProject();
    inputs->closeAll(false);
    waitIdle();
    open({clipA()});
    tree()->addStreamsFromFile(project()->inputFiles()->at(0));
    EXPECT_EQ(outputField(), typed);
    EXPECT_EQ(anyToQString(project()->target()->filename()), typed);
}

// A loaded project's output name stands for its input in the same way; one the user gave
// (not the name the page makes from that input) stays when another input is linked.
TEST_F(ProjectFilesTest, AfterALoadTheOutputNameFollowsTheNextInputUnlessItWasTheUsers)
{
    const QString fromA = QFileInfo(QString::fromStdString(clipA())).absolutePath() + "/a_out.mpg";
    const QString fromB = QFileInfo(QString::fromStdString(clipB())).absolutePath() + "/b_out.mpg";
    const QString own = dir + "/own_name.mpg";
    const struct {
        const char* name;
        QString saved;    // the name in the project
        QString relinked; // after the input is closed and B linked
    } cases[] = {
        {"made from the input", fromA, fromB},
        {"the user's own", own, own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearModel();
        page->enableOutNameChange(true);
        open({clipA()});
        chooseBuiltin(kxfix::kMpeg1PresetProfile);
        tree()->addStreamsFromFile(project()->inputFiles()->at(0));
        ASSERT_EQ(outputField(), fromA);
        if (c.saved != fromA)
            page->setFilename(c.saved);
        const QString kpj = saveAs("loaded_name.kpj");
        files->onCloseProject();
        waitIdle();

        openFile(kpj);
        ASSERT_EQ(outputField(), c.saved);
        inputs->closeAll(false);
        waitIdle();
        EXPECT_EQ(outputField(), c.saved);
        open({clipB()});
        tree()->addStreamsFromFile(project()->inputFiles()->at(0));
        EXPECT_EQ(outputField(), c.relinked);
        EXPECT_EQ(anyToQString(project()->target()->filename()), c.relinked);
    }
}

TEST_F(ProjectFilesTest, SaveAsNames)
{
    struct Case {
        QString typed;
        QString written; // empty: nothing written
    };
    const Case cases[] = {{"movie", "movie.kpj"}, {"movie.KPJ", "movie.KPJ.kpj"}, {"x.kpj", "x.kpj"}};
    for (const Case& c : cases) {
        saveAs(c.typed);
        EXPECT_TRUE(QFileInfo::exists(dir + "/" + c.written)) << c.typed.toStdString();
    }
    // A result of two characters does nothing.
    const QString before = host->windowTitle();
    script->pushPath("ab");
    files->onSaveProjectAs();
    EXPECT_FALSE(QFileInfo::exists("ab.kpj"));
    EXPECT_EQ(host->windowTitle(), before);
}

TEST_F(ProjectFilesTest, SaveInPlaceAsksFirstAndUnwritableFolderChangesNothing)
{
    appSettings()->setValue("files/lastProjectFile", dir + "/earlier.kpj");
    // No save or load in this run: a name is asked for although a path is stored.
    files->onSaveProject();
    ASSERT_EQ(script->records().size(), 1);
    EXPECT_EQ(script->records().at(0).kind, KxPrompt::Kind::SaveFile);
    EXPECT_EQ(script->records().at(0).title, "Save as");
    EXPECT_FALSE(QFileInfo::exists(dir + "/earlier.kpj"));

    // A folder that cannot be written: its place is taken by a file (root writes anywhere
    // else).
    const QString locked = dir + "/locked";
    kxfix::writeText("projects/locked", "a file");
    host->setWindowTitle("before");
    project()->setState(ProjectModified);
    script->clear();
    saveAs("locked/movie");
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes().at(0).title, "Save project failed");
    EXPECT_EQ(boxes().at(0).text, "Can not save project " + locked + "/movie.kpj. Please check permissions");
    EXPECT_EQ(host->windowTitle(), "before");
    EXPECT_EQ(project()->state(), ProjectModified);
    EXPECT_EQ(appSettings()->value("files/lastProjectFile").toString(), dir + "/earlier.kpj");
    EXPECT_FALSE(files->hasProjectFile());
}

TEST_F(ProjectFilesTest, MissingInputFileIsReportedOnceAndTheLoadGoesOn)
{
    const std::string gone = kxfix::tempDir() + "/gone.mpg";
    QFile::copy(QString::fromStdString(clipB()), QString::fromStdString(gone));
    open({clipA(), gone});
    chooseBuiltin(kxfix::kMpeg1PresetProfile);
    tree()->addStreamsFromFile(project()->inputFiles()->at(0));
    const QString kpj = saveAs("missing.kpj");
    files->onCloseProject();
    waitIdle();
    QFile::remove(QString::fromStdString(gone));

    openFile(kpj);
    ASSERT_EQ(boxes().size(), 1) << boxTitles().join(", ").toStdString();
    EXPECT_EQ(boxes().at(0).title, "File open failed");
    EXPECT_EQ(boxes().at(0).text, "Can not open file " + QString::fromStdString(gone) + ".");
    EXPECT_EQ(project()->inputFiles()->size(), 1);
    EXPECT_GT(project()->target()->nrStreams(), 0);
    EXPECT_EQ(host->windowTitle(), "missing - Corvanta Halvex");
    EXPECT_EQ(project()->state(), ProjectSaved);
}

// Names a project holds as wide text, with the lone code units that stand for bytes that are
// no UTF-8 (the engine's own way to write them), open the files of those bytes and keep
// them as the output's name, never the files a reading as text gives (U+FFFD).
TEST_F(ProjectFilesTest, WideNamesOpenTheFilesOfTheirBytes)
{
    const std::string in = kxfix::tempDir() + "/wide_in\xe9.mpg";
    const std::string out = kxfix::tempDir() + "/wide_out\xe9.mpg";
    std::filesystem::copy_file(clipA(), in, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(clipB(), kxfix::tempDir() + "/wide_in\xef\xbf\xbd.mpg",
                               std::filesystem::copy_options::overwrite_existing);
    open({in});
    chooseBuiltin(kxfix::kMpeg1PresetProfile);
    tree()->addStreamsFromFile(project()->inputFiles()->at(0));
    ASSERT_EQ(project()->target()->setFilename(Any(out)), 0);
    const QString kpj = saveAs("wide.kpj");
    files->onCloseProject();
    waitIdle();
    Any saved(readDict(kpj));
    kxtask::replaceName(saved, in, Any(kxutf::nameToUtf16(in)));
    kxtask::replaceName(saved, out, Any(kxutf::nameToUtf16(out)));
    writeDict(kpj, saved.asDict(), "HalvexProject");
    ASSERT_NE(kxfix::contents(kpj.toStdString()).find("utf16be"), std::string::npos);

    script->clear();
    openFile(kpj);
    EXPECT_TRUE(boxes().isEmpty()) << boxTitles().join(", ").toStdString();
    ASSERT_EQ(project()->inputFiles()->size(), 1);
    EXPECT_EQ(project()->inputFiles()->at(0)->filename().asString(), in);
    EXPECT_EQ(project()->target()->filename().asString(), out);
    // The file of those bytes was opened: the 320x240 clip, not the lookalike's 176x144.
    const InputStream* v = project()->inputFiles()->at(0)->stream(KX_STREAM_VIDEO, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->decodePipe()->getParam("filename").asString(), in);
}

TEST_F(ProjectFilesTest, RefusedFilesLeaveTheProjectAlone)
{
    open({clipA()});
    project()->setState(ProjectModified);
    host->setWindowTitle("current");
    const AnyVector inputsOf{Any(inputRecord(clipB()))};
    struct Case {
        const char* name;
        AnyDict dict;
        const char* root;
        std::vector<QMessageBox::StandardButton> answers;
        QStringList titles;
        QString why; // the line that says what the file lacks
    };
    const std::vector<Case> cases = {
        {"old without inputs", AnyDict{{"x", Any(1)}}, "KxProject", {}, {"Open project failed"}, "It has no \"inputFiles\" entry."},
        {"old, cancelled", AnyDict{{"inputFiles", Any(inputsOf)}}, "KxProject", {QMessageBox::Cancel}, {"Load project warning", "Open project failed"}, ""},
        {"new without target", AnyDict{{"inputFiles", Any(inputsOf)}}, "HalvexProject", {}, {"Open project failed"}, "It has no \"target\" task."},
        {"new without inputs", AnyDict{{"target", Any(AnyDict{{"__class__", Any("TranscodeTask")}})}}, "HalvexProject", {}, {"Open project failed"}, "It names no input file: it has no \"inputFiles\" entry, and no stream of its \"target\" task has a source file."},
        {"other root", AnyDict{{"inputFiles", Any(inputsOf)}, {"target", Any(AnyDict())}}, "Something", {}, {"Open project failed"}, "Its root element is \"Something\", not \"HalvexProject\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script->clear();
        for (auto b : c.answers)
            script->pushButton(b);
        const QString path = writeDict(dir + "/refused.kpj", c.dict, c.root);
        QSignalSpy about(eventMapper(), &EventMapper::aboutToLoadProject);
        files->openProject(path);
        EXPECT_EQ(boxTitles(), c.titles);
        EXPECT_EQ(boxes().last().text,
                  "Can not open " + path + ". Not a valid project file" + (c.why.isEmpty() ? "" : "\n" + c.why));
        EXPECT_EQ(statusText(), "Opening project " + path + " failed.");
        EXPECT_EQ(about.count(), 0);
        EXPECT_EQ(project()->inputFiles()->size(), 1);
        EXPECT_EQ(project()->state(), ProjectModified);
        EXPECT_EQ(host->windowTitle(), "current");
    }
    // A file that is no XML at all.
    script->clear();
    const QString junk = QString::fromStdString(kxfix::writeText("junk.kpj", "not a project"));
    files->openProject(junk);
    EXPECT_EQ(boxTitles(), QStringList{"Open project failed"});
    EXPECT_EQ(boxes().last().text, "Can not open " + junk + ". Not a valid project file\nNo XML dictionary could be read from it: it holds no element.");
    // A file the reader refuses says where it stops making sense.
    script->clear();
    const QString full = writeDict(dir + "/full.kpj", AnyDict{{"inputFiles", Any(inputsOf)}, {"target", Any(AnyDict())}},
                                   "HalvexProject");
    const std::string text = kxfix::contents(full.toStdString());
    const QString cut = QString::fromStdString(kxfix::writeText("cut.kpj", text.substr(0, text.size() / 2)));
    files->openProject(cut);
    EXPECT_EQ(boxTitles(), QStringList{"Open project failed"});
    EXPECT_TRUE(boxes().last().text.startsWith("Can not open " + cut + ". Not a valid project file\nNo XML dictionary could be read "
                                                                       "from it: it ends before its elements are closed: "
                                                                       "it is cut short (line "))
        << boxes().last().text.toStdString();
    EXPECT_TRUE(boxes().last().text.endsWith(QStringLiteral(", byte %1).").arg(text.size() / 2)))
        << boxes().last().text.toStdString();

    // The keys of a refused old file do not make a later file valid.
    script->clear();
    script->pushButton(QMessageBox::Cancel);
    files->openProject(writeDict(dir + "/old.kpj", AnyDict{{"inputFiles", Any(inputsOf)}}, "KxProject"));
    files->openProject(writeDict(dir + "/new.kpj", AnyDict{{"target", Any(AnyDict())}}, "HalvexProject"));
    EXPECT_EQ(boxTitles(), (QStringList{"Load project warning", "Open project failed", "Open project failed"}));
    EXPECT_EQ(project()->inputFiles()->size(), 1);
}

// A project written by hand for the console transcoder: its target's streams name their
// source files, and it has no "inputFiles" entry nor the other entries of a saved project.
// Opened from the menu it reopens the files the sources name, in the input panel, and the
// target is restored onto them without a box.
TEST_F(ProjectFilesTest, AHandWrittenProjectOpensTheFilesItsTargetNames)
{
    // A window that ran a DVD before: the target is what the project says, as in the console
    // (a program stream of the multiplexer's own defaults, named as the task names it).
    chooseBuiltin(0x1000002);
    const QString output = dir + "/hand_out.mpg";
    const QString kpj = writeDict(dir + "/hand.kpj", AnyDict{{"target", Any(handTask(clipA(), output))}}, "HalvexProject");
    script->pushPath(kpj);
    QSignalSpy done(files, &ProjectFiles::projectLoadFinished);
    files->onOpenProject();
    waitLoad(done);
    EXPECT_TRUE(boxes().isEmpty()) << boxTitles().join(", ").toStdString();
    ASSERT_EQ(inputs->fileCount(), 1);
    ASSERT_EQ(project()->inputFiles()->size(), 1);
    EXPECT_EQ(project()->inputFiles()->at(0)->filename().asString(), clipA());
    OutputFile* target = project()->target();
    ASSERT_EQ(target->nrStreams(), 2);
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
        const OutputStream* os = target->stream(type, 0);
        ASSERT_TRUE(os && os->source(0)) << type;
        EXPECT_EQ(os->source(0)->file()->filename().asString(), clipA()) << type;
    }
    EXPECT_EQ(anyToQString(target->filename()), output);
    EXPECT_EQ(anyToQString(target->extension()), "mpg");
    EXPECT_EQ(statusText(), "Opened project " + kpj + ".");
    EXPECT_EQ(project()->state(), ProjectSaved);
}

// A target that cannot be restored says why: an encoder the engine does not know is named
// under "Output settings could not be restored."; an input that does not open is named, with
// the streams it feeds, and the output settings are not blamed for it.
TEST_F(ProjectFilesTest, AFailedRestoreNamesTheEncoderOrTheInput)
{
    const QString output = dir + "/fail_out.mpg";
    AnyDict unknown = handTask(clipA(), output);
    unknown["encoder"].asDict()["streams"].asVector()[0].asDict().set("encoder",
                                                                      Any(AnyDict{{"name", Any("nosuchvenc")}}));
    openFile(writeDict(dir + "/unknown.kpj", AnyDict{{"target", Any(unknown)}}, "HalvexProject"));
    ASSERT_EQ(boxes().size(), 1) << boxTitles().join(", ").toStdString();
    EXPECT_EQ(boxes().at(0).title, "Failed to load project...");
    EXPECT_TRUE(boxes().at(0).text.startsWith("Output settings could not be restored.\n")) << boxes().at(0).text.toStdString();
    EXPECT_TRUE(boxes().at(0).text.contains("\"nosuchvenc\"")) << boxes().at(0).text.toStdString();

    script->clear();
    const std::string gone = kxfix::tempDir() + "/never_there.mpg";
    std::filesystem::remove(gone);
    openFile(writeDict(dir + "/gone.kpj", AnyDict{{"target", Any(handTask(gone, output))}}, "HalvexProject"));
    ASSERT_EQ(boxes().size(), 2) << boxTitles().join(", ").toStdString();
    EXPECT_EQ(boxes().at(0).title, "File open failed");
    EXPECT_EQ(boxes().at(0).text, "Can not open file " + QString::fromStdString(gone) + ".");
    EXPECT_EQ(boxes().at(1).title, "Failed to load project...");
    EXPECT_EQ(boxes().at(1).text, "Some output streams could not be linked to their sources: the input file \"" +
                                      QString::fromStdString(gone) + "\" is not open (it feeds video #0, audio #0).");
}

TEST_F(ProjectFilesTest, OldProjectReopensOnlyItsInputs)
{
    open({clipA()});
    script->pushButton(QMessageBox::Ok);
    const QString path = writeDict(dir + "/old.kpj", AnyDict{{"inputFiles", Any(AnyVector{Any(inputRecord(clipB()))})}},
                                   "KxProject");
    QSignalSpy loaded(eventMapper(), &EventMapper::projectLoaded);
    openFile(path);
    EXPECT_EQ(boxTitles(), QStringList{"Load project warning"});
    ASSERT_EQ(project()->inputFiles()->size(), 1);
    EXPECT_EQ(project()->inputFiles()->at(0)->filename().asString(), clipB());
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(host->windowTitle(), "old - Corvanta Halvex");
    EXPECT_EQ(project()->state(), ProjectSaved);
}

TEST_F(ProjectFilesTest, EmptyInputListGoesStraightToTheEnd)
{
    open({clipA()});
    AnyDict task;
    project()->target()->save(task, 0, nullptr);
    const QString path = writeDict(dir + "/empty.kpj",
                                   AnyDict{{"inputFiles", Any(AnyVector())}, {"target", Any(task)}, {"__class__", Any("HalvexProject")}, {"__version__", Any("2.0")}},
                                   "HalvexProject");
    QSignalSpy started(inputs, &InputSelector::openStarted);
    openFile(path);
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(project()->inputFiles()->size(), 0);
    EXPECT_EQ(statusText(), "Opened project " + path + ".");
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(ProjectFilesTest, SavedUserPresets)
{
    buildProject();
    const QString kpj = saveAs("presets.kpj");
    const AnyDict saved = readDict(kpj);

    // Missing from the user presets: recreated and applied.
    files->onCloseProject();
    waitIdle();
    ASSERT_TRUE(app()->userPresets()->remove(Any("mine")));
    openFile(kpj);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes().at(0).title, "Loading project...");
    EXPECT_EQ(boxes().at(0).text,
              "This project requires preset 'mine' which does not exist in current user presets file. It will be "
              "recreated.");
    EXPECT_TRUE(app()->userPresets()->contains(Any("mine")));
    EXPECT_EQ(project()->target()->preset()->name(), "mine");

    // A profile no loaded module serves: warned and ignored.
    script->clear();
    AnyDict ghost = saved;
    ghost.set("userPreset", Any(kxfix::userPreset("ghost", nullptr, 0x7f00001).toDict()));
    openFile(writeDict(dir + "/ghost.kpj", ghost, "HalvexProject"));
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes().at(0).title, "Loading project...");
    EXPECT_EQ(boxes().at(0).text,
              "This project contains user preset 'ghost' which cannot be loaded because some of the required codec "
              "modules are not loaded. It will be ignored.");
    EXPECT_NE(project()->target()->preset()->name(), "ghost");
    EXPECT_FALSE(app()->userPresets()->contains(Any("ghost")));
}

// A project saved with one built-in preset and loaded while the output carries another:
// the output keeps the preset the restored settings belong to, the page's menu and button
// show it, and a user preset made next derives from it.
TEST_F(ProjectFilesTest, TheRestoredOutputCarriesThePresetItWasSavedWith)
{
    constexpr int kDvdProfile = 0x1000002;
    const struct {
        int saved;
        int before;
        const char* extension;
    } cases[] = {
        {kDvdProfile, kxfix::kMpeg1PresetProfile, "vob"},
        {kxfix::kMpeg1PresetProfile, kDvdProfile, "mpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        clearModel();
        open({clipA()});
        chooseBuiltin(c.saved);
        tree()->addStreamsFromFile(project()->inputFiles()->at(0));
        const std::string savedName = project()->target()->preset()->name();
        ASSERT_EQ(kxPresetMgr()->builtinPreset(kxPresetMgr()->findByProfile(c.saved)).name(), savedName);
        const QString kpj = saveAs(QStringLiteral("preset%1.kpj").arg(c.saved, 0, 16));
        chooseBuiltin(c.before);
        ASSERT_NE(project()->target()->preset()->name(), savedName);

        script->clear();
        openFile(kpj);
        EXPECT_TRUE(boxes().isEmpty()) << boxTitles().join(", ").toStdString();
        OutputFile* target = project()->target();
        EXPECT_EQ(anyToQString(target->extension()), QString::fromLatin1(c.extension));
        EXPECT_EQ(target->preset()->name(), savedName);
        EXPECT_EQ(target->preset()->profile(), c.saved);
        PresetMenu* menu = page->presetMenu();
        ASSERT_NE(menu->currentPreset(), nullptr);
        EXPECT_EQ(menu->currentPreset()->name(), savedName);
        EXPECT_EQ(page->form()->presetBtn->text(), menu->selectionText());
        EXPECT_TRUE(menu->selectionText().endsWith(QString::fromStdString(savedName)))
            << menu->selectionText().toStdString();

        // A user preset made now is one of the restored settings' profile.
        script->setFallback([](const KxPrompt::Request& r) {
            KxPrompt::Answer a = KxPrompt::defaultAnswer(r);
            if (r.kind == KxPrompt::Kind::Dialog && r.dialog) {
                if (auto* edit = r.dialog->findChild<QLineEdit*>(QStringLiteral("presetName")))
                    edit->setText(QStringLiteral("derived"));
                a.result = QDialog::Accepted;
            }
            return a;
        });
        page->onNewPreset();
        const int made = app()->userPresets()->indexOf(Any("derived"));
        ASSERT_GE(made, 0);
        EXPECT_EQ(app()->userPresets()->at(made).profile(), c.saved);
        EXPECT_EQ(target->preset()->name(), "derived");
        app()->userPresets()->clear();
        script->setFallback(nullptr);
    }
}

TEST_F(ProjectFilesTest, DiscardQuestions)
{
    buildProject();
    const QString kpj = saveAs("q.kpj");
    open({clipA()}); // already open: nothing changes
    project()->setState(ProjectModified);

    // The menu asks; No keeps everything.
    script->pushButton(QMessageBox::No);
    files->onOpenProject();
    EXPECT_EQ(boxTitles(), QStringList{"Discard project changes?"});
    EXPECT_EQ(boxes().at(0).text, "Project " + kpj +
                                      " has been changed. Opening new project will discard changes. Do you wish to "
                                      "open anyway?");

    // Close answered No keeps files and title.
    script->clear();
    host->setWindowTitle("q* - Corvanta Halvex");
    script->pushButton(QMessageBox::No);
    files->onCloseProject();
    EXPECT_EQ(boxTitles(), QStringList{"Discard project changes?"});
    EXPECT_EQ(project()->inputFiles()->size(), 2);
    EXPECT_EQ(host->windowTitle(), "q* - Corvanta Halvex");

    // Yes, then the dialog's file.
    script->clear();
    script->pushButton(QMessageBox::Yes);
    script->pushPath(kpj);
    QSignalSpy done(files, &ProjectFiles::projectLoadFinished);
    files->onOpenProject();
    waitLoad(done);
    EXPECT_EQ(project()->state(), ProjectSaved);

    // The open road itself (recent list, command line) never asks.
    project()->setState(ProjectModified);
    script->clear();
    openFile(kpj);
    EXPECT_TRUE(boxes().isEmpty());
}

// A project opened while a file the user chose is still opening: the load waits for that
// open, then the project has exactly its own files, each once, and its links.
TEST_F(ProjectFilesTest, AProjectOpenedWhileAFileIsOpeningHasOnlyItsOwnFiles)
{
    buildProject();
    const QString kpj = saveAs("overlap.kpj");
    files->onCloseProject();
    waitIdle();
    script->clear();

    const std::string stray = kxfix::mp4();
    ASSERT_EQ(inputs->openFile(Any(stray), nullptr, true, nullptr), 1);
    ASSERT_TRUE(inputs->isBusy());
    QSignalSpy done(files, &ProjectFiles::projectLoadFinished);
    files->openProject(kpj);
    waitLoad(done);
    EXPECT_TRUE(boxes().isEmpty()) << boxTitles().join(", ").toStdString();
    std::vector<std::string> names;
    for (int i = 0; i < project()->inputFiles()->size(); ++i)
        names.push_back(project()->inputFiles()->at(i)->filename().asString());
    EXPECT_EQ(names, (std::vector<std::string>{clipA(), clipB()}));
    EXPECT_EQ(inputs->fileCount(), 2);
    OutputFile* target = project()->target();
    ASSERT_EQ(target->nrLinkedStreams(nullptr, nullptr), 2);
    EXPECT_EQ(target->streamAt(0)->source(0)->file()->root()->filename().asString(), clipA());
    EXPECT_EQ(target->streamAt(1)->source(0)->file()->root()->filename().asString(), clipB());
    EXPECT_EQ(target->preset()->name(), "mine");
    EXPECT_EQ(project()->state(), ProjectSaved);
}

TEST_F(ProjectFilesTest, NestedChainFromDecoderStates)
{
    open({clipA(), clipB(), kxfix::mp4()});
    ASSERT_EQ(project()->inputFiles()->size(), 3);
    chooseBuiltin(kxfix::kMpeg1PresetProfile);
    tree()->addStreamsFromFile(project()->inputFiles()->at(2));
    const QString kpj = saveAs("three.kpj");
    files->onCloseProject();
    waitIdle();

    // Every file comes back from its saved decoder state: each open reports before
    // restoreFile returns, so the chain runs nested.
    openFile(kpj);
    EXPECT_TRUE(boxes().isEmpty()) << boxTitles().join(", ").toStdString();
    EXPECT_EQ(project()->inputFiles()->size(), 3);
    EXPECT_EQ(inputs->fileCount(), 3);
    EXPECT_EQ(project()->state(), ProjectSaved);
    EXPECT_FALSE(files->projectLoading());
}

} // namespace
