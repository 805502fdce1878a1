// Each panel's settings judged by its engine filter's own output on a frame of a
// generated 720x576 MPEG-2 clip.

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cropper/cropper.h"
#include "filterholder2/filterlogo.h"
#include "filterholder2/flip.h"
#include "filterholder2/timecodeconfig.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/filters.h"
#include "kxprompt.h"
#include "ui_cropper.h"
#include "ui_filterlogo.h"
#include "ui_timecodeconfig.h"

namespace {

// The first decoded frame of the clip, kept for the whole program.
const KxFrame* sourceFrame()
{
    // The static is initialised on the first call only, so the clip is decoded once and the tests
    // share that frame. A failed decode is kept too: the pointer stays null and SetUp reports it
    // for each test.
    static std::unique_ptr<KxFrame> frame = [] {
        std::unique_ptr<KxFrame> f;
        std::unique_ptr<KxDecodePipe> dec(KxDecFactory::decodePipe(Any(kxfix::mpeg2Ps())));
        if (dec && dec->enableStream(KX_STREAM_VIDEO, 0) != 0 && dec->decodeFrame(0) == 0) {
            // The current frame comes from the decoder, which is destroyed when this lambda
            // returns, so the picture is copied out, with the frame lock held.
            std::lock_guard<std::mutex> g(dec->frameLock());
            f = std::make_unique<KxFrame>();
            f->copy(*dec->currentFrame(0));
        }
        return f;
    }();
    return frame.get();
}

// The panel's filter run on the frame.
KxFrame run(FilterWidget& panel, const KxFrame& in)
{
    KxFrame out;
    // The cast gives null for a missing codec as well as for one that is no KxFilter. The
    // condition below then stops before open(), and the message has to check the pointer again.
    auto* filter = dynamic_cast<KxFilter*>(panel.codec());
    if (!filter || filter->open() != 0 || filter->pushFrame(&in) != 0) {
        ADD_FAILURE() << panel.filterName() << ": " << (filter ? filter->errorDesc() : "no filter");
        return out;
    }
    // No output frame is not reported here: the result stays a default frame, and the size checks
    // in the tests catch it. The copy has to come before close(), because the pointer is the
    // filter's.
    if (KxFrame* o = filter->outputFrame())
        out.copy(*o);
    filter->close();
    return out;
}

std::vector<uint8_t> lumaRow(const KxFrame& f, int y)
{
    // Lines start stride bytes apart, which may be more than the width, so only width samples are
    // taken and padding never enters a comparison.
    const uint8_t* p = f.plane(0) + static_cast<ptrdiff_t>(y) * f.stride(0);
    return std::vector<uint8_t>(p, p + f.width(0));
}

// The bounding box of the luma samples that differ between two frames of one size
// (empty when none do).
QRect changedArea(const KxFrame& a, const KxFrame& b)
{
    // Uniting with a null QRect gives the other one, so the first difference starts the box.
    // Differences at (600,536) and (719,575) alone would give a box of 120x40. The loops use the
    // size of a, so b must be at least as large.
    QRect area;
    for (int y = 0; y < a.height(0); ++y) {
        const uint8_t* pa = a.plane(0) + static_cast<ptrdiff_t>(y) * a.stride(0);
        const uint8_t* pb = b.plane(0) + static_cast<ptrdiff_t>(y) * b.stride(0);
        for (int x = 0; x < a.width(0); ++x)
            if (pa[x] != pb[x])
                area |= QRect(x, y, 1, 1);
    }
    return area;
}

class FilterOutputTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests may dereference
    // `in`. The size is fixed because the margins and corners they expect are worked out from
    // 720x576.
    void SetUp() override
    {
        in = sourceFrame();
        ASSERT_NE(in, nullptr) << "the clip did not decode";
        ASSERT_EQ(in->width(0), 720);
        ASSERT_EQ(in->height(0), 576);
    }
    const KxFrame* in = nullptr;
};

void typeInto(QSpinBox* box, int value)
{
    // setValue does not emit editingFinished, which a spin box sends on Enter or when it loses
    // focus, so it is emitted by hand to end the edit.
    box->setValue(value);
    emit box->editingFinished();
}

} // namespace

TEST_F(FilterOutputTest, TheCropPanelsBoxIsWhatTheFilterCuts)
{
    Cropper panel;
    panel.setInputSize(720, 576, 4.0 / 3.0);
    panel.setFilterOn(true);
    const Ui::CropperClass& f = panel.form();
    // A combo box signals only a change of index, so going through 1 makes the choice of 0 a
    // change whatever was selected before.
    f.aspect->setCurrentIndex(1);
    f.aspect->setCurrentIndex(0); // Free
    QTest::mouseClick(f.resetCrop, Qt::LeftButton);
    // Off the centre both ways (24 left, 56 right; 8 above, 40 below): a box taken from
    // the other side shows.
    typeInto(f.width, 640);
    typeInto(f.height, 528);
    typeInto(f.left, 24);
    typeInto(f.top, 8);
    const KxFrame out = run(panel, *in);
    ASSERT_EQ(out.width(0), 640);
    ASSERT_EQ(out.height(0), 528);
    for (int y : {0, 527}) {
        const std::vector<uint8_t> src = lumaRow(*in, 8 + y);
        EXPECT_EQ(lumaRow(out, y), std::vector<uint8_t>(src.begin() + 24, src.begin() + 24 + 640)) << "line " << y;
    }
}

TEST_F(FilterOutputTest, FlipOnTurnsThePictureUpsideDown)
{
    Flip panel;
    panel.setFilterOn(true);
    const KxFrame out = run(panel, *in);
    ASSERT_EQ(out.height(0), 576);
    // Both ends are checked, in sample order: the lines must swap places without being reversed
    // themselves.
    EXPECT_EQ(lumaRow(out, 0), lumaRow(*in, 575));
    EXPECT_EQ(lumaRow(out, 575), lumaRow(*in, 0));
}

TEST_F(FilterOutputTest, TheLogoLandsInTheChosenCorner)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("a.png"));
    QImage img(120, 40, QImage::Format_RGB32);
    img.fill(QColor(250, 250, 250));
    ASSERT_TRUE(img.save(png));
    FilterLogo panel;
    panel.setFilterOn(true);
    {
        KxPrompt::Script script;
        script.pushPath(png);
        QTest::mouseClick(panel.form().browse, Qt::LeftButton);
    }
    panel.form().x->setText(QStringLiteral("0"));
    panel.form().y->setText(QStringLiteral("0"));
    panel.form().right->setCurrentIndex(1);
    panel.form().bottom->setCurrentIndex(1);
    // setText does not emit textEdited, so the edit is signalled by hand. The two checks below
    // make sure that the position has reached the filter before it runs.
    emit panel.form().x->textEdited(QStringLiteral("0"));
    ASSERT_EQ(panel.codec()->getParam("xpos"), Any(0));
    ASSERT_EQ(panel.codec()->getParam("bottom"), Any(1));
    const KxFrame out = run(panel, *in);
    ASSERT_EQ(out.width(0), 720);
    // With zero offsets from the right and bottom edges the logo starts at 720 - 120 = 600 and 576
    // - 40 = 536.
    const QRect area = changedArea(*in, out);
    EXPECT_TRUE(QRect(600, 536, 120, 40).contains(area)) << area.x() << "," << area.y() << " " << area.width()
                                                         << "x" << area.height();
    // Samples whose luma already equals the logo's do not count as changed, so the box may be
    // smaller than the logo; half of its 4800 samples is enough.
    EXPECT_GT(area.width() * area.height(), 120 * 40 / 2) << "the logo is there";
}

TEST_F(FilterOutputTest, TheTimecodeChangesOnlyABand)
{
    TimecodeConfig panel;
    panel.setFilterOn(true);
    panel.form().frameNumber->click();
    const KxFrame out = run(panel, *in);
    ASSERT_EQ(out.height(0), 576);
    const QRect area = changedArea(*in, out);
    // An empty area has height and width 0 and would pass both limits below, so it is ruled out
    // first.
    ASSERT_FALSE(area.isEmpty());
    EXPECT_LT(area.height(), 576 / 4) << area.y() << "+" << area.height();
    EXPECT_LT(area.width(), 720) << "a band under the text, not the whole width";
}
