// The post-process tab: what each edit stores as the output's command, what an output
// change shows, and a command typed into the tab running after a real transcode.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include <filesystem>
#include <memory>
#include <string>

#include "eventmapper.h"
#include "halvexapp.h"
#include "inputfile.h"
#include "kx_app_fixtures.h"
#include "kx_transcode_wait.h"
#include "kxplugcore/decodepipe.h"
#include "kxprompt.h"
#include "outputfile.h"
#include "ppsettings.h"
#include "process.h"
#include "project.h"
#include "transcodermain.h"

#include "kx_qt_print.h"

namespace {

namespace fs = std::filesystem;

// Runs the tab's text box against the application's one shared project, so the output's stored
// command is the state these tests read and write. SetUp empties that project before it builds the
// page, and TearDown destroys the page before it empties the project again. Edits flow from the
// box to the target's post-process value. The other direction needs the event mapper's
// outputStreamsChanged signal, which the tests emit by hand. The last test adds a real input file
// and an encoding run to the same project.
class PpSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearModel();
        page = std::make_unique<PpSettings>();
        edit = page->findChild<QTextEdit*>(QStringLiteral("textEdit"));
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests use
        // edit without a check of their own.
        ASSERT_NE(edit, nullptr);
    }
    void TearDown() override
    {
        page.reset();
        clearModel();
    }
    static void clearModel()
    {
        project()->target()->clearStreams();
        // An invalid Any stands for "no command". It differs from a stored empty string, and the
        // tests tell the two apart with isValid().
        project()->target()->setPostProcess(Any());
        project()->inputFiles()->clearAll();
    }
    static Any command() { return *project()->target()->postProcess(); }

    std::unique_ptr<PpSettings> page;
    QTextEdit* edit = nullptr;
};

TEST_F(PpSettingsTest, TheFormAsBuilt)
{
    EXPECT_EQ(page->windowTitle(), QStringLiteral("PpSettings"));
    EXPECT_FALSE(edit->acceptRichText());
    EXPECT_FALSE(command().isValid());
}

TEST_F(PpSettingsTest, EachEditStoresTheTrimmedText)
{
    struct Case {
        QString text;
        Any stored;
    };
    const Case cases[] = {
        {QStringLiteral("  notify %o  \n"), Any("notify %o")},
        {QStringLiteral("a\nb"), Any("a\nb")},
        {QString(), Any("")},
        {QStringLiteral("   "), Any("")},
        {QStringLiteral(" copy %i \u00e9t\u00e9 "), Any(u"copy %i \u00e9t\u00e9")},
    };
    for (const Case& c : cases) {
        edit->setPlainText(c.text);
        EXPECT_EQ(command(), c.stored) << c.text.toStdString();
        EXPECT_EQ(command().type(), c.stored.type()) << c.text.toStdString();
    }
    // Typing stores every intermediate text.
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("ls"));
    EXPECT_EQ(command(), Any("ls"));
}

TEST_F(PpSettingsTest, AnOutputChangeShowsTheStoredCommandOrLeavesTheText)
{
    project()->target()->setPostProcess(Any("echo %o"));
    emit eventMapper()->outputStreamsChanged();
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("echo %o"));
    // Filling the box changes its text too, so this makes sure that the reload did not alter the
    // stored command.
    EXPECT_EQ(command(), Any("echo %o"));

    project()->target()->setPostProcess(Any(u"wide \u00fc"));
    emit eventMapper()->outputStreamsChanged();
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("wide \u00fc"));

    // An output without a command: the text stays, the output keeps none.
    project()->target()->setPostProcess(Any());
    emit eventMapper()->outputStreamsChanged();
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("wide \u00fc"));
    EXPECT_FALSE(command().isValid());
}

TEST_F(PpSettingsTest, TheTypedCommandRunsAfterARealTranscode)
{
    const std::string clip = kxfix::make("pp_clip.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1",
                                                         "-c:v", "mpeg4", "-f", "matroska"});
    ASSERT_FALSE(clip.empty());
    const std::string dir = kxfix::path("pp_run");
    // An out.mpg or out.mpg.done left by an earlier run would let the checks at the end pass
    // without a transcode.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string out = dir + "/out.mpg";

    KxDecodePipe* pipe = KxDecFactory::decodePipe(Any(clip));
    ASSERT_NE(pipe, nullptr);
    auto* file = new InputFile(pipe);
    project()->inputFiles()->append(file);
    OutputFile* target = project()->target();
    // SetUp removed the target's streams, so the preset has to come first: it supplies the video
    // stream that the next line dereferences.
    ASSERT_EQ(target->setBuiltinPreset(0x1000001, -1), 0);
    ASSERT_EQ(target->stream(KX_STREAM_VIDEO, 0)->setSource(file->stream(KX_STREAM_VIDEO, 0)), 0);
    // The clip is made with video only, so an audio stream from the preset would have no source.
    if (OutputStream* audio = target->stream(KX_STREAM_AUDIO, 0))
        target->removeStream(audio);
    ASSERT_EQ(target->setFilename(Any(out)), 0);

    QTest::keyClicks(edit, QStringLiteral("touch %o.done"));
    EXPECT_EQ(command(), Any("touch %o.done"));

    Process process(app()->mainWindow);
    // The spy has to exist before the click, or an early toggle would be missed.
    QSignalSpy toggles(&process, &Process::transcodeToggle);
    process.enableTranscoding(true);
    KxPrompt::Script script;
    QPushButton* start = process.findChild<QPushButton*>(QStringLiteral("transcode"));
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(kxfix::waitForTranscodeEnd(toggles, 60000));
    EXPECT_TRUE(fs::exists(out));
    // With %o replaced by the output path, the command creates out.mpg.done. It must have finished
    // by the time the wait returns.
    EXPECT_TRUE(fs::exists(out + ".done"));
}

} // namespace
