// The audio delay panel on the engine's "adelay" filter: what a committed field writes and
// announces, what a restore shows, and the filter's output on generated 48 kHz audio.

#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "../../engine/filters/filters_test_util.h"
#include "filterholder2/filteraudiodelay.h"
#include "kx_filter_fixtures.h"
#include "kx_media_fixtures.h"
#include "ui_filteraudiodelay.h"

namespace {

using Writes = KxCodec::ParamLog;
using kxfix::ParamRecorder;

// Types `text` into the panel's field and presses Enter (the field commits only what its
// validator accepts).
void enter(FilterAudioDelay& panel, const QString& text)
{
    QLineEdit* field = panel.form().delay;
    field->clear();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// Stereo 16-bit PCM at 48 kHz made by ffmpeg, 1 s, no channel starting at zero: channel 0
// a 440 Hz sine over an offset, channel 1 a 660 Hz cosine.
KxPcm generatedAudio()
{
    KxPcm pcm;
    const std::string file = kxfix::make("tone48k.s16", {"-f", "lavfi", "-i",
                                                         "aevalsrc=0.25+0.5*sin(2*PI*440*t)|0.4*cos(2*PI*660*t):s=48000:d=1", "-c:a", "pcm_s16le", "-f", "s16le"});
    const std::string bytes = kxfix::contents(file);
    const int samples = static_cast<int>(bytes.size() / 4);
    if (samples == 0 || pcm.init(samples, 2, 2, 48000) != 0)
        return pcm;
    std::memcpy(pcm.ptr(0), bytes.data(), static_cast<size_t>(samples) * 4);
    pcm.samples = samples;
    return pcm;
}

} // namespace

TEST(AudioDelayPanel, ANewPanelShowsNothingAndLeavesTheFilter)
{
    FilterAudioDelay panel;
    ASSERT_NE(panel.codec(), nullptr);
    EXPECT_EQ(panel.displayName(), QStringLiteral("Audio delay"));
    EXPECT_STREQ(panel.filterName(), "adelay");
    EXPECT_FALSE(panel.isBuiltin());
    EXPECT_FALSE(panel.isFilterOn());
    EXPECT_EQ(panel.codec()->getParam("_on"), Any(0));
    EXPECT_EQ(panel.codec()->getParam("delay"), Any(0));
    EXPECT_TRUE(panel.form().delay->text().isEmpty());
    EXPECT_EQ(panel.form().label_3->text(),
              QStringLiteral("Use negative delay for skipping\nbeginning of the audio track."));
    QSignalSpy changed(&panel, &FilterWidget::filterChanged), on(&panel, &FilterWidget::filterOn);
    ParamRecorder rec(panel);
    panel.setFilterOn(true);
    panel.configure();
    panel.codecChanged();
    EXPECT_EQ(rec.writes, (Writes{{"_on", Any(1)}}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(on.count(), 0);
}

// A committed number within -10000..10000 ms is the delay; a larger one the field's
// validator lets through resets the field and the delay to 0. Both are announced.
TEST(AudioDelayPanel, CommittedDelays)
{
    const struct {
        const char* typed;
        int delay;
        const char* shown;
    } cases[] = {
        {"-500", -500, "-500"},
        {"250", 250, "250"},
        {"10000", 10000, "10000"},
        {"-10000", -10000, "-10000"},
        {"10001", 0, "0"},
        {"30000", 0, "0"},
        {"-60000", 0, "0"},
        {"0", 0, "0"},
    };
    for (const auto& c : cases) {
        FilterAudioDelay panel;
        enter(panel, QStringLiteral("77"));
        QSignalSpy changed(&panel, &FilterWidget::filterChanged);
        ParamRecorder rec(panel);
        enter(panel, QString::fromLatin1(c.typed));
        EXPECT_EQ(rec.writes, (Writes{{"delay", Any(c.delay)}})) << c.typed;
        EXPECT_EQ(panel.form().delay->text(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_EQ(changed.count(), 1) << c.typed;
        AnyDict state;
        panel.store(state);
        EXPECT_EQ(state.get("delay"), Any(c.delay)) << "the stored chain follows at once";
    }
}

// A field that holds no number is never committed: not by Enter, not by leaving it, and
// not when the slot runs anyway.
TEST(AudioDelayPanel, AFieldWithoutANumberIsNotCommitted)
{
    for (const char* typed : {"", "-", "+"}) {
        FilterAudioDelay panel;
        enter(panel, QStringLiteral("300"));
        ASSERT_EQ(panel.codec()->getParam("delay"), Any(300));
        QSignalSpy changed(&panel, &FilterWidget::filterChanged);
        ParamRecorder rec(panel);
        panel.form().delay->setText(QString::fromLatin1(typed));
        QTest::keyClick(panel.form().delay, Qt::Key_Return);
        emit panel.form().delay->editingFinished();
        EXPECT_TRUE(rec.writes.empty()) << typed;
        EXPECT_EQ(changed.count(), 0) << typed;
        EXPECT_EQ(panel.codec()->getParam("delay"), Any(300)) << typed;
    }
}

// A restore shows the restored delay and commits it as an edit would.
TEST(AudioDelayPanel, RestoreShowsAndCommitsTheDelay)
{
    const struct {
        Any restored;
        int delay;
        const char* shown;
    } cases[] = {
        {Any(-2500), -2500, "-2500"},
        {Any(15000), 0, "0"},
        {Any(20000), 0, "0"},
        {Any(-10000), -10000, "-10000"},
    };
    for (const auto& c : cases) {
        FilterAudioDelay panel;
        QSignalSpy changed(&panel, &FilterWidget::filterChanged);
        panel.restore(kxfix::filterState("adelay", {{"_on", Any(1)}, {"delay", c.restored}}));
        EXPECT_TRUE(panel.isFilterOn());
        EXPECT_EQ(panel.form().delay->text(), QString::fromLatin1(c.shown)) << c.delay;
        EXPECT_EQ(panel.codec()->getParam("delay"), Any(c.delay));
        EXPECT_EQ(changed.count(), 1);
    }
}

// Through the panel and the engine filter: a positive delay leads with that many
// milliseconds of silence per channel, then the source sample for sample; a negative one
// drops as many samples from the start.
TEST(AudioDelayPanel, TheFilterShiftsGeneratedAudio)
{
    const KxPcm in = generatedAudio();
    ASSERT_EQ(in.samples, 48000) << "ffmpeg did not make the audio";
    const struct {
        const char* typed;
        int shift; // samples per channel
    } cases[] = {{"250", 12000}, {"-250", -12000}};
    for (const auto& c : cases) {
        FilterAudioDelay panel;
        panel.setFilterOn(true);
        enter(panel, QString::fromLatin1(c.typed));
        auto* filter = dynamic_cast<KxFilter*>(panel.codec());
        ASSERT_NE(filter, nullptr);
        const KxPcm out = kxtest::runAudio(*filter, in, 1024);
        ASSERT_EQ(out.samples, in.samples + c.shift) << c.typed;
        for (int ch = 0; ch < 2; ++ch) {
            int zeros = 0;
            while (zeros < out.samples && kxtest::sampleOf(out, zeros, ch) == 0.0)
                ++zeros;
            EXPECT_EQ(zeros, std::max(c.shift, 0)) << c.typed << " channel " << ch;
            const int from = std::max(c.shift, 0), skip = std::max(-c.shift, 0);
            for (int i = 0; i < 2000; i += 7)
                ASSERT_EQ(kxtest::sampleOf(out, from + i, ch), kxtest::sampleOf(in, skip + i, ch)) << i;
        }
    }
}
