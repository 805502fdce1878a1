#pragma once
// A Qt widget standing over a host's native window, for hosts that have no Qt of their
// own: the plug-in's dialog gets it as parent and is centred on the native window.

#include <QRect>
#include <QWidget>

class QWinWidget : public QWidget {
public:
    explicit QWinWidget(WId hostWindow, QWidget* parent = nullptr);

    WId parentWindow() const { return m_host; }

    // The native window's rectangle as (left, top, right, bottom); false when it cannot
    // be read.
    bool nativeRect(int* left, int* top, int* right, int* bottom) const;

private:
    WId m_host = 0;
};

// How the native window's rectangle is read (test seam; null restores the default, which
// asks the platform for the foreign window's geometry).
using KxNativeRectFn = bool (*)(WId window, int* left, int* top, int* right, int* bottom);
void kxSetNativeRectQuery(KxNativeRectFn fn);
