// Where "Arrange" puts the main window and the visible tool windows: wide and 4:3 areas,
// one or both tool windows, narrow areas, an area that does not start at the origin and
// a window frame.

#include <gtest/gtest.h>

#include "windowarrange.h"

namespace {

// Runs arrangeWindows over a table of areas, frames and visible tool windows and compares the
// rectangles with fixed values. In the wide rows the log takes a quarter of the width (480 of
// 1920), and a visible batch window leaves the main window three quarters of the height (900 of
// 1200). In the 4:3 rows the tool windows share the bottom quarter instead, so a height of 1024
// leaves 768 for the main window.
TEST(WindowArrange, Table)
{
    const WindowFrameExtents none;
    // Fills the columns a row does not compare: a hidden tool window, or all three rectangles when
    // arrange is false.
    const QRect unused;
    struct Row {
        const char* what;
        QRect area;
        // The last two numbers are totals of both sides: with {4, 24, 8, 28}, an outer 1440 x 1200
        // at (100, 50) becomes a client rectangle of 1432 x 1172 at (104, 74).
        WindowFrameExtents frame;
        bool log, batch;
        bool arrange;
        QRect main, logRect, batchRect;
    } rows[] = {
        {"wide, log only", {0, 0, 1920, 1200}, none, true, false, true, {0, 0, 1440, 1200}, {1440, 0, 480, 1200}, unused},
        {"wide, log and batch", {0, 0, 1920, 1200}, none, true, true, true, {0, 0, 1440, 900}, {1440, 0, 480, 1200}, {0, 900, 800, 300}},
        {"4:3, log only", {0, 0, 1280, 1024}, none, true, false, true, {0, 0, 1280, 768}, {640, 768, 640, 256}, unused},
        {"4:3, both", {0, 0, 1280, 1024}, none, true, true, true, {0, 0, 1280, 768}, {800, 768, 480, 256}, {0, 768, 800, 256}},
        {"small 4:3, both", {0, 0, 1024, 768}, none, true, true, true, {0, 0, 1024, 576}, {700, 576, 324, 192}, {0, 576, 700, 192}},
        {"wide, batch only", {0, 0, 1920, 1200}, none, false, true, true, {0, 0, 1920, 900}, unused, {0, 900, 800, 300}},
        {"no tool window fills the area", {10, 20, 1920, 1180}, none, false, false, true, {10, 20, 1920, 1180}, unused, unused},
        {"narrower than 1000 moves nothing", {0, 0, 999, 700}, none, true, true, false, unused, unused, unused},
        {"frame extents give client rectangles", {100, 50, 1920, 1200}, {4, 24, 8, 28}, true, false, true, {104, 74, 1432, 1172}, {1544, 74, 472, 1172}, unused},
    };
    for (const Row& r : rows) {
        const WindowArrangement got = arrangeWindows(r.area, r.frame, r.log, r.batch);
        EXPECT_EQ(got.arrange, r.arrange) << r.what;
        if (!r.arrange)
            continue;
        EXPECT_EQ(got.main, r.main) << r.what;
        EXPECT_EQ(got.placeLog, r.log) << r.what;
        EXPECT_EQ(got.placeBatch, r.batch) << r.what;
        if (r.log) {
            EXPECT_EQ(got.log, r.logRect) << r.what;
        }
        if (r.batch) {
            EXPECT_EQ(got.batch, r.batchRect) << r.what;
        }
    }
}

} // namespace
