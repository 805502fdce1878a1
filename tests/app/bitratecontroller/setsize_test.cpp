// The output size dialog: how typed sizes read, the rates the engine computes for them,
// the size check, and the cases where nothing may be written.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

#include "bitratecontroller_fixtures.h"
#include "setsize.h"
#include "ui_setsize.h"

namespace {

using ratetest::FakePipeTest;

const QString kInvalid = QStringLiteral("Invalid output size for this format.");

class SizeDialog : public FakePipeTest {
protected:
    std::unique_ptr<SetSize> open(double seconds)
    {
        auto d = std::make_unique<SetSize>(MediaTime::fromSeconds(seconds), pipe.get());
        return d;
    }
    static bool marked(SetSize& d)
    {
        return d.form()->size->toolTip() == kInvalid &&
               d.form()->size->palette().color(QPalette::Text) == QColor(Qt::red);
    }
    static KxBitrate only(const AnyVector& v) { return v.size() == 1 ? v[0].asBitrate() : KxBitrate(-1, 0); }
};

TEST_F(SizeDialog, FormTextsAndStartingSizeFromTheEstimate)
{
    addEncoder(KX_STREAM_AUDIO);
    auto d = open(30);
    EXPECT_EQ(d->windowTitle(), "Set output size");
    EXPECT_EQ(d->size(), QSize(406, 162));
    EXPECT_EQ(d->form()->label_3->text(), "Eventual muxer overhead not included in calculations.");
    // The estimate is truncated to whole kilobytes before it is scaled.
    const Any estimate = pipe->getParam("estimateSecKb");
    ASSERT_TRUE(estimate.isNumber());
    const double rate = std::trunc(estimate.asDouble()) * 8000;
    EXPECT_EQ(d->form()->size->text(),
              QString::asprintf("%6.2fMB", static_cast<double>(static_cast<float>(30 * rate * 0.125 / 1024 / 1024))));
}

// An audio-only output takes exactly the wanted rate, which shows how the text was read.
TEST_F(SizeDialog, TypedSizesReadWithTheirUnits)
{
    addEncoder(KX_STREAM_AUDIO);
    auto d = open(100);
    struct Case {
        const char* text;
        double bits;
    };
    const Case cases[] = {
        {"700MB", 700.0 * 8388608},
        {"700Mb", 700.0 * 8388608},
        {" 1500KB ", 1500.0 * 8192},
        {"1500kb", 1500.0 * 8192},
        {"700", 7.0 * 8388608},
        {"700m", 70.0 * 8388608},
        {"2.5MB", 2.5 * 8388608},
    };
    for (const Case& c : cases) {
        d->form()->size->setText(QString::fromLatin1(c.text));
        AnyVector video, audio;
        ASSERT_TRUE(d->bitrates(video, audio)) << c.text;
        EXPECT_EQ(only(audio).target, static_cast<int>(c.bits / 100)) << c.text;
        EXPECT_FALSE(marked(*d)) << c.text;
        EXPECT_TRUE(d->form()->breakdown->text().contains("Audio #1: <b>")) << c.text;
    }
    // Text that does not read marks the field and keeps the last rates.
    d->form()->size->setText("MB");
    EXPECT_TRUE(marked(*d));
    AnyVector video, audio;
    EXPECT_TRUE(d->bitrates(video, audio));
    EXPECT_EQ(only(audio).target, static_cast<int>(2.5 * 8388608 / 100));
}

// A video encoder held at 1 Mbit/s: a total 9 % above the wanted size still counts, 11 %
// does not.
TEST_F(SizeDialog, ComputedSizeWithinTenPercentIsValid)
{
    KxCodec* video = addEncoder(KX_STREAM_VIDEO);
    ASSERT_EQ(video->setParam("bitrateRange", Any(AnyVector{AnyDict{{"type", 0}, {"range", Any::pair(1000000, 1000000)}}})), 0);
    auto d = open(10);
    const double actualKB = 10.0 * 1000000 / 8192;
    struct Case {
        double over;
        bool valid;
    };
    for (const Case c : {Case{1.09, true}, Case{1.11, false}, Case{1.0, true}, Case{0.91, true}, Case{0.89, false}}) {
        d->form()->size->setText(QString::asprintf("%.2fKB", actualKB / c.over));
        EXPECT_EQ(marked(*d), !c.valid) << c.over;
        EXPECT_TRUE(d->form()->breakdown->text().contains("Video #1: <b>")) << c.over;
        EXPECT_TRUE(d->form()->breakdown->text().contains("Total : <b>1000kbps</b>")) << c.over;
        AnyVector v, a;
        EXPECT_EQ(d->bitrates(v, a), c.valid) << c.over;
    }
    EXPECT_TRUE(d->form()->ok->isEnabled()) << "an invalid size only colours the field";
}

// Nothing to divide: no duration, or a rate beyond the engine's 32-bit rates.
TEST_F(SizeDialog, UncomputableSizesGiveNothingToWrite)
{
    addEncoder(KX_STREAM_AUDIO);
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case c : {Case{0, "10MB"}, Case{1, "700MB"}, Case{10, "0MB"}, Case{10, "-5MB"}}) {
        auto d = open(c.seconds);
        d->form()->size->setText(QString::fromLatin1(c.text));
        EXPECT_TRUE(marked(*d)) << c.seconds << " " << c.text;
        AnyVector video, audio;
        EXPECT_FALSE(d->bitrates(video, audio)) << c.seconds << " " << c.text;
        EXPECT_TRUE(video.empty() && audio.empty());
    }
}

} // namespace
