// The start/stop panel: how it repairs and colours the frame range, what it signals and
// how it stores and restores its state.

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "kx_assert_recorder.h"
#include "qstartstop/qstartstop.h"
#include "ui_qstartstop.h"

namespace {

// The colour group is named explicitly, so the answer does not depend on whether the widget's
// window is active.
QColor textColour(const QLineEdit* e)
{
    return e->palette().color(QPalette::Active, QPalette::Text);
}

} // namespace

TEST(QStartStop, RangesAreRepaired)
{
    struct Case {
        const char* name;
        int max;
        int start;
        int stop;
        int wantStart;
        int wantStop;
        int wantMax;
    };
    // The two ends are not swapped when they are in the wrong order: start falls back to 0 and
    // stop stays, so 10..5 becomes 0..5. A stop of 900 is cut to the last frame, 100, and a
    // negative maximum becomes 0.
    const Case cases[] = {
        {"start above stop", 100, 10, 5, 0, 5, 100},
        {"stop above the last frame", 100, 3, 900, 3, 100, 100},
        {"inside", 100, 20, 40, 20, 40, 100},
        {"negative start", 100, -4, 40, 0, 40, 100},
        {"negative maximum", -5, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStartStop panel;
        panel.setFilterOn(true);
        panel.setMax(c.max);
        EXPECT_EQ(panel.start(), 0) << "setMax selects the whole range";
        EXPECT_EQ(panel.stop(), c.wantMax);
        // The range is set after the maximum, because setMax replaces any earlier range with
        // 0..max.
        panel.setStartStop(c.start, c.stop);
        EXPECT_EQ(panel.start(), c.wantStart);
        EXPECT_EQ(panel.stop(), c.wantStop);
        EXPECT_EQ(panel.max(), c.wantMax);
        EXPECT_EQ(panel.form().startFrame->text().toInt(), c.wantStart) << "the edits show the repair";
        EXPECT_EQ(panel.form().stopFrame->text().toInt(), c.wantStop);
    }
}

TEST(QStartStop, RestoredStates)
{
    struct Case {
        const char* name;
        AnyDict state;
        bool on;
        int start;
        int stop;
        std::vector<std::string> asserts;
    };
    // A stop given as the double 60.0 is not accepted, and then the valid start 7 is dropped too,
    // leaving 0..0. A state with another name is reported and ignored whole, so the panel stays on
    // with 20..30.
    const std::vector<Case> cases = {
        {"whole", {{"name", Any("startstop")}, {"_on", Any(1)}, {"start", Any(7)}, {"stop", Any(60)}}, true, 7, 60, {}},
        {"no int32 stop", {{"name", Any("startstop")}, {"_on", Any(1)}, {"start", Any(7)}, {"stop", Any(60.0)}}, true, 0, 0, {}},
        {"named otherwise", {{"name", Any("cropper")}, {"_on", Any(0)}, {"start", Any(1)}, {"stop", Any(2)}}, true, 20, 30, {"src\\qstartstop(241)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStartStop panel;
        panel.setMax(100);
        panel.setFilterOn(true);
        // The starting range differs from every restored one, which makes an untouched panel
        // recognisable.
        panel.setStartStop(20, 30);
        kxfix::AssertRecorder asserts;
        panel.restore(c.state);
        EXPECT_EQ(panel.isFilterOn(), c.on);
        EXPECT_EQ(panel.start(), c.start);
        EXPECT_EQ(panel.stop(), c.stop);
        EXPECT_EQ(asserts.seen(), c.asserts);
        AnyDict stored;
        panel.store(stored);
        // Comparing whole dictionaries also proves that store adds no further keys. The switch is
        // stored as the integer 1 or 0.
        EXPECT_EQ(stored, (AnyDict{{"name", Any("startstop")}, {"_on", Any(c.on ? 1 : 0)}, {"start", Any(c.start)}, {"stop", Any(c.stop)}}));
    }
}

TEST(QStartStop, SignalsOfSwitchingAndSetting)
{
    QStartStop panel;
    panel.setMax(100);
    QSignalSpy on(&panel, &FilterWidget::filterOn);
    QSignalSpy changed(&panel, &QStartStop::startStopChanged);
    QSignalSpy switched(&panel, &QStartStop::startStopOn);
    QSignalSpy filterChanged(&panel, &FilterWidget::filterChanged);
    panel.setFilterOn(true);
    EXPECT_EQ(on.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(switched.count(), 0);
    EXPECT_EQ(filterChanged.count(), 0);
    panel.setFilterOn(true);
    EXPECT_EQ(on.count(), 2) << "also when nothing changes";

    panel.setStartStop(5, 50);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 5);
    EXPECT_EQ(changed.at(0).at(1).toInt(), 50);

    changed.clear();
    panel.setup(false, 200, 10, 150);
    // The spy on filterOn already holds 2 from the switching above and the other was cleared, so
    // the sum is 0 only if setup sent neither signal.
    EXPECT_EQ(changed.count() + on.count() - 2, 0) << "binding sends nothing";
    EXPECT_FALSE(panel.isFilterOn());
    EXPECT_EQ(panel.max(), 200);
    EXPECT_EQ(panel.start(), 10);
    EXPECT_EQ(panel.stop(), 150);
    EXPECT_FALSE(panel.form().startFrame->isEnabled());
    EXPECT_EQ(textColour(panel.form().startFrame), QColor(Qt::gray));
}

TEST(QStartStop, TypingColoursTheEdits)
{
    QStartStop panel;
    panel.setMax(100);
    panel.setFilterOn(true);
    panel.setStartStop(10, 20);
    QSignalSpy changed(&panel, &QStartStop::startStopChanged);
    QLineEdit* start = panel.form().startFrame;
    QLineEdit* stop = panel.form().stopFrame;

    // The panel reads 0 for a start above the stop of 20, but leaves the typed 30 in the edit.
    // That is why raising the stop to 40 makes start() return 30 without further typing.
    start->setText("30"); // above the stop
    EXPECT_EQ(textColour(start), QColor(Qt::red));
    EXPECT_EQ(panel.start(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 0);

    stop->setText("40");
    EXPECT_EQ(textColour(start), QColor(Qt::black));
    EXPECT_EQ(textColour(stop), QColor(Qt::black));
    EXPECT_EQ(panel.start(), 30);

    stop->setText("400"); // above the last frame
    EXPECT_EQ(textColour(stop), QColor(Qt::red));
    EXPECT_EQ(panel.stop(), 100);
    // Text that is no number counts as the last frame, just like a stop that is too large.
    stop->setText("x");
    EXPECT_EQ(textColour(stop), QColor(Qt::red));
    EXPECT_EQ(panel.stop(), 100);
    // Each of the four edits announces the range once, even the last one, which leaves it at
    // 30..100.
    EXPECT_EQ(changed.count(), 4);
}
