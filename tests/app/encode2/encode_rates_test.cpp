// The output page's bitrate controllers, two passes, performance choice, size estimate and
// wanted output size.

#include <QLineEdit>

#include "bitratecontroller.h"
#include "encode_format_fixtures.h"
#include "setsize.h"
#include "ui_setsize.h"

using namespace enctest;

namespace {

// Drives the output page's rate controls as a user would and reads back what reached the encoder
// or the pipe. The first tests run on the fake video page, where configure() gives the encoder its
// parameters before the widgets are read. The size tests use outputs built from muxers, and most
// of them link a clip, because both the estimate and a wanted size depend on the target's
// duration. kPair serves both groups: it gives bitrate types 0 and 1 the same range, 100000 to
// 10000000.
const Any kPair = AnyVector{AnyDict{{"type", 0}, {"range", Any::pair(100000, 10000000)}},
                            AnyDict{{"type", 1}, {"range", Any::pair(100000, 10000000)}}};

using Rates = FakeVideoPage;

TEST_F(Rates, TheVideoControllerWritesAndEnablesTwoPasses)
{
    // The spin box counts in thousands: 2000000 in the parameter shows as 2000, and 3000 typed
    // below goes back as 3000000.
    configure(video, {{"bitrateRange", kPair}, {"bitrate", KxBitrate(0, 0, 0, 0, 2000000)}, {"twoPassPossible", 1}});
    EXPECT_EQ(ui()->videoBitrateTarget->value(), 2000);
    EXPECT_EQ(ui()->videoBitrateValueLabel->text(), "Rate:");
    int fmt = 0;
    QObject::connect(page.get(), &Encode::fmtChanged, [&fmt] { ++fmt; });
    // Switched off by hand, so the later check passes only if handling the edit sets the box again
    // from twoPassPossible.
    ui()->twoPass->setEnabled(false);
    ui()->videoBitrateTarget->setValue(3000);
    // setValue() does not emit editingFinished, so the test emits it in place of the user leaving
    // the field.
    emit ui()->videoBitrateTarget->editingFinished();
    EXPECT_EQ(video->getParam("bitrate"), Any(KxBitrate(0, 0, 0, 0, 3000000)));
    EXPECT_TRUE(ui()->twoPass->isEnabled());
    EXPECT_EQ(fmt, 1);
}

TEST_F(Rates, TwoPassWritesThePipeAndIsTwoPassFollows)
{
    configure(video, {{"twoPassPossible", 1}});
    ASSERT_TRUE(ui()->twoPass->isEnabled());
    ui()->twoPass->setChecked(true);
    EXPECT_EQ(pipe()->getParam("twoPass"), Any(1));
    EXPECT_TRUE(page->isTwoPass());
    // The refresh must leave the tick in place, in step with the 1 held by the pipe.
    page->updateView(15);
    EXPECT_TRUE(ui()->twoPass->isChecked());
    ui()->twoPass->setChecked(false);
    EXPECT_EQ(pipe()->getParam("twoPass"), Any(0));
    EXPECT_FALSE(page->isTwoPass());
    // Without the encoder's two passes the box is off, and so is the answer.
    ASSERT_EQ(pipe()->setParam("twoPass", 1), 0);
    // The pipe was just set to 1, so a false isTwoPass() here shows that the encoder's support
    // counts as well as the stored choice.
    configure(video, {{"twoPassPossible", 0}});
    EXPECT_FALSE(ui()->twoPass->isEnabled());
    EXPECT_FALSE(page->isTwoPass());
}

TEST_F(Rates, PerformanceItemsFromTheEncodersRange)
{
    EXPECT_EQ(items(ui()->performanceCombo), QStringList{"N/A"});
    EXPECT_FALSE(ui()->performanceCombo->isEnabled());
    struct Case {
        int max;
        int balanced;
    };
    // The balanced entry is not simply half the maximum: it is 16 of 31 but 9 of 15, so each case
    // states its own.
    for (const Case c : {Case{31, 16}, Case{15, 9}}) {
        configure(video, {{"performanceRange", AnyVector{0, c.max}}, {"performance", -1}});
        const QStringList texts = items(ui()->performanceCombo);
        // Both ends of the range are listed, so a maximum of 31 gives 32 entries.
        ASSERT_EQ(texts.size(), c.max + 1);
        EXPECT_EQ(texts.first(), "0   Fastest/Poor");
        EXPECT_EQ(texts.at(c.balanced), QStringLiteral("%1   Balanced").arg(c.balanced));
        EXPECT_EQ(texts.at(1), "1");
        EXPECT_EQ(texts.last(), QStringLiteral("%1  Slowest/Best").arg(c.max));
        // The configured -1 is no entry of the list; the balanced one is shown for it.
        EXPECT_EQ(ui()->performanceCombo->currentIndex(), c.balanced);
        EXPECT_TRUE(ui()->performanceCombo->isEnabled());
        activate(ui()->performanceCombo, 5);
        EXPECT_EQ(video->getParam("performance"), Any(5));
        EXPECT_EQ(ui()->performanceCombo->currentIndex(), 5);
    }
    // Every FFmpeg encoder: no range.
    output("mpegpsmux", 1, 0);
    select(target()->stream(KX_STREAM_VIDEO, 0));
    EXPECT_EQ(items(ui()->performanceCombo), QStringList{"N/A"});
}

// ---- size ----------------------------------------------------------------------------------

TEST_F(FormatTest, SizeEstimateFromTheEncodePipesRate)
{
    makePage();
    output("mpegpsmux", 1, 1);
    linkClip(clipPath());
    page->updateView(15);
    const double seconds = target()->duration().seconds();
    // A zero duration or rate would make the expected text below prove nothing.
    ASSERT_GT(seconds, 1.5);
    const double rate = pipe()->getParam("estimateSecKb").asDouble();
    ASSERT_GT(rate, 0);
    EXPECT_EQ(ui()->estimatedSize->text(),
              "Approx. size: " + formatByteSize(static_cast<qint64>(seconds * rate * 1024.0)));

    output("testp2mux", 0, 0, 1);
    EXPECT_EQ(ui()->estimatedSize->text(), "Approx. size: N/A");
}

TEST_F(FormatTest, AnOutputWithoutSizeControlSaysSo)
{
    makePage();
    output("testp2mux", 1, 0);
    page->onSetSize();
    const auto boxes = recordsTitled("Can not set size");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first().text, "Not possible to adjust output size for this output format");
}

// Starts from one video stream whose encoder has a rate range and a rate of 1000000. That rate is
// the reference: a test tells whether the dialog wrote anything by comparing with it.
class WantedSize : public FormatTest {
protected:
    void SetUp() override
    {
        FormatTest::SetUp();
        makePage();
        output("testp2mux", 1, 0);
        configure(encoder(KX_STREAM_VIDEO), {{"sizeRange", AnyDict{{"wmin", 16}, {"wmax", 4096}, {"hmin", 16}, {"hmax", 4096}}},
                                             {"bitrateRange", kPair},
                                             {"bitrate", KxBitrate(0, 0, 0, 0, 1000000)}});
    }
    // Runs the size dialog with `text` typed; `during` runs before the dialog is accepted.
    void setSize(const QString& text, std::function<void()> during = nullptr)
    {
        // The answer must be in place before onSetSize(), which opens the dialog and gets its
        // result within the call. Any dialog other than SetSize is answered with 0, rejected.
        answerDialogs([text, during](QDialog* d) {
            auto* dialog = qobject_cast<SetSize*>(d);
            if (!dialog)
                return 0;
            dialog->form()->size->setText(text);
            if (during)
                during();
            return 1;
        });
        page->onSetSize();
    }
    static KxBitrate rateOf(int n) { return encoder(KX_STREAM_VIDEO, n)->getParam("bitrate").asBitrate(); }
};

TEST_F(WantedSize, AcceptedSizeSetsTheRates)
{
    linkClip(clipPath(2));
    const double seconds = target()->duration().seconds();
    setSize("1MB");
    double total = 0;
    // The wanted size covers the whole output, so the rates of all video and audio streams are
    // added up.
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
        for (int i = 0; i < pipe()->nrStreams(type); ++i)
            total += encoder(type, i)->getParam("bitrate").asBitrate().target;
    EXPECT_NE(rateOf(0), KxBitrate(0, 0, 0, 0, 1000000));
    // 1MB is 1024 * 1024 * 8 = 8388608 bits. Over 2 seconds that would be 4194304 bits per second,
    // with a tenth allowed either way.
    EXPECT_NEAR(total, 8388608 / seconds, 0.1 * 8388608 / seconds);
}

TEST_F(WantedSize, NothingIsWrittenWithoutDuration)
{
    // No clip is linked, so there is no duration to divide the size by, and the starting rate must
    // survive an accepted dialog.
    setSize("1MB");
    EXPECT_EQ(rateOf(0), KxBitrate(0, 0, 0, 0, 1000000));
}

// A stream added while the dialog was open has no computed rate: it keeps its own.
TEST_F(WantedSize, OnlyTheComputedEntriesAreWritten)
{
    linkClip(clipPath(2));
    const int audio = pipe()->nrStreams(KX_STREAM_AUDIO);
    setSize("1MB", [] { ASSERT_NE(target()->addStream(KX_STREAM_AUDIO), nullptr); });
    // A failed ASSERT inside the lambda leaves only the lambda, so the count is checked again here
    // before the new stream is used.
    ASSERT_EQ(pipe()->nrStreams(KX_STREAM_AUDIO), audio + 1);
    EXPECT_NE(rateOf(0), KxBitrate(0, 0, 0, 0, 1000000));
    // The old count is the index of the added stream, since indexes start at 0.
    EXPECT_EQ(encoder(KX_STREAM_AUDIO, audio)->getParam("bitrate"), Any(KxBitrate(0, 0, 0, 64000, 64000)));
}

} // namespace
