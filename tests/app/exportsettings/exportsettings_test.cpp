// Export of output settings over a registry of test dialog plug-ins (one that writes for
// the module names a test chooses, one whose export always fails) and over the real
// MPEG-2 video plug-in: which codecs, file names, start folder, log entries and status.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <string>
#include <vector>

#include "dialogpluginregistry.h"
#include "exportsettings.h"
#include "halvexapp/appsettings.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "kx_app_fixtures.h"
#include "kx_media_fixtures.h"
#include "kx_project_fixtures.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "kxprompt.h"
#include "project/outputfile.h"
#include "project/project.h"
#include "statusbar.h"
#include "transcoder/transcodermain.h"

namespace {

// Runs exportOutputSettings() on outputs that have streams but no source, and compares the files
// written, the log, the status bar and the message boxes with what is expected. This environment
// fills one plug-in registry before the tests, and all but the last export through it. Which codec
// names the two test plug-ins answer for is set per test through environment variables, by
// serve(). The names come from the current target, so a test builds its output first, then calls
// serve(), then exports. Prompts never reach a user: the fixture's script supplies the chosen path
// and records what was asked.
class Environment : public kxfix::AppEnvironment<TranscoderMain> {
public:
    void prepare() override
    {
        kxfix::registerModelMetaTypes();
        // StartFolderAndBaseName expects this folder as the last fallback, so it has to exist
        // before any test runs.
        QDir().mkpath(KxHalvexApp::userSettingsDir());
        namespace fs = std::filesystem;
        const fs::path dir = kxfix::path("exportdlg");
        fs::create_directories(dir);
        // Without overwrite_existing, copy_file() throws when an earlier run has left its copy
        // here. Overwriting also makes sure that the freshly built plug-in is the one scanned.
        fs::copy_file(KX_REGTEST_DLG_FILE, dir / "libkxregtest_dlg.so", fs::copy_options::overwrite_existing);
        fs::copy_file(KX_FAILEXPORT_DLG_FILE, dir / "libkxregtest_failexport_dlg.so",
                      fs::copy_options::overwrite_existing);
        registry.scan(QString::fromStdString(dir.string()));
    }
    DialogPluginRegistry registry;
};

// Registered while statics are initialised, so before the tests run. GoogleTest owns the
// environment and deletes it; this pointer just gives the tests the registry and the main window
// and must not be deleted.
Environment* const env = static_cast<Environment*>(::testing::AddGlobalTestEnvironment(new Environment));

QString statusText()
{
    return env->main->mainStatusBar()->text();
}

OutputFile* target()
{
    return project()->target();
}

// The name a plug-in is looked up by, as serve() needs it; displayOf() gives the one the log
// shows.
std::string muxerName()
{
    return target()->encodePipe()->muxer()->name();
}

// Streams count from 0 across both types, video first: with one video and two audio streams, 1 is
// the first audio encoder.
std::string encoderName(int i)
{
    return target()->streamAt(i)->encoder()->name();
}

// Builds the name the log lines use: the module's display name, or the codec's own name when it
// has no module. Expected log texts must go through this, since name() may differ from it.
std::string displayOf(KxCodec* c)
{
    return c->module() ? c->module()->displayName() : c->name();
}

class ExportTest : public ::testing::Test {
protected:
    // Each test starts from an empty log, because some compare the whole of it, and from an empty
    // folder of its own, because written() lists everything found there. The remembered
    // destination goes too, so that a folder set by another test cannot steer the chooser.
    void SetUp() override
    {
        kx_log()->clear();
        dir = QString::fromStdString(kxfix::tempDir()) + "/export-" +
              QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        appSettings()->remove("path/destination");
    }
    // The variables belong to the whole process: left set, the plug-ins would go on answering for
    // this test's codecs in the next one. The project is shared as well, so its streams are
    // cleared.
    void TearDown() override
    {
        qunsetenv("KXREGTEST_SERVES");
        qunsetenv("KXREGTEST_FAIL_SERVES");
        target()->clearStreams();
    }
    // Joins the names with commas, so {"a", "b"} becomes "a,b", and an empty list sets an empty
    // value. Each call replaces the earlier list of that variable, so it must name everything
    // wanted at once. The default variable addresses the plug-in that writes,
    // KXREGTEST_FAIL_SERVES the one that fails.
    static void serve(const std::vector<std::string>& names, const char* var = "KXREGTEST_SERVES")
    {
        std::string list;
        for (const std::string& n : names)
            list += (list.empty() ? "" : ",") + n;
        qputenv(var, QByteArray::fromStdString(list));
    }
    int run(bool all = true, const OutputStream* stream = nullptr, const QString& chosen = "movie.ini")
    {
        // The path has to be queued first, since the chooser is answered from the script while the
        // export call is still running.
        script.pushPath(dir + "/" + chosen);
        return exportOutputSettings(nullptr, target(), &env->registry, all, stream);
    }
    // Sorted by name, so expected lists are alphabetical (audio, muxer, video) and not in the
    // order of export.
    QStringList written() const
    {
        return QDir(dir).entryList(QDir::Files, QDir::Name);
    }
    static std::vector<std::string> logTexts()
    {
        std::vector<std::string> lines;
        for (const KxLogEntry& e : kx_log()->readAll())
            lines.push_back(e.text);
        return lines;
    }
    // Leaves out the file chooser, which every successful export asks for; an empty result means
    // that no message box came up.
    QList<KxPrompt::Script::Record> boxes() const
    {
        QList<KxPrompt::Script::Record> list;
        for (const auto& r : script.records())
            if (r.kind != KxPrompt::Kind::SaveFile)
                list.append(r);
        return list;
    }

    KxPrompt::Script script;
    QString dir;
};

TEST_F(ExportTest, MuxerAndEveryEncoder)
{
    kxfix::sourcelessOutput("mpegpsmux", 1, 1);
    // Everything is served here, so each codec of the output must yield a file.
    serve({muxerName(), encoderName(0), encoderName(1)});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(written(), (QStringList{"movie.audio.ini", "movie.muxer.ini", "movie.video.ini"}));
    const std::string base = (dir + "/movie").toStdString();
    // The log keeps the order of export: the multiplexer, then the streams by index. With several
    // files written, the status names them by the pattern movie.*.ini.
    EXPECT_EQ(logTexts(),
              (std::vector<std::string>{
                  "Exported settings for " + displayOf(target()->encodePipe()->muxer()) + " to " + base + ".muxer.ini",
                  "Exported settings for " + displayOf(target()->streamAt(0)->encoder()) + " to " + base + ".video.ini",
                  "Exported settings for " + displayOf(target()->streamAt(1)->encoder()) + " to " + base +
                      ".audio.ini"}));
    EXPECT_EQ(statusText(), "Settings exported to " + dir + "/movie.*.ini");
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(ExportTest, WhichCodecsAndNames)
{
    kxfix::sourcelessOutput("mpegpsmux", 1, 2);
    OutputStream* secondAudio = target()->streamAt(2);
    ASSERT_EQ(secondAudio->type(), KX_STREAM_AUDIO);
    // With all set, stream stays null; without it, a null stream asks for the multiplexer alone
    // and any other for that stream's encoder.
    struct Case {
        const char* name;
        bool serveMuxer;
        bool serveEncoders;
        bool all;
        OutputStream* stream;
        QString chosen;
        QStringList files;
        QString status;
    };
    // Numbers appear for every stream once a type occurs twice, so the single video stream becomes
    // video0 here. A stream exported alone gets none, even the second audio stream. The base ends
    // at the first dot: "a.b.ini" gives "a" and so a.muxer.ini, not a.b.muxer.ini.
    const std::vector<Case> cases = {
        {"numbered when two audio streams", true, true, true, nullptr, "movie.ini", {"movie.audio0.ini", "movie.audio1.ini", "movie.muxer.ini", "movie.video0.ini"}, "movie.*.ini"},
        {"only the multiplexer", true, false, true, nullptr, "movie.ini", {"movie.muxer.ini"}, "movie.muxer.ini"},
        {"multiplexer alone asked", true, true, false, nullptr, "movie.ini", {"movie.muxer.ini"}, "movie.muxer.ini"},
        {"one stream, no number", true, true, false, secondAudio, "movie.ini", {"movie.audio.ini"}, "movie.audio.ini"},
        {"base up to the first dot", true, false, true, nullptr, "a.b.ini", {"a.muxer.ini"}, "a.muxer.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files of the case before would otherwise be listed by written() and counted for this
        // one.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        std::vector<std::string> names;
        if (c.serveMuxer)
            names.push_back(muxerName());
        if (c.serveEncoders)
            for (int i = 0; i < target()->nrStreams(); ++i)
                names.push_back(encoderName(i));
        serve(names);
        EXPECT_EQ(run(c.all, c.stream, c.chosen), 0);
        EXPECT_EQ(written(), c.files);
        EXPECT_EQ(statusText(), "Settings exported to " + dir + "/" + c.status);
    }
}

TEST_F(ExportTest, NothingExportable)
{
    kxfix::sourcelessOutput("mpegpsmux", 1, 1);
    // With no name served, the export must stop before it asks for a file. The loop below
    // therefore queues no path and calls the export directly instead of through run().
    serve({});
    struct Case {
        bool all;
        OutputStream* stream;
        QString text;
    };
    const Case cases[] = {
        {true, nullptr, "None of the current codecs nor multiplexer supports export of settings structure."},
        {false, nullptr, "Multiplexer does not support export of settings structure."},
        {false, target()->streamAt(0), "Codec does not support export of settings structure."},
    };
    for (const Case& c : cases) {
        // Records pile up in the script, so they are cleared for the count of one to hold in each
        // case.
        script.clear();
        exportOutputSettings(nullptr, target(), &env->registry, c.all, c.stream);
        ASSERT_EQ(script.records().size(), 1); // no file chooser
        EXPECT_EQ(script.records().at(0).kind, KxPrompt::Kind::Warning);
        EXPECT_EQ(script.records().at(0).title, "Cannot export settings");
        EXPECT_EQ(script.records().at(0).text, c.text);
    }
    EXPECT_TRUE(written().isEmpty());
}

TEST_F(ExportTest, FailingPluginIsLoggedAndTheOthersAreWritten)
{
    kxfix::sourcelessOutput("mpegpsmux", 1, 1);
    serve({muxerName(), encoderName(1)});
    // The two lists share no name: the video encoder belongs to the failing plug-in, the
    // multiplexer and the audio encoder to the writing one. Video comes before audio in the
    // export, so the audio file shows that a failure does not end the run.
    serve({encoderName(0)}, "KXREGTEST_FAIL_SERVES");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(written(), (QStringList{"movie.audio.ini", "movie.muxer.ini"}));
    const std::string failed = "Failed to export settings for " + displayOf(target()->streamAt(0)->encoder()) +
                               " to " + (dir + "/movie.video.ini").toStdString();
    const std::vector<std::string> log = logTexts();
    // The failure line may stand anywhere in the log; the count of three then leaves room for just
    // the two successes beside it.
    EXPECT_NE(std::find(log.begin(), log.end(), failed), log.end());
    EXPECT_EQ(kx_log()->readAll().size(), 3u);
    EXPECT_EQ(statusText(), "Failed to export settings. See log for details.");
}

TEST_F(ExportTest, CancelledChooserWritesNothing)
{
    kxfix::sourcelessOutput("mpegpsmux", 1, 0);
    serve({muxerName()});
    // An empty path is the script's form of a cancelled chooser. The result is 0 as after a
    // success, so the empty folder and log are what tell them apart.
    script.pushPath(QString());
    EXPECT_EQ(exportOutputSettings(nullptr, target(), &env->registry), 0);
    EXPECT_TRUE(written().isEmpty());
    EXPECT_TRUE(logTexts().empty());
}

TEST_F(ExportTest, StartFolderAndBaseName)
{
    kxfix::sourcelessOutput("mpegpsmux", 1, 0);
    const QString base = QString::fromStdString(kxProfileToSym(target()->preset()->profile()));
    const QString outDir = dir + "/out";
    const QString destination = dir + "/dest";
    QDir().mkpath(outDir);
    QDir().mkpath(destination);
    struct Case {
        const char* name;
        QString output;
        QString destination;
        QString start;
    };
    // The folders are tried in turn: that of the output file, the remembered destination, the
    // per-user folder. One that does not exist is passed over, as "nowhere" and "gone" are here;
    // outDir and dest were made above.
    const std::vector<Case> cases = {
        {"output folder", outDir + "/clip.mpg", destination, outDir},
        {"output folder missing: destination", dir + "/nowhere/clip.mpg", destination, destination},
        {"no output name: destination", QString(), destination, destination},
        {"destination missing: per-user folder", QString(), dir + "/gone", KxHalvexApp::userSettingsDir()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target()->setFilename(qStringToAny(c.output));
        appSettings()->setValue("path/destination", c.destination);
        EXPECT_EQ(exportStartFolder(target()), c.start);
    }
    // The last case's values still stand, with no output name and a missing destination, so the
    // chooser must open in the per-user folder. It proposes the symbol of the preset's profile as
    // file name.
    serve({muxerName()});
    script.clear();
    run();
    ASSERT_FALSE(script.records().isEmpty());
    EXPECT_EQ(script.records().at(0).kind, KxPrompt::Kind::SaveFile);
    EXPECT_EQ(script.records().at(0).title, "Save settings as...");
    EXPECT_EQ(script.records().at(0).text, KxHalvexApp::userSettingsDir() + "/" + base + ".ini");
}

TEST_F(ExportTest, RealMpeg2VideoPlugin)
{
    // A registry of its own over the built plug-ins, so the test plug-ins take no part and serve()
    // is not needed.
    DialogPluginRegistry real;
    real.scan((QString::fromUtf8(KX_TEST_BIN_DIR) + QStringLiteral("/plugins")));
    kxfix::sourcelessOutput("mpegpsmux", 1, 0);
    // The encoder is set by name, so the test does not depend on the one the preset would choose.
    ASSERT_EQ(target()->setCodec(target()->streamAt(0), "mpegvenc", 1), 0) << target()->errorText();
    ASSERT_NE(real.configApi("mpegvenc"), nullptr);
    script.pushPath(dir + "/real.ini");
    EXPECT_EQ(exportOutputSettings(nullptr, target(), &real, false, target()->streamAt(0)), 0);
    const std::string text = kxfix::contents((dir + "/real.video.ini").toStdString());
    EXPECT_NE(text.find("[MP2V Settings]"), std::string::npos) << text;
}

} // namespace
