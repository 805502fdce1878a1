#pragma once
// Makes every Qt warning a test failure in the dialog test programs: a dialog that opens
// and closes cleanly prints nothing, so a warning (a refused connection, a missing
// resource, a layout fault) marks a fault in the code under test. Debug and info
// messages, and the offscreen platform's notes on what it cannot do, only pass through
// to the previous handler.
//
// Install once in main(), after the application object and before RUN_ALL_TESTS. A
// warning printed outside any test fails the program as a whole.

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <string>

namespace kxdlgtest {

inline QtMessageHandler& previousQtHandler()
{
    static QtMessageHandler previous = nullptr;
    return previous;
}

// What the offscreen platform says of the window functions it lacks (raising, grabbing,
// size hints): a fact of the test platform, not of the code under test.
inline bool isPlatformLimit(const QString& message)
{
    return message.startsWith(QLatin1String("This plugin does not support"));
}

// The warning a test provokes on purpose (`text` exactly), accepted while it lives, as
// QTest::ignoreMessage does under Qt Test's own handler; it must have been seen by then.
class ExpectedQtWarning {
public:
    explicit ExpectedQtWarning(const QString& text) : m_text(text), m_previous(current()) { current() = this; }
    ~ExpectedQtWarning()
    {
        current() = m_previous;
        EXPECT_TRUE(m_seen) << "expected Qt warning not printed: " << m_text.toStdString();
    }
    ExpectedQtWarning(const ExpectedQtWarning&) = delete;
    ExpectedQtWarning& operator=(const ExpectedQtWarning&) = delete;
    static bool take(const QString& message)
    {
        for (ExpectedQtWarning* e = current(); e; e = e->m_previous)
            if (e->m_text == message)
                return e->m_seen = true;
        return false;
    }

private:
    static ExpectedQtWarning*& current()
    {
        static ExpectedQtWarning* top = nullptr;
        return top;
    }
    QString m_text;
    ExpectedQtWarning* m_previous;
    bool m_seen = false;
};

inline void failOnQtWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if ((type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) && !isPlatformLimit(message) &&
        !ExpectedQtWarning::take(message))
        ADD_FAILURE() << "Qt " << (type == QtWarningMsg ? "warning" : "error") << ": " << message.toStdString()
                      << (context.file ? std::string(" (") + context.file + ")" : std::string());
    if (QtMessageHandler previous = previousQtHandler())
        previous(type, context, message);
}

inline void installQtWarningCheck()
{
    previousQtHandler() = qInstallMessageHandler(&failOnQtWarning);
}

} // namespace kxdlgtest
