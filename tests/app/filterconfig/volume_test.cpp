// The volume panel over the engine "avol" filter: its slider and mute box, what it writes
// and announces, what a restore shows, its advanced dialog, and the filter's output on a
// generated tone at the slider's setting.

#include <QCheckBox>
#include <QSlider>
#include <QTest>

#include <cmath>

#include "filterconfig_fixtures.h"
#include "filterwidget/volumeconfig.h"
#include "kx_filter_fixtures.h"
#include "kxplugcore/filters.h"
#include "ui_volumeconfig.h"

namespace {

using cfgtest::answerDialogs;
using cfgtest::editorOf;

// Drives the volume panel through its slider, mute box and advanced dialog, then reads the result
// from three places: the panel's codec, its widgets and its signals. The fixture gives a test its
// own new panel, but the cases looped over inside a test share that panel, so their order can
// matter. Signal spies are created inside the loops, just before the step they count, so earlier
// cases do not add to the numbers. The last test casts the codec to KxFilter and pushes real
// samples through it, to show that the slider's setting reaches the sound.
class VolumePanel : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, which is why the tests use
    // codec() without checking it again.
    void SetUp() override { ASSERT_NE(panel.codec(), nullptr) << "the engine has no avol"; }
    const Ui::AudioVolumeConfigClass& f() { return panel.form(); }
    VolumeConfig panel;
};

TEST_F(VolumePanel, IsAnAudioPanelAmongTheCustomFilters)
{
    EXPECT_EQ(panel.displayName(), QStringLiteral("Audio Volume"));
    EXPECT_STREQ(panel.filterName(), "avol");
    EXPECT_FALSE(panel.isBuiltin());
    EXPECT_FALSE(panel.isFilterOn());
    EXPECT_EQ(f().volume->minimum(), -240);
    EXPECT_EQ(f().volume->maximum(), 60);
    EXPECT_EQ(f().volume->singleStep(), 2);
    EXPECT_EQ(f().volumeText->text(), QStringLiteral("0.0dB"));
    QSignalSpy changed(&panel, &FilterWidget::filterChanged);
    // The panel is already off, so this call changes nothing and still has to be announced. With
    // the real change after it, that makes two signals.
    panel.setFilterOn(false);
    panel.setFilterOn(true);
    EXPECT_EQ(changed.count(), 2) << "announced also when nothing changed";
    EXPECT_TRUE(panel.isFilterOn());
}

TEST_F(VolumePanel, TheSliderSetsAndAnnouncesTheVolume)
{
    struct Case {
        // Slider steps are tenths of a decibel: 35 is 3.5 dB and the minimum of -240 is -24.0 dB.
        int position;
        QString text;
        double volume;
    };
    // Neighbouring positions must differ, because a QSlider set to the value it already has emits
    // no valueChanged and the count of one announcement would fail.
    for (const Case& c : {Case{35, "3.5dB", 3.5}, Case{-126, "-12.6dB", -12.6}, Case{-240, "-24.0dB", -24.0},
                          Case{1, "0.1dB", 0.1}}) {
        SCOPED_TRACE(c.position);
        QSignalSpy params(&panel, &FilterWidget::filterParamsChanged);
        f().volume->setValue(c.position);
        EXPECT_EQ(f().volumeText->text(), c.text);
        EXPECT_EQ(panel.codec()->getParam("volume"), Any(c.volume));
        ASSERT_EQ(params.count(), 1);
        // The second signal argument is compared as a whole dictionary, so an extra key fails as
        // well as a wrong value.
        EXPECT_EQ(params[0][1].value<AnyDict>(),
                  (AnyDict{{"volume", Any(c.volume)}, {"_filterName_", Any("avol")}}));
    }
}

TEST_F(VolumePanel, MuteDisablesTheSliderAndIsAnnounced)
{
    QSignalSpy params(&panel, &FilterWidget::filterParamsChanged);
    f().mute->setChecked(true);
    EXPECT_EQ(panel.codec()->getParam("mute"), Any(1));
    EXPECT_FALSE(f().volume->isEnabled());
    EXPECT_FALSE(f().volumeText->isEnabled());
    f().mute->setChecked(false);
    EXPECT_TRUE(f().volume->isEnabled());
    ASSERT_EQ(params.count(), 2);
    // A mute announcement carries the mute value and the filter's name but not the volume,
    // although the volume widgets change state too.
    EXPECT_EQ(params[0][1].value<AnyDict>(), (AnyDict{{"mute", Any(1)}, {"_filterName_", Any("avol")}}));
    EXPECT_EQ(params[1][1].value<AnyDict>(), (AnyDict{{"mute", Any(0)}, {"_filterName_", Any("avol")}}));
}

TEST_F(VolumePanel, RestoreShowsTheStateWithoutLiveAnnouncements)
{
    struct Case {
        AnyDict params;
        int slider;
        QString text;
        bool enabled;
        // What the codec holds after the restore, which may be finer or larger than the slider can
        // show: -12.63 is shown as -126 steps, and 9.0 would need 90 steps but stops at 60.
        double kept;
    };
    // The order matters: the first case mutes the panel, and the second has no "mute" entry yet
    // expects the slider enabled, so a restore must not keep the earlier mute.
    const Case cases[] = {
        {{{"mute", Any(1)}, {"volume", Any(-3.0)}}, -30, "-3.0dB", false, -3.0},
        {{{"volume", Any(9.0)}}, 60, "6.0dB", true, 9.0}, // beyond the slider: kept in the filter
        {{{"volume", Any(-12.63)}}, -126, "-12.6dB", true, -12.63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        QSignalSpy params(&panel, &FilterWidget::filterParamsChanged), changed(&panel, &FilterWidget::filterChanged);
        kxfix::ParamRecorder rec(panel);
        panel.restore(kxfix::filterState("avol", c.params));
        EXPECT_EQ(f().volume->value(), c.slider);
        EXPECT_EQ(f().volumeText->text(), c.text);
        EXPECT_EQ(f().volume->isEnabled(), c.enabled);
        EXPECT_EQ(f().volumeText->isEnabled(), c.enabled);
        EXPECT_EQ(f().mute->isChecked(), !c.enabled);
        // Writing the shown value back would turn 9.0 into 6.0 and -12.63 into -12.6. With -3.0
        // the value would look untouched, so there the recorder below is what reveals a write.
        EXPECT_EQ(panel.codec()->getParam("volume"), Any(c.kept));
        EXPECT_EQ(params.count(), 0);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(rec.writes.empty()) << "showing the state writes nothing";
    }
}

TEST_F(VolumePanel, TheAdvancedDialogShowsNoPreviewAndCancelKeepsTheFilter)
{
    f().volume->setValue(-50);
    // Cancel runs before OK. The other way round the filter would already hold the dialog's
    // values, and a cancelled edit that leaked through would go unnoticed.
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        AnyDict before;
        panel.store(before);
        QSignalSpy changed(&panel, &FilterWidget::filterChanged);
        KxPrompt::Script script;
        // Installed before the click because it runs while the dialog is open, inside the
        // mouseClick below. It captures by reference, so it sees this pass's snapshot.
        answerDialogs(script, [&](CustomFilterConfig& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Audio filter configuration dialog"));
            EXPECT_TRUE(d.form().preview->isHidden());
            // The End key takes the slider to its maximum, which is where the 6.0 dB expected
            // after OK comes from.
            QTest::keyClick(static_cast<FilterParamSlider*>(editorOf(d, "volume"))->slider(), Qt::Key_End);
            static_cast<FilterParamCheckBox*>(editorOf(d, "mute"))->checkBox()->setChecked(true);
            AnyDict during;
            panel.store(during);
            EXPECT_EQ(during, before) << "nothing reaches the filter before OK";
            answer ? d.accept() : d.reject();
            return answer;
        });
        QTest::mouseClick(f().advanced, Qt::LeftButton);
        ASSERT_EQ(script.records().size(), 1);
        AnyDict after;
        panel.store(after);
        if (!answer) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(changed.count(), 0);
            continue;
        }
        EXPECT_NEAR(panel.codec()->getParam("volume").asDouble(), 6.0, 1e-9);
        EXPECT_EQ(panel.codec()->getParam("mute"), Any(1));
        EXPECT_EQ(f().volume->value(), 60) << "the panel shows the dialog's values";
        EXPECT_TRUE(f().mute->isChecked());
        EXPECT_FALSE(f().volume->isEnabled());
        // Volume and mute both changed, yet accepting the dialog is announced once.
        EXPECT_EQ(changed.count(), 1);
    }
}

// RMS of one channel of interleaved 16-bit samples.
double rms(const KxPcm& pcm, int channel)
{
    const auto* s = reinterpret_cast<const int16_t*>(pcm.ptr(0));
    double sum = 0;
    for (int i = 0; i < pcm.samples; ++i) {
        // Channels alternate in memory: with two channels, sample 3 of channel 1 is at index 3 * 2
        // + 1 = 7. Dividing by 32768 scales the values to -1..1.
        const double v = s[i * pcm.channels() + channel] / 32768.0;
        sum += v * v;
    }
    // An empty buffer gives 0 instead of dividing by zero.
    return pcm.samples ? std::sqrt(sum / pcm.samples) : 0;
}

TEST_F(VolumePanel, TheSliderAtMinusSixDbHalvesTheTonesRms)
{
    // A 1 kHz tone at 48 kHz, stereo, half a second, made here.
    const int rate = 48000, samples = 24000, channels = 2;
    KxPcm tone;
    ASSERT_EQ(tone.init(samples, channels, 2, rate), 0);
    auto* s = reinterpret_cast<int16_t*>(tone.ptr(0));
    // One period is 48 samples, so 24000 samples hold exactly 500 periods and no partial cycle
    // skews the RMS.
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < channels; ++c)
            s[i * channels + c] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * 1000 * i / rate)));
    tone.samples = samples;

    panel.setFilterOn(true);
    f().volume->setValue(-60);
    auto* filter = dynamic_cast<KxFilter*>(panel.codec());
    ASSERT_NE(filter, nullptr);
    ASSERT_EQ(filter->open(), 0);
    ASSERT_EQ(filter->pushPcm(&tone), 0);
    const KxPcm* out = filter->outputPcm();
    ASSERT_NE(out, nullptr);
    // The filter must hand back the whole half second for this single push, without holding
    // samples back.
    ASSERT_EQ(out->samples, samples);
    // -60 steps are -6.0 dB, and 10^(-6/20) is about 0.501. The tolerance is one percent of that.
    // Taking a ratio makes the tone's own level drop out.
    for (int c = 0; c < channels; ++c)
        EXPECT_NEAR(rms(*out, c) / rms(tone, c), 0.501, 0.00501) << "channel " << c;
    filter->close();
}

} // namespace
