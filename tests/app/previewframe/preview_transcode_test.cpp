// The preview box beside a real transcode of a generated clip run by the transcode panel:
// what the box freezes, the encoded frames in the output view, the input preview switched
// off, and what comes back at the end. The box re-processes on every progress step, so the
// thread-sanitizer build of this program checks the frame hand-over between the engine's
// worker and the box.

#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "kx_transcode_wait.h"
#include "halvexapp/qtranscoder.h"
#include "preview_fixtures.h"
#include "process/process.h"
#include "zoomwidget.h"

namespace {

// Runs real transcodes with the process panel connected to the preview box and observes the box
// from slots on the panel's signals. A test chooses what to preview, starts the process and waits
// for the closing toggle; values gathered during the run are checked only afterwards. The process
// must go before the box's fixture is torn down, since its signals lead into the box.
class PreviewTranscode : public kxfix::PreviewFixture {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, which prepares the box.
        showBox = false;
        kxfix::PreviewFixture::SetUp();
        // A fatal assertion in the base only leaves the base's function, so this one has to stop
        // by itself.
        if (HasFatalFailure())
            return;
        const std::string dir = kxfix::path(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        ASSERT_EQ(project()->target()->setFilename(Any(dir + "/out.mpg")), 0);
        process = std::make_unique<Process>();
        // the main window's wiring
        QObject::connect(process.get(), &Process::transcodeToggle, box.get(), &Preview::transcodingToggle);
        // Slots run in the order they were connected. These come first, so slots that a test adds
        // later see the box after it has reacted.
        QObject::connect(process.get(), &Process::transcodeProgress, box.get(), &Preview::update);
        QObject::connect(process.get(), &Process::outputFrameUpdated, box.get(), &Preview::onOutputFrameUpdated);
        toggles = std::make_unique<QSignalSpy>(process.get(), &Process::transcodeToggle);
    }
    void TearDown() override
    {
        // The spy listens to the process and is therefore released before it.
        toggles.reset();
        process.reset();
        kxfix::PreviewFixture::TearDown();
    }
    void previewChoices(bool input, bool out)
    {
        box->onPreviewInput(input);
        box->onPreviewOut(out);
        process->onPreviewOut(out);
    }
    void start()
    {
        process->enableTranscoding(true);
        process->onTranscodeToggle();
    }
    // The spy has been recording since SetUp, so an end that arrives before the wait begins is not
    // missed.
    bool waitForEnd() { return kxfix::waitForTranscodeEnd(*toggles); }

    std::unique_ptr<Process> process;
    std::unique_ptr<QSignalSpy> toggles;
};

TEST_F(PreviewTranscode, EncodedFramesShowAndEditingComesBackAtTheEnd)
{
    checkOutput();
    // Neither value is a default, so finding both again at the end shows they were kept.
    f()->seekPos->setValue(30);
    f()->zoom->setZoom(1.5);
    previewChoices(true, true);
    std::vector<QSize> encoded;
    int progressSteps = 0;
    QObject::connect(process.get(), &Process::outputFrameUpdated, box.get(), [&](QTranscoder* t) {
        // the view's frame is the transcoder's: read it under the transcoder's lock
        t->lockFrame();
        if (KxFrame* fr = f()->output_frm->frame())
            encoded.push_back(QSize(fr->width(0), fr->height(0)));
        t->unlockFrame();
    });
    bool shownAtStart = false;
    std::vector<QWidget*> frozen;
    QObject::connect(process.get(), &Process::transcodeToggle, box.get(), [&](bool on) {
        if (!on)
            return;
        // isHidden reads the widget's own flag; isVisible would be false for every child of a box
        // that is not on screen.
        shownAtStart = !f()->output_frm->isHidden();
        // Collects the controls that are still enabled at the start, so an empty list is the good
        // result.
        for (QWidget* w : std::initializer_list<QWidget*>{f()->seekPos, f()->inaspectratio, f()->seekToStart,
                                                          f()->seekToStop, f()->setPosition, f()->cropView,
                                                          f()->setStart, f()->setStop, f()->resetStartStop,
                                                          f()->chapterBox})
            if (w->isEnabled())
                frozen.push_back(w);
    });
    QObject::connect(process.get(), &Process::transcodeProgress, box.get(), [&] { ++progressSteps; });
    start();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(shownAtStart);
    // The message is only evaluated on failure, so frozen[0] is not touched when the list is
    // empty.
    EXPECT_TRUE(frozen.empty()) << frozen.size() << " controls stayed enabled, the first " << frozen[0]->objectName().toStdString();
    EXPECT_GT(progressSteps, 0);
    ASSERT_FALSE(encoded.empty());
    for (const QSize& s : encoded)
        EXPECT_EQ(s, QSize(352, 288));

    EXPECT_FALSE(box->isTranscoding());
    EXPECT_TRUE(f()->output_frm->isHidden());
    // The view must let go of the transcoder's frame once the run is over.
    EXPECT_EQ(f()->output_frm->frame(), nullptr);
    EXPECT_TRUE(f()->seekPos->isEnabled());
    EXPECT_EQ(f()->seekPos->value(), 30);
    ASSERT_NE(shown(), nullptr);
    {
        // The pipe's lock covers both the pointer comparison and the read of the position.
        std::lock_guard<std::mutex> g(box->decodePipe()->frameLock());
        EXPECT_EQ(box->decodePipe()->currentFrame(0), shown()) << "the view is back on the pipe's own frame";
        EXPECT_EQ(shown()->position, 30);
    }
    EXPECT_DOUBLE_EQ(f()->zoom->zoom(), 1.5);
    EXPECT_TRUE(f()->zoom->isEnabled());
    EXPECT_TRUE(view()->cropEditing());
}

TEST_F(PreviewTranscode, WithoutPreviewWhileTranscodingNothingIsProcessed)
{
    checkOutput();
    previewChoices(false, false);
    const QImage before = view()->image();
    ASSERT_FALSE(before.isNull());
    int steps = 0;
    bool changed = false;
    QObject::connect(process.get(), &Process::transcodeProgress, box.get(), [&] {
        ++steps;
        // Once true it stays true, so a single changed step is enough to fail the test.
        changed = changed || view()->image() != before || f()->output_frm->hasImage();
    });
    start();
    ASSERT_TRUE(waitForEnd());
    // Without any step the flag would be false for lack of checks.
    EXPECT_GT(steps, 0);
    EXPECT_FALSE(changed);
    EXPECT_TRUE(view()->previewEnabled());
}

} // namespace
