// The zoom control's steps, limits, menu and click cycle, and the pattern server's
// phases and rotated dash patterns.

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>

#include <cmath>

#include <gtest/gtest.h>

#include "patternsrv.h"
#include "zoomwidget.h"

namespace {

// Runs the timeout slot by name through the meta-object system, so the animation advances without
// an event loop or real waiting. The function has to return void because ASSERT_TRUE returns from
// it on failure, and that ends only this helper, not the calling test.
void tick(PatternSrv& s)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(&s, "_onTimeout"));
}

// Matches the exact text and gives the first hit, or nullptr when no entry has that label. The
// menu labels have no space before the percent sign ("200%"), while the button text does ("200
// %").
QAction* menuEntry(ZoomWidget& z, const QString& text)
{
    for (QAction* a : z.menu()->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

TEST(PatternSrv, OffsetRunsBackwardsAndWrapsAfterSixTicks)
{
    PatternSrv s;
    QSignalSpy changed(&s, &PatternSrv::changed);
    EXPECT_EQ(s.total(), 12);
    EXPECT_EQ(s.offset(), 0);
    // Each tick takes 2 off modulo the total: 0 - 2 wraps to 10, and 12 / 2 = 6 ticks lead back to
    // 0. The seventh value shows the second round starting at 10 again.
    const int expected[] = {10, 8, 6, 4, 2, 0, 10};
    for (int e : expected) {
        tick(s);
        EXPECT_EQ(s.offset(), e);
    }
    EXPECT_EQ(changed.count(), 7);
}

TEST(PatternSrv, RotatedPatternStartsWithADashAndKeepsTheLength)
{
    // Offset 6 falls 6 into the dash of 8, so 2 of it remain, then the gap of 4, then the 6
    // already passed, and a zero gap. Offset 10 falls inside the gap, so a zero-length dash comes
    // first: 0, 2, 8, 2.
    const struct {
        int ticks; // from offset 0, 2 back per tick
        int offset;
        QVector<qreal> pattern;
    } cases[] = {
        {0, 0, {8, 4}},
        {3, 6, {2, 4, 6, 0}},
        {1, 10, {0, 2, 8, 2}},
        {2, 8, {0, 4, 8, 0}},
        {5, 2, {6, 4, 2, 0}},
    };
    for (const auto& c : cases) {
        PatternSrv s;
        for (int i = 0; i < c.ticks; ++i)
            tick(s);
        ASSERT_EQ(s.offset(), c.offset);
        const QVector<qreal> p = s.dashPattern();
        EXPECT_EQ(p, c.pattern) << "offset " << c.offset;
        qreal sum = 0;
        for (qreal v : p)
            sum += v;
        EXPECT_EQ(sum, 12);
        // Entries alternate between dash and gap, so an even count keeps those roles unchanged
        // when the pattern repeats.
        EXPECT_EQ(p.size() % 2, 0);
    }
    // A pattern of three entries: the odd count gets a closing gap.
    PatternSrv s;
    s.setPattern({3, 2, 5});
    EXPECT_EQ(s.total(), 10);
    tick(s); // offset 8, inside the third entry (a dash)
    EXPECT_EQ(s.offset(), 8);
    // The third entry spans 5 to 10, so at 8 it has 2 left; 3 and 2 follow, then the 3 of it that
    // lie before the offset.
    EXPECT_EQ(s.dashPattern(), (QVector<qreal>{2, 3, 2, 3}));
}

TEST(ZoomWidget, StartsInFitWithItsMenu)
{
    ZoomWidget z;
    EXPECT_EQ(z.zoom(), 0.0);
    EXPECT_EQ(z.button()->text(), QStringLiteral("Fit"));
    EXPECT_EQ(z.button()->toolTip(), QStringLiteral("Zoom"));
    EXPECT_FALSE(z.button()->icon().isNull());
    EXPECT_EQ(z.button()->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(z.button()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QStringList texts;
    // Separators become "-" so that the comparison also fixes their position among the entries.
    for (QAction* a : z.menu()->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"Zoom in", "Zoom out", "Fit to screen", "-", "200%", "150%", "125%", "100%",
                                  "75%", "50%", "35%", "25%"}));
    EXPECT_EQ(menuEntry(z, "100%")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
    EXPECT_EQ(z.objectName(), QStringLiteral("ZoomWidgetClass"));
}

TEST(ZoomWidget, StepsInAndOutUpToTheLimits)
{
    ZoomWidget z;
    QSignalSpy spy(&z, &ZoomWidget::zoomChanged);
    // Each step multiplies by about 1.2599, the cube root of 2, so three steps double the zoom.
    // The fourth call stays at 2.0.
    const double in[] = {1.2599, 1.5874, 2.0, 2.0};
    for (double e : in) {
        z.onZoomIn();
        EXPECT_NEAR(z.zoom(), e, 1e-4);
    }
    EXPECT_EQ(spy.count(), 3) << "a step at the maximum emits nothing";
    EXPECT_EQ(z.button()->text(), QStringLiteral("200 %"));
    // Compared exactly, unlike in the loop: no rounding error may be left over from the three
    // steps.
    EXPECT_EQ(z.zoom(), 2.0);

    spy.clear();
    // Reset goes to 1.0 and emits once, which is the first of the seven signals counted below.
    z.onZoomReset();
    const double out[] = {0.7937, 0.63, 0.5, 0.3969, 0.315, 0.25, 0.25};
    for (double e : out) {
        z.onZoomOut();
        EXPECT_NEAR(z.zoom(), e, 1e-3);
    }
    EXPECT_EQ(spy.count(), 7) << "reset and six steps; a step at the minimum emits nothing";
    EXPECT_EQ(z.button()->text(), QStringLiteral("25 %"));

    // From fit a step counts from 100 %.
    z.onZoomFull();
    // Cleared after the change to fit, so that only the step is counted: 1 / 1.2599 = 0.7937.
    spy.clear();
    z.onZoomOut();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_NEAR(spy.at(0).at(0).toDouble(), 0.7937, 1e-4);
}

TEST(ZoomWidget, SetZoomLimitsAndFitSignalsOnce)
{
    ZoomWidget z;
    QSignalSpy spy(&z, &ZoomWidget::zoomChanged);
    z.setZoom(3.0);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toDouble(), 2.0);
    z.setZoom(2.0);
    EXPECT_EQ(spy.count(), 2) << "a set value is always announced";
    z.setZoom(0.1);
    EXPECT_EQ(z.zoom(), 0.25);
    // 0.2495 is 0.0005 below the minimum and is kept as given, whereas 0.1 was raised to 0.25.
    z.setZoom(0.2495); // within the tolerance
    EXPECT_EQ(z.zoom(), 0.2495);
    spy.clear();
    // Zero means fit and is exempt from the minimum. Unlike a repeated factor, a repeated fit is
    // silent, hence one signal for two calls.
    z.setZoom(0);
    z.setZoom(0);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(z.button()->text(), QStringLiteral("Fit"));

    // setRange changes without a signal.
    spy.clear();
    z.setRange(0.5, 4.0, 3.0);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(z.button()->text(), QStringLiteral("300 %"));
    EXPECT_EQ(z.maximum(), 4.0);
}

TEST(ZoomWidget, MenuEntriesSetTheirFactors)
{
    const struct {
        const char* entry;
        double zoom;
        const char* text;
    } cases[] = {
        {"200%", 2.0, "200 %"},
        {"150%", 1.5, "150 %"},
        {"125%", 1.25, "125 %"},
        {"100%", 1.0, "100 %"},
        {"75%", 0.75, "75 %"},
        {"50%", 0.5, "50 %"},
        {"35%", 0.35, "35 %"},
        {"25%", 0.25, "25 %"},
        {"Fit to screen", 0.0, "Fit"},
    };
    ZoomWidget z;
    // Starts at a factor that no entry has. Fit comes last in the table, so it is entered from
    // 0.25 and does emit.
    z.setZoom(1.3);
    for (const auto& c : cases) {
        QAction* a = menuEntry(z, c.entry);
        ASSERT_NE(a, nullptr) << c.entry;
        QSignalSpy spy(&z, &ZoomWidget::zoomChanged);
        a->trigger();
        EXPECT_EQ(z.zoom(), c.zoom) << c.entry;
        EXPECT_EQ(z.button()->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(spy.count(), 1) << c.entry;
    }
}

TEST(ZoomWidget, AClickOnTheButtonCirculates)
{
    // A click moves to the next larger cycle value, so 0.3 gives 0.5 and 1.6 gives 2.0. From 2.0
    // it starts over at 0.5, and 1.995 is close enough to count as 2.0.
    const struct {
        double from;
        double to;
    } cases[] = {
        {2.0, 0.5},
        {1.6, 2.0},
        {0.0, 0.5},
        {0.5, 0.75},
        {0.75, 1.0},
        {1.0, 1.25},
        {0.3, 0.5},
        {1.995, 0.5},
    };
    for (const auto& c : cases) {
        ZoomWidget z;
        if (c.from != 0)
            z.setZoom(c.from);
        // Created after the starting zoom is set, so that only the click's signal is counted.
        QSignalSpy spy(&z, &ZoomWidget::zoomChanged);
        z.button()->click();
        EXPECT_EQ(z.zoom(), c.to) << "from " << c.from;
        EXPECT_EQ(spy.count(), 1);
    }
    // Past the last cycle value with a larger maximum: back to fit.
    ZoomWidget z;
    // With the maximum at 4.0, the zoom of 3.0 lies beyond all cycle values without being at the
    // limit.
    z.setRange(0.25, 4.0, 3.0);
    z.onCirculate();
    EXPECT_EQ(z.zoom(), 0.0);
}
