#pragma once
// A window wide enough for its title: a window manager draws the title in bold beside the
// system menu and the minimise, maximise and close buttons, and cuts it where the window is
// narrower. Header only (the small plug-ins link no framework library); GUI thread only.

#include <QFont>
#include <QFontMetrics>
#include <QLayout>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QWidget>

#include <algorithm>

// The width `window` needs for its whole title in such a title bar, as its style lays one
// out.
inline int kxTitleBarWidth(const QWidget* window)
{
    QStyleOptionTitleBar opt;
    opt.initFrom(window);
    opt.text = window->windowTitle();
    opt.titleBarFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                        Qt::WindowCloseButtonHint;
    opt.titleBarState = 0;
    QStyle* style = window->style();
    // What the system menu and the buttons take of a bar, measured on a wide one.
    opt.rect = QRect(0, 0, 4096, style->pixelMetric(QStyle::PM_TitleBarHeight, &opt, window));
    const int buttons = opt.rect.width() - style->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarLabel, window).width();
    QFont font = window->font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(opt.text) + buttons;
}

// Keeps `window` at least as wide as its title needs (kxTitleBarWidth), its largest width
// raised where it is narrower. Where its layout asks for less, the window's least width
// becomes the title's (a window whose layout asks for more keeps the layout's); call it
// once the window's contents are in.
inline void kxFitTitle(QWidget* window)
{
    const int need = kxTitleBarWidth(window);
    const int layoutMin = window->layout() ? window->layout()->totalMinimumSize().width() : 0;
    if (need > std::max(layoutMin, window->minimumWidth()))
        window->setMinimumWidth(need);
    if (window->maximumWidth() < need)
        window->setMaximumWidth(need);
    if (window->width() < need)
        window->resize(need, window->height());
}
