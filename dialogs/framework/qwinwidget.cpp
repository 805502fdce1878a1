/*
 * Finds the screen rectangle of a host window known only by its native handle, through a
 * replaceable query function with a Qt-based default.
 */
#include "kxdlg/qwinwidget.h"

#include <memory>

#include <QWindow>

namespace {

// Right and bottom lie one past the last pixel: left 10 and width 100 give 110, where
// QRect::right() would give 109.
bool platformRect(WId window, int* left, int* top, int* right, int* bottom)
{
    std::unique_ptr<QWindow> foreign(QWindow::fromWinId(window));
    if (!foreign)
        return false;
    const QRect g = foreign->geometry();
    if (!g.isValid())
        return false;
    *left = g.left();
    *top = g.top();
    *right = g.left() + g.width();
    *bottom = g.top() + g.height();
    return true;
}

// Shared by all widgets; null selects platformRect.
KxNativeRectFn g_query = nullptr;

} // namespace

QWinWidget::QWinWidget(WId hostWindow, QWidget* parent)
    : QWidget(parent), m_host(hostWindow)
{
}

bool QWinWidget::nativeRect(int* left, int* top, int* right, int* bottom) const
{
    if (!left || !top || !right || !bottom || !m_host)
        return false;
    return (g_query ? g_query : platformRect)(m_host, left, top, right, bottom);
}

void kxSetNativeRectQuery(KxNativeRectFn fn)
{
    g_query = fn;
}
