/*
 * Wraps QObject::connect for subscribers and turns the window shortcut keys into hub signals; a
 * false from handleGlobalKey means no signal was emitted and the key remains the caller's to
 * process.
 */
#include "eventmapper.h"

#include <QWidget>

bool EventMapper::connectTo(const char* signal, const QObject* receiver, const char* method)
{
    return static_cast<bool>(QObject::connect(this, signal, receiver, method, Qt::AutoConnection));
}

bool EventMapper::handleGlobalKey(int key)
{
    switch (key) {
    case Qt::Key_F2:
        emit toggleBatchWindow();
        return true;
    case Qt::Key_F3:
        emit toggleLogWindow();
        return true;
    case Qt::Key_F7:
        emit arrangeWindows();
        return true;
    default:
        return false;
    }
}

#include "moc_eventmapper.cpp"
