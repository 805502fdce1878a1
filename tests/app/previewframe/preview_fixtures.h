#pragma once
// The preview box over a generated clip: the clip opened into the application's project,
// an MPEG-1 output whose 352x288 video stream is fed by it, the output page's video filter
// holder bound to that source, and the box itself. Header only.

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "filterholder2/filterholder2.h"
#include "halvexapp/eventmapper.h"
#include "kx_assert_recorder.h"
#include "kx_media_fixtures.h"
#include "kx_project_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "preview.h"
#include "project/project.h"
#include "ui_preview.h"

namespace kxfix {

// 4 s of 25 fps 720x576 MPEG-2 (100 frames, each with its own picture) in a program stream.
inline std::string previewClip()
{
    return make("preview_mpeg2.mpg", {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=4", "-c:v",
                                      "mpeg2video", "-q:v", "3", "-g", "12", "-aspect", "4:3", "-f", "mpeg"});
}

class PreviewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerModelMetaTypes();
        clearModel();
        const std::string clip = previewClip();
        ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
        file = openIntoProject(clip);
        ASSERT_NE(file, nullptr);
        input = file->stream(KX_STREAM_VIDEO, 0);
        ASSERT_NE(input, nullptr);
        OutputFile* target = project()->target();
        ASSERT_EQ(target->setBuiltinPreset(0x1000001, -1), 0);
        output = target->stream(KX_STREAM_VIDEO, 0);
        ASSERT_NE(output, nullptr);
        ASSERT_EQ(output->setSource(input), 0);
        setOutputSize(352, 288);
        source = output->source(0);
        outHolder = std::make_unique<FilterHolder>(nullptr);
        outHolder->createVideoFilters();
        const bool was = outHolder->setQuiet(true);
        outHolder->setInputStream(source);
        outHolder->setQuiet(was);
        box = std::make_unique<Preview>();
        box->setFilterHolder(outHolder.get());
        box->resize(640, 560);
        if (showBox) {
            box->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        }
    }
    void TearDown() override
    {
        box.reset();
        outHolder.reset();
        clearModel();
    }
    static void clearModel()
    {
        project()->target()->clearStreams();
        project()->inputFiles()->clearAll();
    }
    void setOutputSize(int w, int h)
    {
        KxCodec* enc = output->encoder();
        ASSERT_NE(enc, nullptr);
        ASSERT_EQ(enc->setParam("width", Any(w)), 0);
        ASSERT_EQ(enc->setParam("height", Any(h)), 0);
    }
    void checkInput(bool on = true) { emit eventMapper()->inputStreamChecked(input, on); }
    void checkOutput(bool on = true) { emit eventMapper()->outputStreamChecked(output, on); }
    FilterWidget* cropper() const { return outHolder->findFilter("cropper"); }
    Ui::PreviewClass* f() const { return box->form(); }
    QPreviewFrame* view() const { return f()->display_frm; }
    KxFrame* shown() const { return view()->frame(); }

    // Painting runs on Qt's own thread pool, which the thread sanitizer cannot follow:
    // tests beside a transcode leave the box unshown.
    bool showBox = true;
    InputFile* file = nullptr;
    InputStream* input = nullptr;
    OutputStream* output = nullptr;
    InputStream* source = nullptr;
    std::unique_ptr<FilterHolder> outHolder;
    std::unique_ptr<Preview> box;
};

} // namespace kxfix
