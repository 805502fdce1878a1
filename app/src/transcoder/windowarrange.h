#pragma once
// Where "Arrange" (F7) puts the main window and the visible log and batch windows on the
// available area of a screen (desktop minus task bar). Pure geometry; the main window
// applies the result.
//
// Wide areas (nearer to 16:10 than to 4:3) with the log window visible keep the log as a
// full-height column on the right (a quarter of the width, at least 160 pixels, the main
// window at least 1020 wide); otherwise the tool windows share a strip below the main
// window (a quarter of the height; the main window at least 576 high). With no tool window
// visible the main window fills the area; areas narrower than 1000 pixels are left alone.

#include <QRect>

// The frame a window manager puts around a window: client offset from the frame's top-left
// corner (dx, dy) and the extra width and height of the frame (ew, eh).
struct WindowFrameExtents {
    int dx = 0;
    int dy = 0;
    int ew = 0;
    int eh = 0;
};

struct WindowArrangement {
    bool arrange = false; // false: nothing moves (area too narrow)
    QRect main;           // client geometries, ready for QWidget::setGeometry
    QRect log;            // valid only when the log window is placed
    QRect batch;          // valid only when the batch window is placed
    bool placeLog = false;
    bool placeBatch = false;
};

// The outer rectangles computed in floating point, each turned into the client geometry
// (x + dx, y + dy, w - ew, h - eh), every value truncated toward zero.
WindowArrangement arrangeWindows(const QRect& available, const WindowFrameExtents& frame, bool logVisible,
                                 bool batchVisible);
