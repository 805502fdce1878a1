// End to end through the page's format controls and the transcode panel: a frame size
// from the size menu, a rate from the rate combo and a constant bitrate give a file of
// that size, rate and bitrate; a wanted output size gives a file of about that size.

#include <QAction>
#include <QMenu>

#include <filesystem>

#include "discretespinbox.h"
#include "encode_format_fixtures.h"
#include "frameratecombo.h"
#include "kx_transcode_wait.h"
#include "process.h"
#include "setsize.h"
#include "ui_setsize.h"

using namespace enctest;

namespace {

class FormatEndToEnd : public FormatTest {
protected:
    void transcode(const std::string& out)
    {
        std::filesystem::remove(out);
        page->setFilename(QString::fromStdString(out));
        Process process(page.get());
        QSignalSpy toggles(&process, &Process::transcodeToggle);
        ASSERT_EQ(process.start(), 0);
        ASSERT_TRUE(kxfix::waitForTranscodeEnd(toggles));
        ASSERT_TRUE(std::filesystem::exists(out));
    }
};

TEST_F(FormatEndToEnd, SizeRateAndBitrateChosenOnThePage)
{
    makePage();
    page->onSetMuxer("mp4mux");
    const std::string clip = kxfix::make("e2e_352x288_30.mp4",
                                         {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=30:duration=10", "-c:v",
                                          "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    linkClip(clip);
    page->onSetCodec(target()->stream(KX_STREAM_VIDEO, 0), "h264venc");
    select(target()->stream(KX_STREAM_VIDEO, 0));
    ASSERT_EQ(encoderName(KX_STREAM_VIDEO), "h264venc");

    QMenu* menu = sizeMenu();
    ASSERT_NE(menu, nullptr);
    bool found = false;
    for (QAction* a : menu->actions())
        if (a->text() == "320 x 240") {
            a->trigger();
            found = true;
            break;
        }
    ASSERT_TRUE(found) << menuTexts(menu).join(", ").toStdString();
    for (int i = 0; i < ui()->framerate->count(); ++i) {
        bool ok = false;
        const KxFramerate r = ui()->framerate->framerate(i, &ok);
        if (ok && !r.isInterlaced() && r.num() == 25 * r.den()) {
            activate(ui()->framerate, i);
            break;
        }
    }
    activate(ui()->videoBitrateType, ui()->videoBitrateType->findText("Constant"));
    ui()->videoBitrateTarget->setValue(800);
    emit ui()->videoBitrateTarget->editingFinished();
    KxCodec* video = encoder(KX_STREAM_VIDEO);
    ASSERT_EQ(video->getParam("width"), Any(320));
    ASSERT_EQ(video->getParam("height"), Any(240));
    ASSERT_NEAR(video->getParam("framerate").asFramerate().fps(), 25.0, 0.001);
    ASSERT_EQ(video->getParam("bitrate").asBitrate().target, 800000);

    const std::string out = kxfix::path("page_choices.mp4");
    transcode(out);
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=width"), "320");
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=height"), "240");
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=r_frame_rate"), "25/1");
    const double bps = kxfix::probeDouble(out, "v:0", "stream=bit_rate");
    EXPECT_NEAR(bps, 800000, 0.2 * 800000);
}

// The page's size and aspect are those of the file: a preset whose pixels are not square
// shows its own shape (not the nearest entry), and a size typed for the Motion JPEG 2000
// encoder is written as typed.
TEST_F(FormatEndToEnd, ThePageShowsTheSizeAndShapeTheFileGets)
{
    struct Case {
        const char* what;
        int preset;        // a built-in preset, or 0: MP4 with `codec`
        const char* codec; // the video encoder chosen on the page, or null
        int typedWidth;    // typed into the width box (0: none)
        const char* aspectText;
    };
    const Case cases[] = {
        {"MPEG-4 MP4", 0x1000031, nullptr, 0, "15:11"},
        {"Motion JPEG 2000", 0, "mj2kvenc", 640, "Square px."},
    };
    const std::string clip = kxfix::make("e2e_320x180.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=1",
                                                             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makePage();
        if (c.preset) {
            choosePreset(c.preset);
        } else {
            page->onSetMuxer("mp4mux");
        }
        linkClip(clip);
        OutputStream* os = target()->stream(KX_STREAM_VIDEO, 0);
        ASSERT_NE(os, nullptr);
        if (c.codec)
            page->onSetCodec(os, c.codec);
        select(target()->stream(KX_STREAM_VIDEO, 0));
        KxCodec* video = encoder(KX_STREAM_VIDEO);
        ASSERT_NE(video, nullptr);
        if (c.typedWidth) {
            ui()->width->setValue(c.typedWidth);
            EXPECT_EQ(video->getParam("width"), Any(c.typedWidth)) << "the typed width snapped back";
        }
        page->updateView(15);
        const int width = ui()->width->value();
        const int height = ui()->height->value();
        EXPECT_EQ(Any(width), video->getParam("width"));
        EXPECT_EQ(Any(height), video->getParam("height"));
        if (c.typedWidth)
            EXPECT_EQ(width, c.typedWidth);
        const QString aspect = ui()->outputAspect->currentText();
        EXPECT_EQ(aspect, QString::fromLatin1(c.aspectText));

        const std::string out = kxfix::path(std::string("page_shape_") + (c.codec ? c.codec : "preset") + ".mp4");
        ASSERT_NO_FATAL_FAILURE(transcode(out));
        EXPECT_EQ(kxfix::probe(out, "v:0", "stream=width"), std::to_string(width));
        EXPECT_EQ(kxfix::probe(out, "v:0", "stream=height"), std::to_string(height));
        // The shape the page names: a frame aspect, or square pixels.
        if (aspect == QStringLiteral("Square px."))
            EXPECT_EQ(kxfix::probe(out, "v:0", "stream=sample_aspect_ratio"), "1:1");
        else
            EXPECT_EQ(kxfix::probe(out, "v:0", "stream=display_aspect_ratio"), aspect.toStdString());
        page.reset();
    }
}

// The Motion JPEG 2000 encoder's profiles are offered by the names the user knows, not
// by the encoder library's constants.
TEST_F(FormatEndToEnd, MotionJpeg2000ProfilesAreListedByTheirNames)
{
    makePage();
    page->onSetMuxer("mp4mux");
    linkClip(clipPath());
    OutputStream* os = target()->stream(KX_STREAM_VIDEO, 0);
    ASSERT_NE(os, nullptr);
    page->onSetCodec(os, "mj2kvenc");
    select(os);
    EXPECT_EQ(items(ui()->codecType),
              (QStringList{"JPEG 2000", "JPEG 2000 Lossless", "JPEG 2000 Lossy", "D-Cinema 2K", "D-Cinema 4K"}));
}

TEST_F(FormatEndToEnd, AWantedSizeGivesAFileOfAboutThatSize)
{
    makePage();
    page->onSetMuxer("mpegpsmux");
    linkClip(clipPath(30));
    ASSERT_EQ(pipe()->getParam("enableSetSize"), Any(1));
    answerDialogs([](QDialog* d) {
        auto* dialog = qobject_cast<SetSize*>(d);
        if (!dialog)
            return 0;
        dialog->form()->size->setText("4MB");
        return 1;
    });
    page->onSetSize();
    const std::string out = kxfix::path("four_megabytes.mpg");
    transcode(out);
    const double size = double(std::filesystem::file_size(out));
    EXPECT_NEAR(size, 4.0 * 1024 * 1024, 0.15 * 4 * 1024 * 1024);
}

} // namespace
