// The preview box inside the main window: the window's view actions and its wheel
// handling reach the box.

#include <QAction>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <filesystem>

#include <gtest/gtest.h>

#include "halvexapp/halvexapp.h"
#include "kx_media_fixtures.h"
#include "kx_project_fixtures.h"
#include "positionedit.h"
#include "preview.h"
#include "preview_fixtures.h"
#include "kxprompt.h"
#include "transcoder/transcodermain.h"
#include "ui_positionedit.h"
#include "ui_preview.h"
#include "zoomwidget.h"

namespace {

// Sends menu actions and wheel events to the application's main window and reads the result from
// the preview box's slider and zoom widget. The window comes from the application object and is
// not created here, so each test opens the clip into the project and afterwards unchecks the
// stream and clears the files again.
class PreviewInWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxfix::registerModelMetaTypes();
        window = app()->mainWindow;
        ASSERT_NE(window, nullptr);
        box = window->previewPanel();
        ASSERT_NE(box, nullptr);
        window->resize(1200, 900);
        window->show();
        // Wheel events are aimed by screen position, so the window has to be laid out and exposed
        // first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        InputFile* file = kxfix::openIntoProject(kxfix::previewClip());
        ASSERT_NE(file, nullptr);
        input = file->stream(KX_STREAM_VIDEO, 0);
        emit eventMapper()->inputStreamChecked(input, true);
        ASSERT_EQ(box->currentStream(), input);
    }
    void TearDown() override
    {
        // Unchecked first, while the stream still exists; clearing the files comes after.
        emit eventMapper()->inputStreamChecked(input, false);
        project()->inputFiles()->clearAll();
    }
    // The window enables its View actions from its input panel's state, which this test
    // does not go through: each action is enabled before it is used.
    QAction* action(const char* name) const
    {
        // An unknown name gives null, which is returned as it is.
        QAction* a = window->findChild<QAction*>(QLatin1String(name));
        if (a)
            a->setEnabled(true);
        return a;
    }
    int position() const { return box->form()->seekPos->value(); }
    double zoom() const { return box->form()->zoom->zoom(); }

    TranscoderMain* window = nullptr;
    Preview* box = nullptr;
    InputStream* input = nullptr;
};

TEST_F(PreviewInWindow, ViewActionsReachTheBox)
{
    struct Step {
        const char* action;
        int position;
    };
    // The positions build on each other from frame 0: 1, then 1 + 25 = 26, 26 - 1 = 25, 25 - 25 =
    // 0, then the two ends of the range.
    const Step steps[] = {
        {"actionGotoNextFrame", 1},
        {"actionGoForward25", 26},
        {"actionGotoPreviousFrame", 25},
        {"actionGoBack25", 0},
        {"actionGotoOutPoint", 99},
        {"actionGotoInPoint", 0},
    };
    for (const Step& s : steps) {
        QAction* a = action(s.action);
        ASSERT_NE(a, nullptr) << s.action;
        a->trigger();
        EXPECT_EQ(position(), s.position) << s.action;
    }

    box->form()->zoom->setZoom(1.0);
    action("actionZoomIn")->trigger();
    EXPECT_GT(zoom(), 1.0);
    action("actionZoomOut")->trigger();
    // One step out only answers the step in; the second is what takes the zoom below 1.0.
    action("actionZoomOut")->trigger();
    EXPECT_LT(zoom(), 1.0);

    KxPrompt::Script script;
    script.setFallback([](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        if (auto* dlg = qobject_cast<PositionEdit*>(r.dialog)) {
            // This uses the frame field, so the number is the target itself with no conversion
            // from time.
            dlg->form()->frame->setText(QStringLiteral("42"));
            dlg->onFrame();
            a.result = QDialog::Accepted;
        }
        return a;
    });
    action("actionGoTo")->trigger();
    EXPECT_EQ(position(), 42);

    const std::string shot = kxfix::path("window-shot.png");
    // Removes the dialog handler, leaving the pushed path as the answer for the screenshot prompt.
    script.setFallback(nullptr);
    script.pushPath(QString::fromStdString(shot));
    action("actionScreenshot")->trigger();
    EXPECT_TRUE(std::filesystem::exists(shot));
}

TEST_F(PreviewInWindow, AWheelTurnOverTheBoxZooms)
{
    box->form()->zoom->setZoom(1.0);
    const QPoint centre = box->rect().center();
    const QPoint global = box->mapToGlobal(centre);
    // Sent to the window in window coordinates with the pointer over the box, so the window has to
    // pass it on. An angle of 120 is one notch.
    QWheelEvent up(QPointF(window->mapFromGlobal(global)), QPointF(global), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window, &up);
    EXPECT_GT(zoom(), 1.0);
    const double in = zoom();
    // This one goes straight to the box, in the box's own coordinates.
    QWheelEvent down(QPointF(centre), QPointF(global), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(box, &down);
    // Compared with the zoom after the first turn, since one notch back need not end below 1.0.
    EXPECT_LT(zoom(), in);
}

} // namespace
