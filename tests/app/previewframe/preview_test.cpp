// The preview box over a generated MPEG-2 clip and an output fed by it: view modes and
// what each shows, per-stream view state and chapter points, seeking, in/out points and
// snapshots.

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "halvexapp/appsettings.h"
#include "halvexapp/halvexapp.h"
#include "inputconf/qinaspectratio.h"
#include "kx_stub_pipe.h"
#include "kxplugcore/process.h"
#include "positionedit.h"
#include "preview_fixtures.h"
#include "kxprompt.h"
#include "qstartstop/qstartstop.h"
#include "seekslider.h"
#include "ui_positionedit.h"
#include "zoomwidget.h"

namespace {

using kxfix::PreviewFixture;

// Exercises the preview box through stream checks, slider moves and direct slot calls, then
// compares the places where the outcome shows: the form's widgets, the frame view and the decode
// pipe. A stream is checked first where a test needs one, because seeking, view state and in/out
// points all work on the current stream. The helper reads the position of the pipe's current
// frame, or -1 without one, so a test can tell what was really decoded from what the slider merely
// displays. The clip has 100 frames at 25 per second, so a frame lasts 40 ms in the expected
// texts.
int shownPosition(KxDecodePipe* pipe)
{
    // The frame belongs to the pipe, so it is read under the lock and only the number leaves this
    // function.
    std::lock_guard<std::mutex> g(pipe->frameLock());
    const KxFrame* f = pipe->currentFrame(0);
    return f ? static_cast<int>(f->position) : -1;
}

class PreviewModes : public PreviewFixture {};

TEST_F(PreviewModes, InputStreamGivesInputViewWithItsFrameAndLength)
{
    checkInput();
    EXPECT_EQ(box->viewMode(), Preview::InputView);
    EXPECT_EQ(view()->viewMode(), Preview::InputView);
    EXPECT_TRUE(box->isEnabled());
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->width(0), 720);
    EXPECT_TRUE(view()->hasImage());
    EXPECT_EQ(f()->seekPos->minimum(), 0);
    // The slider holds frame indices, so 100 frames end at 99.
    EXPECT_EQ(f()->seekPos->maximum(), 99);
    // The last field is milliseconds: 99 * 40 = 3960, shown as 3 s and 960 ms.
    EXPECT_EQ(f()->length->text(), QStringLiteral("[<b>99</b>] 0:00:03:960"));
    EXPECT_EQ(f()->position->text(), QStringLiteral("[<b>000</b>] 0:00:00:000"));
    EXPECT_TRUE(f()->inaspectratio->isEnabled());
    EXPECT_EQ(view()->targetSize(), QSize(720, 576));
    EXPECT_FALSE(f()->chapterBox->isEnabled());
    EXPECT_FALSE(f()->setStart->isEnabled());
    // the same stream again only re-processes
    KxFrame* before = shown();
    checkInput();
    // The pointers are compared, since an equal picture could also come from a frame obtained
    // anew.
    EXPECT_EQ(shown(), before);
    // unchecked: the box empties and disables itself
    checkInput(false);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(f()->position->text(), QStringLiteral("[<b>0</b>] 0:00:00:000"));
}

TEST_F(PreviewModes, OutputStreamGivesOutputViewAtTheOutputSize)
{
    checkOutput();
    EXPECT_EQ(box->viewMode(), Preview::OutputView);
    EXPECT_EQ(box->currentStream(), source);
    EXPECT_EQ(view()->targetSize(), QSize(352, 288));
    EXPECT_FALSE(f()->inaspectratio->isEnabled());
    double r = 0;
    int w = 0, h = 0;
    // The ratio and both sizes come back through references; only the sizes are compared, and they
    // must be the output's although the widget is disabled.
    f()->inaspectratio->aspect(r, w, h);
    EXPECT_EQ(QSize(w, h), QSize(352, 288));
    EXPECT_TRUE(f()->setStart->isEnabled());
    EXPECT_TRUE(f()->chapterBox->isEnabled());
    EXPECT_FALSE(f()->cropView->isVisible());
}

TEST_F(PreviewModes, CropSetupModeFollowsTheCheckBoxAndTheCropper)
{
    checkOutput();
    // Connected before the check box changes, so the spy holds both signals: true from checking
    // it, false when the cropper goes off.
    QSignalSpy toggled(eventMapper(), &EventMapper::cropViewToggled);
    cropper()->setFilterOn(true);
    ASSERT_TRUE(f()->cropView->isVisible());
    f()->cropView->setChecked(true);
    EXPECT_EQ(box->viewMode(), Preview::CropView);
    EXPECT_EQ(view()->viewMode(), Preview::CropView);
    // a crop view without stored state fits
    EXPECT_EQ(f()->zoom->zoom(), 0.0);
    // With the filter off there is nothing to set up, so the box must leave crop view by itself
    // and also clear the check box, not just hide it.
    cropper()->setFilterOn(false);
    EXPECT_EQ(box->viewMode(), Preview::OutputView);
    EXPECT_FALSE(f()->cropView->isVisible());
    EXPECT_FALSE(f()->cropView->isChecked());
    ASSERT_EQ(toggled.count(), 2);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());
    EXPECT_FALSE(toggled.at(1).at(0).toBool());
}

TEST_F(PreviewModes, FirstVisitShowsAFittingPictureAtFullSize)
{
    struct Case {
        QSize box;
        // 1.0 is full size, 0.0 is fit mode.
        double zoom;
    };
    // The 720x576 picture fits the larger box at full size; 500x400 is smaller than the picture,
    // so the view has to fall back to fit mode.
    for (const Case& c : {Case{QSize(1100, 900), 1.0}, Case{QSize(500, 400), 0.0}}) {
        box->resize(c.box);
        QCoreApplication::processEvents();
        // Clears the state stored for the stream; otherwise the second round would restore the
        // first round's zoom and not count as a first visit.
        input->setViewState("preview", AnyDict());
        checkInput();
        EXPECT_EQ(f()->zoom->zoom(), c.zoom) << c.box.width();
        // Leaving the stream makes the next check open it again instead of only re-processing it.
        checkInput(false);
    }
}

TEST_F(PreviewModes, OutputFormatChangesReachTheViewOnlyWhenTheyChange)
{
    checkOutput();
    // a rebuild makes new filter objects in the view's pipe
    auto filters = [this] {
        std::vector<const KxCodec*> v;
        // Without a process pipe the cast gives null and the list stays empty.
        auto* p = dynamic_cast<KxProcessPipe*>(view()->pipe());
        for (int i = 0; p && i < p->nrFilters(); ++i)
            v.push_back(p->filter(i));
        return v;
    };
    const std::vector<const KxCodec*> before = filters();
    // Two empty lists would compare equal and prove nothing below.
    ASSERT_FALSE(before.empty());
    emit eventMapper()->outputFormatChanged(output);
    EXPECT_EQ(filters(), before) << "an unchanged format rebuilt the chain";
    setOutputSize(480, 576);
    emit eventMapper()->outputFormatChanged(output);
    EXPECT_EQ(view()->targetSize(), QSize(480, 576));
    double r = 0;
    int w = 0, h = 0;
    f()->inaspectratio->aspect(r, w, h);
    EXPECT_EQ(QSize(w, h), QSize(480, 576));
}

TEST_F(PreviewModes, StreamComesBackWhereItWasLeft)
{
    checkInput();
    f()->seekPos->setValue(40);
    f()->zoom->setZoom(1.5);
    checkInput(false);
    checkInput();
    EXPECT_EQ(f()->seekPos->value(), 40);
    // The slider alone could be restored without a seek, so the pipe's own frame is checked too.
    EXPECT_EQ(shownPosition(box->decodePipe()), 40);
    EXPECT_DOUBLE_EQ(f()->zoom->zoom(), 1.5);
    // With true the zoom is returned as it was set, which is 0 in fit mode, so 1.5 shows that a
    // fixed zoom came back and not a fitted scale that happens to match.
    EXPECT_DOUBLE_EQ(view()->zoom(true), 1.5);
}

TEST_F(PreviewModes, ChapterPointsSurviveAVisitToTheInputView)
{
    checkOutput();
    f()->chapterBox->setChapterPt(10);
    f()->chapterBox->setChapterPt(30);
    checkInput();
    EXPECT_FALSE(f()->chapterBox->isEnabled());
    // The widget's list is emptied for the input view, so the points have to be kept with the
    // output's source stream to return later.
    EXPECT_TRUE(f()->chapterBox->pointList().isEmpty());
    checkOutput();
    EXPECT_TRUE(f()->chapterBox->isEnabled());
    EXPECT_EQ(f()->chapterBox->pointList(), (QList<int>{10, 30}));
    ASSERT_EQ(source->chapterPoints().size(), 2);
}

TEST_F(PreviewModes, StreamThatCannotDecodeIsReportedAndLeftOut)
{
    struct BrokenPipe : kxfix::StubDecodePipe {
        int nrStreams(int type) const override { return type == KX_STREAM_VIDEO || type == KX_STREAM_ALL ? 1 : 0; }
        // a picture that is described but never decodes
        void getStreamParam(int, int, const char* name, Any& v) override
        {
            const std::string n(name);
            // Names outside this chain give an empty value.
            v = n == "width" ? Any(720) : n == "height"    ? Any(576)
                                      : n == "frames"      ? Any(10)
                                      : n == "frameAspect" ? Any(4.0 / 3.0)
                                                           : Any();
        }
        int getStreamInfo(int, int, AnyDict& d) override
        {
            d.set("frames", Any(10));
            return 0;
        }
        // Nonzero means enabled, so opening gets past this step and the failure comes only when a
        // frame is needed.
        int enableStream(int, int) override { return 1; }
    };
    checkInput();
    const int before = f()->seekPos->value();
    InputFile broken(new BrokenPipe);
    // Must exist before the signal is emitted, because the report is raised while the stream is
    // being opened.
    kxfix::AssertRecorder asserts;
    emit eventMapper()->inputStreamChecked(broken.stream(KX_STREAM_VIDEO, 0), true);
    const std::vector<std::string>& seen = asserts.seen();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "src\\preview2(997)"), seen.end());
    EXPECT_EQ(f()->seekPos->value(), before);
    // A view left suspended would keep its old image and ignore later frames.
    EXPECT_FALSE(view()->updatesSuspended());
    // Unchecked while the file still exists, so the box does not hold on to a stream of a
    // destroyed object.
    emit eventMapper()->inputStreamChecked(broken.stream(KX_STREAM_VIDEO, 0), false);
}

class PreviewSeeking : public PreviewFixture {};

TEST_F(PreviewSeeking, DraggingSeeksOnlyOnRelease)
{
    checkInput();
    ASSERT_FALSE(box->instantSeek()) << "MPEG-2 is not intra-only: the pipe answers instantSeek 0";
    SeekSlider* s = f()->seekPos;
    s->setSliderDown(true);
    s->setValue(37);
    // Red marks a position that is displayed but not yet decoded; the pipe is still at frame 0.
    EXPECT_EQ(f()->position->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(shownPosition(box->decodePipe()), 0);
    s->setSliderDown(false);
    EXPECT_EQ(shownPosition(box->decodePipe()), 37);
    EXPECT_EQ(f()->position->palette().color(QPalette::WindowText), QColor(Qt::black));
    // 37 * 40 ms = 1480 ms, and the number is padded to three digits.
    EXPECT_EQ(f()->position->text(), QStringLiteral("[<b>037</b>] 0:00:01:480"));
}

TEST_F(PreviewSeeking, ASeekShowsTheFrameDecodedInSequence)
{
    std::unique_ptr<KxDecodePipe> seq(KxDecFactory::decodePipe(Any(kxfix::previewClip())));
    ASSERT_TRUE(seq && seq->enableStream(KX_STREAM_VIDEO, 0));
    KxFrame expected;
    // Decodes 38 frames, 0 to 37, from the start with a separate pipe. MPEG-2 pictures can depend
    // on earlier ones, so this gives the reference that a seek has to reproduce.
    for (int i = 0; i <= 37; ++i)
        ASSERT_EQ(seq->decodeFrame(0), 0) << i;
    {
        std::lock_guard<std::mutex> g(seq->frameLock());
        expected = *seq->currentFrame(0);
    }
    ASSERT_EQ(expected.position, 37);

    checkInput();
    // The steps add up to the reference frame: 25 + 25 - 1 - 12 = 37.
    box->onSeekDeltaPlus25();
    box->onSeekDeltaPlus25();
    box->onSeekDeltaMinus1();
    box->onSeekDelta(-12);
    ASSERT_EQ(f()->seekPos->value(), 37);
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->position, 37);
    ASSERT_EQ(shown()->width(0), expected.width(0));
    ASSERT_EQ(shown()->height(0), expected.height(0));
    // Compared line by line because the two strides may differ and the bytes past the width are
    // not picture. Only plane 0 is checked.
    for (int y = 0; y < expected.height(0); ++y)
        ASSERT_EQ(std::memcmp(shown()->plane(0) + y * shown()->stride(0),
                              static_cast<const KxFrame&>(expected).plane(0) + y * expected.stride(0),
                              expected.width(0)),
                  0)
            << "line " << y;
    EXPECT_TRUE(view()->hasImage());
}

TEST_F(PreviewSeeking, FrameStepsNeedAnEnabledSlider)
{
    // no stream
    box->onSeekDeltaPlus1();
    box->onSeekDeltaPlus25();
    EXPECT_EQ(f()->seekPos->value(), 0);
    // a transcode freezes the slider
    checkInput();
    f()->seekPos->setValue(10);
    box->transcodingToggle(true);
    box->onSeekDeltaPlus1();
    box->onSeekDeltaMinus25();
    EXPECT_EQ(f()->seekPos->value(), 10);
    box->transcodingToggle(false);
    box->onSeekDeltaPlus1();
    // 11 and not another value: the steps made during the freeze were dropped, not saved up.
    EXPECT_EQ(f()->seekPos->value(), 11);
}

TEST_F(PreviewSeeking, SetPositionDialogMovesTheSlider)
{
    checkInput();
    KxPrompt::Script script;
    // Answers the modal dialog in place of a user; a dialog of another type gets the default
    // answer.
    script.setFallback([](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        auto* dlg = qobject_cast<PositionEdit*>(r.dialog);
        if (!dlg)
            return a;
        // Two seconds and 0 ms, which is frame 50 at 25 frames per second.
        dlg->form()->position->setText(QStringLiteral("2:000"));
        dlg->onPosition();
        a.result = QDialog::Accepted;
        return a;
    });
    box->onSetPosition();
    EXPECT_EQ(f()->seekPos->value(), 50);
    EXPECT_EQ(shownPosition(box->decodePipe()), 50);
}

class PreviewInOut : public PreviewFixture {};

TEST_F(PreviewInOut, StartAndEndPointsKeepTheirOrder)
{
    checkOutput();
    QStartStop* ss = box->startStopFilter();
    ASSERT_NE(ss, nullptr);
    ASSERT_EQ(ss->max(), 99);
    struct Step {
        int slider;
        void (Preview::*slot)();
        int start, stop;
    };
    // The steps share one filter and each starts from the range the previous one left, so their
    // order matters. With 0 to 40 set, a start at 60 lies past the stop, which moves to 99; with
    // 60 to 70 set, a stop at 10 lies before the start, which drops to 0.
    const Step steps[] = {
        {40, &Preview::onSetStop, 0, 40},   // switches the filter on
        {60, &Preview::onSetStart, 60, 99}, // the stop before the new start: the maximum
        {70, &Preview::onSetStop, 60, 70},
        {10, &Preview::onSetStop, 0, 10}, // the stop before the start: start 0
        {5, &Preview::onStartStopReset, 0, 99},
    };
    for (const Step& s : steps) {
        f()->seekPos->setValue(s.slider);
        (box.get()->*s.slot)();
        SCOPED_TRACE(s.slider);
        // Holds after the reset as well: it restores the full range but leaves the filter on.
        EXPECT_TRUE(ss->isFilterOn());
        EXPECT_EQ(ss->start(), s.start);
        EXPECT_EQ(ss->stop(), s.stop);
        // The slider and the view keep their own copies of the range, so each is compared with the
        // filter's values.
        EXPECT_TRUE(f()->seekPos->startStopShown());
        EXPECT_EQ(f()->seekPos->start(), s.start);
        EXPECT_EQ(f()->seekPos->stop(), s.stop);
        EXPECT_EQ(view()->startFrame(), s.start);
        EXPECT_EQ(view()->stopFrame(), s.stop);
    }
    // 50 is away from both ends, so each of the two jumps has to move the slider.
    f()->seekPos->setValue(50);
    box->onSeekToStart();
    EXPECT_EQ(f()->seekPos->value(), 0);
    box->onSeekToStop();
    EXPECT_EQ(f()->seekPos->value(), 99);
}

class PreviewSnapshot : public PreviewFixture {
protected:
    QString stored() const { return appSettings()->value(QStringLiteral("files/screenshot")).toString(); }
};

TEST_F(PreviewSnapshot, SavesAtTheOutputSizeOrReportsWhyNot)
{
    checkOutput();
    const QString dir = QString::fromStdString(kxfix::tempDir());
    const QString keep = dir + QStringLiteral("/earlier.png");
    // A known earlier path makes it visible whether a case replaced the remembered one.
    appSettings()->setValue(QStringLiteral("files/screenshot"), keep);
    struct Case {
        QString chosen; // empty: cancelled
        bool written;
        bool warned;
    };
    // The successful case comes last, so the earlier ones all start from the same remembered path.
    // The name ending in .pn is dropped without a warning, while a path that cannot be written
    // produces one.
    const Case cases[] = {
        {QString(), false, false},
        {QStringLiteral("s.pn"), false, false},
        {dir + QStringLiteral("/missing-folder/s.png"), false, true},
        {dir + QStringLiteral("/s.png"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        KxPrompt::Script script;
        script.pushPath(c.chosen);
        box->takeScreenshot();
        // Guards the access to the first record below.
        ASSERT_GE(script.records().size(), 1);
        EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::SaveFile);
        EXPECT_EQ(script.records()[0].title, QStringLiteral("Select png snapshot destination"));
        // The prompt must open at the path remembered before the call. After a successful save the
        // setting already holds the new path, so the old one is used for comparison there.
        EXPECT_EQ(script.records()[0].text, c.written ? keep : stored());
        const bool warned = script.records().size() == 2 && script.records()[1].kind == KxPrompt::Kind::Warning;
        EXPECT_EQ(warned, c.warned);
        if (warned) {
            EXPECT_TRUE(script.records()[1].text.contains(QDir::toNativeSeparators(c.chosen)));
        }
        EXPECT_EQ(stored(), c.written ? c.chosen : keep);
        EXPECT_EQ(QFileInfo::exists(c.chosen), c.written);
    }
    const QImage png(dir + QStringLiteral("/s.png"));
    // The saved picture has the output's size, whatever the zoom of the view.
    EXPECT_EQ(png.size(), QSize(352, 288));
}

} // namespace
