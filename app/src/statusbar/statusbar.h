#pragma once
// The main window's status bar: the status widget (log-status icon and message line).
// A message stays until the next one; time-outs do not apply.

#include <QStatusBar>
#include <QString>

class StatusWidget;

class StatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit StatusBar(QWidget* parent);

    StatusWidget* statusWidget() const { return m_statusWidget; }
    // The message line's text.
    QString text() const;

public slots:
    // These hide QStatusBar's slots of the same names: connections by name and calls on a
    // StatusBar reach them, and the text goes to the message line, never to the base
    // class's temporary message.
    void clearMessage();
    void showMessage(const QString& text, int timeout);
    void showMessage(const QString& text);
    // Passes the log status (0, 2 or 4) on to the status widget.
    void setStatus(int status);

private:
    StatusWidget* m_statusWidget;
};
