// The transcode panel on real, generated clips: the summary in the log, the overwrite
// question, failures at the start and at the end, pause, resume and stop from the panel.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "appsettings.h"
#include "eventmapper.h"
#include "halvexapp.h"
#include "helpers.h"
#include "inputfile.h"
#include "kx_damaged_media.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "kxprompt.h"
#include "outputfile.h"
#include "process.h"
#include "project.h"
#include "statusbar.h"
#include "halvexapp/qtranscoder.h"
#include "transcodermain.h"
#include "kx_app_fixtures.h"
#include "kx_stub_pipe.h"
#include "kx_transcode_wait.h"

#include "kx_qt_print.h"

namespace {

namespace fs = std::filesystem;

// 10 s of 25 fps video (160x120) with a stereo tone, copied under a name holding "%2"
// and "%1", which must come through the summary as they are.
std::string tenSecondClip()
{
    // The static is initialised once per run of the program, so the clip is made and copied a
    // single time. A failure is remembered too: the empty string then makes SetUp fail for each
    // test.
    static const std::string path = [] {
        const std::string made = kxfix::make(
            "proc_ten.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=10", "-f", "lavfi",
                             "-i", "sine=frequency=1000:sample_rate=48000:duration=10", "-ac", "2", "-c:v",
                             "mpeg4", "-q:v", "5", "-c:a", "pcm_s16le", "-f", "matroska"});
        if (made.empty())
            return std::string();
        const std::string named = kxfix::path("ten %2 and %1.mkv");
        std::error_code ec;
        // Overwriting lets a copy left by an earlier run be replaced, and the error_code form
        // reports a failure as a value instead of throwing out of the initialiser.
        fs::copy_file(made, named, fs::copy_options::overwrite_existing, ec);
        return ec ? std::string() : named;
    }();
    return path;
}

// A decode pipe whose audio stream goes away after the model took it: the engine then
// refuses to link it.
class VanishingPipe : public kxfix::StubDecodePipe {
public:
    // Starts at 1 so that the model finds a stream to take; the test sets it to 0 through its own
    // pointer once the source is connected.
    int audio = 1;
    int nrStreams(int type) const override { return type == KX_STREAM_AUDIO || type == KX_STREAM_ALL ? audio : 0; }
    // Answers the same for each stream. The duration of 10.0 equals the length of the generated
    // clip that supplies the video in the same job.
    void getStreamParam(int, int, const char* name, Any& v) override
    {
        if (std::strcmp(name, "channels") == 0)
            v = Any(2);
        else if (std::strcmp(name, "duration") == 0)
            v = Any(10.0);
        else
            v.clear();
    }
    int setStreamParam(int, int, const char*, const Any&) override { return 0; }
    int getStreamInfo(int, int, AnyDict&) override { return 0; }
    bool isStreamEnabled(int, int) const override { return true; }
    int enableStream(int, int) override { return 1; }
};

// Reached from assertHook, which is a plain function and cannot see the fixture; SetUp empties it
// for each test.
std::vector<std::string>& asserts()
{
    static std::vector<std::string> l;
    return l;
}
void assertHook(const char*, const char* message)
{
    // A null message becomes an empty entry, so the number of assertions stays right.
    asserts().push_back(message ? message : "");
}

TranscoderMain* mainWindow()
{
    return app()->mainWindow;
}

QString statusText()
{
    return mainWindow()->mainStatusBar()->text();
}

std::vector<KxLogEntry> userLog()
{
    return kx_log()->readAll();
}

// Counts exact matches of level and text. Tests use it with 1 to prove that a line was logged once
// and not repeated, and with 0 to prove that it is missing.
int userLogCount(int level, const std::string& text)
{
    int n = 0;
    for (const KxLogEntry& e : userLog())
        if (e.level == level && e.text == text)
            ++n;
    return n;
}

// The program's folder (the test's) holds no "finished.wav": a sound that is played
// leaves the missing-file line in the debug log.
bool soundPlayed()
{
    // Rebuilds the full line with the absolute path beside the test program. The answer means
    // something only because SetUp switches "action/finishSound" on and clears the debug log
    // first.
    const std::string want = "HalvexApp: Can not find sound file " +
                             QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("finished.wav")).toStdString();
    for (const KxLogEntry& e : kx_dbg()->recent())
        if (e.text == want)
            return true;
    return false;
}

// ffprobe decodes the first video stream to count its frames, so the figure comes from the
// pictures themselves and not from a header. If it prints no number, atoi gives 0 and the
// comparison with the expected count fails.
int countFrames(const std::string& file)
{
    std::string out;
    kxfix::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                "stream=nb_read_frames", "-of", "default=nw=1:nk=1", file},
               &out);
    return std::atoi(out.c_str());
}

// Answers questions through a handler of its own, recording each one; `during` runs
// while the question is "shown".
struct Answerer {
    // One question as the program asked it, kept so that a test can check its kind, title and text
    // after the fact.
    struct Asked {
        KxPrompt::Kind kind;
        QString title;
        QString text;
    };
    explicit Answerer(std::vector<QMessageBox::StandardButton> answers) : m_answers(std::move(answers))
    {
        // The handler captures this object, so it must stay where it is while installed. The
        // previous handler is kept for the destructor, which means that answerers have to end in
        // the reverse order of their creation.
        m_previous = KxPrompt::setHandler([this](const KxPrompt::Request& r) {
            // The question is recorded before `during` runs, so code called from there already
            // finds it in the list.
            asked.push_back({r.kind, r.title, r.text});
            if (during)
                during();
            KxPrompt::Answer a;
            // Answers are used up in the order given. Once they run out the reply is Ok, so an
            // unexpected question does not block the test; it shows up in `asked` instead.
            a.button = m_next < m_answers.size() ? m_answers[m_next++] : QMessageBox::Ok;
            return a;
        });
    }
    ~Answerer() { KxPrompt::setHandler(m_previous); }
    // Tests check the size of this list as well as its entries: an empty one proves that the user
    // was not bothered.
    std::vector<Asked> asked;
    std::function<void()> during;

private:
    std::vector<QMessageBox::StandardButton> m_answers;
    size_t m_next = 0;
    KxPrompt::Handler m_previous;
};

// The project, main window, settings and logs are shared by the whole program, while the panel and
// its two spies are new for each test. SetUp and TearDown therefore have to leave the shared model
// empty.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tenSecondClip().empty());
        // The model is emptied before the hook is set and the logs are cleared, so that whatever
        // the emptying reports does not count against the test.
        clearModel();
        asserts().clear();
        kxSetAssertHook(&assertHook);
        kx_log()->clear();
        kx_dbg()->clearRecent();
        appSettings()->setValue(QStringLiteral("action/finishSound"), true);
        // The folder carries the name of the running test. Removing it first matters because an
        // output from an earlier run would bring up the overwrite question.
        dir = kxfix::path(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        process = new Process(mainWindow());
        // The spies are connected right after the panel is made, so they see the signals of the
        // whole test, including those sent while a click is being handled.
        toggles = std::make_unique<QSignalSpy>(process, &Process::transcodeToggle);
        pausedSpy = std::make_unique<QSignalSpy>(process, &Process::transcodePaused);
    }
    void TearDown() override
    {
        // The spies go before the panel they watch. The panel is deleted before the model is
        // cleared, so it is not there to react while the streams disappear.
        toggles.reset();
        pausedSpy.reset();
        delete process;
        process = nullptr;
        // Lets events that are already queued run while the model is still in place.
        QCoreApplication::processEvents();
        clearModel();
        kxSetAssertHook(nullptr);
    }
    // Output streams go before input files because their sources come from those files. The
    // post-process command is reset as well, since the project outlives the test and the next
    // transcode would otherwise run it.
    static void clearModel()
    {
        OutputFile* t = project()->target();
        t->clearStreams();
        t->setPostProcess(Any());
        project()->inputFiles()->clearAll();
    }

    OutputFile* target() { return project()->target(); }
    // Null when no decoder opens the path. The new file goes into the shared project's list, and
    // clearModel takes it out again.
    InputFile* open(const std::string& path)
    {
        KxDecodePipe* p = KxDecFactory::decodePipe(Any(path));
        if (!p)
            return nullptr;
        auto* f = new InputFile(p);
        project()->inputFiles()->append(f);
        return f;
    }
    // Video and audio of the ten-second clip into an MPEG-1 program stream.
    void setUpJob(const std::string& output)
    {
        InputFile* f = open(tenSecondClip());
        ASSERT_NE(f, nullptr);
        // The preset comes before the sources because it creates the video and audio output
        // streams that the next two lines fill.
        ASSERT_EQ(target()->setBuiltinPreset(0x1000001, -1), 0);
        ASSERT_EQ(target()->stream(KX_STREAM_VIDEO, 0)->setSource(f->stream(KX_STREAM_VIDEO, 0)), 0);
        ASSERT_EQ(target()->stream(KX_STREAM_AUDIO, 0)->setSource(f->stream(KX_STREAM_AUDIO, 0)), 0);
        ASSERT_EQ(target()->setFilename(Any(output)), 0);
    }
    // Defined further down beside the tests that use it. It contains ASSERTs, which leave only the
    // helper itself, so its callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void startAndHold();
    // Looks the button up by its object name in the form; the result is null when there is none,
    // which the first test checks for both buttons.
    QPushButton* button(const char* name) { return process->findChild<QPushButton*>(QLatin1String(name)); }
    QProgressBar* progressBar() { return process->findChild<QProgressBar*>(QStringLiteral("transcodeProgress")); }
    // Waits on the toggle spy, so a test that runs several transcodes has to clear the spy between
    // them. The limit is one minute unless the caller gives another.
    bool waitForEnd(int ms = 60000)
    {
        return kxfix::waitForTranscodeEnd(*toggles, ms);
    }
    // The recorded arguments in order: true for a start, false for an end. A complete run
    // therefore reads {true, false}.
    std::vector<bool> toggleValues() const
    {
        std::vector<bool> v;
        for (const QList<QVariant>& args : *toggles)
            v.push_back(args.at(0).toBool());
        return v;
    }
    // The same for the pause signal, where true means paused and false means running.
    std::vector<bool> pausedValues() const
    {
        std::vector<bool> v;
        for (const QList<QVariant>& args : *pausedSpy)
            v.push_back(args.at(0).toBool());
        return v;
    }

    Process* process = nullptr;
    std::string dir;
    std::unique_ptr<QSignalSpy> toggles;
    std::unique_ptr<QSignalSpy> pausedSpy;
};

TEST_F(ProcessTest, StartsIdleWithItsFormAndAMetadataName)
{
    EXPECT_EQ(process->windowTitle(), QStringLiteral("Process"));
    QPushButton* t = button("transcode");
    QPushButton* p = button("pause");
    ASSERT_TRUE(t && p);
    // No stream has a source yet, so there is nothing to transcode and the button must be off.
    EXPECT_FALSE(t->isEnabled());
    EXPECT_EQ(t->text(), QStringLiteral("Transcode"));
    EXPECT_EQ(t->toolTip(), QStringLiteral("Start transcoding."));
    EXPECT_EQ(p->text(), QStringLiteral("Pause"));
    EXPECT_FALSE(p->icon().isNull());
    ASSERT_NE(progressBar(), nullptr);
    EXPECT_EQ(progressBar()->value(), 0);
    EXPECT_EQ(progressBar()->toolTip(), QStringLiteral("Transcode progress"));
    EXPECT_FALSE(process->isTranscoding());
    // The panel works on the encode pipe of the project's target and not on one of its own.
    EXPECT_EQ(process->transcoder()->encoder(), target()->encodePipe());
    // Only the beginning of the name is compared: the temporary folder and the fixed prefix. What
    // follows is left open.
    const QString meta = anyToQString(process->transcoder()->getParam("metaName"));
    EXPECT_TRUE(meta.startsWith(QDir::tempPath() + QStringLiteral("/KXStratel_metadata"))) << meta.toStdString();
}

TEST_F(ProcessTest, TranscodeButtonFollowsLinkedStreamsNotTheArgument)
{
    ASSERT_EQ(target()->setBuiltinPreset(0x1000001, -1), 0);
    // The argument contradicts the state both times: true while nothing is connected must leave
    // the button off, and false with a source connected must switch it on.
    process->enableTranscoding(true);
    EXPECT_FALSE(button("transcode")->isEnabled());
    InputFile* f = open(tenSecondClip());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(target()->stream(KX_STREAM_AUDIO, 0)->setSource(f->stream(KX_STREAM_AUDIO, 0)), 0);
    process->enableTranscoding(false);
    EXPECT_TRUE(button("transcode")->isEnabled());
}

TEST_F(ProcessTest, OutputStreamsChangedRebuildsTheLinks)
{
    setUpJob(dir + "/out.mpg");
    // Filling in the job does not announce a change, so no links exist until the signal is sent.
    EXPECT_EQ(process->transcoder()->task()->nrLinks(), 0);
    emit eventMapper()->outputStreamsChanged();
    EXPECT_EQ(process->transcoder()->task()->nrLinks(), 2);
    // Without its source the audio stream is skipped, which leaves the video link. The count must
    // drop from 2 to 1, so the links are rebuilt and not added to.
    target()->stream(KX_STREAM_AUDIO, 0)->clearSources();
    emit eventMapper()->outputStreamsChanged();
    EXPECT_EQ(process->transcoder()->task()->nrLinks(), 1);
}

TEST_F(ProcessTest, PreviewOutReachesTheFirstVideoEncoder)
{
    setUpJob(dir + "/out.mpg");
    KxCodec* v = target()->encodePipe()->videoEncoder(0);
    ASSERT_NE(v, nullptr);
    // Going on, off and on again covers both directions of the change, and the value must reach
    // the transcoder and the encoder each time.
    for (bool on : {true, false, true}) {
        process->onPreviewOut(on);
        EXPECT_EQ(process->previewOut(), on);
        EXPECT_EQ(process->transcoder()->getParam("getOut").asInt(), on ? 1 : 0);
        EXPECT_EQ(v->getParam("getOut").asInt(), on ? 1 : 0);
    }
}

TEST_F(ProcessTest, LogfileSwitchFollowsTheSettings)
{
    for (bool on : {true, false, true}) {
        appSettings()->setValue(QStringLiteral("action/writeLogfile"), on);
        process->enableLogfile();
        EXPECT_EQ(process->transcoder()->getParam("writeLogfile").asInt(), on ? 1 : 0);
    }
    // The settings are shared by the program, so the key is removed again and later tests see the
    // default.
    appSettings()->remove(QStringLiteral("action/writeLogfile"));
}

// With "write log file" on, the log beside the output is an output like the others: an
// input of that name refuses the start with the reason in the error box, and keeps its
// bytes; a log that cannot be written (a name longer than the file system takes) is said
// in the log window while the output is written.
TEST_F(ProcessTest, TheLogFileBesideTheOutputIsAnOutputLikeTheOthers)
{
    appSettings()->setValue(QStringLiteral("action/writeLogfile"), true);
    const std::string out = dir + "/o2.mpg";
    // For the output "o2.mpg" the log is "o2.mpg.log", so the copied clip sits exactly where the
    // log would be written. It opens as an input despite its extension.
    const std::string input = out + ".log";
    fs::copy_file(tenSecondClip(), input);
    const std::string before = kxfix::contents(input);
    InputFile* f = open(input);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(target()->setBuiltinPreset(0x1000001, -1), 0);
    ASSERT_EQ(target()->stream(KX_STREAM_VIDEO, 0)->setSource(f->stream(KX_STREAM_VIDEO, 0)), 0);
    ASSERT_EQ(target()->stream(KX_STREAM_AUDIO, 0)->setSource(f->stream(KX_STREAM_AUDIO, 0)), 0);
    ASSERT_EQ(target()->setFilename(Any(out)), 0);
    {
        // The block ends the life of this answerer before the second one below is installed.
        Answerer answers({QMessageBox::Ok});
        // Calls the slot directly, so the test does not depend on the button being enabled.
        process->onTranscodeToggle();
        ASSERT_EQ(answers.asked.size(), 1u);
        EXPECT_EQ(answers.asked[0].title, QStringLiteral("Transcoding failed"));
        EXPECT_TRUE(answers.asked[0].text.contains(QString::fromStdString("the log file \"" + input + "\" is the input file")))
            << answers.asked[0].text.toStdString();
    }
    EXPECT_FALSE(process->isTranscoding());
    // The comparison sits inside EXPECT_TRUE so that a failure does not print the bytes of a whole
    // video file.
    EXPECT_TRUE(kxfix::contents(input) == before);
    EXPECT_FALSE(fs::exists(out));

    clearModel();
    // 251 letters and ".mpg" make a name of 255 bytes, the usual limit for one file name. The
    // output still fits, but ".log" brings the name to 259 bytes and it can no longer be created.
    const std::string longOut = dir + "/" + std::string(251, 'n') + ".mpg";
    setUpJob(longOut);
    Answerer none({});
    process->onTranscodeToggle();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(none.asked.empty());
    // 10 s at 25 fps gives 250 frames: the missing log did not shorten the output.
    EXPECT_EQ(countFrames(longOut), 250);
    bool said = false;
    for (const KxLogEntry& e : userLog())
        said = said || (e.level == KX_LOG_WARNING && e.text.find("The log file \"" + longOut + ".log\" was not written") !=
                                                         std::string::npos);
    EXPECT_TRUE(said) << "the log window does not say that the log file was not written";
    // Switched off again because the settings outlive this test and later runs would write logs
    // too.
    appSettings()->remove(QStringLiteral("action/writeLogfile"));
}

TEST_F(ProcessTest, ATranscodeWritesTheOutputAndTheExactSummary)
{
    const std::string out = dir + "/out.mpg";
    setUpJob(out);
    // "true" is a shell command that does nothing and succeeds, enough to see the command being
    // handed on after the end.
    target()->setPostProcess(Any("true"));
    QSignalSpy post(eventMapper(), &EventMapper::transcodePostProcess);
    QSignalSpy progress(process, &Process::transcodeProgress);
    // A fixed clock makes the summary exact: 5000 ms prints as "0h 00m 05.000s", and 250 frames in
    // 5 s give 50.0 FPS.
    process->setElapsedClock([] { return qint64(5000); });
    // Set before the start, so that "getOut" can be checked further down among the values the
    // transcoder was given.
    process->onPreviewOut(true);
    process->enableTranscoding(true);
    ASSERT_TRUE(button("transcode")->isEnabled());
    Answerer answers({});

    QTest::mouseClick(button("transcode"), Qt::LeftButton);
    // Checked without running the event loop in between: the start is reported while the click is
    // still being handled.
    EXPECT_EQ(toggleValues(), std::vector<bool>{true});
    EXPECT_EQ(button("transcode")->text(), QStringLiteral("Stop"));
    EXPECT_EQ(statusText(), QStringLiteral("Transcoding started"));
    ASSERT_GE(progress.count(), 1);
    EXPECT_EQ(progress.at(0).at(0).toDouble(), 0.0);
    ASSERT_TRUE(waitForEnd());
    // The report of the end is the last thing the run shows.
    const std::string done = "Done: " + tenSecondClip() + " -> " + out + " (0h 00m 05.000s, 50.0 FPS)";
    // The toggle signal may be seen before the final status text is set, so the text is waited for
    // separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusText() == QString::fromStdString(done); }, 10000)) << statusText().toStdString();

    EXPECT_TRUE(answers.asked.empty());
    EXPECT_EQ(toggleValues(), (std::vector<bool>{true, false}));
    EXPECT_EQ(countFrames(out), 250);
    EXPECT_EQ(button("transcode")->text(), QStringLiteral("Transcode"));
    EXPECT_EQ(progressBar()->value(), 0);

    const std::vector<KxLogEntry> log = userLog();
    // The size of the log serves as "not found". If the heading is missing, the check after the
    // loop fails before an entry past the end is read.
    size_t results = log.size();
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].level == KX_LOG_HEADING && log[i].text == "Transcoding results:")
            results = i;
    ASSERT_LT(results + 3, log.size());
    EXPECT_EQ(log[results + 1].level, KX_LOG_INFO);
    // The rule above the summary has 18 dashes and the one below it has 19, so the two are
    // compared separately.
    EXPECT_EQ(log[results + 1].text, std::string(18, '-'));
    EXPECT_EQ(log[results + 2].level, KX_LOG_INFO);
    EXPECT_EQ(log[results + 2].text, done);
    EXPECT_EQ(log[results + 3].level, KX_LOG_INFO);
    EXPECT_EQ(log[results + 3].text, std::string(19, '-'));
    EXPECT_EQ(userLogCount(KX_LOG_HEADING, "Transcoding started"), 1);
    EXPECT_EQ(userLogCount(KX_LOG_INFO, done), 1);
    EXPECT_EQ(statusText(), QString::fromStdString(done));
    EXPECT_TRUE(soundPlayed());
    // Progress went on to the window, ending with the whole.
    EXPECT_DOUBLE_EQ(progress.last().at(0).toDouble(), 100.0);
    // What the start handed the transcoder.
    QTranscoder* t = process->transcoder();
    EXPECT_EQ(t->getParam("progress").asDict().get("absoluteTime"), Any(1.0));
    EXPECT_EQ(t->getParam("getOut").asInt(), 1);
    EXPECT_EQ(t->getParam("smartRender").asInt(), 0);
    EXPECT_EQ(t->getParam("twoPass").asInt(), 0);
    EXPECT_EQ(t->task()->postprocessCommand(), Any("true"));
    // The post-process command ran: the panel handed it to the hub and disabled its buttons.
    ASSERT_TRUE(QTest::qWaitFor([&] { return post.count() == 1; }, 5000));
    // The signal carries the command text as its first argument; the panel's buttons stay off once
    // it has been handed over.
    EXPECT_EQ(post.at(0).at(0).toString(), QStringLiteral("true"));
    EXPECT_FALSE(button("transcode")->isEnabled());
    EXPECT_FALSE(button("pause")->isEnabled());
    EXPECT_TRUE(asserts().empty());
}

// The summary names the files the run wrote, as they are on disk: not the stream list of an
// elementary-stream name whose audio was left out, nor the name a series of numbered
// pictures was made from.
TEST_F(ProcessTest, TheSummaryNamesTheFilesWritten)
{
    // Two seconds of pictures: 50 of them.
    const std::string clip = kxfix::make("proc_two.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2",
                                                          "-c:v", "mpeg4", "-q:v", "5", "-f", "matroska"});
    // An empty path means that the clip could not be made, and the cases below would have nothing
    // to open.
    ASSERT_FALSE(clip.empty());
    struct Case {
        const char* what;
        int preset;
        std::string name;
        std::string files;                   // as the summary names them
        std::vector<std::string> written;    // on disk afterwards
        std::vector<std::string> notWritten; // not on disk
    };
    // In the first row the name stands for two files, but only the video gets a source, so the
    // ".mp2" must not appear. In the second, 2 s at 25 fps give 50 pictures numbered 00000 to
    // 00049, so 00050 must be absent.
    const Case cases[] = {
        {"MPEG-2 elementary streams, the audio left out", 0x1000040, dir + "/es.m2v,mp2", dir + "/es.m2v", {dir + "/es.m2v"}, {dir + "/es.mp2", dir + "/es.m2v,mp2"}},
        {"Motion JPEG 2000 pictures", 0x1000041, dir + "/mj.j2k", dir + "/mj_00000.j2k to " + dir + "/mj_00049.j2k (50 files)", {dir + "/mj_00000.j2k", dir + "/mj_00049.j2k"}, {dir + "/mj.j2k", dir + "/mj_00050.j2k"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearModel();
        InputFile* f = open(clip);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(target()->setBuiltinPreset(c.preset, -1), 0);
        ASSERT_EQ(target()->stream(KX_STREAM_VIDEO, 0)->setSource(f->stream(KX_STREAM_VIDEO, 0)), 0);
        ASSERT_EQ(target()->setFilename(Any(c.name)), 0);
        process->setElapsedClock([] { return qint64(5000); });
        process->enableTranscoding(true);
        // The end of the previous case is still in the spy and would satisfy waitForEnd at once.
        toggles->clear();
        Answerer answers({});
        QTest::mouseClick(button("transcode"), Qt::LeftButton);
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(process->lastResult(), 0);
        // The text is compared only up to the opening bracket, as the time and frame rate are not
        // the subject here. The same full text must then be in the log once.
        const QString done = statusText();
        EXPECT_TRUE(done.startsWith(QString::fromStdString("Done: " + clip + " -> " + c.files + " (")))
            << done.toStdString();
        EXPECT_EQ(userLogCount(KX_LOG_INFO, done.toStdString()), 1);
        for (const std::string& file : c.written)
            EXPECT_TRUE(fs::exists(file)) << file;
        for (const std::string& file : c.notWritten)
            EXPECT_FALSE(fs::exists(file)) << file;
    }
}

TEST_F(ProcessTest, SummaryFillsTheFiguresBeforeTheNames)
{
    struct Case {
        QString prefix;
        QString output;
        qint64 ms;
        double fps;
        QString want;
    };
    // 3723004 ms is 3600000 + 120000 + 3000 + 4, hence "1h 02m 03.004s", and 12.34 is shown with
    // one decimal as 12.3. The names hold "%1" and "%2" and must stay as they are, which works
    // only if the figures are filled in before the names. The last row covers zero time and zero
    // speed.
    const Case cases[] = {
        {QStringLiteral("in %2 %1.mkv -> "), QStringLiteral("out.mpg"), 5000, 50.0,
         QStringLiteral("Done: in %2 %1.mkv -> out.mpg (0h 00m 05.000s, 50.0 FPS)")},
        {QString(), QStringLiteral("%1%2.mpg"), 3723004, 12.34,
         QStringLiteral("Done: %1%2.mpg (1h 02m 03.004s, 12.3 FPS)")},
        {QStringLiteral("(multiple sources) - >"), QStringLiteral("o.mpg"), 0, 0.0,
         QStringLiteral("Done: (multiple sources) - >o.mpg (0h 00m 00.000s, 0.0 FPS)")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Process::doneText(c.prefix, c.output, c.ms, c.fps), c.want);
}

// Writes exactly one byte, so a later file size of 1 shows that the file was not overwritten.
void touch(const std::string& path)
{
    std::ofstream(path, std::ios::binary) << "x";
}

TEST_F(ProcessTest, ExistingOutputOfATwoExtensionNameIsAskedAboutOnce)
{
    ASSERT_EQ(target()->setBuiltinPreset(0x1000040, -1), 0);
    InputFile* f = open(tenSecondClip());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(target()->stream(KX_STREAM_VIDEO, 0)->setSource(f->stream(KX_STREAM_VIDEO, 0)), 0);
    ASSERT_EQ(target()->stream(KX_STREAM_AUDIO, 0)->setSource(f->stream(KX_STREAM_AUDIO, 0)), 0);
    const std::string base = dir + "/out";
    ASSERT_EQ(target()->setFilename(Any(base + ".m2v,mp2")), 0);
    // The name comes back as it was given, with both extensions; it is split into two files when
    // existing outputs are looked for.
    ASSERT_EQ(anyToQString(target()->filename()), QString::fromStdString(base + ".m2v,mp2"));
    const QString m2v = QString::fromStdString(base + ".m2v");
    const QString mp2 = QString::fromStdString(base + ".mp2");

    // `declined` is the expected result of checkOverwrite: true means that the user said No and
    // nothing may start. In rows without a question the prepared answer goes unused.
    struct Case {
        const char* what;
        bool m2vExists;
        bool mp2Exists;
        bool skip;
        QMessageBox::StandardButton answer;
        QString question; // empty: no question
        bool declined;
    };
    // A single existing file is named alone, even if it is the second of the pair. Two are joined
    // by a comma in one question, so the user answers once. With the question skipped, the No has
    // no effect and the result is false.
    const Case cases[] = {
        {"neither exists", false, false, false, QMessageBox::No, QString(), false},
        {"second exists, No", false, true, false, QMessageBox::No,
         QStringLiteral("Overwrite '%1'?").arg(mp2), true},
        {"second exists, Yes", false, true, false, QMessageBox::Yes,
         QStringLiteral("Overwrite '%1'?").arg(mp2), false},
        {"both exist, No", true, true, false, QMessageBox::No,
         QStringLiteral("Overwrite '%1, %2'?").arg(m2v, mp2), true},
        {"both exist, skipped", true, true, true, QMessageBox::No, QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are removed first, so each row starts from an empty place and creates just
        // what it names.
        fs::remove(base + ".m2v");
        fs::remove(base + ".mp2");
        if (c.m2vExists)
            touch(base + ".m2v");
        if (c.mp2Exists)
            touch(base + ".mp2");
        process->setSkipOverwriteQuestion(c.skip);
        Answerer answers({c.answer});
        EXPECT_EQ(process->checkOverwrite(target()->encodePipe()), c.declined);
        if (c.question.isEmpty()) {
            EXPECT_TRUE(answers.asked.empty());
        } else {
            ASSERT_EQ(answers.asked.size(), 1u);
            EXPECT_EQ(answers.asked[0].kind, KxPrompt::Kind::Question);
            EXPECT_EQ(answers.asked[0].title, QStringLiteral("File exists"));
            EXPECT_EQ(answers.asked[0].text, c.question);
        }
    }
    // Back to asking, because the click below depends on the question coming up.
    process->setSkipOverwriteQuestion(false);

    // From the Transcode button: No starts nothing.
    fs::remove(base + ".m2v");
    touch(base + ".mp2");
    process->enableTranscoding(true);
    Answerer answers({QMessageBox::No});
    QTest::mouseClick(button("transcode"), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].text, QStringLiteral("Overwrite '%1'?").arg(mp2));
    EXPECT_FALSE(process->isTranscoding());
    // An empty spy shows that no start was announced, not even one followed by an end.
    EXPECT_TRUE(toggles->isEmpty());
    EXPECT_EQ(userLogCount(KX_LOG_HEADING, "Transcoding started"), 0);
    EXPECT_EQ(button("transcode")->text(), QStringLiteral("Transcode"));
    EXPECT_FALSE(fs::exists(base + ".m2v"));
    // The one byte written by touch is still the whole file.
    EXPECT_EQ(fs::file_size(base + ".mp2"), 1u);
}

// The question names every file the output name stands for, as the engine counts them:
// a second audio stream of one codec writes "<base>_1.mp2"; a comma outside the suffix is
// part of the name.
TEST_F(ProcessTest, TheOverwriteQuestionSeesEveryFileOfTheName)
{
    ASSERT_EQ(target()->setBuiltinPreset(0x1000040, -1), 0);
    KxEncodePipe* pipe = target()->encodePipe();
    // Added directly to the encode pipe, so that it has two audio streams of one codec beside the
    // preset's streams.
    ASSERT_GE(pipe->addStream(KX_STREAM_AUDIO, "mpegaenc"), 0);
    const std::string base = dir + "/many";
    struct Case {
        std::string name;     // the pipe's "filename"
        std::string existing; // the one file that exists
        bool asked;
    };
    // With two mp2 streams the files are "many.mp2" and "many_1.mp2", so an existing "many_2.mp2"
    // belongs to nobody and raises no question. In the last two rows the comma is part of the base
    // name: "com,ma.m2v" is one file, and "com" is not a piece of it.
    const Case cases[] = {
        {base + ".m2v,mp2,mp2", base + "_1.mp2", true},
        {base + ".m2v,mp2,mp2", base + ".mp2", true},
        {base + ".m2v,mp2,mp2", base + "_2.mp2", false},
        {dir + "/com,ma.m2v", dir + "/com,ma.m2v", true},
        {dir + "/com,ma.m2v", dir + "/com", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.existing);
        // Set on the pipe itself and not through the target, so checkOverwrite sees exactly the
        // name in the row.
        ASSERT_EQ(pipe->setParam("filename", Any(c.name)), 0);
        touch(c.existing);
        Answerer answers({QMessageBox::No});
        EXPECT_EQ(process->checkOverwrite(pipe), c.asked);
        if (c.asked) {
            ASSERT_EQ(answers.asked.size(), 1u);
            EXPECT_EQ(answers.asked[0].text, QStringLiteral("Overwrite '%1'?").arg(QString::fromStdString(c.existing)));
        } else {
            EXPECT_TRUE(answers.asked.empty());
        }
        // Removed before the next row, which relies on its own file being the one that exists.
        fs::remove(c.existing);
    }
}

// A Motion JPEG 2000 elementary output "mj.j2k" is written as numbered pictures
// ("mj_00000.j2k" on): the question names the pictures of an earlier run, the first and
// the last with their count, and never "mj.j2k", which no run writes.
TEST_F(ProcessTest, TheOverwriteQuestionNamesTheNumberedPictures)
{
    ASSERT_EQ(target()->setBuiltinPreset(0x1000041, -1), 0);
    InputFile* f = open(tenSecondClip());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(target()->stream(KX_STREAM_VIDEO, 0)->setSource(f->stream(KX_STREAM_VIDEO, 0)), 0);
    ASSERT_EQ(target()->setFilename(Any(dir + "/mj.j2k")), 0);
    const QString d = QString::fromStdString(dir);
    struct Case {
        std::vector<std::string> existing; // in the folder
        QString question;                  // empty: none asked
    };
    // In the second row "mj.j2k" has no number and "mj_0003.j2k" has just four digits, so neither
    // is counted and 3 files remain. The third row has gaps and a six-digit number: the count is
    // that of the files found, not of the span from 7 to 100000.
    const Case cases[] = {
        {{"mj_00000.j2k"}, QStringLiteral("Overwrite '%1/mj_00000.j2k'?").arg(d)},
        {{"mj_00000.j2k", "mj_00001.j2k", "mj_00002.j2k", "mj.j2k", "mj_0003.j2k"},
         QStringLiteral("Overwrite '%1/mj_00000.j2k to %1/mj_00002.j2k (3 files)'?").arg(d)},
        {{"mj_00007.j2k", "mj_00250.j2k", "mj_100000.j2k"},
         QStringLiteral("Overwrite '%1/mj_00007.j2k to %1/mj_100000.j2k (3 files)'?").arg(d)},
        {{}, QString()},
        {{"mj.j2k"}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question.toStdString());
        // The whole folder is emptied, since a picture left from the previous row would change the
        // first, the last or the count.
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const std::string& name : c.existing)
            touch(dir + "/" + name);
        Answerer answers({QMessageBox::No});
        // The answer is No, so the result is true exactly when a question was asked.
        EXPECT_EQ(process->checkOverwrite(target()->encodePipe()), !c.question.isEmpty());
        ASSERT_EQ(answers.asked.size(), c.question.isEmpty() ? 0u : 1u);
        if (!c.question.isEmpty()) {
            EXPECT_EQ(answers.asked[0].title, QStringLiteral("File exists"));
            EXPECT_EQ(answers.asked[0].text, c.question);
        }
    }

    // From the Transcode button: No starts nothing and the pictures keep their bytes.
    touch(dir + "/mj_00007.j2k");
    // The target still has its video source, so the button can be clicked.
    process->enableTranscoding(true);
    Answerer answers({QMessageBox::No});
    QTest::mouseClick(button("transcode"), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_FALSE(process->isTranscoding());
    EXPECT_TRUE(toggles->isEmpty());
    EXPECT_EQ(fs::file_size(dir + "/mj_00007.j2k"), 1u);
}

TEST_F(ProcessTest, AFailingLinkStopsTheStart)
{
    InputFile* f = open(tenSecondClip());
    ASSERT_NE(f, nullptr);
    auto* pipe = new VanishingPipe;
    auto* stub = new InputFile(pipe);
    project()->inputFiles()->append(stub);
    ASSERT_EQ(target()->setBuiltinPreset(0x1000001, -1), 0);
    ASSERT_EQ(target()->stream(KX_STREAM_VIDEO, 0)->setSource(f->stream(KX_STREAM_VIDEO, 0)), 0);
    ASSERT_EQ(target()->stream(KX_STREAM_AUDIO, 0)->setSource(stub->stream(KX_STREAM_AUDIO, 0)), 0);
    ASSERT_EQ(target()->setFilename(Any(dir + "/out.mpg")), 0);
    // Has to come after setSource, which needs the stream to exist. From here on the model
    // believes in an audio stream that the pipe no longer has.
    pipe->audio = 0;
    process->enableTranscoding(true);
    Answerer answers({QMessageBox::Ok});

    QTest::mouseClick(button("transcode"), Qt::LeftButton);
    QCoreApplication::processEvents();

    // Read after the click, so it is the text the failed start left in the transcoder. The box and
    // the log entry are both compared with it.
    const QString why = QString::fromUtf8(process->transcoder()->errorDesc());
    ASSERT_FALSE(why.isEmpty());
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].kind, KxPrompt::Kind::Critical);
    EXPECT_EQ(answers.asked[0].title, QStringLiteral("Transcoding failed"));
    EXPECT_EQ(answers.asked[0].text,
              QStringLiteral("An error occured. Sorry. Check log window (F3) for details.\n") + why);
    // The links are made before the start is announced, so a failure there leaves no "Transcoding
    // started" in the log, the status bar or the signals.
    EXPECT_EQ(userLogCount(KX_LOG_HEADING, "Transcoding started"), 0);
    EXPECT_EQ(userLogCount(KX_LOG_ERROR, "Failed to create transcoder links: " + why.toStdString()), 1);
    EXPECT_NE(statusText(), QStringLiteral("Transcoding started"));
    EXPECT_TRUE(toggles->isEmpty());
    EXPECT_FALSE(process->isTranscoding());
    EXPECT_EQ(button("transcode")->text(), QStringLiteral("Transcode"));
    EXPECT_EQ(process->transcoder()->task()->nrLinks(), 0);
    EXPECT_EQ(asserts().size(), 1u);
    // The start ended before an output file was created.
    EXPECT_FALSE(fs::exists(dir + "/out.mpg"));
}

TEST_F(ProcessTest, AnEngineRefusalAtTheStartIsLoggedAndShown)
{
    setUpJob(dir + "/out.mpg");
    // No output name: the links are made, the engine refuses to start.
    ASSERT_EQ(target()->setFilename(Any(std::string())), 0);
    Answerer answers({QMessageBox::Ok});
    // No waiting is needed: the refusal is known when the call returns, and the box has been
    // answered by then.
    process->onTranscodeToggle();
    const std::string why = process->transcoder()->errorDesc();
    ASSERT_FALSE(why.empty());
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].title, QStringLiteral("Transcoding failed"));
    EXPECT_EQ(answers.asked[0].text,
              QStringLiteral("An error occured. Sorry. Check log window (F3) for details.\n") + QString::fromStdString(why));
    // The log takes the engine's text alone, while the box puts the general introduction in front
    // of it.
    EXPECT_EQ(userLogCount(KX_LOG_ERROR, why), 1);
    EXPECT_EQ(userLogCount(KX_LOG_HEADING, "Transcoding failed"), 1);
    // A start that was refused sends neither the start nor the end signal.
    EXPECT_TRUE(toggles->isEmpty());
    EXPECT_FALSE(process->isTranscoding());
}

TEST_F(ProcessTest, AWarningFromTheEngineIsLoggedAndTheTranscodeRuns)
{
    const std::string out = dir + "/out.mpg";
    setUpJob(out);
    // Smart rendering cannot be done here: the engine starts with a warning (-16).
    process->setSmartRender(true);
    // Smart rendering was asked for but is not possible for this job, which is the cause of the
    // warning checked below.
    EXPECT_FALSE(process->srPossible());
    Answerer answers({});
    process->onTranscodeToggle();
    EXPECT_EQ(toggleValues(), std::vector<bool>{true});
    // Copied right after the start, before the rest of the run can replace the text.
    const std::string warning = process->transcoder()->errorDesc();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(answers.asked.empty());
    EXPECT_FALSE(warning.empty());
    EXPECT_EQ(userLogCount(KX_LOG_WARNING, warning), 1) << warning;
    EXPECT_EQ(userLogCount(KX_LOG_HEADING, "Transcoding started"), 1);
    EXPECT_EQ(userLogCount(KX_LOG_HEADING, "Transcoding results:"), 1);
    // A warning must not be treated like an error: there is one start, one result and no failure
    // heading.
    EXPECT_EQ(userLogCount(KX_LOG_HEADING, "Transcoding failed"), 0);
    EXPECT_EQ(countFrames(out), 250);
}

// A write the device refuses ends in the error box with the system's reason; the device
// stays what it was.
TEST_F(ProcessTest, AWriteErrorIsShownWithTheSystemsReason)
{
    struct stat st;
    const std::string node = dir + "/full.mpg";
    // Makes a second node with the device number of /dev/full, where each write fails for lack of
    // space. It lives in the test's own folder, so the system's node is not involved. Creating
    // device nodes usually needs special rights, hence the skip.
    if (::stat("/dev/full", &st) != 0 || ::mknod(node.c_str(), S_IFCHR | 0666, st.st_rdev) != 0)
        GTEST_SKIP() << "no device node can be made here";
    setUpJob(node);
    Answerer answers({QMessageBox::Yes, QMessageBox::Ok}); // "Overwrite?", then the error
    process->onTranscodeToggle();
    ASSERT_TRUE(waitForEnd());
    // Two questions: the node already exists, so the overwrite question comes first, and the write
    // error follows once the run has ended.
    ASSERT_EQ(answers.asked.size(), 2u);
    EXPECT_EQ(answers.asked[1].title, QStringLiteral("Transcoding error"));
    EXPECT_TRUE(answers.asked[1].text.contains(QString::fromUtf8(std::strerror(ENOSPC)))) << answers.asked[1].text.toStdString();
    // symlink_status looks at the path itself and does not follow a link. A character device shows
    // that the output was not swapped for a regular file.
    EXPECT_EQ(fs::symlink_status(node).type(), fs::file_type::character);
}

// An input cut short (an MP4 whose index stands at its start, cut half way) fails the run
// with that reason, and the earlier output of the name stays as it was.
TEST_F(ProcessTest, AnInputCutShortFailsAndTheEarlierOutputStays)
{
    std::string cut;
    for (const kxfix::CutFile& c : kxfix::cutFiles())
        if (c.name == "mp4IndexFirst")
            cut = c.path;
    // Fails here if the list of damaged files has no entry of that name, instead of later with an
    // empty path.
    ASSERT_FALSE(cut.empty());
    InputFile* f = open(cut);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(target()->setBuiltinPreset(0x1000001, -1), 0);
    ASSERT_EQ(target()->stream(KX_STREAM_VIDEO, 0)->setSource(f->stream(KX_STREAM_VIDEO, 0)), 0);
    ASSERT_EQ(target()->stream(KX_STREAM_AUDIO, 0)->setSource(f->stream(KX_STREAM_AUDIO, 0)), 0);
    const std::string out = dir + "/precious.mpg";
    // Known contents for the earlier output, compared again after the failed run. The user agrees
    // to overwrite it, yet it must survive because no complete replacement was produced.
    std::ofstream(out) << "earlier";
    ASSERT_EQ(target()->setFilename(Any(out)), 0);
    Answerer answers({QMessageBox::Yes, QMessageBox::Ok}); // "Overwrite?", then the error
    process->onTranscodeToggle();
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(answers.asked.size(), 2u);
    EXPECT_EQ(answers.asked[1].title, QStringLiteral("Transcoding error"));
    EXPECT_TRUE(answers.asked[1].text.contains(QStringLiteral("the file is cut short"))) << answers.asked[1].text.toStdString();
    EXPECT_TRUE(kxfix::contents(out) == "earlier");
    // Searching backwards from position 0 can match only at the start of the text, so a result of
    // 0 would mean that a success summary was logged.
    for (const KxLogEntry& e : userLog())
        EXPECT_NE(e.text.rfind("Done: ", 0), 0u) << e.text;
}

// With the output-folder preference the name is "<input folder>/out/<name>": the
// transcode makes the folder when it starts.
TEST_F(ProcessTest, AnOutSubfolderIsMadeWhenTheTranscodeStarts)
{
    // SetUp creates the test's folder but not "out" inside it, so the file can exist only if the
    // run made the folder.
    const std::string out = dir + "/out/clip.mpg";
    setUpJob(out);
    Answerer answers({QMessageBox::Ok});
    process->onTranscodeToggle();
    ASSERT_TRUE(waitForEnd());
    // Reports each unexpected box with its title and text, which tells more than a failed check
    // for an empty list.
    for (const Answerer::Asked& a : answers.asked)
        ADD_FAILURE() << a.title.toStdString() << ": " << a.text.toStdString();
    EXPECT_EQ(countFrames(out), 250);
}

// The end of a transcode as the transcoder reports it, for each kind of result.
TEST_F(ProcessTest, EachResultEndsWithItsOwnReport)
{
    struct Case {
        const char* what;
        int result;
        QString error;
        const char* status;
        QString box;        // empty: no box
        std::string logged; // error entry, "" none
        bool aborted;
    };
    const QString intro = QStringLiteral("An error occured. Sorry. Check log window (F3) for details.\n");
    // Result 1 is a stop by the user and gives no box; negative results are failures. The box adds
    // the number, as in "cannot write (-5)", while the log keeps the bare text. The last row has
    // "%1" and "%2" in the error, which must not be taken for places to fill in.
    const Case cases[] = {
        {"stopped by the user", 1, QString(), "Transcoding aborted.", QString(), "", true},
        {"engine error", -5, QStringLiteral("cannot write"), "Transcoding failed.",
         intro + QStringLiteral("cannot write (-5)"), "cannot write", false},
        {"text with placeholders", -7, QStringLiteral("bad %1 name %2"), "Transcoding failed.",
         intro + QStringLiteral("bad %1 name %2 (-7)"), "bad %1 name %2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The logs and the spy are cleared for each row, because the counts below expect exactly
        // one report.
        kx_log()->clear();
        kx_dbg()->clearRecent();
        toggles->clear();
        Answerer answers({QMessageBox::Ok});
        // The slot is called by name through the meta-object system. The direct connection runs it
        // before the call returns, and a wrong name or signature would give false.
        ASSERT_TRUE(QMetaObject::invokeMethod(process, "_onTranscodeDone", Qt::DirectConnection,
                                              Q_ARG(QTranscoder*, process->transcoder()), Q_ARG(int, c.result),
                                              Q_ARG(QString, c.error)));
        EXPECT_EQ(statusText(), QString::fromLatin1(c.status));
        if (c.box.isEmpty()) {
            EXPECT_TRUE(answers.asked.empty());
        } else {
            ASSERT_EQ(answers.asked.size(), 1u);
            EXPECT_EQ(answers.asked[0].kind, KxPrompt::Kind::Critical);
            EXPECT_EQ(answers.asked[0].title, QStringLiteral("Transcoding error"));
            EXPECT_EQ(answers.asked[0].text, c.box);
        }
        if (!c.logged.empty()) {
            EXPECT_EQ(userLogCount(KX_LOG_ERROR, c.logged), 1);
        }
        EXPECT_EQ(userLogCount(KX_LOG_HEADING, "Transcoding failed"), c.aborted ? 0 : 1);
        EXPECT_EQ(userLogCount(KX_LOG_INFO, "- Aborted by user"), c.aborted ? 1 : 0);
        EXPECT_EQ(userLogCount(KX_LOG_HEADING, "Transcoding results:"), 0);
        // Makes sure there is a last entry before back() is used; the closing rule of 19 dashes
        // must end the report for each kind of result.
        ASSERT_FALSE(userLog().empty());
        EXPECT_EQ(userLog().back().text, std::string(19, '-'));
        // One false and no true: the report was called without a start, so just the end is
        // signalled.
        EXPECT_EQ(toggleValues(), std::vector<bool>{false});
        EXPECT_FALSE(soundPlayed());
    }
}

// A stop that left nothing to keep: the engine's note goes to the log as a warning, beside
// the usual report of a stop.
TEST_F(ProcessTest, AStopThatWroteNothingSaysSoInTheLog)
{
    const QString note = QStringLiteral("stopped before every output stream had a frame: nothing was written");
    Answerer answers({});
    // Same result as a plain stop, but with a text. That text must go to the log as a warning and
    // must not open an error box.
    ASSERT_TRUE(QMetaObject::invokeMethod(process, "_onTranscodeDone", Qt::DirectConnection,
                                          Q_ARG(QTranscoder*, process->transcoder()), Q_ARG(int, 1),
                                          Q_ARG(QString, note)));
    EXPECT_TRUE(answers.asked.empty());
    EXPECT_EQ(userLogCount(KX_LOG_INFO, "- Aborted by user"), 1);
    EXPECT_EQ(userLogCount(KX_LOG_WARNING, note.toStdString()), 1);
    EXPECT_EQ(statusText(), QStringLiteral("Transcoding aborted."));
}

TEST_F(ProcessTest, AFailureWithoutEngineTextCarriesProcessingError)
{
    Answerer answers({QMessageBox::Ok});
    // The engine's report of a failure that left no text of its own.
    process->transcoder()->cbFinished(-3);
    // The panel's reaction is waited for, as it need not have happened by the time cbFinished
    // returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toggles->isEmpty(); }, 5000));
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].text,
              QStringLiteral("An error occured. Sorry. Check log window (F3) for details.\nProcessing error (-3)"));
    // "Processing error" stands in for the missing text in both places: alone in the log and with
    // its code (-3) in the box.
    EXPECT_EQ(userLogCount(KX_LOG_ERROR, "Processing error"), 1);
    EXPECT_EQ(statusText(), QStringLiteral("Transcoding failed."));
    EXPECT_FALSE(soundPlayed());
}

// Starts from the Transcode button and pauses from the Pause button at once, so that the
// engine holds the run; waits until the panel shows the pause.
void ProcessTest::startAndHold()
{
    setUpJob(dir + "/out.mpg");
    process->enableTranscoding(true);
    QTest::mouseClick(button("transcode"), Qt::LeftButton);
    ASSERT_TRUE(process->isTranscoding());
    // The start itself resets the Pause button and says so.
    EXPECT_EQ(pausedValues(), std::vector<bool>{false});
    // Drops the false of the start, so the callers count from the pause: the list begins with the
    // true that is recorded next.
    pausedSpy->clear();
    QTest::mouseClick(button("pause"), Qt::LeftButton);
    // The transcoder is marked as paused at once, but the panel changes its button and sends its
    // signal later, hence the wait that follows.
    EXPECT_TRUE(process->transcoder()->isPaused());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pausedSpy->count() == 1; }, 10000));
    EXPECT_EQ(pausedValues(), std::vector<bool>{true});
    EXPECT_EQ(button("pause")->text(), QStringLiteral("Resume"));
    EXPECT_EQ(button("pause")->toolTip(), QStringLiteral("Resume transcoding"));
    EXPECT_EQ(statusText(), QStringLiteral("Transcoding paused"));
}

TEST_F(ProcessTest, PauseAndResumeFromThePanel)
{
    // Stops this test if the run could not be held; the steps below need a paused transcode.
    ASSERT_NO_FATAL_FAILURE(startAndHold());
    QTranscoder* t = process->transcoder();
    // Edits while a transcode runs leave its links alone.
    emit eventMapper()->outputStreamsChanged();
    // The signal normally rebuilds the links, but the running transcode is using them.
    EXPECT_EQ(t->task()->nrLinks(), 2);

    QTest::mouseClick(button("pause"), Qt::LeftButton);
    EXPECT_FALSE(t->isPaused());
    // The second signal is the resume; the first is the pause recorded in startAndHold.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pausedSpy->count() == 2; }, 10000));
    EXPECT_EQ(pausedValues(), (std::vector<bool>{true, false}));
    EXPECT_EQ(button("pause")->text(), QStringLiteral("Pause"));
    EXPECT_EQ(button("pause")->toolTip(), QStringLiteral("Pause transcoding"));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(userLogCount(KX_LOG_HEADING, "Transcoding results:"), 1);
    // The full 250 frames show that the pause lost none and doubled none.
    EXPECT_EQ(countFrames(dir + "/out.mpg"), 250);
    EXPECT_TRUE(asserts().empty());
}

TEST_F(ProcessTest, StopAnsweredNoResumesAPausedTranscode)
{
    ASSERT_NO_FATAL_FAILURE(startAndHold());
    Answerer answers({QMessageBox::No});
    QTest::mouseClick(button("transcode"), Qt::LeftButton);
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].kind, KxPrompt::Kind::Question);
    EXPECT_EQ(answers.asked[0].title, QStringLiteral("Stop transcoding?"));
    EXPECT_EQ(answers.asked[0].text, QStringLiteral("Are you sure that you want to stop transcoding?"));
    // Answering No resumes the run even though the user had paused it before pressing Stop.
    EXPECT_FALSE(process->transcoder()->isPaused());
    ASSERT_TRUE(waitForEnd());
    // The false after the true belongs to this resume; asking the question added no further pause
    // signal.
    EXPECT_EQ(pausedValues(), (std::vector<bool>{true, false}));
    EXPECT_EQ(button("pause")->text(), QStringLiteral("Pause"));
    EXPECT_EQ(userLogCount(KX_LOG_HEADING, "Transcoding results:"), 1);
    EXPECT_EQ(userLogCount(KX_LOG_INFO, "- Aborted by user"), 0);
}

TEST_F(ProcessTest, StopAnsweredYesEndsAsAbortedByTheUser)
{
    ASSERT_NO_FATAL_FAILURE(startAndHold());
    Answerer answers({QMessageBox::Yes});
    QTest::mouseClick(button("transcode"), Qt::LeftButton);
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].title, QStringLiteral("Stop transcoding?"));
    // After Yes the panel counts as stopped straight away, while the report of the end arrives
    // later and is waited for on the next line.
    EXPECT_FALSE(process->isTranscoding());
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(toggleValues(), (std::vector<bool>{true, false}));
    EXPECT_EQ(userLogCount(KX_LOG_INFO, "- Aborted by user"), 1);
    EXPECT_EQ(statusText(), QStringLiteral("Transcoding aborted."));
    EXPECT_EQ(userLogCount(KX_LOG_HEADING, "Transcoding results:"), 0);
    // A stop by the user is neither a success nor a failure, so both headings must be missing.
    EXPECT_EQ(userLogCount(KX_LOG_HEADING, "Transcoding failed"), 0);
    EXPECT_EQ(button("transcode")->text(), QStringLiteral("Transcode"));
    EXPECT_FALSE(soundPlayed());
    // The panel can start again.
    EXPECT_TRUE(button("transcode")->isEnabled());
}

TEST_F(ProcessTest, StopAnsweredNoResumesWithoutAPauseSignal)
{
    const std::string out = dir + "/out.mpg";
    setUpJob(out);
    QTranscoder* t = process->transcoder();
    // Watches the engine's own signal, apart from the panel's spy, because this test is about the
    // first arriving without the second.
    QSignalSpy enginePaused(t, &QTranscoder::transcodePaused);
    process->onTranscodeToggle();
    ASSERT_TRUE(process->isTranscoding());
    // Removes the false sent at the start, so that only signals from the question onwards are
    // looked at.
    pausedSpy->clear();

    Answerer answers({QMessageBox::No});
    // While the question is up the engine reports its pause; the panel shows it but does
    // not pass it on.
    answers.during = [&] {
        // This runs inside the prompt handler, before the answer is given: the run is held while
        // the user decides.
        EXPECT_TRUE(t->isPaused());
        EXPECT_TRUE(QTest::qWaitFor([&] { return enginePaused.count() >= 1; }, 10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(button("pause")->text(), QStringLiteral("Resume"));
    };
    // False means that the transcode was not stopped.
    EXPECT_FALSE(process->stop());
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_FALSE(t->isPaused());
    ASSERT_TRUE(waitForEnd());
    // Resumed, so it ran to its end.
    EXPECT_EQ(userLogCount(KX_LOG_HEADING, "Transcoding results:"), 1);
    EXPECT_EQ(userLogCount(KX_LOG_INFO, "- Aborted by user"), 0);
    // A signal with false may come or not, but a true would mean that the temporary pause was
    // passed on.
    for (bool p : pausedValues())
        EXPECT_FALSE(p);
    EXPECT_EQ(countFrames(out), 250);
}

} // namespace
